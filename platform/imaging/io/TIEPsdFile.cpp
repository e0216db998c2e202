/*
 * Decodes Photoshop documents, from a file or from memory, into one merged bitmap or a
 * bottom-first list of layers. The parser walks the sections in file order and records sizes and
 * pointers into the file's bytes, without decoding pixels. Channels then become jobs, checked
 * against the bytes they have, and their rows are decoded in parallel into the target bitmaps. For
 * layers, masks are multiplied into alpha next, and groups that cannot be flattened are composed
 * last. The file's bytes must stay alive until decoding ends. Failures inside are exceptions,
 * which the public calls turn into messages.
 */
#include "imaging/io/TIEPsdFile.h"

#include "imaging/TIEParallel.h"
#include "imaging/io/TIEOraFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Thrown inside the reader only; every public call catches it.
struct PsdFailure {
    QString message;
};

[[noreturn]] void failWith(const QString& message) { throw PsdFailure{message}; }

// Reads big-endian values from a range, failing when the range ends first.
class Cursor {
public:
    // Nothing is copied: both the bytes and the text named by where must outlive the cursor.
    Cursor(const std::uint8_t* data, std::int64_t size, const char* where) : m_data(data), m_size(size), m_where(where) {}

    std::int64_t Left() const { return m_size - m_pos; }
    std::int64_t Pos() const { return m_pos; }
    const std::uint8_t* Here() const { return m_data + m_pos; }

    // The one place where bounds are checked; the other reads go through it. Comparing n with what
    // is left, instead of adding it to the position, means a huge length cannot overflow.
    const std::uint8_t* Take(std::int64_t n) {
        if (n < 0 || n > Left()) failWith(QStringLiteral("cut off in %1").arg(QLatin1String(m_where)));
        const std::uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    void Skip(std::int64_t n) { Take(n); }
    // This cursor moves past all n bytes at once, so it stands at the next block however much of
    // the part is read.
    Cursor Sub(std::int64_t n, const char* where) { return Cursor(Take(n), n, where); }
    std::uint8_t U8() { return *Take(1); }
    std::uint16_t U16() {
        const std::uint8_t* p = Take(2);
        return std::uint16_t((p[0] << 8) | p[1]);
    }
    std::int16_t I16() { return std::int16_t(U16()); }
    std::uint32_t U32() {
        const std::uint8_t* p = Take(4);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }
    std::int32_t I32() { return std::int32_t(U32()); }
    std::uint64_t U64() {
        // The high half needs a statement of its own: in a single expression the compiler could
        // make the two U32 calls in either order.
        const std::uint64_t hi = U32();
        return (hi << 32) | U32();
    }
    // A length field: 4 bytes, or 8 in large documents.
    std::int64_t Length(bool wide) {
        const std::uint64_t v = wide ? U64() : U32();
        // The cap of 2^50 keeps the value positive as a signed number and leaves room for adding
        // to it. Whether the bytes exist is checked later, when they are taken.
        if (v > (std::uint64_t(1) << 50)) failWith(QStringLiteral("impossible length in %1").arg(QLatin1String(m_where)));
        return std::int64_t(v);
    }
    QByteArray Key() {
        const std::uint8_t* p = Take(4);
        return QByteArray(reinterpret_cast<const char*>(p), 4);
    }

private:
    const std::uint8_t* m_data;
    std::int64_t m_size;
    std::int64_t m_pos = 0;
    const char* m_where;
};

// Id 0 and up are colour channels, -1 is transparency and -2 the layer's mask. Data points into
// the file's bytes and is not owned.
struct Channel {
    int Id = 0;
    std::int64_t Length = 0;            // compression field included
    const std::uint8_t* Data = nullptr;  // at the compression field
};

// One entry of the layer list, which may be a pixel layer, a group or a group's marker, told apart
// by Section. The edges are 64-bit so that subtracting two 32-bit values from the file cannot
// overflow.
struct Record {
    std::int64_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<Channel> Channels;
    QByteArray BlendKey;
    int Opacity = 255;
    // Bit value 2 set means the layer is hidden.
    int Flags = 0;
    bool HasMask = false;
    std::int64_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
    int MaskDefault = 0;
    // Bit value 2 switches the mask off, bit value 4 inverts it.
    int MaskFlags = 0;
    QString Name;
    int Section = 0;  // 1, 2: a group's own record; 3: the marker that opens a group below its layers
    QByteArray SectionKey;  // the group's blend mode as its marker gives it ("pass": pass-through)

