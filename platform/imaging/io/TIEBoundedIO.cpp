/*
 * Collects bytes from a callback, a file or a zlib stream into a QByteArray while holding to a
 * byte limit. ReadFile checks the path and then hands the reading to ReadAll; Inflate runs its own
 * loop over zlib, and both loops get their space from grow(). Each function empties out first and
 * fills it only on success, so a failed call leaves it empty. Both loops also add to a per-thread
 * count that BytesProduced returns.
 */
#include "imaging/io/TIEBoundedIO.h"

#include "vcl/TRegularFile.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

// Counts bytes of refused and broken reads too, and is not reset between calls, so compare the
// values before and after a call.
thread_local std::int64_t produced = 0;

// Buffers start small and double: a short stream never pays for its claimed size.
constexpr qint64 FirstChunk = 64 * 1024;

// Makes room for at least one more chunk after `used` bytes, never beyond limit + 1 (one
// byte over the budget is enough to know it was exceeded).
bool grow(QByteArray& out, qint64 used, qint64 limit) {
    if (used < out.size()) return true;
    const qint64 cap = limit + 1;
    if (used >= cap) return false;
    // With a limit of 100000 the buffer is 65536 bytes, then 100001 rather than 131072. Resizing
    // keeps the bytes already read.
    const qint64 next = std::min(cap, std::max(FirstChunk, qint64(out.size()) * 2));
    out.resize(qsizetype(next));
    return true;
}

}  // namespace

TIEBoundedIO::Result TIEBoundedIO::ReadAll(const Source& source, qint64 maxBytes, QByteArray& out) {
    out.clear();
    if (maxBytes < 0) return TooLarge;
    try {
        QByteArray buffer;
        qint64 used = 0;
        for (;;) {
            if (!grow(buffer, used, maxBytes)) break;
            // A source may give less than asked; the loop goes on until it returns 0.
            const qint64 n = source(buffer.data() + used, qint64(buffer.size()) - used);
            if (n < 0) return Broken;
            if (n == 0) break;
            used += n;
            produced += n;
            // The buffer has one byte of room past the limit: data of exactly maxBytes passes, and
            // one byte more lands here.
            if (used > maxBytes) return TooLarge;
        }
        if (used > maxBytes) return TooLarge;
        buffer.truncate(qsizetype(used));
        out = std::move(buffer);
        return Ok;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported like an exceeded limit instead of letting the
        // exception out.
        return TooLarge;
    }
}

TIEBoundedIO::Result TIEBoundedIO::ReadFile(const QString& path, qint64 maxBytes, QByteArray& out, QString* error) {
    out.clear();
    // A pipe or a device behind the name would block the read or never end.
    if (QFile::exists(path) && !TRegularFile::IsRegular(path)) {
        if (error) *error = QStringLiteral("\"%1\" is not a regular file").arg(path);
        return Broken;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString());
        return Broken;
    }
    // The size on disk is only a hint (a file can grow while it is read): the read itself is bounded.
    if (file.size() > maxBytes) {
        if (error) *error = QStringLiteral("\"%1\" is too large (%2 bytes)").arg(path).arg(file.size());
        return TooLarge;
    }
    const Result r = ReadAll([&](char* to, qint64 size) { return file.read(to, size); }, maxBytes, out);
    if (error && r == TooLarge) *error = QStringLiteral("\"%1\" is too large").arg(path);
    if (error && r == Broken) *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString());
    return r;
}

TIEBoundedIO::Result TIEBoundedIO::Inflate(const char* data, qint64 size, qint64 maxBytes, QByteArray& out,
                                           bool rawDeflate) {
    out.clear();
    if (!data || size < 0 || maxBytes < 0) return Broken;
    z_stream z{};
    // zlib takes negative window bits to mean raw deflate data without header or checksum.
    if (inflateInit2(&z, rawDeflate ? -MAX_WBITS : MAX_WBITS) != Z_OK) return Broken;
    // Frees zlib's state on each way out from here on, exceptions included; it follows the init
    // check so it never runs on a stream that failed to start.
    struct End { z_stream& z; ~End() { inflateEnd(&z); } } end{z};
    try {
        QByteArray buffer;
        qint64 used = 0;
        qint64 left = size;
        const char* in = data;
        for (;;) {
            // zlib counts input in a uInt, so larger data is fed in pieces of at most 1 GiB, the
            // next one once the last is used up.
            if (z.avail_in == 0 && left > 0) {
                const uInt take = uInt(std::min<qint64>(left, 1 << 30));
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
                z.avail_in = take;
                in += take;
                left -= take;
            }
            if (!grow(buffer, used, maxBytes)) return TooLarge;
            const qint64 room = std::min<qint64>(qint64(buffer.size()) - used, 1 << 30);
            z.next_out = reinterpret_cast<Bytef*>(buffer.data() + used);
            z.avail_out = uInt(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const qint64 got = room - qint64(z.avail_out);
            used += got;
            produced += got;
            // Tested before the end mark, so a stream that finishes one byte over the limit is
            // still refused.
            if (used > maxBytes) return TooLarge;
            if (rc == Z_STREAM_END) break;
            // Z_BUF_ERROR means no progress was possible. With input left or the output full,
            // another round helps; with no input and free room the end mark can never come. Empty
            // input ends here as well.
            if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0 && z.avail_out != 0) return Broken;  // cut short
            // This includes Z_NEED_DICT: streams that need a preset dictionary are not supported.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return Broken;
        }
        buffer.truncate(qsizetype(used));
        out = std::move(buffer);
        return Ok;
    } catch (const std::bad_alloc&) {
        return TooLarge;
    }
}

std::int64_t TIEBoundedIO::BytesProduced() { return produced; }
