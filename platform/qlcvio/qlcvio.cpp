/*
 * Decodes a still image or one video frame through OpenCV into a packed 8-bit buffer, and writes
 * 8-bit pages out as a multi-page TIFF. Both readers clear the result, refuse pictures over the
 * caller's pixel limit, and hand the decoded matrix to packInto, which allocates the memory that
 * qlcvFreeImage later releases. Exceptions are turned into return codes, because callers sit
 * behind a C interface.
 */
#include "qlcvio.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// m (8-bit, 1, 3 or 4 channels) into out's own packed rows.
int packInto(const cv::Mat& m, QlCvImage* out) {
    // OpenCV may pad its rows, so they are copied one at a time; 5 pixels of 3 channels always
    // take 15 bytes here. The result is filled in only once the allocation has succeeded.
    const std::size_t row = std::size_t(m.cols) * std::size_t(m.channels());
    auto* pixels = static_cast<unsigned char*>(std::malloc(row * std::size_t(m.rows)));
    if (!pixels) return qlcvNoMemory;
    for (int y = 0; y < m.rows; ++y) std::memcpy(pixels + row * std::size_t(y), m.ptr(y), row);
    out->width = m.cols;
    out->height = m.rows;
    out->channels = m.channels();
    out->pixels = pixels;
    return qlcvOk;
}

}  // namespace

extern "C" int qlcvReadImage(const char* path, long long maxPixels, QlCvImage* out) {
    if (!path || !out) return qlcvNotRead;
    *out = QlCvImage{0, 0, 0, nullptr};
    try {
        if (!cv::haveImageReader(path)) return qlcvNotRead;
        cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (m.empty() || m.dims != 2) return qlcvNotRead;
        // Widened before multiplying, since 50000 x 50000 does not fit an int. The size is
        // reported with pixels still null.
        if ((long long)m.cols * m.rows > maxPixels) {
            out->width = m.cols;
            out->height = m.rows;
            return qlcvTooLarge;
        }
        // 65535 / 257 is exactly 255, so full 16-bit white stays white. Floating-point samples
        // count 1.0 as white, and convertTo saturates values outside 0 to 1.
        if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
        else if (m.depth() == CV_32F || m.depth() == CV_64F) m.convertTo(m, CV_8U, 255.0);
        else if (m.depth() != CV_8U) return qlcvNotRead;
        const int ch = m.channels();
        if (ch != 1 && ch != 3 && ch != 4) return qlcvNotRead;
        return packInto(m, out);
    } catch (const std::bad_alloc&) {
        return qlcvNoMemory;
    } catch (...) {
        return qlcvNotRead;
    }
}

extern "C" int qlcvReadVideoFrame(const char* path, int frame, long long maxPixels, QlCvImage* out, int* count) {
    if (!path || !out) return qlcvNotRead;
    *out = QlCvImage{0, 0, 0, nullptr};
    if (count) *count = 0;
    try {
        cv::VideoCapture capture;
        if (!capture.open(path)) return qlcvCannotOpen;
        const int n = int(capture.get(cv::CAP_PROP_FRAME_COUNT));
        if (count) *count = n;
        const int w = int(capture.get(cv::CAP_PROP_FRAME_WIDTH)), h = int(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
        // Tested on the size the file declares, before any frame is decoded.
        if ((long long)w * h > maxPixels) {
            out->width = w;
            out->height = h;
            return qlcvTooLarge;
        }
        // With no usable frame count the upper bound is skipped, and the read below decides
        // whether the frame exists.
        if (frame < 0 || (n > 0 && frame >= n)) return qlcvFrameNotFound;
        if (frame > 0) capture.set(cv::CAP_PROP_POS_FRAMES, frame);
        cv::Mat m;
        if (!capture.read(m) || m.empty() || m.depth() != CV_8U || (m.channels() != 3 && m.channels() != 1))
            return qlcvFrameNotFound;
        return packInto(m, out);
    } catch (const std::bad_alloc&) {
        return qlcvNoMemory;
    } catch (...) {
        return qlcvNotRead;
    }
}

extern "C" void qlcvFreeImage(QlCvImage* image) {
    if (!image) return;
    // Freeing null does nothing, so clearing the pointer makes a second call on the same image
    // harmless.
    std::free(image->pixels);
    image->pixels = nullptr;
}

extern "C" int qlcvWriteTiffPages(const char* path, int pages, const int* widths, const int* heights,
                                  const int* channels, const unsigned char* const* rows,
                                  const std::ptrdiff_t* strides) {
    if (!path || pages <= 0 || !widths || !heights || !channels || !rows || !strides) return 0;
    try {
        std::vector<cv::Mat> mats;
        mats.reserve(std::size_t(pages));
        for (int i = 0; i < pages; ++i) {
            const int ch = channels[i];
            // One bad page rejects the whole call before anything is written.
            if ((ch != 1 && ch != 3) || widths[i] <= 0 || heights[i] <= 0 || !rows[i]) return 0;
            cv::Mat m(heights[i], widths[i], ch == 1 ? CV_8UC1 : CV_8UC3);
            const std::size_t row = std::size_t(widths[i]) * std::size_t(ch);
            // The stride is signed: at -300, row 2 is read 600 bytes before the top row.
            for (int y = 0; y < heights[i]; ++y) std::memcpy(m.ptr(y), rows[i] + strides[i] * y, row);
            mats.push_back(m);
        }
        const std::vector<int> params = {cv::IMWRITE_TIFF_COMPRESSION, 8 /* Adobe deflate */};
        return cv::imwritemulti(path, mats, params) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
