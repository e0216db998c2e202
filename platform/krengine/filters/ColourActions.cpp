/*
 * Applies one colour adjustment, picked by the engine's colour block, to a rectangle of a blue,
 * green, red byte image. The constructor, with buildLut(), turns the block, palettes, curves and
 * statistics into tables, flags and offsets; the pixel work reads only those, so changed settings
 * need a new object. compute() clips the rectangle, copies it unchanged when valid_ is false, runs
 * the table and hue kinds in loops of its own and sends the other kinds through pixel(). The
 * block's channel arrays run red first and the pixels blue first, hence the 2 - c indices.
 */
#include "ColourActions.h"

#include "../EngineState.h"
#include "../Geometry.h"
#include "StoredImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kre {

namespace {

// Rounds before limiting, halves away from zero: 227.5 gives 228, and 300 gives 255.
std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Luminance of blue, green, red (Rec. 601 weights, rounded).
inline int luminance(int b, int g, int r) { return (114 * b + 587 * g + 299 * r + 500) / 1000; }

// TColor is 0x00BBGGRR: red in the low byte.
void bgrOf(TkreColor c, int out[3]) {
    // 0x00FF8000 gives blue 255, green 128, red 0; the top byte is ignored.
    out[0] = static_cast<int>((c >> 16) & 0xFF);
    out[1] = static_cast<int>((c >> 8) & 0xFF);
    out[2] = static_cast<int>(c & 0xFF);
}

// Amounts are given red, green, blue (or hue, saturation, value; low, medium,
// high); the block can hold anything.
int amount(const TkreColorParams& p, int i) { return std::clamp(p.ChannelAmount[i], -100, 100); }

// Rows of `area` in parallel stripes, each pixel through f(in, out).
template <class F>
void perPixel(const cv::Mat& src, const cv::Rect& area, cv::Mat& out, F f) {
    // The area must lie inside src, and out must already have its size, since rows are addressed
    // unchecked. f runs on several threads at once, so it may write nothing but its own output
    // pixel.
    cv::parallel_for_(cv::Range(0, area.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const std::uint8_t* in = src.ptr<std::uint8_t>(area.y + y) + 3 * area.x;
            std::uint8_t* o = out.ptr<std::uint8_t>(y);
            for (int x = 0; x < area.width; ++x) f(in + 3 * x, o + 3 * x);
        }
    });
}

} // namespace

