/*
 * Holds a table of 256 colours and paints it as a continuous strip or as a grid of cells. The
 * table m_entries comes from the gradient between two colours, from an external palette or from a
 * colour list, and painting only reads it. An external palette is also kept in m_external, so that
 * SetFStyle can bring it back after a gradient has replaced the table. Each entry stores its bytes
 * in the order blue, green, red.
 */
#include "TqlPalette.h"
#include "CanvasDraw.h"
#include "PaintFailure.h"
#include "SystemColors.h"
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

TqlPalette::TqlPalette(QWidget* owner) : QWidget(owner) {
    resize(20, 100);
    fillPalEntry(m_gradStartColor, m_gradEndColor);
}

TqlPalette::~TqlPalette() = default;

void TqlPalette::fillPalEntry(TColor start, TColor end) {
    const TColor s = SystemColors::ColorToRGB(start), e = SystemColors::ColorToRGB(end);
    const int from[3] = {GetBValue(s), GetGValue(s), GetRValue(s)};
    const int to[3] = {GetBValue(e), GetGValue(e), GetRValue(e)};
    for (int c = 0; c < 3; ++c) {
        // The step is rounded to single precision and the entries are summed
        // in single precision, then truncated.
        const float d = float((double(to[c]) - double(from[c])) / 255.0);
        for (int i = 0; i < 256; ++i) {
            // volatile forces the sum to be rounded to float before it is truncated; extra
            // precision could change an entry by one. From 0 to 128 the step is about 0.502, so
            // entry 100 is 50.2, stored as 50.
            const volatile float v = float(from[c]) + float(i) * d;
            m_entries[size_t(i)][size_t(c)] = (unsigned char)std::clamp(int(std::trunc(float(v))), 0, 255);
        }
    }
}

void TqlPalette::SetFStyle(enPaletteStyle v) {
    m_style = v;
    if (v == palExtDescrete || v == palExtGrid) {
        // Without an external palette these styles fall back to the gradient. Colours set by
        // SetColorPalette are not kept apart, so a style change replaces them.
        if (m_hasExternal) m_entries = m_external;
        else fillPalEntry(m_gradStartColor, m_gradEndColor);
    } else if (v == palGradient) {
        fillPalEntry(m_gradStartColor, m_gradEndColor);
    }
    update();
}

void TqlPalette::SetFOrientation(enOrientation v) {
    m_orientation = v;
    update();
}

void TqlPalette::SetFGradStartColor(TColor c) {
    m_gradStartColor = c;
    // In the other styles the colour is only stored, and the table stays as it is until SetFStyle
    // fills it from the gradient.
    if (m_style == palGradient) {
        fillPalEntry(m_gradStartColor, m_gradEndColor);
        update();
    }
}

void TqlPalette::SetFGradEndColor(TColor c) {
    m_gradEndColor = c;
    if (m_style == palGradient) {
        fillPalEntry(m_gradStartColor, m_gradEndColor);
        update();
    }
}

bool TqlPalette::SetFGridColumns(int v) {
    if (v < 1) return false;
    m_gridColumns = v;
    update();
    return true;
}

// Expects 256 pointers, each null or to at least three bytes; a null one becomes black. The bytes
// are copied. Passing null for the table forgets the external palette but leaves the current
// entries until something refills them.
void TqlPalette::SetExternalPalette(unsigned char** entries) {
    m_hasExternal = entries != nullptr;
    if (entries) {
        for (size_t i = 0; i < 256; ++i) {
            const unsigned char* e = entries[i];
            m_external[i] = e ? Entry{e[0], e[1], e[2]} : Entry{0, 0, 0};
        }
        m_entries = m_external;
    }
    update();
}

void TqlPalette::SetColorPalette(const TColor* colours) {
    if (!colours) return;
    for (size_t i = 0; i < 256; ++i) {
        const TColor c = SystemColors::ColorToRGB(colours[i]);
        m_entries[i] = Entry{(unsigned char)GetBValue(c), (unsigned char)GetGValue(c), (unsigned char)GetRValue(c)};
    }
    update();
}

// The pointer leads into the live table, so its bytes change with the next palette change.
const unsigned char* TqlPalette::GetPaletteEntry(int index) const {
    if (index < 0 || index > 255) return nullptr;
    return m_entries[size_t(index)].data();
}

