#include "imaging/TIEFrameBlender.h"

#include "imaging/TIEBlender.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The kernels are plain loops written so that the compiler vectorises them; on x86 each
// is built twice, for AVX2 and for the baseline, and the loader picks one.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define IE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define IE_KERNEL
#endif

namespace {

constexpr std::uint32_t Opaque = 0xFF000000u;

IE_KERNEL void expand24(const std::uint8_t* __restrict src, std::uint32_t* __restrict dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = Opaque | std::uint32_t(src[3 * i]) | std::uint32_t(src[3 * i + 1]) << 8 |
                 std::uint32_t(src[3 * i + 2]) << 16;
}

// bottom + round((top - bottom) x a / 255) per byte, exactly as TIEBlender rounds it, in
// 16-bit arithmetic: the rise and the fall are computed apart so that nothing is signed.
inline std::uint8_t lerpByte(std::uint8_t f, std::uint8_t t, unsigned a) {
    const std::uint16_t up = std::uint16_t(std::uint16_t((t > f ? t - f : 0) * a) + 128);
    const std::uint16_t down = std::uint16_t(std::uint16_t((f > t ? f - t : 0) * a) + 127);
    return std::uint8_t(f + (std::uint16_t(up + (up >> 8)) >> 8) - (std::uint16_t(down + (down >> 8)) >> 8));
}

IE_KERNEL void lerpConstant(std::uint8_t* __restrict bottom, const std::uint8_t* __restrict top, int a, int bytes) {
    for (int i = 0; i < bytes; ++i) bottom[i] = lerpByte(bottom[i], top[i], unsigned(a));
}

IE_KERNEL void lerpPerByte(std::uint8_t* __restrict bottom, const std::uint8_t* __restrict top,
                           const std::uint8_t* __restrict a, int bytes) {
    for (int i = 0; i < bytes; ++i) bottom[i] = lerpByte(bottom[i], top[i], a[i]);
}

// The effective alpha of each pixel spread over its four bytes.
IE_KERNEL void spreadAlpha(const std::uint8_t* __restrict alpha, int weight, std::uint32_t* __restrict out, int n) {
    if (weight >= 255) {
        for (int i = 0; i < n; ++i) out[i] = std::uint32_t(alpha[i]) * 0x01010101u;
    } else {
        for (int i = 0; i < n; ++i) {
            const std::uint16_t v = std::uint16_t(std::uint16_t(alpha[i] * weight) + 128);
            out[i] = std::uint32_t(std::uint16_t(v + (v >> 8)) >> 8) * 0x01010101u;
        }
    }
}

inline std::uint8_t mulByte(std::uint8_t a, std::uint8_t b) {
    const std::uint16_t v = std::uint16_t(std::uint16_t(a * b) + 128);
    return std::uint8_t(std::uint16_t(v + (v >> 8)) >> 8);
}

IE_KERNEL void opMul(std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int bytes) {
    for (int i = 0; i < bytes; ++i) top[i] = mulByte(top[i], bottom[i]);
}

// The same two written straight into the bottom, for a layer that fully covers.
IE_KERNEL void opMulInto(std::uint8_t* __restrict bottom, const std::uint8_t* __restrict top, int bytes) {
    for (int i = 0; i < bytes; ++i) bottom[i] = mulByte(top[i], bottom[i]);
}

IE_KERNEL void opScreenInto(std::uint8_t* __restrict bottom, const std::uint8_t* __restrict top, int bytes) {
    for (int i = 0; i < bytes; ++i)
        bottom[i] = std::uint8_t(255 - mulByte(std::uint8_t(255 - top[i]), std::uint8_t(255 - bottom[i])));
}

IE_KERNEL void opScreen(std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int bytes) {
    for (int i = 0; i < bytes; ++i) top[i] = std::uint8_t(255 - mulByte(std::uint8_t(255 - top[i]), std::uint8_t(255 - bottom[i])));
}

IE_KERNEL void opAdd(std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int bytes) {
    for (int i = 0; i < bytes; ++i) top[i] = std::uint8_t(std::min(top[i] + bottom[i], 255));
}

IE_KERNEL void opSub(std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int bytes) {
    for (int i = 0; i < bytes; ++i) top[i] = std::uint8_t(std::max(bottom[i] - top[i], 0));
}

IE_KERNEL void opMax(std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int bytes) {
    for (int i = 0; i < bytes; ++i) top[i] = std::max(top[i], bottom[i]);
}

IE_KERNEL void opMin(std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int bytes) {
    for (int i = 0; i < bytes; ++i) top[i] = std::min(top[i], bottom[i]);
}

IE_KERNEL void opAverage(std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, int bytes) {
    for (int i = 0; i < bytes; ++i) top[i] = std::uint8_t((top[i] + bottom[i]) >> 1);
}

IE_KERNEL void setOpaque(std::uint32_t* p, int n) {
    for (int i = 0; i < n; ++i) p[i] |= Opaque;
}

// op(top, bottom) into top, four bytes a pixel; the fourth byte ends up 255.
void applyOperation(TIERenderOperation op, std::uint32_t* top, const std::uint32_t* bottom, int n, int row) {
    auto* t = reinterpret_cast<std::uint8_t*>(top);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bottom);
    const int bytes = n * 4;
    switch (op) {
    case ielNormal: return;
    case ielMul: opMul(t, b, bytes); return;  // 255 x 255 stays 255
    case ielScreen: opScreen(t, b, bytes); return;
    case ielAdd: opAdd(t, b, bytes); return;
    case ielMAX: opMax(t, b, bytes); return;
    case ielMIN: opMin(t, b, bytes); return;
    case ielAverage: opAverage(t, b, bytes); return;
    case ielSub: opSub(t, b, bytes); break;
    default:
        if (TIEBlender::IsSeparable(op)) {
            const std::uint8_t* table = TIEBlender::SeparableTable(op);
            for (int i = 0; i < n; ++i, t += 4, b += 4) {
                t[0] = table[t[0] * 256 + b[0]];
                t[1] = table[t[1] * 256 + b[1]];
                t[2] = table[t[2] * 256 + b[2]];
            }
        } else {
            for (int i = 0; i < n; ++i, t += 4, b += 4) {
                std::uint8_t out[3];
                TIEBlender::BlendPixel(op, t, b, out, row);
                t[0] = out[0]; t[1] = out[1]; t[2] = out[2];
            }
        }
        break;
    }
    setOpaque(top, n);
}

}  // namespace

