/*
 * Rewrites 24-bit pixels in place. The two mappings that depend on luminance alone first work out
 * a colour for each of the 256 levels, then share one pass that looks the pixels up. The
 * nearest-colour mapping weighs all three channels, so it searches the palette per pixel, or once
 * per distinct colour on a large image. Grey conversion runs in fixed point; mirroring and
 * arithmetic are left to OpenCV.
 */
#include "PixelOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kre {

namespace {

void bgrOf(std::uint32_t colour, std::uint8_t out[3]) {
    out[0] = static_cast<std::uint8_t>(colour >> 16);
    out[1] = static_cast<std::uint8_t>(colour >> 8);
    out[2] = static_cast<std::uint8_t>(colour);
}

// Every pixel replaced by the palette colour its luminance picks.
void byLuminance(cv::Mat& image, const std::uint8_t (*colourOf)[3]) {
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3) {
            const std::uint8_t* c = colourOf[PixelOps::luminance(p[0], p[1], p[2])];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }
}

} // namespace

void PixelOps::nearestLuminance(cv::Mat& image, const std::uint32_t* palette, int entries) {
    std::uint8_t colourOf[256][3];
    for (int l = 0; l < 256; ++l) {
        // The start distance is above any real one, so entry 0 is taken first, and the strict
        // comparison keeps the lower index on a tie: with greys 100 and 110 in that order, level
        // 105 gets 100.
        int best = 0, bestDist = 1 << 30;
        for (int i = 0; i < entries; ++i) {
            std::uint8_t c[3];
            bgrOf(palette[i], c);
            const int d = std::abs(luminance(c[0], c[1], c[2]) - l);
            if (d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        bgrOf(palette[best], colourOf[l]);
    }
    byLuminance(image, colourOf);
}

void PixelOps::pseudoColour(cv::Mat& image, const std::uint32_t* palette, int entries) {
    std::uint8_t colourOf[256][3];
    // Spreads the levels evenly over the palette, 127 rounding to nearest: with 16 entries level
    // 128 gives (1920 + 127) / 255 = 8 and level 255 gives 15, the last entry.
    for (int l = 0; l < 256; ++l) bgrOf(palette[(l * (entries - 1) + 127) / 255], colourOf[l]);
    byLuminance(image, colourOf);
}

void PixelOps::nearestColour(cv::Mat& image, const std::uint32_t* palette, int entries) {
    std::vector<std::array<int, 3>> colours(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        std::uint8_t c[3];
        bgrOf(palette[i], c);
        colours[static_cast<std::size_t>(i)] = {c[0], c[1], c[2]};
    }
    // Photos repeat colours: on a large piece each colour is searched once.
    const bool cached = static_cast<long long>(image.rows) * image.cols > (1 << 18);
    // One slot per 24-bit colour, 32 MB in all, with -1 for not searched yet; 16 bits hold any
    // index of a 256-entry palette beside that mark.
    std::vector<std::int16_t> cache(cached ? std::size_t(1) << 24 : 0, -1);
    std::int16_t scratch = -1;
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3) {
            const std::size_t key = (std::size_t(p[2]) << 16) | (std::size_t(p[1]) << 8) | p[0];
            // Without the cache, hit refers to scratch, so this must go back to -1 for each pixel
            // or the first pixel's answer would serve the whole image.
            scratch = -1;
            std::int16_t& hit = cached ? cache[key] : scratch;
            if (hit < 0) {
                int best = 0, bestDist = 1 << 30;
                for (int i = 0; i < entries; ++i) {
                    const auto& c = colours[static_cast<std::size_t>(i)];
                    const int d0 = p[0] - c[0], d1 = p[1] - c[1], d2 = p[2] - c[2];
                    const int d = d0 * d0 + d1 * d1 + d2 * d2;
                    if (d < bestDist) {
                        bestDist = d;
                        best = i;
                    }
                }
                hit = static_cast<std::int16_t>(best);
            }
            const auto& c = colours[static_cast<std::size_t>(hit)];
            p[0] = static_cast<std::uint8_t>(c[0]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]);
        }
    }
}

void PixelOps::grayscale(cv::Mat& image, double red, double green, double blue) {
    // The clamp keeps the sum within 3 x 16 x 65536 x 255, about 802 million, which fits even a
    // 32-bit long; a weight that is not finite counts as 0.
    auto weight = [](double w) { return std::isfinite(w) ? std::clamp(w, -16.0, 16.0) : 0.0; };
    // Fixed point with 16 fractional bits.
    const long wr = std::lround(weight(red) * 65536.0), wg = std::lround(weight(green) * 65536.0),
               wb = std::lround(weight(blue) * 65536.0);
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3) {
            const long v = (wb * p[0] + wg * p[1] + wr * p[2] + 32768) >> 16;
            const auto g = static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
            p[0] = p[1] = p[2] = g;
        }
    }
}

void PixelOps::mirror(cv::Mat& image, int kind) {
    cv::Mat flipped;
    cv::flip(image, flipped, kind == 0 ? 0 : (kind == 1 ? 1 : -1));
    // Size and type match, so copyTo writes into the memory image already refers to, and a piece
    // of a larger image changes there.
    flipped.copyTo(image);
}

void PixelOps::arithmetic(cv::Mat& image, int op, int value) {
    const cv::Scalar v(value, value, value);
    switch (op) {
    case 0: cv::add(image, v, image); break;
    case 1: cv::subtract(image, v, image); break;
    case 2: cv::multiply(image, v, image); break;
    case 3: cv::divide(image, v, image); break;
    case 4: cv::bitwise_and(image, v, image); break;
    case 5: cv::bitwise_or(image, v, image); break;
    case 6: cv::bitwise_xor(image, v, image); break;
    default: break;
    }
}

// b is the left operand, which matters for subtract and divide: b = 50 and a = 20 leave 30 in b.
void PixelOps::arithmetic(const cv::Mat& a, cv::Mat& b, int op) {
    switch (op) {
    case 0: cv::add(b, a, b); break;
    case 1: cv::subtract(b, a, b); break;
    case 2: cv::multiply(b, a, b); break;
    case 3: cv::divide(b, a, b); break;
    case 4: cv::bitwise_and(b, a, b); break;
    case 5: cv::bitwise_or(b, a, b); break;
    case 6: cv::bitwise_xor(b, a, b); break;
    default: break;
    }
}

} // namespace kre
