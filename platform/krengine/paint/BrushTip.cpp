/*
 * Renders the 8-bit mask of one brush dab for ten tip types and supplies the data for tips painted
 * along a path instead. Settings come from a raw type record read at byte offsets, with a
 * different layout for each type. The constructor draws the random values that must hold for the
 * object's lifetime, such as hair positions and line levels; tip() then picks the angle, renders,
 * sets the centre and blurs, reusing the last mask where the result would be the same. One random
 * generator serves all of this, so the order of calls affects what is drawn. A visible window may
 * limit large tips to the part that shows, and the centre is then given in the window's pixels.
 */
#include "BrushTip.h"

#include "CmlTip.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Keeps a plain square mask to at most 16 million bytes.
constexpr int kMaxTipSize = 4000;

// Clears as well as sizes. The renderers rely on it: they skip pixels outside their shape or
// combine with what is there.
void resize(GreyImage& image, int width, int height)
{
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height), 0);
}

cv::Mat matOf(GreyImage& image)
{
    // Shares the image's buffer, so the Mat is good only until the image is resized. OpenCV calls
    // writing to it keep that buffer because size and type already match.
    return cv::Mat(image.height, image.width, CV_8UC1, image.pixels.data(), size_t(image.width));
}

// A blur that lets the pattern spread beyond its canvas: the canvas grows by
// the radius on each side.
void blurGrowing(DabTip& tip, int radius)
{
    if (radius <= 0)
        return;
    // Growing by the radius gives the box filter room for its whole reach. A 10 pixel mask blurred
    // by 3 becomes 16 pixels wide, and its centre moves from 4.5 to 7.5.
    GreyImage grown;
    resize(grown, tip.mask.width + 2 * radius, tip.mask.height + 2 * radius);
    if (!tip.mask.empty())
        for (int y = 0; y < tip.mask.height; ++y)
            std::memcpy(grown.row(y + radius) + radius, tip.mask.row(y), size_t(tip.mask.width));
    cv::Mat m = matOf(grown);
    cv::blur(m, m, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    tip.mask = std::move(grown);
    tip.originX += radius;
    tip.originY += radius;
    tip.centreX += radius;
    tip.centreY += radius;
}

// Level of a pattern element whose intensity varies by up to vary below full.
uint8_t variedLevel(PaintRandom& random, int vary)
{
    // The + 1 makes vary itself reachable: 55 gives levels from 200 to 255, and 0 gives 255.
    return static_cast<uint8_t>(255 - random.below(std::clamp(vary, 0, 255) + 1));
}

} // namespace

// The type is clamped to 0..9 first, since it decides how the record's offsets are read. The
// random values drawn here stay fixed afterwards, so hairs and lines keep their place and level
// from dab to dab.
BrushTip::BrushTip(const TipSettings& settings, uint64_t seed)
    : m_settings(settings)
    , m_type(std::clamp(settings.type, 0, 9))
    , m_random(seed)
{
    if (m_type == 4) {
        const int n = field(8, 1, 100, 20);
        const int vary = field(4, 0, 255, 0);
        for (int i = 0; i < n; ++i) {
            // Spreads the hairs evenly over -1..1, five of them at -1, -0.5, 0, 0.5 and 1. The
            // jitter, at most 0.08 for five, is less than half the spacing and so can't swap
            // neighbours. A single hair sits in the middle.
            const double base = n == 1 ? 0.0 : -1.0 + 2.0 * i / (n - 1);
            const double jitter = n == 1 ? 0.0 : m_random.signedUnit() * 0.4 / n;
            m_hairOffsets.push_back(std::clamp(base + jitter, -1.0, 1.0));
            m_hairLevels.push_back(variedLevel(m_random, vary));
        }
    }
    if (m_type == 5 || m_type == 6) {
        // The two types store the variation differently: type 5 as a level, type 6 as a
        // percentage, where 50 becomes 127.
        const int vary = m_type == 5 ? field(4, 0, 255, 0) : field(8, 0, 100, 0) * 255 / 100;
        for (int i = 0; i < 512; ++i)
            m_lineLevels.push_back(variedLevel(m_random, vary));
    }
    if (m_type == 9)
        m_pumpIndex = std::max(0, settings.pumpStartIndex);
    // Marks the tips whose outline is a plain disc. Types 7 and 9 join them when they have no
    // image to show, in step with the round mask tip() falls back to; shape 2 of type 6 is the
    // tube, which tip() draws itself.
    switch (m_type) {
    case 0: m_round = true; break;
    case 1: m_round = field(0, 0, 2, 0) == 0 && fieldBool(8, true); break;
    case 5: m_round = m_patterned = true; break;
    case 6: m_round = m_patterned = field(0, 0, 2, 0) != 2; break;
    case 7: m_round = !m_settings.stamp || m_settings.stamp->empty(); break;
    case 9: m_round = !hasUsableFrames(); break;
    default: break;
    }
}

