/*
 * Builds the list of tool panels once, on the first call of Rows(), and hands out the same list
 * from then on. Each row ties a panel class to its texts, key and maker, so a caller can create a
 * panel through the entry without knowing its class. ByCommand() searches that same list, so rows
 * added through Rows() are found too.
 */
#include "TPanelTable.h"

#include "forms/tools/TfrmAssistant.h"
#include "forms/tools/TfrmAutoBrush.h"
#include "forms/tools/TfrmBrush.h"
#include "forms/tools/TfrmImageProc.h"
#include "forms/tools/TfrmLayersTool.h"
#include "forms/tools/TfrmSelShadow.h"
#include "forms/tools/TfrmText.h"
#include "plugins/TfrmPlugIns.h"

#include <QString>

namespace {

template <class Panel>
TPanelEntry row(const char* button, const char* hint, const char* caption, const char* command,
                const char* menuCaption, QKeySequence key) {
    TPanelEntry e;
    e.button = button;
    e.hint = hint;
    e.caption = caption;
    e.command = command;
    e.menuCaption = menuCaption;
    e.key = key;
    // The lambda captures nothing: the panel class is fixed by the template argument, so
    // row<TfrmText> makes a TfrmText.
    e.make = [](QWidget* owner, QWidget* dock, TDataKeeper* k) -> TFormRIBBasic* { return new Panel(owner, dock, k); };
    return e;
}

} // namespace

std::vector<TPanelEntry>& TPanelTable::Rows() {
    static std::vector<TPanelEntry> rows = {
        row<TfrmBrush>("ribBrush", "Brush|", "Br", "ActionToolBrush", "Brush", Qt::SHIFT | Qt::Key_F1),
        row<TfrmText>("ribText", "Text|", "Tx", "ActionToolText", "Text", Qt::SHIFT | Qt::Key_F2),
        row<TfrmSelShadow>("ribSelShadow", "Selection rules & shadow|", "SS", "ActionToolShadow",
                           "Selection && Shadow ", Qt::SHIFT | Qt::Key_F3),
        row<TfrmImageProc>("ribImageProc", "Image processing|", "IP", "ActionToolProc", "Image Processing",
                           Qt::SHIFT | Qt::Key_F4),
        row<TfrmPlugIns>("ribPlugins", "Plug-ins|", "Pl", "ActionToolPlugs", "Plugs-ins", Qt::SHIFT | Qt::Key_F5),
        row<TfrmAssistant>("ribAssistant", "Assistant objects|", "As", "ActionToolAssistant", "Assistant Objects",
                           Qt::SHIFT | Qt::Key_F6),
        row<TfrmAutoBrush>("ribAutoBrush", "Auto brush settings|", "AB", "ActionToolAutoBrush",
                           "AutoBrush Settings", Qt::SHIFT | Qt::Key_F7),
        row<TfrmLayersTool>("ribLayers", "Layers|", "Ly", "ActionToolLayers", "Layers", Qt::SHIFT | Qt::Key_F8),
    };
    return rows;
}

// The pointer leads into the vector of Rows(); adding a row later may move the entries and leave
// it dangling. The match is case-sensitive, and an unknown command gives null.
const TPanelEntry* TPanelTable::ByCommand(const QString& command) {
    for (const TPanelEntry& e : Rows())
        if (command == QLatin1String(e.command)) return &e;
    return nullptr;
}
