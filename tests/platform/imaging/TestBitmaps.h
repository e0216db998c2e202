#pragma once
// Test pictures for the compositor and view tests: a seeded pattern, random colour or grey
// bytes, and random alpha with whole runs of 0 and 255 as well as values between.
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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

inline TIEBitmap pattern(int w, int h, int seed) {
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = std::uint8_t(x * 7 + seed);
            p[1] = std::uint8_t(y * 5 + seed * 3);
            p[2] = std::uint8_t((x ^ y) + seed);
        }
    }
    return b;
}

// Layers of random pixels owned by a test, listed in the order they are added.
struct RandomLayers {
    explicit RandomLayers(unsigned seed) : rng(seed) {}
    TIELayer* add(int w, int h, TIEPixelFormat f, int x, int y) {
        owned.push_back(std::make_unique<TIELayer>(nullptr));
        TIELayer& l = *owned.back();
        l.Bitmap()->Allocate(w, h, f);
        fillRandom(*l.Bitmap(), rng);
        l.PosX = x;
        l.PosY = y;
        list.push_back(&l);
        return &l;
    }
    std::mt19937 rng;
    std::vector<std::unique_ptr<TIELayer>> owned;
    std::vector<const TIELayer*> list;
};
