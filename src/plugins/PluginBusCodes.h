#pragma once

// Codes of the main window's bus signal that the plug-in hosts send.
namespace PluginBus {
// No data; the answer is the active page's current layer container (TImageContainer*) or null.
constexpr int GetCurrentContainer = 11;
// Data: a TIEBitmap*; the main window opens a new page from a copy of it.
constexpr int NewPageFromBitmap = 14;
} // namespace PluginBus
