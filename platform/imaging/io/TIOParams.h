#pragma once
#include <QString>
#include <QStringList>

// File types as the program numbers them (the layered type 26 and the video types
// 15, 22, 23 are tested by number).
enum TIOFileType : int {
    ioUnknown = 0,
    ioTIFF = 1,
    ioGIF = 2,
    ioJPEG = 3,
    ioPCX = 4,
    ioBMP = 5,
    ioICO = 6,
    ioCUR = 7,
    ioPNG = 8,
    ioTGA = 11,
    ioPXM = 12,
    ioJP2 = 13,
    ioAVI = 15,
    ioWBMP = 16,
    ioWMV = 22,
    ioMPEG = 23,
    ioPSD = 24,
    ioLYR = 26,   // the layered format: OpenRaster
    ioWEBP = 30,
    ioICNS = 31,
    ioXBM = 32,
    ioXPM = 33,
    ioMNG = 34,
};

// What a reader found in a file, or what a writer should put there.
struct TIOParams {
    QString FileName;           // the file last read or written
    TIOFileType FileType = ioUnknown;
    QString FormatName;         // Qt's format name ("png", "jpeg", ...; "ora" for layered)
    int Width = 0;
    int Height = 0;
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;    // 4 for RGBA, 1 for grey
    int ImageIndex = 0;         // frame of a multi-image file
    int ImageCount = 1;
    // Reader option: a Photoshop file read into a view gives the view its layers instead
    // of its merged image.
    bool PSD_LoadLayers = false;
    // PNG text chunks in file order; written in this order.
    QStringList PNG_TextKeys;
    QStringList PNG_TextValues;
    // Writer options.
    int JPEG_Quality = 90;      // 0-100; also WebP
    int PNG_Compression = 6;    // 0-9
    int TIFF_Compression = 1;   // Qt's TIFF writer: 0 none, 1 LZW

    // The file type that a suffix or a Qt format name names.
    static TIOFileType FileTypeFromFormat(const QString& formatOrSuffix);
};
