// Draws the program's own brush data: the stamp pictures of data/bstamps (PNG with
// alpha), the pump brushes of data/bpumps (multi-page 8-bit TIFF ".pbr"), the nozzle
// pictures of data/nozzles (8-bit RGBA PNG grids of cells with their "Description",
// "Horizontal" and "Vertical" text) and the ten tip pictures of the brush panel's tip
// list (resources/tips/*.png). Every random
// choice comes from a generator with a fixed seed, so the files are the same on
// every run.
//   make_brush_data <source folder>
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TIEPngText.h"
#include "imaging/io/TImageEnIO.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QSaveFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QFile>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr double Pi = 3.14159265358979323846;

// The fill is needed: a new QImage has undefined pixels, and the motifs cover only part of it.
QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

QPainterPath leafPath(double cx, double cy, double len, double width, double angleDeg) {
    QPainterPath p;
    p.moveTo(0, -len / 2);
    p.cubicTo(width, -len / 4, width, len / 4, 0, len / 2);
    p.cubicTo(-width, len / 4, -width, -len / 4, 0, -len / 2);
    QTransform t;
    // QTransform applies the call made last to the points first, so the leaf turns about its own
    // centre and is then moved to (cx, cy). Swapped, it would swing around the picture's corner.
    t.translate(cx, cy);
    t.rotate(angleDeg);
    return t.map(p);
}

QImage stampLeaf() {
    QImage img = canvas(128, 128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(leafPath(64, 64, 110, 46, 25), QColor(20, 90, 30));
    QPen vein(QColor(0, 0, 0, 0), 3);
    // From here on drawing erases: Clear sets what the pen covers to full transparency, so the
    // veins are gaps in the leaf and the pen's black never shows.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 3));
    QTransform t;
    t.translate(64, 64);
    t.rotate(25);
    // Drawn through the same 25 degree turn as the leaf, so it follows its axis. The line ends 5
    // short of each tip (50 of 55), which keeps the halves joined there.
    p.drawLine(t.map(QPointF(0, -50)), t.map(QPointF(0, 50)));
    // Five pairs of side veins start on the midrib at -32, -16, 0, 16 and 32, each running 16
    // outwards and 12 towards the upper tip.
    for (int i = -2; i <= 2; ++i) {
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(t.map(QPointF(0, i * 16)), t.map(QPointF(16, i * 16 - 12)));
        p.drawLine(t.map(QPointF(0, i * 16)), t.map(QPointF(-16, i * 16 - 12)));
    }
    return img;
}

QImage stampStar() {
    QImage img = canvas(128, 128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Ten corners, 36 degrees apart, alternate between radius 60 and 24. Y grows downwards, so -Pi
    // / 2 points up: corner 0 is (64, 4), and corner 1, at -54 degrees, is about (78.1, 44.6).
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 24 : 60;
        const double a = -Pi / 2 + i * Pi / 5;
        const QPointF pt(64 + r * std::cos(a), 64 + r * std::sin(a));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    path.closeSubpath();
    p.fillPath(path, QColor(200, 160, 0));
    return img;
}

QImage stampSplat(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    QImage img = canvas(128, 128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 0, 20));
    p.drawEllipse(QPointF(64, 64), 30, 27);
    // Each turn takes three numbers in a fixed order: angle, distance (28 to 58), radius (3 to
    // 12). One more or one fewer draw would change every drop after it, even with the same seed.
    for (int i = 0; i < 14; ++i) {
        const double a = u(rng) * 2 * Pi;
        const double d = 28 + u(rng) * 30;
        const double r = 3 + u(rng) * 9;
        p.drawEllipse(QPointF(64 + d * std::cos(a), 64 + d * std::sin(a)), r, r);
        // A second, larger drop at 0.6 of the distance ties the outer one to the blot: for
        // distance 50 it sits 30 from the centre, about on the body's rim.
        p.drawEllipse(QPointF(64 + d * 0.6 * std::cos(a), 64 + d * 0.6 * std::sin(a)), r * 1.3, r * 1.3);
    }
    return img;
}

QImage stampGrass(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    QImage img = canvas(96, 128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A blade is two curves that meet at the tip, one up from the left of its foot and one back
    // down to the right, 6 wide at the ground. Heights run from 60 to 122, so the highest tip
    // stays 5 below the top edge.
    for (int i = 0; i < 11; ++i) {
        const double x0 = 14 + u(rng) * 68;
        const double h = 60 + u(rng) * 62;
        const double bend = (u(rng) - 0.5) * 50;
        QPainterPath blade;
        blade.moveTo(x0 - 3, 127);
        blade.quadTo(x0 + bend * 0.3, 127 - h * 0.6, x0 + bend, 127 - h);
        blade.quadTo(x0 + bend * 0.3 + 2, 127 - h * 0.6, x0 + 3, 127);
        blade.closeSubpath();
        p.fillPath(blade, QColor(30, 120 + int(u(rng) * 80), 30));
    }
    return img;
}

QImage stampRing() {
    QImage img = canvas(100, 100);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline: radius 38 with width 14 covers 31 to 45 from the centre
    // and leaves 5 free to the edge at 50.
    p.setPen(QPen(QColor(40, 40, 160), 14));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 50), 38, 38);
    return img;
}

