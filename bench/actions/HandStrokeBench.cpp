// A free-hand drag of 2000 px with a 33 px soft round brush across a 6000 x 4000 page:
// delivered as mouse events to the real page (view, the page's mouse routing, the
// free-hand shape, the hand thread's hand-over, the engine and the repaint of the
// touched part of the view), beside the same stroke painted by calling the engine's
// hand tool directly with the same points.
//
// The page path lets each move be handed over before the next one comes, as the event
// loop does between two pointer reports, so both paint the same path. "CPU" is the
// user-interface thread's own work, the engine call included (it runs there).
// show_delay_ms_max is the longest time from a move's report to the repaint that shows it,
// show_delay_ms_p95 the time 95 in a hundred moves are shown within;
// repaints_per_stroke counts the view's paint events from the press to the release.
// The page's CPU includes the bench's own work: making each synthetic report and the
// event-loop passes after it. BM_HandStrokeLoopOnly measures that alone (no program code
// runs), BM_HandStrokeEventsOnly adds the page's routing of a hover, so the page's own
// cost of the drag is ThroughThePage minus LoopOnly, beside EngineDirect. ThroughThePage
// runs twice: the page in a book of its own (/0) and in the main window (/1), whose status
// bar follows the pointer and whose layers panel takes the stroke at the release; the
// window's passes of the event loop are measured alone by LoopOnlyInWindow. DragShare takes
// the three figures of the window's drag in turn within one run, stroke by stroke, so that
// their ratio holds from run to run on a machine whose load changes.
#include "actions/TActionDraw.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/structPaintData.h"
#include "bus/sigbus.h"
#include "controls/ElevatorShape.h"
#include "actions/TActionShapeHand.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kPageW = 6000, kPageH = 4000;
constexpr int kLength = 2000;

void softRoundBrush(int size) {
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    neon->FallofIndex = 0;
    neon->LinearValue = 50;   // full to half the radius, then a linear fade
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->Capacity = 100;
    c->Step = 1;
    c->SizeVary = c->CapVary = c->ColorVary = 0;
    c->JitterOn = false;
    c->SchemeIndex = 0;
    c->PrimaryColor = 0x2040C0;
    kreUpdateBrush();
    kreGetDrawParams()->DrawMode = 0;
}

// Sums the area of every repaint of the view; onPaint runs at each.
struct RepaintCounter : QObject {
    long long pixels = 0;
    long long paints = 0;
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) pixels += qint64(r.width()) * r.height();
            ++paints;
            if (onPaint) onPaint();
        }
        return false;
    }
};

// One page of the book with the draw action and the free-hand shape, at a zoom; in the
// main window (its status bar following the pointer) or in a book of its own.
struct Page {
    TDataKeeper ownKeeper;
    TPaintBook book;
    QTemporaryDir folder;
    std::unique_ptr<TfrmQuillmoor> window;
    TfrmPaint* form = nullptr;
    TActionShapeHand* hand = nullptr;
    std::vector<QPoint> screen;   // the drag, in view coordinates
    std::vector<TPoint> layer;    // the same points on the layer, as the page converts them

