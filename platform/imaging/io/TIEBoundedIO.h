#pragma once
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// Reading untrusted data within a byte budget. A damaged or hostile file can claim any size
// for itself or for what it inflates to; these readers never allocate from such a claim.
// The caller picks the budget from what the data may legitimately hold, and anything beyond
// it is refused as soon as it is seen, after at most the budget (plus one chunk) was read.
class TIEBoundedIO {
public:
    enum Result { Ok, TooLarge, Broken };

    // A source of bytes: fills up to `size` bytes at `to`; the count read, 0 at the end,
    // negative on a read error.
    using Source = std::function<qint64(char* to, qint64 size)>;

    // Everything the source gives, at most maxBytes. The buffer grows with what arrives,
    // so a source that ends early costs only what it gave.
    static Result ReadAll(const Source& source, qint64 maxBytes, QByteArray& out);
    // A whole file of at most maxBytes; error gets a message that names the path.
    static Result ReadFile(const QString& path, qint64 maxBytes, QByteArray& out, QString* errorOrNull = nullptr);
    // Inflates zlib data (rawDeflate: deflate data without the zlib header and checksum);
    // at most maxBytes come out. Broken when the data is damaged or ends before its end mark.
    static Result Inflate(const char* data, qint64 size, qint64 maxBytes, QByteArray& out, bool rawDeflate = false);

    // Bytes this thread has taken from sources and inflaters so far: tests check with it that
    // a refused file cost no more than its budget.
    static std::int64_t BytesProduced();
};
