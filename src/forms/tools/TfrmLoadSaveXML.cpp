/*
 * Lets the user pick or name a preset file and enter its description, and reports the outcome in
 * Result: 1 for accepted, 2 for discarded. LoadFileList fills the combo box and PathList together,
 * so a combo index also finds the full path, and picking an entry reads that file's header to fill
 * in the description. The buttons set Result and close; closeEvent and done then make Result the
 * dialog's return code.
 */
#include "TfrmLoadSaveXML.h"

#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "document/structCommonBlock.h"
#include "files/TParseXML.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfrmLoadSaveXML::TfrmLoadSaveXML(QWidget* owner, TDataKeeper* keeper) : QDialog(owner), Keeper(keeper) {
    setObjectName(QStringLiteral("frmLoadSaveXML"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    resize(380, 243);
    Result = 2;
    auto* root = new QVBoxLayout(this);
    auto* panMain = new QWidget(this);
    panMain->setObjectName(QStringLiteral("panMain"));
    auto* grid = new QGridLayout(panMain);
    grid->addWidget(new QLabel(QStringLiteral("File name"), panMain), 0, 0);
    comboFileName = new QComboBox(panMain);
    comboFileName->setObjectName(QStringLiteral("comboFileName"));
    comboFileName->setEditable(true);
    comboFileName->setPlaceholderText(QStringLiteral("None"));
    grid->addWidget(comboFileName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Description"), panMain), 1, 0);
    edDescription = new QLineEdit(panMain);
    edDescription->setObjectName(QStringLiteral("edDescription"));
    grid->addWidget(edDescription, 1, 1);
    // Why Accept did not close, under the field it names.
    lblMissing = new QLabel(panMain);
    lblMissing->setObjectName(QStringLiteral("lblMissing"));
    lblMissing->setStyleSheet(QStringLiteral("color: #FFD06C;"));
    lblMissing->setWordWrap(true);
    lblMissing->hide();
    grid->addWidget(lblMissing, 2, 1);
    grid->setRowStretch(3, 1);
    connect(edDescription, &QLineEdit::textChanged, lblMissing, &QWidget::hide);
    connect(comboFileName, &QComboBox::editTextChanged, lblMissing, &QWidget::hide);
    root->addWidget(panMain, 1);
    auto* panBottom = new QWidget(this);
    panBottom->setObjectName(QStringLiteral("panBottom"));
    panBottom->setFixedHeight(48);
    auto* row = new QHBoxLayout(panBottom);
    row->addStretch(1);
    btnAccept = new TqlButton(panBottom);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    btnAccept->SetCaption(QStringLiteral("Accept"));
    btnAccept->setFixedSize(80, 28);
    btnAccept->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnDiscard = new TqlButton(panBottom);
    btnDiscard->setObjectName(QStringLiteral("btnDiscard"));
    btnDiscard->SetCaption(QStringLiteral("Discard"));
    btnDiscard->setFixedSize(80, 28);
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };
    row->addWidget(btnAccept);
    row->addWidget(btnDiscard);
    root->addWidget(panBottom);
    connect(comboFileName, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { comboFileNamePropertiesChange(); });
    TQilHelper::Styler(this);
}

TfrmLoadSaveXML::~TfrmLoadSaveXML() = default;

// Without a keeper, its common block or an extension the list stays empty, because both lists are
// cleared before that test.
void TfrmLoadSaveXML::LoadFileList(const QString& ext) {
    PathList.clear();
    {
        const QSignalBlocker block(comboFileName);
        comboFileName->clear();
        comboFileName->setEditText(QString());
    }
    if (!Keeper || !Keeper->CommonBlock || ext.isEmpty()) return;
    // The shipped presets, then the user's own; extensions in any letter case: "a.BRS" is a
    // single-brush file as much as "a.brs".
    const QStringList files = Keeper->CommonBlock->UserDefFiles(QStringLiteral("*.") + ext);
    // Blocked again while filling, so that no index change on the way reads a file header and
    // overwrites the description.
    const QSignalBlocker block(comboFileName);
    for (const QString& path : files) {
        const QFileInfo info(path);
        if (info.suffix().compare(ext, Qt::CaseInsensitive) != 0) continue;
        // Path and entry are added together after the suffix test: a skipped file must be missing
        // from both, or later indexes would find the wrong path.
        PathList.append(path);
        comboFileName->addItem(info.completeBaseName());
    }
    // With no entry current, picking even the first one is an index change and so loads its
    // description.
    comboFileName->setCurrentIndex(-1);
    comboFileName->setEditText(QString());
}

void TfrmLoadSaveXML::comboFileNamePropertiesChange() {
    const int i = comboFileName->currentIndex();
    // An index of -1 (no entry chosen) leaves the description as it is.
    if (i < 0 || i >= PathList.size()) return;
    TParseXML parser(this, PathList[i], nullptr);
    edDescription->setText(parser.ReadHeader().Description);
}

void TfrmLoadSaveXML::btnAcceptClick() {
    auto refuse = [this](QWidget* field, const QString& why) {
        lblMissing->setText(why);
        lblMissing->show();
        field->setFocus();
    };
    // Trimming is for the test alone: the field keeps its text as typed for the caller.
    if (comboFileName->currentText().trimmed().isEmpty()) {
        refuse(comboFileName, QStringLiteral("Give the file a name."));
        return;
    }
    if (edDescription->text().trimmed().isEmpty()) {
        refuse(edDescription, QStringLiteral("Give a description: it is stored in the file."));
        return;
    }
    // Set before close(), since closeEvent copies it during that call.
    Result = 1;
    close();
}

void TfrmLoadSaveXML::btnDiscardClick() {
    Result = 2;
    close();
}

void TfrmLoadSaveXML::closeEvent(QCloseEvent* event) {
    setResult(Result);
    QDialog::closeEvent(event);
}

// Ignores the code passed in. On Accept, close() reaches QDialog::closeEvent, which calls reject()
// and so done(0); handing on Result instead makes exec() return 1. Escape comes this way too and
// gives the current Result.
void TfrmLoadSaveXML::done(int) { QDialog::done(Result); }
