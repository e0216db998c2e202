/*
 * Builds the nozzle form, which lists the PNG files of a folder, reads the cell counts and
 * description from the text entries of the chosen file and loads its pixels for painting. A change
 * of folder lists the files and selects one; the selection resets the nozzle settings, checks the
 * file and marks the settings valid once everything fits. The change button runs a dialog, writes
 * the new text entries into the same file and selects it again, so the form shows what was saved.
 * The handlers work while m_loaded is true, and the constructor raises it just before the first
 * selection.
 */
#include "TFormActionNozzle.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogData.h"
#include "document/NameTables.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "document/structCommonBlock.h"
#include "gui/CollapsibleGroup.h"
#include "gui/ImageListBox.h"
#include "gui/ShellFolderCombo.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TIEPngText.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"
#include "vcl/TRegularFile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// TColor holds blue in its high byte, so 0x800000 is red 0, green 0, blue 128. It marks a readable
// picture whose nozzle data is missing or wrong, while red marks a picture that is refused or
// failed to load or save.
constexpr TColor kNavy = TColor(0x800000);

QLabel* captionFor(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setMinimumHeight(16);
    return l;
}

// A whole decimal number, nothing else; false for anything that is not one.
bool decimalValue(const QString& text, int& value) {
    // Spaces around the number are accepted, but not inside it: " 12 " gives 12 and "1 2" is
    // refused. On failure value is left untouched.
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // isDigit also accepts the digits of other scripts, so the code is limited to ASCII as
        // well.
        if (c.isDigit() && c.unicode() < 128) continue;
        // A sign counts just in first place and with something after it: "-3" passes this check
        // and a lone "-" does not. Negative counts are turned down later by the caller's test for
        // at least one cell.
        if (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && t.size() > 1) continue;
        return false;
    }
    bool ok = false;
    // The characters are already checked, so the conversion can still fail just for a number that
    // does not fit an int, such as 99999999999.
    const int v = t.toInt(&ok, 10);
    if (!ok) return false;
    value = v;
    return true;
}

} // namespace

