#include "SpreadStroke.h"

#include "../StrokeSession.h"
#include "../filters/StoredImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kre {

namespace {

void bgrOf(TkreColor c, std::uint8_t out[3]) {
    out[0] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
    out[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(c & 0xFF);
}

inline int luminance(const std::uint8_t* p) { return (114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000; }

inline std::uint8_t mix(int base, int target, int w) {
    const int t = (target - base) * w;
    return static_cast<std::uint8_t>(base + (t + (t >= 0 ? 127 : -127)) / 255);
}

} // namespace

SpreadStroke& SpreadStroke::get() {
    static SpreadStroke stroke;
    return stroke;
}

Surface* SpreadStroke::openSurface() {
    Surface* s = engine().currentBound();
    return open_ && s && s == surface_ && s->id() == surfaceId_ ? s : nullptr;
}

void SpreadStroke::inputAt(Surface& s, long long x, long long y, std::uint8_t out[3]) const {
    const int cx = static_cast<int>(std::clamp<long long>(x, 0, s.width() - 1));
    const int cy = static_cast<int>(std::clamp<long long>(y, 0, s.height() - 1));
    std::memcpy(out, s.backRowFilled(cy) + 3 * cx, 3);
}

void SpreadStroke::frontAt(Surface& s, long long x, long long y, std::uint8_t out[3]) const {
    const int cx = static_cast<int>(std::clamp<long long>(x, 0, s.width() - 1));
    const int cy = static_cast<int>(std::clamp<long long>(y, 0, s.height() - 1));
    std::memcpy(out, s.frontRow(cy) + 3 * cx, 3);
}

bool SpreadStroke::start(Surface& s, double x, double y, const double* end) {
    EngineState& e = engine();
    p_ = e.spread();
    p_.SpreadMode = p_.SpreadMode >= 0 && p_.SpreadMode <= 4 ? p_.SpreadMode : 0;
    const TkreBrushCommon& c = e.slot().common;
    size_ = std::clamp(c.Size, 1, 1000);
    capacity_ = std::clamp(c.Capacity, 0, 100);
    spacing_.setStep(std::clamp(c.Step, 1, 1000));
    if (capacity_ == 0) return false;
    TipSettings tip;
    tip.type = e.slot().type();
    tip.typeRecord = static_cast<const std::uint8_t*>(e.slot().specific());
    // Each stroke on a layer scatters anew (see StrokeSession::nextStrokeOn).
    strokes_ = StrokeSession::get().nextStrokeOn(s);
    const std::uint64_t seed = 0x9E3779B97F4A7C15ULL * strokes_ + 7;
    random_.reseed(seed);
    tip_ = std::make_unique<BrushTip>(tip, random_.next() | 1u);
    CombineOptions combine;
    combine.mode = p_.SpreadCombineMode == 0 || (p_.SpreadCombineMode >= 3 && p_.SpreadCombineMode <= 25) ? p_.SpreadCombineMode : 0;
    combine.randomSeed = static_cast<std::uint32_t>(strokes_);
    combine_ = std::make_unique<Compositor>(combine);

    // What holds the paint back, as for any stroke.
    const TkreRenderParams& render = e.render();
    clip_ = ClipWeights{};
    const int maskStride = s.maskStride();
    if (byteFlag(render.SelClipping) && e.selectionFits(s))
        clip_.setSelection(e.selection + long(s.height() - 1) * maskStride, -long(maskStride));
    const StencilImage& st = s.stencil;
    if (st.active && st.pixels && st.width > 0 && st.height > 0) {
        const int stride = paddedStride(st.width, 1);
        clip_.setStencil(st.pixels + long(st.height - 1) * stride, -long(stride), st.x, st.y, st.width, st.height);
    }
    contour_.reset();
    if (byteFlag(render.ContourClippingOn) && s.contour)
        contour_ = std::make_unique<ContourClip>(s.contour + long(s.height() - 1) * maskStride, -long(maskStride), s.width(),
                                                 s.height(), render.ContourClipping, render.ContourClippingRadius);

    // The picked colour: at the named pick point, else under the press.
    if (byteFlag(p_.PickAtPoint)) inputAt(s, p_.PickX, p_.PickY, carried_);
    else inputAt(s, std::llround(std::clamp(x, -1e9, 1e9)), std::llround(std::clamp(y, -1e9, 1e9)), carried_);
    bgrOf(c.PrimaryColor, primary_);
    std::memcpy(final_, primary_, 3);
    if (byteFlag(p_.FinalColorAtEnd)) inputAt(s, p_.EndX, p_.EndY, final_);
    else if (end) inputAt(s, std::llround(std::clamp(end[0], -1e9, 1e9)), std::llround(std::clamp(end[1], -1e9, 1e9)), final_);
    scheme_.reset();
    if (p_.SpreadMode == 4 && p_.WarperPickerMode == 5) {
        SchemeSources sc;
        sc.scheme = c.SchemeIndex;
        sc.primary = c.PrimaryColor;
        sc.secondary = c.SecondaryColor;
        sc.colorVary = std::clamp(c.ColorVary, 0, 128);
        sc.gradientStep = c.GradientStep;
        sc.palette = reinterpret_cast<const std::uint32_t*>(e.slot().palette.data());
        sc.shortPalette = reinterpret_cast<const std::uint32_t*>(e.shortPalette.data());
        sc.shortCount = e.shortPaletteCount;
        // The schemes that read the image under the stroke read it only at
        // the point they are given, whose row is filled in first.
        sc.input = ColourView::bottomUp(s.backUnfilled(), s.width(), s.height(), s.stride());
        scheme_ = std::make_unique<ColourScheme>(sc, random_.next());
        const int px = static_cast<int>(std::clamp(x, -1e9, 1e9)), py = static_cast<int>(std::clamp(y, -1e9, 1e9));
        s.fillBackRows(py, py + 1);
        scheme_->startStroke(px, py);
    }
    // "Blend brush with output image" off: the colour-laying modes blend each
    // pixel from the input, as a drawn stroke does. Smudge, shuffle and warp
    // move the output's own pixels, so they always work on what is there.
    overInput_ = (p_.SpreadMode == 0 || p_.SpreadMode == 2) && render.BlendDirect != 1;
    if (overInput_) {
        const std::size_t need = std::size_t(s.width()) * std::size_t(s.height());
        if (coverDirty_ || cover_.size() != need) ZeroedBytes(need).swap(cover_);
        coverWidth_ = s.width();
        coverDirty_ = true;
    }
    gradientStep_ = std::isfinite(c.GradientStep) ? std::clamp(static_cast<double>(c.GradientStep), 0.01, 16.0) : 1.0;
    walker_ = 0;
    smudgeLoaded_ = false;
    dabs_ = 0;
    changed_ = false;
    touched_ = {0, 0, 0, 0};
    open_ = true;
    surface_ = &s;
    surfaceId_ = s.id();
    lastX_ = prevDabX_ = x;
    lastY_ = prevDabY_ = y;
    return true;
}

void SpreadStroke::multicolour(Surface& s, double x, double y, std::uint8_t out[3]) {
    const int mode = std::clamp(p_.MulticolorMode, 0, 7);
    std::uint8_t other[3];
    std::memcpy(other, primary_, 3);
    const EngineState& e = engine();
    if (mode == 4 || mode == 5) {
        // Any colour of the short palette.
        const int n = std::clamp(e.shortPaletteCount, 0, kShortPaletteMax);
        if (n > 0) bgrOf(e.shortPalette[static_cast<std::size_t>(random_.below(n))], other);
    } else if (mode == 6 || mode == 7) {
        // The neighbour is one of `PaletteEntries` places around the dab, evenly on a
        // circle of the brush's radius: any of them, or with the random walker the
        // place next to the last one on either side.
        const int n = std::clamp(p_.PaletteEntries, 1, 16);
        if (byteFlag(p_.RandomWalker)) walker_ = ((walker_ + random_.within(1)) % n + n) % n;
        else walker_ = random_.below(n);
        const double r = std::max(1, size_ / 2), angle = walker_ * 6.283185307179586 / n;
        inputAt(s, std::llround(x + r * std::cos(angle)), std::llround(y + r * std::sin(angle)), other);
    }
    switch (mode) {
    case 0: case 4: case 6: {
        const int w = random_.below(256);
        for (int c = 0; c < 3; ++c) out[c] = mix(carried_[c], other[c], w);
        break;
    }
    case 1: case 5: case 7:
        std::memcpy(out, random_.below(2) ? other : carried_, 3);
        break;
    case 2: case 3: {
        const std::uint8_t* to = mode == 2 ? primary_ : final_;
        const int w = static_cast<int>(std::clamp(dabs_ * gradientStep_, 0.0, 255.0));
        for (int c = 0; c < 3; ++c) out[c] = mix(carried_[c], to[c], w);
        break;
    }
    default: std::memcpy(out, carried_, 3); break;
    }
}

void SpreadStroke::dab(Surface& s, double x, double y) {
    const double dir = std::atan2(-(y - prevDabY_), x - prevDabX_) * 180.0 / 3.14159265358979;
    const DabTip& t = tip_->tip(size_, dir);
    if (t.mask.empty()) return;
    const int left = static_cast<int>(std::lround(std::clamp(x - t.centreX, -1e9, 1e9)));
    const int top = static_cast<int>(std::lround(std::clamp(y - t.centreY, -1e9, 1e9)));
    const int w = t.mask.width, h = t.mask.height;
    const TkreRect area = intersected({left, top, left + w, top + h}, s.bounds());
    const int mode = p_.SpreadMode;
    const long long cx = std::llround(std::clamp(x, -1e9, 1e9)), cy = std::llround(std::clamp(y, -1e9, 1e9));

    // The colour this dab lays (spread and multicolour).
    // "Step pixels": the layer's colour (as it was before the stroke) where the last dab stood.
    if ((mode == 0 || mode == 2) && std::clamp(p_.PickerMode, 0, 2) == 2 && dabs_ > 0 && !byteFlag(p_.PickAtPoint))
        inputAt(s, std::llround(prevDabX_), std::llround(prevDabY_), carried_);
    // The warper's colour: picked at the press (0, 3), where the hand last
    // stood (1), where the last dab stood (2), a hue going round along the
    // stroke (4) or the brush's colour scheme stepping on (5). Modes 3 and 4
    // warp in steps: each dab draws its picture from where the last one stood.
    const int warpPick = mode == 4 ? std::clamp(p_.WarperPickerMode, 0, 5) : 0;
    if (mode == 4 && warpPick == 2 && dabs_ > 0 && !byteFlag(p_.PickAtPoint))
        inputAt(s, std::llround(prevDabX_), std::llround(prevDabY_), carried_);
    const bool stepWarp = mode == 4 && (warpPick == 3 || warpPick == 4) && dabs_ > 0;
    const double warpFromX = stepWarp ? prevDabX_ : x, warpFromY = stepWarp ? prevDabY_ : y;
    std::uint8_t colour[3];
    std::memcpy(colour, carried_, 3);
    if (mode == 2) multicolour(s, x, y, colour);
    if (mode == 0) combine_->setSource(colour);
    if (mode == 4 && warpPick == 4) {
        const double phase = dabs_ * 6.283185307179586 / 32.0;
        for (int c = 0; c < 3; ++c)
            colour[c] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(phase + c * 2.0943951023931957)));
    } else if (mode == 4 && warpPick == 5 && scheme_) {
        s.fillBackRows(static_cast<int>(cy), static_cast<int>(cy) + 1);
        scheme_->dabColour(static_cast<int>(cx), static_cast<int>(cy), colour);
    }
    ++dabs_;
    prevDabX_ = x;
    prevDabY_ = y;
    if (isEmpty(area)) return;

