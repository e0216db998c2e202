// The page's view (TfrmPaint's, with the settings a painter gets: the zoom-out filter, the
// photo-like backdrop) showing a 6000 x 4000 photo, alone or under two layers, beside
// QPainter::drawImage with smooth transformation of the same picture flattened, drawn where
// the view shows it. Each iteration runs the reference and the case one after the other, so
// that both see the same load; the time shown is the case's, the counter `ratio` its time
// over the reference's (ref_ms).
#include "../ResidentMemory.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEParallel.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

constexpr int W = 6000, H = 4000;

// A photo-like picture: a gradient with soft coloured blobs and fine stripes.
QImage photoImage() {
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, W, H);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(0.5, Qt::yellow);
    g.setColorAt(1, Qt::darkRed);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 200; ++i) {
        p.setBrush(QColor::fromHsv(i * 7 % 360, 200, 220));
        p.drawEllipse(QPoint(i * 29 % W, i * 53 % H), 150, 90);
    }
    p.setPen(QColor(20, 20, 20));
    for (int x = 0; x < W; x += 7) p.drawLine(x, 0, x + 400, H);
    p.end();
    return image;
}

TIEBitmap photo() {
    TIEBitmap b;
    b.AssignImage(photoImage());
    return b;
}

// A paint layer: transparent but for round blobs (about a tenth of it).
TIEBitmap paintLayer(int seed) {
    TIEBitmap b(W, H);
    for (int y = 0; y < H; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < W; ++x, p += 3) {
            p[0] = std::uint8_t(x * 3 + seed);
            p[1] = std::uint8_t(y * 2 + seed * 5);
            p[2] = std::uint8_t(seed * 11);
        }
    }
    TIEBitmap* a = b.AlphaChannel();
    for (int y = 0; y < H; ++y) std::memset(a->ScanLine(y), 0, std::size_t(W));
    std::uint32_t s = 12345u + 977u * std::uint32_t(seed);
    auto next = [&s] { s = s * 1664525u + 1013904223u; return s >> 8; };
    for (int cy = 0; cy < H; cy += 260)
        for (int cx = 0; cx < W; cx += 260) {
            const int r = 30 + int(next() % 31), x0 = cx + int(next() % 120), y0 = cy + int(next() % 120);
            for (int y = std::max(0, y0 - r); y < std::min(H, y0 + r); ++y) {
                std::uint8_t* row = a->ScanLine(y);
                for (int x = std::max(0, x0 - r); x < std::min(W, x0 + r); ++x)
                    if ((x - x0) * (x - x0) + (y - y0) * (y - y0) < r * r) row[x] = 255;
            }
        }
    return b;
}

struct Page {
    std::unique_ptr<TPaintBook> book;
    TfrmPaint* form = nullptr;
    TImageEnView* view = nullptr;
    QImage flattened;
    int layers = 0;
    explicit Page(int layerCount) : layers(layerCount) {
        book = std::make_unique<TPaintBook>();
        book->resize(1600, 1000);
        book->show();
        TIEBitmap picture = photo();
        form = book->AddImage(&picture);
        if (!form) return;
        view = form->PaintView;
        for (int k = 1; k < layerCount; ++k) {
            const int i = view->LayersAdd(paintLayer(k));
            if (k == 1) view->Layers(i)->Opacity = 0.7;
            if (k == 2) view->Layers(i)->Operation = ielMul;
        }
        view->SetLayersCurrent(0);
        view->Update();
        TIEBitmap merged;
        view->DrawLayersTo(merged);
        flattened = merged.CopyToQImage().convertToFormat(QImage::Format_RGB32);
    }
    // Kept until the next page is wanted, and the last one past the end: its widgets must
    // not outlive the application object.
    static Page& get(int layerCount) {
        static Page* page = nullptr;
        if (!page || page->layers != layerCount) {
            delete page;
            page = new Page(layerCount);
        }
        return *page;
    }
    // 0 is fit; else a zoom in percent, the view on the middle of the picture.
    void zoomTo(int zoom) {
        if (zoom == 0) view->Fit(false);
        else {
            view->SetZoom(zoom);
            view->SetViewXY(int(W * zoom / 200.0) - view->viewport()->width() / 2,
                            int(H * zoom / 200.0) - view->viewport()->height() / 2);
        }
    }
};

QImage& target(QSize size) {
    static QImage t;
    if (t.size() != size) t = QImage(size, QImage::Format_ARGB32_Premultiplied);
    return t;
}

double seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reference: the flattened picture's visible part drawn smoothly where the view shows it.
void drawReference(Page& page, QImage& screen) {
    TImageEnView& v = *page.view;
    const TRect vis = v.VisibleBitmapRect();
    const QRectF client(QPointF(v.XBmp2Scr(vis.Left), v.YBmp2Scr(vis.Top)),
                        QPointF(v.XBmp2Scr(vis.Right), v.YBmp2Scr(vis.Bottom)));
    QPainter p(&screen);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(client, page.flattened, QRectF(vis.Left, vis.Top, vis.Width(), vis.Height()));
}

// Runs the reference and then change() and a paint of the whole client area, each
// iteration; the time is ours. With alone, ours runs a second time with its work kept on
// this thread (the reference uses one), for the counters alone_ms and alone_ratio.
// Returns ours in milliseconds, the mean over the iterations.
double besideReference(benchmark::State& state, Page& page, const std::function<void()>& change, bool alone = false) {
    if (!page.view) {
        state.SkipWithError("the page did not open");
        return 0;
    }
    QImage& screen = target(page.view->viewport()->size());
    const QRect all(QPoint(0, 0), screen.size());
    { QPainter p(&screen); page.view->PaintTo(p, all); }
    auto paint = [&] {
        change();
        QPainter p(&screen);
        page.view->PaintTo(p, all);
    };
    double ours = 0, theirs = 0, single = 0;
    for (auto _ : state) {
        theirs += seconds([&] { drawReference(page, screen); });
        const double t = seconds(paint);
        ours += t;
        state.SetIterationTime(t);
        if (alone) {
            const TIEParallel::KeepSmallWorkHere here(1LL << 40);
            single += seconds(paint);
        }
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ref_ms"] = theirs * 1000 / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    if (alone) {
        state.counters["alone_ms"] = single * 1000 / n;
        state.counters["alone_ratio"] = theirs > 0 ? single / theirs : 0;
    }
    return ours * 1000 / n;
}

std::string zoomLabel(int zoom) { return zoom == 0 ? std::string("fit") : std::to_string(zoom) + "%"; }

// A full redraw with the picture unchanged (the window shown again, the zoom set): every
// client pixel composed again. Args: zoom (0 fit), layers.
void BM_PageFullRedraw(benchmark::State& state) {
    Page& page = Page::get(int(state.range(1)));
    if (page.view) page.zoomTo(int(state.range(0)));
    besideReference(state, page, [&] { page.view->SetZoomOutFilter(page.view->ZoomOutFilter()); });
    state.SetLabel(zoomLabel(int(state.range(0))) + ", " + std::to_string(state.range(1)) + " layer(s)");
}

// The picture changed everywhere (the top layer's transparency moved a little), then the
// frame composed: at fit the reduced copies are all made again; at 100 % the recompose.
void BM_PageRedrawAfterChange(benchmark::State& state) {
    Page& page = Page::get(int(state.range(1)));
    if (page.view) page.zoomTo(int(state.range(0)));
    TIELayer* top = page.view ? page.view->Layers(page.view->LayersCount() - 1) : nullptr;
    bool flip = false;
    besideReference(state, page, [&] {
        top->Transparency = flip ? 255 : 254;
        flip = !flip;
        page.view->Refresh();
    }, true);
    if (top) top->Transparency = 255;
    if (page.view) page.view->Refresh();
    state.SetLabel(zoomLabel(int(state.range(0))) + ", " + std::to_string(state.range(1)) + " layer(s)");
}

// A piece of a stroke (256 x 256 picture pixels) told through UpdateRect at fit with the
// filter in force, then the whole client area painted.
void BM_PageStrokePieceAtFit(benchmark::State& state) {
    Page& page = Page::get(int(state.range(0)));
    if (page.view) page.zoomTo(0);
    const TRect piece(2600, 1900, 2856, 2156);
    besideReference(state, page, [&] { page.view->UpdateRect(piece); });
    state.SetLabel("fit, " + std::to_string(state.range(0)) + " layer(s), 256 px piece");
}

// Panning, as a drag with the hand does it: the view moved by 40 client pixels (a step of
// a painter's drag between two frames) along its longer way to scroll, back at either end,
// and the whole client area painted. Args: zoom (25 or 50 %: the picture is larger than the
// window there; at fit it lies whole in the window and does not move), layers. Counters
// besides the reference's: fps, and frame_budget, the frame's time over a 60 Hz frame
// (16.7 ms; at most 1 keeps 60 frames a second).
void BM_PagePan(benchmark::State& state) {
    Page& page = Page::get(int(state.range(1)));
    if (page.view) page.zoomTo(int(state.range(0)));
    TImageEnView* v = page.view;
    const bool across = v && v->horizontalScrollBar()->maximum() >= v->verticalScrollBar()->maximum();
    const QScrollBar* bar = v ? (across ? v->horizontalScrollBar() : v->verticalScrollBar()) : nullptr;
    if (v && bar->maximum() < 40) {
        state.SkipWithError("the view does not scroll at this zoom");
        return;
    }
    constexpr int Step = 40;
    int way = Step;
    const double ms = besideReference(state, page, [&] {
        const int at = bar->value();
        if (at + way > bar->maximum() || at + way < 0) way = -way;
        if (across) v->SetViewXY(at + way, v->verticalScrollBar()->value());
        else v->SetViewXY(v->horizontalScrollBar()->value(), at + way);
    }, true);
    if (ms > 0) {
        state.counters["fps"] = 1000.0 / ms;
        state.counters["frame_budget"] = ms / (1000.0 / 60.0);
    }
    state.SetLabel(zoomLabel(int(state.range(0))) + ", " + std::to_string(state.range(1)) + " layer(s), " +
                   (across ? "across" : "down"));
}