    // Fits an int because readLayerRecord refuses sides above TIEBitmap::MaxSide.
    int Width() const { return int(Right - Left); }
    int Height() const { return int(Bottom - Top); }
};

// What parsing leaves for decoding. Records keep the file's order, bottom first. Apart from the
// palette, pixel data is referenced in the file's bytes, so a Document must not outlive them.
struct Document {
    TIEPsdInfo Info;
    QByteArray Palette;  // indexed files: 256 reds, 256 greens, 256 blues
    std::vector<Record> Records;
    const std::uint8_t* ImageData = nullptr;  // the merged image section, at its compression field
    std::int64_t ImageLength = 0;
};

// Bounds each edge of a layer or mask. The difference of two such edges is at most 2,000,000,000,
// which still fits an int when a layer is placed inside a group's picture.
constexpr std::int64_t CoordLimit = 1000000000;

// Bytes in one unpacked row of one channel. Ten pixels take 2 bytes at depth 1, since part of a
// byte counts as a whole one, and 20 bytes at depth 16.
int rowBytesFor(int width, int depth) {
    return depth == 1 ? (width + 7) / 8 : int(std::int64_t(width) * depth / 8);
}

// The fewest bytes a PackBits row of n bytes can take.
std::int64_t minPackedRow(std::int64_t n) { return 2 * ((n + 127) / 128); }

QString decodeName(const std::uint8_t* p, int n) {
    // Some writers store UTF-8, others a single-byte code page; UTF-8 when it decodes cleanly.
    const QByteArray raw(reinterpret_cast<const char*>(p), n);
    // Stateless makes a sequence cut off at the end of the name count as an error as well, so such
    // a name falls back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8.decode(raw);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(raw);
}

// Reads one record and leaves c at the next. The fields have no tags, so each must be read or
// skipped in this order. The channel lengths are stored here, but the channel bytes come after the
// last record and are attached by readLayerInfo.
void readLayerRecord(Cursor& c, const Document& doc, Record& r) {
    const bool wide = doc.Info.Version == 2;
    r.Top = c.I32();
    r.Left = c.I32();
    r.Bottom = c.I32();
    r.Right = c.I32();
    if (r.Bottom < r.Top || r.Right < r.Left)
        failWith(QStringLiteral("a layer has a negative size"));
    // These limits come before any use of the size: Width and Height narrow to int, and areas
    // computed from them must stay within 64 bits.
    if (std::abs(r.Top) > CoordLimit || std::abs(r.Left) > CoordLimit || std::abs(r.Bottom) > CoordLimit ||
        std::abs(r.Right) > CoordLimit || r.Right - r.Left > TIEBitmap::MaxSide || r.Bottom - r.Top > TIEBitmap::MaxSide)
        failWith(QStringLiteral("a layer is too large (%1 x %2)").arg(r.Right - r.Left).arg(r.Bottom - r.Top));
    const int channels = c.U16();
    if (channels > 56) failWith(QStringLiteral("a layer has %1 channels").arg(channels));
    r.Channels.resize(std::size_t(channels));
    for (Channel& ch : r.Channels) {
        ch.Id = c.I16();
        ch.Length = c.Length(wide);
    }
    const QByteArray sig = c.Key();
    if (sig != "8BIM" && sig != "8B64") failWith(QStringLiteral("a layer record has no blend signature"));
    r.BlendKey = c.Key();
    r.Opacity = c.U8();
    c.U8();  // clipping
    r.Flags = c.U8();
    c.U8();  // filler
    // The variable part gets its own cursor, so c already stands at the next record and whatever
    // is left unread below cannot shift it.
    Cursor extra = c.Sub(c.U32(), "a layer record");

    Cursor mask = extra.Sub(extra.U32(), "a layer mask");
    // Four edges, the default colour and the flags take 18 bytes. A shorter block, usually of
    // length 0, means the layer has no mask.
    if (mask.Left() >= 18) {
        r.HasMask = true;
        r.MaskTop = mask.I32();
        r.MaskLeft = mask.I32();
        r.MaskBottom = mask.I32();
        r.MaskRight = mask.I32();
        r.MaskDefault = mask.U8();
        r.MaskFlags = mask.U8();
        if (r.MaskBottom < r.MaskTop || r.MaskRight < r.MaskLeft || r.MaskRight - r.MaskLeft > TIEBitmap::MaxSide ||
            r.MaskBottom - r.MaskTop > TIEBitmap::MaxSide || std::abs(r.MaskTop) > CoordLimit ||
            std::abs(r.MaskLeft) > CoordLimit || std::abs(r.MaskBottom) > CoordLimit || std::abs(r.MaskRight) > CoordLimit)
            failWith(QStringLiteral("a layer mask has an impossible size"));
    }
    extra.Skip(extra.U32());  // blending ranges
    const int nameLength = extra.U8();
    const std::uint8_t* name = extra.Take(nameLength);
    r.Name = decodeName(name, nameLength);
    // The name is padded to a multiple of 4 with its length byte; some writers pad less.
    const int pad = (4 - (1 + nameLength) % 4) % 4;
    // A five-byte name takes 6 bytes with its length, so 2 are skipped; a three-byte name takes 4
    // and needs no padding.
    extra.Skip(std::min<std::int64_t>(pad, extra.Left()));

    // Additional layer information: the Unicode name and group markers are used.
    while (extra.Left() >= 12) {
        const QByteArray s = extra.Key();
        // An unknown signature ends the search for extra information but not the record: what was
        // read so far stays valid.
        if (s != "8BIM" && s != "8B64") break;
        const QByteArray key = extra.Key();
        // In large documents these keys carry an 8-byte length, the others 4 bytes. A wrong choice
        // would misplace all following blocks.
        const bool longLength = wide && (key == "LMsk" || key == "Lr16" || key == "Lr32" || key == "Layr" ||
                                         key == "Mt16" || key == "Mt32" || key == "Mtrn" || key == "Alph" ||
                                         key == "FMsk" || key == "lnk2" || key == "FEid" || key == "FXid" ||
                                         key == "PxSD");
        const std::int64_t length = extra.Length(longLength);
        // A block claiming more than the record holds is cut to what is there, whereas the blocks
        // of the layer section fail in that case.
        Cursor block = extra.Sub(std::min(length, extra.Left()), "additional layer information");
        if (key == "luni" && block.Left() >= 4) {
            // The stored count is cut to the pairs of bytes actually present, so it cannot cause a
            // large reservation.
            const std::int64_t chars = std::min<std::int64_t>(block.U32(), block.Left() / 2);
            const std::uint8_t* p = block.Take(chars * 2);
            QString s16;
            s16.reserve(qsizetype(chars));
            for (std::int64_t i = 0; i < chars; ++i) s16.append(QChar(char16_t((p[2 * i] << 8) | p[2 * i + 1])));
            while (!s16.isEmpty() && s16.back() == QChar(0)) s16.chop(1);
            // Replaces the short name read above, which is limited to 255 bytes and has no certain
            // encoding.
            r.Name = s16;
        } else if ((key == "lsct" || key == "lsdk") && block.Left() >= 4) {
            r.Section = int(block.U32());
            if (block.Left() >= 8) {
                // Skips the signature in front of the group's blend key. Short blocks end before
                // it and leave SectionKey empty.
                block.Skip(4);
                r.SectionKey = block.Key();
            }
        }
    }
}

// The layer-information part: count, records and channel data.
void readLayerInfo(Cursor c, Document& doc) {
    // An empty part is a file without layers, not an error. The cursor is passed by value, so the
    // caller's position is unaffected.
    if (c.Left() < 2) return;
    int count = c.I16();
    // A negative count says that the first channel after the colours in the merged image is its
    // transparency: -3 means three layers and a merged alpha.
    if (count < 0) {
        doc.Info.MergedAlpha = true;
        count = -count;
    }
    // Each record takes at least 34 bytes (rectangle, counts, signatures, lengths).
    if (std::int64_t(count) * 34 > c.Left()) failWith(QStringLiteral("cut off in the layer records (%1 layers)").arg(count));
    std::vector<Record> records(static_cast<std::size_t>(count));
    for (Record& r : records) readLayerRecord(c, doc, r);
    // Channel bytes follow the complete list of records, in the order of layers and of channels
    // within each, so they need this second pass. Lengths of channels nobody will decode are
    // stepped over too, or later ones would be misplaced.
    for (Record& r : records)
        for (Channel& ch : r.Channels) {
            if (ch.Length > c.Left()) failWith(QStringLiteral("a layer channel runs past the end of the file"));
            ch.Data = c.Take(ch.Length);
        }
    doc.Records = std::move(records);
    doc.Info.LayerRecords = count;
}

// Walks header, colour mode data, resources, layer section and merged image in file order, each
// section found only through the length of the one before. Pixels are not decoded, but every
// length up to the merged image is checked. The result points into data.
Document parse(const std::uint8_t* data, std::int64_t size) {
    Document doc;
    Cursor c(data, size, "the header");
    if (c.Left() < 26 || std::memcmp(c.Here(), "8BPS", 4) != 0) failWith(QStringLiteral("not a Photoshop file"));
    c.Skip(4);
    TIEPsdInfo& info = doc.Info;
    info.Version = c.U16();
    if (info.Version != 1 && info.Version != 2) failWith(QStringLiteral("unknown version %1").arg(info.Version));
    c.Skip(6);
    info.Channels = c.U16();
    // Height comes first in the file; the declarators are evaluated left to right, so their order
    // matters.
    const std::uint32_t height = c.U32(), width = c.U32();
    info.Depth = c.U16();
    info.ColorMode = c.U16();
    if (info.Channels < 1 || info.Channels > 56) failWith(QStringLiteral("%1 channels").arg(info.Channels));
    if (width == 0 || height == 0) failWith(QStringLiteral("the image has no pixels (%1 x %2)").arg(width).arg(height));
    // Checked while still unsigned and multiplied in 64 bits, so that a side above the int range
    // is refused instead of turning negative.
    if (width > std::uint32_t(TIEBitmap::MaxSide) || height > std::uint32_t(TIEBitmap::MaxSide) ||
        std::int64_t(width) * height > TIEBitmap::MaxPixels)
        failWith(QStringLiteral("image too large (%1 x %2)").arg(width).arg(height));
    info.Width = int(width);
    info.Height = int(height);
    if (info.Depth != 1 && info.Depth != 8 && info.Depth != 16 && info.Depth != 32)
        failWith(QStringLiteral("%1 bits per channel are not supported").arg(info.Depth));
    if (info.Depth == 1 && info.ColorMode != 0) failWith(QStringLiteral("1 bit per channel outside bitmap mode"));

    Cursor modeData = c.Sub(c.U32(), "the colour mode data");
    if (info.ColorMode == 2) {
        // Requiring all 768 bytes lets palette lookups go without a check: the largest index is
        // 512 + 255 = 767.
        if (modeData.Left() < 768) failWith(QStringLiteral("an indexed file without its palette"));
        doc.Palette = QByteArray(reinterpret_cast<const char*>(modeData.Take(768)), 768);
    }
    c.Skip(c.U32());  // image resources

    const bool wide = info.Version == 2;
    const std::int64_t sectionLength = c.Length(wide);
    // From here c stands at the merged image, whatever the blocks inside the section contain.
    Cursor section = c.Sub(sectionLength, "the layer section");
    if (section.Left() > 0) {
        const std::int64_t infoLength = section.Length(wide);
        readLayerInfo(section.Sub(infoLength, "the layer records"), doc);
        if (section.Left() >= 4) section.Skip(section.U32());  // global layer mask
        // Deep files keep their layers in a block here instead.
        while (section.Left() >= 12) {
            const QByteArray s = section.Key();
            if (s != "8BIM" && s != "8B64") break;
            const QByteArray key = section.Key();
            const bool longLength = wide && (key == "Lr16" || key == "Lr32" || key == "Layr" || key == "LMsk" ||
                                             key == "Mt16" || key == "Mt32" || key == "Mtrn" || key == "Alph" ||
                                             key == "FMsk" || key == "lnk2" || key == "FEid" || key == "FXid" ||
                                             key == "PxSD");
            const std::int64_t length = section.Length(longLength);
            Cursor block = section.Sub(length, "the layer section");
            // Layers already found win: a further block is read only while there are no records,
            // so the list is not replaced by a second one.
            if ((key == "Lr16" || key == "Lr32" || key == "Layr") && doc.Records.empty()) readLayerInfo(block, doc);
            // Some writers pad blocks to 4 bytes without counting the padding.
            for (int k = 0; k < 3 && section.Left() >= 4 && *section.Here() == 0; ++k) section.Skip(1);
        }
    }
    // The merged image needs at least its compression field, which mergedJobs reads first.
    if (c.Left() < 2) failWith(QStringLiteral("cut off before the merged image"));
    doc.ImageData = c.Here();
    doc.ImageLength = c.Left();
    return doc;
}

// 32-bit channels hold linear light; colour channels are encoded for the screen.
std::uint8_t linearToByte(float v, bool colour) {
    // Written as a negation so that NaN gives 0 as well; a plain comparison with 0 would let it
    // through to the conversion.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    // Transparency and masks are plain fractions and skip the screen curve: 0.5 gives 128 here,
    // but 188 as a colour.
    if (!colour) return std::uint8_t(v * 255.0f + 0.5f);
    const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return std::uint8_t(std::clamp(s * 255.0f + 0.5f, 0.0f, 255.0f));
}

// Where a decoded channel goes: 8-bit values at ScanLine(y) + Offset, every Step bytes;
// with Spread the value fills three bytes (grey into RGB).
struct Target {
    TIEBitmap* Bitmap = nullptr;
    // Rows of RGB bitmaps are blue first, so with Step 3 red goes to offset 2, green to 1 and blue
    // to 0.
    int Offset = 0;
    int Step = 1;
    bool Spread = false;
};

// One channel to decode: rows at Base + RowStart[y], RowStart[y + 1] - RowStart[y] bytes each.
struct Job {
    int Width = 0, Height = 0, Depth = 8;
    int Compression = 0;  // 0 raw, 1 PackBits (zip is inflated into Inflated and read as raw)
    // Matters at depth 32, where colours get the screen curve and transparency and masks do not.
    bool Colour = true;
    int Group = 0;  // jobs of one picture share a group
    const std::uint8_t* Base = nullptr;
    // Height + 1 entries, the last one the end of the last row. A zip channel holds just {0,
    // length} until it is inflated.
    std::vector<std::int64_t> RowStart;
    // Once inflated, Base points into this buffer. Moving the job keeps that pointer good; a copy
    // would still point into the original's buffer.
    std::vector<std::uint8_t> Inflated;
    Target To;
};

// Unpacks one PackBits row; false when it overruns its row or stops short of it.
bool unpackRow(const std::uint8_t* s, std::int64_t n, std::uint8_t* out, int outLength) {
    int o = 0;
    std::int64_t i = 0;
    while (i < n) {
        // The header byte is signed. 0 to 127 copies the next h + 1 bytes, -1 to -127 repeats the
        // next byte 1 - h times, and -128 does nothing. So FE AA becomes AA AA AA, and 02 01 02 03
        // becomes 01 02 03.
        const int h = std::int8_t(s[i++]);
        if (h >= 0) {
            const int count = h + 1;
            if (i + count > n || o + count > outLength) return false;
            std::memcpy(out + o, s + i, std::size_t(count));
            i += count;
            o += count;
        } else if (h != -128) {
            const int count = 1 - h;
            if (i >= n || o + count > outLength) return false;
            std::memset(out + o, s[i++], std::size_t(count));
            o += count;
        }
    }
    // A short row is an error too, as the rest of it would hold bytes that were never decoded.
    return o == outLength;
}

// Converts one decoded row to 8 bits and writes it where the job's target says. scratch must hold
// Width bytes; depth 8 needs no conversion and leaves it untouched.
void storeRow(const Job& j, int y, const std::uint8_t* row, std::uint8_t* scratch) {
    const int w = j.Width;
    const std::uint8_t* v = row;
    if (j.Depth == 16) {
        for (int x = 0; x < w; ++x) {
            const unsigned s = (unsigned(row[2 * x]) << 8) | row[2 * x + 1];
            // Scales with rounding instead of dropping the low byte: 65535 gives 255 and 32768
            // gives 128. The largest sum, 65535 * 255 + 32767, fits 32 bits.
            scratch[x] = std::uint8_t((s * 255u + 32767u) / 65535u);
        }
        v = scratch;
    } else if (j.Depth == 32) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t bits = (std::uint32_t(row[4 * x]) << 24) | (std::uint32_t(row[4 * x + 1]) << 16) |
                                       (std::uint32_t(row[4 * x + 2]) << 8) | row[4 * x + 3];
            float f;
            // Copying the bits is the defined way to read them as a float.
            std::memcpy(&f, &bits, 4);
            scratch[x] = linearToByte(f, j.Colour);
        }
        v = scratch;
    } else if (j.Depth == 1) {
        // A set bit is black. The leftmost pixel is the highest bit: pixel 10 is in byte 1 under
        // the mask 0x20.
        for (int x = 0; x < w; ++x) scratch[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        v = scratch;
    }
    std::uint8_t* d = j.To.Bitmap->ScanLine(y) + j.To.Offset;
    if (j.To.Spread) {
        for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = v[x];
    } else if (j.To.Step == 1) {
        // An unpacked row may already lie in its target, and memcpy must not be given the same
        // range twice.
        if (d != v) std::memcpy(d, v, std::size_t(w));
    } else {
        const int step = j.To.Step;
        for (int x = 0; x < w; ++x, d += step) *d = v[x];
    }
}

