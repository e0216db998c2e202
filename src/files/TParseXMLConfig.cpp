#include "TParseXMLConfig.h"
#include <algorithm>
#include "document/TDataKeeper.h"
#include "EXMLError.h"
#include <QDir>

#include <exception>
#include <new>

TParseXMLConfig::TParseXMLConfig(QObject* owner, const QString& path, TDataKeeper* keeper)
    : TParseXML(owner, path, keeper), Keeper(keeper) {}

QString TParseXMLConfig::ClassName() const { return QStringLiteral("TParseXMLConfig"); }

QString TParseXMLConfig::Load() { return loadWhole(); }

namespace {
// An integer option held to the range the settings dialog offers for it: a hand-edited value
// beyond it is read as the nearest end, and a value is written within it.
void parseRanged(TParseXMLConfig& x, int* value, QDomElement node, const char* name, bool save, int lo, int hi) {
    if (save) {
        int v = std::clamp(*value, lo, hi);
        x.parseInteger(&v, node, QLatin1String(name), true);
        return;
    }
    if (x.parseInteger(value, node, QLatin1String(name), false)) *value = std::clamp(*value, lo, hi);
}

// Files written before the settings carried a version (1) counted UndoBufferSize in steps;
// from version 2 on it is the undo memory of a page in MB.
constexpr int SettingsVersion = 2;

QString defaultsMessage(const QString& reason) {
    return QStringLiteral("The settings file could not be read (%1).<br>"
                          "The program starts with its default settings.")
        .arg(reason.toHtmlEscaped());
}
}  // namespace

bool TParseXMLConfig::LoadSettings(QString* message) {
    try {
        Load();
        return true;
    } catch (const EXMLError& e) {
        // Parsing starts only once the whole file has been read, so nothing was changed.
        if (message) *message = defaultsMessage(e.Message());
        return false;
    } catch (const std::bad_alloc&) {
        if (message) *message = defaultsMessage(QStringLiteral("not enough memory"));
        return false;
    } catch (const std::exception& e) {
        if (message) *message = defaultsMessage(QString::fromLocal8Bit(e.what()));
        return false;
    } catch (...) {
        if (message) *message = defaultsMessage(QStringLiteral("unknown error"));
        return false;
    }
}

bool TParseXMLConfig::Save(const QString& description, const QString&) { return saveWhole(description, nullptr); }

void TParseXMLConfig::parseFolder(QString* folder, QDomElement node, const QString& name, bool save) {
    QString value = *folder;
    // A folder below the program's stays relative to it, so a moved installation finds it.
    const QString& appDir = Keeper->CommonBlock->AppDir;
    if (save && !appDir.isEmpty() && value.startsWith(appDir)) value = value.mid(appDir.size());
    if (!parseString(&value, node, name, save) || save) return;
    // The shipped file names its folders relative to the program folder.
    if (!value.isEmpty() && QDir::isRelativePath(value)) value = Keeper->CommonBlock->AppDir + value;
    // Folder texts end with the separator: file names are appended to them as they stand.
    if (!value.isEmpty() && !value.endsWith(QLatin1Char('/'))) value += QLatin1Char('/');
    *folder = value;
}

void TParseXMLConfig::parseUndoBufferSize(structGeneralOptions& g, QDomElement node, bool save, int version) {
    const int machineDefault = structGeneralOptions::DefaultUndoBufferSize();
    if (save) {
        // Left out while it is the default, which then follows the machine the file is read on.
        if (g.UndoBufferSize != machineDefault) parseRanged(*this, &g.UndoBufferSize, node, "UndoBufferSize", true, 1, 16384);
        return;
    }
    int size = g.UndoBufferSize;
    if (!parseInteger(&size, node, "UndoBufferSize", false)) return;
    // The 20 steps of an older file never meant 20 MB: such a file gets the default, and keeps
    // it once written again with its version.
    if (version < 2 && size == structGeneralOptions::StepsUndoBufferSize) size = machineDefault;
    g.UndoBufferSize = std::clamp(size, 1, 16384);
}

bool TParseXMLConfig::parseElements(QDomElement node, bool save) {
    if (!Keeper) return false;
    structGeneralOptions& g = *Keeper->GeneralOptions;
    structCommonBlock& c = *Keeper->CommonBlock;
    int version = save ? SettingsVersion : 1;
    parseInteger(&version, node, "SettingsVersion", save);
    // Written from the mode in effect, read into the requested mode the window applies when shown.
    // Each integer is held to what the settings dialog offers for it.
    parseRanged(*this, save ? &g.WMode : &g.WModeSaved, node, "WMode", save, 0, 1);
    parseBool(&g.WMode_HideStickyOnMouseDown, node, "WMode_HideStickyOnMouseDown", save);
    parseBool(&g.WMode_StatusAlwaysVisible, node, "WMode_StatusAlwaysVisible", save);
    parseRanged(*this, &g.RenderingMode, node, "RenderingMode", save, 0, 3);
    parseBool(&g.CenterImage, node, "CenterImage", save);
    parseUndoBufferSize(g, node, save, version);
    parseRanged(*this, &g.ColorPickerStyle, node, "ColorPickerStyle", save, 0, 3);
    parseRanged(*this, &g.PolySimplifyAlgorithm, node, "PolySimplifyAlgorithm", save, 0, 1);
    parseRanged(*this, &g.PolySimplifyDPTolerance, node, "PolySimplifyDPTolerance", save, 10, 1000);
    parseBool(&g.PolySimplifyPolyline, node, "PolySimplifyPolyline", save);
    parseRanged(*this, &g.PolygonModification, node, "PolygonModification", save, 0, 2);
    parseRanged(*this, &g.SplineMode, node, "SplineMode", save, 0, 0);
    parseRanged(*this, &g.MaxBrushSizeIndex, node, "MaxBrushSizeIndex", save, 0, 2);
    parseBool(&g.DrawTipOnMouseDown, node, "DrawTipOnMouseDown", save);
    parseColor(&g.StencilColor, node, "StencilColor", save);
    parseRanged(*this, &g.StencilCapacity, node, "StencilCapacity", save, 10, 255);
    parseBool(&g.ImageMagick, node, "ImageMagick", save);
    parseBool(&g.NewLayerOnTop, node, "NewLayerOnTop", save);
    parseBool(&g.CloseImageWW, node, "CloseImageWW", save);
    parseRanged(*this, &g.LuaAuxViewStyle, node, "LuaAuxViewStyle", save, 0, 1);
    parseRanged(*this, &g.LuaFileViewStyle, node, "LuaFileViewStyle", save, 0, 1);
    // The grip size the settings dialog sets is kept too; a file without it keeps 10.
    if (!save && !node.firstChildElement(QStringLiteral("GripSize")).isNull()) {
        parseInteger(&g.GripSize, node, "GripSize", false);
        g.GripSize = std::clamp(g.GripSize, 10, 50);
        g.GripTolerance = g.GripSize / 2;
    } else if (save) {
        parseRanged(*this, &g.GripSize, node, "GripSize", true, 10, 50);
    }
    parseFolder(&c.TexturesDir, node, "TexturesDir", save);
    parseFolder(&c.TilesDir, node, "TilesDir", save);
    parseFolder(&c.StampBrushDir, node, "StampBrushDir", save);
    parseFolder(&c.NozzlesDir, node, "NozzlesDir", save);
    parseFolder(&c.Plugs8bfDir, node, "Plugs8bfDir", save);
    parseFolder(&c.StencilsDir, node, "StencilsDir", save);
    parseString(&c.UpdateAddress, node, "UpdateAddress", save);
    return true;
}
