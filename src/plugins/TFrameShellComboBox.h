#pragma once
#include <QWidget>

class ShellFolderCombo;
class TcxGroupBox;

// A script parameter of type "file" shown as an editable path with folder completion
// and a browse button. The path shown is what the script receives.
class TFrameShellComboBox : public QWidget {
    Q_OBJECT
public:
    explicit TFrameShellComboBox(QWidget* owner = nullptr);

    // The path as it stands in the edit (typed or chosen).
    QString DisplayedPath() const;
    // Shows a path; an existing folder is also taken as the chooser's folder.
    void SetPath(const QString& path);

    TcxGroupBox* box = nullptr;
    ShellFolderCombo* comboShell = nullptr;
    // The files the parameter asks for ("*.txt"); kept with the frame.
    QString FileMask;
};
