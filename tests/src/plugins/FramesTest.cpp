// The image frames, the effects dialog and the download note, driven as a user would.
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnView.h"
#include "plugins/TFrameImage.h"
#include "plugins/TFrameImageCombo.h"
#include "plugins/TFrameImageSlider.h"
#include "plugins/TIenEffectsDialog.h"
#include "plugins/TImagePicker.h"
#include "plugins/TImageSlider.h"
#include "plugins/TVeskDownload.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(FrameImage, ApplyOptionsWorkOnTheViewsImage) {
    // The colour changes at x = 10, so pixel (3, 3) lies well inside the left half with equal
    // neighbours. That is why the blur leaves it as it was and the edge filter gives 0 there.
    TIEBitmap source(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) source.SetPixel(x, y, x < 10 ? RGB(200, 40, 10) : RGB(10, 40, 200));
    QTemporaryDir dir;
    // At 6 by 4 the picture still contains pixel (3, 3), and PNG is lossless, so its colour comes
    // back exactly.
    QImage loaded(6, 4, QImage::Format_RGB32);
    loaded.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(loaded.save(dir.filePath("other.png")));

    // The option is the index in the combo, with -1 for no choice; the colour is compared with
    // pixel (3, 3).
    struct Case { int option; const char* type; int width; TColor at3x5; };
    // The negative of (200, 40, 10) is 255 minus each channel: 55, 215, 245. As grey that gives
    // 16.4 + 126.2 + 27.9 = 170.6, rounded to 171.
    const Case cases[] = {
        {0, "rgb24", 20, RGB(200, 40, 10)},             // the input again
        {1, "rgb24", 6, RGB(1, 2, 3)},                  // a loaded picture
        {3, "rgb24", 20, 0},                            // Sobel: flat there
        {4, "rgb24", 20, RGB(55, 215, 245)},            // negative
        {5, "rgb24", 20, RGB(200, 40, 10)},             // blur: flat there
        {4, "grayscale", 20, RGB(171, 171, 171)},       // negative, then grey (0.299, 0.587, 0.114)
        {8, "rgb24", 20, RGB(9, 9, 9)},                 // the empty item: unchanged
        {-1, "rgb24", 20, RGB(9, 9, 9)},                // nothing chosen: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TFrameImage frame;
        frame.show();
        frame.openDialogFileName = dir.filePath("other.png");
        frame.ieView->IEBitmap()->Assign(source);
        // The fill keeps the source's size but none of its colours, so an untouched view can be
        // told from option 0, which brings the source back.
        frame.ieView->IEBitmap()->Fill(RGB(9, 9, 9));
        // The frame is given only a pointer, and the bitmap outlives each frame in the loop.
        frame.SourceBitmap = &source;
        frame.ImageType = QString::fromUtf8(c.type);
        // For these options the view starts with the source's pixels in place of the fill, so the
        // expected colours follow from (200, 40, 10).
        if (c.option >= 2 && c.option <= 7) frame.ieView->IEBitmap()->Assign(source);
        frame.comboOptions->setCurrentIndex(c.option);
        QTest::mouseClick(frame.btnApply, Qt::LeftButton);
        EXPECT_EQ(frame.ieView->IEBitmap()->Width(), c.width);
        if (c.option < 0 || c.option == 8) EXPECT_EQ(frame.ieView->IEBitmap()->Pixel(3, 3), TColor(RGB(9, 9, 9)));
        else EXPECT_EQ(frame.ieView->IEBitmap()->Pixel(3, 3), c.at3x5);
    }
    TFrameImage empty;
    empty.comboOptions->setCurrentIndex(4);
    empty.btnApplyClick();   // no source: nothing happens
    EXPECT_TRUE(empty.ieView->IEBitmap()->IsEmpty());
    EXPECT_EQ(empty.comboOptions->count(), 9);
    EXPECT_EQ(empty.comboOptions->itemText(2), QStringLiteral("SC edges"));
}

