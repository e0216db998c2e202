/*
 * Drives TImageEnIO through real files in a temporary folder that each test makes for itself. Most
 * tests follow one path: build a bitmap or raw bytes, write them out, read them back through a
 * second TImageEnIO and compare pixels, format and Params. GIF, TGA and broken BMP files are put
 * together byte by byte, so their expected pixels or failure follow from the bytes and not from a
 * writer. Failed loads are checked for a message in LastError() and for a target that stays as it
 * was. A TImageEnIO works on the bitmap given to its constructor, while multi-frame calls take
 * their list as an argument.
 */
#include "imaging/io/TImageEnIO.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Makes a picture whose colours follow from the position, so a moved or swapped pixel shows: (7,
// 5) is RGB(91, 145, 35). The alpha value goes in as red and is read back the same way; at (2, 1)
// it is 60.
TIEBitmap pattern(int w, int h, bool alpha) {
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x * 13 % 256, y * 29 % 256, (x * y) % 256));
    if (alpha)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.AlphaChannel()->SetPixel(x, y, RGB((x + y) * 20 % 256, 0, 0));
    return b;
}

// A file that cannot be opened gives an empty array, just like an empty file, so callers check the
// content before they index into it.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function that returns void. When it fails it leaves this helper alone, and
// the calling test runs on.
void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

// Every format Qt writes here goes out and comes back; lossless formats keep every pixel.
TEST(TImageEnIO, EveryWritableFormatRoundTrips) {
    QTemporaryDir dir;
    const QStringList lossy = {"jpg", "jpeg", "webp"};
    const QStringList bilevel = {"pbm", "xbm", "wbmp"};          // 1 bit per pixel
    const QStringList palette = {"xpm", "ico", "cur", "icns"};   // palette or size-limited
    int checked = 0;
    for (const QString& suffix : TImageEnIO::WritableSuffixes()) {
        if (suffix == "ora") continue;  // own test below
        SCOPED_TRACE(suffix.toStdString());
        // ICNS holds icons of fixed sizes, 16 x 16 among them.
        const int side = suffix == "icns" ? 16 : 24;
        TIEBitmap src = pattern(side, side, false);
        if (suffix == "pgm") {
            // A grey format: the source is grey.
            src.Allocate(side, side, ie8g);
            // The values reach 23 * 9 = 207, so none wraps, and three equal channels lose nothing
            // when stored as one grey value.
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) src.SetPixel(x, y, RGB(x * 9, x * 9, x * 9));
        }
        // Pure black and white fit in one bit, so these formats can take the exact comparison
        // below. Every third diagonal is black, which makes a shifted or inverted row visible.
        if (bilevel.contains(suffix)) {
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) src.SetPixel(x, y, (x + y) % 3 ? clWhite : clBlack);
        }
        // SaveToFile gets no format apart from this name, so the suffix picks the writer.
        const QString path = dir.filePath("image." + suffix);
        TImageEnIO out(&src);
        ASSERT_TRUE(out.SaveToFile(path)) << out.LastError().toStdString();
        TIEBitmap back;
        TImageEnIO in(&back);
        ASSERT_TRUE(in.LoadFromFile(path)) << in.LastError().toStdString();
        ASSERT_EQ(back.Width(), side);
        ASSERT_EQ(back.Height(), side);
        // One pixel is compared here: red 91 and green 145 in the source may each drift by up to
        // 40 through compression or a reduced palette.
        if (lossy.contains(suffix) || palette.contains(suffix)) {
            // Colours come back close.
            const TColor a = src.Pixel(7, 5), b = back.Pixel(7, 5);
            EXPECT_NEAR(GetRValue(a), GetRValue(b), 40);
            EXPECT_NEAR(GetGValue(a), GetGValue(b), 40);
        } else {
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) ASSERT_EQ(back.Pixel(x, y), src.Pixel(x, y)) << x << "," << y;
        }
        ++checked;
    }
    // Without a lower bound, an empty or shortened suffix list would let the loop pass having
    // tested little or nothing.
    EXPECT_GE(checked, 8);
}