ColourActions::ColourActions(EngineState& e) {
    const TkreColorParams& p = e.color();
    mode_ = p.ColorMode;
    auto byteOn = [](const bool& b) { return byteFlag(b); };
    switch (mode_) {
    case 0: case 1: case 3: case 4: case 10: case 11: case 13: case 14:
        kind_ = Kind::Lut;
        valid_ = true;
        // Replaces the valid_ set above with whether some table entry really changes a value.
        buildLut(mode_, p, e);
        break;
    case 2: {
        kind_ = Kind::Hsv;
        const int dh = amount(p, 0), ds = amount(p, 1), dv = amount(p, 2);
        // With all three amounts at zero the area is copied, which also spares it the rounding
        // losses of a trip through 8-bit HSV.
        valid_ = dh != 0 || ds != 0 || dv != 0;
        // Full-range hue: 256 steps around the circle; amount 100 turns by half of it.
        const int turn = static_cast<int>(std::lround(dh * 128.0 / 100.0));
        // Saturation and value change by a percent of the pixel's own, or of 255.
        const bool ofPixel = byteFlag(p.PercentOfPixel);
        for (int v = 0; v < 256; ++v) {
            // Hue wraps where the other two stop at 0 and 255: with a turn of -128, hue 0 becomes
            // 128 and hue 200 becomes 72.
            hsv_[0][v] = static_cast<std::uint8_t>((v + turn + 256) & 0xFF);
            // With an amount of 50, a value of 100 becomes 150 by its own percent, but 228 (from
            // 227.5) by percent of 255.
            hsv_[1][v] = clampByte(v + ds / 100.0 * (ofPixel ? v : 255));
            hsv_[2][v] = clampByte(v + dv / 100.0 * (ofPixel ? v : 255));
        }
        break;
    }
    case 5: case 6: case 7:
        kind_ = mode_ == 5 ? Kind::Exchange : Kind::MaxMin;
        takeMax_ = mode_ == 6;
        // The block keeps red, green, blue; pixels are blue, green, red.
        for (int i = 0; i < 3; ++i) on_[2 - i] = byteOn(p.ChannelOn[i]);
        onCount_ = on_[0] + on_[1] + on_[2];
        // Exchanging or comparing needs two channels; with fewer the image stays as it is.
        valid_ = onCount_ >= 2;
        break;
    case 8:
        kind_ = Kind::SwapMinMax;
        valid_ = true;
        break;
    case 9: {
        kind_ = Kind::Cast;
        rangeLow_ = std::clamp(p.RangeLow, 0, 255);
        rangeHigh_ = std::clamp(p.RangeHigh, 0, 255);
        // Ordered borders keep the middle range's weight in pixel() from going negative.
        if (rangeHigh_ < rangeLow_) std::swap(rangeLow_, rangeHigh_);
        for (int r = 0; r < 3; ++r) {
            rangeOn_[r] = byteOn(p.RangeOn[r]);
            int c[3];
            bgrOf(p.CastColor[r], c);
            // The cast's tint: its colour less its own grey.
            const int l = luminance(c[0], c[1], c[2]);
            // Pure red has grey 76, so its offsets are -76, -76 and 179 for blue, green and red. A
            // grey cast colour gives three zeros and so no tint.
            for (int ch = 0; ch < 3; ++ch) castOffset_[r][ch] = c[ch] - l;
        }
        valid_ = rangeOn_[0] || rangeOn_[1] || rangeOn_[2];
        break;
    }
    case 12: {
        kind_ = Kind::Toning;
        valid_ = true;
        const int source = p.ToningSource;
        // Colour stops over the luminance 0..255.
        std::array<std::array<int, 3>, 256> ramp{};
        if (source == 1) {
            for (int i = 0; i < 256; ++i) {
                int c[3];
                bgrOf(e.slot().palette[static_cast<std::size_t>(i)], c);
                ramp[i] = {c[0], c[1], c[2]};
            }
        } else if (source == 2 && e.shortPaletteCount > 0) {
            // The stored count is held to the array's capacity before it is used as an index. A
            // count of 0 or less never gets here: it falls through to the ramp of the toning
            // colour.
            const int n = std::clamp(e.shortPaletteCount, 1, kShortPaletteMax);
            for (int i = 0; i < 256; ++i) {
                int a[3], b[3];
                // A single colour has no second stop to blend with, so it fills the whole ramp.
                if (n == 1) {
                    bgrOf(e.shortPalette[0], a);
                    ramp[i] = {a[0], a[1], a[2]};
                    continue;
                }
                const double t = i * (n - 1) / 255.0;
                // Stopping at n - 2 keeps k + 1 inside the palette. With 3 colours, i = 255 gives
                // t = 2, k = 1 and f = 1, which lands exactly on the last colour.
                const int k = std::min(static_cast<int>(t), n - 2);
                const double f = t - k;
                bgrOf(e.shortPalette[static_cast<std::size_t>(k)], a);
                bgrOf(e.shortPalette[static_cast<std::size_t>(k + 1)], b);
                for (int c = 0; c < 3; ++c) ramp[i][c] = static_cast<int>(std::lround(a[c] + (b[c] - a[c]) * f));
            }
        } else {
            // Black through the toning colour to white.
            int t[3];
            bgrOf(p.ToningColor, t);
            // The toning colour itself sits at 128. The lower part has 128 steps and the upper
            // 127, so 0 is exactly black and 255 exactly white; a channel of 200 is 100 at i = 64.
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c)
                    ramp[i][c] = i < 128 ? t[c] * i / 128 : t[c] + (255 - t[c]) * (i - 128) / 127;
        }
        const bool keep = byteOn(p.PreserveLuminance);
        for (int i = 0; i < 256; ++i) {
            double scale = 1.0;
            if (keep) {
                const int l = luminance(ramp[i][0], ramp[i][1], ramp[i][2]);
                // Scales the entry so that its luminance becomes i. Pure red 200 has luminance 60,
                // so at i = 120 the scale is 2 and red stops at 255: brightness is kept only while
                // no channel overflows.
                scale = l > 0 ? static_cast<double>(i) / l : 0.0;
            }
            // An entry whose luminance rounds to 0 (black, or blue 4) cannot be scaled up, so with
            // the luminance kept it becomes the grey i.
            for (int c = 0; c < 3; ++c)
                ramp_[i][c] = keep && luminance(ramp[i][0], ramp[i][1], ramp[i][2]) == 0 ? static_cast<std::uint8_t>(i)
                                                                                          : clampByte(ramp[i][c] * scale);
        }
        break;
    }
    // An unknown mode builds nothing, and compute() then just copies.
    default: valid_ = false; break;
    }
}

