#pragma once
#include <QWidget>

class QComboBox;
class QToolButton;

// A folder chooser: an editable path with completion over the file system's folders
// and a browse button. FolderChanged is raised when the path changes to an existing
// folder, by typing (on Enter or leaving the field), by completion, by browsing or
// from code.
class ShellFolderCombo : public QWidget {
    Q_OBJECT
public:
    explicit ShellFolderCombo(QWidget* parent = nullptr);

    QString Path() const { return m_path; }
    // False, with the path unchanged, when `folder` is not an existing folder.
    bool SetPath(const QString& folder);

    QComboBox* Edit() const { return m_combo; }
    QToolButton* BrowseButton() const { return m_browse; }

signals:
    void FolderChanged(const QString& folder);

private:
    void browse();
    QComboBox* m_combo = nullptr;
    QToolButton* m_browse = nullptr;
    QString m_path;
};
