/*
 * Builds the two nested outlines of the quadrangle warp as view objects and hands each one to the
 * base class through Add. The constructor runs Create, which drops the old objects, works out all
 * points from the layer size and then makes outlines, links and grips from those points. The point
 * arrays are filled even when there is no view; the handles are set only when there is one.
 */
#include "TAssistorQuadRect.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <cstdint>
#include <vector>

namespace {

// These values hold blue in the high byte and red in the low one, so 0xFF0000 is blue and 0x0000FF
// is red.
constexpr TColor RectBlue = 0xFF0000;
constexpr TColor QuadRed = 0x0000FF;
constexpr TColor LinkLime = 0x00FF00;
constexpr TColor GripYellow = 0x00FFFF;
constexpr TColor GripAqua = 0xFFFF00;
constexpr TColor GripGreen = 0x008000;
// Half of the fallback grip size of 10: a corner at 25 gets a box that starts at 20, which puts
// the corner in its middle.
constexpr int GripOffset = 5;

}  // namespace

TAssistorQuadRect::TAssistorQuadRect(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper)
    : TAssistorBasic(container, view, keeper) {
    // A virtual call inside a constructor runs this class's own Create, even for an object of a
    // derived class.
    Create();
}

QString TAssistorQuadRect::ClassName() const { return QStringLiteral("TAssistorQuadRect"); }

void TAssistorQuadRect::Create() {
    Delete();
    if (!Container) return;
    const int w = Container->Width;
    const int h = Container->Height;
    RectPoints[0] = TPoint(0, 0);
    RectPoints[1] = TPoint(w, 0);
    RectPoints[2] = TPoint(w, h);
    RectPoints[3] = TPoint(0, h);
    // The quadrangle takes half the layer's size and is centred. With w = 101, hw is 50, left is
    // 51 / 2 = 25 and right is 75.
    const int hw = w / 2;
    const int hh = h / 2;
    const int left = (w - hw) / 2;
    const int top = (h - hh) / 2;
    const int right = left + hw;
    const int bottom = top + hh;
    QuadPoints[0] = TPoint(left, top);
    QuadPoints[1] = TPoint(right, top);
    QuadPoints[2] = TPoint(right, bottom);
    QuadPoints[3] = TPoint(left, bottom);
    for (int i = 0; i < 4; ++i) {
        LinkPoints[i][0] = QuadPoints[i];
        LinkPoints[i][1] = RectPoints[i];
    }
    TImageEnVect* view = View();
    if (!view) return;
    // Two outlines, four links and three sets of four grips make 18 objects; change the number
    // together with the figure.
    reserve(18);
    const int gripSize = Keeper && Keeper->GeneralOptions ? Keeper->GeneralOptions->GripSize : 10;
    // The low 32 bits of this object's address; all twelve grips get this same ID.
    const int id = int(std::uint32_t(reinterpret_cast<std::uintptr_t>(this)));
    view->LockPaint();
    auto polyline = [&](TColor pen, int penWidth, const std::vector<TPoint>& pts, bool closed) {
        const int o = view->AddNewObject(false);
        view->SetObjKind(o, iekPOLYLINE);
        view->SetObjBrushStyle(o, bsClear);
        view->SetObjPenWidth(o, penWidth);
        view->SetObjPenColor(o, pen);
        Add(o, true);
        view->SetObjPolylinePoints(o, pts);
        view->SetObjPolylineClosed(o, closed);
        return o;
    };
    RectHandle = polyline(RectBlue, 2, {RectPoints[0], RectPoints[1], RectPoints[2], RectPoints[3]}, true);
    QuadHandle = polyline(QuadRed, 2, {QuadPoints[0], QuadPoints[1], QuadPoints[2], QuadPoints[3]}, true);
    view->SetObjStyle(QuadHandle, ievsVisible);
    for (int i = 0; i < 4; ++i) LinkHandles[i] = polyline(LinkLime, 1, {LinkPoints[i][0], LinkPoints[i][1]}, false);
    auto grip = [&](TIEVObjectKind kind, TColor brush, int left, int top) {
        const int o = view->AddNewObject(false);
        view->SetObjWidth(o, gripSize);
        view->SetObjHeight(o, gripSize);
        view->SetObjPenWidth(o, 1);
        view->SetObjPenColor(o, clBlack);
        view->SetObjBrushColor(o, brush);
        view->SetObjBrushStyle(o, bsSolid);
        view->SetObjName(o, QStringLiteral("SPEC_GRIPS"));
        view->SetObjKind(o, kind);
        view->SetObjStyle(o, ievsVisible);
        Add(o, true);
        view->SetObjID(o, id);
        view->SetObjTop(o, top);
        view->SetObjLeft(o, left);
        return o;
    };
    for (int i = 0; i < 4; ++i)
        QuadGripHandles[i] = grip(iekBOX, GripYellow, QuadPoints[i].X - GripOffset, QuadPoints[i].Y - GripOffset);
    for (int i = 0; i < 4; ++i) {
        // The wrap from 3 to 0 gives the left edge, which runs from bottom-left back to top-left.
        const int n = (i + 1) % 4;
        // The shift rounds downwards for negative differences too, so opposite edges agree.
        // Between 25 and 76 the top edge gives 25 + 25 = 50, and the bottom edge, run backwards,
        // gives 76 - 26 = 50.
        int top = QuadPoints[i].Y + ((QuadPoints[n].Y - QuadPoints[i].Y) >> 1);
        int left = QuadPoints[i].X + ((QuadPoints[n].X - QuadPoints[i].X) >> 1);
        if (i == 0 || i == 2) top -= GripOffset;
        else left -= GripOffset;
        MidGripHandles[i] = grip(iekELLIPSE, GripAqua, left, top);
    }
    for (int i = 0; i < 4; ++i)
        RectGripHandles[i] = grip(iekBOX, GripGreen, RectPoints[i].X - GripOffset, RectPoints[i].Y - GripOffset);
    view->UnLockPaint();
}

void TAssistorQuadRect::Refresh(TImageContainer* container) {
    // The figure stays as the painter left it; only a closed last page drops the objects.
    if (!container) TAssistorBasic::Refresh(nullptr);
}
