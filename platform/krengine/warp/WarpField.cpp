/*
 * Computes, for one brush drag, which source point each output pixel is sampled from, so a warp
 * becomes a pair of coordinate maps instead of pixels pushed forward. The constructor turns the
 * settings and the drag into fixed radii, amplitudes and sample counts, and the const queries
 * after it only read them. region gives the box a warp may change, rowSpan narrows it to the
 * columns of one row, and sourceRow fills the maps for a run of pixels. sourceRow takes the fast
 * loop of smearRow for the linear smear and calls source for each pixel otherwise. These must
 * agree on the affected shape: a pixel source would move but rowSpan leaves out is lost to a
 * caller working by spans.
 */
#include "WarpField.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kre {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Scrambles the bits by alternating shifts and multiplications modulo 2^32, so neighbouring inputs
// give unrelated low bits. The same input gives the same output, which keeps the random-looking
// modes repeatable.
std::uint32_t mix(std::uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

// Modes whose disc has the drag length as its radius. The balloons are absent because they derive
// their discs from length_ directly, and the ripples because they use the brush.
bool circleMode(int m)
{
    return m == kWarpBlob || m == kWarpBlub || m == kWarpSplash || m == kWarpDisorder || m == kWarpExplode ||
           m == kWarpImplode || m == kWarpInsideTwirl || m == kWarpOutsideTwirl || m == kWarpFullTwirl;
}

double dist(double x, double y) { return std::sqrt(x * x + y * y); }

// One row of the smear's maps, four pixels at a time.
void smearRow(float fx0, int n, float sx, float dx, float dy, float vy, float fy, float inv, float r2, float invR,
              float amount, float flip, float* mapX, float* mapY)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), vdx = _mm_set1_ps(dx), vdy = _mm_set1_ps(dy);
    const __m128 vvy = _mm_set1_ps(vy), vinv = _mm_set1_ps(inv), vr2 = _mm_set1_ps(r2), vinvR = _mm_set1_ps(invR);
    const __m128 vamount = _mm_set1_ps(amount), vfy = _mm_set1_ps(fy), vflip = _mm_set1_ps(flip);
    // The set call takes the highest lane first, so the lanes hold 0, 1, 2, 3 in memory order,
    // matching the order of the stores.
    const __m128 steps = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    for (; i + 4 <= n; i += 4) {
        const __m128 fx = _mm_add_ps(_mm_set1_ps(fx0 + float(i)), steps);
        const __m128 vx = _mm_sub_ps(fx, _mm_set1_ps(sx));
        __m128 t = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(vx, vdx), _mm_mul_ps(vvy, vdy)), vinv);
        t = _mm_min_ps(one, _mm_max_ps(zero, t));
        const __m128 ex = _mm_sub_ps(vx, _mm_mul_ps(t, vdx)), ey = _mm_sub_ps(vvy, _mm_mul_ps(t, vdy));
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
        const __m128 w = _mm_max_ps(zero, _mm_sub_ps(one, _mm_mul_ps(_mm_sqrt_ps(d2), vinvR)));
        // The comparison yields all ones or all zeros per lane, so the AND clears the movement
        // outside the radius without a branch.
        const __m128 m = _mm_and_ps(_mm_cmplt_ps(d2, vr2), _mm_mul_ps(_mm_mul_ps(t, w), vamount));
        _mm_storeu_ps(mapX + i, _mm_sub_ps(fx, _mm_mul_ps(vdx, m)));
        _mm_storeu_ps(mapY + i, _mm_sub_ps(vflip, _mm_sub_ps(vfy, _mm_mul_ps(vdy, m))));
    }
#endif
    // Handles the last pixels of a row, or the whole row without SSE2. It must keep the same
    // formula as the vector loop, or a seam appears where they meet. For a drag of (100, 0),
    // radius 20 and amount 1, a pixel halfway along and 10 off the line has t = 0.5 and weight
    // 0.5, so it samples 25 pixels back.
    for (; i < n; ++i) {
        const float fx = fx0 + float(i), vx = fx - sx;
        const float t = std::min(1.0f, std::max(0.0f, (vx * dx + vy * dy) * inv));
        const float ex = vx - t * dx, ey = vy - t * dy;
        const float d2 = ex * ex + ey * ey;
        const float m = d2 < r2 ? t * std::max(0.0f, 1.0f - std::sqrt(d2) * invR) * amount : 0.0f;
        mapX[i] = fx - dx * m;
        mapY[i] = flip - (fy - dy * m);
    }
}

} // namespace

