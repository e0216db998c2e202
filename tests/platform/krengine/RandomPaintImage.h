#pragma once
// A 24-bit image with alpha, rows top to bottom, filled with random bytes, and
// the paint target a painter draws through: front over back, back as base and
// operand. With ties, one byte in five is the same value, so comparisons meet
// equal neighbours.
#include "../paint/PaintTarget.h"

#include <cstdint>
#include <random>
#include <vector>

struct RandomPaintImage {
    int w, h;
    std::vector<uint8_t> front, back, frontA, backA;
    RandomPaintImage(int width, int height, unsigned seed, bool ties = false) : w(width), h(height)
    {
        std::mt19937 rng(seed);
        back.resize(size_t(w) * h * 3);
        backA.resize(size_t(w) * h);
        for (auto& v : back)
            v = static_cast<uint8_t>(ties && rng() % 5 == 0 ? 0x34 : rng());
        for (auto& v : backA)
            v = static_cast<uint8_t>(rng());
        front = back;
        frontA = backA;
    }
    PaintTarget target(bool alpha)
    {
        PaintTarget t;
        t.width = w;
        t.height = h;
        t.frontTop = front.data();
        t.frontStride = 3L * w;
        t.baseTop = back.data();
        t.baseStride = 3L * w;
        t.operandTop = back.data();
        t.operandStride = 3L * w;
        if (alpha) {
            t.frontAlphaTop = frontA.data();
            t.frontAlphaStride = w;
            t.baseAlphaTop = backA.data();
            t.baseAlphaStride = w;
        }
        return t;
    }
};
