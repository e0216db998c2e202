#pragma once
// A fixed random sequence of figures, applies, layer commands, undos and redos on a page of
// three layers, driven through the real window, page, layers panel and engine; shared by the
// tests that replay it.
#include "LayersPanelPage.h"
#include "QuillmoorTestSupport.h"
#include "actions/TActionBasic.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"

#include <QAction>
#include <QListWidgetItem>
#include <QMenu>
#include <QTest>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace refseq {

// The sequence's own generator, so the sequence does not depend on the library's.
struct Xorshift {
    std::uint32_t s;
    explicit Xorshift(std::uint32_t seed) : s(seed) {}
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return int(next() % std::uint32_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
};

inline void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

struct SequencePage : LayersPanelPage {
    // How the sequence was first recorded: a new layer set in place by writing its position
    // (outside the history), and figures sent to the page's current action without a press
    // on the page. Switched on, both go as a painter's would.
    bool recordMoves = false;
    bool pressPageFirst = false;

    SequencePage() : LayersPanelPage(TColor(0xD0E0F0), 160, 120, BUS_PAGE_CREATED) {
        w->dataKeeper->RenderParams->RecordUndo = true;
        w->dataKeeper->RenderParams->CommitAfterApply = true;
    }

    void addLayer(int width, int height, unsigned colour, bool transparent, int x, int y) {
        nextW = width, nextH = height, nextColour = colour, nextTransparent = transparent;
        panel->btnLayerEmtyClick(panel->btnLayerEmty);
        view()->CurrentLayer()->PosX = x;
        view()->CurrentLayer()->PosY = y;
        // Placed as a drag on the page places it: a step of its own.
        if (recordMoves) view()->NotifyLayer(view()->LayersCurrent(), ielMoved);
    }

    void chooseShape(int tag) {
        for (QAction* a : w->menuHolder->popShapeClassic->actions())
            if (TfrmMenuHolder::TagOf(a) == tag) a->trigger();
    }

    void setBrush(int size, int capacity, unsigned colour) {
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = size;
        b->Capacity = capacity;
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->PrimaryColor = colour;
        b->PolyColor = colour;
        b->PolyColorIndex = 0;
        b->SchemeIndex = 0;
        kreUpdateBrush();
        int pressed = w->PressedBrushSlotIndex();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
        kreGetDrawParams()->DrawMode = 0;
    }

    // A figure dragged from (x0, y0) to (x1, y1) through the page's current action, which
    // a press on the page makes when the page has none.
    void figure(int x0, int y0, int x1, int y1) {
        if (pressPageFirst) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, page);
        TActionBasic* a = page->CurrentAction;
        ASSERT_NE(a, nullptr);
        a->OnMouseDown({TShiftFlag::ssLeft}, x0, y0);
        a->OnMouseMove({TShiftFlag::ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2);
        a->OnMouseMove({TShiftFlag::ssLeft}, x1, y1);
        a->OnMouseUp({}, x1, y1);
    }

