/*
 * Carries out the top bar and menu commands on the active page. One table ties a button name, a
 * handler and a menu command together, so a press and a menu choice end in the same method.
 * Commands that make a page add it to the book and announce it on the bus. Saving passes through
 * SavePage or saveAs to writePage, which records the page's file and saved state once the write
 * has succeeded. The apply commands do no drawing here: they send the page in a bus message, and
 * the layer versions repeat that for each chosen layer and then restore the current one.
 */
#include "TDelegateTool.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmNewImage.h"
#include "forms/tools/TfrmPopView.h"
#include "forms/tools/TfrmSettings.h"
#include "document/BrushDataStruct.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/NameTables.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/io/TOpenImageEnDialog.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"
#include "bus/sigbus.h"
#include "vcl/ModalResult.h"

#include <QApplication>
#include <algorithm>
#include <exception>
#include <new>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <vector>

namespace {

// The data pointer carries no type, so sender and receiver must agree on it for each code. It can
// also bring an answer back, as the slot number does in applyOn, so callers count on the receivers
// being done when this returns.
void* sendGlobal(int code, void* data = nullptr) { return sigbus::Emit(BUS_SIGNAL_GLOBAL, code, data); }

// Each command of the top bar and the menus: its button, its handler and its menu command.
struct NamedCommand {
    const char* name;
    TDelegateTool::TCommand command;
    const char* menuCommand;
};

// Names are compared exactly with the button's object name and the menu's command text. A new
// command needs only a row here and its handler.
const NamedCommand kCommands[] = {
    {"toolNew", &TDelegateTool::rtnNewImage, "ActionNew"},
    {"toolOpen", &TDelegateTool::rtnOpenImage, "ActionOpen"},
    {"toolPaste", &TDelegateTool::rtnPaste, "ActionNIC"},
    {"toolAcquire", &TDelegateTool::rtnAcquire, "ActionAcquire"},
    {"toolSave", &TDelegateTool::rtnSaveImage, "ActionSave"},
    {"toolSaveAs", &TDelegateTool::rtnSaveImageAs, "ActionSaveAs"},
    {"toolPrint", &TDelegateTool::rtnPrint, "ActionPrint"},
    {"toolSettings", &TDelegateTool::rtnSettings, "ActionSettings"},
    {"toolUndo", &TDelegateTool::rtnUndo, "ActionUndo"},
    {"toolRedo", &TDelegateTool::rtnRedo, "ActionRedo"},
    {"toolRevert", &TDelegateTool::rtnRevert, "ActionRevert"},
    {"toolZoomPlus", &TDelegateTool::rtnZoomPlus, "ActionZoomIn"},
    {"toolZoomMinus", &TDelegateTool::rtnZoomMinus, "ActionZoomOut"},
    {"toolZoomReset", &TDelegateTool::rtnZoomReset, "ActionZoomReset"},
    {"toolZoomFit", &TDelegateTool::rtnZoomFit, "ActionZoomFit"},
    {"toolScreenCenter", &TDelegateTool::rtnScreenCenter, "ActionCenter"},
    {"toolApplyImage", &TDelegateTool::rtnApplyImage, "ActionAppImage"},
    {"toolApplySelection", &TDelegateTool::rtnApplySelection, "ActionAppSelection"},
    {"toolApplyContour", &TDelegateTool::rtnApplyContour, "ActionAppContour"},
    {"toolApplyMask", &TDelegateTool::rtnApplyMask, "ActionAppMask"},
    {"toolApplyLayers", &TDelegateTool::rtnApplyLayers, "ActionMassApply"},
    {"toolUndoLayers", &TDelegateTool::rtnUndoLayers, "ActionMassUndo"},
    {"toolHelp", &TDelegateTool::rtnHelp, "ActionHelp"},
};

// The hourglass for the time of a command.
struct BusyCursor {
    // Qt stacks override cursors, so each one set must be restored once. Doing it in the
    // destructor covers early returns and exceptions, and lets one busy command run inside
    // another.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

void layersChanged() { sigbus::Emit(BUS_SIGNAL_LAYERS, 4, nullptr); }

QWidget* dialogParent() { return QApplication::activeWindow(); }

QString saveFilter() {
    QStringList patterns;
    // Suffixes png and bmp, for example, give the filter "Images (*.png *.bmp)".
    for (const QString& s : TImageEnIO::WritableSuffixes()) patterns << QStringLiteral("*.") + s;
    return QStringLiteral("Images (%1)").arg(patterns.join(' '));
}

// Where a page that has no file yet is first offered to go: the user's pictures folder,
// else the documents folder, else home.
QString newFileFolder() {
    for (const auto where : {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
        // Qt may name a standard folder that does not exist on disk, hence the test for a real
        // directory before it is offered.
        const QString folder = QStandardPaths::writableLocation(where);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

// Puts `widget` in a row of its own above everything the dialog's grid holds.
void putAboveAll(QDialog& dialog, QWidget* widget) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) {
        // Another kind of layout can only take the widget at its end, so there it stands below the
        // rest.
        if (dialog.layout()) dialog.layout()->addWidget(widget);
        return;
    }
    struct Placed {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    std::vector<Placed> placed;
    // A grid layout cannot insert a row, so everything is taken out and put back one row lower: an
    // item from row 2 returns to row 3 with its column and spans unchanged. The position is read
    // before takeAt, because afterwards index 0 means the next item. Taken items belong to this
    // code until addItem hands them back.
    while (grid->count() > 0) {
        Placed p{};
        grid->getItemPosition(0, &p.row, &p.column, &p.rows, &p.columns);
        p.item = grid->takeAt(0);
        placed.push_back(p);
    }
    // A column span of -1 stretches the widget to the right edge of the grid.
    grid->addWidget(widget, 0, 0, 1, -1);
    for (const Placed& p : placed) grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
}

} // namespace

// Held in a replaceable function, so another chooser can stand in for the dialog. An empty result
// means that no file was chosen, and saveAs then leaves the page alone. A reason in the third
// argument changes the caption and adds the label at the top.
std::function<QString(QWidget*, const QString&, const QString&)> TDelegateTool::ChooseSaveFile =
    [](QWidget* parent, const QString& proposed, const QString& why) {
        const QString caption = why.isEmpty() ? QStringLiteral("Save As...") : QStringLiteral("Save As... (%1)").arg(why);
        const QFileInfo offered(proposed);
        // The proposed path is split: its folder opens the dialog and its last part fills the name
        // field.
        QFileDialog dialog(parent, caption, offered.absolutePath(), saveFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(offered.fileName());
        if (!why.isEmpty()) {
            // The title alone is not drawn without a window manager, and a native dialog
            // takes no widget of ours: the reason stands at the top of our own dialog.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            auto* reason = new QLabel(QStringLiteral("Save cannot write the page's own file: %1. Choose a file to save it to.")
                                          .arg(why),
                                      &dialog);
            reason->setObjectName(QStringLiteral("saveReason"));
            // Plain text keeps a file name containing angle brackets from being read as markup.
            reason->setTextFormat(Qt::PlainText);
            reason->setWordWrap(true);
            putAboveAll(dialog, reason);
        }
        if (dialog.exec() != QDialog::Accepted) return QString();
        const QStringList files = dialog.selectedFiles();
        return files.isEmpty() ? QString() : files.constFirst();
    };

// The picture chosen within the file comes back through the frame pointer; rtnOpenImage hands it
// on when it looks for an open page and when it loads the file.
std::function<QString(QWidget*, int*)> TDelegateTool::ChooseOpenFile = [](QWidget* parent, int* frame) {
    return TOpenImageEnDialog::GetOpenImage(parent, QStringLiteral("Open..."), frame);
};

TDelegateTool::TDelegateTool(TPaintBook* book, TDataKeeper* keeper) : PaintBook(book), Keeper(keeper) {}

TDelegateTool::~TDelegateTool() {
    // Each handler holds a pointer to this object and must not outlive it.
    for (int i = 0; i < Count; ++i)
        if (Buttons[i]) Buttons[i]->OnMouseDown = nullptr;
}

void TDelegateTool::Add(TqlButton* button) {
    if (!button || Count >= 30) return;
    Buttons[Count] = button;
    // A button whose name is in no row keeps the null handler: it is registered, but pressing it
    // does nothing.
    RtnHandlers[Count] = nullptr;
    for (const NamedCommand& c : kCommands)
        if (button->objectName() == QLatin1String(c.name)) RtnHandlers[Count] = c.command;
    if (button->objectName() == QLatin1String("toolScreenCenter")) CenterButton = button;
    button->OnMouseDown = [this](QObject* s, Qt::MouseButton b, TShiftState sh, int x, int y) { MouseDown(s, b, sh, x, y); };
    ++Count;
}

void TDelegateTool::MouseDown(QObject* sender, Qt::MouseButton button, TShiftState, int, int) {
    // Every mouse button except the right one runs the command.
    if (button == Qt::RightButton) return;
    for (int i = 0; i < Count; ++i)
        if (Buttons[i] == sender) {
            if (const TCommand command = RtnHandlers[i]) (this->*command)(nullptr);
            // The centring toggle shows what is in force, whatever the press made of it.
            if (Buttons[i] == CenterButton && Keeper && Keeper->GeneralOptions)
                CenterButton->SetFDown(Keeper->GeneralOptions->CenterImage != 0);
            return;
        }
}

// True means only that the name belongs to this table. A handler that found no page or was
// cancelled still gives true, so the caller should not read it as success.
bool TDelegateTool::MenuSelection(const QString& command) {
    for (const NamedCommand& c : kCommands)
        if (command == QLatin1String(c.menuCommand)) {
            (this->*c.command)(nullptr);
            // A menu choice involves no press of the button, so its down state has to be brought
            // in line here as well.
            if (c.command == &TDelegateTool::rtnScreenCenter && CenterButton && Keeper && Keeper->GeneralOptions)
                CenterButton->SetFDown(Keeper->GeneralOptions->CenterImage != 0);
            return true;
        }
    return false;
}

TfrmPaint* TDelegateTool::activePage() const { return PaintBook ? PaintBook->ActivePaintForm() : nullptr; }

// ---------------------------------------------------------------- new, open, paste, scan

void TDelegateTool::rtnNewImage(QObject*) {
    if (!PaintBook) return;
    TfrmNewImage dialog(nullptr);
    if (Keeper && Keeper->GeneralOptions)
        TCommonFunctions::SetColorPickerStyle(dialog.comboColor, Keeper->GeneralOptions->ColorPickerStyle);
    // Cancelling leaves the book as it was. The dialog is a local object, so its fields can still
    // be read after it has closed.
    if (dialog.exec() != mrOk) return;
    TfrmPaint* page = PaintBook->AddImage(dialog.editWidth->IntValue(), dialog.editHeight->IntValue(),
                                          dialog.comboColor->SelectedColor(), dialog.chkTransparent->Checked());
    if (page) sendGlobal(BUS_PAGE_CREATED, page);
}

void TDelegateTool::rtnOpenImage(QObject*) {
    if (!PaintBook || !ChooseOpenFile) return;
    int frame = 0;
    const QString file = ChooseOpenFile(dialogParent(), &frame);
    if (file.isEmpty()) return;
    // A file already open shows its page: a second page of it would be a second picture
    // for one file.
    if (TfrmPaint* open = PaintBook->FormOfFile(file, frame)) {
        PaintBook->ShowForm(open);
        return;
    }
    TfrmPaint* page = PaintBook->AddImage(file, frame);
    if (!page) {
        // One message naming the file and what its reader found.
        const QString why = PaintBook->LastAddErrorText.isEmpty() ? QStringLiteral("the image could not be read.")
                                                                  : PaintBook->LastAddErrorText;
        // The message is markup, so the file name and the reason are escaped; a file called
        // a<b.png would otherwise lose part of its name.
        if (qilDialog)
            qilDialog->DisplayInfo(QStringLiteral("Error"),
                                   QStringLiteral("Cannot open %1:<br>%2").arg(file.toHtmlEscaped(), why.toHtmlEscaped()));
        return;
    }
    PaintBook->SetActivePaintForm(page);
    sendGlobal(BUS_PAGE_OPENED, page);
}

void TDelegateTool::rtnPaste(QObject*) {
    if (!PaintBook || !TImageEnProc::IsClipboardAvailable()) return;
    try {
        TIEBitmap bitmap;
        TImageEnProc proc(&bitmap);
        QString refused;
        // An empty result is passed over quietly unless the paste gave a reason for refusing,
        // which is then shown.
        if (!proc.PasteFromClipboard(iecpAuto, &refused) || bitmap.IsEmpty()) {
            if (!refused.isEmpty()) tellPainter(QStringLiteral("Error"), refused.toHtmlEscaped());
            return;
        }
        proc.ConvertTo24Bit();
        TfrmPaint* page = PaintBook->AddImage(&bitmap);
        if (!page) return;
        PaintBook->SetActivePaintForm(page);
        sendGlobal(BUS_PAGE_CREATED, page);
    } catch (...) {
        // A clipboard that cannot be read makes no page.
    }
}

void TDelegateTool::rtnAcquire(QObject*) {
    if (!PaintBook) return;
    // The picture arrives in a view of its own that belongs to no page and is never shown;
    // the scanner is closed and SANE ended on every way out.
    TfrmPopView pop(nullptr, Keeper);
    TImageEnIO io(pop.ieView);
    io.AcquireParent = dialogParent();
    if (io.AcquireSourceCount() == 0) return;
    // The source chooser appears only when there is a choice to make; with a single source the
    // scan goes straight on, and with none the command has already ended.
    if (io.AcquireSourceCount() > 1 && !io.SelectAcquireSource()) return;
    io.AcquireProductName = QString::fromLatin1(ql_PRODNAME);
    io.AcquireVisibleDialog = true;
    const bool acquired = io.Acquire();
    // Closing comes before the result is looked at, so a failed or cancelled scan releases the
    // device just as a good one does.
    io.AcquireClose();
    if (!acquired) {
        // A scan the painter called off needs no message; only a real failure is reported.
        if (!io.AcquireCancelled() && qilDialog)
            qilDialog->DisplayInfo(QStringLiteral("Error"), io.LastError().toHtmlEscaped());
        return;
    }
    // The scanner delivers 24-bit RGB: a copy of it becomes the new page.
    TIEBitmap copy;
    copy.Assign(*pop.ieView->IEBitmap());
    TfrmPaint* page = PaintBook->AddImage(&copy);
    if (!page) return;
    PaintBook->SetActivePaintForm(page);
    sendGlobal(BUS_PAGE_CREATED, page);
}

// ---------------------------------------------------------------- save and print

bool TDelegateTool::isLayeredFileName(const QString& fileName) {
    // The suffix alone decides and the file is not opened, so this also answers for a file that
    // has not been written yet.
    return TIOParams::FileTypeFromFormat(QFileInfo(fileName).suffix()) == ioLYR;
}

bool TDelegateTool::saveImageToFile(TImageEnView* view, const QString& fileName, QString* error) {
    // Every failure leaves through here, so a caller that passes an error string always finds a
    // reason in it. A null pointer is allowed and drops the text.
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!view) return fail(QStringLiteral("No image."));
    // A path ending in a slash, such as /home/pictures/, has an empty last part and is refused
    // before a writer sees it.
    if (QFileInfo(fileName).fileName().isEmpty()) return fail(QStringLiteral("No file name: %1").arg(fileName));
    // The writers replace the file in one step: a save that fails keeps the old file.
    TImageEnIO io(view);
    bool written = false;
    try {
        // Layered names take the writer that stores the layers, all others the one that stores a
        // single picture. Exceptions become an ordinary failure, so callers have one path to
        // handle.
        written = isLayeredFileName(fileName) ? io.LayersSaveToFile(fileName) : io.SaveToFile(fileName);
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, its base class, or the memory
        // message would never be reached.
        return fail(QStringLiteral("Not enough memory to write %1.").arg(fileName));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, QString::fromUtf8(e.what())));
    }
    if (!written)
        return fail(io.LastError().isEmpty() ? QStringLiteral("The image could not be written to %1.").arg(fileName)
                                             : io.LastError());
    return true;
}

