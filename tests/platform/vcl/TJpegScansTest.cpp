// A JPEG's scans counted from its markers as the JPEG library reads them, before a decoder
// sees the stream: what real encoders write passes, thousands of empty scans do not, and
// bytes that only look like a start of scan (inside a segment, in coded data) are not scans.
#include "EmptyScansJpeg.h"
#include "vcl/TJpegScans.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray encoded(bool progressive, bool grey = false, int side = 64) {
    QImage img(side, side, QImage::Format_RGB32);
    QRandomGenerator r(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) img.setPixel(x, y, 0xFF000000u | (r.generate() & 0xFFFFFFu));
    if (grey) img = img.convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(img));
    return bytes;
}

int count(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return TJpegScans::Count(buffer);
}

// A marker segment of the given code holding payload.
QByteArray segment(quint8 code, const QByteArray& payload) {
    QByteArray s("\xFF", 1);
    s.append(char(code)).append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return s + payload;
}

}  // namespace

TEST(TJpegScans, CountsTheScansEncodersWrite) {
    EXPECT_EQ(count(encoded(false)), 1);
    EXPECT_EQ(count(encoded(false, true)), 1);
    // The library's progression: ten scans for colour, six for grey.
    EXPECT_EQ(count(encoded(true)), 10);
    EXPECT_EQ(count(encoded(true, true)), 6);
    for (const QByteArray& real : {encoded(false), encoded(true), encoded(true, true)}) EXPECT_TRUE(TJpegScans::Fit(real));
}

TEST(TJpegScans, RefusesMoreScansThanAPictureCanUse) {
    const int base = count(encoded(true));
    const QByteArray atTheLimit = JpegWithEmptyScans(64, 48, TJpegScans::MaxScans - base);
    const QByteArray overIt = JpegWithEmptyScans(64, 48, TJpegScans::MaxScans - base + 1);
    ASSERT_FALSE(atTheLimit.isEmpty());
    EXPECT_EQ(count(atTheLimit), TJpegScans::MaxScans);
    EXPECT_TRUE(TJpegScans::Fit(atTheLimit));
    QString why;
    EXPECT_FALSE(TJpegScans::Fit(overIt, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("scans"))) << why.toStdString();
    // Counting stops where it is asked to: twenty thousand scans are not all walked.
    const QByteArray thousands = JpegWithEmptyScans(64, 48, 20000, true);
    EXPECT_EQ(count(thousands), TJpegScans::MaxScans + 1);
    EXPECT_FALSE(TJpegScans::Fit(thousands));

    // The same for a file, and the device is left where it stood.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scans.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(thousands);
    f.close();
    EXPECT_FALSE(TJpegScans::FileFits(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(5);
    EXPECT_FALSE(TJpegScans::Fit(f));
    EXPECT_EQ(f.pos(), 5);
}

TEST(TJpegScans, WhatOnlyLooksLikeAScanIsNone) {
    const QByteArray plain = encoded(false);
    const QByteArray manyLookAlikes = QByteArray("\xFF\xDA\x00\x08", 4).repeated(300);
    const qsizetype sos = plain.indexOf("\xFF\xDA");
    ASSERT_GT(sos, 0);
    const qsizetype codedData = sos + 2 + ((quint8(plain[sos + 2]) << 8) | quint8(plain[sos + 3]));
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        // Segments are passed over by their length, whatever they hold: a comment, and an
        // application segment with a whole JPEG (a thumbnail, with its own scan) inside.
        {"a comment", plain.left(2) + segment(0xFE, manyLookAlikes) + plain.mid(2)},
        {"a thumbnail", plain.left(2) + segment(0xE1, QByteArray("Exif\0\0", 6) + encoded(true, false, 16)) + plain.mid(2)},
        // In coded data a 0xFF is followed by a zero or a restart marker, after fill bytes.
        {"coded 0xFF, restarts, fill", plain.left(codedData) + QByteArray("\xFF\x00\xFF\xD0\xFF\xFF\xD7\x12", 8) +
                                           plain.mid(codedData)},
        // Stray bytes between segments are passed over, as the library does.
        {"stray bytes", plain.left(2) + QByteArray("junk\x00", 5) + plain.mid(2)},
        // Nothing after the end of the image is read.
        {"after the end", plain + QByteArray("\xFF\xDA\x00\x02", 4).repeated(500)},
    };
    for (const Case& c : cases) EXPECT_EQ(count(c.data), 1) << c.name;
}

TEST(TJpegScans, OtherDataAndStreamsCutShortPass) {
    const QByteArray progressive = JpegWithEmptyScans(64, 48, 50);
    for (const char* other : {"", "\xFF", "\xFF\xD9", "\x89PNG\r\n\x1a\n", "GIF89a"}) {
        EXPECT_EQ(count(QByteArray(other)), 0) << other;
        EXPECT_TRUE(TJpegScans::Fit(QByteArray(other)));
    }
    // Cut anywhere, the stream is counted up to where it ends; a length past the end stops it.
    int previous = 0;
    for (qsizetype n = 0; n <= progressive.size(); n += 7) {
        const int scans = count(progressive.left(n));
        EXPECT_GE(scans, previous) << n;
        previous = scans;
    }
    EXPECT_EQ(count(progressive), 60);
    EXPECT_EQ(count(QByteArray("\xFF\xD8\xFF\xDA\x7F\xFF", 6)), 1);
    EXPECT_EQ(count(QByteArray("\xFF\xD8\xFF\xDA\x00\x01\xFF\xDA\x00\x02", 10)), 0);
    EXPECT_TRUE(TJpegScans::FileFits(QStringLiteral("/no/such/file.jpg")));
}
