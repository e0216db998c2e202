// Replacing files in one step: the old file's mode and owner stay, links are followed,
// nothing is left behind, and a write that cannot be done keeps the old file and says
// which file and why.
#include "vcl/TSafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array for a file that cannot be opened as well as for an empty one, so the tests
// compare with content that is not empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes in place, without TSafeFile, to set up the old content; an existing file is truncated and
// keeps its mode. ASSERT_TRUE returns from the function it stands in, so the helper must be void,
// and a failure here does not end the calling test.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Follows links, as stat does. The mask 07777 drops the file type and keeps the permission, set-id
// and sticky bits; a failed stat gives 0, which matches no mode expected here.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Hidden and System entries are listed too, so a forgotten temporary file with a leading dot shows
// up. QDir sorts by name, and the expected lists are written in that order.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A small file system of its own (root only), unmounted at the end.
struct SmallFs {
    // Members are destroyed after the destructor's body, so the unmount comes first and the folder
    // is removed afterwards.
    QTemporaryDir dir;
    bool mounted = false;
    // The options go to tmpfs as they are, for example "size=64k". Without root, or when the mount
    // fails, mounted stays false and path() is an ordinary temporary folder, so a test has to look
    // at mounted first.
    explicit SmallFs(const char* options) {
        if (::geteuid() != 0) return;
        mounted = ::mount("quillmoor-test", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, options) == 0;
    }
    ~SmallFs() {
        // MNT_DETACH takes the mount out of the tree at once, even if a file in it is still open.
        if (mounted) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    QString path() const { return dir.path(); }
};

}  // namespace

TEST(TSafeFile, ReplacesContentAndKeepsTheModeOfTheOldFile) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/picture.png";
    // 0600 and 0640 are narrower than the usual 0644, and 0664 has a group write bit that a umask
    // of 022 would strip. Passing all four means that the mode is taken from the old file.
    for (const unsigned mode : {0644u, 0600u, 0640u, 0664u}) {
        writeRaw(file, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        QString error;
        ASSERT_TRUE(TSafeFile::WriteFile(file, "new content", &error)) << error.toStdString();
        EXPECT_EQ(readAll(file), "new content");
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
    EXPECT_EQ(entries(dir.path()), QStringList{"picture.png"});
}

TEST(TSafeFile, ANewFileTakesTheUsualModeOfNewFiles) {
    QTemporaryDir dir;
    // The umask belongs to the whole process, so it is fixed for this one write and then put back.
    // New files then get 0666 without the bits of 022, which is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(TSafeFile::WriteFile(dir.path() + "/new.txt", "x"));
    ::umask(mask);
    EXPECT_EQ(modeOf(dir.path() + "/new.txt"), 0644u);
}

TEST(TSafeFile, KeepsTheOwnerAndGroupWherePermitted) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    QTemporaryDir dir;
    const QString file = dir.path() + "/theirs.png";
    writeRaw(file, "old");
    // The old file goes to an id other than root's. A file newly made by this process would belong
    // to uid 0, so 65534 can only come from carrying the owner over.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    ASSERT_TRUE(TSafeFile::WriteFile(file, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(TSafeFile, SymbolicLinksAreFollowedAndTheirTargetReplaced) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("real");
    const QString target = dir.path() + "/real/picture.png";
    writeRaw(target, "old");
    // A relative link, a link to a link, and a link to a file not made yet.
    ASSERT_EQ(::symlink("real/picture.png", QFile::encodeName(dir.path() + "/link.png").constData()), 0);
    ASSERT_EQ(::symlink("link.png", QFile::encodeName(dir.path() + "/chain.png").constData()), 0);
    ASSERT_EQ(::symlink("real/later.png", QFile::encodeName(dir.path() + "/dangling.png").constData()), 0);
    // chain.png leads to link.png and that to real/picture.png, each relative to the folder its
    // link is in. Renaming the new file over the link itself would leave a plain file there, which
    // the isSymLink checks would catch.
    ASSERT_TRUE(TSafeFile::WriteFile(dir.path() + "/chain.png", "through the chain"));
    EXPECT_TRUE(QFileInfo(dir.path() + "/chain.png").isSymLink());
    EXPECT_TRUE(QFileInfo(dir.path() + "/link.png").isSymLink());
    EXPECT_EQ(readAll(target), "through the chain");
    ASSERT_TRUE(TSafeFile::WriteFile(dir.path() + "/dangling.png", "made"));
    EXPECT_TRUE(QFileInfo(dir.path() + "/dangling.png").isSymLink());
    EXPECT_EQ(readAll(dir.path() + "/real/later.png"), "made");
    EXPECT_EQ(entries(dir.path() + "/real"), (QStringList{"later.png", "picture.png"}));
}

TEST(TSafeFile, AWriteNotCommittedLeavesTheOldFileAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/keep.ora";
    writeRaw(file, "old");
    {
        // Leaving the scope without a commit gives up the write, so the destructor has to remove
        // the temporary file with its half content.
        TSafeFile f(file);
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("half"));
    }
    {
        TSafeFile f(file);
        // The temporary file exists as soon as it is open, and it ends in the extension asked for.
        // It must lie in the target's own folder, because a rename replaces a file in one step
        // only within one file system.
        ASSERT_TRUE(f.OpenNamed(".tiff"));
        EXPECT_TRUE(QFileInfo::exists(f.TempPath()));
        EXPECT_EQ(QFileInfo(f.TempPath()).absolutePath(), QFileInfo(file).absolutePath());
        EXPECT_TRUE(f.TempPath().endsWith(".tiff"));
    }
    EXPECT_EQ(readAll(file), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"keep.ora"});
}

