#pragma once
#include <QWidget>

class TcxGroupBox;
class TqlCheckLabel;

// A script parameter of type "bool": a check label captioned with the name.
class TFrameCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit TFrameCheckBox(QWidget* owner = nullptr);

    TcxGroupBox* box = nullptr;
    TqlCheckLabel* chbox = nullptr;
};