// Modes 0 and 1 accept any frame with pixels, 2 and 3 need it selected as well. The rule must
// match the choice of frames in tip(), or a tip would be called not round and still be drawn
// round.
bool BrushTip::hasUsableFrames() const
{
    const auto* frames = m_settings.pumpFrames;
    if (!frames)
        return false;
    const int mode = field(0, 0, 3, 0);
    for (size_t i = 0; i < frames->size(); ++i) {
        const bool selected = m_settings.pumpSelected && i < m_settings.pumpSelected->size() && (*m_settings.pumpSelected)[i];
        if ((mode < 2 || selected) && !(*frames)[i].empty())
            return true;
    }
    return false;
}

// Reads the same offsets as tip() does for types 0 and 1, so a swept stroke and a single dab agree
// in falloff and blur.
SweepMask::Profile BrushTip::profile() const
{
    switch (m_type) {
    case 0: return SweepMask::Profile::neon(field(0, 0, 2, 0), field(4, 0, 100, 100), field(8, 0, 100, 50));
    case 1: return SweepMask::Profile::hard(field(20, 0, 15, 0));
    default: return SweepMask::Profile::hard(0);
    }
}

// Fills n pixels of row y from x0 on. The value depends on x and y and not on where the run
// starts, so runs computed separately join up. Types 5 and 6 fill the level table that this reads.
void BrushTip::patternRow(int x0, int y, int n, int size, uint8_t* out) const
{
    // A line of the given thickness centred at distance d from the pixel's
    // centre covers it by this much (anti-aliased, ramped by the blur).
    auto lineCover = [](double d, double thickness, double ramp) {
        // At thickness 1 and ramp 1 a pixel on the line gets 1, one half a pixel away 0.5, and one
        // a full pixel away 0.
        return std::clamp((thickness / 2.0 - d) / ramp + 0.5, 0.0, 1.0);
    };
    const size_t levels = m_lineLevels.size();
    if (m_type == 5) {
        const int thickness = field(0, 1, 100, 1);
        const int lines = field(8, 1, 100, 8);
        // A size of 90 with 8 lines gives a gap of 10. The lower limit of thickness + 2 keeps
        // neighbouring lines from closing up.
        const int gap = std::max(static_cast<int>(std::lround(double(size) / (lines + 1))), thickness + 2);
        const int iy = static_cast<int>(std::floor(double(y) / gap + 0.5));
        const double dy = std::abs(y - double(iy) * gap);
        // The doubled modulo keeps negative line numbers inside the table: -3 becomes 509. The
        // shift by 100 stops horizontal line n from sharing its level with vertical line n.
        const double cy = lineCover(dy, thickness, 1.0) * m_lineLevels[size_t(((iy + 100) % 512 + 512) % 512) % levels];
        for (int i = 0; i < n; ++i) {
            const int x = x0 + i;
            const int ix = static_cast<int>(std::floor(double(x) / gap + 0.5));
            const double dx = std::abs(x - double(ix) * gap);
            const double cx = lineCover(dx, thickness, 1.0) * m_lineLevels[size_t((ix % 512 + 512) % 512) % levels];
            // Takes the stronger of the two lines, so crossings don't come out brighter than the
            // lines themselves.
            out[i] = static_cast<uint8_t>(std::max(cx, cy) + 0.5);
        }
        return;
    }
    const int shape = field(0, 0, 2, 0);
    const double thickness = field(4, 1, 100, 1);
    const double spacing = field(12, 1, 50, 4);
    // The blur is worked into the edge ramp here, as no mask exists to be blurred: a setting of 3
    // makes the edge 7 pixels wide.
    const double ramp = 1.0 + 2.0 * field(20, 0, 15, 0);
    const double a = field(16, 0, 180, 45) * kPi / 180.0;
    // Across the lines: the normal of the direction (cos a, -sin a), y down.
    const double nx = std::sin(a), ny = std::cos(a);
    for (int i = 0; i < n; ++i) {
        const int x = x0 + i;
        double best = 0.0;
        for (int family = 0; family < (shape == 1 ? 2 : 1); ++family) {
            // The distance across the lines. The second family swaps the axes for a set at right
            // angles, and its index is moved by 256 to give it other levels.
            const double s = family == 0 ? x * nx + y * ny : x * ny - y * nx;
            const double k = std::floor(s / spacing + 0.5);
            const double d = std::abs(s - k * spacing);
            const long index = static_cast<long>(k) + (family ? 256 : 0);
            const double level = m_lineLevels[size_t(((index % 512) + 512) % 512) % levels];
            best = std::max(best, lineCover(d, thickness, ramp) * level);
        }
        out[i] = static_cast<uint8_t>(best + 0.5);
    }
}

