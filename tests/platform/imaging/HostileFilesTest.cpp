// Small hostile and damaged files, made here: each must fail with a message, leave the
// target as it was, and cost little time and memory (bytes inflated are counted; the
// bigger cases also run in a child process with limits on processor time and memory).
#include "BoundedChild.h"
#include "IconPngBomb.h"
#include "NonRegularFiles.h"
#include "PsdFixture.h"

#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TIEBoundedIO.h"
#include "imaging/io/TIEOraFile.h"
#include "imaging/io/TIEPsdFile.h"
#include "imaging/io/TIEPngText.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/io/TOpenImageEnDialog.h"
#include "imaging/view/TIESelection.h"
#include "imaging/view/TIESelectionFile.h"
#include "imaging/view/TImageEnView.h"
#include "imaging/widgets/TIEFolderThumbnailView.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <functional>
#include <vector>

namespace {

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// Deflate data (raw, or with the zlib header and checksum) that inflates to `size` spaces,
// made in a few milliseconds whatever the size: after a full flush the compressor starts
// afresh, so one block of output stands for every block of input.
QByteArray deflateBomb(qint64 size, bool zlibWrapped) {
    constexpr qint64 Block = 1 << 16;
    const QByteArray spaces(Block, ' ');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    auto run = [&](const QByteArray& in, int flush) {
        QByteArray out(int(Block), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    QByteArray body;
    if (size >= Block) {
        const QByteArray block = run(spaces, Z_FULL_FLUSH);
        for (qint64 done = 0; done + Block <= size; done += Block) body += block;
    }
    body += run(spaces.left(qsizetype(size % Block)), Z_FINISH);
    deflateEnd(&z);
    if (!zlibWrapped) return body;
    uLong adler = adler32(0, nullptr, 0);
    const uLong blockAdler = adler32(1, reinterpret_cast<const Bytef*>(spaces.constData()), uInt(Block));
    for (qint64 n = 0; n + Block <= size; n += Block) adler = adler32_combine(adler, blockAdler, Block);
    adler = adler32(adler, reinterpret_cast<const Bytef*>(spaces.constData()), uInt(size % Block));
    QByteArray out("\x78\xDA", 2);
    out += body;
    char sum[4];
    qToBigEndian<quint32>(quint32(adler), sum);
    out.append(sum, 4);
    return out;
}

// CRC-32 of `size` spaces following data that has crc `before`.
// A picture's header deflated and flushed, so that raw deflate data may follow it; with its CRC.
std::pair<QByteArray, quint32> deflatedHead(const QByteArray& head) {
    QByteArray data(int(head.size() + 4096), '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.constData()));
    z.avail_in = uInt(head.size());
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = uInt(data.size());
    deflate(&z, Z_FULL_FLUSH);
    data.truncate(data.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    const quint32 headCrc = quint32(crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size())));
    return {data, headCrc};
}

quint32 spacesCrc(qint64 size, uLong before = 0) {
    constexpr qint64 Block = 1 << 16;
    const QByteArray spaces(Block, ' ');
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(spaces.constData()), uInt(Block));
    uLong crc = before;
    for (qint64 n = 0; n + Block <= size; n += Block) crc = crc32_combine(crc, blockCrc, Block);
    return quint32(crc32(crc, reinterpret_cast<const Bytef*>(spaces.constData()), uInt(size % Block)));
}

QByteArray smallPng(int w = 4, int h = 3) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(200, 30, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "png");
    return bytes;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out += type + data;
    const QByteArray body = type + data;
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    out.append(crc, 4);
    return out;
}

// The PNG with chunks put just before its IEND.
QByteArray pngWith(const QByteArray& chunks) {
    QByteArray png = smallPng();
    png.insert(png.size() - 12, chunks);
    return png;
}

struct ZipEntry {
    QByteArray name;
    QByteArray data;           // as stored, or raw deflate data when claimedSize >= 0
    qint64 claimedSize = -1;   // the uncompressed size the archive claims for raw data
    bool stored = false;
    quint32 crc = 0;           // of the uncompressed raw data
};

QByteArray zipOf(const QString& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        const bool raw = e.claimedSize >= 0;
        zipOpenNewFileInZip2_64(zf, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : 6, raw ? 1 : 0, 1);
        if (!e.data.isEmpty()) zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size()));
        if (raw) zipCloseFileInZipRaw64(zf, ZPOS64_T(e.claimedSize), e.crc);
        else zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

const QByteArray OneLayerStack =
    "<?xml version='1.0'?><image w='4' h='3'><stack><layer name='ink' src='data/a.png' x='0' y='0'/></stack></image>";

// Reads through every entry point a painter reaches; each must fail with a message and
// leave the bitmap and the parameters alone.
void expectRefused(const QString& path, const char* messagePart) {
    SCOPED_TRACE(path.toStdString());
    TIEBitmap target(5, 5);
    target.Fill(RGB(1, 2, 3));
    TImageEnIO io(&target);
    io.Params.FileName = "before";
    EXPECT_FALSE(io.LoadFromFile(path));
    EXPECT_TRUE(io.LastError().contains(QLatin1String(messagePart), Qt::CaseInsensitive)) << io.LastError().toStdString();
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.Pixel(2, 2), RGB(1, 2, 3));
    EXPECT_EQ(io.Params.FileName.toStdString(), "before");
}

// The same read in a child with at most `megabytes` more memory and 5 s of processor time,
// first: a crash there fails the case without taking the whole run down.
bool refusedWithinBounds(const QString& path, long megabytes) {
    const BoundedResult r = runBounded(
        [&] {
            TIEBitmap target;
            TImageEnIO io(&target);
            return !io.LoadFromFile(path) && !io.LastError().isEmpty();
        },
        megabytes, 5);
    EXPECT_TRUE(r.exited) << path.toStdString() << ": crashed, was killed or threw";
    EXPECT_TRUE(r.passed) << path.toStdString();
    return r.passed;
}

}  // namespace

TEST(TIEBoundedIO, InflatesWithinItsBudgetAndRefusesBeyond) {
    const QByteArray bomb = deflateBomb(64 << 20, true);
    EXPECT_LT(bomb.size(), 200000);
    QByteArray out;
    const std::int64_t before = TIEBoundedIO::BytesProduced();
    EXPECT_EQ(TIEBoundedIO::Inflate(bomb.constData(), bomb.size(), 1 << 20, out), TIEBoundedIO::TooLarge);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_LE(TIEBoundedIO::BytesProduced() - before, (1 << 20) + 1);

    ASSERT_EQ(TIEBoundedIO::Inflate(bomb.constData(), bomb.size(), 64 << 20, out), TIEBoundedIO::Ok);
    EXPECT_EQ(out.size(), 64 << 20);
    EXPECT_EQ(out.count(' '), out.size());

    // Cut short, damaged, empty: broken, never a partial success.
    const QByteArray small = qCompress(QByteArray("some text to pack"), 9).mid(4);
    EXPECT_EQ(TIEBoundedIO::Inflate(small.constData(), small.size(), 100, out), TIEBoundedIO::Ok);
    EXPECT_EQ(out, "some text to pack");
    EXPECT_EQ(TIEBoundedIO::Inflate(small.constData(), small.size() - 6, 100, out), TIEBoundedIO::Broken);
    QByteArray damaged = small;
    damaged[1] = char(damaged[1] ^ 0x40);
    EXPECT_NE(TIEBoundedIO::Inflate(damaged.constData(), damaged.size(), 100, out), TIEBoundedIO::Ok);
    EXPECT_EQ(TIEBoundedIO::Inflate(small.constData(), 0, 100, out), TIEBoundedIO::Broken);
    // A budget exactly the size fits; one byte less does not.
    EXPECT_EQ(TIEBoundedIO::Inflate(small.constData(), small.size(), 17, out), TIEBoundedIO::Ok);
    EXPECT_EQ(TIEBoundedIO::Inflate(small.constData(), small.size(), 16, out), TIEBoundedIO::TooLarge);
}