// Inflates a zip channel whole: it must give exactly the channel's bytes.
void inflateJob(Job& j, const std::uint8_t* src, std::int64_t n, bool predicted) {
    const int rb = rowBytesFor(j.Width, j.Depth);
    const std::int64_t total = std::int64_t(rb) * j.Height;
    // Sized from the picture, not from anything the stream says; prepareLayerJob has already
    // checked that the compressed bytes could yield this much.
    j.Inflated.resize(std::size_t(total));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) failWith(QStringLiteral("cannot inflate a channel"));
    std::int64_t in = 0, out = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_in = const_cast<Bytef*>(src + in);
        // zlib counts in 32 bits, so longer input and output are handed over in pieces of at most
        // 1 GB, with the positions kept here.
        z.avail_in = uInt(std::min<std::int64_t>(n - in, 1 << 30));
        z.next_out = j.Inflated.data() + out;
        z.avail_out = uInt(std::min<std::int64_t>(total - out, 1 << 30));
        const uInt inBefore = z.avail_in, outBefore = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        in += inBefore - z.avail_in;
        out += outBefore - z.avail_out;
        // A call that neither reads nor writes would repeat for good; this turns it into an error
        // and ends the loop.
        if (rc == Z_OK && inBefore == z.avail_in && outBefore == z.avail_out) rc = Z_BUF_ERROR;
    }
    inflateEnd(&z);
    // The stream must end exactly at the last byte of the channel. Too little data, too much, or a
    // stream without its end are all refused, after zlib's state has been released.
    if (rc != Z_STREAM_END || out != total) failWith(QStringLiteral("a zip-compressed channel is damaged"));
    if (predicted) {
        std::uint8_t* p = j.Inflated.data();
        for (int y = 0; y < j.Height; ++y, p += rb) {
            if (j.Depth == 8) {
                // Each byte holds the difference from its left neighbour, modulo 256: 10, 5, 255
                // becomes 10, 15, 14. The sum restarts with each row.
                for (int x = 1; x < rb; ++x) p[x] = std::uint8_t(p[x] + p[x - 1]);
            } else if (j.Depth == 16) {
                unsigned prev = (unsigned(p[0]) << 8) | p[1];
                for (int x = 1; x < j.Width; ++x) {
                    // At depth 16 the differences are between whole big-endian values, so the
                    // carry from the low byte has to reach the high one. Writing back big-endian
                    // lets storeRow treat the row like a raw one.
                    const unsigned v = (((unsigned(p[2 * x]) << 8) | p[2 * x + 1]) + prev) & 0xFFFF;
                    p[2 * x] = std::uint8_t(v >> 8);
                    p[2 * x + 1] = std::uint8_t(v);
                    prev = v;
                }
            } else if (j.Depth == 32) {
                // Bytes of the row are deltas, and the floats' bytes are split into four planes.
                for (int x = 1; x < rb; ++x) p[x] = std::uint8_t(p[x] + p[x - 1]);
                // A copy is needed because the planes are interleaved back into the same row. In a
                // row of 3 pixels, the four bytes of pixel 1 are at 1, 4, 7 and 10.
                std::vector<std::uint8_t> row(p, p + rb);
                for (int x = 0; x < j.Width; ++x)
                    for (int b = 0; b < 4; ++b) p[4 * x + b] = row[std::size_t(b) * j.Width + x];
            } else {
                failWith(QStringLiteral("a predicted 1-bit channel"));
            }
        }
    }
    // From here on the job looks like a raw channel with evenly spaced rows, so the row decoder
    // needs no zip case.
    j.Base = j.Inflated.data();
    j.Compression = 0;
    j.RowStart.resize(std::size_t(j.Height) + 1);
    for (int y = 0; y <= j.Height; ++y) j.RowStart[std::size_t(y)] = std::int64_t(y) * rb;
}

// Sets up a layer channel (compression field first, then its rows) without decoding it.
// Checks that the bytes can hold the rows before anything is allocated.
void prepareLayerJob(Job& j, const Channel& ch, bool wide) {
    // A channel without area gets Height 0, which tells the caller to drop the job; its bytes are
    // not looked at, not even for a compression field.
    j.RowStart.clear();
    if (j.Width == 0 || j.Height == 0) { j.Height = 0; return; }
    Cursor c(ch.Data, ch.Length, "a layer channel");
    const int compression = c.U16();
    const int rb = rowBytesFor(j.Width, j.Depth);
    const std::int64_t n = c.Left();
    if (compression == 0) {
        if (std::int64_t(rb) * j.Height > n) failWith(QStringLiteral("a layer channel runs past its data"));
        j.Base = c.Here();
        j.RowStart.resize(std::size_t(j.Height) + 1);
        for (int y = 0; y <= j.Height; ++y) j.RowStart[std::size_t(y)] = std::int64_t(y) * rb;
    } else if (compression == 1) {
        const int countSize = wide ? 4 : 2;
        // Each row needs its entry in the count table and at least its shortest packed form. This
        // comes before RowStart is sized from the height.
        if (std::int64_t(j.Height) * (countSize + minPackedRow(rb)) > n)
            failWith(QStringLiteral("a layer channel runs past its data"));
        // Taking the table moves c to the first packed row, so Base must be set after this line.
        Cursor counts = c.Sub(std::int64_t(j.Height) * countSize, "a layer channel");
        j.Base = c.Here();
        j.RowStart.resize(std::size_t(j.Height) + 1);
        std::int64_t at = 0;
        for (int y = 0; y < j.Height; ++y) {
            j.RowStart[std::size_t(y)] = at;
            at += wide ? std::int64_t(counts.U32()) : std::int64_t(counts.U16());
        }
        j.RowStart[std::size_t(j.Height)] = at;
        // The counts cannot be negative, so checking the final sum puts every row between its
        // start and end inside the data.
        if (at > c.Left()) failWith(QStringLiteral("a layer channel's rows run past its data"));
    } else if (compression == 2 || compression == 3) {
        // Deflate packs at most about 1032 to 1.
        if (std::int64_t(rb) * j.Height > n * 1032 + 64) failWith(QStringLiteral("a layer channel runs past its data"));
        j.Compression = compression;
        j.Base = c.Here();
        // Not row positions yet: entry 1 carries the compressed length, which runJobs passes on to
        // inflateJob.
        j.RowStart = {0, n};
        return;
    } else {
        failWith(QStringLiteral("unknown compression %1").arg(compression));
    }
    j.Compression = compression;
}

