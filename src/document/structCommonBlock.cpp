#include "structCommonBlock.h"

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
    CurvesDir = AppDir + "curves/";
    UserDataDir = AppDir + "user_data/";
    PbrDir.clear();
}
