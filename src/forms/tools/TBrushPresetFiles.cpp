/*
 * Carries brush presets and palettes between XML files, Records and the engine's brush slots. A
 * read fills a Record with the engine's current values, lets the XML parser write over them
 * through a scratch slot, then clamps the numbers and looks up the files; ApplyTo later puts the
 * Record into a slot. Writing goes straight from the slots to the parser. Exceptions from the
 * parser end here as false and an error text. The engine's selected slot and type are shared
 * state: TakeEngineRecords puts them back, while ApplyTo leaves its own slot selected.
 */
#include "TBrushPresetFiles.h"
#include "document/BrushDataStruct.h"
#include "document/structCommonBlock.h"
#include "files/EXMLError.h"
#include "files/TBasicXML.h"
#include "files/TParseXMLBrush.h"
#include "files/TParseXMLPalette.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

// The position is the engine's type number, since TypeOfClass casts the index to TkreBrushType.
// The order must therefore follow that enum.
const char* const TBrushPresetFiles::ClassNames[10] = {"BrushNeon",     "BrushSolid", "BrushSpray", "BrushStar",
                                                       "BrushHair",     "BrushMesh",  "BrushParallel",
                                                       "BrushStamp",    "BrushCml",   "BrushPump"};

namespace {

// The keeper slot's index of each engine type's record (Mesh comes before Hair there).
constexpr int KeeperIndex[10] = {BrushDataStruct::bsNeon,     BrushDataStruct::bsSolid, BrushDataStruct::bsSpray,
                                 BrushDataStruct::bsStar,     BrushDataStruct::bsHair,  BrushDataStruct::bsMesh,
                                 BrushDataStruct::bsParallel, BrushDataStruct::bsStamp, BrushDataStruct::bsCml,
                                 BrushDataStruct::bsPump};


// A keeper slot whose records are those of the preset record, for the file class to read
// into or write from.
struct ScratchSlot {
    BrushDataStruct slot;
    // The numeric records are shared by pointer, so what is read into the slot lands in `r` at
    // once. `r` must stay in place for as long as the slot is used.
    explicit ScratchSlot(TBrushPresetFiles::Record& r) {
        slot.ClassName = r.ClassName;
        slot.BrushType = r.BrushType;
        slot.BrushCommon = &r.Common;
        for (int t = 0; t < 10; ++t) slot.BrushSpecific[KeeperIndex[t]] = r.Specific(t);
    }
    // The paths and envelopes are strings of the slot itself, not pointers into the record, so
    // they have to be copied over once loading is done.
    void copyTextsTo(TBrushPresetFiles::Record& r) const {
        r.SizeEnvelope = slot.SizeEnvelope;
        r.CapacityEnvelope = slot.CapacityEnvelope;
        r.TextureFile = slot.TextureFile;
        r.TileFile = slot.TileFile;
        r.PolyTextureFile = slot.PolyTextureFile;
        r.StampFile = slot.StampFile;
        r.PumpFile = slot.PumpFile;
        r.PalettePath = slot.PalettePath;
    }
};

QString errorText(const std::exception& e) {
    if (auto* x = dynamic_cast<const EXMLError*>(&e)) return x->Message();
    return QString::fromLocal8Bit(e.what());
}

// The note is written before the value changes, so it can name both: a Size of 500 gives "Size 500
// was brought to 300".
void clampInt(QStringList& notes, const char* name, std::int32_t& v, int lo, int hi) {
    const int c = std::clamp(int(v), lo, hi);
    if (c != v) {
        notes << QStringLiteral("%1 %2 was brought to %3").arg(QLatin1String(name)).arg(v).arg(c);
        v = c;
    }
}

void clampFloat(QStringList& notes, const char* name, float& v, float lo, float hi) {
    // Comparisons with NaN are false, so std::clamp would pass it through. It becomes the lower
    // bound instead: a NaN BumpScaleValue ends as 0.
    float c = std::isnan(v) ? lo : std::clamp(v, lo, hi);
    if (c != v || std::isnan(v)) {
        notes << QStringLiteral("%1 %2 was brought to %3").arg(QLatin1String(name)).arg(double(v)).arg(double(c));
        v = c;
    }
}

}  // namespace

// ---- the record

