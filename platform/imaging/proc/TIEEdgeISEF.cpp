#include "imaging/proc/TIEEdgeISEF.h"

#include "imaging/TIEParallel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

using Index = std::size_t;

std::atomic<bool> plainLoopsOnly{false};

#if defined(__x86_64__) && defined(__GNUC__)
bool avx2Loops() {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return avx2 && !plainLoopsOnly.load(std::memory_order_relaxed);
}
#endif

// The passes over whole rows and columns are built twice, for AVX2 and for any x86-64 (or
// once elsewhere), and the processor picks at load time. Without FMA each element goes
// through the same float operations either way, so both give the same bytes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ISEF_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define ISEF_WIDE
#endif

// Gradients are kept as fixed point with 8 fraction bits (0..255 grey steps).
constexpr float GradScale = 256.0f;
constexpr int Bins = 1024;

// ISEF along columns (recursive from the top and from the bottom) for columns [c0, c1),
// reading the 8-bit rows and writing floats: first the causal part from the top, then
// the anticausal part from the bottom, added as it is made (y[r] = causal[r] +
// anticausal[r + 1]). `next` carries the anticausal part from row to row.
ISEF_WIDE void causalColumns(const std::uint8_t* grey, long long stride, float* y, int w, int h, int c0, int c1, float b) {
    const float b1 = (1.0f - b) / (1.0f + b);
    const int n = c1 - c0;
    {
        const std::uint8_t* xr = grey + c0;
        float* yr = y + c0;
        for (int c = 0; c < n; ++c) yr[c] = b1 * xr[c];
    }
    for (int r = 1; r < h; ++r) {
        const std::uint8_t* xr = grey + stride * r + c0;
        const float* prev = y + Index(r - 1) * Index(w) + Index(c0);
        float* yr = y + Index(r) * Index(w) + Index(c0);
        for (int c = 0; c < n; ++c) yr[c] = b1 * xr[c] + b * prev[c];
    }
}

// The anticausal part for rows [r0, r1) (below h - 1, which has none), from r1 - 1 up;
// `next` holds it for the row below r1 - 1 (for the last row: b2 times its grey values).
ISEF_WIDE void anticausalColumns(const std::uint8_t* grey, long long stride, float* y, int w, int r0, int r1, int c0,
                                 int c1, float b, float* __restrict next) {
    const float b1 = (1.0f - b) / (1.0f + b);
    const float b2 = b * b1;
    const int n = c1 - c0;
    for (int r = r1 - 1; r >= r0; --r) {
        const std::uint8_t* xr = grey + stride * r + c0;
        float* yr = y + Index(r) * Index(w) + Index(c0);
        for (int c = 0; c < n; ++c) {
            const float a = next[c];
            yr[c] += a;
            next[c] = b2 * xr[c] + b * a;
        }
    }
}

// The anticausal part's start: b2 times the last row's grey values.
void lastRowNext(const std::uint8_t* grey, long long stride, int h, int c0, int c1, float b, float* next) {
    const float b2 = b * ((1.0f - b) / (1.0f + b));
    const std::uint8_t* xr = grey + stride * (h - 1) + c0;
    for (int c = 0; c < c1 - c0; ++c) next[c] = b2 * xr[c];
}

// The part from below of columns [c0, c1), followed up from the last row without being
// written anywhere: for each of `ranges` ranges of rows (as TIEParallel::ForRows splits
// h rows), row k of carry (w floats a row) gets, in columns [c0, c1), what
// anticausalColumns's `next` holds before that range's last row.
ISEF_WIDE void carryColumns(const std::uint8_t* grey, long long stride, int h, int c0, int c1, float b, int ranges,
                            float* carry, int w) {
    const float b1 = (1.0f - b) / (1.0f + b);
    const float b2 = b * b1;
    const int n = c1 - c0;
    float* next = carry + Index(ranges - 1) * Index(w) + Index(c0);
    lastRowNext(grey, stride, h, c0, c1, b, next);
    // next holds the part before row `at` is taken.
    int at = h - 2;
    for (int k = ranges - 2; k >= 0; --k) {
        const int last = int((long long)h * (k + 1) / ranges) - 1;
        float* into = carry + Index(k) * Index(w) + Index(c0);
        std::memcpy(into, next, sizeof(float) * Index(n));
        next = into;
        for (; at > last; --at) {
            const std::uint8_t* xr = grey + stride * at + c0;
            for (int c = 0; c < n; ++c) next[c] = b2 * xr[c] + b * next[c];
        }
    }
}

