#pragma once
#include <cstddef>
#include "engine/KREngine.h"
#include "vcl/TColor.h"

#include <QString>
#include <QStringList>
#include <memory>

struct BrushDataStruct;
struct structCommonBlock;

// Brush presets (".brs" one brush, ".bss" all nine slots) and user palettes (".qlp") as the
// brush panel reads and writes them. A preset is read completely into records of its own and
// checked before anything is applied: a file that cannot be read changes no slot and no
// engine brush. Values outside the ranges of the panel's controls are brought into them, and
// the pictures a preset names are looked up again by file name in the folder of their kind
// when the stored path does not exist, so presets that were shipped or moved find them.
class TBrushPresetFiles {
public:
    static constexpr int SlotCount = 9;

    // One brush as a preset holds it: the common record, the record of every type and the
    // slot's texts. Nothing here belongs to a slot or to the engine.
    struct Record {
        QString ClassName;
        TkreBrushType BrushType = kbtSolid;
        TkreBrushCommon Common{};
        TkreBrushNeon Neon{};
        TkreBrushSolid Solid{};
        TkreBrushSpray Spray{};
        TkreBrushStar Star{};
        TkreBrushHair Hair{};
        TkreBrushMesh Mesh{};
        TkreBrushParallel Parallel{};
        TkreBrushStamp Stamp{};
        TkreBrushCml Cml{};
        TkreBrushPump Pump{};
        QString SizeEnvelope, CapacityEnvelope, TextureFile, TileFile, PolyTextureFile, StampFile, PumpFile,
            PalettePath;
        // What reading brought into range, and pictures found nowhere, in words for the painter.
        QStringList Notes;

        // The record of type `type` (0-9), null for any other.
        void* Specific(int type);
        const void* Specific(int type) const;
        // Starting values: the engine's records of `engineSlot` for `type`, so that what a file
        // leaves out keeps the slot's own values. The engine's current slot and that slot's
        // type are put back afterwards (the current slot becomes `restoreSlot`).
        void TakeEngineRecords(int engineSlot, int type, int restoreSlot);
        // Writes the record into the engine slot of `slot` (which becomes the engine's current
        // slot, with this type) and points the keeper slot at the engine's records; the slot's
        // texts are replaced. Images are not touched.
        void ApplyTo(BrushDataStruct* slot) const;
    };

    // The size of the engine's own record of a brush type; 0 for an unknown type.
    static std::size_t SpecificSize(int type);

    // The class names by engine type and back; an unknown or empty name is a Solid brush.
    static const char* const ClassNames[10];
    static TkreBrushType TypeOfClass(const QString& className);

    // A name as typed in a chooser or the palette dialog, for a file of `extension`
    // (".brs", ".bss", ".qlp"): trimmed, a typed extension (any letter case) taken off.
    // Empty, or with "/", "\", "..", a leading dot or control characters: an empty result
    // and the reason in *error.
    static QString CheckTypedName(const QString& typed, const QString& extension, QString* error);

    // Reads a single-brush file into `out`, starting from the records of `engineSlot`.
    // False with the reason in *error when the file cannot be read; `out` is then unusable
    // and nothing else has changed.
    static bool ReadSingle(const QString& path, int engineSlot, int restoreSlot, const structCommonBlock& folders,
                           Record& out, QString* description, QString* error);
    // Reads the nine brushes of a set file; slot i starts from engine slot i. All or nothing.
    static bool ReadSet(const QString& path, int restoreSlot, const structCommonBlock& folders, Record out[SlotCount],
                        QString* description, QString* error);

    // Writes one slot, or all nine, through a temporary file that replaces the old one only
    // when it was written completely. False with the reason in *error.
    static bool WriteSingle(const QString& path, const QString& description, BrushDataStruct* slot, QString* error);
    static bool WriteSet(const QString& path, const QString& description, BrushDataStruct* const brushes[SlotCount],
                         QString* error);

    // Reads and writes a user palette of 256 colours (read: all or nothing).
    static bool ReadPalette(const QString& path, TColor colours[256], QString* error);
    static bool WritePalette(const QString& path, const QString& description, const TColor colours[256],
                             QString* error);

    // The stored path when it names an existing file; otherwise the file of that name in
    // `folder` (exact letter case first, then any); otherwise empty. An empty stored path
    // gives an empty result.
    static QString FindFile(const QString& stored, const QString& folder);

    // Brings every value of the record into the range of its control; each change is noted.
    static void Clamp(Record& r);
    // Looks up every picture and palette the record names (see FindFile); a file found
    // nowhere keeps its stored name and is noted.
    static void ResolveFiles(Record& r, const structCommonBlock& folders);
};
