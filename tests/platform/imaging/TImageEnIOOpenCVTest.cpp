#include "imaging/TIEGlobalSettings.h"
#include "imaging/io/TIECvModule.h"
#include "imaging/io/TImageEnIO.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

// A format Qt has no plug-in for is read through OpenCV when OpenCV has a reader for it.
TEST(TImageEnIO, FormatsWithoutAQtReaderComeThroughOpenCV) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("picture.ras").toStdString();
    if (!cv::haveImageWriter(path)) GTEST_SKIP() << "OpenCV has no Sun raster writer here";
    cv::Mat m(5, 7, CV_8UC3, cv::Scalar(10, 20, 30));  // B, G, R
    m.at<cv::Vec3b>(4, 6) = cv::Vec3b(200, 100, 50);
    ASSERT_TRUE(cv::imwrite(path, m));
    TIEBitmap b;
    TImageEnIO io(&b);
    ASSERT_TRUE(io.LoadFromFile(QString::fromStdString(path))) << io.LastError().toStdString();
    EXPECT_EQ(b.Width(), 7);
    EXPECT_EQ(b.Pixel(0, 0), RGB(30, 20, 10));
    EXPECT_EQ(b.Pixel(6, 4), RGB(50, 100, 200));

    // Without the extra readers the file is refused, and the bitmap stays.
    TIEGlobalSettings::Instance().ExtraReaders = false;
    EXPECT_FALSE(io.LoadFromFile(QString::fromStdString(path)));
    TIEGlobalSettings::Instance().ExtraReaders = true;
    EXPECT_EQ(b.Width(), 7);
}

// Video files give their frames by index.
TEST(TImageEnIO, ReadsAFrameOfAVideo) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("clip.avi").toStdString();
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(32, 24));
    if (!writer.isOpened()) GTEST_SKIP() << "no AVI writer here";
    const cv::Scalar colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
    for (const cv::Scalar& c : colours) writer.write(cv::Mat(24, 32, CV_8UC3, c));
    writer.release();

    TIEBitmap b;
    TImageEnIO io(&b);
    ASSERT_TRUE(io.LoadFromFile(QString::fromStdString(path), 2)) << io.LastError().toStdString();
    EXPECT_EQ(io.Params.FileType, ioAVI);
    EXPECT_EQ(io.Params.ImageCount, 4);
    EXPECT_EQ(b.Width(), 32);
    const TColor c = b.Pixel(16, 12);  // frame 2 is blue
    EXPECT_LT(GetRValue(c), 30);
    EXPECT_GT(GetBValue(c), 220);
    EXPECT_FALSE(io.LoadFromFile(QString::fromStdString(path), 9));
    EXPECT_FALSE(io.LoadFromFile(dir.filePath("missing.avi")));
}

// OpenCV's readers live in a module of their own, opened only when a file needs one: a
// plain JPEG or PNG read leaves it unloaded, and a format only OpenCV reads loads it.
// In a fresh process each, as another test may have loaded the module already.
TEST(TImageEnIODeathTest, OpenCVModuleLoadsOnlyWhenAFileNeedsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString png = dir.filePath("plain.png"), jpg = dir.filePath("plain.jpg");
    QImage picture(9, 6, QImage::Format_RGB32);
    picture.fill(QColor(40, 80, 120));
    ASSERT_TRUE(picture.save(png));
    ASSERT_TRUE(picture.save(jpg, nullptr, 95));
    const std::string ras = dir.filePath("picture.ras").toStdString();
    const bool haveRas = cv::haveImageWriter(ras) && cv::imwrite(ras, cv::Mat(5, 7, CV_8UC3, cv::Scalar(1, 2, 3)));

    EXPECT_EXIT(
        {
            TIEBitmap b;
            TImageEnIO io(&b);
            const bool read = io.LoadFromFile(png) && io.LoadFromFile(jpg) && b.Width() == 9;
            std::_Exit(!read ? 2 : TIECvModule::Loaded() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    if (!haveRas) GTEST_SKIP() << "OpenCV has no Sun raster writer here";
    EXPECT_EXIT(
        {
            TIEBitmap b;
            TImageEnIO io(&b);
            const bool read = io.LoadFromFile(QString::fromStdString(ras)) && b.Width() == 7;
            std::_Exit(!read ? 2 : TIECvModule::Loaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
