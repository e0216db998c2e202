#pragma once

// The scripting engine: Lua 5.4 scripts with image operations over OpenCV,
// behind 26 plain C functions and one global state (no handle).
//
// Conventions shared by every call:
// - Texts to the engine are zero-terminated UTF-16 (char16_t); texts from it,
//   and every text handed to a callback, are zero-terminated UTF-8.
// - Images are the host's bitmaps as they lie in memory: the address of the
//   bottom row (the first row in memory), rows going up the picture, each row
//   padded to a multiple of 4 bytes. Colour images are 24-bit blue, green, red;
//   alpha channels and masks are 8-bit. The trailing "4" is the row alignment;
//   any other value is read as 4. "No image" is (null, null, 0, 0, 4).
// - The engine borrows the host's image memory until the next call that sets
//   the same image; scripts write their result into the target image in place.
// - Regions are the host's rectangles: four int32 Left, Top, Right, Bottom,
//   y counted from the top of the picture, right and bottom exclusive.
// - Calls are made from one thread at a time. A load or run that starts while
//   another thread is inside a load or run is refused, and setters called from
//   another thread during a run are ignored.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(VESKENGINE_BUILD)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct TRect;  // the host's rectangle (layout above, mirrored by TVeskRect)

// The layout the engine reads a TRect* with.
typedef struct TVeskRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
} TVeskRect;

// An image a script exports (export-image callback). Owned by the engine and
// valid only during the callback. Rows are given from the top of the picture
// down; pixel bytes are blue, green, red.
typedef struct TExportImage {
    const char* Name;      // "asSource", "asTarget" or the script's own name
    int32_t Width;
    int32_t Height;
    int32_t Channels;      // bytes per pixel
    int32_t Reserved0;
    const unsigned char* Pixels;
    int32_t Stride;        // bytes from one pixel row to the next
    int32_t Reserved1;
    const unsigned char* Alpha;  // null when the image has no alpha
    int32_t AlphaStride;   // 0 when the image has no alpha
    int32_t Reserved2;
} TExportImage;

// A point list a script exports (export-raw-data callback, kind 0). Owned by
// the engine and valid only during the callback. Points are int32 x, y pairs
// in picture coordinates (y from the top).
typedef struct TExportPoints {
    int32_t Kind;          // always 0
    int32_t Reserved[3];
    int32_t Count;
    int32_t Reserved1;
    const int32_t* Points;
} TExportPoints;

#ifdef __cplusplus
static_assert(sizeof(TVeskRect) == 16, "rectangle layout");
static_assert(offsetof(TExportImage, Width) == 8 && offsetof(TExportImage, Channels) == 16 &&
              offsetof(TExportImage, Pixels) == 24 && offsetof(TExportImage, Stride) == 32 &&
              offsetof(TExportImage, Alpha) == 40 && offsetof(TExportImage, AlphaStride) == 48,
              "export image layout");
static_assert(offsetof(TExportPoints, Count) == 16 && offsetof(TExportPoints, Points) == 24,
              "export points layout");
#endif

// Callbacks; each setter takes the function, or null to remove it. They are
// called on the thread that called into the engine, before that call returns.
typedef void (*TVeskCbProgress)(int done, int total);
typedef void (*TVeskCbMessage)(const char* text);
typedef void (*TVeskCbRequireParams)(const char* description);
typedef bool (*TVeskCbLoadImage)(const char* path, const char* type);
typedef bool (*TVeskCbExportImage)(TExportImage* image, bool flip);
typedef bool (*TVeskCbHostDialog)(const char* text, int type);
typedef bool (*TVeskCbCommand)(const char* command, const char* arguments);
typedef bool (*TVeskCbExportRawData)(void* data, int kind);

// --- Start and end ---------------------------------------------------------

// True: the OpenCV operations are built in (always, in this engine).
VESK_API bool veskOcvInstalled(void);
// True when OpenCV answers (a tiny operation runs); false when it fails.
VESK_API bool veskOcvInitialized(void);
// Remembers the program folder (scripts see it as vesk.folder) and frees any
// loaded script. The runtime flag is kept for the host's sake only.
VESK_API void veskInit(const char16_t* programFolder, bool runtimeLoadable);
// Frees the script, the pushed images and the error text; clears callbacks.
VESK_API void veskClose(void);

// --- Scripts ---------------------------------------------------------------