TEST(TSafeFile, TemporaryFilesOfSavesThatDiedAreSweptAway) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/a.png";
    // A process id no process has, and one that runs (ours is skipped; init runs).
    writeRaw(dir.path() + "/.a.png.999999999-abc.qmpart", "left by a killed save");
    writeRaw(dir.path() + "/.a.png.1-abc.qmpart", "a save still running");
    writeRaw(dir.path() + "/.a.png.notes", "not ours");
    // The sweep is part of an ordinary save to a.png. Of the three files only the one with the
    // dead process id goes: the second has a live process, and the third shares the prefix but not
    // the .qmpart ending.
    ASSERT_TRUE(TSafeFile::WriteFile(file, "new"));
    EXPECT_EQ(entries(dir.path()), (QStringList{".a.png.1-abc.qmpart", ".a.png.notes", "a.png"}));
}

TEST(TSafeFile, FailuresKeepTheOldFileAndNameTheFileAndTheReason) {
    QTemporaryDir dir;
    // The path must appear in the message just as it was passed in, and reason is the text the
    // message must end with; what only labels a failed check.
    struct Case {
        const char* what;
        QString path;
        const char* reason;
    };
    QDir(dir.path()).mkpath("folder.png");
    writeRaw(dir.path() + "/locked.png", "old");
    ::chmod(QFile::encodeName(dir.path() + "/locked.png").constData(), 0444);
    std::vector<Case> cases = {
        {"missing folder", dir.path() + "/nowhere/a.png", "No such file or directory"},
        {"a folder", dir.path() + "/folder.png", "Is a directory"},
        {"no name", dir.path() + "/", "No file name"},
    };
    // Root passes permission checks, so this case holds for other users only. The folder itself is
    // writable and a rename over the file would succeed, so the refusal has to come from the
    // file's own mode.
    if (::geteuid() != 0) cases.push_back({"read-only file", dir.path() + "/locked.png", "Permission denied"});
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(TSafeFile::WriteFile(c.path, "new", &error)) << c.what;
        EXPECT_TRUE(error.startsWith("Cannot write " + c.path)) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.endsWith(c.reason)) << c.what << ": " << error.toStdString();
    }
    EXPECT_EQ(readAll(dir.path() + "/locked.png"), "old");
}

TEST(TSafeFile, AFullFileSystemKeepsTheOldFileAndSaysSo) {
    SmallFs fs("size=64k");
    if (!fs.mounted) GTEST_SKIP() << "a small file system needs root";
    const QString file = fs.path() + "/big.png";
    writeRaw(file, QByteArray(8 * 1024, 'o'));
    QString error;
    // The 8 KB file fits into 64 KB but the 200 KB one does not, so the write runs out of space.
    // The old file must stay whole and the unfinished one must be gone.
    EXPECT_FALSE(TSafeFile::WriteFile(file, QByteArray(200 * 1024, 'n'), &error));
    EXPECT_EQ(error, "Cannot write " + file + ": No space left on device");
    EXPECT_EQ(readAll(file), QByteArray(8 * 1024, 'o'));
    EXPECT_EQ(entries(fs.path()), QStringList{"big.png"});
}

TEST(TSafeFile, AReadOnlyFolderKeepsTheOldFileAndSaysSo) {
    SmallFs fs("size=64k");
    QString folder;
    if (fs.mounted) {
        writeRaw(fs.path() + "/a.png", "old");
        // The old file has to be in place before the remount, since nothing can be written
        // afterwards. Root needs this way because a folder's mode would not stop it.
        ASSERT_EQ(::mount("quillmoor-test", QFile::encodeName(fs.path()).constData(), "tmpfs",
                          MS_REMOUNT | MS_RDONLY, nullptr), 0);
        folder = fs.path();
    } else {
        // Not root: the folder's own mode forbids writing.
        folder = fs.path() + "/ro";
        QDir().mkpath(folder);
        writeRaw(folder + "/a.png", "old");
        ::chmod(QFile::encodeName(folder).constData(), 0555);
    }
    QString error;
    EXPECT_FALSE(TSafeFile::WriteFile(folder + "/a.png", "new", &error));
    EXPECT_TRUE(error.startsWith("Cannot write " + folder + "/a.png: ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(fs.mounted ? "Read-only file system" : "Permission denied")) << error.toStdString();
    EXPECT_EQ(readAll(folder + "/a.png"), "old");
    EXPECT_EQ(entries(folder), QStringList{"a.png"});
    // Write permission comes back so that QTemporaryDir can delete the folder's content.
    if (!fs.mounted) ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST(TSafeFile, MakeFolderMakesParentsAndNamesTheFolderItCannotMake) {
    QTemporaryDir dir;
    EXPECT_TRUE(TSafeFile::MakeFolder(dir.path() + "/a/b/c"));
    EXPECT_TRUE(QFileInfo(dir.path() + "/a/b/c").isDir());
    writeRaw(dir.path() + "/file", "x");
    QString error;
    // A regular file stands where a parent folder is needed. The message names the whole folder
    // asked for, not the part that is in the way.
    EXPECT_FALSE(TSafeFile::MakeFolder(dir.path() + "/file/sub", &error));
    EXPECT_EQ(error, "Cannot make the folder " + dir.path() + "/file/sub: Not a directory");
}
