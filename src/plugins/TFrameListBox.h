#pragma once
#include <QWidget>

class TcxGroupBox;
class QListWidget;

// A script parameter of type "list", or a "file" parameter shown as the files of its folder.
class TFrameListBox : public QWidget {
    Q_OBJECT
public:
    explicit TFrameListBox(QWidget* owner = nullptr);

    TcxGroupBox* box = nullptr;
    QListWidget* list = nullptr;
};