// A grey picture without alpha: its grey values are the mask.
QImage stampDotsGrey(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    QImage img(96, 96, QImage::Format_RGB32);
    // Black is the empty part of the mask; the dots' greys of 120 to 254 set its strength.
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 40; ++i) {
        const int g = 120 + int(u(rng) * 135);
        p.setBrush(QColor(g, g, g));
        // The distance is drawn evenly, not by area, so the dots crowd towards the middle. At most
        // 40 + 6 = 46 from the centre, they stay inside the half width of 48.
        const double a = u(rng) * 2 * Pi, d = u(rng) * 40;
        p.drawEllipse(QPointF(48 + d * std::cos(a), 48 + d * std::sin(a)), 2 + u(rng) * 4, 2 + u(rng) * 4);
    }
    return img;
}

TIEBitmap greyFrame(const QImage& src) {
    const QImage g = src.convertToFormat(QImage::Format_Grayscale8);
    TIEBitmap b(g.width(), g.height(), ie8g);
    // Copied row by row and only `width` bytes each, because QImage pads its rows to a multiple of
    // four bytes and the two pictures need not share a row length.
    for (int y = 0; y < g.height(); ++y) std::memcpy(b.ScanLine(y), g.constScanLine(y), size_t(g.width()));
    return b;
}

// Each picture becomes one page, in the order given. The reason for a failure goes to stderr here,
// as the caller only keeps the bool.
bool savePump(const QString& path, const std::vector<QImage>& frames) {
    TIEMultiBitmap list;
    for (const QImage& f : frames) list.AppendImage(greyFrame(f));
    TImageEnIO io;
    if (!io.SaveFramesToTIFF(path, list)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(io.LastError()));
        return false;
    }
    return true;
}

std::vector<QImage> pumpTurningLeaf() {
    std::vector<QImage> frames;
    // Eight frames at steps of 45 degrees, 0 to 315, in white on black since only the grey value
    // survives greyFrame.
    for (int i = 0; i < 8; ++i) {
        QImage f(64, 64, QImage::Format_RGB32);
        f.fill(Qt::black);
        QPainter p(&f);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(leafPath(32, 32, 56, 22, i * 45.0), Qt::white);
        frames.push_back(f);
    }
    return frames;
}

std::vector<QImage> pumpBristles(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<QImage> frames;
    // One generator runs through all six frames, so each gets its own bristles. Centres lie from 6
    // to 42 and radii stay under 3.5, which keeps every dot inside the 48 pixels.
    for (int i = 0; i < 6; ++i) {
        QImage f(48, 48, QImage::Format_RGB32);
        f.fill(Qt::black);
        QPainter p(&f);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int k = 0; k < 30; ++k) {
            const int g = 90 + int(u(rng) * 165);
            p.setBrush(QColor(g, g, g));
            p.drawEllipse(QPointF(6 + u(rng) * 36, 6 + u(rng) * 36), 1 + u(rng) * 2.5, 1 + u(rng) * 2.5);
        }
        frames.push_back(f);
    }
    return frames;
}

