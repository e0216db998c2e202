#include "imaging/TIEFrameBlender.h"

#include "imaging/TIEBlender.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define IE_X86_KERNELS 1
#endif

// The kernels are plain loops written so that the compiler vectorises them; on x86 each
// is built twice, for AVX2 and for the baseline, and the loader picks one. The hottest
// have hand-written x86 twins further down.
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

// Multiply and screen written straight into the bottom, for a layer that fully covers.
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

#ifdef IE_X86_KERNELS
// Hand-written twins of the hot loops above, for what compilers do poorly: taking 24-bit
// pixels apart (one byte shuffle per four pixels) and the 16-bit rounding of the lerp.
// Picked at run time by what the processor has; the loops above stay for the others.

__attribute__((target("ssse3"))) void expand24Ssse3(const std::uint8_t* src, std::uint32_t* dst, int n) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(Opaque));
    int i = 0;
    for (; i + 16 <= n; i += 16, src += 48, dst += 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i p0 = _mm_shuffle_epi8(v0, spread);
        const __m128i p1 = _mm_shuffle_epi8(_mm_alignr_epi8(v1, v0, 12), spread);
        const __m128i p2 = _mm_shuffle_epi8(_mm_alignr_epi8(v2, v1, 8), spread);
        const __m128i p3 = _mm_shuffle_epi8(_mm_srli_si128(v2, 4), spread);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(p0, opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_or_si128(p1, opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_or_si128(p2, opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm_or_si128(p3, opaque));
    }
    for (; i < n; ++i, src += 3) *dst++ = Opaque | std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 | std::uint32_t(src[2]) << 16;
}

// Pixels picked by index from a 24-bit row, eight at a time with one gather of four-byte
// loads. It stops before a group that names pixel `last` or beyond (the row's last pixel's
// fourth byte may lie past the bitmap) and returns how many it did.
__attribute__((target("avx2"))) int expand24IndexedAvx2(const std::uint8_t* srcRow, const int* index, int last,
                                                        std::uint32_t* dst, int n) {
    const __m256i three = _mm256_set1_epi32(3), limit = _mm256_set1_epi32(last);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), opaque = _mm256_set1_epi32(int(Opaque));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(limit, x)) != -1) break;  // some x >= last
        const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(srcRow), _mm256_mullo_epi32(x, three), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_and_si256(v, colour), opaque));
    }
    return i;
}

// round(v / 255) of 16-bit lanes, with bias 128 (or 127 for the falling side of the lerp).
// (v + (v >> 8)) >> 8 of a 16-bit v is floor(v x 257 / 65536), one high multiply.
__attribute__((target("avx2"))) inline __m256i div255Avx2(__m256i v, __m256i bias) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(v, bias), _mm256_set1_epi16(257));
}

// 32 bytes of lerpByte with the weights in a (16-bit lanes, low and high halves).
__attribute__((target("avx2"))) inline __m256i lerp32Avx2(__m256i f, __m256i t, __m256i aLo, __m256i aHi) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i b128 = _mm256_set1_epi16(128), b127 = _mm256_set1_epi16(127);
    const __m256i rise = _mm256_subs_epu8(t, f), fall = _mm256_subs_epu8(f, t);
    const __m256i upLo = div255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(rise, zero), aLo), b128);
    const __m256i upHi = div255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(rise, zero), aHi), b128);
    const __m256i dnLo = div255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(fall, zero), aLo), b127);
    const __m256i dnHi = div255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(fall, zero), aHi), b127);
    return _mm256_sub_epi8(_mm256_add_epi8(f, _mm256_packus_epi16(upLo, upHi)), _mm256_packus_epi16(dnLo, dnHi));
}

__attribute__((target("avx2"))) void lerpConstantAvx2(std::uint8_t* bottom, const std::uint8_t* top, int a, int bytes) {
    const __m256i w = _mm256_set1_epi16(std::int16_t(a));
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + i), lerp32Avx2(f, t, w, w));
    }
    for (; i < bytes; ++i) bottom[i] = lerpByte(bottom[i], top[i], unsigned(a));
}

__attribute__((target("avx2"))) void lerpPerByteAvx2(std::uint8_t* bottom, const std::uint8_t* top,
                                                     const std::uint8_t* a, int bytes) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + i),
                            lerp32Avx2(f, t, _mm256_unpacklo_epi8(w, zero), _mm256_unpackhi_epi8(w, zero)));
    }
    for (; i < bytes; ++i) bottom[i] = lerpByte(bottom[i], top[i], a[i]);
}

// inout = round(inout x other / 255); multiplying is symmetric, so this serves both the
// in-place top and the straight-into-bottom case.
__attribute__((target("avx2"))) void mulAvx2(std::uint8_t* inout, const std::uint8_t* other, int bytes) {
    const __m256i zero = _mm256_setzero_si256(), b128 = _mm256_set1_epi16(128);
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inout + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + i));
        const __m256i lo = div255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero)), b128);
        const __m256i hi = div255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero)), b128);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(inout + i), _mm256_packus_epi16(lo, hi));
    }
    for (; i < bytes; ++i) inout[i] = mulByte(inout[i], other[i]);
}

// Eight 24-bit pixels (exactly 24 bytes read) as frame pixels.
__attribute__((target("avx2"))) inline __m256i load8Pixels24Avx2(const std::uint8_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), _mm_alignr_epi8(hi, lo, 12), 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                            5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_or_si256(_mm256_shuffle_epi8(v, spread), _mm256_set1_epi32(int(Opaque)));
}

// round(x x y / 255) per byte, as mulByte.
__attribute__((target("avx2"))) inline __m256i mul32Avx2(__m256i x, __m256i y) {
    const __m256i zero = _mm256_setzero_si256(), b128 = _mm256_set1_epi16(128);
    const __m256i lo = div255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero)), b128);
    const __m256i hi = div255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero)), b128);
    return _mm256_packus_epi16(lo, hi);
}

// What the fused kernel does with each group of pixels: the top over the bottom at the
// layer's weight or per-pixel alpha, or the product of the two (alone at full weight, else
// itself put over the bottom at the weight or alpha, as BlendRow does it).
enum class Fused { Lerp, LerpAlpha, Mul, MulLerp, MulLerpAlpha };

