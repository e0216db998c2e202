/*
 * Draws filled and outlined shapes and text on a painter the caller owns. The caller attaches the
 * painter with SetGraphics, sets pen, brushes and font, and then calls the Draw methods, which
 * paint nothing while no painter is attached. A typical shape is inset by the pen, built as a
 * path, filled with the chosen brush and then stroked. The rounded shapes share the member path as
 * scratch space and empty it before they return, so one shape does not run into the next. The
 * pen's rounded halves, fixed in SetPen, tie insets and open line ends together.
 */
#include "Tgdp.h"
#include "EGDIPlusError.h"
#include "SystemColors.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QWidget>
#include <cmath>

namespace {
// Integer half rounded down, also for negative values.
int half(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Status codes of the drawing library that our own checks can produce.
constexpr int kGenericError = 1;
constexpr int kInvalidParameter = 2;

QColor argbColor(TColor c) { return QColor::fromRgba(Tgdp::gdpTColor(c)); }

// True when c lies on the segment from a to b.
bool onSegment(const QPointF& c, const QPointF& a, const QPointF& b) {
    const QPointF ab = b - a, ac = c - a;
    // The cross product is zero when c is on the line through a and b; the dot product then tells
    // whether it is between them. For a (0, 0), b (10, 0) and c (4, 0) they are 0 and 40, and 40
    // is within 0 to 100.
    const double cross = ab.x() * ac.y() - ab.y() * ac.x();
    if (std::abs(cross) > 1e-6) return false;
    const double dot = QPointF::dotProduct(ac, ab);
    return dot >= 0.0 && dot <= QPointF::dotProduct(ab, ab);
}

// Each answer goes through the font configuration's matching, which costs far more than a
// control's drawing object; the installed families do not change while the program runs,
// so each is asked once.
bool hasFamily(const QString& family) {
    static QMutex mutex;
    static QHash<QString, bool> known;
    // The lock spans lookup and insert, so concurrent callers cannot disturb the hash; the first
    // query for a family runs under it too.
    const QMutexLocker lock(&mutex);
    const auto it = known.constFind(family);
    if (it != known.cend()) return *it;
    const bool has = QFontDatabase::hasFamily(family);
    known.insert(family, has);
    return has;
}

// The family the font system actually picks for a sans-serif request.
QString sansFamily() {
    // The lambda runs on the first call alone, and C++ guards that initialisation against
    // concurrent callers, so no mutex is needed.
    static const QString family = [] {
        QFont probe;
        probe.setStyleHint(QFont::SansSerif);
        probe.setFamilies({QStringLiteral("sans-serif")});
        return QFontInfo(probe).family();
    }();
    return family;
}

QFont genericSans(int pointSize, bool bold, bool italic) {
    QFont f(sansFamily());
    if (pointSize > 0) f.setPointSize(pointSize);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(false);
    f.setStrikeOut(false);
    return f;
}

// The font as the drawing library makes it: family, whole points, bold and italic.
QFont buildFont(const QString& family, int pointSize, int pixelSize, bool bold, bool italic) {
    // A font reports -1 for the size unit it was not given, so points are tried first and pixels
    // stand in. The substitute family gets its size by the same rule.
    if (!hasFamily(family)) {
        QFont f = genericSans(pointSize, bold, italic);
        if (pointSize <= 0 && pixelSize > 0) f.setPixelSize(pixelSize);
        return f;
    }
    QFont f(family);
    if (pointSize > 0) f.setPointSize(pointSize);
    else if (pixelSize > 0) f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}
}  // namespace

// ---- Path ----------------------------------------------------------------

void Tgdp::Path::Reset() {
    m_path = QPainterPath();
    m_path.setFillRule(Qt::OddEvenFill);
    m_open = false;
}

void Tgdp::Path::joinTo(const QPointF& p) {
    // Segments are chained: a gap between the last point and the next start becomes a straight
    // line. gdpRRPath gets its top, right and bottom sides from its arcs this way.
    if (!m_open) {
        m_path.moveTo(p);
        m_open = true;
    } else if (m_path.currentPosition() != p) {
        m_path.lineTo(p);
    }
}

// Halves of odd sizes are rounded down while arcs end on exact halves, so a
// shape can join half a pixel backwards over its own straight edge. Stroked,
// such a reversal grows a spike out of the outline; the fill is the same
// without it. So a join that doubles back over the next line is left out, and
// one that doubles back over the previous line shortens that line instead.
void Tgdp::Path::AddLine(double x1, double y1, double x2, double y2) {
    const QPointF a(x1, y1), b(x2, y2);
    if (m_open && m_path.currentPosition() != a && onSegment(m_path.currentPosition(), a, b)) {
        // With the path at (5, 0), a line from (2, 0) to (10, 0) would first go back to 2; drawing
        // straight on to (10, 0) avoids that.
        m_path.lineTo(b);
        return;
    }
    joinTo(a);
    m_path.lineTo(b);
}

// Pulls the end of the last line back to p when p lies on that line. A line from (0, 0) to (10, 0)
// followed by an arc starting at (9.5, 0) then ends at 9.5, and joinTo finds the path already
// there. Curves are left alone, and so is a line that would shrink to nothing.
void Tgdp::Path::shortenLastLineTo(const QPointF& p) {
    const int n = m_path.elementCount();
    if (!m_open || n < 2 || m_path.currentPosition() == p) return;
    const QPainterPath::Element last = m_path.elementAt(n - 1);
    if (last.type != QPainterPath::LineToElement) return;
    const QPainterPath::Element before = m_path.elementAt(n - 2);
    if (onSegment(p, QPointF(before.x, before.y), QPointF(last.x, last.y)) && p != QPointF(before.x, before.y))
        m_path.setElementPositionAt(n - 1, p.x(), p.y());
}

void Tgdp::Path::AddArc(double x, double y, double w, double h, double start, double sweep) {
    const QRectF box(x, y, w, h);
    if (w <= 0 || h <= 0) {
        // An arc in an empty box is a point: the corner stays square.
        joinTo(box.topLeft());
        return;
    }
    // Qt's angles grow anticlockwise, ours clockwise.
    QPainterPath probe;
    // The probe path yields the arc's start point without touching m_path, whose last line may
    // have to be shortened before the arc is joined.
    probe.arcMoveTo(box, -start);
    shortenLastLineTo(probe.currentPosition());
    joinTo(probe.currentPosition());
    m_path.arcTo(box, -start, -sweep);
}

// ---- Life and surface ----------------------------------------------------

Tgdp::Tgdp(const QFont* font, TColor fontColor) {
    // Without a font none of this runs, and the caller has to set the pen, brushes and font it
    // needs.
    if (font) {
        SetGraphicsPath();
        SetPen(clWhite, 1);
        SetSolidBrush(clBlack);
        SetFont(font, fontColor);
    }
}

Tgdp::~Tgdp() = default;

// The painter is borrowed and has to outlive the matching ReleaseGraphics, which calls it again.
// Its state is saved here and restored there, so the translation and render hints set in between
// are undone.
void Tgdp::SetGraphics(QPainter* painter) {
    ReleaseGraphics();
    // The next line dereferences painter, so this counts on GDPCheck not returning for a failure
    // status.
    if (!painter) GDPCheck(kInvalidParameter);
    if (!painter->isActive()) GDPCheck(kGenericError);
    m_graphics = painter;
    m_graphics->save();
    // Integer coordinates are pixel centres.
    m_graphics->translate(0.5, 0.5);
}

void Tgdp::ReleaseGraphics() {
    if (m_graphics) {
        // A painter that has ended has no saved state left to restore; the pointer is dropped
        // either way.
        if (m_graphics->isActive()) m_graphics->restore();
        m_graphics = nullptr;
    }
}

void Tgdp::SetSmoothingMode(int mode) {
    // Has no effect before SetGraphics, and the restore in ReleaseGraphics undoes it, so it has to
    // be set again for each painter.
    if (m_graphics) m_graphics->setRenderHint(QPainter::Antialiasing, mode == 2 || mode == 4 || mode == 5);
}

void Tgdp::SetTextRenderingHint(int hint) {
    if (m_graphics) m_graphics->setRenderHint(QPainter::TextAntialiasing, hint >= 3 && hint <= 5);
}

void Tgdp::SetGraphicsPath() { m_path.Reset(); }

// ---- Pen, brushes, font --------------------------------------------------

void Tgdp::SetPen(TColor color, int width) {
    m_penColor = color;
    m_penWidth = width;
    m_penHalf = float(width) * 0.5f;
    // An odd width splits unevenly: 3 gives a half of 1.5, low 1 and high 2, while 2 gives 1 and
    // 1. Low plus high is the full width again.
    m_penLowX = m_penLowY = int(std::floor(m_penHalf));
    m_penHighX = m_penHighY = int(std::ceil(m_penHalf));
    // Caps and joins are set once; later calls change colour and width only. Flat caps matter to
    // the path builders, which lengthen open ends themselves.
    if (!m_pen) {
        m_pen = QPen();
        m_pen->setCapStyle(Qt::FlatCap);
        m_pen->setJoinStyle(Qt::MiterJoin);
    }
    m_pen->setColor(argbColor(color));
    m_pen->setWidthF(double(width));
}

void Tgdp::SetSolidBrush(TColor color) {
    m_brushColor = color;
    m_solidBrush = QBrush(argbColor(color));
}

void Tgdp::SetTextBrush(TColor color) {
    m_textColor = color;
    m_textBrush = QBrush(argbColor(color));
}

void Tgdp::SetGradientBrush(const gdpGradientData* data) {
    if (!data) GDPCheck(kInvalidParameter);
    m_gradStartColor = data->startColor;
    m_gradEndColor = data->endColor;
    // Dropped before the mode is checked, so a refused mode leaves no gradient brush rather than
    // the previous one.
    m_gradientBrush.reset();
    if (data->mode < 0 || data->mode > 3) GDPCheck(kInvalidParameter);
    Rect r{data->x, data->y, data->width, data->height};
    // Uses the pen in force at this moment, so the pen has to be set before the gradient if the
    // two are to match.
    if (data->penInset) gdpRectCorr(&r);
    const QPointF tl(r.X, r.Y), tr(r.X + r.Width, r.Y), bl(r.X, r.Y + r.Height), br(r.X + r.Width, r.Y + r.Height);
    QLinearGradient g;
    switch (data->mode) {
    case 0: g = QLinearGradient(tl, tr); break;
    case 1: g = QLinearGradient(tl, bl); break;
    case 2: g = QLinearGradient(tl, br); break;
    default: g = QLinearGradient(tr, bl); break;
    }
    g.setColorAt(0.0, argbColor(data->startColor));
    g.setColorAt(1.0, argbColor(data->endColor));
    // Outside the rectangle the colours start over instead of holding the end colour.
    g.setSpread(QGradient::RepeatSpread);
    m_gradientBrush = QBrush(g);
}

void Tgdp::SetFont(const QFont* font, TColor fontColor) {
    if (!font) GDPCheck(kInvalidParameter);
    m_font.reset();
    try {
        m_font = buildFont(font->family(), font->pointSize(), font->pixelSize(), font->bold(), font->italic());
    } catch (...) {
        // The fallback goes through buildFont as well, so if this family is not installed either,
        // the generic sans-serif takes its place at 8 points.
        m_font = buildFont("Tahoma", 8, -1, font->bold(), font->italic());
    }
    SetTextBrush(fontColor);
}

// ---- Geometry helpers ----------------------------------------------------

QRgb Tgdp::gdpTColor(TColor color) {
    // clNone comes out as an opaque colour like any other. Callers for which it means "draw
    // nothing" have to test for it first, as DrawPill and DrawLcars do.
    if (color == clNone) color = 0;
    const TColor rgb = SystemColors::ColorToRGB(color);
    return qRgba(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), 0xFF);
}

