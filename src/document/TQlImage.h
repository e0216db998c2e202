#pragma once
#include <cstdint>

class TIEBitmap;

// How a TQlImage takes its bitmap.
enum TMapHandling : int {
    mhBorrow = 0,   // view it; the owner keeps it
    mhOwn = 1,      // take ownership of it
    mhCopy = 2,     // make a private copy and own that
};

// A light view of one bitmap through which the program and the engine address pixel
// memory directly: the last scan line (the start of the bottom-up buffer), the
// alpha plane's last scan line and the row arithmetic.
class TQlImage {
public:
    TQlImage(TIEBitmap* bitmap, TMapHandling mode);
    // A view owning a private copy of other's bitmap.
    explicit TQlImage(TQlImage* other);
    ~TQlImage();
    TQlImage(const TQlImage&) = delete;
    TQlImage& operator=(const TQlImage&) = delete;

    bool OwnsBitmap = false;
    TIEBitmap* Bitmap = nullptr;
    std::uint8_t* Pixels = nullptr;
    std::uint8_t* AlphaPixels = nullptr;   // null without an alpha channel
    int RowStride = 0;
    int RowPadding = 0;

private:
    void measure();
};
