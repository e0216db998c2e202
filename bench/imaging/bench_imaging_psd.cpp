// Reading a 4000 x 3000 Photoshop file with eight full-size PackBits layers into a view's
// layers, against reading its merged image alone with the same reader. Both read on the
// thread pool, so they are timed by the clock on the wall. Read the cases as
// a pair: the layers first, the merged image (the reference) after it. The layers hold
// eight times the pixels of the merged image, plus an alpha channel each.
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnView.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int W = 4000, H = 3000, LayerCount = 8;

void put16(QByteArray& b, int v) {
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}
void put32(QByteArray& b, std::int64_t v) {
    for (int s = 24; s >= 0; s -= 8) b.append(char((v >> s) & 0xFF));
}

// PackBits: runs of 3 or more repeat, the rest are literals.
void packRow(const std::uint8_t* s, int n, QByteArray& out) {
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && s[i + run] == s[i]) ++run;
        if (run >= 3) {
            out.append(char(1 - run));
            out.append(char(s[i]));
            i += run;
            continue;
        }
        int lit = 0;
        while (i + lit < n && lit < 128) {
            if (i + lit + 2 < n && s[i + lit] == s[i + lit + 1] && s[i + lit] == s[i + lit + 2]) break;
            ++lit;
        }
        out.append(char(lit - 1));
        out.append(reinterpret_cast<const char*>(s + i), lit);
        i += lit;
    }
}

// Channel c of layer k at (x, y): most of each layer is painted (a colour that changes
// from pixel to pixel), some of it half covered, some empty (black under alpha 0, as
// painting programs store it). The merged image (k < 0) is painted everywhere.
std::uint8_t sample(int k, int c, int x, int y) {
    const int band = (y / 375 + k) % 8;
    const int alpha = k < 0 || band < 5 ? 255 : ((x / 200) % 2 ? 0 : 128);
    if (c == 3) return std::uint8_t(alpha);
    if (alpha == 0) return 0;
    return std::uint8_t((x * (3 + c) + y * (k + 2) + 37 * k) >> 2);
}

// A channel's PackBits data: the compression field, the row counts, the rows.
QByteArray packedChannel(int k, int c) {
    QByteArray counts, rows;
    std::vector<std::uint8_t> row(W);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) row[std::size_t(x)] = sample(k, c, x, y);
        const qsizetype before = rows.size();
        packRow(row.data(), W, rows);
        put16(counts, int(rows.size() - before));
    }
    QByteArray out;
    put16(out, 1);
    return out + counts + rows;
}

QByteArray buildFile() {
    QByteArray b("8BPS");
    put16(b, 1);
    b.append(6, char(0));
    put16(b, 4);
    put32(b, H);
    put32(b, W);
    put16(b, 8);
    put16(b, 3);
    put32(b, 0);
    put32(b, 0);
    QByteArray info, records, data;
    put16(info, -LayerCount);
    for (int k = 0; k < LayerCount; ++k) {
        const int ids[] = {-1, 0, 1, 2};
        const int planes[] = {3, 0, 1, 2};
        put32(records, 0);
        put32(records, 0);
        put32(records, H);
        put32(records, W);
        put16(records, 4);
        for (int i = 0; i < 4; ++i) {
            const QByteArray ch = packedChannel(k, planes[i]);
            put16(records, ids[i]);
            put32(records, ch.size());
            data += ch;
        }
        records += "8BIMnorm";
        records.append(char(255));
        records.append(char(0));
        records.append(char(0));
        records.append(char(0));
        const QByteArray name = "Layer " + QByteArray::number(k);
        QByteArray extra;
        put32(extra, 0);
        put32(extra, 0);
        extra.append(char(name.size()));
        extra += name;
        extra.append(int((4 - (1 + name.size()) % 4) % 4), char(0));
        put32(records, extra.size());
        records += extra;
    }
    info += records + data;
    QByteArray section;
    put32(section, info.size());
    section += info;
    put32(section, 0);
    put32(b, section.size());
    b += section;
    // The merged image: four channels, all counts first, then all rows.
    put16(b, 1);
    QByteArray counts, rows;
    std::vector<std::uint8_t> row(W);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) row[std::size_t(x)] = c == 3 ? 255 : sample(-1, c, x, y);
            const qsizetype before = rows.size();
            packRow(row.data(), W, rows);
            put16(counts, int(rows.size() - before));
        }
    return b + counts + rows;
}

struct PsdFile {
    QTemporaryDir dir;
    QString path;
    PsdFile() {
        path = dir.filePath("layers.psd");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(buildFile());
    }
    static PsdFile& get() {
        static PsdFile file;
        return file;
    }
};

void BM_PsdLayersIntoView(benchmark::State& state) {
    const QString path = PsdFile::get().path;
    TImageEnView view;
    TImageEnIO io(&view);
    io.Params.PSD_LoadLayers = true;
    for (auto _ : state) {
        if (!io.LoadFromFile(path) || view.LayersCount() != LayerCount) state.SkipWithError("layers not read");
        benchmark::DoNotOptimize(view.Layers(0)->Bitmap()->Bits());
    }
    state.counters["time_per_layer"] =
        benchmark::Counter(double(LayerCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PsdMergedOnly(benchmark::State& state) {
    const QString path = PsdFile::get().path;
    TIEBitmap bitmap;
    TImageEnIO io(&bitmap);
    for (auto _ : state) {
        if (!io.LoadFromFile(path) || bitmap.Width() != W) state.SkipWithError("merged image not read");
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}

}  // namespace

BENCHMARK(BM_PsdLayersIntoView)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PsdMergedOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
