// Reading a 4000 x 3000 Photoshop file with eight full-size PackBits layers into a view's
// layers, and reading its merged image alone, each beside a plain decode of the same
// bytes in the same iteration: the file mapped, every channel unpacked straight into
// a fresh bitmap of the same kind (B, G, R with an alpha channel), with no checks, no
// layer records and no view. That reference is the least any reader could do with the
// file; ratio = ours / reference. The reader decodes on the thread pool and the reference
// on one thread: pinned to one core (taskset -c N) both run on one thread and the ratio is
// the single-thread one. Times are taken by the clock on the wall.
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnView.h"

#include "../SideBySide.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The built file and where the reference finds its channels: each layer's four channels
// (alpha, red, green, blue; compression field first), then the merged image.
struct Built {
    QByteArray Bytes;
    std::vector<qsizetype> LayerChannels;  // LayerCount * 4 offsets, in the order above
    qsizetype Merged = 0;
};

Built buildFile() {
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
    std::vector<qsizetype> channelAt;  // within data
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
            channelAt.push_back(data.size());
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
    Built built;
    // The section's length, the layer information's length and the layer count come first.
    const qsizetype dataStart = b.size() + 4 + 2 + records.size();
    for (const qsizetype at : channelAt) built.LayerChannels.push_back(dataStart + at);
    b += section;
    built.Merged = b.size();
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
    built.Bytes = b + counts + rows;
    return built;
}

// Unpacks one PackBits row at s into the count bytes at d; returns where the row ends.
const std::uint8_t* unpackRow(const std::uint8_t* s, std::uint8_t* d, int count) {
    int x = 0;
    while (x < count) {
        const int n = std::int8_t(*s++);
        if (n >= 0) {
            const int len = std::min(n + 1, count - x);
            std::memcpy(d + x, s, std::size_t(len));
            s += n + 1;
            x += len;
        } else if (n != -128) {
            const int len = std::min(1 - n, count - x);
            std::memset(d + x, *s++, std::size_t(len));
            x += len;
        }
    }
    return s;
}

// Unpacks the next row of the red, green and blue channels (cursors in rgb, moved past
// it) into the 3-byte pixels at d, through three rows of bytes.
void unpackPixels(const std::uint8_t* rgb[3], std::uint8_t* d, std::vector<std::uint8_t>& rows) {
    std::uint8_t* r = rows.data();
    std::uint8_t* g = r + W;
    std::uint8_t* b = g + W;
    rgb[0] = unpackRow(rgb[0], r, W);
    rgb[1] = unpackRow(rgb[1], g, W);
    rgb[2] = unpackRow(rgb[2], b, W);
    for (int x = 0; x < W; ++x) {
        d[3 * x] = b[x];
        d[3 * x + 1] = g[x];
        d[3 * x + 2] = r[x];
    }
}

// The reference: the file mapped and its layers unpacked into eight new bitmaps, which
// then take the place of those in `layers` (the reader, too, keeps the view's layers
// until the file's are read).
bool plainDecodeLayers(const QString& path, const Built& built, std::vector<TIEBitmap>& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const std::uint8_t* file = f.map(0, f.size());
    if (!file) return false;
    std::vector<TIEBitmap> layers(LayerCount);
    std::vector<std::uint8_t> rows(std::size_t(W) * 3);
    for (int k = 0; k < LayerCount; ++k) {
        TIEBitmap& b = layers[std::size_t(k)];
        if (!b.Allocate(W, H, ie24RGB) || !b.AlphaChannel()) return false;
        const qsizetype* ch = &built.LayerChannels[std::size_t(k) * 4];
        // Each channel: its compression field, its H row counts, its rows. Alpha, then
        // red, green and blue, a row of each at a time, into B, G, R pixels.
        const std::uint8_t* alpha = file + ch[0] + 2 + 2 * H;
        for (int y = 0; y < H; ++y) alpha = unpackRow(alpha, b.AlphaChannel()->ScanLine(y), W);
        const std::uint8_t* rgb[3] = {file + ch[1] + 2 + 2 * H, file + ch[2] + 2 + 2 * H, file + ch[3] + 2 + 2 * H};
        for (int y = 0; y < H; ++y) unpackPixels(rgb, b.ScanLine(y), rows);
    }
    out.swap(layers);
    return true;
}

