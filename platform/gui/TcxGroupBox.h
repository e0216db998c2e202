#pragma once
#include <QGroupBox>
#include <functional>

// A group box that tells where its caption is drawn and reports double-clicks, so a
// panel can dock and float by a double-click on the caption of its top box.
class TcxGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TcxGroupBox(const QString& caption = QString(), QWidget* parent = nullptr);

    // The caption's rectangle in the box's own coordinates, as the style draws it.
    QRect CaptionRect() const;
    // Left and top inclusive, right and bottom exclusive.
    bool CaptionContains(const QPoint& point) const;

    std::function<void(QObject* sender)> OnDblClick;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
