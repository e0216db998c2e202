// The round tip's piece renderer beside the straightforward per-pixel loop
// it replaced for round ends about whole pixels: the reference below is that
// loop as it was, and every piece, end and wedge must come out the same, box,
// spans and values alike, with the rows worked out four at a time and one by
// one, and bounds() must give the box the piece is painted in.
#include "../paint/SweepMask.h"
#include "../paint/PixelIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// An x interval of one row, and the limits a half-plane puts on it.
struct Interval {
    double lo = -1e300, hi = 1e300;
    bool empty() const { return lo > hi; }
    // Keeps the x with k x + c >= 0.
    void atLeast(double k, double c)
    {
        if (std::abs(k) < 1e-12) {
            if (c < 0.0)
                lo = 1e300;
            return;
        }
        if (k > 0.0)
            lo = std::max(lo, -c / k);
        else
            hi = std::min(hi, -c / k);
    }
};

using Profile = SweepMask::Profile;

bool referenceRender(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                       const double* joinDir, bool endCap, const PaintRect& clip, GreyImage& out, int& left, int& top,
                       std::vector<int>& rowSpans)
{
    if (!(r > 0.0) || profile.values.size() != size_t(Profile::kSteps + 1) || clip.empty() || level <= 0)
        return false;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by) || !std::isfinite(r))
        return false;
    const double w = std::max(1.0, profile.rimWidth);
    // Beyond R nothing is painted: the rim ramp ends half its width outside r.
    const double R = r + w / 2.0;
    const double dx = bx - ax, dy = by - ay;
    const double L = std::hypot(dx, dy);
    double ux = 1.0, uy = 0.0;
    bool hasJoin = joinDir != nullptr;
    double jx = 0.0, jy = 0.0;
    if (hasJoin) {
        jx = joinDir[0];
        jy = joinDir[1];
    }
    if (L > 1e-9) {
        ux = dx / L;
        uy = dy / L;
    } else if (hasJoin) {
        // A cap: the half disc ahead of the piece before.
        ux = jx;
        uy = jy;
        endCap = true;
    } else {
        endCap = true;
    }
    const double Lc = L > 1e-9 ? L : 0.0;

    const PaintRect box = PaintRect{floorIndex(std::min(ax, bx) - R), floorIndex(std::min(ay, by) - R),
                                    ceilIndex(std::max(ax, bx) + R) + 1, ceilIndex(std::max(ay, by) + R) + 1}
                              .intersected(clip);
    if (box.empty())
        return false;

    // Each row's x interval: the union of the parts the piece paints.
    using Span = Profile::RowSpan;
    std::vector<Span>& spans = profile.spans;
    spans.assign(size_t(box.height()), Span{0, 0});
    int x0All = box.right, x1All = box.left, firstRow = box.bottom, lastRow = box.top;
    for (int y = box.top; y < box.bottom; ++y) {
        double lo = 1e300, hi = -1e300;
        auto take = [&](const Interval& i) {
            if (!i.empty()) {
                lo = std::min(lo, i.lo);
                hi = std::max(hi, i.hi);
            }
        };
        auto disc = [&](double cx, double cy, Interval& i) {
            const double h = R * R - (y - cy) * (y - cy);
            if (h < 0.0) {
                i.lo = 1e300;
                return;
            }
            const double s = std::sqrt(h);
            i.lo = std::max(i.lo, cx - s);
            i.hi = std::min(i.hi, cx + s);
        };
        const double py = y - ay;
        if (Lc > 0.0) {
            // The sides: 0 <= (p - A).u <= L, |(p - A) x u| <= R.
            Interval band;
            band.atLeast(ux, -ax * ux + py * uy);
            band.atLeast(-ux, ax * ux - py * uy + Lc);
            band.atLeast(uy, -ax * uy - py * ux + R);
            band.atLeast(-uy, ax * uy + py * ux + R);
            take(band);
        }
        if (endCap) {
            Interval cap;
            disc(bx, by, cap);
            if (hasJoin || Lc > 0.0)
                cap.atLeast(ux, -bx * ux + (y - by) * uy);
            take(cap);
        }
        if (Lc > 0.0) {
            Interval start;
            disc(ax, ay, start);
            if (hasJoin) {
                // Only the wedge beyond the end of the piece before and behind this one.
                start.atLeast(jx, -ax * jx + py * jy);
                start.atLeast(-ux, ax * ux - py * uy);
            }
            take(start);
        }
        Span sp{0, 0};
        if (lo <= hi) {
            sp.x0 = std::max(box.left, floorIndex(lo));
            sp.x1 = std::min(box.right, ceilIndex(hi) + 1);
        }
        if (sp.x0 < sp.x1) {
            x0All = std::min(x0All, sp.x0);
            x1All = std::max(x1All, sp.x1);
            firstRow = std::min(firstRow, y);
            lastRow = y + 1;
        } else {
            sp = Span{0, 0};
        }
        spans[size_t(y - box.top)] = sp;
    }
    if (x0All >= x1All)
        return false;

    left = x0All;
    top = firstRow;
    out.width = x1All - x0All;
    out.height = lastRow - firstRow;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    rowSpans.resize(size_t(out.height) * 2);
    for (int y = firstRow; y < lastRow; ++y) {
        const Span sp = spans[size_t(y - box.top)];
        rowSpans[size_t(y - firstRow) * 2] = sp.x0;
        rowSpans[size_t(y - firstRow) * 2 + 1] = sp.x1;
    }

    profile.prepare(r);
    const uint8_t* lut = profile.lut.data();
    const float scale = static_cast<float>(profile.lutScale);
    const int n = static_cast<int>(profile.lut.size()) - 2;
    const int lv = std::clamp(level, 0, 255);
    // Pixels are measured from the point of the piece nearest the rows
    // painted, so single precision holds even for ends far off the image.
    const double midX = (x0All + x1All) / 2.0, midY = (firstRow + lastRow) / 2.0;
    const double tO = std::clamp((midX - ax) * ux + (midY - ay) * uy, 0.0, Lc);
    const double ox = ax + tO * ux, oy = ay + tO * uy;
    const float fux = static_cast<float>(ux), fuy = static_cast<float>(uy);
    const float tLow = static_cast<float>(-tO), tHigh = static_cast<float>(Lc - tO);
    // A pixel on a piece's very end belongs to that piece, not to the next:
    // rounding must not hand it over.
    constexpr float kTie = 1.0f / 256.0f;
    const float cutLow = tLow - kTie, cutHigh = tHigh + kTie;
    const float fjx = static_cast<float>(jx), fjy = static_cast<float>(jy);
    // The join test measures from the piece's start.
    const float jO = static_cast<float>((ox - ax) * jx + (oy - ay) * jy);
    const float dLimit = static_cast<float>((n + 1) / profile.lutScale);
    const bool cutStart = hasJoin && Lc > 0.0;   // behind the start only the wedge
    const bool cutEnd = !endCap;
    const bool halfCap = hasJoin && Lc <= 0.0;
    for (int y = firstRow; y < lastRow; ++y) {
        const Span sp = spans[size_t(y - box.top)];
        if (sp.x0 >= sp.x1)
            continue;
        uint8_t* row = out.row(y - firstRow) - left;
        const float py = static_cast<float>(y - oy);
        const float pyAlong = py * fuy, pyJoin = py * fjy + jO;
        for (int x = sp.x0; x < sp.x1; ++x) {
            const float px = static_cast<float>(x - ox);
            const float t = px * fux + pyAlong;
            const float tc = std::clamp(t, tLow, tHigh);
            const float ex = px - tc * fux, ey = py - tc * fuy;
            const float d2 = ex * ex + ey * ey;
            const bool cut = (t < cutLow && cutStart && px * fjx + pyJoin <= 0.0f) || (t > cutHigh && cutEnd) || (halfCap && t < cutLow) ||
                             !(d2 < dLimit);
            const int i = cut ? n + 1 : static_cast<int>(d2 * scale + 0.5f);
            row[x] = lv == 255 ? lut[i] : static_cast<uint8_t>((lut[i] * lv + 127) / 255);
        }
    }
    return true;
}

