/*
 * Previews a text as vector objects on the view while the button is held, then renders it into an
 * 8-bit mask that the engine paints at the release. The press sets m_mode from DrawingMode, and it
 * picks the branch from then on: 14 a single line, 15 a bent text, 16 a memo, 17 a text along a
 * drawn guide. The objects carry the figure's place and size between events, so the release reads
 * them back, works out BoundRect and renders. They are removed at the release, at a new press and
 * in the destructor.
 */
#include "TActionShapeText.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIEVectRenderer.h"
#include "imaging/view/TImageEnVect.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Font heights (negative pixels) the renderer draws: at least 1 pixel, at most its cap.
constexpr int kMaxFontPixels = 4000;
// The result stays negative whatever comes in: 0 or a positive height becomes -1, and -5000
// becomes -4000.
int boundedHeight(double h) { return int(std::clamp(std::lround(h), -long(kMaxFontPixels), -1L)); }

unsigned stylesOf(const QFont& f) {
    return (f.bold() ? fsBold : 0u) | (f.italic() ? fsItalic : 0u) | (f.underline() ? fsUnderline : 0u) |
           (f.strikeOut() ? fsStrikeOut : 0u);
}

// Fewer than two points give 0, which the release takes as a guide that cannot carry text.
double polylineLength(const std::vector<TPoint>& pts) {
    double len = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        len += std::hypot(double(pts[i].X - pts[i - 1].X), double(pts[i].Y - pts[i - 1].Y));
    return len;
}
} // namespace

TActionShapeText::TActionShapeText(TImageContainer* container, TDataKeeper* keeper)
    : TActionBasic(container, keeper), TextView(container ? container->View : nullptr),
      WorkBitmap(new TIEBitmap(100, 100, ie8g)), m_viewGuard(TextView) {}

TActionShapeText::~TActionShapeText() {
    // If the guard no longer holds the same view, the pointer is dropped first, so that
    // removeObjects does not call into a view that is gone.
    if (m_viewGuard.data() != TextView) TextView = nullptr;
    removeObjects();
    delete WorkBitmap;
}

int TActionShapeText::PixelsPerInch() {
    const QScreen* s = QGuiApplication::primaryScreen();
    const int ppi = s ? int(std::lround(s->logicalDotsPerInchY())) : 96;
    // A screen that reports no usable density counts as 96, which also keeps pointsOf from
    // dividing by zero.
    return ppi > 0 ? ppi : 96;
}

// A font set in pixels keeps its size; one set in points is converted by the screen's density,
// with 12 points standing in when it has neither. At 96 pixels per inch, 12 points give 12 * 96 /
// 72 = 16, so -16.
int TActionShapeText::FontHeightOf(const QFont& font) {
    if (font.pixelSize() > 0) return boundedHeight(-double(font.pixelSize()));
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
    return boundedHeight(-std::round(points * PixelsPerInch() / 72.0));
}

// The way back from FontHeightOf, cut to whole points: at 96 pixels per inch -16 gives 12, and -17
// gives 12.75, so 12 as well.
int TActionShapeText::pointsOf(int fontHeight) { return -fontHeight * 72 / PixelsPerInch(); }

// Measures a single line of text. The object's font name and styles must already be set; without
// the object, the probe's own defaults are used.
QSize TActionShapeText::measure(const QString& text, int fontHeight) const {
    // The renderer's own font of the text object, so that what is measured is what is drawn.
    TIEVectObject probe;
    if (const TIEVectObject* o = TextView ? TextView->Object(VectObject) : nullptr) {
        probe.FontName = o->FontName;
        probe.FontStyles = o->FontStyles;
    }
    probe.FontHeight = fontHeight;
    const QFontMetricsF fm(TIEVectRenderer::ObjectFont(probe));
    // Rounded up, so that a width of 41.2 takes 42 pixels and the last column is not cut.
    return QSize(int(std::ceil(fm.horizontalAdvance(text))), int(std::ceil(fm.height())));
}