constexpr bool withAlpha(Fused k) { return k == Fused::LerpAlpha || k == Fused::MulLerpAlpha; }
constexpr bool multiplied(Fused k) { return k == Fused::Mul || k == Fused::MulLerp || k == Fused::MulLerpAlpha; }

// Eight alpha values as the effective alpha of each pixel spread over its four bytes,
// as spreadAlpha makes them; null when all eight are 0 (the bottom stays as it is).
__attribute__((target("avx2"))) inline bool alpha8Avx2(const std::uint8_t* alpha, int weight, __m256i& spread) {
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha));
    if (_mm_cvtsi128_si64(a) == 0) return false;
    if (weight < 255) {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_cvtepu8_epi16(a), _mm_set1_epi16(std::int16_t(weight))),
                                        _mm_set1_epi16(128));
        a = _mm_packus_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(257)), _mm_setzero_si128());
    }
    const __m256i quad = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4, 8,
                                          8, 8, 8, 12, 12, 12, 12);
    spread = _mm256_shuffle_epi8(_mm256_cvtepu8_epi32(a), quad);
    return true;
}

// Expansion and blend in one pass, eight pixels at a time; returns how many pixels it did
// (the rest is left to the caller). An indexed row stops before a group that names pixel
// last or beyond, as expand24IndexedAvx2.
template <Fused kind>
__attribute__((target("avx2"))) int blend24Avx2(const std::uint8_t* src, const int* index, int last,
                                                 const std::uint8_t* alpha, int weight, std::uint32_t* bottom, int n) {
    const __m256i zero = _mm256_setzero_si256(), w = _mm256_set1_epi16(std::int16_t(weight));
    const __m256i three = _mm256_set1_epi32(3), limit = _mm256_set1_epi32(last);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), opaque = _mm256_set1_epi32(int(Opaque));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i a = zero;
        if constexpr (withAlpha(kind)) {
            if (!alpha8Avx2(alpha + i, weight, a)) continue;
        }
        __m256i t;
        if (index) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
            if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(limit, x)) != -1) break;
            const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), _mm256_mullo_epi32(x, three), 1);
            t = _mm256_or_si256(_mm256_and_si256(v, colour), opaque);
        } else {
            t = load8Pixels24Avx2(src + 3 * i);
        }
        auto* out = reinterpret_cast<__m256i*>(bottom + i);
        const __m256i f = _mm256_loadu_si256(out);
        if constexpr (multiplied(kind)) t = mul32Avx2(f, t);
        if constexpr (kind == Fused::Mul) _mm256_storeu_si256(out, t);
        else if constexpr (!withAlpha(kind)) _mm256_storeu_si256(out, lerp32Avx2(f, t, w, w));
        else _mm256_storeu_si256(out, lerp32Avx2(f, t, _mm256_unpacklo_epi8(a, zero), _mm256_unpackhi_epi8(a, zero)));
    }
    return i;
}

// GCC 12's AVX-512 headers start some results from an undefined register and warn about it.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define IE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

IE_AVX512 inline __m512i div255Avx512(__m512i v, __m512i bias) {
    return _mm512_mulhi_epu16(_mm512_add_epi16(v, bias), _mm512_set1_epi16(257));
}

IE_AVX512 inline __m512i lerp64Avx512(__m512i f, __m512i t, __m512i aLo, __m512i aHi) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i b128 = _mm512_set1_epi16(128), b127 = _mm512_set1_epi16(127);
    const __m512i rise = _mm512_subs_epu8(t, f), fall = _mm512_subs_epu8(f, t);
    const __m512i upLo = div255Avx512(_mm512_mullo_epi16(_mm512_unpacklo_epi8(rise, zero), aLo), b128);
    const __m512i upHi = div255Avx512(_mm512_mullo_epi16(_mm512_unpackhi_epi8(rise, zero), aHi), b128);
    const __m512i dnLo = div255Avx512(_mm512_mullo_epi16(_mm512_unpacklo_epi8(fall, zero), aLo), b127);
    const __m512i dnHi = div255Avx512(_mm512_mullo_epi16(_mm512_unpackhi_epi8(fall, zero), aHi), b127);
    return _mm512_sub_epi8(_mm512_add_epi8(f, _mm512_packus_epi16(upLo, upHi)), _mm512_packus_epi16(dnLo, dnHi));
}

IE_AVX512 inline __m512i mul64Avx512(__m512i x, __m512i y) {
    const __m512i zero = _mm512_setzero_si512(), b128 = _mm512_set1_epi16(128);
    const __m512i lo = div255Avx512(_mm512_mullo_epi16(_mm512_unpacklo_epi8(x, zero), _mm512_unpacklo_epi8(y, zero)), b128);
    const __m512i hi = div255Avx512(_mm512_mullo_epi16(_mm512_unpackhi_epi8(x, zero), _mm512_unpackhi_epi8(y, zero)), b128);
    return _mm512_packus_epi16(lo, hi);
}

// Byte 4i + c of sixteen frame pixels comes from byte 3i + c of 48 source bytes.
IE_AVX512 inline __m512i spread24Avx512() {
    alignas(64) std::uint8_t order[64];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) order[4 * i + c] = std::uint8_t(c < 3 ? 3 * i + c : 0);
    return _mm512_load_si512(order);
}

// Each pixel's top byte over all four of its bytes.
IE_AVX512 inline __m512i alphaOverPixelAvx512() {
    return _mm512_set_epi8(15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3, 15, 15, 15, 15, 11, 11, 11, 11, 7, 7,
                           7, 7, 3, 3, 3, 3, 15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3, 15, 15, 15, 15, 11,
                           11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3);
}

// Sixteen 24-bit pixels as frame pixels (the first m of them when not whole, read under a
// mask, never past them).
template <bool whole>
IE_AVX512 inline __m512i runTopAvx512(const std::uint8_t* src, int m, __m512i spread) {
    const __mmask64 bytes = whole ? 0xFFFFFFFFFFFFull : (1ull << (3 * m)) - 1;
    return _mm512_or_si512(_mm512_permutexvar_epi8(spread, _mm512_maskz_loadu_epi8(bytes, src)),
                           _mm512_set1_epi32(int(Opaque)));
}