// Decodes every job, rows shared over the thread pool. Consecutive jobs of one group (the
// channels of one picture) go row by row together, so a row of the picture is filled while
// it is in the cache. A job's zip data is inflated first.
void runJobs(std::vector<Job>& jobs) {
    // Zip channels are inflated one after another on the calling thread, and their buffers stay
    // until the jobs are destroyed. Only the row work below is shared out.
    for (Job& j : jobs)
        if (j.Compression == 2 || j.Compression == 3) inflateJob(j, j.Base, j.RowStart[1], j.Compression == 3);
    // A unit of parallel work: rows Y0 up to but not including Y1 of the jobs First up to but not
    // including Last.
    struct Band { std::size_t First, Last; int Y0, Y1; };
    std::vector<Band> bands;
    for (std::size_t k = 0; k < jobs.size();) {
        std::size_t end = k + 1;
        // Width and height are compared too, because the band below applies one range of rows to
        // all its jobs.
        while (end < jobs.size() && jobs[end].Group == jobs[k].Group && jobs[end].Height == jobs[k].Height &&
               jobs[end].Width == jobs[k].Width)
            ++end;
        const Job& j = jobs[k];
        if (j.Height > 0 && j.Width > 0) {
            const std::int64_t rb = std::max(1, rowBytesFor(j.Width, j.Depth)) * std::int64_t(end - k);
            // Aims at about 256 KB of unpacked data a band, with at least one row. Three 8-bit
            // channels 1000 wide make 3000 bytes a row, hence 87 rows.
            const int rows = int(std::clamp<std::int64_t>(262144 / rb, 1, j.Height));
            for (int y = 0; y < j.Height; y += rows) bands.push_back({k, end, y, std::min(j.Height, y + rows)});
        }
        k = end;
    }
    std::atomic<bool> failed{false};
    // Guards message. The first failure sets the flag and the text; later ones leave both alone,
    // and the other threads stop at their next band.
    std::mutex mutex;
    QString message;
    TIEParallel::ForRows(int(bands.size()), int(bands.size()), [&](int first, int last, int) {
        // No exception may leave a worker, so trouble is noted here and raised again on the
        // calling thread after the loop.
        try {
            // These buffers belong to one call, so threads do not share them, and they are reused
            // from row to row.
            std::vector<std::uint8_t> row, scratch;
            for (int b = first; b < last && !failed.load(std::memory_order_relaxed); ++b) {
                const Band& band = bands[std::size_t(b)];
                for (int y = band.Y0; y < band.Y1; ++y) {
                    for (std::size_t k = band.First; k < band.Last; ++k) {
                        const Job& j = jobs[k];
                        const int rb = rowBytesFor(j.Width, j.Depth);
                        row.resize(std::size_t(rb));
                        scratch.resize(std::size_t(j.Width));
                        const std::uint8_t* src = j.Base + j.RowStart[std::size_t(y)];
                        const std::int64_t n = j.RowStart[std::size_t(y) + 1] - j.RowStart[std::size_t(y)];
                        const std::uint8_t* decoded = src;
                        if (j.Compression == 1) {
                            // A plain 8-bit row lands straight in its plane.
                            const bool direct = j.Depth == 8 && j.To.Step == 1 && !j.To.Spread;
                            std::uint8_t* out = direct ? j.To.Bitmap->ScanLine(y) + j.To.Offset : row.data();
                            if (!unpackRow(src, n, out, rb)) {
                                std::lock_guard lock(mutex);
                                if (!failed.exchange(true)) message = QStringLiteral("a compressed row does not fill its row");
                                return;
                            }
                            decoded = out;
                        }
                        storeRow(j, y, decoded, scratch.data());
                    }
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failed.exchange(true)) message = QStringLiteral("out of memory");
        }
    });
    if (failed) failWith(message);
}

// The channels of the merged image, each set up as a job whose target is filled in later.
std::vector<Job> mergedJobs(const Document& doc, int channelsWanted) {
    // Sets up the first channelsWanted channels but checks the length of all of them. Asking for 0
    // is therefore a pure check that the image is not cut off, which readLayersFrom uses.
    const TIEPsdInfo& info = doc.Info;
    const bool wide = info.Version == 2;
    Cursor c(doc.ImageData, doc.ImageLength, "the merged image");
    const int compression = c.U16();
    const int w = info.Width, h = info.Height, rb = rowBytesFor(w, info.Depth);
    const int channels = info.Channels;
    std::vector<Job> jobs(static_cast<std::size_t>(channelsWanted));
    for (Job& j : jobs) {
        j.Width = w;
        j.Height = h;
        j.Depth = info.Depth;
        j.RowStart.resize(std::size_t(h) + 1);
    }
    if (compression == 0) {
        if (std::int64_t(rb) * h * channels > c.Left()) failWith(QStringLiteral("cut off in the merged image"));
        for (int k = 0; k < channelsWanted; ++k) {
            Job& j = jobs[std::size_t(k)];
            // Raw channels are stored one whole plane after another, so channel k starts after k
            // planes.
            j.Base = c.Here() + std::int64_t(rb) * h * k;
            for (int y = 0; y <= h; ++y) j.RowStart[std::size_t(y)] = std::int64_t(y) * rb;
        }
    } else if (compression == 1) {
        const int countSize = wide ? 4 : 2;
        const std::int64_t rows = std::int64_t(h) * channels;
        if (rows * (countSize + minPackedRow(rb)) > c.Left()) failWith(QStringLiteral("cut off in the merged image"));
        Cursor counts = c.Sub(rows * countSize, "the merged image");
        const std::uint8_t* base = c.Here();
        std::int64_t at = 0;
        // The loop covers channels nobody wants as well: their counts must be read to keep the
        // table in step and to make the final check cover the whole image.
        for (int k = 0; k < channels; ++k) {
            for (int y = 0; y < h; ++y) {
                const std::int64_t n = wide ? std::int64_t(counts.U32()) : std::int64_t(counts.U16());
                if (k < channelsWanted) jobs[std::size_t(k)].RowStart[std::size_t(y)] = at;
                at += n;
            }
            if (k < channelsWanted) {
                // The end of the last row completes the table. All channels share one base, and
                // their row starts count from there.
                jobs[std::size_t(k)].RowStart[std::size_t(h)] = at;
                jobs[std::size_t(k)].Base = base;
            }
        }
        if (at > c.Left()) failWith(QStringLiteral("cut off in the merged image"));
    } else {
        failWith(QStringLiteral("the merged image uses compression %1, which is not supported").arg(compression));
    }
    for (Job& j : jobs) j.Compression = compression;
    return jobs;
}

// The merged image as a bitmap. Colour modes other than RGB and grey are converted.
TIEBitmap readMergedBitmap(const Document& doc, bool greyStaysGrey) {
    const TIEPsdInfo& info = doc.Info;
    const int mode = info.ColorMode;
    // How many colour channels the mode stores. Anything beyond them can be transparency or is
    // ignored.
    int colour = 0;
    switch (mode) {
    case 0: case 1: case 2: case 8: colour = 1; break;
    case 3: case 9: colour = 3; break;
    case 4: colour = 4; break;
    case 7: failWith(QStringLiteral("multichannel Photoshop files cannot be read; convert the file to RGB"));
    default: failWith(QStringLiteral("colour mode %1 is not supported").arg(mode));
    }
    if (info.Depth == 32 && mode != 1 && mode != 3)
        failWith(QStringLiteral("32-bit files are read in RGB or grey only"));
    if (info.Channels < colour) failWith(QStringLiteral("too few channels (%1)").arg(info.Channels));
    // An extra channel is transparency only if the layer count was negative; otherwise it is some
    // other channel and must not affect the picture. Bitmap and indexed files get none.
    const bool alpha = info.MergedAlpha && info.Channels > colour && mode != 0 && mode != 2;
    const int wanted = colour + (alpha ? 1 : 0);
    std::vector<Job> jobs = mergedJobs(doc, wanted);
    const int w = info.Width, h = info.Height;

    TIEBitmap out;
    // Grey stays an 8-bit picture only if the caller wants that and there is no alpha; otherwise
    // each value is spread over three bytes. Indexed, CMYK and Lab are neither direct nor spread.
    const bool direct = mode == 3 || ((mode == 1 || mode == 8 || mode == 0) && (greyStaysGrey && !alpha));
    const bool greyToRgb = (mode == 1 || mode == 8 || mode == 0) && !direct;
    if (!out.Allocate(w, h, direct && mode != 3 ? ie8g : ie24RGB)) failWith(QStringLiteral("not enough memory"));
    TIEBitmap* a = alpha ? out.AlphaChannel() : nullptr;
    if (alpha && !a) failWith(QStringLiteral("not enough memory"));
    std::vector<TIEBitmap> planes;
    if (direct || greyToRgb) {
        for (int k = 0; k < colour; ++k) {
            Target& t = jobs[std::size_t(k)].To;
            t.Bitmap = &out;
            t.Offset = mode == 3 ? 2 - k : 0;
            t.Step = mode == 3 ? 3 : 1;
            t.Spread = greyToRgb;
        }
    } else {
        // These modes need all channels of a pixel before its colour is known, so the channels go
        // to planes of their own and are combined after decoding.
        planes.resize(std::size_t(colour));
        for (int k = 0; k < colour; ++k) {
            if (!planes[std::size_t(k)].Allocate(w, h, ie8g)) failWith(QStringLiteral("not enough memory"));
            jobs[std::size_t(k)].To.Bitmap = &planes[std::size_t(k)];
        }
    }
    if (alpha) {
        Job& j = jobs[std::size_t(colour)];
        j.To.Bitmap = a;
        // Keeps 32-bit transparency off the screen curve meant for colours.
        j.Colour = false;
    }
    runJobs(jobs);

    if (mode == 2) {
        const auto* pal = reinterpret_cast<const std::uint8_t*>(doc.Palette.constData());
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = planes[0].ScanLine(y);
            std::uint8_t* d = out.ScanLine(y);
            for (int x = 0; x < w; ++x, d += 3) {
                // The palette holds all reds, then all greens, then all blues, while the row is
                // written blue first.
                d[0] = pal[512 + s[x]];
                d[1] = pal[256 + s[x]];
                d[2] = pal[s[x]];
            }
        }
    } else if (mode == 4) {
        // Stored as 255 minus the ink.
        for (int y = 0; y < h; ++y) {
            const std::uint8_t *cc = planes[0].ScanLine(y), *m = planes[1].ScanLine(y), *yy = planes[2].ScanLine(y),
                               *k = planes[3].ScanLine(y);
            std::uint8_t* d = out.ScanLine(y);
            for (int x = 0; x < w; ++x, d += 3) {
                // Both factors are light left over after the ink, so multiplying them gives the
                // visible part, rounded: 100 under a black value of 128 gives (12800 + 127) / 255
                // = 50.
                d[0] = std::uint8_t((yy[x] * k[x] + 127) / 255);
                d[1] = std::uint8_t((m[x] * k[x] + 127) / 255);
                d[2] = std::uint8_t((cc[x] * k[x] + 127) / 255);
            }
        }
    } else if (mode == 9) {
        // CIE Lab (D50) to sRGB.
        auto finv = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
        auto encode = [](double v) {
            v = std::clamp(v, 0.0, 1.0);
            v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            return std::uint8_t(std::lround(v * 255.0));
        };
        for (int y = 0; y < h; ++y) {
            const std::uint8_t *L = planes[0].ScanLine(y), *A = planes[1].ScanLine(y), *B = planes[2].ScanLine(y);
            std::uint8_t* d = out.ScanLine(y);
            for (int x = 0; x < w; ++x, d += 3) {
                // Lightness 0 to 255 stands for 0 to 100, and the two colour axes are centred on
                // 128. Bytes 255, 128, 128 give fx = fy = fz = 1, the D50 white point, which the
                // matrix turns into 1, 1, 1 and so into white.
                const double l = L[x] * 100.0 / 255.0, aa = A[x] - 128.0, bb = B[x] - 128.0;
                const double fy = (l + 16.0) / 116.0, fx = fy + aa / 500.0, fz = fy - bb / 200.0;
                const double X = 0.96422 * finv(fx), Y = finv(fy), Z = 0.82521 * finv(fz);
                d[2] = encode(3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z);
                d[1] = encode(-0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z);
                d[0] = encode(0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z);
            }
        }
    }
    return out;
}