std::vector<QImage> pumpShapes() {
    std::vector<QImage> frames;
    for (int i = 0; i < 3; ++i) {
        QImage f(40, 40, QImage::Format_RGB32);
        f.fill(Qt::black);
        QPainter p(&f);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The frame number picks the shape: 0 a disc, 1 a square, 2 a triangle. The order is the
        // page order in the file.
        if (i == 0) p.drawEllipse(QPointF(20, 20), 16, 16);
        else if (i == 1) p.drawRect(6, 6, 28, 28);
        else p.drawPolygon(QPolygonF({QPointF(20, 3), QPointF(37, 36), QPointF(3, 36)}));
        frames.push_back(f);
    }
    return frames;
}

// The tip pictures: 48 x 48, a dark rounded tile with a light sketch of the tip.
QImage tip(const std::function<void(QPainter&)>& draw) {
    QImage img = canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(52, 52, 52));
    // The half-pixel offset puts the one-pixel outline exactly on whole pixels (1 to 2 on the
    // left, 46 to 47 on the right), so its straight sides stay sharp.
    p.drawRoundedRect(QRectF(1.5, 1.5, 45, 45), 7, 7);
    // The sketch is handed the painter with the tile's grey pen and brush still set, so it has to
    // set whatever it relies on.
    draw(p);
    return img;
}

