/*
 * Holds the table that ties each action type to its texts, shortcut, shape family, popup menu and
 * two factory functions. The rows are built once, on the first call of Rows(), and the lookups by
 * type and by command search that same vector. TDelegateAction reads a row to make an action and
 * to learn whether it works through strokes only, so a row's class name must match what the made
 * object's ClassName() returns.
 */
#include "TActionTable.h"

#include "actions/TActionColors.h"
#include "actions/TActionCompound.h"
#include "actions/TActionConvolve.h"
#include "actions/TActionDraw.h"
#include "actions/TActionF33.h"
#include "actions/TActionFilterIpp.h"
#include "actions/TActionMarker.h"
#include "actions/TActionNozzle.h"
#include "actions/TActionOrna.h"
#include "actions/TActionShift.h"
#include "actions/TActionSpread.h"
#include "actions/TActionTwister.h"
#include "actions/TActionWarp.h"
#include "forms/actions/TFormActionCT.h"
#include "forms/actions/TFormActionColor.h"
#include "forms/actions/TFormActionCompound.h"
#include "forms/actions/TFormActionConvolve.h"
#include "forms/actions/TFormActionDraw.h"
#include "forms/actions/TFormActionF33.h"
#include "forms/actions/TFormActionIPP.h"
#include "forms/actions/TFormActionMarker.h"
#include "forms/actions/TFormActionNozzle.h"
#include "forms/actions/TFormActionOrna.h"
#include "forms/actions/TFormActionShift.h"
#include "forms/actions/TFormActionSpread.h"
#include "forms/actions/TFormActionWarp.h"

#include <QString>