// Gives specks as offsets from the tip's centre instead of a mask. The fraction scales the number
// for a call that covers part of a full dab, and the old content of out is dropped.
void BrushTip::spraySpecks(int size, double fraction, std::vector<Speck>& out)
{
    out.clear();
    size = std::clamp(size, 1, kMaxTipSize);
    const int thickness = sprayThickness(size);
    const int vary = field(4, 0, 255, 0);
    const double density = field(8, 1, 100, 30) / 100.0;
    const double gravity = fieldFloat(12, 1.0f, 100.0f, 1.0f);
    const double r = size / 2.0;
    const double area = kPi * r * r;
    // With size 20, thickness 1 and density 30 a full dab holds 0.3 * 314.16 = 94.2 specks. A
    // fraction of 0.1 expects 9.42, so a call gives 9 specks and, about 42 times in 100, a tenth.
    const double full = std::min(40000.0, density * area / (double(thickness) * thickness));
    const double expected = full * std::clamp(fraction, 0.0, 1.0);
    // Stochastic rounding: a share below one speck still shows up on average.
    int count = static_cast<int>(expected);
    if (m_random.unit() < expected - count)
        ++count;
    for (int i = 0; i < count; ++i) {
        // Angle and radius are drawn separately, and the exponent of the radius sets the spread: a
        // draw of 0.25 lands at half the radius with gravity 1, but at a sixteenth with gravity 4.
        const double theta = m_random.unit() * 2.0 * kPi;
        // Gravity 1 spreads the specks evenly over the disc; more pulls them in.
        const double rad = std::max(0.0, r - thickness / 2.0) * std::pow(m_random.unit(), gravity / 2.0);
        out.push_back({rad * std::cos(theta), rad * std::sin(theta), variedLevel(m_random, vary)});
    }
}

// Values out of range are clamped; the fallback stands in for a missing record and not for a bad
// value. The record must hold at least offset + 4 bytes, and copying them avoids any demand on
// alignment.
int BrushTip::field(int offset, int low, int high, int fallback) const
{
    if (!m_settings.typeRecord)
        return fallback;
    int32_t v;
    std::memcpy(&v, m_settings.typeRecord + offset, 4);
    return std::clamp(static_cast<int>(v), low, high);
}

float BrushTip::fieldFloat(int offset, float low, float high, float fallback) const
{
    if (!m_settings.typeRecord)
        return fallback;
    float v;
    std::memcpy(&v, m_settings.typeRecord + offset, 4);
    // A NaN would pass through the clamp unchanged, because its comparisons are false, so it is
    // caught here.
    if (!std::isfinite(v))
        return fallback;
    return std::clamp(v, low, high);
}

bool BrushTip::fieldBool(int offset, bool fallback) const
{
    return m_settings.typeRecord ? m_settings.typeRecord[offset] != 0 : fallback;
}

// True where two dabs of equal size may differ, which keeps tip() from handing out the last mask
// again. A stamp counts once its angle mode is not 0, but tip() has a second test for it.
bool BrushTip::randomPerDab() const
{
    switch (m_type) {
    case 1: return fieldBool(16, false);
    case 2:
    case 3: return true;
    case 7: return field(0, 0, 4, 0) != 0;
    case 8:
    case 9: return true;
    default: return false;
    }
}

void BrushTip::renderNeon(int size, int falloff, int linear, int trig, GreyImage& out)
{
    resize(out, size, size);
    const double c = (size - 1) / 2.0;
    const double r = size / 2.0;
    const double full = std::clamp(linear, 0, 100) / 100.0;
    // Dividing by 101 keeps the shoulder below 1, so the 1 - shoulder it is later divided by can't
    // reach zero.
    const double shoulder = std::clamp(trig, 0, 100) / 101.0;
    for (int y = 0; y < size; ++y) {
        uint8_t* row = out.row(y);
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c);
            const double t = d / r;
            // Half a pixel beyond the rim the coverage is zero, and the cleared pixel can stay.
            if (t >= 1.0 + 0.5 / r)
                continue;
            double v;
            switch (falloff) {
            case 1: v = SweepMask::quadraticFalloff(t); break;
            case 2: {
                const double u = std::clamp((t - shoulder) / (1.0 - shoulder), 0.0, 1.0);
                v = 0.5 * (1.0 + std::cos(kPi * u));
                break;
            }
            // With linear at 100, full is 1: points up to the rim take the first branch, and
            // beyond it the division by zero gives minus infinity, which the clamp turns into 0.
            default: v = t <= full ? 1.0 : (1.0 - t) / (1.0 - full); break;
            }
            // The rim is antialiased by how much of the pixel lies inside.
            v = std::clamp(v, 0.0, 1.0) * std::clamp(r - d + 0.5, 0.0, 1.0);
            if (size == 1)
                v = 1.0;
            row[x] = static_cast<uint8_t>(v * 255.0 + 0.5);
        }
    }
}

