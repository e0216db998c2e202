// The marker through the real main window: "Marker" (F9) gives the page the marker action
// and its form, a stroke marks without touching the image, the form's commands reach the
// pages' marker actions, drags move the marked piece, and other pages keep their undo.
#include "actions/TActionMarker.h"
#include "actions/TActionShapeHand.h"
#include "actions/TAssistorMarker.h"
#include "app/TDelegateLEB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "forms/actions/TFormActionMarker.h"
#include "forms/actions/TFormLayout.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Polls the condition while running Qt events and the calls that worker threads have queued for
// the main thread; a plain sleep would hold up the very work being waited for. The condition is
// asked once more at the end, so it must be free of side effects, and a timeout returns false
// rather than failing the test.
bool waitUntil(const std::function<bool()>& pred, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        TThread::CheckSynchronize();
    }
    return pred();
}

// Runs the real main window on a settings folder of its own. The folder is declared before the
// window, so it is destroyed after it and still exists while the window shuts down.
struct Program {
    QTemporaryDir dir;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmPaint* page = nullptr;

    explicit Program(int width = 200, int height = 150) {
        QDir(dir.path()).mkpath(QStringLiteral("userdef_xml"));
        QFile cfg(dir.path() + QStringLiteral("/Quillmoor.cfg"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
                  "<CenterImage>0</CenterImage><CloseImageWW>-1</CloseImageWW></Body>");
        // The file is closed before the window is created, so the whole text is on disk when the
        // window is given this folder.
        cfg.close();
        w = std::make_unique<TfrmQuillmoor>(nullptr, dir.path() + QLatin1Char('/'));
        new TfrmDialog(w.get());
        w->dataKeeper->CommonBlock->LuaExtensionsDir = QStringLiteral(QUILLMOOR_DATA_DIR "/lua/extensions/");
        w->resize(1200, 800);
        w->show();
        QApplication::setActiveWindow(w.get());
        // Key and mouse events below are sent to real widgets, so the window has to be active and
        // on screen first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        page = addPage(width, height);
        // These are set outright so that each test starts from the same state; the stroke test
        // later checks that marking has left both flags on.
        kreGetDrawParams()->DrawMode = 0;
        w->dataKeeper->RenderParams->RecordUndo = true;
        w->dataKeeper->RenderParams->CommitAfterApply = true;
        // F9 comes after the page exists, so the marker mode is chosen with a page to work on.
        QTest::keyClick(w.get(), Qt::Key_F9);
        QApplication::processEvents();
    }

    // Adds a page and announces it on the bus. Zoom 100 and a view origin of 0, 0 show the image
    // unscaled from its corner, so coordinates in the tests stay inside the viewport.
    TfrmPaint* addPage(int width, int height) {
        TfrmPaint* p = w->paintBook->AddImage(width, height, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, p);
        QApplication::processEvents();
        p->PaintView->SetZoom(100);
        p->PaintView->SetViewXY(0, 0);
        // A ramp, so that moved pixels show.
        TIEBitmap& b = *p->CurrentContainer->Bitmap;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, TColor(RGB(x, y, 90)));
        // The ramp was written straight into the bitmap, past the engine. The select must come
        // before the sync, as the sync takes no argument and works on the selected surface.
        kreSelectSurfaceById(p->CurrentContainer->SurfaceId);
        kreSyncBackSurface();
        QApplication::processEvents();
        return p;
    }

