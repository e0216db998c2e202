#pragma once
#include <QIODevice>

// Checks that a file holds all of its picture, for formats whose Qt reader fills what a
// cut-off file lacks and reports success (GIF, XBM). Each reads from the start of the device.
class TIECompleteness {
public:
    // Every block of the GIF stream ends within the file (the trailer may be missing, as
    // some writers leave it out, but no frame may be cut).
    static bool Gif(QIODevice& file);
    // The XBM text holds as many bytes as its width and height need, and its closing brace.
    static bool Xbm(QIODevice& file);
};
