#pragma once
// Names in a folder that are not regular files, under a given file name ending: a pipe, a
// link to the pipe and a link to /dev/zero. A reader that opens the pipe blocks until a
// writer comes; one that reads the device never reaches its end.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

struct NonRegularFiles {
    QString fifo, fifoLink, zeroLink;

    // False when the folder takes no pipe or link (then the caller skips).
    bool make(const QString& folder, const QString& suffix) {
        fifo = QDir(folder).filePath(QStringLiteral("fifo") + suffix);
        fifoLink = QDir(folder).filePath(QStringLiteral("fifolink") + suffix);
        zeroLink = QDir(folder).filePath(QStringLiteral("zero") + suffix);
        return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 && QFile::link(fifo, fifoLink) &&
               QFile::link(QStringLiteral("/dev/zero"), zeroLink);
    }
    QStringList all() const { return {fifo, fifoLink, zeroLink}; }
};
