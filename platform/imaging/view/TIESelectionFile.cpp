/*
 * Turns a grey selection mask into a compact block of bytes and back again. Write finds the
 * rectangle around the selected pixels, compresses its rows and puts a header with sizes and a
 * checksum in front. Read runs readData, which checks the header before inflating and the checksum
 * after, and replaces the caller's mask only as its last step. The order of the put calls in Write
 * and the offsets in readData describe the same layout, so they have to change together.
 */
#include "imaging/view/TIESelectionFile.h"

#include <QtEndian>
#include <array>
#include <cstring>
#include <new>

namespace {

// There is no terminating zero, so the length 8 is passed wherever this is used. A copy that
// rewrites line ends spoils the CR LF, and readData then refuses the data.
const char Magic[8] = {'Q', 'M', 'S', 'E', 'L', 0x1A, '\r', '\n'};

void putU16(QByteArray& b, std::uint16_t v) {
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void putU32(QByteArray& b, std::uint32_t v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
// No bounds check here: readData first makes sure that the whole header is present.
std::uint32_t getU32(const QByteArray& b, int at) { return qFromLittleEndian<std::uint32_t>(b.constData() + at); }
std::uint16_t getU16(const QByteArray& b, int at) { return qFromLittleEndian<std::uint16_t>(b.constData() + at); }

// Returns false so that a check can report and leave in one statement; error may be null.
bool fail(QString* error, const char* text) {
    if (error) *error = QString::fromLatin1(text);
    return false;
}

}  // namespace

std::uint32_t TIESelectionFile::Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    // Built once, on first use. Each entry is the effect of shifting one byte through the CRC: 128
    // shifts down to 1 in seven steps, and the eighth makes it 0xEDB88320.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry and again on exit lets a result be passed back in as crc to continue over
    // a second block. With no data, crc comes back unchanged.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QByteArray TIESelectionFile::Write(const TIEBitmap& mask) {
    // A mask of another format, like an empty one, is written as a 0 by 0 image.
    const bool grey = mask.PixelFormat() == ie8g;
    const int w = grey ? mask.Width() : 0;
    const int h = grey ? mask.Height() : 0;
    // The rectangle holding every selected pixel.
    int l = w, t = h, r = 0, btm = 0;
    // The bounds start inside out, with l = w and r = 0, so the first selected pixel sets them.
    // Selected columns 3 to 6 in rows 2 to 4 end as l = 3, r = 7, t = 2, btm = 5, which is 4 by 3
    // pixels.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = mask.ScanLine(y);
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (row[x]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        l = std::min(l, first);
        r = std::max(r, last + 1);
        t = std::min(t, y);
        btm = y + 1;
    }
    // Nothing was selected, so the rectangle becomes all zeros. The image size is still written,
    // and the file reads back as a blank mask of that size.
    if (r <= l || btm <= t) l = t = r = btm = 0;
    const int rw = r - l, rh = btm - t;

    QByteArray rows;
    rows.resize(qsizetype(rw) * rh);
    // Rows are copied top first and without the bitmap's row padding, so the stored bytes do not
    // depend on how a TIEBitmap lies in memory.
    for (int y = 0; y < rh; ++y) std::memcpy(rows.data() + qsizetype(y) * rw, mask.ScanLine(t + y) + l, rw);
    const QByteArray packed = rows.isEmpty() ? QByteArray() : qCompress(rows, 6);

    QByteArray out;
    out.append(Magic, 8);
    putU16(out, Version);
    putU16(out, 0);
    putU32(out, std::uint32_t(w));
    putU32(out, std::uint32_t(h));
    putU32(out, std::uint32_t(l));
    putU32(out, std::uint32_t(t));
    putU32(out, std::uint32_t(rw));
    putU32(out, std::uint32_t(rh));
    putU32(out, Crc32(reinterpret_cast<const std::uint8_t*>(rows.constData()), std::size_t(rows.size())));
    putU32(out, std::uint32_t(packed.size()));
    out.append(packed);
    return out;
}

bool TIESelectionFile::Read(const QByteArray& data, TIEBitmap& mask, QString* error) {
    // The sizes come from the data, so an allocation can fail even after the checks. Since mask is
    // assigned last, it is still untouched then.
    try {
        return readData(data, mask, error);
    } catch (const std::bad_alloc&) {
        return fail(error, "There is not enough memory to read the selection file.");
    }
}

bool TIESelectionFile::readData(const QByteArray& data, TIEBitmap& mask, QString* error) {
    if (data.size() < HeaderSize) return fail(error, "The selection file is too short.");
    if (std::memcmp(data.constData(), Magic, 8) != 0) return fail(error, "This is not a selection file.");
    if (getU16(data, 8) != Version) return fail(error, "The selection file is of an unknown version.");
    if (getU16(data, 10) != 0) return fail(error, "The selection file uses unknown options.");
    const std::uint32_t w = getU32(data, 12), h = getU32(data, 16);
    // Values from 2^31 up turn negative here and are refused below.
    const std::int32_t l = std::int32_t(getU32(data, 20)), t = std::int32_t(getU32(data, 24));
    const std::uint32_t rw = getU32(data, 28), rh = getU32(data, 32);
    const std::uint32_t crc = getU32(data, 36), packedSize = getU32(data, 40);
    // An image has both sides or none; so has the stored rectangle.
    if (w > std::uint32_t(TIEBitmap::MaxSide) || h > std::uint32_t(TIEBitmap::MaxSide) ||
        std::int64_t(w) * h > TIEBitmap::MaxPixels || (w == 0) != (h == 0))
        return fail(error, "The selection file holds an impossible image size.");
    // The sums are made in 64 bits because 32 would wrap: l = 10 with rw = 4294967295 would come
    // out as 9 and pass.
    if ((rw == 0) != (rh == 0) || l < 0 || t < 0 || std::int64_t(l) + rw > w || std::int64_t(t) + rh > h)
        return fail(error, "The selection file holds a rectangle outside its image.");
    // Extra bytes after the rows are refused just like missing ones.
    if (qsizetype(packedSize) != data.size() - HeaderSize) return fail(error, "The selection file is damaged.");
    // The rectangle lies inside the image by now, so this product is at most MaxPixels.
    const qsizetype rowBytes = qsizetype(rw) * rh;
    if ((rowBytes == 0) != (packedSize == 0)) return fail(error, "The selection file is damaged.");
    // Deflate packs at most about 1032 bytes into one: rows that would need more than that
    // ratio are refused before anything is inflated.
    if (rowBytes / 1032 > qsizetype(packedSize)) return fail(error, "The selection file is damaged.");

    QByteArray rows;
    if (rowBytes > 0) {
        // qUncompress's first four bytes are the stored length: check it before inflating.
        if (packedSize < 4 || qFromBigEndian<std::uint32_t>(data.constData() + HeaderSize) != std::uint32_t(rowBytes))
            return fail(error, "The selection file is damaged.");
        rows = qUncompress(reinterpret_cast<const uchar*>(data.constData() + HeaderSize), qsizetype(packedSize));
        // qUncompress returns an empty array for broken data, which this comparison catches too.
        if (rows.size() != rowBytes) return fail(error, "The selection file is damaged.");
    }
    // With no rows the checksum is 0, so the stored one has to be 0 as well.
    if (Crc32(reinterpret_cast<const std::uint8_t*>(rows.constData()), std::size_t(rows.size())) != crc)
        return fail(error, "The selection file is damaged.");

    TIEBitmap result;
    if ((w > 0 && h > 0) && !result.Allocate(int(w), int(h), ie8g))
        return fail(error, "The selection file's image is too large.");
    // Only the rectangle is filled in, which relies on Allocate having set the rest of the image
    // to 0.
    for (std::uint32_t y = 0; y < rh; ++y)
        std::memcpy(result.ScanLine(int(t + y)) + l, rows.constData() + qsizetype(y) * rw, rw);
    mask = std::move(result);
    return true;
}
