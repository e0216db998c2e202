#pragma once
#include "ControlEvents.h"
#include "SystemColors.h"
#include "Tgdp.h"
#include "vcl/TColor.h"
#include <QFont>
#include <QWidget>
#include <memory>

// The check box of the program: a small box (or pill) and a caption. Every
// mouse release toggles Checked, and every change of Checked, also an
// assignment from code of the value already held, is reported through
// OnValueChange. Forms guard their handlers with their loaded flag for that reason.
class TqlCheckLabel : public QWidget {
    Q_OBJECT
public:
    enum enCheckShape : std::int32_t {
        chkRectangleCross = 0, chkRectangleBrushed = 1, chkSemiLeft = 2, chkPillLeftBrush = 3
    };

    explicit TqlCheckLabel(QWidget* owner = nullptr);
    ~TqlCheckLabel() override;

    int CheckBoxSize() const { return m_checkBoxSize; }
    void SetCheckBoxSize(int v) { m_checkBoxSize = v; update(); }
    bool CheckBoxVisible() const { return m_checkBoxVisible; }
    void SetCheckBoxVisible(bool v) { m_checkBoxVisible = v; update(); }
    bool SmoothText() const { return m_smoothText; }
    void SetSmoothText(bool v) { m_smoothText = v; update(); }
    int PenWidth() const { return m_penWidth; }
    void SetPenWidth(int v) { m_penWidth = v; update(); }
    int PenCurvature() const { return m_penCurvature; }
    void SetPenCurvature(int v) { m_penCurvature = v; update(); }
    TColor ColorBrush() const { return m_colorBrush; }
    void SetColorBrush(TColor v) { m_colorBrush = v; update(); }
    TColor ColorPen() const { return m_colorPen; }
    void SetColorPen(TColor v) { m_colorPen = v; update(); }
    int CaptionX() const { return m_captionX; }
    void SetCaptionX(int v) { m_captionX = v; update(); }
    int CaptionY() const { return m_captionY; }
    void SetCaptionY(int v) { m_captionY = v; update(); }
    bool Checked() const { return m_checked; }
    // Stores the value and raises OnValueChange, changed or not.
    void SetFChecked(bool v);
    enCheckShape Shape() const { return m_shape; }
    void SetShape(enCheckShape v) { m_shape = v; update(); }
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& v) { m_caption = v; update(); }
    // The caption colour, read at every paint.
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor v) { m_fontColor = v; update(); }
    int Tag() const { return m_tag; }
    void SetTag(int v) { m_tag = v; }

    TNotifyEvent OnValueChange;

    // The box rectangle of the current size and check-box size.
    Tgdp::Rect CheckBoxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintLabel(QPainter& painter);

    std::unique_ptr<Tgdp> m_gdp;
    std::unique_ptr<QFont> m_fontUsed;
    bool m_paintFailureReported = false;
    int m_checkBoxSize = 20;
    bool m_checkBoxVisible = true;
    bool m_smoothText = true;
    int m_penWidth = 2;
    int m_penCurvature = 4;
    TColor m_colorBrush = clNone;
    TColor m_colorPen = clBlack;
    int m_captionX = 22, m_captionY = 6;
    bool m_checked = false;
    enCheckShape m_shape = chkRectangleCross;
    QString m_caption;
    TColor m_fontColor = SystemColors::clWindowText;
    int m_tag = 0;
};
