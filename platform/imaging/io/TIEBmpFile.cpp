#include "imaging/io/TIEBmpFile.h"

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int FileHeaderSize = 14;

std::uint32_t u32(const QByteArray& d, int at) { return qFromLittleEndian<std::uint32_t>(d.constData() + at); }
std::uint16_t u16(const QByteArray& d, int at) { return qFromLittleEndian<std::uint16_t>(d.constData() + at); }

// Walks a run-length stream from `at`: true when it reaches its end mark, or the end of its
// last row, within the data.
bool rleComplete(const QByteArray& d, qint64 at, std::int64_t rows, bool fourBit) {
    const qint64 end = d.size();
    std::int64_t row = 0;
    while (row < rows) {
        if (at + 2 > end) return false;
        const int count = std::uint8_t(d[qsizetype(at)]);
        const int code = std::uint8_t(d[qsizetype(at + 1)]);
        at += 2;
        if (count > 0) continue;  // a run of `count` pixels
        if (code == 0) {
            ++row;  // end of row
        } else if (code == 1) {
            return true;  // end of the picture; the rest stays blank
        } else if (code == 2) {
            if (at + 2 > end) return false;
            row += std::uint8_t(d[qsizetype(at + 1)]);  // a move right and down
            at += 2;
        } else {
            // `code` pixels as they are, padded to a 16-bit boundary.
            const qint64 bytes = fourBit ? (code + 1) / 2 : code;
            at += bytes + (bytes & 1);
            if (at > end) return false;
        }
    }
    return true;
}

}  // namespace

bool TIEBmpFile::CheckComplete(QIODevice& file, qint64 fileSize, QString& error) {
    const QByteArray head = file.read(FileHeaderSize + 40);
    if (head.size() < FileHeaderSize + 4 || !head.startsWith("BM")) return true;
    const std::uint32_t offBits = u32(head, 10);
    const std::uint32_t infoSize = u32(head, 14);
    std::int64_t width = 0, height = 0;
    int bits = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12) {
        if (head.size() < FileHeaderSize + 12) return true;
        width = u16(head, 18);
        height = u16(head, 20);
        bits = u16(head, 24);
    } else if (infoSize >= 40 && head.size() >= FileHeaderSize + 40) {
        width = std::int32_t(u32(head, 18));
        height = std::int32_t(u32(head, 22));
        bits = u16(head, 28);
        compression = u32(head, 30);
    } else {
        return true;
    }
    height = std::llabs(height);
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 32) return true;  // the decoder refuses these
    // Some writers leave the offset of the pixels at 0: they then follow the headers at the earliest.
    const std::int64_t start = offBits != 0 ? std::int64_t(offBits) : FileHeaderSize + std::int64_t(infoSize);
    if (start < FileHeaderSize + std::int64_t(infoSize) || start > fileSize) {
        error = QStringLiteral("The BMP file is damaged or cut short");
        return false;
    }
    // Uncompressed rows, or rows masked by bit fields.
    if (compression == 0 || compression == 3 || compression == 6) {
        const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
        const std::int64_t lastRow = (width * bits + 7) / 8;
        if (start + rowBytes * (height - 1) + lastRow > fileSize) {
            error = QStringLiteral("The BMP file is cut short: its %1 x %2 pixels need more bytes than it holds")
                        .arg(width).arg(height);
            return false;
        }
        return true;
    }
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
        if (!file.seek(0)) return true;
        const QByteArray data = file.read(fileSize);
        if (!rleComplete(data, start, height, compression == 2)) {
            error = QStringLiteral("The BMP file is damaged or cut short");
            return false;
        }
    }
    return true;
}
