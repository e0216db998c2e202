#pragma once
#include "vcl/TColor.h"
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

// A grid of GridColumns x GridRows coloured cells. The owner sets each cell's
// colour by index, then repaints once. Cells are laid out in reading order and
// the cell at reading position k shows entry count - 1 - k: entry 0 is the
// bottom-right cell. The analysis dialog shows the pixels around the pointer
// in one of 9 x 19 cells.
class TqlAperture : public QWidget {
    Q_OBJECT
public:
    explicit TqlAperture(QWidget* owner = nullptr);
    ~TqlAperture() override;

    int GridColumns() const { return m_gridColumns; }
    int GridRows() const { return m_gridRows; }
    // 0 or less is ignored, as is a size whose table cannot be held; otherwise
    // the table is rebuilt (white even entries, red odd ones) and repainted.
    // Returns whether the value was taken.
    bool SetFGridColumns(int v);
    bool SetFGridRows(int v);

    int EntryCount() const { return int(m_entries.size()); }
    // Indexes outside 0..count - 1 are ignored. No repaint.
    void SetApertureColor(int index, TColor color);
    // The entry as a colour; black outside the table.
    TColor ApertureColor(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool rebuild(int columns, int rows);
    void paintGrid(QPainter& p);

    int m_gridColumns = 5;
    int m_gridRows = 5;
    std::vector<std::array<unsigned char, 3>> m_entries;   // blue, green, red
    bool m_paintFailureReported = false;
};
