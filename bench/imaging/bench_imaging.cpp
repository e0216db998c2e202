// The view's repaint of a large layered page against one pre-flattened QImage drawn by
// QPainter, and loading a 24-megapixel JPEG into a TIEBitmap against QImageReader alone.
// Read the cases as pairs: ours first, the reference after it (BM_ViewLayerChange runs its
// reference itself, in the same run, and prints the ratio).
#include "imaging/TIEFrameBlender.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnView.h"

#include <QApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int PageW = 6000, PageH = 4000;
constexpr int ClientW = 1600, ClientH = 1000;

TIEBitmap pattern(int w, int h, int seed) {
    TIEBitmap b(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = std::uint8_t(x * 7 + seed);
            p[1] = std::uint8_t(y * 5 + seed * 3);
            p[2] = std::uint8_t((x ^ y) + seed);
        }
    }
    return b;
}

// The page: a background and two full-size layers, one at 50 % opacity, one multiplied.
struct Page {
    std::unique_ptr<TImageEnView> view;
    QImage flattened;
    Page() {
        view = std::make_unique<TImageEnView>();
        view->SetScrollBars(false);
        view->resize(ClientW, ClientH);
        view->show();
        *view->IEBitmap() = pattern(PageW, PageH, 1);
        const int a = view->LayersAdd(pattern(PageW, PageH, 50));
        view->Layers(a)->Opacity = 0.5;
        const int b = view->LayersAdd(pattern(PageW, PageH, 90));
        view->Layers(b)->Operation = ielMul;
        view->Update();
        TIEBitmap merged;
        view->DrawLayersTo(merged);
        flattened = merged.CopyToQImage().convertToFormat(QImage::Format_RGB32);
    }
    static std::unique_ptr<Page>& instance() {
        static std::unique_ptr<Page> page;
        return page;
    }
    static Page& get() {
        if (!instance()) instance() = std::make_unique<Page>();
        return *instance();
    }
};

// A painter's page: a photo under three paint layers that are transparent but for some
// round blobs of paint (about a tenth of each layer), one of them at 70 % opacity and one
// multiplied, and the same page flattened for the reference. Layer 1 is a copy of the photo
// (as kept to retouch it), hidden unless a bench shows it; it changes no pixel.
struct PaintedPage {
    std::unique_ptr<TImageEnView> view;
    QImage flattened;
    PaintedPage() {
        view = std::make_unique<TImageEnView>();
        view->SetScrollBars(false);
        view->resize(ClientW, ClientH);
        view->show();
        *view->IEBitmap() = pattern(PageW, PageH, 1);
        for (int k = 0; k < 3; ++k) {
            TIEBitmap b = pattern(PageW, PageH, 40 + 30 * k);
            TIEBitmap* a = b.AlphaChannel();
            for (int y = 0; y < PageH; ++y) std::memset(a->ScanLine(y), 0, std::size_t(PageW));
            // Blobs 60 to 120 px across on a loose grid, shifted per layer.
            std::uint32_t seed = 12345u + 977u * std::uint32_t(k);
            auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
            for (int cy = 0; cy < PageH; cy += 260)
                for (int cx = 0; cx < PageW; cx += 260) {
                    const int r = 30 + int(next() % 31), x0 = cx + int(next() % 120), y0 = cy + int(next() % 120);
                    for (int y = std::max(0, y0 - r); y < std::min(PageH, y0 + r); ++y) {
                        std::uint8_t* row = a->ScanLine(y);
                        for (int x = std::max(0, x0 - r); x < std::min(PageW, x0 + r); ++x)
                            if ((x - x0) * (x - x0) + (y - y0) * (y - y0) < r * r) row[x] = 255;
                    }
                }
            const int i = view->LayersAdd(std::move(b));
            if (k == 1) view->Layers(i)->Opacity = 0.7;
            if (k == 2) view->Layers(i)->Operation = ielMul;
        }
        const TIEBitmap copy = pattern(PageW, PageH, 1);
        view->LayersInsert(1, &copy);
        view->Layers(1)->Visible = false;
        view->Update();
        TIEBitmap merged;
        view->DrawLayersTo(merged);
        flattened = merged.CopyToQImage().convertToFormat(QImage::Format_RGB32);
    }
    static std::unique_ptr<PaintedPage>& instance() {
        static std::unique_ptr<PaintedPage> page;
        return page;
    }
    static PaintedPage& get() {
        if (!instance()) instance() = std::make_unique<PaintedPage>();
        return *instance();
    }
};

