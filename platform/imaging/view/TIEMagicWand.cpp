#include "imaging/view/TIEMagicWand.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What the fill writes into its mask.
constexpr std::uint8_t Filled = 255;

struct Span {
    int y, l, r;    // r inclusive
    int dir;        // the row this span was reached from lies at y - dir (0 for the seed)
    int pl, pr;     // that parent span
};

// Scan-line fill of the 4-connected pixels around (sx, sy) that the test accepts, writing
// Filled into the state rows (0 elsewhere). test.row(y) gives the pixels of row y and
// test.at(row, x) tells whether pixel x of such a row is similar; stateRow(y) gives the
// state bytes. Parent rows are only scanned where a span sticks out beyond its parent.
template <class Test, class StateRow>
void spanFill(int w, int h, int sx, int sy, const Test& test, const StateRow& stateRow, std::vector<Span>& stack) {
    auto fillSpan = [&](int y, std::uint8_t* r, const std::uint8_t* px, int x, int dir, int pl, int pr) {
        int l = x, e = x;
        while (l > 0 && !r[l - 1] && test.at(px, l - 1)) --l;
        while (e + 1 < w && !r[e + 1] && test.at(px, e + 1)) ++e;
        std::memset(r + l, Filled, std::size_t(e - l + 1));
        stack.push_back({y, l, e, dir, pl, pr});
        return e;
    };
    auto scan = [&](int ny, int from, int to, int dir, const Span& parent) {
        std::uint8_t* r = stateRow(ny);
        const std::uint8_t* px = test.row(ny);
        for (int x = from; x <= to; ++x)
            if (!r[x] && test.at(px, x)) x = fillSpan(ny, r, px, x, dir, parent.l, parent.r);
    };
    if (!test.at(test.row(sy), sx)) return;
    fillSpan(sy, stateRow(sy), test.row(sy), sx, 0, 0, -1);
    while (!stack.empty()) {
        const Span s = stack.back();
        stack.pop_back();
        for (int dir = -1; dir <= 1; dir += 2) {
            const int ny = s.y + dir;
            if (ny < 0 || ny >= h) continue;
            if (s.dir != 0 && dir == -s.dir) {
                // Back towards the parent: only beyond its ends.
                if (s.l < s.pl) scan(ny, s.l, s.pl - 1, dir, s);
                if (s.r > s.pr) scan(ny, s.pr + 1, s.r, dir, s);
            } else {
                scan(ny, s.l, s.r, dir, s);
            }
        }
    }
}

// Closeness to the seed colour on every channel: c - lo <= range, in unsigned bytes.
template <int N>
struct Similar {
    const TIEBitmap* image;
    std::uint8_t lo[N], range[N];
    const std::uint8_t* row(int y) const { return image->ScanLine(y); }
    bool at(const std::uint8_t* row, int x) const {
        const std::uint8_t* p = row + x * N;
        bool ok = std::uint8_t(p[0] - lo[0]) <= range[0];
        if constexpr (N == 3) {
            ok &= std::uint8_t(p[1] - lo[1]) <= range[1];
            ok &= std::uint8_t(p[2] - lo[2]) <= range[2];
        }
        return ok;
    }
};

template <int N>
Similar<N> similarTo(const TIEBitmap& image, const std::uint8_t* seed, int tolerance) {
    Similar<N> c;
    c.image = &image;
    for (int k = 0; k < N; ++k) {
        const int lo = std::max(0, seed[k] - tolerance), hi = std::min(255, seed[k] + tolerance);
        c.lo[k] = std::uint8_t(lo);
        c.range[k] = std::uint8_t(hi - lo);
    }
    return c;
}

// Fills the holes of a 0/255 mask: every 0 pixel that cannot reach the image border through
// 0 pixels becomes 255.
void fillHoles(TIEBitmap& mask, std::vector<Span>& stack) {
    const int w = mask.Width(), h = mask.Height();
    TIEBitmap outside(w, h, ie8g);
    struct Open {
        const TIEBitmap* mask;
        const std::uint8_t* row(int y) const { return mask->ScanLine(y); }
        bool at(const std::uint8_t* row, int x) const { return row[x] == 0; }
    } open{&mask};
    auto rowOf = [&](int y) { return outside.ScanLine(y); };
    auto seed = [&](int x, int y) {
        if (!mask.ScanLine(y)[x] && !outside.ScanLine(y)[x]) spanFill(w, h, x, y, open, rowOf, stack);
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 1; y + 1 < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* m = mask.ScanLine(y);
        const std::uint8_t* o = outside.ScanLine(y);
        for (int x = 0; x < w; ++x) m[x] = o[x] ? 0 : 255;
    }
}

}  // namespace

bool TIEMagicWand::Select(const TIEBitmap& image, int x, int y, int tolerance, TIEMagicWandMode mode,
                          bool maxFilter, TIEBitmap& mask) {
    const TIEPixelFormat f = image.PixelFormat();
    if (image.IsEmpty() || (f != ie24RGB && f != ie8g) || x < 0 || y < 0 || x >= image.Width() ||
        y >= image.Height()) {
        mask.FreeImage();
        return false;
    }
    if (mask.Width() != image.Width() || mask.Height() != image.Height() || mask.PixelFormat() != ie8g) {
        if (!mask.Allocate(image.Width(), image.Height(), ie8g)) return false;
    } else {
        std::memset(mask.Bits(), 0, mask.ByteSize());
    }
    tolerance = std::clamp(tolerance, 0, 255);
    const int w = image.Width(), h = image.Height();
    std::vector<Span> stack;
    stack.reserve(4096);
    const std::uint8_t* seed = image.ScanLine(y) + x * (f == ie24RGB ? 3 : 1);
    auto run = [&](auto similar) {
        if (mode == iewGlobal) {
            for (int r = 0; r < h; ++r) {
                const std::uint8_t* p = image.ScanLine(r);
                std::uint8_t* out = mask.ScanLine(r);
                for (int k = 0; k < w; ++k) out[k] = similar.at(p, k) ? 255 : 0;
            }
            return;
        }
        spanFill(w, h, x, y, similar, [&](int r) { return mask.ScanLine(r); }, stack);
    };
    if (f == ie24RGB) run(similarTo<3>(image, seed, tolerance));
    else run(similarTo<1>(image, seed, tolerance));

    if (mode == iewInclusive) fillHoles(mask, stack);
    if (maxFilter) {
        // A symmetric 3 x 3 maximum does not care that the rows are bottom-up.
        cv::Mat m(h, w, CV_8UC1, mask.Bits(), std::size_t(mask.RowLen()));
        cv::dilate(m, m, cv::Mat::ones(3, 3, CV_8U));
    }
    return true;
}
