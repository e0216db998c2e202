#pragma once
// OpenCV's image and video readers and its TIFF writer, as a module of its own
// (libqlcvio.so) with a C interface. The image library loads it the first time
// it needs one of them (TIECvModule), so the libraries these readers bring in
// (video, camera and geodata formats: some two hundred) cost nothing until then.
#include <cstddef>

extern "C" {

// An 8-bit image: rows top-down, each of width * channels bytes packed,
// channels 1 (grey), 3 (B, G, R) or 4 (B, G, R, A). pixels is malloc'd by the
// module and freed with qlcvFreeImage.
struct QlCvImage {
    int width;
    int height;
    int channels;
    unsigned char* pixels;
};

enum QlCvStatus {
    qlcvOk = 0,
    qlcvNotRead = 1,        // no reader for it, or it did not read
    qlcvCannotOpen = 2,     // a video file that does not open
    qlcvTooLarge = 3,       // more than maxPixels; width and height say how large
    qlcvFrameNotFound = 4,  // no such frame
    qlcvNoMemory = 5,
};

typedef int (*QlCvReadImageFn)(const char* path, long long maxPixels, QlCvImage* out);
// count: the frames the file says it holds (0 when it does not say).
typedef int (*QlCvReadVideoFrameFn)(const char* path, int frame, long long maxPixels, QlCvImage* out, int* count);
typedef void (*QlCvFreeImageFn)(QlCvImage* image);
// Pages of 8-bit grey or B, G, R pixels; rows[i] is page i's top row, strides[i] the
// distance in bytes from one row to the next (negative for rows kept bottom-up).
// Written as a deflate-compressed multi-page TIFF. True when written.
typedef int (*QlCvWriteTiffPagesFn)(const char* path, int pages, const int* widths, const int* heights,
                                    const int* channels, const unsigned char* const* rows,
                                    const std::ptrdiff_t* strides);

__attribute__((visibility("default"))) int qlcvReadImage(const char* path, long long maxPixels, QlCvImage* out);
__attribute__((visibility("default"))) int qlcvReadVideoFrame(const char* path, int frame, long long maxPixels,
                                                              QlCvImage* out, int* count);
__attribute__((visibility("default"))) void qlcvFreeImage(QlCvImage* image);
__attribute__((visibility("default"))) int qlcvWriteTiffPages(const char* path, int pages, const int* widths,
                                                              const int* heights, const int* channels,
                                                              const unsigned char* const* rows,
                                                              const std::ptrdiff_t* strides);
}