// Serves the layer reader, which is entered for grey (1) and RGB (3) alone.
int colourChannelsOf(int mode) { return mode == 3 ? 3 : 1; }

// The layer's mask has a channel of its own in the file.
bool maskDataOf(const Record& r) {
    return r.HasMask && std::any_of(r.Channels.begin(), r.Channels.end(), [](const Channel& c) { return c.Id == -2; });
}

// A group of the layer tree; children are listed top first, as the walk meets them.
struct GroupNode {
    struct Child {
        bool IsGroup;
        int Index;  // a node of the tree, or the layer's place in the top-first list of pixel layers
    };
    // Index into Document::Records. Node 0, the whole file, has no record and keeps -1.
    int Record = -1;
    std::vector<Child> Children;
};

// Groups whose pixels would come out wrong with their opacity and visibility passed down to
// their layers are composed into a picture of their own, which goes onto what is below with
// the group's opacity and blend mode, as the file's merged image was made. Pass-through
// groups, and groups where passing down gives the same picture (a normal group at full
// opacity over normal layers, or one holding a single normal layer), keep their layers.
// Hidden layers inside a composed group follow it as hidden layers of their own.
class GroupComposer {
public:
    // Keeps references to all four arguments, so they must outlive the composer, and decides at
    // once which groups are composed.
    GroupComposer(const Document& doc, const std::vector<GroupNode>& tree, const std::vector<std::size_t>& kept,
                  std::vector<TIEPsdLayer>& layers)
        : m_doc(doc), m_tree(tree), m_kept(kept), m_layers(layers) {
        m_composed.assign(tree.size(), false);
        // Runs from the last node to the first because a group's answer depends on the groups
        // inside it, and those have higher indices than their parent. Node 0 is left out: it is no
        // group and has no record.
        for (std::size_t g = tree.size(); g-- > 1;) m_composed[g] = needsComposing(int(g));
    }

    bool Any() const { return std::find(m_composed.begin(), m_composed.end(), true) != m_composed.end(); }

    // Pixels the composed groups' pictures need, or -1 when a group cannot have one.
    std::int64_t PixelsNeeded() const {
        // Nested composed groups count on their own, since each gets a picture besides its
        // parent's. Groups with nothing to show add nothing.
        std::int64_t sum = 0;
        for (std::size_t g = 1; g < m_tree.size(); ++g) {
            if (!m_composed[g]) continue;
            const Bounds b = boundsOf(int(g));
            if (b.Empty()) continue;
            const std::int64_t w = b.Right - b.Left, h = b.Bottom - b.Top;
            if (w > TIEBitmap::MaxSide || h > TIEBitmap::MaxSide || w * h > TIEBitmap::MaxPixels) return -1;
            sum += w * h;
        }
        return sum;
    }

    // Call this once, after PixelsNeeded has been accepted: it moves bitmaps out of the layers
    // given to the constructor.
    std::vector<TIEPsdLayer> Layers() {
        std::vector<TIEPsdLayer> out;
        emitLayers(0, out);
        return out;
    }

private:
    // A rectangle in document coordinates, with Right and Bottom just outside it.
    struct Bounds {
        std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
        bool Empty() const { return Right <= Left || Bottom <= Top; }
    };

    // Places in m_kept run top first while m_layers runs bottom first: of five layers, place 0 is
    // the top one and lies at m_layers[4].
    const Record& recordOfLayer(int i) const { return m_doc.Records[m_kept[std::size_t(i)]]; }
    // Not for node 0, whose record index is -1.
    const Record& recordOfGroup(int g) const { return m_doc.Records[std::size_t(m_tree[std::size_t(g)].Record)]; }
    // The view's layer of pixel layer i (top-first place i).
    TIEPsdLayer& layerOf(int i) { return m_layers[m_kept.size() - 1 - std::size_t(i)]; }
    static bool shown(const Record& r) { return (r.Flags & 2) == 0; }
    static bool hasPixels(const Record& r) { return r.Width() > 0 && r.Height() > 0; }
    // The mode can stand in the group's record or in its section data; either one is enough.
    bool passThrough(int g) const {
        const Record& r = recordOfGroup(g);
        return r.BlendKey == "pass" || r.SectionKey == "pass";
    }

    // The pictures that make up a group's own: its shown layers with pixels, and its shown
    // groups (one picture each when composed, else what they hold); each with its blend.
    void units(int g, std::vector<TIERenderOperation>& ops) const {
        for (const GroupNode::Child& c : m_tree[std::size_t(g)].Children) {
            if (!c.IsGroup) {
                const Record& r = recordOfLayer(c.Index);
                if (shown(r) && hasPixels(r)) ops.push_back(TIEPsdFile::OperationForKey(r.BlendKey));
            } else if (shown(recordOfGroup(c.Index))) {
                // A composed group counts as one picture with its own blend, an uncomposed one as
                // all the pictures inside it. This needs the inner decisions to be made already.
                if (m_composed[std::size_t(c.Index)])
                    ops.push_back(TIEPsdFile::OperationForKey(recordOfGroup(c.Index).BlendKey));
                else
                    units(c.Index, ops);
            }
        }
    }

    bool needsComposing(int g) const {
        if (passThrough(g)) return false;
        const Record& r = recordOfGroup(g);
        std::vector<TIERenderOperation> ops;
        units(g, ops);
        const bool allNormal = std::all_of(ops.begin(), ops.end(), [](TIERenderOperation op) { return op == ielNormal; });
        const bool groupNormal = TIEPsdFile::OperationForKey(r.BlendKey) == ielNormal;
        // Opacity 128 over two overlapping normal layers has to be composed: passed down, it would
        // let the lower layer show through the upper one. With a single normal layer both ways
        // multiply to the same result. Any blend other than normal, inside or on the group, also
        // forces composing.
        return !(groupNormal && allNormal && (r.Opacity == 255 || ops.size() <= 1));
    }

