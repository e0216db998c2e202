/*
 * Drives a dockable panel that floats and docks again when the caption of its top group box is
 * double-clicked, and checks the bounds of that caption. The fixture opens the bus and connects a
 * recorder to signal 0, then builds a main window, a bar on its right and the panel, and shows
 * them. Double clicks go to the box, whose hook calls StickUnstick on the panel; the codes sent on
 * signal 0 gather in the listener. The tests then compare dock state, geometry and that list, so
 * events must be processed after each click before anything is read.
 */
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "forms/tools/TFormRIBBasic.h"
#include "gui/TcxGroupBox.h"

#include <QCursor>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct BusListener {
    std::vector<int> codes;
    // Returns null because the codes alone matter here; this slot has no answer for the sender.
    void* slot(int code, void*) {
        codes.push_back(code);
        return nullptr;
    }
};

// A main window with a right bar and one panel whose top group box docks and floats it.
class FormRIBBasicTest : public testing::Test {
protected:
    void SetUp() override {
        sigbus::Open();
        // Registered and connected before the panel is built, so a code sent while the panel is
        // made or shown would be recorded too; the start test relies on that.
        sigbus::RegisterSignal(0);
        sigbus::Connect(0, sigbus::TSlotMethod(&listener, &BusListener::slot));
        window.setCentralWidget(new QLabel("page"));
        bar = new QToolBar(&window);
        window.addToolBar(Qt::RightToolBarArea, bar);
        bar->addAction("B");
        window.resize(1000, 700);
        panel = new TFormRIBBasic(&window, bar, &keeper);
        auto* layout = new QVBoxLayout(panel->widget());
        box = new TcxGroupBox("Brush set", panel->widget());
        box->setMinimumHeight(120);
        auto* boxLayout = new QVBoxLayout(box);
        contents = new QLabel("contents", box);
        boxLayout->addWidget(contents);
        layout->addWidget(box);
        layout->addStretch(1);
        box->OnDblClick = [this](QObject*) { panel->StickUnstick(box); };
        window.show();
        panel->show();
        window.resizeDocks({panel}, {308}, Qt::Horizontal);
        QCoreApplication::processEvents();
    }
    // Runs before the members are destroyed, so the bus is closed while the listener it was given
    // still exists.
    void TearDown() override { sigbus::Close(); }

    void doubleClickAt(const QPoint& inBox) {
        QCursor::setPos(box->mapToGlobal(inBox));
        QTest::mouseDClick(box, Qt::LeftButton, {}, inBox);
        QCoreApplication::processEvents();
    }
    QPoint captionCentre() const { return box->CaptionRect().center(); }

    // Declared before the window: members die in reverse order, so the window and the panel
    // parented to it go before the keeper the panel was given.
    TDataKeeper keeper;
    QMainWindow window;
    QToolBar* bar = nullptr;
    TFormRIBBasic* panel = nullptr;
    TcxGroupBox* box = nullptr;
    QLabel* contents = nullptr;
    BusListener listener;
};

TEST_F(FormRIBBasicTest, StartsDockedRightWithoutTitleBar) {
    EXPECT_TRUE(panel->Docked());
    EXPECT_EQ(window.dockWidgetArea(panel), Qt::RightDockWidgetArea);
    ASSERT_NE(panel->titleBarWidget(), nullptr);
    EXPECT_EQ(panel->titleBarWidget()->sizeHint().height() <= 0 || panel->titleBarWidget()->height() <= 1, true);
    EXPECT_FALSE(panel->features() & QDockWidget::DockWidgetClosable);
    EXPECT_EQ(panel->DockParent, &window);
    EXPECT_EQ(panel->HostControl, bar);
    // Beside the bar: the panel's right edge meets the bar's left edge.
    EXPECT_LE(panel->geometry().right(), bar->geometry().left());
    EXPECT_TRUE(listener.codes.empty());
}

