#pragma once
#include "vcl/TColor.h"
#include <QString>
#include "engine/KREngine.h"

class QPixmap;
class TIEBitmap;

// One brush slot of the status bar. The engine owns the common and type-specific
// records; the slot owns its four images.
struct BrushDataStruct {
    // Order of the type-specific record pointers (Mesh before Hair).
    enum SpecificIndex { bsNeon, bsSolid, bsSpray, bsStar, bsMesh, bsHair, bsParallel, bsStamp, bsCml, bsPump,
                         bsCount };

    BrushDataStruct() = default;
    ~BrushDataStruct();
    BrushDataStruct(const BrushDataStruct&) = delete;
    BrushDataStruct& operator=(const BrushDataStruct&) = delete;

    TkreBrushType BrushType = kbtNeon;
    QString ClassName;
    int ListIndex = 0;
    int EngineSlot = 0;
    TkreBrushCommon* BrushCommon = nullptr;
    void* BrushSpecific[bsCount] = {};
    const QPixmap* Picture = nullptr;   // an item of the brush panel's tip collection, not owned
    TIEBitmap* StampImage = nullptr;
    TIEBitmap* TextureImage = nullptr;
    TIEBitmap* PolyTextureImage = nullptr;
    TIEBitmap* TileImage = nullptr;
    QString PalettePath;
    QString SizeEnvelope;
    QString CapacityEnvelope;
    QString TextureFile;
    QString TileFile;
    QString PolyTextureFile;
    QString StampFile;
    QString PumpFile;
    TColor Palette[256] = {};

    template <typename T>
    T* Specific(SpecificIndex i) const { return static_cast<T*>(BrushSpecific[i]); }
};
