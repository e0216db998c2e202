/*
 * Offers a folder as editable text with completion and a browse dialog. Typed text, a chosen entry
 * and a browsed folder all end in SetPath, which accepts only existing folders, stores the cleaned
 * path in m_path, remembers it in the drop-down and emits FolderChanged. Text that SetPath refuses
 * when editing finishes is replaced by the last accepted path.
 */
#include "ShellFolderCombo.h"

#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

ShellFolderCombo::ShellFolderCombo(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_combo = new QComboBox(this);
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* model = new QFileSystemModel(this);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model->setRootPath(QString());
    auto* completer = new QCompleter(model, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    m_combo->setCompleter(completer);
    m_browse = new QToolButton(this);
    m_browse->setText(QStringLiteral("..."));
    layout->addWidget(m_combo, 1);
    layout->addWidget(m_browse);
    connect(m_browse, &QToolButton::clicked, this, &ShellFolderCombo::browse);
    connect(m_combo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!SetPath(m_combo->currentText())) m_combo->setEditText(m_path);
    });
    connect(m_combo, &QComboBox::textActivated, this, [this](const QString& text) { SetPath(text); });
}

bool ShellFolderCombo::SetPath(const QString& folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) return false;
    // Different spellings of one folder must compare equal: /a/b/../c/ becomes /a/c.
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    m_combo->setEditText(path);
    // Enter and the later loss of focus both end editing, so an unchanged path returns here and
    // the signal is not repeated.
    if (path == m_path) return true;
    m_path = path;
    if (m_combo->findText(path) < 0) m_combo->insertItem(0, path);
    emit FolderChanged(path);
    return true;
}

void ShellFolderCombo::browse() {
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), m_path);
    if (!folder.isEmpty()) SetPath(folder);
}
