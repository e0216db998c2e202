// Opening an image as a page (reading, layer container, engine surface, first paint)
// beside reading the same file with QImageReader alone; and the main window's start-up
// to the first shown window, split into construction and showing.
#include "app/TfrmQuillmoor.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir* folder = nullptr;

QString bigJpeg() {
    static QString path;
    if (!path.isEmpty()) return path;
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 6000, 4000);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(0.5, Qt::yellow);
    g.setColorAt(1, Qt::darkRed);
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 200; ++i) {
        p.setBrush(QColor::fromHsv(i * 7 % 360, 200, 220));
        p.drawEllipse(QPoint(i * 29 % 6000, i * 53 % 4000), 150, 90);
    }
    p.end();
    path = folder->path() + QStringLiteral("/big.jpg");
    image.save(path, "JPG", 90);
    return path;
}

void BM_QImageReaderRead(benchmark::State& state) {
    const QString path = bigJpeg();
    for (auto _ : state) {
        QImageReader reader(path);
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.bits());
    }
}

// The steps of opening, each alone: the file into a view, then the layer container with
// its engine surface.
void BM_ReadIntoView(benchmark::State& state) {
    const QString path = bigJpeg();
    TImageEnVect view;
    for (auto _ : state) {
        TImageEnIO io(&view);
        if (!io.LoadFromFile(path, 0)) {
            state.SkipWithError(qPrintable(io.LastError()));
            break;
        }
    }
}

void BM_ContainerWithSurface(benchmark::State& state) {
    const QString path = bigJpeg();
    TImageEnVect view;
    for (auto _ : state) {
        TImageContainer container;
        if (container.LoadQuillmoorImage(path, &view, 0) != 0) {
            state.SkipWithError("the image did not open");
            break;
        }
        state.PauseTiming();
        container.~TImageContainer();
        new (&container) TImageContainer();
        state.ResumeTiming();
    }
}

void BM_EngineSurface(benchmark::State& state) {
    const QString path = bigJpeg();
    TImageEnVect view;
    TImageEnIO(&view).LoadFromFile(path, 0);
    for (auto _ : state) {
        TImageContainer container;
        benchmark::DoNotOptimize(container.CreateQuillmoorImage(view.IEBitmap()));
    }
}

// The new page's first frame at fit, painted; then, untimed, the page closed again. False
// (and the bench marked failed) when the page did not open.
bool firstFrameThenClose(benchmark::State& state, TPaintBook& book, TfrmPaint* form, QImage& screen) {
    if (!form) {
        state.SkipWithError("the image did not open");
        return false;
    }
    form->PaintView->Fit(false);
    QPainter painter(&screen);
    form->PaintView->PaintTo(painter, form->PaintView->viewport()->rect());
    painter.end();
    state.PauseTiming();
    book.FreeAllPages();
    state.ResumeTiming();
    return true;
}

void BM_OpenAsPage(benchmark::State& state) {
    const QString path = bigJpeg();
    TPaintBook book;
    book.resize(1600, 1000);
    book.show();
    QImage screen(1600, 1000, QImage::Format_RGB32);
    for (auto _ : state) {
        TfrmPaint* form = book.AddImage(path, 0);
        if (!firstFrameThenClose(state, book, form, screen)) break;
    }
}

// The page made from a picture read on another thread (how a large file named on the
// command line opens): what the user-interface thread spends, the first frame included.
void BM_PageFromReadBitmap(benchmark::State& state) {
    const QString path = bigJpeg();
    TPaintBook book;
    book.resize(1600, 1000);
    book.show();
    QImage screen(1600, 1000, QImage::Format_RGB32);
    for (auto _ : state) {
        state.PauseTiming();
        TIEBitmap read;
        const bool ok = TImageEnIO(&read).LoadFromFile(path, 0);
        state.ResumeTiming();
        TfrmPaint* form = ok ? book.AddImage(path, std::move(read)) : nullptr;
        if (!firstFrameThenClose(state, book, form, screen)) break;
    }
}

void BM_StartUpToShownWindow(benchmark::State& state) {
    double construct = 0, show = 0;
    const QString programDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto* w = new TfrmQuillmoor(nullptr, programDir);
        construct += double(t.nsecsElapsed());
        t.restart();
        w->show();
        QCoreApplication::processEvents();
        show += double(t.nsecsElapsed());
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
    state.counters["construct_ms"] = benchmark::Counter(construct / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["show_ms"] = benchmark::Counter(show / 1e6, benchmark::Counter::kAvgIterations);
}

// Start-up with n user presets of each of the three listed kinds in the program folder:
// what start-up spends per preset file.
void BM_StartUpWithPresets(benchmark::State& state) {
    QTemporaryDir program;
    const QString dir = program.path() + QLatin1Char('/');
    QDir(dir).mkpath(QStringLiteral("userdef_xml"));
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/Quillmoor.cfg"), dir + QStringLiteral("Quillmoor.cfg"));
    const QString data = QCoreApplication::applicationDirPath() + QStringLiteral("/userdef_xml/");
    for (int i = 0; i < int(state.range(0)); ++i) {
        QFile::copy(data + QStringLiteral("Primaries.spa"), dir + QStringLiteral("userdef_xml/s%1.spa").arg(i));
        QFile::copy(data + QStringLiteral("Soft blur.flt"), dir + QStringLiteral("userdef_xml/f%1.flt").arg(i));
        QFile::copy(data + QStringLiteral("Earth tones.qlp"), dir + QStringLiteral("userdef_xml/p%1.qlp").arg(i));
    }
    for (auto _ : state) {
        auto* w = new TfrmQuillmoor(nullptr, dir);
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_StartUpWithPresets)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QImageReaderRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadIntoView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ContainerWithSurface)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EngineSurface)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenAsPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageFromReadBitmap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StartUpToShownWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    folder = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
