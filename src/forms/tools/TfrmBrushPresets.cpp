// The brush panel's texture browser, the pictures of a slot taken by drops and cleared by
// the views' popup, and the brush preset commands.
#include "TfrmBrush.h"
#include "TBrushPresetFiles.h"
#include "TDropFilter.h"
#include "TfrmBrowse.h"
#include "TfrmBrushContainer.h"
#include "TfrmLoadSaveXML.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlPalette.h"
#include "dialogs/TfrmDialogData.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/structCommonBlock.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnView.h"
#include "vcl/TSafeFile.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <algorithm>

namespace {

// Drags and drops on the viewport of one of the three picture views.
TDropFilter* mapViewDrops(TfrmBrush* panel, TImageEnView* view) {
    // Both callbacks carry the panel and the view they were made for, so a view needs its own
    // filter. ievDragOver answers whether a drag may land and changes nothing; ievDragDrop does
    // the work and reports whether the picture was taken.
    return new TDropFilter(
        view, [panel, view](const QMimeData* m) { return panel->ievDragOver(view, m); },
        [panel, view](const QMimeData* m) { return panel->ievDragDrop(view, m); });
}

}  // namespace

// The picture views and the four preset buttons are used here without a null check, so they must
// exist before this runs. qlPalette alone may be missing.
void TfrmBrush::connectPresetsAndMaps() {
    // The dialog runs through a function member, so a caller can put another one in its place.
    // qlPaletteDblClick goes on to save only when it returns 1.
    RunPaletteDialog = [](TfrmDialogData& dialog) { return dialog.exec(); };
    if (qlPalette) qlPalette->OnDblClick = [this](QObject* s) { qlPaletteDblClick(s); };
    // The browser sits at the left of the panel's contents, hidden until it is opened.
    QWidget* body = widget();
    // The host becomes the panel's new contents. The old contents are moved into its row first, so
    // they already belong to the host when setWidget is called.
    auto* outer = new QWidget(this);
    outer->setObjectName(QStringLiteral("panBrowseHost"));
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    Browse = new TfrmBrowse(this);
    Browse->SetStyle(1);
    if (DataKeeper && DataKeeper->CommonBlock) Browse->SetInitialDirectory(DataKeeper->CommonBlock->TexturesDir);
    Browse->hide();
    row->addWidget(Browse);
    // The stretch of 1 gives the old contents the width left over; the browser's own width is
    // fixed in SetBrowseVisibility.
    row->addWidget(body, 1);
    setWidget(outer);

    popIev = new QMenu(this);
    popIev->setObjectName(QStringLiteral("popIev"));
    itemIevOpenClose = popIev->addAction(QStringLiteral("Open/Close"));
    itemIevOpenClose->setObjectName(QStringLiteral("itemIevOpenClose"));
    // itemIevClick tells the commands apart by this property, not by their text: 0 opens or closes
    // the browser, another value clears the picture.
    itemIevOpenClose->setProperty("GroupIndex", 0);
    popIev->addSeparator();
    itemIevClear = popIev->addAction(QStringLiteral("Clear"));
    itemIevClear->setObjectName(QStringLiteral("itemIevClear"));
    itemIevClear->setProperty("GroupIndex", 1);
    connect(popIev, &QMenu::triggered, this, [this](QAction* a) { itemIevClick(a); });

    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) {
        // Drops are accepted and filtered on the viewport, because in a scrolling view that child
        // widget receives the mouse and drag events, not the view itself.
        v->viewport()->setAcceptDrops(true);
        v->viewport()->installEventFilter(mapViewDrops(this, v));
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& at) {
            PopupView = v;
            popIev->popup(v->viewport()->mapToGlobal(at));
        });
    }
    // The two texture views share one handler, which browses textures (style 1); the tile view has
    // its own, which browses tiles (style 2).
    ievColorTexture->OnDblClick = [this](TImageEnView* v) { ievColorTextureDblClick(v); };
    ievPolyTexture->OnDblClick = [this](TImageEnView* v) { ievColorTextureDblClick(v); };
    ievColorTile->OnDblClick = [this](TImageEnView* v) { ievColorTileDblClick(v); };

    // The preset commands ask for a name through this function, so the chooser can be replaced
    // without touching them.
    ChoosePreset = [this](const QString& caption, const QString& ext, bool save, QString* name, QString* description) {
        return runChooser(caption, ext, save, name, description);
    };
    btnSaveSingle->OnClick = [this](QObject*) { btnSaveSingleClick(); };
    btnLoadSingle->OnClick = [this](QObject*) { btnLoadSingleClick(); };
    btnSaveSet->OnClick = [this](QObject*) { btnSaveSetClick(); };
    btnLoadSet->OnClick = [this](QObject*) { btnLoadSetClick(); };
}

