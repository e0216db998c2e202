#pragma once
#include "ControlEvents.h"
#include "vcl/TColor.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"
#include <QImage>
#include <QWidget>

// The range slider: two thumbs hold a low and a high value (PosLeft,
// PosRight) on the scale PosMin..PosMax, with an optional centre mark
// between them, a highlighted visual band, tick marks and value labels. It
// lies horizontally or vertically and can be inverted (larger values to the
// left or to the top).
//
// Setters store without clamping or raising OnChange; dragging keeps
// PosMin <= PosLeft <= PosCenter <= PosRight <= PosMax. The arrow keys step
// by one pixel's worth of the scale; Tab still moves the focus on.
class TMultiSlider : public QWidget {
    Q_OBJECT
public:
    enum TTickMarks : std::int32_t { tmNone = 0, tmBottomRight = 1, tmTopLeft = 2, tmBoth = 3 };
    enum TDitherStyle : std::int32_t { ds100 = 0, ds50 = 1, ds25 = 2, ds10 = 3 };
    enum TSliderArrow : std::int32_t { saLeftTop = 0, saRightBottom = 1, saCenter = 2 };
    // Which part a drag moves.
    enum DragPartKind : std::int32_t { dpLeftThumb = 0, dpRightThumb = 1, dpBand = 2, dpCenter = 3 };

    explicit TMultiSlider(QWidget* owner = nullptr);
    ~TMultiSlider() override;

    // Indexed setters: 0 PosMin, 1 PosMax, 2 PosLeft, 3 PosRight, 4 VisualMin,
    // 5 VisualMax, 12 PosCenter, 22 Frequency; other indexes store nothing.
    void SetDProperty(int index, double value);
    // With IntegerValues, PosLeft (2) reads floored, PosRight (3) ceiled and
    // PosCenter (12) rounded, halves to even. 0, 1, 4, 5 read their values;
    // other indexes 0.
    double GetDProperty(int index) const;
    // 6 Dragging, 7 Horizontal, 8 VisualMinMax, 13 ShowCenter, 14 Inverted,
    // 17 Ctl3D, 18 IntegerValues, 19 AutoSize, 20 ShowArrows, 21 ShowLabels,
    // 23 ShowSliderLabels, 25 DoubleBuffered.
    void SetBProperty(int index, bool value);
    // 9 Color, 10 RangeColor, 11 VisualMinMaxColor, 15 RangeColor2,
    // 26 ColorTick, 27 ColorSlider, 28 ColorSliderBackground.
    void SetCProperty(int index, TColor value);
    // 16 SliderSize, 24 SliderMinHeight.
    void SetIProperty(int index, int value);
    void SetTickMarks(TTickMarks v);
    // Each resets the other: a style makes the band solid-dithered (ds100),
    // a dither makes the style solid.
    void SetVisualMinMaxStyle(Qt::BrushStyle v);
    void SetVisualDitherStyle(TDitherStyle v);

    double PosMin() const { return m_posMin; }
    double PosMax() const { return m_posMax; }
    double PosLeft() const { return GetDProperty(2); }
    double PosRight() const { return GetDProperty(3); }
    double PosCenter() const { return GetDProperty(12); }
    double VisualMin() const { return m_visualMin; }
    double VisualMax() const { return m_visualMax; }
    double Frequency() const { return m_frequency; }
    void SetPosMin(double v) { SetDProperty(0, v); }
    void SetPosMax(double v) { SetDProperty(1, v); }
    void SetPosLeft(double v) { SetDProperty(2, v); }
    void SetPosRight(double v) { SetDProperty(3, v); }
    void SetPosCenter(double v) { SetDProperty(12, v); }
    void SetVisualMin(double v) { SetDProperty(4, v); }
    void SetVisualMax(double v) { SetDProperty(5, v); }
    void SetFrequency(double v) { SetDProperty(22, v); }

    bool Horizontal() const { return m_horizontal; }
    bool VisualMinMax() const { return m_visualMinMax; }
    bool ShowCenter() const { return m_showCenter; }
    bool Inverted() const { return m_inverted; }
    bool Ctl3D() const { return m_ctl3D; }
    bool IntegerValues() const { return m_integerValues; }
    bool AutoSize() const { return m_autoSize; }
    bool ShowArrows() const { return m_showArrows; }
    bool ShowLabels() const { return m_showLabels; }
    bool ShowSliderLabels() const { return m_showSliderLabels; }
    bool DoubleBuffered() const { return m_doubleBuffered; }
    void SetHorizontal(bool v) { SetBProperty(7, v); }
    void SetShowCenter(bool v) { SetBProperty(13, v); }
    void SetInverted(bool v) { SetBProperty(14, v); }
    void SetIntegerValues(bool v) { SetBProperty(18, v); }
    void SetShowLabels(bool v) { SetBProperty(21, v); }
    void SetShowSliderLabels(bool v) { SetBProperty(23, v); }