    // Gives null when another tool's form is open, so tests assert on it after changing tools.
    TFormActionMarker* form() const { return dynamic_cast<TFormActionMarker*>(w->delegateLEB->CurrentForm); }
    // Asks the page each time instead of keeping a pointer, as a crop, a layer switch or another
    // tool can change the page's current action.
    TActionMarker* marker(TfrmPaint* pg = nullptr) const {
        return dynamic_cast<TActionMarker*>((pg ? pg : page)->CurrentAction);
    }
    TImageContainer* layer(TfrmPaint* pg = nullptr) const { return (pg ? pg : page)->CurrentContainer; }
    QWidget* viewport(TfrmPaint* pg = nullptr) const { return (pg ? pg : page)->PaintView->viewport(); }
    // Tests speak in image pixels; this turns them into viewport positions.
    QPoint at(int x, int y, TfrmPaint* pg = nullptr) const {
        TfrmPaint* p = pg ? pg : page;
        return QPoint(p->PaintView->XBmp2Scr(x), p->PaintView->YBmp2Scr(y));
    }
    void press(int x, int y, TfrmPaint* pg = nullptr) {
        QTest::mousePress(viewport(pg), Qt::LeftButton, {}, at(x, y, pg));
    }
    void move(int x, int y, TfrmPaint* pg = nullptr) {
        const QPoint p = at(x, y, pg);
        // Shaped like a drag: no button caused the event, but the left one is held. sendEvent
        // delivers it directly, so the handler has run when this returns.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport(pg)->mapToGlobal(QPointF(p)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(pg), &e);
    }
    void release(int x, int y, TfrmPaint* pg = nullptr) {
        QTest::mouseRelease(viewport(pg), Qt::LeftButton, {}, at(x, y, pg));
        QApplication::processEvents();
    }
    TActionShapeHand* hand(TfrmPaint* pg = nullptr) const {
        TfrmPaint* p = pg ? pg : page;
        // Null when the page has no action, or when its sub-action is not the free-hand one;
        // stroke then sends its moves without waiting.
        return p->CurrentAction ? dynamic_cast<TActionShapeHand*>(p->CurrentAction->GetSubAction()) : nullptr;
    }
    // A free-hand drag, each move handed to the engine before the next; `between` runs
    // after the first move.
    void stroke(const std::vector<QPoint>& path, TfrmPaint* pg = nullptr, const std::function<void()>& between = {}) {
        // The path needs at least one point. A single point makes a plain press and release.
        press(path.front().x(), path.front().y(), pg);
        for (std::size_t i = 1; i < path.size(); ++i) {
            // Looked up again for each move, since the first one comes only with the press and the
            // callback may change it.
            TActionShapeHand* h = hand(pg);
            // The count is taken before the move is sent; read afterwards, it could already
            // include the move, and the wait would run to its timeout.
            const int before = h ? h->HandedMoves() : 0;
            move(path[i].x(), path[i].y(), pg);
            // A move is done when the count has risen and nothing is pending. The result is
            // ignored, so after a timeout the stroke goes on and the test's own checks decide.
            if (h) waitUntil([&] { return h->HandedMoves() > before && !h->HandData.Pending; });
            if (i == 1 && between) between();
        }
        release(path.back().x(), path.back().y(), pg);
    }
    std::vector<std::uint8_t> bytes(TfrmPaint* pg = nullptr) const {
        const TIEBitmap* b = layer(pg)->Bitmap;
        std::vector<std::uint8_t> out;
        // Takes three bytes per pixel and leaves out any padding at the row ends, so two copies
        // differ only when pixels differ.
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    // Points at the live slot, not a copy, so writing through it changes the brush in use.
    TkreBrushCommon* slot(int i) const { return w->dataKeeper->BrushSlots[i]->BrushCommon; }
    void selectMode(int mode) {
        form()->listBoxModes->SetItemIndex(mode);
        // Calls the form's handler directly, so the mode change does not depend on the list
        // reporting an index set from code.
        form()->listBoxModesItemSelected(mode);
    }
};

int markedCount(TAssistorMarker* a) {
    const TIEBitmap* m = a ? a->MarkerAlpha() : nullptr;
    // Returns -1 for a missing action or mask, which keeps that apart from an empty marker,
    // counted as 0.
    if (!m) return -1;
    int n = 0;
    for (int y = 0; y < m->Height(); ++y)
        for (int x = 0; x < m->Width(); ++x) n += m->ScanLine(y)[x] != 0;
    return n;
}

} // namespace

