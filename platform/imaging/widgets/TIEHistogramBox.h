#pragma once
#include "imaging/TIEBitmap.h"

#include <QWidget>
#include <array>

// Which curves a histogram box draws (flags).
enum TIEHistogramKindFlag : unsigned { hkRed = 1, hkGreen = 2, hkBlue = 4, hkGray = 8 };
using TIEHistogramKind = unsigned;

// A box drawing the histograms of an attached bitmap, each curve scaled to the box height
// by the largest count over the shown curves. Grey is the luminance 0.299 R + 0.587 G +
// 0.114 B (the grey value itself for 8-bit bitmaps). Update reads the bitmap again.
class TIEHistogramBox : public QWidget {
    Q_OBJECT
public:
    explicit TIEHistogramBox(QWidget* parent = nullptr);
    ~TIEHistogramBox() override;

    // The bitmap is read, not owned; null detaches (an empty box).
    void AttachBitmap(const TIEBitmap* bitmapOrNull);
    const TIEBitmap* AttachedBitmap() const { return m_bitmap; }
    // With an 8-bit mask of the bitmap's size only the pixels where it is not 0 count
    // (a selection); null counts every pixel. Read, not owned.
    void AttachMask(const TIEBitmap* maskOrNull) { m_mask = maskOrNull; }
    void SetHistogramKind(TIEHistogramKind kind);
    TIEHistogramKind HistogramKind() const { return m_kind; }
    // Counts again and repaints.
    void Update();

    // Counts per value of one channel (hkRed, hkGreen, hkBlue or hkGray) from the last Update.
    const std::array<std::int64_t, 256>& Histogram(TIEHistogramKindFlag channel) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TIEBitmap* m_bitmap = nullptr;
    const TIEBitmap* m_mask = nullptr;
    TIEHistogramKind m_kind = hkGray;
    std::array<std::array<std::int64_t, 256>, 4> m_counts{};  // red, green, blue, grey
};