TEST(TImageEnIO, AlphaAndGreySurviveAPngRoundTrip) {
    QTemporaryDir dir;
    TIEBitmap src = pattern(9, 7, true);
    ASSERT_TRUE(TImageEnIO(&src).SaveToFile(dir.filePath("a.png")));
    TIEBitmap back;
    TImageEnIO in(&back);
    ASSERT_TRUE(in.LoadFromFile(dir.filePath("a.png")));
    // Fatal on purpose: the loop below dereferences AlphaChannelOrNull(), which needs the channel
    // to be there.
    ASSERT_TRUE(back.HasAlphaChannel());
    EXPECT_EQ(in.Params.SamplesPerPixel, 4);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(back.AlphaChannelOrNull()->Pixel(x, y), src.AlphaChannelOrNull()->Pixel(x, y));
            if (GetRValue(src.AlphaChannelOrNull()->Pixel(x, y)) == 255) {
                ASSERT_EQ(back.Pixel(x, y), src.Pixel(x, y));
            }
        }
    // A grey source must come back as ie8g with one sample per pixel, not widened to three
    // channels.
    TIEBitmap grey(5, 3, ie8g);
    grey.SetPixel(4, 2, RGB(77, 77, 77));
    ASSERT_TRUE(TImageEnIO(&grey).SaveToFile(dir.filePath("g.png")));
    TIEBitmap greyBack;
    TImageEnIO gin(&greyBack);
    ASSERT_TRUE(gin.LoadFromFile(dir.filePath("g.png")));
    EXPECT_EQ(greyBack.PixelFormat(), ie8g);
    EXPECT_EQ(greyBack.Pixel(4, 2), RGB(77, 77, 77));
    EXPECT_EQ(gin.Params.SamplesPerPixel, 1);
}

TEST(TImageEnIO, PngTextKeysKeepTheirOrder) {
    QTemporaryDir dir;
    TIEBitmap src = pattern(4, 4, true);
    TImageEnIO out(&src);
    // The two lists run in parallel: value i belongs to key i. The keys are not in alphabetical
    // order, so a path through a sorted map would put Description first and fail the comparison.
    // The ü checks that text beyond ASCII survives.
    out.Params.PNG_TextKeys = QStringList{"Vertical", "Description", "Horizontal"};
    out.Params.PNG_TextValues = QStringList{"3", "Leaves ünd twigs", "4"};
    ASSERT_TRUE(out.SaveToFile(dir.filePath("nozzle.png")));

    // No bitmap is attached, as ParamsFromFile fills Params from the header and has no pixels to
    // deliver.
    TImageEnIO header;
    ASSERT_TRUE(header.ParamsFromFile(dir.filePath("nozzle.png")));
    EXPECT_EQ(header.Params.PNG_TextKeys, out.Params.PNG_TextKeys);
    EXPECT_EQ(header.Params.PNG_TextValues, out.Params.PNG_TextValues);
    EXPECT_EQ(header.Params.SamplesPerPixel, 4);
    EXPECT_EQ(header.Params.BitsPerSample, 8);
    EXPECT_EQ(header.Params.Width, 4);

    // Qt still reads the file, text included.
    QImage viaQt(dir.filePath("nozzle.png"));
    EXPECT_EQ(viaQt.text("Horizontal"), "4");
}