// Resident memory an opened page adds (the photo as the page, shown at fit), in bytes a
// picture pixel. Run it on its own (--benchmark_filter=Resident): the other cases keep their
// own pages and references in memory.
void BM_PageResidentBytesPerPixel(benchmark::State& state) {
    double perPixel = 0, mib = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        {
            TPaintBook book;
            book.resize(1600, 1000);
            book.show();
            TIEBitmap picture = photo();
            TfrmPaint* form = book.AddImage(&picture);
            picture = TIEBitmap();
            if (!form) {
                state.SkipWithError("the page did not open");
                return;
            }
            form->PaintView->Fit(false);
            QImage& screen = target(form->PaintView->viewport()->size());
            QPainter p(&screen);
            form->PaintView->PaintTo(p, QRect(QPoint(0, 0), screen.size()));
            p.end();
            const double after = residentMiB();
            mib = after - before;
            perPixel = mib * 1024.0 * 1024.0 / (double(W) * H);
            state.PauseTiming();
            book.FreeAllPages();
            state.ResumeTiming();
        }
    }
    state.counters["added_MiB"] = mib;
    state.counters["bytes_per_pixel"] = perPixel;
}

// The resident memory (VmRSS, MiB) of a process once it has settled: read every quarter of
// a second until it has moved less than 512 KiB for three seconds (at most two minutes);
// 0 when the process ended first.
double settledResidentMiB(qint64 pid) {
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    QElapsedTimer clock;
    clock.start();
    double last = -1, steadySince = 0;
    while (clock.elapsed() < 120000) {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        double kib = -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) kib = line.mid(6).trimmed().split(' ').value(0).toDouble();
        if (kib < 0) return 0;
        const double now = double(clock.elapsed());
        if (last < 0 || std::abs(kib - last) >= 512) {
            last = kib;
            steadySince = now;
        } else if (now - steadySince >= 3000) {
            return last / 1024.0;
        }
        QThread::msleep(250);
    }
    return last / 1024.0;
}

// Starts program with the file, measures it settled, and ends it.
double residentOfProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // the same display as the other program
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return 0;
    const double mib = settledResidentMiB(process.processId());
    process.kill();
    process.waitForFinished(10000);
    return mib;
}

// The program with a 6000 x 4000 JPEG open (the page shown at fit, as it opens), beside
// GIMP started on the same file, each measured once it has settled, one after the other
// on the same X display. Needs an X display (run it under xvfb-run) and gimp on the path.
// counters: program_MiB, gimp_MiB and ratio (the program's over GIMP's).
void BM_ProgramResidentAgainstGimp(benchmark::State& state) {
    const QString gimp = QStandardPaths::findExecutable(QStringLiteral("gimp"));
    const QString quillmoor = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillmoor"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || gimp.isEmpty() || !QFile::exists(quillmoor)) {
        state.SkipWithError("needs an X display (xvfb-run), gimp on the path and quillmoor beside the bench");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    if (!photoImage().save(file, "JPEG", 90)) {
        state.SkipWithError("the photo was not written");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours = residentOfProgram(quillmoor, {file});
        theirs = residentOfProgram(gimp, {QStringLiteral("-n"), file});
    }
    if (ours <= 0 || theirs <= 0) {
        state.SkipWithError("a program ended before it settled");
        return;
    }
    state.counters["program_MiB"] = ours;
    state.counters["gimp_MiB"] = theirs;
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK(BM_PageResidentBytesPerPixel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProgramResidentAgainstGimp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PageFullRedraw)
    ->ArgsProduct({{0, 25, 50, 100, 200}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);
BENCHMARK(BM_PageRedrawAfterChange)
    ->ArgsProduct({{0, 100}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);
BENCHMARK(BM_PagePan)
    ->ArgsProduct({{25, 50}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);
BENCHMARK(BM_PageStrokePieceAtFit)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