QString TActionShapeText::memoText() const {
    const structTextSettings* t = Keeper ? Keeper->TextSettings : nullptr;
    return t && t->MemoLines ? t->MemoLines->join(QLatin1Char('\n')) : QString();
}

// Blanks alone count as nothing. This also covers an empty italic text, whose TextString is the
// single space added at the press.
bool TActionShapeText::nothingToPaint() const {
    if (m_mode == 16) return memoText().trimmed().isEmpty();
    return TextString.trimmed().isEmpty();
}

// Can be called at any time and repeatedly: an object the view has already lost is skipped, and
// both handles end up as ievNoObject either way.
void TActionShapeText::removeObjects() {
    for (int* h : {&VectObject, &CurveObject}) {
        if (TextView && *h != ievNoObject && TextView->ObjectExists(*h)) TextView->RemoveObject(*h);
        *h = ievNoObject;
    }
}

bool TActionShapeText::MouseDown(TShiftState shift, int x, int y) {
    TActionBasic::MouseDown(shift, x, y);
    removeObjects();   // a press without its release leaves nothing behind
    m_mode = DrawParams ? DrawParams->DrawingMode : 14;
    const structTextSettings* t = Keeper ? Keeper->TextSettings : nullptr;
    // Without a view, settings or font the press still counts as handled, but no object exists:
    // the moves then change nothing and the release leaves early.
    if (!TextView || !t || !t->Font) return true;
    const structGeneralOptions* g = Keeper->GeneralOptions;
    const TColor previewColor = g ? g->PreviewPenColor : TColor(255);
    TImageEnVect* v = TextView;
    VectObject = v->AddNewObject();
    const int h = VectObject;
    v->SetObjLayer(h, v->LayersCurrent());

    const QFont& font = *t->Font;
    TextString = t->Text.trimmed();
    // The space is added after the trim, or it would be lost; it widens the measured box, which
    // leaves room for the slant of the last letter.
    if (font.italic()) TextString += QLatin1Char(' ');
    TextAngle = t->Angle;
    FlipText = t->Flip != 0;
    CurveShape = std::uint8_t(t->ShapedMode == 0 ? iecArc : t->ShapedMode == 1 ? iecEllipse
                                                           : t->ShapedMode == 2 ? iecCosine : iecVertical);
    MemoAlignment = std::uint8_t(t->MemoAlign == 0 ? iejLeft : t->MemoAlign == 1 ? iejCenter : iejRight);
    v->SetObjStyle(h, ievsVisible);

    v->SetObjKind(h, m_mode == 16 ? iekMEMO : iekTEXT);
    // Height, name and styles have to be set before the rectangle helpers below, because those
    // measure with the object's own font.
    v->SetObjFontHeight(h, FontHeightOf(font));
    v->SetObjFontName(h, font.family());
    v->SetObjFontStyles(h, stylesOf(font));
    v->SetObjText(h, m_mode == 16 ? memoText() : TextString);
    switch (m_mode) {
    case 15:
        setShapeRectangle(x, y);
        v->SetObjTextAlign(h, iejCenter);
        v->SetObjPenWidth(h, 1);
        v->SetObjPenStyle(h, psSolid);
        v->SetObjTextCurveCharRotation(h, t->AutoRotate ? -1.0 : t->CharAngle);
        // Must match the angle given to the object in the next call, since a Ctrl drag adds its
        // steps to this field; otherwise the first one would make the bend jump.
        CurveDegrees = 180.0;
        v->SetObjTextCurve(h, TIECurve(CurveShape), 180.0, t->Clockwise != 0);
        break;
    case 16:
        v->SetObjTextAlign(h, TIEAlignment(MemoAlignment));
        setMemoRectangle(x, y);
        v->SetObjPenWidth(h, 1);
        v->SetObjPenStyle(h, psSolid);
        v->SetObjMemoBorderColor(h, previewColor);
        v->SetObjMemoBorderStyle(h, psSolid);
        v->SetObjMemoCharsBrushStyle(h, bsClear);
        break;
    case 17: {
        setTextRectangle(x, y);
        v->SetObjTextAlign(h, iejCenter);
        v->SetObjStyle(h, 0);   // hidden until it is laid along the guide
        CurveObject = v->AddNewObject();
        const int c = CurveObject;
        v->SetObjLayer(c, v->LayersCurrent());
        v->SetObjStyle(c, ievsVisible);
        v->SetObjKind(c, iekPOLYLINE);
        v->SetObjPenColor(c, previewColor);
        v->SetObjPenWidth(c, PreviewPenWidth > 0 ? PreviewPenWidth : 1);
        v->SetObjLeft(c, x);
        v->SetObjTop(c, y);
        v->SetObjWidth(c, 0);
        v->SetObjHeight(c, 0);
        FirstMove = true;
        CurveCount = 2;
        CurvePoints[0] = CurvePoints[1] = CurvePoints[2] = StartPoint;
        v->SetObjPolylinePoints(c, CurvePoints.data(), 2);
        break;
    }
    default:   // 14 and any other mode: a single line
        setTextRectangle(x, y);
        v->SetObjTextAlign(h, iejCenter);
        v->SetObjPenWidth(h, t->BorderOn ? std::max(1, t->Border) : 1);
        v->SetObjPenStyle(h, psSolid);
        break;
    }
    v->SetObjBrushStyle(h, bsClear);
    v->SetObjPenColor(h, previewColor);
    return true;
}

