// The warp tool and the warp form against OpenCV in the same run:
// - one live smear execute (129 px brush, 4000 x 3000 surface) beside cv::remap
//   of the same region with the same displacement map;
// - the perspective quadrangle transform of a 2000 x 1500 region beside
//   cv::warpPerspective of the same region onto the same quadrangle;
// - a 40 x 40 tile mesh warp over 4000 x 3000 (time only).
#include <krengine.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Each case fills the same synthetic picture with photo(), so engine and OpenCV work on equal
// input. The engine cases hand that buffer to openSurface under an id of their own, run the timed
// call, and end with a rollback and the surface's deletion while the buffer still lives. The
// OpenCV cases wrap the buffer in cv::Mat headers and prepare maps or matrices before their loops.
// Settings from smear() serve both the drag and, with another mode, the mesh.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kStride = kWidth * 3;
constexpr int kBrush = 129;
constexpr int kX0 = 2000, kY0 = 1500, kX1 = 2090, kY1 = 1550;   // one drag of a live smear

// Deterministic pattern; the casts keep the low byte. At x = 100, y = 10 the three bytes are 310 -
// 256 = 54, 100 ^ 10 = 110 and -50 + 256 = 206.
std::vector<std::uint8_t> photo()
{
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kStride) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* q = p.data() + static_cast<std::size_t>(y) * kStride + 3 * x;
            q[0] = static_cast<std::uint8_t>(x * 3 + y);
            q[1] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            q[2] = static_cast<std::uint8_t>(y * 5 - x);
        }
    return p;
}

// The engine gets a raw pointer into pixels, so the vector must not be resized or destroyed before
// the caller deletes the surface. The id has to be set before the surface can be selected by it.
void openSurface(std::vector<std::uint8_t>& pixels, int id)
{
    kreInit();
    kreAddSurface();
    kreSetSurface(pixels.data(), nullptr, kWidth, kHeight, 4);
    kreSetSurfaceId(id);
    kreSelectSurfaceById(id);
}

structWarpSettings smear()
{
    structWarpSettings s{};
    s.Mode = 0;
    s.Antialias = true;
    s.Blue = s.Green = s.Red = true;
    s.Capacity = 100;
    s.StrengthMode = 0;   // strong: the full drag
    s.Strength = 200;
    s.BqFactor = 1.0f;
    return s;
}

// Begin, end and rollback stay outside the loop, so only the execute is timed. The drag's ends are
// copied into plain ints because the call takes non-const addresses.
void BM_EngineSmearExecute(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels = photo();
    openSurface(pixels, 0x6001);
    kreSelectBrush(0);
    kreGetBrushCommon()->Size = kBrush;
    structWarpSettings s = smear();
    kreWarpBegin(&s);
    int x0 = kX0, y0 = kY0, x1 = kX1, y1 = kY1;
    for (auto _ : state) {
        kreWarpExecute(&x0, &y0, &x1, &y1);
        benchmark::ClobberMemory();
    }
    kreWarpEnd();
    kreRollback();
    kreDeleteSurfaceById(0x6001);
}

