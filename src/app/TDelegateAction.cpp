/*
 * Makes the page's current action and the shape that carries its strokes, and starts or ends
 * whole-image applies and previews. CreateAction looks up the type's row, keeps or replaces the
 * page's action, then lets the row's shape family choose a sub-action from the drawing mode, which
 * is asked for over the bus, or from the warp mode in the keeper. Existing objects are kept while
 * class and container still fit. Apply and preview share TQilHelper's static render function and
 * the keeper's commit flag, so a running preview is ended before an apply.
 */
#include "TDelegateAction.h"
#include "TActionTable.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "actions/TActionDraw.h"
#include "actions/TActionShapeDPoly.h"
#include "actions/TActionShapeEllipse.h"
#include "actions/TActionShapeAutoBrush.h"
#include "actions/TActionShapeHand.h"
#include "actions/TActionShapeLine.h"
#include "actions/TActionShapePoly.h"
#include "actions/TActionShapeRectangle.h"
#include "actions/TActionShapeSpline.h"
#include "actions/TActionShapeText.h"
#include "actions/TActionVectLCS.h"
#include "actions/TActionVectMesh.h"
#include "actions/TActionVectQuadRect.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "imaging/view/TImageEnVect.h"
#include "bus/sigbus.h"


namespace {

// Types whose actions work through strokes only.
bool strokeOnly(int type) {
    // An unknown type has no row and counts as not strokes only.
    const TActionEntry* row = TActionTable::ByType(type);
    return row && row->strokesOnly;
}

void sendGlobal(int code, void* data = nullptr) { sigbus::Emit(BUS_SIGNAL_GLOBAL, code, data); }

// Returns the current shape while it fits, with whatever state it holds, else a new one. The name
// must be exactly what Shape's ClassName() returns, or a new shape would be made on each call. The
// old shape is not deleted here.
template <class Shape>
TActionBasic* reuseOr(TActionBasic* current, TImageContainer* c, TDataKeeper* k, const char* name) {
    if (!TDelegateAction::checkActionNew(QString::fromLatin1(name), current, c)) return current;
    return new Shape(c, k);
}

} // namespace

TDelegateAction::TDelegateAction(TDataKeeper* keeper) : m_keeper(keeper) {}

// True when a new object is needed: there is none yet, its class differs, or it belongs to another
// container. The last case matters when a page's current container changes while the action type
// stays the same.
bool TDelegateAction::checkActionNew(const QString& name, TActionBasic* current, TImageContainer* container) {
    return !current || current->ClassName() != name || current->Container != container;
}

// The listener answers with a pointer to its mode; when nobody answers, mode 1 (free hand) is
// used.
int TDelegateAction::currentDrawingMode() {
    const int* mode = static_cast<const int*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DRAWING_MODE, nullptr));
    return mode ? *mode : 1;
}

TActionBasic* TDelegateAction::createDrawSubAction(TActionBasic* current, TImageContainer* c) {
    const int m = currentDrawingMode();
    TActionBasic* shape = nullptr;
    auto vect = [](TActionBasic* s) { return static_cast<TActionVectLine*>(s); };
    // A negative value leaves that flag as the shape has it. The cast is unchecked and shape is
    // captured by reference, so call this only after shape is set, and only for classes derived
    // from TActionVectLine.
    auto options = [&](int filled, int outlined, int closed) {
        auto* v = vect(shape);
        if (filled >= 0) v->ShapeParams.Filled = filled != 0;
        if (outlined >= 0) v->ShapeParams.Outlined = outlined != 0;
        if (closed >= 0) v->ShapeParams.Closed = closed != 0;
    };
    switch (m) {
    case 1:
        shape = reuseOr<TActionShapeHand>(current, c, m_keeper, "TActionShapeHand");
        shape->CursorId = 2101;
        break;
    case 2: case 3: case 4:
        shape = reuseOr<TActionShapeRectangle>(current, c, m_keeper, "TActionShapeRectangle");
        shape->CursorId = 2004;
        shape->PreviewPenWidth = 4;
        // Mode 2 is outlined only, 3 is filled and outlined, 4 is filled only. Closed is left
        // alone.
        options(m != 2, m != 4, -1);
        break;
    case 5: case 6: case 7:
        shape = reuseOr<TActionShapeEllipse>(current, c, m_keeper, "TActionShapeEllipse");
        shape->CursorId = 2002;
        shape->PreviewPenWidth = 4;
        // The same pattern as the rectangles: 5 outlined, 6 both, 7 filled.
        options(m != 5, m != 7, -1);
        break;
    case 8: case 10: case 11: case 12:
        shape = reuseOr<TActionShapePoly>(current, c, m_keeper, "TActionShapePoly");
        shape->CursorId = 2101;
        shape->PreviewPenWidth = 4;
        // Mode 8 is an open outline, 10 a closed outline, 11 closed with fill and outline, 12
        // closed with fill only. All flags are set each time because the four modes share one
        // reused shape.
        options(m == 11 || m == 12, m != 12, m != 8);
        break;
    case 9:
        shape = reuseOr<TActionShapeSpline>(current, c, m_keeper, "TActionShapeSpline");
        shape->CursorId = 2101;
        shape->PreviewPenWidth = 4;
        options(0, 1, -1);
        break;
    case 13:
        shape = reuseOr<TActionShapeLine>(current, c, m_keeper, "TActionShapeLine");
        shape->CursorId = 2006;
        shape->PreviewPenWidth = 4;
        break;
    case 14: case 15: case 16: case 17:
        shape = reuseOr<TActionShapeText>(current, c, m_keeper, "TActionShapeText");
        // Modes 14 and 16 share cursor 2007. Only mode 17 gets a preview pen; the others set it to
        // 0, since a reused shape may still carry the 4.
        shape->CursorId = m == 15 ? 2009 : m == 17 ? 2008 : 2007;
        shape->PreviewPenWidth = m == 17 ? 4 : 0;
        break;
    case 30: case 31: case 32: case 33: case 34:
        // The special shapes keep their figure while the mode stays among them.
        shape = reuseOr<TActionShapeDPoly>(current, c, m_keeper, "TActionShapeDPoly");
        shape->CursorId = 2101;
        shape->PreviewPenWidth = 4;
        break;
    default:
        // A mode whose shape is not part of the program keeps the
        // shape the action has; an action without one gets free hand.
        shape = current ? current : reuseOr<TActionShapeHand>(nullptr, c, m_keeper, "TActionShapeHand");
        // A kept shape keeps its cursor too, and this path returns without sending the menu
        // signal.
        if (!current) shape->CursorId = 2101;
        return shape;
    }
    sendGlobal(BUS_SHAPE_MENU_ON);
    return shape;
}

