/*
 * Grows a square grey brush tip from a small grid of cells. Settings are read from a byte record
 * with limits and fallbacks, the two rule matrices may be turned, shuffled or partly redrawn, and
 * the cells are seeded and then updated pass by pass. The result is mapped to grey levels, scaled
 * to the tip size and cut to a disc. The random source belongs to the caller and is advanced by
 * the draws, so adding or reordering a draw changes what the later ones yield.
 */
#include "CmlTip.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Record {
    const uint8_t* bytes;
    // A null record gives the fallback as it stands, while a stored value is clamped to the
    // limits. The copy through memcpy makes any offset valid, whatever its alignment.
    int integer(int offset, int low, int high, int fallback) const
    {
        if (!bytes)
            return fallback;
        int32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return std::clamp(v, low, high);
    }
    double real(int offset, double low, double high, double fallback) const
    {
        if (!bytes)
            return fallback;
        float v;
        std::memcpy(&v, bytes + offset, 4);
        // NaN would pass through std::clamp unchanged, so a value that is not finite takes the
        // fallback.
        return std::isfinite(v) ? std::clamp(double(v), low, high) : fallback;
    }
    bool flag(int offset) const { return bytes && bytes[offset] != 0; }
};

enum Op { Or = 0, And = 1, Xor = 2, Nand = 3, True = 4 };

// Folds the nine bits in index order, starting with alive[0]; the operation at index i joins bit i
// to the result so far. With Or throughout, one live cell is enough; with And throughout, all nine
// must live. True discards what came before it, yet later operations can still change the result.
bool rule(const std::array<int, 9>& ops, const bool alive[9])
{
    bool r = alive[0];
    for (int i = 1; i < 9; ++i) {
        switch (ops[size_t(i)]) {
        case Or: r = r || alive[i]; break;
        case And: r = r && alive[i]; break;
        case Xor: r = r != alive[i]; break;
        case Nand: r = !(r && alive[i]); break;
        default: r = true; break;
        }
    }
    return r;
}

// Rotates the outer ring of a 3 x 3 matrix by quarter turns, or shuffles it.
void mutate(std::array<int, 9>& m, int how, PaintRandom& random)
{
    static const int ring[8] = {0, 1, 2, 5, 8, 7, 6, 3};
    if (how == 1) {
        // Two places on the ring make a quarter turn: with turn 2 the entry at index 0, top left,
        // moves to index 2, top right. The centre, index 4, is not on the ring and stays.
        const int turn = 2 * (1 + random.below(3));
        std::array<int, 9> r = m;
        for (int i = 0; i < 8; ++i)
            r[size_t(ring[(i + turn) % 8])] = m[size_t(ring[i])];
        m = r;
    } else if (how == 2) {
        for (int i = 7; i > 0; --i)
            std::swap(m[size_t(ring[i])], m[size_t(ring[random.below(i + 1)])]);
    }
}

} // namespace

