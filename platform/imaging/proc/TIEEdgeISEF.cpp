#include "imaging/proc/TIEEdgeISEF.h"

#include "imaging/TIEParallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

using Index = std::size_t;

// ISEF along columns (recursive from the top and from the bottom) for columns [c0, c1).
void smoothColumns(const float* x, float* y, int w, int h, int c0, int c1, float b) {
    const float b1 = (1.0f - b) / (1.0f + b);
    const float b2 = b * b1;
    const int n = c1 - c0;
    // Causal part into y.
    for (int c = 0; c < n; ++c) y[Index(c0 + c)] = b1 * x[Index(c0 + c)];
    for (int r = 1; r < h; ++r) {
        const float* xr = x + Index(r) * w + c0;
        const float* prev = y + Index(r - 1) * w + c0;
        float* yr = y + Index(r) * w + c0;
        for (int c = 0; c < n; ++c) yr[c] = b1 * xr[c] + b * prev[c];
    }
    // Anticausal part, added as it is made: y[r] = causal[r] + anticausal[r + 1].
    std::vector<float> next(static_cast<Index>(n), 0.0f);
    std::vector<float> cur(static_cast<Index>(n));
    for (int r = h - 1; r >= 0; --r) {
        const float* xr = x + Index(r) * w + c0;
        float* yr = y + Index(r) * w + c0;
        for (int c = 0; c < n; ++c) {
            cur[Index(c)] = b2 * xr[c] + (r == h - 1 ? 0.0f : b * next[Index(c)]);
            yr[c] += r == h - 1 ? 0.0f : next[Index(c)];
        }
        std::swap(cur, next);
    }
}

// ISEF along one row, in place.
void smoothRow(float* row, int w, float b, std::vector<float>& a) {
    const float b1 = (1.0f - b) / (1.0f + b);
    const float b2 = b * b1;
    a.resize(Index(w));
    a[0] = b1 * row[0];
    for (int c = 1; c < w; ++c) a[Index(c)] = b1 * row[c] + b * a[Index(c - 1)];
    float next = 0.0f;
    for (int c = w - 1; c >= 0; --c) {
        const float cur = b2 * row[c] + (c == w - 1 ? 0.0f : b * next);
        row[c] = a[Index(c)] + (c == w - 1 ? 0.0f : next);
        next = cur;
    }
}

}  // namespace

