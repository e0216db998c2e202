/*
 * Holds TIEMagicWand::Select to a slow, simple flood written here, comparing the two masks pixel
 * by pixel. One test runs small two-colour noisy images through combinations of format, width,
 * tolerance and mode; the other uses a fixed pattern of walls at zero tolerance. In both, the
 * image and seed go to Select and to referenceWand, and the two results must agree on 255 for
 * selected and 0 for clear. The random generator starts from fixed seeds, so a failure repeats
 * with the same pixels.
 */
#include "imaging/view/TIEMagicWand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// A plain breadth-first wand to hold the fast fill to: 4-connected, every channel within
// tolerance of the seed, holes (clear pixels the border cannot reach) filled for inclusive.
std::vector<std::uint8_t> referenceWand(const TIEBitmap& img, int sx, int sy, int tol, TIEMagicWandMode mode) {
    const int w = img.Width(), h = img.Height(), n = img.PixelFormat() == ie24RGB ? 3 : 1;
    auto px = [&](int x, int y) { return img.ScanLine(y) + x * n; };
    // Compares with the seed pixel, not with the neighbour the fill came from, so a gentle
    // gradient cannot carry the selection beyond the tolerance.
    auto similar = [&](int x, int y) {
        for (int k = 0; k < n; ++k)
            if (std::abs(px(x, y)[k] - px(sx, sy)[k]) > tol) return false;
        return true;
    };
    std::vector<std::uint8_t> out(std::size_t(w) * h, 0);
    auto at = [&](int x, int y) -> std::uint8_t& { return out[std::size_t(y) * w + x]; };
    if (mode == iewGlobal) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = similar(x, y) ? 255 : 0;
        return out;
    }
    // The caller must mark the starting pixels in seen before the call. Later pixels are marked
    // when queued, not when taken out, so none enters the queue twice and the loop ends.
    auto flood = [&](std::vector<std::uint8_t>& seen, std::deque<std::pair<int, int>> q, auto take) {
        while (!q.empty()) {
            auto [x, y] = q.front();
            q.pop_front();
            const int nx[] = {x - 1, x + 1, x, x}, ny[] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                std::uint8_t& s = seen[std::size_t(ny[k]) * w + nx[k]];
                if (s || !take(nx[k], ny[k])) continue;
                s = 255;
                q.push_back({nx[k], ny[k]});
            }
        }
    };
    at(sx, sy) = 255;
    flood(out, {{sx, sy}}, similar);
    // Floods the clear pixels inward from the border, then selects whatever that flood missed. In
    // a 3 x 3 image whose eight edge pixels are selected, no border pixel is clear, the queue
    // starts empty and the centre becomes 255.
    if (mode == iewInclusive) {
        std::vector<std::uint8_t> outside(out.size(), 0);
        std::deque<std::pair<int, int>> q;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && !at(x, y)) {
                    outside[std::size_t(y) * w + x] = 255;
                    q.push_back({x, y});
                }
        flood(outside, q, [&](int x, int y) { return at(x, y) == 0; });
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = outside[i] ? 0 : 255;
    }
    return out;
}

// Blocks of two colours with noise, so regions have ragged edges, holes and narrow necks.
TIEBitmap noisyBlocks(int w, int h, TIEPixelFormat format, unsigned seed) {
    TIEBitmap b(w, h, format);
    std::mt19937 rng(seed);
    const int n = format == ie24RGB ? 3 : 1;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < n; ++k) {
                // The noise runs from -12 to 12, so no value leaves the byte range. In channel 0
                // the colours span 48-72 and 138-162: tolerance 30 covers the noise within one
                // colour but not the gap of at least 66, while tolerance 8 also splits a single
                // block.
                const int base = ((x / 5 + y / 4) % 3 == 0) ? 60 + 30 * k : 150 - 20 * k;
                p[x * n + k] = std::uint8_t(base + int(rng() % 25) - 12);
            }
    }
    return b;
}

TEST(TIEMagicWandSpeedPathTest, MatchesAPlainFloodOnNoisyImages) {
    const int widths[] = {1, 2, 15, 16, 17, 33, 61};
    const int tolerances[] = {0, 8, 30, 255};
    const TIEMagicWandMode modes[] = {iewExclusive, iewInclusive, iewGlobal};
    unsigned seed = 1;
    for (TIEPixelFormat format : {ie24RGB, ie8g})
        for (int w : widths) {
            // Heights run from 3 to 9, for example 61 gives 3 + 6 = 9.
            const int h = 3 + w % 11;
            const TIEBitmap img = noisyBlocks(w, h, format, seed++);
            // One mask reused across calls: earlier results must not leak into later ones.
            TIEBitmap mask;
            for (int tol : tolerances)
                for (TIEMagicWandMode mode : modes) {
                    const int sx = (w * 2) / 3, sy = h / 2;
                    const std::string what = "w=" + std::to_string(w) + " tol=" + std::to_string(tol) +
                                             " mode=" + std::to_string(int(mode)) +
                                             (format == ie8g ? " grey" : " rgb");
                    ASSERT_TRUE(TIEMagicWand::Select(img, sx, sy, tol, mode, false, mask)) << what;
                    const std::vector<std::uint8_t> want = referenceWand(img, sx, sy, tol, mode);
                    // Mismatches are counted so that a bad mask gives one failure per case, not
                    // one per pixel.
                    int wrong = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) wrong += mask.ScanLine(y)[x] != want[std::size_t(y) * w + x];
                    EXPECT_EQ(wrong, 0) << what;
                }
        }
}

// A serpentine corridor: the fill has to turn back up and down many times, through spans
// that reach beyond their parent on both sides.
TEST(TIEMagicWandSpeedPathTest, FollowsACorridorThatDoublesBack) {
    const int w = 40, h = 31;
    TIEBitmap img(w, h, ie8g);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = img.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            bool wall = y % 2 == 1 && x > 0 && x < w - 1;   // walls with a gap at alternate ends
            if (wall && (y / 2) % 2 == 0 && x == w - 2) wall = false;
            if (wall && (y / 2) % 2 == 1 && x == 1) wall = false;
            p[x] = wall ? 200 : 10;
        }
    }
    // No wall pixel lies on the image border, so the inclusive mask must be 255 everywhere, while
    // the exclusive one leaves the walls at 0.
    for (TIEMagicWandMode mode : {iewExclusive, iewInclusive}) {
        TIEBitmap mask;
        ASSERT_TRUE(TIEMagicWand::Select(img, 20, 0, 0, mode, false, mask));
        const std::vector<std::uint8_t> want = referenceWand(img, 20, 0, 0, mode);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(mask.ScanLine(y)[x], want[std::size_t(y) * w + x]) << x << "," << y << " mode " << mode;
    }
}

}  // namespace