// Sixteen alpha values (the first m when not whole, read under a mask) at the layer's
// weight; false when all are 0 (the bottom then stays).
template <bool whole>
IE_AVX512 inline bool weightedAlphaAvx512(const std::uint8_t* alpha, int weight, int m, __m128i& a16) {
    a16 = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha))
                : _mm512_castsi512_si128(_mm512_maskz_loadu_epi8((1ull << m) - 1, alpha));
    if (_mm_testz_si128(a16, a16)) return false;
    if (weight < 255) {
        const __m256i v = _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_cvtepu8_epi16(a16), _mm256_set1_epi16(std::int16_t(weight))),
            _mm256_set1_epi16(128));
        const __m256i q = _mm256_mulhi_epu16(v, _mm256_set1_epi16(257));
        a16 = _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    }
    return true;
}

// The same, each over its pixel's four bytes, as blend24Avx512 makes them.
template <bool whole>
IE_AVX512 inline bool runAlphaAvx512(const std::uint8_t* alpha, int weight, int m, __m512i quad, __m512i& spread) {
    __m128i a16;
    if (!weightedAlphaAvx512<whole>(alpha, weight, m, a16)) return false;
    spread = _mm512_shuffle_epi8(_mm512_slli_epi32(_mm512_cvtepu8_epi32(a16), 24), quad);
    return true;
}

// Sixty-four alpha values at the layer's weight, in order: weightedAlphaAvx512's values
// for four groups at once.
IE_AVX512 inline __m512i weighted64Avx512(__m512i a, int weight) {
    if (weight >= 255) return a;
    const __m512i w = _mm512_set1_epi16(std::int16_t(weight)), bias = _mm512_set1_epi16(128);
    const __m512i m = _mm512_set1_epi16(257);
    const __m512i lo = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(a)), w), bias), m);
    const __m512i hi = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(a, 1)), w), bias), m);
    // The pack interleaves the halves by 128-bit lanes: eight values of lo, eight of hi, ...
    return _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), _mm512_packus_epi16(lo, hi));
}

IE_AVX512 inline __m512i wideOrderAvx512(int half, bool alpha);

// The one-pass kernel sixteen pixels at a time, for rows whose pixels lie side by side:
// the same arithmetic as blend24Avx2 in wider registers (unpacking and packing go by
// 128-bit lanes in both, so every byte meets the same operands). Returns how many pixels
// it did.
template <Fused kind>
IE_AVX512 int blend24Avx512(const std::uint8_t* src, const std::uint8_t* alpha, int weight, std::uint32_t* bottom,
                            int n) {
    const __m512i zero = _mm512_setzero_si512(), w = _mm512_set1_epi16(std::int16_t(weight));
    const __m512i spread = spread24Avx512(), quad = alphaOverPixelAvx512();
    int i = 0;
    if constexpr (withAlpha(kind)) {
        // Sixty-four pixels a step: their alpha values are weighted together, and each
        // pixel's goes straight into the 16-bit lanes the lerp takes (those its spread
        // alpha gives unpacked), without being spread first.
        constexpr __mmask64 lowBytes = 0x5555555555555555ull;
        const __m512i lo0 = wideOrderAvx512(0, true), hi0 = wideOrderAvx512(1, true);
        __m512i orderLo[4], orderHi[4];
        for (int u = 0; u < 4; ++u) {
            orderLo[u] = _mm512_add_epi8(lo0, _mm512_set1_epi8(char(16 * u)));
            orderHi[u] = _mm512_add_epi8(hi0, _mm512_set1_epi8(char(16 * u)));
        }
        for (; i + 64 <= n; i += 64) {
            const __m512i raw = _mm512_loadu_si512(alpha + i);
            const __mmask64 shown = _mm512_test_epi8_mask(raw, raw);
            if (shown == 0) continue;
            const __m512i a64 = weighted64Avx512(raw, weight);
            for (int u = 0; u < 4; ++u) {
                // A group whose alpha values are all 0 stays as it is.
                if (((shown >> (16 * u)) & 0xFFFF) == 0) continue;
                __m512i t = runTopAvx512<true>(src + 3 * (i + 16 * u), 16, spread);
                auto* out = reinterpret_cast<__m512i*>(bottom + i + 16 * u);
                const __m512i f = _mm512_loadu_si512(out);
                if constexpr (multiplied(kind)) t = mul64Avx512(f, t);
                _mm512_storeu_si512(out, lerp64Avx512(f, t, _mm512_maskz_permutexvar_epi8(lowBytes, orderLo[u], a64),
                                                      _mm512_maskz_permutexvar_epi8(lowBytes, orderHi[u], a64)));
            }
        }
    }
    for (; i + 16 <= n; i += 16) {
        __m512i a = zero;
        if constexpr (withAlpha(kind))
            if (!runAlphaAvx512<true>(alpha + i, weight, 16, quad, a)) continue;
        __m512i t = runTopAvx512<true>(src + 3 * i, 16, spread);
        auto* out = reinterpret_cast<__m512i*>(bottom + i);
        const __m512i f = _mm512_loadu_si512(out);
        if constexpr (multiplied(kind)) t = mul64Avx512(f, t);
        if constexpr (kind == Fused::Mul) _mm512_storeu_si512(out, t);
        else if constexpr (!withAlpha(kind)) _mm512_storeu_si512(out, lerp64Avx512(f, t, w, w));
        else _mm512_storeu_si512(out, lerp64Avx512(f, t, _mm512_unpacklo_epi8(a, zero), _mm512_unpackhi_epi8(a, zero)));
    }
    return i;
}

// expand24 sixteen pixels at a time: one byte permute of 48 source bytes (read exactly,
// never past them) per 64 frame bytes.
IE_AVX512 void expand24Avx512(const std::uint8_t* src, std::uint32_t* dst, int n) {
    const __m512i spread = spread24Avx512();
    int i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(dst + i, runTopAvx512<true>(src + 3 * i, 16, spread));
    expand24Ssse3(src + 3 * i, dst + i, n - i);
}

// One layer of a run as the run kernel takes it: the top replacing the bottom, or one of
// the fused kinds, and where its next row lies (asked for from the caches as the run goes).
struct RunStep {
    bool covers;
    Fused kind;
    int weight;
    const std::uint8_t* src;
    const std::uint8_t* alpha;
    const std::uint8_t* ahead;
    const std::uint8_t* aheadAlpha;
};

