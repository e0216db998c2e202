#pragma once
#include "ControlEvents.h"
#include "vcl/TColor.h"
#include "Tgdp.h"
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

class QTimer;

// The push, toggle and radio button of every window: drawn as a rounded
// rectangle, a pill or a triangle with an optional caption and glyph, in four
// colour pairs (enabled, hover, down, disabled). The outline colour also
// colours the caption and a PNG glyph, so one glyph serves every state.
//
// Buttons of exactly this class with the same owner and the same non-zero
// GroupIndex form a group that follows the style's rules. The owner is the
// form that creates the button; it stays the owner when a layout or a panel
// reparents the widget.
class TqlButton : public QWidget {
    Q_OBJECT
public:
    enum enButtonStyle : std::int32_t {
        btsAllUpStyle = 0, btsRadioStyle = 1, btsCheckStyle = 2, btsCheckSpecial = 3, btsImageStyle = 4
    };
    enum enButtonShape : std::int32_t { btnRectangle = 0, btnFullPill = 1, btnTriangleUp = 2, btnTriangleDown = 3 };

    explicit TqlButton(QWidget* owner = nullptr);
    ~TqlButton() override;

    QWidget* Owner() const { return m_owner; }

    TColor ColorEnabledBrush() const { return m_colorEnabledBrush; }
    void SetColorEnabledBrush(TColor c);
    TColor ColorEnabledPen() const { return m_colorEnabledPen; }
    void SetColorEnabledPen(TColor c);
    TColor ColorHoverBrush() const { return m_colorHoverBrush; }
    void SetColorHoverBrush(TColor c);
    TColor ColorHoverPen() const { return m_colorHoverPen; }
    void SetColorHoverPen(TColor c);
    TColor ColorDownBrush() const { return m_colorDownBrush; }
    void SetColorDownBrush(TColor c);
    TColor ColorDownPen() const { return m_colorDownPen; }
    void SetColorDownPen(TColor c);
    TColor ColorDisabledBrush() const { return m_colorDisabledBrush; }
    void SetColorDisabledBrush(TColor c);
    TColor ColorDisabledPen() const { return m_colorDisabledPen; }
    void SetColorDisabledPen(TColor c);

    bool SmoothText() const { return m_smoothText; }
    void SetSmoothText(bool v);
    int PenWidth() const { return m_penWidth; }
    void SetPenWidth(int v);
    int PenCurvature() const { return m_penCurvature; }
    void SetPenCurvature(int v);

    // A PNG glyph (isPng) is recoloured to the outline colour keeping its alpha
    // while GlyphPng2Pen is set; a bitmap glyph is drawn transparent (its
    // bottom-left pixel's colour is the transparent one) and never recoloured.
    const QImage& Glyph() const { return m_glyph; }
    bool GlyphIsPng() const { return m_glyphIsPng; }
    void SetGlyph(const QImage& picture, bool isPng = true);
    // Reads a glyph picture (any format the image readers know, SVG included) drawn at
    // size x size pixels, sharp on the densest screen, centred in the button; false,
    // with the glyph unchanged, when it cannot be read.
    bool LoadGlyph(const QString& fileName, int size);
    bool GlyphPng2Pen() const { return m_glyphPng2Pen; }
    void SetGlyphPng2Pen(bool v);
    int GlyphX() const { return m_glyphX; }
    void SetGlyphX(int v);
    int GlyphY() const { return m_glyphY; }
    void SetGlyphY(int v);

    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& v);
    int CaptionX() const { return m_captionX; }
    void SetCaptionX(int v);
    int CaptionY() const { return m_captionY; }
    void SetCaptionY(int v);
    // Places the caption in the middle of the button for its font and size.
    void CentreCaption();
    bool Caption2Pen() const { return m_caption2Pen; }
    void SetCaption2Pen(bool v);

    bool Down() const { return m_down; }
    // Stores the value and applies the group rules; raises no event.
    void SetFDown(bool v);
    bool CanUncheck() const { return m_canUncheck; }
    void SetCanUncheck(bool v) { m_canUncheck = v; }
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int v);
    enButtonStyle Style() const { return m_style; }
    void SetStyle(enButtonStyle v);
    enButtonShape Shape() const { return m_shape; }
    void SetShape(enButtonShape v);

    bool RepeatButton() const { return m_repeatTimer != nullptr; }
    void SetRepeatButton(bool v);
    int RepeatIntervalFirst = 200;   // milliseconds from the press to the first repeat
    int RepeatIntervalNext = 50;     // milliseconds between later repeats
    bool HoverOn = true;

    const QFont& Font() const { return m_font; }
    void SetFont(const QFont& font);
    int Tag() const { return m_tag; }
    void SetTag(int v) { m_tag = v; }

    TNotifyEvent OnClick;
    TNotifyEvent OnRepeatTrigger;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // Used by the group rules on the other members. A check-special button
    // only ever releases, and only when CanUncheck is set.
    void ExternalForceState(bool down);
    // Buttons of exactly this class on the same owner, this one included.
    int CountSiblings() const;
    // Ends a press whose release went elsewhere (a modal dialog opened by the press):
    // the group rules and colours of a release, without a click.
    void FinishPressWithoutRelease();
    // Derives the current colour pair and recolours the glyph.
    void SetCurrentBP();
    void SetPictureColor2Pen();

    // A disabled button without disabled colours of its own is drawn in its enabled
    // colours at this opacity.
    static constexpr double DisabledOpacity = 0.35;
    bool FadesWhenDisabled() const { return !m_disabledColoursSet; }

    TColor CurrentBrushColor() const { return m_currentBrush; }
    TColor CurrentPenColor() const { return m_currentPen; }
    bool Hovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetButtonState();
    void RepeatTick();
    void rederive();
    void recolour();
    void paintButton(QPainter& painter);
    QList<TqlButton*> groupMates() const;

    QPointer<QWidget> m_owner;
    std::unique_ptr<Tgdp> m_gdp;
    QFont m_font;
    std::unique_ptr<QFont> m_fontUsed;   // font of the previous caption paint
    bool m_paintFailureReported = false;

    TColor m_colorEnabledBrush = clNone;
    TColor m_colorEnabledPen = clWhite;
    TColor m_colorHoverBrush = clNone;
    TColor m_colorHoverPen = clYellow;
    TColor m_colorDownBrush = clNone;
    TColor m_colorDownPen = clGreen;
    TColor m_colorDisabledBrush = clNone;
    TColor m_colorDisabledPen = clBlack;
    bool m_disabledColoursSet = false;
    bool m_smoothText = true;
    int m_penWidth = 2;
    int m_penCurvature = 4;
    QImage m_glyph;
    bool m_glyphIsPng = false;
    bool m_glyphPng2Pen = true;
    int m_glyphX = 0, m_glyphY = 0;
    QString m_caption;
    int m_captionX = 12, m_captionY = 12;
    bool m_caption2Pen = true;
    bool m_down = false;
    bool m_canUncheck = false;
    int m_groupIndex = 0;
    enButtonStyle m_style = btsAllUpStyle;
    enButtonShape m_shape = btnRectangle;
    QTimer* m_repeatTimer = nullptr;
    int m_tag = 0;

    TColor m_currentBrush = clNone;
    TColor m_currentPen = clWhite;
    bool m_hovering = false;
    bool m_leftPressed = false;
};