// ISEF along G rows, in place, the recursions of the rows side by side. `a` holds the
// causal part, column by column.
template <int G>
inline void smoothRowGroup(float* const* rows, int w, float b, float b1, float b2, float* __restrict a) {
    float acc[G] = {};
    for (int c = 0; c < w; ++c) {
        float* ac = a + Index(c) * G;
        for (int k = 0; k < G; ++k) {
            // Before the first column acc is 0, and b1 x + 0 is b1 x.
            acc[k] = b1 * rows[k][c] + b * acc[k];
            ac[k] = acc[k];
        }
    }
    float next[G];
    for (int k = 0; k < G; ++k) {
        next[k] = b2 * rows[k][w - 1];
        rows[k][w - 1] = a[Index(w - 1) * G + Index(k)];
    }
    for (int c = w - 2; c >= 0; --c) {
        const float* ac = a + Index(c) * G;
        for (int k = 0; k < G; ++k) {
            const float cur = b2 * rows[k][c] + b * next[k];
            rows[k][c] = ac[k] + next[k];
            next[k] = cur;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight registers of eight floats turned about their diagonal: register j then holds
// element j of each.
__attribute__((target("avx2"), always_inline)) inline void transpose8(__m256 (&r)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// smoothRowGroup<8> with the eight rows' recursions in the lanes of one register: blocks of
// eight columns are loaded row by row and turned about, so that each register is one column
// of the eight rows. Each lane goes through the same float operations (no fused
// multiply-add) as the portable loop, so the values are the same.
__attribute__((target("avx2"))) void smoothRowGroup8Avx2(float* const* rows, int w, float b, float b1, float b2,
                                                         float* __restrict a) {
    const __m256 vb = _mm256_set1_ps(b), vb1 = _mm256_set1_ps(b1), vb2 = _mm256_set1_ps(b2);
    __m256 acc = _mm256_setzero_ps();
    int c0 = 0;
    for (; c0 + 8 <= w; c0 += 8) {
        __m256 col[8];
        for (int k = 0; k < 8; ++k) col[k] = _mm256_loadu_ps(rows[k] + c0);
        transpose8(col);
        for (int j = 0; j < 8; ++j) {
            acc = _mm256_add_ps(_mm256_mul_ps(vb1, col[j]), _mm256_mul_ps(vb, acc));
            _mm256_storeu_ps(a + Index(c0 + j) * 8, acc);
        }
    }
    {
        alignas(32) float lane[8];
        _mm256_store_ps(lane, acc);
        for (int c = c0; c < w; ++c)
            for (int k = 0; k < 8; ++k) {
                lane[k] = b1 * rows[k][c] + b * lane[k];
                a[Index(c) * 8 + Index(k)] = lane[k];
            }
    }
    // From the right: column w - 1 takes the causal part alone; the columns past the last
    // whole block below w - 1 go one by one, then the blocks.
    alignas(32) float next[8];
    for (int k = 0; k < 8; ++k) {
        next[k] = b2 * rows[k][w - 1];
        rows[k][w - 1] = a[Index(w - 1) * 8 + Index(k)];
    }
    const int blocks = (w - 1) / 8 * 8;
    for (int c = w - 2; c >= blocks; --c)
        for (int k = 0; k < 8; ++k) {
            const float cur = b2 * rows[k][c] + b * next[k];
            rows[k][c] = a[Index(c) * 8 + Index(k)] + next[k];
            next[k] = cur;
        }
    __m256 vnext = _mm256_load_ps(next);
    for (c0 = blocks - 8; c0 >= 0; c0 -= 8) {
        __m256 col[8];
        for (int k = 0; k < 8; ++k) col[k] = _mm256_loadu_ps(rows[k] + c0);
        transpose8(col);
        for (int j = 7; j >= 0; --j) {
            const __m256 cur = _mm256_add_ps(_mm256_mul_ps(vb2, col[j]), _mm256_mul_ps(vb, vnext));
            col[j] = _mm256_add_ps(_mm256_loadu_ps(a + Index(c0 + j) * 8), vnext);
            vnext = cur;
        }
        transpose8(col);
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(rows[k] + c0, col[k]);
    }
}
#endif

// The sign of the band-limited Laplacian (smoothed minus original) of a row: 1 where positive.
inline void signRow(const float* __restrict sr, const std::uint8_t* __restrict xr, std::uint8_t* __restrict br,
                    int w) {
    for (int c = 0; c < w; ++c) br[c] = sr[c] - float(xr[c]) > 0.0f ? 1 : 0;
}

// ISEF along rows [r0, r1), in place, in groups of rows; the signs of each group's
// Laplacian follow while its rows are at hand (grey row r at grey + r * stride, sign row r
// at bli + r * w).
ISEF_WIDE void smoothRows(float* plane, const std::uint8_t* grey, long long stride, std::uint8_t* bli, int w, int r0,
                          int r1, float b, std::vector<float>& a) {
    constexpr int G = 8;
    const float b1 = (1.0f - b) / (1.0f + b);
    const float b2 = b * b1;
    a.resize(Index(w) * G);
    auto signs = [&](int from, int to) {
        for (int k = from; k < to; ++k) signRow(plane + Index(k) * Index(w), grey + stride * k, bli + Index(k) * Index(w), w);
    };
    int r = r0;
    for (; r + G <= r1; r += G) {
        float* rows[G];
        for (int k = 0; k < G; ++k) rows[k] = plane + Index(r + k) * Index(w);
#if defined(__x86_64__) && defined(__GNUC__)
        if (avx2Loops())
            smoothRowGroup8Avx2(rows, w, b, b1, b2, a.data());
        else
#endif
            smoothRowGroup<G>(rows, w, b, b1, b2, a.data());
        signs(r, r + G);
    }
    for (; r < r1; ++r) {
        float* row = plane + Index(r) * Index(w);
        smoothRowGroup<1>(&row, w, b, b1, b2, a.data());
        signs(r, r + 1);
    }
}

// Adds one row to the window's column sums (Sign 1) or takes it away (Sign -1): all
// smoothed values, those on the positive side of the Laplacian and their count.
template <int Sign>
inline void slideRow(const float* __restrict sr, const std::uint8_t* __restrict br, std::int32_t* __restrict all,
              std::int32_t* __restrict on, std::int32_t* __restrict onN, int w) {
    for (int c = 0; c < w; ++c) {
        const std::int32_t v = std::int32_t(sr[c] * 16.0f + 0.5f);
        const std::int32_t m = -std::int32_t(br[c]);  // all ones on the positive side
        if constexpr (Sign > 0) {
            all[c] += v;
            on[c] += v & m;
            onN[c] -= m;
        } else {
            all[c] -= v;
            on[c] -= v & m;
            onN[c] += m;
        }
    }
}

ISEF_WIDE void slideIn(const float* sr, const std::uint8_t* br, std::int32_t* all, std::int32_t* on, std::int32_t* onN,
                       int w) {
    slideRow<1>(sr, br, all, on, onN, w);
}

ISEF_WIDE void slideOut(const float* sr, const std::uint8_t* br, std::int32_t* all, std::int32_t* on,
                        std::int32_t* onN, int w) {
    slideRow<-1>(sr, br, all, on, onN, w);
}

// One row in and another out in a single pass over the sums.
ISEF_WIDE void slideInOut(const float* __restrict inS, const std::uint8_t* __restrict inB,
                          const float* __restrict outS, const std::uint8_t* __restrict outB,
                          std::int32_t* __restrict all, std::int32_t* __restrict on, std::int32_t* __restrict onN,
                          int w) {
    for (int c = 0; c < w; ++c) {
        const std::int32_t vi = std::int32_t(inS[c] * 16.0f + 0.5f);
        const std::int32_t mi = -std::int32_t(inB[c]);
        const std::int32_t vo = std::int32_t(outS[c] * 16.0f + 0.5f);
        const std::int32_t mo = -std::int32_t(outB[c]);
        all[c] += vi - vo;
        on[c] += (vi & mi) - (vo & mo);
        onN[c] += mo - mi;
    }
}

// The zero crossings of an inner row (columns 1 .. w-2) whose smoothed slope across the
// crossing goes the right way: hit[c] is 1 there and 0 elsewhere (columns 0 and w-1 are
// left alone). The first neighbour on the other side decides, looked at below, right,
// above, left.
ISEF_WIDE void rowCandidates(const std::uint8_t* __restrict up, const std::uint8_t* __restrict br,
                             const std::uint8_t* __restrict dn, const float* __restrict su, const float* __restrict sr,
                             const float* __restrict sd, int w, std::uint8_t* __restrict hit) {
    for (int c = 1; c < w - 1; ++c) {
        const float dv = sd[c] - su[c];
        const float dh = sr[c + 1] - sr[c - 1];
        const unsigned d = dn[c], right = br[c + 1], u = up[c], left = br[c - 1];
        const unsigned h = ((d ^ 1u) & unsigned(dv > 0.0f)) | (d & (right ^ 1u) & unsigned(dh > 0.0f)) |
                           (d & right & (u ^ 1u) & unsigned(dv < 0.0f)) |
                           (d & right & u & (left ^ 1u) & unsigned(dh < 0.0f));
        hit[c] = std::uint8_t(br[c] & h);
    }
}

// The columns from `from` on where hit (0 or 1) is set go to `cand` after the n listed
// already, in order; the new count is returned. cand has room for 8 more entries than
// columns.
int gatherCandidatesFrom(const std::uint8_t* __restrict hit, int from, int w, int* __restrict cand, int n) {
    for (int c = from; c < w; ++c) {
        cand[n] = c;
        n += hit[c];
    }
    return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
// For each set of eight hit flags (as the bits of a byte), the offsets of the set ones,
// in order.
struct OffsetsOfBits {
    alignas(32) std::int32_t at[256][8];
    OffsetsOfBits() {
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int k = 0; k < 8; ++k)
                if (m >> k & 1) at[m][n++] = k;
            for (; n < 8; ++n) at[m][n] = 0;
        }
    }
};
const OffsetsOfBits offsetsOfBits;

// Eight columns at a time without a branch: each byte of flags picks its offsets from the
// table, all eight are written, and the count moves on by the number set.
__attribute__((target("avx2,popcnt"))) int gatherCandidatesAvx2(const std::uint8_t* __restrict hit, int w,
                                                                 int* __restrict cand) {
    int n = 0, c0 = 0;
    for (; c0 + 32 <= w; c0 += 32) {
        const __m256i flags = _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hit + c0)), 7);
        const std::uint32_t m = std::uint32_t(_mm256_movemask_epi8(flags));
        if (!m) continue;
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t byte = (m >> (8 * k)) & 0xFFu;
            const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(offsetsOfBits.at[byte]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cand + n), _mm256_add_epi32(at, _mm256_set1_epi32(c0 + 8 * k)));
            n += std::popcount(byte);
        }
    }
    return gatherCandidatesFrom(hit, c0, w, cand, n);
}
#endif