// The run keeps each group of sixteen pixels as 16-bit values from the first layer to the
// last (two registers: the bytes unpackhi/unpacklo would give, in their order), so that no
// layer unpacks the bottom or packs its result: every value stays within 0..255, and the
// bytes are those blend24Avx512 gives layer after layer. The top's
// pixels go from their 24-bit bytes straight into 16-bit lanes in one permute each half,
// the fourth byte of each pixel 255 as runTopAvx512 makes it.
struct Wide {
    __m512i lo, hi;
};

// Where each 16-bit lane of a half (lo: 0, hi: 1) of sixteen frame pixels comes from, for
// a byte permute: its low byte names a byte of the 24-bit pixels (or, for alpha, the
// pixel's alpha byte, over all four of its lanes), its high byte is left zero. Frame byte
// 16k + 8 x half + i (128-bit lane k of four, i of eight) lies in word 8k + i.
IE_AVX512 inline __m512i wideOrderAvx512(int half, bool alpha) {
    alignas(64) std::uint8_t order[64];
    for (int w = 0; w < 32; ++w) {
        const int frameByte = 16 * (w / 8) + 8 * half + w % 8, pixel = frameByte / 4, c = frameByte % 4;
        order[2 * w] = std::uint8_t(alpha ? pixel : c < 3 ? 3 * pixel + c : 0);
        order[2 * w + 1] = 0;
    }
    return _mm512_load_si512(order);
}

// The low byte of each lane that carries a colour (not a pixel's fourth byte).
constexpr __mmask64 ColourBytes = 0x1515151515151515ull;
constexpr __mmask64 LowBytes = 0x5555555555555555ull;

struct WideOrders {
    __m512i topLo, topHi, alphaLo, alphaHi, fourth;
};

IE_AVX512 inline WideOrders wideOrdersAvx512() {
    // A pixel's fourth byte (lane 3 of every four) as 255.
    return {wideOrderAvx512(0, false), wideOrderAvx512(1, false), wideOrderAvx512(0, true), wideOrderAvx512(1, true),
            _mm512_set1_epi64(std::int64_t(0x00FF000000000000ull))};
}

// Sixteen 24-bit pixels (the first m when not whole, read under a mask, never past them) in
// 16-bit lanes, as runTopAvx512's bytes unpacked.
template <bool whole>
IE_AVX512 inline Wide wideTopAvx512(const std::uint8_t* src, int m, const WideOrders& o) {
    const __mmask64 bytes = whole ? 0xFFFFFFFFFFFFull : (1ull << (3 * m)) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(bytes, src);
    return {_mm512_mask_permutexvar_epi8(o.fourth, ColourBytes, o.topLo, v),
            _mm512_mask_permutexvar_epi8(o.fourth, ColourBytes, o.topHi, v)};
}

// Sixteen alpha values (m when not whole) at the layer's weight, each over its pixel's four
// lanes, as runAlphaAvx512 spreads them unpacked; false when all are 0 (the bottom then
// stays).
template <bool whole>
IE_AVX512 inline bool wideAlphaAvx512(const std::uint8_t* alpha, int weight, int m, const WideOrders& o, Wide& a) {
    __m128i a16;
    if (!weightedAlphaAvx512<whole>(alpha, weight, m, a16)) return false;
    const __m512i v = _mm512_castsi128_si512(a16);
    a = {_mm512_maskz_permutexvar_epi8(LowBytes, o.alphaLo, v), _mm512_maskz_permutexvar_epi8(LowBytes, o.alphaHi, v)};
    return true;
}

// round(f x t / 255) of 16-bit lanes, as mulByte.
IE_AVX512 inline __m512i wideMulAvx512(__m512i f, __m512i t) {
    return _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(f, t), _mm512_set1_epi16(128)),
                              _mm512_set1_epi16(257));
}

// lerpByte of 16-bit lanes: f x (255 - a) + t x a divided by 255 in one high multiply,
// rounded as the rise and the fall are there (half up on the way up, down on the way down:
// one more where f > t). b is 255 - a.
IE_AVX512 inline __m512i wideLerpAvx512(__m512i f, __m512i t, __m512i a, __m512i b) {
    __m512i v = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(f, b), _mm512_mullo_epi16(t, a)),
                                 _mm512_set1_epi16(128));
    v = _mm512_mask_add_epi16(v, _mm512_cmpgt_epu16_mask(f, t), v, _mm512_set1_epi16(1));
    return _mm512_mulhi_epu16(v, _mm512_set1_epi16(257));
}

// One fused layer over sixteen pixels of the bottom f: blend24Avx512's bytes. w is the
// weight and rest 255 less it (16-bit lanes); a the alpha of each pixel over its lanes.
template <Fused kind>
IE_AVX512 inline Wide wideBlendAvx512(const Wide& f, Wide t, const Wide& a, __m512i w, __m512i rest) {
    if constexpr (multiplied(kind)) t = {wideMulAvx512(f.lo, t.lo), wideMulAvx512(f.hi, t.hi)};
    if constexpr (kind == Fused::Mul) {
        return t;
    } else if constexpr (!withAlpha(kind)) {
        return {wideLerpAvx512(f.lo, t.lo, w, rest), wideLerpAvx512(f.hi, t.hi, w, rest)};
    } else {
        const __m512i full = _mm512_set1_epi16(255);
        return {wideLerpAvx512(f.lo, t.lo, a.lo, _mm512_sub_epi16(full, a.lo)),
                wideLerpAvx512(f.hi, t.hi, a.hi, _mm512_sub_epi16(full, a.hi))};
    }
}