TFormActionNozzle::TFormActionNozzle(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    Keeper->ActionType = 7;
    m_loaded = false;
    dxLayoutControl1 = TFormLayout::FillForm(this);
    TFormLayout* L = dxLayoutControl1;

    groupCollection = L->NewGroup(QStringLiteral("Nozzle collection"));
    comboShell = new ShellFolderCombo(groupCollection);
    comboShell->setObjectName(QStringLiteral("comboShell"));
    imageListBoxFolder = new ImageListBox(groupCollection);
    imageListBoxFolder->SetHeaderVisible(false);
    imageListBoxFolder->SetFooterVisible(true);
    imageListBoxFolder->SetFileMask(QStringLiteral("*.png"));
    imageListBoxFolder->SetCaptionsVisible(false);
    imageListBoxFolder->SetThumbSize(92, 100);
    // Two columns, images in proportion, no scroll bar.
    imageListBoxFolder->List()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    imageListBoxFolder->List()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // High enough for two rows of 100 pixel thumbnails plus 6 for the frame, 206 pixels.
    imageListBoxFolder->List()->setMinimumHeight(2 * 100 + 6);
    imageListBoxFolder->List()->setStyleSheet(QStringLiteral(
        "QListView::item:selected { background: rgba(108, 208, 255, 70); border: 1px solid #6CD0FF; }"));
    groupCollection->ContentLayout()->addWidget(comboShell);
    groupCollection->ContentLayout()->addWidget(imageListBoxFolder, 1);

    groupParams = L->NewGroup(QStringLiteral("Nozzle params"));
    QWidget* P = groupParams;
    btnChangeNozzle = new TqlButton(P);
    btnChangeNozzle->setObjectName(QStringLiteral("btnChangeNozzle"));
    btnChangeNozzle->SetCaption(QStringLiteral("Change/create nozzle data"));
    btnChangeNozzle->SetShape(TqlButton::btnFullPill);
    btnChangeNozzle->setFixedHeight(26);
    btnChangeNozzle->SetCaptionX(12);
    btnChangeNozzle->SetCaptionY(std::max(0, (26 - QFontMetrics(btnChangeNozzle->Font()).height()) / 2));
    // The description and the counts sit on a light strip, so that their colours read.
    panLabels = new QWidget(P);
    panLabels->setObjectName(QStringLiteral("panLabels"));
    panLabels->setAutoFillBackground(true);
    QPalette pal = panLabels->palette();
    pal.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
    panLabels->setPalette(pal);
    auto* labLayout = new QVBoxLayout(panLabels);
    labLayout->setContentsMargins(4, 2, 4, 2);
    labLayout->setSpacing(1);
    labDescription = new QLabel(panLabels);
    labDescription->setObjectName(QStringLiteral("labDescription"));
    labDescription->setWordWrap(true);
    labDescription->setTextFormat(Qt::PlainText);
    labHorizontal = new QLabel(panLabels);
    labHorizontal->setObjectName(QStringLiteral("labHorizontal"));
    labVertical = new QLabel(panLabels);
    labVertical->setObjectName(QStringLiteral("labVertical"));
    for (QLabel* l : {labDescription, labHorizontal, labVertical}) {
        l->setMinimumHeight(l->fontMetrics().height() + 2);
        labLayout->addWidget(l);
    }

    editCapacity = TFormControls::IntSlider(P, QStringLiteral("Capacity"), 0, 100, 100);
    editStep = TFormControls::IntSlider(P, QStringLiteral("Step"), 1, 400, 20);
    editScale = TFormControls::IntSlider(P, QStringLiteral("Scale"), 10, 500, 100);
    editSize = TFormControls::IntSlider(P, QStringLiteral("Size"), 10, 500, 60);
    // The range of 1 to 6 is a starting value. Choosing a valid nozzle replaces the maximum with
    // that picture's number of cells.
    editCellNumber = TFormControls::IntSlider(P, QStringLiteral("Cell #"), 1, 6, 1);
    comboPaintingStyle = TFormControls::Combo(P, {"Random cells", "Sequenced cells", "Single cell"});
    comboResample = TFormControls::Combo(P, ql_NameList(ql_IEN_RESAMPLEF));
    comboBlend = TFormControls::Combo(P, ql_NameList(ql_IEN_BLEND));
    QVBoxLayout* pl = groupParams->ContentLayout();
    pl->addWidget(btnChangeNozzle);
    pl->addWidget(panLabels);
    for (QWidget* w : std::initializer_list<QWidget*>{editCapacity, editStep, editScale, editSize, editCellNumber})
        pl->addWidget(w);
    pl->addWidget(captionFor(P, QStringLiteral("Painting style")));
    pl->addWidget(comboPaintingStyle);
    pl->addWidget(captionFor(P, QStringLiteral("Resample filter")));
    pl->addWidget(comboResample);
    pl->addWidget(captionFor(P, QStringLiteral("Blending mode ")));
    pl->addWidget(comboBlend);
    L->Attach(groupCollection);
    L->Attach(groupParams);
    TQilHelper::Styler(this);
    // Scale and size each carry a check box in their caption; the two act as one choice.
    for (TqlSpinSlider* s : {editScale, editSize}) {
        TqlCheckLabel* c = s->CheckLabel();
        c->SetCheckBoxVisible(true);
        c->SetShape(TqlCheckLabel::chkRectangleBrushed);
        c->SetColorBrush(clGreen);
        s->Loaded();
    }

    const structCommonBlock* folders = Keeper->CommonBlock;
    // The folder is set before FolderChanged is connected, so this line does not list the files.
    // The call at the end of the constructor does that. Without a common block the path is empty.
    comboShell->SetPath(folders ? folders->NozzlesDir : QString());
    // This reader belongs to the form and is reused to read the header of each selected file; the
    // destructor deletes it. Loading pixels uses a separate reader bound to its own bitmap.
    m_io = new TImageEnIO();

    const structNozzleSettings* s = Keeper->NozzleSettings;
    editCapacity->setIntValue(s->Capacity);
    editStep->setIntValue(s->Step);
    editScale->setIntValue(s->Scale);
    editSize->setIntValue(s->Size);
    // A single setting drives both boxes, so exactly one is checked at the start: UseScale 1
    // checks Scale, and 0 checks Size.
    editScale->CheckLabel()->SetFChecked(s->UseScale != 0);
    editSize->CheckLabel()->SetFChecked(s->UseScale == 0);
    // A stored number outside the list shows no selection at all instead of the nearest entry:
    // style 5 gives -1. The same holds for the resample and blend combos. The stored setting keeps
    // its value until the user picks an entry.
    comboPaintingStyle->setCurrentIndex(s->PaintingStyle >= 0 && s->PaintingStyle < 3 ? s->PaintingStyle : -1);
    comboResample->setCurrentIndex(s->ResampleFilter >= 0 && s->ResampleFilter < ResampleFilterCount ? s->ResampleFilter : -1);
    comboBlend->setCurrentIndex(s->Blend >= 0 && s->Blend < int(ql_IEN_BLEND.size()) ? s->Blend : -1);
    editCellNumber->setIntValue(s->CellNumber);

    labDescription->setText(QStringLiteral("Description: N/A"));
    labHorizontal->setText(QStringLiteral("Horizontal cells: 0"));
    labVertical->setText(QStringLiteral("Vertical cells: 0"));
    setDescriptionColor(clBlack);

    // Wired after the stored values are shown, with m_loaded still false, so the initial fill does
    // not write back into the settings.
    editCapacity->OnValueChange = [this](QObject*) { editCapacityValueChange(); };
    editStep->OnValueChange = [this](QObject*) { editStepValueChange(); };
    editScale->OnValueChange = [this](QObject*) { editScaleValueChange(); };
    editSize->OnValueChange = [this](QObject*) { editSizeValueChange(); };
    editCellNumber->OnValueChange = [this](QObject*) { editCellNumberValueChange(); };
    editScale->CheckLabel()->OnValueChange = [this](QObject*) { editScalepxCheckLabelValueChange(); };
    editSize->CheckLabel()->OnValueChange = [this](QObject*) { editSizepxCheckLabelValueChange(); };
    connect(comboPaintingStyle, &QComboBox::currentIndexChanged, this, [this] { comboPaintingStylePropertiesChange(); });
    connect(comboResample, &QComboBox::currentIndexChanged, this, [this] { comboResamplePropertiesChange(); });
    connect(comboBlend, &QComboBox::currentIndexChanged, this, [this] { comboBlendPropertiesChange(); });
    connect(comboShell, &ShellFolderCombo::FolderChanged, this, [this] { comboShellPropertiesEditValueChanged(); });
    connect(imageListBoxFolder, &ImageListBox::ItemSelected, this, [this](int i) { imageListBoxFolderItemSelect(i); });
    btnChangeNozzle->OnClick = [this](QObject*) { btnChangeNozzleClick(); };

    // Must be set before the next call: the folder handler returns at once while the flag is
    // false, and the form would open with an empty list and no nozzle chosen.
    m_loaded = true;
    // A new form takes up the nozzle last chosen when it still lies in the folder, else the folder's first.
    comboShellPropertiesEditValueChanged(s->FileName);
}

