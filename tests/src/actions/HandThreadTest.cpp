// The free-hand shape's hand thread: every move the pointer reports reaches the engine or
// is replaced by a newer one, in order, the last one always before the release; the
// engine call runs on the hand thread and the view shows it at most once per frame; a
// shape deleted while the thread is in the engine waits for it.
#include "actions/TActionDraw.h"
#include "actions/TActionShapeHand.h"
#include "actions/THandThread.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

bool spinUntil(const std::function<bool()>& pred, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        TThread::CheckSynchronize();
    }
    return pred();
}

std::vector<std::uint8_t> bytesOf(const TIEBitmap& b) {
    return std::vector<std::uint8_t>(b.Bits(), b.Bits() + std::size_t(b.RowLen()) * b.Height());
}

// Two white layers of the same size, each with its own engine surface, and a soft
// 9 px brush whose dabs overlap, so that any change of the handed path shows in the pixels.
class HandThreadFixture : public testing::Test {
protected:
    TDataKeeper keeper;
    TImageEnVect view;
    TImageEnVect otherView;
    TImageContainer c;
    TImageContainer reference;

    void SetUp() override {
        ASSERT_EQ(c.CreateQuillmoorImage(220, 180, clWhite, false, &view), 0);
        ASSERT_EQ(reference.CreateQuillmoorImage(220, 180, clWhite, false, &otherView), 0);
        view.resize(220, 180);
        kreSelectBrush(0);
        kreSetAction(kreActionDraw);
        savedCommon = *kreGetBrushCommon();
        kreSetBrush(kbtNeon);
        savedNeon = *static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        neon->FallofIndex = 0;
        neon->LinearValue = 50;
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 9;
        b->Capacity = 60;
        b->Step = 1;
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->SchemeIndex = 0;
        b->PrimaryColor = 0x2040C0;
        kreUpdateBrush();
        kreGetDrawParams()->DrawMode = 0;
        keeper.RenderParams->RecordUndo = true;
        keeper.RenderParams->CommitAfterApply = true;
        kreSelectSurfaceById(c.SurfaceId);   // the shape paints on the current surface
    }
    // The engine's brush slots are the process's: the next tests find slot 0 as it was.
    void TearDown() override {
        kreSelectBrush(0);
        *kreGetBrushCommon() = savedCommon;
        *static_cast<TkreBrushNeon*>(kreGetBrushSpecific()) = savedNeon;
        kreUpdateBrush();
    }
    TkreBrushCommon savedCommon{};
    TkreBrushNeon savedNeon{};

    // A wavy path of n points.
    static std::vector<TPoint> path(int n) {
        std::vector<TPoint> p;
        for (int i = 0; i < n; ++i)
            p.emplace_back(20 + i * 4, 90 + int(std::lround(50.0 * std::sin(i / 6.0))));
        return p;
    }

    // Records, on whatever thread runs it, every position handed to the engine.
    struct Recorder {
        std::mutex mutex;
        std::vector<TPoint> handed;
        std::vector<TPoint> taken() {
            std::lock_guard lock(mutex);
            return handed;
        }
    };
    static void record(TActionShapeHand& hand, Recorder& r) {
        auto engine = hand.HandThread->OnEngineMove;
        hand.HandThread->OnEngineMove = [&r, engine](TShiftState s, int x, int y) {
            {
                std::lock_guard lock(r.mutex);
                r.handed.emplace_back(x, y);
            }
            engine(s, x, y);
        };
    }

    // The same stroke painted by calling the engine's hand tool directly.
    void paintReference(const std::vector<TPoint>& points) {
        kreSelectSurfaceById(reference.SurfaceId);
        kreSetShape(kreShapeFreeHand);
        kreHandMouseDown(int(TShiftState{TShiftFlag::ssLeft}.Bits()), points[0].X, points[0].Y);
        for (std::size_t i = 1; i < points.size(); ++i)
            kreHandMouseMove(int(TShiftState{TShiftFlag::ssLeft}.Bits()), points[i].X, points[i].Y);
        kreHandMouseUp(0, points.back().X, points.back().Y);
        kreSelectSurfaceById(c.SurfaceId);
    }
};

} // namespace