// Insets the path so that a stroke centred on it stays within the given rectangle. With a 3 wide
// pen, X 0 and Width 10 become 1 and 7: the stroke covers -0.5 to 9.5, which the half-pixel
// translation of SetGraphics turns into 0 to 10.
void Tgdp::gdpRectCorr(Rect* rect) const {
    rect->X += m_penLowX;
    rect->Y += m_penLowY;
    rect->Width -= m_penWidth;
    rect->Height -= m_penWidth;
}

// The four numbers are margins, not coordinates: a width of 100 with left 5 and right 10 gives 85.
// When relative is false the origin is in the coordinates of the control's parent.
Tgdp::Rect Tgdp::ControlRectangle(const QWidget* control, bool relative, int left, int top, int right, int bottom) {
    Rect r;
    r.X = relative ? left : control->x() + left;
    r.Y = relative ? top : control->y() + top;
    r.Width = control->width() - left - right;
    r.Height = control->height() - top - bottom;
    return r;
}

// Runs clockwise from the left end of the top left corner, and the last line brings it back there.
// With r = 0 the arc boxes are empty and the joins leave square corners.
void Tgdp::gdpRRPath(Path& path, Rect rc, int r) const {
    const double x = rc.X, y = rc.Y, w = rc.Width, h = rc.Height, d = 2.0 * r;
    path.AddArc(x, y, d, d, 180, 90);
    path.AddArc(x + w - d, y, d, d, 270, 90);
    path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
    path.AddArc(x, y + h - d, d, d, 90, 90);
    path.AddLine(x, y + h - d, x, y + r);
}

