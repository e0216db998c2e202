#include "vcl/TPngChunks.h"

#include "vcl/TRegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

const char Signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};

}  // namespace

bool TPngChunks::IsPng(const QByteArray& head) {
    return head.startsWith(QByteArray::fromRawData(Signature, 8));
}

bool TPngChunks::Fit(QIODevice& device, QString* why) {
    if (device.isSequential()) return true;
    const qint64 start = device.pos();
    const qint64 size = device.size();
    struct Restore {
        QIODevice& d;
        qint64 at;
        ~Restore() { d.seek(at); }
    } restore{device, start};
    if (!device.seek(0) || !IsPng(device.read(8))) return true;
    qint64 pos = 8;
    while (pos + 8 <= size) {
        char header[8];
        if (!device.seek(pos) || device.read(header, 8) != 8) return true;
        const quint32 length = qFromBigEndian<quint32>(header);
        const qint64 left = size - pos - 8;
        if (length > 0x7FFFFFFFu || qint64(length) + 4 > left) {
            if (why)
                *why = QStringLiteral("The PNG file is damaged (a chunk claims %1 bytes, more than the %2 left in the file)")
                           .arg(length)
                           .arg(std::max<qint64>(0, left - 4));
            return false;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) return true;
        pos += 8 + qint64(length) + 4;
    }
    return true;
}

bool TPngChunks::Fit(const QByteArray& data, QString* why) {
    QByteArray copy = QByteArray::fromRawData(data.constData(), data.size());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Fit(buffer, why);
}

bool TPngChunks::FileFits(const QString& path, QString* why) {
    // A pipe would block the open itself.
    if (!TRegularFile::IsRegular(path)) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    return Fit(file, why);
}