// The flag is cleared first, so a late control event finds the handlers closed and does not reach
// the deleted reader.
TFormActionNozzle::~TFormActionNozzle() {
    m_loaded = false;
    delete m_io;
    m_io = nullptr;
}

QString TFormActionNozzle::ActionName() { return QStringLiteral("Image nozzle"); }

// This and the next seven handlers copy one control into its setting and send no message, so a new
// value takes effect when the settings are next read.
void TFormActionNozzle::editCapacityValueChange() {
    if (m_loaded) Keeper->NozzleSettings->Capacity = editCapacity->IntValue();
}
void TFormActionNozzle::editStepValueChange() {
    if (m_loaded) Keeper->NozzleSettings->Step = editStep->IntValue();
}
void TFormActionNozzle::editScaleValueChange() {
    if (m_loaded) Keeper->NozzleSettings->Scale = editScale->IntValue();
}
void TFormActionNozzle::editSizeValueChange() {
    if (m_loaded) Keeper->NozzleSettings->Size = editSize->IntValue();
}
void TFormActionNozzle::editCellNumberValueChange() {
    if (m_loaded) Keeper->NozzleSettings->CellNumber = editCellNumber->IntValue();
}
void TFormActionNozzle::comboPaintingStylePropertiesChange() {
    if (m_loaded) Keeper->NozzleSettings->PaintingStyle = comboPaintingStyle->currentIndex();
}
void TFormActionNozzle::comboResamplePropertiesChange() {
    if (m_loaded) Keeper->NozzleSettings->ResampleFilter = comboResample->currentIndex();
}
void TFormActionNozzle::comboBlendPropertiesChange() {
    if (m_loaded) Keeper->NozzleSettings->Blend = comboBlend->currentIndex();
}
void TFormActionNozzle::editScalepxCheckLabelValueChange() {
    if (m_loaded) scaleOrSize(true);
}
void TFormActionNozzle::editSizepxCheckLabelValueChange() {
    if (m_loaded) scaleOrSize(false);
}

