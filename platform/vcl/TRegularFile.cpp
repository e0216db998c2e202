/*
 * Tells whether a path names a regular file and reads such a file whole, up to a byte limit. Read
 * opens the file first and asks the descriptor for its kind and size, so the checks and the bytes
 * concern the same file. The content gathers in a local buffer that reaches the caller's array
 * only on success; every other result leaves that array empty.
 */
#include "vcl/TRegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Closes the descriptor on every return from Read, and when an allocation throws.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

bool TRegularFile::IsRegular(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

TRegularFile::Result TRegularFile::Read(const QString& path, qint64 maxBytes, QByteArray& out, QString* error) {
    out.clear();
    Descriptor d;
    // Without blocking: opening a pipe for reading would wait for a writer.
    d.fd = path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0) {
        if (error) *error = QStringLiteral("Cannot open \"%1\": %2").arg(path, reason(path.isEmpty() ? ENOENT : errno));
        return Failed;
    }
    struct stat st {};
    if (::fstat(d.fd, &st) != 0) {
        if (error) *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, reason(errno));
        return Failed;
    }
    // A folder can be opened for reading too, and is turned away here.
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = QStringLiteral("\"%1\" is not a regular file").arg(path);
        return NotRegular;
    }
    if (st.st_size > maxBytes) {
        if (error) *error = QStringLiteral("\"%1\" is too large (%2 bytes)").arg(path).arg(qint64(st.st_size));
        return TooLarge;
    }
    try {
        // Room for what the file holds now and one byte more, to see whether it grew past
        // the bound; more is added as it arrives.
        QByteArray buffer(qsizetype(std::min<qint64>(maxBytes, qint64(st.st_size)) + 1), Qt::Uninitialized);
        qint64 used = 0;
        for (;;) {
            // With maxBytes 100 and a 40 byte file the buffer starts at 41. Should the file grow
            // to fill it, the buffer becomes 101; filling that as well proves the file too large.
            if (used == buffer.size()) {
                if (used > maxBytes) break;
                buffer.resize(qsizetype(std::min<qint64>(maxBytes + 1, std::max<qint64>(used * 2, 65536))));
            }
            const ssize_t n = ::read(d.fd, buffer.data() + used, std::size_t(buffer.size() - used));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (error) *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, reason(errno));
                return Failed;
            }
            // The buffer has room at each read, so zero can only mean the end of the file.
            if (n == 0) break;
            used += n;
        }
        if (used > maxBytes) {
            if (error) *error = QStringLiteral("\"%1\" is too large").arg(path);
            return TooLarge;
        }
        buffer.truncate(qsizetype(used));
        out = std::move(buffer);
        return Ok;
    } catch (const std::bad_alloc&) {
        if (error) *error = QStringLiteral("Not enough memory to read \"%1\"").arg(path);
        return TooLarge;
    }
}
