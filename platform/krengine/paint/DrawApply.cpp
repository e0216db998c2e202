#include "DrawApply.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

bool scaleCapacity(int capacity, uint8_t lut[256])
{
    capacity = std::clamp(capacity, 0, 100);
    for (int v = 0; v < 256; ++v)
        lut[v] = static_cast<uint8_t>((v * capacity + 50) / 100);
    return capacity > 0;
}

// Bounding box of the non-zero weights inside the region.
PaintRect weightedBox(const ApplyRequest& r)
{
    if (!r.weightTop)
        return r.region;
    PaintRect box;
    for (int y = r.region.top; y < r.region.bottom; ++y) {
        const uint8_t* w = r.weightTop + y * r.weightStride;
        int first = -1, last = -1;
        for (int x = r.region.left; x < r.region.right; ++x)
            if (w[x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0)
            box = box.united({first, y, last + 1, y + 1});
    }
    return box;
}

// Common start of both applies: the capacity table and the rectangle that the
// weights reach. False when there is nothing to paint.
bool prepare(const PaintTarget& t, const ApplyRequest& r, uint8_t lut[256], PaintRect& touched)
{
    touched = {};
    if (!t.valid() || r.region.empty() || !scaleCapacity(r.capacity, lut))
        return false;
    touched = weightedBox(r);
    return !touched.empty();
}

} // namespace

bool DrawApply::run(const PaintTarget& t, const ApplyRequest& r, const ColourScheme& scheme, PaintRect& touched)
{
    uint8_t lut[256];
    if (!prepare(t, r, lut, touched))
        return false;
    Compositor comp(r.combine);
    const bool simple = !scheme.positional() && !comp.isErase() && !t.hasAlpha() && !r.weightTop;
    // Schemes that give every pixel one colour let the compositor use its tables;
    // the others take their colour pixel by pixel.
    if (!scheme.uniformOverRegion())
        return runReference(t, r, scheme, touched);
    {
        uint8_t colour[3];
        scheme.applyColour(touched.left, touched.top, touched.left, touched.right, colour);
        comp.setSource(colour);
    }

    const int n = touched.width();
    const size_t rowBytes = 3 * static_cast<size_t>(n);
    const uint8_t c = lut[255];
    std::atomic<bool> anyChange{false};
    // Rows y0..y1 with buffers of their own: stripes of rows run at once, each
    // saying whether it changed a pixel.
    auto paintRows = [&](int y0, int y1) {
        std::vector<uint8_t> effect(rowBytes), temp(rowBytes);
        bool changed = false;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* base = t.basePixel(touched.left, y);
            const uint8_t* operand = t.operandRow(y) + 3 * touched.left;
            uint8_t* out = t.frontRow(y) + 3 * touched.left;
            // Normal mode gives every pixel the source colour: one row serves all.
            if (comp.options().mode != kModeNormal || y == y0)
                comp.effectRow(operand, n, touched.left, y, effect.data());
            if (simple) {
                // Once a change is known the result goes straight into the image.
                uint8_t* dst = changed ? out : temp.data();
                Compositor::blendRowConstant(base, effect.data(), c, n, dst);
                if (!changed) {
                    changed = std::memcmp(dst, out, rowBytes) != 0;
                    std::memcpy(out, dst, rowBytes);
                }
                continue;
            }
            const uint8_t* w = r.weightTop ? r.weightTop + y * r.weightStride + touched.left : nullptr;
            uint8_t* outA = t.hasAlpha() ? t.frontAlphaRow(y) + touched.left : nullptr;
            const uint8_t* baseA = t.hasAlpha() ? t.baseAlphaRow(y) + touched.left : nullptr;
            for (int i = 0; i < n; ++i) {
                const unsigned k = w ? lut[w[i]] : c;
                if (k == 0)
                    continue;
                const uint8_t* b = operand + 3 * i;
                if (comp.isErase() && !comp.erasesReference(b))
                    continue;
                uint8_t* o = out + 3 * i;
                const uint8_t* bs = base + 3 * i;
                if (comp.isErase() && outA) {
                    const uint8_t va = static_cast<uint8_t>(div255(baseA[i] * (255 - k)));
                    changed |= outA[i] != va || std::memcmp(o, bs, 3) != 0;
                    outA[i] = va;
                    std::memmove(o, bs, 3);
                    continue;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const uint8_t v = static_cast<uint8_t>(div255(bs[ch] * (255 - k) + effect[size_t(3 * i + ch)] * k));
                    changed |= o[ch] != v;
                    o[ch] = v;
                }
                if (outA) {
                    const uint8_t va = std::max<uint8_t>(baseA[i], static_cast<uint8_t>(k));
                    changed |= outA[i] != va;
                    outA[i] = va;
                }
            }
        }
        if (changed)
            anyChange = true;
    };
    // Every row depends only on its own pixels (and on its coordinates), so a
    // large region is painted in stripes of rows on all cores.
    const int rows = touched.height();
    if (static_cast<long long>(n) * rows >= (1 << 16) && rows >= 2) {
        const int stripes = std::min(rows, 4 * std::max(1, cv::getNumThreads()));
        cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i)
                paintRows(touched.top + int(static_cast<long long>(rows) * i / stripes),
                          touched.top + int(static_cast<long long>(rows) * (i + 1) / stripes));
        });
    } else {
        paintRows(touched.top, touched.bottom);
    }
    return anyChange;
}

bool DrawApply::runReference(const PaintTarget& t, const ApplyRequest& r, const ColourScheme& scheme, PaintRect& touched)
{
    uint8_t lut[256];
    if (!prepare(t, r, lut, touched))
        return false;
    const Compositor comp(r.combine);
    bool changed = false;
    for (int y = touched.top; y < touched.bottom; ++y)
        for (int x = touched.left; x < touched.right; ++x) {
            const uint8_t k = lut[r.weightTop ? r.weightTop[y * r.weightStride + x] : 255];
            if (k == 0)
                continue;
            const uint8_t* b = t.operandRow(y) + 3 * x;
            if (comp.isErase() && !comp.erasesReference(b))
                continue;
            uint8_t* o = t.frontRow(y) + 3 * x;
            uint8_t base[3];
            std::memcpy(base, t.basePixel(x, y), 3);
            uint8_t before[3];
            std::memcpy(before, o, 3);
            uint8_t* oa = t.hasAlpha() ? t.frontAlphaRow(y) + x : nullptr;
            const uint8_t baseA = oa ? t.baseAlphaRow(y)[x] : 0;
            const uint8_t beforeA = oa ? *oa : 0;
            if (comp.isErase() && oa) {
                *oa = Compositor::blendReference(baseA, 0, k);
                std::memcpy(o, base, 3);
            } else {
                uint8_t a[3], e[3];
                scheme.applyColour(x, y, touched.left, touched.right, a);
                comp.effectWithSource(a, b, x, y, e);
                for (int ch = 0; ch < 3; ++ch)
                    o[ch] = Compositor::blendReference(base[ch], e[ch], k);
                if (oa)
                    *oa = std::max(baseA, k);
            }
            changed |= std::memcmp(before, o, 3) != 0 || (oa && beforeA != *oa);
        }
    return changed;
}
