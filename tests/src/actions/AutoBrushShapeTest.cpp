// Automatic brushing from the page of the real main window: the spreader's "Automatic
// brushing" shape, a drag on the page, the worker painting through the engine while the
// progress window runs, and what every ending leaves behind.
#include "PageWindow.h"
#include "../document/StepHeldOnce.h"
#include "actions/TActionShapeAutoBrush.h"
#include "actions/TAutoBrushThread.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/TfrmThreadInfo.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <ostream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Looks among the top-level widgets for a visible progress window. A hidden one counts as gone, so
// the result is null both before the window opens and after it closes.
TfrmThreadInfo* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* i = qobject_cast<TfrmThreadInfo*>(w); i && i->isVisible()) return i;
    return nullptr;
}

// Everything a run must put back.
struct Values {
    std::int32_t strokeMasking;
    bool commit, clearMask, maskAuto;
    std::int32_t blend, arith, picker, warperPicker;
    bool pickAt, finalAt;
    std::int32_t size, capacity;
    float stepper;
    unsigned char hideSticky;
    // Count of the update locks held on the page view; a run that locks once more than it unlocks
    // would show here.
    int viewLocks;
    bool operator==(const Values&) const = default;
};

// gtest finds this by argument lookup because it shares the namespace of Values, and prints
// readable fields when a comparison fails. The unsigned char is cast to int, or it would come out
// as a character.
void PrintTo(const Values& v, std::ostream* os) {
    *os << "mask " << v.strokeMasking << " commit " << v.commit << " clear " << v.clearMask << " auto " << v.maskAuto
        << " blend " << v.blend << " arith " << v.arith << " picker " << v.picker << " warper " << v.warperPicker
        << " pickAt " << v.pickAt << " finalAt " << v.finalAt << " size " << v.size << " cap " << v.capacity
        << " stepper " << v.stepper << " hide " << int(v.hideSticky) << " locks " << v.viewLocks;
}

struct Program : PageWindow {