// The flag is lowered while both boxes are set, so a change event raised by either box is ignored
// instead of calling back into this method. A click on Size passes false, which checks Size,
// clears Scale and stores UseScale as 0. The flag must be raised again at the end, or the form
// would stop responding.
void TFormActionNozzle::scaleOrSize(bool scaleClicked) {
    // Clicking the checked box leaves it checked; clicking the other moves the mark.
    m_loaded = false;
    editScale->CheckLabel()->SetFChecked(scaleClicked);
    editSize->CheckLabel()->SetFChecked(!scaleClicked);
    Keeper->NozzleSettings->UseScale = editScale->CheckLabel()->Checked() ? 1 : 0;
    m_loaded = true;
}

// Colours the description alone; the two count labels are set back to black on each call. The
// colour is also remembered in m_descriptionColor.
void TFormActionNozzle::setDescriptionColor(TColor c) {
    m_descriptionColor = c;
    // The program's style sheet colours every label: a label's own sheet wins over it.
    labDescription->setStyleSheet(QStringLiteral("color: %1;").arg(TColorToQColor(c).name()));
    for (QLabel* l : {labHorizontal, labVertical}) l->setStyleSheet(QStringLiteral("color: #000000;"));
}

// Stores the folder, lists it and selects a file. The keep argument names the file to select; when
// it is empty or not found in the folder, the first file is taken.
void TFormActionNozzle::comboShellPropertiesEditValueChanged(const QString& keep) {
    if (!m_loaded) return;
    QString folder = comboShell->Path();
    if (!folder.isEmpty()) {
        // The stored folder ends with a slash, so a file name can be appended directly, as in
        // "nozzles/" plus "a.png". An empty path leaves the stored folder as it was.
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        if (Keeper->CommonBlock) Keeper->CommonBlock->NozzlesDir = folder;
    }
    imageListBoxFolder->ListFolder(comboShell->Path());
    int index = 0;
    // On the first call keep refers to the settings' own FileName, which the selection below
    // clears. The search has to be finished before anything is selected. An empty keep skips the
    // loop and leaves index 0.
    for (int i = 0; !keep.isEmpty() && i < imageListBoxFolder->Count(); ++i) {
        // QFileInfo compares the files and not the text, so two spellings of one path still match.
        if (QFileInfo(imageListBoxFolder->Location(i)) == QFileInfo(keep)) {
            index = i;
            break;
        }
    }
    if (imageListBoxFolder->Count() > 0) imageListBoxFolder->SetItemIndex(index);
    // Called directly even when the folder is empty, because the handler then clears the previous
    // nozzle and shows the N/A texts.
    imageListBoxFolderItemSelect(index);
}