// CPU time of the whole process (the pool threads too), in milliseconds.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Reports the process's CPU time per iteration (all threads) as the counter "all_cpu_ms":
// the view shares its work out over the thread pool, which the CPU column does not see.
struct AllThreadsCpu {
    benchmark::State& state;
    double start = processCpuMs();
    explicit AllThreadsCpu(benchmark::State& s) : state(s) {}
    ~AllThreadsCpu() {
        if (state.iterations() > 0)
            state.counters["all_cpu_ms"] = (processCpuMs() - start) / double(state.iterations());
    }
};

QImage& target() {
    static QImage t(ClientW, ClientH, QImage::Format_ARGB32_Premultiplied);
    return t;
}

// The flattened page drawn where the view shows it (plain drawImage, as BM_QPainterDrawFlattened).
void drawFlattened(const QImage& flattened, bool fit) {
    const double z = std::min(double(ClientW) / PageW, double(ClientH) / PageH);
    QPainter p(&target());
    if (fit) p.drawImage(QRect(0, 0, int(PageW * z), int(PageH * z)), flattened);
    else p.drawImage(QPoint(0, 0), flattened, QRect(2000, 1500, ClientW, ClientH));
}

double seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Each iteration runs the reference and then ours, so that both meet the same load, and then
// both again with the thread pool held to one thread (the view's work then stays on the
// calling thread, and QPainter's spans go to that one pool thread while the caller waits).
// The time is ours; the counters, each side's median over the iterations: ref_ms and ratio
// (ours over the reference, each with its threads), alone_ms, alone_ref_ms and alone_ratio
// (one thread each).
void besideReference(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& reference) {
    std::vector<double> o, r, so, sr;
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    for (auto _ : state) {
        r.push_back(seconds(reference));
        o.push_back(seconds(ours));
        state.SetIterationTime(o.back());
        pool.setMaxThreadCount(1);
        sr.push_back(seconds(reference));
        so.push_back(seconds(ours));
        pool.setMaxThreadCount(threads);
    }
    const double mo = median(o), mr = median(r), mso = median(so), msr = median(sr);
    state.counters["ref_ms"] = mr * 1e3;
    state.counters["ratio"] = mr > 0 ? mo / mr : 0;
    state.counters["alone_ms"] = mso * 1e3;
    state.counters["alone_ref_ms"] = msr * 1e3;
    state.counters["alone_ratio"] = msr > 0 ? mso / msr : 0;
}

void BM_ViewRepaint(benchmark::State& state) {
    Page& page = Page::get();
    const bool fit = state.range(0) == 0;
    if (fit) page.view->Fit();
    else { page.view->SetZoom(100); page.view->SetViewXY(2000, 1500); }
    for (auto _ : state) {
        QPainter p(&target());
        page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
    }
    state.SetLabel(fit ? "fit" : "100%");
}

// The same after a change: the opacity of the half-transparent layer moves a little, so
// the whole client area is composed again from the three layers, then painted. Arg 2 is
// 100 % with the frame kernels a processor without AVX-512 has.
void BM_ViewRecompose(benchmark::State& state) {
    Page& page = Page::get();
    const bool fit = state.range(0) == 0;
    if (fit) page.view->Fit();
    else { page.view->SetZoom(100); page.view->SetViewXY(2000, 1500); }
    const bool narrower = state.range(0) == 2;
    TIEFrameBlender::UseWidestKernels(!narrower);
    bool flip = false;
    {
        AllThreadsCpu cpu(state);
        for (auto _ : state) {
            page.view->Layers(1)->Opacity = flip ? 0.5 : 0.52;
            flip = !flip;
            page.view->Refresh();
            QPainter p(&target());
            page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
        }
    }
    TIEFrameBlender::UseWidestKernels(true);
    page.view->Layers(1)->Opacity = 0.5;
    page.view->Refresh();
    state.SetLabel(fit ? "fit" : narrower ? "100%, AVX2 kernels" : "100%");
}

// The same change told to the view as a change of layers from the changed one up (what
// the layers panel does): the layers under it come from the frame kept under them. Arg 1
// is the layer changed (1: the half-transparent middle one, 2: the multiplied top one).
// Beside it in the same run, the flattened page drawn where the view shows it.
void BM_ViewLayerChange(benchmark::State& state) {
    Page& page = Page::get();
    const bool fit = state.range(0) == 0;
    const int layer = int(state.range(1));
    if (fit) page.view->Fit();
    else { page.view->SetZoom(100); page.view->SetViewXY(2000, 1500); }
    const double was = page.view->Layers(layer)->Opacity;
    bool flip = false;
    besideReference(
        state,
        [&] {
            page.view->Layers(layer)->Opacity = flip ? was : was - 0.02;
            flip = !flip;
            page.view->RefreshLayers(layer);
            QPainter p(&target());
            page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
        },
        [&] { drawFlattened(page.flattened, fit); });
    page.view->Layers(layer)->Opacity = was;
    page.view->Refresh();
    state.SetLabel(std::string(fit ? "fit" : "100%") + ", layer " + std::to_string(layer));
}

