#pragma once
// The painting actions the program offers, one row each: the left bar's button, the Actions
// menu's command, the makers of the action and of its parameter form. The bar, the menu, the
// routes of both and the action factory are built from these rows alone, so an action is
// added by adding its row (and its classes).
#include <QKeySequence>
#include <functional>
#include <vector>

class QWidget;
class TActionBasic;
class TDataKeeper;
class TFormActionBasic;
class TImageContainer;

// Which shapes carry an action's strokes.
enum class TActionShapes {
    Draw,       // the drawing modes' shapes (free hand, figures, texts, special shapes)
    Spread,     // free hand or automatic brushing
    Warp,       // the warp modes' vector shapes, made again when the warp mode changes
    Marker,     // the figures that paint a stroke at their release, else free hand
    Ornament,   // the drawing modes' shapes; a new shape is a plain draw stroke
};

// The popup the standard-shapes mode offers while the action is chosen. Each menu keeps
// its own drawing mode: choosing another action with the same menu finds the mode left there.
enum class TShapeMenu {
    Classic,    // every drawing mode: free hand, lines, figures, texts
    Figures,    // the classic menu without the texts
    Outlines,   // the classic menu without the texts and the filled figures
    Spread,     // free hand or automatic brushing
    Warp,       // immediate or delayed warp
};

struct TActionEntry {
    int type = 0;                    // the action type the keeper keeps (stored in settings)
    const char* actionClass = "";    // the class the maker makes (kept while it fits)
    const char* button = "";         // the left bar's button (and its glyph's name)
    const char* hint = "";           // the button's tool tip, "short|long"
    const char* caption = "";        // the button's caption when its glyph cannot be read
    const char* command = "";        // the Actions menu's command name
    const char* menuCaption = "";
    QKeySequence key;
    TActionShapes shapes = TActionShapes::Draw;
    TShapeMenu shapeMenu = TShapeMenu::Classic;
    bool strokesOnly = false;        // works through strokes only: no apply, no preview
    bool needsImageOperations = false;   // offered only where the image operations are
    int formWidth = 170;             // the least width of the form beside the left bar
    std::function<TActionBasic*(TImageContainer*, TDataKeeper*)> makeAction;
    std::function<TFormActionBasic*(QWidget* owner, QWidget* anchor, TDataKeeper*)> makeForm;
};

class TActionTable {
public:
    // The rows in the order of the bar and the menu. A test may add a row before the main
    // window is made.
    static std::vector<TActionEntry>& Rows();
    static const TActionEntry* ByType(int type);
    static const TActionEntry* ByCommand(const QString& command);
};