bool writeTips(const QString& folder) {
    QDir().mkpath(folder);
    // Spray and CML share this generator and draw from it in list order. Reordering them, or
    // changing the number of dots in Spray, alters the CML picture too.
    std::mt19937 rng(22);
    std::uniform_real_distribution<double> u(0, 1);
    struct T {
        const char* name;
        std::function<void(QPainter&)> draw;
    };
    const QColor ink(235, 225, 200);
    // The sketches hold ink, rng and u by reference, so they may run only while this function
    // does, as the loop below sees to. A name is used both as the file name and as the resource
    // alias, case included.
    std::vector<T> tips = {
        {"Neon", [&](QPainter& p) {
             QRadialGradient g(24, 24, 17);
             g.setColorAt(0, ink);
             // The rim has the same colour with alpha 0, so the glow fades out without shifting
             // towards another colour.
             g.setColorAt(1, QColor(235, 225, 200, 0));
             p.setPen(Qt::NoPen);
             p.setBrush(g);
             p.drawEllipse(QPointF(24, 24), 17, 17);
         }},
        {"Solid", [&](QPainter& p) { p.setPen(Qt::NoPen); p.setBrush(ink); p.drawEllipse(QPointF(24, 24), 13, 13); }},
        {"Spray", [&](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(ink);
             for (int i = 0; i < 60; ++i) {
                 // The square root spreads the dots evenly over the disc: a draw of 0.25 gives
                 // distance 8, so a quarter of them fall within half the radius, which is a
                 // quarter of the area.
                 const double a = u(rng) * 2 * Pi, d = std::sqrt(u(rng)) * 16;
                 p.drawEllipse(QPointF(24 + d * std::cos(a), 24 + d * std::sin(a)), 0.9, 0.9);
             }
         }},
        {"Star", [&](QPainter& p) {
             p.setPen(QPen(ink, 1.6));
             for (int i = 0; i < 8; ++i) {
                 const double a = i * Pi / 4;
                 p.drawLine(QPointF(24, 24), QPointF(24 + 16 * std::cos(a), 24 + 16 * std::sin(a)));
             }
         }},
        {"Hair", [&](QPainter& p) {
             for (int i = 0; i < 9; ++i) {
                 p.setPen(QPen(ink, 1.1));
                 const double x = 12 + i * 3;
                 QPainterPath h;
                 h.moveTo(x, 38);
                 h.cubicTo(x + 4, 28, x - 4, 18, x + 2, 10);
                 p.drawPath(h);
             }
         }},
        {"Parallel", [&](QPainter& p) {
             p.setPen(QPen(ink, 2));
             for (int i = 0; i < 4; ++i) p.drawLine(QPointF(10, 14 + i * 7), QPointF(38, 8 + i * 7));
         }},
        {"Mesh", [&](QPainter& p) {
             p.setPen(QPen(ink, 1.2));
             // Five lines each way at 10, 17, 24, 31 and 38; the outermost ones form the frame of
             // the mesh.
             for (int i = 0; i < 5; ++i) {
                 p.drawLine(QPointF(10 + i * 7, 10), QPointF(10 + i * 7, 38));
                 p.drawLine(QPointF(10, 10 + i * 7), QPointF(38, 10 + i * 7));
             }
         }},
        {"stamp", [&](QPainter& p) { p.fillPath(leafPath(24, 24, 34, 14, 30), ink); }},
        {"CML", [&](QPainter& p) {
             p.setPen(Qt::NoPen);
             // A 6 x 6 field of squares 5 apart and 4.5 wide, spanning 9 to 38.5. About 55 of 100
             // cells are filled, and only a filled one takes a second number, for its opacity of
             // 90 to 254.
             for (int y = 0; y < 6; ++y)
                 for (int x = 0; x < 6; ++x)
                     if (u(rng) > 0.45) {
                         p.setBrush(QColor(235, 225, 200, 90 + int(u(rng) * 165)));
                         p.drawRect(QRectF(9 + x * 5, 9 + y * 5, 4.5, 4.5));
                     }
         }},
        {"Pump", [&](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(ink);
             p.drawEllipse(QPointF(15, 30), 6, 6);
             p.drawRect(QRectF(20, 17, 10, 10));
             p.drawPolygon(QPolygonF({QPointF(36, 12), QPointF(42, 24), QPointF(30, 24)}));
         }},
    };
    QString qrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/tips\">\n");
    for (const T& t : tips) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(t.name) + QStringLiteral(".png");
        // The first picture that cannot be saved ends the work before the resource list is
        // written, so an existing tips.qrc stays as it was.
        if (!tip(t.draw).save(file)) return false;
        // Both %1 take the name: Neon gives the alias Neon.png for tips/Neon.png, reached as
        // :/tips/Neon.png. The path is relative to the .qrc, which lies one folder up, so `folder`
        // itself must be named tips.
        qrc += QStringLiteral("  <file alias=\"%1.png\">tips/%1.png</file>\n").arg(QLatin1String(t.name));
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    QFile f(folder + QStringLiteral("/../tips.qrc"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(qrc.toUtf8());
    return true;
}

// ---- nozzles: a grid of cells, columns x rows, each cell a variation of one motif

using CellPainter = std::function<void(QPainter&, int column, int row, double w, double h)>;

// `paint` sees only its own cell, with the origin at its top left corner and w x h to fill. Cells
// are visited row by row; painters that draw random numbers depend on that order for the same
// result on each run.
QImage nozzleGrid(int columns, int rows, int cellW, int cellH, const CellPainter& paint) {
    QImage img = canvas(columns * cellW, rows * cellH);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            p.save();
            p.translate(c * cellW, r * cellH);
            // Set after the move, so the rectangle is the cell's own. It stops a motif from
            // spilling into its neighbour; restore() then lifts it with the pen, brush and
            // position.
            p.setClipRect(QRectF(0, 0, cellW, cellH));
            paint(p, c, r, cellW, cellH);
            p.restore();
        }
    return img;
}