struct Result {
    bool painted = false;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<int> spans;
    std::vector<uint8_t> values;   // inside the spans only
};

template <class Render>
Result run(Render render, double ax, double ay, double bx, double by, double r, const SweepMask::Profile& profile, int level,
           const double* join, bool endCap, const PaintRect& clip)
{
    Result res;
    GreyImage out;
    res.painted = render(ax, ay, bx, by, r, profile, level, join, endCap, clip, out, res.left, res.top, res.spans);
    if (!res.painted)
        return res;
    res.width = out.width;
    res.height = out.height;
    res.spans.resize(size_t(out.height) * 2);
    for (int j = 0; j < out.height; ++j)
        for (int x = res.spans[size_t(j) * 2]; x < res.spans[size_t(j) * 2 + 1]; ++x)
            res.values.push_back(out.row(j)[x - res.left]);
    return res;
}

void expectSame(const Result& a, const Result& b, const char* what, int i)
{
    ASSERT_EQ(a.painted, b.painted) << what << " " << i;
    ASSERT_EQ(a.left, b.left) << what << " " << i;
    ASSERT_EQ(a.top, b.top) << what << " " << i;
    ASSERT_EQ(a.width, b.width) << what << " " << i;
    ASSERT_EQ(a.height, b.height) << what << " " << i;
    ASSERT_EQ(a.spans, b.spans) << what << " " << i;
    ASSERT_EQ(a.values, b.values) << what << " " << i;
}

