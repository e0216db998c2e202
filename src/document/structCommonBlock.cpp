/*
 * Lays out the folder paths below the program folder and the user's data folder, and finds
 * definition files across the two. SetFolders has to run before the lookups, which read the
 * folders it stored. Both lookups let a user's file win over a shipped one of the same name.
 */
#include "structCommonBlock.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

void structCommonBlock::SetFolders(const QString& appDir) {
    AppDir = appDir;
    // An empty folder stays empty, which keeps the paths below relative; adding the slash would
    // turn them into "/textures/" and the like, at the file system's root.
    if (!AppDir.isEmpty() && !AppDir.endsWith('/')) AppDir += '/';
    UserDefDir = AppDir + "userdef_xml/";
    TexturesDir = AppDir + "textures/";
    TilesDir = AppDir + "tiles/";
    StampBrushDir = AppDir + "bstamps/";
    PumpsDir = AppDir + "bpumps/";
    NozzlesDir = AppDir + "nozzles/";
    Plugs8bfDir = AppDir + "8bfsamples/";
    LuaScriptsDir = AppDir + "lua/scripts/";
    LuaExtensionsDir = AppDir + "lua/extensions/";
    StencilsDir = AppDir + "stencils/";
    PluginsDir = AppDir + "qilplugins/";
    // What the painter saves goes to their own data folder, made on first use: the
    // program's folder may be read-only.
    const QString user = UserFolder();
    CurvesDir = user + "curves/";
    UserDataDir = user + "user_data/";
    UserDefSaveDir = user + "userdef_xml/";
    PbrDir.clear();
}

QString structCommonBlock::UserFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

QString structCommonBlock::UserDefSaveFolder() const { return UserDefSaveDir.isEmpty() ? UserDefDir : UserDefSaveDir; }

QStringList structCommonBlock::UserDefFiles(const QString& pattern) const {
    QStringList paths;
    QStringList names;   // file names of `paths`, for a user file to take a shipped one's place
    QStringList folders;
    if (!UserDefDir.isEmpty()) folders << UserDefDir;
    const QString user = UserDefSaveFolder();
    // Without a user folder of its own, UserDefSaveFolder() gives the shipped one, which must not
    // be listed twice.
    if (!user.isEmpty() && QDir(user) != QDir(UserDefDir)) folders << user;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (pattern.isEmpty() || !dir.exists()) continue;
        // Ordinary files only; name filters match in any letter case.
        const QStringList found = dir.entryList(QStringList{pattern}, QDir::Files | QDir::NoDotAndDotDot,
                                                QDir::Name | QDir::IgnoreCase);
        for (const QString& name : found) {
            const QString path = dir.filePath(name);
            const qsizetype at = names.indexOf(name);
            if (at >= 0) {
                // The user's path takes over the shipped slot, so the order stays: shipped a, b
                // and user b, c give shipped a, user b, user c. Names are compared with case here,
                // so "A.xml" does not replace "a.xml".
                paths[at] = path;
            } else {
                paths << path;
                names << name;
            }
        }
    }
    return paths;
}

QString structCommonBlock::UserDefFile(const QString& fileName) const {
    const QString user = UserDefSaveFolder() + fileName;
    // With no shipped folder set, the user path is returned even when no such file exists, so
    // callers still have to check.
    if (QFileInfo(user).isFile() || UserDefDir.isEmpty()) return user;
    const QString shipped = UserDefDir + fileName;
    return QFileInfo(shipped).isFile() ? shipped : user;
}