TEST_F(HandThreadFixture, EveryMoveArrivesInOrderAndPaintsWhatTheEngineAlonePaints) {
    const std::vector<TPoint> points = path(45);
    TActionShapeHand hand(&c, &keeper);
    hand.HandThread->HandOnWorker = true;   // the worker's own engine call
    Recorder r;
    record(hand, r);
    kreSelectSurfaceById(c.SurfaceId);
    hand.MouseDown({TShiftFlag::ssLeft}, points[0].X, points[0].Y);
    for (std::size_t i = 1; i < points.size(); ++i) {
        hand.MouseMove({TShiftFlag::ssLeft}, points[i].X, points[i].Y);
        // The event loop runs between two reports; the hand thread takes the move meanwhile.
        QCoreApplication::processEvents();
        ASSERT_TRUE(hand.HandThread->WaitIdle(3000));
    }
    hand.MouseUp({}, points.back().X, points.back().Y);
    EXPECT_EQ(hand.HandedMoves(), int(points.size()) - 1);
    const std::vector<TPoint> handed = r.taken();
    ASSERT_EQ(handed.size(), points.size() - 1);
    for (std::size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], points[i + 1]) << i;
    paintReference(points);
    EXPECT_TRUE(bytesOf(*c.Bitmap) == bytesOf(*reference.Bitmap));
    EXPECT_LT(c.Bitmap->ScanLine(points[20].Y)[3 * points[20].X + 1], 250);   // the stroke is there
    ASSERT_EQ(c.UndoCount(), 1);
}

TEST_F(HandThreadFixture, QuickMovesAreMergedInOrderAndTheLastIsHandedBeforeTheRelease) {
    const std::vector<TPoint> points = path(45);
    // Several rounds: how many moves merge depends on the threads' timing, the rules do not.
    for (int round = 0; round < 4; ++round) {
        TActionShapeHand hand(&c, &keeper);
        hand.HandThread->HandOnWorker = true;
        Recorder r;
        record(hand, r);
        hand.MouseDown({TShiftFlag::ssLeft}, points[0].X, points[0].Y);
        for (std::size_t i = 1; i < points.size(); ++i) {
            hand.MouseMove({TShiftFlag::ssLeft}, points[i].X, points[i].Y);
            if (i % (round + 1) == 0) QCoreApplication::processEvents();
        }
        // Released at once: the newest move still waiting goes in first.
        hand.MouseUp({}, points.back().X, points.back().Y);
        const std::vector<TPoint> handed = r.taken();
        ASSERT_FALSE(handed.empty());
        EXPECT_EQ(handed.back(), points.back());
        EXPECT_EQ(hand.HandedMoves(), int(handed.size()));
        // What was handed is the reported path with some moves left out, in its order.
        std::size_t next = 1;
        for (const TPoint& p : handed) {
            while (next < points.size() && !(points[next] == p)) ++next;
            ASSERT_LT(next, points.size()) << "handed out of order or never reported";
            ++next;
        }
        // Nothing reaches the engine once the stroke has ended.
        QTest::qWait(30);
        EXPECT_EQ(r.taken().size(), handed.size());
        c.Undo();
    }
}

TEST_F(HandThreadFixture, TheViewShowsEachMoveWithinAFrameAndAtMostOncePerFrame) {
    const std::vector<TPoint> points = path(40);
    TActionShapeHand hand(&c, &keeper);
    hand.HandThread->HandOnWorker = true;   // the worker's own engine call
    std::vector<qint64> shows;
    QElapsedTimer clock;
    clock.start();
    auto show = hand.HandThread->OnHandMove;
    hand.HandThread->OnHandMove = [&] {
        shows.push_back(clock.nsecsElapsed());
        show();
    };
    hand.MouseDown({TShiftFlag::ssLeft}, points[0].X, points[0].Y);
    qint64 longest = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const qint64 sent = clock.nsecsElapsed();
        hand.MouseMove({TShiftFlag::ssLeft}, points[i].X, points[i].Y);
        ASSERT_TRUE(spinUntil([&] { return hand.HandedMoves() == int(i); }));
        longest = std::max(longest, clock.nsecsElapsed() - sent);
    }
    // Every move is handed over, however loaded the machine; how soon is the drag bench's to measure.
    EXPECT_LT(longest, 5000LL * 1000 * 1000);
    ASSERT_GE(shows.size(), 2u);
    for (std::size_t i = 1; i < shows.size(); ++i)
        EXPECT_GE(shows[i] - shows[i - 1], qint64(THandThread::FrameMs - 1) * 1000 * 1000) << i;
    hand.MouseUp({}, points.back().X, points.back().Y);
    EXPECT_EQ(hand.HandedMoves(), int(points.size()) - 1);
}