// Mode 18 selects automatic brushing and mode 1 free hand. Any other mode keeps the present shape,
// and free hand is made only when there is none.
TActionBasic* TDelegateAction::createSpreadSubAction(TActionBasic* current, TImageContainer* c) {
    const int m = currentDrawingMode();
    TActionBasic* shape = current;
    if (m == 18) {
        shape = reuseOr<TActionShapeAutoBrush>(current, c, m_keeper, "TActionShapeAutoBrush");
        shape->CursorId = 2101;
    } else if (m == 1 || !current) {
        shape = reuseOr<TActionShapeHand>(current, c, m_keeper, "TActionShapeHand");
        shape->CursorId = 2101;
    }
    sendGlobal(BUS_SHAPE_MENU_ON);
    return shape;
}

TActionBasic* TDelegateAction::createMarkerSubAction(TActionBasic* current, TImageContainer* c) {
    // The marker marks with the strokes the shapes paint at their release; a mode whose shape
    // paints none (the texts, the special shapes, a mode without a shape) marks free hand.
    const int m = currentDrawingMode();
    // Each mode from 1 to 13 has its own case in createDrawSubAction, so its default branch is not
    // reached from here.
    if (m >= 1 && m <= 13) return createDrawSubAction(current, c);
    TActionBasic* shape = reuseOr<TActionShapeHand>(current, c, m_keeper, "TActionShapeHand");
    shape->CursorId = 2101;
    sendGlobal(BUS_SHAPE_MENU_ON);
    return shape;
}

// The warp mode chooses the class, while the drawing mode only changes the cursor. Without a
// keeper or warp settings, mode 0 is assumed, which gives TActionVectLCS with the menu on.
TActionBasic* TDelegateAction::createWarpSubAction(TActionBasic* current, TImageContainer* c) {
    const int w = m_keeper && m_keeper->WarpSettings ? m_keeper->WarpSettings->Mode : 0;
    const bool immediate = currentDrawingMode() == 60;
    TActionBasic* shape = nullptr;
    int code = BUS_SHAPE_MENU_OFF;
    if (w == 18) {
        shape = reuseOr<TActionVectQuadRect>(current, c, m_keeper, "TActionVectQuadRect");
        shape->CursorId = 2101;
    } else if (w == 19) {
        shape = reuseOr<TActionVectMesh>(current, c, m_keeper, "TActionVectMesh");
        shape->CursorId = 2101;
    } else {
        shape = reuseOr<TActionVectLCS>(current, c, m_keeper, "TActionVectLCS");
        // Modes not listed below keep cursor 2006 and leave the menu off. For example, mode 2
        // gives 2101 when immediate and 2002 otherwise, with the menu on in both cases.
        std::int16_t cursor = 2006;
        if (w == 0 || w == 6 || w == 7) {
            cursor = immediate ? 2101 : 2006;
            code = BUS_SHAPE_MENU_ON;
        } else if (w == 2 || w == 3) {
            cursor = immediate ? 2101 : 2002;
            code = BUS_SHAPE_MENU_ON;
        } else if (w == 8 || w == 12 || w == 16 || w == 17) {
            cursor = 2000;
        }
        shape->CursorId = cursor;
    }
    sendGlobal(code);
    return shape;
}