TColor TqlPalette::EntryColor(int index) const {
    const unsigned char* e = GetPaletteEntry(index);
    return e ? RGB(e[2], e[1], e[0]) : clBlack;
}

void TqlPalette::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick(this);
}

// ---- Paint -------------------------------------------------------------------

void TqlPalette::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Exceptions must not leave a Qt event handler, so they end here as a report.
    try {
        paintPalette(p);
    } catch (const std::exception& e) {
        ReportPaintFailure(this, &m_paintFailureReported, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportPaintFailure(this, &m_paintFailureReported, QStringLiteral("unknown error"));
    }
}

void TqlPalette::paintPalette(QPainter& p) {
    if (height() <= 0 || width() <= 0) return;
    switch (m_style) {
    case palGradient:
    case palExtDescrete: paintStrip(p); break;
    case palExtGrid: paintGrid(p); break;
    }
}

void TqlPalette::paintStrip(QPainter& p) {
    const int w = width(), h = height();
    QImage strip(w, h, QImage::Format_ARGB32);
    if (strip.isNull()) throw std::runtime_error("no memory for the palette strip");
    strip.fill(0);   // pixels past the last entry stay unpainted
    auto rgb = [&](int index) {
        const Entry& e = m_entries[size_t(index)];
        return qRgb(e[2], e[1], e[0]);
    };
    if (m_orientation == otHorizontal) {
        const float b = float(double(w) / 255.0);
        std::vector<QRgb> row(size_t(w), 0);
        for (int j = 0; j < w; ++j) {
            // Maps a column to its entry, rounding up: in a strip 20 wide, column 0 takes entry 0,
            // column 10 gives 127.5 and takes 128, and column 19 takes 243. Narrow strips skip
            // entries.
            const double index = std::ceil(double(j) / double(b));
            if (index >= 0 && index <= 255) row[size_t(j)] = rgb(int(index));
        }
        for (int y = 0; y < h; ++y)
            std::copy(row.begin(), row.end(), reinterpret_cast<QRgb*>(strip.scanLine(y)));
    } else {
        const float c = float(double(h) / 255.0);
        for (int r = 0; r < h; ++r) {
            // The vertical strip runs the other way, with entry 255 at the top: at height 100, row
            // 50 gives 255 - 128 = 127 and row 99 gives 2.
            const double index = 255.0 - std::ceil(double(r) / double(c));
            if (index < 0 || index > 255) continue;
            std::fill_n(reinterpret_cast<QRgb*>(strip.scanLine(r)), w, rgb(int(index)));
        }
    }
    p.drawImage(0, 0, strip);
}

void TqlPalette::paintGrid(QPainter& p) {
    if (m_gridColumns < 1) return;
    const int w = width(), h = height();
    const float cw = float(double(w) / double(m_gridColumns));
    // The product in 64 bits: a tall grid of many columns does not overflow.
    const float ch = float(double(std::int64_t(h) * m_gridColumns) / 255.0);
    const QColor pen(0, 0, 0);
    int k = 0;
    float y0 = 0.0f;
    // The loops stop at the 256th cell: past it nothing is drawn, and for huge
    // column counts the float steps would no longer advance.
    while (k <= 255) {
        const float y1 = y0 + ch;
        float x0 = 0.0f;
        while (k <= 255 && std::ceil(x0) < float(w)) {
            // Cells run from entry 255 at the top left down to entry 0.
            const Entry& e = m_entries[size_t(255 - k)];
            // Edges are rounded to whole pixels and cut at the widget's border. y1 is capped
            // before the conversion, because with huge column counts it may not fit an int.
            const TRect cell(int(std::ceil(x0)), int(std::ceil(y0)), std::min(int(std::floor(x0 + cw)), w),
                             std::min(int(std::floor(std::min(y1, float(h) + 1.0f))), h));
            CanvasDraw::Rectangle(p, cell, pen, QColor(e[2], e[1], e[0]));
            x0 += cw;
            ++k;
        }
        // Stops when the next row would start at or below the bottom edge.
        if (!(std::ceil(y1) < float(h))) break;
        y0 = y1;
    }
}
