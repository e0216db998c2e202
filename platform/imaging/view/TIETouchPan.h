#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
#include <vector>

class QWidget;

// A scroll area's viewport takes the pan gesture, so that two fingers dragged over it
// scroll it. Held all the time, the gesture has every event the viewport gets go through
// the gesture machinery first, each of the pointer's and the pen's moves included (about a
// microsecond each during a stroke). The viewports given here hold it only while fingers
// are down: the start of a touch, seen at its window before any widget gets it, gives them
// the gesture; the end of the last touch takes it back once that end has been delivered.
class TIETouchPan : public QObject {
public:
    // `viewport` lets the pan gesture go until fingers come down on a window.
    static void TakeOnTouch(QWidget* viewport);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TIETouchPan();
    static TIETouchPan& get();
    void take();
    void letGo();

    std::vector<QPointer<QWidget>> m_viewports;
    QSet<QObject*> m_touched;   // the windows with fingers down
    bool m_taken = false;
};