// Reads and runs the script file's top level (where it may describe its
// parameters). 0: loaded; otherwise the reason is in veskGetLastErrorMessage.
// A load made while no require-parameters callback is set (a silent run's)
// keeps the script panel's script aside: it is back after the silent run, and
// a run with a parameter text always runs the panel's script.
VESK_API int veskLoadScript(const char16_t* path);
// Runs the loaded script's main function. A text gives the panel's parameter
// statements (name=int(5); name=float(2.5); name=bool(true);
// name=string("quoted \"text\"") or name=string(raw text)); null runs silently
// with the numbers of veskSetSilentParams. 0: success.
VESK_API int veskExecuteScript(const char16_t* parameters);
// Asks the load or run in progress to end, from any thread: the script stops
// within a few thousand Lua instructions or steps of a long library call (a
// pattern match, string.rep, table.insert, remove or move; a long image
// operation it is inside finishes first), and the call that ran it fails
// with "The script was stopped." (veskLoadScript and veskExecuteScript return
// 6). The stop holds until the call returns, through the collection that ends a
// run: the finalizers of a stopped script are not called. Without a load or run
// in progress it does nothing; each load and run starts unstopped.
VESK_API void veskStop(void);
// The idle callback: called on the thread that set it, about every 30 ms while
// a load or run that this thread made runs Lua code, so that the host can keep
// its window alive and offer a stop (veskStop). Null removes it. Ignored while
// another thread runs a script.
typedef void (*TVeskCbIdle)(void);
VESK_API void veskSetCbIdle(TVeskCbIdle callback);
// The reason of the last failed load or run (UTF-8); "" before any failure.
VESK_API const char* veskGetLastErrorMessage(void);
// The parameters of the next silent run: numbers joined by ",".
VESK_API void veskSetSilentParams(const char16_t* text);

// --- Images and masks ------------------------------------------------------

// Each call borrows the buffers (pixels, and the image's alpha or null) until
// the next call for the same slot; null pixels or a size of 0 clears the slot.
// Scripts see them as vesk.source(), vesk.target(), vesk.custom(), their
// alpha channels and vesk.source_mask() ... vesk.custom_mask().

VESK_API void veskSetSourceImage(void* pixels, void* alpha, int width, int height, int alignment);
VESK_API void veskSetTargetImage(void* pixels, void* alpha, int width, int height, int alignment);
VESK_API void veskSetCustomImage(void* pixels, void* alpha, int width, int height, int alignment);
VESK_API void veskSetSourceMask(void* pixels, int width, int height, int alignment);
VESK_API void veskSetTargetMask(void* pixels, int width, int height, int alignment);
VESK_API void veskSetCustomMask(void* pixels, int width, int height, int alignment);

// --- Regions ---------------------------------------------------------------

// Sets the region (null clears it). False refuses a region that is empty or
// crosses the borders of the source (target) image set before; the region is
// then cleared.
VESK_API bool veskSetSourceRoi(const struct TRect* roi, int reserved);
VESK_API bool veskSetTargetRoi(const struct TRect* roi, int reserved);

// --- Images the host hands to a script -------------------------------------

// The answer to a load-image request: type "grayscale" (8-bit) or "rgb24"
// (24-bit); the pixels are copied. Another type is not read.
VESK_API void veskPushImage(const char16_t* type, void* pixels, void* alpha, int width, int height, int alignment);
// An image parameter of the panel, by parameter name; the pixels are copied.
VESK_API void veskPushTableImage(const char16_t* name, const char16_t* type, void* pixels, void* alpha,
                                 int width, int height, int alignment);

// --- Callback setters ------------------------------------------------------

VESK_API void veskSetCbProgress(TVeskCbProgress callback);
VESK_API void veskSetCbMessage(TVeskCbMessage callback);
VESK_API void veskSetCbRequireParams(TVeskCbRequireParams callback);
VESK_API void veskSetCbLoadImage(TVeskCbLoadImage callback);
VESK_API void veskSetCbExportImage(TVeskCbExportImage callback);
VESK_API void veskSetCbHostDialog(TVeskCbHostDialog callback);
VESK_API void veskSetCbCommand(TVeskCbCommand callback);
VESK_API void veskSetCbExportRawData(TVeskCbExportRawData callback);

// The eight callbacks at once, so a borrower can put back what it found.
typedef struct TVeskCallbackSet {
    TVeskCbProgress progress;
    TVeskCbMessage message;
    TVeskCbRequireParams requireParams;
    TVeskCbLoadImage loadImage;
    TVeskCbExportImage exportImage;
    TVeskCbHostDialog hostDialog;
    TVeskCbCommand command;
    TVeskCbExportRawData exportRawData;
} TVeskCallbackSet;
VESK_API void veskGetCallbacks(TVeskCallbackSet* set);
// Ignored, like each setter, while another thread runs a script.
VESK_API void veskSetCallbacks(const TVeskCallbackSet* set);

#ifdef __cplusplus
}
#endif