void* TBrushPresetFiles::Record::Specific(int type) {
    // The types handled here must match those of SpecificSize, because the two are used together
    // as the address and length of a memcpy.
    switch (type) {
    case kbtNeon: return &Neon;
    case kbtSolid: return &Solid;
    case kbtSpray: return &Spray;
    case kbtStar: return &Star;
    case kbtHair: return &Hair;
    case kbtMesh: return &Mesh;
    case kbtParallel: return &Parallel;
    case kbtStamp: return &Stamp;
    case kbtCml: return &Cml;
    case kbtPump: return &Pump;
    default: return nullptr;
    }
}

const void* TBrushPresetFiles::Record::Specific(int type) const {
    // The cast is harmless because the other overload only takes an address and changes nothing.
    return const_cast<Record*>(this)->Specific(type);
}

// Copies the engine's current values for `type` from one slot into this record, as a base for the
// parser to write over. If the slot cannot be selected, the record stays as it was, its
// Common.BrushType included. `type` must be one of the ten brush types, since Specific gives null
// for others.
void TBrushPresetFiles::Record::TakeEngineRecords(int engineSlot, int type, int restoreSlot) {
    int oldType = 0;
    if (!kreSelectBrush(engineSlot, &oldType)) return;
    kreSetBrush(type);
    if (const TkreBrushCommon* c = kreGetBrushCommon()) Common = *c;
    if (const void* s = kreGetBrushSpecific()) std::memcpy(Specific(type), s, SpecificSize(type));
    // The old type goes back while this slot is still selected; only then does the selection move
    // to `restoreSlot`. The other way round, the type would be set on the wrong slot.
    kreSetBrush(oldType);
    kreSelectBrush(restoreSlot, nullptr);
    Common.BrushType = type;
}

void TBrushPresetFiles::Record::ApplyTo(BrushDataStruct* slot) const {
    if (!slot || !kreSelectBrush(slot->EngineSlot, nullptr)) return;
    // The type is set before the records are asked for, because the specific record fetched next
    // is the one of the current type.
    kreSetBrush(BrushType);
    TkreBrushCommon* c = kreGetBrushCommon();
    void* s = kreGetBrushSpecific();
    if (c) {
        // The read-only fields stay the engine's.
        TkreBrushCommon v = Common;
        v.BrushType = c->BrushType;
        *c = v;
    }
    if (s) {
        const size_t n = SpecificSize(BrushType);
        // Whether a stamp or pump is loaded is a fact about the engine, not the preset. The flag
        // is taken from the live record into a local copy, so the bulk copy does not overwrite it
        // with the preset's value.
        if (BrushType == kbtStamp) {
            TkreBrushStamp v = Stamp;
            v.StampLoaded = static_cast<TkreBrushStamp*>(s)->StampLoaded;
            std::memcpy(s, &v, n);
        } else if (BrushType == kbtPump) {
            TkreBrushPump v = Pump;
            v.PumpLoaded = static_cast<TkreBrushPump*>(s)->PumpLoaded;
            std::memcpy(s, &v, n);
        } else {
            std::memcpy(s, Specific(BrushType), n);
        }
    }
    slot->ClassName = ClassName;
    slot->BrushType = BrushType;
    // The slot is given the engine's own records, not this Record's, so the Record may go away
    // afterwards. Only the entry of the current type is set in BrushSpecific; the others keep what
    // they had. The file paths are just stored, and nothing here loads those files.
    slot->BrushCommon = c;
    slot->BrushSpecific[KeeperIndex[BrushType]] = s;
    slot->SizeEnvelope = SizeEnvelope;
    slot->CapacityEnvelope = CapacityEnvelope;
    slot->TextureFile = TextureFile;
    slot->TileFile = TileFile;
    slot->PolyTextureFile = PolyTextureFile;
    slot->StampFile = StampFile;
    slot->PumpFile = PumpFile;
    slot->PalettePath = PalettePath;
}

// ---- names

TkreBrushType TBrushPresetFiles::TypeOfClass(const QString& className) {
    // The match is exact and case-sensitive. An unknown or empty name falls back to Solid, which
    // callers notice by comparing the name with the ClassNames entry they get.
    for (int t = 0; t < 10; ++t)
        if (className == QLatin1String(ClassNames[t])) return TkreBrushType(t);
    return kbtSolid;
}

