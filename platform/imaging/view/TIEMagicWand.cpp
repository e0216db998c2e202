#include "imaging/view/TIEMagicWand.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Per-channel closeness to the seed colour.
template <int N>
struct Match {
    std::uint8_t lo[N], hi[N];
    bool operator()(const std::uint8_t* p) const {
        for (int c = 0; c < N; ++c)
            if (p[c] < lo[c] || p[c] > hi[c]) return false;
        return true;
    }
};

struct Span {
    int y, l, r;  // r inclusive
};

// Scan-line fill of the 4-connected region of matching pixels around the seed.
template <int N>
void floodFill(const TIEBitmap& image, int sx, int sy, const Match<N>& match, TIEBitmap& mask) {
    const int w = image.Width(), h = image.Height();
    std::vector<Span> stack;
    stack.reserve(1024);
    auto fillSpan = [&](int y, int x) {
        const std::uint8_t* row = image.ScanLine(y);
        std::uint8_t* m = mask.ScanLine(y);
        int l = x, r = x;
        while (l > 0 && !m[l - 1] && match(row + (l - 1) * N)) --l;
        while (r + 1 < w && !m[r + 1] && match(row + (r + 1) * N)) ++r;
        std::fill(m + l, m + r + 1, std::uint8_t(255));
        stack.push_back({y, l, r});
    };
    fillSpan(sy, sx);
    while (!stack.empty()) {
        const Span s = stack.back();
        stack.pop_back();
        for (int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const std::uint8_t* row = image.ScanLine(ny);
            const std::uint8_t* m = mask.ScanLine(ny);
            for (int x = s.l; x <= s.r; ++x) {
                if (m[x] || !match(row + x * N)) continue;
                fillSpan(ny, x);
                // The span just filled covers x up to its right end.
                x = stack.back().r;
            }
        }
    }
}

template <int N>
void global(const TIEBitmap& image, const Match<N>& match, TIEBitmap& mask) {
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.ScanLine(y);
        std::uint8_t* m = mask.ScanLine(y);
        for (int x = 0; x < image.Width(); ++x) m[x] = match(row + x * N) ? 255 : 0;
    }
}

// Fills the holes of the region: every unselected pixel not reachable from the image
// border through unselected pixels becomes selected.
void fillHoles(TIEBitmap& mask) {
    const int w = mask.Width(), h = mask.Height();
    TIEBitmap outside(w, h, ie8g);
    Match<1> unselected{{0}, {0}};
    auto seed = [&](int x, int y) {
        if (!mask.ScanLine(y)[x] && !outside.ScanLine(y)[x]) floodFill<1>(mask, x, y, unselected, outside);
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* m = mask.ScanLine(y);
        const std::uint8_t* o = outside.ScanLine(y);
        for (int x = 0; x < w; ++x)
            if (!o[x]) m[x] = 255;
    }
}

template <int N>
Match<N> matchFor(const std::uint8_t* seed, int tolerance) {
    Match<N> m;
    for (int c = 0; c < N; ++c) {
        m.lo[c] = std::uint8_t(std::max(0, seed[c] - tolerance));
        m.hi[c] = std::uint8_t(std::min(255, seed[c] + tolerance));
    }
    return m;
}

}  // namespace

bool TIEMagicWand::Select(const TIEBitmap& image, int x, int y, int tolerance, TIEMagicWandMode mode,
                          bool maxFilter, TIEBitmap& mask) {
    mask.FreeImage();
    const TIEPixelFormat f = image.PixelFormat();
    if (image.IsEmpty() || (f != ie24RGB && f != ie8g)) return false;
    if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) return false;
    if (!mask.Allocate(image.Width(), image.Height(), ie8g)) return false;
    tolerance = std::clamp(tolerance, 0, 255);
    const std::uint8_t* seed = image.ScanLine(y) + x * (f == ie24RGB ? 3 : 1);
    if (f == ie24RGB) {
        const Match<3> m = matchFor<3>(seed, tolerance);
        if (mode == iewGlobal) global<3>(image, m, mask);
        else floodFill<3>(image, x, y, m, mask);
    } else {
        const Match<1> m = matchFor<1>(seed, tolerance);
        if (mode == iewGlobal) global<1>(image, m, mask);
        else floodFill<1>(image, x, y, m, mask);
    }
    if (mode == iewInclusive) fillHoles(mask);
    if (maxFilter) {
        // The mask's rows are bottom-up in memory, which a symmetric 3 x 3 maximum ignores.
        cv::Mat m(mask.Height(), mask.Width(), CV_8UC1, mask.Bits(), std::size_t(mask.RowLen()));
        cv::dilate(m, m, cv::Mat::ones(3, 3, CV_8U));
    }
    return true;
}
