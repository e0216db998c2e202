/*
 * Turns press, drag and release into warp calls on the engine. The press decides who gets the
 * following moves and the release by replacing OnMouseMove and OnMouseUp. Live strokes post their
 * newest position in WarpData for the worker, while delayed ones feed the preview shape and
 * execute once in MouseDelayUp. WarpData.Open holds the id of the stroke that may post, and
 * StrokeExecutes tells the release whether there is a warp to end and record.
 */
#include "TActionWarp.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "imaging/view/TImageEnVect.h"

#include <QPointer>
#include <algorithm>

TActionWarp::TActionWarp(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {}

TActionWarp::~TActionWarp() {
    // WarpData is a member and the worker holds its address, so the stroke is closed and the
    // worker deleted before the members go.
    closeStroke();
    delete SubAction;
    SubAction = nullptr;
    // The worker is told to stop and waited for; a hand-over it still makes executes nothing.
    delete WarpThread;
    WarpThread = nullptr;
}

int TActionWarp::warpMode() const {
    return Keeper && Keeper->WarpSettings ? Keeper->WarpSettings->Mode : 0;
}

// The drawing mode matters only for the modes that can run live: mode 2 is LivePreview in drawing
// mode 60 and Delayed in 61, while 18 is Grips in both.
TActionWarp::Handling TActionWarp::HandlingOf(int mode, int drawingMode) {
    if (mode < 0 || mode > 19) return Handling::None;
    if (mode >= 18) return Handling::Grips;
    if (drawingMode == 60) {
        if (mode == 0 || mode == 6 || mode == 7) return Handling::Live;
        if (mode == 2 || mode == 3) return Handling::LivePreview;
    }
    return Handling::Delayed;
}

// Depends on the handling first and the mode second: mode 0 gives 0 in drawing mode 60, where it
// is live, but 70 in 61. Live, grip and rejected modes give 0.
int TActionWarp::PreviewOf(int mode, int drawingMode) {
    switch (HandlingOf(mode, drawingMode)) {
    case Handling::LivePreview: return 73;
    case Handling::Delayed:
        if (mode >= 9 && mode <= 11) return 74;
        if (mode == 2 || mode == 3 || mode == 8 || mode == 12 || mode == 16 || mode == 17) return 71;
        return 70;
    default: return 0;
    }
}

// A drag from (10, 5) to (20, 5) on a 100 by 50 layer gives (10, 5, 21, 6), one row of 11 pixels.
// One from (-8, 5) to (-3, 5) ends with Right -2 below Left 0 and comes back empty. Without a
// container the layer counts as 0 by 0, so the result is empty too.
TRect TActionWarp::DragBound(const TPoint& a, const TPoint& b) const {
    const int w = Container ? Container->Width : 0;
    const int h = Container ? Container->Height : 0;
    // Both end points belong to the drag, so a straight horizontal or vertical drag covers
    // a row or a column.
    TRect r(std::max(std::min(a.X, b.X), 0), std::max(std::min(a.Y, b.Y), 0), std::min(std::max(a.X, b.X) + 1, w),
            std::min(std::max(a.Y, b.Y) + 1, h));
    if (r.Right <= r.Left || r.Bottom <= r.Top) return TRect(0, 0, 0, 0);
    return r;
}

void TActionWarp::SetSubAction(TActionBasic* shape) {
    TActionBasic::SetSubAction(shape);
    // Puts the action's own handlers back, since the last press may have left them pointing at the
    // former shape.
    OnMouseDown = [this](TShiftState s, int x, int y) { return MouseDown(s, x, y); };
    OnMouseMove = [this](TShiftState s, int x, int y) { return MouseMove(s, x, y); };
    OnMouseUp = [this](TShiftState s, int x, int y) { return MouseUp(s, x, y); };
    HoverMoves = false;
    const int mode = warpMode();
    if ((mode == 18 || mode == 19) && shape) {
        // The grip shapes pick on moves without a button, so they need the moves before any press.
        // The lambdas hold the bare shape pointer and must be replaced when the shape changes.
        OnMouseMove = [shape](TShiftState s, int x, int y) { return shape->MouseMove(s, x, y); };
        OnMouseUp = [shape](TShiftState s, int x, int y) { return shape->MouseUp(s, x, y); };
        HoverMoves = true;
    }
}

void TActionWarp::closeStroke() {
    // A press numbers its stroke from 1 upwards, so 0 in Open stands for no stroke.
    WarpData.Pending = false;
    WarpData.Open = 0;
}

bool TActionWarp::MouseDown(TShiftState shift, int x, int y) {
    TActionBasic::MouseDown(shift, x, y);
    // Whatever the worker still hands over for an earlier stroke executes nothing.
    closeStroke();
    ++m_strokeId;
    StrokeExecutes = 0;
    PreviewFollows = false;
    kreWarpBegin(Keeper ? Keeper->WarpSettings : nullptr);
    if (DrawingMode == 60) {
        // In drawing mode 60 one worker serves stroke after stroke; a press in another drawing
        // mode deletes it.
        if (!WarpThread) {
            WarpThread = new TWarpThread(false, &WarpData, Container ? Container->View : nullptr);
            // The callback outlives this press, and the view may go in between; the QPointer then
            // turns null and the update is skipped.
            QPointer<TImageEnVect> view = Container ? Container->View : nullptr;
            WarpThread->OnWarped = [this, view] {
                ++StrokeExecutes;
                if (view) view->Update();
            };
        }
    } else if (WarpThread) {
        delete WarpThread;
        WarpThread = nullptr;
    }
    const int mode = warpMode();
    TActionBasic* shape = SubAction;
    auto own = [this] {
        OnMouseMove = [this](TShiftState s, int mx, int my) { return MouseMove(s, mx, my); };
        OnMouseUp = [this](TShiftState s, int mx, int my) { return MouseUp(s, mx, my); };
    };
    switch (HandlingOf(mode, DrawingMode)) {
    case Handling::Live:
        own();
        // From here on MouseMove may post positions for this stroke. The delayed and grip branches
        // leave Open at 0, so they never post.
        WarpData.Open = m_strokeId;
        break;
    case Handling::LivePreview:
        own();
        WarpData.Open = m_strokeId;
        PreviewFollows = shape != nullptr;
        if (shape) {
            // The preview kind is set before the press is passed on, so the shape starts its drag
            // with it.
            shape->DrawingMode = 73;
            shape->MouseDown(shift, x, y);
        }
        break;
    case Handling::Delayed:
        if (shape) {
            shape->DrawingMode = PreviewOf(mode, DrawingMode);
            OnMouseMove = [shape](TShiftState s, int mx, int my) { return shape->MouseMove(s, mx, my); };
            shape->MouseDown(shift, x, y);
        } else {
            OnMouseMove = [this](TShiftState s, int mx, int my) { return TActionBasic::MouseMove(s, mx, my); };
        }
        OnMouseUp = [this](TShiftState s, int mx, int my) { return MouseDelayUp(s, mx, my); };
        break;
    case Handling::Grips:
        if (shape) {
            OnMouseMove = [shape](TShiftState s, int mx, int my) { return shape->MouseMove(s, mx, my); };
            OnMouseUp = [shape](TShiftState s, int mx, int my) { return shape->MouseUp(s, mx, my); };
            shape->MouseDown(shift, x, y);
        }
        break;
    case Handling::None:
        break;
    }
    return true;
}

bool TActionWarp::MouseMove(TShiftState shift, int x, int y) {
    if (!TActionBasic::MouseMove(shift, x, y)) return false;
    // Only a drag that reaches the layer is handed on: one wholly beyond an edge warps nothing.
    if (WarpData.Open == m_strokeId && !DragBound(StartPoint, TPoint(x, y)).IsEmpty()) {
        // Each move overwrites the position before it, and the start stays at StartPoint, so what
        // is handed over describes the whole drag and skipped positions lose nothing.
        TImageEnVect* view = Container ? Container->View : nullptr;
        if (view) view->LockPaint();
        WarpData.X0 = StartPoint.X;
        WarpData.Y0 = StartPoint.Y;
        WarpData.X1 = x;
        WarpData.Y1 = y;
        WarpData.Stroke = m_strokeId;
        // Raised last, when the coordinates and the stroke id are complete.
        WarpData.Pending = true;
        if (view) view->UnLockPaint();
    }
    if (PreviewFollows && SubAction) SubAction->MouseMove(shift, x, y);
    return true;
}

// The engine gets the addresses of local copies, so StartPoint cannot change through them.
void TActionWarp::executeAt(int x, int y) {
    int x0 = StartPoint.X;
    int y0 = StartPoint.Y;
    kreWarpExecute(&x0, &y0, &x, &y);
    ++StrokeExecutes;
}

void TActionWarp::endStroke() {
    // The engine's warp is ended first, and also without a container; the undo step is then begun
    // and committed in one go.
    kreWarpEnd();
    if (!Container) return;
    TUndoStep step;
    step.BeginRecorded(Container);
    step.Commit({.Report = false});
    if (Container->View) Container->View->Update();
}

bool TActionWarp::MouseUp(TShiftState shift, int x, int y) {
    // Has to be read before closeStroke, which sets Open to 0.
    const bool wasOpen = WarpData.Open == m_strokeId;
    // A position still waiting for the worker is dropped: the release point is the last one.
    closeStroke();
    if (PreviewFollows && SubAction) {
        SubAction->MouseUp(shift, x, y);
        TActionBasic::MouseUp(shift, x, y);
    } else {
        TActionBasic::MouseUp(shift, x, y);
    }
    const TPoint end(x, y);
    StrokeBound = DragBound(StartPoint, end);
    // A click that never moved executes nothing. A drag that returns to its start after, say,
    // three executes gets a fourth, so that the layer ends in the state of the release point.
    if (wasOpen && !StrokeBound.IsEmpty() && (end != StartPoint || StrokeExecutes > 0)) executeAt(x, y);
    // A stroke that warped is ended and recorded once, even when it came back to its start.
    if (StrokeExecutes == 0) return IsDown;
    endStroke();
    return true;
}

bool TActionWarp::MouseDelayUp(TShiftState shift, int x, int y) {
    if (SubAction) SubAction->MouseUp(shift, x, y);
    EndPoint = TPoint(x, y);
    const TPoint end(x, y);
    StrokeBound = DragBound(StartPoint, end);
    // A click without movement and a drag that misses the layer execute nothing and record no undo
    // step.
    if (StrokeBound.IsEmpty() || end == StartPoint) return true;
    executeAt(x, y);
    endStroke();
    return true;
}
