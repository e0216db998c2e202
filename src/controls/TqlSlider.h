#pragma once
#include "ControlEvents.h"
#include "Tgdp.h"
#include "vcl/TColor.h"
#include <QImage>
#include <QWidget>
#include <memory>

// A track whose left part, up to the position, is filled in another colour.
// Pressing and dragging the mouse sets the position and raises
// OnPositionChange at every press and move, also when the position stays.
// Setting Position from code raises nothing.
class TqlSlider : public QWidget {
    Q_OBJECT
public:
    enum enSliderShape : std::int32_t {
        sldRect = 0, sldPill2Pill = 1, sldCapsule = 2, sldPillLeft = 3, sldPillRight = 4, sldTrackOver = 5
    };

    explicit TqlSlider(QWidget* owner = nullptr);
    ~TqlSlider() override;

    int PenWidth() const { return m_penWidth; }
    void SetFPenWidth(int v) { m_penWidth = v; update(); }
    TColor ColorBrush() const { return m_colorBrush; }
    void SetFBrushColor(TColor v) { m_colorBrush = v; update(); }
    TColor ColorPen() const { return m_colorPen; }
    void SetFPenColor(TColor v) { m_colorPen = v; update(); }
    TColor ColorSlider() const { return m_colorSlider; }
    void SetFSliderColor(TColor v) { m_colorSlider = v; update(); }
    TColor ColorTrackBrush() const { return m_colorTrackBrush; }
    void SetFTrackBrushColor(TColor v) { m_colorTrackBrush = v; update(); }
    TColor ColorTrackPen() const { return m_colorTrackPen; }
    void SetFTrackPenColor(TColor v) { m_colorTrackPen = v; update(); }
    enSliderShape Shape() const { return m_shape; }
    void SetFShape(enSliderShape v);
    bool Smooth() const { return m_smooth; }
    void SetFSmooth(bool v) { m_smooth = v; update(); }
    int Max() const { return m_max; }
    // Store, clamp the position, raise OnMinMaxChange.
    void SetFMaxValue(int v);
    int Min() const { return m_min; }
    void SetFMinValue(int v);
    int Position() const { return m_position; }
    // Store and clamp; no event.
    void SetFIntValue(int v);
    const QImage& TrackGlyph() const { return m_trackGlyph; }
    void SetFTrackPicture(const QImage& picture);

    TNotifyEvent OnPositionChange;
    TNotifyEvent OnMinMaxChange;

    // Clamps the position into Min..Max (the minimum wins) and places the
    // thumb; false when it clamped.
    bool ValidateMinMax();
    void SetSliderData();
    double ValuePerPixel() const { return m_valuePerPixel; }
    int ThumbOffset() const { return m_thumbOffset; }
    int TrackInset() const { return m_trackInset; }
    bool Pressed() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void positionFromMouse(int mouseX);
    void PositionChanged();
    void paintSlider(QPainter& painter);

    std::unique_ptr<Tgdp> m_gdp;
    bool m_paintFailureReported = false;
    double m_valuePerPixel = 0.0;
    bool m_pressed = false;
    int m_thumbOffset = 0;
    static constexpr int kThumbMargin = 1;
    int m_trackInset = 0;
    QImage m_trackGlyph;
    enSliderShape m_shape = sldPill2Pill;
    TColor m_colorBrush = clNone;
    TColor m_colorPen = clBlack;
    TColor m_colorSlider = clBlue;
    TColor m_colorTrackBrush = clWhite;
    TColor m_colorTrackPen = clRed;
    int m_penWidth = 2;
    bool m_smooth = true;
    int m_position = 0;
    int m_max = 100;
    int m_min = 0;
};