// Modes 0 to 2 are fixed factors; any other value reads Strength as a percentage held to 10 to
// 500, so 250 gives 2.5 and 3 gives 0.1.
double warpStrength(const structWarpSettings& s)
{
    double f = 1.0;
    switch (s.StrengthMode) {
    case 0: f = 2.0; break;
    case 1: f = 1.0; break;
    case 2: f = 0.5; break;
    default: f = std::clamp(s.Strength, 10, 500) / 100.0; break;
    }
    return f;
}

// The order matters: the move mode rescales the drag before the angle and radius are taken, and
// the mode switch then builds on length_, strength_ and amount_.
WarpField::WarpField(const structWarpSettings& settings, const Drag& drag, double brushRadius, std::uint32_t seed)
    : mode_(settings.Mode), d_(drag), seed_(seed)
{
    // Relies on the mode numbers forming one run from smear to implode; a mode numbered outside it
    // is rejected.
    valid_ = mode_ >= kWarpSmear && mode_ <= kWarpImplode;
    dx_ = d_.x1 - d_.x0;
    dy_ = d_.y1 - d_.y0;
    length_ = dist(dx_, dy_);
    strength_ = warpStrength(settings);
    quadratic_ = settings.SmearFunction == 1;
    float bq = 1.0f;
    // The field's bytes are reinterpreted as a float, not converted by value. Infinity and NaN
    // fall back to 1 because a clamp would let NaN through to the exponent in falloff.
    std::memcpy(&bq, &settings.BqFactor, sizeof bq);
    bq_ = std::isfinite(bq) ? std::clamp(double(bq), 0.1, 1.0) : 1.0;
    if (mode_ == kWarpMove) {
        // The strength sets how far the carried area travels: the drag times the factor.
        d_.x1 = d_.x0 + dx_ * strength_;
        d_.y1 = d_.y0 + dy_ * strength_;
        dx_ = d_.x1 - d_.x0;
        dy_ = d_.y1 - d_.y0;
        length_ = dist(dx_, dy_);
    }
    // Image y grows downwards, so dy is negated to make an upward drag a positive angle. A drag
    // straight right gives 0 and therefore no twirl.
    angle_ = std::atan2(-dy_, dx_);
    const double brush = std::clamp(brushRadius, 1.0, 4000.0);

    // The brush is at least 1, but a circle mode can get radius 0 from a click without a drag;
    // region and source both handle that.
    radius_ = circleMode(mode_) ? length_ : brush;
    amount_ = std::min(1.0, strength_ / 2.0);
    switch (mode_) {
    case kWarpBlob:
    case kWarpBlub:
    case kWarpBalloon:
    case kWarpDoubleBalloon: amount_ = std::clamp(0.3 * strength_, 0.0, 0.6); break;
    case kWarpRipples:
    case kWarpLongRipple:
    case kWarpWavesHorizontal:
    case kWarpWavesVertical:
        // The floor of 4 keeps the division by the wavelength defined for a zero drag. With a drag
        // of 100 and strength 2, ripples get wavelength 100 and amplitude min(33.3, 30) = 30.
        wavelength_ = std::max(4.0, mode_ == kWarpLongRipple ? 2.0 * length_ : length_);
        amplitude_ = std::min(wavelength_ / 3.0, 0.15 * length_ * strength_);
        if (mode_ == kWarpLongRipple)
            radius_ = 2.0 * brush;
        break;
    case kWarpSplash:
        amplitude_ = 0.25 * length_ * std::min(strength_, 2.0);
        // One random value from -1 to 1 per direction around the centre, fixed by the seed;
        // angularNoise blends between them.
        for (std::size_t i = 0; i < splash_.size(); ++i)
            splash_[i] = (mix(seed_ * 2654435761U + std::uint32_t(i) * 40503U) & 0xFFFF) / 32767.5 - 1.0;
        break;
    case kWarpDisorder: amplitude_ = std::max(1.0, 0.1 * length_ * strength_); break;
    case kWarpExplode:
    case kWarpImplode: amplitude_ = 0.3 * length_ * std::min(strength_, 2.0); break;
    case kWarpMotion: {
        const double len = length_ * amount_;
        // At least two samples, since source divides by samples_ - 1. A drag of 100 at strength 1
        // gives a blur length of 50, capped at 48 samples.
        samples_ = std::clamp(static_cast<int>(std::lround(len)), 2, 48);
        amplitude_ = len;
        break;
    }
    default: break;
    }
    // source divides by half the drag length in these modes, so a shorter drag is marked invalid
    // and region comes back empty.
    if (balloonMode() && length_ < 1.0)
        valid_ = false;
}

