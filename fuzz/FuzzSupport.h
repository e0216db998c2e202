#pragma once
// What the fuzz targets share: the application object the readers expect, and a file of
// the process's own for readers that take a path.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

// The widgets application, made once, on the offscreen platform.
inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quillmoor_fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes data to a file named `name` in a folder of the process's own and returns its path.
inline QString writeInput(const QByteArray& data, const QString& name) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) std::abort();
    f.close();
    return path;
}

}  // namespace fuzz