    Bounds boundsOf(int g) const {
        Bounds b;
        bool any = false;
        for (const GroupNode::Child& c : m_tree[std::size_t(g)].Children) {
            Bounds cb;
            if (!c.IsGroup) {
                const Record& r = recordOfLayer(c.Index);
                if (!shown(r) || !hasPixels(r)) continue;
                cb = {r.Left, r.Top, r.Right, r.Bottom};
            } else {
                if (!shown(recordOfGroup(c.Index))) continue;
                cb = boundsOf(c.Index);
                if (cb.Empty()) continue;
            }
            // The first rectangle replaces the zero one, which would otherwise stretch the result
            // to the document's origin.
            if (!any) b = cb;
            b = {std::min(b.Left, cb.Left), std::min(b.Top, cb.Top), std::max(b.Right, cb.Right), std::max(b.Bottom, cb.Bottom)};
            any = true;
        }
        return b;
    }

    // Draws what group g holds into picture (covering bounds), each picture with the
    // opacity of the groups passed through on the way times its own.
    void drawInto(int g, double opacity, TIEBitmap& picture, const Bounds& bounds) {
        // Children are listed top first, so they are drawn in reverse, lowest picture first.
        const auto& children = m_tree[std::size_t(g)].Children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!it->IsGroup) {
                const Record& r = recordOfLayer(it->Index);
                if (!shown(r) || !hasPixels(r)) continue;
                const TIEBitmap& b = layerOf(it->Index).Bitmap;
                const TRect dr(int(r.Left - bounds.Left), int(r.Top - bounds.Top), int(r.Right - bounds.Left),
                               int(r.Bottom - bounds.Top));
                // Uses the opacity from the record, not the layer's Opacity field, which already
                // includes the groups around it; theirs is applied when the finished picture is
                // drawn or listed. Masks are already in the bitmap's alpha by now.
                b.RenderToTIEBitmap(picture, dr, TRect(0, 0, b.Width(), b.Height()), true, 255,
                                    opacity * r.Opacity / 255.0, rfNone, TIEPsdFile::OperationForKey(r.BlendKey));
                continue;
            }
            const Record& r = recordOfGroup(it->Index);
            if (!shown(r)) continue;
            if (!m_composed[std::size_t(it->Index)]) {
                // An uncomposed group draws straight into the same picture; its opacity just
                // multiplies on: a group at 128 holding a layer at 128 draws that layer at about
                // 0.25.
                drawInto(it->Index, opacity * r.Opacity / 255.0, picture, bounds);
                continue;
            }
            Bounds own;
            // A nested composed group is finished on its own first and then drawn as a single
            // picture with its own blend and opacity.
            TIEBitmap inner = compose(it->Index, own);
            if (inner.IsEmpty()) continue;
            const TRect dr(int(own.Left - bounds.Left), int(own.Top - bounds.Top), int(own.Right - bounds.Left),
                           int(own.Bottom - bounds.Top));
            inner.RenderToTIEBitmap(picture, dr, TRect(0, 0, inner.Width(), inner.Height()), true, 255,
                                    opacity * r.Opacity / 255.0, rfNone, TIEPsdFile::OperationForKey(r.BlendKey));
        }
    }

    // Gives the group's contents on a transparent ground and their place in bounds, or an empty
    // bitmap if nothing in the group is shown. The group's own opacity and blend are left to the
    // caller.
    TIEBitmap compose(int g, Bounds& bounds) {
        bounds = boundsOf(g);
        TIEBitmap picture;
        if (bounds.Empty()) return picture;
        if (!picture.Allocate(int(bounds.Right - bounds.Left), int(bounds.Bottom - bounds.Top), ie24RGB) ||
            !picture.AlphaChannel())
            failWith(QStringLiteral("not enough memory"));
        // The picture must start fully transparent, as the first layers are blended onto it.
        picture.AlphaFill(0);
        drawInto(g, 1.0, picture, bounds);
        return picture;
    }

    // The layers inside a composed group that its picture does not show (hidden ones, and
    // empty ones that keep their place), bottom first, as they would read on their own.
    void hiddenInside(int g, std::vector<TIEPsdLayer>& out) {
        const auto& children = m_tree[std::size_t(g)].Children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!it->IsGroup) {
                const Record& r = recordOfLayer(it->Index);
                // Only layers missing from the picture are handed out; a shown one would otherwise
                // appear twice.
                if (!shown(r) || !hasPixels(r)) out.push_back(std::move(layerOf(it->Index)));
                continue;
            }
            if (!shown(recordOfGroup(it->Index))) {
                // Inside a hidden group even layers that are not hidden themselves are missing
                // from the picture, so all of them are handed out.
                emitAll(it->Index, out);
            } else {
                hiddenInside(it->Index, out);
            }
        }
    }

    // Every layer a group holds, as today (a hidden group's layers are all hidden).
    void emitAll(int g, std::vector<TIEPsdLayer>& out) {
        const auto& children = m_tree[std::size_t(g)].Children;
        // The reverse walk gives the bottom-first order that callers expect.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (it->IsGroup) emitAll(it->Index, out);
            else out.push_back(std::move(layerOf(it->Index)));
        }
    }

    void emitLayers(int g, std::vector<TIEPsdLayer>& out) {
        const auto& children = m_tree[std::size_t(g)].Children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!it->IsGroup) {
                // Layers outside composed groups keep the opacity and visibility already passed
                // down to them by readLayerBitmaps.
                out.push_back(std::move(layerOf(it->Index)));
                continue;
            }
            if (!m_composed[std::size_t(it->Index)]) {
                emitLayers(it->Index, out);
                continue;
            }
            const Record& r = recordOfGroup(it->Index);
            TIEPsdLayer l;
            Bounds b;
            l.Bitmap = compose(it->Index, b);
            // A composed group with nothing to show still keeps its place, as one transparent
            // pixel at the corner its record gives.
            if (l.Bitmap.IsEmpty()) {
                if (!l.Bitmap.Allocate(1, 1, ie24RGB)) failWith(QStringLiteral("not enough memory"));
                l.Bitmap.AlphaFill(0);
                b = {r.Left, r.Top, r.Left + 1, r.Top + 1};
            }
            l.X = int(b.Left);
            l.Y = int(b.Top);
            // The opacity and visibility of the groups around it, as a layer of theirs would have.
            l.Opacity = opacityAbove(it->Index) * r.Opacity / 255.0;
            // Hidden groups are composed as well and only marked invisible, so switching them on
            // shows the right picture.
            l.Visible = visibleAbove(it->Index) && shown(r);
            l.Name = r.Name;
            l.BlendKey = r.BlendKey;
            l.Operation = TIEPsdFile::OperationForKey(r.BlendKey);
            out.push_back(std::move(l));
            // Comes after the picture in the list, so the hidden layers lie directly above it.
            hiddenInside(it->Index, out);
        }
    }

    // Searches the whole tree, as nodes do not store their parent. Groups at the top level get 0,
    // which ends the walks below.
    int parentOf(int g) const {
        for (std::size_t p = 0; p < m_tree.size(); ++p)
            for (const GroupNode::Child& c : m_tree[p].Children)
                if (c.IsGroup && c.Index == g) return int(p);
        return 0;
    }
    double opacityAbove(int g) const {
        double o = 1.0;
        // Stops at node 0, which has no record to read an opacity from.
        for (int p = parentOf(g); p != 0; p = parentOf(p)) o *= recordOfGroup(p).Opacity / 255.0;
        return o;
    }
    bool visibleAbove(int g) const {
        for (int p = parentOf(g); p != 0; p = parentOf(p))
            if (!shown(recordOfGroup(p))) return false;
        return true;
    }

    const Document& m_doc;
    const std::vector<GroupNode>& m_tree;
    const std::vector<std::size_t>& m_kept;
    std::vector<TIEPsdLayer>& m_layers;
    // One entry per node: true when the group becomes a picture of its own.
    std::vector<bool> m_composed;
};

// Takes the layers by value because composing moves bitmaps out of them. If nothing needs
// composing, or the budget does not allow it, they come back as they were.
std::vector<TIEPsdLayer> composeGroups(const Document& doc, const std::vector<GroupNode>& tree,
                                       const std::vector<std::size_t>& kept, std::int64_t pixelsRead,
                                       std::vector<TIEPsdLayer> layers) {
    GroupComposer composer(doc, tree, kept, layers);
    if (!composer.Any()) return layers;
    // Groups too large to compose within the budget keep their layers, as passed down.
    const std::int64_t needed = composer.PixelsNeeded();
    // pixelsRead already holds the layers and masks, so the composed pictures share one limit with
    // them. The check comes before any layer is moved, so falling back is still possible.
    if (needed < 0 || pixelsRead + needed > TIEPsdFile::MaxTotalPixels) return layers;
    return composer.Layers();
}

