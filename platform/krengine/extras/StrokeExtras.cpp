/*
 * Changes the surface's front in place under a finished stroke, in a fixed order: filters, then
 * bump, then shadow. The constructor turns the brush and shadow blocks into clamped numbers, and
 * the later loops rely on those ranges for kernel sizes, margins and arithmetic. run passes the
 * front from step to step, so each step reads what the one before it left, and unites the
 * rectangles they report. Coverage planes decide which pixels the filters and the bump may alter,
 * and how strongly the filters mix in.
 */
#include "StrokeExtras.h"

#include "../filters/StoredImage.h"
#include "../shadow/ShadowCaster.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kre {

namespace {

// Divides by 255 with rounding, using shifts only. Callers pass sums whose two weights total 255,
// so v is at most 255 * 255 = 65025, which gives 65153 + 254 = 65407 and, shifted by 8, exactly
// 255.
inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

TkreRect grown(const TkreRect& r, int by, const TkreRect& bounds) {
    return intersected(TkreRect{r.Left - by, r.Top - by, r.Right + by, r.Bottom + by}, bounds);
}

// The front over r as a top-down matrix (a copy).
cv::Mat frontCopy(Surface& s, const TkreRect& r) {
    // r must already lie inside the surface, because nothing here clips it; runFilters passes only
    // rectangles cut to the bounds.
    cv::Mat m(kre::height(r), kre::width(r), CV_8UC3);
    for (int y = r.Top; y < r.Bottom; ++y)
        std::memcpy(m.ptr(y - r.Top), s.frontRow(y) + 3 * r.Left, static_cast<std::size_t>(kre::width(r)) * 3);
    return m;
}

} // namespace

// An empty plane hands back the other one unchanged, so its box never stretches the result. Where
// the united box covers neither plane, at() gives 0 for both: boxes spanning columns 0 to 2 and 5
// to 7 (right edge exclusive) leave columns 2 to 4 at 0.
CoveragePlane CoveragePlane::maxOf(const CoveragePlane& a, const CoveragePlane& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    CoveragePlane m;
    m.box = united(a.box, b.box);
    const int w = kre::width(m.box);
    m.values.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(kre::height(m.box)), 0);
    for (int y = m.box.Top; y < m.box.Bottom; ++y)
        for (int x = m.box.Left; x < m.box.Right; ++x)
            m.values[static_cast<std::size_t>(y - m.box.Top) * w + (x - m.box.Left)] = std::max(a.at(x, y), b.at(x, y));
    return m;
}

StrokeExtras::StrokeExtras(const TkreBrushCommon& c, const TkreShadowParams& shadow) {
    // 0 stands for a filter that is off. One that is switched on gets at least 1, so a block with
    // the switch set and a value of 0 still filters at radius 1.
    blur_ = byteFlag(c.BlurOn) ? std::clamp(c.BlurValue, 1, 15) : 0;
    median_ = byteFlag(c.MedianOn) ? std::clamp(c.MedianValue, 1, 9) : 0;
    invert_ = byteFlag(c.InvertOn) ? std::clamp(c.InvertValue, 1, 255) : 0;
    bump_ = byteFlag(c.BumpOn);
    bumpSoft_ = byteFlag(c.BumpSoft);
    bumpInvert_ = byteFlag(c.BumpInvertThreshold);
    bumpScale_ = finiteClamp(c.BumpScaleValue, 0.0, 8.0, 1.0);
    threshold_ = std::clamp(c.BumpThresholdValue, 0, 255);
    roughness_ = std::clamp(c.BumpRoughnessValue, 0, 255);
    offsetX_ = std::clamp(c.BumpXoffsetValue, -50, 50);
    offsetY_ = std::clamp(c.BumpYoffsetValue, -50, 50);
    // With both offsets at 0 every pixel would be compared with itself and each height step would
    // be 0.
    if (offsetX_ == 0 && offsetY_ == 0) offsetX_ = offsetY_ = 1;   // light from the top left
    shadowBlock_ = shadow;
    brushSize_ = std::clamp(c.Size, 1, 4000);
}

