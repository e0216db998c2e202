#include "structCommonBlock.h"
#include <QStandardPaths>

void structCommonBlock::SetFolders(const QString& appDir) {
    AppDir = appDir;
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
    PbrDir.clear();
}

QString structCommonBlock::UserFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}