bool TDelegateTool::keepsEveryLayer(const TfrmPaint* page, const QString& fileName) {
    // A page with one layer loses nothing in any format. A page with two layers is whole in a
    // layered file but not in a .png.
    return isLayeredFileName(fileName) || !page->PaintView || page->PaintView->LayersCount() < 2;
}

// The text is taken as markup, so callers escape names and reasons before passing them in. Without
// a dialog the message is dropped.
void TDelegateTool::tellPainter(const QString& title, const QString& html) {
    if (qilDialog) qilDialog->DisplayInfo(title, html);
}

bool TDelegateTool::writePage(TfrmPaint* page, const QString& fileName) {
    QString error;
    // The write comes first: on failure the function returns before the file name, saved state or
    // any other page has been touched.
    if (!saveImageToFile(page->PaintView, fileName, &error)) {
        tellPainter(QStringLiteral("Error"), QStringLiteral("The page was not saved.<br>") + error.toHtmlEscaped());
        return false;
    }
    // Another page whose file this was no longer has its picture there.
    QStringList overwritten;
    if (PaintBook)
        for (TfrmPaint* other : PaintBook->FormsOfFile(fileName, page)) {
            other->MarkSavedIncompletely();
            overwritten << PaintBook->PageName(other);
        }
    // The file written is the page's file from now on, whatever it could keep of it.
    TImageContainer* c = page->BackgroundContainer;
    c->FileName = fileName;
    c->NoFile = false;
    // The frame number belonged to the file the page was opened from. A page loaded from a later
    // picture of one file is not at that position in the file just written.
    page->FileFrame = 0;
    const bool whole = keepsEveryLayer(page, fileName);
    if (whole) page->MarkSaved();
    else page->MarkSavedIncompletely();
    if (PaintBook) PaintBook->SetImageName(page);
    if (!overwritten.isEmpty())
        tellPainter(QStringLiteral("Warning"),
                    QStringLiteral("%1 was also the file of the page %2, which now counts as unsaved: "
                                   "its picture is in no file until it is saved.")
                        .arg(fileName.toHtmlEscaped(), overwritten.join(QStringLiteral(", ")).toHtmlEscaped()));
    if (!whole) {
        const QString format = QFileInfo(fileName).suffix().toUpper();
        tellPainter(QStringLiteral("Layers merged"),
                    QStringLiteral("The layers were merged into %1: a %2 file keeps one picture.<br>"
                                   "The page keeps its layers and stays marked unsaved; save it as "
                                   "OpenRaster (.ora) to keep them.")
                        .arg(fileName.toHtmlEscaped(), format.toHtmlEscaped()));
    }
    // False does not always mean that nothing was written: after a merge the file exists, but the
    // layers are still unsaved. A caller about to close the page can rely on true only.
    return whole;
}