// Rounds the two corners on the side named by orientation and leaves the opposite side open.
// forward = false traces the same outline from its other end, which lets DrawLcars append it to a
// forward one.
void Tgdp::gdpHRPath(Path& path, Rect rc, int r, std::int32_t orientation, bool forward) const {
    const double x = rc.X, y = rc.Y, w = rc.Width, h = rc.Height, d = 2.0 * r;
    // Open ends run on to the edge of the rectangle as it was before gdpRectCorr. With a 3 wide
    // pen, X 0 and Width 10 became 1 and 7, and 1 + 7 + 2 is 10 again; on the other side 1 - 1 is
    // 0.
    const double lo = m_penLowX, hi = m_penHighX;
    if (forward) {
        switch (orientation) {
        case gdpLeft:
            path.AddLine(x + w + hi, y + h, x + r, y + h);
            path.AddArc(x, y + h - d, d, d, 90, 90);
            path.AddArc(x, y, d, d, 180, 90);
            path.AddLine(x + d, y, x + w + hi, y);
            break;
        case gdpUp:
            path.AddLine(x, y + h + hi, x, y + d);
            path.AddArc(x, y, d, d, 180, 90);
            path.AddArc(x + w - d, y, d, d, 270, 90);
            path.AddLine(x + w, y + d, x + w, y + h + hi);
            break;
        case gdpRight:
            path.AddLine(x - lo, y, x + w - d, y);
            path.AddArc(x + w - d, y, d, d, 270, 90);
            path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
            path.AddLine(x + w - d, y + h, x - lo, y + h);
            break;
        case gdpDown:
            path.AddLine(x + w, y - lo, x + w, y + h - d);
            path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
            path.AddArc(x, y + h - d, d, d, 90, 90);
            path.AddLine(x, y + h - d, x, y - lo);
            break;
        default: break;
        }
        return;
    }
    switch (orientation) {
    case gdpLeft:
        path.AddLine(x + w + hi, y, x + d, y);
        // Going backward, each corner starts at its other end with a negative sweep: 180 to 270
        // above becomes 270 to 180 here.
        path.AddArc(x, y, d, d, 270, -90);
        path.AddArc(x, y + h - d, d, d, 180, -90);
        path.AddLine(x + d, y + h, x + w + hi, y + h);
        break;
    case gdpUp:
        path.AddLine(x + w, y + h + hi, x + w, y + d);
        path.AddArc(x + w - d, y, d, d, 0, -90);
        path.AddArc(x, y, d, d, 270, -90);
        path.AddLine(x, y + d, x, y + h + hi);
        break;
    case gdpRight:
        path.AddLine(x - lo, y + h, x + w - d, y + h);
        path.AddArc(x + w - d, y + h - d, d, d, 90, -90);
        path.AddArc(x + w - d, y, d, d, 0, -90);
        path.AddLine(x + w - d, y, x - lo, y);
        break;
    case gdpDown:
        path.AddLine(x, y - lo, x, y + h - d);
        path.AddArc(x, y + h - d, d, d, 180, -90);
        path.AddArc(x + w - d, y + h - d, d, d, 90, -90);
        path.AddLine(x + w, y + h - d, x + w, y - lo);
        break;
    default: break;
    }
}

