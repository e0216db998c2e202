/*
 * Gives the docked parameter forms their placement and their handling of user filter files.
 * Listing fills FilterFiles and FilterDescriptions from Keeper->UserFilters; an index into them is
 * what loadExternalFilter expects and what each user item carries as its category id. Saving goes
 * the other way: it runs the dialog, writes the file and returns the description, but does not add
 * the new file to the two lists itself. ShowError and RunDialog are replaceable callbacks for the
 * message box and the modal dialog.
 */
#include "TFormActionBasic.h"
#include "document/TFilterControl.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TDataKeeper.h"
#include "files/EXMLError.h"
#include "files/TParseXMLFilter.h"
#include "gui/TAdvSmoothListBox.h"
#include "vcl/TSafeFile.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <exception>

// keeper must not be null, since its CommonBlock is read here. The parser and the two lists belong
// to this object and go in the destructor; keeper, host and the folders are borrowed.
TFormActionBasic::TFormActionBasic(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : QWidget(owner), Keeper(keeper), HostControl(host), Folders(keeper->CommonBlock) {
    FilterFiles = new QStringList();
    FilterDescriptions = new QStringList();
    FilterControl = new TFilterControl(keeper);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x50, 0x50, 0x50));
    setPalette(p);
    // Anchored left, top and bottom: the form keeps its place and follows the parent's height.
    if (owner) owner->installEventFilter(this);
    ShowError = [](QWidget* parent, const QString& text) { QMessageBox::warning(parent, QStringLiteral("Error"), text); };
    RunDialog = [](QDialog* dialog) { return dialog->exec(); };
}

TFormActionBasic::~TFormActionBasic() {
    delete FilterControl;
    delete FilterFiles;
    delete FilterDescriptions;
}

QString TFormActionBasic::KindText(int kind) {
    switch (kind) {
    case 4: return QStringLiteral("3x3 Filter");
    case 11: return QStringLiteral("Color Twist");
    case 12: return QStringLiteral("Convolve");
    default: return QString();
    }
}

void TFormActionBasic::FormShow() {
    if (!parentWidget() || !HostControl) return;
    // With a parent 800 high and a host at y 50 and 700 high, the gap is 50; if the parent grows
    // to 900, eventFilter makes the form 800 high.
    setGeometry(HostControl->width(), HostControl->y(), width(), HostControl->height());
    m_bottomGap = parentWidget()->height() - (y() + height());
}

void TFormActionBasic::Reset() { FormShow(); }

void TFormActionBasic::showEvent(QShowEvent* event) {
    FormShow();
    QWidget::showEvent(event);
}

bool TFormActionBasic::eventFilter(QObject* watched, QEvent* event) {
    // A gap below zero stops the resizing, both before FormShow has run and when the form reaches
    // past the parent's lower edge.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_bottomGap >= 0)
        resize(width(), std::max(0, parentWidget()->height() - y() - m_bottomGap));
    return QWidget::eventFilter(watched, event);
}

void TFormActionBasic::loadExternalFilterList(TAdvSmoothListBox* list, int kind) {
    const QString kindText = KindText(kind);
    FilterFiles->clear();
    FilterDescriptions->clear();
    while (list->Count() > 0 && list->CategoryID(list->Count() - 1) >= 0) list->DeleteItem(list->Count() - 1);
    const XStringList<xmlUserDefData>* filters = Keeper->UserFilters;
    // The old user items are gone by now, so a kind without filters leaves only the items with a
    // negative category id.
    if (!filters || kindText.isEmpty()) return;
    for (int i = 0; i < filters->Count(); ++i) {
        const xmlUserDefData* header = filters->Item(i);
        if (!header || header->ClassName != kindText) continue;
        FilterFiles->append(filters->Text(i));
        FilterDescriptions->append(header->Description);
        // The file was just appended, so its index is the size less one. If entries 0 and 2 of
        // UserFilters match the kind, they get category ids 0 and 1.
        const int item = list->AddItem(header->Description, int(FilterFiles->size()) - 1);
        list->SetCaptionBoldItalic(item, true, true);
    }
}

bool TFormActionBasic::loadExternalFilter(int index, int kind) {
    if (index < 0 || index >= FilterFiles->size()) return false;
    QString code;
    try {
        TParseXMLFilter(this, FilterFiles->at(index), &code).Load();
    } catch (const std::exception&) {
        // A file deleted or damaged since it was listed counts as code that does not parse.
        return false;
    }
    // Undoes the storage form: "3|5" in the file becomes two lines before parsing.
    code.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
    switch (kind) {
    case 4: return FilterControl->SetFilter33Code(code);
    case 11: return FilterControl->SetColorTwistCode(code);
    case 12: return FilterControl->SetConvolutionCode(code);
    default: return false;
    }
}

QString TFormActionBasic::saveExternalFilter(QWidget* anchor, const QString& code, int kind) {
    const QString kindText = KindText(kind);
    const QPoint at = mapToGlobal(QPoint(0, anchor ? anchor->y() + anchor->height() : 0));
    TfrmDialogData dialog(this, at.x() + width() + 10, at.y() - 550);
    dialog.resize(dialog.width(), 500);
    dialog.Mode = kind;
    dialog.FilterControl = FilterControl;
    dialog.Descriptions = FilterDescriptions;
    // Saved into the user's own folder; the shipped filters beside the program stay as they are.
    const QString folder = Folders->UserDefSaveFolder();
    dialog.Folder = folder;
    dialog.Extension = QStringLiteral(".flt");
    for (const QString& path : *FilterFiles) {
        // The box offers bare names, because the path below adds ".flt" again: "Soft.flt" is shown
        // as "Soft".
        QString name = QFileInfo(path).fileName();
        if (name.endsWith(QStringLiteral(".flt"), Qt::CaseInsensitive)) name.chop(4);
        dialog.comboFilterName->addItem(name);
    }
    dialog.comboFilterName->setCurrentIndex(-1);
    dialog.comboFilterName->setEditText(QString());
    QString shown = code;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    dialog.memoCode->setPlainText(shown);
    dialog.editFilterDescription->clear();

    if (RunDialog(&dialog) != 1) return QString();

    const QString path = folder + dialog.comboFilterName->currentText().trimmed() + QStringLiteral(".flt");
    // Qt's editor gives LF; files written elsewhere may hold CR or CRLF.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString stored = dialog.memoCode->toPlainText();
    // The pattern tries "\r\n" before the single characters, so a Windows line break gives one "|"
    // and not two.
    stored.replace(lineBreak, QStringLiteral("|"));
    const QString description = dialog.editFilterDescription->text().trimmed();
    // Callers take an empty result as nothing saved, so a blank description ends here before any
    // file is written.
    if (description.isEmpty()) return QString();
    bool saved = false;
    QString why;
    try {
        // Save is tried only after MakeFolder succeeds. A false result and an exception both end
        // in the same message below.
        saved = TSafeFile::MakeFolder(folder, &why) &&
                TParseXMLFilter(this, path, &stored).Save(description, kindText);
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    if (!saved) {
        ShowError(this, QStringLiteral("The filter could not be saved to \"%1\".%2")
                            .arg(path, why.isEmpty() ? QString() : QStringLiteral("\n") + why));
        return QString();
    }
    return description;
}

QString TFormActionBasic::ActionName() { return QStringLiteral("No action"); }

void TFormActionBasic::UpdateData(TImageContainer*) {}

void TFormActionBasic::PrepareToClose() {}