QString TDelegateTool::unheldFileName(const TfrmPaint* page, const QString& candidate) const {
    // Only another page's claim makes the name change; a file that merely exists under the
    // candidate name is offered as it stands.
    if (!PaintBook || PaintBook->FormsOfFile(candidate, page).isEmpty()) return candidate;
    // "<name> 2.<suffix>", "<name> 3.<suffix>", ...: the first that is neither another
    // page's file nor a file already there.
    const QFileInfo info(candidate);
    // With cat.png held by another page and cat 2.png already on disk, the loop rejects number 2
    // and returns cat 3.png. The complete base name keeps inner dots, so a.b.png becomes a.b
    // 2.png.
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char(' ');
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString name;
    for (int n = 2; n < 100000; ++n) {
        name = stem + QString::number(n) + suffix;
        if (!QFileInfo::exists(name) && PaintBook->FormsOfFile(name, page).isEmpty()) break;
    }
    return name;
}

QString TDelegateTool::proposedFileName(TfrmPaint* page) const {
    const TImageContainer* c = page->BackgroundContainer;
    // A page that has a file is offered that same name, unless another open page holds it too.
    if (c && !c->NoFile && !c->FileName.isEmpty()) return unheldFileName(page, c->FileName);
    // A new page is offered under the name its tab shows; never as a hidden file.
    QString name = (PaintBook ? PaintBook->PageName(page) : QString()).trimmed();
    // A slash would be read as a folder, so it becomes an underscore, and the loop below strips
    // leading dots. A tab name of .a/b thus turns into a_b.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    while (name.startsWith(QLatin1Char('.'))) name = name.mid(1).trimmed();
    // A name made only of dots or blanks has nothing left by now.
    if (name.isEmpty()) name = QStringLiteral("Untitled");
    // The suffix offered matches the rule in keepsEveryLayer, so accepting the proposal never
    // merges layers.
    const bool layered = page->PaintView && page->PaintView->LayersCount() > 1;
    return unheldFileName(page, newFileFolder() + QLatin1Char('/') + name +
                                    (layered ? QStringLiteral(".ora") : QStringLiteral(".bmp")));
}

