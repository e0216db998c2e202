// Two fingers dragged over a view scroll it, as over any scroll area; one finger does not.
// The views take the pan gesture only while fingers are down, so that the pointer's and
// the pen's events never pass through the gesture machinery.
#include "TestBitmaps.h"
#include "imaging/view/TImageEnView.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Pan {
    QPoint from0, from1, by;
    int steps;
};

QPoint panView(TImageEnView& view, QPointingDevice* device, const Pan& p, bool twoFingers) {
    QWidget* vp = view.viewport();
    const QPoint before(view.ViewX(), view.ViewY());
    // Multiplying before dividing makes the last step land exactly on from + by. QPoint rounds the
    // steps between: the first ninth of (-90, -60) is (-10, -7).
    auto at = [&](QPoint from, int k) { return from + p.by * k / p.steps; };
    // The temporary sequence sends its points when the statement ends, so both fingers arrive in
    // one touch event.
    if (twoFingers) QTest::touchEvent(vp, device).press(0, p.from0).press(1, p.from1);
    else QTest::touchEvent(vp, device).press(0, p.from0);
    for (int k = 1; k <= p.steps; ++k) {
        if (twoFingers) QTest::touchEvent(vp, device).move(0, at(p.from0, k)).move(1, at(p.from1, k));
        else QTest::touchEvent(vp, device).move(0, at(p.from0, k));
    }
    if (twoFingers) QTest::touchEvent(vp, device).release(0, at(p.from0, p.steps)).release(1, at(p.from1, p.steps));
    else QTest::touchEvent(vp, device).release(0, at(p.from0, p.steps));
    QApplication::processEvents();
    return QPoint(view.ViewX(), view.ViewY()) - before;
}

}  // namespace

TEST(TIETouchPan, TwoFingersScrollTheViewAndOneFingerDoesNot) {
    static QPointingDevice* device = QTest::createTouchDevice();
    TImageEnView view;
    view.resize(320, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    *view.IEBitmap() = pattern(1400, 1000, 3);
    view.SetZoom(100);
    // Leaves more room on every side than the longest pan needs, so no scroll is cut short at an
    // edge.
    view.SetViewXY(400, 300);
    view.Update();
    QApplication::processEvents();
    const Pan pans[] = {
        {{100, 100}, {150, 110}, {-90, -60}, 9},
        {{200, 150}, {230, 90}, {80, 0}, 4},
        {{60, 200}, {120, 200}, {0, 120}, 12},
    };
    // The view moves against the fingers. In the pans with steps of about 10 pixels the first step
    // doesn't count: 90 - 10 = 80 and 60 - 7 = 53. The 20 pixel steps of the second pan count in
    // full.
    const QPoint scrolled[] = {{80, 53}, {-80, 0}, {0, -110}};
    // The second round shows that a finished pan leaves nothing behind that changes the next one.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(pans); ++i) {
            const QPoint two = panView(view, device, pans[i], true);
            EXPECT_EQ(two, scrolled[i]) << "round " << round << " pan " << i << ": " << two.x() << "," << two.y();
            const QPoint one = panView(view, device, pans[i], false);
            EXPECT_EQ(one, QPoint(0, 0)) << "round " << round << " pan " << i;
            view.SetViewXY(400, 300);
        }
}
