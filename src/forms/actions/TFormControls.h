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
};
