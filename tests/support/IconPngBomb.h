#pragma once
// A hostile icon, made where a test needs it: an ICO directory of one 16 x 16, 32-bit
// picture whose data (at byte 22) is a 4 x 4 PNG: its signature, its header chunk, a text
// chunk whose length says 0x7FFFFFF0 but which holds a dozen bytes, then the picture data
// and the end chunk (about 120 bytes in all). A decoder that takes the length as it stands
// allocates and clears two gigabytes before it finds the data short. The checksums of the
// other chunks are right, so a decoder gets as far as the text chunk.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

namespace IconPngBomb {

inline quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The chunk of `type` in a PNG (length, type, data and checksum), empty when there is none.
inline QByteArray ChunkOf(const QByteArray& png, const char* type) {
    for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(png.constData() + pos));
        if (png.mid(pos + 4, 4) == type) return png.mid(pos, 12 + length);
        pos += 12 + length;
    }
    return {};
}

// A real w x h PNG of one colour with alpha: signature, header, picture data, end.
inline QByteArray PlainPng(int w = 4, int h = 4) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(qRgba(200, 40, 30, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes.left(8) + ChunkOf(bytes, "IHDR") + ChunkOf(bytes, "IDAT") + ChunkOf(bytes, "IEND");
}

// The 4 x 4 PNG with the text chunk that claims 0x7FFFFFF0 bytes after its header chunk.
inline QByteArray Png() {
    const QByteArray plain = PlainPng();
    QByteArray text(4, '\0');
    qToBigEndian<quint32>(0x7FFFFFF0u, text.data());
    text += QByteArray("tEXt") + QByteArray("Comment\0bomb", 12);
    return plain.left(8 + 25) + text + plain.mid(8 + 25);
}

// An ICO directory of one 16 x 16, 32-bit entry whose data, at byte 22, is `png`.
inline QByteArray IcoOf(const QByteArray& png) {
    QByteArray ico(22, '\0');
    auto* d = reinterpret_cast<uchar*>(ico.data());
    d[2] = 1;   // an icon
    d[4] = 1;   // one picture
    d[6] = 16;  // its width and height
    d[7] = 16;
    d[10] = 1;  // planes
    d[12] = 32; // bits per pixel
    qToLittleEndian<quint32>(quint32(png.size()), d + 14);
    qToLittleEndian<quint32>(22u, d + 18);
    return ico + png;
}

inline QByteArray Ico() { return IcoOf(Png()); }

}  // namespace IconPngBomb
