/*
 * Keeps each frame in its own heap block, so pointers handed out survive later appends.
 */
#include "imaging/TIEMultiBitmap.h"

int TIEMultiBitmap::AppendImage(const TIEBitmap& bitmap) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(bitmap);
    m_frames.push_back(std::move(copy));
    return Count() - 1;
}

int TIEMultiBitmap::AppendImage(TIEBitmap&& bitmap) {
    m_frames.push_back(std::make_unique<TIEBitmap>(std::move(bitmap)));
    return Count() - 1;
}

TIEBitmap* TIEMultiBitmap::GetTIEBitmap(int index) {
    return index >= 0 && index < Count() ? m_frames[std::size_t(index)].get() : nullptr;
}

void TIEMultiBitmap::DeleteImage(int index) {
    // Frees the frame and moves later ones down: deleting 1 of 3 makes frame 2 frame 1.
    if (index >= 0 && index < Count()) m_frames.erase(m_frames.begin() + index);
}
