#pragma once
#include "imaging/view/TIEViewGeometry.h"
#include "vcl/TRect.h"

#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Reduced copies of a view's merged picture, for showing it zoomed out smoothly without
// merging the whole visible part at full size on every frame: level n is the picture at
// 1 / 2^n of its size (each pixel the mean of the 2 x 2 pixels under it), for n from 1 up
// to a single pixel, kept from the lowest level a zoom has wanted up. The full-size picture
// itself is never kept: it is merged in bands of rows while the lowest level is made, and
// again only where a change lands.
//
// A view shows a zoom z (at most one half) from the level n with 1 / 2^(n+1) < z <= 1 / 2^n:
// each shown pixel is the mean of the level pixels under it, weighed by how much of each it
// covers, so that every pixel of the picture counts and the shown picture has no steps.
//
// The view makes the levels again only where its UpdateRect says a change landed, and wholly
// after a plain refresh. A picture that is one opaque layer is halved straight from that
// layer's 24-bit rows, without merging it. The frame is sampled from the level nearest the
// zoom eight pixels at a time; at a zoom that is a level's own, its rows are read as they are.
class TIEViewPyramid {
public:
    // Fills band (Format_RGB32, its own size) with the merged picture at 1:1 whose pixel
    // (0, 0) is picture pixel (x, y). Called from any thread, for distinct bands at once.
    using MergeFn = std::function<void(QImage& band, int x, int y)>;
    // Where the merged picture is one opaque 24-bit bitmap as it is: its row y (B, G, R
    // bytes, picture pixel 0 first). Called from any thread.
    using OpaqueRowFn = std::function<const std::uint8_t*(int y)>;

    // The picture changed everywhere, or in rect (picture pixels).
    void Invalidate();
    void Invalidate(const TRect& rect);
    // Frees the levels.
    void Clear();
    // Makes the levels from `lowest` up current for a picture of width x height: all of them
    // when the size changed, the whole picture did or a level lower than any kept is wanted,
    // else only over the changed parts. Levels under the lowest ever wanted are not kept.
    // With opaqueRow set the picture is read from it instead of merged: the same levels,
    // without a merged copy of any part of the picture at 1:1.
    void Prepare(int width, int height, const MergeFn& merge, int lowest = 1, const OpaqueRowFn& opaqueRow = nullptr);
    bool Ready() const { return m_lowest <= LevelCount() && !m_all && m_dirty.empty(); }

    // Writes the client pixels of `shown` (a rectangle of the frame, all inside the picture
    // as the geometry shows it) into frame, whose pixel (0, 0) is client pixel (0, 0).
    // Needs ZoomX and ZoomY at most 0.5 and the levels prepared.
    void Draw(QImage& frame, const QRect& shown, const TIEViewGeometry& geometry) const;

    // The level Draw reads for a zoom (1 for one half, 2 for a quarter ...).
    static int LevelFor(double zoomX, double zoomY);
    int LevelCount() const { return int(m_levels.size()); }
    // Level n (1 .. LevelCount()); null when it is not kept.
    const QImage* Level(int n) const;
    // Memory the levels hold.
    std::size_t Bytes() const;

    // Only the portable loops, not the ones written for this processor's vector units
    // (for tests, which check both give the same pixels).
    static void UsePlainLoopsOnly(bool on);

private:
    void makeLowest(const QRect& area, const MergeFn& merge, const OpaqueRowFn& opaqueRow);
    void reduce(int level, const QRect& area);

    std::vector<QImage> m_levels;  // m_levels[0] is level 1; null under m_lowest
    std::vector<QSize> m_sizes;
    int m_lowest = 1;
    int m_width = 0;
    int m_height = 0;
    bool m_all = true;
    std::vector<QRect> m_dirty;
};