// The reference for the merged image, mapped from where it starts to the end of the file:
// its four channels' row counts come first, then all rows; the fourth channel is alpha.
bool plainDecodeMerged(const QString& path, const Built& built, TIEBitmap& b) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const std::uint8_t* merged = f.map(built.Merged, f.size() - built.Merged);
    if (!merged) return false;
    // Fresh memory, as the reader's, which keeps the bitmap's picture until the file's is read.
    TIEBitmap fresh;
    if (!fresh.Allocate(W, H, ie24RGB) || !fresh.AlphaChannel()) return false;
    // Where each channel's rows start: the sum of the counts before it.
    const std::uint8_t* counts = merged + 2;
    const std::uint8_t* start[4];
    const std::uint8_t* at = merged + 2 + 4 * 2 * H;
    for (int c = 0; c < 4; ++c) {
        start[c] = at;
        for (int y = 0; y < H; ++y, counts += 2) at += (counts[0] << 8) | counts[1];
    }
    std::vector<std::uint8_t> rows(std::size_t(W) * 3);
    const std::uint8_t* rgb[3] = {start[0], start[1], start[2]};
    for (int y = 0; y < H; ++y) {
        unpackPixels(rgb, fresh.ScanLine(y), rows);
        start[3] = unpackRow(start[3], fresh.AlphaChannel()->ScanLine(y), W);
    }
    b = std::move(fresh);
    return true;
}

struct PsdFile {
    QTemporaryDir dir;
    QString path;
    Built built;
    PsdFile() {
        path = dir.filePath("layers.psd");
        built = buildFile();
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(built.Bytes);
        built.Bytes.clear();
    }
    static PsdFile& get() {
        static PsdFile file;
        return file;
    }
};

// The reference gave the reader's pixels, alpha included (checked once, untimed).
bool samePixels(const TIEBitmap& a, const TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || !a.HasAlphaChannel() || !b.HasAlphaChannel())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0 ||
            std::memcmp(a.AlphaChannelOrNull()->ScanLine(y), b.AlphaChannelOrNull()->ScanLine(y), std::size_t(a.Width())) != 0)
            return false;
    return true;
}

void BM_PsdLayersIntoView(benchmark::State& state) {
    const PsdFile& file = PsdFile::get();
    TImageEnView view;
    TImageEnIO io(&view);
    io.Params.PSD_LoadLayers = true;
    std::vector<TIEBitmap> plain;
    bool checked = false;
    {
        SideBySide timing(state);
        for (auto _ : state) {
            bool ours = false, reference = false;
            timing.ours([&] { ours = io.LoadFromFile(file.path) && view.LayersCount() == LayerCount; });
            timing.reference([&] { reference = plainDecodeLayers(file.path, file.built, plain); });
            if (!ours || !reference) {
                state.SkipWithError("layers not read");
                break;
            }
            if (!checked) {
                for (int k = 0; k < LayerCount; ++k)
                    if (!samePixels(*view.Layers(k)->Bitmap(), plain[std::size_t(k)])) {
                        state.SkipWithError("the reference decoded other pixels");
                        return;
                    }
                checked = true;
            }
            benchmark::DoNotOptimize(view.Layers(0)->Bitmap()->Bits());
            benchmark::DoNotOptimize(plain[0].Bits());
        }
    }
    state.counters["time_per_layer"] =
        benchmark::Counter(double(LayerCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PsdMergedOnly(benchmark::State& state) {
    const PsdFile& file = PsdFile::get();
    TIEBitmap bitmap, plain;
    TImageEnIO io(&bitmap);
    bool checked = false;
    SideBySide timing(state);
    for (auto _ : state) {
        bool ours = false, reference = false;
        timing.ours([&] { ours = io.LoadFromFile(file.path) && bitmap.Width() == W; });
        timing.reference([&] { reference = plainDecodeMerged(file.path, file.built, plain); });
        if (!ours || !reference) {
            state.SkipWithError("merged image not read");
            break;
        }
        if (!checked) {
            if (!samePixels(bitmap, plain)) {
                state.SkipWithError("the reference decoded other pixels");
                return;
            }
            checked = true;
        }
        benchmark::DoNotOptimize(bitmap.Bits());
        benchmark::DoNotOptimize(plain.Bits());
    }
}

}  // namespace

BENCHMARK(BM_PsdLayersIntoView)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(BM_PsdMergedOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
