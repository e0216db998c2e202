// Saves stopped and killed at random points: a child process saves a picture over and over,
// is stopped (SIGSTOP) at points of its saves and finally killed with SIGKILL; what is on
// disk is always the old picture or the complete new one.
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

// Whether the process shows as stopped soon (a stop signal is delivered when the process is
// next scheduled; one inside a sync or a rename stops only when the call returns, which on a
// busy disk has taken over ten seconds: the bound is a minute).
bool stoppedSoon(pid_t pid) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        if (close > 0 && close + 2 < line.size() && line[close + 2] == 'T') return true;
        QThread::usleep(200);
    }
    return false;
}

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
    for (const Format& f : {Format{"png", 1200, 900, 0}, Format{"ora", 480, 360, 1}}) {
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
        // What is on disk now: the old picture or the complete new one, with the file's mode.
        const auto check = [&](const std::string& when) {
            const QImage now = decoded(path);
            ASSERT_FALSE(now.isNull()) << f.suffix << " " << when << ": the file is broken or gone";
            EXPECT_TRUE(now == expected[0] || now == expected[1]) << f.suffix << " " << when;
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << f.suffix << " " << when;
        };
        // Somewhere in the next saves: while encoding, writing, syncing or renaming.
        const auto aWhile = [&] {
            QThread::usleep(QRandomGenerator::global()->bounded(quint64(1000), quint64(saveMs * 1000 + 2000)));
        };
        for (int run = 0; run < 3; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(ChildEnv, QStringLiteral("%1|%2|%3|%4").arg(path).arg(f.width).arg(f.height).arg(f.compression));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SafeSaveKill.ChildSavesUntilKilled"});
            ASSERT_TRUE(child.waitForStarted());
            ASSERT_TRUE(child.waitForReadyRead(60000));
            const pid_t pid = pid_t(child.processId());
            // Stopped at a point of its saves, the child leaves on disk what a kill there
            // would: the file is looked at, then the child goes on.
            for (int look = 0; look < 10; ++look) {
                aWhile();
                ::kill(pid, SIGSTOP);
                ASSERT_TRUE(stoppedSoon(pid));
                ASSERT_NO_FATAL_FAILURE(check("run " + std::to_string(run) + " look " + std::to_string(look)));
                ::kill(pid, SIGCONT);
            }
            // Then killed.
            aWhile();
            ::kill(pid, SIGKILL);
            child.waitForFinished();
            ASSERT_NO_FATAL_FAILURE(check("run " + std::to_string(run) + " killed"));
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
