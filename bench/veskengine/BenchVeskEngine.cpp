// A silent script run that blurs a 4000 x 3000 image, beside the same blur
// called directly, and the fixed cost of a silent run on a tiny image.
// Read BM_SilentRunBlur against BM_DirectBlur; their difference should be
// about BM_SilentRunStartCost.

#include "veskengine.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two cases push an image through a complete script run, from loading to execution, and one calls
// OpenCV directly on an equal-sized image. The engine is initialised and closed outside the timed
// loops. This sigma must agree with the text parameter in silentRun, or the two blurs do different
// work.
constexpr double kSigma = 3.0;

// Rows are rounded up to a multiple of 4 bytes: width 5 needs 15 and gets 16. stride must stay
// declared before bytes, whose size is computed from it.
struct Image {
    int width, height;
    size_t stride;
    std::vector<uint8_t> bytes;
    Image(int w, int h) : width(w), height(h), stride((size_t(w) * 3 + 3) & ~size_t(3)), bytes(stride * h) {
        cv::Mat view(h, w, CV_8UC3, bytes.data(), stride);
        cv::randu(view, 0, 256);
    }
};

// The script is written once, on the first call, under a name with the process id so that parallel
// runs do not share a file.
std::string scriptPath() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / ("bench-vesk-blur-" + std::to_string(getpid()) + ".lua");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is used.
        std::ofstream(p) << "function main(p)\n"
                            "  local t = vesk.target()\n"
                            "  cv.GaussianBlur(t, t, 0, p[1])\n"
                            "end\n";
        return p.string();
    }();
    return path;
}

// The program's silent run: load, hand over, parameters, execute.
void silentRun(Image& image) {
    const std::string path = scriptPath();
    if (veskLoadScript(std::u16string(path.begin(), path.end()).c_str()) != 0) std::abort();
    // Source and target share one buffer, matching the in-place call in BM_DirectBlur.
    veskSetSourceImage(image.bytes.data(), nullptr, image.width, image.height, 4);
    veskSetTargetImage(image.bytes.data(), nullptr, image.width, image.height, 4);
    veskSetSourceMask(nullptr, 0, 0, 4);
    veskSetTargetMask(nullptr, 0, 0, 4);
    veskSetCustomImage(nullptr, nullptr, 0, 0, 4);
    veskSetCustomMask(nullptr, 0, 0, 4);
    veskSetSourceRoi(nullptr, 0);
    veskSetTargetRoi(nullptr, 0);
    // Reaches the script as p[1], its sigma.
    veskSetSilentParams(u"3");
    if (veskExecuteScript(nullptr) != 0) std::abort();
}

void BM_SilentRunBlur(benchmark::State& state) {
    veskInit(u"/tmp/", true);
    Image image(4000, 3000);
    for (auto _ : state) silentRun(image);
    veskClose();
}

void BM_DirectBlur(benchmark::State& state) {
    Image image(4000, 3000);
    cv::Mat view(image.height, image.width, CV_8UC3, image.bytes.data(), image.stride);
    // A zero size lets OpenCV derive the kernel from sigma, 19 x 19 here; the script passes 0 too.
    for (auto _ : state) cv::GaussianBlur(view, view, cv::Size(0, 0), kSigma);
}

void BM_SilentRunStartCost(benchmark::State& state) {
    veskInit(u"/tmp/", true);
    // With 64 pixels the blur costs next to nothing, leaving the load, hand-over and start.
    Image image(8, 8);
    for (auto _ : state) silentRun(image);
    veskClose();
}

// Wall-clock time, since the main thread's CPU time would miss work done on OpenCV's other
// threads.
BENCHMARK(BM_SilentRunBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SilentRunStartCost)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
