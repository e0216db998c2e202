/*
 * Serves many small tasks with one modal dialog: Mode selects the page, the caption, the
 * preparation done in FormShow and the check that Accept runs. Mode, Folder, Extension and the
 * other inputs must be set before the first show, because FormShow runs once. Accept closes with
 * result 1 when the check for the mode passes, and otherwise leaves the dialog open. The filter,
 * palette and file modes just validate the input on Accept, while the pump mode writes its own
 * file. The common-filter modes change the layer's image in place and rely on two saved copies,
 * one for Undo and one for Discard.
 */
#include "TfrmDialogData.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TShape.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlPalette.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "files/EXMLError.h"
#include "files/TParseXMLPalette.h"
#include "document/TQilHelper.h"
#include "document/TFilterControl.h"
#include "gui/ShellFolderCombo.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"
#include "imaging/widgets/TIEFolderThumbnailView.h"
#include "imaging/widgets/TIEHsvBox.h"
#include "imaging/widgets/TIEThumbnailView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

// A side of -1 follows from the aspect ratio, and two of them keep the size unchanged. The combo
// is filled in this order and its index is used as the row, so rows can't be moved on one side
// alone.
const TfrmDialogData::ResizeOption TfrmDialogData::PbrResizeOptions[10] = {
    {"max(width, height) = 300", 300, 300},
    {"max(width, height) = 500 ", 500, 500},
    {"max(width, height) = 1000", 1000, 1000},
    {"As is (use with precaution)", -1, -1},
    {"width = 300", 300, -1},
    {"width = 500", 500, -1},
    {"width = 1000", 1000, -1},
    {"height = 300", -1, 300},
    {"height = 500", -1, 500},
    {"height = 1000", -1, 1000},
};

namespace {

// The text doubles as the object name, so changing a caption also changes the name that findChild
// or a style sheet would have to use.
QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(text);
    return l;
}

TqlButton* barButton(const QString& caption, QWidget* parent) {
    auto* b = new TqlButton(parent);
    b->SetCaption(caption);
    b->setMinimumSize(90, 26);
    return b;
}

// The PNG files of a folder, whatever the case of their extension, sorted by name.
QStringList pngFilesOf(const QString& folder) {
    QDir dir(folder);
    QStringList names;
    // Left unsorted because the names are sorted below; hidden files are included.
    const QStringList all = dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden, QDir::NoSort);
    for (const QString& n : all)
        if (n.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) names.append(n);
    // Compares without case first and with case on a tie, so the order is definite: "A.png" comes
    // before "a.png". The comparison is by character, so "10.png" precedes "2.png". This order
    // becomes the frame order of the brush.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QStringList paths;
    for (const QString& n : names) paths.append(dir.filePath(n));
    return paths;
}

}  // namespace

TfrmDialogData::TfrmDialogData(QWidget* owner, TDataKeeper* keeper) : QDialog(owner), Keeper(keeper) {
    // Makes FormShow skip the move to PosX and PosY.
    m_centred = true;
    build();
}

TfrmDialogData::TfrmDialogData(QWidget* owner, int x, int y) : QDialog(owner), PosX(x), PosY(y) { build(); }

TfrmDialogData::~TfrmDialogData() { FormDestroy(); }

// Pointers are nulled after deletion, so running this again, for instance from the destructor,
// does no harm. TargetImage is merely forgotten: it points to the layer's own bitmap.
void TfrmDialogData::FormDestroy() {
    if (PaletteEntries) {
        // Mirrors the allocation in showPaletteStart: one array of 256 pointers, each to its own
        // three bytes.
        for (int i = 0; i < 256; ++i) delete[] PaletteEntries[i];
        delete[] PaletteEntries;
        PaletteEntries = nullptr;
    }
    if (iemvImages) iemvImages->Clear();
    delete InitialImage;
    delete UndoImage;
    delete PumpFrames;
    InitialImage = UndoImage = nullptr;
    PumpFrames = nullptr;
    TargetImage = nullptr;
}