// Sizes the box from the measured text and puts its lower right corner at the given point. It is
// called again whenever the font height or the angle changes.
void TActionShapeText::setTextRectangle(int x, int y) {
    if (!TextView || VectObject == ievNoObject) return;
    const int h = VectObject;
    const QSize m = measure(TextString, TextView->ObjFontHeight(h));
    SinAngle = std::sin(TextAngle * std::numbers::pi / 180.0);
    // The flip goes only into the object's angle. TextAngle stays free of it, so Ctrl turns add up
    // correctly, and the height below is unaffected because a half turn leaves the size of the
    // sine as it is.
    TextView->SetObjFontAngle(h, TextAngle + (FlipText ? 180.0 : 0.0));
    const int width = m.width();
    // A slanted line needs more height: a text 100 wide and 20 high at 45 degrees gets 20 + 70 =
    // 90.
    const int height = m.height() + int(std::abs(width * SinAngle));
    TextView->SetObjWidth(h, width);
    TextView->SetObjHeight(h, height);
    TextView->SetObjLeft(h, x - width);
    TextView->SetObjTop(h, y - height);
}

void TActionShapeText::setShapeRectangle(int x, int y) {
    if (!TextView || VectObject == ievNoObject) return;
    const int h = VectObject;
    const QSize m = measure(TextString, TextView->ObjFontHeight(h));
    // A vertical text runs downwards, so its measured length becomes the height of the box and its
    // line height the width.
    const bool vertical = CurveShape == iecVertical;
    const int width = vertical ? m.height() : m.width(), height = vertical ? m.width() : m.height();
    TextView->SetObjWidth(h, width);
    TextView->SetObjHeight(h, height);
    TextView->SetObjLeft(h, x - width);
    TextView->SetObjTop(h, y - height);
}

