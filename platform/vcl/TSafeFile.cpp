/*
 * Saves a file by writing a temporary one beside it and renaming that over the target. Open or
 * OpenNamed first runs prepare, which resolves links, records the old file's mode and owner and
 * clears stale leftovers; the content is then written through Write or by an outside writer, and
 * Commit finishes the job. The descriptor, the temporary path and the unnamed flag together say
 * what is pending, and Discard releases all three. Failures before the rename go through fail or
 * failText, which set the message and discard, so the object must be opened again before another
 * try.
 */
#include "vcl/TSafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Follows symbolic links to the file they lead to (which need not exist yet).
QString followLinks(const QString& path, int* err) {
    QString current = QFileInfo(path).absoluteFilePath();
    // The limit ends a cycle of links, which is then reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A name that does not exist is returned as it is, so saving through a dangling link
        // creates the file the link points to.
        if (::lstat(native(current).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(native(current).constData(), link.data(), std::size_t(link.size()));
        if (n <= 0) return current;
        link.truncate(int(n));
        const QString to = QFile::decodeName(link);
        // A relative link counts from the folder of the link itself: /a/b/link holding ../c leads
        // to /a/c.
        current = QDir::cleanPath(QFileInfo(to).isAbsolute() ? to : QFileInfo(current).absolutePath() + QLatin1Char('/') + to);
    }
    *err = ELOOP;
    return QString();
}

// Writes all of a buffer, going on after short writes and interruptions.
bool writeAll(int fd, const char* data, qint64 size, int* err) {
    while (size > 0) {
        // At most 1 GiB is asked for per call, so a 3 GiB buffer takes at least three rounds.
        const ssize_t n = ::write(fd, data, std::size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A rename is recorded in the folder, so the folder needs its own sync for the new entry to
// survive a crash.
bool syncFolder(const QString& folder) {
    const int dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = ::fsync(dir) == 0 || errno == EINVAL;   // some file systems cannot sync folders
    ::close(dir);
    return ok;
}

// tempName and the pattern in sweepStale must agree on this marker, or leftovers are no longer
// recognised.
constexpr const char* Marker = ".qmpart";

}  // namespace

TSafeFile::TSafeFile(const QString& path) : m_path(path) {}

TSafeFile::~TSafeFile() { Discard(); }

bool TSafeFile::fail(int err) { return failText(reason(err)); }

bool TSafeFile::failText(const QString& why) {
    m_error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_path), why);
    // The message is complete before Discard runs, so the system calls made there cannot change
    // the reason.
    Discard();
    return false;
}

QString TSafeFile::tempName(const QString& suffix) const {
    // Forty random bits in base 36 keep saves of the same process apart. For a.png in process 1234
    // the name looks like .a.png.1234-k3f9.qmpart, followed by the suffix.
    const QString random = QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36);
    return m_folder + QStringLiteral("/.") + QFileInfo(m_target).fileName() + QLatin1Char('.') +
           QString::number(::getpid()) + QLatin1Char('-') + random + QLatin1String(Marker) + suffix;
}

// Removes what saves of this file by processes that no longer run left behind.
void TSafeFile::sweepStale() const {
    const QString name = QFileInfo(m_target).fileName();
    // The pattern is open at its end, so names that carry a suffix after the marker match too.
    const QRegularExpression pattern(QStringLiteral("^\\.") + QRegularExpression::escape(name) +
                                     QStringLiteral("\\.(\\d+)-[0-9a-z]+") + QRegularExpression::escape(QLatin1String(Marker)));
    const QStringList entries = QDir(m_folder).entryList({QStringLiteral(".") + name + QStringLiteral(".*")},
                                                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch m = pattern.match(entry);
        if (!m.hasMatch()) continue;
        const qint64 pid = m.captured(1).toLongLong();
        // Another save in this process may still be using that file.
        if (pid == ::getpid()) continue;
        // Signal 0 only asks whether the process exists. A process of another user gives EPERM
        // instead of ESRCH, and its file stays.
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) QFile::remove(m_folder + QLatin1Char('/') + entry);
    }
}

bool TSafeFile::prepare() {
    Discard();
    m_error.clear();
    if (QFileInfo(m_path).fileName().isEmpty()) return failText(QStringLiteral("No file name"));
    int err = 0;
    m_target = followLinks(m_path, &err);
    if (m_target.isEmpty()) return fail(err);
    m_folder = QFileInfo(m_target).absolutePath();
    struct stat st {};
    // The recorded mode, owner and group hold for this target only while m_hadOld is true; Commit
    // checks it before using them.
    m_hadOld = ::stat(native(m_target).constData(), &st) == 0;
    if (m_hadOld) {
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (!S_ISREG(st.st_mode)) return failText(QStringLiteral("Not a regular file"));
        // A file the user made read-only is not replaced behind their back.
        if (::access(native(m_target).constData(), W_OK) != 0) return fail(errno);
        m_mode = st.st_mode & 07777;
        m_uid = st.st_uid;
        m_gid = st.st_gid;
    }
    sweepStale();
    return true;
}