// ---- the browser

void TfrmBrush::SetBrowseVisibility() {
    if (!Browse) return;
    // Repainting is held back until the browser and the panel width have both changed, so the
    // half-done layout is not drawn. A return added between here and the end would leave the panel
    // frozen.
    setUpdatesEnabled(false);
    // The panel keeps its own width beside the browser (308 unless the painter or the
    // layout made it wider) and goes back to it when the browser closes.
    if (Browse->isVisible()) {
        Browse->hide();
        // With a closed width of 308, a panel that was 400 wide and a browser of 250, opening gave
        // 650. Closing gives max(308, 400) = 400 and a change of 400 - 650 = -250.
        const int back = std::max(ClosedWidth, WidthBeforeBrowse);
        setPanelWidth(back, back - width());
    } else {
        // The width is noted before the browser is shown, as it is what closing returns to. A
        // panel narrower than ClosedWidth is counted as ClosedWidth.
        WidthBeforeBrowse = std::max(ClosedWidth, width());
        Browse->setFixedWidth(Browse->BrowseWidth);
        Browse->show();
        setPanelWidth(WidthBeforeBrowse + Browse->BrowseWidth, Browse->BrowseWidth);
    }
    setUpdatesEnabled(true);
}

// A double click toggles the browser when it already lists textures. If it is open on tiles, it
// switches to textures and stays open; if it is closed, it opens on textures.
void TfrmBrush::ievColorTextureDblClick(QObject*) {
    if (!Browse) return;
    if (Browse->Style != 1) {
        Browse->SetStyle(1);
        if (DataKeeper && DataKeeper->CommonBlock) Browse->SetInitialDirectory(DataKeeper->CommonBlock->TexturesDir);
        // The browser was open in the other style, so toggling now would close it just after the
        // switch.
        if (Browse->isVisible()) return;
    }
    SetBrowseVisibility();
}

// Mirrors ievColorTextureDblClick for tiles: style 2 and TilesDir. The folder is set only when the
// style changes, so reopening in the same style does not send the browser back to its starting
// folder.
void TfrmBrush::ievColorTileDblClick(QObject*) {
    if (!Browse) return;
    if (Browse->Style != 2) {
        Browse->SetStyle(2);
        if (DataKeeper && DataKeeper->CommonBlock) Browse->SetInitialDirectory(DataKeeper->CommonBlock->TilesDir);
        if (Browse->isVisible()) return;
    }
    SetBrowseVisibility();
}

// ---- drops and the popup

bool TfrmBrush::ievDragOver(TImageEnView* view, const QMimeData* data) const {
    // Only the kind of picture matters while hovering, so the file and folder are not asked for.
    // The poly texture view takes textures alone; the colour texture and tile views take textures
    // and tiles alike.
    int style = 0;
    if (!TfrmBrowse::ReadDrag(data, &style, nullptr, nullptr)) return false;
    if (view == ievPolyTexture) return style == 1;
    if (view == ievColorTexture || view == ievColorTile) return style == 1 || style == 2;
    return false;
}

