#pragma once
// The one statistics window of the engine: an image bound to it (the current
// surface or a caller's 8-bit buffer), and the moments and norms last computed
// over a rectangle of it. Moments count x along the columns and y along the
// rows as stored (bottom-up), from the rectangle's first stored pixel.
#include <krengine.h>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace kre {

class Statistics {
public:
    static Statistics& instance();

    // Binds a buffer (last-row address, rows padded to 4 bytes), 1 or 3 bytes a pixel.
    bool bind(std::uint8_t* lastRow, int width, int height, int bytesPerPixel);
    // Binds a surface by its id: its pixels are looked up again at every
    // computation, so a surface deleted in between is never read.
    void bindSurface(int id) { release(); surfaceId_ = id; onSurface_ = true; }
    bool onSurface() const { return onSurface_; }
    int surfaceId() const { return surfaceId_; }
    // The bound surface's pixels as they are now (null: the surface is gone).
    void refreshSurface(std::uint8_t* lastRow, int width, int height) {
        pixels_ = lastRow; width_ = width; height_ = height; bpp_ = 3;
    }
    void release();

    // single: the luminance (or the one channel of an 8-bit buffer); else
    // each colour channel. False when nothing is bound or the rectangle
    // misses the image.
    bool computeMoments(const TkreRect* rect, bool single);
    bool computeNorms(const TkreRect* rect);
    // kind 0 spatial, 1 central, 2 normalised spatial, 3 normalised central;
    // m + n at most 3; 0 for anything not computed.
    double moment(int m, int n, int channel, int kind) const;
    // kind 0 infinity, 1 L1, 2 L2 of the luminance; 0 when not computed.
    double norm(int channel, int kind) const;

private:
    bool piece(const TkreRect* rect, bool single, std::array<cv::Mat, 3>& planes, int& count) const;

    std::uint8_t* pixels_ = nullptr;
    int surfaceId_ = 0;
    bool onSurface_ = false;
    int width_ = 0, height_ = 0, bpp_ = 0;
    // [channel][kind][m][n]
    double moments_[3][4][4][4] = {};
    bool momentsValid_[3] = {false, false, false};
    double norms_[3] = {0, 0, 0};
    bool normsValid_ = false;
};

} // namespace kre