    // Weights of the tip's pixels: tip x capacity, clipped.
    weights_.width = w;
    weights_.height = h;
    weights_.pixels.resize(std::size_t(w) * std::size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) weights_.row(j)[i] = static_cast<std::uint8_t>((t.mask.row(j)[i] * capacity_ + 50) / 100);
    if (contour_) contour_->apply(weights_, left, top, static_cast<int>(cx), static_cast<int>(cy));

    const int aw = kre::width(area), ah = kre::height(area);
    const bool needsSnapshot = mode == 1 || mode == 3 || mode == 4;
    if (needsSnapshot) {
        // The region as it was before this dab, with the tip's own margin.
        snapshot_.resize(std::size_t(aw) * std::size_t(ah) * 3);
        for (int y2 = area.Top; y2 < area.Bottom; ++y2)
            std::memcpy(snapshot_.data() + std::size_t(y2 - area.Top) * aw * 3, s.frontRow(y2) + 3 * area.Left, std::size_t(aw) * 3);
    }
    auto before = [&](long long px, long long py, std::uint8_t o[3]) {
        // The pre-dab front inside the area, the front (or input) outside it.
        if (px >= area.Left && px < area.Right && py >= area.Top && py < area.Bottom)
            std::memcpy(o, snapshot_.data() + (std::size_t(py - area.Top) * aw + std::size_t(px - area.Left)) * 3, 3);
        else
            frontAt(s, px, py, o);
    };
    if (mode == 1 && !smudgeLoaded_) {
        // The buffer starts with what lies under the first dab.
        smudge_.assign(std::size_t(w) * std::size_t(h) * 3, 0);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                std::uint8_t o[3];
                before(left + i, top + j, o);
                for (int c = 0; c < 3; ++c) smudge_[(std::size_t(j) * w + i) * 3 + c] = o[c] * 256;
            }
        smudgeLoaded_ = true;
    }
    const int blendIn = std::clamp(p_.BlenderIn, 0, 100), blendOut = std::clamp(p_.BlenderOut, 0, 100);
    // Smudge: where the dab's tip lies between pixels, and the buffer as the
    // last dab left it (this dab reads it while it picks up anew).
    const double fracX = mode == 1 ? std::clamp(x - t.centreX, -1e9, 1e9) - left : 0.0;
    const double fracY = mode == 1 ? std::clamp(y - t.centreY, -1e9, 1e9) - top : 0.0;
    if (mode == 1) carriedSmudge_ = smudge_;
    auto carriedAt = [&](double bi, double bj, int bw, int bh, std::uint8_t out3[3]) {
        const double fi = std::floor(bi), fj = std::floor(bj);
        const int i0 = static_cast<int>(fi), j0 = static_cast<int>(fj);
        const double wx = bi - fi, wy = bj - fj;
        auto cell = [&](int i, int j, int c) {
            i = std::clamp(i, 0, bw - 1);
            j = std::clamp(j, 0, bh - 1);
            return double(carriedSmudge_[(std::size_t(j) * bw + i) * 3 + c]);
        };
        for (int c = 0; c < 3; ++c) {
            const double v = (cell(i0, j0, c) * (1 - wx) + cell(i0 + 1, j0, c) * wx) * (1 - wy) +
                             (cell(i0, j0 + 1, c) * (1 - wx) + cell(i0 + 1, j0 + 1, c) * wx) * wy;
            out3[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v / 256.0), 0L, 255L));
        }
    };
    auto underAt = [&](double px, double py, double out3[3]) {
        const double fx0 = std::floor(px), fy0 = std::floor(py);
        const long long x0 = static_cast<long long>(fx0), y0 = static_cast<long long>(fy0);
        const double wx = px - fx0, wy = py - fy0;
        std::uint8_t q[4][3];
        before(x0, y0, q[0]);
        before(x0 + 1, y0, q[1]);
        before(x0, y0 + 1, q[2]);
        before(x0 + 1, y0 + 1, q[3]);
        for (int c = 0; c < 3; ++c)
            out3[c] = (q[0][c] * (1 - wx) + q[1][c] * wx) * (1 - wy) + (q[2][c] * (1 - wx) + q[3][c] * wx) * wy;
    };
    const int distance = std::clamp(p_.ShufflerDistance, 0, 100);
    const int group = std::clamp(p_.ShufflerGroupSize, 1, 30);
    const int lumLow = std::clamp(p_.LuminanceLow, 0, 255), lumHigh = std::clamp(p_.LuminanceHigh, 0, 255);
    const double radius = std::max(1.0, size_ / 2.0);
    const bool arithDirect = byteFlag(engine().render().ArithDirect);
    std::vector<std::uint8_t> clipRow(static_cast<std::size_t>(aw));
    bool any = false;
    for (int y2 = area.Top; y2 < area.Bottom; ++y2) {
        clipRow.assign(clipRow.size(), 255);
        if (clip_.active()) clip_.row(y2, area.Left, aw, clipRow.data());
        std::uint8_t* out = s.frontRow(y2);
        for (int x2 = area.Left; x2 < area.Right; ++x2) {
            int a = weights_.row(y2 - top)[x2 - left] * clipRow[std::size_t(x2 - area.Left)] / 255;
            if (!a) continue;
            std::uint8_t* px = out + 3 * x2;
            std::uint8_t target[3];
            switch (mode) {
            case 0:
                // The image operand of the combine modes: the output as the stroke
                // has left it, or the input as it was before the stroke.
                combine_->effectWithSource(colour, arithDirect ? px : s.backRowFilled(y2) + 3 * x2, x2, y2, target);
                break;
            case 2: std::memcpy(target, colour, 3); break;
            case 1: {
                // The buffer rides on the dab's exact position, between
                // pixels: it is laid down and picked up by bilinear sampling,
                // so a drag moves it smoothly instead of by whole pixels, and
                // what it drags out blends softly instead of in combed rows.
                const double bi = (x2 - left) - fracX, bj = (y2 - top) - fracY;
                carriedAt(bi, bj, w, h, target);
                int* buf = &smudge_[(std::size_t(y2 - top) * w + (x2 - left)) * 3];
                double under[3];
                underAt(x2 + fracX, y2 + fracY, under);
                for (int c = 0; c < 3; ++c)
                    // The buffer picks up some of what lies under it.
                    buf[c] += static_cast<int>(std::lround((under[c] * 256.0 - buf[c]) * blendIn / 100.0));
                a = a * blendOut / 100;
                break;
            }
            case 3: {
                auto neighbour = [&](std::uint8_t o[3]) {
                    const int d = byteFlag(p_.ShufflerRandomDistance) ? 1 + random_.below(std::max(1, distance)) : distance;
                    const double angle = random_.unit() * 6.283185307179586;
                    before(x2 + std::llround(d * std::cos(angle)), y2 + std::llround(d * std::sin(angle)), o);
                };
                const int sm = std::clamp(p_.ShufflerMode, 0, 4);
                std::uint8_t self[3];
                before(x2, y2, self);
                if (sm == 0) {
                    neighbour(target);
                } else {
                    const int ls = luminance(self);
                    std::uint8_t cand[30][3];
                    for (int k = 0; k < group; ++k) neighbour(cand[k]);
                    if (sm == 4) {
                        for (int c = 0; c < 3; ++c) {
                            int sum = 0;
                            for (int k = 0; k < group; ++k) sum += cand[k][c];
                            target[c] = static_cast<std::uint8_t>((sum + group / 2) / group);
                        }
                    } else {
                        int best = -1, bestScore = 0;
                        const int sort = std::clamp(p_.ShufflerSortGroup, 0, 2);
                        for (int k = 0; k < group; ++k) {
                            const int diff = std::abs(luminance(cand[k]) - ls);
                            int score;
                            if (sm == 1) score = -diff;
                            else if (sm == 2) score = diff;
                            else {
                                if (diff < lumLow || diff > lumHigh) continue;
                                // In range: the first in the group's order.
                                score = sort == 1 ? -luminance(cand[k]) : sort == 2 ? luminance(cand[k]) : -k;
                            }
                            if (best < 0 || score > bestScore) {
                                best = k;
                                bestScore = score;
                            }
                        }
                        std::memcpy(target, best >= 0 ? cand[best] : self, 3);
                    }
                }
                break;
            }
            default: {   // warper
                const double dx = x2 - x, dy = y2 - y;
                double sx = dx, sy = dy;
                bool moved = false;
                for (int k = 0; k < 5; ++k) {
                    if (!byteFlag(p_.WarpOn[k])) continue;
                    const int rangePct = std::clamp(byteFlag(p_.WarpSameRange) ? p_.WarpRange[0] : p_.WarpRange[k], 0, 100);
                    const double R = radius * rangePct / 100.0;
                    const double r = std::hypot(sx, sy);
                    if (R <= 0 || r >= R) continue;
                    const double f = (1 - r / R) * (1 - r / R);
                    const double param = std::isfinite(p_.WarpParam[k]) ? p_.WarpParam[k] : 0.0;
                    if (k == 2) {
                        const double angle = std::clamp(param, -20.0, 20.0) * f * 3.14159265358979 / 180.0 * 10.0;
                        const double c = std::cos(angle), sn = std::sin(angle);
                        const double nx = sx * c - sy * sn, ny = sx * sn + sy * c;
                        sx = nx;
                        sy = ny;
                    } else {
                        const double strength = std::clamp(param, 1.0, 500.0) / 500.0 * f;
                        if (k == 0) { sx *= 1 - strength; sy *= 1 - strength; }          // blob: magnify
                        else if (k == 1) { sx *= 1 + strength; sy *= 1 + strength; }     // blub: pinch
                        else if (r > 0) {
                            const double push = strength * R * (k == 3 ? -1 : 1) / r;   // explode / implode
                            sx += sx * push;
                            sy += sy * push;
                        }
                    }
                    moved = true;
                }
                if (!moved) continue;
                // Bilinear from the region as it was before the dab.
                const double fx = warpFromX + sx, fy = warpFromY + sy;
                const long long ix = static_cast<long long>(std::floor(fx)), iy = static_cast<long long>(std::floor(fy));
                const double tx = fx - ix, ty = fy - iy;
                std::uint8_t p00[3], p10[3], p01[3], p11[3];
                before(ix, iy, p00);
                before(ix + 1, iy, p10);
                before(ix, iy + 1, p01);
                before(ix + 1, iy + 1, p11);
                for (int c = 0; c < 3; ++c)
                    target[c] = static_cast<std::uint8_t>(std::lround((p00[c] * (1 - tx) + p10[c] * tx) * (1 - ty) + (p01[c] * (1 - tx) + p11[c] * tx) * ty));
                // "BlendIn": how much of the warped picture the dab takes in (the rest
                // is the pixel as it was).
                std::uint8_t self[3];
                before(x2, y2, self);
                for (int c = 0; c < 3; ++c) target[c] = mix(self[c], target[c], blendIn * 255 / 100);
                // The picked colour tints what each dab takes in by up to a quarter, most at its
                // centre; overlapping dabs build it up along the stroke.
                const int tint = static_cast<int>(64.0 * blendIn / 100.0 * std::max(0.0, 1.0 - std::hypot(dx, dy) / radius));
                for (int c = 0; c < 3; ++c) target[c] = mix(target[c], colour[c], tint);
                // The soft mask is the tip at the brush's capacity; the hard one the
                // tip's inner half at the capacity; without either the warp is laid on
                // whole wherever the tip reaches.
                const int clipHere = clipRow[std::size_t(x2 - area.Left)];
                if (byteFlag(p_.WarpMaskHard))
                    a = t.mask.row(y2 - top)[x2 - left] >= 128 ? capacity_ * 255 / 100 * clipHere / 255 : 0;
                else if (!byteFlag(p_.WarpMaskSoft)) a = clipHere;
                // "BlendOut": how strongly the result is laid on.
                a = a * blendOut / 100;
                break;
            }
            }
            if (!a) continue;
            const std::uint8_t* base = px;
            if (overInput_) {
                std::uint8_t& cov = cover_[std::size_t(y2) * std::size_t(coverWidth_) + std::size_t(x2)];
                if (a < cov) continue;
                cov = static_cast<std::uint8_t>(a);
                base = s.backRowFilled(y2) + 3 * x2;
            }
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t v = mix(base[c], target[c], a);
                changed_ |= v != px[c];
                px[c] = v;
            }
            if (s.hasAlpha()) {
                std::uint8_t& al = s.frontAlphaRow(y2)[x2];
                // Over the input the alpha is the input's raised by the strongest
                // dab so far (never below what earlier dabs left: a is that).
                const int want = std::max(overInput_ ? int(s.backAlphaRowFilled(y2)[x2]) : int(al), a);
                if (want > al) {
                    al = static_cast<std::uint8_t>(want);
                    changed_ = true;
                }
            }
            any = true;
        }
    }
    if (any) {
        touched_ = united(touched_, area);
        s.addPending(area);
    }
}