// Creates all pages up front, whatever the mode. The order of the addWidget calls on PageControl
// must match the Page values, since showModePage uses the result of PageOfMode as the stack index.
void TfrmDialogData::build() {
    setObjectName(QStringLiteral("frmDialogData"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    resize(381, 803);
    // The three function members set here hold the outside steps: asking for a file name, running
    // the filter and asking about replacement. They can be exchanged without touching the logic
    // that calls them. An empty string from this one means that the user cancelled.
    AskPbrFileName = [](QWidget* parent, const QString& start) {
        QFileDialog d(parent, QString(), start, QStringLiteral("Pump brush (*.pbr)"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("pbr"));
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    // Fixes the arguments that don't vary, so the caller gives just the buffer, its size, the grey
    // flag and the record.
    ApplyFilterAux = [](std::uint8_t* lastRow, int w, int h, int grey, TkreFilterIppParams* record) {
        return ippApplyFilterAux(lastRow, nullptr, w, h, 4, grey, record, 0);
    };
    AskReplace = [](QWidget* parent, const QString& path) {
        return QMessageBox::question(parent, QStringLiteral("Replace file"),
                                     QStringLiteral("\"%1\" already exists. Replace it?")
                                         .arg(QFileInfo(path).fileName())) == QMessageBox::Yes;
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    PageControl = new QStackedWidget(this);
    root->addWidget(PageControl, 1);

    // Filter page.
    auto* filter = new QWidget(PageControl);
    auto* fl = new QVBoxLayout(filter);
    memoCode = new QPlainTextEdit(filter);
    memoCode->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    labFilterError = new QLabel(filter);
    labFilterError->setStyleSheet(QStringLiteral("color: #ff7060;"));
    comboFilterName = new QComboBox(filter);
    comboFilterName->setEditable(true);
    // Pressing Enter must not add a row: row numbers are used as indices into Descriptions.
    comboFilterName->setInsertPolicy(QComboBox::NoInsert);
    editFilterDescription = new QLineEdit(filter);
    fl->addWidget(memoCode, 1);
    fl->addWidget(labFilterError);
    fl->addWidget(fieldLabel(QStringLiteral("File name"), filter));
    fl->addWidget(comboFilterName);
    fl->addWidget(fieldLabel(QStringLiteral("Description"), filter));
    fl->addWidget(editFilterDescription);
    // Choosing a row and typing a name are separate signals, and both have to refresh the
    // description. The slot ignores their arguments and reads the current text.
    connect(comboFilterName, &QComboBox::currentIndexChanged, this, &TfrmDialogData::comboFilterNamePropertiesChange);
    connect(comboFilterName, &QComboBox::editTextChanged, this, &TfrmDialogData::comboFilterNamePropertiesChange);
    PageControl->addWidget(filter);

    // Nozzle page.
    auto* nozzle = new QWidget(PageControl);
    auto* nl = new QVBoxLayout(nozzle);
    NozzleView = new TImageEnView(nozzle);
    NozzleView->SetBackground(clWhite);
    NozzleView->MouseWheelZoom = true;
    editNozzleDescription = new QLineEdit(nozzle);
    editNozzleHorizontal = new TqlSpinSlider(nozzle);
    editNozzleVertical = new TqlSpinSlider(nozzle);
    // Both sliders run from 1 to 100, so neither count can become zero.
    const std::pair<TqlSpinSlider*, const char*> cells[] = {{editNozzleHorizontal, "Horizontal cells (columns)"},
                                                            {editNozzleVertical, "Vertical cells (rows)"}};
    for (const auto& [s, name] : cells) {
        s->SetName(QLatin1String(name));
        s->setEditMode(TqlSpinSlider::teInt);
        s->setIntMaxValue(100);
        s->setIntMinValue(1);
        s->setIntValue(1);
        s->setMinimumHeight(36);
        // A count, with nothing to switch on or off.
        s->CheckLabel()->SetCheckBoxVisible(false);
        s->Loaded();
    }
    nl->addWidget(NozzleView, 1);
    nl->addWidget(fieldLabel(QStringLiteral("Description"), nozzle));
    nl->addWidget(editNozzleDescription);
    nl->addWidget(editNozzleHorizontal);
    nl->addWidget(editNozzleVertical);
    PageControl->addWidget(nozzle);

    // These calls add pages 2, 3 and 4 to the stack, so their place between the nozzle and the
    // file page matters.
    buildPalettePage();
    buildImagesPage();
    buildCommonFiltersPage();

    // File page.
    auto* file = new QWidget(PageControl);
    auto* fil = new QVBoxLayout(file);
    comboFileName = new QComboBox(file);
    comboFileName->setInsertPolicy(QComboBox::NoInsert);
    labFileError = new QLabel(file);
    labFileError->setStyleSheet(QStringLiteral("color: #ff7060;"));
    fil->addWidget(fieldLabel(QStringLiteral("File name"), file));
    fil->addWidget(comboFileName);
    fil->addWidget(labFileError);
    fil->addStretch(1);
    PageControl->addWidget(file);

    // Pump-brush page.
    auto* pump = new QWidget(PageControl);
    auto* pl = new QVBoxLayout(pump);
    shComboPbr = new ShellFolderCombo(pump);
    viewPbrFolder = new TIEFolderThumbnailView(pump);
    viewPbrFolder->SetThumbSize(130, 130);
    viewPbrFolder->SetShowText(true);
    viewPbrOutput = new TIEThumbnailView(pump);
    viewPbrOutput->SetThumbSize(130, 130);
    comboPbrResize = new QComboBox(pump);
    // The position in the combo equals the row in the table, which btnPbrConvertClick depends on.
    for (const ResizeOption& o : PbrResizeOptions) comboPbrResize->addItem(QLatin1String(o.caption));
    comboPbrResize->setCurrentIndex(0);
    btnPbrConvert = barButton(QStringLiteral("Resample and convert to PBR"), pump);
    labPbrMessage = new QLabel(pump);
    pl->addWidget(shComboPbr);
    pl->addWidget(viewPbrFolder, 1);
    pl->addWidget(fieldLabel(QStringLiteral("Resize options"), pump));
    pl->addWidget(comboPbrResize);
    pl->addWidget(btnPbrConvert);
    pl->addWidget(labPbrMessage);
    pl->addWidget(viewPbrOutput, 1);
    connect(shComboPbr, &ShellFolderCombo::FolderChanged, this, &TfrmDialogData::shComboPbrPropertiesEditValueChanged);
    btnPbrConvert->OnClick = [this](QObject*) { btnPbrConvertClick(); };
    PageControl->addWidget(pump);

    PageControl->addWidget(new QWidget(PageControl));   // modes without a page of their own

    auto* bar = new QHBoxLayout();
    btnAccept = barButton(QStringLiteral("Accept"), this);
    btnDiscard = barButton(QStringLiteral("Discard"), this);
    bar->addStretch(1);
    bar->addWidget(btnAccept);
    bar->addWidget(btnDiscard);
    root->addLayout(bar);
    btnAccept->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };

    labFilterError->clear();
    labFileError->clear();
    labPaletteError->clear();
    // Gives QDialog a result from the start, in step with CloseResult.
    setResult(CloseResult);
}

// Translates a mode into a stack index. Modes 1007 and 1008 have a caption but no page, so they
// get the empty one, like unknown modes.
TfrmDialogData::Page TfrmDialogData::PageOfMode(int mode) {
    switch (mode) {
    case 4: case 11: case 12: return pageFilter;
    case 7: return pageNozzle;
    case 1000: return pagePalette;
    case 1001: return pageImages;
    case 1002: case 1003: case 1004: return pageCommonFilters;
    case 1005: case 1006: return pageFile;
    case 1009: return pagePump;
    default: return pageEmpty;
    }
}

// Modes 1005 and 1006 build the title from DataName: with "mask" it reads "Save mask to file" or
// "Load mask from file".
QString TfrmDialogData::CaptionOfMode() const {
    switch (Mode) {
    case 4: return QStringLiteral("Save 3x3 filter...");
    case 11: return QStringLiteral("Save Color Twist matrix...");
    case 12: return QStringLiteral("Save Convolution kernel...");
    case 7: return QStringLiteral("Save Nozzle data...");
    case 1000: return QStringLiteral("Save Palette...");
    case 1001: return QStringLiteral("Select image...");
    case 1002: return QStringLiteral("Apply filter on current mask...");
    case 1003: return QStringLiteral("Apply filter on current contour...");
    case 1004: return QStringLiteral("Apply filter on current sidekick image...");
    case 1005: return QStringLiteral("Save ") + DataName + QStringLiteral(" to file");
    case 1006: return QStringLiteral("Load ") + DataName + QStringLiteral(" from file");
    case 1007: case 1008: return QStringLiteral("Ad Hoc 3x3 Adaptive Convolution...");
    case 1009: return QStringLiteral("Create PBR from PNGs...");
    default: return QString();
    }
}

// Accepts a name that can be appended to a folder without leading out of it. "soft.v2" passes,
// while ".soft", "a/b" and "a..b" fail.
bool TfrmDialogData::IsPlainFileName(const QString& name) {
    // A leading dot would make a hidden file the lists never show.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral("..")))
        return false;
    // Refuses control characters such as tab or line feed.
    for (const QChar c : name)
        if (c.unicode() < 0x20) return false;
    return true;
}

void TfrmDialogData::showModePage() {
    PageControl->setCurrentIndex(PageOfMode(Mode));
    // Only the page shown sets the dialog's smallest size: callers size it per mode.
    for (int i = 0; i < PageControl->count(); ++i) {
        const auto policy = i == PageControl->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        PageControl->widget(i)->setSizePolicy(policy, policy);
    }
}

// m_shownOnce is still false at this point, because showEvent sets it later, during the base call.
void TfrmDialogData::setVisible(bool visible) {
    // Before the layout first sizes the window, so the caller's height holds.
    if (visible && !m_shownOnce) showModePage();
    QDialog::setVisible(visible);
}

// Later show events skip the preparation, which would otherwise reset what the user has entered.
void TfrmDialogData::showEvent(QShowEvent* event) {
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

// Prepares the page for the mode and raises Loaded at the end. The palette mode raises it earlier
// itself, since its colour handlers need it.
void TfrmDialogData::FormShow() {
    TQilHelper::Styler(this);
    if (!m_centred) move(PosX, PosY);
    setWindowTitle(CaptionOfMode());
    showModePage();
    switch (Mode) {
    case 1000:
        showPaletteStart();
        break;
    case 1001:
        showImages();
        break;
    case 1002:
    case 1003:
    case 1004:
        // Starts on row 3, "Blur". The handler is then called directly, because the list sends no
        // change signal when row 3 is already current.
        listCommonFilters->setCurrentRow(3);
        listCommonFiltersItemSelected();
        labCommonFiltersMessage->clear();
        break;
    case 1005:
    case 1006: {
        // Saving lets the user type a new name; loading allows just the names in the list.
        comboFileName->setEditable(Mode == 1005);
        if (Mode == 1005) comboFileName->setInsertPolicy(QComboBox::NoInsert);
        comboFileName->clear();
        QStringList files;
        if (Keeper) {
            // The list that LoadFileList returns is freed here, after its content has been copied.
            std::unique_ptr<QStringList> list(Keeper->LoadFileList(Folder, QStringLiteral("*") + Extension));
            files = *list;
        } else {
            files = QDir(Folder).entryList({QStringLiteral("*") + Extension}, QDir::Files, QDir::Name);
        }
        for (const QString& f : files) {
            QString name = QFileInfo(f).fileName();
            // acceptFile appends the extension again, so it must not stay in the name. With
            // ".txt", both "warm.txt" and "warm.TXT" are listed as "warm".
            if (name.endsWith(Extension, Qt::CaseInsensitive)) name.chop(Extension.size());
            comboFileName->addItem(name);
        }
        // Loading preselects the first file. Saving starts with no row and an empty text, so an
        // immediate Accept is refused instead of aiming at an existing file.
        comboFileName->setCurrentIndex(Mode == 1006 && comboFileName->count() > 0 ? 0 : -1);
        if (Mode == 1005) comboFileName->setEditText(QString());
        break;
    }
    case 1009: {
        QString start = Keeper ? Keeper->CommonBlock->PbrDir : QString();
        if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::currentPath();
        // The paths are compared in clean, absolute form. If the combo already shows this folder,
        // the handler is called directly instead of relying on a change signal for an unchanged
        // path.
        if (shComboPbr->Path() == QDir::cleanPath(QFileInfo(start).absoluteFilePath()))
            shComboPbrPropertiesEditValueChanged();
        else
            shComboPbr->SetPath(start);
        labPbrMessage->clear();
        break;
    }
    default:
        break;
    }
    Loaded = true;
}

// Repaints at once, because callers may go on with long work in the same call. Without it
// "Loading...please wait..." would not appear until that work was over.
void TfrmDialogData::showMessage(QLabel* label, const QString& text) {
    label->setText(text);
    label->repaint();
}

// Descriptions runs parallel to the rows of the combo. A name that matches no row exactly, case
// included, clears the description, so text from an earlier choice isn't kept for a new file.
void TfrmDialogData::comboFilterNamePropertiesChange() {
    const int index = comboFilterName->findText(comboFilterName->currentText(), Qt::MatchExactly);
    if (index >= 0 && Descriptions && index < Descriptions->size())
        editFilterDescription->setText(Descriptions->at(index));
    else
        editFilterDescription->clear();
}

// True when the path is free or the user agrees. With no question function set, an existing file
// counts as a refusal.
bool TfrmDialogData::confirmReplace(const QString& path) {
    return !QFileInfo::exists(path) || (AskReplace && AskReplace(this, path));
}

// Checks the syntax, the file name, the description and last the replacement. The first failure
// shows its message, moves the focus to the field concerned and keeps the dialog open.
bool TfrmDialogData::acceptFilter() {
    // The code is checked on copies of the blocks: the engine's blocks only change when
    // the saved filter is chosen in its form.
    bool parsed = false;
    // Without a FilterControl nothing can be parsed, so parsed stays false and Accept is refused.
    if (FilterControl) {
        TkreFilter33Params f33 = *FilterControl->Filter33Block;
        TkreFilterIppParams ipp = *FilterControl->FilterIppBlock;
        TkreColorTwistIppParams twist = *FilterControl->ColorTwistBlock;
        TFilterControl scratch(&f33, &ipp, &twist);
        const QString code = memoCode->toPlainText();
        // The mode picks the parser: 4 for the 3x3 filter, 11 for the colour twist and otherwise
        // the convolution kernel.
        parsed = Mode == 4 ? scratch.SetFilter33Code(code)
                 : Mode == 11 ? scratch.SetColorTwistCode(code)
                              : scratch.SetConvolutionCode(code);
    }
    if (!parsed) {
        QApplication::beep();
        showMessage(labFilterError, QStringLiteral("Wrong syntax!"));
        memoCode->setFocus();
        return false;
    }
    const QString name = comboFilterName->currentText().trimmed();
    if (name.isEmpty()) {
        QApplication::beep();
        showMessage(labFilterError, QStringLiteral("Filename empty!"));
        comboFilterName->setFocus();
        return false;
    }
    if (!IsPlainFileName(name)) {
        QApplication::beep();
        showMessage(labFilterError, QStringLiteral("Invalid file name!"));
        comboFilterName->setFocus();
        return false;
    }
    if (editFilterDescription->text().trimmed().isEmpty()) {
        QApplication::beep();
        showMessage(labFilterError, QStringLiteral("Description empty!"));
        editFilterDescription->setFocus();
        return false;
    }
    // Asked last, so the user isn't questioned about a file while other input is still missing.
    // With no folder there is no path to test, and the question is skipped.
    if (!Folder.isEmpty() && !confirmReplace(Folder + name + Extension)) {
        comboFilterName->setFocus();
        return false;
    }
    return true;
}

// Leaves the full path in FileName for the caller; the file itself is neither read nor written
// here.
bool TfrmDialogData::acceptFile() {
    const QString name = comboFileName->currentText().trimmed();
    if (name.isEmpty()) {
        showMessage(labFileError, QStringLiteral("File name is empty!"));
        return false;
    }
    if (!IsPlainFileName(name)) {
        showMessage(labFileError, QStringLiteral("Invalid file name!"));
        return false;
    }
    // The parts are joined as they stand, so Folder has to end with a separator and Extension has
    // to begin with its dot.
    const QString path = Folder + name + Extension;
    // Loading wants an existing file, so the question is asked for saving alone.
    if (Mode == 1005 && !confirmReplace(path)) return false;
    FileName = path;
    return true;
}

// The name is asked for before the frames are checked. A cancelled file dialog therefore closes
// this dialog as accepted, even when nothing was converted.
bool TfrmDialogData::acceptPump() {
    const QString start = (Keeper ? Keeper->CommonBlock->PumpsDir : QString()) + QStringLiteral("Untitled");
    const QString path = AskPbrFileName ? AskPbrFileName(this, start) : QString();
    if (path.isEmpty()) return true;   // no file asked for: nothing to write
    if (!PumpFrames || PumpFrames->Count() == 0) {
        showMessage(labPbrMessage, QStringLiteral("Nothing converted: no file written."));
        return false;
    }
    TImageEnIO io;
    // The brush file is written as a TIFF with the converted pictures as its frames.
    if (!io.SaveFramesToTIFF(path, *PumpFrames)) {
        showMessage(labPbrMessage, QStringLiteral("Error: ") + io.LastError());
        return false;
    }
    return true;
}

void TfrmDialogData::btnAcceptClick() {
    bool accepted = false;
    switch (Mode) {
    case 4: case 11: case 12: accepted = acceptFilter(); break;
    case 7:
        // The cell counts are kept in range by their sliders, so the description is the one field
        // to check.
        accepted = !editNozzleDescription->text().trimmed().isEmpty();
        if (!accepted) {
            QApplication::beep();
            editNozzleDescription->setFocus();
        }
        break;
    case 1000: accepted = acceptPalette(); break;
    case 1005: case 1006: accepted = acceptFile(); break;
    case 1009: accepted = acceptPump(); break;
    // Nothing is left to check: SelectedPage follows the thumbnail selection, and the common
    // filters have already changed the image.
    case 1001: case 1002: case 1003: case 1004: accepted = true; break;
    default:
        // No task of its own: Accept discards.
        btnDiscardClick();
        return;
    }
    if (!accepted) return;
    // Set before done(), and also read by reject() to tell an accepted dialog from a cancelled
    // one.
    CloseResult = 1;
    done(CloseResult);
}

// InitialImage exists once a filter has been tried. Without it there is nothing to take back.
void TfrmDialogData::btnDiscardClick() {
    CloseResult = 2;
    // The common filters are taken back: the image is as it was before the first one.
    if (PageOfMode(Mode) == pageCommonFilters && InitialImage) restoreTarget(InitialImage);
    done(CloseResult);
}

void TfrmDialogData::reject() {
    // The close box and Escape discard the common filters like Discard does.
    if (PageOfMode(Mode) == pageCommonFilters && CloseResult != 1) {
        btnDiscardClick();
        return;
    }
    done(CloseResult);
}

// While the dialog is visible, the base handler calls reject(), so the close box takes the path
// described there.
void TfrmDialogData::closeEvent(QCloseEvent* event) {
    setResult(CloseResult);
    QDialog::closeEvent(event);
}

// Runs for a folder chosen by the user and for the one FormShow starts with. The folder is
// remembered with a trailing slash, "/art/png" as "/art/png/", and FormShow offers it next time.
void TfrmDialogData::shComboPbrPropertiesEditValueChanged() {
    const QString folder = shComboPbr->Path();
    viewPbrFolder->SetFolder(folder);
    if (Keeper) Keeper->CommonBlock->PbrDir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    showMessage(labPbrMessage, QString());
}

// Works in two passes: all pictures are loaded as masks first, then each is resampled and shown. A
// folder without images returns early and leaves an earlier result in place.
void TfrmDialogData::btnPbrConvertClick() {
    if (viewPbrFolder->ImageCount() == 0) return;
    viewPbrOutput->Clear();
    // Starts from an empty set, so frames of an earlier run can't mix with the new ones, and
    // acceptPump finds nothing to write if loading fails.
    delete PumpFrames;
    PumpFrames = new TIEMultiBitmap();
    showMessage(labPbrMessage, QStringLiteral("Loading...please wait..."));

    // The files are read again from disk; the thumbnails serve only as the display. The sorted
    // names set the order of the frames.
    for (const QString& path : pngFilesOf(viewPbrFolder->Folder())) {
        TIEBitmap picture;
        TImageEnIO io(&picture);
        // A failed load gives a null map, which the next test treats like an empty one.
        const TIEBitmap* map = io.LoadFromFile(path) ? TCommonFunctions::GetMaskMap(&picture, true) : nullptr;
        if (!map || map->IsEmpty()) {
            // A brush missing one of its frames is no brush: nothing is kept.
            PumpFrames->Clear();
            showMessage(labPbrMessage, QStringLiteral("Error: cannot read %1.").arg(QFileInfo(path).fileName()));
            return;
        }
        PumpFrames->AppendImage(*map);
    }
    if (PumpFrames->Count() == 0) {
        showMessage(labPbrMessage, QStringLiteral("Error: no images loaded."));
        return;
    }

    showMessage(labPbrMessage, QStringLiteral("Converting...please wait..."));
    // Turns -1, which the combo gives when nothing is chosen, into row 0.
    const int option = std::clamp(comboPbrResize->currentIndex(), 0, 9);
    const int w = PbrResizeOptions[option].width;
    const int h = PbrResizeOptions[option].height;
    // Holds back updates of the view until all frames have been added.
    viewPbrOutput->LockUpdate();
    for (int i = 0; i < PumpFrames->Count(); ++i) {
        TIEBitmap* frame = PumpFrames->GetTIEBitmap(i);
        TImageEnProc proc(frame);
        if (w > 0 && h > 0) {
            // With both sides given, as in the first three rows of the table, the extra flag is
            // passed as well.
            proc.Resample(w, h, rfLanczos3, true);
        } else if (w > 0) {
            // The height follows the width: a frame of 800 x 600 at width 300 gets 300 * 600 / 800
            // = 225. The lower limit of 1 matters for very flat pictures: 2000 x 2 would give 0.3,
            // which rounds to 0.
            proc.Resample(w, std::max(1, int(std::lrint(double(w) * frame->Height() / frame->Width()))), rfLanczos3);
        } else if (h > 0) {
            // The same the other way round: 800 x 600 at height 300 gets width 400.
            proc.Resample(std::max(1, int(std::lrint(double(h) * frame->Width() / frame->Height()))), h, rfLanczos3);
        }
        // The format is checked after resampling, so the stored frames end up as 8-bit grey
        // whatever the steps above produced.
        if (frame->PixelFormat() != ie8g) proc.ConvertTo8Gray();
        // The preview gets a separate 24-bit picture with the frame as its alpha channel. The grey
        // frame stays in PumpFrames, which is what acceptPump saves.
        TIEBitmap shown(frame->Width(), frame->Height(), ie24RGB);
        shown.SetAlphaChannel(*frame);
        viewPbrOutput->AppendImage(shown);
    }
    viewPbrOutput->UnLockUpdate();
    viewPbrOutput->SetSelectedImage(0);
    showMessage(labPbrMessage, QStringLiteral("Done."));
}

// ---- Palette page ---------------------------------------------------------------------

namespace {

// Covers one colour byte, 0 to 255. The value 20 is a mere start; showPaletteStart replaces it
// through the colour box.
TqlSpinSlider* colourSlider(const QString& name, QWidget* parent) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(name);
    s->setEditMode(TqlSpinSlider::teInt);
    s->setIntMinValue(0);
    s->setIntMaxValue(255);
    s->setIntValue(20);
    s->setMinimumHeight(36);
    s->Loaded();
    return s;
}

// Red goes into the low byte: (255, 128, 0) becomes 0x000080FF.
TColor rgbColour(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }

}  // namespace

// Three controls show the current colour: the HSV box, the sliders and shapePalCurrent. The
// handlers keep them in step. The palette itself changes through the markers or the image button,
// not through these controls.
void TfrmDialogData::buildPalettePage() {
    auto* page = new QWidget(PageControl);
    auto* pl = new QVBoxLayout(page);

    // The grid runs from entry 255 at the top left to entry 0 at the bottom right.
    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("255"), page));
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("248"), page));
    qlPalette = new TqlPalette(page);
    // Eight columns give 32 rows for 256 entries, which is why the corner labels read 255 and 248
    // above, 7 and 0 below.
    qlPalette->SetFGridColumns(8);
    qlPalette->SetFStyle(TqlPalette::palExtGrid);
    qlPalette->setMinimumHeight(200);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(new QLabel(QStringLiteral("7"), page));
    bottom->addStretch(1);
    bottom->addWidget(new QLabel(QStringLiteral("0"), page));
    pl->addLayout(top);
    pl->addWidget(qlPalette, 2);
    pl->addLayout(bottom);

    hsvPalBox = new TIEHsvBox(page);
    hsvPalBox->setMinimumHeight(90);
    hsvPalBox->OnChange = [this](TIEHsvBox*) { hsvPalBoxChange(); };
    pl->addWidget(hsvPalBox, 1);

    editPalRed = colourSlider(QStringLiteral("Red"), page);
    editPalGreen = colourSlider(QStringLiteral("Green"), page);
    editPalBlue = colourSlider(QStringLiteral("Blue"), page);
    for (TqlSpinSlider* s : {editPalRed, editPalGreen, editPalBlue}) {
        s->OnValueChange = [this](QObject*) { editPalValueChange(); };
        pl->addWidget(s);
    }

    // The markers: the current colour is dragged onto one of the five.
    auto* markers = new QGridLayout();
    shapePalCurrent = new TShape(page);
    shapePalCurrent->setToolTip(QStringLiteral("Drag to color marker"));
    shapePalCurrent->setFixedSize(48, 48);
    shapePalCurrent->setCursor(Qt::OpenHandCursor);
    markers->addWidget(shapePalCurrent, 0, 0, 2, 1);
    // Each row points at the members to fill, so the loop can create the shape and its button
    // together. The two end markers have no button, because BuildPalette uses them in any case.
    struct MarkerDef { TShape** shape; const char* name; TqlButton** toggle; const char* caption; };
    const MarkerDef defs[] = {
        {&shapePalStart, "shapePalStart", nullptr, "0"},
        {&shapePalLow, "shapePalLow", &btnPalClearLow, "63"},
        {&shapePalMiddle, "shapePalMiddle", &btnPalClearMiddle, "127"},
        {&shapePalHigh, "shapePalHigh", &btnPalClearHigh, "191"},
        {&shapePalEnd, "shapePalEnd", nullptr, "255"},
    };
    int column = 1;
    for (const MarkerDef& d : defs) {
        TShape* m = new TShape(page);
        m->setObjectName(QLatin1String(d.name));
        m->setFixedSize(40, 30);
        // Markers just receive colours; the drag starts from shapePalCurrent.
        m->DragSource = false;
        m->OnDragOver = [this](TShape* t, QObject* src) { return shapePalDragOver(t, src); };
        m->OnDragDrop = [this](TShape* t, QObject* src) { shapePalDragDrop(t, src); };
        *d.shape = m;
        markers->addWidget(m, 0, column, Qt::AlignHCenter);
        if (d.toggle) {
            TqlButton* b = barButton(QLatin1String(d.caption), page);
            b->setMinimumSize(40, 22);
            b->setToolTip(QStringLiteral("On/Off color marker"));
            // The button is captured by value, so the one handler can tell which marker to switch.
            b->OnClick = [this, b](QObject*) { btnPalClearClick(b); };
            *d.toggle = b;
            markers->addWidget(b, 1, column, Qt::AlignHCenter);
        } else {
            auto* l = new QLabel(QLatin1String(d.caption), page);
            l->setAlignment(Qt::AlignCenter);
            markers->addWidget(l, 1, column, Qt::AlignHCenter);
        }
        ++column;
    }
    pl->addLayout(markers);

    btnPalImage = barButton(QStringLiteral("Load image palette"), page);
    btnPalImage->OnClick = [this](QObject*) { btnPalImageClick(); };
    pl->addWidget(btnPalImage);

    comboPaletteName = new QComboBox(page);
    comboPaletteName->setEditable(true);
    comboPaletteName->setInsertPolicy(QComboBox::NoInsert);
    editPaletteDescription = new QLineEdit(page);
    labPaletteError = new QLabel(page);
    labPaletteError->setStyleSheet(QStringLiteral("color: #ff7060;"));
    pl->addWidget(fieldLabel(QStringLiteral("File name"), page));
    pl->addWidget(comboPaletteName);
    pl->addWidget(fieldLabel(QStringLiteral("Description"), page));
    pl->addWidget(editPaletteDescription);
    pl->addWidget(labPaletteError);
    // As on the filter page, both choosing and typing must refresh the description.
    connect(comboPaletteName, &QComboBox::currentIndexChanged, this, &TfrmDialogData::comboPaletteNamePropertiesChange);
    connect(comboPaletteName, &QComboBox::editTextChanged, this, &TfrmDialogData::comboPaletteNamePropertiesChange);
    PageControl->addWidget(page);
}

