/*
 * Turns TGA bytes held in memory into a bitmap. parse() unpacks the fixed header into a Layout and
 * refuses the combinations that decode() has no branch for, so ReadHeader and readData rest on the
 * same checks. readData then compares the promised sizes with the bytes at hand, decodes the
 * colour map if pixels index into it, and sends raw or run-length pixels through one lambda that
 * places them by row and column order. The picture grows in a local bitmap and reaches the caller
 * in the last step.
 */
#include "imaging/io/TIETgaFile.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct Layout {
    int idLength, mapType, type, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
};

// Low byte first. The unsigned casts keep a byte of 0x80 or more from turning negative: 0x80 0x02
// gives 128 + 512 = 640. The caller makes sure that at + 1 is inside the array.
int u16(const QByteArray& d, int at) {
    return std::uint8_t(d[at]) | std::uint8_t(d[at + 1]) << 8;
}

bool parse(const QByteArray& d, Layout& l) {
    if (d.size() < TIETgaFile::HeaderSize) return false;
    l.idLength = std::uint8_t(d[0]);
    l.mapType = std::uint8_t(d[1]);
    l.type = std::uint8_t(d[2]);
    l.mapFirst = u16(d, 3);
    l.mapLength = u16(d, 5);
    l.mapBits = std::uint8_t(d[7]);
    l.width = u16(d, 12);
    l.height = u16(d, 14);
    l.bits = std::uint8_t(d[16]);
    l.descriptor = std::uint8_t(d[17]);
    // Bit 3 of the type marks run-length encoding, so types 2 and 10 both give base 2 and share a
    // case below.
    const int base = l.type & ~8;
    if (l.type != base && l.type != base + 8) return false;
    if (l.mapType > 1 || l.width == 0 || l.height == 0) return false;
    if (l.descriptor & 0xC0) return false;  // interleaved rows: never used, not read
    switch (base) {
    case 1:  // colour-mapped
        // Indexes must be one byte wide and a map must be present, because readData looks each
        // such pixel up in it. The entry sizes listed are the colour sizes decode() knows.
        return l.mapType == 1 && l.bits == 8 && l.mapLength > 0 &&
               (l.mapBits == 15 || l.mapBits == 16 || l.mapBits == 24 || l.mapBits == 32);
    case 2: return l.bits == 15 || l.bits == 16 || l.bits == 24 || l.bits == 32;
    case 3: return l.bits == 8;
    default: return false;
    }
}

// One pixel of `bits` bits as B, G, R, A.
void decode(const std::uint8_t* p, int bits, std::uint8_t out[4]) {
    switch (bits) {
    case 15:
    case 16: {
        // Five bits widen to eight by * 255 / 31, so 31 becomes 255 and 16 becomes 131. The top
        // bit is ignored and the pixel is opaque.
        const int v = p[0] | p[1] << 8;
        out[0] = std::uint8_t((v & 0x1F) * 255 / 31);
        out[1] = std::uint8_t(((v >> 5) & 0x1F) * 255 / 31);
        out[2] = std::uint8_t(((v >> 10) & 0x1F) * 255 / 31);
        out[3] = 255;
        break;
    }
    case 24: out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; out[3] = 255; break;
    case 32: out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; out[3] = p[3]; break;
    default: out[0] = out[1] = out[2] = p[0]; out[3] = 255; break;
    }
}

}  // namespace

bool TIETgaFile::ReadHeader(const QByteArray& head, Header& header) {
    Layout l{};
    if (!parse(head, l)) return false;
    header.Width = l.width;
    header.Height = l.height;
    header.BitsPerSample = 8;
    const int base = l.type & ~8;
    // For a colour-mapped file the depth of the colours is that of the map entries, not of the
    // 8-bit index. With the same alpha test as readData, the samples reported here agree with what
    // is decoded.
    const int depth = base == 1 ? l.mapBits : l.bits;
    header.SamplesPerPixel = base == 3 ? 1 : depth == 32 && (l.descriptor & 0x0F) != 0 ? 4 : 3;
    return true;
}

bool TIETgaFile::Read(const QByteArray& data, TIEBitmap& out, QString& error) {
    try {
        // An exception leaves readData before its final move, so out keeps its old content here
        // too.
        return readData(data, out, error);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Not enough memory to read the TGA file");
        return false;
    }
}

