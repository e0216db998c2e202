#include "imaging/view/TIEVectRenderer.h"


#include "imaging/TIEBlender.h"
#include "imaging/TIEFrameBlender.h"
#include "imaging/TIEParallel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

QColor qcolor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

Qt::PenStyle qpenStyle(TPenStyle s) {
    switch (s) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

QColor penColour(const TIEVectObject& o, const TIEVectRenderer::Options& opt) {
    QColor c = opt.White ? QColor(Qt::white) : qcolor(o.PenColor);
    if (!opt.White && o.Transparency < 255) c.setAlpha(std::clamp(o.Transparency, 0, 255));
    return c;
}

QPen makePen(const TIEVectObject& o, const QTransform& t, const TIEVectRenderer::Options& opt) {
    if (o.PenStyle == psClear || o.PenWidth < 0) return QPen(Qt::NoPen);
    QPen pen(penColour(o, opt));
    pen.setStyle(qpenStyle(o.PenStyle));
    // One pixel (a width of 0 or 1) stays one device pixel; wider pens grow with the zoom.
    const double zoom = std::sqrt(std::abs(t.determinant()));
    pen.setWidthF(o.PenWidth <= 1 ? 0.0 : o.PenWidth * zoom);
    pen.setCosmetic(o.PenWidth <= 1);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QBrush makeBrush(const TIEVectObject& o, const TIEVectRenderer::Options& opt) {
    if (o.BrushStyle == bsClear) return Qt::NoBrush;
    QColor c = opt.White ? QColor(Qt::white) : qcolor(o.BrushColor);
    if (!opt.White && o.Transparency < 255) c.setAlpha(std::clamp(o.Transparency, 0, 255));
    return QBrush(c);
}

// The centre of a layer pixel in device coordinates, minus half a pixel, so that an
// unzoomed pixel maps onto itself.
QPointF dev(const QTransform& t, double x, double y) { return t.map(QPointF(x + 0.5, y + 0.5)) - QPointF(0.5, 0.5); }

// The device rectangle a box of the object covers (Left .. Left + Width - 1 at 1:1).
QRectF boxRect(const QTransform& t, const TIEVectObject& o) {
    const TRect r = o.BoundsRect();
    return QRectF(t.map(QPointF(r.Left, r.Top)), t.map(QPointF(r.Right, r.Bottom))).normalized();
}

// The device pixels a box covers: from the first pixel whose centre lies at or after each
// edge. Integer rectangles keep QPainter's fill and outline on the same pixels.
int pixelEdge(double v) { return int(std::ceil(v - 0.5)); }
QRect pixelRect(const QRectF& r) {
    return QRect(QPoint(pixelEdge(r.left()), pixelEdge(r.top())), QPoint(pixelEdge(r.right()) - 1, pixelEdge(r.bottom()) - 1));
}

QFont makeFont(const TIEVectObject& o, bool antialias) {
    QFont f(o.FontName);
    // Heights beyond any page are cut, so a wild value cannot stall the font engine.
    if (o.FontHeight < 0) f.setPixelSize(std::clamp(-o.FontHeight, 1, 4000));
    else if (o.FontHeight > 0) f.setPointSize(std::min(o.FontHeight, 3000));
    else f.setPixelSize(12);
    f.setBold(o.FontStyles & fsBold);
    f.setItalic(o.FontStyles & fsItalic);
    f.setUnderline(o.FontStyles & fsUnderline);
    f.setStrikeOut(o.FontStyles & fsStrikeOut);
    bool aa = antialias;
    if (o.FontQuality == iefqDraft) aa = false;
    if (o.FontQuality == iefqProof) aa = true;
    f.setStyleStrategy(aa ? QFont::PreferAntialias : QFont::NoAntialias);
    return f;
}

bool fontAntialias(const TIEVectObject& o, bool antialias) {
    if (o.FontQuality == iefqDraft) return false;
    if (o.FontQuality == iefqProof) return true;
    return antialias;
}

// The curve a shaped text follows, inside the object's box (layer pixels). An arc or an
// ellipse is the part of the box's ellipse its degrees span, centred on the box's top (on
// its bottom when it turns the other way, or the degrees are below zero), scaled about that
// point to the text's length: fewer degrees straighten the text, more bend it further, and
// the text always fits. Turned the other way the letters face into the curve: it spans half
// the ellipse at most, so that they never face the letters across it.
QPainterPath curvePath(const TIEVectObject& o, double textLength) {
    QPainterPath path;
    if (!o.TextPath.empty()) {
        path.moveTo(o.TextPath[0]);
        for (std::size_t i = 1; i < o.TextPath.size(); ++i) path.lineTo(o.TextPath[i]);
        return path;
    }
    const QRectF box = QRectF(o.Left, o.Top, o.Width, o.Height).normalized();
    const double deg = std::clamp(o.CurveDegrees, 1.0, 360.0);
    switch (o.Curve) {
    case iecEllipse:
    case iecArc: {
        const double raw = std::isfinite(o.CurveDegrees) ? o.CurveDegrees : 180.0;
        const bool clockwise = (raw >= 0.0) == o.CurveClockwise;
        const double sweep = std::clamp(std::fabs(raw), 1.0, raw >= 0.0 ? 360.0 : 180.0);
        const double start = clockwise ? 90.0 + sweep / 2.0 : 270.0 - sweep / 2.0;
        path.arcMoveTo(box, start);
        path.arcTo(box, start, clockwise ? -sweep : sweep);
        const double length = path.length();
        if (textLength > 0.0 && length > 0.0) {
            const QPointF apex(box.center().x(), clockwise ? box.top() : box.bottom());
            const double scale = textLength / length;
            QTransform t;
            t.translate(apex.x(), apex.y());
            t.scale(scale, scale);
            t.translate(-apex.x(), -apex.y());
            path = t.map(path);
        }
        break;
    }
    case iecCosine: {
        const int steps = 64;
        const double amp = box.height() / 2.0, mid = box.center().y();
        for (int i = 0; i <= steps; ++i) {
            const double f = double(i) / steps;
            const double a = f * deg * std::numbers::pi / 180.0;
            const QPointF p(box.left() + f * box.width(), mid - (o.CurveClockwise ? 1 : -1) * amp * std::cos(a));
            if (i == 0) path.moveTo(p);
            else path.lineTo(p);
        }
        break;
    }
    case iecVertical:
        path.moveTo(box.center().x(), box.top());
        path.lineTo(box.center().x(), box.bottom());
        break;
    default:
        path.moveTo(box.left(), box.center().y());
        path.lineTo(box.right(), box.center().y());
        break;
    }
    return path;
}

QPainterPath textAlongPath(const TIEVectObject& o, const QFont& font) {
    QPainterPath out;
    const QFontMetricsF fm(font);
    const bool upright = o.Curve == iecVertical && o.TextPath.empty();
    double total = 0;
    for (QChar ch : o.Text) total += upright ? fm.height() : fm.horizontalAdvance(ch);
    const QPainterPath path = curvePath(o, total);
    const double len = path.length();
    if (len <= 0 || o.Text.isEmpty()) return out;
    double d = o.TextAlign == iejLeft ? 0.0 : o.TextAlign == iejRight ? len - total : (len - total) / 2.0;
    d = std::max(0.0, d);
    // Where a guide's bend turns the letters' tops towards each other, a letter moves on
    // along the guide until its cell (most of its advance, most of its ascent) is clear of
    // the cells of the letters just before it. (A shaped text's curve is as long as its text.)
    std::vector<QPolygonF> recent;
    auto cellAt = [&](double at, double adv) {
        const double pc = path.percentAtLength(at);
        const QPointF p = path.pointAtPercent(pc);
        QTransform g;
        g.translate(p.x(), p.y());
        g.rotate(o.CharRotation == -1.0 ? -path.angleAtPercent(pc) : -o.CharRotation);
        const double half = adv * 0.4, top = fm.ascent() * 0.8;
        return g.map(QPolygonF(QRectF(-half, -top, 2.0 * half, top)));
    };
    auto clear = [&](const QPolygonF& cell) {
        for (const QPolygonF& r : recent)
            if (r.intersects(cell)) return false;
        return true;
    };
    for (QChar ch : o.Text) {
        const double adv = upright ? fm.height() : fm.horizontalAdvance(ch);
        double at = d + adv / 2.0;
        if (!o.TextPath.empty() && adv > 0.0 && at <= len) {
            // A guide scribbled over one spot would push the letter on for ever: a few
            // advances on, it stays where it is.
            const double step = std::max(1.0, adv / 8.0), furthest = std::min(len, at + 4.0 * adv);
            QPolygonF cell = cellAt(at, adv);
            while (!clear(cell) && at + step <= furthest) {
                at += step;
                cell = cellAt(at, adv);
            }
            recent.push_back(cell);
            if (recent.size() > 3) recent.erase(recent.begin());
        }
        d = at + adv / 2.0;
        if (at > len) break;
        const double pc = path.percentAtLength(at);
        const QPointF p = path.pointAtPercent(pc);
        QPainterPath glyph;
        if (upright) {
            glyph.addText(-fm.horizontalAdvance(ch) / 2.0, fm.ascent() / 2.0, font, QString(ch));
        } else {
            glyph.addText(-fm.horizontalAdvance(ch) / 2.0, 0, font, QString(ch));
        }
        QTransform g;
        g.translate(p.x(), p.y());
        if (!upright) g.rotate(o.CharRotation == -1.0 ? -path.angleAtPercent(pc) : -o.CharRotation);
        out.addPath(g.map(glyph));
    }
    return out;
}

QStringList memoLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.split(QLatin1Char('\n'));
}

// A memo's lines from the top of its box, each aligned in it: the baseline origin of each
// line and the line's rectangle (its advance by the font's height).
struct MemoLine {
    QString text;
    QPointF origin;
    QRectF rect;
};
std::vector<MemoLine> memoLayout(const TIEVectObject& o, const QFont& font) {
    std::vector<MemoLine> lines;
    const QFontMetricsF fm(font);
    const QRectF box = QRectF(o.Left, o.Top, o.Width, o.Height).normalized();
    double y = box.top() + fm.ascent();
    for (const QString& line : memoLines(o.Text)) {
        const double w = fm.horizontalAdvance(line);
        const double x = o.TextAlign == iejLeft ? box.left() : o.TextAlign == iejRight ? box.right() - w : box.center().x() - w / 2.0;
        lines.push_back({line, QPointF(x, y), QRectF(x, y - fm.ascent(), w, fm.height())});
        y += fm.height();
    }
    return lines;
}

void drawArrow(QPainter& p, QPointF tip, QPointF from, double length, double width, const QColor& c) {
    const QPointF d = tip - from;
    const double n = std::hypot(d.x(), d.y());
    if (n <= 0) return;
    const QPointF u = d / n, v(-u.y(), u.x());
    const QPointF base = tip - u * length;
    const QPolygonF tri{tip, base + v * (width / 2.0), base - v * (width / 2.0)};
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(tri);
    p.restore();
}

// The normal blend of a 24-bit row through an opacity plane (times weight) onto 32-bit
// pixels, without a branch per pixel: the same arithmetic as the blender's, so the pixels are
// the same.
void blendNormalRow(const std::uint8_t* src, const std::uint8_t* alpha, int weight, std::uint8_t* dst, int n,
                    bool frame) {
    // Onto a frame (its fourth bytes all 255) the frame blender's vector kernels give the same
    // bytes.
    if (frame && TIEFrameBlender::BlendRow24(ielNormal, src, n, nullptr, alpha, weight,
                                             reinterpret_cast<std::uint32_t*>(dst), n))
        return;
    auto div255 = [](int v) { return (v + 128 + ((v + 128) >> 8)) >> 8; };
    for (int i = 0; i < n; ++i) {
        const int a = weight == 255 ? alpha[i] : div255(alpha[i] * weight);
        const std::uint8_t* t = src + i * 3;
        std::uint8_t* d = dst + i * 4;
        d[0] = std::uint8_t(d[0] + div255((t[0] - d[0]) * a));
        d[1] = std::uint8_t(d[1] + div255((t[1] - d[1]) * a));
        d[2] = std::uint8_t(d[2] + div255((t[2] - d[2]) * a));
    }
}

// A bitmap object's blend over the pixels of area (image pixels), nearest sampling; null
// where it draws nothing there.
std::optional<TIEVectRenderer::BitmapRows> prepareBitmap(const TIEVectObject& o, const QTransform& t, const QRect& area,
                                                         QImage::Format format, bool white) {
    const TIEBitmap* bmp = o.Bitmap;
    if (!bmp || bmp->IsEmpty() || bmp->PixelFormat() != ie24RGB) return std::nullopt;
    const TIEBitmap* alpha = o.SharedAlpha ? o.SharedAlpha : bmp->AlphaChannelOrNull();
    if (alpha && (alpha->Width() != bmp->Width() || alpha->Height() != bmp->Height() || alpha->PixelFormat() != ie8g))
        alpha = nullptr;
    const QRectF r = boxRect(t, o);
    const QRect dr = r.toAlignedRect().intersected(area);
    if (dr.isEmpty() || r.width() <= 0 || r.height() <= 0) return std::nullopt;
    TIEVectRenderer::BitmapRows b;
    b.Bitmap = bmp;
    b.Alpha = alpha;
    b.Covered = dr;
    b.Operation = o.BlendOperation;
    b.Weight = std::clamp(o.Transparency, 0, 255);
    b.White = white;
    b.Frame = format == QImage::Format_RGB32;
    const double sx = bmp->Width() / r.width(), sy = bmp->Height() / r.height();
    if (!white && sx == 1.0 && sy == 1.0 && r.left() == std::floor(r.left()) && r.top() == std::floor(r.top())) {
        b.OneToOne = true;
        b.FirstColumn = dr.left() - int(r.left());
        b.FirstRow = dr.top() - int(r.top());
        return b;
    }
    b.Columns.resize(std::size_t(dr.width()));
    for (int i = 0; i < dr.width(); ++i)
        b.Columns[std::size_t(i)] =
            std::clamp(int(std::floor((dr.left() + i + 0.5 - r.left()) * sx)), 0, bmp->Width() - 1);
    b.Top = r.top();
    b.StepY = sy;
    return b;
}

// Bitmap objects into a 32-bit image through the blender, nearest sampling.
void blendBitmap(QImage& image, const TIEVectObject& o, const QTransform& t, const TIEVectRenderer::Options& opt,
                 const QRect& clipOrEmpty) {
    QRect area = image.rect();
    if (!clipOrEmpty.isEmpty()) area &= clipOrEmpty;
    const std::optional<TIEVectRenderer::BitmapRows> b = prepareBitmap(o, t, area, image.format(), opt.White);
    if (!b) return;
    std::uint8_t* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const QRect& dr = b->Covered;
    if (b->OneToOne) {
        // One bitmap pixel on one frame pixel (100 %): the rows blend straight from the bitmap,
        // shared out over the pool (each row on its own).
        TIEParallel::ForRows(dr.height(), TIEParallel::ChunksFor((long long)dr.width() * dr.height()),
                             [&](int r0, int r1, int) {
                                 b->Blend(dr.top() + r0, dr.top() + r1, bits + (dr.top() + r0) * bytesPerLine,
                                          bytesPerLine);
                             });
        return;
    }
    b->Blend(dr.top(), dr.bottom() + 1, bits + dr.top() * bytesPerLine, bytesPerLine);
}

// Fallback for painters that are not on a 32-bit image: normal blending only.
void drawBitmapQt(QPainter& p, const TIEVectObject& o, const QTransform& t) {
    const TIEBitmap* bmp = o.Bitmap;
    if (!bmp || bmp->IsEmpty()) return;
    QImage img = bmp->CopyToQImage().convertToFormat(QImage::Format_ARGB32);
    const TIEBitmap* alpha = o.SharedAlpha;
    if (alpha && alpha->Width() == bmp->Width() && alpha->Height() == bmp->Height())
        for (int y = 0; y < img.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            const std::uint8_t* a = alpha->ScanLine(y);
            for (int x = 0; x < img.width(); ++x) row[x] = (row[x] & 0x00FFFFFFu) | (QRgb(a[x]) << 24);
        }
    p.save();
    p.setOpacity(std::clamp(o.Transparency, 0, 255) / 255.0);
    p.drawImage(boxRect(t, o), img);
    p.restore();
}

bool is32(const QImage* img) {
    return img && (img->format() == QImage::Format_RGB32 || img->format() == QImage::Format_ARGB32 ||
                   img->format() == QImage::Format_ARGB32_Premultiplied);
}

// Lines and boxes that only differ in position go out together.
struct Batch {
    bool active = false;
    TIEVObjectKind kind = iekNONE;
    TColor pen = 0, brush = 0;
    bool fill = false;
    std::vector<QLine> lines;
    std::vector<QRect> rects;

    void flush(QPainter& p, const TIEVectRenderer::Options& opt) {
        if (!active) return;
        const QColor pc = opt.White ? QColor(Qt::white) : qcolor(pen);
        if (kind == iekLINE) {
            p.setPen(QPen(pc, 0));
            p.drawLines(lines.data(), int(lines.size()));
        } else {
            if (fill) {
                const QColor bc = opt.White ? QColor(Qt::white) : qcolor(brush);
                for (const QRect& r : rects) p.fillRect(r, bc);
            }
            p.setPen(QPen(pc, 0));
            p.setBrush(Qt::NoBrush);
            for (QRect& r : rects) r.adjust(0, 0, -1, -1);  // the outline on the last pixels
            p.drawRects(rects.data(), int(rects.size()));
        }
        lines.clear();
        rects.clear();
        active = false;
    }
};

// Plain lines and boxes written straight into a 32-bit image: the pixels QPainter would
// set for a one-pixel pen without anti-aliasing, at a fraction of its cost per object.
struct Raster {
    QImage* image;
    QRect clip;  // within the image

    void put(int x, int y, QRgb c) {
        if (clip.contains(x, y)) reinterpret_cast<QRgb*>(image->scanLine(y))[x] = c;
    }
    void hline(int x0, int x1, int y, QRgb c) {
        if (y < clip.top() || y > clip.bottom()) return;
        x0 = std::max(x0, clip.left());
        x1 = std::min(x1, clip.right());
        if (x0 > x1) return;
        QRgb* row = reinterpret_cast<QRgb*>(image->scanLine(y));
        std::fill(row + x0, row + x1 + 1, c);
    }
    void vline(int x, int y0, int y1, QRgb c) {
        if (x < clip.left() || x > clip.right()) return;
        y0 = std::max(y0, clip.top());
        y1 = std::min(y1, clip.bottom());
        for (int y = y0; y <= y1; ++y) reinterpret_cast<QRgb*>(image->scanLine(y))[x] = c;
    }
    // Both ends included.
    void line(QPoint a, QPoint b, QRgb c) {
        if (a.y() == b.y()) return hline(std::min(a.x(), b.x()), std::max(a.x(), b.x()), a.y(), c);
        if (a.x() == b.x()) return vline(a.x(), std::min(a.y(), b.y()), std::max(a.y(), b.y()), c);
        const QRect box = QRect(a, b).normalized();
        if (!box.intersects(clip)) return;
        int x = a.x(), y = a.y();
        const int dx = std::abs(b.x() - x), sx = x < b.x() ? 1 : -1;
        const int dy = -std::abs(b.y() - y), sy = y < b.y() ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            put(x, y, c);
            if (x == b.x() && y == b.y()) break;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
    }
    // Pixels left .. right - 1, top .. bottom - 1.
    void box(int l, int t, int r, int b, QRgb pen, bool fill, QRgb brush) {
        if (r <= l || b <= t) return;
        if (fill)
            for (int y = t + 1; y < b - 1; ++y) hline(l + 1, r - 2, y, brush);
        hline(l, r - 1, t, pen);
        hline(l, r - 1, b - 1, pen);
        vline(l, t, b - 1, pen);
        vline(r - 1, t, b - 1, pen);
    }
};

QRgb rgb32(TColor c, bool white) {
    return white ? 0xFFFFFFFFu : 0xFF000000u | (QRgb(c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

bool batchable(const TIEVectObject& o) {
    return (o.Kind == iekLINE || o.Kind == iekBOX) && o.PenStyle == psSolid && o.PenWidth == 1 &&
           o.Transparency >= 255 && o.BlendOperation == ielNormal && o.BeginShape == iesNONE && o.EndShape == iesNONE;
}

}  // namespace

void TIEVectRenderer::PaintObjects(QPainter& painter, const std::vector<const TIEVectObject*>& objects,
                                   const std::function<QTransform(int)>& toDevice, const Options& options,
                                   QImage* device) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, options.Antialias);
    Batch batch;
    // Straight into the pixels when the painter draws unclipped or clipped to a rectangle,
    // untransformed, on the 32-bit image given.
    std::optional<Raster> raster;
    if (device && is32(device) && painter.device() == device && painter.worldTransform().isIdentity() &&
        !options.Antialias) {
        QRect clip = device->rect();
        if (painter.hasClipping()) clip &= painter.clipBoundingRect().toAlignedRect();
        raster = Raster{device, clip};
    }
    int lastLayer = -1;
    QTransform t;
    const QRectF visible = options.Visible.isEmpty() ? QRectF() : QRectF(options.Visible).adjusted(-2, -2, 2, 2);
    for (const TIEVectObject* o : objects) {
        if (!o || !(o->Style & ievsVisible)) continue;
        if (o->Layer != lastLayer) {
            t = toDevice(o->Layer);
            lastLayer = o->Layer;
        }
        const bool plain = !options.Antialias && batchable(*o);
        if (plain) {
            const QRectF r = boxRect(t, *o);
            if (!visible.isNull() && !visible.intersects(r.adjusted(-1, -1, 1, 1))) continue;
            const bool fill = o->Kind == iekBOX && o->BrushStyle == bsSolid;
            if (raster) {
                const QRgb pen = rgb32(o->PenColor, options.White);
                // Pixel edges as QPainter places them: the first pixel whose centre lies at
                // or after the edge.
                if (o->Kind == iekLINE) {
                    const QPoint a = dev(t, o->Left, o->Top).toPoint(), b = dev(t, o->LineEnd().X, o->LineEnd().Y).toPoint();
                    if (a.x() == b.x() || a.y() == b.y()) {
                        raster->line(a, b, pen);
                        continue;
                    }
                    // Slanted lines keep QPainter's own stepping.
                    PaintObject(painter, *o, t, options, device);
                } else {
                    raster->box(pixelEdge(r.left()), pixelEdge(r.top()), pixelEdge(r.right()), pixelEdge(r.bottom()), pen, fill,
                                rgb32(o->BrushColor, options.White));
                }
                continue;
            }
            if (!batch.active || batch.kind != o->Kind || batch.pen != o->PenColor || batch.fill != fill ||
                (fill && batch.brush != o->BrushColor)) {
                batch.flush(painter, options);
                batch.active = true;
                batch.kind = o->Kind;
                batch.pen = o->PenColor;
                batch.brush = o->BrushColor;
                batch.fill = fill;
            }
            if (o->Kind == iekLINE) {
                batch.lines.emplace_back(dev(t, o->Left, o->Top).toPoint(), dev(t, o->LineEnd().X, o->LineEnd().Y).toPoint());
            } else if (o->Width != 0 && o->Height != 0) {
                batch.rects.push_back(pixelRect(r));
            }
            continue;
        }
        batch.flush(painter, options);
        PaintObject(painter, *o, t, options, device);
    }
    batch.flush(painter, options);
    painter.restore();
}

void TIEVectRenderer::PaintObject(QPainter& p, const TIEVectObject& o, const QTransform& t, const Options& opt,
                                  QImage* device) {
    if (!(o.Style & ievsVisible)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, opt.Antialias);
    const QPen pen = makePen(o, t, opt);
    const QBrush brush = makeBrush(o, opt);
    const bool xorOp = o.BlendOperation == ielXOR && !opt.White && device && is32(device);
    switch (o.Kind) {
    case iekLINE: {
        QPointF a = dev(t, o.Left, o.Top), b = dev(t, o.LineEnd().X, o.LineEnd().Y);
        if (!opt.Antialias) {
            // Whole device pixels, as the direct pixel path draws them.
            a = a.toPoint();
            b = b.toPoint();
        }
        if (xorOp) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(pen);
        p.drawLine(a, b);
        const double zoom = std::sqrt(std::abs(t.determinant()));
        const QColor c = penColour(o, opt);
        if (o.EndShape == iesOUTARROW) drawArrow(p, b, a, o.ShapeHeight * zoom, o.ShapeWidth * zoom, c);
        if (o.EndShape == iesINARROW) drawArrow(p, b, b + (b - a), o.ShapeHeight * zoom, o.ShapeWidth * zoom, c);
        if (o.BeginShape == iesOUTARROW) drawArrow(p, a, b, o.ShapeHeight * zoom, o.ShapeWidth * zoom, c);
        if (o.BeginShape == iesINARROW) drawArrow(p, a, a + (a - b), o.ShapeHeight * zoom, o.ShapeWidth * zoom, c);
        break;
    }
    case iekBOX:
    case iekELLIPSE: {
        const QRect r = pixelRect(boxRect(t, o));
        if (r.isEmpty()) break;
        const QRect outline = r.adjusted(0, 0, -1, -1);
        if (o.Kind == iekBOX) {
            if (brush.style() != Qt::NoBrush) p.fillRect(r, brush);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(outline);
        } else {
            p.setPen(pen);
            p.setBrush(brush);
            p.drawEllipse(outline);
        }
        break;
    }
    case iekPOLYLINE: {
        QPolygonF poly;
        for (const QPointF& q : o.PolylinePointsF()) poly << dev(t, q.x(), q.y());
        if (poly.isEmpty()) break;
        p.setPen(pen);
        if (o.PolylineClosed) {
            p.setBrush(brush);
            p.drawPolygon(poly);
        } else {
            p.drawPolyline(poly);
        }
        break;
    }
    case iekBITMAP:
        if (device && is32(device) && p.device() == device)
            blendBitmap(*device, o, t, opt, p.hasClipping() ? p.clipBoundingRect().toAlignedRect() : QRect());
        else drawBitmapQt(p, o, t);
        break;
    case iekTEXT:
    case iekMEMO: {
        const QRectF r = boxRect(t, o);
        // The brush fills the box; a memo's character background (on when its character
        // brush is not clear) fills behind each line's text with the brush colour.
        if (brush.style() != Qt::NoBrush) p.fillRect(r, brush);
        if (o.Kind == iekMEMO && !o.MemoCharsBackgroundClear && !o.Text.isEmpty()) {
            const QColor back = opt.White ? QColor(Qt::white) : qcolor(o.BrushColor);
            for (const MemoLine& line : memoLayout(o, makeFont(o, true))) p.fillRect(t.mapRect(line.rect), back);
        }
        if (o.Kind == iekMEMO && o.MemoBorderStyle != psClear) {
            QPen b(opt.White ? QColor(Qt::white) : qcolor(o.MemoBorderColor));
            b.setStyle(qpenStyle(o.MemoBorderStyle));
            b.setCosmetic(true);
            p.setPen(b);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(r.left(), r.top(), std::max(0.0, r.width() - 1), std::max(0.0, r.height() - 1)));
        } else if (o.Kind == iekTEXT && pen.style() != Qt::NoPen) {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(r.left(), r.top(), std::max(0.0, r.width() - 1), std::max(0.0, r.height() - 1)));
        }
        p.setRenderHint(QPainter::Antialiasing, fontAntialias(o, opt.Antialias));
        p.setPen(Qt::NoPen);
        p.setBrush(opt.White ? QColor(Qt::white) : penColour(o, opt));
        p.drawPath(t.map(TextOutline(o)));
        break;
    }
    default: break;
    }
    p.restore();
}

