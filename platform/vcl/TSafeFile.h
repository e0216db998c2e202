#pragma once
#include <QByteArray>
#include <QString>

// Replaces a file in one step, so a save that fails or is cut short leaves the old file
// whole. The new content goes to a temporary file in the target's own folder (unnamed
// where the file system allows, so a killed save leaves nothing behind), takes the old
// file's mode and, where permitted, its owner and group, is synced, renamed over the
// target and the folder synced. A symbolic link is followed and its target replaced.
// Failures name the file the caller gave and the system's reason.
class TSafeFile {
public:
    explicit TSafeFile(const QString& path);
    ~TSafeFile();   // drops a file not committed
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    // Makes the temporary file; false with ErrorString set when the folder takes none.
    bool Open();
    // The open temporary file's descriptor, -1 when none.
    int Handle() const { return m_fd; }
    // Writes all of bytes; false with ErrorString set otherwise.
    bool Write(const QByteArray& bytes);
    // A named temporary file for writers that open files by name; suffix ends its name
    // (for writers that choose the format by it). Closed: the writer opens it itself.
    bool OpenNamed(const QString& suffix);
    QString TempPath() const { return m_tempPath; }
    // Syncs the new file and puts it in place of the target.
    bool Commit();
    // Removes the temporary file; the target is untouched.
    void Discard();

    // The file replaced: the path given, or what its symbolic links lead to.
    QString Target() const { return m_target; }
    // "Cannot write <path>: <reason>" after a failure.
    QString ErrorString() const { return m_error; }

    // Writes bytes to path through a temporary file; false with error set otherwise.
    static bool WriteFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // Makes folder and its parents; false with error naming it and the reason otherwise.
    static bool MakeFolder(const QString& folder, QString* error = nullptr);

private:
    bool fail(int err);
    bool failText(const QString& reason);
    bool prepare();
    void sweepStale() const;
    QString tempName(const QString& suffix) const;

    QString m_path;
    QString m_target;
    QString m_folder;
    QString m_tempPath;
    QString m_error;
    int m_fd = -1;
    bool m_unnamed = false;
    bool m_hadOld = false;
    unsigned m_mode = 0;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};