// Writes an 8-bit RGBA PNG with exactly the three nozzle keys, in this order.
bool saveNozzle(const QString& path, const QImage& image, const QString& description, int columns, int rows) {
    QByteArray bytes;
    {
        // Encoded in memory first, because the text is put into the finished PNG bytes. The block
        // ends the writer and buffer before `bytes` is read.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) return false;
    }
    // Horizontal is the number of columns and Vertical the number of rows, not cell sizes in
    // pixels.
    const QByteArray withText =
        TIEPngText::Replace(bytes, {QStringLiteral("Description"), QStringLiteral("Horizontal"), QStringLiteral("Vertical")},
                            {description, QString::number(columns), QString::number(rows)});
    if (withText.isEmpty()) return false;
    // QSaveFile writes beside the target and replaces it only in commit(), so a return before that
    // leaves an existing file untouched.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(withText) != withText.size()) return false;
    return f.commit();
}

// Four tufts of grass, 4 x 1.
QImage nozzleGrass(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    return nozzleGrid(4, 1, 48, 96, [&](QPainter& p, int, int, double w, double h) {
        // Five to eight blades per cell. Feet stand between 0.2 and 0.8 of the width, and a bend
        // of up to 0.4 of the width can carry a tip past the side, where the cell's clip cuts it.
        const int blades = 5 + int(u(rng) * 4);
        for (int i = 0; i < blades; ++i) {
            const double x0 = w * 0.2 + u(rng) * w * 0.6;
            const double len = h * (0.45 + u(rng) * 0.5);
            const double bend = (u(rng) - 0.5) * w * 0.8;
            QPainterPath blade;
            blade.moveTo(x0 - 2.5, h - 1);
            blade.quadTo(x0 + bend * 0.3, h - len * 0.6, x0 + bend, h - len);
            blade.quadTo(x0 + bend * 0.3 + 1.5, h - len * 0.6, x0 + 2.5, h - 1);
            blade.closeSubpath();
            p.fillPath(blade, QColor(40 + int(u(rng) * 40), 110 + int(u(rng) * 90), 30));
        }
    });
}

// Eight leaves, 4 x 2, each turned a little further, from summer green to autumn red.
QImage nozzleLeaves(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    return nozzleGrid(4, 2, 64, 64, [&](QPainter& p, int c, int r, double w, double h) {
        // Numbers the cells row by row from 0 to 7, which drives both turn and colour. Row 1,
        // column 1 is k = 5: turned 225 degrees, t = 5/7, red 40 + 121 = 161. Dividing by 7 makes
        // the last leaf reach t = 1, with red 210.
        const int k = r * 4 + c;
        const double angle = k * 45.0;
        const double t = k / 7.0;
        const QColor leaf(int(40 + t * 170), int(130 - t * 60 + u(rng) * 20), int(30 + u(rng) * 10));
        p.fillPath(leafPath(w / 2, h / 2, 54, 22, angle), leaf);
        QTransform tr;
        tr.translate(w / 2, h / 2);
        tr.rotate(angle);
        p.setPen(QPen(leaf.darker(170), 1.5));
        p.drawLine(tr.map(QPointF(0, -25)), tr.map(QPointF(0, 25)));
    });
}

// Nine pebbles, 3 x 3, of greys and browns with a light spot.
QImage nozzlePebbles(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    return nozzleGrid(3, 3, 48, 48, [&](QPainter& p, int, int, double w, double h) {
        // Half axes of at most 0.44 and 0.38 of the 48 pixel cell, about 21 and 18, stay under
        // half a cell (24), so a pebble fits at any turn.
        const double rx = w * (0.28 + u(rng) * 0.16), ry = h * (0.22 + u(rng) * 0.16);
        const int g = 90 + int(u(rng) * 90);
        // Red is raised by up to 29 and blue lowered by up to 39 from a grey of 90 to 179. The
        // values stay between 51 and 208, inside the range QColor accepts.
        const QColor stone(g + int(u(rng) * 30), g, g - int(u(rng) * 40));
        QRadialGradient grad(QPointF(w / 2 - rx * 0.35, h / 2 - ry * 0.4), std::max(rx, ry) * 1.4);
        grad.setColorAt(0, stone.lighter(150));
        grad.setColorAt(1, stone.darker(130));
        p.save();
        p.translate(w / 2, h / 2);
        // Half a turn is enough, since an ellipse looks the same after 180 degrees.
        p.rotate(u(rng) * 180);
        p.setPen(Qt::NoPen);
        p.setBrush(grad);
        p.drawEllipse(QPointF(0, 0), rx, ry);
        p.restore();
    });
}

