/*
 * Sets up and frees the records that the program shares as its settings, and builds lists of user
 * preset files. The constructor allocates the brush slots and settings records but only borrows
 * the engine's parameter blocks; the destructor releases what was allocated. The preset lists stay
 * null until a Load method runs, and every such call builds its list anew. File access goes
 * through two static hooks, so they have to be set before the first load.
 */
#include "TDataKeeper.h"

namespace {
structWarpSettings* newWarpSettings() {
    auto* w = new structWarpSettings{};
    w->Mode = 0;
    w->Antialias = true;
    w->Blue = w->Green = w->Red = true;
    w->Capacity = 100;
    w->StrengthMode = 1;
    w->Strength = 100;
    w->BqFactor = 0.5f;
    w->SmearFunction = 0;
    w->QuadTransform = 0;
    w->MeshTilesX = 3;
    w->MeshTilesY = 3;
    w->MeshConMode = 0;
    w->Selection = 0;
    // The mesh counts and point buffers are filled by the mesh apply, which owns the buffers.
    return w;
}
}  // namespace

TDataKeeper::TDataKeeper() {
    for (int i = 0; i < BrushSlotCount; ++i) {
        BrushSlots[i] = new BrushDataStruct();
        // Slot index and engine slot number stay equal, 0 to 8.
        BrushSlots[i]->EngineSlot = i;
    }
    // These pointers belong to the engine, so the destructor has no delete for them.
    RenderParams = kreGetRenderParams();
    ShadowParams = kreGetShadowParams();
    DrawParams = kreGetDrawParams();
    ColorParams = kreGetColorParams();
    ShiftParams = kreGetShiftParams();
    SpreadParams = kreGetSpreadParams();
    Filter33Params = kreGetFilter33Params();
    FilterIppParams = kreGetFilterIppParams();
    ColorTwistIppParams = kreGetColorTwistIppParams();
    CompoundIppParams = kreGetCompoundIppParams();
    NozzleParams = kreGetNozzleParams();

    CommonBlock = new structCommonBlock();
    GeneralOptions = new structGeneralOptions();
    LayerOptions = new structLayerOptions();
    SelectionSettings = new structSelectionSettings();
    AssistantSettings = new structAssistantSettings();
    TextSettings = new structTextSettings();
    ImageProcSettings = new structImageProcSettings();
    ConvolveSettings = new structConvolveSettings();
    NozzleSettings = new structNozzleSettings();
    OrnaSettings = new structOrnaSettings();
    MarkerSettings = new structMarkerSettings();
    WarpSettings = newWarpSettings();
    AutoBrushSettings = new structAutoBrushSettings();
}

TDataKeeper::~TDataKeeper() {
    for (BrushDataStruct*& slot : BrushSlots) {
        delete slot;
        slot = nullptr;
    }
    // The lists may still be null if nothing was loaded; delete then does nothing.
    delete UserFilters;
    delete UserPalettes;
    delete UserShortPalettes;
    delete CurveFiles;
    delete CommonBlock;
    delete GeneralOptions;
    delete SelectionSettings;
    delete AssistantSettings;
    delete LayerOptions;
    delete ImageProcSettings;
    delete ConvolveSettings;
    delete TextSettings;
    delete NozzleSettings;
    delete OrnaSettings;
    delete WarpSettings;
    delete MarkerSettings;
    delete AutoBrushSettings;
}

std::function<xmlUserDefData(const QString&)> TDataKeeper::ReadHeader;
std::function<QStringList(const QString&)> TDataKeeper::ListFiles;

QString TDataKeeper::ClassName() const { return QStringLiteral("TDataKeeper"); }

// The pointer is taken by reference so that the member itself is replaced. Pointers kept to the
// old list dangle after this call. With no matching files the result is an empty list, not null.
void TDataKeeper::loadUserList(XStringList<xmlUserDefData>*& list, const QString& pattern) {
    delete list;
    // Cleared before the paths are fetched, so an exception there cannot lead the destructor to
    // delete the old list twice.
    list = nullptr;
    // The shipped files, then the user's own.
    const QStringList paths = CommonBlock->UserDefFiles(pattern);
    list = new XStringList<xmlUserDefData>(true);
    for (const QString& path : paths) {
        // Only the header is read; an unreadable file still gets its entry, with "?".
        list->AddItem(path, new xmlUserDefData(ReadHeader ? ReadHeader(path) : xmlUserDefData()));
    }
}

void TDataKeeper::LoadUserFilters() { loadUserList(UserFilters, QStringLiteral("*.flt")); }

void TDataKeeper::LoadUserPalettes() { loadUserList(UserPalettes, QStringLiteral("*.qlp")); }

void TDataKeeper::LoadUserShortPal() { loadUserList(UserShortPalettes, QStringLiteral("*.spa")); }

QStringList* TDataKeeper::LoadFileList(const QString& folder, const QString& mask) const {
    return new QStringList(ListFiles ? ListFiles(folder + mask) : QStringList());
}