void TIEFrameBlender::Expand24(const std::uint8_t* src, std::uint32_t* dst, int n) {
    if (n > 0) expand24(src, dst, n);
}

void TIEFrameBlender::Expand24Indexed(const std::uint8_t* srcRow, int srcWidth, const int* index, std::uint32_t* dst,
                                      int n) {
    // A four-byte load per pixel, except for the row's last pixel, whose fourth byte may
    // lie past the bitmap's memory.
    const int last = srcWidth - 1;
    for (int i = 0; i < n; ++i) {
        const int x = index[i];
        const std::uint8_t* p = srcRow + x * 3;
        if (x < last) {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            dst[i] = Opaque | (v & 0x00FFFFFFu);
        } else {
            dst[i] = Opaque | std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        }
    }
}

void TIEFrameBlender::ExpandGrey(const std::uint8_t* srcRow, const int* indexOrNull, std::uint32_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = Opaque | std::uint32_t(srcRow[indexOrNull ? indexOrNull[i] : i]) * 0x010101u;
}

void TIEFrameBlender::BlendRow(TIERenderOperation op, std::uint32_t* top, const std::uint8_t* alphaOrNull, int weight,
                               std::uint32_t* bottom, int n, int row) {
    if (weight <= 0 || n <= 0) return;
    weight = std::min(weight, 255);
    if (op < 0 || op >= RenderOperationCount) op = ielNormal;
    auto* b = reinterpret_cast<std::uint8_t*>(bottom);
    const auto* t = reinterpret_cast<const std::uint8_t*>(top);
    if (!alphaOrNull && weight == 255 && (op == ielMul || op == ielScreen)) {
        if (op == ielMul) opMulInto(b, t, n * 4);
        else opScreenInto(b, t, n * 4);
        return;
    }
    applyOperation(op, top, bottom, n, row);
    if (alphaOrNull) {
        thread_local std::vector<std::uint32_t> spread;
        if (spread.size() < std::size_t(n)) spread.resize(std::size_t(n));
        spreadAlpha(alphaOrNull, weight, spread.data(), n);
        lerpPerByte(b, t, reinterpret_cast<const std::uint8_t*>(spread.data()), n * 4);
    } else if (weight == 255) {
        std::memcpy(bottom, top, std::size_t(n) * 4);
    } else {
        lerpConstant(b, t, weight, n * 4);
    }
}
