/*
 * Draws temporary objects on the vector view that show the size or angle of a drag. The press
 * removes leftovers and makes the main object for DrawingMode, plus a label or second circle where
 * the mode has one. Plain moves resize the objects to follow the pointer and rewrite the label,
 * and the release removes them. Three handles carry the state between the calls, and ievNoObject
 * in a handle means that part is absent.
 */
#include "TActionVectLCS.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/view/TImageEnVect.h"

#include <cmath>

namespace {
const QString kObjectName = QStringLiteral("VectLCS");
constexpr TColor kArrowBrushColor = 0xFF0000;
constexpr TColor kLabelColor = 0x00FF00;
constexpr int kLabelHeight = 30;

// The distance of (dx, dy) as the read-outs show it: single precision, truncated.
int truncatedDistance(int dx, int dy) {
    // Converting to float before multiplying keeps a long drag from overflowing int. The cast
    // drops the fraction: (30, 40) gives 50, and (10, 10) gives 14 from 14.14.
    return int(std::sqrt(float(dx) * float(dx) + float(dy) * float(dy)));
}
} // namespace

TActionVectLCS::TActionVectLCS(TImageContainer* container, TDataKeeper* keeper)
    : TActionBasic(container, keeper), View(container ? container->View : nullptr), m_viewGuard(View) {}

// The guard turns null when the view is destroyed, while the raw View pointer keeps its old value;
// the mismatch then stops any call into a dead view.
TActionVectLCS::~TActionVectLCS() {
    // A gesture cut short (the action replaced mid-drag) leaves no preview behind.
    if (!View || m_viewGuard.data() != View) return;
    for (int h : {ObjectHandle, SecondHandle, LabelHandle})
        if (h != ievNoObject && View->ObjectExists(h)) View->RemoveObject(h);
}

int TActionVectLCS::addObject() {
    const int h = View->AddNewObject();
    View->SetObjLayer(h, View->LayersCurrent());
    View->SetObjLeft(h, StartPoint.X);
    View->SetObjTop(h, StartPoint.Y);
    View->SetObjWidth(h, 0);
    View->SetObjHeight(h, 0);
    View->SetObjStyle(h, ievsVisible);
    View->SetObjName(h, kObjectName);
    return h;
}

// The label keeps this width and kLabelHeight for the whole drag; later only its place and text
// change.
int TActionVectLCS::addLabel(int width) {
    const int h = addObject();
    View->SetObjKind(h, iekTEXT);
    View->SetObjBrushStyle(h, bsClear);
    View->SetObjFontName(h, QStringLiteral("Tahoma"));
    View->SetObjFontHeight(h, -15);
    View->SetObjText(h, QString());
    View->SetObjTextAlign(h, iejCenter);
    View->SetObjPenStyle(h, psClear);
    View->SetObjPenColor(h, kLabelColor);
    View->SetObjWidth(h, width);
    View->SetObjHeight(h, kLabelHeight);
    return h;
}

// Mode 74 takes the same arrow as 70 and 76 here; its dotted circle is a second object made in
// MouseDown.
void TActionVectLCS::setObjectKind(int h, int mode) {
    switch (mode) {
    case 70:
    case 74:
    case 76:
        View->SetObjKind(h, iekLINE);
        View->SetObjBrushStyle(h, bsSolid);
        View->SetObjBrushColor(h, kArrowBrushColor);
        View->SetObjEndShape(h, iesOUTARROW);
        View->SetObjShapeHeight(h, 20);
        View->SetObjShapeWidth(h, 10);
        break;
    case 71:
    case 75:
        View->SetObjKind(h, iekELLIPSE);
        View->SetObjBrushStyle(h, bsClear);
        break;
    case 73:
        View->SetObjKind(h, iekELLIPSE);
        View->SetObjBrushStyle(h, bsClear);
        View->SetObjPenStyle(h, psDash);
        break;
    case 77:
        View->SetObjKind(h, iekBOX);
        View->SetObjBrushStyle(h, bsClear);
        break;
    default:
        break;   // 72 and unknown modes keep the object of no kind
    }
}

bool TActionVectLCS::MouseDown(TShiftState shift, int x, int y) {
    // Runs first because addObject places the new objects at StartPoint, which must belong to this
    // press.
    TActionBasic::MouseDown(shift, x, y);
    if (!View) return true;
    // A press that follows a press without its release starts over.
    removeObject(ObjectHandle);
    removeObject(SecondHandle);
    removeObject(LabelHandle);
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    const TColor penColor = g ? g->PreviewPenColor : TColor(255);
    ObjectHandle = addObject();
    setObjectKind(ObjectHandle, DrawingMode);
    View->SetObjPenWidth(ObjectHandle, PreviewPenWidth);
    View->SetObjPenColor(ObjectHandle, penColor);
    if (DrawingMode == 74) {
        SecondHandle = addObject();
        View->SetObjKind(SecondHandle, iekELLIPSE);
        View->SetObjBrushStyle(SecondHandle, bsClear);
        View->SetObjPenStyle(SecondHandle, psDot);
        View->SetObjPenColor(SecondHandle, penColor);
        LabelHandle = addLabel(40);
    } else if (DrawingMode >= 75 && DrawingMode <= 77) {
        LabelHandle = addLabel(60);
    }
    return true;
}