TEST(MarkerProgram, F9GivesTheMarkerActionAndFormAndAStrokeMarksWithoutTouchingTheImage) {
    Program p;
    EXPECT_EQ(p.w->dataKeeper->ActionType, 9);
    ASSERT_NE(p.form(), nullptr);
    EXPECT_EQ(p.form()->ActionName(), QStringLiteral("Marker"));
    // A click makes sure the page has its marker action. It also leaves a mark, which is cleared
    // so that the count below belongs to the stroke alone.
    p.press(20, 20);
    p.release(20, 20);
    ASSERT_NE(p.marker(), nullptr);
    p.marker()->MarkerAssistor()->ClearMarker();
    // The slots live in the engine for the whole process: later tests must find them as they were.
    struct SlotsBack {
        TkreBrushCommon* where[2];
        TkreBrushCommon saved[2];
        // Runs on every way out of the test, also when a failed ASSERT returns early. It is
        // declared after the program and so runs before the window is destroyed.
        ~SlotsBack() {
            for (int i = 0; i < 2; ++i) *where[i] = saved[i];
        }
    } slotsBack{{p.slot(0), p.slot(2)}, {*p.slot(0), *p.slot(2)}};
    // The two slots get different scheme numbers, so a value restored into the wrong slot would
    // show.
    p.slot(0)->SchemeIndex = 4;
    p.slot(0)->BumpOn = true;
    p.slot(2)->SchemeIndex = 6;
    // The brush panel shows the pressed slot: it writes its values back at every release.
    int zero = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &zero);
    const auto before = p.bytes();
    const int undo = p.layer()->UndoCount();
    kreSetAction(kreActionColors);
    p.stroke({{40, 40}, {70, 50}, {100, 60}});
    // The mark lives in the marker's own mask: the layer's pixels and undo count must be as
    // before, while the mask has grown.
    EXPECT_EQ(p.bytes(), before);
    EXPECT_EQ(p.layer()->UndoCount(), undo);
    EXPECT_GT(markedCount(p.marker()->MarkerAssistor()), 50);
    EXPECT_EQ(p.slot(0)->SchemeIndex, 4);
    EXPECT_TRUE(p.slot(0)->BumpOn);
    EXPECT_TRUE(p.w->dataKeeper->RenderParams->RecordUndo);
    EXPECT_TRUE(p.w->dataKeeper->RenderParams->CommitAfterApply);

    // "3" mid-stroke presses slot 3: the slot the press changed gets its own values back.
    p.stroke({{40, 100}, {80, 100}, {120, 110}}, nullptr, [&] { QTest::keyClick(p.page->PaintView, Qt::Key_3); });
    EXPECT_EQ(p.slot(0)->SchemeIndex, 4);
    EXPECT_TRUE(p.slot(0)->BumpOn);
    EXPECT_EQ(p.slot(2)->SchemeIndex, 6);
    EXPECT_EQ(p.bytes(), before);
}

TEST(MarkerProgram, MirrorThroughTheFormAndAClonedDragThroughThePage) {
    Program p;
    p.stroke({{40, 40}, {60, 45}, {80, 50}});
    TActionMarker* m = p.marker();
    ASSERT_NE(m, nullptr);
    const auto before = p.bytes();
    // The handler is called directly with the button as its sender, as a click would do.
    p.form()->btnMarkerMirror->OnClick(p.form()->btnMarkerMirror);
    EXPECT_NE(p.bytes(), before);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
    // Puts the ramp back, so the clone below starts from known pixels and its undo count can again
    // be 1.
    p.layer()->Undo();
    EXPECT_EQ(p.bytes(), before);

    // Clone: the piece lands 60 pixels to the right, one undo step.
    p.selectMode(1);
    EXPECT_FALSE(m->PrepareFailed);
    const TRect bound = m->MarkerAssistor()->BoundRect;
    // The ramp gives (60, 45) a red of 60, while (120, 45) has 120. Finding this colour there
    // after the drag proves that the piece moved by exactly 60 pixels.
    const TColor inside = p.layer()->Bitmap->Pixel(60, 45);
    p.press(60, 45);
    p.move(90, 45);
    p.move(120, 45);
    p.release(120, 45);
    EXPECT_EQ(p.layer()->Bitmap->Pixel(120, 45), inside);
    // The marked area stays where it was; only the pixels were copied.
    EXPECT_EQ(m->MarkerAssistor()->BoundRect, bound);
    EXPECT_EQ(p.layer()->UndoCount(), 1);
}

