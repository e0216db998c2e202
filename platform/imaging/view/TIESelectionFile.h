#pragma once
#include "imaging/TIEBitmap.h"

#include <QByteArray>
#include <QString>

// Our ".sel" selection file, also used for selections kept in memory streams. All numbers
// little-endian:
//   0  8 bytes  "QMSEL", 0x1A, CR, LF
//   8  u16      version (1)
//  10  u16      flags (0; any other value is refused)
//  12  u32      image width    16  u32  image height
//  20  i32      left           24  i32  top     (of the stored rectangle)
//  28  u32      width          32  u32  height
//  36  u32      CRC-32 of the stored rows, top row first, width bytes each
//  40  u32      length of the compressed rows that follow
//  44  ...      the rows, zlib-compressed
// Only the rectangle holding selected pixels is stored; the rest of the image is 0. A file
// that is short, damaged, of another version or of impossible sizes is refused whole.
class TIESelectionFile {
public:
    static constexpr int Version = 1;
    static constexpr int HeaderSize = 44;

    // The bytes for mask (an 8-bit grey bitmap; an empty mask gives an empty selection).
    static QByteArray Write(const TIEBitmap& mask);
    // Reads the bytes into mask, sized to the stored image size. False when the bytes are
    // refused; mask is then left as it was and the reason goes to error.
    static bool Read(const QByteArray& data, TIEBitmap& mask, QString* errorOrNull = nullptr);

    static std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

private:
    static bool readData(const QByteArray& data, TIEBitmap& mask, QString* errorOrNull);
};