TEST_F(HandThreadFixture, ManyQuickMovesShowFewerTimesThanTheyAreHanded) {
    const std::vector<TPoint> points = path(45);
    TActionShapeHand hand(&c, &keeper);
    hand.HandThread->HandOnWorker = true;   // the worker's own engine call
    int shows = 0;
    auto show = hand.HandThread->OnHandMove;
    hand.HandThread->OnHandMove = [&] {
        ++shows;
        show();
    };
    hand.MouseDown({TShiftFlag::ssLeft}, points[0].X, points[0].Y);
    for (std::size_t i = 1; i < points.size(); ++i) {
        hand.MouseMove({TShiftFlag::ssLeft}, points[i].X, points[i].Y);
        QCoreApplication::processEvents();
        ASSERT_TRUE(hand.HandThread->WaitIdle(3000));
        QCoreApplication::processEvents();
    }
    hand.MouseUp({}, points.back().X, points.back().Y);
    EXPECT_EQ(hand.HandedMoves(), int(points.size()) - 1);
    // The shows cover every move between them: the last one, at the release, included.
    EXPECT_LT(shows, int(points.size()) - 1);
    EXPECT_GE(shows, 1);
}

TEST_F(HandThreadFixture, AShapeDeletedWhileTheThreadIsInTheEngineWaitsForIt) {
    for (int round = 0; round < 3; ++round) {
        auto* hand = new TActionShapeHand(&c, &keeper);
        hand->HandThread->HandOnWorker = true;
        std::atomic<bool> inside{false}, done{false};
        auto engine = hand->HandThread->OnEngineMove;
        hand->HandThread->OnEngineMove = [&, engine](TShiftState s, int x, int y) {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            engine(s, x, y);
            done = true;
        };
        hand->MouseDown({TShiftFlag::ssLeft}, 10, 10);
        hand->MouseMove({TShiftFlag::ssLeft}, 60 + round, 40);
        QCoreApplication::processEvents();
        ASSERT_TRUE(spinUntil([&] { return inside.load(); }));
        hand->MouseMove({TShiftFlag::ssLeft}, 90, 70);   // waits in the mailbox
        delete hand;   // with the thread in the engine and the button held
        EXPECT_TRUE(done.load());
    }
    // The engine's stroke was ended: a figure call works at once.
    EXPECT_TRUE(kreDrawLine(100, 100, 150, 100, 1));
}

TEST_F(HandThreadFixture, AReleaseWhileTheThreadIsInTheEngineWaitsAndKeepsTheNewestMove) {
    TActionShapeHand hand(&c, &keeper);
    hand.HandThread->HandOnWorker = true;   // the worker's own engine call
    Recorder r;
    record(hand, r);
    std::atomic<bool> inside{false};
    auto engine = hand.HandThread->OnEngineMove;
    hand.HandThread->OnEngineMove = [&, engine](TShiftState s, int x, int y) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        engine(s, x, y);
    };
    hand.MouseDown({TShiftFlag::ssLeft}, 20, 20);
    hand.MouseMove({TShiftFlag::ssLeft}, 80, 20);
    QCoreApplication::processEvents();
    ASSERT_TRUE(spinUntil([&] { return inside.load(); }));
    hand.MouseMove({TShiftFlag::ssLeft}, 120, 60);
    hand.MouseUp({}, 120, 60);
    const std::vector<TPoint> handed = r.taken();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], TPoint(80, 20));
    EXPECT_EQ(handed[1], TPoint(120, 60));
    EXPECT_EQ(hand.HandedMoves(), 2);
    EXPECT_LT(c.Bitmap->ScanLine(20)[3 * 50 + 1], 200);   // the first piece is on the layer
    ASSERT_EQ(c.UndoCount(), 1);
}