// Draws circle, square or triangle by counting sub-samples. The window, if given, holds left, top,
// right and bottom measured from the tip's centre, and the returned centre is in the pixels of the
// drawn part, so it may lie outside them.
void BrushTip::renderSolid(int size, double angle, GreyImage& out, const double* visible, double& centreX, double& centreY) const
{
    const int shape = field(0, 0, 2, 0);
    const bool filled = fieldBool(8, true);
    const double thickness = field(4, 1, 20, 1);
    const double r = size / 2.0;
    const double a = angle * kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    // A turned square reaches beyond the circle of its side: the canvas grows.
    const int box = shape == 1 ? std::max(size, static_cast<int>(std::ceil(size * (std::abs(ca) + std::abs(sa))))) : size;
    const double c = (box - 1) / 2.0;
    // The window of the canvas to draw: all of it, or what can be seen.
    int wx0 = 0, wy0 = 0, wx1 = box, wy1 = box;
    if (visible) {
        // Clamped while still floating point, so a huge window can't overflow int. The right and
        // bottom limits are held at or above the left and top, so the size can't turn negative.
        wx0 = static_cast<int>(std::clamp(std::floor(c + visible[0]), 0.0, double(box)));
        wy0 = static_cast<int>(std::clamp(std::floor(c + visible[1]), 0.0, double(box)));
        wx1 = static_cast<int>(std::clamp(std::ceil(c + visible[2]) + 1.0, double(wx0), double(box)));
        wy1 = static_cast<int>(std::clamp(std::ceil(c + visible[3]) + 1.0, double(wy0), double(box)));
    }
    resize(out, wx1 - wx0, wy1 - wy0);
    centreX = c - wx0;
    centreY = c - wy0;
    // Nothing of the shape can be seen: an empty tip, and no row to walk.
    if (out.width <= 0 || out.height <= 0)
        return;
    const double inner = std::max(0.0, r - thickness);
    auto inside = [&](double u, double v, double radius) {
        switch (shape) {
        case 1: return std::abs(u) <= radius && std::abs(v) <= radius;
        case 2: {
            // Equilateral triangle pointing up, inscribed in the circle of radius.
            const double rin = radius / 2.0;
            // Three half-planes at half the radius from the centre. For a radius of 10 the base
            // lies at v = -5 and the point at v = 10.
            return -v <= rin && (v * 0.5 + u * 0.8660254) <= rin && (v * 0.5 - u * 0.8660254) <= rin;
        }
        default: return u * u + v * v <= radius * radius;
        }
    };
    // A triangle's sides lie at half its radius, so moving them in by the thickness takes twice
    // that off the radius: 10 with thickness 1 gives 8, and the sides go from 5 to 4.
    const double innerRadius = shape == 2 ? std::max(0.0, r - 2.0 * thickness) : inner;
    // Large tips need less supersampling for a smooth edge.
    const int kSub = size > 64 ? 2 : 4;
    for (int y = wy0; y < wy1; ++y) {
        // Shifted back by wx0 so that the row can be indexed with canvas columns.
        uint8_t* row = out.row(y - wy0) - wx0;
        for (int x = wx0; x < wx1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    // Sub-samples sit evenly inside the pixel; with four per side they lie at
                    // -0.375, -0.125, 0.125 and 0.375 from its centre.
                    const double px = x - c + (sx + 0.5) / kSub - 0.5;
                    const double py = -(y - c + (sy + 0.5) / kSub - 0.5);   // y up
                    // Turn the point back by the tip's angle (anticlockwise).
                    const double u = px * ca + py * sa;
                    const double v = -px * sa + py * ca;
                    if (inside(u, v, r) && (filled || !inside(u, v, innerRadius)))
                        ++hits;
                }
            row[x] = static_cast<uint8_t>(hits * 255 / (kSub * kSub));
        }
    }
    // At this size the corner samples miss a circle of radius 0.5, so the single pixel is set to
    // full.
    if (size == 1) {
        resize(out, 1, 1);
        out.pixels[0] = 255;
        centreX = centreY = 0.0;
    }
}