// Replaces one picture of the current slot in a fixed order: read the new one, detach the view,
// select the engine's brush, free the old one, then store, show and hand over the new one. The
// slot owns the new image from then on.
bool TfrmBrush::ievDragDrop(TImageEnView* view, const QMimeData* data) {
    // Nothing to give a picture to before the first slot is loaded.
    if (!CurrentSlot || !CurrentSlot->BrushCommon || !ParamsLoaded) return false;
    int style = 0;
    QString file, folder;
    if (!TfrmBrowse::ReadDrag(data, &style, &file, &folder)) return false;
    const bool tile = view == ievColorTile;
    // The new picture is read first: one that cannot be read leaves the slot, its file
    // name and the engine's picture as they were.
    TIEBitmap* image = tile ? loadTile(file, nullptr) : loadTexture(file, nullptr);
    // A failed read ends here, before the view, the slot or the engine has been touched.
    if (!image) {
        if (ShowMessage) ShowMessage(QStringLiteral("The picture \"%1\" could not be read.").arg(file));
        return false;
    }
    // These two pointers name the image and file fields for the view, so the replacement below is
    // written once for the three kinds. They must be chosen by the same view, or a file name would
    // end up beside the wrong picture.
    TIEBitmap** slotImage = view == ievColorTexture ? &CurrentSlot->TextureImage
                            : tile                  ? &CurrentSlot->TileImage
                                                    : &CurrentSlot->PolyTextureImage;
    QString* slotFile = view == ievColorTexture ? &CurrentSlot->TextureFile
                        : tile                  ? &CurrentSlot->TileFile
                                                : &CurrentSlot->PolyTextureFile;
    showImage(view, nullptr);   // the view lets go of the picture about to be freed
    // The kreSet calls further down take no slot number; they act on the selected brush, so this
    // selection must come before them.
    kreSelectBrush(CurrentSlot->EngineSlot, nullptr);
    delete *slotImage;
    *slotImage = image;
    *slotFile = file;
    showImage(view, image);
    if (DataKeeper && DataKeeper->CommonBlock) {
        // A folder is remembered only when the picture's kind suits the view. A tile dropped on a
        // texture view changes neither folder, so the browser's starting folders do not get mixed.
        if (!tile && style == 1) DataKeeper->CommonBlock->TexturesDir = folder;
        if (tile && style == 2) DataKeeper->CommonBlock->TilesDir = folder;
    }
    // The engine is given the address of the last row, ScanLine(63) for a picture 64 rows high. It
    // points into the slot's own image, which is why the clearing code takes a picture out of the
    // engine before freeing it.
    std::uint8_t* pixels = image->ScanLine(image->Height() - 1);
    if (view == ievColorTexture) kreSetTexture(pixels, image->Width(), image->Height(), 4);
    else if (tile) kreSetBackgroundTile(pixels, image->Width(), image->Height(), 4);
    else kreSetPolyTexture(pixels, image->Width(), image->Height(), 4);
    return true;
}

// Acts on the view whose popup was opened last, since the menu's signal carries only the action. A
// PopupView that is null or not one of the three picture views ends the command.
void TfrmBrush::itemIevClick(QAction* item) {
    if (!ParamsLoaded || !item || !CurrentSlot) return;
    TImageEnView* view = PopupView;
    if (view != ievColorTexture && view != ievColorTile && view != ievPolyTexture) return;
    if (item->property("GroupIndex").toInt() == 0) {
        if (view == ievColorTile) ievColorTileDblClick(view);
        else ievColorTextureDblClick(view);
        return;
    }
    // Image and file are picked as in ievDragDrop, so clearing empties the same pair of fields
    // that a drop fills.
    TIEBitmap** slotImage = view == ievColorTexture ? &CurrentSlot->TextureImage
                            : view == ievColorTile  ? &CurrentSlot->TileImage
                                                    : &CurrentSlot->PolyTextureImage;
    QString* slotFile = view == ievColorTexture ? &CurrentSlot->TextureFile
                        : view == ievColorTile  ? &CurrentSlot->TileFile
                                                : &CurrentSlot->PolyTextureFile;
    showImage(view, nullptr);
    // Without an image in the slot there is nothing to take out of the engine or to free.
    if (!*slotImage) return;
    // Out of the engine before the picture is freed.
    kreSelectBrush(CurrentSlot->EngineSlot, nullptr);
    if (view == ievColorTexture) kreDeleteTexture();
    else if (view == ievColorTile) kreDeleteBackgroundTile();
    else kreDeletePolyTexture();
    delete *slotImage;
    *slotImage = nullptr;
    // The name goes with the image, so that the slot does not go on naming a picture it no longer
    // holds.
    slotFile->clear();
}

