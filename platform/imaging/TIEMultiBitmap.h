#pragma once
#include "imaging/TIEBitmap.h"

#include <memory>
#include <vector>

// A list of frames, as a multi-image file holds them.
class TIEMultiBitmap {
public:
    int Count() const { return int(m_frames.size()); }
    // Appends a copy of bitmap; returns its index.
    int AppendImage(const TIEBitmap& bitmap);
    // Appends a bitmap, taking it over.
    int AppendImage(TIEBitmap&& bitmap);
    // The frame at index, null when out of range. The list keeps it.
    TIEBitmap* GetTIEBitmap(int index);
    void DeleteImage(int index);
    void Clear() { m_frames.clear(); }

private:
    std::vector<std::unique_ptr<TIEBitmap>> m_frames;
};
