#pragma once
// The real main window with one page, for the dialogs the image-processing panel opens
// through "Show": the page's layer bytes, a picture on it, and a dialog opened and driven.
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmImageProc.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

// Colour rows top to bottom, then alpha rows: the layout of an undo record.
inline std::vector<std::uint8_t> bytesOf(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    if (const TIEBitmap* a = b->AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// A picture on the layer, and a varied alpha where the layer has one.
inline void paintPicture(TImageContainer* c) {
    TIEBitmap* b = c->Bitmap;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) b->SetPixel(x, y, RGB((x * 5) % 256, (y * 3) % 256, (x + y) % 200 + 20));
    if (b->HasAlphaChannel())
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x) b->AlphaChannel()->ScanLine(y)[x] = std::uint8_t(128 + (x % 100));
    kreSelectSurfaceById(c->SurfaceId);
    c->UpdateSurface();
}

struct GlueDialogWindow {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    TfrmImageProc* panel = nullptr;

    explicit GlueDialogWindow(int width = 96, int height = 72, bool transparent = false, bool picture = true) {
        w.show();
        page = w.paintBook->AddImage(width, height, clWhite, transparent);
        panel = qobject_cast<TfrmImageProc*>(w.delegateRIB->ImageProcPanel);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        if (picture) paintPicture(bg());
        w.dataKeeper->RenderParams->RecordUndo = true;
        w.dataKeeper->RenderParams->CommitAfterApply = true;
    }
    TImageContainer* bg() { return page->BackgroundContainer; }
    TImageEnVect* view() { return page->PaintView; }
    // Opens the dialog of `mode` through "Show" and drives it; true when it opened.
    template <class D>
    bool run(int mode, const std::function<void(D*)>& drive) {
        panel->listBoxModes->SetItemIndex(mode);
        panel->listBoxModesItemSelected(mode);
        return driveNextModal<D>([this] { panel->btnGlueShowClick(); }, drive);
    }
};
