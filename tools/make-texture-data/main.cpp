// Draws the program's own brush textures (data/textures, colour JPEG), paper grains
// (data/tiles, grey JPEG), user palettes and the brush presets that use them
// (data/userdef_xml). Every random choice comes from a generator with a fixed seed and
// every picture wraps at its edges, so the files are the same on every run and tile
// without seams.
//   make_texture_data <source folder>
#include "document/BrushDataStruct.h"
#include "engine/KREngine.h"
#include "forms/tools/TBrushPresetFiles.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

// Pictures are computed pixel by pixel from lattice noise: octaves() builds the layers, fractal()
// sums them, and the picture functions turn the result into colour or grey. Presets go another
// way: setUp() fills the engine's current brush from a Preset row and TBrushPresetFiles writes it
// out. main() runs these steps in order and carries on after a failed write. Presets name
// textures, grains and palettes by file name, so a renamed output must be renamed in the preset
// tables too.
constexpr int N = 256;   // every picture is N x N
constexpr double Pi = 3.14159265358979323846;

// Uniform in [0, 1) from the raw generator, the same with every standard library.
double unit(std::mt19937& g) { return double(g()) / 4294967296.0; }

// Value noise that wraps every `cells` lattice cells across the picture.
class Noise {
public:
    // The seed alone fixes the lattice of cells x cells values. cells must be at least 1, since
    // at() takes remainders by it.
    Noise(int cells, std::uint32_t seed) : m_cells(cells), m_values(size_t(cells) * cells) {
        std::mt19937 g(seed);
        for (double& v : m_values) v = unit(g);
    }
    // x, y in pixels of an N-wide picture.
    double at(double x, double y) const {
        // Pixels become lattice units. With 32 cells, x = 255 gives fx = 31.875, between column 31
        // and column 32, and column 32 wraps to 0.
        const double fx = x * m_cells / N, fy = y * m_cells / N;
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const double tx = smooth(fx - x0), ty = smooth(fy - y0);
        auto v = [&](int i, int j) {
            i = ((i % m_cells) + m_cells) % m_cells;
            j = ((j % m_cells) + m_cells) % m_cells;
            return m_values[size_t(j) * m_cells + i];
        };
        const double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
        const double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
        return a + (b - a) * ty;
    }

private:
    // The slope is zero at 0 and 1, so neighbouring cells join without a crease; 0.25 becomes
    // 0.156.
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    int m_cells;
    std::vector<double> m_values;
};

// Octaves of wrapping noise, 0-1.
double fractal(const std::vector<Noise>& octaves, double x, double y) {
    double sum = 0, weight = 0, w = 1;
    for (const Noise& n : octaves) {
        sum += n.at(x, y) * w;
        weight += w;
        w *= 0.5;
    }
    // Three octaves weigh 1, 0.5 and 0.25; dividing by their sum, 1.75, brings the result back to
    // the range of one layer. An empty list would divide zero by zero.
    return sum / weight;
}

std::vector<Noise> octaves(int first, int count, std::uint32_t seed) {
    std::vector<Noise> out;
    // Each layer has twice the cells of the one before and its own seed: octaves(32, 3, 11) gives
    // 32, 64 and 128 cells with seeds 11, 112 and 213.
    for (int i = 0; i < count; ++i) out.emplace_back(first << i, seed + 101u * i);
    return out;
}

