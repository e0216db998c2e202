/*
 * Holds the look of a panel as plain values whose setters store and call update(), so several
 * changes in a row end in a later repaint rather than drawing at once. paintEvent hands over to
 * paintPanel, which reads these values afresh and passes them to the owned Tgdp object. The two
 * brush colours together choose the fill, and LcarsOn chooses which family of shapes Shape selects
 * from.
 */
#pragma once
#include "Tgdp.h"
#include "vcl/TColor.h"
#include <QFont>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

// A container panel drawn through Tgdp: a rounded or half-rounded frame, or
// an LCARS element (a frame or elbow with coloured bars), filled with nothing,
// one colour or a linear gradient, with an optional caption in its own font.
class TqlPanel : public QWidget {
    Q_OBJECT
public:
    // The numbers index the LCARS table in paintPanel, so new or reordered values must be matched
    // there. With LCARS on, panHalfLeft to panHalfDown stand for the left, up, right and down
    // elements.
    enum enPanShape : std::int32_t {
        panRectangle = 0, panHalfLeft = 1, panHalfUp = 2, panHalfRight = 3, panHalfDown = 4,
        panLcarsLR = 5, panLcarsUD = 6
    };
    // Passed on unchanged as the mode of the gradient data, so the numbers must stay in step with
    // what Tgdp expects.
    enum enGradient : std::int32_t { grHorizontal = 0, grVertical = 1, grDiagForward = 2, grDiagBackward = 3 };

    explicit TqlPanel(QWidget* owner = nullptr);
    ~TqlPanel() override;

    TColor ColorPen() const { return m_colorPen; }
    void SetFPenColor(TColor v) { m_colorPen = v; update(); }
    TColor ColorBrushBegin() const { return m_colorBrushBegin; }
    // clNone here switches the fill off whatever the end colour is.
    void SetFBrushBegin(TColor v) { m_colorBrushBegin = v; update(); }
    TColor ColorBrushEnd() const { return m_colorBrushEnd; }
    // clNone here with a begin colour set gives a solid fill.
    void SetFBrushEnd(TColor v) { m_colorBrushEnd = v; update(); }
    TColor ColorLcars() const { return m_colorLcars; }
    void SetFLcarsColor(TColor v) { m_colorLcars = v; update(); }
    int PenWidth() const { return m_penWidth; }
    void SetFPenWidth(int v) { m_penWidth = v; update(); }
    int PenCurvature() const { return m_penCurvature; }
    // 0 and below are stored as 1.
    void SetFPenCurvature(int v) { m_penCurvature = v <= 0 ? 1 : v; update(); }
    int LcarsWLeft() const { return m_lcarsWLeft; }
    void SetFLcarsWLeft(int v) { m_lcarsWLeft = v; update(); }
    int LcarsWRight() const { return m_lcarsWRight; }
    void SetFLcarsWRight(int v) { m_lcarsWRight = v; update(); }
    int LcarsWUp() const { return m_lcarsWUp; }
    void SetFLcarsWUp(int v) { m_lcarsWUp = v; update(); }
    int LcarsWDown() const { return m_lcarsWDown; }
    void SetFLcarsWDown(int v) { m_lcarsWDown = v; update(); }
    int LcarsCurvature() const { return m_lcarsCurvature; }
    // Stored as given, without the lower limit of 1 that the pen curvature has.
    void SetFLcarsCurvature(int v) { m_lcarsCurvature = v; update(); }
    int CaptionX() const { return m_captionX; }
    void SetFCaptionX(int v) { m_captionX = v; update(); }
    int CaptionY() const { return m_captionY; }
    void SetFCaptionY(int v) { m_captionY = v; update(); }
    bool Smooth() const { return m_smooth; }
    void SetFSmooth(bool v) { m_smooth = v; update(); }
    bool ShapeOpen() const { return m_shapeOpen; }
    // Affects the four half shapes, which are closed when this is false; the other shapes ignore
    // it.
    void SetFShapeOpen(bool v) { m_shapeOpen = v; update(); }
    bool LcarsOn() const { return m_lcarsOn; }
    void SetFShapeLcars(bool v) { m_lcarsOn = v; update(); }
    enPanShape Shape() const { return m_shape; }
    void SetFShape(enPanShape v) { m_shape = v; update(); }
    enGradient GradientMode() const { return m_gradientMode; }
    void SetFGradientMode(enGradient v) { m_gradientMode = v; update(); }

    const QFont& CaptionFont() const { return m_captionFont; }
    TColor CaptionFontColor() const { return m_captionFontColor; }
    void SetFCaptionFont(const QFont& font, TColor color = clBlack);
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& v) { m_caption = v; update(); }

    // The brush type the current colours give: none, solid or gradient.
    std::int32_t BrushType() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintPanel(QPainter& painter);

    std::unique_ptr<Tgdp> m_gdp;
    // Handed by address to PaintGuarded, so it lasts from one paint to the next.
    bool m_paintFailureReported = false;
    TColor m_colorPen = clBlack;
    TColor m_colorBrushBegin = clNone;
    TColor m_colorBrushEnd = clNone;
    TColor m_colorLcars = clYellow;
    int m_penWidth = 2;
    // Corner radius of the rounded shapes, and the outer radius of the LCARS elements.
    int m_penCurvature = 4;
    int m_lcarsWLeft = 20, m_lcarsWRight = 20, m_lcarsWUp = 20, m_lcarsWDown = 20;
    int m_lcarsCurvature = 4;
    int m_captionX = 0, m_captionY = 0;
    bool m_smooth = true;
    bool m_shapeOpen = true;
    bool m_lcarsOn = false;
    enPanShape m_shape = panRectangle;
    enGradient m_gradientMode = grHorizontal;
    std::optional<QFont> m_fontInUse;   // the font last given to the drawing object
    TColor m_fontInUseColor = clBlack;
    QFont m_captionFont;
    TColor m_captionFontColor = clBlack;
    QString m_caption;
};
