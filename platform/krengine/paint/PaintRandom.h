#pragma once

#include <cstdint>

// A small, fast generator for the random parts of strokes (speck positions,
// colour jitter, random palette picks). Seeded per stroke, so one stroke always
// draws the same way for the same seed, which the tests rely on.
class PaintRandom {
public:
    explicit PaintRandom(uint64_t seed = 0x853C49E6748FEA9Bull) { reseed(seed); }

    void reseed(uint64_t seed) { m_state = seed ? seed : 0x9E3779B97F4A7C15ull; }

    uint32_t next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return static_cast<uint32_t>((m_state * 0x2545F4914F6CDD1Dull) >> 32);
    }

    // Uniform in [0, 1).
    double unit() { return next() * (1.0 / 4294967296.0); }
    // Uniform in [-1, 1).
    double signedUnit() { return unit() * 2.0 - 1.0; }
    // Uniform integer in [0, n), n > 0.
    int below(int n) { return n > 0 ? static_cast<int>(unit() * n) : 0; }
    // Uniform integer in [-range, range].
    int within(int range) { return range > 0 ? below(2 * range + 1) - range : 0; }

private:
    uint64_t m_state;
};