QString TBrushPresetFiles::CheckTypedName(const QString& typed, const QString& extension, QString* error) {
    // A refusal returns an empty string, which an accepted name can never be, so the caller can
    // test the result alone.
    auto refuse = [error](const QString& why) {
        if (error) *error = why;
        return QString();
    };
    QString name = typed.trimmed();
    // The extension is stripped repeatedly and in any case: with ".xml", "Rose.xml.XML" becomes
    // "Rose". An empty extension must skip the loop, because every string ends with the empty
    // string and the loop would not finish.
    if (!extension.isEmpty())
        while (name.endsWith(extension, Qt::CaseInsensitive)) name = name.left(name.size() - extension.size()).trimmed();
    if (name.isEmpty()) return refuse(QStringLiteral("Please type a name."));
    // Format characters include invisible ones such as the right-to-left override, which can make
    // a name display differently from what it holds.
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            return refuse(QStringLiteral("The name may not hold control characters."));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return refuse(QStringLiteral("The name may not hold \"/\" or \"\\\"."));
    if (name.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("The name may not hold \"..\"."));
    // A leading dot would make the file hidden on Unix-like systems.
    if (name.startsWith(QLatin1Char('.'))) return refuse(QStringLiteral("The name may not begin with a dot."));
    if (error) error->clear();
    return name;
}

// ---- reading

QString TBrushPresetFiles::FindFile(const QString& stored, const QString& folder) {
    // Tries the stored full path first, then the bare file name in `folder`, then the same name
    // there ignoring case. An empty result means nothing was found.
    const QString s = stored.trimmed();
    if (s.isEmpty()) return {};
    const QFileInfo given(s);
    // A relative path would depend on the working folder; only a full path is taken as it is.
    if (given.isAbsolute() && given.isFile()) return s;
    // Written on another system the separators may be backslashes.
    QString name = s;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only the last part of the path counts: "Sets\Old\Leaf.png" is looked up as "Leaf.png".
    // Without a separator lastIndexOf gives -1, so the whole name is kept; a path ending in a
    // separator leaves nothing and is given up.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || folder.isEmpty()) return {};
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    if (QFileInfo(base + name).isFile()) return base + name;
    // On a case-sensitive file system the exact test misses "LEAF.PNG" when the file is
    // "Leaf.png"; this listing finds it. The first match wins.
    const QStringList all = QDir(base).entryList(QDir::Files);
    for (const QString& f : all)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return base + f;
    return {};
}

// Replaces each stored path with the file found for it. An unfound path stays as it was and is
// reported in Notes, but a stamp or pump path only when the brush is of that type.
void TBrushPresetFiles::ResolveFiles(Record& r, const structCommonBlock& folders) {
    struct Ref {
        QString* path;
        const QString* folder;
        const char* kind;
        bool used;
    } refs[] = {{&r.TextureFile, &folders.TexturesDir, "texture", true},
                {&r.TileFile, &folders.TilesDir, "background tile", true},
                {&r.PolyTextureFile, &folders.TexturesDir, "polygon texture", true},
                {&r.StampFile, &folders.StampBrushDir, "stamp", r.BrushType == kbtStamp},
                {&r.PumpFile, &folders.PumpsDir, "pump brush", r.BrushType == kbtPump},
                {&r.PalettePath, &folders.UserDefDir, "palette", true}};
    // When the user's palette folder and the shipped one are the same, the first search is
    // skipped, as the second covers it.
    const QString userPalettes = folders.UserDefSaveFolder();
    for (const Ref& ref : refs) {
        if (ref.path->trimmed().isEmpty()) continue;
        QString found;
        // A palette of the user's own wins over a shipped one of the same name.
        if (ref.folder == &folders.UserDefDir && userPalettes != folders.UserDefDir)
            found = FindFile(*ref.path, userPalettes);
        if (found.isEmpty()) found = FindFile(*ref.path, *ref.folder);
        if (!found.isEmpty()) *ref.path = found;
        else if (ref.used)
            r.Notes << QStringLiteral("The %1 \"%2\" was not found.").arg(QLatin1String(ref.kind), *ref.path);
    }
}