void TIEVectRenderer::BitmapRows::Blend(int top, int bottom, std::uint8_t* topRow, qsizetype bytesPerLine) const {
    const int y0 = std::max(top, Covered.top()), y1 = std::min(bottom, Covered.bottom() + 1);
    const int n = Covered.width();
    if (y0 >= y1 || n <= 0) return;
    if (OneToOne) {
        // The bitmap's rows lie apart in memory (and bottom up): the next row is asked for a
        // piece at a time while this one blends, so that the requests overlap the work.
        constexpr int Piece = 256;
        for (int y = y0; y < y1; ++y) {
            const int by = FirstRow + (y - Covered.top());
            const std::uint8_t* srow = Bitmap->ScanLine(by) + FirstColumn * 3;
            const std::uint8_t* arow = Alpha ? Alpha->ScanLine(by) + FirstColumn : nullptr;
            std::uint8_t* drow = topRow + (y - top) * bytesPerLine + Covered.left() * 4;
            const bool ahead = y + 1 < Covered.bottom() + 1;
            const std::uint8_t* nextS = ahead ? Bitmap->ScanLine(by + 1) + FirstColumn * 3 : nullptr;
            const std::uint8_t* nextA = ahead && Alpha ? Alpha->ScanLine(by + 1) + FirstColumn : nullptr;
            for (int x = 0; x < n; x += Piece) {
                const int m = std::min(Piece, n - x);
                if (nextS)
                    for (int b = 0; b < m * 3; b += 64) __builtin_prefetch(nextS + x * 3 + b);
                if (nextA)
                    for (int b = 0; b < m; b += 64) __builtin_prefetch(nextA + x + b);
                const std::uint8_t* a = arow ? arow + x : nullptr;
                if (Operation == ielNormal && a) blendNormalRow(srow + x * 3, a, Weight, drow + x * 4, m, Frame);
                else TIEBlender::BlendRow(Operation, srow + x * 3, a, Weight, drow + x * 4, 4, m, y);
            }
        }
        return;
    }
    thread_local std::vector<std::uint8_t> face, opacity;
    face.resize(std::size_t(n) * 3);
    opacity.resize(std::size_t(n));
    for (int y = y0; y < y1; ++y) {
        const int by = std::clamp(int(std::floor((y + 0.5 - Top) * StepY)), 0, Bitmap->Height() - 1);
        const std::uint8_t* srow = Bitmap->ScanLine(by);
        const std::uint8_t* arow = Alpha ? Alpha->ScanLine(by) : nullptr;
        for (int i = 0; i < n; ++i) {
            const int bx = Columns[std::size_t(i)];
            if (White) {
                face[std::size_t(i) * 3] = face[std::size_t(i) * 3 + 1] = face[std::size_t(i) * 3 + 2] = 255;
            } else {
                face[std::size_t(i) * 3] = srow[bx * 3];
                face[std::size_t(i) * 3 + 1] = srow[bx * 3 + 1];
                face[std::size_t(i) * 3 + 2] = srow[bx * 3 + 2];
            }
            opacity[std::size_t(i)] = arow ? arow[bx] : 255;
        }
        std::uint8_t* drow = topRow + (y - top) * bytesPerLine + Covered.left() * 4;
        TIEBlender::BlendRow(White ? ielNormal : Operation, face.data(), opacity.data(), Weight, drow, 4, n, y);
    }
}

