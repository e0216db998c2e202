/*
 * Blends rows of B, G, R pixels onto a destination in place, weighing each pixel by its alpha and
 * by one weight for the whole row. Both row entry points go through blendAny, which settles the
 * argument ranges and picks the colour source: the top pixel itself, a lookup table for operations
 * that treat channels separately, or BlendPixel for those that mix them. blendDispatch then
 * chooses the loop variant that does the weighing and the writing. The lookup tables are the only
 * state kept between calls; each is built on first use and only read afterwards, so no setup call
 * is needed.
 */
#include "imaging/TIEBlender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Rounded division by 255 without a divide: 128 x 255 = 32640 gives exactly 128. It also takes the
// negative differences of blendLoop, where the right shift has to keep the sign.
inline int div255(int v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// One channel of a separable operation; a is the top value, b the bottom.
int separable(TIERenderOperation op, int a, int b) {
    // Every case must end within 0-255, because tableFor stores the result as a byte without
    // clamping again.
    switch (op) {
    case ielNormal: return a;
    case ielAdd: return std::min(a + b, 255);
    case ielSub: return std::max(b - a, 0);
    // The + 1 keeps the divisor above zero for a black top; a = 255 then divides by 256 and
    // returns b unchanged.
    case ielDiv: return clamp255(b * 256 / (a + 1));
    case ielMul: return div255(a * b);
    case ielOR: return a | b;
    case ielAND: return a & b;
    case ielXOR: return a ^ b;
    case ielMAX: return std::max(a, b);
    case ielMIN: return std::min(a, b);
    case ielAverage: return (a + b) / 2;
    case ielScreen: return 255 - div255((255 - a) * (255 - b));
    case ielNegation: return 255 - std::abs(255 - a - b);
    case ielExclusion: return a + b - 2 * div255(a * b);
    case ielOverlay: return b < 128 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255;
    case ielHardLight: return a < 128 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255;
    case ielSoftLight: {
        // b^2 (255 - 2a) / 255 + 2ab, scaled back to 0-255
        const int screen = 255 - div255((255 - a) * (255 - b));
        return clamp255(div255(div255((255 - b) * a) * b) + div255(b * screen));
    }
    case ielXFader:  // the top fades in by its own brightness
        return clamp255(b + (a - b) * a / 255);
    case ielColorEdge:  // colour dodge
        return a == 255 ? 255 : clamp255(b * 256 / (256 - a));
    case ielColorBurn: return a == 0 ? 0 : clamp255(255 - (255 - b) * 256 / (a + 1));
    case ielInverseColorDodge: return b == 255 ? 255 : clamp255(a * 256 / (256 - b));
    case ielInverseColorBurn: return b == 0 ? 0 : clamp255(255 - (255 - a) * 256 / (b + 1));
    case ielSoftDodge:
        // A sum below 256 with a = 255 means b = 0, and the divisor 255 - a would be zero, hence
        // the test before dividing.
        if (a + b < 256) return a == 255 ? 255 : clamp255(b * 128 / (255 - a));
        return clamp255(255 - (255 - a) * 128 / std::max(b, 1));
    case ielSoftBurn:
        if (a + b < 256) return b == 255 ? 255 : clamp255(a * 128 / (255 - b));
        return clamp255(255 - (255 - b) * 128 / std::max(a, 1));
    case ielReflect: return a == 255 ? 255 : clamp255(b * b / (255 - a));
    case ielGlow: return b == 255 ? 255 : clamp255(a * a / (255 - b));
    case ielFreeze: return a == 0 ? 0 : clamp255(255 - (255 - b) * (255 - b) / a);
    case ielEat: return b == 0 ? 0 : clamp255(255 - (255 - a) * (255 - a) / b);
    case ielSubtractive: return std::max(a + b - 255, 0);
    case ielInterpolation: {
        const double pi = 3.14159265358979323846;
        // Two black inputs give 128 - 64 - 64 = 0; two white ones give 256, which the clamp brings
        // down to 255.
        return clamp255(int(std::lround(128.0 - 64.0 * std::cos(pi * a / 255.0) -
                                        64.0 * std::cos(pi * b / 255.0))));
    }
    // A top of 128 leaves the bottom as it is; each step above or below shifts it by 2.
    case ielStamp: return clamp255(b + 2 * a - 256);
    default: return a;
    }
}

// 256 x 256 results per separable operation, made on first use.
using Table = std::array<std::uint8_t, 65536>;
// op indexes the arrays directly, so it must lie between 0 and ielStamp. The returned reference
// stays valid until the program ends.
const Table& tableFor(TIERenderOperation op) {
    static std::unique_ptr<Table> tables[ielStamp + 1];
    static std::once_flag once[ielStamp + 1];
    // Threads that ask for the same operation at once wait here until one of them has filled the
    // table; other operations have their own flag and are not held up.
    std::call_once(once[op], [op] {
        auto t = std::make_unique<Table>();
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) (*t)[a * 256 + b] = std::uint8_t(separable(op, a, b));
        tables[op] = std::move(t);
    });
    return *tables[op];
}

