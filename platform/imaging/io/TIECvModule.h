#pragma once
// The module with OpenCV's image and video readers and its TIFF writer
// (libqlcvio.so beside the program), opened the first time a file needs it:
// the libraries those readers bring in are then loaded only by a session that
// reads or writes such a file. Any thread may call it.
#include <QString>

#include <cstddef>

struct QlCvImage;

class TIECvModule {
public:
    // The module's functions, or null where it cannot be loaded (then Error() says why).
    static TIECvModule* Get();
    static QString Error();
    // Whether the module was loaded by now (it is not until a file needs it).
    static bool Loaded();

    int ReadImage(const char* path, long long maxPixels, QlCvImage* out) const;
    int ReadVideoFrame(const char* path, int frame, long long maxPixels, QlCvImage* out, int* count) const;
    void FreeImage(QlCvImage* image) const;
    bool WriteTiffPages(const char* path, int pages, const int* widths, const int* heights, const int* channels,
                        const unsigned char* const* rows, const std::ptrdiff_t* strides) const;

private:
    TIECvModule() = default;
    void* m_read = nullptr;
    void* m_video = nullptr;
    void* m_free = nullptr;
    void* m_write = nullptr;
};