// Reads the chosen file and fills the nozzle settings. It has three outcomes: a refused picture in
// red with the change button hidden, a picture without usable data in navy with the button still
// there to add it, and a valid nozzle in black.
void TFormActionNozzle::imageListBoxFolderItemSelect(int index) {
    if (!m_loaded) return;
    structNozzleSettings* s = Keeper->NozzleSettings;
    // The old nozzle is wiped before anything is read, so an early return below cannot leave the
    // counts or name of the previous file marked as valid.
    s->Rows = s->Columns = 0;
    s->FileName.clear();
    s->Description.clear();
    s->Valid = 0;
    setDescriptionColor(clBlack);
    const QString path = imageListBoxFolder->Location(index);
    if (imageListBoxFolder->Count() == 0 || path.isEmpty()) {
        labDescription->setText(QStringLiteral("Description: N/A"));
        labHorizontal->setText(QStringLiteral("Horizontal cells: 0"));
        labVertical->setText(QStringLiteral("Vertical cells: 0"));
        return;
    }
    // A file refused earlier may have hidden the button, so it is shown again for each new file
    // before the checks begin.
    btnChangeNozzle->show();
    auto refuse = [this] {
        setDescriptionColor(clRed);
        labDescription->setText(QStringLiteral("Invalid nozzle image!"));
        btnChangeNozzle->hide();
    };
    // The header and the text only. A file no reader takes is refused as one whose samples
    // are neither 8 bits wide nor four to a pixel.
    if (!m_io->ParamsFromFile(path)) return refuse();
    const TIOParams& p = m_io->Params;
    if (p.BitsPerSample != 8 && p.SamplesPerPixel != 4) return refuse();

    // The keys in file order; a count that is not a whole decimal number ends the reading.
    bool valid = false, bad = false;
    // Keys and values are two parallel lists, so the loop stops at the shorter one. Keys other
    // than the three used here are passed over, and when a key occurs twice the later value wins.
    for (qsizetype i = 0; i < p.PNG_TextKeys.size() && i < p.PNG_TextValues.size(); ++i) {
        const QString& key = p.PNG_TextKeys[i];
        const QString& value = p.PNG_TextValues[i];
        // One text entry of whatever kind is enough for this flag. A file with just a description
        // still fails afterwards, because its counts have stayed 0.
        valid = true;
        if (key == QLatin1String("Description")) {
            s->Description = value;
        } else if (key == QLatin1String("Horizontal") || key == QLatin1String("Vertical")) {
            int n = 0;
            if (!decimalValue(value, n)) {
                bad = true;
                break;
            }
            (key == QLatin1String("Horizontal") ? s->Columns : s->Rows) = n;
        }
    }
    // Paintable only with at least one cell each way, each at least a pixel wide and high.
    valid = valid && !bad && s->Columns >= 1 && s->Rows >= 1 && p.Width / s->Columns >= 1 &&
            p.Height / s->Rows >= 1;
    // The pixels are loaded last, after the cheaper header checks. The test above puts the counts
    // before the divisions, so a count of 0 ends it early and is never a divisor. A picture 300
    // wide with 4 columns has cells 75 wide and passes; one 3 wide gives 0 and fails.
    if (valid && !loadPixels(path)) {
        // The counts and description were already filled from the text entries and are cleared
        // again. Valid and FileName need no reset, as they are set just after a successful load.
        s->Rows = s->Columns = 0;
        s->Description.clear();
        return refuse();
    }
    if (valid) {
        s->Valid = 1;
        s->FileName = path;
        // Cells are numbered from 1 across the whole sheet, so 4 columns and 3 rows give a maximum
        // of 12. The slider holds separate whole and fractional limits, and both are moved
        // together.
        editCellNumber->setIntMaxValue(s->Columns * s->Rows);
        editCellNumber->setFloatMaxValue(s->Columns * s->Rows);
        // The slider clamps without telling anyone: the settings follow it.
        s->CellNumber = editCellNumber->IntValue();
    } else {
        // The message is put in the description setting itself, so the label line below shows it
        // in the usual way. The change button stays visible, which lets the user give nozzle data
        // to a plain picture.
        s->Description = QStringLiteral("Invalid nozzle image data!");
        s->Rows = s->Columns = 0;
        s->FileName.clear();
        setDescriptionColor(kNavy);
    }
    labDescription->setText(QStringLiteral("Description: ") + s->Description);
    labHorizontal->setText(QStringLiteral("Horizontal cells: %1").arg(s->Columns));
    labVertical->setText(QStringLiteral("Vertical cells: %1").arg(s->Rows));
}