int gatherCandidates(const std::uint8_t* hit, int w, int* cand) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (avx2Loops()) return gatherCandidatesAvx2(hit, w, cand);
#endif
    return gatherCandidatesFrom(hit, 0, w, cand, 0);
}

// The adaptive gradient from a window's sums over `count` pixels: the difference of the
// mean smoothed values on the two sides, fixed point. `g` is the value before the floor
// of 1 the result keeps. A side without pixels has a sum of 0 and a mean of 0.
inline std::int32_t windowGradient(std::int32_t on, std::int32_t onN, std::int32_t all, std::int32_t count, float& g) {
    const std::int32_t off = all - on;
    const std::int32_t offN = count - onN;
    const float avgOn = float(on) / float(std::max(onN, 1));
    const float avgOff = float(off) / float(std::max(offN, 1));
    g = std::min(65535.0f, std::fabs(avgOff - avgOn) * (GradScale / 16.0f));
    return std::int32_t(std::max(1.0f, g));
}

// Prefix sums of the window's column sums, wrapping (only their differences are used),
// from column `from` on (the sums before it are made).
void prefixSumsFrom(const std::int32_t* __restrict on, const std::int32_t* __restrict onN,
                    const std::int32_t* __restrict all, std::uint32_t* __restrict pOn, std::uint32_t* __restrict pOnN,
                    std::uint32_t* __restrict pAll, int from, int w) {
    for (int k = from; k < w; ++k) {
        pOn[k + 1] = pOn[k] + std::uint32_t(on[k]);
        pOnN[k + 1] = pOnN[k] + std::uint32_t(onN[k]);
        pAll[k + 1] = pAll[k] + std::uint32_t(all[k]);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The running sum of eight values in a register, with `carry` (the sum so far in every
// lane) added: each half is summed in two shifted adds, then the low half's total goes to
// the high half.
__attribute__((target("avx2"), always_inline)) inline __m256i runningSum8(__m256i x, __m256i carry) {
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i lowTotal = _mm256_shuffle_epi32(x, 0xFF);
    x = _mm256_add_epi32(x, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    return _mm256_add_epi32(x, carry);
}

// Eight more prefix sums of `in` from k, written from out[k + 1]; carry moves on.
__attribute__((target("avx2"), always_inline)) inline void prefixStep(const std::int32_t* in, std::uint32_t* out,
                                                                      int k, __m256i& carry) {
    const __m256i x = runningSum8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)), carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 1), x);
    carry = _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(7));
}