bool TDelegateTool::saveAs(TfrmPaint* page, const QString& proposed, const QString& why) {
    if (!ChooseSaveFile) {
        tellPainter(QStringLiteral("Error"), QStringLiteral("The page was not saved: there is no file chooser to name the file."));
        return false;
    }
    // The chosen name goes to writePage without the checks SavePage makes: picking a format that
    // holds one picture is allowed here, and writePage then reports the merge.
    const QString chosen = ChooseSaveFile(dialogParent(), proposed, why);
    // An empty name: the painter called the chooser off.
    if (chosen.isEmpty()) return false;
    // A write that fails keeps the page's name and state.
    return writePage(page, chosen);
}

void TDelegateTool::rtnSaveImage(QObject*) { SavePage(activePage(), true); }

bool TDelegateTool::SavePage(TfrmPaint* page, bool confirm) {
    if (!page || !page->BackgroundContainer) return false;
    TImageContainer* c = page->BackgroundContainer;
    // Without a file of its own the page goes straight to the chooser, and no reason is shown
    // because nothing was refused.
    if (c->NoFile || c->FileName.isEmpty()) return saveAs(page, proposedFileName(page), QString());
    const QString name = c->FileName;
    const QFileInfo info(name);
    const bool layered = page->PaintView->LayersCount() > 1;
    // A format we cannot write, a file that held several pictures, layers in a format that
    // keeps one picture, or a file another open page holds: the file is not overwritten, the
    // painter is asked for another and told why.
    QString why;
    // Used only when a save is turned down. A two-layer page from photo.png is offered photo.ora,
    // and a single-layer page whose format cannot be written is offered a .png.
    QString suffix = layered ? QStringLiteral("ora") : QStringLiteral("png");
    TImageEnIO source;
    // The tests form one chain and the first that holds supplies the reason, so the painter is
    // told a single cause. A file whose parameters cannot be read, for instance because it has
    // been removed, is not treated as holding several pictures and goes on to the next test.
    if (!TImageEnIO::WritableSuffixes().contains(info.suffix(), Qt::CaseInsensitive))
        why = info.suffix().isEmpty() ? QStringLiteral("%1 names no format that can be written").arg(info.fileName())
                                      : QStringLiteral("%1 files cannot be written").arg(info.suffix().toUpper());
    else if (!isLayeredFileName(name) && source.ParamsFromFile(name) && source.Params.ImageCount > 1)
        why = QStringLiteral("%1 holds %2 pictures; saving the page over it would keep one")
                  .arg(info.fileName())
                  .arg(source.Params.ImageCount);
    else if (!keepsEveryLayer(page, name))
        why = QStringLiteral("%1 keeps one picture; the page has layers").arg(info.fileName());
    else if (const QList<TfrmPaint*> others = PaintBook ? PaintBook->FormsOfFile(name, page) : QList<TfrmPaint*>();
             !others.isEmpty()) {
        QStringList names;
        for (TfrmPaint* other : others) names << PaintBook->PageName(other);
        why = QStringLiteral("%1 is also the file of the open page %2").arg(info.fileName(), names.join(QStringLiteral(", ")));
        // The format is not the trouble here, so its suffix stays and unheldFileName adds a number
        // instead: photo.png becomes photo 2.png if that name is free.
        suffix = info.suffix();
    }
    if (!why.isEmpty())
        return saveAs(page, unheldFileName(page, info.path() + QStringLiteral("/") + info.completeBaseName() +
                                                     QLatin1Char('.') + suffix),
                      why);
    // The question comes after all refusals, so the painter never confirms an overwrite that will
    // not take place. With confirm false, or without a dialog, the file is written unasked.
    if (confirm && qilDialog &&
        !qilDialog->Display(QStringLiteral("<b>Warning:</B> All changes made on current image will be saved!")))
        return false;
    return writePage(page, name);
}

