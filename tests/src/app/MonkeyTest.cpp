// A monkey on the real main window: a seeded run of random bar clicks, menu picks, popup
// picks on the page, pointer moves and drags on the page, keys and dialog closes. Each run prints its seed;
// a failure replays with
//     QUILLMOOR_MONKEY_SEEDS=<seed> QUILLMOOR_MONKEY_VERBOSE=1 build/bin/test_app --gtest_filter='Monkey*'
// QUILLMOOR_MONKEY_SEEDS takes a list ("7,9") or a range ("100-199") and replaces the fixed
// seeds; QUILLMOOR_MONKEY_STEPS sets the number of moves of each run. Run many seeds in the
// sanitised build (README.md) with -D_GLIBCXX_ASSERTIONS added to the flags: a write past
// the end of a std::array member stays inside its object, where only the library's checks see it.
#include "QuillmoorTestSupport.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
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
#include <random>
#include <string>
#include <vector>

namespace {

// Commands that reach outside the program (scanners, printers, the web browser): the
// monkey leaves them alone.
const char* const kBarDenied[] = {"toolPrint", "toolAcquire", "toolHelp"};
const char* const kActionDenied[] = {"ActionAcquire", "ActionPrint", "ActionHelp"};

const std::pair<Qt::Key, Qt::KeyboardModifiers> kKeys[] = {
    {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Y, Qt::ControlModifier}, {Qt::Key_Escape, {}},
    {Qt::Key_Return, {}},             {Qt::Key_F1, {}},                 {Qt::Key_F2, {}},
    {Qt::Key_F3, {}},                 {Qt::Key_F4, {}},                 {Qt::Key_F5, {}},
    {Qt::Key_F6, {}},                 {Qt::Key_F7, {}},                 {Qt::Key_F8, {}},
    {Qt::Key_F9, {}},                 {Qt::Key_F1, Qt::ControlModifier}, {Qt::Key_F2, Qt::ControlModifier},
    {Qt::Key_F3, Qt::ControlModifier}, {Qt::Key_F4, Qt::ControlModifier}, {Qt::Key_F1, Qt::ShiftModifier},
    {Qt::Key_F3, Qt::ShiftModifier},  {Qt::Key_F8, Qt::ShiftModifier},  {Qt::Key_Delete, {}},
};

std::vector<unsigned> seedsFromEnvironment() {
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

int stepsFromEnvironment() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QUILLMOOR_MONKEY_STEPS", &ok);
    return ok && n > 0 ? n : 300;
}

struct Monkey {
    ProgramFolder folder;
    QByteArray oldHome = qgetenv("HOME");
    std::mt19937 rng;
    std::mt19937 closerRng;
    std::unique_ptr<TfrmQuillmoor> w;
    QTimer closer;
    QPointer<QWidget> modal;
    int modalTries = 0;
    int stuckDialogs = 0;
    const bool verbose = qEnvironmentVariableIntValue("QUILLMOOR_MONKEY_VERBOSE") != 0;
    int step = 0;

    explicit Monkey(unsigned seed) : rng(seed), closerRng(seed ^ 0x9e3779b9u) {
        // The file dialogs start in the home folder: one of the run's own.
        qputenv("HOME", QFile::encodeName(folder.path() + QStringLiteral("home")));
        QDir().mkpath(folder.path() + QStringLiteral("home"));
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->resize(1200, 800);
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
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
        if (tries == 0 && !qobject_cast<QFileDialog*>(m)) {
            const bool escape = std::uniform_int_distribution<int>(0, 2)(closerRng) != 0;
            log(escape ? "dialog Escape" : "dialog Return", QString::fromLatin1(m->metaObject()->className()));
            QTest::keyClick(QApplication::focusWidget() && m->isAncestorOf(QApplication::focusWidget())
                                ? QApplication::focusWidget() : m,
                            escape ? Qt::Key_Escape : Qt::Key_Return);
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
        QTest::mouseClick(b, chance(90) ? Qt::LeftButton : Qt::RightButton, {}, b->rect().center());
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
        // Through the window, as the pointer does: the window turns the click into the
        // context-menu request.
        QWidget* top = v->window();
        QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, v->mapTo(top, at));
        settle();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        std::vector<QAction*> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled() && !a->menu()) items.push_back(a);
        if (items.empty() || chance(10)) {
            log("popup Escape");
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        QAction* a = items[size_t(pick(int(items.size())))];
        log("popup pick", a->text());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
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
        QTest::mousePress(v, button, mods, at);
        settle();
        for (int k = 0; k < moves && v && !QApplication::activeModalWidget(); ++k) {
            at += QPoint(pick(41) - 20, pick(41) - 20);
            QMouseEvent e(QEvent::MouseMove, QPointF(at), v->mapToGlobal(QPointF(at)), Qt::NoButton, button, mods);
            QApplication::sendEvent(v, &e);
            settle();
        }
        if (v) QTest::mouseRelease(v, button, mods, at);
        if (v && chance(15)) QTest::mouseDClick(v, Qt::LeftButton, {}, at);
    }

    // Moves without a button: steps pointer positions on the way to `to`.
    void hoverTo(QPointer<QWidget>& v, QPoint to, int steps) {
        for (int k = steps; k > 0 && v && !QApplication::activeModalWidget(); --k) {
            const QPoint at = to + QPoint(k * (pick(21) - 10), k * (pick(21) - 10));
            QMouseEvent e(QEvent::MouseMove, QPointF(at), v->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, {});
            QApplication::sendEvent(v, &e);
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
        QTest::keyClick(target, k.first, k.second);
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
        }
    }
    static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }
};

class MonkeyRun : public ::testing::TestWithParam<unsigned> {};

void runSeed(unsigned seed, int steps) {
    std::fprintf(stderr, "monkey seed %u, %d moves (replay: QUILLMOOR_MONKEY_SEEDS=%u QUILLMOOR_MONKEY_VERBOSE=1)\n",
                 seed, steps, seed);
    std::fflush(stderr);
    SCOPED_TRACE("monkey seed " + std::to_string(seed));
    Monkey m(seed);
    m.run(steps);
    // The window still answers after the run.
    ASSERT_TRUE(m.w->isVisible());
    EXPECT_EQ(m.stuckDialogs, 0);
}

}  // namespace

TEST_P(MonkeyRun, RandomMovesLeaveTheWindowWorking) {
    if (!seedsFromEnvironment().empty()) GTEST_SKIP() << "QUILLMOOR_MONKEY_SEEDS chooses the seeds";
    runSeed(GetParam(), stepsFromEnvironment());
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, MonkeyRun, ::testing::Values(1u, 2u, 3u, 4u, 5u));

TEST(Monkey, SeedsFromTheEnvironment) {
    const std::vector<unsigned> seeds = seedsFromEnvironment();
    if (seeds.empty()) GTEST_SKIP() << "set QUILLMOOR_MONKEY_SEEDS to run more seeds";
    for (unsigned s : seeds) {
        runSeed(s, stepsFromEnvironment());
        if (::testing::Test::HasFailure()) break;
    }
}