// Non-separable helpers on 0-255 integer RGB, after the usual compositing definitions.
struct Rgb { int r, g, b; };
// The weights add up to 256, so a grey of value v has a luminosity of exactly v.
int lum(const Rgb& c) { return (c.r * 77 + c.g * 151 + c.b * 28) >> 8; }
// Brings channels back into range by shrinking their distance to the luminosity l, which disturbs
// the brightness less than cutting each one off. For (300, 100, 100), l is 160 and the result is
// (255, 120, 120).
Rgb clipColor(int r, int g, int b) {
    const int l = (r * 77 + g * 151 + b * 28) >> 8;
    const int n = std::min({r, g, b});
    const int x = std::max({r, g, b});
    // Comparing l with n guards the divisions by l - n below.
    if (n < 0 && l != n) {
        r = l + (r - l) * l / (l - n);
        g = l + (g - l) * l / (l - n);
        b = l + (b - l) * l / (l - n);
    }
    if (x > 255 && x != l) {
        r = l + (r - l) * (255 - l) / (x - l);
        g = l + (g - l) * (255 - l) / (x - l);
        b = l + (b - l) * (255 - l) / (x - l);
    }
    return {clamp255(r), clamp255(g), clamp255(b)};
}
Rgb setLum(const Rgb& c, int l) {
    // Adding the same d to all channels keeps their differences and moves the luminosity by
    // exactly d; clipColor then handles channels that left the range.
    const int d = l - lum(c);
    return clipColor(c.r + d, c.g + d, c.b + d);
}
int sat(const Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
Rgb setSat(Rgb c, int s) {
    int* v[3] = {&c.r, &c.g, &c.b};
    // Sorting pointers rather than values lets the lines below write to the smallest, middle and
    // largest channel of c without knowing which colour each one is. The middle is computed first,
    // while the old extremes are still there: (200, 100, 50) with s = 75 becomes (75, 25, 0). A
    // grey has no spread to scale and becomes black.
    std::sort(v, v + 3, [](int* x, int* y) { return *x < *y; });
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}
// Lightness of HSL, (max + min) / 2: the second luminosity operation keeps the bottom's
// hue and saturation and takes the top's HSL lightness.
Rgb setHslLightness(const Rgb& c, int l) {
    const int cur = (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2;
    // The channel differences survive this shift unless the clamp cuts a channel off at 0 or 255.
    const int d = l - cur;
    return {clamp255(c.r + d), clamp255(c.g + d), clamp255(c.b + d)};
}

}  // namespace

// Alpha and weight play no part here; blendLoop applies them to the result. Both inputs are read
// before the outputs that depend on them are written, so out may be the same pixel as bottom.
void TIEBlender::BlendPixel(TIERenderOperation op, const std::uint8_t* top,
                            const std::uint8_t* bottom, std::uint8_t* out, int row) {
    if (IsSeparable(op)) {
        const Table& t = tableFor(op);
        for (int c = 0; c < 3; ++c) out[c] = t[top[c] * 256 + bottom[c]];
        return;
    }
    const Rgb s{top[2], top[1], top[0]};
    const Rgb d{bottom[2], bottom[1], bottom[0]};
    Rgb r = d;
    switch (op) {
    case ielRed: r = {s.r, d.g, d.b}; break;
    case ielGreen: r = {d.r, s.g, d.b}; break;
    case ielBlue: r = {d.r, d.g, s.b}; break;
    // Saturation is set before luminosity because setSat changes the brightness, which setLum then
    // restores to that of the bottom.
    case ielHue: r = setLum(setSat(s, sat(d)), lum(d)); break;
    case ielSaturation: r = setLum(setSat(d, sat(s)), lum(d)); break;
    case ielColor: r = setLum(s, lum(d)); break;
    case ielLuminosity: r = setLum(d, lum(s)); break;
    // Anaglyphs: the bottom is the left eye (red), the top the right eye (cyan).
    case ielStereoBW: { const int l = lum(d), rr = lum(s); r = {l, rr, rr}; break; }
    case ielStereoColor: r = {d.r, s.g, s.b}; break;
    case ielStereoColorDubois: {
        // Dubois' least-squares red-cyan matrices, scaled by 1000
        const int R = (456 * d.r + 500 * d.g + 176 * d.b - 43 * s.r - 88 * s.g - 2 * s.b) / 1000;
        const int G = (-40 * d.r - 38 * d.g - 16 * d.b + 378 * s.r + 734 * s.g - 18 * s.b) / 1000;
        const int B = (-15 * d.r - 21 * d.g - 5 * d.b - 72 * s.r - 113 * s.g + 1226 * s.b) / 1000;
        // The negative factors can push a channel out of range: a pure red bottom under a black
        // top gives G = -10, which becomes 0.
        r = {clamp255(R), clamp255(G), clamp255(B)};
        break;
    }
    case ielStereoEven: r = (row % 2 == 0) ? s : d; break;
    case ielStereoOdd: r = (row % 2 != 0) ? s : d; break;
    case ielLuminosity2: r = setHslLightness(d, (std::max({s.r, s.g, s.b}) + std::min({s.r, s.g, s.b})) / 2); break;
    default: r = s; break;
    }
    out[0] = std::uint8_t(r.b);
    out[1] = std::uint8_t(r.g);
    out[2] = std::uint8_t(r.r);
}

namespace {

// The row loop for one kind of colour function; the compiler makes one tight loop per
// combination, which is what keeps the view's composition close to a plain copy.
// With an index table, pixel i of the row is top[index[i]] (alpha[index[i]]); without,
// the pixels follow each other.
template <bool HasAlpha, bool ConstantWeight, typename Colour>
void blendLoop(const std::uint8_t* topRow, const int* indexOrNull, const std::uint8_t* alpha, int weight,
               std::uint8_t* bottom, int step, int n, Colour colour) {
    for (int i = 0; i < n; ++i, bottom += step) {
        // The same position serves colour and alpha, so the two stay paired when a row is scaled.
        const int at = indexOrNull ? indexOrNull[i] : i;
        const std::uint8_t* top = topRow + at * 3;
        int a = 255;
        if constexpr (HasAlpha) {
            a = alpha[at];
            if constexpr (!ConstantWeight) a = div255(a * weight);
            // A weightless pixel leaves the bottom untouched and skips the colour function.
            if (a == 0) continue;
        } else if constexpr (!ConstantWeight) {
            a = weight;
        }
        // The result goes to a scratch pixel because the mix below still needs the old bottom
        // values. With a step of 4, the fourth bottom byte is never written.
        std::uint8_t r[3];
        colour(top, bottom, r);
        if (a == 255) {
            bottom[0] = r[0]; bottom[1] = r[1]; bottom[2] = r[2];
        } else {
            // The difference may be negative: bottom 200, colour 100 and a = 128 give
            // div255(-12800) = -50, so 150 is stored.
            bottom[0] = std::uint8_t(bottom[0] + div255((r[0] - bottom[0]) * a));
            bottom[1] = std::uint8_t(bottom[1] + div255((r[1] - bottom[1]) * a));
            bottom[2] = std::uint8_t(bottom[2] + div255((r[2] - bottom[2]) * a));
        }
    }
}

// Tests alpha and weight once per row instead of once per pixel. ConstantWeight stands for a
// weight of exactly 255, where the multiplication can be dropped.
template <typename Colour>
void blendDispatch(const std::uint8_t* top, const int* index, const std::uint8_t* alpha, int weight,
                   std::uint8_t* bottom, int step, int n, Colour colour) {
    if (alpha) {
        if (weight == 255) blendLoop<true, true>(top, index, alpha, weight, bottom, step, n, colour);
        else blendLoop<true, false>(top, index, alpha, weight, bottom, step, n, colour);
    } else {
        if (weight == 255) blendLoop<false, true>(top, index, alpha, weight, bottom, step, n, colour);
        else blendLoop<false, false>(top, index, alpha, weight, bottom, step, n, colour);
    }
}

void blendAny(TIERenderOperation op, const std::uint8_t* top, const int* index, const std::uint8_t* alphaOrNull,
              int weight, std::uint8_t* bottom, int bottomStep, int n, int row) {
    if (weight <= 0 || n <= 0) return;
    weight = std::min(weight, 255);
    // Must come before the table lookup, which would otherwise index outside its arrays; an
    // unknown operation draws as ielNormal.
    if (op < 0 || op >= RenderOperationCount) op = ielNormal;
    if (op == ielNormal) {
        // With nothing to weigh, the row is a plain pixel copy and needs no colour function.
        if (!alphaOrNull && weight == 255) {
            for (int i = 0; i < n; ++i, bottom += bottomStep) {
                const std::uint8_t* t = top + (index ? index[i] : i) * 3;
                bottom[0] = t[0]; bottom[1] = t[1]; bottom[2] = t[2];
            }
            return;
        }
        blendDispatch(top, index, alphaOrNull, weight, bottom, bottomStep, n,
                      [](const std::uint8_t* t, const std::uint8_t*, std::uint8_t* r) { r[0] = t[0]; r[1] = t[1]; r[2] = t[2]; });
    } else if (TIEBlender::IsSeparable(op)) {
        // Fetched once per row, so the once flag is not checked for every pixel.
        const std::uint8_t* t = tableFor(op).data();
        blendDispatch(top, index, alphaOrNull, weight, bottom, bottomStep, n,
                      [t](const std::uint8_t* tp, const std::uint8_t* b, std::uint8_t* r) {
                          r[0] = t[tp[0] * 256 + b[0]];
                          r[1] = t[tp[1] * 256 + b[1]];
                          r[2] = t[tp[2] * 256 + b[2]];
                      });
    } else {
        // Operations that mix channels have no table and are computed pixel by pixel; row is
        // carried along for the interlaced stereo ones.
        blendDispatch(top, index, alphaOrNull, weight, bottom, bottomStep, n,
                      [op, row](const std::uint8_t* tp, const std::uint8_t* b, std::uint8_t* r) {
                          TIEBlender::BlendPixel(op, tp, b, r, row);
                      });
    }
}

}  // namespace

const std::uint8_t* TIEBlender::SeparableTable(TIERenderOperation op) {
    // An operation without a table gets the ielNormal one, whose entries are simply the top value.
    if (op < 0 || op > ielStamp) op = ielNormal;
    return tableFor(op).data();
}

void TIEBlender::BlendRow(TIERenderOperation op, const std::uint8_t* top, const std::uint8_t* alphaOrNull, int weight,
                          std::uint8_t* bottom, int bottomStep, int n, int row) {
    blendAny(op, top, nullptr, alphaOrNull, weight, bottom, bottomStep, n, row);
}

// The index holds pixel numbers, not bytes, and needs n entries. Repeated entries enlarge and
// skipped ones shrink: 0, 0, 1, 1 draws two source pixels at double width.
void TIEBlender::BlendRowIndexed(TIERenderOperation op, const std::uint8_t* topRow, const int* index,
                                 const std::uint8_t* alphaRowOrNull, int weight, std::uint8_t* bottom, int bottomStep,
                                 int n, int row) {
    blendAny(op, topRow, index, alphaRowOrNull, weight, bottom, bottomStep, n, row);
}