// A round end is a half circle in a square box of side h, so the two ends of a full pill stay
// apart only if the width is at least the height.
void Tgdp::gdpCreatePillPath(Path& path, Rect rc, std::int32_t pillType) const {
    const double x = rc.X, y = rc.Y, w = rc.Width, h = rc.Height;
    const double h2 = half(rc.Height);
    const double lo = m_penLowX, hi = m_penHighX;
    switch (pillType) {
    case gdpPillFull:
        path.AddArc(x, y, h, h, 90, 180);
        path.AddArc(x + w - h, y, h, h, 270, 180);
        // For h = 7 the right arc ends at x + w - 3.5 while this line starts at x + w - 3. AddLine
        // finds the arc's end on the line and goes straight on to x + 3.
        path.AddLine(x + w - h2, y + h, x + h2, y + h);
        break;
    case gdpPillLeft:
        path.AddLine(x + w, y + h, x + h, y + h);
        path.AddArc(x, y, h, h, 90, 180);
        // The join supplies the top edge. The figure is not closed and its caps are flat, so the
        // side runs on by hi to fill the bottom right corner of the outline.
        path.AddLine(x + w, y, x + w, y + h + hi);
        break;
    case gdpPillRight:
        path.AddLine(x, y, x + w - h, y);
        path.AddArc(x + w - h, y, h, h, 270, 180);
        path.AddLine(x, y + h, x, y - lo);
        break;
    case gdpPillLeftOpen:
        path.AddLine(x + w + hi, y + h, x + h, y + h);
        path.AddArc(x, y, h, h, 90, 180);
        path.AddLine(x + h, y, x + w + hi, y);
        break;
    case gdpPillRightOpen:
        path.AddLine(x - lo, y, x + w - h, y);
        path.AddArc(x + w - h, y, h, h, 270, 180);
        path.AddLine(x + w - h, y + h, x - lo, y + h);
        break;
    default: break;
    }
}