    explicit Program(int width = 160, int height = 120) : PageWindow(width, height) {
        EXPECT_TRUE(exposed);
        // A photo-like layer: colour ramps with a few hard shapes.
        TIEBitmap* b = layer()->Bitmap;
        // Bytes are in the order blue, green, red. The ramps stay within a byte: blue 40 to 219,
        // green 52 to 200, red 0 to 254. Blocks of 20 pixels whose column and row numbers add up
        // to a multiple of 3 turn dark grey.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = b->ScanLine(y) + 3 * x;
                p[0] = std::uint8_t(40 + (x * 3 + y) % 180);
                p[1] = std::uint8_t(200 - (y * 2) % 150);
                p[2] = std::uint8_t((x * y / 7) % 255);
                if ((x / 20 + y / 20) % 3 == 0) p[0] = p[1] = p[2] = 20;
            }
        // The pixels were written straight into the bitmap, past the engine, so its back copy is
        // brought level here. The surface is selected first because the sync call takes no
        // argument to name it.
        kreSelectSurfaceById(layer()->SurfaceId);
        kreSyncBackSurface();
        // The spreader, with automatic brushing.
        QTest::mouseClick(w->lebSpreader, Qt::LeftButton);
        QApplication::processEvents();
        for (QAction* a : w->menuHolder->popShapeSpread->actions())
            if (TfrmMenuHolder::TagOf(a) == 18) a->trigger();
        QApplication::processEvents();
        TkreBrushCommon* bc = kreGetBrushCommon();
        bc->Size = 5;
        bc->Capacity = 100;
        loadBrush();
        s().SeedWindow = 6;
        s().MomentColorTolerance = 60;
        keeper()->CommonBlock->LuaExtensionsDir = QStringLiteral(QUILLMOOR_DATA_DIR "/lua/extensions/");
    }

    void brushSize(int size) {
        kreGetBrushCommon()->Size = size;
        loadBrush();
    }
    TDataKeeper* keeper() const { return w->dataKeeper; }
    structAutoBrushSettings& s() const { return *keeper()->AutoBrushSettings; }
    // Turns image pixels into view coordinates, so the tests can speak of image positions whatever
    // the zoom and scroll are.
    QPoint at(int x, int y) const { return QPoint(page->PaintView->XBmp2Scr(x), page->PaintView->YBmp2Scr(y)); }
    TActionShapeAutoBrush* shape() const {
        return page->CurrentAction ? dynamic_cast<TActionShapeAutoBrush*>(page->CurrentAction->GetSubAction())
                                   : nullptr;
    }
    void drag(int x0, int y0, int x1, int y1) {
        // The move event is built by hand so that it reports the left button as held. The run
        // takes place inside the release, so drag returns once it has ended; anything that must
        // act during a run has to be queued as a timer beforehand or from the OnThreadMade hook.
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at(x0, y0));
        const QPoint p = at(x1, y1);
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)), Qt::NoButton,
                      Qt::LeftButton, {});
        QApplication::sendEvent(viewport(), &e);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, p);
    }
    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::vector<std::uint8_t> out;
        // Copies Width * 3 bytes per row and leaves out row padding, so that comparisons see image
        // bytes alone.
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    Values values() const {
        const TkreRenderParams* r = keeper()->RenderParams;
        const TkreSpreadParams* sp = keeper()->SpreadParams;
        const TkreBrushCommon* b = kreGetBrushCommon();
        // The initialisers follow the order of the fields in Values; several neighbours share a
        // type, so a swap would compile unnoticed.
        return Values{r->StrokeMasking,   r->CommitAfterApply, r->ClearStrokeMaskAtStart, r->MaskAutoUpdate,
                      r->BlendDirect,     r->ArithDirect,      sp->PickerMode,            sp->WarperPickerMode,
                      sp->PickAtPoint,    sp->FinalColorAtEnd, b->Size,                   b->Capacity,
                      b->GradientStep,    keeper()->GeneralOptions->WMode_HideStickyOnMouseDown,
                      page->PaintView->LockUpdateCount()};
    }
    // Unusual values everywhere, so that a reset to a default would show.
    void oddValues() {
        TkreRenderParams* r = keeper()->RenderParams;
        TkreSpreadParams* sp = keeper()->SpreadParams;
        r->StrokeMasking = 1;
        r->CommitAfterApply = false;
        r->ClearStrokeMaskAtStart = true;
        r->MaskAutoUpdate = true;
        r->BlendDirect = 0;
        r->ArithDirect = 0;
        sp->PickerMode = 2;
        sp->WarperPickerMode = 3;
        sp->PickAtPoint = false;
        sp->FinalColorAtEnd = true;
        kreGetBrushCommon()->GradientStep = 0.25f;
        loadBrush();
        keeper()->GeneralOptions->WMode_HideStickyOnMouseDown = 1;
        // The run's own settings differ from the parameters set above, such as BlendDirect 1
        // against 0 and StrokeMasking 2 against 1, so a run that leaves its settings behind
        // changes the result of values().
        s().BlendDirect = 1;
        s().ArithDirect = 1;
        s().StrokeMasking = 2;
        s().UpdateInput = 1;
    }
};

// The engine's committed copy of the layer is the layer itself.
bool backEqualsFront(TImageContainer* c) {
    // Makes the layer's surface the selected one, as kreGetInternalImage names none, and leaves it
    // selected. A null image counts as a mismatch.
    kreSelectSurfaceById(c->SurfaceId);
    std::uint8_t *px = nullptr, *alpha = nullptr;
    kreGetInternalImage(&px, &alpha);
    if (!px) return false;
    const int stride = c->Bitmap->RowLen();
    // The engine's rows run the other way up: with a height of 120 its row 0 is compared with
    // ScanLine(119). The comparison stops at Width * 3 bytes, so row padding plays no part.
    for (int y = 0; y < c->Height; ++y)
        if (std::memcmp(px + std::size_t(y) * std::size_t(stride), c->Bitmap->ScanLine(c->Height - 1 - y),
                        std::size_t(c->Width) * 3) != 0)
            return false;
    return true;
}

// Waits until pred holds, serving the event loop and the worker's synchronised calls. The
// bound is far beyond any run: it only ends a hang.
bool waitFor(const std::function<bool()>& pred) { return waitUntil(pred, 300000); }

