#pragma once
#include "imaging/TIEBitmap.h"

#include <QByteArray>
#include <QString>

// Reads Truevision TGA files, with or without the version 2 footer (Qt's reader takes only
// files that have it, and most files in use do not): true colour (15, 16, 24 and 32 bits),
// grey (8 bits) and colour-mapped (8 bits into a 15-32 bit map), each raw or run-length
// encoded, in any of the four row and column orders. 32-bit pixels bring an alpha channel.
class TIETgaFile {
public:
    static constexpr int HeaderSize = 18;

    struct Header {
        int Width = 0;
        int Height = 0;
        int BitsPerSample = 8;
        int SamplesPerPixel = 3;  // 1 grey, 3 colour, 4 colour with alpha
    };

    // Reads and checks the 18-byte header (head may hold more of the file). False when it
    // is not a TGA header we can read.
    static bool ReadHeader(const QByteArray& head, Header& header);
    // Decodes a whole file into out (24-bit, alpha when 32-bit; 8-bit grey for grey files).
    // False, with out untouched and the reason in error, when the file is damaged, cut
    // short or too large.
    static bool Read(const QByteArray& data, TIEBitmap& out, QString& error);

private:
    static bool readData(const QByteArray& data, TIEBitmap& out, QString& error);
};
