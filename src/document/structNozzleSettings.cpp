/*
 * Creates the empty source bitmap and frees both bitmaps at the end.
 */
#include "structNozzleSettings.h"
#include "imaging/TIEBitmap.h"

structNozzleSettings::structNozzleSettings() : SourceBitmap(new TIEBitmap()) {}

structNozzleSettings::~structNozzleSettings() {
    delete SourceBitmap;
    delete ResizedBitmap;
}
