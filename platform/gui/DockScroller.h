#pragma once
#include <QScrollArea>

// A vertical scroller for a form or panel that sits in a dock of the main window: it is
// as wide as its body wants (plus the scroll bar when one shows) and asks for almost no
// height, so a tall body scrolls inside the dock instead of making the window taller
// than its screen.
class DockScroller : public QScrollArea {
    Q_OBJECT
public:
    explicit DockScroller(QWidget* parent = nullptr);

    // Puts body into the scroller (it becomes the scroller's child); null takes it out.
    void SetBody(QWidget* body);
    // Takes the body out without freeing it; its parent becomes null.
    QWidget* TakeBody();
    QWidget* Body() const { return widget(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int bodyWidth(bool minimum) const;
    QSizePolicy m_bodyPolicy;
};