// The brush style is the only record of a marker's state: solid means in use. Changing the style
// elsewhere would change the palette that BuildPalette makes.
bool TfrmDialogData::markerInUse(const TShape* marker) {
    return marker && marker->ShapeBrush().Style == Qt::SolidPattern;
}

// Changes the style alone, so a marker that is switched off keeps its colour and returns with it.
void TfrmDialogData::setMarkerInUse(TShape* marker, bool inUse) {
    ElevatorShape::Brush b = marker->ShapeBrush();
    b.Style = inUse ? Qt::SolidPattern : Qt::CrossPattern;
    marker->SetBrush(b);
}

// Loads the start palette into the entries, then sets the markers and the colour controls from it.
// The entries are allocated on the first call and reused afterwards; without a start palette they
// become black.
void TfrmDialogData::showPaletteStart() {
    if (!PaletteEntries) {
        PaletteEntries = new unsigned char*[256];
        for (int i = 0; i < 256; ++i) PaletteEntries[i] = new unsigned char[3]{0, 0, 0};
    }
    for (int i = 0; i < 256; ++i) {
        // The start palette is 0x00BBGGRR colours; the entries hold blue, green, red.
        const TColor c = Palette ? Palette[i] : TColor(0);
        // For example 0x00FF8040 is stored as the bytes FF, 80, 40.
        PaletteEntries[i][0] = (unsigned char)((c >> 16) & 0xFF);
        PaletteEntries[i][1] = (unsigned char)((c >> 8) & 0xFF);
        PaletteEntries[i][2] = (unsigned char)(c & 0xFF);
    }
    // Must come before the markers are set, because they read their colours back through
    // EntryColor.
    qlPalette->SetExternalPalette(PaletteEntries);
    const std::pair<TShape*, int> marks[] = {
        {shapePalStart, 0}, {shapePalLow, 63}, {shapePalMiddle, 127}, {shapePalHigh, 191}, {shapePalEnd, 255}};
    for (const auto& [shape, index] : marks) shape->SetBrush({qlPalette->EntryColor(index), Qt::SolidPattern});
    hsvPalBox->SetColor(shapePalMiddle->ShapeBrush().Color);
    // Raised before FormShow ends, since hsvPalBoxChange returns at once while it is false.
    Loaded = true;
    hsvPalBoxChange();
}