void TDelegateTool::rtnSaveImageAs(QObject*) {
    TfrmPaint* page = activePage();
    if (!page || !page->BackgroundContainer) return;
    // The result is not needed: saveAs and writePage have already told the painter of any failure
    // or merge.
    saveAs(page, proposedFileName(page), QString());
}

void TDelegateTool::rtnPrint(QObject*) {
    TfrmPaint* page = activePage();
    if (!page) return;
    TImageEnIO io(page->PaintView);
    if (io.DoPrintPreviewDialog(iedtDialog, QString())) return;
    // Say why nothing was printed.
    const QString reason = io.LastError().isEmpty() ? QStringLiteral("The printer did not accept the page.") : io.LastError();
    if (qilDialog)
        qilDialog->DisplayInfo(QStringLiteral("Warning"),
                               QStringLiteral("<b>Error:</B> Print error occured! ") + reason.toHtmlEscaped());
}

void TDelegateTool::rtnSettings(QObject*) {
    if (!Keeper || !Keeper->GeneralOptions) return;
    TfrmSettings dialog(dialogParent());
    // The remembered tab is forced into the present range: index 5 in a dialog with four tabs
    // opens the last one, index 3.
    dialog.pageSettings->setCurrentIndex(std::clamp(SettingsPage, 0, dialog.pageSettings->count() - 1));
    dialog.Load(*Keeper->GeneralOptions);
    // Only acceptance goes on; otherwise the options and the remembered tab stay as they were.
    if (dialog.exec() != 1) return;
    SettingsPage = dialog.pageSettings->currentIndex();
    dialog.Store(*Keeper->GeneralOptions);
    // Sent after Store, so receivers that read the options find the new values, and while the
    // dialog still exists, since its address travels with the message.
    sendGlobal(BUS_SETTINGS_CHANGED, &dialog);
}