    explicit Page(double zoom, bool inWindow = false) {
        TDataKeeper* keeper = &ownKeeper;
        if (inWindow) {
            QDir(folder.path()).mkpath(QStringLiteral("userdef_xml"));
            QFile cfg(folder.path() + QStringLiteral("/Quillmoor.cfg"));
            cfg.open(QIODevice::WriteOnly);
            cfg.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
                      "<CenterImage>0</CenterImage><CloseImageWW>-1</CloseImageWW></Body>");
            cfg.close();
            window = std::make_unique<TfrmQuillmoor>(nullptr, folder.path() + QLatin1Char('/'));
            new TfrmDialog(window.get());
            window->resize(2400, 1300);
            window->show();
            QApplication::setActiveWindow(window.get());
            QApplication::processEvents();
            form = window->paintBook->AddImage(kPageW, kPageH, clWhite, false);
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, form);
            keeper = window->dataKeeper;
        } else {
            book.resize(2400, 1200);
            book.show();
            form = book.AddImage(kPageW, kPageH, clWhite, false);
        }
        QApplication::processEvents();
        form->PaintView->SetZoom(zoom);
        form->PaintView->SetViewXY(0, 0);
        QApplication::processEvents();
        kreSelectSurfaceById(form->CurrentContainer->SurfaceId);
        keeper->RenderParams->RecordUndo = true;
        keeper->RenderParams->CommitAfterApply = true;
        keeper->DrawParams->DrawingMode = 1;
        auto* draw = new TActionDraw(form->CurrentContainer, keeper);
        hand = new TActionShapeHand(form->CurrentContainer, keeper);
        draw->SetSubAction(hand);
        form->CurrentAction = draw;
        softRoundBrush(33);
        if (window) {
            // The brush panel shows the slot as written, so that the window's mouse-ups store
            // it back unchanged.
            int pressed = window->PressedBrushSlotIndex();
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
            softRoundBrush(33);
        }
        // A wavy drag, reported every 2 px of the screen, starting 100 px into the view.
        const double scale = zoom / 100.0;
        const int steps = int(std::lround(kLength * scale / 2.0));
        const TIELayer* l = form->PaintView->CurrentLayer();
        for (int i = 0; i <= steps; ++i) {
            const int x = 100 + 2 * i;
            const int y = 100 + int(std::lround((300.0 + 150.0 * std::sin(i * 2.0 / 160.0)) * scale));
            screen.emplace_back(x, y);
            layer.emplace_back(l->ConvXScr2Bmp(x), l->ConvYScr2Bmp(y));
        }
    }
    QWidget* viewport() const { return form->PaintView->viewport(); }
    void send(QEvent::Type type, const QPoint& p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), viewport()->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
};

// When each move of the stroke was reported, and the wait of every move until a repaint
// showed it (the longest kept apart).
struct ShowDelays {
    QElapsedTimer clock;
    std::vector<qint64> sent;
    std::vector<qint64> waits;
    int shown = 0;
    qint64 longest = 0;
    qint64 release = 0;   // the release: the last piece, the stroke's end and its undo record
    qint64 strokes = 0;   // the strokes' time, press to release
    void showUpTo(int handed) {
        const qint64 now = clock.nsecsElapsed();
        for (; shown < handed && shown < int(sent.size()); ++shown) {
            longest = std::max(longest, now - sent[std::size_t(shown)]);
            waits.push_back(now - sent[std::size_t(shown)]);
        }
    }
    // The wait that 95 in a hundred moves stay within, in milliseconds.
    double percentile95Ms() {
        if (waits.empty()) return 0;
        const std::size_t at = std::min(waits.size() - 1, waits.size() * 95 / 100);
        std::nth_element(waits.begin(), waits.begin() + std::ptrdiff_t(at), waits.end());
        return double(waits[at]) / 1e6;
    }
};