// Null means no fill, both for an unknown type or none and for a brush that was not set yet.
const QBrush* Tgdp::brushOf(std::int32_t brushType) const {
    if (brushType == gdpBrushSolid) return m_solidBrush ? &*m_solidBrush : nullptr;
    if (brushType == gdpBrushGradient) return m_gradientBrush ? &*m_gradientBrush : nullptr;
    return nullptr;
}

void Tgdp::gdpFillPath(const Path& path, std::int32_t brushType) { gdpFillPath(path, brushOf(brushType)); }

void Tgdp::gdpFillPath(const Path& path, const QBrush* brush) {
    if (m_graphics && brush && !path.IsEmpty()) m_graphics->fillPath(path.Painter(), *brush);
}

void Tgdp::outline(const QPainterPath& p) {
    if (m_pen) outline(p, *m_pen);
}

void Tgdp::outline(const QPainterPath& p, const QPen& pen) {
    if (!m_graphics || p.isEmpty()) return;
    m_graphics->strokePath(p, pen);
}

// ---- Shapes --------------------------------------------------------------

void Tgdp::DrawRect(Rect rc, std::int32_t brushType) {
    gdpRectCorr(&rc);
    if (!m_graphics) return;
    const QRectF r(rc.X, rc.Y, rc.Width, rc.Height);
    const QBrush* brush = brushOf(brushType);
    // Filled before it is stroked: the stroke straddles the edge, and its inner half has to lie on
    // top of the fill.
    if (brush) m_graphics->fillRect(r, *brush);
    if (hasPen()) {
        QPainterPath p;
        p.addRect(r);
        outline(p);
    }
}

