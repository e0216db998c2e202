/*
 * Builds a complete layered Photoshop document in memory, from a File description to the bytes a
 * reader would load. build writes header, palette, layer section and merged image in that order
 * and takes the layer part from layerInfo, which has encode compress the channels; packBits serves
 * both layers and merged image. Numbers go through put16, put32 and putLen and so come out
 * big-endian. Nothing is checked on the way: override fields are written as given, and the caller
 * has to keep plane sizes, keys and rectangles consistent.
 */
#pragma once
// Small Photoshop files made in code for the reader's tests: raw, PackBits or zip channels,
// 8, 16 or 32 bits, layers with masks, groups and names, and hooks to damage them.
#include <QByteArray>
#include <QString>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace psdfx {

// Keeps the low 16 bits, high byte first, so a negative value comes out in two's complement: -3
// becomes FF FD. layerInfo relies on this for a negated layer count.
inline void put16(QByteArray& b, int v) {
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}
// Takes 64 bits but writes the low 32, so float bits, negative coordinates and either half of a
// long length can all be passed.
inline void put32(QByteArray& b, std::int64_t v) {
    for (int s = 24; s >= 0; s -= 8) b.append(char((v >> s) & 0xFF));
}
// A wide length takes 8 bytes, high half first; the second put32 drops that half by itself.
inline void putLen(QByteArray& b, std::int64_t v, bool wide) {
    if (wide) put32(b, v >> 32);
    put32(b, v);
}

// A channel's samples, big-endian at the file's depth, row after row.
struct Plane {
    int W = 0, H = 0;
    QByteArray Samples;
};

// 8-bit plane from a function of (x, y).
inline Plane plane8(int w, int h, const std::function<int(int, int)>& f) {
    Plane p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Samples.append(char(f(x, y)));
    return p;
}
inline Plane plane16(int w, int h, const std::function<int(int, int)>& f) {
    Plane p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put16(p.Samples, f(x, y));
    return p;
}
inline Plane plane32(int w, int h, const std::function<float(int, int)>& f) {
    Plane p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = f(x, y);
            std::uint32_t bits;
            // The float's bits are copied, its value is not converted: 1.0 becomes 3F 80 00 00.
            std::memcpy(&bits, &v, 4);
            put32(p.Samples, bits);
        }
    return p;
}

// Encodes one row as header bytes with data. A run of 2 to 128 equal bytes gives 1 - run and the
// byte; a stretch of 1 to 128 others gives its length minus one and the bytes. AABC becomes FF A
// 01 B C. The header -128 never occurs, and an empty row gives no bytes.
inline QByteArray packBits(const char* s, int n) {
    QByteArray out;
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && s[i + run] == s[i]) ++run;
        if (run >= 2) {
            out.append(char(1 - run));
            out.append(s[i]);
            i += run;
            continue;
        }
        // s[i] differs from the next byte or is the last one, so one literal is certain. The
        // stretch ends before the next equal pair, which the outer loop then takes as a run.
        int lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && s[i + lit] == s[i + lit + 1])) ++lit;
        out.append(char(lit - 1));
        out.append(s + i, lit);
        i += lit;
    }
    return out;
}

struct Channel {
    int Id = 0;
    Plane Data;
    // Damage: encoded bytes used as they are (after the compression field), a length field
    // that lies, a different compression number.
    QByteArray EncodedOverride;
    bool UseOverride = false;
    // Both numeric overrides act from 0 upwards, so that 0 can be a false value too; -1 means the
    // true one.
    std::int64_t LengthOverride = -1;
    int CompressionOverride = -1;
};

struct Layer {
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<Channel> Channels;
    // Written without a length, so it has to be four bytes or the rest of the record shifts.
    QByteArray Key = "norm";
    int Opacity = 255;
    int Flags = 0;
    QByteArray Pascal = "Layer";
    QString Unicode;  // written as a Unicode name block when not empty
    bool Mask = false;
    int MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0, MaskDefault = 0, MaskFlags = 0;
    int Section = -1;  // group marker type when >= 0
    QByteArray SectionKey;  // the marker's blend key, written when not empty
};