// Copies the box colour to the sliders and the drag shape. Loaded also serves as a lock here:
// setting a slider may call editPalValueChange, which then returns instead of writing back to the
// box.
void TfrmDialogData::hsvPalBoxChange() {
    if (!Loaded) return;
    Loaded = false;
    const TColor c = hsvPalBox->Color();
    editPalRed->setIntValue(int(c & 0xFF));
    editPalGreen->setIntValue(int((c >> 8) & 0xFF));
    editPalBlue->setIntValue(int((c >> 16) & 0xFF));
    shapePalCurrent->SetBrush({c, Qt::SolidPattern});
    Loaded = true;
}

// The opposite direction, from the sliders to the box, under the same lock.
void TfrmDialogData::editPalValueChange() {
    if (!Loaded) return;
    Loaded = false;
    const TColor c = rgbColour(editPalRed->IntValue(), editPalGreen->IntValue(), editPalBlue->IntValue());
    hsvPalBox->SetColor(c);
    // The box shows the nearest colour it can; the colour to drag is the one typed.
    shapePalCurrent->SetBrush({c, Qt::SolidPattern});
    Loaded = true;
}

// Compares the exact class name, so a class derived from TShape with its own meta-object is
// refused, although qobject_cast would accept it.
bool TfrmDialogData::shapePalDragOver(TShape*, QObject* source) {
    return source && qstrcmp(source->metaObject()->className(), "TShape") == 0;
}

