#pragma once
#include <QByteArray>
#include <QString>

// Reading the files a user keeps in folders (presets, curves, selections, pictures): only a
// regular file is read, and never more than a bound. A name that leads to a device, a pipe
// or a socket is refused without waiting on it: a pipe's reader would block until something
// writes, a device like /dev/zero never ends. The file is opened without blocking and its
// kind checked on the open descriptor, so a name swapped for a pipe in between changes
// nothing.
class TRegularFile {
public:
    enum Result { Ok, NotRegular, TooLarge, Failed };

    // Whether path (its links followed) names a regular file.
    static bool IsRegular(const QString& path);
    // The whole of the regular file path, at most maxBytes (its size on disk is a hint only:
    // the read itself stops past maxBytes). error gets a message that names the path.
    static Result Read(const QString& path, qint64 maxBytes, QByteArray& out, QString* errorOrNull = nullptr);
};
