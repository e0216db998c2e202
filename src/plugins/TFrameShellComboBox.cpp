/*
 * Wraps a folder chooser in a titled box and treats the text of its edit as the value. SetPath and
 * DisplayedPath both go through that edit, so typed text and set paths are read back the same way.
 */
#include "TFrameShellComboBox.h"

#include "gui/ShellFolderCombo.h"
#include "gui/TcxGroupBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

TFrameShellComboBox::TFrameShellComboBox(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QStringLiteral("Combo shell parameter"), this);
    box->setObjectName(QStringLiteral("box"));
    box->setFixedHeight(50);
    outer->addWidget(box);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 16, 8, 4);
    comboShell = new ShellFolderCombo(box);
    comboShell->setObjectName(QStringLiteral("comboShell"));
    inner->addWidget(comboShell);
    setFixedHeight(50);
}

QString TFrameShellComboBox::DisplayedPath() const { return comboShell->Edit()->currentText(); }

void TFrameShellComboBox::SetPath(const QString& path) {
    // A path the chooser turns down is still written as plain text, so DisplayedPath returns it.
    if (!comboShell->SetPath(path)) comboShell->Edit()->setEditText(path);
}
