/*
 * Combines a source colour with existing pixels by a numbered mode, and blends the result over a
 * base by coverage. The constructor brings the options into range, and setSource() derives what
 * depends on the source colour, including lookup tables. effectRow() then uses those tables or
 * short loops, while effectOf() holds the formula for single pixels that the row code has to
 * match. The two steps are separate: effect rows are computed first and then passed to a blend
 * function with their weights. A change to a mode's formula must be made in both the single-pixel
 * and the row code.
 */
#include "Compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int readInt(const uint8_t* block, int offset)
{
    int32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}

uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Rounded v / 255 for v in 0..65025, without a division.
inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

} // namespace

// Reads the fields at fixed byte offsets, so a block that is not null must hold at least 0x44
// bytes. A null block gives the defaults, an unknown mode becomes normal, and the numbers are
// clamped to their ranges. The random seed is not taken from the block.
CombineOptions CombineOptions::fromDrawBlock(const uint8_t* block)
{
    CombineOptions o;
    if (!block)
        return o;
    o.mode = readInt(block, 0x00);
    if (o.mode < 0 || o.mode >= kModeCount)
        o.mode = kModeNormal;
    o.invertSource = block[0x0C] != 0;
    o.bitShift = std::clamp(readInt(block, 0x10), -7, 7);
    // The block keeps red, green, blue; pixels are blue, green, red.
    for (int i = 0; i < 3; ++i) {
        o.scaleHigh[2 - i] = clampByte(readInt(block, 0x14 + 4 * i));
        o.scaleLow[2 - i] = clampByte(readInt(block, 0x20 + 4 * i));
    }
    o.eraseAll = block[0x34] != 0;
    o.eraseTolerance = std::clamp(readInt(block, 0x38), 0, 255);
    const uint32_t match = static_cast<uint32_t>(readInt(block, 0x3C));
    const uint32_t replace = static_cast<uint32_t>(readInt(block, 0x40));
    for (int c = 0; c < 3; ++c) {
        // TColor is 0x00BBGGRR: red in the low byte.
        o.eraseMatch[c] = static_cast<uint8_t>(match >> (8 * (2 - c)));
        o.eraseReplace[c] = static_cast<uint8_t>(replace >> (8 * (2 - c)));
    }
    return o;
}

// The options may have been filled in by hand, so they are checked here too. m_channelWise must be
// known before setSource() runs, because it decides which tables are built; starting with black
// gives the tables contents before a caller picks a colour.
Compositor::Compositor(const CombineOptions& options)
    : m_options(options)
{
    if (m_options.mode < 0 || m_options.mode >= kModeCount)
        m_options.mode = kModeNormal;
    m_options.bitShift = std::clamp(m_options.bitShift, -7, 7);
    m_options.eraseTolerance = std::clamp(m_options.eraseTolerance, 0, 255);
    const int m = m_options.mode;
    // Modes where a result channel depends on that channel of B alone. Modes 9 and 19 belong here
    // although they use the source's maximum or intensity, since those are fixed once the source
    // is set. Modes 10, 16, 17 and 18 need all of B's channels, so a table per channel cannot
    // serve them.
    m_channelWise = m == 1 || (m >= 3 && m <= 9) || (m >= 11 && m <= 14) || m == 19 || m >= 20;
    const uint8_t black[3] = {0, 0, 0};
    setSource(black);
}

// The pick is a hash of seed and position, not a draw from a running sequence, so a pixel gets the
// same answer however often it is visited and however the work is split into rows. Unsigned
// arithmetic wraps by definition, which also makes negative coordinates usable.
bool Compositor::randomPick(uint32_t seed, int x, int y)
{
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return (h & 0x100u) != 0;
}

// Inversion comes before the shift. A channel of 200 inverts to 55; a shift of 2 makes it 220, a
// shift of 3 would make it 440 and is capped at 255, and a shift of -2 gives 13.
void Compositor::sourcePrime(const uint8_t a[3], uint8_t out[3]) const
{
    for (int c = 0; c < 3; ++c) {
        int v = m_options.invertSource ? 255 - a[c] : a[c];
        if (m_options.bitShift > 0)
            v = std::min(255, v << m_options.bitShift);
        else if (m_options.bitShift < 0)
            v >>= -m_options.bitShift;
        out[c] = static_cast<uint8_t>(v);
    }
}

// Maps 0..255 onto low..high: with low 50 and high 200, 128 gives 50 + 128 * 150 / 255 = 125. When
// low is above high the channel runs backwards.
uint8_t Compositor::scaleResult(int channel, int v) const
{
    const int low = m_options.scaleLow[channel];
    const int high = m_options.scaleHigh[channel];
    return clampByte(low + v * (high - low) / 255);
}