// Starts from tables that map each value to itself, so a mode that leaves early, for want of
// curves or statistics, ends with valid_ false and the image unchanged.
void ColourActions::buildLut(int mode, const TkreColorParams& p, EngineState& e) {
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) lut_[c][v] = static_cast<std::uint8_t>(v);
    bool changes = false;
    // The comparison is made after rounding and clamping, so settings too weak to move a byte
    // count as no change.
    auto set = [&](int c, int v, double value) {
        lut_[c][v] = clampByte(value);
        changes |= lut_[c][v] != v;
    };
    const bool ofPixel = byteFlag(p.PercentOfPixel);
    switch (mode) {
    case 0:
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) set(c, v, v + amount(p, 2 - c) / 100.0 * (ofPixel ? v : 255));
        break;
    case 1:
        for (int c = 0; c < 3; ++c) {
            const double a = amount(p, 2 - c) / 100.0;
            for (int v = 0; v < 256; ++v) {
                if (ofPixel) {
                    // Away from (or toward) the middle by a percent of the pixel's distance to it.
                    set(c, v, 128.0 + (v - 128) * (1.0 + a));
                    continue;
                }
                // Away from the middle by a percent of 127, or toward it as far as the middle.
                const int side = v > 128 ? 1 : v < 128 ? -1 : 0;
                // For v = 200, an amount of 50 gives 263.5, stored as 255, and -50 gives 136.5,
                // stored as 137. For v = 150, -50 would cross to 86.5 and is stopped at 128; 128
                // itself has side 0 and never moves.
                double out = v + side * a * 127.0;
                if (a < 0) out = side > 0 ? std::max(out, 128.0) : side < 0 ? std::min(out, 128.0) : out;
                set(c, v, out);
            }
        }
        break;
    case 3: {
        // Smooth tonal weights that add up to one: (1-t)^2, 2t(1-t), t^2.
        const double a[3] = {amount(p, 0) / 100.0, amount(p, 1) / 100.0, amount(p, 2) / 100.0};
        // Equal amounts shift all levels alike when taken of 255. With only the low amount at 40,
        // black rises to 102 that way, but stays 0 when the percent is of the pixel, whose own
        // value is 0.
        for (int v = 0; v < 256; ++v) {
            const double t = v / 255.0;
            const double w = a[0] * (1 - t) * (1 - t) + a[1] * 2 * t * (1 - t) + a[2] * t * t;
            for (int c = 0; c < 3; ++c) set(c, v, v + w * (ofPixel ? v : 255));
        }
        break;
    }
    case 4:
        for (int c = 0; c < 3; ++c) {
            const double g = finiteClamp(p.Gamma[2 - c], 0.01, 7.99, 1.0);
            // Values above 1 brighten: gamma 2 takes 64 to 128. Black and white stay fixed.
            for (int v = 0; v < 256; ++v) set(c, v, 255.0 * std::pow(v / 255.0, 1.0 / g));
        }
        break;
    case 10:
        for (int c = 0; c < 3; ++c) {
            const int lo = std::clamp(p.ScaleLow[2 - c], 0, 255), hi = std::clamp(p.ScaleHigh[2 - c], 0, 255);
            // The low end may lie above the high one, which inverts the channel: 255 and 0 give
            // 255 - v. With 50 and 200, a value of 51 becomes 80.
            for (int v = 0; v < 256; ++v) set(c, v, lo + v * (hi - lo) / 255.0);
        }
        break;
    case 11: {
        const double k = std::isfinite(p.Temperature) ? std::clamp(p.Temperature, 1000.0, 40000.0) : 6500.0;
        int t[3];
        bgrOf(colorFromTemperature(k), t);
        // Gains whose luminance is one: a grey keeps its brightness.
        const double l = (0.114 * t[0] + 0.587 * t[1] + 0.299 * t[2]);
        // Entries that pass 255 are clamped, so bright greys can lose some brightness and take a
        // weaker tint. A colour of zero luminance leaves the channel alone rather than dividing by
        // zero.
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) set(c, v, l > 0 ? v * t[c] / l : v);
        break;
    }
    case 13: {
        std::uint8_t** tables = e.colorCurves;
        if (!tables) break;
        const std::uint8_t* intensity = tables[0];
        for (int c = 0; c < 3; ++c) {
            // Tables 1-3 are red, green, blue.
            const std::uint8_t* own = tables[3 - c];
            // The intensity curve comes first and its result indexes the channel's own curve: if
            // intensity takes 100 to 120 and the channel takes 120 to 90, the entry is 90. Either
            // table may be null and then passes its input on.
            for (int v = 0; v < 256; ++v) {
                const int i = intensity ? intensity[v] : v;
                set(c, v, own ? own[i] : i);
            }
        }
        break;
    }
    case 14: {
        const EngineState::ColorStats& s = e.sourceStats;
        const EngineState::ColorStats& r = e.referenceStats;
        if (!s.valid || !r.valid) break;
        for (int c = 0; c < 3; ++c) {
            // Written as a negation so that a NaN deviation is skipped as well as zero; the
            // channel then keeps its identity table.
            if (!(s.deviation[c] > 0)) continue;
            // Moves the source's mean and spread onto the reference's: from mean 100, deviation 20
            // to mean 150, deviation 40, a value of 110 becomes 170.
            for (int v = 0; v < 256; ++v) set(c, v, (v - s.mean[c]) * r.deviation[c] / s.deviation[c] + r.mean[c]);
        }
        break;
    }
    default: break;
    }
    valid_ = changes;
}

