#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a fixture file for the preset tests.
inline void writeTextFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

inline QByteArray readTextFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
