#pragma once
#include "vcl/TColor.h"

#include <QWidget>

class TImageEnView;

enum TIERulerOrientation : int { iroHorizontal = 0, iroVertical };

// A ruler along a view: bitmap units (DotPerUnit bitmap pixels each) at the view's zoom and
// scroll, a tick every TickFrequency units and a label every LabelFrequency units. It reads
// the view's geometry whenever it paints, and repaints whenever the view does.
class TIERulerBox : public QWidget {
    Q_OBJECT
public:
    explicit TIERulerBox(TIERulerOrientation orientation, QWidget* parent = nullptr);
    ~TIERulerBox() override;

    // The view followed (not owned; null: a ruler from 0 at 100 %).
    void SetView(TImageEnView* viewOrNull);
    TImageEnView* View() const { return m_view; }
    TIERulerOrientation Orientation() const { return m_orientation; }

    int LabelFrequency = 40;
    int TickFrequency = 10;
    double DotPerUnit = 1.0;
    void SetRulerColor(TColor c);
    void SetFontColor(TColor c);
    TColor RulerColor() const { return m_rulerColor; }
    TColor FontColor() const { return m_fontColor; }

    // Client position along the ruler of a unit value (bitmap pixels / DotPerUnit).
    double PositionOf(double unit) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TIERulerOrientation m_orientation;
    TImageEnView* m_view = nullptr;
    TColor m_rulerColor = TColor(0xC0DCC0);  // money green
    TColor m_fontColor = clBlack;
};