namespace {
// The dab-scattering tips share their thickness, intensity variation and density ranges.
template <typename Tip> void clampDabs(QStringList& n, Tip& t) {
    clampInt(n, "Thickness", t.Thickness, 1, 100);
    clampInt(n, "IntVary", t.IntVary, 0, 255);
    clampInt(n, "Density", t.Density, 1, 100);
}
} // namespace

// Brings the numbers into the ranges accepted here and adds a note for each change. The common
// fields are checked for all types, but of the specific records only the one for r.BrushType; the
// others stay unchecked.
void TBrushPresetFiles::Clamp(Record& r) {
    QStringList& n = r.Notes;
    TkreBrushCommon& c = r.Common;
    clampInt(n, "Size", c.Size, 1, 300);
    clampInt(n, "Capacity", c.Capacity, 0, 100);
    clampInt(n, "ColorVary", c.ColorVary, 0, 128);
    clampInt(n, "SizeVary", c.SizeVary, 0, 100);
    clampInt(n, "CapVary", c.CapVary, 0, 100);
    clampInt(n, "Step", c.Step, 1, 100);
    clampInt(n, "InvertValue", c.InvertValue, 1, 255);
    clampInt(n, "BlurValue", c.BlurValue, 1, 15);
    clampInt(n, "MedianValue", c.MedianValue, 1, 9);
    clampFloat(n, "BumpScaleValue", c.BumpScaleValue, 0.0f, 8.0f);
    clampInt(n, "BumpThresholdValue", c.BumpThresholdValue, 0, 255);
    clampInt(n, "BumpRoughnessValue", c.BumpRoughnessValue, 0, 255);
    clampInt(n, "EnvelopeResolution", c.EnvelopeResolution, 1, 100);
    clampInt(n, "PolyColorIndex", c.PolyColorIndex, 0, 1);
    clampInt(n, "PolyCapacityValue", c.PolyCapacityValue, 0, 100);
    clampInt(n, "PolyBlurValue", c.PolyBlurValue, 1, 15);
    switch (r.BrushType) {
    case kbtNeon:
        clampInt(n, "FallofIndex", r.Neon.FallofIndex, 0, 2);
        clampInt(n, "LinearValue", r.Neon.LinearValue, 1, 100);
        clampInt(n, "TrigonometricValue", r.Neon.TrigonometricValue, 1, 100);
        break;
    case kbtSolid:
        clampInt(n, "Shape", r.Solid.Shape, 0, 2);
        clampInt(n, "Thickness", r.Solid.Thickness, 1, 20);
        clampFloat(n, "Angle", r.Solid.Angle, 0.0f, 180.0f);
        clampInt(n, "BlurRadius", r.Solid.BlurRadius, 0, 15);
        break;
    case kbtSpray:
        clampDabs(n, r.Spray);
        clampFloat(n, "Gravity", r.Spray.Gravity, 1.0f, 100.0f);
        break;
    case kbtStar:
        clampDabs(n, r.Star);
        break;
    case kbtHair:
        clampDabs(n, r.Hair);
        clampInt(n, "BlurRadius", r.Hair.BlurRadius, 0, 15);
        break;
    case kbtMesh:
        clampDabs(n, r.Mesh);
        break;
    case kbtParallel:
        clampInt(n, "Shape", r.Parallel.Shape, 0, 2);
        clampInt(n, "Thickness", r.Parallel.Thickness, 1, 100);
        // IntVary ends at 100 here, not at 255 as for the dab tips, so clampDabs does not fit this
        // brush.
        clampInt(n, "IntVary", r.Parallel.IntVary, 0, 100);
        clampInt(n, "Spacing", r.Parallel.Spacing, 1, 50);
        clampInt(n, "Angle", r.Parallel.Angle, 0, 180);
        clampInt(n, "BlurRadius", r.Parallel.BlurRadius, 0, 15);
        break;
    case kbtStamp:
        clampInt(n, "AngleMode", r.Stamp.AngleMode, 0, 4);
        clampInt(n, "AngleValue", r.Stamp.AngleValue, 0, 180);
        break;
    case kbtCml: {
        TkreBrushCml& m = r.Cml;
        clampInt(n, "LatticeType", m.LatticeType, 0, 4);
        // The notes do not tell the cells apart: two bad cells in one matrix give two notes under
        // the same name.
        for (int k = 0; k < 9; ++k) {
            if (k == 4) continue;   // the centre cell is not a logic choice
            clampInt(n, "CreationMatrix", m.CreationMatrix[k], 0, 4);
            clampInt(n, "DestructionMatrix", m.DestructionMatrix[k], 0, 4);
        }
        clampFloat(n, "EpsilonGrow", m.EpsilonGrow, 0.0f, 1.0f);
        clampFloat(n, "EpsilonDecay", m.EpsilonDecay, 0.0f, 1.0f);
        clampInt(n, "Iterations", m.Iterations, 1, 10);
        clampInt(n, "CreatProbability", m.CreatProbability, 0, 100);
        clampInt(n, "DecayProbability", m.DecayProbability, 0, 100);
        clampInt(n, "GrowProbability", m.GrowProbability, 0, 100);
        clampInt(n, "GrowFunc", m.GrowFunc, 0, 3);
        clampInt(n, "DecayFunc", m.DecayFunc, 0, 3);
        clampFloat(n, "EpsilonWeight", m.EpsilonWeight, 0.0f, 1.0f);
        clampInt(n, "CreationMutation", m.CreationMutation, 0, 2);
        clampInt(n, "DestructionMutation", m.DestructionMutation, 0, 2);
        break;
    }
    case kbtPump:
        clampInt(n, "Mode", r.Pump.Mode, 0, 3);
        clampInt(n, "Index", r.Pump.Index, 0, 1 << 16);
        break;
    }
}