void TActionShapeText::setMemoRectangle(int x, int y) {
    if (!TextView || VectObject == ievNoObject) return;
    const int h = VectObject;
    const structTextSettings* t = Keeper ? Keeper->TextSettings : nullptr;
    const QStringList lines = t && t->MemoLines ? *t->MemoLines : QStringList();
    int width = 0, height = 0;
    // An empty memo has no line to measure: it takes no room.
    if (!lines.isEmpty()) {
        const QString* longest = &lines.front();
        // The longest line is chosen by its number of characters, not by its drawn width; of
        // equally long lines the first is taken.
        for (const QString& l : lines)
            if (l.size() > longest->size()) longest = &l;
        const QSize m = measure(*longest + QLatin1Char(' '), TextView->ObjFontHeight(h));
        width = m.width();
        // One line more than the memo has is reserved: 3 lines of 20 pixels make a box of 80.
        height = int(lines.size() + 1) * m.height();
    }
    TextView->SetObjWidth(h, width);
    TextView->SetObjHeight(h, height);
    TextView->SetObjLeft(h, x - width);
    TextView->SetObjTop(h, y - height);
}

bool TActionShapeText::MouseMove(TShiftState shift, int x, int y) {
    TActionBasic::MouseMove(shift, x, y);
    if (!shift.Contains(TShiftFlag::ssLeft) || !IsDown) return false;
    return m_mode == 17 ? moveCurve(shift, x, y) : moveText(shift, x, y);
}

// Applies one step of the drag to the text object. Shift scales the font in every mode and wins
// over Alt or Ctrl alone; Alt sizes the box of a bent text; Ctrl turns a single line or changes
// the bend. Where a key has no use in the current mode, the text is simply moved. Alt and Ctrl
// together are refused before anything changes.
bool TActionShapeText::moveText(TShiftState shift, int x, int y) {
    const bool alt = shift.Contains(TShiftFlag::ssAlt), ctrl = shift.Contains(TShiftFlag::ssCtrl);
    if (alt && ctrl) return false;
    if (!TextView || VectObject == ievNoObject) return true;
    TImageEnVect* v = TextView;
    const int h = VectObject;
    const int dx = CurrentPoint.X - PreviousPoint.X, dy = CurrentPoint.Y - PreviousPoint.Y;
    if (shift.Contains(TShiftFlag::ssShift)) {
        // The larger part of the step decides and keeps its sign: (5, -12) gives -12, which
        // shrinks the text.
        const int d = std::abs(dx) > std::abs(dy) ? dx : dy;
        const int objHeight = v->ObjHeight(h);
        // A text of no height has nothing to scale from: it moves.
        const float f = objHeight != 0 ? float(v->ObjFontHeight(h)) * float(objHeight + d) / float(objHeight) : 0.0f;
        // The font grows in proportion to the box: height -16 in a box 20 high with a step of 10
        // gives -16 * 30 / 20 = -24. A step of -17 would give -2.4, smaller than the 4 pixel
        // limit, so the text moves instead.
        if (objHeight != 0 && f <= -4.0f) {
            v->SetObjFontHeight(h, boundedHeight(double(f)));
            // Single lines and memos are measured anew, which brings the lower right corner back
            // to the pointer. A bent text keeps its box, as that is sized separately with Alt.
            if (m_mode == 16) setMemoRectangle(x, y);
            else if (m_mode == 14) setTextRectangle(x, y);
        } else {
            v->MoveObj(h, dx, dy);
        }
    } else if (alt) {
        if (m_mode == 15) {
            v->SetObjWidth(h, v->ObjWidth(h) + dx);
            v->SetObjHeight(h, v->ObjHeight(h) + dy);
        } else {
            v->MoveObj(h, dx, dy);
        }
    } else if (ctrl) {
        if (m_mode == 14) {
            // The vertical step is taken as the opposite side of a triangle whose long side is the
            // distance from the press. At 100 pixels away, a step of 10 upwards turns by
            // asin(0.1), about 5.7 degrees, so the same step turns less the further out the
            // pointer is.
            const double r = std::hypot(double(x - StartPoint.X), double(y - StartPoint.Y));
            const double turn = r > 0.0 ? std::asin(-dy / r) * 180.0 / std::numbers::pi : std::nan("");
            // No distance, or a step longer than it: the text keeps its angle.
            if (std::isfinite(turn)) {
                TextAngle += turn;
                setTextRectangle(x, y);
            }
        } else if (m_mode == 15) {
            // One pixel sideways is one degree: from 180, a drag of 45 to the right gives 225.
            CurveDegrees += dx;
            const structTextSettings* t = Keeper ? Keeper->TextSettings : nullptr;
            v->SetObjTextCurve(h, TIECurve(CurveShape), double(int(CurveDegrees)), t && t->Clockwise);
        } else {
            v->MoveObj(h, dx, dy);
        }
    } else {
        v->MoveObj(h, dx, dy);
    }
    return true;
}