// A two-frame GIF of 2 x 2 pixels: frame 0 red, frame 1 blue. Every code is preceded by a
// clear code, so the code width stays at 3 bits.
QByteArray twoFrameGif() {
    QByteArray g("GIF89a");
    // Screen size 2 x 2, low byte first. Flag 0x80 announces a global palette, and its zero size
    // bits mean 2 entries, hence the six bytes that follow. The explicit length is needed because
    // the data holds zero bytes.
    g.append("\x02\x00\x02\x00\x80\x00\x00", 7);
    g.append("\xff\x00\x00\x00\x00\xff", 6);  // palette: red, blue
    for (int index = 0; index < 2; ++index) {
        // Image descriptor: position 0, 0, size 2 x 2, and flags 0, so the frame has no palette of
        // its own and uses the global one.
        g.append("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
        g.append(char(2));  // minimum code size
        // With a minimum code size of 2, code 4 clears the table and 5 ends the data; codes start
        // at 3 bits. Each of the four pixels is a clear code followed by its palette index.
        const int codes[] = {4, index, 4, index, 4, index, 4, index, 5};
        QByteArray data;
        unsigned acc = 0;
        int bits = 0;
        for (int c : codes) {
            // Codes are packed from the lowest bit up. In frame 0 the first three codes 4, 0, 4
            // make 0x104 in 9 bits: byte 0x04 goes out and a single 1 bit waits for the next code.
            acc |= unsigned(c) << bits;
            bits += 3;
            while (bits >= 8) { data.append(char(acc & 0xFF)); acc >>= 8; bits -= 8; }
        }
        // Nine codes of 3 bits are 27 bits, so three full bytes have gone out and the last 3 bits
        // need a fourth.
        if (bits) data.append(char(acc & 0xFF));
        // The data goes out as one sub-block with its length, 4, in front; the zero byte after it
        // ends the frame's data.
        g.append(char(data.size()));
        g.append(data);
        g.append(char(0));
    }
    g.append(char(0x3B));
    return g;
}

TEST(TImageEnIO, ReadsFramesOfAMultiImageFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("frames.gif");
    writeAll(path, twoFrameGif());
    TIEBitmap bmp;
    TImageEnIO io(&bmp);
    ASSERT_TRUE(io.LoadFromFile(path, 1)) << io.LastError().toStdString();
    EXPECT_EQ(io.Params.ImageCount, 2);
    EXPECT_EQ(io.Params.ImageIndex, 1);
    EXPECT_EQ(bmp.Pixel(1, 1), clBlue);
    TIEMultiBitmap all;
    ASSERT_TRUE(io.LoadAllFrames(path, all));
    ASSERT_EQ(all.Count(), 2);
    EXPECT_EQ(all.GetTIEBitmap(0)->Pixel(0, 0), clRed);
    EXPECT_EQ(all.GetTIEBitmap(1)->Pixel(0, 0), clBlue);
    // The file has frames 0 and 1, so index 5 must be refused with a message and not clamped to
    // the last frame.
    EXPECT_FALSE(io.LoadFromFile(path, 5));
    EXPECT_FALSE(io.LastError().isEmpty());
}

// Broken files fail with a message and leave the bitmap as it was.
TEST(TImageEnIO, BadFilesFailCleanly) {
    QTemporaryDir dir;
    TIEBitmap good = pattern(64, 48, false);
    ASSERT_TRUE(TImageEnIO(&good).SaveToFile(dir.filePath("good.png")));
    ASSERT_TRUE(TImageEnIO(&good).SaveToFile(dir.filePath("good.jpg")));

    QByteArray png = readAll(dir.filePath("good.png"));
    QByteArray corruptPng = png;
    const qsizetype idat = corruptPng.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    // Flips bits in up to 32 bytes, starting four bytes into the compressed data. XOR with a
    // non-zero value changes each byte it touches, while the chunk's length and type stay
    // readable, so the error surfaces during decoding.
    for (qsizetype i = idat + 8; i < idat + 40 && i < corruptPng.size(); ++i) corruptPng[i] = char(corruptPng[i] ^ 0x5A);
    writeAll(dir.filePath("corrupt.png"), corruptPng);

    const QByteArray jpg = readAll(dir.filePath("good.jpg"));
    writeAll(dir.filePath("truncated.jpg"), jpg.left(jpg.size() * 2 / 3));
    // A large JPEG (busy pixels, so well beyond 64 KB) cut in the middle.
    TIEBitmap busy(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) busy.SetPixel(x, y, RGB((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
    ASSERT_TRUE(TImageEnIO(&busy).SaveToFile(dir.filePath("big.jpg")));
    const QByteArray big = readAll(dir.filePath("big.jpg"));
    // Makes sure the picture really compressed badly; a small file would not test a cut far into a
    // long stream.
    ASSERT_GT(big.size(), 80000);
    writeAll(dir.filePath("truncated-big.jpg"), big.left(big.size() / 2));
    TIEBitmap bigBack;
    // The whole file must load, so that the refusal of its first half below can only come from the
    // cut.
    ASSERT_TRUE(TImageEnIO(&bigBack).LoadFromFile(dir.filePath("big.jpg")));
    writeAll(dir.filePath("truncated.png"), png.left(png.size() / 2));
    writeAll(dir.filePath("empty.png"), QByteArray());
    writeAll(dir.filePath("noise.png"), QByteArray("this is not an image at all, only some text"));

    // A BMP header that claims 60000 x 60000 pixels.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B'; bmp[1] = 'M';
    // The fields are little-endian: file size at 2, pixel offset at 10, info header size at 14,
    // width at 18, height at 22, planes at 26, bits per pixel at 28. At 3 bytes a pixel the
    // claimed picture needs 10,800,000,000 bytes, but 16 follow the header. The stated file size
    // of 70 is true, so the dimensions are what must be caught.
    qToLittleEndian<quint32>(54 + 16, bmp.data() + 2);
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian<qint32>(60000, bmp.data() + 18);
    qToLittleEndian<qint32>(60000, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(24, bmp.data() + 28);
    bmp.append(QByteArray(16, '\x7f'));
    writeAll(dir.filePath("huge.bmp"), bmp);

    // Cut inside the JPEG header: the JPEG plug-in then reports a pixel format that is
    // no format at all, which the header-only read must not trust.
    writeAll(dir.filePath("header-cut.jpg"), jpg.left(10));
    writeAll(dir.filePath("header-cut2.jpg"), jpg.left(40));

    // missing.png is never written, so it stands for a path with no file behind it.
    const char* names[] = {"corrupt.png", "truncated.jpg", "truncated-big.jpg", "truncated.png", "empty.png",
                           "noise.png", "huge.bmp", "missing.png", "header-cut.jpg",
                           "header-cut2.jpg"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TIEBitmap untouched;
        // The result is not checked, since a file cut after its header may still give its
        // parameters. The call has to return without a crash.
        TImageEnIO(&untouched).ParamsFromFile(dir.filePath(name));
        TIEBitmap target = pattern(5, 5, false);
        TImageEnIO io(&target);
        // A marker: a failed load must leave Params alone as well as the bitmap, so this name has
        // to be there afterwards.
        io.Params.FileName = "before";
        EXPECT_FALSE(io.LoadFromFile(dir.filePath(name)));
        EXPECT_FALSE(io.LastError().isEmpty());
        EXPECT_EQ(target.Width(), 5);
        EXPECT_EQ(target.Pixel(3, 2), pattern(5, 5, false).Pixel(3, 2));
        EXPECT_EQ(io.Params.FileName, "before");
    }
    // A write into a folder that does not exist fails and says so.
    TImageEnIO io(&good);
    EXPECT_FALSE(io.SaveToFile(dir.filePath("no/such/folder/x.png")));
    EXPECT_FALSE(io.LastError().isEmpty());
    // The folder exists this time; the suffix has no writer, and that alone must make the save
    // fail.
    EXPECT_FALSE(io.SaveToFile(dir.filePath("x.unknownformat")));
}

// Pump brushes: 8-bit grey pages, deflate-compressed, in a file named ".pbr".
TEST(TImageEnIO, FramesGoToOneMultiPageTiff) {
    QTemporaryDir dir;
    const QString path = dir.filePath("brush.pbr");
    TIEMultiBitmap frames;
    for (int i = 0; i < 3; ++i) {
        TIEBitmap f(12, 9, ie8g);
        // Red reaches 222 and green 162, so neither wraps. The page converts them to grey as it
        // stores them, which is why the check below compares with the stored pixel and not with
        // this formula.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) f.SetPixel(x, y, RGB(x * 20 + i, y * 20 + i, 0));
        frames.AppendImage(std::move(f));
    }
    TImageEnIO io;
    ASSERT_TRUE(io.SaveFramesToTIFF(path, frames)) << io.LastError().toStdString();
    // The finished file must not leave a partial one beside it under this name.
    EXPECT_FALSE(QFile::exists(path + ".part.tiff"));

    // The first page's compression tag (259) says deflate (8).
    const QByteArray tiff = readAll(path);
    // "II" marks little-endian byte order, which the reads below depend on.
    ASSERT_TRUE(tiff.startsWith("II*"));
    // Bytes 4 to 7 give the offset of the first page's directory. It starts with a 16-bit entry
    // count, followed by entries of 12 bytes.
    const quint32 ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const quint16 entries = qFromLittleEndian<quint16>(tiff.constData() + ifd);
    int compression = -1;
    for (int e = 0; e < entries; ++e) {
        const char* entry = tiff.constData() + ifd + 2 + e * 12;
        // An entry has its tag at offset 0 and its value at 8; a 16-bit value fills the first two
        // bytes of that field. If the tag is absent, compression stays -1 and the check fails.
        if (qFromLittleEndian<quint16>(entry) == 259) compression = qFromLittleEndian<quint16>(entry + 8);
    }
    EXPECT_EQ(compression, 8);

    TIEMultiBitmap back;
    TImageEnIO in;
    ASSERT_TRUE(in.LoadAllFrames(path, back)) << in.LastError().toStdString();
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.GetTIEBitmap(i)->PixelFormat(), ie8g);
        EXPECT_EQ(back.GetTIEBitmap(i)->Pixel(11, 8), frames.GetTIEBitmap(i)->Pixel(11, 8));
    }
    // A list without frames must be refused, as there is no page to write.
    TIEMultiBitmap none;
    EXPECT_FALSE(io.SaveFramesToTIFF(dir.filePath("empty.pbr"), none));
}

// Colour pages keep every pixel, the rows in their order and the channels in theirs.
TEST(TImageEnIO, ColourFramesKeepEveryPixelInATiff) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pages.tiff");
    TIEMultiBitmap frames;
    for (int i = 0; i < 2; ++i) {
        TIEBitmap f(13, 7, ie24RGB);
        // No channel wraps, and the three differ, so swapped channels show: (1, 0) on page 0 is
        // RGB(19, 0, 197). A row is 13 * 3 = 39 bytes, not a multiple of 4, so mixing up padded
        // and packed rows would show too.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) f.SetPixel(x, y, RGB(x * 19 + i, y * 31 + i * 7, 200 - x * 3 - y));
        frames.AppendImage(std::move(f));
    }
    TImageEnIO io;
    ASSERT_TRUE(io.SaveFramesToTIFF(path, frames)) << io.LastError().toStdString();
    TIEMultiBitmap back;
    TImageEnIO in;
    ASSERT_TRUE(in.LoadAllFrames(path, back)) << in.LastError().toStdString();
    ASSERT_EQ(back.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TIEBitmap* b = back.GetTIEBitmap(i);
        ASSERT_EQ(b->Width(), 13);
        ASSERT_EQ(b->Height(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(b->Pixel(x, y), frames.GetTIEBitmap(i)->Pixel(x, y)) << i << " " << x << "," << y;
    }
}

TEST(TImageEnIO, PrintsTheImageOntoAPage) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("print.pdf");
    TIEBitmap b = pattern(40, 30, false);
    TImageEnIO io(&b);
    QPrinter printer(QPrinter::ScreenResolution);
    // PDF output needs no printer on the machine and leaves a file to inspect.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(io.PrintImage(printer)) << io.LastError().toStdString();
    EXPECT_TRUE(readAll(pdf).startsWith("%PDF"));
    TIEBitmap empty;
    TImageEnIO none(&empty);
    EXPECT_FALSE(none.PrintImage(printer));
    // An empty bitmap has to end the preview before a dialog opens, as a dialog would wait for a
    // user.
    EXPECT_FALSE(none.DoPrintPreviewDialog());
    EXPECT_FALSE(none.LastError().isEmpty());
}

// TGA files of every kind the format has, with and without the version 2 footer. A TGA
// has no signature, and the header of an uncompressed true-colour one (0, 0, 2, 0) is also
// a valid cursor header: the extension decides.
namespace {
// Builds the 18-byte header; the fields left at zero mean no ID text and an origin of 0, 0. Width
// and height get their low byte alone, so sizes must stay below 256. In the descriptor, 0x20 means
// top row first and the low four bits count the alpha bits: 0x28 is top-down with 8 alpha bits.
QByteArray tgaHeader(int type, int bits, int w, int h, int descriptor, int mapLength = 0, int mapBits = 0) {
    QByteArray t(18, '\0');
    t[1] = char(mapLength > 0 ? 1 : 0);
    t[2] = char(type);
    t[5] = char(mapLength & 0xFF);
    t[6] = char(mapLength >> 8);
    t[7] = char(mapBits);
    t[12] = char(w);
    t[14] = char(h);
    t[16] = char(bits);
    t[17] = char(descriptor);
    return t;
}
}  // namespace

TEST(TImageEnIO, TgaFilesOfEveryKind) {
    QTemporaryDir dir;
    // The version 2 footer is 26 bytes: two 4-byte offsets, zero here, then the signature of 17
    // characters and its closing zero byte.
    const QByteArray footer = QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
    // 24-bit, bottom-up: the first pixel in the file is the bottom-left one.
    QByteArray raw24 = tgaHeader(2, 24, 2, 2, 0);
    // Bytes run blue, green, red. The first pixel lands at (0, 1) as RGB(0x30, 0x20, 0x10), and
    // the fourth at (1, 0) as RGB(0x33, 0x23, 0x13).
    raw24 += QByteArray("\x10\x20\x30" "\x11\x21\x31" "\x12\x22\x32" "\x13\x23\x33", 12);
    // 32-bit RLE, top-down, 8 alpha bits: a run of three, then one raw pixel.
    QByteArray rle32 = tgaHeader(10, 32, 2, 2, 0x28);
    // 0x82 is a run of 2 + 1 = 3 pixels, which fills the top row and goes on into (0, 1); 0x00 is
    // a raw packet of one pixel, for (1, 1). The fourth byte of each pixel is alpha.
    rle32 += QByteArray("\x82\x01\x02\x03\x80" "\x00\x04\x05\x06\x40", 10);
    // 8-bit grey, and 8-bit indices into a 24-bit map.
    QByteArray grey = tgaHeader(3, 8, 2, 1, 0x20) + QByteArray("\x00\xFF", 2);
    // Map entry 0 is red and entry 1 blue, stored as blue, green, red. The indices 1, 0 therefore
    // put blue at (0, 0).
    QByteArray mapped = tgaHeader(1, 8, 2, 1, 0x20, 2, 24) + QByteArray("\x00\x00\xFF" "\xFF\x00\x00", 6) +
                        QByteArray("\x01\x00", 2);
    // 16-bit 5-5-5: pure red and pure blue.
    QByteArray raw16 = tgaHeader(2, 16, 2, 1, 0x20) + QByteArray("\x00\x7C" "\x1F\x00", 4);

    // One file and the single pixel checked in it. When reads is false, the fields after it are
    // not looked at.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool reads;
        int x, y;
        TColor colour;
        int alpha;  // -1: no alpha channel
        int spp;
    };
    // The last four must be refused: a missing final byte, a raw packet with one of its four bytes
    // left, index 5 into a map of one entry, and 0x85, a run of 6 pixels in a picture of one.
    const Case cases[] = {
        {"raw24.tga", raw24, true, 0, 1, RGB(0x30, 0x20, 0x10), -1, 3},
        {"raw24-footer.tga", raw24 + footer, true, 1, 0, RGB(0x33, 0x23, 0x13), -1, 3},
        {"rle32.tga", rle32, true, 1, 1, RGB(0x06, 0x05, 0x04), 0x40, 4},
        {"rle32b.tga", rle32, true, 0, 0, RGB(0x03, 0x02, 0x01), 0x80, 4},
        {"grey.tga", grey, true, 1, 0, RGB(255, 255, 255), -1, 1},
        {"mapped.tga", mapped, true, 0, 0, RGB(0, 0, 0xFF), -1, 3},
        {"raw16.tga", raw16, true, 0, 0, RGB(255, 0, 0), -1, 3},
        {"cut.tga", raw24.left(raw24.size() - 1), false, 0, 0, 0, -1, 0},
        {"cut-rle.tga", rle32.left(rle32.size() - 3), false, 0, 0, 0, -1, 0},
        {"bad-index.tga", tgaHeader(1, 8, 1, 1, 0, 1, 24) + QByteArray("\x00\x00\xFF\x05", 4), false, 0, 0, 0, -1, 0},
        {"run-past-end.tga", tgaHeader(10, 24, 1, 1, 0) + QByteArray("\x85\x01\x02\x03", 4), false, 0, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(dir.filePath(c.name), c.bytes);
        TIEBitmap b = pattern(5, 5, false);
        TImageEnIO io(&b);
        ASSERT_EQ(io.LoadFromFile(dir.filePath(c.name)), c.reads) << io.LastError().toStdString();
        if (!c.reads) {
            EXPECT_FALSE(io.LastError().isEmpty());
            EXPECT_EQ(b.Width(), 5);
            continue;
        }
        EXPECT_EQ(io.Params.FormatName, "tga");
        EXPECT_EQ(io.Params.SamplesPerPixel, c.spp);
        EXPECT_EQ(b.Pixel(c.x, c.y), c.colour);
        EXPECT_EQ(b.HasAlphaChannel(), c.alpha >= 0);
        if (c.alpha >= 0) {
            EXPECT_EQ(b.AlphaChannel()->ScanLine(c.y)[c.x], c.alpha);
        }
        // The header-only read must report the same width and sample count as the full load.
        TIEBitmap none;
        TImageEnIO header(&none);
        ASSERT_TRUE(header.ParamsFromFile(dir.filePath(c.name)));
        EXPECT_EQ(header.Params.Width, b.Width());
        EXPECT_EQ(header.Params.SamplesPerPixel, c.spp);
    }

    // A PNG named ".tga" is still read by its content.
    TIEBitmap p = pattern(6, 5, false);
    // The extension must not win over a real signature: the same bytes under the name ".tga" have
    // to be reported as png.
    ASSERT_TRUE(TImageEnIO(&p).SaveToFile(dir.filePath("real.png")));
    writeAll(dir.filePath("named.tga"), readAll(dir.filePath("real.png")));
    TIEBitmap back;
    TImageEnIO io2(&back);
    ASSERT_TRUE(io2.LoadFromFile(dir.filePath("named.tga"))) << io2.LastError().toStdString();
    EXPECT_EQ(io2.Params.FormatName, "png");
    EXPECT_EQ(back.Pixel(4, 3), p.Pixel(4, 3));
}
