#pragma once
#include <atomic>
#include <cstdint>

class QLabel;

// What the analysis dialog hands its worker: the pointer position and the request kind,
// published by Changed (set last, with release ordering; the worker takes it with acquire
// ordering, so it sees the values written before), the layer's rows (top row first, three
// bytes a pixel: blue, green, red), the two plots and the channel switches.
struct TAnalyzeData {
    std::atomic<bool> Changed{false};
    std::atomic<int> X{0};
    std::atomic<int> Y{0};
    const std::uint8_t* const* Rows = nullptr;
    QLabel* HorzPlot = nullptr;
    QLabel* VertPlot = nullptr;
    // 0 histograms, 1 profiles.
    std::atomic<int> Mode{1};
    // Intensity, red, green, blue; read on the user-interface thread only.
    const bool* Channels = nullptr;
};
