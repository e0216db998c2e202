// The brush panel inside the real main window: slots pressed in the status bar, tuned in
// the panel and painted on a page of the paint book.
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "app/TfrmQuillmoor.h"
#include "bus/sigbus.h"
#include "bus/structPaintData.h"
#include "controls/TqlElevatorButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmBrush.h"
#include "forms/tools/TfrmBrushContainer.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Folder {
    QTemporaryDir dir;
    Folder() {
        QDir(dir.path()).mkpath(QStringLiteral("userdef_xml"));
        QFile f(dir.path() + QStringLiteral("/Quillmoor.cfg"));
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
                "<CenterImage>0</CenterImage></Body>");
    }
    QString path() const { return dir.path() + QLatin1Char('/'); }
};

struct Canvas {
    TfrmPaint* page;
    std::vector<std::uint8_t> stroke(int y) {
        TIEBitmap* b = page->CurrentContainer->Bitmap;
        b->Fill(clWhite);
        kreSelectSurfaceById(page->CurrentContainer->SurfaceId);
        kreSyncBackSurface();
        kreDrawLine(30, y, 220, y, 0);
        return std::vector<std::uint8_t>(b->Bits(), b->Bits() + b->RowLen() * b->Height());
    }
};

void release(TfrmQuillmoor&) {
    structPaintData d;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MOUSE_UP_DATA, &d);
}

std::vector<char> bytesOf(const void* p, size_t n) {
    const char* b = static_cast<const char*>(p);
    return std::vector<char>(b, b + n);
}

// How many rows of the page hold red.
int redRows(const std::vector<std::uint8_t>& px, TfrmPaint* page) {
    TIEBitmap* b = page->CurrentContainer->Bitmap;
    int rows = 0;
    for (int y = 0; y < b->Height(); ++y) {
        bool red = false;
        const std::uint8_t* row = px.data() + size_t(b->RowLen()) * size_t(b->Height() - 1 - y);
        for (int x = 0; x < b->Width() && !red; ++x)
            red = row[3 * x + 2] > 150 && row[3 * x + 1] < 100 && row[3 * x] < 100;
        rows += red;
    }
    return rows;
}

int redPixels(const std::vector<std::uint8_t>& px) {
    int n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) n += px[i + 2] > 150 && px[i + 1] < 100 && px[i] < 100;
    return n;
}

}  // namespace

TEST(BrushSlotsInWindow, TunedSlotKeepsItsBrushAcrossSlotChangesAndHeldKeys) {
    Folder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.resize(1200, 800);
    w.show();
    ASSERT_NE(w.brushPanel, nullptr);
    TfrmPaint* page = w.paintBook->AddImage(250, 120, clWhite, false);
    ASSERT_NE(page, nullptr);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    Canvas canvas{page};
    TfrmBrush* panel = w.brushPanel;

    // The engine's records live as long as the process: what earlier tests left in the
    // fourth slot's common record is put back to a plain brush first.
    {
        TkreBrushCommon* c = w.brushSlots[3]->BrushCommon;
        c->Capacity = 100;
        c->ColorVary = c->SizeVary = c->CapVary = 0;
        c->Step = 1;
        c->ChalkOn = c->InvertOn = c->BlurOn = c->MedianOn = c->BumpOn = false;
        c->EnvelopeSizeOn = c->EnvelopeCapacityOn = c->JitterOn = false;
        c->ScratchStyle = 0;
        c->SchemeIndex = 0;
    }
    // The fourth slot: Hair, pen size 60, red.
    QTest::mouseClick(w.brushSlotButtons[3], Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(w.PressedBrushSlotIndex(), 3);
    EXPECT_EQ(panel->CurrentSlot, w.brushSlots[3]);
    panel->imageListBoxBrushes->setCurrentRow(4);
    // Hairs as the panel starts them, whatever earlier runs left in the engine's record.
    TfrmBrushContainer* box = panel->BrushContainer;
    const std::pair<TqlSpinSlider*, int> hairControls[] = {
        {box->editHairDensity, 20}, {box->editHairThickness, 1}, {box->editHairIntVary, 0}, {box->editHairBlurRadius, 0}};
    for (const auto& [control, value] : hairControls) {
        control->setIntValue(value);
        control->OnValueChange(control);
    }
    kreSetAction(kreActionDraw);
    kreGetDrawParams()->DrawMode = 0;
    panel->editSize->setIntValue(60);
    panel->editSize->OnValueChange(panel->editSize);
    panel->comboColorPrimary->PickColor(0x0000FF);
    EXPECT_EQ(w.brushSlotButtons[3]->InactiveBrush().Color, TColor(0x0000FF));
    const std::vector<std::uint8_t> first = canvas.stroke(60);
    release(w);
    // Hair is drawn with random hairs: the same brush is the same records and a stroke
    // of the same colour and reach.
    kreSelectBrush(3, nullptr);
    const std::vector<char> common = bytesOf(w.brushSlots[3]->BrushCommon, sizeof(TkreBrushCommon));
    const std::vector<char> hair = bytesOf(kreGetBrushSpecific(), sizeof(TkreBrushHair));
    EXPECT_GT(redPixels(first), 200);

    // The second slot paints its own brush.
    QTest::mouseClick(w.brushSlotButtons[1], Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(panel->CurrentSlot, w.brushSlots[1]);
    EXPECT_EQ(panel->editSize->IntValue(), 21);
    const std::vector<std::uint8_t> second = canvas.stroke(60);
    release(w);
    EXPECT_NE(second, first);

    // Back on the fourth: Hair, 60, red, and the same stroke again.
    QTest::mouseClick(w.brushSlotButtons[3], Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(panel->imageListBoxBrushes->currentRow(), 4);
    EXPECT_EQ(panel->editSize->IntValue(), 60);
    EXPECT_EQ(panel->comboColorPrimary->SelectedColor(), TColor(0x0000FF));
    EXPECT_EQ(w.brushSlots[3]->BrushType, kbtHair);
    EXPECT_EQ(bytesOf(w.brushSlots[3]->BrushCommon, sizeof(TkreBrushCommon)), common);
    int type = -1;
    kreSelectBrush(3, &type);
    EXPECT_EQ(type, kbtHair);
    EXPECT_EQ(bytesOf(kreGetBrushSpecific(), sizeof(TkreBrushHair)), hair);
    const std::vector<std::uint8_t> again = canvas.stroke(60);
    EXPECT_NEAR(redPixels(again), redPixels(first), redPixels(first) * 0.35);
    EXPECT_NEAR(redRows(again, page), redRows(first, page), 4);

    // W held on the page grows the pen; the size stays after the mouse-up.
    char key = 'W';
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_START_BRUSH_THREAD, &key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.brushSlots[3]->BrushCommon->Size > 60; }, 5000));
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_STOP_BRUSH_THREAD, nullptr);
    const int grown = w.brushSlots[3]->BrushCommon->Size;
    EXPECT_GT(grown, 60);
    EXPECT_EQ(panel->editSize->IntValue(), grown);
    canvas.stroke(60);
    release(w);
    EXPECT_EQ(w.brushSlots[3]->BrushCommon->Size, grown);
}
