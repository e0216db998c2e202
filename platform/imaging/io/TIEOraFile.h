#pragma once
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"

#include <QString>
#include <cstdint>
#include <vector>

// One layer of an OpenRaster file.
struct TIEOraLayer {
    TIEBitmap Bitmap;                      // read into here
    const TIEBitmap* SourceOrNull = nullptr;  // written from here when set, else from Bitmap
    int X = 0;
    int Y = 0;
    double Opacity = 1.0;
    bool Visible = true;
    QString Name;
    TIERenderOperation Operation = ielNormal;
};

// The layered format: OpenRaster (".ora"), a zip holding "mimetype" (written as the first
// entry, stored, "image/openraster"; read wherever it is), "stack.xml", one PNG per layer, "mergedimage.png" and a thumbnail,
// so other painting programs open our layered files. Blend operations the format names
// are written as its composite-op; the exact operation and the user data go into
// attributes of our own namespace. What the program keeps beside a layer in memory is
// never written: no other process could use it.
class TIEOraFile {
public:
    // The most layers a layered file may bring (Photoshop files keep to it too). Real
    // pictures have tens, at most a few thousand; a file listing more is refused before
    // any layer is read.
    static constexpr int MaxLayers = 10000;

    // Writes layers (bottom first) and the merged picture. The file is replaced only when
    // everything was written. False with error set otherwise.
    static bool Write(const QString& path, int width, int height, const std::vector<const TIEOraLayer*>& layers,
                      const TIEBitmap& merged, QString& error);
    // Reads a file; layers come bottom first. Nested stacks are flattened: a layer's
    // position, opacity and visibility include its stacks'. Entries may be stored or
    // deflated; strokemaps, settings and thumbnails are ignored. False with error set
    // (and the outputs untouched) when the file is missing, not OpenRaster, or broken.
    // Every entry is read within what it may hold (stack.xml a few megabytes, a layer's PNG
    // what its pixels need), never the size the archive claims for it.
    static bool Read(const QString& path, int& width, int& height, std::vector<TIEOraLayer>& layers, QString& error);
    // True when path is a zip whose "mimetype" entry (wherever it is) says OpenRaster.
    static bool IsOpenRaster(const QString& path);

private:
    static bool readFile(const QString& path, int& width, int& height, std::vector<TIEOraLayer>& layers, QString& error);
};