TEST(MarkerProgram, FormCommandsReachThePagesMarkersAndStillAfterTheFormWasClosedAndOpened) {
    Program p;
    TfrmPaint* first = p.page;
    TfrmPaint* second = p.addPage(160, 120);
    // The second round runs with a form that was closed and opened again, while both pages already
    // have marks, so the new form must reach them as the first did.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p.stroke({{30, 30}, {60, 40}}, first);
        p.stroke({{30, 30}, {60, 40}}, second);
        ASSERT_NE(p.marker(first), nullptr);
        ASSERT_NE(p.marker(second), nullptr);
        TAssistorMarker* a1 = p.marker(first)->MarkerAssistor();
        TAssistorMarker* a2 = p.marker(second)->MarkerAssistor();
        p.form()->chkMarkerHide->SetFChecked(true);
        // A style of 0 has no visible flag, so the marker object is hidden. Both pages are
        // checked, since the box acts on every page's marker.
        EXPECT_EQ(first->PaintView->ObjStyle(a1->MarkerHandle), TIEVStyle(0));
        EXPECT_EQ(second->PaintView->ObjStyle(a2->MarkerHandle), TIEVStyle(0));
        p.form()->chkMarkerHide->SetFChecked(false);
        EXPECT_EQ(first->PaintView->ObjStyle(a1->MarkerHandle), TIEVStyle(ievsVisible));
        p.form()->comboMarkerBlend->setCurrentIndex(4);
        EXPECT_EQ(first->PaintView->ObjBlendOperation(a1->MarkerHandle), ielMul);
        EXPECT_EQ(second->PaintView->ObjBlendOperation(a2->MarkerHandle), ielMul);
        // "Clear marker" clears the active page's only.
        EXPECT_GT(markedCount(a1), 0);
        EXPECT_GT(markedCount(a2), 0);
        ASSERT_EQ(p.w->paintBook->ActivePaintForm(), second);
        p.form()->btnMarkerDelete->OnClick(p.form()->btnMarkerDelete);
        EXPECT_EQ(markedCount(a2), 0);
        EXPECT_GT(markedCount(a1), 0);
        // Close the form (Draw) and open it again.
        QTest::keyClick(p.w.get(), Qt::Key_F1);
        QApplication::processEvents();
        QTest::keyClick(p.w.get(), Qt::Key_F9);
        QApplication::processEvents();
        ASSERT_NE(p.form(), nullptr);
    }
}

TEST(MarkerProgram, AMarkerActionOnOnePageLeavesAnotherPagesDrawStrokesUndoable) {
    Program p;
    // Leaves a marker action standing on the first page while the second page is painted in Draw.
    p.stroke({{30, 30}, {60, 40}});
    ASSERT_NE(p.marker(), nullptr);
    TfrmPaint* second = p.addPage(160, 120);
    QTest::keyClick(p.w.get(), Qt::Key_F1);   // Draw on the second page
    QApplication::processEvents();
    const auto before = p.bytes(second);
    p.stroke({{20, 20}, {80, 60}, {120, 90}}, second);
    const auto painted = p.bytes(second);
    EXPECT_NE(painted, before);
    EXPECT_GE(p.layer(second)->UndoCount(), 1);
    // A preview (P held and let go) rolls back only what it showed: the stroke was committed.
    QTest::keyPress(second->PaintView, Qt::Key_P);
    QTest::keyRelease(second->PaintView, Qt::Key_P);
    QApplication::processEvents();
    EXPECT_EQ(p.bytes(second), painted);
    // One undo brings back the ramp, so the whole stroke was recorded as a single step.
    p.layer(second)->Undo();
    EXPECT_EQ(p.bytes(second), before);
}

