#pragma once
#include "ControlEvents.h"
#include "vcl/TColor.h"
#include <QWidget>
#include <array>
#include <cstdint>

// A 256-entry palette shown as a continuous strip (vertical or horizontal) or
// as a grid of cells. The entries come from a gradient between two colours,
// from an external palette of 256 entries, or from a table of 256 colours.
// The brush panel shows the brush palette in one, the data dialog the palette
// it is about to save.
class TqlPalette : public QWidget {
    Q_OBJECT
public:
    enum enPaletteStyle : std::int32_t { palGradient = 0, palExtDescrete = 1, palExtGrid = 2 };
    enum enOrientation : std::int32_t { otVertical = 0, otHorizontal = 1 };
    // Blue, green, red.
    using Entry = std::array<unsigned char, 3>;

    explicit TqlPalette(QWidget* owner = nullptr);
    ~TqlPalette() override;

    enPaletteStyle Style() const { return m_style; }
    // The external styles take the external palette when one was given, else
    // the gradient; the gradient style rebuilds the gradient.
    void SetFStyle(enPaletteStyle v);
    enOrientation Orientation() const { return m_orientation; }
    void SetFOrientation(enOrientation v);
    TColor GradStartColor() const { return m_gradStartColor; }
    void SetFGradStartColor(TColor c);
    TColor GradEndColor() const { return m_gradEndColor; }
    void SetFGradEndColor(TColor c);
    int GridColumns() const { return m_gridColumns; }
    // Below 1 is refused: the value stays. Returns whether it was taken.
    bool SetFGridColumns(int v);

    // Copies the 256 entries (each three bytes blue, green, red) into the
    // table whatever the style, and keeps its own copy for later style
    // changes, so the caller's table may go away. A null table forgets the
    // external palette; a null entry reads as black.
    void SetExternalPalette(unsigned char** entries);
    bool HasExternalPalette() const { return m_hasExternal; }
    // Takes 256 colours; null is ignored.
    void SetColorPalette(const TColor* colours);
    // The three bytes of an entry, or null outside 0..255.
    const unsigned char* GetPaletteEntry(int index) const;
    // The entry as a colour, black outside 0..255.
    TColor EntryColor(int index) const;

    TNotifyEvent OnDblClick;

    // Rebuilds the entries as the gradient between the two colours.
    void fillPalEntry(TColor start, TColor end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void paintPalette(QPainter& p);
    void paintStrip(QPainter& p);
    void paintGrid(QPainter& p);

    std::array<Entry, 256> m_entries{};
    std::array<Entry, 256> m_external{};
    bool m_hasExternal = false;
    enPaletteStyle m_style = palGradient;
    enOrientation m_orientation = otVertical;
    TColor m_gradStartColor = clBlack;
    TColor m_gradEndColor = clWhite;
    int m_gridColumns = 8;
    bool m_paintFailureReported = false;
};