// The same sums eight columns at a time; the rest one by one.
__attribute__((target("avx2"))) void prefixSumsAvx2(const std::int32_t* __restrict on,
                                                    const std::int32_t* __restrict onN,
                                                    const std::int32_t* __restrict all, std::uint32_t* __restrict pOn,
                                                    std::uint32_t* __restrict pOnN, std::uint32_t* __restrict pAll,
                                                    int w) {
    pOn[0] = pOnN[0] = pAll[0] = 0;
    __m256i cOn = _mm256_setzero_si256(), cOnN = cOn, cAll = cOn;
    int k = 0;
    for (; k + 8 <= w; k += 8) {
        prefixStep(on, pOn, k, cOn);
        prefixStep(onN, pOnN, k, cOnN);
        prefixStep(all, pAll, k, cAll);
    }
    prefixSumsFrom(on, onN, all, pOn, pOnN, pAll, k, w);
}
#endif

void prefixSums(const std::int32_t* on, const std::int32_t* onN, const std::int32_t* all, std::uint32_t* pOn,
                std::uint32_t* pOnN, std::uint32_t* pAll, int w) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (avx2Loops()) {
        prefixSumsAvx2(on, onN, all, pOn, pOnN, pAll, w);
        return;
    }
#endif
    pOn[0] = pOnN[0] = pAll[0] = 0;
    prefixSumsFrom(on, onN, all, pOn, pOnN, pAll, 0, w);
}

// Gradients of the columns [c0, c1) whose window [c - half, c + half] lies inside the row,
// from the prefix sums; 0 where hit is not set. Returns the largest value before the floor.
ISEF_WIDE float innerGradients(const std::uint32_t* __restrict pOn, const std::uint32_t* __restrict pOnN,
                               const std::uint32_t* __restrict pAll, const std::uint8_t* __restrict hit, int c0, int c1,
                               int half, std::int32_t count, std::uint16_t* __restrict gr) {
    // Gradients are never negative, and the bits of floats that are not compare as integers
    // in the same order: an integer largest goes side by side where a float one would not.
    std::int32_t top = 0;
    for (int c = c0; c < c1; ++c) {
        const std::int32_t on = std::int32_t(pOn[c + half + 1] - pOn[c - half]);
        const std::int32_t onN = std::int32_t(pOnN[c + half + 1] - pOnN[c - half]);
        const std::int32_t all = std::int32_t(pAll[c + half + 1] - pAll[c - half]);
        float g;
        const std::int32_t v = windowGradient(on, onN, all, count, g);
        const bool taken = hit[c] != 0;
        gr[c] = taken ? std::uint16_t(v) : std::uint16_t(0);
        top = std::max(top, taken ? std::bit_cast<std::int32_t>(g) : 0);
    }
    return std::bit_cast<float>(top);
}

// Bit k set where g[k] > high, for the n <= 32 values of g.
constexpr int SeedBlock = 32;
ISEF_WIDE std::uint32_t aboveBits(const std::uint16_t* __restrict g, int n, std::uint16_t high) {
    std::uint32_t m = 0;
    if (n == SeedBlock) {
        for (int k = 0; k < SeedBlock; ++k) m |= std::uint32_t(g[k] > high) << k;
        return m;
    }
    for (int k = 0; k < n; ++k) m |= std::uint32_t(g[k] > high) << k;
    return m;
}