// ---------------------------------------------------------------- undo, zoom

void TDelegateTool::stepHistory(bool back) {
    TfrmPaint* page = activePage();
    if (!page || !page->CurrentContainer) return;
    // The page ends a stroke in progress first, weighs the current layer's step against its
    // layer commands (add, merge, delete, stamp, moves, blend), takes back or brings again the
    // right one and tells the layer lists.
    if (back) page->Undo();
    else page->Redo();
}

void TDelegateTool::rtnUndo(QObject*) { stepHistory(true); }
void TDelegateTool::rtnRedo(QObject*) { stepHistory(false); }

void TDelegateTool::rtnRevert(QObject*) {
    TfrmPaint* page = activePage();
    if (!page || !page->CurrentContainer) return;
    // Never under a stroke in progress: it ends first, as Undo ends it.
    page->FinishPress();
    // This acts on the current layer's container directly, not through the page as stepHistory
    // does, so the redraw and the message have to follow from here.
    page->CurrentContainer->UndoRevert();
    page->PaintView->Refresh();
    sendGlobal(BUS_IMAGE_CHANGED);
}

void TDelegateTool::rtnZoomPlus(QObject*) {
    // Zoom is a percentage, and each step asks for double the present value: 100 becomes 200, then
    // 400. rtnZoomMinus halves it in the same way.
    if (TfrmPaint* page = activePage()) page->PaintView->SetZoom(page->PaintView->ZoomX() * 2.0);
}