// Changes that go to the middle and the top layer by turns (a painter trying one layer's
// opacity, then the other's): each change finds the frame kept under the other layer, so
// the frame under the changed one is kept anew on the way, every time at fit and every
// other time at 100 %.
void BM_ViewLayerChangeByTurns(benchmark::State& state) {
    Page& page = Page::get();
    const bool fit = state.range(0) == 0;
    if (fit) page.view->Fit();
    else { page.view->SetZoom(100); page.view->SetViewXY(2000, 1500); }
    const double was1 = page.view->Layers(1)->Opacity, was2 = page.view->Layers(2)->Opacity;
    int turn = 0;
    {
        AllThreadsCpu cpu(state);
        for (auto _ : state) {
            const int layer = 1 + (turn & 1);
            const double was = layer == 1 ? was1 : was2;
            page.view->Layers(layer)->Opacity = (turn & 2) ? was : was - 0.02;
            ++turn;
            page.view->RefreshLayers(layer);
            QPainter p(&target());
            page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
        }
    }
    page.view->Layers(1)->Opacity = was1;
    page.view->Layers(2)->Opacity = was2;
    page.view->Refresh();
    state.SetLabel(fit ? "fit, layers 1 and 2 by turns" : "100%, layers 1 and 2 by turns");
}

// A wheel step of scrolling at 100 %: the frame moves and only the 48 rows that come into
// view are composed, then the client area is painted. The reference draws the flattened
// page at the same scroll.
void BM_ViewScrollRepaint(benchmark::State& state) {
    Page& page = Page::get();
    page.view->SetZoom(100);
    page.view->SetViewXY(2000, 1500);
    { QPainter p(&target()); page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH)); }
    bool down = false;
    for (auto _ : state) {
        down = !down;
        page.view->SetViewXY(2000, down ? 1548 : 1500);
        QPainter p(&target());
        page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
    }
    state.SetLabel("100%, 48 px scroll");
}

void BM_QPainterDrawFlattenedScrolled(benchmark::State& state) {
    Page& page = Page::get();
    bool down = false;
    for (auto _ : state) {
        down = !down;
        QPainter p(&target());
        p.drawImage(QPoint(0, 0), page.flattened, QRect(2000, down ? 1548 : 1500, ClientW, ClientH));
    }
    state.SetLabel("100%, 48 px scroll");
}

// A piece of a stroke: 256 x 256 page pixels changed on the middle layer, that part
// composed again, then the client area painted. The reference is drawImage of the
// flattened page as in BM_QPainterDrawFlattened.
void BM_ViewStrokePieceRepaint(benchmark::State& state) {
    Page& page = Page::get();
    const bool fit = state.range(0) == 0;
    if (fit) page.view->Fit();
    else { page.view->SetZoom(100); page.view->SetViewXY(2000, 1500); }
    { QPainter p(&target()); page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH)); }
    const TRect piece(2600, 1900, 2856, 2156);
    for (auto _ : state) {
        page.view->UpdateRect(piece);
        QPainter p(&target());
        page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
    }
    state.SetLabel(fit ? "fit, 256 px piece" : "100%, 256 px piece");
}

// At fit with a zoom filter (the page view's Lanczos): the visible part merged, then resized
// with the filter, after a change; the reference is QPainter's smooth scaling of the
// flattened page.
void BM_ViewRecomposeZoomFilter(benchmark::State& state) {
    Page& page = Page::get();
    page.view->Fit();
    page.view->SetZoomFilter(rfLanczos3);
    bool flip = false;
    for (auto _ : state) {
        page.view->Layers(1)->Opacity = flip ? 0.5 : 0.52;
        flip = !flip;
        page.view->Refresh();
        QPainter p(&target());
        page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
    }
    page.view->Layers(1)->Opacity = 0.5;
    page.view->SetZoomFilter(rfNone);
    state.SetLabel("fit, Lanczos3");
}

void BM_QPainterDrawFlattenedSmooth(benchmark::State& state) {
    Page& page = Page::get();
    const double z = std::min(double(ClientW) / PageW, double(ClientH) / PageH);
    const QRect fitRect(0, 0, int(PageW * z), int(PageH * z));
    for (auto _ : state) {
        QPainter p(&target());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(fitRect, page.flattened);
    }
    state.SetLabel("fit, smooth");
}

