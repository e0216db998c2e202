#pragma once
#include "vcl/TColor.h"
#include <QWidget>

// The inner shape of the elevator button: a rectangle, square, rounded
// rectangle or square, ellipse or circle filled with a brush and outlined
// with a pen, drawn with the class library's pixel rules. It takes no mouse
// input; presses reach the button under it.
class ElevatorShape : public QWidget {
    Q_OBJECT
public:
    enum ShapeType { stRectangle = 0, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
    struct Brush {
        TColor Color = clWhite;
        Qt::BrushStyle Style = Qt::SolidPattern;
        bool operator==(const Brush&) const = default;
    };
    struct Pen {
        TColor Color = clBlack;
        Qt::PenStyle Style = Qt::SolidLine;
        int Width = 1;
        bool operator==(const Pen&) const = default;
    };

    explicit ElevatorShape(QWidget* parent);

    ShapeType Shape() const { return m_shape; }
    void SetShape(ShapeType s) { m_shape = s; update(); }
    const Brush& ShapeBrush() const { return m_brush; }
    void SetBrush(const Brush& b) { m_brush = b; update(); }
    const Pen& ShapePen() const { return m_pen; }
    void SetPen(const Pen& p) { m_pen = p; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShapeType m_shape = stRectangle;
    Brush m_brush;
    Pen m_pen;
};