// Derives the settings just as run does, so both agree on whether a shadow falls.
bool StrokeExtras::shadow() const { return ShadowSettings::from(shadowBlock_, brushSize_).casts(); }

namespace {

int& filterTileSize() {
    static int size = 128;
    return size;
}

} // namespace

// One size shared by all strokes. The lower limit also keeps the tile loops in runFilters
// advancing, since a step of 0 would never end.
void StrokeExtras::setFilterTileSize(int pixels) { filterTileSize() = std::clamp(pixels, 16, 1 << 20); }

TkreRect StrokeExtras::runFilters(Surface& s, const CoveragePlane& c) const {
    if (!filters() || c.empty()) return {0, 0, 0, 0};
    const int reach = std::max(blur_, median_);
    // The filters run tile by tile over the tiles the stroke covers (a long
    // diagonal stroke covers a sliver of its box). Each tile reads the
    // untouched front around it far enough for the blur and the median after
    // it, within what one run over the stroke's box would read, so its
    // pixels come out as in that run; all tiles are filtered before any is
    // written back.
    const TkreRect whole = grown(c.box, reach, s.bounds());
    const int t = filterTileSize();
    struct Piece {
        TkreRect tile, read;
        cv::Mat filtered;
    };
    std::vector<Piece> pieces;
    // Tiles are counted from the corner of the stroke's box, not of the image: a box 300 wide with
    // tiles of 128 gives widths 128, 128 and 44.
    for (int ty = c.box.Top; ty < c.box.Bottom; ty += t)
        for (int tx = c.box.Left; tx < c.box.Right; tx += t) {
            const TkreRect tile{tx, ty, std::min(tx + t, c.box.Right), std::min(ty + t, c.box.Bottom)};
            bool covered = false;
            for (int y = tile.Top; y < tile.Bottom && !covered; ++y)
                for (int x = tile.Left; x < tile.Right && !covered; ++x) covered = c.at(x, y) != 0;
            if (!covered) continue;
            // The median at a tile's edge needs blurred pixels median_ further out, and each of
            // those needs blur_ more. With blur 3 and median 2 a tile reads 5 pixels beyond its
            // inner edges, but only 3 beyond the edge of the stroke's box, where whole cuts it
            // off.
            const TkreRect read = intersected(grown(tile, blur_ + median_, s.bounds()), whole);
            if (isEmpty(read)) continue;
            pieces.push_back({tile, read, frontCopy(s, read)});
        }
    // Each index filters its own matrix and the vector no longer grows, so the workers need no
    // lock.
    cv::parallel_for_(cv::Range(0, static_cast<int>(pieces.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            cv::Mat& img = pieces[static_cast<std::size_t>(i)].filtered;
            if (blur_) cv::blur(img, img, cv::Size(2 * blur_ + 1, 2 * blur_ + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            if (median_) cv::medianBlur(img, img, 2 * median_ + 1);
        }
    });
    TkreRect changed{0, 0, 0, 0};
    for (const Piece& p : pieces) {
        // The stroke's box may hang over the image edge. This clipped area lies inside p.read, so
        // the lookups into filtered stay in range.
        const TkreRect area = intersected(p.tile, s.bounds());
        for (int y = area.Top; y < area.Bottom; ++y) {
            std::uint8_t* out = s.frontRow(y);
            const std::uint8_t* f = p.filtered.ptr(y - p.read.Top);
            for (int x = area.Left; x < area.Right; ++x) {
                const unsigned k = c.at(x, y);
                if (!k) continue;
                bool any = false;
                for (int ch = 0; ch < 3; ++ch) {
                    unsigned v = f[3 * (x - p.read.Left) + ch];
                    // At 255 this gives 255 - v. At 64 a value of 200 becomes (200 * 191 + 55 *
                    // 64) / 255, rounded to 164.
                    if (invert_) v = div255(v * (255u - invert_) + (255u - v) * invert_);
                    const unsigned base = out[3 * x + ch];
                    const std::uint8_t r = static_cast<std::uint8_t>(div255(base * (255u - k) + v * k));
                    // Only channels whose stored value differs count, so covered pixels the
                    // filters leave alone don't enlarge the returned rectangle.
                    any |= r != base;
                    out[3 * x + ch] = r;
                }
                if (any) changed = united(changed, TkreRect{x, y, x + 1, y + 1});
            }
        }
    }
    return changed;
}

TkreRect StrokeExtras::runBump(Surface& s, const CoveragePlane& c, std::uint64_t seed) const {
    if (!bump_ || c.empty() || bumpScale_ <= 0.0) return {0, 0, 0, 0};
    // Heights over the box with room for the offset and the soft blur.
    const int margin = std::max(std::abs(offsetX_), std::abs(offsetY_)) + 3;
    const TkreRect box{c.box.Left - margin, c.box.Top - margin, c.box.Right + margin, c.box.Bottom + margin};
    const int w = kre::width(box), h = kre::height(box);
    cv::Mat height(h, w, CV_8UC1, cv::Scalar(0));
    for (int y = c.box.Top; y < c.box.Bottom; ++y)
        for (int x = c.box.Left; x < c.box.Right; ++x) height.at<std::uint8_t>(y - box.Top, x - box.Left) = c.at(x, y);
    if (bumpSoft_) cv::GaussianBlur(height, height, cv::Size(5, 5), 0, 0, cv::BORDER_CONSTANT);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = height.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            int v = row[x];
            // Heights of 0 get no noise, otherwise the ground around the stroke would become rough
            // too.
            if (v && roughness_) {
                // Noise fixed to the image position and the stroke.
                std::uint64_t k = seed * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(box.Left + x)) * 0xC2B2AE3D27D4EB4FULL ^
                                  static_cast<std::uint64_t>(static_cast<std::uint32_t>(box.Top + y)) * 0x165667B19E3779F9ULL;
                k ^= k >> 29;
                k *= 0xBF58476D1CE4E5B9ULL;
                k ^= k >> 32;
                // A roughness of 20 shifts the height by -10 to +10. The result may leave 0 to 255
                // and meets the threshold before it is clamped.
                v += static_cast<int>(k % static_cast<std::uint64_t>(roughness_ + 1)) - roughness_ / 2;
            }
            // Only the heights beyond the threshold take part.
            const bool takes = bumpInvert_ ? (v > 0 && v < threshold_) : v > threshold_;
            row[x] = static_cast<std::uint8_t>(takes ? std::clamp(v, 0, 255) : 0);
        }
    }
    TkreRect changed{0, 0, 0, 0};
    const TkreRect area = intersected(c.box, s.bounds());
    for (int y = area.Top; y < area.Bottom; ++y) {
        std::uint8_t* out = s.frontRow(y);
        for (int x = area.Left; x < area.Right; ++x) {
            if (!c.at(x, y)) continue;
            const int here = height.at<std::uint8_t>(y - box.Top, x - box.Left);
            const int there = height.at<std::uint8_t>(y - box.Top + offsetY_, x - box.Left + offsetX_);
            // Heights of 200 here and 120 there at scale 1 lighten the pixel by 40; swapped, they
            // darken it by 40.
            const int e = static_cast<int>(std::lround((here - there) * bumpScale_ / 2.0));
            if (!e) continue;
            for (int ch = 0; ch < 3; ++ch) out[3 * x + ch] = static_cast<std::uint8_t>(std::clamp(out[3 * x + ch] + e, 0, 255));
            changed = united(changed, TkreRect{x, y, x + 1, y + 1});
        }
    }
    return changed;
}

// The bump comes after the filters so that blur and median don't smooth its relief away. The three
// planes may differ, and the seed only affects the bump's noise.
TkreRect StrokeExtras::run(Surface& s, const CoveragePlane& filtered, const CoveragePlane& bumped, const CoveragePlane& whole,
                           std::uint64_t seed) const {
    TkreRect changed = runFilters(s, filtered);
    changed = united(changed, runBump(s, bumped, seed));
    const ShadowSettings sh = ShadowSettings::from(shadowBlock_, brushSize_);
    if (sh.casts() && !whole.empty())
        changed = united(changed, ShadowCaster::cast(s, sh, whole.values.data(), kre::width(whole.box), kre::height(whole.box),
                                                     whole.box.Left, whole.box.Top));
    return changed;
}

} // namespace kre