void BM_QPainterDrawFlattened(benchmark::State& state) {
    Page& page = Page::get();
    const bool fit = state.range(0) == 0;
    for (auto _ : state) drawFlattened(page.flattened, fit);
    state.SetLabel(fit ? "fit" : "100%");
}

// The painter's page at 100 % after a plain refresh (the 70 % layer's opacity moves a
// little), then its reference: the flattened page drawn at the same place. Arg 1 shows the
// photo's copy over the photo.
void BM_ViewRecomposePainted(benchmark::State& state) {
    PaintedPage& page = PaintedPage::get();
    const bool copy = state.range(0) == 1;
    page.view->Layers(1)->Visible = copy;
    page.view->SetZoom(100);
    page.view->SetViewXY(2000, 1500);
    bool flip = false;
    {
        AllThreadsCpu cpu(state);
        for (auto _ : state) {
            page.view->Layers(3)->Opacity = flip ? 0.7 : 0.72;
            flip = !flip;
            page.view->Refresh();
            QPainter p(&target());
            page.view->PaintTo(p, QRect(0, 0, ClientW, ClientH));
        }
    }
    page.view->Layers(3)->Opacity = 0.7;
    page.view->Layers(1)->Visible = false;
    page.view->Refresh();
    state.SetLabel(copy ? "100%, photo, its copy and three paint layers" : "100%, photo under three paint layers");
}

void BM_QPainterDrawPaintedFlattened(benchmark::State& state) {
    PaintedPage& page = PaintedPage::get();
    for (auto _ : state) {
        QPainter p(&target());
        p.drawImage(QPoint(0, 0), page.flattened, QRect(2000, 1500, ClientW, ClientH));
    }
    state.SetLabel("100%, photo under three paint layers");
}

struct Jpeg {
    QTemporaryDir dir;
    QString path;
    Jpeg() {
        path = dir.filePath("page.jpg");
        QImage img = pattern(PageW, PageH, 7).CopyToQImage();
        QImageWriter w(path, "jpeg");
        w.setQuality(90);
        w.write(img);
    }
    static Jpeg& get() {
        static Jpeg j;
        return j;
    }
};

void BM_LoadJpegIntoTIEBitmap(benchmark::State& state) {
    const QString path = Jpeg::get().path;
    for (auto _ : state) {
        TIEBitmap b;
        TImageEnIO io(&b);
        if (!io.LoadFromFile(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(b.Bits());
    }
}

void BM_QImageReaderJpeg(benchmark::State& state) {
    const QString path = Jpeg::get().path;
    for (auto _ : state) {
        QImageReader r(path);
        QImage img = r.read();
        if (img.isNull()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(img.constBits());
    }
}

// The conversion step of loading alone: a decoded 24-megapixel image into a bottom-up
// 24-bit bitmap, against a plain deep copy of the same QImage.
void BM_AssignImageToTIEBitmap(benchmark::State& state) {
    static const QImage decoded = QImageReader(Jpeg::get().path).read();
    for (auto _ : state) {
        TIEBitmap b;
        b.AssignImage(decoded);
        benchmark::DoNotOptimize(b.Bits());
    }
}

void BM_QImageDeepCopy(benchmark::State& state) {
    static const QImage decoded = QImageReader(Jpeg::get().path).read();
    for (auto _ : state) {
        QImage c = decoded.copy();
        benchmark::DoNotOptimize(c.constBits());
    }
}

}  // namespace

BENCHMARK(BM_AssignImageToTIEBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageDeepCopy)->Unit(benchmark::kMillisecond);
// Pairs: at fit (0), then at 100 % (1); ours (cached repaint, recomposition after a
// change), then the reference.
BENCHMARK(BM_ViewRepaint)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRecompose)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattened)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaint)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRecompose)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattened)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRecompose)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattened)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLayerChange)->Args({0, 1})->Args({0, 2})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QPainterDrawFlattened)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLayerChange)->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QPainterDrawFlattened)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLayerChangeByTurns)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattened)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLayerChangeByTurns)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattened)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewScrollRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattenedScrolled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewStrokePieceRepaint)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattened)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewStrokePieceRepaint)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattened)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRecomposePainted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawPaintedFlattened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRecomposeZoomFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawFlattenedSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpegIntoTIEBitmap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QImageReaderJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);
    // QUILLMOOR_BENCH_THREADS=1 runs the view on the calling thread alone: its CPU column is
    // then the whole work, less at the mercy of a busy machine than the wall time.
    if (const int threads = qEnvironmentVariableIntValue("QUILLMOOR_BENCH_THREADS"); threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Page::instance().reset();  // the views go while the application is still there
    PaintedPage::instance().reset();
    return 0;
}
