#include "TFormControls.h"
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