void TfrmDialogData::shapePalDragDrop(TShape* target, QObject* source) {
    auto* from = qobject_cast<TShape*>(source);
    if (!target || !from) return;
    // The solid style also switches the marker on, so dropping a colour on one that was off brings
    // it into use.
    target->SetBrush({from->ShapeBrush().Color, Qt::SolidPattern});
    BuildPalette();
}

// Finds the marker that belongs to the button and flips its state. Another sender finds no marker
// and changes nothing.
void TfrmDialogData::btnPalClearClick(TqlButton* sender) {
    TShape* marker = sender == btnPalClearHigh ? shapePalHigh
                     : sender == btnPalClearMiddle ? shapePalMiddle
                     : sender == btnPalClearLow ? shapePalLow
                                                : nullptr;
    if (!marker) return;
    setMarkerInUse(marker, !markerInUse(marker));
    BuildPalette();
}

// Collects the colour and position of the markers in use and has PaletteLinear compute the entries
// from them. With the markers at 63 and 191 switched off, it passes the positions 0, 127 and 255
// with n = 3.
void TfrmDialogData::BuildPalette() {
    if (!PaletteEntries) return;
    TColor colours[5];
    int indices[5];
    int n = 0;
    // Listed by rising position, so the arrays passed on are in order. The positions must agree
    // with those in showPaletteStart.
    const std::pair<TShape*, int> marks[] = {
        {shapePalStart, 0}, {shapePalLow, 63}, {shapePalMiddle, 127}, {shapePalHigh, 191}, {shapePalEnd, 255}};
    for (const auto& [shape, index] : marks) {
        // The end markers are taken whatever their style, so n lies between 2 and 5.
        if (index != 0 && index != 255 && !markerInUse(shape)) continue;
        colours[n] = shape->ShapeBrush().Color;
        indices[n] = index;
        ++n;
    }
    TCommonFunctions::PaletteLinear(PaletteEntries, colours, indices, n);
    qlPalette->SetExternalPalette(PaletteEntries);
}

