/*
 * Chooses the colour of each dab of a stroke, of single pixels inside a dab, and of pixels in a
 * filled region, according to a scheme number. The constructor brings the sources into range,
 * startStroke() resets the dab counter and fixes the anchor and any colour held for the whole
 * stroke, and dabColour() is then called once per dab, since it advances the counter and may draw
 * random numbers. It also leaves the dab's colour variation behind for pixelColour(), so it has to
 * come first. applyColour() serves regions and advances nothing. Palettes and images are held by
 * pointer and must stay alive while in use.
 */
#include "ColourScheme.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Works on each channel by itself and leaves the top byte 0. Halfway between 0 and 255 a channel
// is 127.5, rounded to 128.
uint32_t mix(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double va = (a >> shift) & 0xFF, vb = (b >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(va + (vb - va) * t)) << shift;
    }
    return out;
}

// The % operator keeps the sign of v, so a plain remainder could be a negative index. With m = 10,
// v = -1 gives 9.
int posMod(int v, int m) { return ((v % m) + m) % m; }

} // namespace

ColourScheme::ColourScheme(const SchemeSources& sources, uint64_t seed)
    : m_s(sources)
    , m_random(seed)
{
    m_s.colorVary = std::clamp(m_s.colorVary, 0, 128);
    // A null short palette forces the count to 0, so the other methods need to test only the count
    // before they read the palette.
    m_s.shortCount = m_s.shortPalette ? std::clamp(m_s.shortCount, 0, 16) : 0;
    // std::clamp lets NaN through, and a NaN position would later be cast to an int index, so this
    // test has to come before the clamp.
    if (!std::isfinite(m_s.gradientStep))
        m_s.gradientStep = 1.0;
    m_s.gradientStep = std::clamp(m_s.gradientStep, 0.0, 256.0);
    m_strokeColour = m_s.primary;
}

void ColourScheme::setBrushColours(uint32_t primary, uint32_t secondary, int colorVary, const uint32_t* palette)
{
    // The press colour (scheme 15) and the chosen entry (scheme 5) stay as
    // the press fixed them.
    m_s.primary = primary;
    m_s.secondary = secondary;
    m_s.colorVary = std::clamp(colorVary, 0, 128);
    // A null palette leaves the one already in use.
    if (palette)
        m_s.palette = palette;
}

// The inverse of the packing in startStroke(): 0x00FF8000 becomes blue 255, green 128, red 0.
void ColourScheme::toBgr(uint32_t colour, uint8_t bgr[3])
{
    bgr[0] = static_cast<uint8_t>(colour >> 16);
    bgr[1] = static_cast<uint8_t>(colour >> 8);
    bgr[2] = static_cast<uint8_t>(colour);
}

// Clamping lets callers ask for a neighbouring entry without a range check. The mask drops the top
// byte, and without a palette the primary colour stands in.
uint32_t ColourScheme::paletteEntry(int index) const
{
    return m_s.palette ? m_s.palette[std::clamp(index, 0, 255)] & 0xFFFFFF : m_s.primary;
}

uint32_t ColourScheme::shortEntry(int index) const
{
    return m_s.shortCount > 0 ? m_s.shortPalette[std::clamp(index, 0, m_s.shortCount - 1)] & 0xFFFFFF : m_s.primary;
}

// A scheme counts as positional only while its image is there. Without it, dabColour() and
// applyColour() go on to their plain branches and give the primary colour.
bool ColourScheme::positional() const
{
    switch (m_s.scheme) {
    case 10:
    case 11: return !m_s.texture.empty();
    case 12:
    case 13:
    case 14: return !m_s.clone.empty();
    case 18: return !m_s.sidekick.empty();
    default: return false;
    }
}

bool ColourScheme::uniformOverRegion() const
{
    // Positional and stepping schemes vary across the region, and the image
    // step colour takes each pixel's own colour.
    return !positional() && !stepping() && !(m_s.scheme == 16 && !m_s.input.empty());
}

// The schemes come in three runs of three: long palette, primary to secondary, short palette. The
// place within a run, 0 to 2, is the kind that stepped() takes.
bool ColourScheme::stepping() const
{
    const int s = m_s.scheme;
    return (s >= 6 && s <= 8) || (s >= 19 && s <= 21) || (s >= 24 && s <= 26);
}

void ColourScheme::setImages(const ColourView& texture, const ColourView& clone, const ColourView& sidekick)
{
    m_s.texture = texture;
    m_s.clone = clone;
    m_s.sidekick = sidekick;
}

void ColourScheme::readView(const ColourView& view, int x, int y, uint8_t bgr[3]) const
{
    if (view.empty()) {
        toBgr(m_s.primary, bgr);
        return;
    }
    const uint8_t* p = view.pixel(posMod(x, view.width), posMod(y, view.height));
    bgr[0] = p[0];
    bgr[1] = p[1];
    bgr[2] = p[2];
}

