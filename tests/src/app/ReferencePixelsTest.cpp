// A fixed random sequence of figures, applies, layer commands, undos and redos on a page
// of three layers, driven through the real window, page, layers panel and engine. The
// pixels (colour and alpha of every layer) are hashed at checkpoints and compared with
// hashes recorded from a build known to be right: any change to how the program paints,
// records or restores pixels shows here as a changed hash.
#include "ReferenceSequence.h"

namespace {

using refseq::SequencePage;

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

std::uint64_t hashOf(const SequencePage& p) {
    Hash h;
    const int n = p.view()->LayersCount();
    h.number(n);
    for (int i = 0; i < n; ++i) {
        const TIELayer* l = p.view()->Layers(i);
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

} // namespace

TEST(ReferencePixels, RandomEditsUndosAndRedosOnThreeLayersGiveTheRecordedPixels) {
    SequencePage p;
    std::vector<std::uint64_t> hashes;
    constexpr int kSteps = 120, kEvery = 15;
    refseq::runSequence(p, 20261213u, kSteps, [&](int step) {
        if (step % kEvery == 0) hashes.push_back(hashOf(p));
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // All the way back and forward again.
    while (p.page->Undo()) {}
    hashes.push_back(hashOf(p));
    while (p.page->Redo()) {}
    hashes.push_back(hashOf(p));

    // Recorded again when taking back a layer command first took back the newer strokes on
    // the layers it takes away (they went with the layer before): the sequence's undos from
    // then on take other steps; all the way back is the same page.
    const std::vector<std::uint64_t> recorded = {
        0xd7140d2a1f85a702ull, 0xa2a83368a200cb64ull, 0x6a5185046bd7b411ull,
        0xc6b5ad683160702eull, 0x107c8297c60fe0cdull, 0xef86f7246989ebbdull,
        0x575e9331d749c4d4ull, 0x612429f8e781526cull, 0x916f6ac466e89cdaull,
        0xa9fe5718cb693bcbull};
    std::string got;
    for (std::uint64_t h : hashes) got += QString::asprintf("0x%016llxull, ", (unsigned long long)h).toStdString();
    EXPECT_EQ(hashes, recorded) << got;
}
