/*
 * Checks a panel that paints one of three looks, resting, hovering or special, and can align
 * itself to its parent. Enter and leave events are sent by hand to switch the look, which is then
 * read from grabbed pixels or from the current brush and pen. Each setter's effect depends on
 * whether the panel is hovered at that moment, so the order of setters and events matters.
 */
#include "controls/TqlBrushPanel.h"
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// RGB32 pixels read back with full alpha, so they can be compared directly with qRgb values.
QImage shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

void enter(QWidget& w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&w, &e);
}

void leave(QWidget& w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &e);
}

TqlBrushPanel::TBrush brush(TColor c) {
    TqlBrushPanel::TBrush b;
    b.Color = c;
    return b;
}

TEST(TqlBrushPanel, DefaultLookIsWhiteFramedBlack) {
    TqlBrushPanel panel;
    ASSERT_EQ(panel.size(), QSize(200, 300));
    const QImage img = shot(panel);
    EXPECT_EQ(img.pixel(100, 150), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(199, 299), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 255, 255));
}

TEST(TqlBrushPanel, ThreeLooksOnEnterAndLeave) {
    struct Case { bool hoverApply; bool special; QRgb resting; QRgb hovering; };
    // The special flag picks the resting colour, red or blue. The hover colour shows just when
    // hover is enabled, and then it wins over special too.
    const Case cases[] = {
        {true, false, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        {true, true, qRgb(0, 0, 255), qRgb(0, 255, 0)},
        {false, false, qRgb(255, 0, 0), qRgb(255, 0, 0)},
        {false, true, qRgb(0, 0, 255), qRgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        TqlBrushPanel panel;
        panel.resize(40, 30);
        panel.SetFInactiveBrush(brush(clRed));
        panel.SetFHoverBrush(brush(clLime));
        panel.SetFSpecialBrush(brush(clBlue));
        panel.SetFHoverApply(c.hoverApply);
        panel.SetFSpecialApply(c.special);
        EXPECT_EQ(shot(panel).pixel(20, 15), c.resting);
        enter(panel);
        EXPECT_EQ(shot(panel).pixel(20, 15), c.hovering);
        leave(panel);
        EXPECT_EQ(shot(panel).pixel(20, 15), c.resting);
    }
}

TEST(TqlBrushPanel, RestingPairChangesShowAtOnceHoverChangesAtTheNextEnter) {
    TqlBrushPanel panel;
    panel.resize(40, 30);
    enter(panel);
    panel.SetFInactiveBrush(brush(clRed));   // re-applies the resting look, even while hovering
    EXPECT_EQ(panel.CurrentBrush().Color, clRed);
    panel.SetFHoverBrush(brush(clLime));
    EXPECT_EQ(panel.CurrentBrush().Color, clRed);
    leave(panel);
    enter(panel);
    EXPECT_EQ(panel.CurrentBrush().Color, clLime);
    TqlBrushPanel::TPen pen;
    pen.Color = clBlue;
    pen.Width = 3;
    leave(panel);
    panel.SetFInactivePen(pen);
    // The mouse has left by now, so the new resting pen is current at once.
    EXPECT_EQ(panel.CurrentPen().Width, 3);
    EXPECT_EQ(shot(panel).pixel(0, 15), qRgb(0, 0, 255));
}

TEST(TqlBrushPanel, AlignedPanelFollowsItsParent) {
    QWidget parent;
    parent.resize(300, 200);
    parent.show();   // a hidden parent reports its size changes only when shown
    auto* panel = new TqlBrushPanel(&parent);
    // Top and bottom alignment keep the panel's height, so alBottom starts at 200 - 20 = 180.
    panel->resize(50, 20);
    struct Case { TAlign align; QRect bounds; };
    for (const Case& c : {Case{alTop, QRect(0, 0, 300, 20)}, Case{alBottom, QRect(0, 180, 300, 20)},
                          Case{alLeft, QRect(0, 0, 300, 200)}, Case{alClient, QRect(0, 0, 300, 200)}}) {
        // The cases build on each other: alLeft keeps the width of 300 that alBottom left behind,
        // not the original 50.
        panel->SetAlign(c.align);
        EXPECT_EQ(panel->geometry(), c.bounds) << c.align;
    }
    // The width is set back to 50 after alClient, which gives alRight x = 300 - 50 = 250, and 400
    // - 50 = 350 once the parent grows.
    panel->setGeometry(0, 0, 50, 20);
    panel->SetAlign(alRight);
    EXPECT_EQ(panel->geometry(), QRect(250, 0, 50, 200));
    parent.resize(400, 100);
    EXPECT_EQ(panel->geometry(), QRect(350, 0, 50, 100));
}

}  // namespace
