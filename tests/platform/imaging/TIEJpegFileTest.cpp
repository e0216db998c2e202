// Opening a JPEG decodes it straight into the bitmap. The pixels must be the ones the
// general reader gives (Qt's reader, then the 32-bit picture copied into the bitmap), for
// every kind of colour JPEG; grey, damaged and cut-short files keep their old behaviour.
#include "BoundedChild.h"
#include "EmptyScansJpeg.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TIEJpegFile.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/widgets/TIEFolderThumbnailView.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// A picture with smooth gradients, hard edges and noise, of an odd size (rows padded).
QImage picture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, ((x * 7 + y * 13) ^ (x * y)) & 255));
    QPainter p(&img);
    p.setBrush(Qt::red);
    p.drawEllipse(QPoint(w / 3, h / 2), w / 5, h / 4);
    p.setBrush(Qt::darkGreen);
    p.drawRect(w / 2, h / 5, w / 4, h / 3);
    return img;
}

// The pixels of the bitmap, rows without their padding.
std::vector<std::uint8_t> rows(const TIEBitmap& b) {
    std::vector<std::uint8_t> out;
    const int bytes = b.Width() * b.ChannelCount();
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + bytes);
    return out;
}

// How the file opened before the direct path: Qt's reader, then the copy into the bitmap.
bool readTheOldWay(const QString& path, TIEBitmap& out) {
    QImageReader reader(path);
    QImage image;
    return reader.read(&image) && out.AssignImage(image);
}

class JpegFiles : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString qtJpeg(const char* name, int quality, bool progressive, bool optimized, int w = 301, int h = 203) const {
        QImageWriter writer(path(name), "jpeg");
        writer.setQuality(quality);
        writer.setProgressiveScanWrite(progressive);
        writer.setOptimizedWrite(optimized);
        EXPECT_TRUE(writer.write(picture(w, h)));
        return path(name);
    }
    // Written with the JPEG library itself: the chroma sampling (h x v of the first
    // component) and the colour space Qt's writer does not let us choose.
    QString libJpeg(const char* name, int h, int v, bool rgb, int quality) const {
        const QImage img = picture(257, 131).convertToFormat(QImage::Format_RGB888);
        std::FILE* f = std::fopen(path(name).toLocal8Bit().constData(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return path(name);
        jpeg_compress_struct c{};
        jpeg_error_mgr e{};
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = JDIMENSION(img.width());
        c.image_height = JDIMENSION(img.height());
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        if (rgb) jpeg_set_colorspace(&c, JCS_RGB);
        jpeg_set_quality(&c, quality, TRUE);
        c.comp_info[0].h_samp_factor = h;
        c.comp_info[0].v_samp_factor = v;
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = const_cast<uchar*>(img.constScanLine(int(c.next_scanline)));
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
        return path(name);
    }
};

} // namespace

