#include "TGmicRunner.h"

#include <gmic.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>

std::string TGmicRunner::StandardLibrary() {
    const gmic_image<char>& lib = gmic::decompress_stdlib();
    const std::size_t n = std::size_t(lib._width) * lib._height * lib._depth * lib._spectrum;
    std::string text(lib._data, lib._data + n);
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool TGmicRunner::Run(const std::string& command, const std::uint8_t* rgb, int width, int height,
                      std::vector<std::uint8_t>& out, const std::function<void(float)>& wait, bool* abort,
                      std::string& error) {
    error.clear();
    if (!rgb || width <= 0 || height <= 0) {
        error = "There is no picture to filter.";
        return false;
    }
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    gmic_list<float> images;
    gmic_list<char> names;
    try {
        images.assign(1);
        images[0].assign(unsigned(width), unsigned(height), 1, 3);
    } catch (const std::bad_alloc&) {
        error = "Not enough memory for the picture.";
        return false;
    }
    float* data = images[0]._data;
    for (std::size_t i = 0; i < plane; ++i) {
        data[i] = rgb[i * 3];
        data[plane + i] = rgb[i * 3 + 1];
        data[2 * plane + i] = rgb[i * 3 + 2];
    }

    float progress = -1;
    std::atomic<bool> done{false};
    std::string failure;
    std::thread worker([&] {
        try {
            gmic run(command.c_str(), images, names, nullptr, true, &progress, abort);
        } catch (const gmic_exception& e) {
            failure = e.what() && *e.what() ? e.what() : "The filter failed.";
        } catch (const std::bad_alloc&) {
            failure = "Not enough memory to run the filter.";
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "The filter failed.";
        }
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        if (wait) wait(progress);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    worker.join();

    if (abort && *abort) return false;
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    if (images._width == 0) {
        error = "The filter gave no picture back.";
        return false;
    }
    // Filters that render onto new layers give them back above the picture (the picture
    // last, the top layer first), each placed and weighted by its name's "pos(x,y)" and
    // "opacity(o)": they are laid over the picture, as a painter would flatten them.
    const gmic_image<float>& r = images[images._width - 1];
    if (int(r._width) != width || int(r._height) != height || r._depth != 1) {
        error = "The filter changed the picture's size (" + std::to_string(r._width) + " x " +
                std::to_string(r._height) + " instead of " + std::to_string(width) + " x " + std::to_string(height) +
                "); such filters are not applied to a layer.";
        return false;
    }
    std::vector<float> flat;
    const float* base = r._data;
    if (images._width > 1) {
        flat.resize(plane * 3);
        const bool grey = r._spectrum < 3;
        for (int c = 0; c < 3; ++c)
            std::copy(r._data + (grey ? 0 : c) * plane, r._data + (grey ? 0 : c) * plane + plane, flat.begin() + c * plane);
        for (int k = int(images._width) - 2; k >= 0; --k) {
            const gmic_image<float>& l = images[unsigned(k)];
            const std::string name = k < int(names._width) && names[unsigned(k)]._data
                                         ? std::string(names[unsigned(k)]._data, names[unsigned(k)]._width)
                                         : std::string();
            int px = 0, py = 0;
            double opacity = 1;
            if (const std::size_t at = name.find("pos("); at != std::string::npos)
                std::sscanf(name.c_str() + at, "pos(%d,%d)", &px, &py);
            if (const std::size_t at = name.find("opacity("); at != std::string::npos) {
                double o = 100;
                if (std::sscanf(name.c_str() + at, "opacity(%lf)", &o) == 1) opacity = std::clamp(o, 0.0, 100.0) / 100;
            }
            if (l._depth != 1 || l._spectrum < 1) continue;
            const std::size_t lp = std::size_t(l._width) * l._height;
            const bool lgrey = l._spectrum < 3;
            const bool alpha = l._spectrum == 2 || l._spectrum >= 4;
            const unsigned ac = l._spectrum == 2 ? 1 : 3;
            for (unsigned y = 0; y < l._height; ++y) {
                const long ty = long(y) + py;
                if (ty < 0 || ty >= height) continue;
                for (unsigned x = 0; x < l._width; ++x) {
                    const long tx = long(x) + px;
                    if (tx < 0 || tx >= width) continue;
                    const std::size_t si = std::size_t(y) * l._width + x, ti = std::size_t(ty) * width + tx;
                    double a = opacity * (alpha ? std::clamp(double(l._data[ac * lp + si]) / 255, 0.0, 1.0) : 1.0);
                    for (int c = 0; c < 3; ++c) {
                        const float v = l._data[(lgrey ? 0 : c) * lp + si];
                        float& t = flat[c * plane + ti];
                        t = float(t + (v - t) * a);
                    }
                }
            }
        }
        base = flat.data();
    }
    if (r._spectrum < 1) {
        error = "The filter gave a picture without channels back.";
        return false;
    }
    try {
        out.assign(plane * 3, 0);
    } catch (const std::bad_alloc&) {
        error = "Not enough memory for the result.";
        return false;
    }
    // One or two channels are grey (with alpha); three or more are R, G, B (alpha is the layer's own).
    const bool grey = images._width == 1 && r._spectrum < 3;
    auto byte = [](float v) {
        if (!(v > 0)) return std::uint8_t(0);
        if (v >= 255) return std::uint8_t(255);
        return std::uint8_t(std::lround(v));
    };
    const float* p = base;
    for (std::size_t i = 0; i < plane; ++i) {
        out[i * 3] = byte(p[i]);
        out[i * 3 + 1] = byte(grey ? p[i] : p[plane + i]);
        out[i * 3 + 2] = byte(grey ? p[i] : p[2 * plane + i]);
    }
    return true;
}