struct File {
    // 2 makes the file wide: section and channel lengths take 8 bytes instead of 4, PackBits row
    // counts 4 instead of 2.
    int Version = 1;
    int Width = 4, Height = 3;
    int Depth = 8;
    int Mode = 3;
    int Channels = 3;
    int Compression = 1;  // of the layer channels: 0 raw, 1 PackBits, 2 zip, 3 zip with prediction
    std::vector<Layer> Layers;
    bool NegativeCount = false;
    // Works without layers too: build then still writes a layer section, and a count above 0
    // promises records that do not follow.
    int CountOverride = -1;           // written as the 16-bit layer count when >= 0
    bool LayersInDeepBlock = false;   // layers in an "Lr16" block, as 16-bit files do
    std::vector<Plane> Merged;        // one plane per channel; blank when empty
    int MergedCompression = 1;        // 0 raw, 1 PackBits
    QByteArray Palette;               // indexed files
};

// One-bit rows are rounded up to whole bytes: 10 pixels take 2.
inline int rowBytes(int w, int depth) { return depth == 1 ? (w + 7) / 8 : w * depth / 8; }

// Returns the data without the compression number, which layerInfo puts in front. PackBits output
// starts with a table of all row sizes; the zip kinds make one zlib stream of the whole plane.
inline QByteArray encode(const Plane& p, int depth, int compression, bool wide) {
    QByteArray out;
    const int rb = rowBytes(p.W, depth);
    if (compression == 0) return p.Samples;
    if (compression == 1) {
        QByteArray rows;
        for (int y = 0; y < p.H; ++y) {
            const QByteArray r = packBits(p.Samples.constData() + std::int64_t(y) * rb, rb);
            wide ? put32(out, r.size()) : put16(out, int(r.size()));
            rows += r;
        }
        return out + rows;
    }
    // Shares its bytes with the plane until the non-const data() below detaches it, so the
    // caller's samples stay as they are.
    QByteArray data = p.Samples;
    if (compression == 3) {
        for (int y = 0; y < p.H; ++y) {
            char* row = data.data() + std::int64_t(y) * rb;
            if (depth == 8) {
                // Goes from right to left because each difference needs its left neighbour's
                // original value: 10 12 15 becomes 10 2 3.
                for (int x = rb - 1; x > 0; --x) row[x] = char(row[x] - row[x - 1]);
            } else if (depth == 16) {
                for (int x = p.W - 1; x > 0; --x) {
                    // Whole samples are subtracted, not single bytes: 01 00 after 00 FF gives 00
                    // 01.
                    const int v = ((std::uint8_t(row[2 * x]) << 8) | std::uint8_t(row[2 * x + 1])) -
                                  ((std::uint8_t(row[2 * x - 2]) << 8) | std::uint8_t(row[2 * x - 1]));
                    row[2 * x] = char((v >> 8) & 0xFF);
                    row[2 * x + 1] = char(v & 0xFF);
                }
            }
        }
    }
    uLongf size = compressBound(uLong(data.size()));
    // Room for the worst case; compress sets size to the bytes used and the second resize cuts off
    // the rest.
    out.resize(qsizetype(size));
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()));
    out.resize(qsizetype(size));
    return out;
}

