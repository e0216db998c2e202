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
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScrollBar>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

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

// The processor time of every thread of the process, in seconds.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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

// While one lives, the thread pool has one thread: the view's work stays on the calling
// thread, and QPainter's smooth drawImage, which shares its spans out over the pool, runs
// them on that one pool thread while the caller waits.
struct OneThread {
    const int before = QThreadPool::globalInstance()->maxThreadCount();
    OneThread() { QThreadPool::globalInstance()->setMaxThreadCount(1); }
    ~OneThread() { QThreadPool::globalInstance()->setMaxThreadCount(before); }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Runs the reference and then change() and a paint of the whole client area, each
// iteration; the time is ours. With alone, both run a second time with one thread each
// (OneThread), for the counters alone_ms, alone_ref_ms and alone_ratio, and the processors
// each side kept busy meanwhile (alone_cores, alone_ref_cores: 1 when the work stayed on
// one thread, besides what the rest of the process did). The counters take
// each side's median over the iterations, so that one slowed by other work on the machine
// moves them little. Returns ours in milliseconds, the median.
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
    std::vector<double> ours, theirs, single, singleTheirs;
    double singleCpu = 0, singleWall = 0, singleTheirsCpu = 0, singleTheirsWall = 0;
    for (auto _ : state) {
        theirs.push_back(seconds([&] { drawReference(page, screen); }));
        const double t = seconds(paint);
        ours.push_back(t);
        state.SetIterationTime(t);
        if (alone) {
            const OneThread one;
            double cpu = processSeconds();
            singleTheirs.push_back(seconds([&] { drawReference(page, screen); }));
            singleTheirsCpu += processSeconds() - cpu;
            singleTheirsWall += singleTheirs.back();
            cpu = processSeconds();
            single.push_back(seconds(paint));
            singleCpu += processSeconds() - cpu;
            singleWall += single.back();
        }
    }
    const double o = median(ours), r = median(theirs);
    state.counters["ref_ms"] = r * 1000;
    state.counters["ratio"] = r > 0 ? o / r : 0;
    if (alone) {
        const double so = median(single), sr = median(singleTheirs);
        state.counters["alone_ms"] = so * 1000;
        state.counters["alone_ref_ms"] = sr * 1000;
        state.counters["alone_ratio"] = sr > 0 ? so / sr : 0;
        state.counters["alone_cores"] = singleWall > 0 ? singleCpu / singleWall : 0;
        state.counters["alone_ref_cores"] = singleTheirsWall > 0 ? singleTheirsCpu / singleTheirsWall : 0;
    }
    return o * 1000;
}

std::string zoomLabel(int zoom) { return zoom == 0 ? std::string("fit") : std::to_string(zoom) + "%"; }

// A full redraw with the picture unchanged (the window shown again, the zoom set): every
// client pixel composed again. Args: zoom (0 fit), layers. Prints alone_ratio too.
void BM_PageFullRedraw(benchmark::State& state) {
    Page& page = Page::get(int(state.range(1)));
    if (page.view) page.zoomTo(int(state.range(0)));
    besideReference(state, page, [&] { page.view->SetZoomOutFilter(page.view->ZoomOutFilter()); }, true);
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
// filter in force, then the whole client area painted. Prints alone_ratio too.
void BM_PageStrokePieceAtFit(benchmark::State& state) {
    Page& page = Page::get(int(state.range(0)));
    if (page.view) page.zoomTo(0);
    const TRect piece(2600, 1900, 2856, 2156);
    besideReference(state, page, [&] { page.view->UpdateRect(piece); }, true);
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

// Processor time (clock ticks) of a process and of every process below it, those that have
// ended included (their time is added to their parent's when it reaps them).
long long treeTicks(qint64 root) {
    // pid -> (parent, ticks) of every process; the fields after the command's closing ")".
    QHash<qint64, QPair<qint64, long long>> all;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number) continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = f.readAll();
        const int close = text.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // state ppid ... utime(14) stime(15) cutime(16) cstime(17), counted from the pid as 1.
        if (fields.size() < 15) continue;
        const long long ticks = fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong() +
                                fields[14].toLongLong();
        all.insert(pid, {fields[1].toLongLong(), ticks});
    }
    long long total = 0;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        qint64 at = it.key();
        for (int depth = 0; depth < 64 && at > 1; ++depth) {
            if (at == root) {
                total += it.value().second;
                break;
            }
            at = all.value(at, {0, 0}).first;
        }
    }
    return total;
}

// Whether a window whose title matches `title` (a regular expression) is on the display.
bool windowShown(const QString& title) {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
    if (!search.waitForFinished(10000)) return false;
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

// The resident memory (VmRSS, MiB) of a process once it has settled: read every quarter of
// a second until, for five seconds, it has moved less than 512 KiB and the process with
// every process it started has used less than a tenth of a processor. A program that waits
// on other processes while it starts (GIMP on its plug-ins, for a minute and more on a first
// start) can hold still long before it has read the file: with `readyTitle`, the five
// seconds count only once a window whose title matches it is shown. At most five minutes;
// 0 when the process ended first.
double settledResidentMiB(qint64 pid, const QString& readyTitle) {
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    const double tickSeconds = 1.0 / double(sysconf(_SC_CLK_TCK));
    QElapsedTimer clock;
    clock.start();
    bool ready = readyTitle.isEmpty();
    double last = -1, steadySince = 0, lastLook = -1000;
    long long ticksSince = 0;
    while (clock.elapsed() < 300000) {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        double kib = -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) kib = line.mid(6).trimmed().split(' ').value(0).toDouble();
        if (kib < 0) return 0;
        const double now = double(clock.elapsed());
        if (!ready && now - lastLook >= 1000) {
            lastLook = now;
            ready = windowShown(readyTitle);
        }
        const long long ticks = treeTicks(pid);
        const double busy = double(ticks - ticksSince) * tickSeconds * 1000.0;   // ms of processor time
        if (!ready || last < 0 || std::abs(kib - last) >= 512 || busy > 0.1 * (now - steadySince) + 50) {
            last = kib;
            steadySince = now;
            ticksSince = ticks;
        } else if (now - steadySince >= 5000) {
            return last / 1024.0;
        }
        QThread::msleep(250);
    }
    return last / 1024.0;
}

// Starts program with the file, measures it settled, and ends it.
double residentOfProgram(const QString& program, const QStringList& arguments, const QString& readyTitle = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // the same display as the other program
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return 0;
    const double mib = settledResidentMiB(process.processId(), readyTitle);
    process.kill();
    process.waitForFinished(10000);
    return mib;
}

// The program with a 6000 x 4000 JPEG open (the page shown at fit, as it opens), beside
// GIMP started on the same file, each measured once it has settled, one after the other
// on the same X display; GIMP counts as started once its window of the picture (titled with
// the file's name and size) is shown. Needs an X display (run it under xvfb-run), gimp and
// xdotool on the path.
// counters: program_MiB, gimp_MiB and ratio (the program's over GIMP's).
void BM_ProgramResidentAgainstGimp(benchmark::State& state) {
    const QString gimp = QStandardPaths::findExecutable(QStringLiteral("gimp"));
    const QString quillmoor = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillmoor"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || gimp.isEmpty() || !QFile::exists(quillmoor) ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        state.SkipWithError("needs an X display (xvfb-run), gimp and xdotool on the path and quillmoor beside the bench");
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
        theirs = residentOfProgram(gimp, {QStringLiteral("-n"), file}, QStringLiteral("photo.*%1x%2").arg(W).arg(H));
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