// Fills the entries from the colours of the background image. The markers keep their own colours,
// so the next drop or toggle replaces this palette with one built from them.
void TfrmDialogData::btnPalImageClick() {
    if (!PaletteEntries) return;
    auto* container = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BACKGROUND_CONTAINER, nullptr));
    if (!container || !container->Bitmap || container->Bitmap->IsEmpty()) {
        showMessage(labPaletteError, QStringLiteral("No image to take a palette from."));
        return;
    }
    TIEBitmap copy;
    // Works on a copy, because the conversion to 24 bits must not change the page's image.
    copy.Assign(*container->Bitmap);
    TImageEnProc proc(&copy);
    // An empty copy of an image that wasn't empty means that the copying failed.
    if (copy.IsEmpty() || (copy.PixelFormat() != ie24RGB && !proc.ConvertTo24Bit())) {
        showMessage(labPaletteError, QStringLiteral("Not enough memory for the image palette."));
        return;
    }
    const auto colours = proc.CalcImagePalette(256);
    // Entries past the colours found are black.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            PaletteEntries[i][c] = i < int(colours.size()) ? colours[size_t(i)][size_t(c)] : 0;
    qlPalette->SetExternalPalette(PaletteEntries);
    labPaletteError->clear();
}

// Works like its counterpart on the filter page: a listed name brings its description, another
// name clears it.
void TfrmDialogData::comboPaletteNamePropertiesChange() {
    const int index = comboPaletteName->findText(comboPaletteName->currentText(), Qt::MatchExactly);
    if (index >= 0 && Descriptions && index < Descriptions->size())
        editPaletteDescription->setText(Descriptions->at(index));
    else
        editPaletteDescription->clear();
}

// Removes an extension the user typed, because the path is built by adding it. With ".pal",
// "Sky.PAL" gives "Sky". The second trim handles "Sky .pal", which would otherwise keep a blank at
// its end.
QString TfrmDialogData::TypedPaletteName() const {
    QString name = comboPaletteName->currentText().trimmed();
    if (!Extension.isEmpty() && name.endsWith(Extension, Qt::CaseInsensitive)) name.chop(Extension.size());
    return name.trimmed();
}