// Works in stages: resolve groups, check count and budget, prepare channel jobs, allocate bitmaps,
// decode, apply masks, compose groups. Each check stands before the memory it protects. Expects
// grey or RGB files with a depth other than 1.
std::vector<TIEPsdLayer> readLayerBitmaps(const Document& doc) {
    const TIEPsdInfo& info = doc.Info;
    const bool wide = info.Version == 2;
    const int colour = colourChannelsOf(info.ColorMode);

    // Visibility and opacity of groups pass down to their layers: walk top first.
    struct Group { double opacity; bool visible; };
    // The first entry stands for the file itself and is never popped, so back() is valid even when
    // group markers do not match.
    std::vector<Group> groups{{1.0, true}};
    std::vector<std::size_t> kept;  // indices of pixel layers, top first
    std::vector<Group> state;
    // The same walk builds the tree of groups (node 0 is the whole file) for composing them.
    std::vector<GroupNode> tree(1);
    std::vector<int> open{0};
    // Records are stored bottom first, so the walk runs backwards. It then meets a group's own
    // record before its layers and the marker with Section 3 after them.
    for (std::size_t k = doc.Records.size(); k-- > 0;) {
        const Record& r = doc.Records[k];
        const bool visible = (r.Flags & 2) == 0;
        if (r.Section == 1 || r.Section == 2) {
            // The entry holds the product over all enclosing groups: a group at 128 inside another
            // at 128 passes down about 0.25. One hidden group hides everything in it.
            groups.push_back({groups.back().opacity * r.Opacity / 255.0, groups.back().visible && visible});
            GroupNode g;
            g.Record = int(k);
            tree.push_back(g);
            // Children are named by index, not by pointer, because the tree's storage can move as
            // it grows.
            tree[std::size_t(open.back())].Children.push_back(GroupNode::Child{true, int(tree.size()) - 1});
            open.push_back(int(tree.size()) - 1);
        } else if (r.Section == 3) {
            // A marker without an open group is ignored, so the entry for the whole file stays.
            if (groups.size() > 1) groups.pop_back();
            if (open.size() > 1) open.pop_back();
        } else {
            tree[std::size_t(open.back())].Children.push_back(GroupNode::Child{false, int(kept.size())});
            // kept and state grow together; the same index in both means the same layer.
            kept.push_back(k);
            state.push_back({groups.back().opacity * r.Opacity / 255.0, groups.back().visible && visible});
        }
    }

    if (kept.size() > std::size_t(TIEOraFile::MaxLayers))
        failWith(QStringLiteral("more than %1 layers (%2)").arg(TIEOraFile::MaxLayers).arg(kept.size()));

    // A layer with pixels has all its colour channels in the file (their bytes are checked
    // below); a layer whose pixels are missing is refused, not made up. Only a mask that
    // has its own channel takes memory. The budget holds before any pixel is allocated.
    std::int64_t total = 0;
    for (const std::size_t k : kept) {
        const Record& r = doc.Records[k];
        const std::int64_t area = std::int64_t(r.Width()) * r.Height();
        if (area > 0) {
            for (int c = 0; c < colour; ++c)
                if (std::none_of(r.Channels.begin(), r.Channels.end(), [c](const Channel& ch) { return ch.Id == c; }))
                    failWith(QStringLiteral("the pixels of layer \"%1\" are missing").arg(r.Name));
            if (area > TIEBitmap::MaxPixels)
                failWith(QStringLiteral("layer \"%1\" is too large (%2 x %3)").arg(r.Name).arg(r.Width()).arg(r.Height()));
        }
        // An empty layer counts as one pixel, which is what is allocated for it below.
        total += std::max<std::int64_t>(1, area);
        if (area > 0 && maskDataOf(r)) total += std::int64_t(r.MaskRight - r.MaskLeft) * (r.MaskBottom - r.MaskTop);
    }
    if (total > TIEPsdFile::MaxTotalPixels) failWith(QStringLiteral("the layers are too large together"));

    // From here on index i runs bottom first, while kept and state run top first, hence the
    // mirrored index kept.size() - 1 - i in the loops below.
    std::vector<TIEPsdLayer> layers(kept.size());
    std::vector<TIEBitmap> masks(kept.size());
    // First every channel is checked against its bytes, then the bitmaps are made.
    enum Plane { ColourPlane, AlphaPlane, MaskPlane };
    // A checked job waiting for its target: Layer and Kind tell which bitmap it goes to once the
    // bitmaps exist.
    struct Pending { Job J; std::size_t Layer; Plane Kind; int Channel; };
    std::vector<Pending> pending;
    // Five is the usual most for a layer: three colours, transparency and mask.
    pending.reserve(kept.size() * 5);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Record& r = doc.Records[kept[kept.size() - 1 - i]];
        const int w = r.Width(), h = r.Height();
        if (w == 0 || h == 0) continue;
        const bool maskOn = r.HasMask && (r.MaskFlags & 2) == 0;
        for (const Channel& ch : r.Channels) {
            Pending p{Job{}, i, ColourPlane, ch.Id};
            p.J.Depth = info.Depth;
            // Even group numbers are a layer's picture, odd ones its mask. The mask has its own
            // rectangle, so its rows cannot be decoded along with the others.
            p.J.Group = int(i) * 2;
            p.J.Width = w;
            p.J.Height = h;
            if (ch.Id == -1) {
                p.Kind = AlphaPlane;
                p.J.Colour = false;
            } else if (ch.Id == -2 && maskOn) {
                p.Kind = MaskPlane;
                p.J.Colour = false;
                p.J.Group = int(i) * 2 + 1;
                p.J.Width = int(r.MaskRight - r.MaskLeft);
                p.J.Height = int(r.MaskBottom - r.MaskTop);
            } else if (ch.Id < 0 || ch.Id >= colour) {
                continue;  // real masks, spot colours and the like
            }
            prepareLayerJob(p.J, ch, wide);
            // Channels without area, such as an empty mask rectangle, need no decoding and have no
            // bitmap to go to.
            if (p.J.Height > 0) pending.push_back(std::move(p));
        }
    }

    // The bitmaps are made (and their memory first touched) in parallel, one layer a task.
    std::atomic<bool> outOfMemory{false};
    const int layerCount = int(kept.size());
    TIEParallel::ForRows(layerCount, layerCount, [&](int first, int last, int) {
        for (int k = first; k < last; ++k) {
            const std::size_t i = std::size_t(k);
            const Record& r = doc.Records[kept[kept.size() - 1 - i]];
            const Group& g = state[kept.size() - 1 - i];
            TIEPsdLayer& l = layers[i];
            // As in runJobs, an exception must not leave the worker; here it becomes the flag that
            // is checked after the loop.
            try {
                l.X = int(r.Left);
                l.Y = int(r.Top);
                l.Opacity = g.opacity;
                l.Visible = g.visible;
                l.Name = r.Name;
                l.BlendKey = r.BlendKey;
                l.Operation = TIEPsdFile::OperationForKey(r.BlendKey);
                const int w = r.Width(), h = r.Height();
                if (w == 0 || h == 0) {
                    // An empty layer keeps its place as one transparent pixel.
                    if (!l.Bitmap.Allocate(1, 1, ie24RGB)) outOfMemory = true;
                    else l.Bitmap.AlphaFill(0);
                    continue;
                }
                const bool maskOn = r.HasMask && (r.MaskFlags & 2) == 0;
                // A layer with an active mask needs an alpha channel even if the file stores none,
                // because the mask is multiplied into it.
                const bool hasAlpha = maskOn || std::any_of(r.Channels.begin(), r.Channels.end(),
                                                            [](const Channel& c) { return c.Id == -1; });
                if (!l.Bitmap.Allocate(w, h, ie24RGB) || (hasAlpha && !l.Bitmap.AlphaChannel())) outOfMemory = true;
                // Without its channel, or without area, the mask's bitmap stays empty; the mask
                // step takes that as 0 inside the rectangle.
                if (maskOn && maskDataOf(r) && r.MaskRight > r.MaskLeft && r.MaskBottom > r.MaskTop &&
                    !masks[i].Allocate(int(r.MaskRight - r.MaskLeft), int(r.MaskBottom - r.MaskTop), ie8g))
                    outOfMemory = true;
            } catch (...) {
                outOfMemory = true;
            }
        }
    });
    // Has to come before the targets are set, as they point into these bitmaps.
    if (outOfMemory) failWith(QStringLiteral("not enough memory"));
    std::vector<Job> jobs;
    jobs.reserve(pending.size());
    for (Pending& p : pending) {
        // layers and masks are not resized between here and the end of decoding, so pointers to
        // their elements stay valid.
        TIEPsdLayer& l = layers[p.Layer];
        Target& t = p.J.To;
        if (p.Kind == ColourPlane) {
            t.Bitmap = &l.Bitmap;
            t.Offset = colour == 3 ? 2 - p.Channel : 0;
            t.Step = colour == 3 ? 3 : 1;
            // Grey layers come out as RGB with three equal values.
            t.Spread = colour == 1;
        } else if (p.Kind == AlphaPlane) {
            t.Bitmap = l.Bitmap.AlphaChannel();
        } else {
            t.Bitmap = &masks[p.Layer];
        }
        jobs.push_back(std::move(p.J));
    }
    runJobs(jobs);

    // Masks: outside its rectangle a mask has its default colour.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Record& r = doc.Records[kept[kept.size() - 1 - i]];
        // The same tests as in the loops above: a mask that is switched off, or a layer without
        // pixels, leaves the alpha as decoded.
        if (!r.HasMask || (r.MaskFlags & 2) != 0 || r.Width() == 0 || r.Height() == 0) continue;
        TIEBitmap* a = layers[i].Bitmap.AlphaChannel();
        if (!a) failWith(QStringLiteral("not enough memory"));
        const bool invert = (r.MaskFlags & 4) != 0;
        const TIEBitmap& m = masks[i];
        // A mask without its channel is clear (0) over its rectangle.
        const bool noData = m.IsEmpty();
        for (int y = 0; y < r.Height(); ++y) {
            std::uint8_t* d = a->ScanLine(y);
            // Both rectangles are in document coordinates. With the layer's top at 10 and the
            // mask's at 15, row 0 gives -5, which is outside the mask, and row 5 is its first row.
            const std::int64_t my = r.Top + y - r.MaskTop;
            const bool rowIn = my >= 0 && my < r.MaskBottom - r.MaskTop;
            const std::uint8_t* mrow = (!noData && rowIn) ? m.ScanLine(int(my)) : nullptr;
            for (int x = 0; x < r.Width(); ++x) {
                const std::int64_t mx = r.Left + x - r.MaskLeft;
                const bool in = rowIn && mx >= 0 && mx < r.MaskRight - r.MaskLeft;
                // Outside the rectangle the default applies, inside it the mask's value, or 0 when
                // the mask has no data. Inverting comes after the choice, so it affects the
                // default too.
                int v = !in ? r.MaskDefault : mrow ? mrow[mx] : 0;
                if (invert) v = 255 - v;
                // Scales the layer's own transparency by the mask, with rounding: 200 under a mask
                // value of 128 gives (25600 + 127) / 255 = 100.
                d[x] = std::uint8_t((d[x] * v + 127) / 255);
            }
        }
    }
    // Must come last: composing draws the layers with their masks already in the alpha.
    return composeGroups(doc, tree, kept, total, std::move(layers));
}