std::optional<TIEVectRenderer::BitmapRows> TIEVectRenderer::PrepareBitmapRows(const TIEVectObject& o,
                                                                              const QTransform& toDevice,
                                                                              QSize imageSize, QImage::Format format,
                                                                              const Options& options) {
    if (o.Kind != iekBITMAP || !(o.Style & ievsVisible)) return std::nullopt;
    return prepareBitmap(o, toDevice, QRect(QPoint(0, 0), imageSize), format, options.White);
}

QFont TIEVectRenderer::ObjectFont(const TIEVectObject& o) { return makeFont(o, true); }

QPainterPath TIEVectRenderer::TextOutline(const TIEVectObject& o) {
    QPainterPath out;
    if (o.Text.isEmpty()) return out;
    const QFont font = makeFont(o, true);
    const QFontMetricsF fm(font);
    const QRectF box = QRectF(o.Left, o.Top, o.Width, o.Height).normalized();
    if (o.Kind == iekTEXT && (o.Curve != iecNone || !o.TextPath.empty())) return textAlongPath(o, font);
    if (o.Kind == iekTEXT) {
        // One line, centred in the box and turned by the font angle around the box centre.
        QPainterPath text;
        text.addText(0, 0, font, o.Text);
        const double w = fm.horizontalAdvance(o.Text);
        QTransform g;
        g.translate(box.center().x(), box.center().y());
        g.rotate(-o.FontAngle);
        g.translate(-w / 2.0, (fm.ascent() - fm.descent()) / 2.0);
        return g.map(text);
    }
    // Memo: lines from the top, each aligned in the box.
    for (const MemoLine& line : memoLayout(o, font)) out.addText(line.origin, font, line.text);
    return out;
}

