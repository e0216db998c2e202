/*
 * Builds a titled box around a spin slider and gives it starting limits, steps and layout for both
 * whole and fractional numbers. The user of the frame then adjusts the public slider to the
 * parameter at hand.
 */
#include "TFrameSlider.h"

#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "gui/TcxGroupBox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TFrameSlider::TFrameSlider(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QStringLiteral("Slider parameter"), this);
    box->setObjectName(QStringLiteral("box"));
    box->setMinimumWidth(281);
    box->setFixedHeight(50);
    outer->addWidget(box);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 16, 8, 4);
    slider = new TqlSpinSlider(box);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setFixedSize(185, 21);
    slider->SliderThickness = 8;
    slider->SetSliderWidth(110);
    // The limits are set before the value, so the starting value of 1 already lies within 1 to
    // 100.
    slider->setIntMinValue(1);
    slider->setIntMaxValue(100);
    slider->setFloatMaxValue(100.0);
    slider->FloatIncrementSmall = 0.2;
    slider->FloatIncrementLarge = 10.0;
    slider->SetFloatDecimals(4);
    slider->setIntValue(1);
    slider->IntIncrementSmall = 1;
    slider->IntIncrementLarge = 10;
    // Edit, step buttons and the slider side by side; no caption of its own (the box has it).
    slider->setFLayoutStyle(TqlSpinSlider::lyQuillmoor);
    // The label may be absent. Where it exists it is hidden and also pinned to zero width, so that
    // it claims no room beside the edit.
    if (slider->CheckLabel()) {
        slider->CheckLabel()->hide();
        slider->CheckLabel()->setFixedWidth(0);
    }
    slider->Loaded();
    inner->addWidget(slider);
    inner->addStretch(1);
    setFixedHeight(50);
}