void CmlTip::render(const uint8_t* bytes, int size, PaintRandom& random, GreyImage& out)
{
    const Record r{bytes};
    size = std::clamp(size, 1, 4000);
    int lo = r.integer(0, 1, 255, 10), hi = r.integer(4, 1, 255, 255);
    if (lo > hi)
        std::swap(lo, hi);
    const double seed = r.integer(8, 1, 255, 30) / 255.0;
    const int lattice = r.integer(12, 0, 4, 0);
    std::array<int, 9> create{}, destroy{};
    for (int i = 0; i < 9; ++i) {
        create[size_t(i)] = r.integer(16 + 4 * i, 0, 4, 0);
        destroy[size_t(i)] = r.integer(52 + 4 * i, 0, 4, 1);
    }
    const double grow = r.real(88, 0.0, 1.0, 0.01), decay = r.real(92, 0.0, 1.0, 0.01);
    const int iterations = r.integer(96, 1, 10, 1);
    const int pCreate = r.integer(100, 0, 100, 1), pDecay = r.integer(104, 0, 100, 1), pGrow = r.integer(108, 0, 100, 1);
    const bool reborn = r.flag(112), mess = r.flag(113), delay = r.flag(114), splat = r.flag(115), sequential = r.flag(116);
    const int growFunc = r.integer(120, 0, 3, 0), decayFunc = r.integer(124, 0, 3, 0);
    double weight = r.real(128, 0.0, 1.0, 0.01);
    if (lattice == 3 || lattice == 4)
        weight /= 2.0;
    mutate(create, r.integer(132, 0, 2, 0), random);
    mutate(destroy, r.integer(136, 0, 2, 0), random);
    if (mess) {
        create[size_t(random.below(9))] = random.below(5);
        destroy[size_t(random.below(9))] = random.below(5);
    }

    // Up to size 32 there is one cell per pixel; larger tips are stretched from 32 x 32 cells at
    // the end.
    const int n = std::min(size, 32);
    std::vector<double> v(size_t(n) * size_t(n)), next;
    for (double& c : v)
        c = splat ? (random.below(10) < 3 ? seed : 0.0) : seed * (0.5 + 0.5 * random.unit());
    auto at = [&](const std::vector<double>& g, int x, int y) {
        return x < 0 || y < 0 || x >= n || y >= n ? 0.0 : g[size_t(y) * size_t(n) + size_t(x)];
    };
    auto shape = [](int func, double x, double m) {
        switch (func) {
        case 0: return 4.0 * x * (1.0 - x);   // logistic
        case 1: return x * x;                 // quadratic
        case 2: return m;                     // the neighbours
        default: return 1.0 - m;              // their inverse
        }
    };
    for (int it = 0; it < iterations; ++it) {
        // In sequential mode src is v itself, so a cell sees neighbours already updated in this
        // pass. Otherwise src is a snapshot taken here, and the order of the cells does not affect
        // what they read.
        const std::vector<double>& src = sequential ? v : (next = v);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                bool alive[9];
                double sum = 0.0;
                int count = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        // A neighbour outside the grid reads as 0 but still counts in the mean,
                        // which pulls the mean down along the edges.
                        const double c = at(src, x + i, y + j);
                        alive[(j + 1) * 3 + (i + 1)] = c > 0.5;
                        const bool plus = i == 0 || j == 0;
                        if ((i || j) && (lattice == 2 || lattice == 4 || ((lattice == 1 || lattice == 3) && plus))) {
                            sum += c;
                            ++count;
                        }
                    }
                double& cell = v[size_t(y) * size_t(n) + size_t(x)];
                const double mean = count ? sum / count : cell;
                const bool live = cell > 0.5;
                if (!live && !(delay && it == 0) && rule(create, alive) && random.below(100) < pCreate)
                    cell = reborn ? std::max(cell, seed) : seed;
                else if (live && rule(destroy, alive) && random.below(100) < pDecay)
                    cell = reborn ? seed / 2.0 : 0.0;
                // Tested again because the cell may just have been created or destroyed. With the
                // fallback seed of 30/255, about 0.12, a newly created cell is still not above
                // 0.5, so it takes the decay function and loses decay.
                const bool nowLive = cell > 0.5;
                const double coupled = lattice == 0 ? cell : mean;
                double value = (1.0 - weight) * shape(nowLive ? growFunc : decayFunc, cell, coupled) + weight * coupled;
                if (nowLive && random.below(100) < pGrow)
                    value += grow;
                else if (!nowLive)
                    value -= decay;
                cell = std::clamp(value, 0.0, 1.0);
            }
    }
    cv::Mat small(n, n, CV_8UC1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double c = v[size_t(y) * size_t(n) + size_t(x)];
            // With lo 10 and hi 255 a cell of 0.5 gives 132.5, rounded to 133. A cell at 0 becomes
            // 0, not lo.
            small.at<uint8_t>(y, x) = c <= 0.0 ? 0 : static_cast<uint8_t>(std::lround(lo + c * (hi - lo)));
        }
    out.width = out.height = size;
    out.pixels.assign(size_t(size) * size_t(size), 0);
    cv::Mat big(size, size, CV_8UC1, out.pixels.data(), size_t(size));
    // big wraps the storage of out.pixels. Its size and type already match the request, so OpenCV
    // writes into that storage instead of allocating its own.
    cv::resize(small, big, big.size(), 0, 0, size > n ? cv::INTER_LINEAR : cv::INTER_AREA);
    // Cut to the round tip.
    const double c0 = (size - 1) / 2.0, radius2 = (size / 2.0) * (size / 2.0);
    // For size 4 the centre is 1.5 and the squared radius 4: the corner pixel, at 4.5, is cleared,
    // and its neighbour on the edge, at 2.5, is kept.
    for (int y = 0; y < size; ++y) {
        uint8_t* row = out.row(y);
        for (int x = 0; x < size; ++x)
            if ((x - c0) * (x - c0) + (y - c0) * (y - c0) > radius2)
                row[x] = 0;
    }
}