// The ways a run can end. Finished and SaveWhilePaused keep the painting as one undo step; the
// other three must bring the layer back as it was.
enum class Ending { Finished, SaveWhilePaused, Exit, WorkerException, FailingScript };

const char* name(Ending e) {
    switch (e) {
    case Ending::Finished: return "finished";
    case Ending::SaveWhilePaused: return "Save while paused";
    case Ending::Exit: return "Exit!";
    case Ending::WorkerException: return "worker exception";
    case Ending::FailingScript: return "failing script";
    }
    return "";
}

}  // namespace

TEST(AutoBrushShape, ReachedFromTheSpreaderShapeMenu) {
    Program p;
    ASSERT_NE(p.shape(), nullptr);
    EXPECT_EQ(p.shape()->ClassName(), QStringLiteral("TActionShapeAutoBrush"));
    EXPECT_EQ(p.page->CurrentAction->CursorId, 2101);
    // The preview of each mode while dragging.
    struct Case {
        int mode, drawingMode;
        const char* label;
    };
    const Case cases[] = {{0, 76, "L = "}, {2, 76, "L = "}, {3, 77, "D = "}, {4, 75, "d = "}, {5, 76, "L = "}};
    for (const Case& k : cases) {
        p.s().Mode = k.mode;
        // Pressed and moved without drag(), so that the preview can be examined while the button
        // is still down.
        QTest::mousePress(p.viewport(), Qt::LeftButton, {}, p.at(20, 20));
        const QPoint q = p.at(50, 40);
        QMouseEvent e(QEvent::MouseMove, QPointF(q), p.viewport()->mapToGlobal(QPointF(q)), Qt::NoButton,
                      Qt::LeftButton, {});
        QApplication::sendEvent(p.viewport(), &e);
        EXPECT_EQ(p.shape()->DrawingMode, k.drawingMode);
        ASSERT_NE(p.shape()->LabelHandle, -99);
        EXPECT_TRUE(p.page->PaintView->ObjText(p.shape()->LabelHandle).startsWith(QLatin1String(k.label)));
        // Let go without a run: a zero-size box is refused for modes 3 and 4; for others Exit! at once.
        QTimer::singleShot(0, [] {
            // This runs from the event loop served during the release, because the release does
            // not return while a run goes on. It waits for the progress window and leaves the run
            // by its stop button.
            waitUntil([] { return progressWindow() != nullptr; }, 3000);
            if (TfrmThreadInfo* i = progressWindow()) QTest::mouseClick(i->btnStop, Qt::LeftButton);
        });
        QTest::mouseRelease(p.viewport(), Qt::LeftButton, {}, q);
        EXPECT_EQ(p.page->PaintView->ObjectsCount(), 0);
    }
}

TEST(AutoBrushShape, ZeroDragsAreRefused) {
    Program p;
    p.oddValues();
    struct Case {
        int mode;
        int dx, dy;
    };
    // Modes 0, 1, 2 and 5 are tried with no movement at all. Modes 3 and 4 are refused as soon as
    // one side is zero, so a drag of 10 by 0 is enough.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}, {3, 10, 0}, {3, 0, 10}, {4, 10, 0}, {4, 0, 7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        p.s().Mode = k.mode;
        const Values before = p.values();
        const auto pixels = p.pixels();
        const int undo = p.layer()->UndoIndex;
        bool made = false;
        // The hook reports a newly made worker, so a flag still false after the drag shows that
        // the refusal came before the thread.
        p.shape()->OnThreadMade = [&](TAutoBrushThread*) { made = true; };
        p.drag(40, 40, 40 + k.dx, 40 + k.dy);
        EXPECT_FALSE(made);
        EXPECT_EQ(p.layer()->UndoIndex, undo);
        EXPECT_EQ(p.pixels(), pixels);
        EXPECT_EQ(p.values(), before);
        EXPECT_EQ(p.shape()->Scan, nullptr);
    }
}

