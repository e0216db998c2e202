/*
 * Tests two header bars that replace a form's title bar, using real top-level windows and
 * comparing screen geometry, state flags and event counts. The docking header makes the form a
 * child of a host control and back, while the sticky header lays the form over a control in screen
 * coordinates. Loaded must run once the form has its bounds, since the header takes its frame,
 * state and size from there. After that the header's buttons and setters drive the form.
 */
#include "controls/TqlButton.h"
#include "controls/TqlFormHeader.h"
#include "controls/TqlStickyHeader.h"
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The screen without the parts the system reserves, such as a task bar. A maximised form is
// expected to fill exactly this.
QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A floating form of 300 x 200 at (100, 120) with a loaded header.
template <class Header>
struct HeaderForm {
    // The order matters: the bounds are set before Loaded, which remembers 300 x 200 as the size
    // for floating out, and the form is shown last. EXPECT is used because the ASSERT macros
    // return from the function, which a constructor does not allow.
    HeaderForm() {
        form.setGeometry(100, 120, 300, 200);
        header = new Header(&form);
        header->Loaded();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // The buttons are 16 x 16, so (8, 8) is the middle.
    void click(TqlButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, 8)); }
    QWidget form;
    Header* header = nullptr;
    int events = 0;
};

TEST(TqlFormHeader, NewHeaderTopsTheFormWithItsButtonsAndTakesTheFrame) {
    HeaderForm<TqlFormHeader> f;
    TqlFormHeader& h = *f.header;
    EXPECT_EQ(h.geometry(), QRect(0, 0, 300, 20));
    // The form was created with its normal frame; the header has removed it.
    EXPECT_TRUE(f.form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(h.Docked());
    EXPECT_FALSE(h.SpecialApply());
    EXPECT_EQ(h.CurrentBrush().Color, TColor(0xF0CAA6));   // sky blue
    EXPECT_FALSE(h.LockShowsUnlock());
    for (const char* name : {"MOVING_GRIP", "LOCK", "UNLOCK", "MINIMIZE_BUTTON", "MAXIMIZE_BUTTON", "CLOSE_BUTTON"}) {
        const QImage g = TqlHeaderBar::Glyph(QString::fromLatin1(name));
        // A null image would report 0 x 0 and fail here.
        EXPECT_EQ(g.size(), QSize(16, 16)) << name;
    }
    // Glyphs are drawn with their corner colour transparent.
    EXPECT_EQ(qAlpha(h.CloseButton()->Glyph().pixel(0, 15)), 0);
    EXPECT_EQ(qAlpha(h.CloseButton()->Glyph().pixel(3, 2)), 255);

    // Laid out in the header's coordinates: pen 1, so the grip at 2 and each
    // button 17 to the left of the one before, from 299.
    struct Place { TqlButton* button; QRect bounds; };
    const Place places[] = {
        {h.GripButton(), QRect(2, 2, 16, 16)},      {h.CloseButton(), QRect(282, 2, 16, 16)},
        {h.MaximizeButton(), QRect(265, 2, 16, 16)}, {h.MinimizeButton(), QRect(248, 2, 16, 16)},
        {h.LockButton(), QRect(231, 2, 16, 16)},
    };
    for (const Place& p : places) EXPECT_EQ(p.button->geometry(), p.bounds);
    // A hidden button leaves no gap.
    h.SetFMaximizeOn(false);
    EXPECT_FALSE(h.MaximizeButton()->isVisible());
    EXPECT_EQ(h.MinimizeButton()->geometry(), QRect(265, 2, 16, 16));
    EXPECT_EQ(h.LockButton()->geometry(), QRect(248, 2, 16, 16));
    // The header follows the form's width.
    f.form.resize(400, 200);
    EXPECT_EQ(h.width(), 400);
    // The right edge moves with the width: 399 - 17 = 382.
    EXPECT_EQ(h.CloseButton()->geometry().x(), 382);
    // Placed lower in its form, the buttons stay in the bar: they are laid out
    // in the header's coordinates.
    h.SetAlign(alNone);
    // Alignment is off by now, so the header stays where it is put. The buttons must keep y = 2;
    // form coordinates would give 32.
    h.setGeometry(0, 30, 300, 20);
    EXPECT_EQ(h.CloseButton()->geometry(), QRect(282, 2, 16, 16));
    EXPECT_EQ(h.GripButton()->geometry(), QRect(2, 2, 16, 16));
}

TEST(TqlFormHeader, DocksAndFloatsOutAtTheSamePlaceOnTheScreen) {
    QWidget host;
    host.setGeometry(200, 150, 500, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    HeaderForm<TqlFormHeader> f;
    TqlFormHeader& h = *f.header;
    h.OnDockUndock = [&](QObject* sender) { EXPECT_EQ(sender, &h); ++f.events; };

    f.click(h.LockButton());   // no dock control: nothing happens
    EXPECT_FALSE(h.Docked());
    EXPECT_EQ(f.events, 0);
    EXPECT_TRUE(f.form.isWindow());

    // Neither an alignment alone nor a null control docks the form, and no event is raised.
    h.SetFDockAlign(alLeft);   // still no dock control
    h.SetFDockControl(nullptr);
    EXPECT_EQ(f.events, 0);
    EXPECT_FALSE(h.LockShowsUnlock());   // the lock shows the state: floating
    // Assigning a control docks at once, without a click on the lock.
    h.SetFDockControl(&host);
    EXPECT_TRUE(h.Docked());
    EXPECT_EQ(f.events, 1);
    EXPECT_EQ(f.form.parentWidget(), &host);
    // Left alignment keeps the form's own width of 300 and takes the host's height of 400.
    EXPECT_EQ(f.form.geometry(), QRect(0, 0, 300, 400));
    EXPECT_TRUE(h.LockShowsUnlock());
    EXPECT_FALSE(h.SpecialApply());
    host.resize(600, 450);   // kept at its edge
    EXPECT_EQ(f.form.geometry(), QRect(0, 0, 300, 450));

    // Floating out: at the screen position of its client area, with the size
    // it had when the header was loaded.
    f.form.move(0, 0);
    // Read while the form is still docked, because afterwards its position no longer refers to the
    // host.
    const QPoint screenPos = f.form.mapToGlobal(QPoint(0, 0));
    f.click(h.LockButton());
    EXPECT_FALSE(h.Docked());
    EXPECT_EQ(f.events, 2);
    EXPECT_TRUE(f.form.isWindow());
    EXPECT_TRUE(f.form.windowFlags() & Qt::FramelessWindowHint);
    // The height goes back from the docked 450 to 200, the value from loading.
    EXPECT_EQ(f.form.geometry(), QRect(screenPos, QSize(300, 200)));
    EXPECT_TRUE(h.SpecialApply());
    EXPECT_EQ(h.CurrentBrush().Color, clWhite);
    EXPECT_FALSE(h.LockShowsUnlock());
    EXPECT_EQ(h.FormAlign(), alNone);

    // The control and alignment survive floating out, so one click is enough to dock again, now at
    // the host's current height of 450.
    f.click(h.LockButton());   // and back in
    EXPECT_TRUE(h.Docked());
    EXPECT_EQ(f.events, 3);
    EXPECT_EQ(f.form.geometry(), QRect(0, 0, 300, 450));
}

TEST(TqlFormHeader, GripMovesAFloatingFormOnlyAndMaximiseRestoresExactly) {
    QWidget host;
    host.resize(400, 300);
    HeaderForm<TqlFormHeader> f;
    TqlFormHeader& h = *f.header;
    TqlButton* grip = h.GripButton();
    const QPoint start = f.form.pos();
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseMove(grip, QPoint(38, 48));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(38, 48));
    // The drag runs from (8, 8) to (38, 48) on the grip, so the form moves by (30, 40). The grip
    // travels with the form, and the release at the same local point must not add a second move.
    EXPECT_EQ(f.form.pos(), start + QPoint(30, 40));

    // Maximise to the work area and back to the exact bounds, twice.
    const QRect before = f.form.geometry();
    // The second round shows that the remembered bounds are taken afresh from the normal form and
    // not overwritten by the maximised ones.
    for (int round = 0; round < 2; ++round) {
        f.click(h.MaximizeButton());
        EXPECT_EQ(f.form.geometry(), workArea());
        // The remembered state is 2 for maximised and 0 for normal.
        EXPECT_EQ(h.RememberedWindowState(), 2);
        f.click(h.MaximizeButton());
        EXPECT_EQ(f.form.geometry(), before);
        EXPECT_EQ(h.RememberedWindowState(), 0);
    }

    // Docks the form, after which the same drag must leave it in place.
    h.SetFDockControl(&host);
    const QPoint docked = f.form.pos();
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseMove(grip, QPoint(38, 48));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(38, 48));
    EXPECT_EQ(f.form.pos(), docked);
}