bool TBrushPresetFiles::ReadSingle(const QString& path, int engineSlot, int restoreSlot,
                                   const structCommonBlock& folders, Record& out, QString* description,
                                   QString* error) {
    try {
        // The header first: a file that is not a readable brush file stops here.
        TBasicXML doc;
        doc.LoadFromFile(path);
        if (doc.ChildByName({}, QStringLiteral("Description")).isNull())
            throw EXMLError(QStringLiteral("\"%1\" has no element \"Description\"").arg(path));
        const QDomElement cls = doc.ChildByName({}, QStringLiteral("ClassName"));
        const QString className = cls.isNull() ? QString() : TBasicXML::GetString(cls);
        // The record is reset only once the header has been read, so an unreadable file leaves
        // `out` untouched. A later failure can leave it partly filled. The reset also clears
        // Notes, so it has to come before the class note.
        out = Record();
        out.BrushType = TypeOfClass(className);
        out.ClassName = QLatin1String(ClassNames[out.BrushType]);
        if (className != out.ClassName)
            out.Notes << QStringLiteral("Unknown brush class \"%1\": read as a Solid brush.").arg(className);
        // This must run before the parser: whatever the parser does not set keeps the engine's
        // value.
        out.TakeEngineRecords(engineSlot, out.BrushType, restoreSlot);
        ScratchSlot scratch(out);
        TParseXMLBrush parser(nullptr, path, &scratch.slot);
        const QString d = parser.Load();
        scratch.copyTextsTo(out);
        if (description) *description = d;
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return false;
    }
    // Out-of-range numbers and missing files do not fail the read; they show up only in Notes, so
    // callers should look there even on true.
    Clamp(out);
    ResolveFiles(out, folders);
    return true;
}

bool TBrushPresetFiles::ReadSet(const QString& path, int restoreSlot, const structCommonBlock& folders,
                                Record out[SlotCount], QString* description, QString* error) {
    try {
        // The parser's constructor takes a slot, but the set has none of its own to offer: each
        // brush is loaded below through its own scratch slot.
        BrushDataStruct none;
        TParseXMLBrush parser(nullptr, path, &none);
        const QString d = parser.BeginLoad();
        for (int i = 0; i < SlotCount; ++i) {
            const QString element = QStringLiteral("Brush_%1").arg(i + 1);
            // The header comes first because its class name decides the record type, which must be
            // known before the engine's values are taken and the body is read.
            const xmlUserDefData header = parser.AddLoad(element);
            Record& r = out[i];
            // Records are overwritten one by one. If the third brush throws, the first two already
            // hold new values that have not been clamped, so `out` must not be used after false.
            r = Record();
            r.BrushType = TypeOfClass(header.ClassName);
            r.ClassName = QLatin1String(ClassNames[r.BrushType]);
            if (header.ClassName != r.ClassName)
                r.Notes << QStringLiteral("Unknown brush class \"%1\": read as a Solid brush.").arg(header.ClassName);
            // Set position i starts from the values of engine slot i, so "Brush_1" builds on slot
            // 0.
            r.TakeEngineRecords(i, r.BrushType, restoreSlot);
            ScratchSlot scratch(r);
            parser.LoadObject(&scratch.slot);
            scratch.copyTextsTo(r);
        }
        parser.CloseLoad();
        if (description) *description = d;
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return false;
    }
    for (int i = 0; i < SlotCount; ++i) {
        Clamp(out[i]);
        ResolveFiles(out[i], folders);
    }
    return true;
}