TEST(MarkerProgram, AMissingExtensionsFolderShowsTheBoxAndLeavesTheLayer) {
    Program p;
    p.stroke({{30, 30}, {60, 40}});
    // An existing but empty folder, set after the program has stored the real one, so the script
    // cannot be found when the command runs.
    QTemporaryDir empty;
    p.w->dataKeeper->CommonBlock->LuaExtensionsDir = empty.path() + QLatin1Char('/');
    QString title, text;
    // Catches the message instead of showing a box, which could otherwise hold up the test waiting
    // for an answer.
    p.marker()->MarkerAssistor()->ShowInfo = [&](const QString& t, const QString& x) { title = t, text = x; };
    const auto before = p.bytes();
    p.selectMode(5);
    p.form()->btnInpaintExecute->OnClick(p.form()->btnInpaintExecute);
    EXPECT_EQ(title, QStringLiteral("Error"));
    // Only the start and the end of the text are fixed; the reason in between is left open.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Lua extension: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" Inpainting not performed."))) << text.toStdString();
    EXPECT_EQ(p.bytes(), before);
    EXPECT_EQ(p.layer()->UndoCount(), 0);
    // Mode 5: presses leave the marker as it is.
    const int marked = markedCount(p.marker()->MarkerAssistor());
    p.stroke({{100, 100}, {140, 120}});
    EXPECT_EQ(markedCount(p.marker()->MarkerAssistor()), marked);
    EXPECT_EQ(p.bytes(), before);
}

TEST(MarkerProgram, CopyToMaskOverMakesTheMaskAndFillsItWithTheMarker) {
    Program p;
    p.stroke({{40, 40}, {90, 60}});
    TAssistorMarker* a = p.marker()->MarkerAssistor();
    ASSERT_GT(markedCount(a), 0);
    // Without a mask beforehand, the one found after the command must have been made by it.
    ASSERT_EQ(p.layer()->MaskImage, nullptr);
    p.form()->btnMarkerToMaskOver->OnClick(p.form()->btnMarkerToMaskOver);
    ASSERT_NE(p.layer()->MaskImage, nullptr);
    const TIEBitmap* mask = p.layer()->MaskImage->Bitmap;
    const TIEBitmap* m = a->MarkerAlpha();
    // Equal widths must be certain first, as the comparison reads that many bytes from each mask
    // row. Both bitmaps hold one byte per pixel.
    ASSERT_EQ(mask->Width(), m->Width());
    for (int y = 0; y < m->Height(); ++y)
        ASSERT_EQ(std::memcmp(mask->ScanLine(y), m->ScanLine(y), std::size_t(m->Width())), 0) << y;
}