TEST(TIEBoundedIO, ReadsASourceOnlyUpToItsBudget) {
    qint64 given = 0;
    const auto endless = [&](char* to, qint64 size) {
        std::memset(to, 'x', size_t(size));
        given += size;
        return size;
    };
    QByteArray out;
    EXPECT_EQ(TIEBoundedIO::ReadAll(endless, 1000000, out), TIEBoundedIO::TooLarge);
    EXPECT_LE(given, 1000001);
    EXPECT_TRUE(out.isEmpty());
    int calls = 0;
    const auto shortOne = [&](char* to, qint64) -> qint64 { return calls++ == 0 ? (std::memcpy(to, "abc", 3), 3) : 0; };
    EXPECT_EQ(TIEBoundedIO::ReadAll(shortOne, 1 << 30, out), TIEBoundedIO::Ok);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(TIEBoundedIO::ReadAll([](char*, qint64) -> qint64 { return -1; }, 10, out), TIEBoundedIO::Broken);

    QTemporaryDir dir;
    writeAll(dir.filePath("f"), QByteArray(100, 'y'));
    QString error;
    EXPECT_EQ(TIEBoundedIO::ReadFile(dir.filePath("f"), 99, out, &error), TIEBoundedIO::TooLarge);
    EXPECT_TRUE(error.contains("too large"));
    EXPECT_EQ(TIEBoundedIO::ReadFile(dir.filePath("f"), 100, out, &error), TIEBoundedIO::Ok);
    EXPECT_EQ(out.size(), 100);
    EXPECT_EQ(TIEBoundedIO::ReadFile(dir.filePath("missing"), 100, out, &error), TIEBoundedIO::Broken);
    EXPECT_TRUE(error.contains("missing"));
}

