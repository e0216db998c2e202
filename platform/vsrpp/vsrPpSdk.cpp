// The 8bf filter library we ship: its filters are G'MIC's filter collection. The host
// finds it by its entry "vsrPpInitSDK" and talks to it through the six-function table.
// A filter runs by asking for its settings in a dialog of its own, then running the G'MIC
// command on the handed-over picture while the host's progress bar follows.
#include "TGmicCatalog.h"
#include "TGmicParamDialog.h"
#include "TGmicRunner.h"
#include "struct8bf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define VSRPP_API extern "C" __attribute__((visibility("default")))

namespace {

struct Library {
    std::unique_ptr<TGmicCatalog> catalog;
    struct8bfProgress progress{};
    std::vector<std::uint8_t> source, result;
    int rows = 0, columns = 0, resultRows = 0, resultColumns = 0;
    // The settings chosen last for each filter, for its next run in this session.
    std::map<std::string, std::vector<std::string>> chosen;
    int autoAccept = 0;
};

Library& lib() {
    static Library l;
    return l;
}

const TGmicCatalog& catalog() {
    Library& l = lib();
    if (!l.catalog) {
        l.catalog = std::make_unique<TGmicCatalog>();
        try {
            l.catalog->Parse(TGmicRunner::StandardLibrary());
        } catch (...) {
            // An unreadable collection lists nothing: the host then disables its panel.
        }
    }
    return *l.catalog;
}

char** makeList(const std::vector<std::string>& names) {
    auto** out = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
    if (!out) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = strdup(names[i].c_str());
    return out;
}

char** list(const char* category) {
    std::vector<std::string> names;
    if (!category) {
        for (const TGmicCategory& c : catalog().Categories()) names.push_back(c.name);
    } else if (const TGmicCategory* c = catalog().Category(category)) {
        for (const TGmicFilter& f : c->filters) names.push_back(f.name);
    }
    return makeList(names);
}

void freeList(char** names) {
    if (!names) return;
    for (char** n = names; *n; ++n) std::free(*n);
    std::free(names);
}

void setProgress(struct8bfProgress* p) { lib().progress = p ? *p : struct8bfProgress{}; }

void report(int done, int total) {
    if (lib().progress.Progress) lib().progress.Progress(done, total);
}

void setSource(struct8bfImage* image) {
    Library& l = lib();
    l.source.clear();
    l.rows = l.columns = 0;
    if (!image || !image->Pixels || image->Rows <= 0 || image->Columns <= 0) return;
    const std::size_t bytes = std::size_t(image->Rows) * std::size_t(image->Columns) * 3;
    try {
        l.source.assign(image->Pixels, image->Pixels + bytes);
    } catch (const std::bad_alloc&) {
        return;
    }
    l.rows = image->Rows;
    l.columns = image->Columns;
}

QWidget* hostWindow() {
    if (!lib().progress.Window) return nullptr;
    QWidget* w = QWidget::find(WId(lib().progress.Window));
    return w ? w->window() : nullptr;
}

void tell(QWidget* parent, const std::string& filter, const std::string& why) {
    if (lib().autoAccept) return;
    QMessageBox::warning(parent, QStringLiteral("8bf filter"),
                         QStringLiteral("The filter \"%1\" was not applied: %2")
                             .arg(QString::fromStdString(filter), QString::fromStdString(why)));
}

bool execute(const char* category, const char* filter) {
    Library& l = lib();
    l.result.clear();
    l.resultRows = l.resultColumns = 0;
    if (!category || !filter || !qApp) return false;
    const TGmicFilter* f = catalog().Filter(category, filter);
    if (!f) return false;
    QWidget* parent = hostWindow();
    if (l.source.empty()) {
        tell(parent, f->name, "there is no picture to filter.");
        return false;
    }
    const std::string key = std::string(category) + '\n' + filter;
    auto saved = l.chosen.find(key);
    std::vector<std::string> values = saved != l.chosen.end() ? saved->second : TGmicCatalog::DefaultValues(*f);
    if (!l.autoAccept) {
        TGmicParamDialog dialog(*f, values, parent);
        if (dialog.exec() != QDialog::Accepted) return false;
        values = dialog.Values();
    }
    l.chosen[key] = values;

    const std::string command = TGmicCatalog::CommandLine(*f, values);
    bool abort = false;
    std::unique_ptr<QProgressDialog> box;
    if (!l.autoAccept) {
        box = std::make_unique<QProgressDialog>(
            QStringLiteral("Running \"%1\"...").arg(QString::fromStdString(f->name)), QStringLiteral("Cancel"), 0, 100,
            parent);
        box->setWindowModality(Qt::WindowModal);
        box->setMinimumDuration(400);
        box->setAutoClose(false);
        box->setAutoReset(false);
    }
    report(0, 100);
    int shown = 0;
    QElapsedTimer clock;
    clock.start();
    auto wait = [&](float progress) {
        // Most filters do not say how far they are: the bar then creeps towards 95 % over the
        // first seconds, so that a long filter is seen working.
        const double seconds = clock.elapsed() / 1000.0;
        const int percent = progress >= 0 ? int(std::lround(std::min(progress, 100.0f)))
                                          : int(95 * (1 - std::exp(-seconds / 4)));
        if (box && progress < 0 && box->maximum() != 0) box->setRange(0, 0);
        if (box && progress >= 0 && box->maximum() == 0) box->setRange(0, 100);
        if (percent != shown) {
            shown = percent;
            report(percent, 100);
        }
        if (box) {
            box->setValue(percent);
            if (box->wasCanceled()) abort = true;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (box) QCoreApplication::processEvents();
    };
    std::vector<std::uint8_t> out;
    std::string error;
    const bool ran = TGmicRunner::Run(command, l.source.data(), l.columns, l.rows, out, wait, &abort, error);
    box.reset();
    if (!ran) {
        if (!abort) tell(parent, f->name, error);
        return false;
    }
    l.result = std::move(out);
    l.resultRows = l.rows;
    l.resultColumns = l.columns;
    report(100, 100);
    return true;
}

std::uint8_t* getResult(struct8bfImage* image) {
    Library& l = lib();
    if (!image) return nullptr;
    image->Version = 1;
    image->Flags = 0;
    std::memset(image->Reserved, 0, sizeof image->Reserved);
    image->Rows = l.resultRows;
    image->Columns = l.resultColumns;
    image->Pixels = l.result.empty() ? nullptr : l.result.data();
    // The picture handed over is not kept past the call that ran on it.
    l.source.clear();
    l.source.shrink_to_fit();
    return image->Pixels;
}

struct8bfFunctions table = {list, freeList, setProgress, execute, setSource, getResult};

} // namespace

VSRPP_API struct8bfFunctions* vsrPpInitSDK() { return &table; }

// For automation: 1 runs every filter with its last or default settings, without dialogs
// or message boxes; 0 asks as usual.
VSRPP_API void vsrPpSetAutoAccept(int on) { lib().autoAccept = on; }

// For automation: the command line the filter would run with its last or default settings,
// or an empty text for an unknown filter. The text stays valid until the next call.
VSRPP_API const char* vsrPpCommandLine(const char* category, const char* filter) {
    static std::string line;
    line.clear();
    if (!category || !filter) return line.c_str();
    if (const TGmicFilter* f = catalog().Filter(category, filter)) {
        auto saved = lib().chosen.find(std::string(category) + '\n' + filter);
        line = TGmicCatalog::CommandLine(*f, saved != lib().chosen.end() ? saved->second
                                                                          : TGmicCatalog::DefaultValues(*f));
    }
    return line.c_str();
}
