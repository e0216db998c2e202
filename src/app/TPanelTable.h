#pragma once
// The tool panels the right bar toggles, one row each: the bar's button, the Tools menu's
// command and the panel's maker. The bar, the menu and their routes are built from these rows
// alone, so a panel is added by adding its row (and its class).
#include <QKeySequence>
#include <functional>
#include <vector>

class QWidget;
class TDataKeeper;
class TFormRIBBasic;

struct TPanelEntry {
    const char* button = "";         // the right bar's button (and its glyph's name)
    const char* hint = "";           // the button's tool tip, "short|long"
    const char* caption = "";        // the button's caption when its glyph cannot be read
    const char* command = "";        // the Tools menu's command name
    const char* menuCaption = "";
    QKeySequence key;
    std::function<TFormRIBBasic*(QWidget* owner, QWidget* dock, TDataKeeper*)> make;
};

class TPanelTable {
public:
    // The rows in the order of the bar and the menu. A test may add a row before the main
    // window is made.
    static std::vector<TPanelEntry>& Rows();
    static const TPanelEntry* ByCommand(const QString& command);
};
