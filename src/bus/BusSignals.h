#pragma once

// Signals of the message bus and the codes of every signal but the main
// window's own (signal 0, whose codes are listed with its handler).

// Signals.
constexpr int BUS_SIGNAL_GLOBAL = 0;         // the main window's channel; registered by the main window
constexpr int BUS_SIGNAL_KEYSTROKE = 1;      // keys released on a page; registered by the main window
constexpr int BUS_SIGNAL_ASSISTOR = 2;       // assistant objects; registered by the main window
constexpr int BUS_SIGNAL_THREAD = 3;         // the automatic-brush worker; registered by its shape
constexpr int BUS_SIGNAL_UPDATE_IMAGE = 4;   // the active image changed; registered by the main window
constexpr int BUS_SIGNAL_LAYERS = 5;         // layer lists to re-read; registered by the main window
constexpr int BUS_SIGNAL_HELPER = 10;        // the marker; registered by the marker's parameter form

// BUS_SIGNAL_KEYSTROKE: data is the address of the 16-bit key code.
constexpr int BUS_KEYSTROKE = 3;

// BUS_SIGNAL_ASSISTOR.
constexpr int BUS_ASSISTOR_CREATE = 1;       // no data
constexpr int BUS_ASSISTOR_DELETE = 2;       // no data
constexpr int BUS_ASSISTOR_REFRESH = 3;      // the layer's TImageContainer*, or null when no page is left

// BUS_SIGNAL_THREAD, no data.
constexpr int BUS_THREAD_PAUSE = 0;
constexpr int BUS_THREAD_RESUME = 1;

// BUS_SIGNAL_UPDATE_IMAGE, no data.
constexpr int BUS_UPDATE_IMAGE = 0;

// BUS_SIGNAL_LAYERS.
constexpr int BUS_LAYERS_PAGE_CHANGED = 3;   // the background TImageContainer* of the active page
constexpr int BUS_LAYERS_CHANGED = 4;        // TPressChange* after a release on a page, else none

// BUS_SIGNAL_HELPER.
constexpr int BUS_MARKER_BLEND_MODE = 1;     // no data
constexpr int BUS_MARKER_COLOR = 2;          // no data
constexpr int BUS_MARKER_CLEAR = 3;          // TImageContainer*
constexpr int BUS_MARKER_REFRESH = 4;        // no data
constexpr int BUS_MARKER_SHOW_HIDE = 5;      // no data
constexpr int BUS_MARKER_FROM_SELECTION = 9; // TImageContainer*
constexpr int BUS_MARKER_TO_MASK = 10;       // TImageContainer*
