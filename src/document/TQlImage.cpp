/*
 * Works out the buffer pointers and row sizes of a bitmap once, at construction, so they go stale
 * if the bitmap later reallocates.
 */
#include "TQlImage.h"
#include "imaging/TIEBitmap.h"

TQlImage::TQlImage(TIEBitmap* bitmap, TMapHandling mode) {
    if (mode == mhCopy && bitmap) {
        Bitmap = new TIEBitmap();
        Bitmap->Assign(*bitmap);
        OwnsBitmap = true;
    } else {
        Bitmap = bitmap;
        OwnsBitmap = mode == mhOwn && bitmap;
    }
    measure();
}

TQlImage::TQlImage(TQlImage* other) : TQlImage(other ? other->Bitmap : nullptr, mhCopy) {}

TQlImage::~TQlImage() {
    if (OwnsBitmap) delete Bitmap;
}

void TQlImage::measure() {
    // Without pixels, the pointers stay null and the sizes 0.
    if (!Bitmap || Bitmap->IsEmpty()) return;
    const int bytesPerChannel = Bitmap->PixelFormat() == ie32f ? 4 : 1;
    const int rowBytes = Bitmap->Width() * Bitmap->ChannelCount() * bytesPerChannel;
    // Rows are padded to 4 bytes: 5 pixels of 3 channels take 15, so padding is 1 and stride 16.
    RowPadding = rowBytes % 4 == 0 ? 0 : 4 - rowBytes % 4;
    RowStride = rowBytes + RowPadding;
    Pixels = Bitmap->Bits();
    AlphaPixels = Bitmap->HasAlphaChannel() ? Bitmap->AlphaChannel()->Bits() : nullptr;
}
