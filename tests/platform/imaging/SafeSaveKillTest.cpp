// Saves killed at random points: a child process saves a picture over and over and is
// killed with SIGKILL somewhere in its first few saves; what is on disk is always the old
// picture or the complete new one.
// Also: a PNG keeps its mode, a link its target, and the layered format does the same.
#include "imaging/TIEBitmap.h"
#include "imaging/io/TIEOraFile.h"
#include "imaging/io/TImageEnIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Noise, so the encoder has real work and the file is big; seed picks the picture.
TIEBitmap picture(int width, int height, std::uint32_t seed) {
    TIEBitmap b;
    b.Allocate(width, height, ie24RGB);
    std::uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            row[x] = std::uint8_t(s >> 24);
        }
    }
    return b;
}

QImage decoded(const QString& path) {
    TIEBitmap b;
    TImageEnIO io(&b);
    if (!io.LoadFromFile(path)) return QImage();
    return b.CopyToQImage().convertToFormat(QImage::Format_RGB32);
}

constexpr const char* ChildEnv = "QUILLMOOR_SAVE_CHILD";

struct Format {
    const char* suffix;
    int width;
    int height;
    int compression;
};

}  // namespace

// Run only as the child of the test below: saves two pictures in turn until killed.
TEST(SafeSaveKill, ChildSavesUntilKilled) {
    const QByteArray job = qgetenv(ChildEnv);
    if (job.isEmpty()) GTEST_SKIP() << "run by SafeSaveKill.AKilledSaveLeavesTheOldOrTheNewFile";
    const QList<QByteArray> parts = job.split('|');
    const QString path = QString::fromUtf8(parts[0]);
    const int w = parts[1].toInt(), h = parts[2].toInt(), compression = parts[3].toInt();
    TIEBitmap pictures[2] = {picture(w, h, 1), picture(w, h, 2)};
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int i = 1;; ++i) {
        TImageEnIO io(&pictures[i % 2]);
        io.Params.PNG_Compression = compression;
        ASSERT_TRUE(io.SaveToFile(path)) << io.LastError().toStdString();
    }
}

TEST(SafeSaveKill, AKilledSaveLeavesTheOldOrTheNewFile) {
    // A PNG stored without compression, so that writing is a good part of each save, and a
    // layered file, whose archive is written while its layer is encoded.
    for (const Format& f : {Format{"png", 1200, 900, 0}, Format{"ora", 800, 600, 1}}) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/work." + f.suffix;
        const QImage expected[2] = {picture(f.width, f.height, 1).CopyToQImage().convertToFormat(QImage::Format_RGB32),
                                    picture(f.width, f.height, 2).CopyToQImage().convertToFormat(QImage::Format_RGB32)};
        qint64 saveMs = 0;
        {
            TIEBitmap first = picture(f.width, f.height, 1);
            TImageEnIO io(&first);
            io.Params.PNG_Compression = f.compression;
            QElapsedTimer t;
            t.start();
            ASSERT_TRUE(io.SaveToFile(path)) << io.LastError().toStdString();
            saveMs = t.elapsed();
        }
        ::chmod(QFile::encodeName(path).constData(), 0640);
        for (int run = 0; run < 12; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(ChildEnv, QStringLiteral("%1|%2|%3|%4").arg(path).arg(f.width).arg(f.height).arg(f.compression));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SafeSaveKill.ChildSavesUntilKilled"});
            ASSERT_TRUE(child.waitForStarted());
            ASSERT_TRUE(child.waitForReadyRead(60000));
            // Killed somewhere in the first three saves: while encoding, writing, syncing or renaming.
            QThread::usleep(QRandomGenerator::global()->bounded(quint64(1000), quint64(3 * saveMs * 1000 + 2000)));
            ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished();
            const QImage now = decoded(path);
            ASSERT_FALSE(now.isNull()) << f.suffix << " run " << run << ": the file is broken or gone";
            EXPECT_TRUE(now == expected[0] || now == expected[1]) << f.suffix << " run " << run;
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << f.suffix << " run " << run;
        }
        // The next save sweeps whatever a killed save might have named.
        TIEBitmap last = picture(64, 64, 3);
        TImageEnIO io(&last);
        ASSERT_TRUE(io.SaveToFile(path));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    }
}

TEST(SafeSaveKill, LayeredFilesKeepModeAndLinksAndLeaveNothingBehind) {
    QTemporaryDir dir;
    const QString real = dir.path() + "/private.ora";
    TIEBitmap b = picture(40, 30, 5);
    TImageEnIO io(&b);
    ASSERT_TRUE(io.SaveToFile(real));
    ::chmod(QFile::encodeName(real).constData(), 0600);
    ASSERT_EQ(::symlink("private.ora", QFile::encodeName(dir.path() + "/link.ora").constData()), 0);
    TIEBitmap c = picture(40, 30, 6);
    TImageEnIO io2(&c);
    ASSERT_TRUE(io2.SaveToFile(dir.path() + "/link.ora")) << io2.LastError().toStdString();
    EXPECT_TRUE(QFileInfo(dir.path() + "/link.ora").isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(decoded(real), c.CopyToQImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), (QStringList{"link.ora", "private.ora"}));
}

TEST(SafeSaveKill, AFailedWriteNamesTheUsersFileAndTheReason) {
    QTemporaryDir dir;
    TIEBitmap b = picture(8, 8, 7);
    for (const char* suffix : {"png", "ora"}) {
        const QString path = dir.path() + "/missing/a." + suffix;
        TImageEnIO io(&b);
        EXPECT_FALSE(io.SaveToFile(path));
        EXPECT_EQ(io.LastError(), "Cannot write " + path + ": No such file or directory");
    }
}