TEST(MarkerProgram, ModesShowTheirGroupsAndTheNextFormStartsInMarking) {
    Program p;
    struct Case { int mode; const char* group; };
    const Case cases[] = {{0, "Marker actions"}, {1, "Clone/paste options"}, {2, "Marker actions"},
                          {3, "Marker actions"}, {4, "Clone/paste options"}, {5, "Inpaint options"}};
    for (const Case& c : cases) {
        p.selectMode(c.mode);
        const QStringList groups = p.form()->dxLayoutControl1->AttachedCaptions();
        EXPECT_EQ(groups.size(), 4) << c.mode;
        // The group that depends on the mode is the last of four. value() gives an empty string
        // when the index is out of range, so a missing group fails the check instead of crashing.
        EXPECT_EQ(groups.value(3), QLatin1String(c.group)) << c.mode;
    }
    // The loop has left mode 5 selected. Reopening the form must reset the mode to 0 but keep this
    // clone option, so the checks below tell the two apart.
    p.form()->rgbCloneOptions->SetItemIndex(2);
    p.form()->rgbCloneOptionsPropertiesChange();
    QTest::keyClick(p.w.get(), Qt::Key_F1);
    QApplication::processEvents();
    QTest::keyClick(p.w.get(), Qt::Key_F9);
    QApplication::processEvents();
    EXPECT_EQ(p.w->dataKeeper->MarkerSettings->Mode, 0);
    EXPECT_EQ(p.form()->listBoxModes->ItemIndex(), 0);
    EXPECT_EQ(p.form()->rgbCloneOptions->ItemIndex(), 2);
}

TEST(MarkerProgram, MarkersOnTwoPagesThroughCropALayerSwitchAndClosingBothPages) {
    Program p;
    TfrmPaint* first = p.page;
    p.stroke({{40, 40}, {90, 60}}, first);
    TfrmPaint* second = p.addPage(160, 120);
    p.stroke({{30, 30}, {60, 40}}, second);
    ASSERT_NE(p.marker(first), nullptr);
    ASSERT_NE(p.marker(second), nullptr);

    // Crop on the first page: the layer takes the marked area's size, the marker starts afresh.
    p.press(5, 5, first);
    p.release(5, 5, first);
    // Prepare runs first so that the bounds take in the latest marks. They are copied by value,
    // because the crop starts the marker afresh and the old rectangle would be gone.
    const TRect bound = [&] {
        p.marker(first)->Prepare(false);
        return p.marker(first)->MarkerAssistor()->BoundRect;
    }();
    ASSERT_FALSE(bound.IsEmpty());
    ASSERT_EQ(p.w->paintBook->ActivePaintForm(), first);
    p.form()->btnMarkerCrop->OnClick(p.form()->btnMarkerCrop);
    EXPECT_EQ(p.layer(first)->Width, bound.Width());
    EXPECT_EQ(p.layer(first)->Height, bound.Height());
    ASSERT_NE(p.marker(first), nullptr);
    EXPECT_EQ(markedCount(p.marker(first)->MarkerAssistor()), 0);
    // These points are close to the corner, so they lie inside the much smaller cropped layer.
    p.stroke({{3, 3}, {12, 8}}, first);
    EXPECT_GT(markedCount(p.marker(first)->MarkerAssistor()), 0);

    // A layer switch on the second page and back: a stroke marks again.
    TImageEnVect* v = second->PaintView;
    const int index = v->LayersAdd(ielkImage);
    auto* c = new TImageContainer();
    // The new layer is 80 by 60 on a page of 160 by 120, so the two layers need markers of
    // different sizes.
    c->CreateQuillmoorImage(80, 60, clBlack, false, v);
    v->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
    second->NewLayer(c);
    second->SelectLayer(index, true);
    p.stroke({{10, 10}, {30, 20}}, second);
    ASSERT_NE(p.marker(second), nullptr);
    // The action must now belong to the new layer; one still bound to the background would mark
    // the wrong image.
    EXPECT_EQ(p.marker(second)->Container, c);
    EXPECT_GT(markedCount(p.marker(second)->MarkerAssistor()), 0);
    second->SelectLayer(0, true);
    // These points lie outside the 80 by 60 layer, so marks here need a marker with the
    // background's size again.
    p.stroke({{100, 80}, {130, 100}}, second);
    ASSERT_NE(p.marker(second), nullptr);
    EXPECT_EQ(p.marker(second)->Container, second->BackgroundContainer);
    EXPECT_GT(markedCount(p.marker(second)->MarkerAssistor()), 0);

    while (p.w->paintBook->getPC() > 0) ASSERT_TRUE(p.w->paintBook->ClosePage(0));
    // Lets events still queued from closing the pages run while the window exists.
    QApplication::processEvents();
}