// ---- presets

namespace {
// A preset that names no picture of a kind leaves the slot without one: the picture the slot
// had before goes, out of the engine first.
void dropUnnamedPictures(BrushDataStruct* slot) {
    // Call this after ApplyTo, as the file names tested here must be those of the preset while the
    // images are still the old ones. The views must already have let go of the images, since some
    // may be freed here.
    kreSelectBrush(slot->EngineSlot, nullptr);
    // A name made only of spaces counts as none. The engine is asked to delete a texture only if
    // the slot holds an image, and a picture whose name is given is left for loadMaps.
    if (slot->TextureFile.trimmed().isEmpty() && slot->TextureImage) {
        kreDeleteTexture();
        delete slot->TextureImage;
        slot->TextureImage = nullptr;
    }
    if (slot->TileFile.trimmed().isEmpty() && slot->TileImage) {
        kreDeleteBackgroundTile();
        delete slot->TileImage;
        slot->TileImage = nullptr;
    }
    if (slot->PolyTextureFile.trimmed().isEmpty() && slot->PolyTextureImage) {
        kreDeletePolyTexture();
        delete slot->PolyTextureImage;
        slot->PolyTextureImage = nullptr;
    }
}
}  // namespace

// The message itself carries no data, so the control, title and text travel in DataKeeper and must
// be set before Emit.
void TfrmBrush::balloon(QWidget* control, const QString& title, const QString& text) {
    if (!DataKeeper) return;
    DataKeeper->HintControl = control;
    DataKeeper->HintTitle = title;
    DataKeeper->HintText = text;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
}

// Returns true with a name and description, or false if the painter cancels or there is nothing to
// load. The outputs are written only on success.
bool TfrmBrush::runChooser(const QString& caption, const QString& ext, bool save, QString* name,
                           QString* description) {
    TfrmLoadSaveXML chooser(this, DataKeeper);
    chooser.setWindowTitle(caption);
    // Saving lets the painter type a new name and description; loading only picks from the list.
    chooser.comboFileName->setEditable(save);
    chooser.edDescription->setReadOnly(!save);
    chooser.LoadFileList(ext);
    if (!save) {
        // With no preset files to load, the chooser is not opened at all and the command ends
        // quietly.
        if (chooser.comboFileName->count() == 0) return false;
        chooser.comboFileName->setCurrentIndex(0);
        // Selecting entry 0 gives no change signal if it is already current, so the handler is
        // called directly to run for the first file.
        chooser.comboFileNamePropertiesChange();
    }
    for (;;) {
        // Runs again after a refused name; it ends on a cancel, on an accepted name, or after the
        // first choice when loading.
        chooser.exec();
        if (chooser.Result != 1) return false;
        if (!save) {
            *name = chooser.comboFileName->currentText().trimmed();
            *description = chooser.edDescription->text();
            return true;
        }
        QString error;
        // LoadFileList takes the extension bare, as in "brs", while the check takes it with its
        // dot, ".brs". An empty result means the name was refused, with the reason in error.
        const QString checked =
            TBrushPresetFiles::CheckTypedName(chooser.comboFileName->currentText(), QLatin1Char('.') + ext, &error);
        if (!checked.isEmpty()) {
            *name = checked;
            *description = chooser.edDescription->text();
            return true;
        }
        // Refused names keep the chooser open with what was typed.
        QMessageBox::warning(&chooser, caption, error);
    }
}