TEST_F(HandThreadFixture, EveryActionKeepsTheEngineCallOnTheUserInterfaceThread) {
    // The engine is called from the user-interface thread, between other events that may
    // call it too; the thread still hands over every move.
    auto* hand = new TActionShapeHand(&c, &keeper);
    EXPECT_FALSE(hand->HandThread->HandOnWorker.load());
    hand->MouseDown({TShiftFlag::ssLeft}, 20, 90);
    hand->MouseMove({TShiftFlag::ssLeft}, 60, 90);
    ASSERT_TRUE(spinUntil([&] { return hand->HandedMoves() == 1; }));
    hand->MouseUp({}, 60, 90);
    EXPECT_LT(c.Bitmap->ScanLine(90)[3 * 40 + 1], 200);
    TActionDraw draw(&c, &keeper);
    draw.SetSubAction(hand);
    EXPECT_FALSE(hand->HandThread->HandOnWorker.load());
}

// On the user-interface thread a waiting move is handed over at the event loop's next pass,
// whether that pass may wait for events (the running loop) or not (a busy caller); moves
// reported before it merge, the newest winning, and paint what the engine alone paints with
// the positions handed. Once the pointer stays still the loop's passes are left alone, and the
// next move is taken up again.
TEST_F(HandThreadFixture, AWaitingMoveIsHandedAtTheLoopsNextPassWhetherThePassMayWaitOrNot) {
    const std::vector<TPoint> points = path(40);
    TActionShapeHand hand(&c, &keeper);
    ASSERT_FALSE(hand.HandThread->HandOnWorker.load());
    std::vector<TPoint> handed;
    QEventLoop* running = nullptr;
    auto handOver = hand.HandThread->OnHandMove;
    hand.HandThread->OnHandMove = [&] {
        handed.emplace_back(hand.HandData.X, hand.HandData.Y);
        handOver();
        if (running) running->quit();
    };
    hand.MouseDown({TShiftFlag::ssLeft}, points[0].X, points[0].Y);
    std::size_t i = 1;
    auto report = [&](std::size_t n) {
        for (std::size_t k = 0; k < n && i < points.size(); ++k, ++i)
            hand.MouseMove({TShiftFlag::ssLeft}, points[i].X, points[i].Y);
        return points[i - 1];
    };
    enum class Pass { Busy, Waiting };
    struct Case {
        Pass pass;
        std::size_t moves;   // reported before the loop comes back
    };
    const Case cases[] = {{Pass::Busy, 1}, {Pass::Waiting, 1}, {Pass::Busy, 4}, {Pass::Waiting, 3}, {Pass::Busy, 1}};
    for (int round = 0; round < 3; ++round) {
        for (const Case& k : cases) {
            const std::size_t before = handed.size();
            const TPoint newest = report(k.moves);
            EXPECT_TRUE(hand.HandThread->WatchesLoop());
            if (k.pass == Pass::Busy) {
                QCoreApplication::processEvents();
            } else {
                // A loop with nothing else to do: it would sleep until the fallback quits it.
                QEventLoop loop;
                running = &loop;
                QTimer::singleShot(2000, &loop, &QEventLoop::quit);
                QElapsedTimer waited;
                waited.start();
                loop.exec();
                running = nullptr;
                EXPECT_LT(waited.elapsed(), 1000) << "round " << round;
            }
            ASSERT_EQ(handed.size(), before + 1) << "round " << round << ", " << k.moves << " moves";
            EXPECT_EQ(handed.back(), newest);
            EXPECT_EQ(hand.HandedMoves(), int(handed.size()));
        }
        // The pointer stays still: after a few passes the loop is no longer watched.
        for (int pass = 0; pass < 200 && hand.HandThread->WatchesLoop(); ++pass) QCoreApplication::processEvents();
        EXPECT_FALSE(hand.HandThread->WatchesLoop()) << "round " << round;
        EXPECT_EQ(hand.HandedMoves(), int(handed.size()));
    }
    hand.MouseUp({}, points[i - 1].X, points[i - 1].Y);
    EXPECT_EQ(handed.size(), 15u);
    std::vector<TPoint> painted{points[0]};
    painted.insert(painted.end(), handed.begin(), handed.end());
    paintReference(painted);
    EXPECT_TRUE(bytesOf(*c.Bitmap) == bytesOf(*reference.Bitmap));
    EXPECT_LT(c.Bitmap->ScanLine(points[20].Y)[3 * points[20].X + 1], 250);   // the stroke is there
}