void BrushTip::renderSpray(int size, GreyImage& out)
{
    resize(out, size, size);
    const int thickness = std::min(field(0, 1, 100, 1), size);
    const int vary = field(4, 0, 255, 0);
    const double density = field(8, 1, 100, 30) / 100.0;
    const double gravity = fieldFloat(12, 1.0f, 100.0f, 1.0f);
    const double r = size / 2.0;
    const double c = (size - 1) / 2.0;
    const double area = kPi * r * r;
    // At least one speck is laid however small the tip, and the upper limit bounds the time a dab
    // takes.
    const int count = std::clamp(static_cast<int>(density * area / (thickness * thickness) + 0.5), 1, 40000);
    for (int i = 0; i < count; ++i) {
        const double theta = m_random.unit() * 2.0 * kPi;
        // Gravity 1 spreads the specks evenly over the disc; more pulls them in.
        const double rad = std::max(0.0, r - thickness / 2.0) * std::pow(m_random.unit(), gravity / 2.0);
        const int x0 = static_cast<int>(std::lround(c + rad * std::cos(theta) - (thickness - 1) / 2.0));
        const int y0 = static_cast<int>(std::lround(c + rad * std::sin(theta) - (thickness - 1) / 2.0));
        const uint8_t level = variedLevel(m_random, vary);
        for (int y = std::max(0, y0); y < std::min(size, y0 + thickness); ++y) {
            uint8_t* row = out.row(y);
            // Overlapping specks keep the stronger level, so their order doesn't matter.
            for (int x = std::max(0, x0); x < std::min(size, x0 + thickness); ++x)
                row[x] = std::max(row[x], level);
        }
    }
}

// Needs m_window set for this size beforehand, as it gives the mask's dimensions. The ray count is
// rounded at random like the specks, and a dab that gets no rays returns an empty mask.
void BrushTip::renderStar(int size, GreyImage& out)
{
    const int thickness = field(0, 1, 100, 1);
    const int vary = field(4, 0, 255, 0);
    const double expected = field(8, 1, 100, 12) * std::clamp(m_rayFraction, 0.0, 1.0);
    int rays = static_cast<int>(expected);
    if (m_random.unit() < expected - rays)
        ++rays;
    if (rays == 0) {
        resize(out, 0, 0);
        return;
    }
    resize(out, m_window.width(), m_window.height());
    const double r = size / 2.0;
    // The centre in window pixels; it may lie outside the mask, and the lines are clipped as they
    // are drawn.
    const double cx = (size - 1) / 2.0 - m_window.left, cy = (size - 1) / 2.0 - m_window.top;
    cv::Mat m = matOf(out);
    constexpr int kShift = 4;   // sub-pixel precision of cv::line
    // Converts to sixteenths of a pixel. The clamp keeps the scaled value at 16 million or less,
    // well inside int.
    const auto fix = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6) * (1 << kShift))); };
    for (int i = 0; i < rays; ++i) {
        const double theta = m_random.unit() * 2.0 * kPi;
        const double len = r * (0.15 + 0.85 * m_random.unit());
        const uint8_t level = variedLevel(m_random, vary);
        cv::line(m, cv::Point(fix(cx), fix(cy)), cv::Point(fix(cx + len * std::cos(theta)), fix(cy + len * std::sin(theta))),
                 cv::Scalar(level), thickness, cv::LINE_AA, kShift);
    }
    // So small a star would be mostly faint edge pixels, so it is filled completely.
    if (size <= 2)
        std::fill(out.pixels.begin(), out.pixels.end(), uint8_t(255));
}

// Like the star, draws into the window set beforehand.
void BrushTip::renderTube(int size, GreyImage& out) const
{
    // Two lines along the edges of the dab, at the lines' angle.
    resize(out, m_window.width(), m_window.height());
    const int thickness = field(4, 1, 100, 1);
    const double angle = field(16, 0, 180, 45) * kPi / 180.0;
    const double cx = (size - 1) / 2.0 - m_window.left, cy = (size - 1) / 2.0 - m_window.top;
    const double r = size / 2.0;
    cv::Mat m = matOf(out);
    constexpr int kShift = 4;
    const auto fix = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6) * (1 << kShift))); };
    const double ux = std::cos(angle), uy = -std::sin(angle);   // along the lines, screen y down
    const double nx = -uy, ny = ux;                             // across them
    // Moves the lines in by half their thickness, so that their outer sides touch the rim of the
    // dab.
    const double edge = std::max(0.0, r - thickness / 2.0);
    int i = 0;
    for (double o : {-edge, edge}) {
        const double ox = cx + o * nx, oy = cy + o * ny;
        // The ends lie 2r from the middle, past the canvas corner at about 1.41r, so no line end
        // shows inside the tip.
        cv::line(m, cv::Point(fix(ox - 2 * r * ux), fix(oy - 2 * r * uy)), cv::Point(fix(ox + 2 * r * ux), fix(oy + 2 * r * uy)),
                 cv::Scalar(m_lineLevels[size_t(i++) % m_lineLevels.size()]), thickness, cv::LINE_AA, kShift);
    }
}

