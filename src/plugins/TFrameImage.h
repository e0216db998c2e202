#pragma once
#include <QString>
#include <QWidget>

class QComboBox;
class QToolButton;
class TIEBitmap;
class TImageEnView;
class TcxGroupBox;

// A script parameter of type "imagemap": an image the script receives whole. It starts
// as a copy of the current layer (or its Sobel edges); the user may load another
// picture, take edges, invert or blur it, or edit it in a small effects dialog.
class TFrameImage : public QWidget {
    Q_OBJECT
public:
    explicit TFrameImage(QWidget* owner = nullptr);

    // Opens the effects dialog on the view's image; its edits stay in the view.
    void btnIenClick();
    // Applies the option chosen in comboOptions to the view's image.
    void btnApplyClick();

    TcxGroupBox* box = nullptr;
    TImageEnView* ieView = nullptr;
    QToolButton* btnIen = nullptr;
    QToolButton* btnApply = nullptr;
    QComboBox* comboOptions = nullptr;
    // The file the "Load image" option reads; when empty the option asks for one.
    QString openDialogFileName;

    // The layer bitmap the frame's image came from (not owned).
    TIEBitmap* SourceBitmap = nullptr;
    QString ImageType;   // "grayscale" or "rgb24"
};
