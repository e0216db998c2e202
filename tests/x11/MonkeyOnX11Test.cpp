// The monkey (tests/src/app/MonkeyDriver.h) on the real X11 platform: its clicks, drags and
// keys go through the X server, which grabs the pointer on a press and moves the keyboard
// focus as for a painter's hand. After every dialog that closes, New... must still open.
// QUILLMOOR_MONKEY_SEEDS and QUILLMOOR_MONKEY_STEPS work as for the monkey of test_app.
#include "MonkeyDriver.h"
#include "X11Session.h"
#include "XTestInput.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// X numbers the buttons 1 left, 2 middle, 3 right; any other Qt button counts as left.
unsigned buttonNumber(Qt::MouseButton b) { return b == Qt::RightButton ? 3 : b == Qt::MiddleButton ? 2 : 1; }

struct XTestHand : MonkeyHand {
    XTestInput input;
    QString unavailable;
    // A constructor returns nothing, so the reason Open gives is kept for the fixture's probe to
    // read.
    XTestHand() { input.Open(&unavailable); }
    void Attach(QWidget* mainWindow) override { input.SetSyncWindow(mainWindow); }
    // True when the topmost widget at that point is w or lies inside it; a point covered by
    // something else, or outside the program's windows, gives false.
    bool Reaches(QWidget* w, QPoint at) override {
        QWidget* there = QApplication::widgetAt(w->mapToGlobal(at));
        return there && (there == w || w->isAncestorOf(there));
    }
    void Click(QWidget* w, Qt::MouseButton button, QPoint at) override { input.Click(w, at, buttonNumber(button)); }
    // Input from the server comes through the window anyway, so this is the plain click.
    void ClickThroughWindow(QWidget* w, Qt::MouseButton button, QPoint at) override { Click(w, button, at); }
    // The modifiers go down before the button, so the press already carries them; Release lets the
    // button go first for the same reason.
    void Press(QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at) override {
        input.MoveTo(w, at);
        input.Modifiers(mods, true);
        input.Button(buttonNumber(button), true);
    }
    // Button and modifiers are still held down from Press, so only the pointer moves.
    void Move(QWidget* w, Qt::MouseButtons, Qt::KeyboardModifiers, QPoint at) override { input.MoveTo(w, at); }
    void Release(QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at) override {
        input.MoveTo(w, at);
        input.Button(buttonNumber(button), false);
        input.Modifiers(mods, false);
    }
    // Two clicks at one point; Qt joins them into a double click when they come within its
    // interval.
    void DoubleClick(QWidget* w, QPoint at) override {
        input.Click(w, at);
        input.Click(w, at);
    }
    // The widget is unused: the key goes wherever the keyboard focus is.
    void Key(QWidget*, Qt::Key key, Qt::KeyboardModifiers mods) override { input.Key(key, mods); }
};

std::unique_ptr<MonkeyHand> xtestHand() { return std::make_unique<XTestHand>(); }

// Skipping in SetUp keeps the test body from running, so runMonkeySeed starts only where a trial
// hand could open its input.
class MonkeyOnX11Seeds : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMOOR_NEED_X11();
        XTestHand probe;
        if (!probe.unavailable.isEmpty()) GTEST_SKIP() << "no input on the X server: " << qPrintable(probe.unavailable);
    }
};

// Adds a seed parameter to the same checks; FromTheEnvironment uses the base, as it takes its
// seeds at run time.
class MonkeyOnX11 : public MonkeyOnX11Seeds, public ::testing::WithParamInterface<unsigned> {};

}  // namespace

TEST_P(MonkeyOnX11, RandomMovesLeaveTheWindowWorking) {
    if (!monkeySeedsFromEnvironment().empty()) GTEST_SKIP() << "QUILLMOOR_MONKEY_SEEDS chooses the seeds";
    runMonkeySeed(GetParam(), monkeyStepsFromEnvironment(150), xtestHand);
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, MonkeyOnX11, ::testing::Values(1u, 2u, 3u));

TEST_F(MonkeyOnX11Seeds, FromTheEnvironment) {
    const std::vector<unsigned> seeds = monkeySeedsFromEnvironment();
    if (seeds.empty()) GTEST_SKIP() << "set QUILLMOOR_MONKEY_SEEDS to run more seeds";
    for (unsigned s : seeds) {
        runMonkeySeed(s, monkeyStepsFromEnvironment(150), xtestHand);
        // The first seed that fails ends the run, so later seeds do not start after a failure.
        if (::testing::Test::HasFailure()) break;
    }
}