void TIEEdgeISEF::Run(const std::uint8_t* grey, int w, int h, long long stride, const Params& p,
                      std::vector<std::uint8_t>& edges) {
    edges.assign(Index(std::max(0, w)) * Index(std::max(0, h)), 0);
    if (!grey || w <= 0 || h <= 0) return;
    const Index n = Index(w) * Index(h);
    const float b = float(std::clamp(p.Smooth, 0.0, 0.995));
    const int half = std::max(1, p.Window / 2);
    const long long pixels = (long long)w * h;

    std::vector<float> x(n), s(n);
    TIEParallel::ForRows(h, TIEParallel::ChunksFor(pixels), [&](int r0, int r1, int) {
        for (int r = r0; r < r1; ++r) {
            const std::uint8_t* src = grey + stride * r;
            float* d = x.data() + Index(r) * w;
            for (int c = 0; c < w; ++c) d[c] = src[c];
        }
    });
    // Columns first (in chunks of columns), then rows.
    const int columnChunks = std::max(1, std::min(TIEParallel::ChunksFor(pixels), w / 16));
    TIEParallel::ForRows(columnChunks, columnChunks, [&](int k0, int k1, int) {
        for (int k = k0; k < k1; ++k) {
            const int c0 = int((long long)w * k / columnChunks);
            const int c1 = int((long long)w * (k + 1) / columnChunks);
            if (c1 > c0) smoothColumns(x.data(), s.data(), w, h, c0, c1, b);
        }
    });
    TIEParallel::ForRows(h, TIEParallel::ChunksFor(pixels), [&](int r0, int r1, int) {
        std::vector<float> a;
        for (int r = r0; r < r1; ++r) smoothRow(s.data() + Index(r) * w, w, b, a);
    });

    // The sign of the band-limited Laplacian.
    std::vector<std::uint8_t> bli(n);
    TIEParallel::ForRows(h, TIEParallel::ChunksFor(pixels), [&](int r0, int r1, int) {
        for (Index i = Index(r0) * w; i < Index(r1) * w; ++i) bli[i] = s[i] - x[i] > 0.0f ? 1 : 0;
    });

    // Candidates and their adaptive gradients. Window sums come from column sums slid
    // down the rows of each chunk, so memory stays at a few rows.
    std::vector<float> grad(n, 0.0f);
    TIEParallel::ForRows(h, TIEParallel::ChunksFor(pixels), [&](int r0, int r1, int) {
        std::vector<double> colOn(Index(w), 0.0), colAll(Index(w), 0.0);
        std::vector<int> colOnN(Index(w), 0), colAllN(Index(w), 0);
        std::vector<double> preOn(Index(w) + 1), preAll(Index(w) + 1);
        std::vector<int> preOnN(Index(w) + 1), preAllN(Index(w) + 1);
        auto addRow = [&](int r, int sign) {
            const float* sr = s.data() + Index(r) * w;
            const std::uint8_t* br = bli.data() + Index(r) * w;
            for (int c = 0; c < w; ++c) {
                const double v = sr[c] * sign;
                colAll[Index(c)] += v;
                colAllN[Index(c)] += sign;
                if (br[c]) {
                    colOn[Index(c)] += v;
                    colOnN[Index(c)] += sign;
                }
            }
        };
        for (int r = std::max(0, r0 - half); r <= std::min(h - 1, r0 + half - 1); ++r) addRow(r, 1);
        for (int r = r0; r < r1; ++r) {
            if (r + half < h) addRow(r + half, 1);
            if (r - half - 1 >= 0) addRow(r - half - 1, -1);
            if (r == 0 || r == h - 1) continue;
            const std::uint8_t* br = bli.data() + Index(r) * w;
            const std::uint8_t* up = br - w;
            const std::uint8_t* dn = br + w;
            const float* sr = s.data() + Index(r) * w;
            const float* su = sr - w;
            const float* sd = sr + w;
            bool prefixReady = false;
            for (int c = 1; c < w - 1; ++c) {
                if (!br[c]) continue;
                bool candidate = false;
                if (!dn[c]) candidate = sd[c] - su[c] > 0.0f;
                else if (!br[c + 1]) candidate = sr[c + 1] - sr[c - 1] > 0.0f;
                else if (!up[c]) candidate = sd[c] - su[c] < 0.0f;
                else if (!br[c - 1]) candidate = sr[c + 1] - sr[c - 1] < 0.0f;
                if (!candidate) continue;
                if (!prefixReady) {
                    preOn[0] = preAll[0] = 0.0;
                    preOnN[0] = preAllN[0] = 0;
                    for (int k = 0; k < w; ++k) {
                        preOn[Index(k) + 1] = preOn[Index(k)] + colOn[Index(k)];
                        preAll[Index(k) + 1] = preAll[Index(k)] + colAll[Index(k)];
                        preOnN[Index(k) + 1] = preOnN[Index(k)] + colOnN[Index(k)];
                        preAllN[Index(k) + 1] = preAllN[Index(k)] + colAllN[Index(k)];
                    }
                    prefixReady = true;
                }
                const Index lo = Index(std::max(0, c - half));
                const Index hi = Index(std::min(w - 1, c + half)) + 1;
                const double on = preOn[hi] - preOn[lo];
                const int onN = preOnN[hi] - preOnN[lo];
                const double off = (preAll[hi] - preAll[lo]) - on;
                const int offN = (preAllN[hi] - preAllN[lo]) - onN;
                const double avgOn = onN > 0 ? on / onN : 0.0;
                const double avgOff = offN > 0 ? off / offN : 0.0;
                grad[Index(r) * w + Index(c)] = float(std::fabs(avgOff - avgOn));
            }
        }
    });

    // Thinning: a candidate weaker than the given share of its strongest neighbour goes.
    if (p.Thinning > 0) {
        const float share = float(std::clamp(p.Thinning, 0, 100)) / 100.0f;
        std::vector<float> thinned(grad);
        TIEParallel::ForRows(h, TIEParallel::ChunksFor(pixels), [&](int r0, int r1, int) {
            for (int r = r0; r < r1; ++r)
                for (int c = 0; c < w; ++c) {
                    const float g = grad[Index(r) * w + Index(c)];
                    if (g <= 0.0f) continue;
                    float m = g;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int rr = r + dy, cc = c + dx;
                            if (rr >= 0 && rr < h && cc >= 0 && cc < w) m = std::max(m, grad[Index(rr) * w + Index(cc)]);
                        }
                    if (g < share * m) thinned[Index(r) * w + Index(c)] = 0.0f;
                }
        });
        grad.swap(thinned);
    }

    // Thresholds from the histogram of all gradients.
    float top = 0.0f;
    for (float g : grad) top = std::max(top, g);
    if (top <= 0.0f) return;
    constexpr int Bins = 1024;
    std::vector<long long> hist(Bins, 0);
    const float scale = (Bins - 1) / top;
    for (float g : grad) ++hist[Index(int(g * scale))];
    const double ratio = std::clamp(p.Ratio, 0.0, 1.0);
    const long long wanted = (long long)std::ceil(ratio * double(n));
    long long sum = 0;
    int bin = 0;
    for (; bin < Bins; ++bin) {
        sum += hist[Index(bin)];
        if (sum >= wanted) break;
    }
    const float high = std::max(float(bin) / scale, 1e-6f);
    const float low = 0.5f * high;

    std::vector<Index> stack;
    for (Index i = 0; i < n; ++i) {
        if (grad[i] <= high || edges[i]) continue;
        edges[i] = 255;
        if (!p.Hysteresis) continue;
        stack.push_back(i);
        while (!stack.empty()) {
            const Index q = stack.back();
            stack.pop_back();
            const int r = int(q / Index(w));
            const int c = int(q % Index(w));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int rr = r + dy, cc = c + dx;
                    if (rr < 0 || rr >= h || cc < 0 || cc >= w) continue;
                    const Index j = Index(rr) * w + Index(cc);
                    if (!edges[j] && grad[j] > low) {
                        edges[j] = 255;
                        stack.push_back(j);
                    }
                }
        }
    }
}
