#pragma once
#include <QImage>
#include <QWidget>
#include <functional>

class QMouseEvent;

// A picture of the elevator button: stretched to fit proportionally, centred,
// with its transparency kept. Mouse presses, releases and clicks on it are
// handed to the button through the three callbacks.
class ElevatorImage : public QWidget {
    Q_OBJECT
public:
    explicit ElevatorImage(QWidget* parent);

    const QImage& Picture() const { return m_picture; }
    void SetPicture(const QImage& picture) { m_picture = picture; update(); }

    std::function<void(QMouseEvent*)> onPress;
    std::function<void(QMouseEvent*)> onRelease;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
    bool m_leftPressed = false;
};
