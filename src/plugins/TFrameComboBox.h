#pragma once
#include <QWidget>

class TcxGroupBox;
class QComboBox;

// A script parameter of type "combo": a drop-down list of its entries.
class TFrameComboBox : public QWidget {
    Q_OBJECT
public:
    explicit TFrameComboBox(QWidget* owner = nullptr);

    TcxGroupBox* box = nullptr;
    QComboBox* combo = nullptr;
};
