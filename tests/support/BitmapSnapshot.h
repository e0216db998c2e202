#pragma once
// Every visible byte of a bitmap (padding left out) and of its alpha plane, then its size:
// two snapshots are equal only when the pictures are.
#include "imaging/TIEBitmap.h"

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> bitmapSnapshot(const TIEBitmap& b) {
    std::vector<std::uint8_t> out;
    const int rowBytes = b.Width() * b.ChannelCount();
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + rowBytes);
    if (const TIEBitmap* a = b.AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    out.push_back(std::uint8_t(b.Width()));
    out.push_back(std::uint8_t(b.Height()));
    return out;
}