void Tgdp::DrawEllipse(Rect rc, std::int32_t brushType) {
    gdpRectCorr(&rc);
    QPainterPath p;
    p.addEllipse(QRectF(rc.X, rc.Y, rc.Width, rc.Height));
    if (!m_graphics) return;
    const QBrush* brush = brushOf(brushType);
    if (brush) m_graphics->fillPath(p, *brush);
    if (hasPen()) outline(p);
}

void Tgdp::DrawRoundRect(Rect rc, int radius, std::int32_t brushType) {
    gdpRectCorr(&rc);
    m_path.StartFigure();
    gdpRRPath(m_path, rc, radius);
    gdpFillPath(m_path, brushType);
    if (hasPen()) outline(m_path.Painter());
    m_path.Reset();
}

void Tgdp::DrawHalfRoundRect(Rect rc, int radius, std::int32_t brushType, std::int32_t orientation, bool closeSide) {
    gdpRectCorr(&rc);
    m_path.StartFigure();
    gdpHRPath(m_path, rc, radius, orientation, true);
    if (closeSide) {
        const double x = rc.X, y = rc.Y, w = rc.Width, h = rc.Height;
        // A fill closes the figure by itself, a stroke does not. Each closing line begins at the
        // side where gdpHRPath stopped, so these cases depend on its forward direction.
        switch (orientation) {
        case gdpLeft: m_path.AddLine(x + w, y, x + w, y + h); break;
        case gdpUp: m_path.AddLine(x + w, y + h, x, y + h); break;
        case gdpRight: m_path.AddLine(x, y + h, x, y); break;
        case gdpDown: m_path.AddLine(x, y, x + w, y); break;
        default: break;
        }
    }
    gdpFillPath(m_path, brushType);
    if (hasPen()) outline(m_path.Painter());
    m_path.Reset();
}

// Takes rc as given, without the pen inset, so a wide outline reaches beyond it. The tip is at the
// half rounded down: for a height of 7, 3 below the top.
void Tgdp::DrawTriangle(Rect rc, std::int32_t orientation, std::int32_t brushType) {
    const int x = rc.X, y = rc.Y, w = rc.Width, h = rc.Height;
    QPointF p[3] = {{0, 0}, {0, 0}, {0, 0}};
    switch (orientation) {
    case gdpLeft: p[0] = {double(x), double(y + half(h))}; p[1] = {double(x + w), double(y)}; p[2] = {double(x + w), double(y + h)}; break;
    case gdpUp: p[0] = {double(x), double(y + h)}; p[1] = {double(x + half(w)), double(y)}; p[2] = {double(x + w), double(y + h)}; break;
    case gdpRight: p[0] = {double(x), double(y)}; p[1] = {double(x + w), double(y + half(h))}; p[2] = {double(x), double(y + h)}; break;
    case gdpDown: p[0] = {double(x), double(y)}; p[1] = {double(x + w), double(y)}; p[2] = {double(x + half(w)), double(y + h)}; break;
    default: break;
    }
    QPainterPath poly;
    poly.setFillRule(Qt::OddEvenFill);
    poly.addPolygon(QPolygonF({p[0], p[1], p[2], p[0]}));
    poly.closeSubpath();
    if (!m_graphics) return;
    const QBrush* brush = brushOf(brushType);
    if (brush) m_graphics->fillPath(poly, *brush);
    if (hasPen()) outline(poly);
}

