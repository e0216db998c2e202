// Undo all, then redo all, after a random sequence of figures, applies, layer commands,
// undos and redos on three layers, driven through the real window, page, layers panel and
// engine: the page comes back to what it was, byte for byte, once every layer that still
// has steps to redo is chosen and redone as far as it had been. Undo and redo act on the
// current layer and on the layer commands, so a layer's own steps wait until it is chosen.
#include "ReferenceSequence.h"

#include <map>

namespace {

using refseq::SequencePage;

// How far each layer had come in its own history when it was last on the page.
using Reached = std::map<const TImageContainer*, int>;

void note(const SequencePage& p, Reached& reached) {
    for (const TImageContainer* c : p.page->Containers) reached[c] = c->UndoIndex;
}

// The reference sequence with the given seed, layers placed and figures pressed as a
// painter's would be, noting how far each layer came.
void runSequence(SequencePage& p, std::uint32_t seed, int steps, Reached& reached) {
    p.recordMoves = true;
    p.pressPageFirst = true;
    refseq::runSequence(p, seed, steps, [&](int) { note(p, reached); });
}

} // namespace

// Once with room for every step, once with a budget of 20 units of 4 KB (the oldest pixel
// steps of the page go, whichever layer holds them) and only 20 layer steps kept.
TEST(UndoAllRedoAll, ARandomSequenceComesBackByteForByte) {
    struct UnitBack {
        std::size_t was = TImageContainer::UndoBudgetUnit;
        ~UnitBack() { TImageContainer::UndoBudgetUnit = was; }
    } unitBack;
    for (const std::uint32_t seed : {20261213u, 7u, 4242u, 99991u}) {
        for (const int undoSize : {1000, 20}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", undo size " + std::to_string(undoSize));
            SequencePage p;
            p.w->dataKeeper->GeneralOptions->UndoBufferSize = undoSize;
            TImageContainer::UndoBudgetUnit = undoSize == 20 ? 4096 : unitBack.was;
            if (undoSize == 20) p.page->LayerStepLimit = 20;
            for (TImageContainer* c : p.page->Containers) c->GeneralOptions = p.w->dataKeeper->GeneralOptions;
            Reached reached;
            runSequence(p, seed, 120, reached);
            if (::testing::Test::HasFatalFailure()) return;
            // A last command leaves no layer with steps to redo, so "all" is what is shown.
            p.panel->btnLayerDuplicateClick(nullptr);
            note(p, reached);
            const std::vector<SequencePage::Layer> end = p.layers();
            const int current = p.view()->LayersCurrent();

            int undos = 0, redos = 0;
            while (p.page->Undo()) ASSERT_LT(++undos, 2000);
            EXPECT_GT(undos, 0);
            while (p.page->Redo()) {
                ASSERT_LT(++redos, 2000);
                // A redo never brings into a layer a step it did not have when it was last
                // on the page: a step dropped before a command stays dropped.
                for (const TImageContainer* c : p.page->Containers) {
                    const auto it = reached.find(c);
                    if (it != reached.end()) {
                        EXPECT_LE(c->UndoIndex, it->second) << "redo " << redos;
                    }
                }
            }
            EXPECT_GT(redos, 0);
            ASSERT_EQ(p.view()->LayersCount(), int(end.size()));
            for (int i = 0; i < p.view()->LayersCount(); ++i) {
                SCOPED_TRACE(i);
                TImageContainer* c = p.page->GetContainer(i);
                ASSERT_EQ(c, end[size_t(i)].container);
                if (c->UndoIndex == c->UndoCount() - 1) continue;
                // A step of this layer waits for it to be chosen.
                p.panel->PaintLayers->SetSelectedImage(p.panel->PaintLayers->EntryOfLayer(i));
                ASSERT_EQ(p.page->CurrentContainer, c);
                while (p.page->Redo()) ASSERT_LT(++redos, 2000);
                EXPECT_EQ(c->UndoIndex, c->UndoCount() - 1);
            }
            p.page->SelectLayer(current, false);
            const std::vector<SequencePage::Layer> now = p.layers();
            ASSERT_EQ(now.size(), end.size());
            for (size_t i = 0; i < end.size(); ++i) EXPECT_TRUE(now[i] == end[i]) << "layer " << i;
        }
    }
}