// groups x 16 pixels from pixel i on through every layer of the run in registers, the
// frame read (unless the first layer covers) and written once; each layer's next row at
// these pixels is asked for on the way. Not whole: one group of the first m pixels, read
// and written under masks.
template <int groups, bool whole, bool streamed = false>
IE_AVX512 inline void runGroupsAvx512(const RunStep* steps, int count, std::uint32_t* bottom, int i, int m,
                                      const WideOrders& o) {
    const __mmask16 pixels = whole ? __mmask16(0xFFFF) : __mmask16((1u << m) - 1);
    Wide f[groups];
    for (int u = 0; u < groups; ++u) {
        f[u] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
        if (!steps[0].covers) {
            const __m512i b = whole ? _mm512_loadu_si512(bottom + i + 16 * u) : _mm512_maskz_loadu_epi32(pixels, bottom + i);
            f[u] = {_mm512_unpacklo_epi8(b, _mm512_setzero_si512()), _mm512_unpackhi_epi8(b, _mm512_setzero_si512())};
        }
    }
    for (int k = 0; k < count; ++k) {
        const RunStep& step = steps[k];
        const std::uint8_t* src = step.src + 3 * i;
        const std::uint8_t* alpha = step.alpha ? step.alpha + i : nullptr;
        if (step.ahead) {
            // 48 bytes a group: every line of them, the last group's end included.
            for (int b = 0; b < 48 * groups; b += 64) _mm_prefetch(reinterpret_cast<const char*>(step.ahead + 3 * i + b), _MM_HINT_T0);
            if (groups < 4) _mm_prefetch(reinterpret_cast<const char*>(step.ahead + 3 * i + 48 * groups - 1), _MM_HINT_T0);
            if (step.aheadAlpha) _mm_prefetch(reinterpret_cast<const char*>(step.aheadAlpha + i), _MM_HINT_T0);
        }
        if (step.covers) {
            for (int u = 0; u < groups; ++u) f[u] = wideTopAvx512<whole>(src + 48 * u, m, o);
            continue;
        }
        const __m512i w = _mm512_set1_epi16(std::int16_t(step.weight));
        const __m512i rest = _mm512_set1_epi16(std::int16_t(255 - step.weight));
        Wide a{w, w};
        switch (step.kind) {
        case Fused::Lerp:
            for (int u = 0; u < groups; ++u)
                f[u] = wideBlendAvx512<Fused::Lerp>(f[u], wideTopAvx512<whole>(src + 48 * u, m, o), a, w, rest);
            break;
        case Fused::Mul:
            for (int u = 0; u < groups; ++u)
                f[u] = wideBlendAvx512<Fused::Mul>(f[u], wideTopAvx512<whole>(src + 48 * u, m, o), a, w, rest);
            break;
        case Fused::MulLerp:
            for (int u = 0; u < groups; ++u)
                f[u] = wideBlendAvx512<Fused::MulLerp>(f[u], wideTopAvx512<whole>(src + 48 * u, m, o), a, w, rest);
            break;
        case Fused::LerpAlpha:
            for (int u = 0; u < groups; ++u)
                if (wideAlphaAvx512<whole>(alpha + 16 * u, step.weight, m, o, a))
                    f[u] = wideBlendAvx512<Fused::LerpAlpha>(f[u], wideTopAvx512<whole>(src + 48 * u, m, o), a, w, rest);
            break;
        case Fused::MulLerpAlpha:
            for (int u = 0; u < groups; ++u)
                if (wideAlphaAvx512<whole>(alpha + 16 * u, step.weight, m, o, a))
                    f[u] = wideBlendAvx512<Fused::MulLerpAlpha>(f[u], wideTopAvx512<whole>(src + 48 * u, m, o), a, w, rest);
            break;
        }
    }
    for (int u = 0; u < groups; ++u) {
        const __m512i out = _mm512_packus_epi16(f[u].lo, f[u].hi);
        if (streamed) _mm512_stream_si512(reinterpret_cast<__m512i*>(bottom + i + 16 * u), out);
        else if (whole) _mm512_storeu_si512(bottom + i + 16 * u, out);
        else _mm512_mask_storeu_epi32(bottom + i, pixels, out);
    }
}

// The run over n pixels: four groups at a time (one pass of each layer's kind over them),
// then single groups, the last under masks. Streamed (where the first layer covers, so the
// bottom is not read): the pixels up to the first cache line edge of bottom and after the
// last one go with ordinary stores, the whole lines between past the caches.
IE_AVX512 void blendRunAvx512(const RunStep* steps, int count, std::uint32_t* bottom, int n, bool streamed) {
    const WideOrders o = wideOrdersAvx512();
    int i = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(bottom);
    if (streamed && steps[0].covers && (at & 3) == 0) {
        const int head = std::min(n, int((64 - (at & 63)) & 63) / 4);
        if (head > 0) runGroupsAvx512<1, false>(steps, count, bottom, 0, head, o);
        for (i = head; i + 64 <= n; i += 64) runGroupsAvx512<4, true, true>(steps, count, bottom, i, 16, o);
        for (; i + 16 <= n; i += 16) runGroupsAvx512<1, true, true>(steps, count, bottom, i, 16, o);
        if (i < n) runGroupsAvx512<1, false>(steps, count, bottom, i, n - i, o);
        return;
    }
    for (; i + 64 <= n; i += 64) runGroupsAvx512<4, true>(steps, count, bottom, i, 16, o);
    for (; i + 16 <= n; i += 16) runGroupsAvx512<1, true>(steps, count, bottom, i, 16, o);
    if (i < n) runGroupsAvx512<1, false>(steps, count, bottom, i, n - i, o);
}

// The run for processors with AVX2 but not the widest units: eight pixels a group, held in
// 16-bit lanes from the first layer to the last as the wide run holds them (lo: pixels 0,
// 1 and 4, 5, hi: 2, 3 and 6, 7, the layout unpacklo and unpackhi give), with the same
// arithmetic, so its bytes are the wide run's.
#define IE_AVX2 __attribute__((target("avx2")))

struct Wide2 {
    __m256i lo, hi;
};

// Eight 24-bit pixels (exactly 24 bytes read) in 16-bit lanes, each pixel's fourth lane 255.
IE_AVX2 inline Wide2 wideTopAvx2(const std::uint8_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    // Pixels 0-3 in the low 128 bits, 4-7 in the high ones, twelve bytes each.
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), _mm_alignr_epi8(hi, lo, 12), 1);
    const __m256i orderLo = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1, -1, 0, -1, 1, -1,
                                             2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1, -1);
    const __m256i orderHi = _mm256_setr_epi8(6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1, 6, -1, 7, -1,
                                             8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1);
    const __m256i fourth = _mm256_set1_epi64x(std::int64_t(0x00FF000000000000ull));
    return {_mm256_or_si256(_mm256_shuffle_epi8(v, orderLo), fourth),
            _mm256_or_si256(_mm256_shuffle_epi8(v, orderHi), fourth)};
}

