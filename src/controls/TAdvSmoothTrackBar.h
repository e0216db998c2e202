#pragma once
#include "ControlEvents.h"
#include "vcl/TColor.h"
#include <QWidget>

class QSlider;

// A horizontal track bar with a coloured fill: Min..Max, a position and a step for
// the page keys. Moving it by mouse or keys raises OnPositionChanging while it
// moves and OnPositionChanged afterwards; SetPosition from code raises nothing.
// The position shows as a "%.0f" tool tip while dragged.
class TAdvSmoothTrackBar : public QWidget {
    Q_OBJECT
public:
    explicit TAdvSmoothTrackBar(QWidget* parent = nullptr);

    double Min() const;
    double Max() const;
    void SetMin(double v);
    void SetMax(double v);
    double Position() const;
    void SetPosition(double v);
    double Step() const { return m_step; }
    void SetStep(double v);
    TColor FillColor() const { return m_fill; }
    TColor FillColorTo() const { return m_fillTo; }
    void SetFillColor(TColor c);
    void SetFillColorTo(TColor c);

    QSlider* Slider() const { return m_slider; }

    TNotifyEvent OnPositionChanging;
    TNotifyEvent OnPositionChanged;

private:
    void restyle();
    QSlider* m_slider = nullptr;
    double m_step = 1;
    TColor m_fill = 0x808080;
    TColor m_fillTo = 0x808080;
    bool m_silent = false;
};