bool WarpField::balloonMode() const { return mode_ == kWarpBalloon || mode_ == kWarpDoubleBalloon; }

// A drag of 100 with radius 20 takes 100 / 4 = 25 steps. Past 80 radii the cap of 400 holds and
// the steps grow longer instead.
int WarpField::moveSteps() const
{
    // Capped before the conversion: a drag from one end of the int range to the other
    // would not fit an int.
    const double steps = std::ceil(length_ / (0.2 * radius_));
    return steps >= 400.0 || std::isnan(steps) ? 400 : std::max(1, static_cast<int>(steps));
}

// Weight 1 at the centre and 0 at the rim, with t the distance as a fraction of the radius. At t =
// 0.5 the linear form gives 0.5 and the quadratic one with bq_ = 1 gives 0.75 squared, about 0.56;
// a smaller bq_ keeps the weight high nearer the rim.
double WarpField::falloff(double t) const
{
    if (t >= 1.0)
        return 0.0;
    if (t <= 0.0)
        return 1.0;
    if (!quadratic_)
        return 1.0 - t;
    return std::pow(1.0 - t * t, 2.0 * bq_);
}

// Depends only on the whole-number pixel, the seed and the channel, so rows can be computed in any
// order with the same result. The detour through a 64-bit integer lets negative coordinates wrap
// in a defined way.
double WarpField::noise(double x, double y, int channel) const
{
    const std::uint32_t h = mix(static_cast<std::uint32_t>(static_cast<std::int64_t>(x)) * 73856093U ^
                                static_cast<std::uint32_t>(static_cast<std::int64_t>(y)) * 19349663U ^
                                (seed_ + std::uint32_t(channel) * 83492791U));
    return (h & 0xFFFF) / 32767.5 - 1.0;
}

double WarpField::angularNoise(double angle) const
{
    const double n = double(splash_.size());
    double pos = (angle + kPi) / (2.0 * kPi) * n;
    // An angle of exactly pi lands on n and wraps to 0, so the ring of values closes without a
    // jump.
    pos = std::fmod(std::max(0.0, pos), n);
    const std::size_t i = static_cast<std::size_t>(pos) % splash_.size();
    const std::size_t j = (i + 1) % splash_.size();
    const double f = pos - std::floor(pos);
    const double s = (1.0 - std::cos(f * kPi)) / 2.0;
    return splash_[i] * (1.0 - s) + splash_[j] * s;
}

// Distance to the nearest point of the drag, with s its position from 0 at the start to 1 at the
// end. For a drag from (0, 0) to (10, 0), the point (15, 0) gives s = 1 and distance 5. A zero
// drag counts as its start point.
double WarpField::toSegment(double x, double y, double& s) const
{
    const double l2 = dx_ * dx_ + dy_ * dy_;
    s = l2 > 1e-12 ? std::clamp(((x - d_.x0) * dx_ + (y - d_.y0) * dy_) / l2, 0.0, 1.0) : 0.0;
    return dist(x - (d_.x0 + s * dx_), y - (d_.y0 + s * dy_));
}