TEST(AutoBrushShape, EveryModeAndEveryEnding) {
    Program p;
    shrinkEngineRoom();
    for (int mode = 0; mode <= 5; ++mode) {
        for (Ending ending : {Ending::Finished, Ending::SaveWhilePaused, Ending::Exit, Ending::WorkerException,
                              Ending::FailingScript}) {
            // Both endings left out for mode 5 are driven from the OnSeed hook, and the failing
            // script is tried with mode 5 alone. That makes four endings for each of modes 0 to 4
            // and three for mode 5, 23 runs in all.
            if (mode == 5 && (ending == Ending::WorkerException || ending == Ending::SaveWhilePaused)) continue;
            if (mode != 5 && ending == Ending::FailingScript) continue;
            SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + ", " + name(ending));
            p.s().Mode = mode;
            p.s().ContourMinPts = 2;
            p.keeper()->CommonBlock->LuaExtensionsDir =
                ending == Ending::FailingScript ? p.dir.path() + QStringLiteral("/none/")
                                                : QStringLiteral(QUILLMOOR_DATA_DIR "/lua/extensions/");
            p.oddValues();
            const Values before = p.values();
            const auto pixels = p.pixels();
            const int undo = p.layer()->UndoIndex;

            // These are atomic because the worker's OnSeed uses them while the timer code does so
            // on the main thread. heldAt stays -1 until the worker has been held.
            std::atomic<bool> hold{ending == Ending::SaveWhilePaused};
            std::atomic<int> reached{0};
            std::atomic<int> heldAt{-1};
            TAutoBrushThread* thread = nullptr;
            p.shape()->OnThreadMade = [&](TAutoBrushThread* t) {
                thread = t;
                // Called on the worker thread. It can use the locals of this pass by reference
                // because the drag returns after the worker is gone.
                t->OnSeed = [&, ending](int i) {
                    reached = i;
                    if (ending == Ending::WorkerException && i == 4) throw std::runtime_error("injected");
                    // Held at the first seed after the layer shows some painting: where the seeds
                    // fall, and so whether the first few paint at all, is the run's own chance.
                    if (hold.load() && heldAt.load() < 0 && p.pixels() != pixels) {
                        // The seed number is published before the wait, telling the main thread
                        // that the worker is standing still and may be paused.
                        heldAt = i;
                        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                };
            };
            bool frozen = false;
            QTimer::singleShot(0, [&] {
                // Each step waits for what it needs (however loaded the machine), not for a
                // time; the long bound only turns a hang into a failure.
                if (!waitFor([] { return progressWindow() != nullptr; })) {
                    ADD_FAILURE() << "no progress window";
                    hold = false;   // the worker must not wait for ever
                    return;
                }
                TfrmThreadInfo* i = progressWindow();
                switch (ending) {
                case Ending::Finished: break;
                case Ending::SaveWhilePaused: {
                    // Also ends when the thread finishes without having been held, so a run that
                    // painted nothing gives the message below rather than a long wait.
                    EXPECT_TRUE(waitFor([&] { return heldAt.load() >= 0 || (thread && thread->Finished()); }));
                    EXPECT_GE(heldAt.load(), 0) << "the run painted nothing";
                    // Pause is pressed while the worker is still held, and the hold is lifted
                    // after that. In the reverse order the worker could go on to further seeds
                    // before the pause, and reached would no longer equal heldAt.
                    QTest::mouseClick(i->btnPause, Qt::LeftButton);
                    hold = false;
                    EXPECT_TRUE(waitFor([&] { return thread && thread->Paused(); }));
                    const auto paused = p.pixels();
                    // Time in which an unpaused worker would paint on; frozen needs both the
                    // pixels and the seed number unchanged.
                    QTest::qWait(60);
                    frozen = p.pixels() == paused && reached.load() == heldAt.load();
                    EXPECT_TRUE(i->btnSave->isVisible());
                    QTest::mouseClick(i->btnSave, Qt::LeftButton);
                    break;
                }
                case Ending::Exit: QTest::mouseClick(i->btnStop, Qt::LeftButton); break;
                case Ending::WorkerException:
                    // The window stays open with the error text after the exception, so it still
                    // takes a click on the stop button to end the run.
                    EXPECT_TRUE(waitFor([&] { return i->labPercentage->text() == QStringLiteral("Thread error!"); }));
                    EXPECT_FALSE(i->btnPause->isVisible());
                    QTest::mouseClick(i->btnStop, Qt::LeftButton);
                    break;
                case Ending::FailingScript:
                    EXPECT_TRUE(waitFor([&] { return thread && thread->Finished(); }));
                    EXPECT_TRUE(i->isVisible());   // stays open with its last texts
                    QTest::mouseClick(i->btnStop, Qt::LeftButton);
                    break;
                }
            });
            // 12 by 9 pixels, so neither side is zero and modes 3 and 4 accept it as well.
            p.drag(30, 30, 42, 39);
            EXPECT_EQ(p.shape()->Thread, nullptr);
            EXPECT_EQ(progressWindow(), nullptr);
            EXPECT_EQ(p.values(), before);
            const bool kept = ending == Ending::Finished || ending == Ending::SaveWhilePaused;
            if (kept) {
                EXPECT_NE(p.pixels(), pixels);
                EXPECT_EQ(p.layer()->UndoIndex, undo + 1);
                EXPECT_TRUE(stepHeldOnce(p.layer()));
                EXPECT_TRUE(engineKeepsNoLayerBuffer(p.layer()));
                if (ending == Ending::SaveWhilePaused) {
                    EXPECT_TRUE(frozen);
                }
                // One undo step: Undo brings the image back byte for byte, Redo the painting.
                const auto painted = p.pixels();
                EXPECT_TRUE(backEqualsFront(p.layer()));
                kreSelectSurfaceById(p.layer()->SurfaceId);
                p.layer()->Undo();
                EXPECT_EQ(p.pixels(), pixels);
                EXPECT_TRUE(backEqualsFront(p.layer()));
                p.layer()->Redo();
                EXPECT_EQ(p.pixels(), painted);
                // Undone once more so that the next pass starts from the same pixels and the same
                // UndoIndex, which is checked for both branches below.
                p.layer()->Undo();
            } else {
                EXPECT_EQ(p.pixels(), pixels);
                EXPECT_TRUE(backEqualsFront(p.layer()));
            }
            EXPECT_EQ(p.layer()->UndoIndex, undo);
            // The hook refers to locals of this pass, so it is removed before they go out of
            // scope.
            p.shape()->OnThreadMade = nullptr;
        }
    }
}

