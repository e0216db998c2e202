#include "TfrmDialogData.h"
#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "forms/actions/TFilterControl.h"
#include "gui/ShellFolderCombo.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"
#include "imaging/widgets/TIEFolderThumbnailView.h"
#include "imaging/widgets/TIEThumbnailView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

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
    const QStringList all = dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden, QDir::NoSort);
    for (const QString& n : all)
        if (n.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) names.append(n);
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
    m_centred = true;
    build();
}

TfrmDialogData::TfrmDialogData(QWidget* owner, int x, int y) : QDialog(owner), PosX(x), PosY(y) { build(); }

TfrmDialogData::~TfrmDialogData() { delete PumpFrames; }

void TfrmDialogData::build() {
    setObjectName(QStringLiteral("frmDialogData"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    resize(381, 803);
    AskPbrFileName = [](QWidget* parent, const QString& start) {
        QFileDialog d(parent, QString(), start, QStringLiteral("Pump brush (*.pbr)"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("pbr"));
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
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
    comboFilterName->setInsertPolicy(QComboBox::NoInsert);
    editFilterDescription = new QLineEdit(filter);
    fl->addWidget(memoCode, 1);
    fl->addWidget(labFilterError);
    fl->addWidget(fieldLabel(QStringLiteral("File name"), filter));
    fl->addWidget(comboFilterName);
    fl->addWidget(fieldLabel(QStringLiteral("Description"), filter));
    fl->addWidget(editFilterDescription);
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
    const std::pair<TqlSpinSlider*, const char*> cells[] = {{editNozzleHorizontal, "Horizontal cells  (columns)"},
                                                            {editNozzleVertical, "Vertical cells (rows)"}};
    for (const auto& [s, name] : cells) {
        s->SetName(QLatin1String(name));
        s->setEditMode(TqlSpinSlider::teInt);
        s->setIntMaxValue(100);
        s->setIntMinValue(1);
        s->setIntValue(1);
        s->setMinimumHeight(36);
        s->Loaded();
    }
    nl->addWidget(NozzleView, 1);
    nl->addWidget(fieldLabel(QStringLiteral("Description"), nozzle));
    nl->addWidget(editNozzleDescription);
    nl->addWidget(editNozzleHorizontal);
    nl->addWidget(editNozzleVertical);
    PageControl->addWidget(nozzle);

    // The palette, image-choice and common-filter pages are filled by their own code.
    for (int i = pagePalette; i <= pageCommonFilters; ++i) PageControl->addWidget(new QWidget(PageControl));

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
    setResult(CloseResult);
}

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

bool TfrmDialogData::IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20) return false;
    return true;
}

void TfrmDialogData::showEvent(QShowEvent* event) {
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TfrmDialogData::FormShow() {
    TQilHelper::Styler(this);
    if (!m_centred) move(PosX, PosY);
    setWindowTitle(CaptionOfMode());
    PageControl->setCurrentIndex(PageOfMode(Mode));
    switch (Mode) {
    case 1005:
    case 1006: {
        comboFileName->setEditable(Mode == 1005);
        if (Mode == 1005) comboFileName->setInsertPolicy(QComboBox::NoInsert);
        comboFileName->clear();
        QStringList files;
        if (Keeper) {
            std::unique_ptr<QStringList> list(Keeper->LoadFileList(Folder, QStringLiteral("*") + Extension));
            files = *list;
        } else {
            files = QDir(Folder).entryList({QStringLiteral("*") + Extension}, QDir::Files, QDir::Name);
        }
        for (const QString& f : files) {
            QString name = QFileInfo(f).fileName();
            if (name.endsWith(Extension, Qt::CaseInsensitive)) name.chop(Extension.size());
            comboFileName->addItem(name);
        }
        comboFileName->setCurrentIndex(Mode == 1006 && comboFileName->count() > 0 ? 0 : -1);
        if (Mode == 1005) comboFileName->setEditText(QString());
        break;
    }
    case 1009: {
        QString start = Keeper ? Keeper->CommonBlock->PbrDir : QString();
        if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::currentPath();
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

void TfrmDialogData::showMessage(QLabel* label, const QString& text) {
    label->setText(text);
    label->repaint();
}

void TfrmDialogData::comboFilterNamePropertiesChange() {
    const int index = comboFilterName->findText(comboFilterName->currentText(), Qt::MatchExactly);
    if (index >= 0 && Descriptions && index < Descriptions->size())
        editFilterDescription->setText(Descriptions->at(index));
    else
        editFilterDescription->clear();
}

bool TfrmDialogData::confirmReplace(const QString& path) {
    return !QFileInfo::exists(path) || (AskReplace && AskReplace(this, path));
}

bool TfrmDialogData::acceptFilter() {
    // The code is checked on copies of the blocks: the engine's blocks only change when
    // the saved filter is chosen in its form.
    bool parsed = false;
    if (FilterControl) {
        TkreFilter33Params f33 = *FilterControl->Filter33Block;
        TkreFilterIppParams ipp = *FilterControl->FilterIppBlock;
        TkreColorTwistIppParams twist = *FilterControl->ColorTwistBlock;
        TFilterControl scratch(&f33, &ipp, &twist);
        const QString code = memoCode->toPlainText();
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
    if (!Folder.isEmpty() && !confirmReplace(Folder + name + Extension)) {
        comboFilterName->setFocus();
        return false;
    }
    return true;
}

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
    const QString path = Folder + name + Extension;
    if (Mode == 1005 && !confirmReplace(path)) return false;
    FileName = path;
    return true;
}

bool TfrmDialogData::acceptPump() {
    const QString start = (Keeper ? Keeper->CommonBlock->PumpsDir : QString()) + QStringLiteral("Untitled");
    const QString path = AskPbrFileName ? AskPbrFileName(this, start) : QString();
    if (path.isEmpty()) return true;   // no file asked for: nothing to write
    if (!PumpFrames || PumpFrames->Count() == 0) {
        showMessage(labPbrMessage, QStringLiteral("Nothing converted: no file written."));
        return false;
    }
    TImageEnIO io;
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
        accepted = !editNozzleDescription->text().trimmed().isEmpty();
        if (!accepted) {
            QApplication::beep();
            editNozzleDescription->setFocus();
        }
        break;
    case 1005: case 1006: accepted = acceptFile(); break;
    case 1009: accepted = acceptPump(); break;
    case 1001: case 1002: case 1003: case 1004: accepted = true; break;
    default:
        // No task of its own: Accept discards.
        btnDiscardClick();
        return;
    }
    if (!accepted) return;
    CloseResult = 1;
    done(CloseResult);
}

void TfrmDialogData::btnDiscardClick() {
    CloseResult = 2;
    done(CloseResult);
}

void TfrmDialogData::reject() { done(CloseResult); }

void TfrmDialogData::closeEvent(QCloseEvent* event) {
    setResult(CloseResult);
    QDialog::closeEvent(event);
}

void TfrmDialogData::shComboPbrPropertiesEditValueChanged() {
    const QString folder = shComboPbr->Path();
    viewPbrFolder->SetFolder(folder);
    if (Keeper) Keeper->CommonBlock->PbrDir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    showMessage(labPbrMessage, QString());
}

void TfrmDialogData::btnPbrConvertClick() {
    if (viewPbrFolder->ImageCount() == 0) return;
    viewPbrOutput->Clear();
    delete PumpFrames;
    PumpFrames = new TIEMultiBitmap();
    showMessage(labPbrMessage, QStringLiteral("Loading...please wait..."));

    for (const QString& path : pngFilesOf(viewPbrFolder->Folder())) {
        TIEBitmap picture;
        TImageEnIO io(&picture);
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
    const int option = std::clamp(comboPbrResize->currentIndex(), 0, 9);
    const int w = PbrResizeOptions[option].width;
    const int h = PbrResizeOptions[option].height;
    viewPbrOutput->LockUpdate();
    for (int i = 0; i < PumpFrames->Count(); ++i) {
        TIEBitmap* frame = PumpFrames->GetTIEBitmap(i);
        TImageEnProc proc(frame);
        if (w > 0 && h > 0) {
            proc.Resample(w, h, rfLanczos3, true);
        } else if (w > 0) {
            proc.Resample(w, std::max(1, int(std::lrint(double(w) * frame->Height() / frame->Width()))), rfLanczos3);
        } else if (h > 0) {
            proc.Resample(std::max(1, int(std::lrint(double(h) * frame->Width() / frame->Height()))), h, rfLanczos3);
        }
        if (frame->PixelFormat() != ie8g) proc.ConvertTo8Gray();
        TIEBitmap shown(frame->Width(), frame->Height(), ie24RGB);
        shown.SetAlphaChannel(*frame);
        viewPbrOutput->AppendImage(shown);
    }
    viewPbrOutput->UnLockUpdate();
    viewPbrOutput->SetSelectedImage(0);
    showMessage(labPbrMessage, QStringLiteral("Done."));
}
