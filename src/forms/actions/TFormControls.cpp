/*
 * Builds the parameter forms' shared controls, from single sliders, checks and combos up to whole
 * option groups, and returns them without connecting any signals. Each control is made with a Qt
 * parent, which owns it. The two group makers take their groups from TFormLayout::NewGroup, which
 * leaves them hidden and detached, so a form must still attach them. ShiftPadStep builds nothing
 * and only does arithmetic on the caller's x and y.
 */
#include "TFormControls.h"
#include "TFormLayout.h"
#include "gui/CollapsibleGroup.h"
#include "gui/TAdvSmoothListBox.h"
#include <QGridLayout>
#include <QLabel>
#include "controls/TMultiSlider.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include <QComboBox>
#include <cmath>

TqlSpinSlider* TFormControls::IntSlider(QWidget* parent, const QString& caption, int min, int max, int value) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(caption);
    s->setEditMode(TqlSpinSlider::teInt);
    s->setIntMinValue(min);
    s->setIntMaxValue(max);
    // The real range gets the same bounds, and the value goes in after both ranges stand, so it
    // meets the caller's limits and not the control's defaults.
    s->setFloatMinValue(min);
    s->setFloatMaxValue(max);
    s->setIntValue(value);
    s->setMinimumHeight(30);
    // The caption stands alone: the spin slider's label has no check box here.
    if (s->CheckLabel()) s->CheckLabel()->SetCheckBoxVisible(false);
    return s;
}

TqlSpinSlider* TFormControls::RealSlider(QWidget* parent, const QString& caption, double min, double max,
                                         double small, double large, int decimals, double value) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(caption);
    s->setEditMode(TqlSpinSlider::teFloat);
    s->setFloatMinValue(min);
    s->setFloatMaxValue(max);
    s->setIntMinValue(0);
    // The integer range counts small steps: 0 to 0.3 by 0.1 gives 3, where plain truncation could
    // give 2 because the quotient falls just short of 3. At least one step is kept when min equals
    // max. `small` divides here, so it must be above zero.
    s->setIntMaxValue(std::max(1, int(std::lround((max - min) / small))));
    s->FloatIncrementSmall = small;
    s->FloatIncrementLarge = large;
    s->SetFloatDecimals(decimals);
    s->setFloatValue(value);
    s->setMinimumHeight(30);
    if (s->CheckLabel()) s->CheckLabel()->SetCheckBoxVisible(false);
    return s;
}

TqlCheckLabel* TFormControls::Check(QWidget* parent, const QString& caption, bool checked, int tag) {
    auto* c = new TqlCheckLabel(parent);
    c->SetCaption(caption);
    c->SetTag(tag);
    c->SetFChecked(checked);
    c->setMinimumHeight(22);
    return c;
}

TMultiSlider* TFormControls::RangeSlider(QWidget* parent, TColor rangeColor, int thickness, bool flat) {
    auto* m = new TMultiSlider(parent);
    m->SetHorizontal(false);
    m->SetInverted(true);
    m->SetIntegerValues(true);
    m->SetShowLabels(true);
    m->SetPosMin(0);
    m->SetPosMax(255);
    // The thumbs start a quarter in from each end: 64 values lie below 64 and 64 above 191.
    m->SetPosLeft(64);
    m->SetPosRight(191);
    m->SetCProperty(10, rangeColor);
    m->SetIProperty(16, thickness);
    m->SetBProperty(17, !flat);
    m->setMinimumSize(thickness + 30, 150);
    return m;
}

QComboBox* TFormControls::Combo(QWidget* parent, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->setEditable(false);
    c->addItems(items);
    return c;
}

bool TFormControls::ShiftPadStep(int tag, int& x, int& y) {
    if (tag < 0 || tag > 8) return false;
    // The formula below would add 0, 0 for the middle button and leave the vector as it was, so
    // the reset needs its own case.
    if (tag == 4) {
        x = 0;
        y = 0;
        return true;
    }
    // The column gives x and the row gives y. Tag 2, top right, adds 1 and 1; tag 7, bottom
    // middle, adds 0 and -1. The sums are not limited here.
    x += tag % 3 - 1;
    y += 1 - tag / 3;
    return true;
}

TFormControls::FilterHead TFormControls::FilterListAndChannels(TFormLayout* layout, const QStringList& names,
                                                               int listHeight, int checkTag) {
    FilterHead h;
    h.groupFilters = layout->NewGroup(QStringLiteral("Filters"));
    h.listBoxModes = new TAdvSmoothListBox(h.groupFilters);
    h.listBoxModes->SetHeaderVisible(false);
    h.listBoxModes->SetFooterVisible(false);
    h.listBoxModes->setMinimumHeight(listHeight);
    // Rows are added in the order of `names`, so a row's index is also its index in that list.
    for (const QString& n : names) h.listBoxModes->AddItem(n);
    h.groupFilters->ContentLayout()->addWidget(h.listBoxModes);

    h.groupOptions = layout->NewGroup(QStringLiteral("Options"));
    h.options = new QWidget(h.groupOptions);
    h.grid = new QGridLayout(h.options);
    h.grid->setContentsMargins(0, 0, 0, 0);
    h.chkBlue = Check(h.options, QStringLiteral("Blue"), true, checkTag);
    h.chkGreen = Check(h.options, QStringLiteral("Green"), true, checkTag);
    h.chkRed = Check(h.options, QStringLiteral("Red"), true, checkTag);
    h.grid->addWidget(h.chkBlue, 0, 0);
    h.grid->addWidget(h.chkGreen, 0, 1);
    h.grid->addWidget(h.chkRed, 0, 2);
    h.grid->addWidget(new QLabel(QStringLiteral("Border options"), h.options), 1, 0, 1, 3);
    h.comboBorder = Combo(h.options, {QStringLiteral("Replicate"), QStringLiteral("Mirror"),
                                      QStringLiteral("Replicate + Mirror")});
    h.grid->addWidget(h.comboBorder, 2, 0, 1, 3);
    h.groupOptions->ContentLayout()->addWidget(h.options);
    return h;
}

QGridLayout* TFormControls::ToneChannels(TFormLayout* layout, CollapsibleGroup*& group, TqlCheckLabel*& blue,
                                        TqlCheckLabel*& green, TqlCheckLabel*& red) {
    // Unlike FilterListAndChannels, this places neither the checks in the grid nor the panel in
    // the group's content layout; the form does both.
    group = layout->NewGroup(QStringLiteral("Options"), true);
    auto* panel = new QWidget(group);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    blue = Check(panel, QStringLiteral("Blue"), true, 1);
    green = Check(panel, QStringLiteral("Green"), true, 1);
    red = Check(panel, QStringLiteral("Red"), true, 1);
    // Light tones of the three channels, readable on the forms' dark grey.
    blue->SetFontColor(0xFFA46E);
    green->SetFontColor(0x78DC78);
    // TColor keeps red in the lowest byte, so 0x7078FF is red 255, green 120, blue 112.
    red->SetFontColor(0x7078FF);
    return grid;
}