bool TSafeFile::Open() {
    if (!prepare()) return false;
#ifdef O_TMPFILE
    // The unnamed file is named at commit through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        // A new target keeps 0666 less the umask; for an existing one Commit sets the old mode.
        m_fd = ::open(native(m_folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_unnamed = true;
            return true;
        }
        const int e = errno;
        // These errors can mean that unnamed files are not supported here, so a named one is
        // tried. Others, such as a full disk or a denied folder, end the save. ENOENT may also
        // mean a missing folder, which the next line tells apart.
        if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL && e != ENOENT) return fail(e);
        if (e == ENOENT && !QFileInfo(m_folder).isDir()) return fail(ENOENT);
    }
#endif
    m_tempPath = tempName(QString());
    // O_EXCL refuses a name already present, so no existing file is opened or truncated.
    m_fd = ::open(native(m_tempPath).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int e = errno;
        // Cleared before fail, as Discard would otherwise remove a file this object did not
        // create.
        m_tempPath.clear();
        return fail(e);
    }
    return true;
}

bool TSafeFile::OpenNamed(const QString& suffix) {
    if (!prepare()) return false;
    m_tempPath = tempName(suffix);
    // Creating the file here reserves its name until the outside writer opens it.
    const int fd = ::open(native(m_tempPath).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        m_tempPath.clear();
        return fail(e);
    }
    ::close(fd);
    return true;
}

bool TSafeFile::Write(const QByteArray& bytes) {
    // After OpenNamed no descriptor is held, so Write fails and the named file is removed.
    if (m_fd < 0) return failText(QStringLiteral("Not open"));
    int err = 0;
    if (!writeAll(m_fd, bytes.constData(), bytes.size(), &err)) return fail(err);
    return true;
}

bool TSafeFile::Commit() {
    if (m_fd < 0 && m_tempPath.isEmpty()) return failText(QStringLiteral("Not open"));
    if (m_fd < 0) {
        // A named file its writer has closed: opened again to be synced.
        m_fd = ::open(native(m_tempPath).constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0) return fail(errno);
    }
    if (m_hadOld) {
        // Owner first: a change of owner may clear the set-id bits the mode then restores.
        if (::fchown(m_fd, m_uid, m_gid) != 0) (void)!::fchown(m_fd, uid_t(-1), m_gid);
        if (::fchmod(m_fd, mode_t(m_mode)) != 0) return fail(errno);
    }
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // incomplete data.
    if (::fsync(m_fd) != 0) return fail(errno);
    if (m_unnamed) {
        // The unnamed file gets a name beside the target, to be renamed over it at once.
        const QString named = tempName(QString());
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
        // The /proc entry is a link to the open file and has to be followed. linkat cannot replace
        // an existing name, hence the fresh name and the rename after it.
        if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, native(named).constData(), AT_SYMLINK_FOLLOW) != 0)
            return fail(errno);
        // From here on Discard has a name to remove if a later step fails.
        m_tempPath = named;
        m_unnamed = false;
    }
    ::close(m_fd);
    m_fd = -1;
    // Both names are in one folder, so the rename replaces the target in a single step.
    if (::rename(native(m_tempPath).constData(), native(m_target).constData()) != 0) return fail(errno);
    m_tempPath.clear();
    if (!syncFolder(m_folder)) {
        // The new file is in place; only its durability is in doubt.
        m_error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_path), reason(errno));
        // Here false does not mean that the old file is still there.
        return false;
    }
    return true;
}

void TSafeFile::Discard() {
    // Closing an unnamed file also frees its content. Calling this again, or after a commit, does
    // nothing.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_unnamed = false;
    if (!m_tempPath.isEmpty()) ::unlink(native(m_tempPath).constData());
    m_tempPath.clear();
}

bool TSafeFile::WriteFile(const QString& path, const QByteArray& bytes, QString* error) {
    TSafeFile file(path);
    const bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (!ok && error) *error = file.ErrorString();
    return ok;
}

bool TSafeFile::MakeFolder(const QString& folder, QString* error) {
    if (QFileInfo(folder).isDir()) return true;
    // Made one level at a time, so the reason of the level that fails is known.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        // Levels that exist already pass. A plain file in the middle makes the next level fail,
        // and one at the end is caught by the check after the loop.
        if (::mkdir(native(at).constData(), 0777) != 0 && errno != EEXIST) {
            if (error) *error = QStringLiteral("Cannot make the folder %1: %2").arg(QDir::toNativeSeparators(clean), reason(errno));
            return false;
        }
    }
    if (!QFileInfo(clean).isDir()) {
        if (error) *error = QStringLiteral("Cannot make the folder %1: %2").arg(QDir::toNativeSeparators(clean), reason(ENOTDIR));
        return false;
    }
    return true;
}