// Edits the guide, while the text itself stays hidden until the release. Shift moves the whole
// guide, Ctrl stretches its box, and any other drag adds points to it.
bool TActionShapeText::moveCurve(TShiftState shift, int, int) {
    const bool alt = shift.Contains(TShiftFlag::ssAlt), ctrl = shift.Contains(TShiftFlag::ssCtrl);
    if (alt && ctrl) return false;
    if (!TextView || CurveObject == ievNoObject) return true;
    TImageEnVect* v = TextView;
    const int c = CurveObject;
    const int dx = CurrentPoint.X - PreviousPoint.X, dy = CurrentPoint.Y - PreviousPoint.Y;
    // Moving or stretching changes the points inside the object. They have to be copied back, or
    // the next plain move would send the old ones from CurvePoints and undo the change.
    auto readBack = [&] {
        const std::vector<TPoint> pts = v->GetObjPolylinePoints(c);
        const int n = std::min<int>(int(pts.size()), MaxCurvePoints);
        for (int i = 0; i < n; ++i) CurvePoints[std::size_t(i)] = pts[std::size_t(i)];
    };
    if (shift.Contains(TShiftFlag::ssShift)) {
        v->MoveObj(c, dx, dy);
        readBack();
        MouseTranslate();
    } else if (ctrl) {
        v->SetObjWidth(c, v->ObjWidth(c) + dx);
        v->SetObjHeight(c, v->ObjHeight(c) + dy);
        readBack();
    } else {
        CurvePoints[std::size_t(CurveCount - 1)] = CurrentPoint;
        if (FirstMove) FirstMove = false;
        // A full guide keeps moving its last point; room stays for the closing copy.
        else if (CurveCount < MaxCurvePoints - 2) ++CurveCount;
        CurvePoints[std::size_t(CurveCount)] = CurrentPoint;
        v->SetObjPolylinePoints(c, CurvePoints.data(), CurveCount);
    }
    return true;
}

// Draws the text in white on a new 8-bit mask the size of BoundRect, which must therefore be set
// first. The caller owns the mask; null means an empty bound, no text object or a failed
// allocation. The object is left moved and recoloured, which does no harm as the release removes
// it straight afterwards.
TIEBitmap* TActionShapeText::renderTextToMask(int margin) {
    (void)margin;   // the bound already holds it
    if (BoundRect.Width() <= 0 || BoundRect.Height() <= 0 || !TextView || VectObject == ievNoObject) return nullptr;
    TImageEnVect* v = TextView;
    const int h = VectObject;
    // Into the mask's coordinates.
    v->MoveObj(h, -BoundRect.Left, -BoundRect.Top);
    auto* mask = new TIEBitmap();
    if (!mask->Allocate(BoundRect.Width(), BoundRect.Height(), ie8g)) {
        delete mask;
        return nullptr;
    }
    const structTextSettings* t = Keeper ? Keeper->TextSettings : nullptr;
    const bool antialias = t && t->Antialias;
    v->SetObjMemoBorderColor(h, clWhite);
    v->SetObjPenColor(h, clWhite);
    const TIEFontQuality quality = v->ObjFontQuality(h);
    v->SetObjFontQuality(h, antialias ? iefqProof : iefqDraft);
    // This switch belongs to the view and not to the one object, so it is put back after drawing;
    // otherwise the other objects would be drawn with the text's setting.
    const bool wasAntialias = v->ObjAntialias;
    v->ObjAntialias = antialias;
    v->DrawOneObjectToBitmap(h, *mask);
    v->ObjAntialias = wasAntialias;
    v->SetObjFontQuality(h, quality);
    return mask;
}

