/*
 * Builds spin sliders and command buttons in fixed steps: made creates and names a slider, Spin or
 * SpinF sets its mode, limits and value, and placed sizes it, finishes it and lays it out.
 */
#include "TPanelControls.h"

#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"

#include <QLayout>

namespace {

TqlSpinSlider* made(QWidget* parent, const char* name, const QString& caption, bool check) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(caption);
    s->setObjectName(QLatin1String(name));
    s->CheckLabel()->SetCheckBoxVisible(check);
    return s;
}

// Loaded runs here, so the limits and the value must be set before. With a null layout the slider
// is only sized, and the caller places it.
TqlSpinSlider* placed(TqlSpinSlider* s, QLayout* layout) {
    s->setMinimumHeight(40);
    s->resize(280, 40);
    s->Loaded();
    if (layout) layout->addWidget(s);
    return s;
}

}  // namespace

TqlSpinSlider* TPanelControls::Spin(QWidget* parent, QLayout* layout, const char* name, const QString& caption, int lo,
                                    int hi, int value, bool check) {
    TqlSpinSlider* s = made(parent, name, caption, check);
    s->setEditMode(TqlSpinSlider::teInt);
    s->setIntMinValue(lo);
    s->setIntMaxValue(hi);
    s->setIntValue(value);
    return placed(s, layout);
}

TqlSpinSlider* TPanelControls::SpinF(QWidget* parent, QLayout* layout, const char* name, const QString& caption,
                                     double lo, double hi, double value, double step, int decimals) {
    TqlSpinSlider* s = made(parent, name, caption, false);
    s->setEditMode(TqlSpinSlider::teFloat);
    s->setFloatMinValue(lo);
    s->setFloatMaxValue(hi);
    if (decimals >= 0) s->SetFloatDecimals(decimals);
    s->FloatIncrementSmall = step;
    s->setFloatValue(value);
    return placed(s, layout);
}

TqlButton* TPanelControls::CommandButton(QWidget* owner, const char* name, const QString& caption, const QString& hint) {
    auto* b = new TqlButton(owner);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(33, 33);
    // The object name is also the glyph's file name, so renaming a button changes the picture it
    // looks for.
    if (!b->LoadGlyph(QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(name)), 21)) {
        b->SetCaption(caption);
        b->CentreCaption();
    }
    // A hint such as Undo|Takes back the last step gives the tip Undo.
    b->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    return b;
}