// Bounds the pixels that may change, not the points they read: waves can sample beyond it. The
// right and bottom edges are exclusive, and the box is not clipped to the surface.
TkreRect WarpField::region() const
{
    if (!valid_)
        return {0, 0, 0, 0};
    double l = 0, t = 0, r = 0, b = 0;
    auto disk = [&](double cx, double cy, double rad) {
        l = cx - rad;
        r = cx + rad;
        t = cy - rad;
        b = cy + rad;
    };
    switch (mode_) {
    case kWarpSmear:
    case kWarpMotion:
    case kWarpWavesHorizontal:
    case kWarpWavesVertical:
        l = std::min(d_.x0, d_.x1) - radius_;
        r = std::max(d_.x0, d_.x1) + radius_;
        t = std::min(d_.y0, d_.y1) - radius_;
        b = std::max(d_.y0, d_.y1) + radius_;
        if (mode_ == kWarpSmear && length_ < 1e-9)
            return {0, 0, 0, 0};
        break;
    case kWarpMove:
        if (length_ < 1e-9)
            return {0, 0, 0, 0};
        l = std::min(d_.x0, d_.x1) - radius_;
        r = std::max(d_.x0, d_.x1) + radius_;
        t = std::min(d_.y0, d_.y1) - radius_;
        b = std::max(d_.y0, d_.y1) + radius_;
        break;
    case kWarpBalloon: disk((d_.x0 + d_.x1) / 2, (d_.y0 + d_.y1) / 2, length_ / 2); break;
    case kWarpDoubleBalloon: disk(d_.x0, d_.y0, length_); break;
    default:
        if (radius_ < 1.0)
            return {0, 0, 0, 0};
        disk(d_.x0, d_.y0, radius_);
        break;
    }
    // The clamp keeps the conversion to int in range, and the extra pixels absorb rounding at the
    // rim.
    auto lo = [](double v) { return static_cast<int>(std::floor(std::clamp(v, -1e9, 1e9))) - 1; };
    auto hi = [](double v) { return static_cast<int>(std::ceil(std::clamp(v, -1e9, 1e9))) + 2; };
    return {lo(l), lo(t), hi(r), hi(b)};
}

// Returns columns a to b, b exclusive, or a = b = 0 for an untouched row. For a drag from (0, 0)
// to (100, 0) with radius 20, row 12 meets the end discs at -16 to 16 and 84 to 116 and the band
// at 0 to 100, so the result is -17 to 118.
void WarpField::rowSpan(int y, int& a, int& b) const
{
    double lo = 1e18, hi = -1e18;
    auto disk = [&](double cx, double cy, double r) {
        const double dy = y - cy;
        if (std::abs(dy) >= r)
            return;
        const double half = std::sqrt(r * r - dy * dy);
        lo = std::min(lo, cx - half);
        hi = std::max(hi, cx + half);
    };
    switch (mode_) {
    case kWarpSmear:
    case kWarpMove:
    case kWarpMotion:
    case kWarpWavesHorizontal:
    case kWarpWavesVertical: {
        // The capsule around the drag: both end disks and the band between.
        disk(d_.x0, d_.y0, radius_);
        disk(d_.x1, d_.y1, radius_);
        if (length_ > 1e-9) {
            const double ux = dx_ / length_, uy = dy_ / length_;
            // |ux (y - y0) - uy (x - x0)| < r and 0 <= ux (x - x0) + uy (y - y0) <= length.
            double l = -1e18, h = 1e18;
            auto within = [&](double k, double c, double from, double to) {   // from < k x + c < to
                // For a drag along an axis x drops out of one condition, so the row passes or
                // fails it as a whole, and dividing by k would be meaningless.
                if (std::abs(k) < 1e-12) {
                    if (c <= from || c >= to)
                        h = l - 1;
                    return;
                }
                double x1 = (from - c) / k, x2 = (to - c) / k;
                // A negative k reverses the inequality, so the ends change places.
                if (x1 > x2)
                    std::swap(x1, x2);
                l = std::max(l, x1);
                h = std::min(h, x2);
            };
            within(-uy, ux * (y - d_.y0) + uy * d_.x0, -radius_, radius_);
            within(ux, uy * (y - d_.y0) - ux * d_.x0, 0.0, length_);
            if (l <= h) {
                lo = std::min(lo, l);
                hi = std::max(hi, h);
            }
        }
        break;
    }
    case kWarpBalloon: disk(d_.x0 + dx_ / 2, d_.y0 + dy_ / 2, length_ / 2); break;
    case kWarpDoubleBalloon: disk(d_.x0, d_.y0, length_); break;
    case kWarpLongRipple:
    case kWarpRipples: disk(d_.x0, d_.y0, radius_); break;
    default:
        if (!valid_) {
            a = b = 0;
            return;
        }
        disk(d_.x0, d_.y0, radius_);
        break;
    }
    if (lo > hi) {
        a = b = 0;
        return;
    }
    a = static_cast<int>(std::floor(std::clamp(lo, -1e9, 1e9))) - 1;
    b = static_cast<int>(std::ceil(std::clamp(hi, -1e9, 1e9))) + 2;
}