TEST(FrameImage, EffectsDialogChangesTheImageOnlyWhenAccepted) {
    TIEBitmap b(4, 4);
    b.Fill(RGB(100, 100, 100));
    TIEBitmap out;
    // The expected values fit a shift by a percentage of 255: 50 adds 127.5, so 100 becomes 228
    // after rounding.
    TIenEffectsDialog::ApplyEffects(b, out, 50, 0, 0, 0);
    EXPECT_EQ(out.Pixel(1, 1), TColor(RGB(228, 228, 228)));
    TIenEffectsDialog::ApplyEffects(b, out, 0, -100, 0, 0);
    EXPECT_EQ(out.Pixel(1, 1), TColor(RGB(128, 128, 128))) << "no contrast is mid grey";
    for (bool accept : {false, true}) {
        TIEBitmap image(4, 4);
        image.Fill(RGB(100, 100, 100));
        TIenEffectsDialog d(nullptr, &image);
        d.sliderBrightness->setValue(-20);
        // Queued before exec, which blocks until the dialog closes, so the click runs inside the
        // dialog's loop. Capturing by reference works because exec returns before the locals go.
        QTimer::singleShot(0, [&] {
            (accept ? d.buttons->button(QDialogButtonBox::Ok) : d.buttons->button(QDialogButtonBox::Cancel))->click();
        });
        d.exec();
        // Brightness -20 takes off 51, so 100 becomes 49 on OK, while Cancel must leave the image
        // at 100.
        EXPECT_EQ(image.Pixel(0, 0), TColor(accept ? RGB(49, 49, 49) : RGB(100, 100, 100)));
    }
}

TEST(FrameImagePickers, SliderAndPickerGiveThePathShown) {
    QTemporaryDir dir;
    for (const char* n : {"a.png", "b.png", "c.png"}) {
        QImage img(5, 5, QImage::Format_RGB32);
        img.fill(Qt::green);
        ASSERT_TRUE(img.save(dir.filePath(n)));
    }
    // One byte under a .png name gives a file that exists and matches the filter but cannot be
    // decoded.
    QFile bad(dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("x");
    bad.close();

    TFrameImageSlider slider;
    slider.show();
    EXPECT_EQ(slider.SelectedImage(), QString());
    for (const char* n : {"a.png", "bad.png", "b.png"}) slider.Add(dir.filePath(n));
    EXPECT_EQ(slider.SelectedImage(), dir.filePath("a.png"));
    TImageSlider* s = slider.image;
    // A click near the right edge moves to the next picture and one near the left edge, further
    // down, to the previous.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() - 5, s->height() / 2));
    EXPECT_EQ(slider.SelectedImage(), dir.filePath("bad.png")) << "an unreadable picture keeps its empty item";
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
    // The first key press goes from bad.png to b.png; the second finds nothing further and stays,
    // so the slider does not wrap round to a.png.
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_EQ(slider.SelectedImage(), dir.filePath("b.png"));
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5, s->height() / 2));
    EXPECT_EQ(slider.SelectedImage(), dir.filePath("bad.png"));
    slider.Clear();
    EXPECT_EQ(slider.SelectedImage(), QString());

    TFrameImageCombo combo;
    combo.show();
    // The folder holds four matching files, but unlike the slider the combo leaves out the one it
    // cannot read.
    combo.Add(dir.path(), "*.png");
    EXPECT_EQ(combo.Folder, dir.path() + u'/');
    EXPECT_EQ(combo.image->Count(), 3) << "the unreadable picture is dropped";
    EXPECT_EQ(combo.image->FooterCaption, dir.path());
    EXPECT_EQ(combo.SelectedPath, QString());
    // Open the list and click the third thumbnail.
    QTest::mouseClick(combo.image, Qt::LeftButton);
    QWidget* list = combo.image->DropDownList();
    ASSERT_TRUE(list && list->isVisible());
    QList<QToolButton*> cells = list->findChildren<QToolButton*>();
    // Stops the test before the third cell is indexed if the list is shorter.
    ASSERT_EQ(cells.size(), 3);
    QTest::mouseClick(cells[2], Qt::LeftButton);
    EXPECT_FALSE(list->isVisible()) << "the list closes after a pick";
    // The third cell is c.png, so the thumbnails stand in name order, and the pick sets both the
    // path and the index.
    EXPECT_EQ(combo.SelectedPath, dir.filePath("c.png"));
    EXPECT_EQ(combo.image->ItemIndex(), 2);
}

TEST(DownloadNote, ShowsTheScriptsTextAndCloses) {
    TVeskDownload d(nullptr, QStringLiteral("Get <a href='https://example.org/x.zip'>x.zip</a>"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Download file"));
    EXPECT_EQ(d.size(), QSize(493, 112));
    EXPECT_TRUE(d.labHTML->text().contains(QStringLiteral("x.zip")));
    EXPECT_EQ(d.btnAbort->text(), QStringLiteral("Ok"));
    EXPECT_EQ(d.btnAbort->size(), QSize(75, 25));
    // The click has to be queued first, since exec returns only once the button has closed the
    // note.
    QTimer::singleShot(0, [&] { QTest::mouseClick(d.btnAbort, Qt::LeftButton); });
    d.exec();
    EXPECT_FALSE(d.isVisible());
}

} // namespace
