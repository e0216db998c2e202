#pragma once
#include "TVeskHelper.h"
#include "vcl/TRect.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TAdvSmoothListBox;
class TDataKeeper;
class TFrameImage;
class TIEBitmap;
class TImageContainer;
class TImageEnView;
class TcxGroupBox;

// The Lua script panel: lists the scripts of the script folder, loads the one picked
// into the scripting engine, builds a column of parameter frames from the parameters
// the script describes while it loads, and runs the script on the current layer. The
// result lands in the layer (or in the slave image of a master/slave page) as one undo
// step, or opens as new pages. The panel owns the engine's lifetime: veskInit when it
// is made, veskClose when it goes.
class TfrmVeskPlug : public QWidget {
    Q_OBJECT
public:
    TfrmVeskPlug(QWidget* owner, TDataKeeper* keeper);
    ~TfrmVeskPlug() override;

    // ---- components
    TcxGroupBox* panCtrls = nullptr;
    QWidget* panTop = nullptr;
    TAdvSmoothListBox* listScripts = nullptr;
    QWidget* panCentral = nullptr;
    QLabel* labParams = nullptr;
    QScrollArea* scrollBox = nullptr;
    QPlainTextEdit* luaMemo = nullptr;
    QWidget* panRightBot = nullptr;
    QToolButton* btnExecute = nullptr;
    QToolButton* btnReload = nullptr;

    // ---- state
    TDataKeeper* DataKeeper = nullptr;
    QStringList ScriptPaths;
    // 0 the source (a borrowed bitmap or null), 1 the target (borrowed), 2.. exported images (owned).
    QList<TIEBitmap*> ImageList;
    bool ScriptReady = false;
    bool RoiEnabled = true;
    std::unique_ptr<TIEBitmap> TargetCopy;
    std::unique_ptr<TRect> SourceRoi;
    // 0 the target copy is the result, 1 a script's "asTarget" export is, 2 exported images open as pages.
    int OutputMode = 0;
    TImageContainer* Container = nullptr;
    // The "asTarget" exports of the current run, drawn over a copy of the target; they
    // land only when the run succeeds.
    std::unique_ptr<TIEBitmap> TargetStage;

    // ---- operations
    void loadScriptList(const QString& folder);
    void FormShow();
    void listScriptsItemSelected(int index);
    void btnReloadClick();
    void btnExecuteClick();

    void luaParamBuilder();
    // The parameter text of the frames' current values; the imagemap frames' images go to
    // the engine on the way. False (with a log line) when an imagemap frame has no image.
    bool setParamValues(QString& text);
    QString setParamValues();
    void createVekSurface();
    void prepareTableImage(TFrameImage* frame, TVeskHelper::LuaTKRV* record);
    void pushTableImage(TImageEnView* view, TVeskHelper::LuaTKRV* record);

    // ---- closures the callbacks reach
    void luaImportImage(TExportImage* image, bool flip);
    bool luaCommand(const char* command, const char* arguments);
    void luaImportRawData(void* data, int kind);

    // Points the helper's log, closures and image list at this panel.
    void pointHelperHere();

    // The frames' folder lists: ordinary files of folder matching mask, by name.
    static QStringList FindFiles(const QString& folder, const QString& mask);
    // The time since start as the log shows it after a run.
    static QString ElapsedText(int milliseconds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void clearImageList();
    void writeBack();
    QVBoxLayout* m_frameColumn = nullptr;
};