// Reads the stamp or pump file through the container, which must first be pointed at this slot.
// Other brush types, and slots that name no file, leave the container alone.
void TfrmBrush::loadStamps(BrushDataStruct* slot) {
    if (!slot || !BrushContainer) return;
    const bool stamp = slot->BrushType == kbtStamp && !slot->StampFile.isEmpty();
    const bool pump = slot->BrushType == kbtPump && !slot->PumpFile.isEmpty();
    if (!stamp && !pump) return;
    // The container works on its own slot; it gets the one being loaded, with its stamp.
    BrushContainer->StampBitmap = slot->StampImage;
    // The file names are set before SetBrush, as is the stamp image, so the container does not
    // take up the new slot with the former slot's pictures.
    BrushContainer->StampFile = slot->StampFile;
    BrushContainer->PumpFile = slot->PumpFile;
    BrushContainer->SetBrush(slot->EngineSlot);
    if (stamp) {
        if (BrushContainer->ReadStamp(slot->StampFile)) {
            // The old image is freed only if the container came back with a different one; without
            // the test, the bitmap about to be stored could be the one just deleted. When the read
            // fails, the slot keeps its old stamp.
            if (slot->StampImage != BrushContainer->StampBitmap) delete slot->StampImage;
            slot->StampImage = BrushContainer->StampBitmap;
        } else if (ShowMessage) {
            ShowMessage(QStringLiteral("The stamp \"%1\" could not be read.").arg(slot->StampFile));
        }
    } else if (!BrushContainer->ReadPump(slot->PumpFile) && ShowMessage) {
        ShowMessage(QStringLiteral("The pump brush \"%1\" could not be read.").arg(slot->PumpFile));
    }
}

void TfrmBrush::btnSaveSingleClick() {
    if (!CurrentSlot || !CurrentSlot->BrushCommon || !DataKeeper || !DataKeeper->CommonBlock) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Save single brush"), QStringLiteral("brs"), true, &name,
                                       &description))
        return;
    // Saved into the user's own folder, made on first use.
    const QString folder = DataKeeper->CommonBlock->UserDefSaveFolder();
    // The parts are joined without a separator, so the folder must end with one and the name must
    // come without its extension.
    const QString path = folder + name + QStringLiteral(".brs");
    // What the controls show is in the records already; the set writes what they hold.
    QString error;
    // If the folder cannot be made, the write is not tried, and error holds the reason of
    // whichever step failed.
    if (!TSafeFile::MakeFolder(folder, &error) ||
        !TBrushPresetFiles::WriteSingle(path, description.trimmed(), CurrentSlot, &error)) {
        balloon(btnSaveSingle, QStringLiteral("Error"), error);
        return;
    }
    balloon(btnSaveSingle, QStringLiteral("Done"), QStringLiteral("Single brush saved."));
}

// The preset is read into a record first and reaches the slot only after the read has succeeded,
// so an unreadable file leaves the brush as it was.
void TfrmBrush::btnLoadSingleClick() {
    if (!CurrentSlot || !DataKeeper || !DataKeeper->CommonBlock) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Load single brush"), QStringLiteral("brs"), false, &name,
                                       &description))
        return;
    // Loading looks the file up through UserDefFile, whereas saving builds its path from
    // UserDefSaveFolder.
    const QString path = DataKeeper->CommonBlock->UserDefFile(name + QStringLiteral(".brs"));
    TBrushPresetFiles::Record record;
    QString error;
    if (!TBrushPresetFiles::ReadSingle(path, CurrentSlot->EngineSlot, CurrentSlot->EngineSlot,
                                       *DataKeeper->CommonBlock, record, nullptr, &error)) {
        balloon(btnLoadSingle, QStringLiteral("Error"), error);
        return;
    }
    // The views let go of the pictures that may be freed.
    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) showImage(v, nullptr);
    // The order matters: the record brings the new file names and brush type, dropUnnamedPictures
    // compares those names with the old images, and the list index and tip picture are derived
    // from the new type.
    record.ApplyTo(CurrentSlot);
    dropUnnamedPictures(CurrentSlot);
    CurrentSlot->ListIndex = getBrushIndex(CurrentSlot->BrushType);
    // This is a pointer into TipPictures, not a copy, so the entries must stay in place while a
    // slot refers to them.
    CurrentSlot->Picture = &TipPictures[CurrentSlot->ListIndex];
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, CurrentSlot);
    loadStamps(CurrentSlot);
    GetBrushParameters(CurrentSlot);
    loadMaps(CurrentSlot);
    // Notes do not stop the load; they are gathered into one message, a line each.
    if (!record.Notes.isEmpty() && ShowMessage) ShowMessage(record.Notes.join(QLatin1Char('\n')));
    balloon(btnLoadSingle, QStringLiteral("Done"), QStringLiteral("Single brush loaded."));
}

