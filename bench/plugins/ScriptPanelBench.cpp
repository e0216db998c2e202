// "Gaussian blur.lua" run through the script panel on a 4000 x 3000 layer with a
// selection (copy for the script, undo step, write-back through the selection, commit),
// beside the same script run straight through the engine on the same buffers.
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "bus/BusMessages.h"
#include "plugins/TfrmVeskPlug.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// main builds a Page and the script panel, publishes both through globals, and only then runs the
// cases. Page opens the signal bus and answers requests for the current container with its own
// layer. Both cases choose the script in the panel first; one then clicks the panel's button, the
// other calls the engine on the same bitmap.
const int W = 4000, H = 3000;
const TRect kSelection(500, 400, 3500, 2600);

struct Page {
    // Declared before container, so it is destroyed after the container that uses its options.
    TDataKeeper keeper;
    TImageEnVect view;
    TImageContainer container;
    void* slot(int code, void*) { return code == BUS_GET_CURRENT_CONTAINER ? &container : nullptr; }
    Page() {
        sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &Page::slot));
        // The bus already has the slot at this point, and it holds this object's address, so a
        // Page must stay where it was built.
        container.CreateQuillmoorImage(W, H, TColor(0x808080), false, &view);
        for (int y = 0; y < H; ++y) {
            std::uint8_t* p = container.Bitmap->ScanLine(y);
            for (int x = 0; x < W * 3; ++x) p[x] = std::uint8_t((x * 131 + y * 71) ^ (x >> 3));
        }
        container.Commit();
        view.Selection().SelectRect(kSelection);
        // The data folders are copied beside the executables.
        keeper.CommonBlock->LuaScriptsDir = QCoreApplication::applicationDirPath() + "/lua/scripts/";
        keeper.GeneralOptions->UndoBufferSize = 1;
        container.GeneralOptions = keeper.GeneralOptions;
    }
    // Runs before the members are destroyed, so the bus is closed while the container still
    // exists.
    ~Page() { sigbus::Close(); }
};

Page* page = nullptr;
TfrmVeskPlug* panel = nullptr;

// If no caption matches, the selection is left alone and ready() decides whether the case can run.
void pickBlur() {
    for (int i = 0; i < panel->listScripts->Count(); ++i)
        if (panel->listScripts->Caption(i) == QStringLiteral("Gaussian blur")) {
            panel->listScripts->SetItemIndex(i);
            panel->listScriptsItemSelected(i);
        }
}

// On failure the memo's text becomes the skip message; the caller must return without entering its
// loop.
bool ready(benchmark::State& state) {
    if (panel->ScriptReady) return true;
    state.SkipWithError(("no script: " + panel->luaMemo->toPlainText().toStdString()).c_str());
    return false;
}

void BM_PanelExecute(benchmark::State& state) {
    pickBlur();
    if (!ready(state)) return;
    for (auto _ : state) panel->btnExecuteClick();
}

void BM_EngineExecute(benchmark::State& state) {
    pickBlur();
    if (!ready(state)) return;
    // No script is loaded here: the run depends on the one pickBlur() chose. Source and target are
    // the same bits, so each pass blurs the previous result.
    TIEBitmap* b = page->container.Bitmap;
    veskSetSourceImage(b->Bits(), nullptr, W, H, 4);
    veskSetTargetImage(b->Bits(), nullptr, W, H, 4);
    veskSetSourceRoi(&kSelection, 0);
    // Kept in a named string because utf16() points into it throughout the loop.
    const QString params = QStringLiteral("Radius=int(5);Sigma=float(2);");
    for (auto _ : state)
        if (veskExecuteScript(reinterpret_cast<const char16_t*>(params.utf16())) != 0) {
            state.SkipWithError(veskGetLastErrorMessage());
            break;
        }
    veskSetTargetImage(nullptr, nullptr, 0, 0, 4);
}

BENCHMARK(BM_EngineExecute)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PanelExecute)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Page p;
    page = &p;
    // Built after the page, so it is destroyed before the page closes the bus.
    TfrmVeskPlug form(nullptr, &p.keeper);
    panel = &form;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    panel = nullptr;
    return 0;
}
