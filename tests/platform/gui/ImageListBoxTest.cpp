#include "BoundedChild.h"
#include "IconPngBomb.h"
#include "NonRegularFiles.h"
#include "gui/ImageListBox.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

void picture(const QString& path, int w, int h, const char* format) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    ASSERT_TRUE(img.save(path, format));
}

QStringList names(const ImageListBox& box) {
    QStringList out;
    for (int i = 0; i < box.Count(); ++i) out << QFileInfo(box.Location(i)).fileName();
    return out;
}

} // namespace

TEST(ImageListBox, ListsWhatTheMaskMatchesWhateverTheCaseAndReadsThumbnails) {
    QTemporaryDir dir;
    picture(dir.filePath("b.png"), 120, 60, "png");
    picture(dir.filePath("A.PNG"), 30, 30, "png");
    picture(dir.filePath("c.jpg"), 30, 30, "jpg");
    QFile(dir.filePath("d.png.txt")).open(QIODevice::WriteOnly);

    ImageListBox box;
    box.SetFileMask("*.png");
    box.SetCaptionsVisible(false);
    box.SetThumbSize(40, 50);
    QSignalSpy finished(&box, &ImageListBox::ThumbnailsFinished);
    box.ListFolder(dir.path());
    EXPECT_EQ(names(box), (QStringList{"A.PNG", "b.png"}));
    EXPECT_EQ(box.FooterCaption(), dir.path());
    EXPECT_TRUE(box.List()->item(0)->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.ThumbnailsDone(); }, 5000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(box.Thumbnail(1).size(), QSize(40, 20));

    box.SetFileMask("*.jpg;*.png");
    box.ListFolder(dir.path());
    EXPECT_EQ(names(box), (QStringList{"A.PNG", "b.png", "c.jpg"}));
    box.ListFolder(dir.filePath("missing"));
    EXPECT_EQ(box.Count(), 0);
    EXPECT_TRUE(box.ThumbnailsDone());
}

// Links to a pipe or to /dev/zero are listed by the folder as files: the box leaves them
// out, so its worker reads the pictures alone and finishes.
TEST(ImageListBox, LeavesOutLinksToPipesAndDevices) {
    QTemporaryDir dir;
    picture(dir.filePath("b.png"), 30, 30, "png");
    NonRegularFiles nonRegular;
    if (!nonRegular.make(dir.path(), ".png")) GTEST_SKIP() << "no pipes here";
    ImageListBox box;
    box.SetFileMask("*.png");
    QSignalSpy finished(&box, &ImageListBox::ThumbnailsFinished);
    box.ListFolder(dir.path());
    EXPECT_EQ(names(box), (QStringList{"b.png"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.ThumbnailsDone(); }, 5000));
    EXPECT_EQ(finished.count(), 1);
}