// Writes the slots held by DataKeeper, so unlike the single save it needs no current slot.
void TfrmBrush::btnSaveSetClick() {
    if (!DataKeeper || !DataKeeper->CommonBlock) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Save brush set"), QStringLiteral("bss"), true, &name,
                                       &description))
        return;
    const QString folder = DataKeeper->CommonBlock->UserDefSaveFolder();
    const QString path = folder + name + QStringLiteral(".bss");
    QString error;
    if (!TSafeFile::MakeFolder(folder, &error) ||
        !TBrushPresetFiles::WriteSet(path, description, DataKeeper->BrushSlots, &error)) {
        balloon(btnSaveSet, QStringLiteral("Error"), error);
        return;
    }
    balloon(btnSaveSet, QStringLiteral("Done"), QStringLiteral("Complete brush set saved."));
}

void TfrmBrush::btnLoadSetClick() {
    if (!DataKeeper || !DataKeeper->CommonBlock) return;
    // The loading loop uses the slots without a null check, so one missing slot stops the command
    // before anything is asked or changed.
    for (BrushDataStruct* s : DataKeeper->BrushSlots)
        if (!s) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Load brush set"), QStringLiteral("bss"), false, &name,
                                       &description))
        return;
    const QString path = DataKeeper->CommonBlock->UserDefFile(name + QStringLiteral(".bss"));
    // The whole set is read into these records before the first slot is touched, so a file that
    // fails partway cannot leave a mixture of old and new brushes.
    auto records = std::make_unique<TBrushPresetFiles::Record[]>(TBrushPresetFiles::SlotCount);
    QString error, stored;
    const int current = CurrentSlot ? CurrentSlot->EngineSlot : 0;
    if (!TBrushPresetFiles::ReadSet(path, current, *DataKeeper->CommonBlock, records.get(), &stored, &error)) {
        balloon(btnLoadSet, QStringLiteral("Error"), error);
        return;
    }
    labBrushSetName->setText(description);
    QStringList notes;
    // ievDragDrop and itemIevClick refuse to work while this is false, which keeps them off slots
    // that are being replaced.
    ParamsLoaded = false;
    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) showImage(v, nullptr);
    // Every slot gets its records, stamp or pump, envelopes, palette and pictures, in the
    // slot and in the engine.
    for (int i = 0; i < TBrushPresetFiles::SlotCount; ++i) {
        BrushDataStruct* slot = DataKeeper->BrushSlots[i];
        records[i].ApplyTo(slot);
        dropUnnamedPictures(slot);
        slot->ListIndex = getBrushIndex(slot->BrushType);
        slot->Picture = &TipPictures[slot->ListIndex];
        // The engine calls that follow name no slot, so this slot's brush must be selected before
        // its palette is handed over.
        kreSelectBrush(slot->EngineSlot, nullptr);
        handEnvelopes(slot);
        // User palettes begin at item 2 of the numbering loadPalette uses, so a match at k = 3
        // gives item 5. A path that matches none leaves item 0. The search does not stop at a
        // match, so the last of several equal paths counts.
        int paletteItem = 0;
        if (!slot->PalettePath.isEmpty() && DataKeeper->UserPalettes)
            for (int k = 0; k < DataKeeper->UserPalettes->Count(); ++k)
                if (DataKeeper->UserPalettes->Text(k) == slot->PalettePath) paletteItem = k + 2;
        loadPalette(paletteItem, slot);
        kreSetPalette255C(slot->Palette);
        loadStamps(slot);
        CurrentSlot = slot;   // loadMaps shows the pictures of the current slot only
        loadMaps(slot);
        // Slots are counted from 0 but named from 1 in messages, so a note for i = 0 reads "Brush
        // 1: ...".
        for (const QString& n : records[i].Notes) notes << QStringLiteral("Brush %1: %2").arg(i + 1).arg(n);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, slot);
    }
    // The panel shows slot 1, and slot 1 is the one pressed, so that the next stroke's
    // store goes into the slot shown.
    CurrentSlot = DataKeeper->BrushSlots[0];
    // The loop ended with the last slot announced, so slot 1 is announced once more to make it the
    // latest.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, CurrentSlot);
    // The message carries the address of a local variable, so a receiver has to read the number
    // before Emit returns and must not keep the pointer.
    int first = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT, &first);
    GetBrushParameters(CurrentSlot);
    if (!notes.isEmpty() && ShowMessage) ShowMessage(notes.join(QLatin1Char('\n')));
    balloon(btnLoadSet, QStringLiteral("Done"), QStringLiteral("Complete brush set loaded."));
}

