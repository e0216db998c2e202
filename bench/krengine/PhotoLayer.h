#pragma once
// The photo-like image the filter benches run on (gradients, blocks and
// noise) and an engine layer over it in the program's layout (bottom-up rows
// padded to 4 bytes), bound and selected; the engine's settings are left as
// they are. BenchLayer also leaves an apply uncommitted, so that each run of
// an apply bench rolls back to the same image (applyBeside).
#include <krengine.h>

#include "../SideBySide.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace photolayer {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

inline cv::Mat photo(int w, int h)
{
    cv::Mat m(h, w, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(40));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = m.ptr(y);
        for (int x = 0; x < w; ++x) {
            p[3 * x] = cv::saturate_cast<std::uint8_t>(p[3 * x] + x * 200 / w + ((x / 97 + y / 61) % 3 ? 0 : 40));
            p[3 * x + 1] = cv::saturate_cast<std::uint8_t>(p[3 * x + 1] + y * 200 / h);
            p[3 * x + 2] = cv::saturate_cast<std::uint8_t>(p[3 * x + 2] + (x + y) % 180);
        }
    }
    return m;
}

struct PhotoLayer {
    int w, h, stride;
    std::vector<std::uint8_t> pixels;
    int id;
    PhotoLayer(int width, int height, int surfaceId) : w(width), h(height), stride((width * 3 + 3) & ~3), id(surfaceId)
    {
        pixels.resize(static_cast<std::size_t>(stride) * h);
        const cv::Mat p = photo(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(h - 1 - y) * stride, p.ptr(y), static_cast<std::size_t>(w) * 3);
        kreInit();
        kreAddSurface();
        kreSetSurface(pixels.data(), nullptr, w, h, 4);
        kreSetSurfaceId(id);
        kreSelectSurfaceById(id);
    }
    ~PhotoLayer() { kreDeleteSurfaceById(id); }
    PhotoLayer(const PhotoLayer&) = delete;
    PhotoLayer& operator=(const PhotoLayer&) = delete;
    cv::Mat mat() { return cv::Mat(h, w, CV_8UC3, pixels.data(), static_cast<std::size_t>(stride)); }
};

struct BenchLayer : PhotoLayer {
    BenchLayer(int width, int height, int surfaceId) : PhotoLayer(width, height, surfaceId)
    {
        kreGetRenderParams()->CommitAfterApply = false;
    }
};

// The current action applied on the whole image of a BenchLayer (undo record
// included), each run from the same image, beside `reference` on the photo in
// the same run. Each side runs once untimed first, so that neither times the
// first touch of its output's fresh pages (the reference's matrix, the undo
// record) in a run of few iterations.
inline void applyBeside(benchmark::State& state, void (*reference)(const cv::Mat&, cv::Mat&))
{
    const cv::Mat src = photo(kWidth, kHeight);
    cv::Mat dst;
    kreApplyOnImage(nullptr, katWholeImage);
    kreRollback();
    reference(src, dst);
    SideBySide timing(state);
    for (auto _ : state) {
        timing.ours([] { benchmark::DoNotOptimize(kreApplyOnImage(nullptr, katWholeImage)); });
        kreRollback();
        timing.reference([&] {
            reference(src, dst);
            benchmark::DoNotOptimize(dst.data);
        });
    }
}

} // namespace photolayer