void TDelegateTool::rtnZoomMinus(QObject*) {
    if (TfrmPaint* page = activePage()) page->PaintView->SetZoom(page->PaintView->ZoomX() / 2.0);
}

void TDelegateTool::rtnZoomReset(QObject*) {
    if (TfrmPaint* page = activePage()) page->PaintView->SetZoom(100.0);
}

void TDelegateTool::rtnZoomFit(QObject*) {
    if (TfrmPaint* page = activePage()) page->PaintView->Fit(true);
}

void TDelegateTool::rtnScreenCenter(QObject*) {
    if (!Keeper || !Keeper->GeneralOptions) return;
    // The option changes even without a book; the pages are brought in line afterwards, all of
    // them and not just the active one.
    Keeper->GeneralOptions->CenterImage = Keeper->GeneralOptions->CenterImage ? 0 : 1;
    if (!PaintBook) return;
    for (int i = 0; i < PaintBook->getPC(); ++i)
        if (TfrmPaint* f = PaintBook->GetFormW(i)) f->PaintView->SetCenter(Keeper->GeneralOptions->CenterImage != 0);
}

// ---------------------------------------------------------------- apply

void TDelegateTool::applyOn(int code, bool needContour, bool needMask) {
    TfrmPaint* page = activePage();
    if (!page || !page->CurrentContainer) return;
    // A missing contour or mask ends the command before the cursor changes or anything is sent.
    if (needContour && !page->CurrentContainer->ContourImage) return;
    if (needMask && !page->CurrentContainer->MaskImage) return;
    BusyCursor busy;
    // Null means that no brush setting was changed, so there is nothing to put back.
    bool* bump = nullptr;
    bool bumpWas = false;
    if (needMask && Keeper && Keeper->AssistantSettings && Keeper->AssistantSettings->MaskBlendOnly) {
        int slot = -1;
        sendGlobal(BUS_GET_BRUSH_SLOT_INDEX, &slot);
        // The slot stays -1 when nobody answers the message. It is checked against the range
        // before it serves as an index, and an empty slot is passed over.
        if (slot >= 0 && slot < TDataKeeper::BrushSlotCount && Keeper->BrushSlots[slot] &&
            Keeper->BrushSlots[slot]->BrushCommon) {
            // This points into the live brush, so switching it off affects the brush itself and
            // not a copy. The old value must be restored whatever happens.
            bump = &Keeper->BrushSlots[slot]->BrushCommon->BumpOn;
            bumpWas = *bump;
            *bump = false;
        }
    }
    try {
        sendGlobal(code, page);
    } catch (...) {
        // Without this an exception in a receiver would leave the painter's bump setting switched
        // off after the command.
        if (bump) *bump = bumpWas;
        throw;
    }
    if (bump) *bump = bumpWas;
    layersChanged();
}

