#pragma once
// A monkey on the real main window: a seeded run of random bar clicks, menu picks, popup
// picks on the page, pointer moves and drags on the page, keys and dialog closes. After every
// dialog that closes, the top bar's New... must still open its dialog. Its hand is Qt's test
// events by default; the real X11 run gives it one that goes through the X server.
#include "QuillmoorTestSupport.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmNewImage.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

// How the monkey's moves reach the program. This one sends Qt's events straight to the
// widgets; another may go through the window system.
struct MonkeyHand {
    virtual ~MonkeyHand() = default;
    // The main window is up.
    virtual void Attach(QWidget*) {}
    // Whether a click at `at` of `w` lands on `w` (a window of ours may cover it).
    virtual bool Reaches(QWidget*, QPoint) { return true; }
    virtual void Click(QWidget* w, Qt::MouseButton button, QPoint at) { QTest::mouseClick(w, button, {}, at); }
    // A click through the window, as the pointer does (the window makes a context-menu
    // request of a right click).
    virtual void ClickThroughWindow(QWidget* w, Qt::MouseButton button, QPoint at) {
        QWidget* top = w->window();
        QTest::mouseClick(top->windowHandle(), button, {}, w->mapTo(top, at));
    }
    virtual void Press(QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at) {
        QTest::mousePress(w, button, mods, at);
    }
    virtual void Move(QWidget* w, Qt::MouseButtons held, Qt::KeyboardModifiers mods, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, held, mods);
        QApplication::sendEvent(w, &e);
    }
    virtual void Release(QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at) {
        QTest::mouseRelease(w, button, mods, at);
    }
    virtual void DoubleClick(QWidget* w, QPoint at) { QTest::mouseDClick(w, Qt::LeftButton, {}, at); }
    // A key to `target`; a hand through the window system sends it where the focus is.
    virtual void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods) { QTest::keyClick(target, key, mods); }
};

// Counts the dialogs and modal windows that close.
struct DialogCloseCounter : QObject {
    int closes = 0;
    DialogCloseCounter() { qApp->installEventFilter(this); }
    ~DialogCloseCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && (w->windowType() == Qt::Dialog || w->isModal())) ++closes;
        }
        return false;
    }
};

struct Monkey {
    // Commands that reach outside the program (scanners, printers, the web browser): the
    // monkey leaves them alone.
    static constexpr const char* kBarDenied[] = {"toolPrint", "toolAcquire", "toolHelp"};
    static constexpr const char* kActionDenied[] = {"ActionAcquire", "ActionPrint", "ActionHelp"};

    static constexpr std::pair<Qt::Key, Qt::KeyboardModifiers> kKeys[] = {
        {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Y, Qt::ControlModifier}, {Qt::Key_Escape, {}},
        {Qt::Key_Return, {}},             {Qt::Key_F1, {}},                 {Qt::Key_F2, {}},
        {Qt::Key_F3, {}},                 {Qt::Key_F4, {}},                 {Qt::Key_F5, {}},
        {Qt::Key_F6, {}},                 {Qt::Key_F7, {}},                 {Qt::Key_F8, {}},
        {Qt::Key_F9, {}},                 {Qt::Key_F1, Qt::ControlModifier}, {Qt::Key_F2, Qt::ControlModifier},
        {Qt::Key_F3, Qt::ControlModifier}, {Qt::Key_F4, Qt::ControlModifier}, {Qt::Key_F1, Qt::ShiftModifier},
        {Qt::Key_F3, Qt::ShiftModifier},  {Qt::Key_F8, Qt::ShiftModifier},  {Qt::Key_Delete, {}},
    };

    ProgramFolder folder;
    QByteArray oldHome = qgetenv("HOME");
    std::mt19937 rng;
    std::mt19937 closerRng;
    std::unique_ptr<MonkeyHand> hand;
    std::unique_ptr<TfrmQuillmoor> w;
    QTimer closer;
    QPointer<QWidget> modal;
    int modalTries = 0;
    int stuckDialogs = 0;
    bool closing = false;
    const bool verbose = qEnvironmentVariableIntValue("QUILLMOOR_MONKEY_VERBOSE") != 0;
    int step = 0;
    // The check that New... opens after a dialog closed.
    DialogCloseCounter dialogCloses;
    int closesChecked = 0;
    bool checkingNew = false;
    bool newOpened = false;
    int newChecks = 0;
    int newFailures = 0;