void TfrmBrush::qlPaletteDblClick(QObject*) {
    if (!CurrentSlot || !DataKeeper || !DataKeeper->CommonBlock) return;
    QWidget* colours = findChild<QWidget*>(QStringLiteral("panColors"));
    // The point is the panel's left edge at the lower end of the colour group, or at the panel's
    // top if that group is not found. With the edge at x = 1500 and a panel 308 wide, the dialog
    // is asked to open at 1500 - 308 - 10 = 1182.
    const QPoint at = mapToGlobal(QPoint(0, colours ? colours->geometry().bottom() : 0));
    TfrmDialogData dialog(this, at.x() - width() - 10, at.y() - 150);
    dialog.resize(dialog.width(), 800);
    dialog.Mode = 1000;
    dialog.Palette = CurrentSlot->Palette;
    QStringList descriptions;
    if (DataKeeper->UserPalettes)
        for (int k = 0; k < DataKeeper->UserPalettes->Count(); ++k) {
            // The list shows bare names: "Warm.QLP" appears as "Warm", whatever the case of the
            // extension.
            dialog.comboPaletteName->addItem(QFileInfo(DataKeeper->UserPalettes->Text(k)).fileName().remove(
                QStringLiteral(".qlp"), Qt::CaseInsensitive));
            // A palette without data still adds an empty description, so that entry k of the list
            // and description k stay in step.
            const xmlUserDefData* d = DataKeeper->UserPalettes->Item(k);
            descriptions << (d ? d->Description : QString());
        }
    // Adding to an empty combo box selects its first entry, so the selection is cleared to start
    // with no palette chosen.
    dialog.comboPaletteName->setCurrentIndex(-1);
    // The dialog gets a pointer to this local list, which therefore has to live until the dialog
    // has finished running.
    dialog.Descriptions = &descriptions;
    // Saved into the user's own folder; the shipped palettes stay as they are.
    const QString folder = DataKeeper->CommonBlock->UserDefSaveFolder();
    dialog.Folder = folder;
    dialog.Extension = QStringLiteral(".qlp");
    if (!RunPaletteDialog || RunPaletteDialog(dialog) != 1) return;
    const QString path = folder + dialog.TypedPaletteName() + QStringLiteral(".qlp");
    // The dialog writes its own entries; the slot's palette and the engine stay as they were.
    QString error;
    // One string carries both outcomes: MakeFolder fills it on failure, otherwise it takes the
    // result of SavePaletteFile, where empty means saved.
    if (TSafeFile::MakeFolder(folder, &error)) error = dialog.SavePaletteFile(path);
    if (!error.isEmpty()) {
        balloon(qlPalette, QStringLiteral("Error"), error);
        return;
    }
    // The position is noted before the list is rebuilt, because the rebuild may change the
    // selection.
    const int kept = comboColorPalette->currentIndex();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_RELOAD_USER_PALETTES, nullptr);
    loadExternalPaletteList();
    // The rebuilt list may be shorter, so the old position is used only if it still exists.
    // Signals are blocked because this merely restores the display and must not count as the
    // painter choosing a palette.
    if (kept >= 0 && kept < comboColorPalette->count()) {
        const QSignalBlocker block(comboColorPalette);
        comboColorPalette->setCurrentIndex(kept);
    }
}