TEST_F(JpegFiles, ColourJpegsOpenWithTheBytesOfTheGeneralReader) {
    struct Case {
        const char* name;
        QString file;
    };
    const Case cases[] = {
        {"4:2:0 quality 90", qtJpeg("a.jpg", 90, false, false)},
        {"4:2:0 quality 30", qtJpeg("b.jpg", 30, false, false)},
        {"progressive", qtJpeg("c.jpg", 85, true, false)},
        {"optimised tables", qtJpeg("d.jpg", 75, false, true)},
        {"one pixel", qtJpeg("e.jpg", 90, false, false, 1, 1)},
        {"a column", qtJpeg("f.jpg", 90, false, false, 3, 77)},
        {"4:4:4", libJpeg("g.jpg", 1, 1, false, 95)},
        {"4:2:2", libJpeg("h.jpg", 2, 1, false, 80)},
        {"4:4:0", libJpeg("i.jpg", 1, 2, false, 70)},
        {"4:1:1", libJpeg("j.jpg", 4, 1, false, 85)},
        {"RGB, not YCbCr", libJpeg("k.jpg", 1, 1, true, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap old;
        ASSERT_TRUE(readTheOldWay(c.file, old));
        TIEBitmap direct;
        ASSERT_EQ(TIEJpegFile::Read(c.file, direct), TIEJpegFile::Result::Read);
        ASSERT_EQ(direct.Width(), old.Width());
        ASSERT_EQ(direct.Height(), old.Height());
        EXPECT_EQ(direct.PixelFormat(), ie24RGB);
        EXPECT_TRUE(rows(direct) == rows(old));
        // And through the file reader the page uses.
        TIEBitmap opened;
        TImageEnIO io(&opened);
        ASSERT_TRUE(io.LoadFromFile(c.file, 0)) << io.LastError().toStdString();
        EXPECT_TRUE(rows(opened) == rows(old));
        EXPECT_EQ(io.Params.Width, old.Width());
        EXPECT_EQ(io.Params.Height, old.Height());
        EXPECT_EQ(io.Params.SamplesPerPixel, 3);
        EXPECT_EQ(io.Params.BitsPerSample, 8);
        EXPECT_EQ(io.Params.FormatName, QStringLiteral("jpeg"));
    }
}

TEST_F(JpegFiles, GreyAndDamagedJpegsAreLeftToTheGeneralReaderAndOpenAsBefore) {
    // Grey: one component.
    {
        const QString grey = path("grey.jpg");
        ASSERT_TRUE(picture(120, 90).convertToFormat(QImage::Format_Grayscale8).save(grey, "JPG", 90));
        TIEBitmap untouched(4, 4);
        EXPECT_EQ(TIEJpegFile::Read(grey, untouched), TIEJpegFile::Result::NotTaken);
        EXPECT_EQ(untouched.Width(), 4);
        TIEBitmap old, opened;
        ASSERT_TRUE(readTheOldWay(grey, old));
        TImageEnIO io(&opened);
        ASSERT_TRUE(io.LoadFromFile(grey, 0));
        EXPECT_EQ(opened.PixelFormat(), old.PixelFormat());
        EXPECT_TRUE(rows(opened) == rows(old));
    }
    // Damaged scan data with the end marker in place: the decoder warns, the general
    // reader decides (as it always did).
    {
        QFile f(qtJpeg("bad.jpg", 90, false, false, 640, 480));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 400; i += 7) bytes[i] = char(0xFF);
        QFile w(path("bad.jpg"));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(bytes);
        w.close();
        TIEBitmap direct;
        EXPECT_EQ(TIEJpegFile::Read(path("bad.jpg"), direct), TIEJpegFile::Result::NotTaken);
        TIEBitmap old, opened;
        const bool oldOk = readTheOldWay(path("bad.jpg"), old);
        TImageEnIO io(&opened);
        EXPECT_EQ(io.LoadFromFile(path("bad.jpg"), 0), oldOk);
        if (oldOk) {
            EXPECT_TRUE(rows(opened) == rows(old));
        }
    }
    // Cut short: refused with a message; the bitmap keeps what it held.
    {
        QFile f(qtJpeg("cut.jpg", 90, false, false, 640, 480));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll().left(9000);
        f.close();
        QFile w(path("cut.jpg"));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(bytes);
        w.close();
        TIEBitmap kept(7, 5);
        kept.Fill(clRed);
        const std::vector<std::uint8_t> before = rows(kept);
        TImageEnIO io(&kept);
        EXPECT_FALSE(io.LoadFromFile(path("cut.jpg"), 0));
        EXPECT_TRUE(io.LastError().contains(QStringLiteral("Truncated or damaged JPEG file"))) << io.LastError().toStdString();
        EXPECT_TRUE(rows(kept) == before);
        // Not a JPEG at all, named as one.
        QFile t(path("text.jpg"));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("not a picture at all, only some words in a file");
        t.close();
        TIEBitmap none;
        EXPECT_EQ(TIEJpegFile::Read(path("text.jpg"), none), TIEJpegFile::Result::NotTaken);
        EXPECT_FALSE(io.LoadFromFile(path("text.jpg"), 0));
        EXPECT_FALSE(io.LastError().isEmpty());
        EXPECT_TRUE(rows(kept) == before);
    }
    // Missing file.
    TIEBitmap none;
    EXPECT_EQ(TIEJpegFile::Read(path("missing.jpg"), none), TIEJpegFile::Result::NotTaken);
}

// What a watcher of the decode is told: the bitmap once, all zero, before any row; the
// rows in order, in bands, each band's rows final when told; the same memory in the end.
// A decode given up after the bitmap was made says so before the bitmap goes.
TEST_F(JpegFiles, AWatcherSeesTheBitmapBeforeItsRowsAndEveryBandInOrder) {
    struct Seen {
        int allocated = 0, dropped = 0, next = 0, bands = 0;
        bool inOrder = true, zeroAtFirst = true, rowsFinal = true;
        const std::uint8_t* memory = nullptr;
        TIEBitmap* bitmap = nullptr;
    };
    const auto watchInto = [](Seen& s, const TIEBitmap& reference) {
        TIEJpegFile::Watch w;
        w.Allocated = [&s](TIEBitmap& b) {
            ++s.allocated;
            s.bitmap = &b;
            s.memory = b.Bits();
            for (int y = 0; y < b.Height(); ++y)
                for (int x = 0; x < b.RowLen(); ++x) s.zeroAtFirst = s.zeroAtFirst && b.ScanLine(y)[x] == 0;
        };
        w.Rows = [&s, &reference](int top, int bottom) {
            s.inOrder = s.inOrder && top == s.next && bottom > top;
            s.next = bottom;
            ++s.bands;
            const int bytes = reference.Width() * 3;
            for (int y = top; y < bottom && reference.Height() > 0; ++y)
                s.rowsFinal = s.rowsFinal && std::equal(s.bitmap->ScanLine(y), s.bitmap->ScanLine(y) + bytes, reference.ScanLine(y));
        };
        w.Dropped = [&s] { ++s.dropped; };
        return w;
    };
    for (const QString& file : {qtJpeg("w1.jpg", 90, false, false, 301, 203), qtJpeg("w2.jpg", 85, true, false, 97, 700),
                                libJpeg("w3.jpg", 2, 1, false, 80)}) {
        SCOPED_TRACE(file.toStdString());
        TIEBitmap old;
        ASSERT_TRUE(readTheOldWay(file, old));
        Seen s;
        const TIEJpegFile::Watch w = watchInto(s, old);
        TIEBitmap out;
        ASSERT_EQ(TIEJpegFile::Read(file, out, {}, &w), TIEJpegFile::Result::Read);
        EXPECT_EQ(s.allocated, 1);
        EXPECT_EQ(s.dropped, 0);
        EXPECT_TRUE(s.zeroAtFirst);
        EXPECT_TRUE(s.inOrder);
        EXPECT_TRUE(s.rowsFinal);
        EXPECT_EQ(s.next, out.Height());
        EXPECT_GT(s.bands, 1);
        EXPECT_EQ(out.Bits(), s.memory);
        // Through the file reader: the target ends up with the watched memory.
        Seen t;
        TIEBitmap target;
        TImageEnIO io(&target);
        const TIEJpegFile::Watch w2 = watchInto(t, old);
        io.OnBitmapAllocated = w2.Allocated;
        io.OnRowsDecoded = w2.Rows;
        io.OnBitmapDropped = w2.Dropped;
        ASSERT_TRUE(io.LoadFromFile(file, 0));
        EXPECT_EQ(t.allocated, 1);
        EXPECT_EQ(t.next, target.Height());
        EXPECT_EQ(target.Bits(), t.memory);
        EXPECT_TRUE(rows(target) == rows(old));
    }
    // Damaged mid-way: the decoder warns after the rows came, drops the bitmap, and the
    // general reader takes over.
    QFile f(qtJpeg("wbad.jpg", 90, false, false, 640, 480));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[bytes.size() / 2] = char(0xFF);
    bytes[bytes.size() / 2 + 1] = char(0xD3);
    ASSERT_TRUE(f.seek(0));
    f.write(bytes);
    f.close();
    Seen s;
    TIEBitmap none;
    const TIEJpegFile::Watch w = watchInto(s, none);
    EXPECT_EQ(TIEJpegFile::Read(path("wbad.jpg"), none, {}, &w), TIEJpegFile::Result::NotTaken);
    EXPECT_EQ(s.allocated, 1);
    EXPECT_EQ(s.dropped, 1);
    EXPECT_TRUE(none.IsEmpty());
}

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

// A progressive JPEG of 4000 x 4000 pixels with twenty thousand empty refinement scans (about
// 300 KB) kept the decoder busy for over a minute and then opened as a grey picture. It is
// refused from its markers, with a message, before any decoder goes over its scans: in a
// child with one second of processor time, colour (our decoder) and grey (Qt's) alike. A
// folder's thumbnails leave it empty.
TEST_F(JpegFiles, ThousandsOfEmptyScansAreRefusedWithinASecond) {
    const QString colour = path("scans-colour.jpg"), grey = path("scans-grey.jpg");
    writeFile(colour, JpegWithEmptyScans(4000, 4000, 20000));
    writeFile(grey, JpegWithEmptyScans(4000, 4000, 20000, true));
    ASSERT_LT(QFileInfo(colour).size(), 400 * 1024);
    for (const QString& file : {colour, grey}) {
        SCOPED_TRACE(file.toStdString());
        const BoundedResult r = runBounded(
            [&] {
                TIEBitmap kept(3, 2);
                TImageEnIO io(&kept);
                const bool refused = !io.LoadFromFile(file, 0) && io.LastError().contains(QStringLiteral("scans")) &&
                                     io.LastError().contains(file) && kept.Width() == 3;
                if (!refused) std::fprintf(stderr, "%s\n", qPrintable(io.LastError()));
                TIEBitmap direct;
                QString why;
                return refused && TIEJpegFile::Read(file, direct, {}, nullptr, {}, &why) == TIEJpegFile::Result::Refused &&
                       why.contains(QStringLiteral("scans")) && direct.IsEmpty();
            },
            1024, 1);
        EXPECT_TRUE(r.exited) << "crashed, or ran out of time or memory";
        EXPECT_TRUE(r.passed);
    }
    // Its size is still told (the header says it), as for any picture.
    TImageEnIO header;
    ASSERT_TRUE(header.ParamsFromFile(colour));
    EXPECT_EQ(header.Params.Width, 4000);

    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(colour, folder.filePath(QStringLiteral("a-scans.jpg"))));
    ASSERT_TRUE(picture(60, 40).save(folder.filePath(QStringLiteral("b-plain.jpg")), "JPG", 90));
    TIEFolderThumbnailView view;
    ASSERT_TRUE(view.SetFolder(folder.path()));
    ASSERT_EQ(view.ImageCount(), 2);
    view.WaitForThumbnails();
    EXPECT_TRUE(view.ThumbnailImage(0).isNull());
    EXPECT_FALSE(view.ThumbnailImage(1).isNull());
}