void TDelegateTool::rtnApplyImage(QObject*) { applyOn(BUS_APPLY_ON_IMAGE, false, false); }
void TDelegateTool::rtnApplySelection(QObject*) { applyOn(BUS_APPLY_ON_SELECTION, false, false); }
void TDelegateTool::rtnApplyContour(QObject*) { applyOn(BUS_APPLY_ON_CONTOUR, true, false); }
void TDelegateTool::rtnApplyMask(QObject*) { applyOn(BUS_APPLY_ON_MASK, false, true); }

// The layers chosen in the layer list (message 68): the entries selected there, whatever
// the view's current layer; without a list, the view's current layer.
static std::vector<int> pickedLayers(TfrmPaint* page) {
    // A cast from void* is not checked, so the receiver must return exactly this pointer type. A
    // list with nothing selected gives an empty result and no layer is touched; the current layer
    // is used only when there is no list.
    auto* list = static_cast<TIELayerThumbnailView*>(sendGlobal(BUS_GET_LAYER_LIST));
    if (list) return list->SelectedLayers();
    return {page->PaintView->LayersCurrent()};
}

void TDelegateTool::rtnApplyLayers(QObject*) {
    TfrmPaint* page = activePage();
    if (!page || page->PaintView->LayersCount() < 2) return;
    BusyCursor busy;
    TImageEnVect* view = page->PaintView;
    const int remembered = view->LayersCurrent();
    const bool decomposition = page->DecompositionForm != nullptr;
    // Taken once before the loop, so changing the current layer on the way cannot alter which
    // layers are treated.
    const std::vector<int> picked = pickedLayers(page);
    for (int i = 0; i < view->LayersCount(); ++i) {
        // With four layers and 0 and 2 picked, those two are treated. On a page with a
        // decomposition form the picks are ignored and layers 1, 2 and 3 are treated.
        const bool chosen = decomposition ? i != 0 : std::find(picked.begin(), picked.end(), i) != picked.end();
        if (!chosen) continue;
        // The message carries only the page, so the view's current layer and the page's container
        // are both moved to layer i before it is sent.
        view->SetLayersCurrent(i);
        page->SetContainer(i);
        sendGlobal(BUS_APPLY_ON_IMAGE, page);
    }
    view->SetLayersCurrent(remembered);
    page->SetContainer(remembered);
    // Sent once for the whole run, which is why the loop does not go through applyOn: that would
    // announce a change after every layer.
    layersChanged();
}

void TDelegateTool::rtnUndoLayers(QObject*) {
    TfrmPaint* page = activePage();
    if (!page || page->PaintView->LayersCount() < 2) return;
    page->FinishPress();
    TImageEnVect* view = page->PaintView;
    const int remembered = view->LayersCurrent();
    const bool decomposition = page->DecompositionForm != nullptr;
    const std::vector<int> picked = pickedLayers(page);
    for (int i = 0; i < view->LayersCount(); ++i) {
        const bool chosen = decomposition ? i != 0 : std::find(picked.begin(), picked.end(), i) != picked.end();
        if (!chosen) continue;
        // On a decomposition page only the container moves from layer to layer; the view's current
        // layer stays where it is.
        if (!decomposition) view->SetLayersCurrent(i);
        page->SetContainer(i);
        // A layer whose last change was a layer command keeps it: that step belongs to the
        // page's Undo, which takes the whole command back.
        if (page->CurrentContainer && !page->NewestStepIsPartOfLayerCommand(page->CurrentContainer)) {
            page->CurrentContainer->Undo();
            // The container is stepped back directly, so its change callback is called by hand; it
            // may be unset.
            if (page->CurrentContainer->OnImageModified) page->CurrentContainer->OnImageModified(nullptr);
        }
    }
    // Both are put back, so the painter goes on working on the layer that was current before the
    // command.
    view->SetLayersCurrent(remembered);
    page->SetContainer(remembered);
    layersChanged();
}

void TDelegateTool::rtnHelp(QObject*) {
    if (!qilDialog) return;
    // This text is fixed and meant as markup, so unlike the file names and error texts elsewhere
    // it is not escaped.
    qilDialog->DisplayInfo(
        QStringLiteral("About && Help"),
        QStringLiteral("<b>Quillmoor</b> — a painting and image-editing program.<br>"
                       "<b>Help:</b> <a href=\"file:README.md\">README</a><br>"
                       "<b>Video:</b> none yet<br>"
                       "<b>Mail:</b> none yet<br>"
                       "<b>Donation:</b> none yet"
                       "<br><br><b>Update:</b> <a href=\"update\">Check for updates</a> "));
}