namespace {

// Makes the factory stored in a row. The lambda captures nothing and names the base class as its
// return type, so one std::function signature fits every action class. The caller receives a raw
// new object and must take charge of it.
template <class Action>
auto actionMaker() {
    return [](TImageContainer* c, TDataKeeper* k) -> TActionBasic* { return new Action(c, k); };
}

template <class Form>
auto formMaker() {
    return [](QWidget* owner, QWidget* anchor, TDataKeeper* k) -> TFormActionBasic* { return new Form(owner, anchor, k); };
}

// Fills the fields every row has and leaves the rest at the header's defaults: Draw shapes,
// Classic menu, apply and preview allowed, form width 170. The texts are kept as bare pointers, so
// pass string literals or other text that outlives the table.
TActionEntry row(int type, const char* actionClass, const char* button, const char* hint, const char* caption,
                 const char* command, const char* menuCaption, QKeySequence key) {
    TActionEntry e;
    e.type = type;
    e.actionClass = actionClass;
    e.button = button;
    e.hint = hint;
    e.caption = caption;
    e.command = command;
    e.menuCaption = menuCaption;
    e.key = key;
    return e;
}

std::vector<TActionEntry> shippedRows() {
    using S = TActionShapes;
    std::vector<TActionEntry> rows;
    // Adds the two makers and returns the stored row, so that a caller can change a default in
    // place. The reference holds only until the next add, which may move the vector's storage; use
    // it at once or within its own block.
    auto add = [&rows](TActionEntry e, auto makeAction, auto makeForm) -> TActionEntry& {
        e.makeAction = makeAction;
        e.makeForm = makeForm;
        rows.push_back(std::move(e));
        return rows.back();
    };
    // The hints have the form "short|long"; a bar at the end leaves the long part empty.
    add(row(1, "TActionDraw", "lebDraw", "Draw|", "Dr", "ActionDraw", "Draw", Qt::Key_F1),
        actionMaker<TActionDraw>(), formMaker<TFormActionDraw>());
    add(row(2, "TActionColors", "lebColor", "Colors|", "Co", "ActionColors", "Colors", Qt::Key_F2),
        actionMaker<TActionColors>(), formMaker<TFormActionColor>())
        .formWidth = 180;
    add(row(3, "TActionShift", "lebShift", "Pixels shifting|", "Sh", "ActionPixelShifting", "Pixel Shifting",
            Qt::Key_F3),
        actionMaker<TActionShift>(), formMaker<TFormActionShift>());
    add(row(4, "TActionF33", "lebF33", "Simple 3x3 Filters|", "3x", "ActionF33", "Simple 3x3 Filters", Qt::Key_F4),
        actionMaker<TActionF33>(), formMaker<TFormActionF33>());
    {
        TActionEntry& e = add(row(5, "TActionOrna", "lebOrna", "Ornaments|", "Or", "ActionOrnaments", "Ornaments",
                                  Qt::Key_F5),
                              actionMaker<TActionOrna>(), formMaker<TFormActionOrna>());
        e.shapes = S::Ornament;
        e.shapeMenu = TShapeMenu::Figures;
        // With this set, TDelegateAction returns early from apply and preview for the type.
        e.strokesOnly = true;
    }
    {
        TActionEntry& e = add(row(6, "TActionSpread", "lebSpreader", "Spreader|", "Sp", "ActionSpread", "Spreader",
                                  Qt::Key_F6),
                              actionMaker<TActionSpread>(), formMaker<TFormActionSpread>());
        e.shapes = S::Spread;
        e.shapeMenu = TShapeMenu::Spread;
        e.strokesOnly = true;
        e.formWidth = 240;
    }
    {
        TActionEntry& e = add(row(7, "TActionNozzle", "lebNozzle", "Image nozzle|", "No", "ActionNozzle",
                                  "Image Nozzle", Qt::Key_F7),
                              actionMaker<TActionNozzle>(), formMaker<TFormActionNozzle>());
        // Only the menu differs from the defaults here: shapes stays at Draw, so CreateAction
        // still takes the stroke shape from the drawing mode.
        e.shapeMenu = TShapeMenu::Outlines;
        e.strokesOnly = true;
        e.formWidth = 240;
    }
    {
        TActionEntry& e = add(row(8, "TActionWarp", "lebWarp", "Image warping|", "Wa", "ActionWarping", "Warping",
                                  Qt::Key_F8),
                              actionMaker<TActionWarp>(), formMaker<TFormActionWarp>());
        e.shapes = S::Warp;
        e.shapeMenu = TShapeMenu::Warp;
        e.strokesOnly = true;
    }
    {
        TActionEntry& e = add(row(9, "TActionMarker", "lebMarker", "Marker, slice, dice and many more|", "Ma",
                                  "ActionMarker", "Marker", Qt::Key_F9),
                              actionMaker<TActionMarker>(), formMaker<TFormActionMarker>());
        // The menu stays Classic, which also offers the texts; createMarkerSubAction answers those
        // modes with the free hand shape.
        e.shapes = S::Marker;
        e.strokesOnly = true;
    }
    // From here on the rows keep strokesOnly false, so they can be applied to the image and
    // previewed, and they are marked as depending on the image operations.
    add(row(10, "TActionFilterIpp", "lebIPL", "IPP Filters|", "IF", "ActionIPPFilters", "IPP Filters",
            Qt::CTRL | Qt::Key_F1),
        actionMaker<TActionFilterIpp>(), formMaker<TFormActionIPP>())
        .needsImageOperations = true;
    add(row(11, "TActionTwister", "lebTwister", "Color twisting|", "Tw", "ActionIPPColorTwist", "IPP Color Twist",
            Qt::CTRL | Qt::Key_F2),
        actionMaker<TActionTwister>(), formMaker<TFormActionCT>())
        .needsImageOperations = true;
    add(row(12, "TActionConvolve", "lebConvolve", "IPP general filters|", "Cv", "ActionIPPGeneral",
            "IPP General Filters (cross-correlation)", Qt::CTRL | Qt::Key_F3),
        actionMaker<TActionConvolve>(), formMaker<TFormActionConvolve>())
        .needsImageOperations = true;
    add(row(13, "TActionCompound", "lebCompound", "Compound filters|", "Cf", "ActionIPPCompound",
            "IPP Compound Filters", Qt::CTRL | Qt::Key_F4),
        actionMaker<TActionCompound>(), formMaker<TFormActionCompound>())
        .needsImageOperations = true;
    return rows;
}

} // namespace

std::vector<TActionEntry>& TActionTable::Rows() {
    // Initialised on the first call only; a row added through the returned reference is therefore
    // seen by each later lookup.
    static std::vector<TActionEntry> rows = shippedRows();
    return rows;
}

// The first row with the type wins, so a second row with the same number would not be found here.
// The pointer leads into the vector: do not keep it across an added row. An unknown type gives
// null.
const TActionEntry* TActionTable::ByType(int type) {
    for (const TActionEntry& e : Rows())
        if (e.type == type) return &e;
    return nullptr;
}

// Compares the whole name and minds upper and lower case: "ActionDraw" finds type 1, "actiondraw"
// gives null.
const TActionEntry* TActionTable::ByCommand(const QString& command) {
    for (const TActionEntry& e : Rows())
        if (command == QLatin1String(e.command)) return &e;
    return nullptr;
}
