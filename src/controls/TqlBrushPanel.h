#pragma once
#include "ControlEvents.h"
#include "ElevatorShape.h"
#include <QPointer>
#include <QString>
#include <QWidget>

// A panel filled and framed with one of three brush-and-pen sets: inactive
// (its resting look), hover (while the mouse is over it) and special (an
// alternative resting look), with an optional caption. The base of the form
// and sticky headers.
class TqlBrushPanel : public QWidget {
    Q_OBJECT
public:
    using TBrush = ElevatorShape::Brush;
    using TPen = ElevatorShape::Pen;

    explicit TqlBrushPanel(QWidget* owner = nullptr);
    ~TqlBrushPanel() override;

    const TBrush& InactiveBrush() const { return m_inactiveBrush; }
    const TPen& InactivePen() const { return m_inactivePen; }
    const TBrush& HoverBrush() const { return m_hoverBrush; }
    const TPen& HoverPen() const { return m_hoverPen; }
    const TBrush& SpecialBrush() const { return m_specialBrush; }
    const TPen& SpecialPen() const { return m_specialPen; }
    // The inactive and special pairs show at once when they are the resting
    // look; the hover pair shows at the next mouse enter.
    void SetFInactiveBrush(const TBrush& b);
    void SetFInactivePen(const TPen& p);
    void SetFHoverBrush(const TBrush& b) { m_hoverBrush = b; }
    void SetFHoverPen(const TPen& p) { m_hoverPen = p; }
    void SetFSpecialBrush(const TBrush& b);
    void SetFSpecialPen(const TPen& p);

    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& v) { m_caption = v; update(); }
    // Plain fields: changing them repaints nothing by itself.
    int CaptionLeft = 20;
    int CaptionTop = 4;

    bool HoverApply() const { return m_hoverApply; }
    void SetFHoverApply(bool v) { m_hoverApply = v; }
    bool SpecialApply() const { return m_specialApply; }
    // Selects the resting pair (special or inactive), shows it and repaints.
    void SetFSpecialApply(bool v);

    // Keeps the panel at an edge of its parent (or over all of it) as the
    // parent is resized; alNone leaves it where it is placed.
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign v);
    // The bounds an aligned control of this size takes in a parent of that size.
    static QRect AlignedBounds(TAlign align, const QSize& parent, const QRect& current);

    // The look being shown.
    const TBrush& CurrentBrush() const { return m_canvasBrush; }
    const TPen& CurrentPen() const { return m_canvasPen; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void applyAlign();

private:
    void paintPanel(QPainter& p);
    void watchParent();

    TBrush m_inactiveBrush, m_hoverBrush, m_specialBrush;
    TPen m_inactivePen, m_hoverPen, m_specialPen;
    TBrush m_canvasBrush;
    TPen m_canvasPen;
    QString m_caption;
    bool m_hoverApply = true;
    bool m_specialApply = false;
    TAlign m_align = alNone;
    QPointer<QWidget> m_watchedParent;
    bool m_paintFailureReported = false;
};
