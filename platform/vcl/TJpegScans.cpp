#include "vcl/TJpegScans.h"

#include "vcl/TRegularFile.h"

#include <QBuffer>
#include <QFile>

#include <cstring>
#include <vector>

namespace {

// A device's bytes in blocks, with skips that seek.
class ByteReader {
public:
    explicit ByteReader(QIODevice& device) : m_device(device), m_block(64 * 1024) {}

    // The next byte, or -1 at the end.
    int next() {
        if (m_at == m_size && !refill()) return -1;
        return static_cast<unsigned char>(m_block[std::size_t(m_at++)]);
    }
    // Leaves the next byte at the next 0xFF; false at the end.
    bool toMarkerByte() {
        for (;;) {
            if (m_at == m_size && !refill()) return false;
            const char* from = m_block.data() + m_at;
            if (const void* found = std::memchr(from, 0xFF, std::size_t(m_size - m_at))) {
                m_at += static_cast<const char*>(found) - from;
                return true;
            }
            m_at = m_size;
        }
    }
    // Passes over n bytes; false when the data ends before them.
    bool skip(qint64 n) {
        const qint64 here = m_size - m_at;
        if (n <= here) {
            m_at += n;
            return true;
        }
        n -= here;
        m_at = m_size;
        const qint64 to = m_device.pos() + n;
        return to <= m_device.size() && m_device.seek(to);
    }

private:
    bool refill() {
        m_size = m_device.read(m_block.data(), qint64(m_block.size()));
        m_at = 0;
        if (m_size > 0) return true;
        m_size = 0;
        return false;
    }

    QIODevice& m_device;
    std::vector<char> m_block;
    qint64 m_size = 0;
    qint64 m_at = 0;
};

QString tooMany() {
    return QStringLiteral("The JPEG file holds more than %1 scans, far more than a picture needs (encoders write "
                          "about ten)")
        .arg(TJpegScans::MaxScans);
}

}  // namespace

bool TJpegScans::IsJpeg(const QByteArray& head) {
    return head.size() >= 2 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8;
}

int TJpegScans::Count(QIODevice& device, int stopAt) {
    // A stream that cannot be read again is left to its reader.
    if (device.isSequential()) return 0;
    struct Restore {
        QIODevice& d;
        qint64 at;
        ~Restore() { d.seek(at); }
    } restore{device, device.pos()};
    if (!device.seek(0)) return 0;
    ByteReader in(device);
    if (in.next() != 0xFF || in.next() != 0xD8) return 0;
    int scans = 0;
    // After the start of image: markers, each 0xFF (padded with more 0xFF) and a code. Bytes
    // between them (the coded data of a scan, or stray bytes) are passed over as the library
    // does: a 0xFF followed by zero is a coded 0xFF, a restart marker continues the scan.
    while (scans < stopAt && in.toMarkerByte()) {
        int code = in.next();
        while (code == 0xFF) code = in.next();
        if (code < 0) break;
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) continue;
        if (code == 0xD9) break;   // end of image: the library reads no further
        const int high = in.next();
        const int low = in.next();
        if (low < 0) break;
        const int length = (high << 8) | low;
        if (length < 2) break;   // the library gives up here
        if (code == 0xDA) ++scans;
        if (!in.skip(length - 2)) break;
    }
    return scans;
}

bool TJpegScans::Fit(QIODevice& device, QString* why) {
    if (Count(device) <= MaxScans) return true;
    if (why) *why = tooMany();
    return false;
}

bool TJpegScans::Fit(const QByteArray& data, QString* why) {
    if (!IsJpeg(data)) return true;
    QByteArray copy = QByteArray::fromRawData(data.constData(), data.size());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Fit(buffer, why);
}

bool TJpegScans::FileFits(const QString& path, QString* why) {
    // A pipe would block the open itself.
    if (!TRegularFile::IsRegular(path)) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    return Fit(file, why);
}