// Filling the tables costs hundreds of formula evaluations, so a repeated colour returns at once.
// That shortcut holds only while the options stay the same. The members derived from the colour
// are set before the tables, because effectReference() reads them.
void Compositor::setSource(const uint8_t a[3])
{
    // Everything below follows from the colour and the options alone.
    if (m_sourceSet && std::memcmp(m_a, a, 3) == 0)
        return;
    m_sourceSet = true;
    std::memcpy(m_a, a, 3);
    sourcePrime(a, m_ap);
    m_intensityA = intensity(m_ap);
    m_maxA = std::max({m_ap[0], m_ap[1], m_ap[2]});
    const int mode = m_options.mode;
    if (m_channelWise) {
        // Each table entry is the reference formula for a grey B of that value;
        // a channel-wise mode only reads B's own channel.
        for (int v = 0; v < 256; ++v) {
            const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
            uint8_t e[3];
            // The position (0, 0) is a placeholder: the channel-wise modes do not look at it.
            effectReference(b, 0, 0, e);
            for (int c = 0; c < 3; ++c)
                m_table[c][v] = e[c];
        }
    }
    if (mode == 17 || mode == 18) {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) {
                // Indexed by the intensity of B, with 0 treated as 1 in mode 17 to avoid dividing
                // by zero. There a source channel of 100 with intensity 120 over an intensity of
                // 60 gives 100 * 120 / 60 = 200.
                const int r = mode == 17 ? m_ap[c] * m_intensityA / std::max(1, i) : m_ap[c] * i / 255;
                m_tableI[c][i] = scaleResult(c, std::min(255, r));
            }
    }
}

void Compositor::effectReference(const uint8_t b[3], int x, int y, uint8_t out[3]) const
{
    effectOf(m_a, m_ap, m_intensityA, m_maxA, b, x, y, out);
}

// For a source that changes from pixel to pixel: it derives the values on the spot and leaves the
// colour and tables of setSource() untouched.
void Compositor::effectWithSource(const uint8_t a[3], const uint8_t b[3], int x, int y, uint8_t out[3]) const
{
    uint8_t ap[3];
    sourcePrime(a, ap);
    effectOf(a, ap, intensity(ap), std::max({ap[0], ap[1], ap[2]}), b, x, y, out);
}

void Compositor::effectOf(const uint8_t source[3], const uint8_t ap[3], int intensityA, int maxA, const uint8_t b[3], int x, int y,
                          uint8_t out[3]) const
{
    const int mode = m_options.mode;
    // Normal mode copies the source as given, so inversion, shift and output scaling do not touch
    // it.
    if (mode == kModeNormal) {
        std::memcpy(out, source, 3);
        return;
    }
    // Gives the replacement colour without asking whether this pixel is to be erased;
    // erasesReference() answers that.
    if (mode == kModeErase) {
        std::memcpy(out, m_options.eraseReplace, 3);
        return;
    }
    const int ib = intensity(b);
    const int maxB = std::max({b[0], b[1], b[2]});
    const bool pickA = mode == kModeRandom && randomPick(m_options.randomSeed, x, y);
    for (int c = 0; c < 3; ++c) {
        const int a = ap[c];
        const int v = b[c];
        int r = 0;
        switch (mode) {
        case 1: r = a; break;
        case 3: r = a ^ v; break;
        case 4: r = a & v; break;
        case 5: r = a | v; break;
        case 6: r = std::min(255, a + v); break;
        case 7: r = std::max(0, a - v); break;
        case 8: r = a * v / 255; break;
        // Scales B by the source's share of its brightest channel: for a source of 50, 100, 200, a
        // grey B of 200 gives 50, 100, 200. A black source gives 0 instead of dividing by zero.
        case 9: r = maxA ? std::min(255, a * v / maxA) : 0; break;
        case 10: r = maxB ? std::min(255, a * v / maxB) : 0; break;
        case 11: r = std::max(a, v); break;
        case 12: r = std::min(a, v); break;
        case 13: r = (a + v) / 2; break;
        case 14: r = a < 128 ? std::min(a, v) : std::max(a, v); break;
        case 15: r = pickA ? a : v; break;
        case 16: r = std::min(255, (a * ib + v * intensityA) / 255); break;
        case 17: r = std::min(255, a * intensityA / std::max(1, ib)); break;
        case 18: r = a * ib / 255; break;
        case 19: r = v * intensityA / 255; break;
        // The divisor v + 1 cannot be zero. B = 0 gives 0, and B = 255 returns the source value.
        case 20: r = a % (v + 1); break;
        case 21: r = 255 - (255 - a) * (255 - v) / 255; break;
        case 22: r = std::max(0, a + v - 255); break;
        case 23: r = std::min(255, static_cast<int>(std::sqrt(double(a * a + v * v)))); break;
        case 24: r = std::abs(a - v); break;
        case 25: r = a + v - 2 * a * v / 255; break;
        default: r = a; break;
        }
        out[c] = scaleResult(c, r);
    }
}

// The tolerance applies to each channel alone: a match of 100 with tolerance 10 accepts 90 to 110,
// and one channel outside its range is enough to keep the pixel.
bool Compositor::erasesReference(const uint8_t b[3]) const
{
    if (m_options.eraseAll)
        return true;
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(b[c]) - int(m_options.eraseMatch[c])) > m_options.eraseTolerance)
            return false;
    return true;
}