void SpreadStroke::walkTo(Surface& s, double x, double y) {
    const double dx = x - lastX_, dy = y - lastY_;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0) || !std::isfinite(len)) return;
    // Dabs are made only along the stretch of the segment within the tip's reach of the
    // surface; the others are counted (the gradient goes on) and stepped over, so the
    // cost follows the part of the path on the surface, not its length.
    const double reach = 2.0 * size_ + 16.0;
    const double box[4] = {-reach, -reach, s.width() + reach, s.height() + reach};
    double from = 0.0, to = -1.0;
    PathWalker::clip(lastX_, lastY_, dx, dy, box, from, to);
    from *= len;
    to *= len;
    const auto skip = [&](double at, double n) {
        // The dabs at at, at + step, ..., all off the surface.
        const double last = at + (n - 1.0) * spacing_.step();
        dabs_ += static_cast<long>(std::min(n, 1e15));
        prevDabX_ = lastX_ + dx * last / len;
        prevDabY_ = lastY_ + dy * last / len;
    };
    if (from <= to)
        spacing_.walk(len, from, to, [&](double t) { dab(s, lastX_ + dx * t / len, lastY_ + dy * t / len); }, skip);
    else
        spacing_.pass(len, skip);
    lastX_ = x;
    lastY_ = y;
}