// Runs the same checks as acceptFilter, without the syntax step. It writes nothing;
// SavePaletteFile does that when called.
bool TfrmDialogData::acceptPalette() {
    const QString name = TypedPaletteName();
    if (name.isEmpty()) {
        QApplication::beep();
        showMessage(labPaletteError, QStringLiteral("Filename empty!"));
        comboPaletteName->setFocus();
        return false;
    }
    if (!IsPlainFileName(name)) {
        QApplication::beep();
        showMessage(labPaletteError, QStringLiteral("Invalid file name!"));
        comboPaletteName->setFocus();
        return false;
    }
    if (editPaletteDescription->text().trimmed().isEmpty()) {
        QApplication::beep();
        showMessage(labPaletteError, QStringLiteral("Description empty!"));
        editPaletteDescription->setFocus();
        return false;
    }
    // Uses the name without its typed extension, so "Sky" and "Sky.pal" are tested as the same
    // file.
    if (!Folder.isEmpty() && !confirmReplace(Folder + name + Extension)) {
        comboPaletteName->setFocus();
        return false;
    }
    return true;
}

// Returns an empty string on success and otherwise the text to show. An EXMLError is caught here
// and its message returned in the same way.
QString TfrmDialogData::SavePaletteFile(const QString& path) const {
    if (!PaletteEntries) return QStringLiteral("No palette to save.");
    unsigned colours[256];
    // Packs the three bytes of each entry into the one number per colour that the palette file
    // object takes.
    for (int i = 0; i < 256; ++i) colours[i] = TCommonFunctions::BGR2Uint(PaletteEntries[i]);
    TParseXMLPalette file(nullptr, path, colours);
    try {
        if (!file.Save(editPaletteDescription->text().trimmed(), QStringLiteral("Palette")))
            return QStringLiteral("Cannot write \"%1\".").arg(path);
    } catch (const EXMLError& e) {
        return e.Message();
    }
    return QString();
}

// ---- Image page -----------------------------------------------------------------------

void TfrmDialogData::buildImagesPage() {
    auto* page = new QWidget(PageControl);
    auto* il = new QVBoxLayout(page);
    iemvImages = new TIEThumbnailView(page);
    iemvImages->SetThumbSize(130, 130);
    // Keeps SelectedPage up to date with each selection, so Accept has nothing more to read from
    // this page.
    iemvImages->OnImageSelect = [this](TIEThumbnailView*, int index) { iemvImagesImageSelect(index); };
    il->addWidget(iemvImages, 1);
    PageControl->addWidget(page);
}

// Lists the background images of the other pages. Pages and images are obtained over the signal
// bus, where a null reply is treated as nothing there.
void TfrmDialogData::showImages() {
    const auto* count = static_cast<const int*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_COUNT, nullptr));
    PageCount = count ? *count : 0;
    auto* active = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BACKGROUND_CONTAINER, nullptr));
    iemvImages->Clear();
    for (int i = 0; i < PageCount; ++i) {
        // The receiver gets the address of a copy, so the loop counter itself is never exposed.
        int index = i;
        auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_BACKGROUND, &index));
        if (!c || c == active || !c->Bitmap || !c->Image) continue;
        // Skipped pages make thumbnail numbers differ from page numbers: with three pages and page
        // 1 active, thumbnails 0 and 1 stand for pages 0 and 2. The image pointer stored here is
        // what leads back to the page.
        iemvImages->AppendImage(*c->Bitmap, c->Image);
    }
    if (iemvImages->ImageCount() > 0) {
        iemvImages->SetSelectedImage(0);
        // Called directly, so SelectedPage is set even if selecting from code triggers no
        // callback.
        iemvImagesImageSelect(0);
    } else {
        // Nothing to choose: no page index is returned.
        SelectedPage = -1;
    }
}

// Finds the page by comparing the stored image pointer with the background image of each page. The
// pointer is only compared, not followed.
void TfrmDialogData::iemvImagesImageSelect(int index) {
    void* chosen = iemvImages->ImageUserPointer(index);
    SelectedPage = 0;
    if (!chosen) return;
    for (int i = 0; i < PageCount; ++i) {
        int page = i;
        auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_BACKGROUND, &page));
        if (c && c->Image == chosen) {
            SelectedPage = i;
            return;
        }
    }
}

// ---- Common-filter page ---------------------------------------------------------------

namespace {

// The row number is the filter's identity: FillCommonFilterRecord and
// listCommonFiltersItemSelected both depend on this order.
const char* const CommonFilterNames[11] = {"Gauss 3x3", "Gauss 5x5", "Sharpen 3x3", "Blur",  "Median", "Maximum",
                                           "Minimum",   "Dilate",    "Erode",       "Close", "Open"};

}  // namespace

void TfrmDialogData::buildCommonFiltersPage() {
    auto* page = new QWidget(PageControl);
    auto* cl = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("Common simple filters"), page);
    auto* gl = new QVBoxLayout(group);
    listCommonFilters = new QListWidget(group);
    for (const char* n : CommonFilterNames) listCommonFilters->addItem(QLatin1String(n));
    gl->addWidget(listCommonFilters, 1);
    connect(listCommonFilters, &QListWidget::currentRowChanged, this, &TfrmDialogData::listCommonFiltersItemSelected);

    CommonFiltersPages = new QStackedWidget(group);
    // Page 0 stays blank for the three filters with a fixed mask; the radius slider becomes page 1
    // and the kernel slider page 2.
    CommonFiltersPages->addWidget(new QWidget(CommonFiltersPages));
    editCommonFiltersRadius = new TqlSpinSlider(CommonFiltersPages);
    editCommonFiltersKernel = new TqlSpinSlider(CommonFiltersPages);
    // Each row gives the name and the range, whose lower end is also the start value: radius 1 to
    // 30, kernel 3 to 30.
    const std::tuple<TqlSpinSlider*, const char*, int, int> sliders[] = {
        {editCommonFiltersRadius, "Radius", 1, 30}, {editCommonFiltersKernel, "Kernel", 3, 30}};
    for (const auto& [s, name, lo, hi] : sliders) {
        s->SetName(QLatin1String(name));
        s->setEditMode(TqlSpinSlider::teInt);
        s->setIntMinValue(lo);
        s->setIntMaxValue(hi);
        s->setIntValue(lo);
        s->setMinimumHeight(36);
        s->Loaded();
        CommonFiltersPages->addWidget(s);
    }
    CommonFiltersPages->setFixedHeight(40);
    gl->addWidget(CommonFiltersPages);

    chkCommonFiltersWrap = new TqlCheckLabel(group);
    chkCommonFiltersWrap->SetCaption(QStringLiteral("Wrap border"));
    chkCommonFiltersWrap->SetFChecked(true);
    chkCommonFiltersWrap->setMinimumHeight(22);
    gl->addWidget(chkCommonFiltersWrap);

    auto* buttons = new QHBoxLayout();
    btnCommonFiltersApply = barButton(QStringLiteral("Apply filter"), group);
    btnCommonFiltersUndo = barButton(QStringLiteral("Undo last"), group);
    btnCommonFiltersApply->OnClick = [this](QObject*) { btnCommonFiltersApplyClick(); };
    btnCommonFiltersUndo->OnClick = [this](QObject*) { btnCommonFiltersUndoClick(); };
    buttons->addWidget(btnCommonFiltersApply);
    buttons->addWidget(btnCommonFiltersUndo);
    gl->addLayout(buttons);
    labCommonFiltersMessage = new QLabel(group);
    labCommonFiltersMessage->setWordWrap(true);
    labCommonFiltersMessage->setStyleSheet(QStringLiteral("color: #ff7060;"));
    gl->addWidget(labCommonFiltersMessage);
    cl->addWidget(group, 1);
    PageControl->addWidget(page);
}

