#pragma once
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"

#include <QByteArray>
#include <QString>
#include <vector>

// One layer of a Photoshop file, as it goes into a view.
struct TIEPsdLayer {
    TIEBitmap Bitmap;  // 24-bit; with an alpha channel when the layer has transparency or a mask
    int X = 0;
    int Y = 0;
    double Opacity = 1.0;  // the layer's opacity times the opacities of the groups holding it
    bool Visible = true;   // false when the layer or a group holding it is hidden
    QString Name;
    TIERenderOperation Operation = ielNormal;
    QByteArray BlendKey;   // the file's four-letter blend mode, e.g. "norm", "mul "
};

// What the header and the layer section of a Photoshop file say.
struct TIEPsdInfo {
    int Version = 1;       // 1: ".psd"; 2: large document ".psb"
    int Width = 0;
    int Height = 0;
    int Depth = 8;         // bits per channel: 1, 8, 16 or 32
    int ColorMode = 3;     // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 7 multichannel, 8 duotone, 9 Lab
    int Channels = 3;      // channels of the merged image
    bool MergedAlpha = false;  // the merged image's first extra channel is its transparency
    int LayerRecords = 0;  // layer records in the file, group markers included
    int SamplesPerPixel() const;
};

// Reads Photoshop files (".psd", version 1, and large ".psb" documents, version 2): the
// merged image, or the layers with their names, positions, opacity, visibility, blend
// modes and masks (a layer mask is multiplied into the layer's alpha). Pass-through groups,
// and groups whose opacity and blend give the same picture when passed down, are flattened
// into the layers they hold; any other group comes as one layer holding its layers composed
// on their own, with the group's name, opacity and blend (its hidden layers follow it as
// layers of their own). Channels may be raw, PackBits or zip compressed; 16- and
// 32-bit channels are reduced to 8 bits. RGB and grey files give their layers; bitmap,
// indexed, duotone (as grey), CMYK and Lab files give their merged image only.
//
// Every length is checked against the file before anything is allocated, a layer with
// pixels must have its colour channels in the file, all layers together are held to a
// pixel budget and to as many layers as an OpenRaster file may have
// (TIEOraFile::MaxLayers), and a damaged file fails with a message: no
// exception leaves these calls, and the outputs are untouched on failure.
class TIEPsdFile {
public:
    // True when head (the first bytes of a file) starts a Photoshop file.
    static bool IsPsd(const QByteArray& head);

    // The header, and whether the merged image has transparency, without reading pixels.
    static bool ReadInfo(const QString& path, TIEPsdInfo& info, QString& error);
    // The merged image: 24-bit, with an alpha channel when the file's merged image has
    // transparency; 8-bit grey for grey, bitmap and duotone files without transparency.
    static bool ReadMerged(const QString& path, TIEBitmap& out, TIEPsdInfo& info, QString& error);
    // The layers, bottom first. A file without layers (or whose layers cannot be kept, as
    // in CMYK or Lab files) gives its merged image as one layer named "Background".
    static bool ReadLayers(const QString& path, TIEPsdInfo& info, std::vector<TIEPsdLayer>& layers, QString& error);

    // The same over bytes in memory; name goes into the messages.
    static bool ReadMerged(const QByteArray& data, const QString& name, TIEBitmap& out, TIEPsdInfo& info,
                           QString& error);
    static bool ReadLayers(const QByteArray& data, const QString& name, TIEPsdInfo& info,
                           std::vector<TIEPsdLayer>& layers, QString& error);

    // Our blend operation nearest to a blend mode key of the file; ielNormal when none fits.
    static TIERenderOperation OperationForKey(const QByteArray& key);

    // All layers of a file together may hold this many pixels.
    static constexpr std::int64_t MaxTotalPixels = TIEBitmap::MaxPixels * 2;
};