void TActionVectLCS::setLabel(int x, int y, const QString& text) {
    if (LabelHandle == ievNoObject) return;
    View->SetObjLeft(LabelHandle, x);
    View->SetObjTop(LabelHandle, y);
    View->SetObjText(LabelHandle, text);
}

bool TActionVectLCS::MouseMove(TShiftState shift, int x, int y) {
    if (!TActionBasic::MouseMove(shift, x, y)) return false;
    if (!shift.Contains(TShiftFlag::ssLeft)) {
        // The button is up but a preview remains, so the gesture is closed now, as a release would
        // close it.
        if (ObjectHandle != ievNoObject) {
            MouseUp(shift, x, y);
            ObjectHandle = ievNoObject;
        }
        return false;
    }
    if (!View || ObjectHandle == ievNoObject) return false;
    const int h = ObjectHandle;
    if (shift.Contains(TShiftFlag::ssShift)) {
        // Shift carries the figure by the step since the last move. MouseTranslate shifts the
        // start point along, so later sizing continues from the moved place.
        View->MoveObj(h, CurrentPoint.X - PreviousPoint.X, CurrentPoint.Y - PreviousPoint.Y);
        MouseTranslate();
        return true;
    }
    const int dx = CurrentPoint.X - StartPoint.X, dy = CurrentPoint.Y - StartPoint.Y;
    switch (DrawingMode) {
    case 71:
    case 73:
    case 75: {
        // The circle is centred on StartPoint and reaches the pointer. With the start at (100,
        // 100) and the pointer at (130, 140), r is 50, so left and top are 50 and the size is 100.
        const int r = truncatedDistance(dx, dy);
        View->SetObjLeft(h, StartPoint.X - r);
        View->SetObjTop(h, StartPoint.Y - r);
        View->SetObjWidth(h, 2 * r);
        View->SetObjHeight(h, 2 * r);
        if (DrawingMode == 75) setLabel(CurrentPoint.X, CurrentPoint.Y, QStringLiteral("d = %1").arg(r));
        break;
    }
    case 70:
    case 76: {
        // Measured from the object's own corner, with the sign kept: an arrow from (100, 100) to
        // (70, 140) gets width -30 and height 40.
        const int w = CurrentPoint.X - View->ObjLeft(h), ht = CurrentPoint.Y - View->ObjTop(h);
        View->SetObjWidth(h, w);
        View->SetObjHeight(h, ht);
        if (DrawingMode == 76)
            setLabel(CurrentPoint.X, CurrentPoint.Y, QStringLiteral("L = %1").arg(truncatedDistance(w, ht)));
        break;
    }
    case 74: {
        View->SetObjWidth(h, CurrentPoint.X - View->ObjLeft(h));
        View->SetObjHeight(h, CurrentPoint.Y - View->ObjTop(h));
        double length = 0.0, angle = 0.0;
        // Length and angle come back through the pointers, the angle in radians.
        kreUtilGetLineData(&length, &angle, &StartPoint.X, &StartPoint.Y, &CurrentPoint.X, &CurrentPoint.Y);
        const int n = int(length);
        if (SecondHandle != ievNoObject) {
            View->SetObjLeft(SecondHandle, StartPoint.X - n);
            View->SetObjTop(SecondHandle, StartPoint.Y - n);
            View->SetObjWidth(SecondHandle, 2 * n);
            View->SetObjHeight(SecondHandle, 2 * n);
        }
        // Whole degrees by truncation: 0.8 radians is 45.84 degrees and shows as 45.
        if (LabelHandle != ievNoObject)
            View->SetObjText(LabelHandle, QString::number(int(angle * 180.0 / M_PI)) + QChar(0x00B0));
        break;
    }
    case 77: {
        const int d = truncatedDistance(dx, dy);
        View->SetObjWidth(h, dx);
        View->SetObjHeight(h, dy);
        setLabel(CurrentPoint.X, CurrentPoint.Y, QStringLiteral("D = %1").arg(d));
        break;
    }
    default:
        break;
    }
    return true;
}

// The handle is taken by reference and cleared even when the object or view is gone, so a repeated
// call does nothing.
void TActionVectLCS::removeObject(int& handle) {
    if (handle != ievNoObject && View && View->ObjectExists(handle)) View->RemoveObject(handle);
    handle = ievNoObject;
}

bool TActionVectLCS::MouseUp(TShiftState shift, int x, int y) {
    TActionBasic::MouseUp(shift, x, y);
    removeObject(ObjectHandle);
    removeObject(SecondHandle);
    removeObject(LabelHandle);
    return false;
}