// A read asked to stop ends with "Reading stopped" and leaves the target as it was, whether the
// stop comes before it starts (every reader), among the rows of a colour JPEG (our decoder)
// or while Qt's reader decodes a PNG; the read gives up at the next question.
// Our decoder also stops while a progressive file's scans are read, before any row.
TEST_F(JpegFiles, AReadAskedToStopEndsAndLeavesTheTargetAsItWas) {
    const QString jpeg = qtJpeg("stop.jpg", 90, false, false, 1200, 900);
    QImage noise(1200, 900, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    const QString png = path("stop.png");
    ASSERT_TRUE(noise.save(png, "PNG", 1));
    const QString bmp = path("stop.bmp");
    ASSERT_TRUE(picture(64, 48).save(bmp, "BMP"));
    // Qt's reader reads the PNG last: twenty questions before a read's last one, it decodes.
    int pngCalls = 0;
    {
        TIEBitmap b;
        TImageEnIO io(&b);
        io.StopRequested = [&] {
            ++pngCalls;
            return false;
        };
        ASSERT_TRUE(io.LoadFromFile(png, 0));
        ASSERT_GT(pngCalls, 60);
    }

    struct Case {
        const char* name;
        QString file;
        int stopAtCall;      // StopRequested answers true from this call on (0: once rows came)
        bool rowsBeforeStop;
    } cases[] = {
        {"JPEG, at once", jpeg, 1, false}, {"PNG, at once", png, 1, false}, {"BMP, at once", bmp, 1, false},
        {"JPEG rows", jpeg, 0, true},      {"PNG while Qt decodes", png, pngCalls - 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap kept(5, 4);
        kept.Fill(clBlue);
        const std::vector<std::uint8_t> before = rows(kept);
        TImageEnIO io(&kept);
        int calls = 0, callsAtStop = 0, rowsSeen = 0, dropped = 0;
        io.StopRequested = [&] {
            ++calls;
            const bool stop = c.stopAtCall > 0 ? calls >= c.stopAtCall : rowsSeen > 0;
            if (stop && !callsAtStop) callsAtStop = calls;
            return stop;
        };
        io.OnRowsDecoded = [&](int, int) { ++rowsSeen; };
        io.OnBitmapDropped = [&] { ++dropped; };
        EXPECT_FALSE(io.LoadFromFile(c.file, 0));
        EXPECT_TRUE(io.LastError().startsWith(QStringLiteral("Reading stopped"))) << io.LastError().toStdString();
        EXPECT_TRUE(rows(kept) == before);
        EXPECT_EQ(kept.Width(), 5);
        ASSERT_GT(callsAtStop, 0);
        EXPECT_LE(calls - callsAtStop, 3);
        EXPECT_EQ(rowsSeen > 0, c.rowsBeforeStop) << rowsSeen;
        if (c.rowsBeforeStop) {
            EXPECT_EQ(dropped, 1);
        }
    }
    // Among the scans of a progressive file, before a row is decoded.
    const QString scans = path("stop-scans.jpg");
    writeFile(scans, JpegWithEmptyScans(1000, 1000, 80));
    TIEBitmap untouched(4, 4);
    int asked = 0;
    bool allocated = false;
    TIEJpegFile::Watch watch;
    watch.Allocated = [&](TIEBitmap&) { allocated = true; };
    EXPECT_EQ(TIEJpegFile::Read(scans, untouched, {}, &watch, [&] { return ++asked >= 5; }), TIEJpegFile::Result::Stopped);
    EXPECT_EQ(asked, 5);
    EXPECT_FALSE(allocated);
    EXPECT_EQ(untouched.Width(), 4);

    // Asked and never told to stop, the same files open.
    for (const QString& file : {jpeg, png, scans}) {
        TIEBitmap b;
        TImageEnIO io(&b);
        int calls = 0;
        io.StopRequested = [&] {
            ++calls;
            return false;
        };
        EXPECT_TRUE(io.LoadFromFile(file, 0)) << io.LastError().toStdString();
        EXPECT_GE(b.Width(), 1000);
        EXPECT_GT(calls, 0);
    }
}
