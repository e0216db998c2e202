/*
 * Builds each output pixel from two source pixels: the one at its own place and one fetched from a
 * shifted, optionally jittered position. The constructor brings the parameters into range once,
 * and compute() then only reads them, so its rows can run in parallel. Mode 0 and modes 26 and 27
 * are worked out here, while the other known modes go to the Compositor. An unknown mode gives a
 * plain copy.
 */
#include "ShiftAction.h"

#include "StoredImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kre {

namespace {

// A displacement in -range..range for one position, the same every time.
inline int displacement(int x, int y, unsigned salt, int range) {
    // A hash of the position instead of a random generator, so the result depends neither on the
    // order of the rows nor on the thread. Range 200 takes the remainder by 401, 0..400, down to
    // -200..200.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<int>(h % static_cast<std::uint32_t>(2 * range + 1)) - range;
}

} // namespace

ShiftAction::ShiftAction(const TkreShiftParams& p, TkreColor brushColour) {
    mode_ = p.ShiftMode;
    // Far beyond any image is as good as anywhere beyond it.
    shiftX_ = std::clamp(p.ShiftX, -(1 << 28), 1 << 28);
    shiftY_ = std::clamp(p.ShiftY, -(1 << 28), 1 << 28);
    random_ = std::clamp(p.ShiftRandom, 0, 200);
    bumpScale_ = finiteClamp(p.BumpScale, 0.0, 8.0, 1.0);
    brush_[0] = static_cast<std::uint8_t>((brushColour >> 16) & 0xFF);
    brush_[1] = static_cast<std::uint8_t>((brushColour >> 8) & 0xFF);
    brush_[2] = static_cast<std::uint8_t>(brushColour & 0xFF);
    const bool known = mode_ == 0 || (mode_ >= 3 && mode_ <= 27);
    if (!known) mode_ = 0;
    // Modes 26 and 27 are handled in compute(), so the compositor's settings get 0 for them.
    combine_.mode = mode_ <= 25 ? mode_ : 0;
    combine_.invertSource = byteFlag(p.InvertSource);
    combine_.bitShift = std::clamp(p.BitShift, -7, 7);
    for (int i = 0; i < 3; ++i) {
        // The block keeps red, green, blue; pixels are blue, green, red.
        combine_.scaleHigh[2 - i] = static_cast<std::uint8_t>(std::clamp(p.ScaleHigh[i], 0, 255));
        combine_.scaleLow[2 - i] = static_cast<std::uint8_t>(std::clamp(p.ScaleLow[i], 0, 255));
    }
    valid_ = known;
}

// The longer of the two shifts plus the largest jitter bounds the distance on either axis.
long long ShiftAction::reach() const { return std::max(std::llabs(shiftX_), std::llabs(shiftY_)) + random_; }

void ShiftAction::compute(const cv::Mat& src, const cv::Rect& roi, cv::Mat& out) const {
    const cv::Rect area = roi & cv::Rect(0, 0, src.cols, src.rows);
    // out must not share src's memory: other rows may still read the pixels written here.
    out.create(area.height, area.width, CV_8UC3);
    if (!valid_ || area.empty()) {
        src(area).copyTo(out);
        return;
    }
    const Compositor compositor(combine_);
    const int w = src.cols, h = src.rows;
    cv::parallel_for_(cv::Range(0, area.height), [&](const cv::Range& rows) {
        for (int j = rows.start; j < rows.end; ++j) {
            const int sy = area.y + j;   // stored row; image y = h - 1 - sy
            const std::uint8_t* here = src.ptr<std::uint8_t>(sy) + 3 * area.x;
            std::uint8_t* o = out.ptr<std::uint8_t>(j);
            for (int i = 0; i < area.width; ++i) {
                const int x = area.x + i;
                // Hashed from the position in src, not in the area, so a pixel gets the same
                // jitter whichever area is asked for; the two salts keep the axes apart.
                const int rx = random_ ? displacement(x, sy, 1u, random_) : 0;
                const int ry = random_ ? displacement(x, sy, 2u, random_) : 0;
                // Image (x - ShiftX + rx, y + ShiftY + ry): stored row sy - ShiftY - ry.
                const int ax = std::clamp(x - shiftX_ + rx, 0, w - 1);
                // Positions past an edge take the edge pixel, so a shift beyond the image repeats
                // its border.
                const int ay = std::clamp(sy - shiftY_ - ry, 0, h - 1);
                const std::uint8_t* a = src.ptr<std::uint8_t>(ay) + 3 * ax;
                const std::uint8_t* b = here + 3 * i;
                if (mode_ == 0 || mode_ >= 26) {
                    // The source as the options make it: inverted, then bit-shifted.
                    std::uint8_t ap[3];
                    for (int c = 0; c < 3; ++c) {
                        int v = combine_.invertSource ? 255 - a[c] : a[c];
                        // Saturates to the left instead of wrapping: 100 shifted by 2 is 400 and
                        // becomes 255.
                        if (combine_.bitShift > 0) v = std::min(255, v << combine_.bitShift);
                        else if (combine_.bitShift < 0) v >>= -combine_.bitShift;
                        ap[c] = static_cast<std::uint8_t>(v);
                    }
                    if (mode_ == 0) {
                        // "Normal": the shifted pixel, mapped into the channel's scale range.
                        for (int c = 0; c < 3; ++c) {
                            const int low = combine_.scaleLow[c], high = combine_.scaleHigh[c];
                            // With low 50 and high 200, 128 gives 50 + 19200 / 255 = 125. A low
                            // above high reverses the channel: 255 and 0 give 255 - ap.
                            o[3 * i + c] = static_cast<std::uint8_t>(std::clamp(low + ap[c] * (high - low) / 255, 0, 255));
                        }
                        continue;
                    }
                    // The signed intensity difference lightens or darkens all three channels
                    // alike: 150 against 120 at scale 1 adds 30. Where both are equal the base
                    // shows unchanged.
                    const double e = (Compositor::intensity(ap) - Compositor::intensity(b)) * bumpScale_;
                    const std::uint8_t* base = mode_ == 26 ? brush_ : b;
                    for (int c = 0; c < 3; ++c)
                        o[3 * i + c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(base[c] + e)), 0, 255));
                } else {
                    // Takes the fetched pixel unaltered; the inversion and bit shift reach the
                    // compositor through combine_.
                    compositor.effectWithSource(a, b, x, sy, o + 3 * i);
                }
            }
        }
    });
}

} // namespace kre