void strokeThroughPage(Page& page, long long* moves, ShowDelays* delays = nullptr) {
    if (delays) {
        delays->sent.clear();
        delays->shown = 0;
        delays->clock.start();
    }
    page.send(QEvent::MouseButtonPress, page.screen[0], Qt::LeftButton, Qt::LeftButton);
    for (std::size_t i = 1; i < page.screen.size(); ++i) {
        if (delays) delays->sent.push_back(delays->clock.nsecsElapsed());
        page.send(QEvent::MouseMove, page.screen[i], Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();   // the hand thread is woken once the loop is back
        // The event loop waits for the next report; meanwhile this one is handed to the
        // engine here, on the user-interface thread.
        QElapsedTimer waited;
        waited.start();
        while (page.hand->HandedMoves() < int(i) && waited.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();   // the repaint
        if (moves) ++*moves;
    }
    QElapsedTimer release;
    release.start();
    page.send(QEvent::MouseButtonRelease, page.screen.back(), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    if (delays) {
        delays->release += release.nsecsElapsed();
        delays->strokes += delays->clock.nsecsElapsed();
    }
}

// Between two timed strokes: the stroke's undo step goes, and the layer lists hear of the
// emptied history, as of any change of it. What they ask of the event loop for that (a repaint
// of the panel) is done here too, not in the next stroke, which would not meet it in a drag.
void forgetStroke(Page& page) {
    page.form->CurrentContainer->DeleteUndoData(0);
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
}

void BM_HandStrokeThroughThePage(benchmark::State& state) {
    Page page(double(state.range(0)), state.range(1) != 0);
    RepaintCounter counter;
    page.viewport()->installEventFilter(&counter);
    ShowDelays delays;
    // A move is shown by the first repaint after the shape has asked the view for it.
    counter.onPaint = [&page, &delays] { delays.showUpTo(page.hand->ShownMoves()); };
    long long moves = 0;
    strokeThroughPage(page, nullptr);   // the first stroke on the surface makes its buffers
    forgetStroke(page);
    counter.pixels = counter.paints = 0;
    delays.longest = delays.release = delays.strokes = 0;
    delays.waits.clear();
    for (auto _ : state) {
        strokeThroughPage(page, &moves, &delays);
        state.PauseTiming();
        forgetStroke(page);
        state.ResumeTiming();
    }
    state.counters["show_delay_ms_max"] = double(delays.longest) / 1e6;
    state.counters["show_delay_ms_p95"] = delays.percentile95Ms();
    state.counters["release_ms"] =
        double(delays.release) / 1e6 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["repaints_per_stroke"] = double(counter.paints) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    // The 60 Hz frames a stroke lasts: what the repaints are bounded by.
    state.counters["frames_per_stroke"] =
        double(delays.strokes) / 1e6 / (1000.0 / 60.0) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    const QSize vp = page.viewport()->size();
    state.counters["moves"] = double(page.screen.size() - 1);
    state.counters["repainted_px_per_move"] = double(counter.pixels) / double(std::max(1LL, moves));
    state.counters["view_px"] = double(vp.width()) * vp.height();
    state.counters["repaint_share_of_view"] =
        double(counter.pixels) / double(std::max(1LL, moves)) / (double(vp.width()) * vp.height());
    state.counters["repaint_share_of_page"] = double(counter.pixels) / double(std::max(1LL, moves)) /
                                              (double(kPageW) * kPageH * state.range(0) * state.range(0) / 1e4);
}

// The same drag reported faster than the hand thread's pace, as a quick flick: the event
// loop takes each report as it comes, and reports that arrive while the hand thread is
// still busy with the last one are merged (the newest wins), so the engine gets fewer,
// longer pieces.
void BM_HandStrokeThroughThePageQuickDrag(benchmark::State& state) {
    Page page(double(state.range(0)));
    auto stroke = [&] {
        page.send(QEvent::MouseButtonPress, page.screen[0], Qt::LeftButton, Qt::LeftButton);
        for (std::size_t i = 1; i < page.screen.size(); ++i) {
            page.send(QEvent::MouseMove, page.screen[i], Qt::NoButton, Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        page.send(QEvent::MouseButtonRelease, page.screen.back(), Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    };
    stroke();   // the first stroke on the surface makes its buffers
    page.form->CurrentContainer->DeleteUndoData(0);
    RepaintCounter counter;
    page.viewport()->installEventFilter(&counter);
    long long handed = 0;
    for (auto _ : state) {
        stroke();
        handed += page.hand->HandedMoves();
        state.PauseTiming();
        page.form->CurrentContainer->DeleteUndoData(0);
        state.ResumeTiming();
    }
    state.counters["moves"] = double(page.screen.size() - 1);
    state.counters["hand_overs"] = double(handed) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["repaints_per_stroke"] = double(counter.paints) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// The same reports and event-loop passes as BM_HandStrokeThroughThePage, with the button
// held but never pressed on the page, so the page starts no stroke: what the event loop and
// the page's mouse routing cost the user-interface thread before any stroke work.
void BM_HandStrokeEventsOnly(benchmark::State& state) {
    Page page(double(state.range(0)));
    auto hover = [&] {
        for (std::size_t i = 1; i < page.screen.size(); ++i) {
            page.send(QEvent::MouseMove, page.screen[i], Qt::NoButton, Qt::LeftButton);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    };
    hover();
    for (auto _ : state) hover();
    state.counters["moves"] = double(page.screen.size() - 1);
}

// The bench's own share of BM_HandStrokeThroughThePage: the same synthetic reports made and
// sent, and the same event-loop passes per report, to a bare widget of the viewport's size
// in the same window, so no program code runs. The widget takes the reports as the page's
// view does: passed on, each would also go through every widget under it up to the window. Page CPU minus this is what the program
// spends on the drag beyond what a real pointer's events cost the event loop anyway.
// A widget that takes the pointer's events, as the page's view does (a plain widget passes
// them on to the widgets under it, up to the window).
struct TakesThePointer : QWidget {
    using QWidget::QWidget;
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

// The page's drag sent to a bare widget over the view: the same reports and passes of the
// event loop, no program code.
void loopOnlyStroke(const Page& page, TakesThePointer& bare) {
    auto send = [&bare](QEvent::Type type, const QPoint& p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), bare.mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&bare, &e);
    };
    send(QEvent::MouseButtonPress, page.screen[0], Qt::LeftButton, Qt::LeftButton);
    for (std::size_t i = 1; i < page.screen.size(); ++i) {
        send(QEvent::MouseMove, page.screen[i], Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    send(QEvent::MouseButtonRelease, page.screen.back(), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

void loopOnly(benchmark::State& state, bool inWindow) {
    Page page(double(state.range(0)), inWindow);
    TakesThePointer bare(page.form->PaintView);
    bare.setGeometry(page.viewport()->geometry());
    bare.setAttribute(Qt::WA_TransparentForMouseEvents, false);
    loopOnlyStroke(page, bare);
    for (auto _ : state) loopOnlyStroke(page, bare);
    state.counters["moves"] = double(page.screen.size() - 1);
}

void BM_HandStrokeLoopOnly(benchmark::State& state) { loopOnly(state, false); }

// The same in the main window, beside BM_HandStrokeThroughThePage/N/1: the window's own
// event sources make each pass of its event loop dearer than a bare book's, whether or not
// the page is dragged, so the page's cost of the drag there is ThroughThePage/N/1 minus this.
void BM_HandStrokeLoopOnlyInWindow(benchmark::State& state) { loopOnly(state, true); }

// The page's drag painted by calling the engine's hand tool with the same layer points.
void engineStroke(const Page& page) {
    kreHandMouseDown(0, page.layer[0].X, page.layer[0].Y);
    for (std::size_t i = 1; i < page.layer.size(); ++i) kreHandMouseMove(0, page.layer[i].X, page.layer[i].Y);
    kreHandMouseUp(0, page.layer.back().X, page.layer.back().Y);
}

void BM_HandStrokeEngineDirect(benchmark::State& state) {
    Page page(double(state.range(0)));
    engineStroke(page);   // the first stroke on the surface makes its buffers
    for (auto _ : state) engineStroke(page);
    state.counters["moves"] = double(page.layer.size() - 1);
}

// The three figures of the drag's share in the main window, taken stroke by stroke in turn
// in one window: the page's drag (as BM_HandStrokeThroughThePage/N/1), the same reports to a
// bare widget (as BM_HandStrokeLoopOnlyInWindow/N) and the engine's stroke alone (as
// BM_HandStrokeEngineDirect/N, on the same page's surface). Measured separately, seconds
// apart, the three meet different loads of the machine (other programs' memory traffic
// slows the engine's stroke by up to half again from one second to the next), so their
// ratio swings between runs; side by side in each round they meet the same. The time is the
// page's stroke; ui_over_engine is (page - loop) / engine over all rounds. The order of the
// three turns each round, so that none always follows the same one.
void BM_HandStrokeDragShare(benchmark::State& state) {
    Page page(double(state.range(0)), true);
    TakesThePointer bare(page.form->PaintView);
    bare.setGeometry(page.viewport()->geometry());
    bare.setAttribute(Qt::WA_TransparentForMouseEvents, false);
    bare.hide();
    // The bare widget covers the view only for its own strokes; showing and hiding it
    // repaints the view, outside the timed strokes.
    auto cover = [&bare](bool on) {
        bare.setVisible(on);
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    };
    QElapsedTimer clock;
    qint64 pageNs = 0, loopNs = 0, engineNs = 0;
    auto timePage = [&] {
        clock.start();
        strokeThroughPage(page, nullptr);
        const qint64 t = clock.nsecsElapsed();
        forgetStroke(page);
        return t;
    };
    auto timeLoop = [&] {
        cover(true);
        clock.start();
        loopOnlyStroke(page, bare);
        const qint64 t = clock.nsecsElapsed();
        cover(false);
        return t;
    };
    auto timeEngine = [&] {
        clock.start();
        engineStroke(page);
        return clock.nsecsElapsed();
    };
    // The first of each makes its buffers.
    timePage();
    timeLoop();
    timeEngine();
    long long round = 0;
    for (auto _ : state) {
        qint64 p = 0;
        for (int k = 0; k < 3; ++k) {
            switch ((round + k) % 3) {
            case 0: p = timePage(); break;
            case 1: loopNs += timeLoop(); break;
            default: engineNs += timeEngine(); break;
            }
        }
        ++round;
        pageNs += p;
        state.SetIterationTime(double(p) / 1e9);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["page_ms"] = double(pageNs) / 1e6 / n;
    state.counters["loop_ms"] = double(loopNs) / 1e6 / n;
    state.counters["engine_ms"] = double(engineNs) / 1e6 / n;
    state.counters["ui_over_engine"] = double(pageNs - loopNs) / double(std::max<qint64>(1, engineNs));
    state.counters["moves"] = double(page.screen.size() - 1);
}

// What the status bar costs the user-interface thread each time it shows the pointer during
// a drag (once a frame): the window's own path (/0: the page's report on the bus, the labels'
// new texts and the repaint of the bar) beside plain rich-text labels in the same places given
// the same texts directly and laid out as they are set, so that each paints once (/1: the
// bar's labels before they painted from documents of their own). Both serve the event loop
// until the bar has painted.
void BM_StatusBarShowsThePointer(benchmark::State& state) {
    Page page(100.0, true);
    TfrmQuillmoor& w = *page.window;
    QLabel* position = w.htmlMousePos;
    QLabel* colour = w.htmlMouseColor;
    if (state.range(0) == 1) {
        // Plain labels over the window's own, which are hidden.
        for (QLabel** l : {&position, &colour}) {
            auto* plain = new QLabel((*l)->parentWidget());
            plain->setGeometry((*l)->geometry());
            plain->setTextFormat(Qt::RichText);
            (*l)->hide();
            plain->show();
            *l = plain;
        }
    }
    structPaintData d;
    d.ButtonDown = 1;
    d.PressX = 100;
    d.PressY = 300;
    d.Color = 0x2040C0;
    int i = 0;
    auto show = [&] {
        ++i;
        d.X = 100 + i % 2000;
        d.Y = 300 + i % 150;
        if (state.range(0) == 0) {
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MOUSE_MOVE_DATA, &d);
        } else {
            w.shapeMouseColor->SetBrush(ElevatorShape::Brush{d.Color, Qt::SolidPattern});
            const QString colourText = colour->text(), positionText = position->text();
            colour->setText(QStringLiteral("<B><FONT color =\"#FF0000\"> %1<B><FONT color =\"#008000\"> %2"
                                           "<B><FONT color =\"#0000FF\"> %3</FONT></B>")
                                .arg(GetRValue(d.Color))
                                .arg(GetGValue(d.Color))
                                .arg(GetBValue(d.Color)));
            position->setText(QStringLiteral("<B>Xd:</B> %1 <B>X:</B> %2<BR><B>Yd:</B> %3 <B>Y:</B> %4")
                                  .arg(d.PressX)
                                  .arg(d.X)
                                  .arg(d.PressY)
                                  .arg(d.Y));
            // Laid out at the width it paints at, a new text paints once.
            if (colour->text() != colourText) (void)colour->heightForWidth(colour->contentsRect().width());
            if (position->text() != positionText) (void)position->heightForWidth(position->contentsRect().width());
        }
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    };
    for (int k = 0; k < 10; ++k) show();
    for (auto _ : state) show();
}

} // namespace

BENCHMARK(BM_StatusBarShowsThePointer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_HandStrokeLoopOnly)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HandStrokeLoopOnlyInWindow)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HandStrokeEventsOnly)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HandStrokeEngineDirect)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// The second argument: 1 for the page in the main window, whose status bar follows the pointer.
BENCHMARK(BM_HandStrokeThroughThePage)->Args({50, 0})->Args({100, 0})->Args({50, 1})->Args({100, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_HandStrokeDragShare)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_HandStrokeThroughThePageQuickDrag)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kreInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