// Runs a read, turning every failure into a message.
template <typename Fn>
bool guarded(const QString& name, QString& error, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const PsdFailure& f) {
        // Passing both texts in one call fills the places in a single pass, so a %1 inside a file
        // name is not replaced in turn.
        error = QStringLiteral("Cannot read the Photoshop file %1: %2").arg(name, f.message);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Cannot read the Photoshop file %1: not enough memory").arg(name);
    } catch (...) {
        error = QStringLiteral("Cannot read the Photoshop file %1: it is damaged").arg(name);
    }
    return false;
}

// The file's bytes, mapped when the system allows it.
class FileBytes {
public:
    // Prepares the bytes for Data and Size. On failure error is set and the object must not be
    // used. Empty files are refused here, as nothing could be mapped.
    bool Open(const QString& path, QString& error) {
        m_file.setFileName(path);
        if (!QFileInfo(path).isFile()) { error = QStringLiteral("File not found: %1").arg(path); return false; }
        if (!m_file.open(QIODevice::ReadOnly)) { error = QStringLiteral("Cannot open file: %1").arg(path); return false; }
        m_size = m_file.size();
        if (m_size <= 0) { error = QStringLiteral("The file is empty: %1").arg(path); return false; }
        m_data = m_file.map(0, m_size);
        if (!m_data) {
            // If mapping fails the file is read whole; a size that differs from the one taken
            // above counts as a failed read.
            m_copy = m_file.readAll();
            if (m_copy.size() != m_size) { error = QStringLiteral("Cannot read file: %1").arg(path); return false; }
            m_data = reinterpret_cast<uchar*>(m_copy.data());
        }
        return true;
    }
    // Valid only as long as this object lives, in both cases.
    const std::uint8_t* Data() const { return m_data; }
    std::int64_t Size() const { return m_size; }

private:
    QFile m_file;
    QByteArray m_copy;
    uchar* m_data = nullptr;
    std::int64_t m_size = 0;
};

// Decodes into locals and hands them over at the end, so out and info stay as they were on
// failure. name is used in messages alone.
bool readMergedFrom(const std::uint8_t* data, std::int64_t size, const QString& name, TIEBitmap& out, TIEPsdInfo& info,
                    QString& error) {
    TIEBitmap bitmap;
    TIEPsdInfo found;
    if (!guarded(name, error, [&] {
            Document doc = parse(data, size);
            bitmap = readMergedBitmap(doc, true);
            found = doc.Info;
        }))
        return false;
    out = std::move(bitmap);
    info = found;
    return true;
}

// Like readMergedFrom, changes the outputs only on success. A successful read gives at least one
// layer, since a file without usable layers becomes a single background.
bool readLayersFrom(const std::uint8_t* data, std::int64_t size, const QString& name, TIEPsdInfo& info,
                    std::vector<TIEPsdLayer>& layers, QString& error) {
    std::vector<TIEPsdLayer> read;
    TIEPsdInfo found;
    if (!guarded(name, error, [&] {
            Document doc = parse(data, size);
            const int mode = doc.Info.ColorMode;
            // Other colour modes and 1-bit files are not read by layers and take the merged image
            // below.
            const bool layered = (mode == 1 || mode == 3) && doc.Info.Depth != 1;
            if (layered) read = readLayerBitmaps(doc);
            if (read.empty()) {
                read.clear();
                TIEPsdLayer l;
                // Passing false turns grey into RGB, so the background has the same format as the
                // layers read from a file.
                l.Bitmap = readMergedBitmap(doc, false);
                l.Name = QStringLiteral("Background");
                l.BlendKey = "norm";
                read.push_back(std::move(l));
            } else {
                // The merged image is not read, but a file cut off inside it is damaged.
                mergedJobs(doc, 0);
            }
            found = doc.Info;
        }))
        return false;
    layers = std::move(read);
    info = found;
    return true;
}

}  // namespace

// Counts the samples of the picture, not the channels of the file: CMYK with transparency stores
// five, but gives three colours and one alpha, so 4.
int TIEPsdInfo::SamplesPerPixel() const {
    const bool rgbOut = ColorMode == 2 || ColorMode == 3 || ColorMode == 4 || ColorMode == 9;
    const int stored = ColorMode == 4 ? 4 : ColorMode == 3 || ColorMode == 9 ? 3 : 1;
    // The same condition as in readMergedBitmap; the two have to change together.
    const bool alpha = MergedAlpha && Channels > stored && ColorMode != 0 && ColorMode != 2;
    return (rgbOut ? 3 : 1) + (alpha ? 1 : 0);
}

// Needs the first 6 bytes: the signature and the big-endian version, 1 for ordinary and 2 for
// large documents. The rest of the header is left to parse.
bool TIEPsdFile::IsPsd(const QByteArray& head) {
    return head.size() >= 6 && head.startsWith("8BPS") && head[4] == 0 && (head[5] == 1 || head[5] == 2);
}

// Decodes no pixels, but runs the full parser, so a file with a damaged layer section fails here
// too. That is needed, as the layer count and the merged alpha come from that section.
bool TIEPsdFile::ReadInfo(const QString& path, TIEPsdInfo& info, QString& error) {
    FileBytes bytes;
    if (!bytes.Open(path, error)) return false;
    TIEPsdInfo found;
    if (!guarded(path, error, [&] { found = parse(bytes.Data(), bytes.Size()).Info; })) return false;
    info = found;
    return true;
}

// bytes stays in scope until decoding is done, because the parsed document points into it.
bool TIEPsdFile::ReadMerged(const QString& path, TIEBitmap& out, TIEPsdInfo& info, QString& error) {
    FileBytes bytes;
    if (!bytes.Open(path, error)) return false;
    return readMergedFrom(bytes.Data(), bytes.Size(), path, out, info, error);
}

// Opens the file itself and then takes the same path as the variant for data in memory.
bool TIEPsdFile::ReadLayers(const QString& path, TIEPsdInfo& info, std::vector<TIEPsdLayer>& layers, QString& error) {
    FileBytes bytes;
    if (!bytes.Open(path, error)) return false;
    return readLayersFrom(bytes.Data(), bytes.Size(), path, info, layers, error);
}

// data is read in place, not copied; name only stands for the file in messages.
bool TIEPsdFile::ReadMerged(const QByteArray& data, const QString& name, TIEBitmap& out, TIEPsdInfo& info,
                            QString& error) {
    return readMergedFrom(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size(), name, out, info, error);
}

bool TIEPsdFile::ReadLayers(const QByteArray& data, const QString& name, TIEPsdInfo& info,
                            std::vector<TIEPsdLayer>& layers, QString& error) {
    return readLayersFrom(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size(), name, info, layers,
                          error);
}

// Maps a blend key to the nearest operation at hand, so several keys share one. Pass-through also
// gives normal, so code that must tell the two apart has to test the key itself, as GroupComposer
// does.
TIERenderOperation TIEPsdFile::OperationForKey(const QByteArray& key) {
    struct Pair { const char* key; TIERenderOperation op; };
    static const Pair pairs[] = {
        {"norm", ielNormal},     {"pass", ielNormal},        {"diss", ielNormal},
        {"dark", ielMIN},        {"mul ", ielMul},           {"idiv", ielColorBurn},
        {"lbrn", ielSubtractive}, {"dkCl", ielMIN},          {"lite", ielMAX},
        {"scrn", ielScreen},     {"div ", ielColorEdge},     {"lddg", ielAdd},
        {"lgCl", ielMAX},        {"over", ielOverlay},       {"sLit", ielSoftLight},
        {"hLit", ielHardLight},  {"lLit", ielStamp},         {"diff", ielExclusion},
        {"smud", ielExclusion},  {"fsub", ielSub},           {"fdiv", ielDiv},
        {"hue ", ielHue},        {"sat ", ielSaturation},    {"colr", ielColor},
        {"lum ", ielLuminosity},
    };
    // Keys are four characters and compared exactly; shorter names include their trailing space,
    // as in "mul ".
    for (const Pair& p : pairs)
        if (key == p.key) return p.op;
    // An unknown or empty key draws as normal instead of failing the file.
    return ielNormal;
}
