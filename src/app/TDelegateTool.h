#pragma once
// The top tool bar and the file, edit, view, apply, layer-mass and help commands: new,
// open, paste and scan into new pages; save and print the active page; settings; undo,
// redo and revert; zoom and centring; apply the current action; About.
#include "vcl/TShiftState.h"

#include <QString>
#include <Qt>
#include <functional>

class QObject;
class QWidget;
class TDataKeeper;
class TImageEnView;
class TPaintBook;
class TfrmPaint;
class TqlButton;

class TDelegateTool {
public:
    using TCommand = void (TDelegateTool::*)(QObject*);

    TDelegateTool(TPaintBook* book, TDataKeeper* keeper);
    ~TDelegateTool();
    TDelegateTool(const TDelegateTool&) = delete;
    TDelegateTool& operator=(const TDelegateTool&) = delete;

    void Add(TqlButton* button);
    void MouseDown(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);
    // Runs a menu command by its name; false when it is not one of these.
    bool MenuSelection(const QString& command);

    void rtnNewImage(QObject* sender);
    void rtnOpenImage(QObject* sender);
    void rtnPaste(QObject* sender);
    void rtnAcquire(QObject* sender);
    void rtnSaveImage(QObject* sender);
    // Saves a page as Save does (Save As for a page without a file it can write);
    // `confirm` asks first for a file saved over. True when the page was written whole;
    // whatever stopped it or kept less than the page (layers merged into a one-picture
    // format) the painter is told, but for a chooser or confirmation the painter called off.
    bool SavePage(TfrmPaint* page, bool confirm);
    void rtnSaveImageAs(QObject* sender);
    void rtnPrint(QObject* sender);
    void rtnSettings(QObject* sender);
    void rtnUndo(QObject* sender);
    void rtnRedo(QObject* sender);
    void rtnRevert(QObject* sender);
    void rtnZoomPlus(QObject* sender);
    void rtnZoomMinus(QObject* sender);
    void rtnZoomReset(QObject* sender);
    void rtnZoomFit(QObject* sender);
    void rtnScreenCenter(QObject* sender);
    void rtnApplyImage(QObject* sender);
    void rtnApplySelection(QObject* sender);
    void rtnApplyContour(QObject* sender);
    void rtnApplyMask(QObject* sender);
    void rtnApplyLayers(QObject* sender);
    void rtnUndoLayers(QObject* sender);
    void rtnHelp(QObject* sender);

    // Writes the view's image (every layer for the layered format) to fileName through a
    // temporary file beside it that replaces the old file only once complete. False, with
    // the reason in error, when nothing could be written; the old file is then untouched.
    static bool saveImageToFile(TImageEnView* view, const QString& fileName, QString* error = nullptr);
    // The layered format keeps every layer; the others keep one picture.
    static bool isLayeredFileName(const QString& fileName);

    // The file dialogs, replaceable (the tests answer them). Empty: cancelled. The save
    // chooser is told why, when Save could not write the page's own file (else empty); the
    // program's own shows the reason in the dialog, above the files.
    static std::function<QString(QWidget* parent, const QString& proposed, const QString& why)> ChooseSaveFile;
    static std::function<QString(QWidget* parent, int* frame)> ChooseOpenFile;


    TqlButton* Buttons[30] = {};
    TCommand RtnHandlers[30] = {};
    TqlButton* CenterButton = nullptr;
    int Count = 0;
    TPaintBook* PaintBook = nullptr;
    TDataKeeper* Keeper = nullptr;
    int SettingsPage = 0;

private:
    TfrmPaint* activePage() const;
    // Save As with the file dialog (why: what kept Save from the page's own file); true
    // when the page was written whole.
    bool saveAs(TfrmPaint* page, const QString& proposed, const QString& why);
    // The name the save dialog offers: the page's file, or for a page that has none its
    // tab's name with the default extension in the user's pictures folder (either made
    // free when another open page holds it).
    QString proposedFileName(TfrmPaint* page) const;
    // candidate, or when another open page holds that file the first free "<name> N.<suffix>"
    // beside it: a save never proposes a file another page holds.
    QString unheldFileName(const TfrmPaint* page, const QString& candidate) const;
    // Writes the page to fileName, which becomes its file, and marks it saved when the file
    // keeps all of it; says why when nothing was written. True when it was written whole.
    bool writePage(TfrmPaint* page, const QString& fileName);
    // Whether a file of that name keeps every layer of the page.
    static bool keepsEveryLayer(const TfrmPaint* page, const QString& fileName);
    static void tellPainter(const QString& title, const QString& html);
    void applyOn(int code, bool needContour, bool needMask);
    // Undo (back) or redo on the active page's current layer.
    void stepHistory(bool back);
};