void WarpField::sourceRow(int x0, int y, int n, int k, int surfaceHeight, float* mapX, float* mapY) const
{
    // Maps use memory rows, which run opposite to image y: at height 100, image row 30 becomes 69.
    const float flip = float(surfaceHeight - 1);
    if (mode_ == kWarpSmear && !quadratic_ && length_ > 1e-9) {
        // The live mode: a straight loop in single precision.
        const float sx = float(d_.x0), sy = float(d_.y0), dx = float(dx_), dy = float(dy_);
        const float inv = float(1.0 / (dx_ * dx_ + dy_ * dy_));
        const float r2 = float(radius_ * radius_), invR = float(1.0 / radius_), amount = float(amount_);
        const float fy = float(y), vy = fy - sy;
        smearRow(float(x0), n, sx, dx, dy, vy, fy, inv, r2, invR, amount, flip, mapX, mapY);
        return;
    }
    for (int i = 0; i < n; ++i) {
        double qx = 0, qy = 0;
        source(x0 + i, y, k, qx, qy);
        mapX[i] = static_cast<float>(std::clamp(qx, -1e7, 1e7));
        mapY[i] = static_cast<float>(std::clamp(double(flip) - qy, -1e7, 1e7));
    }
}

void WarpField::source(double x, double y, int k, double& qx, double& qy) const
{
    // Starts as the identity, so every early break below leaves the pixel where it is.
    qx = x;
    qy = y;
    const double vx = x - d_.x0, vy = y - d_.y0;
    const double rho = dist(vx, vy);
    // With radius 0, t becomes 1 and the circle modes leave the pixel alone instead of dividing by
    // zero.
    const double t = radius_ > 0 ? rho / radius_ : 1.0;
    switch (mode_) {
    case kWarpSmear: {
        double s = 0;
        const double w = falloff(toSegment(x, y, s) / radius_);
        const double m = s * w * amount_;
        qx = x - dx_ * m;
        qy = y - dy_ * m;
        break;
    }
    case kWarpMove: {
        // The brush carries what lies under it along the drag (scaled by the
        // strength) in steps of at most a fifth of its radius, each step moving
        // the inner part whole and its rim less and less (by the smear
        // function): a long drag leaves a smooth trail instead of scattering
        // the rim into dots. Traced back from the last step.
        if (length_ < 1e-9)
            break;
        const int steps = moveSteps();
        const double sx = dx_ / steps, sy = dy_ / steps;
        for (int i = steps; i >= 1; --i) {
            // Distance from the brush centre as it stood after step i, measured from the point
            // traced so far. A pixel at the drag's end follows the centre back step by step and
            // samples the start.
            const double tm = dist(qx - (d_.x0 + dx_ * i / steps), qy - (d_.y0 + dy_ * i / steps)) / radius_;
            if (tm >= 1.0)
                continue;
            // The smear function shapes how the rim lets go.
            const double m = tm <= 0.6 ? 1.0 : falloff((tm - 0.6) / 0.4);
            // Within 0.6 of the radius the whole step is undone; at 0.8 the linear falloff gives
            // 0.5, so half of it.
            qx -= sx * m;
            qy -= sy * m;
        }
        break;
    }
    case kWarpBlob:
    case kWarpBlub: {
        if (t >= 1.0)
            break;
        const double f = mode_ == kWarpBlob ? 1.0 - amount_ * falloff(t) : 1.0 + amount_ * falloff(t);
        qx = d_.x0 + vx * f;
        qy = d_.y0 + vy * f;
        break;
    }
    case kWarpBalloon:
    case kWarpDoubleBalloon: {
        // One lobe from the start to the end; two lobes on either side of the start.
        double cx = d_.x0 + dx_ / 2, cy = d_.y0 + dy_ / 2;
        // A negative dot product means the pixel lies behind the start, so the mirrored lobe
        // applies. The lobes touch at the start, where both have weight 0.
        if (mode_ == kWarpDoubleBalloon && (vx * dx_ + vy * dy_) < 0) {
            cx = d_.x0 - dx_ / 2;
            cy = d_.y0 - dy_ / 2;
        }
        const double r = length_ / 2;
        const double ux = x - cx, uy = y - cy;
        const double tb = dist(ux, uy) / r;
        if (tb >= 1.0)
            break;
        const double f = 1.0 - amount_ * falloff(tb);
        qx = cx + ux * f;
        qy = cy + uy * f;
        break;
    }
    case kWarpRipples:
    case kWarpLongRipple: {
        if (t >= 1.0 || rho < 1e-9)
            break;
        // Dividing by rho makes (vx, vy) a unit direction, hence the guard at the centre. With
        // wavelength 100, amplitude 30 and radius 50, a pixel at rho 25 samples 30 * 1 * 0.5 = 15
        // pixels further out.
        const double m = amplitude_ * std::sin(2.0 * kPi * rho / wavelength_) * falloff(t) / rho;
        qx = x + vx * m;
        qy = y + vy * m;
        break;
    }
    case kWarpSplash: {
        if (t >= 1.0 || rho < 1e-9)
            break;
        // The noise depends on direction alone, so whole rays move together; a positive value
        // samples nearer the centre and pushes content outwards.
        const double m = amplitude_ * angularNoise(std::atan2(vy, vx)) * falloff(t) / rho;
        qx = x - vx * m;
        qy = y - vy * m;
        break;
    }
    case kWarpInsideTwirl:
    case kWarpOutsideTwirl:
    case kWarpFullTwirl: {
        if (t >= 1.0)
            break;
        // The inside twirl turns most at the centre, the outside twirl not at all there, and the
        // full twirl evenly up to the fade.
        double phi = angle_;
        if (mode_ == kWarpInsideTwirl)
            phi *= falloff(t);
        else if (mode_ == kWarpOutsideTwirl)
            phi *= 1.0 - falloff(t);
        // The turn fades out over the outer part of the disc, so the twirl
        // meets the still image without a seam.
        if (mode_ != kWarpInsideTwirl && t > kTwirlFade)
            phi *= 0.5 + 0.5 * std::cos(kPi * (t - kTwirlFade) / (1.0 - kTwirlFade));
        // Content turns anticlockwise on the screen by phi: sample the point turned back.
        const double c = std::cos(phi), s = std::sin(phi);
        qx = d_.x0 + vx * c - vy * s;
        qy = d_.y0 + vx * s + vy * c;
        break;
    }
    case kWarpDisorder: {
        if (t >= 1.0)
            break;
        // Separate channels give x and y independent offsets; one channel would scatter along a
        // single diagonal.
        const double w = amplitude_ * falloff(t);
        qx = x + w * noise(x, y, 0);
        qy = y + w * noise(x, y, 1);
        break;
    }
    case kWarpExplode:
    case kWarpImplode: {
        if (t >= 1.0 || rho < 1e-9)
            break;
        // The noise varies the push between half and all of its falloff-weighted amplitude.
        double m = amplitude_ * falloff(t) * (0.75 + 0.25 * noise(x, y, 0));
        if (mode_ == kWarpExplode) {
            qx = x - vx / rho * m;
            qy = y - vy / rho * m;
        } else {
            // Limits the sample to twice the pixel's distance from the centre: at rho 10 a push of
            // 40 becomes 10 and reads at 20.
            m = std::min(m, rho);
            qx = x + vx / rho * m;
            qy = y + vy / rho * m;
        }
        break;
    }
    case kWarpMotion: {
        double s = 0;
        const double w = falloff(toSegment(x, y, s) / radius_);
        if (w <= 0.0 || length_ < 1e-9)
            break;
        // Spreads the samples evenly about the pixel: with amplitude 50, 48 samples and full
        // weight, k = 0 lies at -25 and k = 47 at +25.
        const double along = amplitude_ * (double(k) / double(samples_ - 1) - 0.5) * w;
        qx = x - dx_ / length_ * along;
        qy = y - dy_ / length_ * along;
        break;
    }
    case kWarpWavesHorizontal:
    case kWarpWavesVertical: {
        double s = 0;
        const double w = falloff(toSegment(x, y, s) / radius_);
        if (w <= 0.0)
            break;
        // Each variant shifts along one axis by a sine of the other, with its phase anchored at
        // the drag's start, so the start's own row or column stays still.
        if (mode_ == kWarpWavesHorizontal)
            qx = x + amplitude_ * std::sin(2.0 * kPi * (y - d_.y0) / wavelength_) * w;
        else
            qy = y + amplitude_ * std::sin(2.0 * kPi * (x - d_.x0) / wavelength_) * w;
        break;
    }
    default: break;
    }
}

} // namespace kre
