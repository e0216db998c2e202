#pragma once
#include "struct8bf.h"
#include "vcl/TRect.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QRadioButton;
class TAdvSmoothListBox;
class TDataKeeper;
class TcxGroupBox;
class TqlButton;

// The 8bf filter panel: runs filters of the optional 8bf library on the current layer.
// The library is looked up by name each time the panel is shown; when it, its entry, its
// table or its categories are missing the panel says why in one line and stays disabled.
// A filter's result goes back as one undo step, limited to the selection box and shaped
// by the selection, or shaped by the layer's contour or mask image.
class Tfrm8bfPlug : public QWidget {
    Q_OBJECT
public:
    Tfrm8bfPlug(QWidget* owner, TDataKeeper* keeper);
    ~Tfrm8bfPlug() override;

    // The library's file name and the folders searched first (the program folder); after
    // them the system's library path is searched by name, never the working directory.
    static QString LibraryName;
    static QStringList LibraryFolders;

    TcxGroupBox* panMode = nullptr;
    QLabel* labStatus = nullptr;
    TAdvSmoothListBox* listBoxCategory = nullptr;
    TAdvSmoothListBox* listBoxName = nullptr;
    QProgressBar* progressPlug = nullptr;
    TcxGroupBox* panPSOptions = nullptr;
    TqlButton* btnPlugReload = nullptr;
    TqlButton* btnPlugExecute = nullptr;
    TcxGroupBox* rgpPlug = nullptr;
    QButtonGroup* rgpPlugGroup = nullptr;
    QRadioButton* rgpPlugItems[3] = {};

    bool Available = true;
    void* Library = nullptr;
    struct8bfFunctions* Functions = nullptr;
    // Why the panel is disabled ("" while it is available).
    QString Reason;

    int ItemIndex() const;          // of rgpPlug
    void SetItemIndex(int index);

    void FormShow();
    void btnPlugReloadClick();
    void listBoxCategoryItemSelected(int index);
    void btnPlugExecuteClick();

    // The progress function the library calls while a filter runs.
    static void onProgressPlug(int done, int total);
    // Where a report puts the bar: 0 for total <= 0 or done beyond total, else the
    // percentage rounded up.
    static int ProgressPosition(int done, int total);
    static QProgressBar* progPlug;
    static bool filterApplied;

private:
    void disable(const QString& reason);
    void updateEnabled();
};