// Eight alpha values at the layer's weight over their pixels' lanes, as alpha8Avx2 makes
// them; false when all are 0 (the bottom then stays).
IE_AVX2 inline bool wideAlphaAvx2(const std::uint8_t* alpha, int weight, Wide2& a) {
    __m256i spread;
    if (!alpha8Avx2(alpha, weight, spread)) return false;
    // alpha8Avx2 leaves each pixel's alpha over its four bytes: unpacked, it is the lanes.
    a = {_mm256_unpacklo_epi8(spread, _mm256_setzero_si256()), _mm256_unpackhi_epi8(spread, _mm256_setzero_si256())};
    return true;
}

IE_AVX2 inline __m256i wideMulAvx2(__m256i f, __m256i t) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(f, t), _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}

// wideLerpAvx512 in eight pixels: the lanes hold 0..255, so a signed compare finds f > t.
IE_AVX2 inline __m256i wideLerpAvx2(__m256i f, __m256i t, __m256i a, __m256i b) {
    const __m256i v = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(f, b), _mm256_mullo_epi16(t, a)),
                                       _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(_mm256_sub_epi16(v, _mm256_cmpgt_epi16(f, t)), _mm256_set1_epi16(257));
}

template <Fused kind>
IE_AVX2 inline Wide2 wideBlendAvx2(const Wide2& f, Wide2 t, const Wide2& a, __m256i w, __m256i rest) {
    if constexpr (multiplied(kind)) t = {wideMulAvx2(f.lo, t.lo), wideMulAvx2(f.hi, t.hi)};
    if constexpr (kind == Fused::Mul) {
        return t;
    } else if constexpr (!withAlpha(kind)) {
        return {wideLerpAvx2(f.lo, t.lo, w, rest), wideLerpAvx2(f.hi, t.hi, w, rest)};
    } else {
        const __m256i full = _mm256_set1_epi16(255);
        return {wideLerpAvx2(f.lo, t.lo, a.lo, _mm256_sub_epi16(full, a.lo)),
                wideLerpAvx2(f.hi, t.hi, a.hi, _mm256_sub_epi16(full, a.hi))};
    }
}

// groups x 8 pixels from pixel i on through every layer of the run, as runGroupsAvx512.
template <int groups, bool streamed>
IE_AVX2 inline void runGroupsAvx2(const RunStep* steps, int count, std::uint32_t* bottom, int i) {
    Wide2 f[groups];
    for (int u = 0; u < groups; ++u) {
        f[u] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        if (!steps[0].covers) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i + 8 * u));
            f[u] = {_mm256_unpacklo_epi8(b, _mm256_setzero_si256()), _mm256_unpackhi_epi8(b, _mm256_setzero_si256())};
        }
    }
    for (int k = 0; k < count; ++k) {
        const RunStep& step = steps[k];
        const std::uint8_t* src = step.src + 3 * i;
        const std::uint8_t* alpha = step.alpha ? step.alpha + i : nullptr;
        if (step.ahead) {
            // 24 bytes a group: every line of them, the last group's end included.
            for (int b = 0; b < 24 * groups; b += 64) _mm_prefetch(reinterpret_cast<const char*>(step.ahead + 3 * i + b), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(step.ahead + 3 * i + 24 * groups - 1), _MM_HINT_T0);
            if (step.aheadAlpha) _mm_prefetch(reinterpret_cast<const char*>(step.aheadAlpha + i), _MM_HINT_T0);
        }
        if (step.covers) {
            for (int u = 0; u < groups; ++u) f[u] = wideTopAvx2(src + 24 * u);
            continue;
        }
        const __m256i w = _mm256_set1_epi16(std::int16_t(step.weight));
        const __m256i rest = _mm256_set1_epi16(std::int16_t(255 - step.weight));
        Wide2 a{w, w};
        switch (step.kind) {
        case Fused::Lerp:
            for (int u = 0; u < groups; ++u) f[u] = wideBlendAvx2<Fused::Lerp>(f[u], wideTopAvx2(src + 24 * u), a, w, rest);
            break;
        case Fused::Mul:
            for (int u = 0; u < groups; ++u) f[u] = wideBlendAvx2<Fused::Mul>(f[u], wideTopAvx2(src + 24 * u), a, w, rest);
            break;
        case Fused::MulLerp:
            for (int u = 0; u < groups; ++u)
                f[u] = wideBlendAvx2<Fused::MulLerp>(f[u], wideTopAvx2(src + 24 * u), a, w, rest);
            break;
        case Fused::LerpAlpha:
            for (int u = 0; u < groups; ++u)
                if (wideAlphaAvx2(alpha + 8 * u, step.weight, a))
                    f[u] = wideBlendAvx2<Fused::LerpAlpha>(f[u], wideTopAvx2(src + 24 * u), a, w, rest);
            break;
        case Fused::MulLerpAlpha:
            for (int u = 0; u < groups; ++u)
                if (wideAlphaAvx2(alpha + 8 * u, step.weight, a))
                    f[u] = wideBlendAvx2<Fused::MulLerpAlpha>(f[u], wideTopAvx2(src + 24 * u), a, w, rest);
            break;
        }
    }
    for (int u = 0; u < groups; ++u) {
        auto* out = reinterpret_cast<__m256i*>(bottom + i + 8 * u);
        const __m256i v = _mm256_packus_epi16(f[u].lo, f[u].hi);
        if (streamed) _mm256_stream_si256(out, v);
        else _mm256_storeu_si256(out, v);
    }
}