bool TIETgaFile::readData(const QByteArray& d, TIEBitmap& out, QString& error) {
    Layout l{};
    if (!parse(d, l)) {
        error = QStringLiteral("Not a TGA file we can read");
        return false;
    }
    // Widened before multiplying: 65535 x 65535 does not fit in a 32-bit int.
    if (std::int64_t(l.width) * l.height > TIEBitmap::MaxPixels) {
        error = QStringLiteral("Image too large (%1 x %2)").arg(l.width).arg(l.height);
        return false;
    }
    const int base = l.type & ~8;
    const bool rle = l.type & 8;
    const int pixelBytes = (l.bits + 7) / 8;
    qsizetype at = HeaderSize + l.idLength;

    // The colour map, decoded once.
    std::vector<std::uint8_t> map;
    // A true-colour or grey file may carry a map as well. It is not decoded then, but its bytes
    // must still be skipped to reach the pixels.
    if (l.mapType == 1) {
        const int entryBytes = (l.mapBits + 7) / 8;
        const qsizetype mapSize = qsizetype(l.mapLength) * entryBytes;
        if (at + mapSize > d.size()) {
            error = QStringLiteral("The TGA file is cut short");
            return false;
        }
        if (base == 1) {
            map.resize(std::size_t(l.mapLength) * 4);
            for (int i = 0; i < l.mapLength; ++i)
                decode(reinterpret_cast<const std::uint8_t*>(d.constData() + at + qsizetype(i) * entryBytes), l.mapBits,
                       &map[std::size_t(i) * 4]);
        }
        at += mapSize;
    }

    // The pixels the header promises must fit in what the file holds before anything is
    // allocated: raw pixels take their bytes, and a run-length packet (a count byte and at
    // least one pixel) covers at most 128 pixels.
    const std::int64_t pixels = std::int64_t(l.width) * l.height;
    // For 300 run-length pixels of 3 bytes: (300 + 127) / 128 = 3 packets of at least 4 bytes, so
    // 12 bytes.
    const std::int64_t least = rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (at + least > d.size()) {
        error = QStringLiteral("The TGA file is cut short: its %1 x %2 pixels need more bytes than it holds")
                    .arg(l.width).arg(l.height);
        return false;
    }

    const bool grey = base == 3;
    // A 32-bit file whose header gives no attribute bits has no alpha: many such files
    // leave the fourth byte at 0, which would make the whole picture transparent.
    const bool alpha = (base == 1 ? l.mapBits : l.bits) == 32 && (l.descriptor & 0x0F) != 0;
    TIEBitmap result;
    if (!result.Allocate(l.width, l.height, grey ? ie8g : ie24RGB)) {
        error = QStringLiteral("Image too large (%1 x %2)").arg(l.width).arg(l.height);
        return false;
    }
    TIEBitmap* a = alpha ? result.AlphaChannel() : nullptr;
    if (alpha && !a) {
        error = QStringLiteral("Image too large (%1 x %2)").arg(l.width).arg(l.height);
        return false;
    }
    const bool topDown = l.descriptor & 0x20;
    const bool rightToLeft = l.descriptor & 0x10;
    const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(d.constData());
    const qsizetype end = d.size();

    // Places the pixel that comes at position index in file order. In a 4 x 3 picture index 9 is
    // row 2, column 1, which lands on y = 0 when the rows run bottom-up. False means a colour
    // index outside the map, and ends the decoding.
    auto put = [&](std::int64_t index, const std::uint8_t* p) -> bool {
        const int row = int(index / l.width), col = int(index % l.width);
        const int y = topDown ? row : l.height - 1 - row;
        const int x = rightToLeft ? l.width - 1 - col : col;
        std::uint8_t c[4];
        if (base == 1) {
            // The map's first entry stands for index mapFirst: with mapFirst 16, index 20 takes
            // entry 4 and index 15 is refused.
            const int i = p[0] - l.mapFirst;
            if (i < 0 || i >= l.mapLength) return false;
            std::memcpy(c, &map[std::size_t(i) * 4], 4);
        } else {
            decode(p, l.bits, c);
        }
        std::uint8_t* line = result.ScanLine(y);
        if (grey) {
            line[x] = c[0];
        } else {
            line[x * 3] = c[0];
            line[x * 3 + 1] = c[1];
            line[x * 3 + 2] = c[2];
        }
        if (a) a->ScanLine(y)[x] = c[3];
        return true;
    };

    const std::int64_t total = std::int64_t(l.width) * l.height;
    std::int64_t done = 0;
    bool ok = true;
    if (!rle) {
        if (at + total * pixelBytes > end) ok = false;
        for (; ok && done < total; ++done, at += pixelBytes) ok = put(done, src + at);
    } else {
        while (ok && done < total) {
            if (at >= end) { ok = false; break; }
            const int packet = src[at++];
            const int count = (packet & 0x7F) + 1;
            // A packet may cross the end of a row, but not the end of the picture: put() relies on
            // index staying below total.
            if (done + count > total) { ok = false; break; }
            // 0x83 repeats the one pixel that follows 4 times; 0x03 is followed by 4 separate
            // pixels. A repeated pixel is therefore stepped over once, after its loop.
            if (packet & 0x80) {
                if (at + pixelBytes > end) { ok = false; break; }
                for (int k = 0; k < count && ok; ++k) ok = put(done + k, src + at);
                at += pixelBytes;
            } else {
                if (at + qsizetype(count) * pixelBytes > end) { ok = false; break; }
                for (int k = 0; k < count && ok; ++k, at += pixelBytes) ok = put(done + k, src + at);
            }
            done += count;
        }
    }
    if (!ok) {
        error = QStringLiteral("The TGA file is damaged or cut short");
        return false;
    }
    out = std::move(result);
    return true;
}