    explicit Monkey(unsigned seed, std::unique_ptr<MonkeyHand> h = std::make_unique<MonkeyHand>())
        : rng(seed), closerRng(seed ^ 0x9e3779b9u), hand(std::move(h)) {
        // The file dialogs start in the home folder: one of the run's own.
        qputenv("HOME", QFile::encodeName(folder.path() + QStringLiteral("home")));
        QDir().mkpath(folder.path() + QStringLiteral("home"));
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->resize(1200, 800);
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        hand->Attach(w.get());
        // Modal dialogs are closed as they come up, by the key a painter would use, and by
        // force when the key leaves them open.
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [this] { closeModal(); });
        closer.start();
        addPage();
    }
    ~Monkey() {
        closer.stop();
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t != w.get() && t->isVisible()) t->hide();
        w.reset();
        QApplication::processEvents();
        qputenv("HOME", oldHome);
    }

    void log(const char* what, const QString& detail = QString()) {
        if (verbose) std::fprintf(stderr, "  step %d: %s %s\n", step, what, qPrintable(detail));
    }
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            TThread::CheckSynchronize();
        }
    }

    void closeModal() {
        // A hand through the window system lets events in while it works.
        if (closing) return;
        closing = true;
        closeModalNow();
        closing = false;
    }

    void closeModalNow() {
        QWidget* m = QApplication::activeModalWidget();
        if (!m || !m->isVisible()) return;
        if (m != modal) {
            modal = m;
            modalTries = 0;
            // The shared message box comes up again and again: each showing counts afresh.
            auto* d = qobject_cast<QDialog*>(m);
            if (d && !d->property("monkeyWatched").toBool()) {
                d->setProperty("monkeyWatched", true);
                QObject::connect(d, &QDialog::finished, &closer, [this, d] {
                    if (modal == d) modalTries = 0;
                });
            }
        }
        const int tries = modalTries++;
        auto* dialog = qobject_cast<QDialog*>(m);
        if (checkingNew && qobject_cast<TfrmNewImage*>(m)) {
            newOpened = true;
            if (tries == 0) {
                log("New... opened; Escape");
                hand->Key(keyTarget(m), Qt::Key_Escape, {});
                return;
            }
        }
        if (tries == 0 && !qobject_cast<QFileDialog*>(m)) {
            const bool escape = std::uniform_int_distribution<int>(0, 2)(closerRng) != 0;
            log(escape ? "dialog Escape" : "dialog Return", QString::fromLatin1(m->metaObject()->className()));
            hand->Key(keyTarget(m), escape ? Qt::Key_Escape : Qt::Key_Return, {});
        } else if (tries < 50) {
            if (tries % 5 != 1 && tries != 0) return;   // give the key's answer time to arrive
            log("dialog close", QString::fromLatin1(m->metaObject()->className()));
            if (dialog) dialog->reject();
            else m->close();
        } else if (tries == 50) {
            ++stuckDialogs;
            ADD_FAILURE() << "a " << m->metaObject()->className() << " stays open after Escape and reject, step " << step;
            m->hide();
        }
    }
    static QWidget* keyTarget(QWidget* m) {
        return QApplication::focusWidget() && m->isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : m;
    }

    TfrmPaint* page() const { return w && w->paintBook ? w->paintBook->ActivePaintForm() : nullptr; }

    void addPage() {
        TfrmPaint* p = w->paintBook->AddImage(120 + pick(200), 90 + pick(150), clWhite, pick(4) == 0);
        if (p) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, p);
        settle();
    }

    // A point on the page: mostly on the image, now and then beside it.
    QPoint pagePoint(TfrmPaint* p) {
        QWidget* v = p->PaintView->viewport();
        if (chance(85)) {
            TIEBitmap* b = p->PaintView->IEBitmap();
            const int bw = b ? std::max(1, b->Width()) : 1;
            const int bh = b ? std::max(1, b->Height()) : 1;
            const QPoint s(p->PaintView->XBmp2Scr(pick(bw)), p->PaintView->YBmp2Scr(pick(bh)));
            if (v->rect().contains(s)) return s;
        }
        return QPoint(pick(std::max(1, v->width())), pick(std::max(1, v->height())));
    }

    void barClick() {
        std::vector<TqlButton*> buttons;
        for (TqlButton* b : w->findChildren<TqlButton*>()) {
            bool denied = false;
            for (const char* n : kBarDenied) denied |= b->objectName() == QLatin1String(n);
            if (!denied && b->isVisible() && b->isEnabled()) buttons.push_back(b);
        }
        if (buttons.empty()) return;
        TqlButton* b = buttons[size_t(pick(int(buttons.size())))];
        log("bar click", b->objectName());
        hand->Click(b, chance(90) ? Qt::LeftButton : Qt::RightButton, b->rect().center());
    }

    void menuPick() {
        std::vector<QAction*> actions;
        for (QAction* a : w->menuHolder->ActionList1) {
            bool denied = false;
            for (const char* n : kActionDenied) denied |= a->objectName() == QLatin1String(n);
            if (!denied && a->isEnabled()) actions.push_back(a);
        }
        if (actions.empty()) return;
        QAction* a = actions[size_t(pick(int(actions.size())))];
        log("menu pick", a->objectName());
        a->trigger();
    }

    // A right click on the page, then an item of the popup it opens.
    void popupPick() {
        TfrmPaint* p = page();
        if (!p) return;
        QWidget* v = p->PaintView->viewport();
        const QPoint at = pagePoint(p);
        log("right click", QStringLiteral("%1,%2").arg(at.x()).arg(at.y()));
        hand->ClickThroughWindow(v, Qt::RightButton, at);
        settle();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        std::vector<QAction*> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled() && !a->menu()) items.push_back(a);
        if (items.empty() || chance(10)) {
            log("popup Escape");
            hand->Key(menu, Qt::Key_Escape, {});
            if (menu == QApplication::activePopupWidget()) menu->close();
            return;
        }
        QAction* a = items[size_t(pick(int(items.size())))];
        log("popup pick", a->text());
        hand->Click(menu, Qt::LeftButton, menu->actionGeometry(a).center());
        if (menu->isVisible()) menu->close();
    }

    void drag() {
        TfrmPaint* p = page();
        if (!p) return;
        QPointer<QWidget> v = p->PaintView->viewport();
        const Qt::KeyboardModifiers mods = chance(80) ? Qt::KeyboardModifiers() : chance(50) ? Qt::ShiftModifier
                                                                                            : Qt::ControlModifier;
        const Qt::MouseButton button = chance(90) ? Qt::LeftButton : Qt::RightButton;
        QPoint at = pagePoint(p);
        const int moves = pick(12);
        log("drag", QStringLiteral("%1,%2 moves %3 button %4 mods %5")
                        .arg(at.x()).arg(at.y()).arg(moves).arg(int(button)).arg(int(mods)));
        // The pointer comes over the page before it presses.
        hoverTo(v, at, pick(4));
        if (!v || QApplication::activeModalWidget()) return;
        hand->Press(v, button, mods, at);
        settle();
        for (int k = 0; k < moves && v && !QApplication::activeModalWidget(); ++k) {
            at += QPoint(pick(41) - 20, pick(41) - 20);
            hand->Move(v, button, mods, at);
            settle();
        }
        if (v) hand->Release(v, button, mods, at);
        if (v && chance(15)) hand->DoubleClick(v, at);
    }

    // Moves without a button: steps pointer positions on the way to `to`.
    void hoverTo(QPointer<QWidget>& v, QPoint to, int steps) {
        for (int k = steps; k > 0 && v && !QApplication::activeModalWidget(); --k) {
            const QPoint at = to + QPoint(k * (pick(21) - 10), k * (pick(21) - 10));
            hand->Move(v, Qt::NoButton, {}, at);
            settle();
        }
    }

    void hover() {
        TfrmPaint* p = page();
        if (!p) return;
        QPointer<QWidget> v = p->PaintView->viewport();
        const QPoint to = pagePoint(p);
        const int steps = 1 + pick(6);
        log("hover", QStringLiteral("to %1,%2 in %3 moves").arg(to.x()).arg(to.y()).arg(steps));
        hoverTo(v, to, steps);
    }

    void key() {
        const auto& k = kKeys[size_t(pick(int(std::size(kKeys))))];
        QWidget* target = QApplication::focusWidget();
        if (!target || !target->isVisible() || chance(50)) target = page() && chance(50) ? static_cast<QWidget*>(page()->PaintView) : w.get();
        log("key", QKeySequence(k.first | k.second).toString() + QStringLiteral(" to ") +
                       QString::fromLatin1(target->metaObject()->className()));
        hand->Key(target, k.first, k.second);
    }

    // Closes a window the program opened beside the main window (a floating panel or a
    // dialog shown without a loop of its own).
    void closeWindow() {
        std::vector<QWidget*> open;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t != w.get() && t->isVisible() && !qobject_cast<QMenu*>(t) && t->windowType() != Qt::ToolTip)
                open.push_back(t);
        if (open.empty()) return;
        QWidget* t = open[size_t(pick(int(open.size())))];
        log("close window", QString::fromLatin1(t->metaObject()->className()));
        t->close();
    }

    // Once a dialog has closed, the top bar's New... opens its dialog (closed by Escape). A
    // button another window of ours covers is left for the next time.
    void checkNewOpens() {
        if (dialogCloses.closes == closesChecked) return;
        closesChecked = dialogCloses.closes;
        TqlButton* button = w->toolNew;
        if (!button || !button->isVisible() || !button->isEnabled() || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget())
            return;
        if (!hand->Reaches(button, button->rect().center())) return;
        log("check New...");
        ++newChecks;
        checkingNew = true;
        newOpened = false;
        hand->Click(button, Qt::LeftButton, button->rect().center());
        (void)QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 3000);
        checkingNew = false;
        settle();
        closesChecked = dialogCloses.closes;
        if (!newOpened && ++newFailures <= 3)
            ADD_FAILURE() << "New... opened nothing after a dialog closed, step " << step;
    }

    void run(int steps) {
        for (step = 0; step < steps && !HasFatalFailure(); ++step) {
            if (!page() || chance(1)) addPage();
            const int move = pick(100);
            if (move < 25) barClick();
            else if (move < 37) menuPick();
            else if (move < 55) popupPick();
            else if (move < 75) drag();
            else if (move < 80) hover();
            else if (move < 95) key();
            else closeWindow();
            settle();
            checkNewOpens();
        }
    }
    static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }
};