void Tgdp::DrawPill(Rect rc, std::int32_t brushType, gdpPillData data) {
    gdpRectCorr(&rc);
    m_path.StartFigure();
    gdpCreatePillPath(m_path, rc, data.pillType);
    // brushType only switches the fill on or off here; the colour comes from the solid brush.
    if (brushType != gdpBrushNone) gdpFillPath(m_path, m_solidBrush ? &*m_solidBrush : nullptr);
    const bool clipInner = data.innerPenColor == clNone;
    // Without an outline of its own the inner pill is cut off at the outer one; with one it is
    // drawn unclipped.
    if (clipInner && m_graphics) m_graphics->setClipPath(m_path.Painter());

    Path inner;
    const bool hasInner = data.innerType != gdpPillNone;
    if (hasInner) {
        const Rect ir{rc.X + data.innerLeft, rc.Y + data.innerInset, data.innerWidth, rc.Height - 2 * data.innerInset};
        gdpCreatePillPath(inner, ir, data.innerType);
        if (data.innerBrushColor != clNone) {
            const QBrush brush(argbColor(data.innerBrushColor));
            gdpFillPath(inner, &brush);
        }
        if (clipInner && m_graphics) m_graphics->setClipPath(inner.Painter());
    }
    // Clipping has to end before the outline, or the stroke would lose the half outside the path.
    if (m_graphics) m_graphics->setClipping(false);

    if (hasPen()) outline(m_path.Painter());
    if (hasInner && data.innerPenColor != clNone) {
        // A copy, so the inner outline shares width, caps and joins with the outer one while m_pen
        // keeps its colour.
        QPen pen = m_pen ? *m_pen : QPen();
        pen.setColor(argbColor(data.innerPenColor));
        outline(inner.Painter(), pen);
    }
    m_path.Reset();
}

void Tgdp::DrawLcars(Rect rc, std::int32_t brushType, gdpLcarsData data) {
    gdpRectCorr(&rc);
    m_path.StartFigure();
    switch (data.type) {
    case gdpLcarsLeft:
    case gdpLcarsUp:
    case gdpLcarsRight:
    case gdpLcarsDown: {
        Rect content = rc;
        if (data.type == gdpLcarsLeft) { content.X += data.left; content.Width -= data.left; }
        else if (data.type == gdpLcarsUp) { content.Y += data.top; content.Height -= data.top; }
        else if (data.type == gdpLcarsRight) content.Width -= data.right;
        else content.Height -= data.bottom;
        // The type is passed on as the orientation, so the four one-sided types have to keep the
        // same values as gdpLeft, gdpUp, gdpRight and gdpDown.
        gdpHRPath(m_path, content, data.innerRadius, data.type, true);
        gdpFillPath(m_path, brushType);
        // The content path is still in m_path and stops at an open end, where this backward
        // outline begins. Together they enclose just the band between inner and outer edge, which
        // is then filled with the bar colour.
        gdpHRPath(m_path, rc, data.outerRadius, data.type, false);
        if (data.color != clNone) {
            const QBrush bar(argbColor(data.color));
            gdpFillPath(m_path, &bar);
        }
        if (hasPen()) outline(m_path.Painter());
        m_path.Reset();
        return;
    }
    case gdpLcarsLR:
        // data is a copy, so the caller's values stay. With top and bottom at zero the inner
        // rectangle takes the full height and bars remain at left and right only.
        data.top = data.bottom = 0;
        gdpDrawDoubleRR(rc, brushType, data);
        return;
    case gdpLcarsUD:
        data.left = data.right = 0;
        gdpDrawDoubleRR(rc, brushType, data);
        return;
    case gdpLcarsFrame:
        gdpDrawDoubleRR(rc, brushType, data);
        return;
    default:
        // Nothing appended: the fill and outline of an empty path draw nothing.
        m_path.Reset();
        return;
    }
}

