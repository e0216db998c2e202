// Draws the program's own stencils (data/stencils, grey JPEG). A stencil's grey level is
// how much it holds paint back: white shapes on black. Every random choice comes from a
// generator with a fixed seed, so the files are the same on every run.
//   make_stencil_data <source folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>

namespace {

// The drawing functions each paint light shapes on a black N x N canvas and hand back a greyscale
// copy. main() makes the output folder, draws all pictures while it fills its table, then saves
// them one by one, so a failed save does not stop the rest. The functions share no state:
// splatter() and leaves() each seed their own generator, so changing one leaves the other's
// picture alone.
constexpr int N = 256;
constexpr double Pi = 3.14159265358979323846;

// The generator gives 32 bits, so dividing by 2^32 stays in [0, 1). The standard distributions may
// give different numbers in different libraries.
double unit(std::mt19937& g) { return double(g()) / 4294967296.0; }

QImage canvas() {
    QImage img(N, N, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the background has to be filled.
    img.fill(Qt::black);
    return img;
}

QImage toGrey(const QImage& img) {
    return img.convertToFormat(QImage::Format_Grayscale8);
}

void begin(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
}

QImage star() {
    QImage img = canvas();
    QPainter p(&img);
    begin(p);
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        // Even corners are tips and odd ones notches, 36 degrees apart from the top: k = 0 gives
        // (128, 10), k = 1 about (156, 89).
        const double r = (k % 2) ? 48.0 : 118.0;
        const double a = -Pi / 2 + k * Pi / 5;
        const QPointF q(N / 2 + r * std::cos(a), N / 2 + r * std::sin(a));
        if (k == 0) path.moveTo(q);
        else path.lineTo(q);
    }
    path.closeSubpath();
    p.drawPath(path);
    return toGrey(img);
}

QImage ring() {
    QImage img = canvas();
    QPainter p(&img);
    begin(p);
    QPainterPath path;
    path.addEllipse(QPointF(N / 2, N / 2), 118, 118);
    path.addEllipse(QPointF(N / 2, N / 2), 70, 70);
    // A point in the inner disc lies in both ellipses, an even count, so it stays black.
    path.setFillRule(Qt::OddEvenFill);
    p.drawPath(path);
    return toGrey(img);
}

QImage softDisc() {
    QImage img = canvas();
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const double d = std::hypot(x - N / 2 + 0.5, y - N / 2 + 0.5) / (N / 2);
            // The d >= 1 branch keeps pow() from a negative base, which would give NaN. Halfway
            // out, d = 0.5 gives 0.75^1.5 = 0.65 and a level of 166.
            const int v = d >= 1.0 ? 0 : int(std::lround(255.0 * std::pow(1.0 - d * d, 1.5)));
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return toGrey(img);
}

QImage hatch() {
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::white, 6));
    // Starting at -N lets the diagonals cover the lower left half, which those from k >= 0 miss.
    for (int k = -N; k < 2 * N; k += 22) p.drawLine(QPointF(k, 0), QPointF(k + N, N));
    return toGrey(img);
}

QImage splatter() {
    QImage img = canvas();
    QPainter p(&img);
    begin(p);
    std::mt19937 g(20261212u);
    p.drawEllipse(QPointF(N / 2, N / 2), 62, 56);
    for (int k = 0; k < 90; ++k) {
        const double a = unit(g) * 2 * Pi;
        const double d = 50 + unit(g) * 70;
        // Drops shrink outwards: the radius is below 13 at d = 50 and below 4.5 near d = 120, so
        // none reaches the canvas edge.
        const double r = 2 + unit(g) * 11 * (1.0 - (d - 50) / 90);
        p.drawEllipse(QPointF(N / 2 + d * std::cos(a), N / 2 + d * std::sin(a)), r, r);
    }
    return toGrey(img);
}

QImage leaves() {
    QImage img = canvas();
    QPainter p(&img);
    begin(p);
    std::mt19937 g(7041u);
    for (int k = 0; k < 14; ++k) {
        const QPointF c(20 + unit(g) * (N - 40), 20 + unit(g) * (N - 40));
        const double angle = unit(g) * 360.0;
        const double len = 28 + unit(g) * 30;
        // Each leaf moves and turns the axes and changes the brush; restore() undoes that for the
        // next one.
        p.save();
        p.translate(c);
        p.rotate(angle);
        QPainterPath leaf;
        leaf.moveTo(-len, 0);
        leaf.quadTo(0, -len * 0.45, len, 0);
        leaf.quadTo(0, len * 0.45, -len, 0);
        const int v = 170 + int(unit(g) * 85);
        p.setBrush(QColor(v, v, v));
        p.drawPath(leaf);
        p.restore();
    }
    return toGrey(img);
}

QImage dots() {
    QImage img = canvas();
    QPainter p(&img);
    begin(p);
    // Odd rows start half a spacing further right: y = 16 starts at x = 16, y = 48 at x = 32.
    for (int y = 16; y < N; y += 32)
        for (int x = 16 + ((y / 32) % 2) * 16; x < N; x += 32) p.drawEllipse(QPointF(x, y), 9, 9);
    return toGrey(img);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_stencil_data <source folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/data/stencils/");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const struct {
        const char* name;
        QImage image;
    } stencils[] = {{"star.jpg", star()},         {"ring.jpg", ring()},     {"soft-disc.jpg", softDisc()},
                    {"hatch.jpg", hatch()},       {"splatter.jpg", splatter()}, {"leaves.jpg", leaves()},
                    {"dots.jpg", dots()}};
    int failed = 0;
    for (const auto& s : stencils) {
        if (!s.image.save(folder + QString::fromLatin1(s.name), "JPG", 92)) {
            std::fprintf(stderr, "cannot write %s\n", s.name);
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