// The box bounds() gives is the box render() paints, whatever the row path.
void expectSameBox(const Result& painted, double ax, double ay, double bx, double by, double r, const SweepMask::Profile& profile,
                   int level, const double* join, bool endCap, const PaintRect& clip, int i)
{
    PaintRect box;
    const bool some = SweepMask::bounds(ax, ay, bx, by, r, profile, level, join, endCap, clip, box);
    ASSERT_EQ(some, painted.painted) << "bounds " << i;
    if (!some)
        return;
    ASSERT_EQ(box.left, painted.left) << "bounds " << i;
    ASSERT_EQ(box.top, painted.top) << "bounds " << i;
    ASSERT_EQ(box.right, painted.left + painted.width) << "bounds " << i;
    ASSERT_EQ(box.bottom, painted.top + painted.height) << "bounds " << i;
}

// Turns the wide vector paths off for one test and back on after it.
struct RowsOneByOne {
    explicit RowsOneByOne(bool on) { SweepMask::allowWideVectors(!on); }
    ~RowsOneByOne() { SweepMask::allowWideVectors(true); }
};

class SweepMaskRows : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(RowPaths, SweepMaskRows, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneByOne" : "FourAtOnce"; });

TEST_P(SweepMaskRows, RoundEndsAndPiecesMatchThePerPixelLoop)
{
    const RowsOneByOne rows(GetParam());
    std::mt19937 rng(42);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::vector<SweepMask::Profile> profiles = {SweepMask::Profile::neon(0, 50, 0), SweepMask::Profile::neon(1, 0, 0),
                                                      SweepMask::Profile::neon(2, 0, 40), SweepMask::Profile::hard(0),
                                                      SweepMask::Profile::hard(3)};
    for (int i = 0; i < 3000; ++i) {
        // Mostly round ends about whole pixels, some near-whole and some pieces.
        const int kind = pick(0, 9);
        const double radius = kind == 5 ? uni(300.0, 700.0) : pick(0, 3) == 0 ? uni(0.3, 4.0) : uni(0.5, 90.0);
        double ax = pick(-150, 450), ay = pick(-150, 350);
        if (kind == 3) {
            ax += uni(-0.5, 0.5);
            ay += uni(-0.5, 0.5);
        }
        double bx = ax, by = ay;
        if (kind == 4) {
            bx += uni(-20.0, 20.0);
            by += uni(-20.0, 20.0);
        } else if (kind == 6) {
            // The short pieces of a pointer reporting every pixel or two.
            bx += pick(-2, 2) + uni(-0.5, 0.5);
            by += pick(-2, 2) + uni(-0.5, 0.5);
        } else if (kind == 7) {
            // Whole steps from whole pixels: along the axes and the
            // diagonals the sides' limits fall on whole columns, and a
            // direction with no x or no y part takes the other branch.
            bx += pick(-3, 3);
            by += pick(-3, 3);
        } else if (kind == 8) {
            // All but along an axis: a side's limit lies far beyond the
            // surface (past the far index), or the side is taken as level.
            const double slope = pick(0, 2) == 0 ? 0.0 : pick(0, 1) ? uni(-1e-9, 1e-9) : uni(-1e-13, 1e-13);
            const double along = pick(0, 1) ? uni(-40.0, 40.0) : pick(-40, 40);
            if (pick(0, 1)) {
                bx += along;
                by += along * slope;
            } else {
                by += along;
                bx += along * slope;
            }
        } else if (kind == 9) {
            // A long piece: many rows, most of them four at a time.
            bx += uni(-300.0, 300.0);
            by += uni(-300.0, 300.0);
        }
        const double angle = uni(-3.2, 3.2);
        double join[2] = {std::cos(angle), std::sin(angle)};
        if (pick(0, 7) == 0) {
            join[0] = pick(-1, 1);
            join[1] = join[0] == 0 ? 1.0 : 0.0;
        }
        const bool withJoin = pick(0, 9) != 0;
        const bool endCap = pick(0, 1) == 0;
        const int level = pick(0, 3) == 0 ? pick(1, 255) : 255;
        const PaintRect clip = pick(0, 2) == 0 ? PaintRect{pick(-50, 150), pick(-50, 150), pick(160, 400), pick(160, 300)}
                                               : PaintRect{0, 0, 400, 300};
        // Each side keeps its own profile, as two strokes would.
        const size_t p = size_t(pick(0, int(profiles.size()) - 1));
        SweepMask::Profile mine = profiles[p], theirs = profiles[p];
        // The same profile used again at the same radius and level keeps its
        // disc; at another radius it must make it anew.
        for (int again = 0; again < 3; ++again) {
            const double r = again < 2 ? radius : radius * 0.7 + 0.25;
            const Result a = run(SweepMask::render, ax, ay, bx, by, r, mine, level, withJoin ? join : nullptr, endCap, clip);
            const Result b = run(referenceRender, ax, ay, bx, by, r, theirs, level, withJoin ? join : nullptr, endCap, clip);
            expectSame(a, b, "piece", i);
            expectSameBox(b, ax, ay, bx, by, r, theirs, level, withJoin ? join : nullptr, endCap, clip, i);
            if (HasFatalFailure())
                return;
            ax += pick(-3, 3);
            ay += pick(-3, 3);
            bx = ax;
            by = ay;
        }
    }
}

TEST(SweepMaskReference, RoundEndBoxesAreTheBoxesTheirPixelsArePaintedIn)
{
    // The box of a round end alone (the end a hand stroke holds back between
    // frames) must be the box of the painted end whichever way the end faces
    // (the half-plane's limit rising, falling or level along the rows, or no
    // x part at all), about whole and half pixels and just off them, at every
    // size, and cut by the surface's edges on any side; and the edge it faces
    // across, found from its middle rows alone, must be that box's edge.
    const SweepMask::Profile profile = SweepMask::Profile::neon(0, 50, 0);
    std::vector<std::pair<double, double>> directions;
    for (int k = 0; k < 24; ++k)
        directions.push_back({std::cos(k * 3.14159265358979 / 12.0), std::sin(k * 3.14159265358979 / 12.0)});
    for (double tiny : {1e-13, -1e-13, 1e-11, -1e-11}) {
        directions.push_back({tiny, 1.0});
        directions.push_back({tiny, -1.0});
        directions.push_back({1.0, tiny});
        directions.push_back({-1.0, tiny});
    }
    // The last two lie so that the row nearer the centre reaches a column
    // further than the row beyond it.
    const std::vector<std::pair<double, double>> centres = {{200.0, 150.0}, {200.5, 150.5}, {199.9999999, 150.0000001}, {200.25, 149.75},
                                                            {200.01, 149.75}, {199.99, 150.25}};
    const std::vector<PaintRect> clips = {{0, 0, 400, 300}, {200, 0, 400, 300}, {0, 0, 201, 300}, {0, 150, 400, 300},
                                          {0, 0, 400, 151}, {190, 140, 215, 162}, {0, 0, 60, 60}};
    int i = 0;
    for (double r : {5.5, 6.0, 16.5, 40.25, 64.5, 310.0})
        for (const auto& c : centres)
            for (const auto& d : directions)
                for (const PaintRect& clip : clips)
                    for (int join = 0; join < 2; ++join, ++i) {
                        const double dir[2] = {d.first, d.second};
                        SweepMask::Profile theirs = profile;
                        const Result painted = run(referenceRender, c.first, c.second, c.first, c.second, r, theirs, 255,
                                                   join ? dir : nullptr, true, clip);
                        expectSameBox(painted, c.first, c.second, c.first, c.second, r, theirs, 255, join ? dir : nullptr, true, clip, i);
                        if (HasFatalFailure())
                            return;
                        // The edge it faces across, from its middle rows alone,
                        // within a reach that holds the whole box.
                        PaintRect reach;
                        int edge = 0;
                        if (join && SweepMask::heldEndEdge(c.first, c.second, r, theirs, dir, clip, reach, edge)) {
                            ASSERT_TRUE(painted.painted) << "edge " << i;
                            ASSERT_EQ(edge, d.first > 0.0 ? painted.left + painted.width : painted.left) << "edge " << i;
                            ASSERT_LE(reach.left, painted.left) << "edge " << i;
                            ASSERT_LE(reach.top, painted.top) << "edge " << i;
                            ASSERT_GE(reach.right, painted.left + painted.width) << "edge " << i;
                            ASSERT_GE(reach.bottom, painted.top + painted.height) << "edge " << i;
                        } else if (join && std::abs(d.first) >= 0.1 && clip.top <= std::floor(c.second) - 2 && clip.bottom > std::ceil(c.second) + 2 &&
                                   clip.left <= c.first - 2 && clip.right >= c.first + 2) {
                            ADD_FAILURE() << "no edge for an end facing across, its middle rows inside, " << i;
                            return;
                        }
                    }
}

TEST(SweepMaskReference, TablesKeptForTheNextStrokeBelongToTheirTipAndSize)
{
    // Tips alike in all but their falloff or their rim, at one radius, each
    // made in turn: a tip made again later gets its own table back, never
    // one of the others', and the same as when it was first made.
    const std::vector<SweepMask::Profile> tips = {SweepMask::Profile::neon(0, 50, 0), SweepMask::Profile::neon(1, 0, 0),
                                                  SweepMask::Profile::hard(0), SweepMask::Profile::hard(2)};
    for (double r : {23.5, 64.5, 23.25}) {
        std::vector<std::vector<uint8_t>> first;
        std::vector<double> scales;
        for (const auto& tip : tips) {
            SweepMask::Profile p = tip;
            p.prepare(r);
            first.push_back(p.lut);
            scales.push_back(p.lutScale);
        }
        EXPECT_NE(first[0], first[1]);
        EXPECT_NE(first[2], first[3]);
        for (int round = 0; round < 2; ++round)
            for (size_t k = tips.size(); k-- > 0;) {
                SweepMask::Profile again = tips[k];
                again.prepare(r);
                EXPECT_EQ(again.lut, first[k]) << "tip " << k << " radius " << r;
                EXPECT_EQ(again.lutScale, scales[k]);
                // A tip prepared for another radius makes that one's table.
                again.prepare(r + 1.0);
                EXPECT_EQ(again.lutRadius, r + 1.0);
                EXPECT_NE(again.lut, first[k]);
            }
    }
}

} // namespace
