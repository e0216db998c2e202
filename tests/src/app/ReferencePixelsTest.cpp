// A fixed random sequence of figures, applies, layer commands, undos and redos on a page
// of three layers, driven through the real window, page, layers panel and engine. The
// pixels (colour and alpha of every layer) are hashed at checkpoints and compared with
// hashes recorded from a build known to be right: any change to how the program paints,
// records or restores pixels shows here as a changed hash.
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

namespace {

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

struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    void number(long long v) {
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t b = std::uint8_t(v >> (8 * i));
            bytes(&b, 1);
        }
    }
};

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

struct ReferencePage {
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmPaint* page = nullptr;
    TfrmLayersTool* panel = nullptr;
    int nextW = 0, nextH = 0;
    unsigned nextColour = 0;
    bool nextTransparent = false;

    ReferencePage() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        page = w->paintBook->AddImage(160, 120, TColor(0xD0E0F0), false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
        panel = qobject_cast<TfrmLayersTool*>(w->delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        panel->AskNewLayer = [this](int& width, int& height, unsigned& colour, bool& transparent) {
            width = nextW, height = nextH, colour = nextColour, transparent = nextTransparent;
            return true;
        };
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        w->dataKeeper->RenderParams->RecordUndo = true;
        w->dataKeeper->RenderParams->CommitAfterApply = true;
    }

    TImageEnVect* view() const { return page->PaintView; }

    void addLayer(int width, int height, unsigned colour, bool transparent, int x, int y) {
        nextW = width, nextH = height, nextColour = colour, nextTransparent = transparent;
        panel->btnLayerEmtyClick(panel->btnLayerEmty);
        view()->CurrentLayer()->PosX = x;
        view()->CurrentLayer()->PosY = y;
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

    // A figure dragged from (x0, y0) to (x1, y1) through the page's current action.
    void figure(int x0, int y0, int x1, int y1) {
        TActionBasic* a = page->CurrentAction;
        ASSERT_NE(a, nullptr);
        a->OnMouseDown({TShiftFlag::ssLeft}, x0, y0);
        a->OnMouseMove({TShiftFlag::ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2);
        a->OnMouseMove({TShiftFlag::ssLeft}, x1, y1);
        a->OnMouseUp({}, x1, y1);
    }

    std::uint64_t hash() const {
        Hash h;
        const int n = view()->LayersCount();
        h.number(n);
        for (int i = 0; i < n; ++i) {
            const TIELayer* l = view()->Layers(i);
            const TIEBitmap* b = l->Bitmap();
            h.number(b->Width());
            h.number(b->Height());
            h.number(l->PosX);
            h.number(l->PosY);
            for (int y = 0; y < b->Height(); ++y) h.bytes(b->ScanLine(y), std::size_t(b->Width()) * 3);
            const TIEBitmap* a = b->AlphaChannelOrNull();
            h.number(a ? 1 : 0);
            if (a)
                for (int y = 0; y < a->Height(); ++y) h.bytes(a->ScanLine(y), std::size_t(a->Width()));
        }
        return h.h;
    }
};

} // namespace

TEST(ReferencePixels, RandomEditsUndosAndRedosOnThreeLayersGiveTheRecordedPixels) {
    ReferencePage p;
    // Three layers: the background, an opaque one smaller than the page and set in, and
    // a see-through one of the page's size.
    p.addLayer(90, 70, 0x3060C0, false, 30, 20);
    p.addLayer(160, 120, 0xFFFFFF, true, 0, 0);
    ASSERT_EQ(p.view()->LayersCount(), 3);

    Xorshift rnd(20261213u);
    const int shapes[] = {2, 3, 5, 6, 13};   // rectangle, filled rectangle, ellipse, filled ellipse, line
    std::vector<std::uint64_t> hashes;
    constexpr int kSteps = 120, kEvery = 15;
    for (int step = 1; step <= kSteps; ++step) {
        const int op = rnd.below(100);
        const int layers = p.view()->LayersCount();
        if (layers < 3 && op % 2 == 0) {
            // Back to three layers: a new one, opaque or see-through, of any size and place.
            const bool transparent = rnd.below(2);
            p.addLayer(rnd.between(20, 160), rnd.between(20, 120), rnd.next() & 0xFFFFFF, transparent,
                       rnd.between(0, 60), rnd.between(0, 40));
        } else if (op < 38) {
            // A figure on a layer.
            p.page->SelectLayer(rnd.below(layers), false);
            p.chooseShape(shapes[rnd.below(5)]);
            p.setBrush(rnd.between(1, 25), rnd.between(10, 100), rnd.next() & 0xFFFFFF);
            const int x0 = rnd.between(-10, 150), y0 = rnd.between(-10, 110);
            p.figure(x0, y0, x0 + rnd.between(-60, 60), y0 + rnd.between(-50, 50));
        } else if (op < 50) {
            // An apply of the draw action on the layer or on a selection in it.
            p.page->SelectLayer(rnd.below(layers), false);
            p.setBrush(9, rnd.between(10, 100), rnd.next() & 0xFFFFFF);
            if (rnd.below(2)) {
                const int x = rnd.between(0, 120), y = rnd.between(0, 90);
                p.view()->Selection().SelectRect(TRect(x, y, x + rnd.between(5, 60), y + rnd.between(5, 50)));
                p.page->SyncEngineSelection(true);
                click(p.w->toolApplySelection);
                p.view()->Deselect();
                p.page->SyncEngineSelection(true);
            } else {
                click(p.w->toolApplyImage);
            }
        } else if (op < 60) {
            // A layer command.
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
            // Undo, one to three steps.
            for (int k = rnd.between(1, 3); k > 0; --k) click(p.w->toolUndo);
        } else {
            for (int k = rnd.between(1, 2); k > 0; --k) click(p.w->toolRedo);
        }
        QApplication::processEvents();
        if (step % kEvery == 0) hashes.push_back(p.hash());
    }
    // All the way back and forward again.
    while (p.page->Undo()) {}
    hashes.push_back(p.hash());
    while (p.page->Redo()) {}
    hashes.push_back(p.hash());

    const std::vector<std::uint64_t> recorded = {
        0xd7140d2a1f85a702ull, 0x20bd11fcbb1e3ee0ull, 0xfc71d813b346e4ecull,
        0x8a60ed1eaaa3f706ull, 0x5721da6eff79338bull, 0x8ed4da42c15700fdull,
        0x62fd6cddaa0b659eull, 0x23d115b4ad6aaef9ull, 0x916f6ac466e89cdaull,
        0x9dc988d64fa82562ull};
    std::string got;
    for (std::uint64_t h : hashes) got += QString::asprintf("0x%016llxull, ", (unsigned long long)h).toStdString();
    EXPECT_EQ(hashes, recorded) << got;
}