bool SpreadStroke::finish(Surface& s) {
    open_ = false;
    surface_ = nullptr;
    if (overInput_ && coverDirty_ && cover_.size() == std::size_t(s.width()) * std::size_t(s.height())) {
        // Empty the coverage where the stroke went, ready for the next one.
        const TkreRect t = intersected(touched_, s.bounds());
        for (int y = t.Top; y < t.Bottom; ++y)
            std::memset(cover_.data() + std::size_t(y) * std::size_t(coverWidth_) + std::size_t(t.Left), 0, std::size_t(kre::width(t)));
        coverDirty_ = false;
    }
    if (isEmpty(touched_)) {
        engine().buildUndoRecord(s, {0, 0, 0, 0});
        return false;
    }
    engine().finishEdit(s, touched_);
    return changed_;
}

bool SpreadStroke::handDown(int x, int y) {
    StrokeSession::get().finishOpenStroke();
    if (Surface* old = openSurface()) finish(*old);
    open_ = false;
    Surface* s = engine().currentBound();
    if (!s || !start(*s, x, y, nullptr)) return false;
    dab(*s, x, y);
    spacing_.start();
    return changed_;
}

bool SpreadStroke::handMove(int x, int y) {
    Surface* s = openSurface();
    if (!s) return false;
    // "Mouse move pixels": the layer's colour (as it was before the stroke)
    // where the pen stood is carried on; the stroke's own paint is not picked.
    if ((p_.SpreadMode == 0 || p_.SpreadMode == 2) && p_.PickerMode == 1 && !byteFlag(p_.PickAtPoint))
        inputAt(*s, std::llround(lastX_), std::llround(lastY_), carried_);
    if (p_.SpreadMode == 4 && p_.WarperPickerMode == 1 && !byteFlag(p_.PickAtPoint))
        inputAt(*s, std::llround(lastX_), std::llround(lastY_), carried_);
    const bool before = changed_;
    walkTo(*s, x, y);
    return changed_ != before;
}