// Leaves the page with an action that fits the type and returns it, or null when there is no page,
// row, maker or container. The page holds the result, so callers must not delete it.
TActionBasic* TDelegateAction::CreateAction(int type, TfrmPaint* page) {
    if (!page) return nullptr;
    const TActionEntry* row = TActionTable::ByType(type);
    TImageContainer* c = page->CurrentContainer;
    TActionBasic* old = page->CurrentAction;
    if (!row || !row->makeAction || !c) {
        // No page action for this type: the old one must not go on painting with it.
        if (old) page->FreeCurrentAction();
        return nullptr;
    }
    const QString name = QString::fromLatin1(row->actionClass);
    const bool replace = checkActionNew(name, old, c);
    TActionBasic* action = replace ? row->makeAction(c, m_keeper) : old;
    // Taken from the action that will be used: when the action is replaced, the old one's shape is
    // not carried over.
    TActionBasic* sub = action->GetSubAction();
    TActionBasic* chosen = nullptr;
    switch (row->shapes) {
    case TActionShapes::Warp: chosen = createWarpSubAction(sub, c); break;
    case TActionShapes::Marker: chosen = createMarkerSubAction(sub, c); break;
    case TActionShapes::Spread: chosen = createSpreadSubAction(sub, c); break;
    case TActionShapes::Draw:
    case TActionShapes::Ornament: chosen = createDrawSubAction(sub, c); break;
    }
    // The chosen shape may be the very one the action already holds, so SetSubAction can receive
    // its own current sub-action.
    action->SetSubAction(chosen);
    if (old && replace) {
        // The new action is complete before the old one goes.
        page->CurrentAction = nullptr;
        // The page's pointer was cleared first, so nothing that runs during this delete can reach
        // the dying action through the page.
        delete old;
    }
    action->ActionType = type;
    // Set for a kept action as well, as the drawing mode may have changed since it was made.
    action->DrawingMode = currentDrawingMode();
    page->CurrentAction = action;
    return action;
}

void TDelegateAction::CreateSubAction(int type, TActionBasic* action, TImageContainer* container) {
    // The warp action re-makes its shape for the new warp mode (only the warp action itself:
    // another action of the page keeps its own); the ornament action its stroke shape.
    if (!action) return;
    const TActionEntry* row = TActionTable::ByType(type);
    if (!row) return;
    // The class name is compared because the page may hold an action of another type when the warp
    // mode changes.
    if (row->shapes == TActionShapes::Warp && container && action->ClassName() == QLatin1String(row->actionClass))
        action->SetSubAction(createWarpSubAction(action->GetSubAction(), container));
    if (row->shapes == TActionShapes::Ornament)
        action->SetSubAction(createOrnaSubAction(action->GetSubAction(), container));
}

// Uses a plain TActionDraw as the stroke. A shape that CreateAction chose from the drawing mode is
// replaced by it, unless it already is a TActionDraw of the same container.
TActionBasic* TDelegateAction::createOrnaSubAction(TActionBasic* current, TImageContainer* c) {
    TActionBasic* shape = reuseOr<TActionDraw>(current, c, m_keeper, "TActionDraw");
    shape->CursorId = 2101;
    sendGlobal(BUS_SHAPE_MENU_ON);
    return shape;
}

void TDelegateAction::ApplyActionOnImage(int type, TfrmPaint* page, TkreApplyType where) {
    if (strokeOnly(type) || !page || !page->CurrentContainer) return;
    // A preview still on ends first: its rollback must not take the apply with it, and the
    // apply is committed as any other.
    if (m_previewing) {
        // The rollback goes to the page that shows the preview, which need not be the page being
        // applied to.
        if (m_previewPage) PreviewActionOff(type, m_previewPage);
        // Repeated because PreviewActionOff returns before its own endPreview when the preview's
        // page has no container left.
        endPreview();
    }
    TQilHelper::Initialize(m_keeper);
    // Chosen anew for each run, since a preview leaves the preview renderer in this static member.
    TQilHelper::RenderAction = TQilHelper::OnImageSimple;
    TQilHelper::Image(page->CurrentContainer, where, nullptr);
}

void TDelegateAction::PreviewActionOn(int type, TfrmPaint* page) {
    if (strokeOnly(type) || !page || !page->CurrentContainer) return;
    TQilHelper::Initialize(m_keeper);
    TQilHelper::RenderAction = TQilHelper::PreviewImageSimple;
    // The preview must stay uncommitted so that Rollback can take it away; endPreview turns
    // committing on again for later applies.
    if (m_keeper && m_keeper->RenderParams) m_keeper->RenderParams->CommitAfterApply = false;
    m_previewPage = page;
    m_previewing = true;
    TQilHelper::Preview(page->CurrentContainer);
}

void TDelegateAction::endPreview() {
    if (m_keeper && m_keeper->RenderParams) m_keeper->RenderParams->CommitAfterApply = true;
    m_previewPage = nullptr;
    m_previewing = false;
}

void TDelegateAction::PreviewActionOff(int type, TfrmPaint* page) {
    if (strokeOnly(type) || !page || !page->CurrentContainer) return;
    // Clears the preview state and restores the commit flag before the rollback, so the next apply
    // finds both as usual.
    endPreview();
    page->CurrentContainer->Rollback();
    if (page->CurrentContainer->View) page->CurrentContainer->View->Update();
}
