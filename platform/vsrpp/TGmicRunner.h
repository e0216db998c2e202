#pragma once
// Runs one G'MIC command line on an RGB picture, in a process of its own, while the calling
// thread waits and keeps its window alive.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TGmicRunner {
public:
    // `rgb`: width x height pixels, rows from the top, three bytes R, G, B a pixel. On success
    // `out` holds the result in the same layout and size. `wait` is called on the calling
    // thread about every 30 ms while the command runs, with the progress in percent (negative
    // while unknown); setting *abort ends the command at once, whatever it waits on or
    // computes. False on failure or abort, with the reason in `error` (empty after an abort).
    static bool Run(const std::string& command, const std::uint8_t* rgb, int width, int height,
                    std::vector<std::uint8_t>& out, const std::function<void(float progress)>& wait, bool* abort,
                    std::string& error);

    // The text of G'MIC's standard library, where the filters are described.
    static std::string StandardLibrary();
};