// Five stars, 5 x 1, with five to nine points in five colours.
QImage nozzleStars(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    static const QColor colours[5] = {QColor(250, 210, 40), QColor(255, 150, 40), QColor(240, 240, 255),
                                      QColor(120, 200, 255), QColor(255, 110, 180)};
    return nozzleGrid(5, 1, 56, 56, [&](QPainter& p, int c, int, double w, double h) {
        // The column sets the number of points, 5 to 9. With 2 * points corners the step is Pi /
        // points: 36 degrees for the first star, 20 for the last with its 18 corners.
        const int points = 5 + c;
        // The outer radius is 0.46 of the cell, 25.8 of the 28 available, so a star stays whole at
        // any turn. The inner one varies from 0.38 to 0.5 of it.
        const double outer = w * 0.46, inner = outer * (0.38 + u(rng) * 0.12);
        const double turn = u(rng) * Pi;
        QPainterPath star;
        for (int i = 0; i < 2 * points; ++i) {
            const double r = i % 2 ? inner : outer;
            const double a = turn + i * Pi / points;
            const QPointF pt(w / 2 + r * std::cos(a), h / 2 + r * std::sin(a));
            if (i == 0) star.moveTo(pt);
            else star.lineTo(pt);
        }
        star.closeSubpath();
        p.fillPath(star, colours[c % 5]);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, since Qt takes its own options out of argc and
    // argv first.
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_brush_data <source folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString stamps = root + QStringLiteral("/data/bstamps");
    const QString pumps = root + QStringLiteral("/data/bpumps");
    QDir().mkpath(stamps);
    QDir().mkpath(pumps);
    const QString nozzles = root + QStringLiteral("/data/nozzles");
    QDir().mkpath(nozzles);
    // Joined with &= and not &&, so each file is still tried after one has failed; the exit code
    // is 1 if any did, and 2 is kept for wrong usage.
    bool ok = true;
    ok &= stampLeaf().save(stamps + QStringLiteral("/leaf.png"));
    ok &= stampStar().save(stamps + QStringLiteral("/star.png"));
    // Every random picture has its own seed and generator, so changing one leaves the others as
    // they are.
    ok &= stampSplat(7).save(stamps + QStringLiteral("/splat.png"));
    ok &= stampGrass(11).save(stamps + QStringLiteral("/grass.png"));
    ok &= stampRing().save(stamps + QStringLiteral("/ring.png"));
    ok &= stampDotsGrey(5).save(stamps + QStringLiteral("/dots-grey.png"));
    ok &= savePump(pumps + QStringLiteral("/turning-leaf.pbr"), pumpTurningLeaf());
    ok &= savePump(pumps + QStringLiteral("/bristles.pbr"), pumpBristles(3));
    ok &= savePump(pumps + QStringLiteral("/shapes.pbr"), pumpShapes());
    // The columns and rows given here must match the grid drawn inside the nozzle function.
    // Nothing compares them, so a change there has to be repeated here.
    ok &= saveNozzle(nozzles + QStringLiteral("/grass-blades.png"), nozzleGrass(13), QStringLiteral("Grass blades"), 4, 1);
    ok &= saveNozzle(nozzles + QStringLiteral("/leaves.png"), nozzleLeaves(17), QStringLiteral("Turning leaves"), 4, 2);
    ok &= saveNozzle(nozzles + QStringLiteral("/pebbles.png"), nozzlePebbles(19), QStringLiteral("River pebbles"), 3, 3);
    ok &= saveNozzle(nozzles + QStringLiteral("/stars.png"), nozzleStars(23), QStringLiteral("Twinkling stars"), 5, 1);
    ok &= writeTips(root + QStringLiteral("/resources/tips"));
    std::printf(ok ? "brush data written\n" : "some brush data could not be written\n");
    return ok ? 0 : 1;
}
