#pragma once
#include <QWidget>

class TcxGroupBox;
class TqlSpinSlider;

// A script parameter of type "int" or "float": a spin slider in a captioned box.
class TFrameSlider : public QWidget {
    Q_OBJECT
public:
    explicit TFrameSlider(QWidget* owner = nullptr);

    TcxGroupBox* box = nullptr;
    TqlSpinSlider* slider = nullptr;
};
