#pragma once

#include "ClipWeights.h"
#include "ColourScheme.h"
#include "Compositor.h"
#include "GreyImage.h"
#include "PaintExport.h"
#include "PaintRect.h"
#include "PaintTarget.h"
#include "ZeroedBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Composites dabs into a target. Within one stroke the coverage of each pixel
// is the largest a dab gave it (tip x capacity), and the pixel is the base
// blended towards the effect by that coverage: overlapping dabs never build up
// beyond the capacity. With buildUp set, each dab blends over what is already
// in the front instead, so dabs accumulate.
//
// paintDab is the fast path; paintDabReference computes every pixel straight
// from the formulas, and the tests hold the two equal.
class KRE_PAINT_EXPORT DabPainter {
public:
    // coverage: one byte per target pixel, rows top to bottom, all zero at the
    // stroke start; the painter leaves it zero again in finish().
    DabPainter(const PaintTarget& target, ZeroedBytes& coverage, const Compositor& compositor,
               const ColourScheme* positionalScheme, bool buildUp);

    // Planes that hold paint back (selection, stencil, earlier strokes); the
    // object must outlive the painter. Null: none.
    void setClip(const ClipWeights* clip) { m_clip = clip && clip->active() ? clip : nullptr; }

    // The base the next dabs blend over (a figure's second pass blends over its first).
    // A base covering only `covers`: top is the address of its pixel (covers.left,
    // covers.top); dabs are cut to it, so nothing outside is read.
    void setBase(const uint8_t* top, long stride, const PaintRect& covers)
    {
        m_target.baseTop = top;
        m_target.baseStride = stride;
        m_target.baseX0 = covers.left;
        m_target.baseY0 = covers.top;
        m_target.baseCovers = covers;
    }

    // One dab: the mask's pixel (i, j) lands on (left + i, top + j); coverage is
    // mask x capacity / 100. colour is the dab's source A (blue, green, red);
    // (cx, cy) is the dab centre that positional schemes measure from.
    // spans, when given, holds for each mask row the x range [x0, x1) (image
    // coordinates) that holds the mask's paint; the rest of the row is not read.
    void paintDab(const GreyImage& mask, int left, int top, int capacity, const uint8_t colour[3], int cx, int cy,
                  const int* spans = nullptr);
    // What paintDab does to the touched region (and the prepared part) for a
    // mask covering maskBox, without painting: a dab painted later over the
    // same box then changes only pixels.
    void touch(const PaintRect& maskBox, int capacity);
    // touch() for a mask whose box lies within reach and has the given edge
    // on one side (its right edge when right, else its left), where that is
    // enough: reach's other sides lie within the touched region and its rows
    // have all been prepared, so only that edge can grow the region. False
    // (nothing done) where it is not; touch() then takes the whole box.
    bool touchToEdge(const PaintRect& reach, bool right, int edge, int capacity);
    void paintDabReference(const GreyImage& mask, int left, int top, int capacity, const uint8_t colour[3], int cx, int cy);

    // Whether blocks of pixels may be blended with the processor's byte
    // shuffles where it has them (on by default); off, they are laid out byte
    // by byte. The results are the same; the tests compare the two.
    static void allowShuffles(bool on);

    // Called with the part of the target a dab is about to read and paint
    // (clipped to the target) before the dab reads its colours there: a
    // source made on demand makes that part ready. Empty: none.
    void setPrepare(std::function<void(const PaintRect&)> prepare) { m_prepare = std::move(prepare); }
    void prepare(const PaintRect& area) const
    {
        if (m_prepare && !area.empty())
            m_prepare(area);
    }

    // Called with the part of the target a dab has just painted (clipped to
    // the target), after it painted it. Empty: none.
    void setAfterDab(std::function<void(const PaintRect&)> after) { m_afterDab = std::move(after); }

    // Each pixel shows the colours of the strongest dab that covered it and,
    // among equally strong ones, of the dab whose centre is nearest (the
    // later one on a tie): a scheme that takes every dab's colours from one
    // place shows that place along the whole stroke, not smeared by the next dab.
    void setRestamp(bool on)
    {
        m_restamp = on;
        if (on && m_near.empty()) {
            m_nearAcross = (size_t(std::max(0, m_target.width)) + kNearTile - 1) / kNearTile;
            m_near.resize(m_nearAcross * ((size_t(std::max(0, m_target.height)) + kNearTile - 1) / kNearTile));
        }
    }

    // Every pixel the stroke touched so far, clipped to the target.
    PaintRect touched() const { return m_touched; }
    // Whether any pixel value changed.
    bool changed() const { return m_changed; }

    // Maximum coverage of the stroke at (x, y).
    uint8_t coverageAt(int x, int y) const { return m_coverage[size_t(y) * size_t(m_target.width) + size_t(x)]; }

    // Merges the stroke coverage into mask (max), over the touched region; mask
    // rows are top to bottom with the given stride.
    void mergeCoverageInto(uint8_t* mask, long stride) const;
    // Empties the coverage over the touched region.
    void finish();

private:
    void paintDabPixels(const GreyImage& mask, int left, int top, int capacity, const uint8_t colour[3], int cx, int cy,
                        const int* spans);
    PaintRect clippedBox(const GreyImage& mask, int left, int top) const;
    static uint8_t scaledTip(uint8_t tip, int capacity) { return static_cast<uint8_t>((tip * capacity + 50) / 100); }
    // Larger for a nearer dab centre, in sixteenths of a pixel.
    static uint16_t nearness(int dx, int dy)
    {
        const double d = std::sqrt(double(dx) * dx + double(dy) * dy) * 16.0;
        return static_cast<uint16_t>(65535 - std::min(65535.0, std::round(d)));
    }

    // Prepares box and notes its rows among the rows prepared.
    void prepareBox(const PaintRect& box);

    PaintTarget m_target;
    ZeroedBytes& m_coverage;
    // Rows all prepared for this painter's dabs (one run of them).
    int m_preparedTop = 0, m_preparedBottom = 0;
    Compositor m_compositor;
    const ColourScheme* m_scheme;
    bool m_buildUp;
    PaintRect m_touched;
    bool m_changed = false;
    std::vector<uint8_t> m_effect;
    std::vector<uint8_t> m_weights;
    std::vector<uint8_t> m_scaled;   // one tip row times the capacity
    const ClipWeights* m_clip = nullptr;
    bool m_restamp = false;
    // Per pixel, the nearness of the dab it shows, in tiles made as the
    // stroke reaches them (read only where this stroke's coverage is set).
    static constexpr size_t kNearTile = 64;
    std::vector<std::unique_ptr<uint16_t[]>> m_near;
    size_t m_nearAcross = 0;
    uint16_t& nearAt(int x, int y)
    {
        std::unique_ptr<uint16_t[]>& tile = m_near[size_t(y) / kNearTile * m_nearAcross + size_t(x) / kNearTile];
        if (!tile)
            tile.reset(new uint16_t[kNearTile * kNearTile]());
        return tile[size_t(y) % kNearTile * kNearTile + size_t(x) % kNearTile];
    }
    std::function<void(const PaintRect&)> m_prepare;
    std::function<void(const PaintRect&)> m_afterDab;
    uint8_t m_capLut[256];
    // A dab colour laid out sixteen times over (blue, green, red), for the
    // blocks of the common case; m_colour3's first three bytes are that colour.
    alignas(16) uint8_t m_colour3[48] = {};
    bool m_haveColour3 = false;
    int m_lutCapacity = -1;
    const uint8_t* capacityLut(int capacity);
};