// All layer records come first and the channel data follows in the same order, so encoded channels
// wait in data until the last record is written.
inline QByteArray layerInfo(const File& f) {
    const bool wide = f.Version == 2;
    QByteArray b;
    const int count = int(f.Layers.size());
    put16(b, f.CountOverride >= 0 ? f.CountOverride : (f.NegativeCount ? -count : count));
    std::vector<std::vector<QByteArray>> data;
    for (const Layer& l : f.Layers) {
        put32(b, l.Top);
        put32(b, l.Left);
        put32(b, l.Bottom);
        put32(b, l.Right);
        put16(b, int(l.Channels.size()));
        std::vector<QByteArray> encoded;
        for (const Channel& c : l.Channels) {
            QByteArray e;
            // An override changes the number alone; the samples are still encoded with
            // f.Compression.
            put16(e, c.CompressionOverride >= 0 ? c.CompressionOverride : f.Compression);
            e += c.UseOverride ? c.EncodedOverride : encode(c.Data, f.Depth, f.Compression, wide);
            put16(b, c.Id);
            // The true length includes the two bytes of the compression number.
            putLen(b, c.LengthOverride >= 0 ? c.LengthOverride : e.size(), wide);
            encoded.push_back(e);
        }
        data.push_back(encoded);
        b += "8BIM";
        b += l.Key;
        b.append(char(l.Opacity));
        b.append(char(0));
        b.append(char(l.Flags));
        b.append(char(0));
        QByteArray extra;
        if (l.Mask) {
            // 20 is 16 bytes of rectangle, one each for default and flags, and two of padding.
            put32(extra, 20);
            put32(extra, l.MaskTop);
            put32(extra, l.MaskLeft);
            put32(extra, l.MaskBottom);
            put32(extra, l.MaskRight);
            extra.append(char(l.MaskDefault));
            extra.append(char(l.MaskFlags));
            put16(extra, 0);
        } else {
            put32(extra, 0);
        }
        put32(extra, 0);  // blending ranges
        extra.append(char(l.Pascal.size()));
        extra += l.Pascal;
        // Pads the length byte and name to a multiple of four: "Layer" takes 6 bytes, so 2 zeros
        // follow.
        extra.append(int((4 - (1 + l.Pascal.size()) % 4) % 4), char(0));
        if (!l.Unicode.isEmpty()) {
            QByteArray u;
            // Counts UTF-16 units. Three of them make 4 + 6 = 10 bytes, padded to 12, and the
            // block length below includes the padding.
            put32(u, l.Unicode.size());
            for (QChar ch : l.Unicode) put16(u, ch.unicode());
            while (u.size() % 4) u.append(char(0));
            extra += "8BIMluni";
            put32(extra, u.size());
            extra += u;
        }
        if (l.Section >= 0) {
            extra += "8BIMlsct";
            // 4 bytes for the type alone, 12 with the signature and a four-byte key.
            put32(extra, l.SectionKey.isEmpty() ? 4 : 12);
            put32(extra, l.Section);
            if (!l.SectionKey.isEmpty()) extra += "8BIM" + l.SectionKey;
        }
        put32(b, extra.size());
        b += extra;
    }
    for (const auto& layer : data)
        for (const QByteArray& c : layer) b += c;
    return b;
}

inline QByteArray build(const File& f) {
    const bool wide = f.Version == 2;
    QByteArray b("8BPS");
    put16(b, f.Version);
    b.append(6, char(0));
    put16(b, f.Channels);
    put32(b, f.Height);
    put32(b, f.Width);
    put16(b, f.Depth);
    put16(b, f.Mode);
    put32(b, f.Palette.size());
    b += f.Palette;
    put32(b, 0);  // image resources

    QByteArray section;
    if (!f.Layers.empty() || f.CountOverride >= 0) {
        const QByteArray info = layerInfo(f);
        if (f.LayersInDeepBlock) {
            // The ordinary layer part gets length zero; the same bytes go into the block after the
            // global mask instead.
            putLen(section, 0, wide);
            put32(section, 0);  // global mask
            section += "8BIMLr16";
            putLen(section, info.size(), wide);
            section += info;
        } else {
            putLen(section, info.size(), wide);
            section += info;
            put32(section, 0);
        }
    }
    putLen(b, section.size(), wide);
    b += section;

    // The merged image.
    put16(b, f.MergedCompression);
    std::vector<Plane> planes = f.Merged;
    while (int(planes.size()) < f.Channels) {
        // Missing channels become zero-filled planes of the file's size.
        Plane p{f.Width, f.Height, QByteArray(qsizetype(rowBytes(f.Width, f.Depth)) * f.Height, char(0))};
        planes.push_back(p);
    }
    if (f.MergedCompression == 0) {
        for (const Plane& p : planes) b += p.Samples;
    } else {
        QByteArray counts, rows;
        // The row size comes from the file, so merged planes must have its width and depth. The
        // row counts of all planes stand before all rows here, while each layer channel carries
        // its own table.
        const int rb = rowBytes(f.Width, f.Depth);
        for (const Plane& p : planes)
            for (int y = 0; y < p.H; ++y) {
                const QByteArray r = packBits(p.Samples.constData() + std::int64_t(y) * rb, rb);
                wide ? put32(counts, r.size()) : put16(counts, int(r.size()));
                rows += r;
            }
        b += counts + rows;
    }
    return b;
}

}  // namespace psdfx
