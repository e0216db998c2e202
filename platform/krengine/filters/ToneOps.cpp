/*
 * Counts, remaps and coarsens the 8-bit blue, green and red bytes of an image piece. Remapping
 * takes two steps: lookupTable turns channel tables of any length from two entries up into a fixed
 * 256-entry table, which applyTable then writes through the pixels in place. Counting and level
 * reduction each stand alone. Nothing is kept between calls, so the noise sequence and diffused
 * error of reduceBits start afresh for every piece, and an image cut into pieces can come out
 * different from one done whole.
 */
#include "ToneOps.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kre {

void ToneOps::histogram(const cv::Mat& image, int levels, std::int32_t* const out[3]) {
    // Four partial counts per channel, so that runs of equal values do not
    // wait on one counter.
    std::vector<std::uint32_t> counts(4 * 3 * 256, 0);
    // Table k * 3 + c counts channel c of the k-th pixel in a group of four; the one to three
    // pixels left at a row's end go into the first three tables.
    std::uint32_t* h = counts.data();
    const int n = image.cols;
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(y);
        int x = 0;
        for (; x + 4 <= n; x += 4, p += 12) {
            ++h[0 * 256 + p[0]];
            ++h[1 * 256 + p[1]];
            ++h[2 * 256 + p[2]];
            ++h[3 * 256 + p[3]];
            ++h[4 * 256 + p[4]];
            ++h[5 * 256 + p[5]];
            ++h[6 * 256 + p[6]];
            ++h[7 * 256 + p[7]];
            ++h[8 * 256 + p[8]];
            ++h[9 * 256 + p[9]];
            ++h[10 * 256 + p[10]];
            ++h[11 * 256 + p[11]];
        }
        // The partial tables hold the channels in turn: blue, green, red, blue, ...
        for (; x < n; ++x, p += 3) {
            ++h[0 * 256 + p[0]];
            ++h[1 * 256 + p[1]];
            ++h[2 * 256 + p[2]];
        }
    }
    for (int c = 0; c < 3; ++c) {
        std::fill(out[c], out[c] + levels, 0);
        for (int v = 0; v < 256; ++v) {
            // Tables c, c + 3, c + 6, c + 9 all count channel c.
            const std::uint32_t total = h[c * 256 + v] + h[(c + 3) * 256 + v] + h[(c + 6) * 256 + v] + h[(c + 9) * 256 + v];
            // The bin stays below levels because v is at most 255: with 10 levels, 25 falls in bin
            // 0, 26 in bin 1 and 255 in bin 9. Above 256 levels some bins stay zero.
            const int bin = static_cast<int>(static_cast<long long>(v) * levels / 256);
            out[c][bin] += static_cast<std::int32_t>(total);
        }
    }
}

cv::Mat ToneOps::lookupTable(int levels, const std::int32_t* const tables[3], int interpolation) {
    cv::Mat lut(1, 256, CV_8UC3);
    std::uint8_t* l = lut.ptr<std::uint8_t>();
    const int last = levels - 1;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t* t = tables[c];
        auto entry = [&](long i) { return static_cast<double>(t[std::clamp<long>(i, 0, last)]); };
        // Past either end the table goes on in a straight line, so a cubic
        // through a straight table stays straight up to its ends.
        auto at = [&](long i) {
            // Entries starting 10, 20 give 0 at position -1.
            if (i < 0) return entry(0) + (entry(0) - entry(1)) * static_cast<double>(-i);
            if (i > last) return entry(last) + (entry(last) - entry(last - 1)) * static_cast<double>(i - last);
            return entry(i);
        };
        for (int v = 0; v < 256; ++v) {
            // With 16 levels, input 128 lies at 7.53: nearest takes entry 8, linear mixes entries
            // 7 and 8. Input 255 lands on the last entry.
            const double pos = v * static_cast<double>(last) / 255.0;
            const long i0 = static_cast<long>(std::floor(pos));
            const double f = pos - static_cast<double>(i0);
            double out;
            switch (interpolation) {
            case 1: out = at(i0) + (at(i0 + 1) - at(i0)) * f; break;
            case 2: {
                // Catmull-Rom through the neighbouring entries.
                const double p0 = at(i0 - 1), p1 = at(i0), p2 = at(i0 + 1), p3 = at(i0 + 2);
                // Gives p1 at f = 0 and approaches p2 as f nears 1, so the segments join. It can
                // overshoot its entries, hence the clamp below.
                out = p1 + 0.5 * f * (p2 - p0 + f * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + f * (3.0 * (p1 - p2) + p3 - p0)));
                break;
            }
            default: out = at(std::lround(pos)); break;
            }
            l[3 * v + c] = static_cast<std::uint8_t>(std::clamp(std::lround(out), 0L, 255L));
        }
    }
    return lut;
}

// Source and destination are the same matrix, so size and type match and the pixels are
// overwritten where they lie.
void ToneOps::applyTable(cv::Mat& image, const cv::Mat& table) { cv::LUT(image, table, image); }