// Loads into a local bitmap and moves it into the settings once every check has passed. A failure
// returns false and leaves the previous source picture in place.
bool TFormActionNozzle::loadPixels(const QString& path) {
    TIEBitmap image;
    TImageEnIO io(&image);
    if (!io.LoadFromFile(path) || image.IsEmpty()) return false;
    // Grey, palette and RGB pictures become colour with an opaque alpha; deeper samples
    // arrive as 8 bits from the reader.
    if (image.PixelFormat() != ie24RGB) {
        TImageEnProc proc(&image);
        if (!proc.ConvertTo24Bit()) return false;
    }
    // Checked again after the conversion, so that the picture handed over is known to be 24-bit
    // colour whichever way it came.
    if (image.PixelFormat() != ie24RGB) return false;
    // A picture without transparency gets a full alpha channel of 255, so later code finds one in
    // both cases.
    if (!image.HasAlphaChannel()) image.AlphaFill(255);
    const TIEBitmap* alpha = image.AlphaChannelOrNull();
    // Colour and alpha must have the same size, so that one pair of coordinates is valid in both.
    if (!alpha || alpha->Width() != image.Width() || alpha->Height() != image.Height()) return false;
    *Keeper->NozzleSettings->SourceBitmap = std::move(image);
    return true;
}

// Writes the description and counts into the file at path and tells whether the whole operation
// succeeded. The counts are written as given, without a range check; the caller selects the file
// again, and the usual checks then judge them.
bool TFormActionNozzle::writeNozzleData(const QString& path, const QString& description, int columns, int rows) {
    // Only a regular file, of at most 1 GB: far beyond any real nozzle sheet.
    QByteArray bytes;
    if (TRegularFile::Read(path, qint64(1) << 30, bytes) != TRegularFile::Ok) return false;
    // Only the text chunks change: the picture's own bytes stay as they are.
    const QByteArray out = TIEPngText::Replace(
        bytes, {QStringLiteral("Description"), QStringLiteral("Horizontal"), QStringLiteral("Vertical")},
        {description, QString::number(columns), QString::number(rows)});
    // An empty result means there is nothing usable to save. Stopping here keeps the existing
    // picture from being replaced by an empty file.
    if (out.isEmpty()) return false;
    // QSaveFile writes to a temporary file and replaces the target at commit. A failed open or a
    // short write returns before that, and the old picture stays intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) return false;
    return file.commit();
}

void TFormActionNozzle::btnChangeNozzleClick() {
    if (!m_loaded || imageListBoxFolder->Count() == 0) return;
    // With nothing selected the index is -1, and the first file is used.
    const int index = std::max(0, imageListBoxFolder->ItemIndex());
    const QString path = imageListBoxFolder->Location(index);
    if (path.isEmpty()) return;
    const structNozzleSettings* s = Keeper->NozzleSettings;
    // The dialog opens 10 pixels to the right of the form and 100 above the parameter group. A
    // form at x 200 with a width of 300 puts it at x 510.
    const QPoint at = mapToGlobal(QPoint(0, groupParams->mapTo(this, QPoint(0, 0)).y()));
    TfrmDialogData dialog(this, at.x() + width() + 10, at.y() - 100);
    dialog.resize(dialog.width(), 400);
    dialog.Mode = 7;
    // The dialog starts from the current settings. For a picture without valid data these are zero
    // counts and the "Invalid nozzle image data!" text, since the selection stored it as the
    // description.
    dialog.editNozzleHorizontal->setIntValue(s->Columns);
    dialog.editNozzleVertical->setIntValue(s->Rows);
    dialog.editNozzleDescription->setText(s->Description);
    // This reader is bound to the dialog's view, so loading the file also supplies the preview. It
    // is done before the dialog runs, and a failure ends the method without opening it.
    TImageEnIO io(dialog.NozzleView);
    if (!io.LoadFromFile(path)) {
        // Nothing can be written from a picture that cannot be read.
        setDescriptionColor(clRed);
        labDescription->setText(QStringLiteral("Error loading nozzle image!"));
        return;
    }
    bool failed = false;
    // A result of 1 means the user accepted. With other results the file is not written and failed
    // stays false, so closing the dialog is not reported as an error.
    if (RunDialog(&dialog) == 1)
        failed = !writeNozzleData(path, dialog.editNozzleDescription->text(), dialog.editNozzleHorizontal->IntValue(),
                                  dialog.editNozzleVertical->IntValue());
    // The form shows what the file now holds.
    imageListBoxFolder->SetItemIndex(index);
    // Reads the file again, which refreshes the settings, labels and cell limit. It also resets
    // the text and colour of the description, so the save error has to be shown after this call or
    // it would be overwritten.
    imageListBoxFolderItemSelect(index);
    if (failed) {
        setDescriptionColor(clRed);
        labDescription->setText(QStringLiteral("Error saving nozzle image!"));
    }
}