int clamp255(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

QRgb mix(QRgb a, QRgb b, double t) {
    // t can go past 1, as in canvasWeave() where grain lifts the top of a thread; the result is
    // then the plain end colour.
    t = std::clamp(t, 0.0, 1.0);
    return qRgb(clamp255(qRed(a) + (qRed(b) - qRed(a)) * t), clamp255(qGreen(a) + (qGreen(b) - qGreen(a)) * t),
                clamp255(qBlue(a) + (qBlue(b) - qBlue(a)) * t));
}

// The height of a plain weave at (x, y): threads `pitch` pixels wide, over and under in turn.
double weave(int x, int y, int pitch) {
    const int cx = x / pitch, cy = y / pitch;
    const double u = (x % pitch + 0.5) / pitch, v = (y % pitch + 0.5) / pitch;
    // Squares alternate like a chessboard: with pitch 8, (3, 3) has the warp on top and (12, 3)
    // the weft.
    const bool warpOnTop = ((cx + cy) & 1) == 0;
    const double warp = std::sin(u * Pi), weft = std::sin(v * Pi);
    return warpOnTop ? 0.55 + 0.45 * warp * (0.6 + 0.4 * std::sin(v * Pi)) : 0.55 + 0.45 * weft * (0.6 + 0.4 * std::sin(u * Pi));
}

QImage canvasWeave() {
    QImage img(N, N, QImage::Format_RGB32);
    const auto grain = octaves(32, 3, 11);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const double h = weave(x, y, 8) * (0.85 + 0.3 * fractal(grain, x, y));
            img.setPixel(x, y, mix(qRgb(120, 98, 66), qRgb(236, 222, 190), h));
        }
    return img;
}

QImage crackle() {
    QImage img(N, N, QImage::Format_RGB32);
    std::mt19937 g(23);
    std::vector<std::pair<double, double>> points(70);
    std::vector<double> tone(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] = {unit(g) * N, unit(g) * N};
        tone[i] = unit(g);
    }
    const auto stain = octaves(8, 4, 29);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            double d1 = 1e9, d2 = 1e9;
            size_t nearest = 0;
            // Each point is tried in nine copies, one picture width apart, so that a cell cut by
            // the edge goes on at the opposite side. That makes about 41 million distances in all.
            for (size_t i = 0; i < points.size(); ++i)
                for (int ox = -1; ox <= 1; ++ox)
                    for (int oy = -1; oy <= 1; ++oy) {
                        const double dx = x - (points[i].first + ox * N), dy = y - (points[i].second + oy * N);
                        const double d = std::sqrt(dx * dx + dy * dy);
                        if (d < d1) {
                            d2 = d1;
                            d1 = d;
                            nearest = i;
                        } else if (d < d2) {
                            d2 = d;
                        }
                    }
            const QRgb cell = mix(qRgb(196, 160, 96), qRgb(232, 204, 150), tone[nearest] * 0.6 + fractal(stain, x, y) * 0.4);
            // On the border between two cells d1 and d2 are equal, which gives the crack colour.
            // With d1 = 10 and d2 = 11 the pixel is 0.4 of the way to the cell colour.
            const double edge = std::clamp((d2 - d1) / 2.5, 0.0, 1.0);
            img.setPixel(x, y, mix(qRgb(70, 50, 30), cell, edge));
        }
    return img;
}

QImage wood() {
    QImage img(N, N, QImage::Format_RGB32);
    const auto turbulence = octaves(4, 4, 37);
    const auto fibre = octaves(64, 2, 41);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // Rings across the picture, bent by turbulence; whole periods so the edges meet.
            const double t = fractal(turbulence, x, y);
            // x / N * 9 makes nine rings across the picture, and the turbulence can shift them by
            // up to 2.2 ring widths.
            const double rings = std::sin((double(x) / N * 9 + t * 2.2) * 2 * Pi);
            const double f = fractal(fibre, x, y * 0.25);
            const double v = 0.5 + 0.35 * rings + 0.15 * (f - 0.5);
            img.setPixel(x, y, mix(qRgb(96, 56, 26), qRgb(200, 146, 88), v));
        }
    return img;
}

QImage colourNoise() {
    QImage img(N, N, QImage::Format_RGB32);
    // A seed per channel keeps red, green and blue independent; one shared seed would give plain
    // grey.
    const auto r = octaves(8, 5, 53), gch = octaves(8, 5, 59), b = octaves(8, 5, 61);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            img.setPixel(x, y, qRgb(clamp255(fractal(r, x, y) * 255), clamp255(fractal(gch, x, y) * 255),
                                    clamp255(fractal(b, x, y) * 255)));
    return img;
}

