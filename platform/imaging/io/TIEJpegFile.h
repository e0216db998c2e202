#pragma once
#include "imaging/TIEBitmap.h"

#include <QString>

#include <functional>

// Decodes a colour JPEG straight into a 24-bit bitmap: the decoder writes each row in the
// bitmap's own byte order and place, so no picture-sized buffer is made in between.
// Gives the bytes Qt's JPEG reader gives (the same library, the same decoding settings).
//
// Only the plain case is taken: an 8-bit, three-component (YCbCr or RGB) image that decodes
// without a single warning. Anything else (grey, CMYK, damaged data) is left to the general
// reader, so that such files open exactly as they always did. A stream of more scans than a
// picture can use (TJpegScans) is refused whatever its kind, before any pixel is decoded.
class TIEJpegFile {
public:
    enum class Result {
        Read,       // out holds the image
        NotTaken,   // not a plain colour JPEG, or the decoder complained: out is untouched
        Refused,    // no reader should decode it (why says so): out is untouched
        Stopped,    // stop said so before the end: out is untouched
    };
    // Told about the bitmap while the decoder fills it, on the reading thread. Allocated:
    // the bitmap exists at its final size and every byte of it is zero (a large one's memory
    // never written).
    // Rows: the rows [top, bottom) are final, in order, several at a time while they are
    // still in the cache. Dropped: the decode gave up after Allocated; the bitmap is freed
    // right after. On success the pixel memory stays where it is when it becomes out.
    struct Watch {
        std::function<void(TIEBitmap&)> Allocated;
        std::function<void(int top, int bottom)> Rows;
        std::function<void()> Dropped;
    };
    // progress, when set, is told the share of rows decoded (0-100) as the rows come. stop,
    // when set, is asked on the reading thread every few rows (and between the blocks of a
    // scan while a progressive file's scans are read): true ends the decode at once.
    static Result Read(const QString& path, TIEBitmap& out, const std::function<void(int percent)>& progress = {},
                       const Watch* watch = nullptr, const std::function<bool()>& stop = {}, QString* why = nullptr);
};