double TIEVectRenderer::DistanceTo(const TIEVectObject& o, double x, double y) {
    auto segDist = [](QPointF p, QPointF a, QPointF b) {
        const QPointF d = b - a;
        const double l2 = d.x() * d.x() + d.y() * d.y();
        double f = l2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / l2 : 0.0;
        f = std::clamp(f, 0.0, 1.0);
        const QPointF q = a + d * f;
        return std::hypot(p.x() - q.x(), p.y() - q.y());
    };
    const QPointF p(x, y);
    const TRect b = o.BoundsRect();
    switch (o.Kind) {
    case iekLINE:
        return segDist(p, QPointF(o.Left, o.Top), QPointF(o.LineEnd().X, o.LineEnd().Y));
    case iekPOLYLINE: {
        const std::vector<QPointF> pts = o.PolylinePointsF();
        if (pts.empty()) return 1e9;
        double best = std::hypot(x - pts[0].x(), y - pts[0].y());
        for (std::size_t i = 1; i < pts.size(); ++i) best = std::min(best, segDist(p, pts[i - 1], pts[i]));
        if (o.PolylineClosed && pts.size() > 2) {
            best = std::min(best, segDist(p, pts.back(), pts.front()));
            if (o.BrushStyle == bsSolid && QPolygonF(QList<QPointF>(pts.begin(), pts.end())).containsPoint(p, Qt::OddEvenFill))
                return 0.0;
        }
        return best;
    }
    case iekELLIPSE: {
        const double cx = (b.Left + b.Right) / 2.0, cy = (b.Top + b.Bottom) / 2.0;
        const double rx = std::max(0.5, b.Width() / 2.0), ry = std::max(0.5, b.Height() / 2.0);
        const double k = std::hypot((x - cx) / rx, (y - cy) / ry);
        if (k <= 1.0 && o.BrushStyle == bsSolid) return 0.0;
        return std::abs(k - 1.0) * std::min(rx, ry);
    }
    case iekBOX: {
        const bool inside = x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom;
        if (inside && o.BrushStyle == bsSolid) return 0.0;
        const double l = b.Left, t = b.Top, r = b.Right - 1, btm = b.Bottom - 1;
        return std::min({segDist(p, {l, t}, {r, t}), segDist(p, {r, t}, {r, btm}), segDist(p, {r, btm}, {l, btm}),
                         segDist(p, {l, btm}, {l, t})});
    }
    default: {
        // Bitmaps and texts: their box.
        const double dx = std::max({double(b.Left) - x, 0.0, x - (b.Right - 1)});
        const double dy = std::max({double(b.Top) - y, 0.0, y - (b.Bottom - 1)});
        return std::hypot(dx, dy);
    }
    }
}
