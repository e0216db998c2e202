#pragma once
// Random test pictures for the compositor tests: colour or grey bytes, and alpha with whole
// runs of 0 and 255 as well as values between.
#include "imaging/TIEBitmap.h"

#include <cstdint>
#include <random>

inline void fillRandom(TIEBitmap& b, std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, 255);
    const int bpp = b.PixelFormat() == ie8g ? 1 : 3;
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width() * bpp; ++x) p[x] = std::uint8_t(d(rng));
    }
}

inline void fillAlpha(TIEBitmap& a, std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, 255), kind(0, 3);
    for (int y = 0; y < a.Height(); ++y) {
        std::uint8_t* p = a.ScanLine(y);
        for (int x = 0; x < a.Width(); ++x) {
            const int k = kind(rng);
            p[x] = std::uint8_t(k == 0 ? 0 : k == 1 ? 255 : d(rng));
        }
    }
}
