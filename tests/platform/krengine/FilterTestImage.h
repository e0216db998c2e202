#pragma once
// Layers with photo-like content for the filter tests, and the bridge to
// OpenCV matrices (top row first) that the references are computed on.
#include "PaintTestState.h"
#include "TestLayer.h"

#include <krengine.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Smooth gradients, a few hard edges and a little noise, different per channel.
inline void fillPhoto(TestLayer& layer, unsigned seed = 3)
{
    std::uint32_t h = seed * 2654435761u + 1;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            h = h * 1664525u + 1013904223u;
            const int noise = static_cast<int>((h >> 24) % 21) - 10;
            std::uint8_t* p = layer.at(x, y);
            const bool block = (x / 9 + y / 7) % 3 == 0;
            p[0] = static_cast<std::uint8_t>(std::clamp(40 + x * 3 + noise + (block ? 90 : 0), 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(200 - y * 3 + noise, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp((x * y) % 256 / 2 + 60 + noise - (block ? 50 : 0), 0, 255));
        }
}

// The layer's pixels top row first, as a program would hold an image.
inline cv::Mat topDown(TestLayer& layer)
{
    cv::Mat m(layer.height, layer.width, CV_8UC3);
    for (int y = 0; y < layer.height; ++y)
        std::memcpy(m.ptr(y), layer.at(0, y), static_cast<std::size_t>(layer.width) * 3);
    return m;
}

inline void writeTopDown(TestLayer& layer, const cv::Mat& m)
{
    for (int y = 0; y < layer.height; ++y)
        std::memcpy(layer.at(0, y), m.ptr(y), static_cast<std::size_t>(layer.width) * 3);
}

inline double maxDifference(const cv::Mat& a, const cv::Mat& b)
{
    return cv::norm(a, b, cv::NORM_INF);
}

// A record laid out like the IPP-filter block, at the block's initial values.
inline TkreFilterIppParams plainFilterRecord(int id)
{
    TkreFilterIppParams r{};
    r.FilterId = id;
    r.Border = 0;
    r.ChannelBlue = r.ChannelGreen = r.ChannelRed = true;
    r.RadiusX = r.RadiusY = r.Radius = 1;
    r.KernelX = r.KernelY = 2;
    r.Noise = 0.1f;
    r.SigmaColor = 400;
    r.SigmaSpace = 40;
    r.StdDev = 1.35f;
    r.FixedMask3x3 = true;
    r.ConvRows = r.ConvColumns = 3;
    for (int i = 0; i < 9; ++i) r.ConvKernel[i] = 1;
    r.ConvDiv = 9;
    r.ConvBias = 0;
    return r;
}