// Translates a list row and the settings into an engine record. The record is cleared first, so
// fields not set here are zero, and a row outside 0 to 10 returns false with the record still
// zero.
bool TfrmDialogData::FillCommonFilterRecord(int item, int radius, int kernel, bool wrap, TkreFilterIppParams& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    if (item < 0 || item > 10) return false;
    // Indexed by list row. Rows 0 and 1, the two Gauss filters, share id 22 and differ in
    // FixedMask3x3.
    static const int ids[11] = {22, 22, 10, 0, 1, 4, 5, 12, 13, 14, 15};
    record.FilterId = ids[item];
    record.Border = wrap ? 1 : 0;
    // Rows 0 to 2 use a fixed mask, 3 to 6 a radius and 7 to 10 a kernel size. Row 4 with radius 3
    // gives id 1 and 3 in both radius fields; row 9 with kernel 5 gives id 14 and 5 in both kernel
    // fields.
    if (item <= 2) {
        record.FixedMask3x3 = item != 1;
    } else if (item <= 6) {
        record.RadiusX = record.RadiusY = radius;
    } else {
        record.KernelX = record.KernelY = kernel;
    }
    return true;
}

// Picks the mask, contour or sidekick image by mode. A missing or empty image gives null, so
// callers test a single pointer before using the bitmap.
TQlImage* TfrmDialogData::AssistantImageOf(TImageContainer* container, int mode) {
    if (!container) return nullptr;
    TQlImage* image = mode == 1002 ? container->MaskImage
                      : mode == 1003 ? container->ContourImage
                      : mode == 1004 ? container->SidekickImage
                                     : nullptr;
    return image && image->Bitmap && !image->Bitmap->IsEmpty() ? image : nullptr;
}

void TfrmDialogData::listCommonFiltersItemSelected() {
    const int item = listCommonFilters->currentRow();
    // Uses the same split of rows as FillCommonFilterRecord, so the slider shown is the one whose
    // value is used. No selection shows the blank page.
    CommonFiltersPages->setCurrentIndex(item < 0 || item <= 2 ? 0 : item <= 6 ? 1 : 2);
}

// Filters the image in place after saving what is needed to go back. InitialImage keeps the state
// before the first filter, UndoImage the state before the latest one. After Gauss and then Median,
// Undo returns to the Gauss result and Discard to the untouched image.
void TfrmDialogData::btnCommonFiltersApplyClick() {
    auto* container = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    TQlImage* image = AssistantImageOf(container, Mode);
    if (!image || listCommonFilters->currentRow() < 0) return;
    TIEBitmap* target = image->Bitmap;
    const TIEPixelFormat format = target->PixelFormat();
    // The filter call distinguishes just grey and colour, so other formats are turned away before
    // any copy is made.
    if (format != ie8g && format != ie24RGB) {
        showMessage(labCommonFiltersMessage, QStringLiteral("This image cannot be filtered."));
        return;
    }
    if (TargetImage != target) {
        // Another image than the one filtered so far: its own history starts here.
        delete InitialImage;
        delete UndoImage;
        InitialImage = UndoImage = nullptr;
        TargetImage = target;
    }
    // Taken once per image: refreshing it on later filters would make Discard stop at an
    // intermediate state.
    if (!InitialImage) {
        InitialImage = new TIEBitmap();
        InitialImage->Assign(*TargetImage);
    }
    if (!UndoImage) UndoImage = new TIEBitmap();
    UndoImage->Assign(*TargetImage);
    // An empty copy means the memory ran out. Both copies are dropped, so a later Undo or Discard
    // can't restore from an incomplete pair.
    if (InitialImage->IsEmpty() || UndoImage->IsEmpty()) {
        showMessage(labCommonFiltersMessage, QStringLiteral("Not enough memory to keep a copy: nothing was filtered."));
        delete InitialImage;
        delete UndoImage;
        InitialImage = UndoImage = nullptr;
        return;
    }

    TkreFilterIppParams record;
    // The return value isn't needed: the row was checked above, and the list holds exactly the 11
    // rows the function accepts.
    FillCommonFilterRecord(listCommonFilters->currentRow(), editCommonFiltersRadius->IntValue(),
                           editCommonFiltersKernel->IntValue(), chkCommonFiltersWrap->Checked(), record);
    const int grey = format == ie24RGB ? 0 : 1;
    const bool done = ApplyFilterAux && ApplyFilterAux(TargetImage->Bits(), TargetImage->Width(),
                                                       TargetImage->Height(), grey, &record);
    if (!done) {
        // A failed filter may already have written to part of the buffer, so the copy taken just
        // before is put back. restoreTarget shows its own message if that isn't possible.
        if (restoreTarget(UndoImage))
            showMessage(labCommonFiltersMessage, QStringLiteral("The filter failed: the image is as it was."));
        return;
    }
    labCommonFiltersMessage->clear();
    // Sent here for the successful case alone, since restoreTarget sends its own notice.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
}

// Goes back one step. UndoImage stays as it is, so pressing Undo again restores the same state and
// not an earlier one.
void TfrmDialogData::btnCommonFiltersUndoClick() {
    if (!UndoImage || !TargetImage) return;
    if (restoreTarget(UndoImage)) labCommonFiltersMessage->clear();
}

// Copies a saved state back into the filtered image and tells listeners. Returns false without a
// message when there is no source or no filtered image, and with a message when the layer's image
// has changed.
bool TfrmDialogData::restoreTarget(const TIEBitmap* source) {
    if (!source || !TargetImage) return false;
    // Only into the image that was filtered, and only while it is still the layer's.
    auto* container = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    TQlImage* image = AssistantImageOf(container, Mode);
    // Equal pointer, size, format and byte count guarantee that the copy below fits the buffer
    // exactly.
    if (!image || image->Bitmap != TargetImage || TargetImage->Width() != source->Width() ||
        TargetImage->Height() != source->Height() || TargetImage->PixelFormat() != source->PixelFormat() ||
        TargetImage->ByteSize() != source->ByteSize()) {
        showMessage(labCommonFiltersMessage, QStringLiteral("The filtered image is no longer there: nothing was restored."));
        return false;
    }
    // In place: the engine keeps the address of the buffer.
    std::memcpy(TargetImage->Bits(), source->Bits(), source->ByteSize());
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    return true;
}