namespace {

// One error-diffusion weight: columns to the right (dx) on rows below (dy).
struct Spread {
    // reduceBits has room only for dx from -2 to 2 and dy from 0 to 2; a wider pattern needs more
    // spare columns or rows there.
    int dx, dy;
    float w;
};

// Each set of weights adds up to 1, so the error is passed on whole, and targets only pixels not
// yet visited. Codes 0 and 4 get an empty list, which reduceBits reads as no diffusion.
std::vector<Spread> spreadOf(int dither) {
    switch (dither) {
    case 1: return {{1, 0, 7 / 16.f}, {-1, 1, 3 / 16.f}, {0, 1, 5 / 16.f}, {1, 1, 1 / 16.f}};
    case 2:
        return {{1, 0, 7 / 48.f}, {2, 0, 5 / 48.f}, {-2, 1, 3 / 48.f}, {-1, 1, 5 / 48.f}, {0, 1, 7 / 48.f}, {1, 1, 5 / 48.f},
                {2, 1, 3 / 48.f}, {-2, 2, 1 / 48.f}, {-1, 2, 3 / 48.f}, {0, 2, 5 / 48.f}, {1, 2, 3 / 48.f}, {2, 2, 1 / 48.f}};
    case 3:
        return {{1, 0, 8 / 42.f}, {2, 0, 4 / 42.f}, {-2, 1, 2 / 42.f}, {-1, 1, 4 / 42.f}, {0, 1, 8 / 42.f}, {1, 1, 4 / 42.f},
                {2, 1, 2 / 42.f}, {-2, 2, 1 / 42.f}, {-1, 2, 2 / 42.f}, {0, 2, 4 / 42.f}, {1, 2, 2 / 42.f}, {2, 2, 1 / 42.f}};
    default: return {};
    }
}

// Holds 0 to 15 once each, giving sixteen evenly spaced thresholds.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

} // namespace

void ToneOps::reduceBits(cv::Mat& image, int noise, int dither, int levels) {
    levels = std::clamp(levels, 2, 256);
    noise = std::clamp(noise, 0, 100);
    if (dither < 0 || dither > 4) dither = 0;
    // Four levels give a step of 85 and the outputs 0, 85, 170 and 255.
    const float step = 255.0f / static_cast<float>(levels - 1);
    std::array<std::uint8_t, 256> quantised{};
    auto quantise = [&](float v) {
        const float level = std::round(std::clamp(v, 0.0f, 255.0f) / step);
        return static_cast<std::uint8_t>(std::clamp(std::lround(level * step), 0L, 255L));
    };
    // Serves the plain case without noise or dithering, where the result depends on the byte
    // alone.
    for (int v = 0; v < 256; ++v) quantised[static_cast<std::size_t>(v)] = quantise(static_cast<float>(v));

    const std::vector<Spread> spread = spreadOf(dither);
    const int w = image.cols;
    // The spare columns take error spread past the left and right edges; it is never read back, so
    // it is lost there.
    const int rowLen = (w + 4) * 3;   // two spare columns each side
    // Error rows: the current row and the two below it (in image order).
    std::vector<float> err(static_cast<std::size_t>(3 * rowLen), 0.0f);
    // The fixed seed makes the same input and settings give the same noise.
    std::uint32_t rnd = 0x9E3779B9u;
    const float amplitude = noise / 100.0f * step;
    // Image order is top to bottom: the matrix's last row first.
    for (int i = 0; i < image.rows; ++i) {
        const int y = image.rows - 1 - i;
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        float* e0 = err.data();
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = p[3 * x + c];
                if (amplitude > 0.0f) {
                    rnd = rnd * 1664525u + 1013904223u;
                    // The upper 24 bits fit a float exactly and give a fraction from 0 to below 1,
                    // so the noise reaches half the amplitude either way.
                    v += ((static_cast<float>(rnd >> 8) / 16777216.0f) - 0.5f) * amplitude;
                }
                std::uint8_t q;
                if (dither == 4) {
                    // Shifts the value by less than half a step either way. The row index i counts
                    // from the top, which ties the pattern to the piece's top-left corner.
                    v += ((static_cast<float>(kBayer[i & 3][x & 3]) + 0.5f) / 16.0f - 0.5f) * step;
                    q = quantise(v);
                } else if (!spread.empty()) {
                    v += e0[(x + 2) * 3 + c];
                    q = quantise(v);
                    // Measured from the unclamped value, noise included. With a step of 85, a
                    // value of 100 becomes 85 and leaves 15, of which code 1 sends 15 * 7 / 16 =
                    // 6.56 to the right.
                    const float e = v - static_cast<float>(q);
                    for (const Spread& s : spread)
                        err[static_cast<std::size_t>(s.dy * rowLen + (x + 2 + s.dx) * 3 + c)] += e * s.w;
                } else {
                    q = amplitude > 0.0f ? quantise(v) : quantised[p[3 * x + c]];
                }
                p[3 * x + c] = q;
            }
        if (!spread.empty()) {
            // Moves the two lower rows up so that e0 again holds the row about to be processed;
            // the ranges overlap, hence memmove. The last row must then be cleared, or old error
            // would be counted twice.
            std::memmove(err.data(), err.data() + rowLen, sizeof(float) * static_cast<std::size_t>(2 * rowLen));
            std::fill(err.begin() + 2 * rowLen, err.end(), 0.0f);
        }
    }
}

} // namespace kre