// Expects m_path empty, as DrawLcars hands it over, and empties it again at the end.
void Tgdp::gdpDrawDoubleRR(Rect rc, std::int32_t brushType, const gdpLcarsData& data) {
    gdpRectCorr(&rc);   // frames are inset twice in all
    Path inner;
    const Rect ir{rc.X + data.left, rc.Y + data.top, rc.Width - data.left - data.right, rc.Height - data.top - data.bottom};
    gdpRRPath(inner, ir, data.innerRadius);
    gdpFillPath(inner, brushType);
    gdpRRPath(m_path, rc, data.outerRadius);
    // Subtracting the inner shape keeps the bar colour off the content that was just filled.
    const QPainterPath ring = m_path.Painter().subtracted(inner.Painter());
    if (data.color != clNone && m_graphics) m_graphics->fillPath(ring, QBrush(argbColor(data.color)));
    if (hasPen()) {
        outline(inner.Painter());
        outline(m_path.Painter());
    }
    m_path.Reset();
}

void Tgdp::DrawInrectShape(Rect rc, std::int32_t shape, bool penInset) {
    if (penInset) gdpRectCorr(&rc);
    const double x = rc.X, y = rc.Y, w = rc.Width, h = rc.Height;
    const double w2 = half(rc.Width), h2 = half(rc.Height);
    switch (shape) {
    case gdpRectPlus:
    case gdpRectCross: {
        if (!hasPen() || !m_graphics || !m_pen) return;
        // Two moveTo calls keep the strokes apart; within one figure of m_path, AddLine would
        // connect them.
        QPainterPath p;
        if (shape == gdpRectPlus) {
            p.moveTo(x + w2, y); p.lineTo(x + w2, y + h);
            p.moveTo(x, y + h2); p.lineTo(x + w, y + h2);
        } else {
            p.moveTo(x, y); p.lineTo(x + w, y + h);
            p.moveTo(x, y + h); p.lineTo(x + w, y);
        }
        outline(p);
        return;
    }
    case gdpRectDiamond:
        m_path.StartFigure();
        m_path.AddLine(x, y + h2, x + w2, y);
        // The join to this line's start draws the upper right edge, so three calls make four
        // sides.
        m_path.AddLine(x + w, y + h2, x + w2, y + h);
        m_path.AddLine(x + w2, y + h, x, y + h2);
        if (hasPen()) outline(m_path.Painter());
        m_path.Reset();
        return;
    default:
        return;
    }
}

void Tgdp::DrawCircularShape(Rect rc, std::int32_t shape, std::int32_t brushType) {
    gdpRectCorr(&rc);
    m_path.StartFigure();
    if (shape == gdpCircLeft) {
        const double x = rc.X, y = rc.Y, w = rc.Width, h = rc.Height;
        // For a width of 7 this line ends at x + 3 while the arc starts at x + 3.5; AddArc
        // shortens the line to meet it. Shapes other than gdpCircLeft leave the path empty and
        // draw nothing.
        m_path.AddLine(x + w, y + h, x + half(rc.Width), y + h);
        m_path.AddArc(x, y, w, h, 90, 180);
        m_path.AddLine(x + w, y, x + w, y + h);
    }
    gdpFillPath(m_path, brushType);
    if (hasPen()) outline(m_path.Painter());
    m_path.Reset();
}

void Tgdp::DrawTextA(int x, int y, const QString& text) {
    if (!m_graphics || !m_font || text.isEmpty()) return;
    m_graphics->save();
    m_graphics->setFont(*m_font);
    m_graphics->setPen(QPen(m_textBrush ? m_textBrush->color() : QColor(Qt::black)));
    // Measured for the painter's own device, so the ascent fits its resolution. The 0.5 taken off
    // below cancels the translation made in SetGraphics.
    const QFontMetricsF fm(*m_font, m_graphics->device());
    // The point is the top-left corner of the layout; Qt draws at the baseline.
    m_graphics->drawText(QPointF(x - 0.5, y - 0.5 + fm.ascent()), text);
    m_graphics->restore();
}