void ColourScheme::startStroke(int x, int y)
{
    m_dab = 0;
    m_anchorX = x;
    m_anchorY = y;
    // A press outside the input leaves m_strokeColour as it was, which is the primary colour given
    // to the constructor if no press has set it since.
    if (m_s.scheme == 15 && !m_s.input.empty() && x >= 0 && y >= 0 && x < m_s.input.width && y < m_s.input.height) {
        const uint8_t* p = inputPixel(x, y);
        m_strokeColour = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    if (m_s.scheme == 5)
        m_strokeColour = paletteEntry(m_random.below(256));
    if (m_s.scheme == 23 && m_s.shortCount > 0)
        m_strokeColour = shortEntry(m_random.below(m_s.shortCount));
}

// Where a stepping scheme stands after `position` steps over a range 0..span:
// circular wraps, forward-backward bounces, forward only stops at the end.
static double stepped(int kind, double position, double span)
{
    // A span of 0, as with a short palette of one entry, would make the bouncing case take fmod by
    // zero and yield NaN.
    if (span <= 0.0)
        return 0.0;
    switch (kind) {
    // The period is span + 1, so the last entry lasts as long as the others: over 255, position
    // 255 gives 255 and position 256 gives 0.
    case 0: return std::fmod(position, span + 1.0);
    case 1: {
        // One period runs up and back down: over a span of 255, position 300 gives 510 - 300 =
        // 210.
        const double q = std::fmod(position, 2.0 * span);
        return q <= span ? q : 2.0 * span - q;
    }
    default: return std::min(position, span);
    }
}

void ColourScheme::steppedColour(double position, uint8_t bgr[3]) const
{
    const int s = m_s.scheme;
    uint32_t colour = m_s.primary;
    if (s >= 6 && s <= 8) {
        colour = paletteEntry(static_cast<int>(stepped(s - 6, position, 255.0)));
    } else if (s >= 19 && s <= 21) {
        colour = mix(m_s.primary, m_s.secondary, stepped(s - 19, position, 255.0) / 255.0);
    } else if (s >= 24 && s <= 26) {
        // The short palette is walked at the pace of the 256-entry palette:
        // GradientStep 1 takes 255 dabs from its first entry to its last.
        const double span = std::max(0, m_s.shortCount - 1);
        // With 16 entries the span is 15, so position 17 gives 17 * 15 / 255 = 1, the second
        // entry.
        colour = shortEntry(static_cast<int>(stepped(s - 24, position * span / 255.0, span)));
    }
    toBgr(colour, bgr);
}

void ColourScheme::dabColour(int x, int y, uint8_t bgr[3])
{
    const int s = m_s.scheme;
    // Counted for every scheme, so a second call for the same dab would push the stepping schemes
    // and the sine colours one step ahead.
    const int n = m_dab++;
    uint32_t colour = m_s.primary;
    switch (s) {
    case 1: colour = m_s.secondary; break;
    case 2: colour = mix(m_s.primary, m_s.secondary, m_random.unit()); break;
    case 3: colour = m_random.below(2) ? m_s.secondary : m_s.primary; break;
    case 4: {
        // Drawing from 255 rather than 256 values leaves room for the entry i + 1.
        const int i = m_random.below(255);
        colour = mix(paletteEntry(i), paletteEntry(i + 1), m_random.unit());
        break;
    }
    case 5: colour = m_strokeColour; break;
    case 9: colour = paletteEntry(m_random.below(256)); break;
    case 15: colour = m_strokeColour; break;
    case 16:
        if (!m_s.input.empty() && x >= 0 && y >= 0 && x < m_s.input.width && y < m_s.input.height) {
            const uint8_t* p = inputPixel(x, y);
            colour = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
        }
        break;
    case 17: {
        // Red, green and blue follow three sines a third of a turn apart, so
        // the hue cycles once every 256 steps.
        const double phase = n * m_s.gradientStep * 2.0 * kPi / 256.0;
        // With a step of 1, dab 64 has a phase of a quarter turn: red is 255, green and blue are
        // both 64.
        const auto wave = [&](double shift) { return static_cast<uint32_t>(std::lround(127.5 + 127.5 * std::sin(phase + shift))); };
        colour = wave(0.0) | wave(2.0 * kPi / 3.0) << 8 | wave(4.0 * kPi / 3.0) << 16;
        break;
    }
    case 22: {
        if (m_s.shortCount > 0) {
            const int i = m_random.below(m_s.shortCount);
            colour = mix(shortEntry(i), shortEntry(std::min(i + 1, m_s.shortCount - 1)), m_random.unit());
        }
        break;
    }
    case 23: colour = m_s.shortCount > 0 ? m_strokeColour : m_s.primary; break;
    case 27: colour = m_s.shortCount > 0 ? shortEntry(m_random.below(m_s.shortCount)) : m_s.primary; break;
    default: break;
    }
    if (stepping()) {
        steppedColour(n * m_s.gradientStep, bgr);
    } else if (positional()) {
        pixelColour(x, y, x, y, bgr);
    } else {
        toBgr(colour, bgr);
    }
    // One offset per channel is drawn for the whole dab and kept, so the pixels that pixelColour()
    // gives for this dab shift together instead of turning into noise.
    for (int c = 0; c < 3; ++c)
        m_vary[c] = m_s.colorVary ? m_random.within(m_s.colorVary) : 0;
    if (m_s.colorVary)
        for (int c = 0; c < 3; ++c)
            bgr[c] = static_cast<uint8_t>(std::clamp(bgr[c] + m_vary[c], 0, 255));
}

void ColourScheme::pixelColour(int x, int y, int cx, int cy, uint8_t bgr[3]) const
{
    switch (m_s.scheme) {
    case 10: readView(m_s.texture, x, y, bgr); break;
    // Measured from the press, so the point where the stroke began shows the texture's pixel (0,
    // 0).
    case 11: readView(m_s.texture, x - m_anchorX, y - m_anchorY, bgr); break;
    case 12:
    case 13: readView(m_s.clone, x - m_s.cloneOffsetX, y - m_s.cloneOffsetY, bgr); break;
    // Measured from the dab's centre, so each dab repeats the same piece of the clone: with cloneX
    // 50, a pixel 3 to the right of the centre reads column 53.
    case 14: readView(m_s.clone, m_s.cloneX + x - cx, m_s.cloneY + y - cy, bgr); break;
    case 18: {
        const ColourView& v = m_s.sidekick;
        // readView() would tile the image; this test makes pixels beyond its edges take the
        // primary colour instead.
        if (x >= 0 && y >= 0 && x < v.width && y < v.height)
            readView(v, x, y, bgr);
        else
            toBgr(m_s.primary, bgr);
        break;
    }
    default: toBgr(m_s.primary, bgr); return;
    }
    if (m_s.colorVary)
        for (int c = 0; c < 3; ++c)
            bgr[c] = static_cast<uint8_t>(std::clamp(bgr[c] + m_vary[c], 0, 255));
}

// A region has neither a dab nor a press point, so schemes 11 and 14 measure columns from its left
// edge. Schemes that pick by chance for each dab, such as 2 or 9, end at the primary colour, which
// keeps the region uniform.
void ColourScheme::applyColour(int x, int y, int left, int right, uint8_t bgr[3]) const
{
    if (positional()) {
        switch (m_s.scheme) {
        case 10: readView(m_s.texture, x, y, bgr); return;
        case 11: readView(m_s.texture, x - left, y, bgr); return;
        case 14: readView(m_s.clone, m_s.cloneX + x - left, m_s.cloneY + y, bgr); return;
        default: pixelColour(x, y, x, y, bgr); return;
        }
    }
    if (stepping()) {
        const int s = m_s.scheme;
        const double span = (s >= 24) ? std::max(0, m_s.shortCount - 1) : 255.0;
        // right is exclusive, so the last pixel reaches exactly 1: with left 100 and right 356, x
        // = 355 gives 255 / 255. A region one pixel wide takes 0, which avoids dividing by zero.
        const double t = right - left > 1 ? double(x - left) / (right - left - 1) : 0.0;
        // Across a region the step runs once from the first entry to the last.
        uint32_t colour;
        if (s >= 6 && s <= 8)
            colour = paletteEntry(static_cast<int>(std::lround(t * span)));
        else if (s >= 19 && s <= 21)
            colour = mix(m_s.primary, m_s.secondary, t);
        else
            colour = shortEntry(static_cast<int>(std::lround(t * span)));
        toBgr(colour, bgr);
        return;
    }
    switch (m_s.scheme) {
    case 1: toBgr(m_s.secondary, bgr); return;
    case 5:
    case 15: toBgr(m_strokeColour, bgr); return;
    case 23:
        if (m_s.shortCount > 0) {
            toBgr(m_strokeColour, bgr);
            return;
        }
        break;
    case 16:
        if (!m_s.input.empty() && x >= 0 && y >= 0 && x < m_s.input.width && y < m_s.input.height) {
            const uint8_t* p = inputPixel(x, y);
            bgr[0] = p[0];
            bgr[1] = p[1];
            bgr[2] = p[2];
            return;
        }
        break;
    default: break;
    }
    toBgr(m_s.primary, bgr);
}