// Gives what effectReference() gives for the n pixels from (x0, y). The position matters only for
// the random pick.
void Compositor::effectRow(const uint8_t* b, int n, int x0, int y, uint8_t* out) const
{
    const int mode = m_options.mode;
    const int count = 3 * n;
    if (mode == kModeNormal || mode == kModeErase) {
        const uint8_t* src = mode == kModeNormal ? m_a : m_options.eraseReplace;
        for (int i = 0; i < count; i += 3) {
            out[i] = src[0];
            out[i + 1] = src[1];
            out[i + 2] = src[2];
        }
        return;
    }
    if (m_channelWise) {
        const uint8_t* t0 = m_table[0];
        const uint8_t* t1 = m_table[1];
        const uint8_t* t2 = m_table[2];
        for (int i = 0; i < count; i += 3) {
            out[i] = t0[b[i]];
            out[i + 1] = t1[b[i + 1]];
            out[i + 2] = t2[b[i + 2]];
        }
        return;
    }
    switch (mode) {
    case 17:
    case 18:
        for (int i = 0; i < count; i += 3) {
            // Has to agree with intensity(), with which effectOf() finds the index, or rows and
            // single pixels would differ.
            const int ib = (b[i] + b[i + 1] + b[i + 2]) / 3;
            out[i] = m_tableI[0][ib];
            out[i + 1] = m_tableI[1][ib];
            out[i + 2] = m_tableI[2][ib];
        }
        return;
    case 16:
        for (int i = 0; i < count; i += 3) {
            // Taken before the pixel's first channel is written, so the result is still right when
            // out and b are the same buffer.
            const int ib = (b[i] + b[i + 1] + b[i + 2]) / 3;
            for (int c = 0; c < 3; ++c)
                out[i + c] = scaleResult(c, std::min(255, (m_ap[c] * ib + b[i + c] * m_intensityA) / 255));
        }
        return;
    case 10:
        for (int i = 0; i < count; i += 3) {
            const int maxB = std::max({b[i], b[i + 1], b[i + 2]});
            for (int c = 0; c < 3; ++c)
                out[i + c] = scaleResult(c, maxB ? std::min(255, m_ap[c] * b[i + c] / maxB) : 0);
        }
        return;
    case kModeRandom:
        for (int i = 0, x = x0; i < count; i += 3, ++x) {
            // A kept pixel of B also goes through the output scaling, so it can change even where
            // the source is not picked.
            const uint8_t* src = randomPick(m_options.randomSeed, x, y) ? m_ap : b + i;
            for (int c = 0; c < 3; ++c)
                out[i + c] = scaleResult(c, src[c]);
        }
        return;
    default:
        for (int i = 0, x = x0; i < count; i += 3, ++x)
            effectReference(b + i, x, y, out + i);
        return;
    }
}

// Adding 127 before the division rounds to nearest: base 100, effect 200 and weight 128 give 38427
// / 255 = 150. Weight 0 returns the base and 255 the effect.
uint8_t Compositor::blendReference(uint8_t base, uint8_t effect, uint8_t c)
{
    return static_cast<uint8_t>((base * (255 - c) + effect * c + 127) / 255);
}

// One weight serves all three channels of a pixel. The products add up to at most 255 * 255 =
// 65025, the range div255() covers, so the results equal those of blendReference().
void Compositor::blendRow(const uint8_t* base, const uint8_t* effect, const uint8_t* c, int n, uint8_t* out)
{
    for (int i = 0; i < n; ++i) {
        const unsigned w = c[i];
        const unsigned iw = 255 - w;
        const int j = 3 * i;
        out[j] = static_cast<uint8_t>(div255(base[j] * iw + effect[j] * w));
        out[j + 1] = static_cast<uint8_t>(div255(base[j + 1] * iw + effect[j + 1] * w));
        out[j + 2] = static_cast<uint8_t>(div255(base[j + 2] * iw + effect[j + 2] * w));
    }
}

void Compositor::blendRowConstant(const uint8_t* base, const uint8_t* effect, uint8_t c, int n, uint8_t* out)
{
    const int count = 3 * n;
    // At full weight the base drops out. memcpy requires that out and effect do not overlap.
    if (c == 255) {
        std::memcpy(out, effect, size_t(count));
        return;
    }
    // 16-bit lanes: base * (255 - c) + effect * c + 128 stays below 65536, so
    // the compiler can blend many bytes per instruction.
    const uint16_t w = c;
    const uint16_t iw = static_cast<uint16_t>(255 - c);
    for (int j = 0; j < count; ++j) {
        // The largest value is 65025 + 128 = 65153, which fits in 16 bits. The rounding 128 is
        // already included here, so the next line is the rest of div255().
        const uint16_t v = static_cast<uint16_t>(base[j] * iw + effect[j] * w + 128);
        out[j] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
    }
}