// The same region and displacement: the smear's map built once, outside the loop.
void BM_OpenCvRemapSmear(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels = photo();
    const cv::Mat src(kHeight, kWidth, CV_8UC3, pixels.data(), kStride);
    // cv::remap cannot work in place, so the output goes to a separate copy.
    cv::Mat dstWhole = src.clone();
    const double r = kBrush / 2.0, dx = kX1 - kX0, dy = kY1 - kY0, l2 = dx * dx + dy * dy;
    // The box around the drag with a small margin: r = 64.5 gives columns 1934 to 2156 and y 1434
    // to 1616, a map of 223 x 183.
    const int left = std::min(kX0, kX1) - int(r) - 2, right = std::max(kX0, kX1) + int(r) + 3;
    const int top = std::min(kY0, kY1) - int(r) - 2, bottom = std::max(kY0, kY1) + int(r) + 3;
    const int w = right - left, h = bottom - top;
    cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
    for (int rr = 0; rr < h; ++rr)
        for (int c = 0; c < w; ++c) {
            // Here y counts from the bottom, so map row 0 is the highest y, 1616.
            const double x = left + c, y = bottom - 1 - rr;
            // Position along the drag, 0 at its start and 1 at its end. Halfway, at (2045, 1525),
            // t = (4050 + 1250) / 10600 = 0.5.
            const double t = std::clamp(((x - kX0) * dx + (y - kY0) * dy) / l2, 0.0, 1.0);
            const double d = std::hypot(x - kX0 - t * dx, y - kY0 - t * dy) / r;
            // The pull fades to nothing at the brush radius. On the drag's midpoint d = 0 and m =
            // 0.5, so the pixel is fetched from (2000, 1500).
            const double m = d < 1 ? t * (1 - d) : 0.0;
            mapX.at<float>(rr, c) = float(x - dx * m);
            // Turns y back into a top-down row of src: 1500 becomes 1499.
            mapY.at<float>(rr, c) = float(kHeight - 1 - (y - dy * m));
        }
    // A view into dstWhole; its size and type match the result, so remap writes there without
    // allocating.
    cv::Mat dst = dstWhole(cv::Rect(left, kHeight - bottom, w, h));
    for (auto _ : state) {
        cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
}

constexpr TkreRect kBound{1000, 750, 3000, 2250};   // 2000 x 1500
// Listed row by row, left before right. BM_OpenCvWarpPerspective goes round the quadrangle
// instead, so its last two corners are swapped; change both together.
const TkrePoint kCorners[4] = {{900, 700}, {3150, 820}, {1100, 2300}, {2900, 2150}};

void BM_EngineQuadPerspective(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels = photo();
    openSurface(pixels, 0x6002);
    TkreQuadParams q{};
    q.Transformation = 0;
    q.Bound = kBound;
    for (int i = 0; i < 4; ++i)
        q.Corners[i] = kCorners[i];
    q.RectToQuad = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ippApplyQuadTransform(&q));
        state.PauseTiming();
        kreRollback();
        state.ResumeTiming();
    }
    kreDeleteSurfaceById(0x6002);
}

void BM_OpenCvWarpPerspective(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels = photo();
    cv::Mat image(kHeight, kWidth, CV_8UC3, pixels.data(), kStride);
    // The clone is needed because dst below covers this region, and later passes would otherwise
    // read warped pixels.
    const cv::Mat source = image(cv::Rect(kBound.Left, kBound.Top, kBound.Right - kBound.Left, kBound.Bottom - kBound.Top)).clone();
    const cv::Point2f from[4] = {{0, 0}, {1999, 0}, {1999, 1499}, {0, 1499}};
    const int ox = 900, oy = 700;
    const cv::Point2f to[4] = {{900.f - ox, 700.f - oy}, {3150.f - ox, 820.f - oy}, {2900.f - ox, 2150.f - oy}, {1100.f - ox, 2300.f - oy}};
    const cv::Mat m = cv::getPerspectiveTransform(from, to);
    // One past the largest corner, 3150 and 2300, so the view is 2251 x 1601 and holds the whole
    // quadrangle.
    cv::Mat dst = image(cv::Rect(ox, oy, 3151 - ox, 2301 - oy));
    for (auto _ : state) {
        cv::warpPerspective(source, dst, m, dst.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
}

void BM_EngineMeshWarp40x40(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels = photo();
    openSurface(pixels, 0x6003);
    constexpr int n = 41;
    std::vector<TkrePoint> source, target;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Integer division puts the nodes on whole pixels: column 1 at 99, column 40 at
            // exactly 3999.
            const TkrePoint p{j * (kWidth - 1) / (n - 1), i * (kHeight - 1) / (n - 1)};
            source.push_back(p);
            // Edge nodes stay put, so the mesh keeps the picture's outline.
            const bool inner = i > 0 && j > 0 && i < n - 1 && j < n - 1;
            // Shifts stay within 10 in X and 8 in Y. Neighbours are at least 99 and 74 apart, so
            // nodes never change order.
            target.push_back(inner ? TkrePoint{p.X + ((i * 7 + j * 3) % 21) - 10, p.Y + ((i * 5 + j * 11) % 17) - 8} : p);
        }
    structWarpSettings s = smear();
    s.Mode = 19;
    s.MeshRows = n;
    s.MeshColumns = n;
    // Raw pointers into the vectors, which must not grow from here on.
    s.MeshSource = source.data();
    s.MeshTarget = target.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kreApplyWarpMesh(&s));
        state.PauseTiming();
        kreRollback();
        state.ResumeTiming();
    }
    kreDeleteSurfaceById(0x6003);
}

} // namespace

BENCHMARK(BM_EngineSmearExecute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvRemapSmear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineQuadPerspective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvWarpPerspective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineMeshWarp40x40)->Unit(benchmark::kMillisecond);