// The adaptive gradients of a picture's rows, one row at a time, from the window's column
// sums slid from row to row, down or up (the sums are exact, so the way makes no
// difference). Smoothed values enter the sums as fixed point with 4 fraction bits. What the
// rows give is counted in a histogram of gradient values, with the largest value before the
// floor, and added to the caller's when done.
class GradientRows {
public:
    GradientRows(const float* s, const std::uint8_t* bli, std::uint16_t* grad, int w, int h, int half)
        : m_s(s), m_bli(bli), m_grad(grad), m_w(w), m_h(h), m_half(half), m_cols(Index(unsigned(w))),
          m_colOn(m_cols), m_colOnN(m_cols), m_colAll(m_cols), m_preOn(m_cols + 1), m_preOnN(m_cols + 1),
          m_preAll(m_cols + 1), m_cand(m_cols + 8), m_hit(m_cols, 0), m_seen(Index(65536), 0),
          // Columns whose whole window lies inside the row.
          m_innerFrom(std::max(1, half)), m_innerTo(std::max(m_innerFrom, std::min(w - 1, w - half))) {}

    // The window of row r (which may lie just outside the picture), made afresh.
    void at(int r) {
        std::fill(m_colOn.begin(), m_colOn.end(), 0);
        std::fill(m_colOnN.begin(), m_colOnN.end(), 0);
        std::fill(m_colAll.begin(), m_colAll.end(), 0);
        m_rowsIn = 0;
        for (int k = std::max(0, r - m_half); k <= std::min(m_h - 1, r + m_half); ++k) {
            slideIn(rowS(k), rowB(k), m_colAll.data(), m_colOn.data(), m_colOnN.data(), m_w);
            ++m_rowsIn;
        }
        m_at = r;
    }
    // The window moves a row down or up: the row it reaches comes in, the one it leaves
    // goes (near the picture's ends only one of the two).
    void down() { move(m_at + 1 + m_half, m_at - m_half, m_at + 1); }
    void up() { move(m_at - 1 - m_half, m_at + m_half, m_at - 1); }

    // The gradients of the window's row.
    void row() {
        const int r = m_at, w = m_w, half = m_half;
        ++m_rowsDone;
        std::uint16_t* gr = m_grad + Index(r) * Index(w);
        if (r == 0 || r == m_h - 1 || w < 3) {
            std::memset(gr, 0, sizeof(std::uint16_t) * Index(w));
            return;
        }
        const std::uint8_t* br = rowB(r);
        const float* sr = rowS(r);
        rowCandidates(br - w, br, br + w, sr - w, sr, sr + w, w, m_hit.data());
        const int found = gatherCandidates(m_hit.data(), w, m_cand.data());
        gr[0] = gr[w - 1] = 0;
        // The window's sums at column c, over columns [lo, hi).
        auto sumsAt = [&](int c, auto&& sum) {
            const int lo = std::max(0, c - half);
            const int hi = std::min(w - 1, c + half) + 1;
            float g;
            const std::int32_t v = windowGradient(sum(m_colOn, m_preOn, lo, hi), sum(m_colOnN, m_preOnN, lo, hi),
                                                  sum(m_colAll, m_preAll, lo, hi), m_rowsIn * (hi - lo), g);
            m_top = std::max(m_top, g);
            return std::uint16_t(v);
        };
        // Not few candidates: every column from prefix sums of the row, side by side (a
        // few operations a column); few: direct sums at the candidates (a window's width
        // of additions and two divisions each).
        if (Index(found) * Index(2 * half + 9) > Index(w)) {
            prefixSums(m_colOn.data(), m_colOnN.data(), m_colAll.data(), m_preOn.data(), m_preOnN.data(),
                       m_preAll.data(), w);
            auto fromPrefix = [](const std::vector<std::int32_t>&, const std::vector<std::uint32_t>& pre, int lo,
                                 int hi) { return std::int32_t(pre[Index(hi)] - pre[Index(lo)]); };
            m_top = std::max(m_top, innerGradients(m_preOn.data(), m_preOnN.data(), m_preAll.data(), m_hit.data(),
                                                   m_innerFrom, m_innerTo, half, m_rowsIn * (2 * half + 1), gr));
            auto border = [&](int from, int to) {
                for (int c = from; c < to; ++c) gr[c] = m_hit[Index(c)] ? sumsAt(c, fromPrefix) : std::uint16_t(0);
            };
            border(1, std::min(m_innerFrom, w - 1));
            border(m_innerTo, w - 1);
        } else {
            std::memset(gr, 0, sizeof(std::uint16_t) * Index(w));
            auto direct = [](const std::vector<std::int32_t>& col, const std::vector<std::uint32_t>&, int lo, int hi) {
                std::int32_t t = 0;
                for (int k = lo; k < hi; ++k) t += col[Index(k)];
                return t;
            };
            for (int j = 0; j < found; ++j) gr[m_cand[Index(j)]] = sumsAt(m_cand[Index(j)], direct);
        }
        for (int j = 0; j < found; ++j) {
            const std::uint16_t v = gr[m_cand[Index(j)]];
            ++m_seen[v];
            m_largest = std::max(m_largest, int(v));
        }
    }

    // Adds the histogram of the rows done to counts (every pixel of them counted, 0 where
    // there is no candidate) and the largest value before the floor to top.
    void addTo(std::vector<long long>& counts, float& top) const {
        top = std::max(top, m_top);
        long long nonzero = 0;
        for (int v = 1; v <= m_largest; ++v) {
            counts[Index(v)] += m_seen[Index(v)];
            nonzero += m_seen[Index(v)];
        }
        counts[0] += m_rowsDone * m_w - nonzero;
    }

private:
    const float* rowS(int r) const { return m_s + Index(r) * Index(m_w); }
    const std::uint8_t* rowB(int r) const { return m_bli + Index(r) * Index(m_w); }