void BrushTip::enlarge(const GreyImage& source, const cv::Mat& toOut, GreyImage& out)
{
    // Bilinear at full precision: OpenCV's warp places its samples on a
    // grid of 1/32 pixel, which a frame enlarged many times shows as steps.
    cv::Mat back;
    // The loop runs over output pixels, so the map from source to output is turned round to ask
    // where each one comes from.
    cv::invertAffineTransform(toOut, back);
    const double a = back.at<double>(0, 0), b = back.at<double>(0, 1), c = back.at<double>(0, 2);
    const double d = back.at<double>(1, 0), e = back.at<double>(1, 1), f = back.at<double>(1, 2);
    const int sw = source.width, sh = source.height;
    auto at = [&](int x, int y) -> double { return x < 0 || y < 0 || x >= sw || y >= sh ? 0.0 : source.pixels[size_t(y) * size_t(sw) + size_t(x)]; };
    // Rows can run in parallel because a row writes its own pixels and the source is just read.
    cv::parallel_for_(cv::Range(0, out.height), [&](const cv::Range& rows) {
        for (int j = rows.start; j < rows.end; ++j) {
            uint8_t* row = out.row(j);
            for (int i = 0; i < out.width; ++i) {
                const double u = a * i + b * j + c, v = d * i + e * j + f;
                // More than a pixel outside there is nothing to blend. Within that last pixel the
                // missing neighbours count as 0, which gives the frame a soft edge.
                if (u <= -1.0 || v <= -1.0 || u >= sw || v >= sh) {
                    row[i] = 0;
                    continue;
                }
                const double fu = std::floor(u), fv = std::floor(v);
                const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
                const double wx = u - fu, wy = v - fv;
                const double top = at(x0, y0) * (1.0 - wx) + at(x0 + 1, y0) * wx;
                const double bottom = at(x0, y0 + 1) * (1.0 - wx) + at(x0 + 1, y0 + 1) * wx;
                row[i] = static_cast<uint8_t>(std::clamp(top * (1.0 - wy) + bottom * wy, 0.0, 255.0) + 0.5);
            }
        }
    });
}

// Returns true when it has set the fractional centre itself, as the enlarging path does. On false
// the caller takes the middle of the mask.
bool BrushTip::renderImage(const GreyImage& source, int size, double angle, const double* visible)
{
    // Longer side = dab size, the aspect kept.
    const double scale = double(size) / std::max(source.width, source.height);
    const int w = std::max(1, static_cast<int>(std::lround(source.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(source.height * scale)));
    GreyImage& out = m_tip.mask;
    const cv::Mat src(source.height, source.width, CV_8UC1, const_cast<uint8_t*>(source.pixels.data()), size_t(source.width));
    // Shrinking averages the covered source pixels; enlarging interpolates.
    const int interpolation = scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR;
    const bool rotated = std::abs(angle) >= 1e-9;
    // The diagonal holds the image at any angle: 50 by 25 needs a box of 56.
    const int box = rotated ? static_cast<int>(std::ceil(std::hypot(w, h))) : 0;
    const int fullW = rotated ? box : w, fullH = rotated ? box : h;
    if (scale >= 1.0) {
        // Enlarging: one interpolation straight from the source, and only of
        // the part that can be seen (all of it without a window). The
        // source pixel (u, v) lands on ((u + 0.5) * sx - 0.5, ...), turned
        // about the scaled image's centre, in the window's pixels.
        setWindow(fullW, fullH, visible);
        const double sx = double(w) / source.width, sy = double(h) / source.height;
        // The half-pixel terms line up pixel edges instead of centres: at double size, source
        // pixel 0 lands at 0.5, between output pixels 0 and 1.
        cv::Mat m = (cv::Mat_<double>(2, 3) << sx, 0.0, 0.5 * sx - 0.5, 0.0, sy, 0.5 * sy - 0.5);
        if (rotated) {
            cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f((w - 1) / 2.0f, (h - 1) / 2.0f), angle, 1.0);
            // Widened to 3 by 3 so the two maps can be multiplied; the scaling on the right acts
            // first, then the turn.
            cv::Mat r3 = cv::Mat::eye(3, 3, CV_64F), m3 = cv::Mat::eye(3, 3, CV_64F);
            rot.copyTo(r3.rowRange(0, 2));
            m.copyTo(m3.rowRange(0, 2));
            const cv::Mat product = r3 * m3;
            m = product.rowRange(0, 2).clone();
            m.at<double>(0, 2) += (box - w) / 2.0;
            m.at<double>(1, 2) += (box - h) / 2.0;
        }
        // Moves the result into the window, after the turn and the shift into the box, since the
        // window is measured on that full canvas.
        m.at<double>(0, 2) -= m_window.left;
        m.at<double>(1, 2) -= m_window.top;
        resize(out, m_window.width(), m_window.height());
        if (!out.empty())
            enlarge(source, m, out);
        m_tip.centreX = (fullW - 1) / 2.0 - m_window.left;
        m_tip.centreY = (fullH - 1) / 2.0 - m_window.top;
        m_tip.originX = static_cast<int>(std::lround(m_tip.centreX));
        m_tip.originY = static_cast<int>(std::lround(m_tip.centreY));
        return true;
    }
    // Shrinking: the covered source pixels are averaged first.
    if (!rotated) {
        resize(out, w, h);
        cv::Mat dst = matOf(out);
        cv::resize(src, dst, cv::Size(w, h), 0, 0, interpolation);
    } else {
        cv::Mat scaled;
        cv::resize(src, scaled, cv::Size(w, h), 0, 0, interpolation);
        resize(out, box, box);
        cv::Mat dst = matOf(out);
        // getRotationMatrix2D turns anticlockwise on the screen for a positive angle.
        cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f((w - 1) / 2.0f, (h - 1) / 2.0f), angle, 1.0);
        rot.at<double>(0, 2) += (box - w) / 2.0;
        rot.at<double>(1, 2) += (box - h) / 2.0;
        cv::warpAffine(scaled, dst, rot, cv::Size(box, box), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    }
    m_tip.originX = out.width / 2;
    m_tip.originY = out.height / 2;
    return false;
}