TEST_F(FormRIBBasicTest, DoubleClickOffTheCaptionDoesNothing) {
    const QRect caption = box->CaptionRect();
    ASSERT_FALSE(caption.isEmpty());
    // QRect::right() is the last column inside. With left 10 and width 50 it is 59, so the first
    // point lies at 61 and the last one at 60, the first column outside.
    for (const QPoint p : {QPoint(caption.right() + 2, caption.center().y()), QPoint(caption.center().x(), caption.bottom() + 2),
                           QPoint(box->width() / 2, box->height() / 2), QPoint(caption.left() + caption.width(), caption.top())}) {
        doubleClickAt(p);
        EXPECT_TRUE(panel->Docked()) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(listener.codes.empty());
}

TEST_F(FormRIBBasicTest, FloatAndDockKeepSizeAndContentsAndSendCode75Each) {
    // Read back instead of taking the requested 308 for granted, as the layout may settle on
    // another width.
    const int dockedWidth = panel->width();
    QWidget* body = panel->widget();

    doubleClickAt(captionCentre());
    EXPECT_FALSE(panel->Docked());
    EXPECT_TRUE(panel->isWindow());
    EXPECT_TRUE(panel->windowFlags() & Qt::Tool);
    EXPECT_EQ(panel->titleBarWidget(), nullptr);
    EXPECT_FALSE(panel->features() & QDockWidget::DockWidgetClosable);
    EXPECT_EQ(panel->width(), dockedWidth);
    EXPECT_EQ(listener.codes, std::vector<int>({75}));

    // A floating panel is not moved by its own placement.
    const QPoint floatingAt = panel->pos();
    panel->FormShow();
    panel->Reset();
    EXPECT_EQ(panel->pos(), floatingAt);

    doubleClickAt(captionCentre());
    EXPECT_TRUE(panel->Docked());
    EXPECT_FALSE(panel->isWindow());
    EXPECT_EQ(window.dockWidgetArea(panel), Qt::RightDockWidgetArea);
    EXPECT_NE(panel->titleBarWidget(), nullptr);
    EXPECT_EQ(panel->widget(), body);
    EXPECT_EQ(contents->parentWidget(), box);
    EXPECT_EQ(contents->text(), "contents");
    EXPECT_EQ(panel->width(), dockedWidth);
    EXPECT_EQ(listener.codes, std::vector<int>({75, 75}));

    // A second round trip adds two more codes, so the switch and its message work repeatedly.
    doubleClickAt(captionCentre());
    doubleClickAt(captionCentre());
    EXPECT_TRUE(panel->Docked());
    EXPECT_EQ(listener.codes.size(), 4u);
}

TEST_F(FormRIBBasicTest, ClosedBusSendsNothingAndStillSwitches) {
    sigbus::Close();
    doubleClickAt(captionCentre());
    EXPECT_FALSE(panel->Docked());
    EXPECT_TRUE(listener.codes.empty());
    // Opened again so that TearDown closes an open bus, as it does after the other tests.
    sigbus::Open();
}

TEST(CaptionGroupBox, CaptionRectIsHalfOpen) {
    TcxGroupBox box("Caption");
    box.resize(200, 100);
    const QRect r = box.CaptionRect();
    ASSERT_FALSE(r.isEmpty());
    EXPECT_TRUE(box.CaptionContains(r.topLeft()));
    EXPECT_TRUE(box.CaptionContains(QPoint(r.x() + r.width() - 1, r.y() + r.height() - 1)));
    EXPECT_FALSE(box.CaptionContains(QPoint(r.x() + r.width(), r.y())));
    EXPECT_FALSE(box.CaptionContains(QPoint(r.x(), r.y() + r.height())));
    int clicks = 0;
    box.OnDblClick = [&](QObject* sender) { clicks += sender == &box; };
    box.show();
    // Both clicks hit the same point, so a count of 1 shows that the left button reaches the hook
    // and the right one does not.
    QTest::mouseDClick(&box, Qt::LeftButton, {}, QPoint(100, 60));
    QTest::mouseDClick(&box, Qt::RightButton, {}, QPoint(100, 60));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