// A 4 x 3 PNG whose compressed text inflates to far more than any real text.
TEST(HostileFiles, PngTextIsInflatedWithinItsLimits) {
    QTemporaryDir dir;
    const QByteArray bigZ = deflateBomb(64 << 20, true);
    const QByteArray sixMB = deflateBomb(6 << 20, true);
    struct Case { const char* name; QByteArray chunks; qint64 mostInflated; };
    const Case cases[] = {
        {"ztxt.png", pngChunk("zTXt", QByteArray("Comment\0\0", 9) + bigZ), TIEPngText::MaxChunkText + 1},
        {"itxt.png", pngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\1\0\0\0", 22) + bigZ), TIEPngText::MaxChunkText + 1},
        // Each chunk within its own limit, together beyond the file's.
        {"many.png",
         pngChunk("zTXt", QByteArray("a\0\0", 3) + sixMB) + pngChunk("zTXt", QByteArray("b\0\0", 3) + sixMB) +
             pngChunk("zTXt", QByteArray("c\0\0", 3) + sixMB),
         TIEPngText::MaxFileText + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        writeAll(path, pngWith(c.chunks));
        ASSERT_LT(QFileInfo(path).size(), 400000);
        if (!refusedWithinBounds(path, 256)) continue;
        std::int64_t before = TIEBoundedIO::BytesProduced();
        expectRefused(path, "text chunk");
        EXPECT_LE(TIEBoundedIO::BytesProduced() - before, c.mostInflated);

        // The header-only read too.
        TIEBitmap none;
        TImageEnIO header(&none);
        header.Params.Width = 77;
        before = TIEBoundedIO::BytesProduced();
        EXPECT_FALSE(header.ParamsFromFile(path));
        EXPECT_TRUE(header.LastError().contains("text chunk"));
        EXPECT_EQ(header.Params.Width, 77);
        EXPECT_LE(TIEBoundedIO::BytesProduced() - before, c.mostInflated);
    }

    // Text within the limits still reads, compressed or not, in file order.
    const QByteArray fine = pngChunk("tEXt", QByteArray("Title\0Sky", 9)) +
                            pngChunk("zTXt", QByteArray("Note\0\0", 6) + deflateBomb(1 << 20, true));
    writeAll(dir.filePath("fine.png"), pngWith(fine));
    TIEBitmap target;
    TImageEnIO io(&target);
    ASSERT_TRUE(io.LoadFromFile(dir.filePath("fine.png"))) << io.LastError().toStdString();
    EXPECT_EQ(io.Params.PNG_TextKeys, (QStringList{"Title", "Note"}));
    ASSERT_EQ(io.Params.PNG_TextValues.size(), 2);
    EXPECT_EQ(io.Params.PNG_TextValues[1].size(), 1 << 20);
}

namespace {
QByteArray tgaHeader(int type, int bits, int w, int h, int descriptor = 0, int mapLength = 0, int mapBits = 0) {
    QByteArray t(18, '\0');
    t[1] = char(mapLength > 0 ? 1 : 0);
    t[2] = char(type);
    qToLittleEndian<quint16>(quint16(mapLength), t.data() + 5);
    t[7] = char(mapBits);
    qToLittleEndian<quint16>(quint16(w), t.data() + 12);
    qToLittleEndian<quint16>(quint16(h), t.data() + 14);
    t[16] = char(bits);
    t[17] = char(descriptor);
    return t;
}

QByteArray bmpHeader(int w, int h, int bits, int compression, int paletteEntries, qint64 fileSize) {
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    qToLittleEndian<quint32>(quint32(fileSize), b.data() + 2);
    qToLittleEndian<quint32>(quint32(54 + paletteEntries * 4), b.data() + 10);
    qToLittleEndian<quint32>(40, b.data() + 14);
    qToLittleEndian<qint32>(w, b.data() + 18);
    qToLittleEndian<qint32>(h, b.data() + 22);
    qToLittleEndian<quint16>(1, b.data() + 26);
    qToLittleEndian<quint16>(quint16(bits), b.data() + 28);
    qToLittleEndian<quint32>(quint32(compression), b.data() + 30);
    qToLittleEndian<quint32>(quint32(paletteEntries), b.data() + 46);
    for (int i = 0; i < paletteEntries; ++i) {
        const char entry[4] = {char(i * 60), char(255 - i * 60), char(i * 30), 0};
        b.append(entry, 4);
    }
    return b;
}
}  // namespace

// Headers that promise far more pixels than the file holds are refused before anything is
// allocated for the pixels.
// A PNG cut short or with a chunk length running past the end: the text reader refuses it
// with a reason, and the text writer gives nothing rather than a cut file without the keys.
TEST(HostileFiles, PngTextRefusesStreamsCutOrWithChunksPastTheirEnd) {
    const QByteArray whole = pngWith(pngChunk("tEXt", QByteArray("Author\0me", 9)));
    const qsizetype idat = whole.indexOf("IDAT") - 4;
    ASSERT_GT(idat, 8);
    QByteArray longIdat = whole;
    qToBigEndian<quint32>(quint32(whole.size()), longIdat.data() + idat);
    QByteArray hugeIdat = whole;
    qToBigEndian<quint32>(0x7FFFFFF0u, hugeIdat.data() + idat);
    QByteArray longText = whole;
    qToBigEndian<quint32>(quint32(whole.size()), longText.data() + whole.indexOf("tEXt") - 4);
    struct Case { const char* name; QByteArray png; };
    const Case cases[] = {
        {"IDAT longer than the file", longIdat},
        {"IDAT of 2 GB", hugeIdat},
        {"tEXt longer than the file", longText},
        {"cut inside IDAT", whole.left(idat + 10)},
        {"cut before IEND", whole.left(whole.size() - 12)},
        {"cut inside IEND", whole.left(whole.size() - 3)},
    };
    QStringList keys, values;
    ASSERT_TRUE(TIEPngText::Read(whole, keys, values));
    EXPECT_EQ(keys, QStringList{"Author"});
    const QByteArray replaced = TIEPngText::Replace(whole, {"Title"}, {"cat"});
    ASSERT_TRUE(TIEPngText::Read(replaced, keys, values));
    EXPECT_EQ(keys, QStringList{"Title"});
    EXPECT_EQ(values, QStringList{"cat"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys = values = QStringList{"before"};
        QString error;
        EXPECT_FALSE(TIEPngText::Read(c.png, keys, values, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(keys.isEmpty());
        EXPECT_TRUE(values.isEmpty());
        EXPECT_TRUE(TIEPngText::Replace(c.png, {"Title"}, {"cat"}).isEmpty());
    }
}

namespace {
// A chunk of `type` that claims `claimed` bytes and holds `data`: the file ends inside it, or
// the rest of a picture follows.
QByteArray claimingChunk(const QByteArray& type, quint32 claimed, const QByteArray& data) {
    QByteArray c(4, '\0');
    qToBigEndian<quint32>(claimed, c.data());
    return c + type + data;
}
}  // namespace

// PNG files of a few dozen to a few hundred bytes whose chunk claims up to 2 GB: a decoder
// would allocate and clear the claimed size before finding the file short. Each is refused
// by every reader before a decoder sees it, with a message that says why, and nothing
// changes; a header the decoder cannot size is no success either.
TEST(HostileFiles, PngChunksClaimingMoreThanTheFileAreRefusedBeforeDecoding) {
    QTemporaryDir dir;
    const QByteArray png = smallPng();
    const QByteArray head = png.left(33);  // the signature and the header chunk
    const QByteArray tail = png.mid(33);   // the picture data and the end chunk
    QByteArray ihdr = head.mid(16, 13);
    qToBigEndian<quint32>(0, ihdr.data());
    struct Case { const char* name; QByteArray data; const char* message; };
    const Case cases[] = {
        {"text-2gb-then-nothing.png", head + claimingChunk("tEXt", 0x7FFFFFF0u, QByteArray("Comment\0hi", 10)), "claims"},
        {"ztxt-2gb-then-picture.png", head + claimingChunk("zTXt", 0x7FFFFFF0u, QByteArray("Comment\0\0", 9)) + tail,
         "claims"},
        {"itxt-1gb-after-picture.png",
         png.left(png.size() - 12) + claimingChunk("iTXt", 0x40000000u, QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22)) +
             png.right(12),
         "claims"},
        {"private-2gb.png", head + claimingChunk("quIl", 0x7FFFFFF0u, "x") + tail, "claims"},
        // Whole chunks, but a header of no width: no size to report.
        {"no-width.png", png.left(8) + pngChunk("IHDR", ihdr) + tail, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.data.size(), 400);
        const QString path = dir.filePath(c.name);
        writeAll(path, c.data);
        const auto refusedEverywhere = [&] {
            TIEBitmap target(5, 5);
            TImageEnIO io(&target);
            if (io.LoadFromFile(path) || !io.LastError().contains(QLatin1String(c.message))) return false;
            TImageEnIO header(&target);
            if (header.ParamsFromFile(path) || !header.LastError().contains(QLatin1String(c.message))) return false;
            TIEMultiBitmap frames;
            return !TImageEnIO().LoadAllFrames(path, frames) && frames.Count() == 0;
        };
        const BoundedResult r = runBounded(refusedEverywhere, 100, 2);
        EXPECT_TRUE(r.exited) << "crashed, ran out of time or memory";
        EXPECT_TRUE(r.passed);
        if (!r.passed) continue;
        expectRefused(path, c.message);
        TIEBitmap none;
        TImageEnIO header(&none);
        header.Params.Width = 77;
        header.Params.FileName = "before";
        EXPECT_FALSE(header.ParamsFromFile(path));
        EXPECT_FALSE(header.LastError().isEmpty());
        EXPECT_EQ(header.Params.Width, 77);
        EXPECT_EQ(header.Params.FileName.toStdString(), "before");
    }

    // The folder view makes no thumbnail of it, and reaches for no memory trying.
    const QString alone = dir.filePath("alone");
    ASSERT_TRUE(QDir().mkpath(alone));
    writeAll(alone + "/bomb.png", cases[2].data);
    const BoundedResult r = runBounded(
        [&] {
            ResetPeakMemory();
            TIEFolderThumbnailView thumbs;
            if (!thumbs.SetFolder(alone)) return false;
            thumbs.WaitForThumbnails();
            return PeakMemoryGrowth() < 64;
        },
        2048, 10);
    EXPECT_TRUE(r.exited);
    EXPECT_TRUE(r.passed);
}

TEST(HostileFiles, TgaAndBmpHeadersPromisingMorePixelsThanTheFileHolds) {
    QTemporaryDir dir;
    struct Case { const char* name; QByteArray data; const char* message; };
    const Case cases[] = {
        {"raw24.tga", tgaHeader(2, 24, 16384, 16384), "cut short"},
        {"raw32.tga", tgaHeader(2, 32, 16384, 16384, 8) + QByteArray(1000, '\x10'), "cut short"},
        {"grey.tga", tgaHeader(3, 8, 16384, 16384), "cut short"},
        // 128 pixels a packet at best: a few packets cannot cover 268 million pixels.
        {"rle24.tga", tgaHeader(10, 24, 16384, 16384) + QByteArray(4 * 64, '\xFF'), "cut short"},
        {"mapped.tga", tgaHeader(1, 8, 16384, 16384, 0, 2, 24) + QByteArray(6, '\x40'), "cut short"},
        // 14 + 40 + a 16-colour palette: 118 bytes that claim 16384 x 16384 pixels.
        {"palette4.bmp", bmpHeader(16384, 16384, 4, 0, 16, 118), "cut short"},
        {"rgb24.bmp", bmpHeader(16384, 16384, 24, 0, 0, 54) + QByteArray(64, '\x7f'), "cut short"},
        {"topdown32.bmp", bmpHeader(16384, -16384, 32, 3, 0, 54) + QByteArray(12, '\xff'), "cut short"},
        // Run-length data that never reaches its end.
        {"rle8.bmp", bmpHeader(16384, 16384, 8, 1, 2, 62) + QByteArray("\x10\x01", 2), "cut short"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        writeAll(path, c.data);
        if (!refusedWithinBounds(path, 128)) continue;
        expectRefused(path, c.message);
    }
}

TEST(HostileFiles, BmpCutAnywhereIsRefused) {
    QTemporaryDir dir;
    // 24-bit rows of 15 bytes padded to 16, and 8-bit indexed rows.
    QImage rgb(5, 7, QImage::Format_RGB32);
    QImage indexed(6, 5, QImage::Format_Indexed8);
    indexed.setColorCount(3);
    indexed.setColor(0, qRgb(255, 0, 0));
    indexed.setColor(1, qRgb(0, 255, 0));
    indexed.setColor(2, qRgb(0, 0, 255));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) rgb.setPixel(x, y, qRgb(x * 40, y * 30, 100));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) indexed.setPixel(x, y, uint((x + y) % 3));
    for (const QImage& img : {rgb, indexed}) {
        QByteArray whole;
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buffer, "bmp"));
        writeAll(dir.filePath("whole.bmp"), whole);
        TIEBitmap back;
        ASSERT_TRUE(TImageEnIO(&back).LoadFromFile(dir.filePath("whole.bmp")));
        // In the headers, in the palette, in the first row, half way, one pixel short.
        const qsizetype offBits = qFromLittleEndian<quint32>(whole.constData() + 10);
        const qsizetype lastRowData = (img.width() * (img.depth() == 8 ? 1 : 3));
        const qsizetype cuts[] = {10, 30, 53, offBits - 2, offBits + 3, whole.size() / 2,
                                  whole.size() - ((img.width() * (img.depth() == 8 ? 1 : 3) + 3) & ~3) + lastRowData - 1};
        for (qsizetype cut : cuts) {
            if (cut <= 0 || cut >= whole.size()) continue;
            SCOPED_TRACE(cut);
            writeAll(dir.filePath("cut.bmp"), whole.left(cut));
            expectRefused(dir.filePath("cut.bmp"), "");
        }
    }
    // Writers that leave out the last row's padding lose nothing: the file still opens.
    QByteArray whole;
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(rgb.save(&buffer, "bmp"));
    writeAll(dir.filePath("nopad.bmp"), whole.left(whole.size() - 1));
    TIEBitmap back;
    TImageEnIO io(&back);
    ASSERT_TRUE(io.LoadFromFile(dir.filePath("nopad.bmp"))) << io.LastError().toStdString();
    EXPECT_EQ(back.Width(), 5);
}

namespace {
// A one-frame GIF of w x h pixels in four colours; every code follows a clear code, so the
// code width stays at 3 bits.
QByteArray gifOf(int w, int h) {
    QByteArray g("GIF89a");
    const char size[4] = {char(w & 255), char(w >> 8), char(h & 255), char(h >> 8)};
    g.append(size, 4);
    g.append("\x81\x00\x00", 3);
    g.append("\xff\x00\x00\x00\x00\xff\x00\xff\x00\xff\xff\xff", 12);
    g.append("\x2c\x00\x00\x00\x00", 5);
    g.append(size, 4);
    g.append(char(0));
    g.append(char(2));
    QByteArray data;
    unsigned acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        acc |= unsigned(code) << bits;
        for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data.append(char(acc & 0xFF));
    };
    for (int i = 0; i < w * h; ++i) {
        put(4);
        put((i / 7) % 4);
    }
    put(5);
    if (bits) data.append(char(acc & 0xFF));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        g.append(char(data.mid(at, 255).size()));
        g.append(data.mid(at, 255));
    }
    g.append(char(0));
    g.append(char(0x3B));
    return g;
}
}  // namespace