TEST(TqlFormHeader, FormMaximisedWhenLoadedGoesBackToItsNormalPlace) {
    QWidget form;
    form.setGeometry(50, 60, 320, 240);
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* header = new TqlFormHeader(&form);
    header->Loaded();
    // The form was maximised before the header existed, so Loaded has to pick up the state itself;
    // no click on the maximise button has stored any bounds.
    EXPECT_EQ(header->RememberedWindowState(), 2);
    QTest::mouseClick(header->MaximizeButton(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(form.isMaximized());
    EXPECT_GT(form.width(), 0);
    EXPECT_GT(form.height(), 0);
    // The header's own record of the normal bounds is what the form returns to.
    EXPECT_EQ(form.geometry(), header->BoundsBeforeMaximize());
    EXPECT_NE(form.geometry(), workArea());
}

TEST(TqlFormHeader, CloseAndMinimiseActOnTheForm) {
    HeaderForm<TqlFormHeader> f;
    f.click(f.header->MinimizeButton());
    EXPECT_TRUE(f.form.windowState() & Qt::WindowMinimized);
    // Brought back from the minimised state first, so the close button acts on a normal form.
    f.form.showNormal();
    f.click(f.header->CloseButton());
    EXPECT_FALSE(f.form.isVisible());
}

TEST(TqlFormHeader, HeaderWithoutAFormDoesNothing) {
    // Created without a parent, so there is no form to act on. Loading, assigning a control,
    // clicking and calling the handlers directly must all pass without effect.
    TqlFormHeader header;
    header.Loaded();
    QWidget host;
    header.SetFDockControl(&host);
    EXPECT_FALSE(header.Docked());
    for (TqlButton* b : {header.GripButton(), header.LockButton(), header.MinimizeButton(), header.MaximizeButton(),
                         header.CloseButton()})
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, 8));
    header.OnMaximizeClick();
    header.OnLockUnlockClick();
    EXPECT_FALSE(header.Docked());
    TqlStickyHeader sticky;
    sticky.Loaded();
    sticky.OnLockUnlockClick();
    EXPECT_FALSE(sticky.Sticky());
}

