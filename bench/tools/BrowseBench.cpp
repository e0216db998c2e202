// Listing a folder of 200 JPEG pictures of 2000 x 2000 in the texture browser until every
// thumbnail is shown, beside a plain loop of QImageReader reading the same files at 60 px.
// The browser run also reports the longest time the user-interface thread's event loop went
// without turning (max_stall_ms): the list must stay responsive while thumbnails arrive.
#include "forms/tools/TfrmBrowse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>

namespace {

constexpr int FileCount = 200;
constexpr int Side = 2000;

QTemporaryDir* folder = nullptr;

void makeFolder() {
    if (folder) return;
    folder = new QTemporaryDir();
    QImage image(Side, Side, QImage::Format_RGB32);
    for (int i = 0; i < FileCount; ++i) {
        QPainter p(&image);
        QLinearGradient g(0, 0, Side, Side);
        g.setColorAt(0, QColor::fromHsv(i * 37 % 360, 180, 200));
        g.setColorAt(1, QColor::fromHsv(i * 91 % 360, 120, 90));
        p.fillRect(image.rect(), g);
        for (int k = 0; k < 12; ++k) {
            p.setBrush(QColor::fromHsv((i * 13 + k * 29) % 360, 200, 230));
            p.drawEllipse(QPoint((i * 71 + k * 331) % Side, (i * 53 + k * 197) % Side), 240, 140);
        }
        p.end();
        image.save(folder->path() + QStringLiteral("/pic%1.jpg").arg(i, 3, 10, QLatin1Char('0')), "JPG", 85);
    }
}

void BM_PlainReaderLoop(benchmark::State& state) {
    makeFolder();
    const QStringList names = QDir(folder->path()).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (auto _ : state) {
        int read = 0;
        for (const QString& n : names) {
            QImageReader reader(folder->path() + QLatin1Char('/') + n);
            const QSize full = reader.size();
            reader.setScaledSize(full.scaled(60, 60, Qt::KeepAspectRatio));
            const QImage thumb = reader.read();
            read += thumb.isNull() ? 0 : 1;
        }
        if (read != FileCount) state.SkipWithError("not every picture was read");
    }
}

void BM_BrowserListing(benchmark::State& state) {
    makeFolder();
    double worstStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owner = std::make_unique<QWidget>();
        owner->resize(200, 700);
        auto* browser = new TfrmBrowse(owner.get());
        browser->SetStyle(1);
        browser->resize(200, 700);
        owner->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 stall = 0;
        // A 1 ms timer runs at most once per turn of the event loop; the gap between two runs
        // is how long the loop was kept from turning.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            stall = std::max(stall, now - last);
            last = now;
        });
        ticker.start(1);
        browser->SetInitialDirectory(folder->path());
        stall = std::max(stall, clock.nsecsElapsed() - last);   // the listing call itself
        last = clock.nsecsElapsed();
        if (!browser->ThumbnailsDone()) {
            QEventLoop loop;
            QObject::connect(browser, &TfrmBrowse::ThumbnailsFinished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ticker.stop();
        worstStall = std::max(worstStall, stall / 1e6);
        if (browser->imageListBoxFolder->Count() != FileCount) state.SkipWithError("not every picture was listed");

        state.PauseTiming();
        owner.reset();
        state.ResumeTiming();
    }
    state.counters["max_stall_ms"] = worstStall;
}

}  // namespace

BENCHMARK(BM_PlainReaderLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BrowserListing)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete folder;
    return 0;
}
