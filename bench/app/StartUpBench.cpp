// The main window built and shown as the program starts it: under the program's theme,
// with the shared message box, maximised on the screen, until its first frame is painted.
// The reference is an empty QMainWindow with the same bars (four tool bars around a
// central widget), under the same theme, shown and painted the same way, in the same
// iteration. `first_ms` is the first window of the run, the one a painter waits for: it
// pays what only the first window pays (fonts, glyphs, the engine's start); the timed
// iterations after it are the same window built again.
#include "app/TfrmQuillmoor.h"
#include "bus/TfrmDialog.h"
#include "gui/DarkTheme.h"

#include "../SideBySide.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The program's theme for the bench's span; the other benches keep the plain style.
class ThemeScope {
public:
    ThemeScope()
        : m_style(QApplication::style()->name()), m_palette(QApplication::palette()), m_font(QApplication::font()),
          m_sheet(qApp->styleSheet()) {
        DarkTheme::Apply(*qApp);
    }
    ~ThemeScope() {
        qApp->setStyleSheet(m_sheet);
        QApplication::setStyle(QStyleFactory::create(m_style));
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
    }
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;

private:
    QString m_style;
    QPalette m_palette;
    QFont m_font;
    QString m_sheet;
};

// True once a widget of `window` has been painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    bool Wait() {
        QElapsedTimer t;
        t.start();
        while (!m_painted && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // What the first frame left queued (layouts, deferred updates) is part of start-up.
        QCoreApplication::processEvents();
        return m_painted;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window() == m_window)
            m_painted = true;
        return false;
    }

private:
    QWidget* m_window;
    bool m_painted = false;
};

// Shown as main() shows the program's window.
bool showMaximised(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) w->setGeometry(screen->availableGeometry());
    FirstPaint painted(w);
    w->showMaximized();
    return painted.Wait();
}

// The program's window; constructMs gets what building it took, before it is shown.
std::unique_ptr<QWidget> programWindow(const QString& folder, bool& painted, double& constructMs) {
    QElapsedTimer t;
    t.start();
    auto w = std::make_unique<TfrmQuillmoor>(nullptr, folder);
    new TfrmDialog(w.get());
    constructMs = double(t.nsecsElapsed()) / 1e6;
    painted = showMaximised(w.get());
    return w;
}

// Four bars and a central widget, a label in each, as plain as a main window comes.
std::unique_ptr<QWidget> referenceWindow(bool& painted) {
    auto w = std::make_unique<QMainWindow>();
    for (Qt::ToolBarArea area : {Qt::TopToolBarArea, Qt::LeftToolBarArea, Qt::RightToolBarArea, Qt::BottomToolBarArea}) {
        auto* bar = new QToolBar(w.get());
        bar->addWidget(new QLabel(QStringLiteral("bar"), bar));
        w->addToolBar(area, bar);
    }
    w->setCentralWidget(new QLabel(QStringLiteral("page"), w.get()));
    painted = showMaximised(w.get());
    return w;
}

// Closes a window and what it left queued, untimed.
void drop(std::unique_ptr<QWidget>& w) {
    w.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_StartUpShownVsEmptyMainWindow(benchmark::State& state) {
    ThemeScope theme;
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    bool painted = false;
    // Qt's own first-window costs go to a reference window before anything is timed.
    std::unique_ptr<QWidget> w = referenceWindow(painted);
    drop(w);
    QElapsedTimer first;
    first.start();
    double constructMs = 0, constructSum = 0;
    w = programWindow(folder, painted, constructMs);
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    drop(w);
    if (!painted) {
        state.SkipWithError("the main window was not painted");
        return;
    }
    {
        SideBySide timing(state);
        for (auto _ : state) {
            bool ours = false, reference = false;
            timing.ours([&] { w = programWindow(folder, ours, constructMs); });
            constructSum += constructMs;
            drop(w);
            timing.reference([&] { w = referenceWindow(reference); });
            drop(w);
            if (!ours || !reference) {
                state.SkipWithError("a window was not painted");
                break;
            }
        }
    }
    state.counters["first_ms"] = firstMs;
    // Of ours, the part spent building the window before it is shown (the rest is showing it).
    state.counters["construct_ms"] = benchmark::Counter(constructSum, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_StartUpShownVsEmptyMainWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