inline std::vector<unsigned> monkeySeedsFromEnvironment() {
    const QByteArray env = qgetenv("QUILLMOOR_MONKEY_SEEDS");
    std::vector<unsigned> seeds;
    for (const QByteArray& part : env.split(',')) {
        const QList<QByteArray> range = part.trimmed().split('-');
        bool ok1 = false, ok2 = false;
        const unsigned a = range.value(0).toUInt(&ok1);
        const unsigned b = range.size() > 1 ? range.value(1).toUInt(&ok2) : a;
        if (!ok1 || (range.size() > 1 && !ok2)) continue;
        for (unsigned s = a; s <= b && s - a < 100000; ++s) seeds.push_back(s);
    }
    return seeds;
}

inline int monkeyStepsFromEnvironment(int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QUILLMOOR_MONKEY_STEPS", &ok);
    return ok && n > 0 ? n : fallback;
}

// One seeded run: prints the seed, runs `steps` moves and checks the window still answers.
inline void runMonkeySeed(unsigned seed, int steps, const std::function<std::unique_ptr<MonkeyHand>()>& makeHand) {
    std::fprintf(stderr, "monkey seed %u, %d moves (replay: QUILLMOOR_MONKEY_SEEDS=%u QUILLMOOR_MONKEY_VERBOSE=1)\n",
                 seed, steps, seed);
    std::fflush(stderr);
    SCOPED_TRACE("monkey seed " + std::to_string(seed));
    Monkey m(seed, makeHand());
    m.run(steps);
    // The window still answers after the run.
    ASSERT_TRUE(m.w->isVisible());
    EXPECT_EQ(m.stuckDialogs, 0);
}
