#pragma once

// Options of the image library that hold for the whole program, set once at start-up.
// Bitmap fragmentation, message language and theming have no effect here (bitmaps are
// always one block, messages are English, widgets follow the application's style); they
// are kept so the start-up code can set them as it always has.
struct TIEGlobalSettings {
    bool AutoFragmentBitmap = false;
    bool UseThemes = true;
    // Besides Qt's image plug-ins (always on), also try OpenCV's readers for formats Qt
    // cannot read (JPEG 2000, OpenEXR, Radiance HDR, Sun raster, ...).
    bool ExtraReaders = true;

    static TIEGlobalSettings& Instance();
};