QImage marble() {
    QImage img(N, N, QImage::Format_RGB32);
    const auto turbulence = octaves(4, 5, 71);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const double t = fractal(turbulence, x, y);
            // The absolute value halves the sine's period, so three half waves from edge to edge
            // still meet.
            const double veins = std::abs(std::sin((double(x + y) / N * 3 + t * 4) * Pi));
            // The small exponent lightens the veins' surroundings and leaves thin dark lines where
            // the sine crosses zero: 0.1 becomes 0.45 and 0.5 becomes 0.78.
            img.setPixel(x, y, mix(qRgb(70, 96, 92), qRgb(236, 238, 232), std::pow(veins, 0.35)));
        }
    return img;
}

QImage grey(const std::function<double(int, int)>& height) {
    QImage img(N, N, QImage::Format_Grayscale8);
    for (int y = 0; y < N; ++y) {
        uchar* row = img.scanLine(y);
        // height() may go a little under 0 or over 1; without the clamp the cast to uchar would
        // wrap round to the other end.
        for (int x = 0; x < N; ++x) row[x] = uchar(clamp255(height(x, y) * 255));
    }
    return img;
}

QImage coldPress() {
    const auto n = octaves(16, 4, 83);
    return grey([&](int x, int y) { return 0.45 + 0.5 * (fractal(n, x, y) - 0.5) * 1.6; });
}

QImage rough() {
    const auto big = octaves(8, 2, 89), small = octaves(64, 2, 97);
    return grey([&](int x, int y) {
        const double v = 0.65 * fractal(big, x, y) + 0.35 * fractal(small, x, y);
        // Contrast is stretched about the middle: 0.6 becomes 0.76, and values under about 0.31 or
        // over 0.69 flatten to 0 or 1.
        return std::clamp(0.5 + (v - 0.5) * 2.6, 0.0, 1.0);
    });
}

QImage laid() {
    const auto n = octaves(32, 3, 103);
    return grey([&](int x, int y) {
        // The cosine gives 1, 0.5, 0, 0.5 over four rows. This spacing and the 32 columns below
        // both divide 256, so the lines meet at the edges.
        const double lines = 0.5 + 0.5 * std::cos((y % 4) / 4.0 * 2 * Pi);
        const double chain = (x % 32) < 2 ? 0.25 : 0.0;
        return 0.35 + 0.35 * lines - chain + 0.25 * (fractal(n, x, y) - 0.5);
    });
}

QImage canvasGrain() {
    const auto n = octaves(32, 2, 107);
    return grey([&](int x, int y) { return weave(x, y, 6) * (0.8 + 0.35 * fractal(n, x, y)) - 0.1; });
}