    void move(int in, int out, int to) {
        const bool entering = in >= 0 && in < m_h, leaving = out >= 0 && out < m_h;
        if (entering && leaving)
            slideInOut(rowS(in), rowB(in), rowS(out), rowB(out), m_colAll.data(), m_colOn.data(), m_colOnN.data(),
                       m_w);
        else if (entering)
            slideIn(rowS(in), rowB(in), m_colAll.data(), m_colOn.data(), m_colOnN.data(), m_w);
        else if (leaving)
            slideOut(rowS(out), rowB(out), m_colAll.data(), m_colOn.data(), m_colOnN.data(), m_w);
        m_rowsIn += int(entering) - int(leaving);
        m_at = to;
    }

    const float* m_s;
    const std::uint8_t* m_bli;
    std::uint16_t* m_grad;
    int m_w, m_h, m_half;
    Index m_cols;
    std::vector<std::int32_t> m_colOn, m_colOnN, m_colAll;
    std::vector<std::uint32_t> m_preOn, m_preOnN, m_preAll;
    std::vector<int> m_cand;
    std::vector<std::uint8_t> m_hit;
    std::vector<std::uint32_t> m_seen;
    int m_innerFrom, m_innerTo;
    int m_at = 0, m_rowsIn = 0, m_largest = 0;
    long long m_rowsDone = 0;
    float m_top = 0.0f;
};

// Work planes, grown to the largest picture seen. Each is aligned to 2 MB and asks for
// large pages: the column passes step from row to row, a page apart on a wide picture,
// and with small pages nearly every step missed the address cache.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using PagedPlane = std::unique_ptr<T[], FreeDeleter>;

template <class T> PagedPlane<T> plane(Index n) {
    constexpr Index LargePage = Index(2) << 20;
    const Index bytes = (n * sizeof(T) + LargePage - 1) / LargePage * LargePage;
    void* p = std::aligned_alloc(LargePage, bytes);
    if (!p) throw std::bad_alloc();
#ifdef __linux__
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return PagedPlane<T>(static_cast<T*>(p));
}

struct Scratch {
    Index size = 0;
    PagedPlane<float> s;
    PagedPlane<std::uint8_t> bli;
    PagedPlane<std::uint16_t> grad, thinned;
    void reserve(Index n) {
        if (n <= size) return;
        s.reset();
        bli.reset();
        grad.reset();
        thinned.reset();
        s = plane<float>(n);
        bli = plane<std::uint8_t>(n);
        grad = plane<std::uint16_t>(n);
        thinned = plane<std::uint16_t>(n);
        size = n;
    }
};

}  // namespace

void TIEEdgeISEF::UsePlainLoopsOnly(bool on) { plainLoopsOnly = on; }