TEST(TqlStickyHeader, LockWithoutAControlSticksWithoutMoving) {
    HeaderForm<TqlStickyHeader> f;
    TqlStickyHeader& h = *f.header;
    h.OnStickUnstick = [&](QObject* sender) { EXPECT_EQ(sender, &h); ++f.events; };
    const QRect before = f.form.geometry();
    // Unlike docking, sticking needs no control: the state flips and the event is raised, but the
    // form stays where it is.
    f.click(h.LockButton());
    EXPECT_TRUE(h.Sticky());
    EXPECT_TRUE(h.LockShowsUnlock());
    EXPECT_EQ(f.events, 1);
    EXPECT_EQ(f.form.geometry(), before);
    // The grip does nothing while stuck.
    QTest::mousePress(h.GripButton(), Qt::LeftButton, {}, QPoint(8, 8));
    // The same kind of drag that moves a floating form is ignored here.
    QTest::mouseMove(h.GripButton(), QPoint(40, 40));
    QTest::mouseRelease(h.GripButton(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(f.form.geometry(), before);
}

TEST(TqlStickyHeader, SticksOverEachEdgeAndUnsticksKeepingThePosition) {
    QWidget host;
    host.setGeometry(200, 100, 400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The host's client origin on the screen. The expected places are built from it, since a stuck
    // form remains in screen coordinates.
    const QPoint s = host.mapToGlobal(QPoint(0, 0));
    struct Case { TAlign align; QRect stuck; };
    // The form is 300 x 200 and the host 400 x 300. Top and bottom take the host's width and keep
    // the height of 200, so the bottom case starts at 300 - 200 = 100. Left and right keep the
    // width of 300, so the right case starts at 400 - 300 = 100. With alNone the form keeps its
    // own bounds.
    const Case cases[] = {
        {alTop, QRect(s, QSize(400, 200))},
        {alBottom, QRect(s + QPoint(0, 100), QSize(400, 200))},
        {alLeft, QRect(s, QSize(300, 300))},
        {alRight, QRect(s + QPoint(100, 0), QSize(300, 300))},
        {alClient, QRect(s, QSize(400, 300))},
        {alNone, QRect(100, 120, 300, 200)},
    };
    for (const Case& c : cases) {
        HeaderForm<TqlStickyHeader> f;
        TqlStickyHeader& h = *f.header;
        h.OnStickUnstick = [&](QObject*) { ++f.events; };
        // Each setter sticks the form and raises the event again, even if it is already stuck: one
        // for the alignment, a second for the control, and a third for the later click that
        // unsticks it.
        h.SetFStickyAlign(c.align);   // no control yet: stuck where it is
        EXPECT_EQ(f.events, 1);
        h.SetFStickyControl(&host);
        EXPECT_EQ(f.events, 2);
        EXPECT_TRUE(h.Sticky());
        EXPECT_EQ(f.form.geometry(), c.stuck) << c.align;
        EXPECT_FALSE(h.SpecialApply());
        // Unsticking keeps the position and takes the size remembered when stuck.
        f.form.setGeometry(QRect(c.stuck.topLeft() + QPoint(5, 7), QSize(50, 40)));
        // The form has just been shifted by (5, 7) and shrunk to 50 x 40. Unsticking keeps the
        // shift but restores the stuck size, for alTop 400 x 200 and not the 300 x 200 from
        // loading.
        f.click(h.LockButton());
        EXPECT_FALSE(h.Sticky());
        EXPECT_EQ(f.events, 3);
        EXPECT_EQ(f.form.geometry(), QRect(c.stuck.topLeft() + QPoint(5, 7), c.stuck.size())) << c.align;
        EXPECT_TRUE(h.SpecialApply());
        EXPECT_FALSE(h.LockShowsUnlock());
    }
}

TEST(TqlStickyHeader, FirstShowKeepsThePlaceGivenAfterLoading) {
    QWidget form;
    form.setGeometry(100, 120, 300, 200);
    auto* header = new TqlStickyHeader(&form);
    header->Loaded();
    form.move(250, 260);
    // The form was at (100, 120) when the header was loaded and has been moved since. The first
    // show must not bring that older place back.
    form.show();
    EXPECT_EQ(form.pos(), QPoint(250, 260));
}

TEST(TqlStickyHeader, HiddenFormComesBackWhereItWasStuckOrNot) {
    // The place is remembered in both states, so the same steps run once floating and once stuck.
    for (bool stick : {false, true}) {
        HeaderForm<TqlStickyHeader> f;
        if (stick) f.click(f.header->LockButton());
        f.form.move(300, 200);
        // Hiding is the moment that counts: (300, 200) is the place to return to, and the later
        // move to (10, 10) is undone by the show.
        f.form.hide();
        f.form.move(10, 10);   // moved while hidden
        f.form.show();
        EXPECT_EQ(f.form.pos(), QPoint(300, 200)) << stick;
        // Without place memory the form shows where it was put.
        f.header->PlaceMemory = false;
        // Place memory is off by now, so the (300, 200) from the earlier hide must not be used
        // again and (20, 30) stands.
        f.form.hide();
        f.form.move(20, 30);
        f.form.show();
        EXPECT_EQ(f.form.pos(), QPoint(20, 30));
    }
}

}  // namespace
