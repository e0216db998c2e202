#pragma once
#include <QString>

class QHBoxLayout;
class QTabWidget;
class QVBoxLayout;
class QWidget;
class TImageEnVect;
class TImageEnView;
class TqlButton;

// Pieces the dialogs that work on a picture (analysis, shadow caster) build alike: pill
// buttons (the decomposition panel's too), the zoom buttons over the picture, the picture
// view and the side column of pages.
class TViewDialogKit {
public:
    // A pill button 26 pixels high; `width` fixes its width when above 0.
    static TqlButton* PillButton(QWidget* parent, const char* name, const QString& caption, int width = 0);

    // Makes "Zoom in", "Zoom out", "Reset zoom" and "Fit to screen" and adds them to `tools`.
    static void AddZoomButtons(QWidget* parent, QHBoxLayout* tools, TqlButton*& plus, TqlButton*& minus,
                               TqlButton*& reset, TqlButton*& fit);
    // The zoom buttons double and halve the zoom of `view`, reset it to 100 % and fit the picture.
    static void ConnectZoom(TImageEnView* view, TqlButton* plus, TqlButton* minus, TqlButton* reset,
                            TqlButton* fit);

    // The picture view: "PaintView", zoomed by the mouse wheel.
    static TImageEnVect* NewPaintView(QWidget* parent);

    // A column of fixed `width` at the end of `row`, its pages ("PageControl") on top.
    struct SideColumn {
        QWidget* Panel = nullptr;
        QVBoxLayout* Layout = nullptr;
        QTabWidget* Pages = nullptr;
    };
    static SideColumn AddSideColumn(QWidget* dialog, QHBoxLayout* row, int width);
};
