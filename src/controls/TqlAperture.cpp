/*
 * Keeps a flat table of three-byte colours and paints it as black-outlined rectangles stretched
 * over the widget. The table and the two grid dimensions are replaced together in rebuild, which
 * paintGrid relies on when it divides the area and walks the entries. Setting a colour changes the
 * table alone, so the caller asks for the repaint once its colours are in.
 */
#include "TqlAperture.h"
#include "CanvasDraw.h"
#include "PaintFailure.h"
#include "SystemColors.h"
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

namespace {
// The largest table the grid accepts: far more cells than a screen can show.
constexpr std::int64_t kMaxCells = std::int64_t(1) << 22;
}  // namespace

TqlAperture::TqlAperture(QWidget* owner) : QWidget(owner) {
    resize(100, 100);
    rebuild(m_gridColumns, m_gridRows);
}

TqlAperture::~TqlAperture() = default;

// The new table is built aside and swapped in last, so a refused size or failed allocation leaves
// the old grid whole. Success discards the colours set so far: set both dimensions before any
// colour.
bool TqlAperture::rebuild(int columns, int rows) {
    // Widened before multiplying: 70000 x 70000 is 4,900,000,000, which would overflow an int and
    // slip past the limit check.
    const std::int64_t count = std::int64_t(columns) * rows;
    if (count <= 0 || count > kMaxCells) return false;
    std::vector<std::array<unsigned char, 3>> table;
    try {
        table.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (i % 2 == 0) ? std::array<unsigned char, 3>{255, 255, 255} : std::array<unsigned char, 3>{0, 0, 255};
    m_entries.swap(table);
    m_gridColumns = columns;
    m_gridRows = rows;
    update();
    return true;
}

bool TqlAperture::SetFGridColumns(int v) {
    if (v <= 0) return false;
    return rebuild(v, m_gridRows);
}

bool TqlAperture::SetFGridRows(int v) {
    if (v <= 0) return false;
    return rebuild(m_gridColumns, v);
}

void TqlAperture::SetApertureColor(int index, TColor color) {
    if (index < 0 || index >= EntryCount()) return;
    const TColor c = SystemColors::ColorToRGB(color);
    m_entries[size_t(index)] = {(unsigned char)GetBValue(c), (unsigned char)GetGValue(c), (unsigned char)GetRValue(c)};
}

TColor TqlAperture::ApertureColor(int index) const {
    if (index < 0 || index >= EntryCount()) return clBlack;
    const auto& e = m_entries[size_t(index)];
    return RGB(e[2], e[1], e[0]);
}

void TqlAperture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An exception must not leave a Qt event handler, so it ends here as a report.
    try {
        paintGrid(p);
    } catch (const std::exception& e) {
        ReportPaintFailure(this, &m_paintFailureReported, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportPaintFailure(this, &m_paintFailureReported, QStringLiteral("unknown error"));
    }
}

void TqlAperture::paintGrid(QPainter& p) {
    const int w = width(), h = height();
    if (h <= 0 || w <= 0) return;
    const int count = EntryCount();
    const float cw = float(double(w) / double(m_gridColumns));
    const float ch = float(double(h) / double(m_gridRows));
    const QColor pen(0, 0, 0);
    int k = 0;
    float y0 = 0.0f;
    // Past the last cell nothing is drawn, so the loops stop there: for huge
    // counts the float steps would stop advancing.
    while (k < count) {
        const float y1 = y0 + ch;
        float x0 = 0.0f;
        // A row ends when x0 reaches the width, not after a column count. Rounding up absorbs
        // float drift: at width 100, a sum of 99.99999 still counts as 100 and starts no extra
        // cell.
        while (k < count && std::ceil(x0) < float(w)) {
            const auto& e = m_entries[size_t(count - 1 - k)];
            // Left and top round up, right and bottom round down. With width 100 and 9 columns, cw
            // is about 11.11, so the first cell runs from 0 to 11 and the second from 12 to 22.
            const TRect cell(int(std::ceil(x0)), int(std::ceil(y0)), std::min(int(std::floor(x0 + cw)), w),
                             std::min(int(std::floor(std::min(y1, float(h) + 1.0f))), h));
            CanvasDraw::Rectangle(p, cell, pen, QColor(e[2], e[1], e[0]));
            x0 += cw;
            ++k;
        }
        y0 = y1;
        if (!(std::ceil(y0) < float(h))) break;
    }
}