bool SpreadStroke::handUp(int x, int y) {
    Surface* s = openSurface();
    if (!s) {
        open_ = false;
        return false;
    }
    // The release is the last move.
    if (p_.SpreadMode == 0 && p_.PickerMode == 1 && !byteFlag(p_.PickAtPoint))
        inputAt(*s, std::llround(lastX_), std::llround(lastY_), carried_);
    walkTo(*s, x, y);
    return finish(*s);
}

bool SpreadStroke::figure(const std::vector<std::pair<double, double>>& path, bool closed) {
    StrokeSession::get().finishOpenStroke();
    if (Surface* old = openSurface()) finish(*old);
    open_ = false;
    Surface* s = engine().currentBound();
    if (!s || path.empty()) return false;
    for (const auto& q : path)
        if (!std::isfinite(q.first) || !std::isfinite(q.second)) return false;
    const double end[2] = {closed ? path[0].first : path.back().first, closed ? path[0].second : path.back().second};
    if (!start(*s, path[0].first, path[0].second, end)) return false;
    dab(*s, path[0].first, path[0].second);
    spacing_.start();
    for (std::size_t i = 1; i < path.size(); ++i) walkTo(*s, path[i].first, path[i].second);
    if (closed && path.size() > 2) walkTo(*s, path[0].first, path[0].second);
    return finish(*s);
}

} // namespace kre