// A PNG of a few hundred bytes whose text chunk claims a gigabyte, and an icon named as a
// PNG that holds such a PNG: the worker gives them no thumbnail without reaching for the
// memory the chunks claim, and reads the others.
TEST(ImageListBox, APngWhoseChunkClaimsMoreThanTheFileGetsNoThumbnail) {
    QTemporaryDir dir;
    picture(dir.filePath("b.png"), 30, 30, "png");
    picture(dir.filePath("bomb.png"), 4, 3, "png");
    {
        QFile f(dir.filePath("bomb.png"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Right after the header chunk, a text chunk that claims 1 GB and holds a few bytes.
        f.seek(33);
        f.write(QByteArray("\x40\0\0\0tEXtComment\0hi", 18));
        f.resize(f.pos());
    }
    // An icon named as a PNG, whose one picture is a PNG with a text chunk claiming 2 GB.
    {
        QFile f(dir.filePath("icon.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(IconPngBomb::Ico());
    }
    // Here rather than in a child: the worker runs on the shared thread pool, which a forked
    // child has no threads for.
    ResetPeakMemory();
    ImageListBox box;
    box.SetFileMask("*.png");
    box.ListFolder(dir.path());
    EXPECT_EQ(names(box), (QStringList{"b.png", "bomb.png", "icon.png"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.ThumbnailsDone(); }, 20000));
    EXPECT_LT(PeakMemoryGrowth(), 64);
    EXPECT_FALSE(box.Thumbnail(0).isNull());
    EXPECT_TRUE(box.Thumbnail(1).isNull());
    EXPECT_TRUE(box.Thumbnail(2).isNull());
}

TEST(ImageListBox, OnlyTheUserSelectsAndOnlyADragFormatDrags) {
    QTemporaryDir dir;
    picture(dir.filePath("a.png"), 10, 10, "png");
    picture(dir.filePath("b.png"), 10, 10, "png");
    ImageListBox box;
    box.SetFileMask("*.png");
    box.ListFolder(dir.path());
    QSignalSpy selected(&box, &ImageListBox::ItemSelected);
    box.SetItemIndex(1);
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(selected.count(), 0);
    box.List()->setCurrentRow(0);   // as a click or a key does
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 0);

    EXPECT_EQ(box.MimeFor(0), nullptr);
    EXPECT_FALSE(box.List()->dragEnabled());
    box.SetDragMimeType("application/x-test");
    box.Tag = 3;
    EXPECT_TRUE(box.List()->dragEnabled());
    std::unique_ptr<QMimeData> data(box.MimeFor(1));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QString::fromUtf8(data->data("application/x-test")),
              QStringLiteral("3\n%1\n%2/").arg(dir.filePath("b.png"), dir.path()));
}

// A picture that takes long to decode holds up neither a new listing nor the box's end: the
// worker is told to stop and left to finish that picture on its own, and what it sends then
// goes nowhere. (The reader here waits until the test lets it go, up to ten seconds.)
TEST(ImageListBox, NeverWaitsForAPictureStillBeingRead) {
    QTemporaryDir dir;
    picture(dir.filePath("a.png"), 30, 30, "png");
    picture(dir.filePath("b.png"), 30, 30, "png");
    QTemporaryDir other;
    picture(other.filePath("c.png"), 20, 20, "png");

    struct Gate {
        std::atomic<int> entered{0};
        std::atomic<bool> open{false};
        std::atomic<int> left{0};
    };
    auto gate = std::make_shared<Gate>();
    const auto before = ImageListBox::ReadThumbnail;
    ImageListBox::ReadThumbnail = [gate, before](const QString& path, int side) {
        if (!path.endsWith(QLatin1String("c.png"))) {
            ++gate->entered;
            for (int i = 0; i < 1000 && !gate->open.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QImage image = before(path, side);
        ++gate->left;
        return image;
    };
    struct Restore {
        std::function<QImage(const QString&, int)> reader;
        ~Restore() { ImageListBox::ReadThumbnail = reader; }
    } restore{before};

    auto box = std::make_unique<ImageListBox>();
    box->SetFileMask("*.png");
    box->ListFolder(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered.load() == 1; }, 5000));

    // Another folder while a.png is still being read: listed at once, and its own
    // thumbnail arrives while the first worker still waits.
    QElapsedTimer timer;
    timer.start();
    box->ListFolder(other.path());
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(names(*box), (QStringList{"c.png"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->ThumbnailsDone(); }, 5000));
    EXPECT_FALSE(box->Thumbnail(0).isNull());
    EXPECT_EQ(gate->entered.load(), 1);

    // Back to the first folder, and away with the box while its picture is being read.
    box->ListFolder(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered.load() == 2; }, 5000));
    timer.restart();
    box.reset();
    EXPECT_LT(timer.elapsed(), 1000);

    // The workers finish their pictures, stop there, and what they send reaches no box.
    gate->open = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate->left.load() == 3; }, 5000));
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(gate->entered.load(), 2);
}