// in and o must be separate pixels, since several kinds copy in to o and go on reading in. valid_
// is not looked at here; compute() tests it first.
void ColourActions::pixel(const std::uint8_t in[3], std::uint8_t o[3]) const {
    switch (kind_) {
    case Kind::Lut:
        for (int c = 0; c < 3; ++c) o[c] = lut_[c][in[c]];
        return;
    case Kind::Hsv: {
        // This header only wraps the caller's bytes; the conversion reads them and writes to hsv,
        // so the cast away from const changes nothing.
        cv::Mat a(1, 1, CV_8UC3, const_cast<std::uint8_t*>(in)), hsv, back;
        cv::cvtColor(a, hsv, cv::COLOR_BGR2HSV_FULL);
        std::uint8_t* h = hsv.ptr<std::uint8_t>(0);
        for (int c = 0; c < 3; ++c) h[c] = hsv_[c][h[c]];
        cv::cvtColor(hsv, back, cv::COLOR_HSV2BGR_FULL);
        std::memcpy(o, back.ptr<std::uint8_t>(0), 3);
        return;
    }
    case Kind::Exchange: {
        std::memcpy(o, in, 3);
        int idx[3], n = 0;
        for (int c = 0; c < 3; ++c)
            if (on_[c]) idx[n++] = c;
        if (n == 2) {
            o[idx[0]] = in[idx[1]];
            o[idx[1]] = in[idx[0]];
        } else if (n == 3) {
            // Red takes blue, green takes red, blue takes green.
            o[2] = in[0];
            o[1] = in[2];
            o[0] = in[1];
        }
        return;
    }
    case Kind::MaxMin: {
        // Starts from the value that any channel can replace. With the maximum over blue and red,
        // (10, 200, 90) becomes (90, 200, 90).
        int v = takeMax_ ? 0 : 255;
        for (int c = 0; c < 3; ++c)
            if (on_[c]) v = takeMax_ ? std::max<int>(v, in[c]) : std::min<int>(v, in[c]);
        for (int c = 0; c < 3; ++c) o[c] = on_[c] ? static_cast<std::uint8_t>(v) : in[c];
        return;
    }
    case Kind::SwapMinMax: {
        std::memcpy(o, in, 3);
        int lo = 0, hi = 0;
        // On ties the first smallest and the last largest are taken: (50, 50, 20) becomes (50, 20,
        // 50). The middle channel keeps its place, as in (30, 200, 90), which becomes (200, 30,
        // 90).
        for (int c = 1; c < 3; ++c) {
            if (in[c] < in[lo]) lo = c;
            if (in[c] >= in[hi]) hi = c;
        }
        if (lo != hi) std::swap(o[lo], o[hi]);
        return;
    }
    case Kind::Cast: {
        const int l = luminance(in[0], in[1], in[2]);
        // Weights of the three ranges, ramped over 16 levels at each border.
        auto ramp = [](int v, int edge) { return std::clamp((v - edge + 8) / 16.0, 0.0, 1.0); };
        // With the low border at 64, the ramp is 0 at 56, a half at 64 and 1 at 72. A luminance of
        // 60 far below the high border thus weighs 0.75 low and 0.25 middle; the three weights add
        // up to one.
        const double aboveLow = ramp(l, rangeLow_), aboveHigh = ramp(l, rangeHigh_);
        const double w[3] = {1.0 - aboveLow, aboveLow - aboveHigh, aboveHigh};
        for (int c = 0; c < 3; ++c) {
            double v = in[c];
            for (int r = 0; r < 3; ++r)
                if (rangeOn_[r]) v += castOffset_[r][c] * std::max(0.0, w[r]);
            // Rounded once, after the ranges have been added, so a pixel between two ranges
            // gathers no rounding error from each.
            o[c] = clampByte(v);
        }
        return;
    }
    case Kind::Toning: {
        // The luminance weights add up to 1000, so bytes give an index of 0 to 255 and never leave
        // the ramp.
        const auto& t = ramp_[static_cast<std::size_t>(luminance(in[0], in[1], in[2]))];
        o[0] = t[0];
        o[1] = t[1];
        o[2] = t[2];
        return;
    }
    }
}

