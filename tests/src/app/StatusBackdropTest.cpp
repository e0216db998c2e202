// The status bar's left part paints what the window, the bar and its frame paint under it,
// from a picture it keeps: the pointer's labels repaint without them, and the window shows
// the same pixels as when they paint.
#include "QuillmoorTestSupport.h"
#include "app/TStatusBackdrop.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/structPaintData.h"
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QToolBar>
#include <map>
#include <gtest/gtest.h>

namespace {

struct Paints : QObject {
    std::map<QObject*, int> n;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++n[o];
        return false;
    }
};

// What the window shows (its own pixels, not painted again for the look) where the left part lies.
QImage shownAt(TfrmQuillmoor& w) {
    QApplication::processEvents();
    const QRect r(w.panStatusLeft->mapTo(&w, QPoint(0, 0)), w.panStatusLeft->size());
    return w.screen()->grabWindow(w.winId(), r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The left part's own pixels (its children hidden) beside what lies under it with the part hidden.
void expectSameAsUnder(TfrmQuillmoor& w, const char* when) {
    std::vector<QWidget*> shown;
    for (QObject* o : w.panStatusLeft->children())
        if (o->isWidgetType() && static_cast<QWidget*>(o)->isVisible()) shown.push_back(static_cast<QWidget*>(o));
    for (QWidget* c : shown) c->hide();
    const QImage painted = shownAt(w);
    w.panStatusLeft->hide();
    const QImage under = shownAt(w);
    w.panStatusLeft->show();
    for (QWidget* c : shown) c->show();
    QApplication::processEvents();
    ASSERT_FALSE(painted.isNull());
    EXPECT_TRUE(painted == under) << when;
}

}  // namespace

TEST(StatusBackdrop, ThePointersLabelsRepaintWithoutWhatLiesUnderThemAndShowTheSamePixels) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.resize(1300, 800);
    w.show();
    QApplication::processEvents();
    auto* backdrop = dynamic_cast<TStatusBackdrop*>(w.panStatusLeft);
    ASSERT_NE(backdrop, nullptr);
    expectSameAsUnder(w, "shown");

    Paints paints;
    for (QObject* o : std::initializer_list<QObject*>{&w, w.barStatus, w.panStatus, w.panStatusLeft, w.htmlMousePos})
        o->installEventFilter(&paints);
    const int captures = backdrop->Captures();
    structPaintData d;
    d.Color = RGB(10, 200, 30);
    d.ButtonDown = 1;
    d.PressX = 5, d.PressY = 6;
    for (int i = 0; i < 12; ++i) {
        d.X = 100 + 7 * i, d.Y = 40 + 3 * i;
        sigbus::Emit(BUS_SIGNAL_GLOBAL, i % 4 == 0 ? BUS_MOUSE_DOWN_DATA : BUS_MOUSE_MOVE_DATA, &d);
        QApplication::processEvents();
    }
    EXPECT_GE(paints.n[w.htmlMousePos], 12);
    EXPECT_GE(paints.n[w.panStatusLeft], 12);
    EXPECT_EQ(paints.n[&w], 0);
    EXPECT_EQ(paints.n[w.barStatus], 0);
    EXPECT_EQ(paints.n[w.panStatus], 0);
    EXPECT_EQ(backdrop->Captures(), captures);   // the same picture all along
    for (QObject* o : std::initializer_list<QObject*>{&w, w.barStatus, w.panStatus, w.panStatusLeft, w.htmlMousePos})
        o->removeEventFilter(&paints);

    // The picture follows what changes under it.
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"narrower window", [&] { w.resize(900, 700); }},
        {"wider window", [&] { w.resize(1500, 800); }},
        {"another palette", [&] {
             QPalette p = w.palette();
             p.setColor(QPalette::Window, QColor(90, 120, 60));
             p.setColor(QPalette::Button, QColor(200, 80, 80));
             w.setPalette(p);
         }},
        {"disabled bar", [&] { w.barStatus->setEnabled(false); }},
        {"enabled bar", [&] { w.barStatus->setEnabled(true); }},
    };
    for (const Change& c : changes) {
        const int before = backdrop->Captures();
        c.make();
        QApplication::processEvents();
        expectSameAsUnder(w, c.what);
        EXPECT_GT(backdrop->Captures(), before) << c.what;
    }
}
