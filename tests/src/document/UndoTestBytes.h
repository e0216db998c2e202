#pragma once
// Bytes of a layer and of an undo record, and a seeded test pattern, for the undo history tests.
#include "document/TImageContainer.h"
#include "imaging/TIEBitmap.h"

#include <cstdint>
#include <vector>

// The layer's colour rows without padding, then its alpha rows if it has alpha.
inline std::vector<std::uint8_t> snapshot(const TIEBitmap& b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    if (const TIEBitmap* a = b.AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// A pattern that differs from row to row and from seed to seed, alpha included.
inline void pattern(TIEBitmap& b, int seed) {
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < 3 * b.Width(); ++x) row[x] = std::uint8_t(x * 7 + y * 13 + seed);
    }
    if (!b.HasAlphaChannel()) return;
    TIEBitmap* a = b.AlphaChannel();
    for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x) a->ScanLine(y)[x] = std::uint8_t(x * 11 + y * 3 + seed);
}

// A record's colour bytes, then its alpha bytes.
inline std::vector<std::uint8_t> bytes(const structUndoData* r) {
    std::vector<std::uint8_t> b;
    if (r->Pixels) b.insert(b.end(), r->Pixels, r->Pixels + r->PixelsSize);
    if (r->Alpha) b.insert(b.end(), r->Alpha, r->Alpha + r->AlphaSize);
    return b;
}
