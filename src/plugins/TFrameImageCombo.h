#pragma once
#include <QString>
#include <QWidget>

class TImagePicker;
class TcxGroupBox;

// A script parameter of type "imagefile" shown as a picker of the pictures of a folder;
// the script receives the path of the picked picture.
class TFrameImageCombo : public QWidget {
    Q_OBJECT
public:
    explicit TFrameImageCombo(QWidget* owner = nullptr);

    // Lists the pictures of folder matching mask; pictures that do not load are left out.
    void Add(const QString& folder, const QString& mask);
    void imageSelectImage(int index);

    TcxGroupBox* box = nullptr;
    TImagePicker* image = nullptr;
    QString Folder;        // ends with "/"
    QString SelectedPath;  // the picked picture's full path
};
