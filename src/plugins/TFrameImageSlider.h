#pragma once
#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

class TImageSlider;
class TcxGroupBox;

// A script parameter of type "imagefile" shown as a slider through the pictures of a
// folder; the script receives the path of the picture shown.
class TFrameImageSlider : public QWidget {
    Q_OBJECT
public:
    explicit TFrameImageSlider(QWidget* owner = nullptr);

    // Appends the path and its picture (an empty item when the picture does not load).
    void Add(const QString& path);
    void Clear();
    // The path of the picture shown; empty when there is none.
    QString SelectedImage() const;

    TcxGroupBox* box = nullptr;
    TImageSlider* image = nullptr;
    QStringList Paths;
};