TEST(AutoBrushShape, MultiPassCountsStepsAndShrinks) {
    Program p;
    p.s().Mode = 0;
    p.s().MultiMode = 1;
    p.s().MultiSteps = 3;
    p.s().MultiSizeDecr = 50;
    p.s().MultiLengthDecr = 50;
    p.brushSize(20);
    std::vector<QString> labels;
    std::vector<std::pair<int, int>> drags;
    std::vector<int> sizes;
    std::vector<int> errorTests;
    // Called once for each run, so the lists get one entry per run, in order. Should Info be null,
    // labels comes out too short and the comparison fails.
    p.shape()->OnThreadMade = [&](TAutoBrushThread* t) {
        drags.emplace_back(t->DeltaX, t->DeltaY);
        sizes.push_back(kreGetBrushCommon()->Size);
        errorTests.push_back(t->ErrorTests);
        if (TfrmThreadInfo* i = t->Info) labels.push_back(i->labSteps->text());
    };
    const auto before = p.pixels();
    const int undo = p.layer()->UndoIndex;
    p.drag(30, 30, 40, 31);
    EXPECT_EQ(labels, (std::vector<QString>{"1 of 3", "2 of 3", "3 of 3"}));
    // 10 x 1 -> ceil(5), 1 doubled to 2 -> 3 x 1 doubled to 2.
    EXPECT_EQ(drags, (std::vector<std::pair<int, int>>{{10, 1}, {5, 2}, {3, 2}}));
    // Each run takes half of the size before, 50 percent being cut: 20, 10, 5. Afterwards the
    // brush is back at 20, and the three runs together make a single undo step.
    EXPECT_EQ(sizes, (std::vector<int>{20, 10, 5}));
    EXPECT_EQ(errorTests, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(kreGetBrushCommon()->Size, 20);
    EXPECT_EQ(p.layer()->UndoIndex, undo + 1);
    p.layer()->Undo();
    EXPECT_EQ(p.pixels(), before);

    // Contour tracing runs once whatever the multi-pass mode says.
    p.s().Mode = 5;
    // MultiMode and MultiSteps still ask for three runs here, and labels is emptied so that it
    // holds the contour run alone.
    labels.clear();
    p.drag(30, 30, 40, 31);
    EXPECT_EQ(labels, (std::vector<QString>{"1 of 1"}));
    p.layer()->Undo();
}

TEST(AutoBrushShape, ExitInTheSecondRunTakesEveryRunBack) {
    Program p;
    p.s().Mode = 4;
    p.s().MultiMode = 1;
    p.s().MultiSteps = 3;
    const auto before = p.pixels();
    const int undo = p.layer()->UndoIndex;
    int runs = 0;
    p.shape()->OnThreadMade = [&](TAutoBrushThread* t) {
        ++runs;
        if (runs == 2) {
            // Pause the second run, then leave with "Exit!" while it is paused.
            QTimer::singleShot(0, [t] {
                waitUntil([] { return progressWindow() != nullptr; }, 10000);
                TfrmThreadInfo* i = progressWindow();
                QTest::mouseClick(i->btnPause, Qt::LeftButton);
                // The small run may be over before the pause takes hold, so Finished ends the wait
                // too.
                waitUntil([t] { return t->Paused() || t->Finished(); }, 10000);
                QTest::mouseClick(i->btnStop, Qt::LeftButton);
            });
        }
    };
    p.drag(30, 30, 34, 37);
    // No third run starts after the exit, and the first, which had already finished, is taken back
    // along with the second.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(p.pixels(), before);
    EXPECT_EQ(p.layer()->UndoIndex, undo);
}

TEST(AutoBrushShape, PointillizeBrushSizeAndSlotStepping) {
    Program p;
    p.s().Mode = 4;
    int size = 0;
    p.shape()->OnThreadMade = [&](TAutoBrushThread*) { size = kreGetBrushCommon()->Size; };
    p.drag(50, 50, 60, 25);
    // The drag goes 10 to the right and 25 up, and the size comes out as 50, twice the longer
    // side.
    EXPECT_EQ(size, 50);
    p.layer()->Undo();

    // Slot stepping: run r paints with slot r, and no run asks for a slot past the last.
    for (int multi : {2, 3}) {
        SCOPED_TRACE(multi);
        p.s().Mode = 0;
        p.s().MultiMode = multi;
        p.s().MultiSteps = 10;
        std::vector<int> picked;
        ASSERT_NE(p.shape(), nullptr);
        p.shape()->OnThreadMade = [&](TAutoBrushThread*) { picked.push_back(p.w->PressedBrushSlotIndex()); };
        p.drag(50, 50, 60, 55);
        // Ten steps are asked for, but the runs stop after slot 8, the last one. It stays pressed
        // afterwards, and the second value of multi still begins at slot 0.
        EXPECT_EQ(picked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(p.w->PressedBrushSlotIndex(), 8);
        p.layer()->Undo();
    }
}

TEST(AutoBrushShape, ExitDuringALargePassRestoresQuickly) {
    Program p(4000, 3000);
    p.s().Mode = 0;
    p.s().SeedWindow = 10;
    p.brushSize(9);
    const auto before = p.pixels();
    // The best of two tries: a machine busy with other work must not make the case fail.
    qint64 best = -1;
    for (int attempt = 0; attempt < 2 && (best < 0 || best >= 500); ++attempt) {
        QElapsedTimer clock;
        QTimer::singleShot(0, [&] {
            waitUntil([] { return progressWindow() != nullptr; }, 10000);
            QTest::qWait(300);
            // Started right before the click, so the time covers stopping the worker and restoring
            // the layer until the release returns. The pixel comparison comes after the clock is
            // read.
            clock.start();
            QTest::mouseClick(progressWindow()->btnStop, Qt::LeftButton);
        });
        p.drag(100, 100, 110, 104);
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(p.pixels(), before);
        if (best < 0 || ms < best) best = ms;
    }
    EXPECT_LT(best, 500);
}

TEST(AutoBrushShape, ExitWhileTheSecondRunPaints) {
    Program p(320, 240);
    p.s().Mode = 4;
    p.s().SeedWindow = 2;
    p.s().MultiMode = 1;
    p.s().MultiSteps = 3;
    p.s().MultiColorError = 0;
    const auto before = p.pixels();
    const int undo = p.layer()->UndoIndex;
    // A finished run taken back from the page first, as a painter would.
    p.drag(100, 100, 105, 108);
    EXPECT_NE(p.pixels(), before);
    // Goes through the page's Undo and not the layer's. The checks that follow make sure the
    // second drag begins with the bitmap and the engine's copy in agreement.
    EXPECT_TRUE(p.page->Undo());
    EXPECT_EQ(p.pixels(), before);
    EXPECT_TRUE(backEqualsFront(p.layer()));
    int runs = 0;
    p.shape()->OnThreadMade = [&](TAutoBrushThread* t) {
        if (++runs != 2) return;
        t->OnSeed = [](int i) {
            // Holds the worker for a moment in mid-run, which gives the main thread time to press
            // the stop button before the run is over.
            if (i == 200) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        QTimer::singleShot(0, [t] {
            waitUntil([t] { return t->Done > 200 * 4; }, 10000);
            QTest::mouseClick(progressWindow()->btnStop, Qt::LeftButton);
        });
    };
    EXPECT_TRUE(backEqualsFront(p.layer()));
    p.drag(100, 100, 105, 108);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(p.pixels(), before);
    EXPECT_TRUE(backEqualsFront(p.layer()));
    EXPECT_EQ(p.layer()->UndoIndex, undo);
    // What the page shows is the image as it is.
    QApplication::processEvents();
    const QImage shown = p.page->PaintView->viewport()->grab().toImage();
    const QPoint q = p.at(50, 50);
    const std::uint8_t* px = p.layer()->Bitmap->ScanLine(50) + 3 * 50;
    const QRgb c = shown.pixel(q);
    EXPECT_NEAR(qRed(c), px[2], 2);
    EXPECT_NEAR(qGreen(c), px[1], 2);
    EXPECT_NEAR(qBlue(c), px[0], 2);
}

// The panels hide while a run goes and the page's view widens. Without "Watch" the page
// shows the picture as it was before the run, whole and in place at the view's new size.
TEST(AutoBrushShape, WithoutWatchThePageShowsThePictureBeforeTheRunAtTheNewSize) {
    Program p(1400, 300);
    p.s().Mode = 4;
    p.s().SeedWindow = 2;
    p.s().Watch = 0;
    const int widthBefore = p.viewport()->width();
    const std::vector<std::uint8_t> before = p.pixels();
    bool widened = false;
    int checked = 0, wrong = 0;
    QPoint firstWrong;
    p.shape()->OnThreadMade = [&](TAutoBrushThread*) {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(waitFor([] { return progressWindow() != nullptr; }));
            TfrmThreadInfo* i = progressWindow();
            // Paused first, so that the run does not end while the view is being grabbed and
            // compared.
            QTest::mouseClick(i->btnPause, Qt::LeftButton);
            widened = waitUntil([&] { return p.viewport()->width() > widthBefore; }, 5000);
            const QImage shown = p.viewport()->grab().toImage();
            // Samples 27 rows by 200 columns, 5400 points at most. Points outside the view are
            // skipped, so checked must exceed 1000 for a wrong count of zero to mean anything.
            for (int y = 3; y < 300; y += 11)
                for (int x = 2; x < 1400; x += 7) {
                    const QPoint q = p.at(x, y);
                    if (!shown.rect().contains(q)) continue;
                    // The saved copy has no row padding, so the page width of 1400 serves as the
                    // stride.
                    const std::uint8_t* b = before.data() + (std::size_t(y) * 1400 + std::size_t(x)) * 3;
                    const QRgb s = shown.pixel(q);
                    ++checked;
                    if (qBlue(s) != b[0] || qGreen(s) != b[1] || qRed(s) != b[2]) {
                        if (wrong == 0) firstWrong = QPoint(x, y);
                        ++wrong;
                    }
                }
            QTest::mouseClick(i->btnStop, Qt::LeftButton);
        });
    };
    p.drag(30, 30, 40, 31);
    EXPECT_TRUE(widened);
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(wrong, 0) << "the first at (" << firstWrong.x() << ", " << firstWrong.y() << ")";
    EXPECT_EQ(p.pixels(), before);
}