TEST(MarkerProgram, ColoursPickedInTheFormReachTheSettingsAndTheMarker) {
    Program p;
    p.stroke({{40, 40}, {90, 60}});
    TAssistorMarker* a = p.marker()->MarkerAssistor();
    // A TColor holds blue, green and red from the high byte down, so 0x00FF00 is green and
    // 0x0000FF is red.
    p.form()->comboMarkerColor->PickColor(TColor(0x00FF00));
    EXPECT_EQ(p.w->dataKeeper->MarkerSettings->Color, TColor(0x00FF00));
    // The point (5, 5) is far from the stroke: the marker's bitmap carries the colour everywhere,
    // and the mask alone gives the shape.
    EXPECT_EQ(p.page->PaintView->ObjBitmap(a->MarkerHandle)->Pixel(5, 5), TColor(0x00FF00));
    p.form()->comboFillColor->PickColor(TColor(0x0000FF));
    EXPECT_EQ(p.w->dataKeeper->MarkerSettings->FillColor, 0x0000FF);
    // "Clear in" paints the fill colour (red) along the stroke; the ramp's red there is 65.
    p.form()->btnMarkerClearIn->OnClick(p.form()->btnMarkerClearIn);
    // The point (65, 50) is the middle of the stroke. A red above 150 cannot come from the ramp's
    // 65, yet the fill need not be fully opaque to pass.
    EXPECT_GT(GetRValue(p.layer()->Bitmap->Pixel(65, 50)), 150);
    // A point away from the stroke keeps its ramp colour, so the fill stayed inside the marker.
    EXPECT_EQ(p.layer()->Bitmap->Pixel(150, 120), TColor(RGB(150, 120, 90)));
}

// A drawing mode picked in Draw whose shape paints no stroke of its own at the release
// (the texts, the special shapes) leaves the marker marking free hand.
TEST(MarkerProgram, ADrawModeWithoutAStrokeLeavesTheMarkerMarkingFreeHand) {
    Program p;
    struct Case {
        int mode;
        const char* name;
    };
    const Case cases[] = {{14, "Text"}, {15, "Shaped text"}, {16, "Memo text"}, {17, "Curved text"}, {30, "special shape"}};
    const auto before = p.bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes back to Draw first, since the shape is picked there and F9 then has to
        // bring the marker back.
        QTest::keyClick(p.w.get(), Qt::Key_F1);
        QApplication::processEvents();
        ASSERT_NE(p.w->dataKeeper->ActionType, 9);
        bool picked = false;
        for (QMenu* m : {p.w->menuHolder->popShapeClassic, p.w->menuHolder->popSpecial})
            for (QAction* a : m->actions())
                if (!picked && TfrmMenuHolder::TagOf(a) == c.mode && !a->menu()) {
                    a->trigger();
                    picked = true;
                }
        ASSERT_TRUE(picked);
        QApplication::processEvents();
        QTest::keyClick(p.w.get(), Qt::Key_F9);
        QApplication::processEvents();
        ASSERT_EQ(p.w->dataKeeper->ActionType, 9);
        p.press(20, 20);
        p.release(20, 20);
        ASSERT_NE(p.marker(), nullptr);
        // Clears the click and the marks of the case before; with those left over, the count below
        // could pass without any new stroke.
        p.marker()->MarkerAssistor()->ClearMarker();
        p.stroke({{40, 40}, {70, 50}, {100, 60}});
        // The free-hand sub-action must be in place even though the shape picked in Draw has no
        // stroke of its own.
        EXPECT_NE(p.hand(), nullptr);
        EXPECT_GT(markedCount(p.marker()->MarkerAssistor()), 50);
        EXPECT_EQ(p.bytes(), before);
    }
}
