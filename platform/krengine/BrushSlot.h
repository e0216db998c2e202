#pragma once
// One of the nine brush slots: its type, the common record, one record per
// brush type (each type keeps its own values), the slot's images, envelopes and
// 256-entry palette. The stroke code renders tips from this data.
#include "OwnedImage.h"

#include <krengine.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kre {

// Visible outside the library so the engine's tests can check a fresh slot.
class __attribute__((visibility("default"))) BrushSlot {
public:
    BrushSlot() { reset(); }

    // Initial values of every record, no images, no envelopes, the default palette.
    void reset();

    int type() const { return type_; }
    // Types 0-9; others are ignored (false).
    bool setType(int type);

    TkreBrushCommon common{};
    TkreBrushNeon neon{};
    TkreBrushSolid solid{};
    TkreBrushSpray spray{};
    TkreBrushStar star{};
    TkreBrushHair hair{};
    TkreBrushMesh meshRecord{};
    TkreBrushParallel parallel{};
    TkreBrushStamp stamp{};
    TkreBrushCml cml{};
    TkreBrushPump pump{};

    // Record of the slot's current type.
    void* specific();
    void* specificOf(int type);

    OwnedImage texture;      // 24-bit colour texture (schemes 10, 11)
    OwnedImage tile;         // 8-bit background tile (paper grain)
    OwnedImage polyTexture;  // 24-bit polygon fill texture
    OwnedImage stampImage;   // 8-bit stamp mask
    std::vector<OwnedImage> pumpFrames;   // 8-bit frames in file order
    std::vector<int> pumpSelection;       // selected frame indices, ascending, unique

    // Envelopes: percentages (0-1000) along the stroke; empty = none.
    std::vector<int> sizeEnvelope;
    std::vector<int> capacityEnvelope;

    std::array<TkreColor, 256> palette{};

    // Keeps the read-only fields of the records in step with the slot's data.
    void refreshReadOnlyFields();

private:
    int type_ = kbtNeon;
};

// Envelope text ("10,40,80,100", UTF-16) into values 0-1000; items that are
// not numbers are skipped. Visible outside the library for the engine's tests.
__attribute__((visibility("default"))) std::vector<int> parseEnvelope(const char16_t* text);

// 256-entry ramps.
void paletteFrom3(std::array<TkreColor, 256>& out, TkreColor c0, TkreColor c1, TkreColor c2);
void paletteFromList(std::array<TkreColor, 256>& out, const TkreColor* colours, int count);

} // namespace kre
