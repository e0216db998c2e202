#pragma once
#include "BrushDataStruct.h"
#include "XStringList.h"
#include "xmlUserDefData.h"
#include "structAssistantSettings.h"
#include "structAutoBrushSettings.h"
#include "structCommonBlock.h"
#include "structConvolveSettings.h"
#include "structGeneralOptions.h"
#include "structImageProcSettings.h"
#include "structLayerOptions.h"
#include "structMarkerSettings.h"
#include "structNozzleSettings.h"
#include "structOrnaSettings.h"
#include "structSelectionSettings.h"
#include "structTextSettings.h"
#include "vcl/TPoint.h"
#include <QString>
#include <QStringList>
#include <functional>
#include "engine/KREngine.h"

class QWidget;
class TColorCurve;

// The one store of settings and parameters of the running program. The main window
// makes it, fills the folder block and lets the settings file fill the general
// options; every delegate, action, panel and form reads and writes its records
// directly. It reads no file itself: the headers of the user preset files and the lists
// of files come through ReadHeader and ListFiles, which the files' room sets at start-up
// (TParseXML::Register).
class TDataKeeper {
public:
    static constexpr int BrushSlotCount = 9;

    TDataKeeper();
    virtual ~TDataKeeper();
    virtual QString ClassName() const;

    TDataKeeper(const TDataKeeper&) = delete;
    TDataKeeper& operator=(const TDataKeeper&) = delete;

    // Rebuild the three user lists from the user-definition folder (headers only).
    void LoadUserFilters();
    void LoadUserPalettes();
    void LoadUserShortPal();
    // Full paths of the files matching folder + mask; nothing is put between the two,
    // so the folder must end with "/". The caller owns the list.
    QStringList* LoadFileList(const QString& folder, const QString& mask) const;

    // The two header texts of a preset file ("?" for what cannot be read), and the full paths
    // of the files matching a folder plus a wildcard pattern. Unset, every header is "?" and
    // every list is empty.
    static std::function<xmlUserDefData(const QString& path)> ReadHeader;
    static std::function<QStringList(const QString& pattern)> ListFiles;

    int ActionType = 1;
    XStringList<xmlUserDefData>* UserFilters = nullptr;
    XStringList<xmlUserDefData>* UserPalettes = nullptr;
    XStringList<xmlUserDefData>* UserShortPalettes = nullptr;
    QStringList* CurveFiles = nullptr;
    // Made by the colours form, which also frees it; the keeper only holds it.
    TColorCurve* ColorCurve = nullptr;
    int CurveIndex = 0;
    int CorrectionImageIndex = 0;
    int CompoundModeIndex = 0;
    structGeneralOptions* GeneralOptions = nullptr;
    structCommonBlock* CommonBlock = nullptr;
    structLayerOptions* LayerOptions = nullptr;
    structSelectionSettings* SelectionSettings = nullptr;
    structAssistantSettings* AssistantSettings = nullptr;
    structTextSettings* TextSettings = nullptr;
    structImageProcSettings* ImageProcSettings = nullptr;
    structConvolveSettings* ConvolveSettings = nullptr;
    structNozzleSettings* NozzleSettings = nullptr;
    structOrnaSettings* OrnaSettings = nullptr;
    structMarkerSettings* MarkerSettings = nullptr;
    structAutoBrushSettings* AutoBrushSettings = nullptr;
    TPoint HintPoint;
    QWidget* HintControl = nullptr;
    QString HintTitle;
    QString HintText;
    BrushDataStruct* BrushSlots[BrushSlotCount] = {};
    // The engine's parameter blocks: fixed addresses for the life of the process.
    TkreRenderParams* RenderParams = nullptr;
    TkreShadowParams* ShadowParams = nullptr;
    TkreDrawParams* DrawParams = nullptr;
    TkreColorParams* ColorParams = nullptr;
    TkreShiftParams* ShiftParams = nullptr;
    TkreSpreadParams* SpreadParams = nullptr;
    TkreFilter33Params* Filter33Params = nullptr;
    TkreFilterIppParams* FilterIppParams = nullptr;
    TkreColorTwistIppParams* ColorTwistIppParams = nullptr;
    TkreCompoundIppParams* CompoundIppParams = nullptr;
    TkreNozzleParams* NozzleParams = nullptr;
    structWarpSettings* WarpSettings = nullptr;
    // The slot being edited; written by the brush panel.
    TkreBrushCommon* BrushCommon = nullptr;
    void* BrushSpecific[BrushDataStruct::bsCount] = {};

private:
    // Replaces `list` with the headers of the user files matching `pattern`.
    void loadUserList(XStringList<xmlUserDefData>*& list, const QString& pattern);
};