    // Every layer as it is shown: place, size, colour and alpha bytes, and the layer list.
    struct Layer {
        const TImageContainer* container = nullptr;
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<std::uint8_t> pixels;
        bool operator==(const Layer&) const = default;
    };
    std::vector<Layer> layers() const {
        std::vector<Layer> out;
        for (int i = 0; i < view()->LayersCount(); ++i) {
            const TIELayer* l = view()->Layers(i);
            const TIEBitmap* b = l->Bitmap();
            Layer s{page->GetContainer(i), l->PosX, l->PosY, b->Width(), b->Height(), {}};
            for (int y = 0; y < b->Height(); ++y)
                s.pixels.insert(s.pixels.end(), b->ScanLine(y), b->ScanLine(y) + std::size_t(b->Width()) * 3);
            if (const TIEBitmap* a = b->AlphaChannelOrNull())
                for (int y = 0; y < a->Height(); ++y) s.pixels.insert(s.pixels.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
            out.push_back(std::move(s));
        }
        return out;
    }
};

// The sequence: three layers, then `steps` random figures, applies, layer commands, undos
// and redos from `seed`; afterStep(step) runs after each.
template <class AfterStep>
void runSequence(SequencePage& p, std::uint32_t seed, int steps, AfterStep afterStep) {
    p.addLayer(90, 70, 0x3060C0, false, 30, 20);
    p.addLayer(160, 120, 0xFFFFFF, true, 0, 0);
    ASSERT_EQ(p.view()->LayersCount(), 3);
    // Each draw is a statement of its own, in the order the sequence was recorded in:
    // the order of a call's arguments is the compiler's to choose.
    Xorshift rnd(seed);
    const int shapes[] = {2, 3, 5, 6, 13};
    for (int step = 1; step <= steps; ++step) {
        const int op = rnd.below(100);
        const int layers = p.view()->LayersCount();
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        if (layers < 3 && op % 2 == 0) {
            const bool transparent = rnd.below(2);
            const int y = rnd.between(0, 40), x = rnd.between(0, 60);
            const unsigned colour = rnd.next() & 0xFFFFFF;
            const int height = rnd.between(20, 120), width = rnd.between(20, 160);
            p.addLayer(width, height, colour, transparent, x, y);
        } else if (op < 38) {
            p.page->SelectLayer(rnd.below(layers), false);
            p.chooseShape(shapes[rnd.below(5)]);
            const unsigned colour = rnd.next() & 0xFFFFFF;
            const int capacity = rnd.between(10, 100), size = rnd.between(1, 25);
            p.setBrush(size, capacity, colour);
            const int x0 = rnd.between(-10, 150), y0 = rnd.between(-10, 110);
            const int dy = rnd.between(-50, 50), dx = rnd.between(-60, 60);
            p.figure(x0, y0, x0 + dx, y0 + dy);
        } else if (op < 50) {
            p.page->SelectLayer(rnd.below(layers), false);
            const unsigned colour = rnd.next() & 0xFFFFFF;
            const int capacity = rnd.between(10, 100);
            p.setBrush(9, capacity, colour);
            if (rnd.below(2)) {
                const int x = rnd.between(0, 120), y = rnd.between(0, 90);
                const int h = rnd.between(5, 50), w = rnd.between(5, 60);
                p.view()->Selection().SelectRect(TRect(x, y, x + w, y + h));
                p.page->SyncEngineSelection(true);
                click(p.w->toolApplySelection);
                p.view()->Deselect();
                p.page->SyncEngineSelection(true);
            } else {
                click(p.w->toolApplyImage);
            }
        } else if (op < 60) {
            if (layers < 2) {
                p.panel->btnLayerDuplicateClick(nullptr);
            } else {
                switch (rnd.below(4)) {
                case 0:
                    p.panel->btnLayerStampClick(nullptr);
                    break;
                case 1:
                    p.page->SelectLayer(rnd.between(1, layers - 1), false);
                    p.panel->btnLayerDeleteClick(nullptr);
                    break;
                case 2:
                    p.page->SelectLayer(rnd.between(1, layers - 1), false);
                    p.panel->btnLayerDuplicateClick(nullptr);
                    break;
                default: {
                    p.panel->PaintLayers->clearSelection();
                    for (int l = 1; l < layers; ++l)
                        p.panel->PaintLayers->item(p.panel->PaintLayers->EntryOfLayer(l))->setSelected(true);
                    p.panel->btnLayerMergeClick(nullptr);
                    break;
                }
                }
            }
        } else if (op < 85) {
            for (int k = rnd.between(1, 3); k > 0; --k) click(p.w->toolUndo);
        } else {
            for (int k = rnd.between(1, 2); k > 0; --k) click(p.w->toolRedo);
        }
        QApplication::processEvents();
        afterStep(step);
    }
}

} // namespace refseq
