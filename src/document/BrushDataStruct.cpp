/*
 * Frees the four images a brush slot owns; null pointers are harmless.
 */
#include "BrushDataStruct.h"
#include "imaging/TIEBitmap.h"

BrushDataStruct::~BrushDataStruct() {
    delete StampImage;
    delete TextureImage;
    delete PolyTextureImage;
    delete TileImage;
}
