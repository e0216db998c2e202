/*
 * Hands out the program's one settings object, built on first call.
 */
#include "imaging/TIEGlobalSettings.h"

TIEGlobalSettings& TIEGlobalSettings::Instance() {
    static TIEGlobalSettings settings;
    return settings;
}