// ---- writing

bool TBrushPresetFiles::WriteSingle(const QString& path, const QString& description, BrushDataStruct* slot,
                                    QString* error) {
    if (!slot || !slot->BrushCommon) {
        if (error) *error = QStringLiteral("No brush to save.");
        return false;
    }
    try {
        TParseXMLBrush parser(nullptr, path, slot);
        parser.Save(description, QStringLiteral("obsolete"));
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return false;
    }
    return true;
}

bool TBrushPresetFiles::WriteSet(const QString& path, const QString& description,
                                 BrushDataStruct* const brushes[SlotCount], QString* error) {
    // All brushes are checked before the parser is created, so an incomplete set is refused
    // without starting a save. The message counts from 1, like the element names.
    for (int i = 0; i < SlotCount; ++i)
        if (!brushes[i] || !brushes[i]->BrushCommon) {
            if (error) *error = QStringLiteral("Brush %1 has not been set up.").arg(i + 1);
            return false;
        }
    try {
        TParseXMLBrush parser(nullptr, path, brushes[0]);
        parser.BeginSave(description);
        for (int i = 0; i < SlotCount; ++i) {
            // Set points the parser at the brush that the following AddSave writes, so the two
            // must stay in this order.
            parser.Set(brushes[i]);
            parser.AddSave(QStringLiteral("Brush_%1").arg(i + 1));
        }
        parser.CloseSave();
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return false;
    }
    return true;
}

bool TBrushPresetFiles::ReadPalette(const QString& path, TColor colours[256], QString* error) {
    // Reading goes into a copy of the caller's palette. Entries the parser does not set keep their
    // colour, and a failed read leaves `colours` unchanged because the copy goes back only on
    // success.
    TColor read[256];
    std::copy(colours, colours + 256, read);
    try {
        // The cast relies on TColor having the size and layout of an unsigned int.
        TParseXMLPalette parser(nullptr, path, reinterpret_cast<unsigned*>(read));
        parser.Load();
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return false;
    }
    std::copy(read, read + 256, colours);
    return true;
}

bool TBrushPresetFiles::WritePalette(const QString& path, const QString& description, const TColor colours[256],
                                     QString* error) {
    // The parser takes a pointer to writable colours, so it gets a copy and the caller's const
    // array is never exposed to it.
    TColor copy[256];
    std::copy(colours, colours + 256, copy);
    try {
        TParseXMLPalette parser(nullptr, path, reinterpret_cast<unsigned*>(copy));
        parser.Save(description, QStringLiteral("Palette"));
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return false;
    }
    return true;
}

// Gives the byte count for copying the record that Specific returns. A new brush type needs a case
// in both, with the same struct; a wrong size would make the copies cut the record short or run
// past it.
std::size_t TBrushPresetFiles::SpecificSize(int type) {
    switch (type) {
    case kbtNeon: return sizeof(TkreBrushNeon);
    case kbtSolid: return sizeof(TkreBrushSolid);
    case kbtSpray: return sizeof(TkreBrushSpray);
    case kbtStar: return sizeof(TkreBrushStar);
    case kbtHair: return sizeof(TkreBrushHair);
    case kbtMesh: return sizeof(TkreBrushMesh);
    case kbtParallel: return sizeof(TkreBrushParallel);
    case kbtStamp: return sizeof(TkreBrushStamp);
    case kbtCml: return sizeof(TkreBrushCml);
    case kbtPump: return sizeof(TkreBrushPump);
    default: return 0;
    }
}
