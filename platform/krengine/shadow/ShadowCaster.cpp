/*
 * Turns a caller's shadow block into bounded settings, then paints the shadow of an 8-bit coverage
 * plane into a surface's front pixels. The settings come first, since the cast relies on their
 * clamped ranges. The cast cuts the shifted, blur-widened box to the surface, builds and blurs a
 * temporary plane there, then blends pixel by pixel and tracks what changed.
 */
#include "ShadowCaster.h"

#include "../RectUtil.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kre {

namespace {
// Divides by 255 with rounding and no division: 32640 gives 128.
inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }
} // namespace

ShadowSettings ShadowSettings::from(const TkreShadowParams& p, int brushSize) {
    ShadowSettings s;
    s.type = p.ShadowType == 1 || p.ShadowType == 2 ? p.ShadowType : 0;
    s.offsetX = std::clamp(p.OffsetX, -1000, 1000);
    s.offsetY = std::clamp(p.OffsetY, -1000, 1000);
    std::uint8_t inPixels;
    // Read as a raw byte, so that any non-zero value counts as set.
    std::memcpy(&inPixels, &p.BlurInPixels, 1);
    const int blur = std::clamp(p.Blur, 0, 100);
    // With a brush of 30, a blur of 50 percent gives 15 pixels; the outer clamp keeps large
    // brushes at 100.
    s.blurRadius = inPixels ? blur : std::clamp(blur * std::clamp(brushSize, 1, 4000) / 100, 0, 100);
    s.capacity = std::clamp(p.ShadowCapacity, 0, 100);
    s.colour[0] = static_cast<std::uint8_t>((p.ShadowColor >> 16) & 0xFF);
    s.colour[1] = static_cast<std::uint8_t>((p.ShadowColor >> 8) & 0xFF);
    s.colour[2] = static_cast<std::uint8_t>(p.ShadowColor & 0xFF);
    return s;
}

TkreRect ShadowCaster::cast(Surface& s, const ShadowSettings& st, const std::uint8_t* object, int width, int height,
                            int left, int top) {
    if (!st.casts() || st.capacity == 0 || !object || width <= 0 || height <= 0 || !s.bound()) return {0, 0, 0, 0};
    const int r = st.blurRadius;
    // Summed in 64 bits and clamped below, so extreme positions cannot overflow an int.
    const long long l = static_cast<long long>(left) + st.offsetX - r, t = static_cast<long long>(top) + st.offsetY - r;
    const TkreRect wanted{static_cast<int>(std::clamp<long long>(l, -(1LL << 30), 1LL << 30)),
                          static_cast<int>(std::clamp<long long>(t, -(1LL << 30), 1LL << 30)),
                          static_cast<int>(std::clamp<long long>(l + width + 2LL * r, -(1LL << 30), 1LL << 30)),
                          static_cast<int>(std::clamp<long long>(t + height + 2LL * r, -(1LL << 30), 1LL << 30))};
    const TkreRect region = intersected(wanted, s.bounds());
    if (isEmpty(region)) return {0, 0, 0, 0};
    const int rw = kre::width(region), rh = kre::height(region);
    // The shadow plane over the region, with room for the blur around it so
    // that the edge of the region blurs as the whole shadow would.
    const int ew = rw + 2 * r, eh = rh + 2 * r;
    cv::Mat shade(eh, ew, CV_8UC1, cv::Scalar(0));
    auto objectAt = [&](long long x, long long y) -> std::uint8_t {
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return object[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    };
    for (int j = 0; j < eh; ++j) {
        std::uint8_t* row = shade.ptr<std::uint8_t>(j);
        // Undoes the shift: with region.Top 10, r 2 and offsetY 5, plane row 0 is surface row 8
        // and reads the object at row 3.
        const long long sy = static_cast<long long>(region.Top) - r + j - st.offsetY;
        if (sy < top || sy >= static_cast<long long>(top) + height) continue;
        for (int i = 0; i < ew; ++i) row[i] = objectAt(static_cast<long long>(region.Left) - r + i - st.offsetX, sy);
    }
    // The kernel reaches r pixels, exactly the margin, so the border never affects the region
    // itself.
    if (r > 0) cv::GaussianBlur(shade, shade, cv::Size(2 * r + 1, 2 * r + 1), 0, 0, cv::BORDER_CONSTANT);
    // Starts inverted, so maxX stays below minX until a pixel changes.
    int minX = region.Right, minY = region.Bottom, maxX = region.Left - 1, maxY = region.Top - 1;
    for (int y = region.Top; y < region.Bottom; ++y) {
        const std::uint8_t* sh = shade.ptr<std::uint8_t>(y - region.Top + r) + r;
        std::uint8_t* out = s.frontRow(y);
        for (int x = region.Left; x < region.Right; ++x) {
            const unsigned a0 = sh[x - region.Left];
            if (!a0) continue;
            // The object's coverage is taken at its unshifted place. Full shade at capacity 50
            // gives 127; under coverage 128 that leaves 63.
            const unsigned a = div255(div255(a0 * (st.capacity * 255u / 100u)) * (255u - objectAt(x, y)));
            if (!a) continue;
            bool changed = false;
            for (int c = 0; c < 3; ++c) {
                const unsigned base = out[3 * x + c];
                const unsigned target = st.type == 1 ? st.colour[c] : div255(base * st.colour[c]);
                const unsigned v = div255(base * (255u - a) + target * a);
                changed |= v != base;
                out[3 * x + c] = static_cast<std::uint8_t>(v);
            }
            if (changed) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < minX) return {0, 0, 0, 0};
    // Right and bottom are exclusive, hence the added ones.
    return TkreRect{minX, minY, maxX + 1, maxY + 1};
}

} // namespace kre
