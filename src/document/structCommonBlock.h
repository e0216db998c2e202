#pragma once
#include <QString>
#include <QStringList>

class QWidget;

// The folder block. Every folder text ends with "/"; the main window fills it
// from the program folder and the user's data folder, and the settings file may move six of the folders.
struct structCommonBlock {
    QWidget* MainPanel = nullptr;
    QWidget* MainPanel2 = nullptr;
    QString AppDir;
    QString UserDefDir;
    // The user's own palettes, filters and brush presets (below UserFolder()); the shipped
    // ones stay in UserDefDir.
    QString UserDefSaveDir;
    QString TexturesDir;
    QString TilesDir;
    QString StampBrushDir;
    QString PumpsDir;
    QString NozzlesDir;
    QString Plugs8bfDir;
    QString LuaScriptsDir;
    QString LuaExtensionsDir;
    QString StencilsDir;
    QString PluginsDir;
    QString CurvesDir;
    QString UserDataDir;
    QString PbrDir;
    unsigned char StickyToggle = 0;
    // Where "Check for updates" asks for the latest build (settings key "UpdateAddress");
    // empty: no update server is known and the check says so without calling anything.
    QString UpdateAddress;

    // Every folder below `appDir` as the program lays them out; `appDir` ends with "/".
    // The folders the painter saves into (curves, user data) are below UserFolder().
    void SetFolders(const QString& appDir);
    // The user's own data folder, ending with "/".
    static QString UserFolder();

    // Where palettes, filters and brush presets are saved: the user's folder (the shipped
    // folder when no user folder is set). Made by the saver on first use.
    QString UserDefSaveFolder() const;
    // Every file matching `pattern` (any letter case) in the shipped folder, then in the user's:
    // a user file named like a shipped one takes the shipped one's place.
    QStringList UserDefFiles(const QString& pattern) const;
    // The user's copy of `fileName` when there is one, the shipped one otherwise; where the user's
    // would be when neither exists.
    QString UserDefFile(const QString& fileName) const;
};
