// "Blur [Gaussian]" of the shipped 8bf library run through the 8bf panel on the 4000 x 3000
// layer of this executable's page (its selection box, 3000 x 2200: copy out, the library's
// conversion, write-back through the selection, undo step, commit), beside the same G'MIC
// command called directly on a picture of that size.
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "gui/TAdvSmoothListBox.h"
#include "plugins/Tfrm8bfPlug.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gmic.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const int RW = 3000, RH = 2200;

bool pick(TAdvSmoothListBox* box, const QString& name) {
    for (int i = 0; i < box->Count(); ++i)
        if (box->Caption(i) == name) {
            box->SetItemIndex(i);
            return true;
        }
    return false;
}

void BM_GmicDirect(benchmark::State& state) {
    std::vector<float> pixels(std::size_t(RW) * RH * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 131 + (i >> 12) * 71) & 0xFF);
    for (auto _ : state) {
        gmic_list<float> images;
        gmic_list<char> names;
        images.assign(1);
        images[0].assign(RW, RH, 1, 3);
        std::memcpy(images[0]._data, pixels.data(), pixels.size() * sizeof(float));
        gmic run("fx_gaussian_blur 3,0,0,1,0,0", images, names, nullptr, true);
        benchmark::DoNotOptimize(images[0]._data);
    }
}

void BM_GmicThroughPanel(benchmark::State& state) {
    const QString folder = QCoreApplication::applicationDirPath();
    void* lib = dlopen((folder + "/libvsrPp_sdk.so").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        state.SkipWithError("the shipped 8bf library is missing");
        return;
    }
    reinterpret_cast<void (*)(int)>(dlsym(lib, "vsrPpSetAutoAccept"))(1);
    Tfrm8bfPlug::LibraryFolders = QStringList{folder};
    TDataKeeper* keeper = nullptr;
    Tfrm8bfPlug panel(nullptr, keeper);
    panel.FormShow();
    if (!pick(panel.listBoxCategory, "Degradations")) {
        state.SkipWithError("no Degradations category");
        return;
    }
    panel.listBoxCategoryItemSelected(panel.listBoxCategory->ItemIndex());
    if (!pick(panel.listBoxName, "Blur [Gaussian]")) {
        state.SkipWithError("no Blur [Gaussian] filter");
        return;
    }
    for (auto _ : state) panel.btnPlugExecuteClick();
    reinterpret_cast<void (*)(int)>(dlsym(lib, "vsrPpSetAutoAccept"))(0);
}

BENCHMARK(BM_GmicDirect)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_GmicThroughPanel)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
