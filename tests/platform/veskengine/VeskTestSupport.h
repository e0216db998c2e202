/*
 * Gives the engine tests what a host program would supply: bitmaps in the host's memory layout,
 * script files on disk and a complete run from load to execute. A test fills HostBitmap objects,
 * points a SilentRun at them and calls run(), which passes everything to the engine through its
 * free vesk functions. SilentRun holds bare pointers, so bitmaps and regions must outlive the
 * call.
 */
#pragma once

#include "veskengine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A host bitmap as the program keeps it: rows bottom-up, padded to 4 bytes.
struct HostBitmap {
    int width = 0;
    int height = 0;
    int bpp = 3;
    std::vector<uint8_t> data;

    HostBitmap() = default;
    // stride() reads width and bpp while data is being built, so both must stay declared before
    // data. The fill value also lands in the row padding.
    HostBitmap(int w, int h, int bytesPerPixel, uint8_t fill = 0)
        : width(w), height(h), bpp(bytesPerPixel), data(stride() * h, fill) {}

    // Rounds the row up to a multiple of 4: 5 pixels of 3 bytes make 15, plus 3 is 18, masked to
    // 16.
    size_t stride() const { return (static_cast<size_t>(width) * bpp + 3) & ~size_t(3); }
    // Pixel (x, y) with y from the top of the picture.
    uint8_t* at(int x, int y) { return data.data() + (height - 1 - y) * stride() + static_cast<size_t>(x) * bpp; }
    // In a 5 by 4 bitmap of 3 bytes, pixel (2, 0) lies at 3 * 16 + 6 = 54. Coordinates are not
    // checked.
    const uint8_t* at(int x, int y) const {
        return data.data() + (height - 1 - y) * stride() + static_cast<size_t>(x) * bpp;
    }
    // The address the program hands over: the bottom row, first in memory.
    void* bits() { return data.data(); }

    // Writes three bytes whatever bpp says, so it needs at least 3 bytes per pixel.
    void setBgr(int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = at(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    // x1 and y1 are exclusive: 0 to 2 fills columns 0 and 1.
    void fillRect(int x0, int y0, int x1, int y1, uint8_t b, uint8_t g, uint8_t r) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = at(x, y);
                p[0] = b;
                if (bpp == 3) {
                    p[1] = g;
                    p[2] = r;
                }
            }
    }
};

// Widens byte by byte without decoding, so only ASCII comes through intact.
inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A folder for the test's scripts, removed afterwards.
class ScriptFolder {
public:
    ScriptFolder() {
        dir_ = std::filesystem::temp_directory_path() /
               ("vesk-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    ~ScriptFolder() {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string write(const std::string& name, const std::string& code) const {
        const std::filesystem::path p = dir_ / name;
        // The temporary stream closes at the end of this statement, so the script is completely
        // written before its path is returned.
        std::ofstream(p, std::ios::binary) << code;
        return p.string();
    }

private:
    std::filesystem::path dir_;
};

inline int loadScript(const std::string& path) { return veskLoadScript(u16(path).c_str()); }

inline std::string extensionScript(const std::string& name) {
    return std::string(QUILLMOOR_DATA_DIR) + "/lua/extensions/" + name;
}

// Clears every image, mask, region and callback, as a silent run starts.
inline void resetEngine() {
    veskClose();
    veskInit(u"/opt/quillmoor/", true);
}

// The silent run of the program: load, hand over, set parameters, execute.
struct SilentRun {
    std::string script;
    HostBitmap* source = nullptr;
    HostBitmap* target = nullptr;
    const TVeskRect* sourceRoi = nullptr;
    const TVeskRect* targetRoi = nullptr;
    HostBitmap* sourceMask = nullptr;
    HostBitmap* targetMask = nullptr;
    HostBitmap* custom = nullptr;
    // Passed without a size of its own, and ignored when custom is null.
    HostBitmap* customAlpha = nullptr;
    HostBitmap* customMask = nullptr;
    std::string params;

    // 0 on success, else the engine's answer; error receives its message.
    int run(std::string& error) const {
        error.clear();
        int rc = loadScript(script);
        if (rc != 0) {
            error = veskGetLastErrorMessage();
            return rc;
        }
        auto image = [](auto setter, HostBitmap* b, HostBitmap* alpha) {
            // A missing bitmap is still handed over, as null with zero size, rather than skipped.
            if (b)
                setter(b->bits(), alpha ? alpha->bits() : nullptr, b->width, b->height, 4);
            else
                setter(nullptr, nullptr, 0, 0, 4);
        };
        auto mask = [](auto setter, HostBitmap* b) {
            if (b)
                setter(b->bits(), b->width, b->height, 4);
            else
                setter(nullptr, 0, 0, 4);
        };
        image(veskSetSourceImage, source, nullptr);
        image(veskSetTargetImage, target, nullptr);
        mask(veskSetSourceMask, sourceMask);
        mask(veskSetTargetMask, targetMask);
        image(veskSetCustomImage, custom, customAlpha);
        mask(veskSetCustomMask, customMask);
        // Regions follow the images whose borders they must fit. A refusal counts only if a region
        // was given.
        if (!veskSetSourceRoi(reinterpret_cast<const TRect*>(sourceRoi), 0) && sourceRoi) {
            error = "Invalid source Roi. Roi crosses image borders.";
            return -1;
        }
        if (!veskSetTargetRoi(reinterpret_cast<const TRect*>(targetRoi), 0) && targetRoi) {
            error = "Invalid target Roi. Roi crosses image borders.";
            return -1;
        }
        veskSetSilentParams(u16(params).c_str());
        rc = veskExecuteScript(nullptr);
        if (rc != 0) error = veskGetLastErrorMessage();
        return rc;
    }
};