// Qt's GIF and XBM readers fill what a cut-off file lacks and report success.
TEST(HostileFiles, GifAndXbmCutAnywhereAreRefused) {
    QTemporaryDir dir;
    const QByteArray gif = gifOf(64, 48);
    TIEBitmap src(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) src.SetPixel(x, y, (x * y) % 3 ? clWhite : clBlack);
    ASSERT_TRUE(TImageEnIO(&src).SaveToFile(dir.filePath("whole.xbm")));
    QFile f(dir.filePath("whole.xbm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xbm = f.readAll();
    struct Case { const char* suffix; QByteArray whole; };
    for (const Case& c : {Case{"gif", gif}, Case{"xbm", xbm}}) {
        SCOPED_TRACE(c.suffix);
        const QString whole = dir.filePath(QStringLiteral("whole.%1").arg(c.suffix));
        writeAll(whole, c.whole);
        TIEBitmap back;
        TImageEnIO io(&back);
        ASSERT_TRUE(io.LoadFromFile(whole)) << io.LastError().toStdString();
        EXPECT_EQ(back.Width(), 64);
        for (double part : {0.1, 0.5, 0.9, 0.99}) {
            SCOPED_TRACE(part);
            const QString cut = dir.filePath(QStringLiteral("cut.%1").arg(c.suffix));
            writeAll(cut, c.whole.left(qsizetype(c.whole.size() * part)));
            expectRefused(cut, "");
        }
    }
    // A GIF without its trailer loses no pixel: it still opens.
    writeAll(dir.filePath("notrailer.gif"), gif.left(gif.size() - 1));
    TIEBitmap back;
    EXPECT_TRUE(TImageEnIO(&back).LoadFromFile(dir.filePath("notrailer.gif")));
}

TEST(HostileFiles, RunLengthBmpMustReachItsEnd) {
    QTemporaryDir dir;
    // 4 x 2, 8 bits: a run of 4 pixels of colour 1, end of row, a run of 4 of colour 0, end of picture.
    const QByteArray pixels("\x04\x01\x00\x00\x04\x00\x00\x01", 8);
    const QByteArray whole = bmpHeader(4, 2, 8, 1, 2, 62 + pixels.size()) + pixels;
    writeAll(dir.filePath("rle.bmp"), whole);
    TIEBitmap back;
    TImageEnIO io(&back);
    ASSERT_TRUE(io.LoadFromFile(dir.filePath("rle.bmp"))) << io.LastError().toStdString();
    EXPECT_EQ(back.Width(), 4);
    EXPECT_NE(back.Pixel(0, 1), back.Pixel(0, 0));
    for (qsizetype cut : {qsizetype(63), qsizetype(64), whole.size() - 2}) {
        SCOPED_TRACE(cut);
        writeAll(dir.filePath("cut.bmp"), whole.left(cut));
        expectRefused(dir.filePath("cut.bmp"), "cut short");
    }
}

TEST(HostileFiles, OpenRasterEntriesAreReadWithinWhatTheyMayHold) {
    QTemporaryDir dir;
    const QByteArray bomb = deflateBomb(256 << 20, false);
    ASSERT_LT(bomb.size(), 1 << 20);
    const QByteArray png = smallPng();
    // A real PNG followed by 256 MB that the 4 x 3 picture cannot need: the PNG deflated
    // and flushed, then the spaces.
    QByteArray headThenBomb(64 << 10, '\0');
    {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(png.constData()));
        z.avail_in = uInt(png.size());
        z.next_out = reinterpret_cast<Bytef*>(headThenBomb.data());
        z.avail_out = uInt(headThenBomb.size());
        deflate(&z, Z_FULL_FLUSH);
        headThenBomb.truncate(headThenBomb.size() - qsizetype(z.avail_out));
        deflateEnd(&z);
        headThenBomb += bomb;
    }
    const quint32 pngCrc = quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData()), uInt(png.size())));
    // A layer that says it is 60000 x 60000 pixels.
    QByteArray hugeHead = png.left(33);
    qToBigEndian<quint32>(60000, hugeHead.data() + 16);
    qToBigEndian<quint32>(60000, hugeHead.data() + 20);
    QByteArray deep;
    for (int i = 0; i < 200000; ++i) deep += "<stack>";
    deep = "<image w='4' h='3'>" + deep;
    // Twenty thousand layers, all the same small picture.
    QByteArray many = "<image w='4' h='3'><stack>";
    for (int i = 0; i < 20000; ++i) many += "<layer src='data/a.png'/>";
    many += "</stack></image>";

    const ZipEntry mime{"mimetype", "image/openraster", -1, true};
    struct Case { const char* name; std::vector<ZipEntry> entries; const char* message; };
    const Case cases[] = {
        // stack.xml inflating to 256 MB, its size claimed honestly and falsely.
        {"bomb-honest.ora", {mime, {"stack.xml", bomb, 256 << 20, false, spacesCrc(256 << 20)}, {"data/a.png", png}}, "stack.xml"},
        {"bomb-lying.ora", {mime, {"stack.xml", bomb, 200, false, spacesCrc(256 << 20)}, {"data/a.png", png}}, "stack.xml"},
        {"bomb-layer.ora",
         {mime, {"stack.xml", OneLayerStack}, {"data/a.png", headThenBomb, png.size() + (256 << 20), false, spacesCrc(256 << 20, pngCrc)}},
         "larger than its pixels"},
        {"huge-layer.ora", {mime, {"stack.xml", OneLayerStack}, {"data/a.png", hugeHead}}, "too large"},
        {"deep.ora", {mime, {"stack.xml", deep}, {"data/a.png", png}}, "too deep"},
        {"many.ora", {mime, {"stack.xml", many}, {"data/a.png", png}}, "layers"},
        {"bomb-mimetype.ora", {{"mimetype", bomb, 256 << 20, false, spacesCrc(256 << 20)}, {"stack.xml", OneLayerStack}, {"data/a.png", png}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        zipOf(path, c.entries);
        ASSERT_LT(QFileInfo(path).size(), 2 << 20);
        if (!refusedWithinBounds(path, 256)) continue;
        const std::int64_t before = TIEBoundedIO::BytesProduced();
        expectRefused(path, c.message);
        int w = 0, h = 0;
        std::vector<TIEOraLayer> layers;
        QString error;
        EXPECT_FALSE(TIEOraFile::Read(path, w, h, layers, error));
        EXPECT_FALSE(error.isEmpty());
        // Two reads above (the image and the layered reader), each within 16 MB of stack.xml or layer data.
        EXPECT_LE(TIEBoundedIO::BytesProduced() - before, 2 * ((16 << 20) + (64 << 10) + 100));
        TImageEnView view;
        view.IEBitmap()->Allocate(7, 7);
        TImageEnIO io(&view);
        EXPECT_FALSE(io.LayersLoadFromFile(path));
        EXPECT_FALSE(io.LastError().isEmpty());
        EXPECT_EQ(view.LayersCount(), 1);
        EXPECT_EQ(view.IEBitmap()->Width(), 7);
    }
}

namespace {

// A small picture as the named Qt writer encodes it.
QByteArray encodedPicture(const char* format) {
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(qRgb(200, 30, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(img)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

}  // namespace

// A layer entry that inflates to 1000 MiB from a file of about 1 MB: as spaces alone, and
// as the first bytes of a picture (a PNG header of a picture within the pixel budget, or a
// whole small BMP, JPEG, GIF, TIFF or WebP picture) followed by the spaces. Each is
// refused after its first bytes, in well under a second and a hundred megabytes, and none
// opens.
TEST(HostileFiles, AnOpenRasterLayerBombIsRefusedFromItsFirstBytes) {
    QTemporaryDir dir;
    constexpr qint64 Size = qint64(1000) << 20;
    const QByteArray bomb = deflateBomb(Size, false);
    ASSERT_LT(bomb.size(), 2 << 20);
    // 16000 x 16000 8-bit RGBA: a picture the budget allows, with a 1 GB raw size.
    QByteArray bigHead = smallPng().left(33);
    qToBigEndian<quint32>(16000, bigHead.data() + 16);
    qToBigEndian<quint32>(16000, bigHead.data() + 20);
    bigHead[24] = 8;
    bigHead[25] = 6;
    // The head deflated and flushed, then the spaces; the archive claims the true size.
    const auto headThenSpaces = [&](const QByteArray& head) {
        const auto [data, headCrc] = deflatedHead(head);
        return ZipEntry{"data/a.png", data + bomb, head.size() + Size, false, spacesCrc(Size, headCrc)};
    };
    const QByteArray stack =
        "<?xml version='1.0'?><image w='16000' h='16000'><stack><layer src='data/a.png'/></stack></image>";
    const ZipEntry mime{"mimetype", "image/openraster", -1, true};
    struct Case { const char* name; ZipEntry layer; };
    const Case cases[] = {
        {"spaces.ora", {"data/a.png", bomb, Size, false, spacesCrc(Size)}},
        {"png-head-then-spaces.ora", headThenSpaces(bigHead)},
        {"bmp-then-spaces.ora", headThenSpaces(encodedPicture("bmp"))},
        {"jpeg-then-spaces.ora", headThenSpaces(encodedPicture("jpeg"))},
        {"gif-then-spaces.ora", headThenSpaces(gifOf(4, 3))},
        {"tiff-then-spaces.ora", headThenSpaces(encodedPicture("tiff"))},
        {"webp-then-spaces.ora", headThenSpaces(encodedPicture("webp"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        zipOf(path, {mime, {"stack.xml", stack}, c.layer});
        ASSERT_LT(QFileInfo(path).size(), 2 << 20);
        const BoundedResult r = runBounded(
            [&] {
                int w = 0, h = 0;
                std::vector<TIEOraLayer> layers;
                QString error;
                return !TIEOraFile::Read(path, w, h, layers, error) && error.contains(QLatin1String("data/a.png"));
            },
            100, 1);
        EXPECT_TRUE(r.exited) << "crashed, ran out of time or memory";
        EXPECT_TRUE(r.passed);
        if (!r.passed) continue;
        const std::int64_t before = TIEBoundedIO::BytesProduced();
        int w = 0, h = 0;
        std::vector<TIEOraLayer> layers;
        QString error;
        EXPECT_FALSE(TIEOraFile::Read(path, w, h, layers, error));
        EXPECT_TRUE(error.contains(QLatin1String("data/a.png"))) << error.toStdString();
        EXPECT_LE(TIEBoundedIO::BytesProduced() - before, (2 << 20) + 1024);
        expectRefused(path, "");
    }

    // The same small pictures without the spaces are layers like any other.
    for (const char* format : {"bmp", "jpeg", "tiff", "webp", "gif"}) {
        SCOPED_TRACE(format);
        const QByteArray picture = std::string(format) == "gif" ? gifOf(4, 3) : encodedPicture(format);
        const QString path = dir.filePath(QStringLiteral("%1.ora").arg(QLatin1String(format)));
        zipOf(path, {mime, {"stack.xml", OneLayerStack}, {"data/a.png", picture}});
        int w = 0, h = 0;
        std::vector<TIEOraLayer> layers;
        QString error;
        ASSERT_TRUE(TIEOraFile::Read(path, w, h, layers, error)) << error.toStdString();
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].Bitmap.Width(), 4);
        EXPECT_EQ(layers[0].Bitmap.Height(), 3);
    }
}

// Pictures, layered files and selections that are pipes, or links to a pipe or to
// /dev/zero: each reader refuses them at once with a message (in a child with a second of
// processor time: a read that waits or goes on without end fails there), and the folder
// view leaves them out.
TEST(HostileFiles, PipesAndDevicesAreRefusedAtOnce) {
    for (const char* suffix : {".png", ".ora", ".psd", ".sel"}) {
        SCOPED_TRACE(suffix);
        QTemporaryDir dir;
        NonRegularFiles nonRegular;
        if (!nonRegular.make(dir.path(), QString::fromLatin1(suffix))) GTEST_SKIP() << "no pipes here";
        for (const QString& path : nonRegular.all()) {
            SCOPED_TRACE(path.toStdString());
            const BoundedResult r = runBounded(
                [&] {
                    TIEBitmap target(3, 3);
                    TImageEnIO io(&target);
                    if (io.LoadFromFile(path) || !io.LastError().contains(QLatin1String("regular file"))) return false;
                    if (io.ParamsFromFile(path)) return false;
                    TImageEnView view;
                    TImageEnIO viewIo(&view);
                    if (viewIo.LoadFromFile(path) || viewIo.LayersLoadFromFile(path)) return false;
                    int w = 0, h = 0;
                    std::vector<TIEOraLayer> layers;
                    QString error;
                    if (TIEOraFile::IsOpenRaster(path) || TIEOraFile::Read(path, w, h, layers, error)) return false;
                    TIESelection selection;
                    selection.SetImageSize(8, 8);
                    return !selection.LoadSelectionFromFile(path) && target.Width() == 3;
                },
                256, 1);
            EXPECT_TRUE(r.exited);
            EXPECT_TRUE(r.passed);
        }
        if (std::string(suffix) == ".png") {
            const QString real = dir.filePath("real.png");
            writeAll(real, smallPng());
            TIEFolderThumbnailView thumbs;
            ASSERT_TRUE(thumbs.SetFolder(dir.path()));
            EXPECT_EQ(thumbs.FileName(0), real);
            EXPECT_TRUE(thumbs.FileName(1).isEmpty());
        }
    }
}

TEST(HostileFiles, OpenRasterOpensWhereverItsMimetypeIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("late-mimetype.ora");
    zipOf(path, {{"stack.xml", OneLayerStack}, {"data/a.png", smallPng()}, {"mimetype", "image/openraster"}});
    TIEBitmap target;
    TImageEnIO io(&target);
    ASSERT_TRUE(io.LoadFromFile(path)) << io.LastError().toStdString();
    EXPECT_EQ(io.Params.FileType, ioLYR);
    EXPECT_EQ(target.Width(), 4);
    EXPECT_EQ(target.Pixel(1, 1), RGB(200, 30, 40));
    TImageEnView view;
    TImageEnIO viewIo(&view);
    ASSERT_TRUE(viewIo.LoadFromFile(path)) << viewIo.LastError().toStdString();
    EXPECT_EQ(view.LayersCount(), 1);

    // A zip that is not OpenRaster stays an unknown format.
    zipOf(dir.filePath("other.ora"), {{"stack.xml", OneLayerStack}, {"mimetype", "application/zip"}});
    expectRefused(dir.filePath("other.ora"), "");

    // Written by another painting program, with its mimetype entry late in the archive.
    const QString interop = QStringLiteral(QUILLMOOR_INTEROP_DIR "/ora/fill_outlines.ora");
    if (!QFile::exists(interop)) GTEST_SKIP() << "no interop files here";
    TIEBitmap merged;
    TImageEnIO mergedIo(&merged);
    ASSERT_TRUE(mergedIo.LoadFromFile(interop)) << mergedIo.LastError().toStdString();
    EXPECT_EQ(mergedIo.Params.FileType, ioLYR);
    EXPECT_GT(merged.Width(), 0);
    EXPECT_EQ(mergedIo.Params.Width, merged.Width());
    EXPECT_EQ(mergedIo.Params.Height, merged.Height());
}

namespace {
QByteArray selHeader(quint32 w, quint32 h, qint32 l, qint32 t, quint32 rw, quint32 rh, const QByteArray& packed,
                     quint32 crc = 0) {
    QByteArray b("QMSEL\x1a\r\n", 8);
    char v[4];
    qToLittleEndian<quint16>(1, v);
    b.append(v, 2);
    qToLittleEndian<quint16>(0, v);
    b.append(v, 2);
    for (quint32 x : {w, h, quint32(l), quint32(t), rw, rh, crc, quint32(packed.size())}) {
        qToLittleEndian<quint32>(x, v);
        b.append(v, 4);
    }
    return b + packed;
}
}  // namespace

TEST(HostileFiles, SelectionWithAnEmptySideIsRefused) {
    // What qUncompress reads first: the length of the rows, here 65535 x 4096.
    QByteArray claimsRows(40, '\x11');
    qToBigEndian<quint32>(65535u * 4096u, claimsRows.data());
    struct Case { const char* name; QByteArray data; };
    const Case cases[] = {
        {"image width 0 with rows", selHeader(0, 5, 0, 0, 0, 5, {})},
        {"image height 0 with columns", selHeader(5, 0, 0, 0, 5, 0, {})},
        {"rectangle width 0 with rows", selHeader(10, 10, 2, 2, 0, 5, {})},
        {"rectangle height 0 with columns", selHeader(10, 10, 2, 2, 5, 0, {})},
        // 65535 x 4096 rows claimed by a few bytes: refused before anything is inflated.
        {"rows beyond what the bytes can hold", selHeader(65535, 4096, 0, 0, 65535, 4096, claimsRows)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap mask(3, 3, ie8g);
        mask.Fill(RGB(9, 9, 9));
        QString error;
        EXPECT_FALSE(TIESelectionFile::Read(c.data, mask, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(mask.Width(), 3);
        TIESelection selection;
        selection.SetImageSize(10, 10);
        selection.SelectRect(TRect(1, 1, 4, 4));
        EXPECT_FALSE(selection.LoadFromBytes(c.data));
        EXPECT_TRUE(selection.Selected());
        EXPECT_EQ(selection.ImageWidth(), 10);
        const BoundedResult r = runBounded(
            [&] {
                TIEBitmap m;
                return !TIESelectionFile::Read(c.data, m);
            },
            64, 5);
        EXPECT_TRUE(r.exited && r.passed);
    }
    // An empty selection (no rectangle) of a real image still reads.
    TIEBitmap mask;
    EXPECT_TRUE(TIESelectionFile::Read(selHeader(10, 10, 0, 0, 0, 0, {}), mask));
    EXPECT_EQ(mask.Width(), 10);
}

namespace {

// A PSD layer of w x h whose channel records are given; no pixel data beyond them.
psdfx::Layer psdLayer(int w, int h, std::vector<psdfx::Channel> channels) {
    psdfx::Layer l;
    l.Bottom = h;
    l.Right = w;
    l.Channels = std::move(channels);
    return l;
}

psdfx::Channel psdChannel(int id, int w, int h) {
    psdfx::Channel c;
    c.Id = id;
    c.Data = psdfx::plane8(w, h, [](int x, int y) { return (x + y) & 0xFF; });
    return c;
}

psdfx::Channel psdNoData(int id) {
    psdfx::Channel c;
    c.Id = id;
    c.UseOverride = true;  // the compression field alone
    return c;
}

}  // namespace

// Photoshop files of a few hundred bytes whose layers claim hundreds of millions of pixels
// the file does not hold: each is refused with a message (or read in full where the file
// holds what it says), within 5 s and 128 MB, and the view keeps its layers.
TEST(HostileFiles, PhotoshopLayersWithoutTheirPixels) {
    QTemporaryDir dir;
    struct Case { const char* name; QByteArray data; bool opens; const char* message; };
    auto file = [](std::vector<psdfx::Layer> layers) {
        psdfx::File f;
        f.Layers = std::move(layers);
        return psdfx::build(f);
    };
    psdfx::Layer masked = psdLayer(2, 2, {psdChannel(0, 2, 2), psdChannel(1, 2, 2), psdChannel(2, 2, 2)});
    masked.Mask = true;
    masked.MaskBottom = 16000;
    masked.MaskRight = 16000;
    masked.MaskDefault = 255;
    psdfx::Layer hugeEmptyGroup;
    hugeEmptyGroup.Section = 1;
    hugeEmptyGroup.Opacity = 100;
    psdfx::Layer divider;
    divider.Section = 3;
    const Case cases[] = {
        // 16000 x 16000 pixels and not one channel.
        {"no-channels.psd", file({psdLayer(16000, 16000, {})}), false, "missing"},
        // Two of them: more than the budget together, nothing in the file.
        {"two-without-channels.psd", file({psdLayer(16000, 16000, {}), psdLayer(16000, 16000, {})}), false, ""},
        // Only the transparency channel, or channels that hold their compression field only.
        {"alpha-only.psd", file({psdLayer(16000, 16000, {psdNoData(-1)})}), false, "missing"},
        {"colour-without-rows.psd", file({psdLayer(16000, 16000, {psdNoData(0), psdNoData(1), psdNoData(2)})}), false, ""},
        // Only the user mask's channel, which is not the picture.
        {"mask-channel-only.psd", file({psdLayer(16000, 16000, {psdNoData(-2)})}), false, "missing"},
        // A 2 x 2 layer whose mask claims 16000 x 16000 pixels but has no channel: the mask is
        // taken as it stands, without a picture of its own.
        {"mask-without-channel.psd", file({masked}), true, ""},
        // A semi-transparent group around layers without pixels.
        {"group-around-nothing.psd", file({divider, psdLayer(16000, 16000, {}), psdLayer(16000, 16000, {}), hugeEmptyGroup}),
         false, "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.data.size(), 1000);
        const QString path = dir.filePath(c.name);
        writeAll(path, c.data);
        const BoundedResult r = runBounded(
            [&] {
                TIEPsdInfo info;
                std::vector<TIEPsdLayer> layers;
                QString error;
                const bool ok = TIEPsdFile::ReadLayers(path, info, layers, error);
                return ok == c.opens && (ok || !error.isEmpty());
            },
            128, 5);
        EXPECT_TRUE(r.exited) << "crashed, was killed or threw";
        EXPECT_TRUE(r.passed);
        if (!r.passed) continue;

        QElapsedTimer timer;
        timer.start();
        TIEPsdInfo info;
        info.Width = 77;
        std::vector<TIEPsdLayer> layers(1);
        layers[0].Name = "kept";
        QString error;
        EXPECT_EQ(TIEPsdFile::ReadLayers(path, info, layers, error), c.opens);
        if (c.opens) {
            ASSERT_EQ(layers.size(), 1u);
            // The mask's rectangle without data is clear: the layer is wholly transparent.
            ASSERT_NE(layers[0].Bitmap.AlphaChannelOrNull(), nullptr);
            EXPECT_EQ(layers[0].Bitmap.AlphaChannelOrNull()->ScanLine(1)[1], 0);
            continue;
        }
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].Name, "kept");
        EXPECT_EQ(info.Width, 77);
        TImageEnView view;
        view.IEBitmap()->Allocate(7, 7);
        TImageEnIO io(&view);
        io.Params.PSD_LoadLayers = true;
        EXPECT_FALSE(io.LoadFromFile(path));
        EXPECT_FALSE(io.LastError().isEmpty());
        EXPECT_EQ(view.LayersCount(), 1);
        EXPECT_EQ(view.IEBitmap()->Width(), 7);
        EXPECT_LT(timer.elapsed(), 1000);
    }
}

namespace {

// A valid grey PNG of w x h black pixels, compressed as well as zlib can, made row by row.
QByteArray blackPng(int w, int h) {
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(w), ihdr.data());
    qToBigEndian<quint32>(quint32(h), ihdr.data() + 4);
    ihdr[8] = 8;  // bits
    ihdr[9] = 0;  // grey
    QByteArray idat;
    z_stream z{};
    deflateInit(&z, 9);
    const QByteArray row(w + 1, '\0');
    QByteArray out(1 << 16, '\0');
    for (int y = 0; y < h; ++y) {
        const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = uInt(row.size());
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            const int rc = deflate(&z, flush);
            idat.append(out.constData(), out.size() - qsizetype(z.avail_out));
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
        }
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", {});
}

}  // namespace

// An OpenRaster file of well under a megabyte naming one large picture many times: all
// its layers together count against the budget before any is decoded, so it is refused at
// once instead of after gigabytes of decoded layers.
TEST(HostileFiles, OpenRasterLayersCountTogetherBeforeAnyIsDecoded) {
    QTemporaryDir dir;
    // The pictures are real ones (a small one from the same maker decodes), read as the
    // program reads them, with the image reader's limit raised to our own.
    QImageReader::setAllocationLimit(int(TIEBitmap::MaxPixels * 4 / (1024 * 1024)) + 1);
    {
        QImage img;
        ASSERT_TRUE(img.loadFromData(blackPng(64, 32), "png"));
        ASSERT_EQ(img.size(), QSize(64, 32));
        ASSERT_EQ(img.pixel(63, 31), qRgb(0, 0, 0));
    }
    const QByteArray png = blackPng(8192, 8192);
    ASSERT_LT(png.size(), 1 << 20);
    QByteArray stack = "<image w='8192' h='8192'><stack>";
    for (int i = 0; i < 9; ++i) stack += "<layer src='data/big.png'/>";
    stack += "</stack></image>";
    const QString path = dir.filePath("many-big.ora");
    zipOf(path, {{"mimetype", "image/openraster", -1, true}, {"stack.xml", stack}, {"data/big.png", png}});
    ASSERT_LT(QFileInfo(path).size(), 1 << 20);
    const BoundedResult r = runBounded(
        [&] {
            int w = 0, h = 0;
            std::vector<TIEOraLayer> layers;
            QString error;
            QElapsedTimer timer;
            timer.start();
            return !TIEOraFile::Read(path, w, h, layers, error) && error.contains(QLatin1String("too large together")) &&
                   timer.elapsed() < 2000;
        },
        256, 5);
    EXPECT_TRUE(r.exited) << "crashed, was killed or threw";
    EXPECT_TRUE(r.passed);
    if (!r.passed) return;
    expectRefused(path, "too large together");
    TImageEnView view;
    view.IEBitmap()->Allocate(7, 7);
    TImageEnIO io(&view);
    EXPECT_FALSE(io.LayersLoadFromFile(path));
    EXPECT_TRUE(io.LastError().contains(QLatin1String("too large together"))) << io.LastError().toStdString();
    EXPECT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(view.IEBitmap()->Width(), 7);
}

// A Photoshop file of 2.4 MB holding 32,767 one-pixel layers: refused before any layer is
// made, with the same cap on layers as OpenRaster files have; and at the cap, what the
// layers cost besides their pixels is bounded before any is made.
TEST(HostileFiles, PhotoshopFileWithTensOfThousandsOfLayers) {
    QTemporaryDir dir;
    const auto fileOf = [](int count) {
        psdfx::File f;
        f.Compression = 0;
        f.Layers.assign(std::size_t(count), psdLayer(1, 1, {psdChannel(0, 1, 1), psdChannel(1, 1, 1), psdChannel(2, 1, 1)}));
        return psdfx::build(f);
    };
    const QString many = dir.filePath("many.psd");
    writeAll(many, fileOf(32767));
    ASSERT_LT(QFileInfo(many).size(), 3 << 20);
    const BoundedResult r = runBounded(
        [&] {
            TIEPsdInfo info;
            std::vector<TIEPsdLayer> layers;
            QString error;
            return !TIEPsdFile::ReadLayers(many, info, layers, error) && error.contains(QLatin1String("layers"));
        },
        100, 2);
    EXPECT_TRUE(r.exited) << "crashed, ran out of time or memory";
    ASSERT_TRUE(r.passed);
    TImageEnView view;
    view.IEBitmap()->Allocate(7, 7);
    TImageEnIO io(&view);
    io.Params.PSD_LoadLayers = true;
    EXPECT_FALSE(io.LoadFromFile(many));
    EXPECT_TRUE(io.LastError().contains(QLatin1String("more than 10000 layers"))) << io.LastError().toStdString();
    EXPECT_FALSE(io.LayersLoadFromFile(many));
    EXPECT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(view.IEBitmap()->Width(), 7);

    // As many as the cap allows open, read and in a view, within a bounded amount of memory.
    const QString atCap = dir.filePath("at-cap.psd");
    writeAll(atCap, fileOf(TIEOraFile::MaxLayers));
    const BoundedResult opened = runBounded(
        [&] {
            ResetPeakMemory();
            TIEPsdInfo info;
            std::vector<TIEPsdLayer> layers;
            QString error;
            if (!TIEPsdFile::ReadLayers(atCap, info, layers, error) || layers.size() != std::size_t(TIEOraFile::MaxLayers))
                return false;
            layers.clear();
            TImageEnView atCapView;
            TImageEnIO atCapIo(&atCapView);
            return atCapIo.LayersLoadFromFile(atCap) && atCapView.LayersCount() > TIEOraFile::MaxLayers - 1 &&
                   PeakMemoryGrowth() < 64;
        },
        1024, 10);
    EXPECT_TRUE(opened.exited);
    EXPECT_TRUE(opened.passed);
}

namespace {

// An SVG picture whose one image element names `href`.
QByteArray svgNaming(const QByteArray& href) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='16' height='16'>"
           "<image width='16' height='16' xlink:href='" + href + "'/></svg>";
}

}  // namespace

// An icon of some 120 bytes whose one picture is a PNG with a text chunk claiming 2 GB: the icon
// reader hands the PNG to the PNG decoder, which would allocate and clear the 2 GB. It is
// refused before any decoder sees it by every reader, whatever the file is named (the
// content decides the format), as is the same PNG in a cursor, as a layer of an OpenRaster
// file and in an SVG picture (inside it or as the icon beside it); the Open dialog's
// preview shows none. An icon holding a good PNG opens, and so does an SVG picture naming it.
TEST(HostileFiles, APngInsideAnIconIsCheckedBeforeDecoding) {
    QTemporaryDir dir;
    const QByteArray ico = IconPngBomb::Ico();
    ASSERT_LT(ico.size(), 160);
    QByteArray cursor = ico;
    cursor[2] = 2;
    const QString ora = dir.filePath("icon-layer.ora");
    zipOf(ora, {{"mimetype", "image/openraster", -1, true},
                {"stack.xml", "<image w='16' h='16'><stack><layer src='data/a.png'/></stack></image>"},
                {"data/a.png", ico}});
    // The SVG reader decodes what an SVG layer holds as soon as it is asked for its size.
    const QString svgOra = dir.filePath("svg-layer.ora");
    zipOf(svgOra, {{"mimetype", "image/openraster", -1, true},
                   {"stack.xml", "<image w='16' h='16'><stack><layer src='data/a.png'/></stack></image>"},
                   {"data/a.png", svgNaming("data:image/png;base64," + IconPngBomb::Png().toBase64())}});
    struct Case { QString path; QByteArray data; const char* message; };
    const Case cases[] = {
        {dir.filePath("bomb.ico"), ico, "at byte 22"},
        {dir.filePath("bomb.png"), ico, "at byte 22"},
        {dir.filePath("bomb.jpg"), ico, "at byte 22"},
        {dir.filePath("bomb.cur"), cursor, "at byte 22"},
        {ora, {}, "data/a.png"},
        {svgOra, {}, "data/a.png"},
        // An SVG picture holding the PNG, or naming the icon beside it.
        {dir.filePath("holds.svg"), svgNaming("data:image/png;base64," + IconPngBomb::Png().toBase64()), "damaged picture"},
        {dir.filePath("names.svg"), svgNaming("bomb.ico"), "damaged picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (!c.data.isEmpty()) writeAll(c.path, c.data);
        const auto refusedEverywhere = [&] {
            TIEBitmap target(5, 5);
            TImageEnIO io(&target);
            if (io.LoadFromFile(c.path) || !io.LastError().contains(QLatin1String(c.message))) return false;
            TImageEnIO header(&target);
            if (header.ParamsFromFile(c.path) || !header.LastError().contains(QLatin1String(c.message))) return false;
            TIEMultiBitmap frames;
            if (TImageEnIO().LoadAllFrames(c.path, frames) || frames.Count() != 0) return false;
            TImageEnView view;
            TImageEnIO layers(&view);
            return !layers.LoadFromFile(c.path) && !layers.LastError().isEmpty();
        };
        const BoundedResult r = runBounded(refusedEverywhere, 200, 2);
        EXPECT_TRUE(r.exited) << "crashed, ran out of time or memory";
        EXPECT_TRUE(r.passed);
        if (!r.passed) continue;
        expectRefused(c.path, c.message);
        if (!c.data.isEmpty()) {
            // A click on it in the Open dialog previews nothing.
            TOpenImageEnDialog dialog(nullptr);
            dialog.PreviewFile(c.path);
            const auto* preview = dialog.findChild<QLabel*>(QStringLiteral("labelPreview"));
            ASSERT_NE(preview, nullptr);
            EXPECT_EQ(preview->text(), QStringLiteral("No preview"));
        }
    }

    const QString good = dir.filePath("good.ico");
    writeAll(good, IconPngBomb::IcoOf(IconPngBomb::PlainPng(5, 3)));
    TIEBitmap picture;
    TImageEnIO io(&picture);
    ASSERT_TRUE(io.LoadFromFile(good)) << io.LastError().toStdString();
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 3);
    const QString svg = dir.filePath("good.svg");
    writeAll(svg, svgNaming("good.ico"));
    ASSERT_TRUE(io.LoadFromFile(svg)) << io.LastError().toStdString();
    EXPECT_EQ(picture.Width(), 16);
}

// A layered file of about a megabyte whose picture is 64 x 64, with one layer: a BMP header
// that declares 16384 x 16384 at 24 bits, then spaces up to 1000 MiB (deflated). The layer
// declares far more pixels than the picture can show: it is refused from its header, before
// the rest is inflated and before anything is decoded, in well under a second; so is a PNG
// header of that size. A layer somewhat larger than its picture still opens.
TEST(HostileFiles, AnOpenRasterLayerFarLargerThanItsPictureIsRefusedFromItsHeader) {
    QTemporaryDir dir;
    constexpr qint64 Size = qint64(1000) << 20;
    const QByteArray spaces = deflateBomb(Size - 54, false);
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    auto* b = reinterpret_cast<uchar*>(bmp.data());
    qToLittleEndian<quint32>(quint32(Size), b + 2);
    qToLittleEndian<quint32>(54, b + 10);
    qToLittleEndian<quint32>(40, b + 14);
    qToLittleEndian<qint32>(16384, b + 18);
    qToLittleEndian<qint32>(16384, b + 22);
    qToLittleEndian<quint16>(1, b + 26);
    qToLittleEndian<quint16>(24, b + 28);
    QByteArray pngHead = smallPng().left(33);
    qToBigEndian<quint32>(16384, pngHead.data() + 16);
    qToBigEndian<quint32>(16384, pngHead.data() + 20);
    // The header deflated and flushed, then the spaces; the archive claims the true size.
    const auto headThenSpaces = [&](const QByteArray& head) {
        const auto [data, headCrc] = deflatedHead(head);
        return ZipEntry{"data/l0.png", data + spaces, head.size() + Size - 54, false, spacesCrc(Size - 54, headCrc)};
    };
    const QByteArray stack = "<?xml version='1.0'?><image w='64' h='64'><stack><layer src='data/l0.png'/></stack></image>";
    const ZipEntry mime{"mimetype", "image/openraster", -1, true};
    for (const QByteArray& head : {bmp, pngHead}) {
        const QString path = dir.filePath(head == bmp ? "bmp-16384.ora" : "png-16384.ora");
        SCOPED_TRACE(path.toStdString());
        zipOf(path, {mime, {"stack.xml", stack}, headThenSpaces(head)});
        ASSERT_LT(QFileInfo(path).size(), 2 << 20);
        const BoundedResult r = runBounded(
            [&] {
                QElapsedTimer timer;
                timer.start();
                int w = 0, h = 0;
                std::vector<TIEOraLayer> layers;
                QString error;
                return !TIEOraFile::Read(path, w, h, layers, error) && error.contains(QLatin1String("data/l0.png")) &&
                       error.contains(QLatin1String("16384 x 16384")) && timer.elapsed() < 1000;
            },
            100, 2);
        EXPECT_TRUE(r.exited) << "crashed, ran out of time or memory";
        EXPECT_TRUE(r.passed);
        if (!r.passed) continue;
        const std::int64_t before = TIEBoundedIO::BytesProduced();
        expectRefused(path, "far more than the 64 x 64 picture");
        EXPECT_LE(TIEBoundedIO::BytesProduced() - before, (2 << 20) + 1024);
    }

    // 1000 x 600 (a photo pasted larger than the picture) in a 64 x 64 picture opens.
    QImage photo(1000, 600, QImage::Format_RGB32);
    photo.fill(qRgb(10, 200, 30));
    QByteArray photoPng;
    {
        QBuffer buffer(&photoPng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(photo.save(&buffer, "png"));
    }
    const QString larger = dir.filePath("larger.ora");
    zipOf(larger, {mime, {"stack.xml", stack}, {"data/l0.png", photoPng}});
    int w = 0, h = 0;
    std::vector<TIEOraLayer> layers;
    QString error;
    ASSERT_TRUE(TIEOraFile::Read(larger, w, h, layers, error)) << error.toStdString();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].Bitmap.Width(), 1000);
}
