#pragma once
#include "vcl/TColor.h"
#include <QString>
#include <QStringList>

class CollapsibleGroup;
class QComboBox;
class QGridLayout;
class QWidget;
class TAdvSmoothListBox;
class TFormLayout;
class TMultiSlider;
class TqlCheckLabel;
class TqlSpinSlider;

// Makers of the controls the parameter forms share, set up the same way everywhere.
class TFormControls {
public:
    // An integer spin slider min..max holding value.
    static TqlSpinSlider* IntSlider(QWidget* parent, const QString& caption, int min, int max, int value);
    // A real spin slider min..max whose slider steps by `small`; `large` is the page step.
    static TqlSpinSlider* RealSlider(QWidget* parent, const QString& caption, double min, double max,
                                     double small, double large, int decimals, double value);
    static TqlCheckLabel* Check(QWidget* parent, const QString& caption, bool checked, int tag = 0);
    // A vertical, inverted range slider 0..255 with integer values and labels.
    static TMultiSlider* RangeSlider(QWidget* parent, TColor rangeColor, int thickness, bool flat);
    // A fixed-list combo box.
    static QComboBox* Combo(QWidget* parent, const QStringList& items);
    // The shift pads' buttons 0 to 8, three rows of three, move the shift vector x, y one step
    // their way (y up); the middle one (4) sets it to 0, 0. False for a tag off the pad.
    static bool ShiftPadStep(int tag, int& x, int& y);

    // The head the filter forms share: a "Filters" group with the list of `names`, and an
    // "Options" group with the Blue, Green and Red checks (tagged `checkTag`) over the
    // "Border options" combo. Rows from 3 on of `grid` are the form's own.
    struct FilterHead {
        CollapsibleGroup* groupFilters = nullptr;
        TAdvSmoothListBox* listBoxModes = nullptr;
        CollapsibleGroup* groupOptions = nullptr;
        QGridLayout* grid = nullptr;
        QWidget* options = nullptr;
        TqlCheckLabel* chkBlue = nullptr;
        TqlCheckLabel* chkGreen = nullptr;
        TqlCheckLabel* chkRed = nullptr;
        QComboBox* comboBorder = nullptr;
    };
    static FilterHead FilterListAndChannels(TFormLayout* layout, const QStringList& names, int listHeight,
                                            int checkTag);

    // The collapsible "Options" group of the code-list filter forms, made in `group`: the
    // Blue, Green and Red checks (tagged 1, each in a light tone of its channel) on a panel.
    // Returns the panel's grid, which the form lays out and fills.
    static QGridLayout* ToneChannels(TFormLayout* layout, CollapsibleGroup*& group, TqlCheckLabel*& blue,
                                     TqlCheckLabel*& green, TqlCheckLabel*& red);
};
