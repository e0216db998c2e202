#pragma once
#include <QFrame>
#include <functional>

// The bar between a page's view and a window docked at the page's right edge. Dragging it
// with the left button tells where its left edge should come (in the page's coordinates);
// the page decides how wide that leaves its two parts.
class TPageSplitter : public QFrame {
    Q_OBJECT
public:
    explicit TPageSplitter(QWidget* page);

    // Called while the bar is dragged, with the left edge the pointer asks for.
    std::function<void(int left)> OnDragged;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_grab = -1;  // where in the bar the pointer took it; -1 while not dragged
};