// Limits of visible are measured from the centre. On a 100 pixel canvas with centre 49.5, -10 to
// 10 gives left 39 and right 61, the right being exclusive; a window that misses the canvas comes
// out empty.
void BrushTip::setWindow(int width, int height, const double* visible)
{
    m_window = PaintRect{0, 0, width, height};
    if (!visible)
        return;
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const auto at = [](double v, int high) { return static_cast<int>(std::clamp(v, 0.0, double(high))); };
    m_window.left = at(std::floor(cx + visible[0]), width);
    m_window.top = at(std::floor(cy + visible[1]), height);
    m_window.right = std::max(m_window.left, at(std::ceil(cx + visible[2]) + 1.0, width));
    m_window.bottom = std::max(m_window.top, at(std::ceil(cy + visible[3]) + 1.0, height));
}

// The returned tip is the member itself, which the next call may overwrite. Angles are chosen
// before the cache test, so a random or cumulative angle moves on even when the old mask is
// reused.
const DabTip& BrushTip::tip(int size, double direction, const double* visible)
{
    size = std::clamp(size, 1, kMaxTipSize);
    double angle = 0.0;
    switch (m_type) {
    case 1:
        angle = fieldBool(16, false) ? m_random.unit() * 180.0 : fieldFloat(12, -360.0f, 360.0f, 0.0f);
        break;
    case 4:
        // Whole degrees let small changes of direction reuse the mask kept from the last dab.
        angle = std::round(direction);
        break;
    case 7: {
        const double step = field(4, 0, 180, 5);
        switch (field(0, 0, 4, 0)) {
        case 1: angle = m_random.signedUnit() * step; break;
        // Turns on from the last dab's angle; the remainder stops the sum from growing over a long
        // stroke.
        case 2: m_cumulativeAngle = std::fmod(m_cumulativeAngle + step, 360.0); angle = m_cumulativeAngle; break;
        case 3: m_cumulativeAngle = std::fmod(m_cumulativeAngle - step, 360.0); angle = m_cumulativeAngle; break;
        case 4: angle = std::round(direction); break;
        default: break;
        }
        break;
    }
    default:
        break;
    }
    const bool stampLike = m_type == 7 || m_type == 9;
    // Whether the whole tip can be seen; a partly drawn tip is not kept.
    const double half = size * 0.75 + 20.0;
    const bool whole = !visible || (visible[0] <= -half && visible[1] <= -half && visible[2] >= half && visible[3] >= half);
    if (m_cacheValid && whole && !randomPerDab() && m_cachedSize == size && m_cachedAngle == angle)
        return m_tip;
    // A turning stamp is excluded by the test above, yet its mask depends on size and angle alone,
    // so an equal angle can reuse it.
    if (m_cacheValid && whole && m_type == 7 && m_cachedSize == size && m_cachedAngle == angle)
        return m_tip;
    bool centred = false;   // the renderer set the centre itself

    m_tip.originX = m_tip.originY = size / 2;
    switch (m_type) {
    case 1:
        if (fieldBool(16, false) && size > 16 && whole) {
            // A new angle every dab: the shape is drawn once and turned, which
            // costs far less than drawing it again.
            if (m_solidBase.width != size || m_solidBase.empty()) {
                GreyImage base;
                double bx, by;
                renderSolid(size, 0.0, base, nullptr, bx, by);
                m_solidBase = std::move(base);
            }
            // The factor is just above the square root of two, so the corners of a turned square
            // fit. Size 100 gives 142, made odd as 143.
            const int box = static_cast<int>(std::ceil(size * 1.4143)) | 1;
            resize(m_tip.mask, box, box);
            const cv::Mat src(m_solidBase.height, m_solidBase.width, CV_8UC1, m_solidBase.pixels.data(), size_t(m_solidBase.width));
            cv::Mat dst = matOf(m_tip.mask);
            cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f((size - 1) / 2.0f, (size - 1) / 2.0f), angle, 1.0);
            rot.at<double>(0, 2) += (box - size) / 2.0;
            rot.at<double>(1, 2) += (box - size) / 2.0;
            cv::warpAffine(src, dst, rot, cv::Size(box, box), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
            m_tip.originX = m_tip.originY = m_tip.mask.width / 2;
        } else {
            renderSolid(size, angle, m_tip.mask, whole ? nullptr : visible, m_tip.centreX, m_tip.centreY);
            m_tip.originX = static_cast<int>(std::lround(m_tip.centreX));
            m_tip.originY = static_cast<int>(std::lround(m_tip.centreY));
            centred = true;
        }
        break;
    case 2: renderSpray(size, m_tip.mask); break;
    case 3:
        // Must come before the renderer, which takes the mask's size and centre from this window.
        setWindow(size, size, whole ? nullptr : visible);
        renderStar(size, m_tip.mask);
        if (!whole) {
            m_tip.centreX = (size - 1) / 2.0 - m_window.left;
            m_tip.centreY = (size - 1) / 2.0 - m_window.top;
            centred = true;
        }
        break;
    case 6:
        // The tube; the other line shapes are swept.
        setWindow(size, size, whole ? nullptr : visible);
        renderTube(size, m_tip.mask);
        if (!whole) {
            m_tip.centreX = (size - 1) / 2.0 - m_window.left;
            m_tip.centreY = (size - 1) / 2.0 - m_window.top;
            centred = true;
        }
        break;
    case 7:
        if (m_settings.stamp && !m_settings.stamp->empty())
            centred = renderImage(*m_settings.stamp, size, angle, whole ? nullptr : visible);
        else
            renderNeon(size, 0, 100, 50, m_tip.mask);
        break;
    case 9: {
        const GreyImage* frame = nullptr;
        const auto* frames = m_settings.pumpFrames;
        if (frames && !frames->empty()) {
            std::vector<int> usable;
            const int mode = field(0, 0, 3, 0);
            for (int i = 0; i < int(frames->size()); ++i) {
                const bool selected = m_settings.pumpSelected && size_t(i) < m_settings.pumpSelected->size() && (*m_settings.pumpSelected)[size_t(i)];
                if ((mode < 2 || selected) && !(*frames)[size_t(i)].empty())
                    usable.push_back(i);
            }
            if (!usable.empty()) {
                int pick;
                if (mode == 1 || mode == 3) {
                    pick = usable[size_t(m_random.below(int(usable.size())))];
                } else {
                    // Continue with the first usable frame at or after the index.
                    auto it = std::lower_bound(usable.begin(), usable.end(), m_pumpIndex);
                    // With usable frames 1, 4 and 6 and the index at 2, frame 4 is taken and the
                    // index becomes 5. Next comes 6, and as 7 lies past the last usable frame the
                    // index goes back to 1.
                    pick = it == usable.end() ? usable.front() : *it;
                    m_pumpIndex = pick + 1 > usable.back() ? usable.front() : pick + 1;
                }
                frame = &(*frames)[size_t(pick)];
            }
        }
        if (frame)
            centred = renderImage(*frame, size, 0.0, whole ? nullptr : visible);
        else
            renderNeon(size, 0, 100, 50, m_tip.mask);
        break;
    }
    case 0:
        renderNeon(size, field(0, 0, 2, 0), field(4, 0, 100, 100), field(8, 0, 100, 50), m_tip.mask);
        break;
    case 8:
        CmlTip::render(m_settings.typeRecord, size, m_random, m_tip.mask);
        break;
    default:
        // Hair, mesh and line patterns paint along the path (see Stroke); as a
        // single dab they are the round tip their strands lie in.
        renderNeon(size, 0, 100, 50, m_tip.mask);
        break;
    }
    // Has to be done before the blur, which moves the centre along with the grown canvas.
    // Renderers that drew a window have already set it, as the middle of their mask would be
    // wrong.
    if (!centred) {
        m_tip.centreX = (m_tip.mask.width - 1) / 2.0;
        m_tip.centreY = (m_tip.mask.height - 1) / 2.0;
    }
    if (!stampLike) {
        const int blur = m_type == 1 ? field(20, 0, 15, 0) : m_type == 4 ? field(12, 0, 15, 0) : m_type == 6 ? field(20, 0, 15, 0) : 0;
        blurGrowing(m_tip, blur);
    }
    m_cachedSize = size;
    m_cachedAngle = angle;
    // A partly drawn tip has overwritten the kept mask, so the cache is also marked invalid for
    // whole tips that follow.
    m_cacheValid = whole;
    return m_tip;
}