// out gets the size of the clipped area, which may be smaller than roi, with the area's corner at
// its origin. src must hold three bytes a pixel, and out must not share its memory.
void ColourActions::compute(const cv::Mat& src, const cv::Rect& roi, cv::Mat& out) const {
    const cv::Rect area = roi & cv::Rect(0, 0, src.cols, src.rows);
    out.create(area.height, area.width, CV_8UC3);
    if (!valid_ || area.empty()) {
        src(area).copyTo(out);
        return;
    }
    if (kind_ == Kind::Lut) {
        perPixel(src, area, out, [&](const std::uint8_t* in, std::uint8_t* o) {
            o[0] = lut_[0][in[0]];
            o[1] = lut_[1][in[1]];
            o[2] = lut_[2][in[2]];
        });
        return;
    }
    if (kind_ == Kind::Hsv) {
        // Stripes small enough to stay in the cache between the three passes.
        const int stripe = std::max(1, (1 << 16) / std::max(1, area.width));
        // A width of 1000 gives stripes of 65 rows; 200 rows then make 4 stripes, the last of 5
        // rows.
        const int stripes = (area.height + stripe - 1) / stripe;
        cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& r) {
            // One buffer for each range of stripes: threads never share it, and stripes of equal
            // size reuse its memory.
            cv::Mat hsv;
            for (int i = r.start; i < r.end; ++i) {
                const int y0 = i * stripe, y1 = std::min(area.height, y0 + stripe);
                const cv::Mat in = src(cv::Rect(area.x, area.y + y0, area.width, y1 - y0));
                cv::cvtColor(in, hsv, cv::COLOR_BGR2HSV_FULL);
                for (int y = 0; y < hsv.rows; ++y) {
                    std::uint8_t* h = hsv.ptr<std::uint8_t>(y);
                    for (int x = 0; x < hsv.cols; ++x) {
                        h[3 * x] = hsv_[0][h[3 * x]];
                        h[3 * x + 1] = hsv_[1][h[3 * x + 1]];
                        h[3 * x + 2] = hsv_[2][h[3 * x + 2]];
                    }
                }
                // A view of out's own rows. It already has the size and type the conversion asks
                // for, so the result is written straight into out and not into a new buffer.
                cv::Mat dst = out(cv::Rect(0, y0, area.width, y1 - y0));
                cv::cvtColor(hsv, dst, cv::COLOR_HSV2BGR_FULL);
            }
        });
        return;
    }
    perPixel(src, area, out, [&](const std::uint8_t* in, std::uint8_t* o) { pixel(in, o); });
}

} // namespace kre