    TColor Color() const { return m_color; }
    TColor RangeColor() const { return m_rangeColor; }
    TColor RangeColor2() const { return m_rangeColor2; }
    TColor ColorTick() const { return m_colorTick; }
    TColor ColorSlider() const { return m_colorSlider; }
    TColor ColorSliderBackground() const { return m_colorSliderBackground; }
    TColor VisualMinMaxColor() const { return m_visualMinMaxColor; }
    Qt::BrushStyle VisualMinMaxStyle() const { return m_visualMinMaxStyle; }
    TDitherStyle VisualMinMaxDither() const { return m_visualMinMaxDither; }
    int SliderSize() const { return m_sliderSize; }
    int SliderMinHeight() const { return m_sliderMinHeight; }
    TTickMarks TickMarks() const { return m_tickMarks; }

    TNotifyEvent OnChange;
    TNotifyEvent OnMousePressed;
    TNotifyEvent OnMouseReleased;

    // Geometry, as the last paint computed it.
    TRect GetSliderRect() const;
    TRect GetBoundsRect() const;
    // Fits the control's thickness to its content when AutoSize is set.
    void Resize();
    // Pixel coordinate along the track of a value; kept within the control.
    int GetWindowCoord(double v) const;
    double GetSliderPos(int p) const;
    // "%.0f" with IntegerValues, else "%.2f"; labels always use a point.
    const char* GetFormatString() const { return m_integerValues ? "%.0f" : "%.2f"; }
    QString FormatValue(double v) const;
    // The scale and the track can hold thumbs: PosMax > PosMin and a track
    // of at least one pixel.
    bool ScaleUsable() const;

    int ThumbWidth() const { return m_thumbWidth; }
    int TrackLength() const { return m_trackLength; }
    bool Dragging() const { return m_dragging; }
    int DragPart() const { return m_dragPart; }
    TRect LeftThumbRect() const { return m_leftThumbRect; }
    TRect RightThumbRect() const { return m_rightThumbRect; }
    TRect CenterThumbRect() const { return m_centerThumbRect; }
    TPoint GrabOffset() const { return m_grabOffset; }
    // Recomputes ThumbWidth and TrackLength from the current size, as a paint does.
    void UpdateMetrics();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paintSlider(QPainter& p);
    void DrawSlider(QPainter& p, const TRect& rect, TSliderArrow kind, bool flat);
    void paintTicksAndLabels(QPainter& p, int B, int R);
    void clampCenter();
    // Places the three thumb rectangles for the current values and size.
    void layoutThumbs();
    // True when the key was an arrow this slider steps with.
    bool KeyDown(int key, Qt::KeyboardModifiers modifiers);
    QColor parentColor() const;

    QImage m_buffer;
    int m_thumbWidth = 10;
    int m_trackLength = 0;
    bool m_dragging = false;
    int m_dragPart = dpLeftThumb;
    TRect m_leftThumbRect, m_rightThumbRect, m_centerThumbRect;
    TPoint m_grabOffset;
    bool m_paintFailureReported = false;

    double m_posMin = 0, m_posMax = 1.0, m_posLeft = 0, m_posRight = 1.0, m_posCenter = 0;
    double m_visualMin = 0, m_visualMax = 0;
    double m_frequency = 0.2;
    bool m_horizontal = true;
    bool m_visualMinMax = true;
    bool m_showCenter = true;
    bool m_inverted = false;
    bool m_ctl3D = true;
    bool m_integerValues = false;
    bool m_autoSize = true;
    bool m_showArrows = true;
    bool m_showLabels = false;
    bool m_showSliderLabels = false;
    bool m_doubleBuffered = true;
    TColor m_color;
    TColor m_rangeColor;
    TColor m_rangeColor2;
    TColor m_colorTick;
    TColor m_colorSlider;
    TColor m_colorSliderBackground;
    TColor m_visualMinMaxColor = RGB(255, 255, 0);
    Qt::BrushStyle m_visualMinMaxStyle = Qt::SolidPattern;
    TDitherStyle m_visualMinMaxDither = ds100;
    int m_sliderSize = 19;
    int m_sliderMinHeight = 0;
    TTickMarks m_tickMarks = tmBottomRight;
};