// Fewer than eight pixels from pixel i on: the run's bytes copied out to a group of their
// own (nothing read or written past the m pixels) and back.
IE_AVX2 void runPartAvx2(const RunStep* steps, int count, std::uint32_t* bottom, int i, int m) {
    std::uint8_t src[TIEFrameBlender::MaxRunLayers][24] = {}, alpha[TIEFrameBlender::MaxRunLayers][8] = {};
    std::uint32_t part[8] = {};
    RunStep moved[TIEFrameBlender::MaxRunLayers];
    for (int k = 0; k < count; ++k) {
        moved[k] = steps[k];
        moved[k].ahead = moved[k].aheadAlpha = nullptr;
        std::memcpy(src[k], steps[k].src + 3 * i, std::size_t(m) * 3);
        moved[k].src = src[k];
        if (steps[k].alpha) {
            std::memcpy(alpha[k], steps[k].alpha + i, std::size_t(m));
            moved[k].alpha = alpha[k];
        }
    }
    if (!steps[0].covers) std::memcpy(part, bottom + i, std::size_t(m) * 4);
    runGroupsAvx2<1, false>(moved, count, part, 0);
    std::memcpy(bottom + i, part, std::size_t(m) * 4);
}

// The run over n pixels, sixteen at a time, then eight, the rest as a part. Streamed
// (where the first layer covers): the pixels up to the first 32-byte edge of bottom and
// those after the last whole group go with ordinary stores, the groups between past the
// caches.
IE_AVX2 void blendRunAvx2(const RunStep* steps, int count, std::uint32_t* bottom, int n, bool streamed) {
    int i = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(bottom);
    if (streamed && steps[0].covers && (at & 3) == 0) {
        const int head = std::min(n, int((32 - (at & 31)) & 31) / 4);
        if (head > 0) runPartAvx2(steps, count, bottom, 0, head);
        for (i = head; i + 16 <= n; i += 16) runGroupsAvx2<2, true>(steps, count, bottom, i);
        for (; i + 8 <= n; i += 8) runGroupsAvx2<1, true>(steps, count, bottom, i);
        if (i < n) runPartAvx2(steps, count, bottom, i, n - i);
        return;
    }
    for (; i + 16 <= n; i += 16) runGroupsAvx2<2, false>(steps, count, bottom, i);
    for (; i + 8 <= n; i += 8) runGroupsAvx2<1, false>(steps, count, bottom, i);
    if (i < n) runPartAvx2(steps, count, bottom, i, n - i);
}
#pragma GCC diagnostic pop
#endif

// The kernels in use.
struct Kernels {
    void (*expand24)(const std::uint8_t*, std::uint32_t*, int);
    int (*expand24Indexed)(const std::uint8_t*, const int*, int, std::uint32_t*, int);
    void (*lerpConstant)(std::uint8_t*, const std::uint8_t*, int, int);
    void (*lerpPerByte)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int);
    void (*mul)(std::uint8_t*, const std::uint8_t*, int);
};

void mulPlain(std::uint8_t* inout, const std::uint8_t* other, int bytes) { opMulInto(inout, other, bytes); }

const Kernels PlainKernels{
    [](const std::uint8_t* s, std::uint32_t* d, int n) { expand24(s, d, n); },
    [](const std::uint8_t*, const int*, int, std::uint32_t*, int) { return 0; },
    [](std::uint8_t* b, const std::uint8_t* t, int a, int n) { lerpConstant(b, t, a, n); },
    [](std::uint8_t* b, const std::uint8_t* t, const std::uint8_t* a, int n) { lerpPerByte(b, t, a, n); },
    mulPlain,
};

Kernels fastestKernels() {
    Kernels k = PlainKernels;
#ifdef IE_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) k.expand24 = expand24Ssse3;
    if (__builtin_cpu_supports("avx2")) {
        k.expand24Indexed = expand24IndexedAvx2;
        k.lerpConstant = lerpConstantAvx2;
        k.lerpPerByte = lerpPerByteAvx2;
        k.mul = mulAvx2;
    }
#endif
    return k;
}

const Kernels FastestKernels = fastestKernels();
bool plainLoopsOnly = false;
bool widestAllowed = true;

const Kernels& kernels() { return plainLoopsOnly ? PlainKernels : FastestKernels; }

#ifdef IE_X86_KERNELS
// One fused row: pixels side by side sixteen at a time where the processor can, what is
// left and picked pixels eight at a time. Returns how many pixels were done.
template <Fused kind>
int blend24(const std::uint8_t* src, int srcWidth, const int* index, const std::uint8_t* alpha, int weight,
            std::uint32_t* bottom, int n) {
    static const bool avx512 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    const int wide = avx512 && widestAllowed && !index ? blend24Avx512<kind>(src, alpha, weight, bottom, n) : 0;
    return wide + blend24Avx2<kind>(index ? src : src + 3 * wide, index ? index + wide : nullptr, srcWidth - 1,
                                    alpha ? alpha + wide : nullptr, weight, bottom + wide, n - wide);
}
#endif

// op(top, bottom) into top, four bytes a pixel; the fourth byte ends up 255.
void applyOperation(TIERenderOperation op, std::uint32_t* top, const std::uint32_t* bottom, int n, int row) {
    auto* t = reinterpret_cast<std::uint8_t*>(top);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bottom);
    const int bytes = n * 4;
    switch (op) {
    case ielNormal: return;
    case ielMul: kernels().mul(t, b, bytes); return;  // 255 x 255 stays 255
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
    if (n <= 0) return;
#ifdef IE_X86_KERNELS
    static const bool avx512 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("ssse3");
    }();
    if (avx512 && widestAllowed && !plainLoopsOnly) { expand24Avx512(src, dst, n); return; }
#endif
    kernels().expand24(src, dst, n);
}

void TIEFrameBlender::UsePlainLoopsOnly(bool on) { plainLoopsOnly = on; }

void TIEFrameBlender::UseWidestKernels(bool on) { widestAllowed = on; }