// Turns the preview into paint: the mode's branch settles the object and its margin, the bound is
// widened to the drawn outline, and the mask made from it goes to the engine. Branches with
// nothing to paint only clear the flag, so every path still reaches the removal of the objects.
bool TActionShapeText::MouseUp(TShiftState shift, int x, int y) {
    if (!IsDown) return false;   // a release without its press paints nothing
    TActionBasic::MouseUp(shift, x, y);
    TImageEnVect* v = TextView;
    const int h = VectObject;
    if (!v || h == ievNoObject || !v->ObjectExists(h)) {
        removeObjects();
        return IsDown;
    }
    const structTextSettings* t = Keeper ? Keeper->TextSettings : nullptr;
    auto corners = [&](int obj) {
        StartPoint = TPoint(v->ObjLeft(obj), v->ObjTop(obj));
        EndPoint = TPoint(v->ObjLeft(obj) + v->ObjWidth(obj), v->ObjTop(obj) + v->ObjHeight(obj));
    };
    corners(h);
    int margin = 0;
    bool paint = !nothingToPaint();
    switch (m_mode) {
    case 14:
        if (t && t->BorderOn) margin = v->ObjPenWidth(h);
        else v->SetObjPenStyle(h, psClear);
        break;
    case 15:
        margin = pointsOf(v->ObjFontHeight(h));
        // The frame shows the text's box while it is bent; the painted text has none.
        v->SetObjPenStyle(h, psClear);
        break;
    case 16:
        if (t && t->MemoBorder) margin = 1;
        else v->SetObjMemoBorderStyle(h, psClear);
        break;
    case 17: {
        const int c = CurveObject;
        if (c == ievNoObject || !v->ObjectExists(c)) {
            paint = false;
            break;
        }
        const bool closed = t && t->CurveClosed;
        if (t && t->CurveSpline) {
            const structGeneralOptions* g = Keeper->GeneralOptions;
            // The order matters: the points are thinned first, then the start is repeated for a
            // closed guide, and only then is the spline laid, so that the curve runs all the way
            // back to its beginning.
            kreUtilGetSimplifiedPoly(kreCast(CurvePoints.data()), &CurveCount, g ? g->PolySimplifyDPTolerance : 0,
                                     g ? g->PolySimplifyExtra : 0);
            int count = CurveCount;
            if (closed) CurvePoints[std::size_t(count++)] = CurvePoints[0];
            kreUtilGetSplinePoly(kreCast(CurvePoints.data()), &count, false);
            count = std::clamp(count, 0, MaxCurvePoints - 1);
            v->SetObjPolylinePoints(c, CurvePoints.data(), count);
            CurveCount = count - (closed ? 1 : 0);
        } else if (closed) {
            CurvePoints[std::size_t(CurveCount)] = CurvePoints[0];
            v->SetObjPolylinePoints(c, CurvePoints.data(), CurveCount);
        }
        margin = pointsOf(v->ObjFontHeight(h));
        v->SetObjStyle(h, ievsVisible);
        // From here on the guide's box, not the text's, is the area to be painted.
        corners(c);
        const std::vector<TPoint> guide = v->GetObjPolylinePoints(c);
        const double len = polylineLength(guide);
        // The text's own width has to be read here, because it is overwritten with the guide's
        // width further down.
        const int tw = v->ObjWidth(h);
        const int mode = t ? t->CurveMode : 0;
        // A guide or a text of no length has nothing to lay or to divide by.
        if (len <= 0.0 || tw <= 0) paint = false;
        if (paint && mode == 2) {
            // Repeats the text to fill about half of the guide: length 1000 and text width 120
            // give 500 / 120, so 4 copies. Length 400 gives 1, and the text stays single.
            const int k = int(std::floor(len * 0.5 / tw));
            if (k >= 2) {
                const QString one = v->ObjText(h);
                QStringList copies;
                for (int i = 0; i < k; ++i) copies << one;
                v->SetObjText(h, copies.join(QLatin1Char(' ')));
            }
        } else if (paint && mode == 1) {
            const double cw = v->ObjWidth(c), ch = v->ObjHeight(c);
            const float q = float(std::sqrt(cw * cw + ch * ch));
            // Scales the font by the diagonal of the guide's box, less for a guide that winds
            // more. A box of 300 by 400 has q = 500; with length 1000, CurveAF 0.7 and text width
            // 100 the factor is 500 * 0.35 / 100 = 1.75, so -16 becomes -28.
            const float factor = q * (q * (t ? t->CurveAF : 0.7f) / float(len)) / float(tw);
            v->SetObjFontHeight(h, boundedHeight(double(float(v->ObjFontHeight(h)) * factor)));
            // The margin follows the font height, which has just changed.
            margin = pointsOf(v->ObjFontHeight(h));
        }
        v->SetObjLeft(h, v->ObjLeft(c));
        v->SetObjTop(h, v->ObjTop(c));
        v->SetObjWidth(h, v->ObjWidth(c));
        v->SetObjHeight(h, v->ObjHeight(c));
        v->SetObjPenStyle(h, psClear);
        v->SetObjPenColor(h, v->ObjPenColor(c));
        v->SetObjTextCurveFromPolyline(h, c);   // a guide it cannot follow leaves the text as it was
        // The guide may go only now, after the text has been laid along it.
        v->RemoveObject(c);
        CurveObject = ievNoObject;
        break;
    }
    default:
        break;
    }
    StartPoint.X -= margin;
    StartPoint.Y -= margin;
    EndPoint.X += margin;
    EndPoint.Y += margin;
    // What is painted is what was shown: a turned, flipped or overhanging text reaches past
    // its box, and the bound takes in its whole outline.
    if (const TIEVectObject* o = v->Object(h)) {
        const QRectF drawn = TIEVectRenderer::TextOutline(*o).boundingRect();
        if (!drawn.isEmpty()) {
            // The outline is rounded outwards with one more pixel on each side: one from 10.4 to
            // 50.2 needs 9 to 52. Taking the minimum and maximum means that it can widen the box
            // but not shrink it.
            StartPoint.X = std::min(StartPoint.X, int(std::floor(drawn.left())) - 1);
            StartPoint.Y = std::min(StartPoint.Y, int(std::floor(drawn.top())) - 1);
            EndPoint.X = std::max(EndPoint.X, int(std::ceil(drawn.right())) + 1);
            EndPoint.Y = std::max(EndPoint.Y, int(std::ceil(drawn.bottom())) + 1);
        }
    }
    // Has to come before renderTextToMask, which takes both the mask's size and the text's offset
    // from BoundRect.
    BoundRect = TQilHelper::GetProperBound(Container, StartPoint.X, StartPoint.Y, EndPoint.X, EndPoint.Y);
    TIEBitmap* mask = paint ? renderTextToMask(margin) : nullptr;
    if (mask) {
        TkreRect bound{BoundRect.Left, BoundRect.Top, BoundRect.Right, BoundRect.Bottom};
        // The mask's last row is passed as the start of its pixels, so the rows are read from the
        // bottom up.
        const bool changed = kreApplyAuxMask(&bound, mask->ScanLine(mask->Height() - 1), mask->Width(), mask->Height(), 4);
        delete mask;
        // Only a real change is a step: otherwise the engine's record is still the
        // previous stroke's.
        if (changed) {
            TUndoStep step;
            step.BeginRecorded(Container);
            step.Commit();
        }
    }
    // Reached whether or not anything was painted, so no preview object outlives the release.
    removeObjects();
    return IsDown;
}