bool save(const QImage& img, const QString& path) {
    if (!img.save(path, "JPG", 82)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// ---- palettes

bool palette(const QString& path, const QString& description, const std::vector<QRgb>& stops) {
    TColor colours[256];
    for (int i = 0; i < 256; ++i) {
        // Needs at least two stops. With four, i = 100 gives pos = 1.18, which is stop 1 mixed 18%
        // towards stop 2.
        const double pos = double(i) / 255 * (stops.size() - 1);
        // At i = 255 pos is exactly the last index; the limit keeps k + 1 inside the list, and a
        // blend of 1 then gives the last stop.
        const size_t k = std::min(size_t(pos), stops.size() - 2);
        const QRgb c = mix(stops[k], stops[k + 1], pos - k);
        // TColor is packed with red in the lowest byte, the reverse of QRgb, so the value cannot
        // be passed on as it is.
        colours[i] = TColor(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
    }
    QString error;
    if (!TBrushPresetFiles::WritePalette(path, description, colours, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

// ---- presets

constexpr int KeeperIndex[10] = {BrushDataStruct::bsNeon,     BrushDataStruct::bsSolid, BrushDataStruct::bsSpray,
                                 BrushDataStruct::bsStar,     BrushDataStruct::bsHair,  BrushDataStruct::bsMesh,
                                 BrushDataStruct::bsParallel, BrushDataStruct::bsStamp, BrushDataStruct::bsCml,
                                 BrushDataStruct::bsPump};

// The arguments are red, green, blue in that order, and red ends up lowest: bgr(150, 70, 30) is
// 0x1E4696.
TColor bgr(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }

// The tables in main() fill this by position, so a field added or moved here changes the meaning
// of each row.
struct Preset {
    const char* file;          // without extension
    const char* description;
    int type;
    int size, capacity, step;
    TColor primary, secondary;
    const char* texture;       // file names only: the reader finds them in their folders
    const char* tile;
    const char* palette;
    const char* stamp;
    const char* pump;
    const char* sizeEnvelope;
};

// Shipped presets name their pictures by file name alone; reading looks them up in the
// folder of their kind wherever the program is installed.
void setUp(BrushDataStruct& s, int engineSlot, const Preset& p) {
    // The getters below take no slot and work on the engine's current brush. So the slot is
    // selected first, then its type set, and only then are the pointers fetched.
    kreSelectBrush(engineSlot, nullptr);
    kreSetBrush(p.type);
    s.EngineSlot = engineSlot;
    s.BrushType = TkreBrushType(p.type);
    s.ClassName = QLatin1String(TBrushPresetFiles::ClassNames[p.type]);
    s.BrushCommon = kreGetBrushCommon();
    for (void*& q : s.BrushSpecific) q = nullptr;
    // KeeperIndex turns the type into an index of BrushSpecific, so its entries must stand in the
    // order of the kbt values, and a type outside 0-9 would read past it.
    s.BrushSpecific[KeeperIndex[p.type]] = kreGetBrushSpecific();
    TkreBrushCommon& c = *s.BrushCommon;
    c.Size = p.size;
    c.Capacity = p.capacity;
    c.Step = p.step;
    c.PrimaryColor = p.primary;
    c.SecondaryColor = p.secondary;
    // These values are the same for every preset, so none is left over from a brush that used the
    // slot before.
    c.InvertValue = 16;
    c.BlurValue = 1;
    c.MedianValue = 1;
    c.BumpScaleValue = 1.0f;
    c.EnvelopeResolution = 10;
    c.PolyCapacityValue = 100;
    c.PolyBlurValue = 1;
    s.TextureFile = QLatin1String(p.texture);
    s.TileFile = QLatin1String(p.tile);
    s.PolyTextureFile.clear();
    s.PalettePath = QLatin1String(p.palette);
    s.StampFile = QLatin1String(p.stamp);
    s.PumpFile = QLatin1String(p.pump);
    s.SizeEnvelope = QLatin1String(p.sizeEnvelope);
    // The flag follows the string: a row without envelope text switches the size envelope off.
    c.EnvelopeSizeOn = !s.SizeEnvelope.isEmpty();
    s.CapacityEnvelope.clear();
    c.EnvelopeCapacityOn = false;
    void* r = s.BrushSpecific[KeeperIndex[p.type]];
    // BrushSpecific holds void pointers, so each cast relies on kreSetBrush() having been given
    // the same type above; a wrong pair would write through the wrong struct layout.
    switch (p.type) {
    case kbtSolid: {
        auto* q = static_cast<TkreBrushSolid*>(r);
        q->Shape = 0;
        q->Thickness = 1;
        q->Filled = true;
        q->BlurRadius = 2;
        break;
    }
    case kbtSpray: {
        auto* q = static_cast<TkreBrushSpray*>(r);
        q->Thickness = 2;
        q->Density = 40;
        q->Gravity = 10;
        q->IntVary = 30;
        break;
    }
    case kbtHair: {
        auto* q = static_cast<TkreBrushHair*>(r);
        q->Thickness = 2;
        q->Density = 30;
        q->IntVary = 40;
        q->BlurRadius = 1;
        break;
    }
    case kbtStamp: {
        auto* q = static_cast<TkreBrushStamp*>(r);
        q->AngleMode = 4;
        q->AngleValue = 0;
        break;
    }
    case kbtPump: {
        auto* q = static_cast<TkreBrushPump*>(r);
        q->Mode = 0;
        q->Index = 0;
        q->ResetIndex = true;
        break;
    }
    case kbtNeon: {
        auto* q = static_cast<TkreBrushNeon*>(r);
        q->FallofIndex = 2;
        q->LinearValue = 100;
        q->TrigonometricValue = 60;
        break;
    }
    case kbtStar: {
        auto* q = static_cast<TkreBrushStar*>(r);
        q->Thickness = 1;
        q->Density = 20;
        q->IntVary = 60;
        break;
    }
    case kbtMesh: {
        auto* q = static_cast<TkreBrushMesh*>(r);
        q->Thickness = 1;
        q->Density = 25;
        q->IntVary = 20;
        break;
    }
    case kbtParallel: {
        auto* q = static_cast<TkreBrushParallel*>(r);
        q->Thickness = 3;
        q->Spacing = 6;
        q->Angle = 45;
        q->IntVary = 10;
        break;
    }
    default: break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QGuiApplication is built, so this has to come first.
    // Offscreen lets the tool run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_texture_data <source folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + "/data/";
    for (const char* f : {"textures", "tiles", "userdef_xml"}) QDir().mkpath(root + f);
    bool ok = true;
    // &= evaluates its right side even when ok is false, so the remaining pictures are still
    // tried; ok && save(...) would skip them.
    ok &= save(canvasWeave(), root + "textures/canvas-weave.jpg");
    ok &= save(crackle(), root + "textures/crackle.jpg");
    ok &= save(wood(), root + "textures/wood.jpg");
    ok &= save(colourNoise(), root + "textures/noise.jpg");
    ok &= save(marble(), root + "textures/marble.jpg");
    ok &= save(coldPress(), root + "tiles/cold-press.jpg");
    ok &= save(rough(), root + "tiles/rough.jpg");
    ok &= save(laid(), root + "tiles/laid.jpg");
    ok &= save(canvasGrain(), root + "tiles/canvas.jpg");

    const QString user = root + "userdef_xml/";
    ok &= palette(user + "Sunset.qlp", "Sunset", {qRgb(40, 20, 70), qRgb(200, 60, 60), qRgb(250, 170, 60), qRgb(255, 240, 200)});
    ok &= palette(user + "Deep sea.qlp", "Deep sea", {qRgb(5, 15, 40), qRgb(10, 80, 120), qRgb(60, 170, 170), qRgb(220, 250, 240)});
    ok &= palette(user + "Forest moss.qlp", "Forest moss", {qRgb(20, 30, 10), qRgb(60, 100, 30), qRgb(150, 170, 70), qRgb(230, 220, 160)});

    // leaf.png and bristles.pbr, named in these rows, are not made by this program; the other
    // pictures and the palette are written above.
    const Preset singles[] = {
        {"Oil on canvas", "Round oil brush on canvas weave", kbtSolid, 28, 85, 2, bgr(150, 70, 30), bgr(240, 220, 180),
         "canvas-weave.jpg", "canvas.jpg", "", "", "", ""},
        {"Chalk on rough paper", "Spray chalk over a rough grain", kbtSpray, 40, 70, 3, bgr(60, 62, 80),
         bgr(230, 230, 220), "", "rough.jpg", "", "", "", "20,60,100,100,60"},
        {"Wood grain hair", "Hair brush painting wood grain", kbtHair, 36, 90, 2, bgr(120, 70, 30), bgr(200, 150, 90),
         "wood.jpg", "", "", "", "", ""},
        {"Sunset glow", "Neon glow through the Sunset palette", kbtNeon, 50, 60, 2, bgr(250, 170, 60),
         bgr(40, 20, 70), "", "cold-press.jpg", "Sunset.qlp", "", "", ""},
        {"Leaf stamp", "Leaves following the stroke", kbtStamp, 60, 100, 40, bgr(40, 110, 40), bgr(200, 220, 120),
         "", "laid.jpg", "", "leaf.png", "", ""},
        {"Bristle pump", "Pump brush of bristle marks", kbtPump, 48, 90, 12, bgr(60, 40, 30), bgr(230, 210, 180),
         "crackle.jpg", "", "", "", "bristles.pbr", ""},
    };
    // The singles share slot 0: each is written to disk before the next setUp() overwrites it.
    int slot = 0;
    for (const Preset& p : singles) {
        BrushDataStruct s;
        setUp(s, slot, p);
        QString error;
        if (!TBrushPresetFiles::WriteSingle(user + p.file + ".brs", p.description, &s, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            ok = false;
        }
        // This pointer came from kreGetBrushCommon() and was not allocated here, so it is dropped
        // before s is destroyed, but only after WriteSingle() has been given s.
        s.BrushCommon = nullptr;
    }

    // File and description stay empty because the set has one name and one text, passed to
    // WriteSet(); setUp() reads neither. A row's position becomes its engine slot.
    const Preset set[9] = {
        {"", "", kbtSolid, 24, 90, 2, bgr(150, 70, 30), bgr(240, 220, 180), "canvas-weave.jpg", "canvas.jpg", "", "", "", ""},
        {"", "", kbtSpray, 40, 70, 3, bgr(60, 62, 80), bgr(230, 230, 220), "", "rough.jpg", "", "", "", ""},
        {"", "", kbtHair, 30, 90, 2, bgr(120, 70, 30), bgr(200, 150, 90), "wood.jpg", "", "", "", "", ""},
        {"", "", kbtNeon, 50, 60, 2, bgr(60, 170, 170), bgr(5, 15, 40), "", "", "Deep sea.qlp", "", "", ""},
        {"", "", kbtStar, 44, 80, 6, bgr(250, 240, 200), bgr(200, 60, 60), "noise.jpg", "", "", "", "", ""},
        {"", "", kbtMesh, 36, 70, 3, bgr(60, 100, 30), bgr(230, 220, 160), "marble.jpg", "laid.jpg", "Forest moss.qlp", "", "", ""},
        {"", "", kbtParallel, 30, 80, 2, bgr(40, 20, 70), bgr(255, 240, 200), "", "cold-press.jpg", "Sunset.qlp", "", "", ""},
        {"", "", kbtStamp, 64, 100, 40, bgr(40, 110, 40), bgr(200, 220, 120), "", "", "", "leaf.png", "", ""},
        {"", "", kbtPump, 48, 90, 12, bgr(60, 40, 30), bgr(230, 210, 180), "crackle.jpg", "", "", "", "bristles.pbr", ""},
    };
    {
        // WriteSet() takes all nine brushes together, so each needs its own slot and a struct that
        // lives until the call returns.
        BrushDataStruct s[9];
        BrushDataStruct* ptrs[9];
        for (int i = 0; i < 9; ++i) {
            setUp(s[i], i, set[i]);
            ptrs[i] = &s[i];
        }
        QString error;
        if (!TBrushPresetFiles::WriteSet(user + "Studio.bss", "Studio: textures, grains and palettes", ptrs, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            ok = false;
        }
        for (BrushDataStruct& b : s) b.BrushCommon = nullptr;
    }
    return ok ? 0 : 1;
}
