#pragma once
// The open-image dialog: one readable image file, with a preview of it beside the list and,
// for a file of several pictures (a multi-page TIFF, an animated GIF), how many it holds and
// which of them to open.
#include <QFileDialog>

class QLabel;
class QSpinBox;

class TOpenImageEnDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TOpenImageEnDialog(QWidget* parent = nullptr, const QString& title = QString());

    // True when a file was chosen.
    bool Execute();
    QString FileName() const;
    // The picture of the chosen file to open, from 0; 0 for a file of one picture.
    int SelectedFrame() const;
    // Shows the dialog: the chosen file (empty when cancelled) and, in frame, its picture.
    static QString GetOpenImage(QWidget* parent, const QString& title, int* frame);

    // Shows path in the preview with its pictures' count (the list's current file).
    void PreviewFile(const QString& path);

    QLabel* labelPreview = nullptr;
    QLabel* labelFrames = nullptr;
    QSpinBox* spinFrame = nullptr;

private:
    void showFrame();
    QString m_previewed;
};