void TIEEdgeISEF::Run(const std::uint8_t* grey, long long stride, std::uint8_t* out, long long outStride, int w,
                      int h, const Params& p) {
    if (!grey || !out || w <= 0 || h <= 0) return;
    const Index n = Index(w) * Index(h);
    const float b = float(std::clamp(p.Smooth, 0.0, 0.995));
    const int half = std::max(1, p.Window / 2);
    const long long pixels = (long long)w * h;
    const int chunks = TIEParallel::ChunksFor(pixels);

    // The work planes are kept between runs: fresh pages cost more than the work on
    // them. One run at a time uses them. Every element is written before it is read.
    static std::mutex scratchLock;
    static Scratch scratch;
    std::lock_guard scratchGuard(scratchLock);
    scratch.reserve(n);
    float* const sp = scratch.s.get();
    std::uint8_t* const bp = scratch.bli.get();
    std::uint16_t* gp = scratch.grad.get();
    struct Plane {
        float* p;
        float* get() const { return p; }
    } s{sp};
    struct Bytes {
        std::uint8_t* p;
        std::uint8_t* get() const { return p; }
    } bli{bp};
    struct Grads {
        std::uint16_t* p;
        std::uint16_t* get() const { return p; }
        std::uint16_t& operator[](Index i) const { return p[i]; }
    } grad{gp};

    // Columns from the top, in groups of columns. Then the picture goes in ranges of rows,
    // each from the bottom a band of rows at a time: the band's columns made final by
    // their part from below, then smoothed along its rows (and its signs taken) while it
    // is still at hand. A range starts from the part from below that its last row takes;
    // each group of columns follows that part up from the picture's last row without
    // writing it, keeping it only where a range ends. (On one thread: one group, one
    // range.)
    //
    // Each range's candidates and their adaptive gradients follow a few rows behind its
    // bands, from rows still at hand, for the rows whose window and neighbours lie in the
    // range (on the picture's first and last ranges, up to its edge). The few rows left
    // around the ranges' boundaries are done after all ranges.
    std::vector<long long> counts(Index(65536), 0);  // pixels with each gradient (0: none)
    std::mutex histLock;
    float top = 0.0f;
    const int ranges = chunks == 1 ? 1 : std::clamp(chunks, 1, h);
    // The rows each range does itself, [first, last]; none when first > last.
    std::vector<std::pair<int, int>> ownRows(static_cast<Index>(ranges));
    {
        std::vector<float> carry(Index(ranges) * Index(w));
        const int columnChunks = std::max(1, std::min(chunks, w / 16));
        TIEParallel::ForRows(columnChunks, columnChunks, [&](int k0, int k1, int) {
            for (int k = k0; k < k1; ++k) {
                const int c0 = int((long long)w * k / columnChunks);
                const int c1 = int((long long)w * (k + 1) / columnChunks);
                if (c1 <= c0) continue;
                causalColumns(grey, stride, s.get(), w, h, c0, c1, b);
                carryColumns(grey, stride, h, c0, c1, b, ranges, carry.data(), w);
            }
        });
        TIEParallel::ForRows(h, ranges, [&](int r0, int r1, int k) {
            float* next = carry.data() + Index(k) * Index(w);
            std::vector<float> a;
            const int first = r0 == 0 ? 0 : r0 + half, last = r1 == h ? h - 1 : r1 - 1 - half;
            ownRows[Index(k)] = {first, last};
            GradientRows rows(s.get(), bli.get(), grad.get(), w, h, half);
            int row = last;
            constexpr int Band = 8;
            for (int end = r1; end > r0;) {
                const int start = std::max(r0, end - Band);
                anticausalColumns(grey, stride, s.get(), w, start, std::min(end, h - 1), 0, w, b, next);
                smoothRows(s.get(), grey, stride, bli.get(), w, start, end, b, a);
                end = start;
                // The rows whose window (and row above) is final now.
                for (; row >= first && std::max(0, row - half) >= start; --row) {
                    if (row == last)
                        rows.at(row);
                    else
                        rows.up();
                    rows.row();
                }
            }
            std::lock_guard lock(histLock);
            rows.addTo(counts, top);
        });
    }
    // The rows no range did, in runs down the picture.
    std::vector<std::pair<int, int>> left;  // [from, to)
    for (int k = 0, from = 0; k <= ranges; ++k) {
        const bool end = k == ranges;
        const int to = end ? h : ownRows[Index(k)].first;
        if (!end && ownRows[Index(k)].first > ownRows[Index(k)].second) continue;
        if (to > from) left.emplace_back(from, to);
        if (!end) from = ownRows[Index(k)].second + 1;
    }
    if (!left.empty())
        TIEParallel::ForRows(int(left.size()), int(left.size()), [&](int k0, int k1, int) {
            GradientRows rows(s.get(), bli.get(), grad.get(), w, h, half);
            for (int k = k0; k < k1; ++k) {
                const auto [from, to] = left[Index(k)];
                rows.at(from);
                rows.row();
                for (int r = from + 1; r < to; ++r) {
                    rows.down();
                    rows.row();
                }
            }
            std::lock_guard lock(histLock);
            rows.addTo(counts, top);
        });

    // Thinning: a candidate weaker than the given share of its strongest neighbour goes.
    if (p.Thinning > 0) {
        const float share = float(std::clamp(p.Thinning, 0, 100)) / 100.0f;
        std::uint16_t* thinned = scratch.thinned.get();
        TIEParallel::ForRows(h, chunks, [&](int r0, int r1, int) {
            for (int r = r0; r < r1; ++r)
                for (int c = 0; c < w; ++c) {
                    const Index i = Index(r) * Index(w) + Index(c);
                    const std::uint16_t g = grad[i];
                    thinned[i] = g;
                    if (!g) continue;
                    std::uint16_t m = g;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int rr = r + dy, cc = c + dx;
                            if (rr >= 0 && rr < h && cc >= 0 && cc < w) m = std::max(m, grad[Index(rr) * Index(w) + Index(cc)]);
                        }
                    if (float(g) < share * float(m)) thinned[i] = 0;
                }
        });
        grad.p = thinned;
        // Count the thinned values again.
        std::fill(counts.begin(), counts.end(), 0);
        TIEParallel::ForRows(h, chunks, [&](int r0, int r1, int) {
            std::vector<std::uint32_t> seen(Index(65536), 0);
            const std::uint16_t* g = thinned + Index(r0) * Index(w);
            const std::uint16_t* end = thinned + Index(r1) * Index(w);
            for (; g < end; ++g) ++seen[*g];
            std::lock_guard lock(histLock);
            for (Index v = 0; v < seen.size(); ++v) counts[v] += seen[v];
        });
    }

    // The output starts as ground; the input is no longer read.
    const std::uint8_t edge = p.Edge;
    const std::uint8_t ground = p.Edge == p.Ground ? std::uint8_t(255 - p.Edge) : p.Ground;
    TIEParallel::ForRows(h, chunks, [&](int r0, int r1, int) {
        for (int r = r0; r < r1; ++r) std::memset(out + outStride * r, ground, Index(w));
    });
    if (top <= 0.0f) return;

    // Thresholds from the histogram of all gradients.
    const float scale = (Bins - 1) / top;
    // A gradient below 1 is kept as 1, which can lie above a top below 1: it goes to the
    // last bin.
    std::vector<long long> hist(Bins, 0);
    for (int v = 0; v < 65536; ++v)
        if (counts[Index(v)]) hist[Index(std::min(Bins - 1, int(float(v) * scale)))] += counts[Index(v)];
    const double ratio = std::clamp(p.Ratio, 0.0, 1.0);
    const long long wanted = (long long)std::ceil(ratio * double(n));
    long long sum = 0;
    int bin = 0;
    for (; bin < Bins; ++bin) {
        sum += hist[Index(bin)];
        if (sum >= wanted) break;
    }
    const float highF = std::max(float(bin) / scale, 0.5f);
    const std::uint16_t high = std::uint16_t(std::min(65535.0f, std::floor(highF)));
    const std::uint16_t low = std::uint16_t(std::floor(0.5f * highF));

    auto at = [&](int r, int c) -> std::uint8_t& { return out[outStride * r + c]; };
    if (!p.Hysteresis) {
        TIEParallel::ForRows(h, chunks, [&](int r0, int r1, int) {
            for (int r = r0; r < r1; ++r) {
                const std::uint16_t* g = grad.get() + Index(r) * Index(w);
                for (int c = 0; c < w; ++c)
                    if (g[c] > high) at(r, c) = edge;
            }
        });
        return;
    }
    // Flood from each seed through gradients above the low threshold. The marked set is
    // what is reachable from the seeds, whatever the order of the visits; so each range of
    // rows is flooded on its own first (never leaving its rows), and then a flood from
    // every marked pixel on a range's first and last rows carries the marks across.
    const std::uint16_t* const gs = grad.get();
    // Floods from what `stack` holds (already marked) within rows [top, bottom). A pixel
    // marked below row `last` waits in `later` (marked already) instead of being flooded
    // from now: the flood keeps to the rows the scan for seeds has at hand, rather than
    // running far down the picture through memory it has not reached yet.
    using Pixels = std::vector<std::pair<int, int>>;
    auto flood = [&](Pixels& stack, int top, int bottom, int last, Pixels& later) {
        auto take = [&](int rr, int cc) { (rr > last ? later : stack).emplace_back(rr, cc); };
        while (!stack.empty()) {
            const auto [qr, qc] = stack.back();
            stack.pop_back();
            if (qr > top && qr < bottom - 1 && qc > 0 && qc < w - 1) {
                // Inside: the neighbours to mark are gathered into a bit mask first, so
                // that only the ones taken cost a branch.
                unsigned mask = 0;
                for (int dy = 0; dy < 3; ++dy) {
                    const std::uint16_t* g = gs + Index(qr - 1 + dy) * Index(w) + Index(qc - 1);
                    const std::uint8_t* o = out + outStride * (qr - 1 + dy) + (qc - 1);
                    for (int dx = 0; dx < 3; ++dx) mask |= unsigned((g[dx] > low) & (o[dx] == ground)) << (dy * 3 + dx);
                }
                while (mask) {
                    const int k = std::countr_zero(mask);
                    mask &= mask - 1;
                    const int rr = qr - 1 + k / 3, cc = qc - 1 + k % 3;
                    out[outStride * rr + cc] = edge;
                    take(rr, cc);
                }
                continue;
            }
            const int ra = std::max(qr - 1, top), rb = std::min(qr + 1, bottom - 1);
            const int ca = std::max(qc - 1, 0), cb = std::min(qc + 1, w - 1);
            for (int rr = ra; rr <= rb; ++rr) {
                const std::uint16_t* g = gs + Index(rr) * Index(w);
                std::uint8_t* o = out + outStride * rr;
                for (int cc = ca; cc <= cb; ++cc)
                    if ((g[cc] > low) & (o[cc] == ground)) {
                        o[cc] = edge;
                        take(rr, cc);
                    }
            }
        }
    };
    std::vector<int> rangeStart(Index(chunks), 0);
    TIEParallel::ForRows(h, chunks, [&](int r0, int r1, int range) {
        rangeStart[Index(range)] = r0;
        Pixels stack, later;
        // How far below the scan's row a flood goes before it waits.
        constexpr int Ahead = 2;
        auto resume = [&](int last) {
            stack.swap(later);
            flood(stack, r0, r1, last, later);
        };
        for (int r = r0; r < r1; ++r) {
            const int last = r + Ahead;
            // What waited for the rows the scan now has at hand.
            if (!later.empty()) resume(last);
            const std::uint16_t* gr = gs + Index(r) * Index(w);
            std::uint8_t* orow = out + outStride * r;
            // The rows a flood from this one may reach are fetched as the scan goes, so that
            // the flood does not wait on them one line at a time.
            const std::uint16_t* gAhead = r + Ahead + 1 < r1 ? gr + Index(Ahead + 1) * Index(w) : nullptr;
            const std::uint8_t* oAhead = r + Ahead + 1 < r1 ? orow + outStride * (Ahead + 1) : nullptr;
            // The seeds of a block of columns as bits, taken in order; a flood from one
            // may mark a later one, which then no longer counts.
            for (int c0 = 0; c0 < w; c0 += SeedBlock) {
                if (gAhead) {
                    __builtin_prefetch(gAhead + c0);
                    if (c0 % 64 == 0) __builtin_prefetch(oAhead + c0);
                }
                std::uint32_t m = aboveBits(gr + c0, std::min(SeedBlock, w - c0), high);
                while (m) {
                    const int c = c0 + std::countr_zero(m);
                    m &= m - 1;
                    if (orow[c] != ground) continue;
                    orow[c] = edge;
                    stack.emplace_back(r, c);
                    flood(stack, r0, r1, last, later);
                }
            }
        }
        while (!later.empty()) resume(r1);
    });
    if (chunks > 1) {
        Pixels stack, later;
        for (const int first : rangeStart) {
            if (first <= 0) continue;
            // The rows on both sides of the boundary above this range.
            for (int r : {first - 1, first}) {
                if (r < 0 || r >= h) continue;
                const std::uint8_t* orow = out + outStride * r;
                for (int c = 0; c < w; ++c)
                    if (orow[c] != ground) stack.emplace_back(r, c);
            }
        }
        flood(stack, 0, h, h, later);
    }
}