void TIEFrameBlender::Expand24Indexed(const std::uint8_t* srcRow, int srcWidth, const int* index, std::uint32_t* dst,
                                      int n) {
    // A four-byte load per pixel, except for the row's last pixel, whose fourth byte may
    // lie past the bitmap's memory.
    const int last = srcWidth - 1;
    int i = kernels().expand24Indexed(srcRow, index, last, dst, n);
    for (; i < n; ++i) {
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

bool TIEFrameBlender::BlendRow24(TIERenderOperation op, const std::uint8_t* src, int srcWidth, const int* indexOrNull,
                                 const std::uint8_t* alphaOrNull, int weight, std::uint32_t* bottom, int n) {
#ifdef IE_X86_KERNELS
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (plainLoopsOnly || !avx2) return false;
    if (weight <= 0 || (op != ielNormal && op != ielMul) || (op == ielNormal && !alphaOrNull && weight >= 255))
        return false;
    if (n <= 0 || srcWidth <= 0) return true;
    weight = std::min(weight, 255);
    const Fused kind = op == ielNormal ? (alphaOrNull ? Fused::LerpAlpha : Fused::Lerp)
                       : alphaOrNull   ? Fused::MulLerpAlpha
                       : weight < 255  ? Fused::MulLerp
                                       : Fused::Mul;
    int done = 0;
    switch (kind) {
    case Fused::Lerp: done = blend24<Fused::Lerp>(src, srcWidth, indexOrNull, alphaOrNull, weight, bottom, n); break;
    case Fused::LerpAlpha:
        done = blend24<Fused::LerpAlpha>(src, srcWidth, indexOrNull, alphaOrNull, weight, bottom, n);
        break;
    case Fused::Mul: done = blend24<Fused::Mul>(src, srcWidth, indexOrNull, alphaOrNull, weight, bottom, n); break;
    case Fused::MulLerp:
        done = blend24<Fused::MulLerp>(src, srcWidth, indexOrNull, alphaOrNull, weight, bottom, n);
        break;
    case Fused::MulLerpAlpha:
        done = blend24<Fused::MulLerpAlpha>(src, srcWidth, indexOrNull, alphaOrNull, weight, bottom, n);
        break;
    }
    // The rest through the scratch-row kernels, a few pixels at a time.
    std::uint32_t top[16];
    for (int i = done; i < n; i += 16) {
        const int m = std::min(16, n - i);
        if (indexOrNull) Expand24Indexed(src, srcWidth, indexOrNull + i, top, m);
        else Expand24(src + 3 * i, top, m);
        BlendRow(op, top, alphaOrNull ? alphaOrNull + i : nullptr, weight, bottom + i, m, 0);
    }
    return true;
#else
    (void)op; (void)src; (void)srcWidth; (void)indexOrNull; (void)alphaOrNull; (void)weight; (void)bottom; (void)n;
    return false;
#endif
}

namespace {

// The run kernel in use: the widest, the one for AVX2, or none.
enum class RunKernel { None, Avx2, Widest };

RunKernel runKernel() {
#ifdef IE_X86_KERNELS
    static const bool avx512 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx2");
    }();
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (plainLoopsOnly) return RunKernel::None;
    if (avx512 && widestAllowed) return RunKernel::Widest;
    if (avx2) return RunKernel::Avx2;
#endif
    return RunKernel::None;
}

}  // namespace

bool TIEFrameBlender::RunsInRegisters() { return runKernel() != RunKernel::None; }

void TIEFrameBlender::BlendRun24(const RunLayer* layers, int count, std::uint32_t* bottom, int n, bool streamed) {
    if (n <= 0 || count <= 0) return;
#ifdef IE_X86_KERNELS
    const RunKernel kernel = runKernel();
    if (kernel != RunKernel::None && count <= MaxRunLayers) {
        RunStep steps[MaxRunLayers];
        bool fits = true;
        for (int k = 0; k < count; ++k) {
            const RunLayer& l = layers[k];
            const int weight = std::min(l.Weight, 255);
            fits = fits && RunTakes(l.Op) && weight > 0;
            steps[k] = {RunReplaces(l),
                        l.Op == ielNormal ? (l.AlphaOrNull ? Fused::LerpAlpha : Fused::Lerp)
                        : l.AlphaOrNull   ? Fused::MulLerpAlpha
                        : weight < 255    ? Fused::MulLerp
                                          : Fused::Mul,
                        weight, l.Src, l.AlphaOrNull, l.AheadOrNull, l.AlphaOrNull ? l.AheadAlphaOrNull : nullptr};
        }
        if (fits) {
            if (kernel == RunKernel::Widest) blendRunAvx512(steps, count, bottom, n, streamed);
            else blendRunAvx2(steps, count, bottom, n, streamed);
            return;
        }
    }
#endif
    // Layer after layer over the whole run.
    thread_local std::vector<std::uint32_t> top;
    for (int k = 0; k < count; ++k) {
        const RunLayer& l = layers[k];
        if (RunReplaces(l)) {
            Expand24(l.Src, bottom, n);
        } else if (!BlendRow24(l.Op, l.Src, n, nullptr, l.AlphaOrNull, l.Weight, bottom, n)) {
            if (top.size() < std::size_t(n)) top.resize(std::size_t(n));
            Expand24(l.Src, top.data(), n);
            BlendRow(l.Op, top.data(), l.AlphaOrNull, l.Weight, bottom, n, 0);
        }
        for (const std::uint8_t* p = l.AheadOrNull; p && p < l.AheadOrNull + std::size_t(n) * 3; p += 64) __builtin_prefetch(p);
        for (const std::uint8_t* p = l.AheadAlphaOrNull; l.AlphaOrNull && p && p < l.AheadAlphaOrNull + n; p += 64)
            __builtin_prefetch(p);
    }
}

void TIEFrameBlender::BlendRow(TIERenderOperation op, std::uint32_t* top, const std::uint8_t* alphaOrNull, int weight,
                               std::uint32_t* bottom, int n, int row) {
    if (weight <= 0 || n <= 0) return;
    weight = std::min(weight, 255);
    if (op < 0 || op >= RenderOperationCount) op = ielNormal;
    auto* b = reinterpret_cast<std::uint8_t*>(bottom);
    const auto* t = reinterpret_cast<const std::uint8_t*>(top);
    if (!alphaOrNull && weight == 255 && (op == ielMul || op == ielScreen)) {
        if (op == ielMul) kernels().mul(b, t, n * 4);
        else opScreenInto(b, t, n * 4);
        return;
    }
    applyOperation(op, top, bottom, n, row);
    if (alphaOrNull) {
        thread_local std::vector<std::uint32_t> spread;
        if (spread.size() < std::size_t(n)) spread.resize(std::size_t(n));
        spreadAlpha(alphaOrNull, weight, spread.data(), n);
        kernels().lerpPerByte(b, t, reinterpret_cast<const std::uint8_t*>(spread.data()), n * 4);
    } else if (weight == 255) {
        std::memcpy(bottom, top, std::size_t(n) * 4);
    } else {
        kernels().lerpConstant(b, t, weight, n * 4);
    }
}
