// Back copies in fresh zero memory: every copy byte for byte the same as a
// plain copy, and pages that only ever held zero left without memory behind
// them (a transparent layer's alpha).
#include "../ZeroedPages.h"

#include <krengine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using kre::ZeroedPages;

bool allZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// The pages of [p, p + n) the system reports unbacked, one flag a page.
std::vector<bool> unbacked(const std::uint8_t* p, std::size_t n) {
    const std::size_t page = ZeroedPages::pageBytes();
    const ZeroedPages::KnownZero known(p, n);
    std::vector<bool> out;
    for (std::size_t at = 0; at < n; at += page) out.push_back(known.zero(p + at, std::min(page, n - at)));
    return out;
}

bool systemTells() {
    ZeroedPages probe(std::size_t(4) << 20);
    return unbacked(probe.data(), probe.size())[0];
}

TEST(ZeroedPages, CopiesAreByteIdenticalWhateverTheSource) {
    std::mt19937 rng(7);
    const std::size_t page = ZeroedPages::pageBytes();
    // A heap source of odd length with zero runs shorter than, equal to and
    // longer than a page; a mapped source with untouched, zero-written and
    // written pages.
    std::vector<std::uint8_t> heap(page * 37 + 123);
    for (auto& b : heap) b = std::uint8_t(rng() % 4 == 0 ? rng() : 0);
    std::fill_n(heap.begin() + std::ptrdiff_t(page * 3), page, std::uint8_t(0));
    std::fill_n(heap.begin() + std::ptrdiff_t(page * 10), page * 5 + 17, std::uint8_t(0));
    ZeroedPages mapped(std::size_t(3) << 20 | 77);
    for (std::size_t at = 0; at < mapped.size(); at += page * 5) mapped.data()[at + rng() % page % (mapped.size() - at)] = std::uint8_t(1 + rng() % 255);
    std::memset(mapped.data() + page * 7, 0, page * 2);
    mapped.data()[mapped.size() - 1] = 9;

    for (const auto& [src, n] : {std::pair<const std::uint8_t*, std::size_t>{heap.data(), heap.size()},
                                 {mapped.data(), mapped.size()},
                                 {heap.data() + 1, heap.size() - 1},
                                 {heap.data(), 0}}) {
        const ZeroedPages copy = ZeroedPages::copyOf(src, n);
        ASSERT_EQ(copy.size(), n);
        EXPECT_TRUE(n == 0 || std::memcmp(copy.data(), src, n) == 0);
    }
}

TEST(ZeroedPages, ZeroPagesOfTheSourceStayUnbackedInTheCopy) {
    if (!systemTells()) GTEST_SKIP() << "the system does not report unbacked pages";
    const std::size_t page = ZeroedPages::pageBytes();
    ZeroedPages src(page * 300);
    src.data()[page * 10 + 5] = 1;            // written
    std::memset(src.data() + page * 20, 0, page); // written with zeros
    src.data()[page * 299] = 2;
    const std::vector<bool> before = unbacked(src.data(), src.size());
    EXPECT_FALSE(before[10]);
    EXPECT_FALSE(before[20]);
    EXPECT_TRUE(before[30]);

    const ZeroedPages copy = ZeroedPages::copyOf(src.data(), src.size());
    const std::vector<bool> inCopy = unbacked(copy.data(), copy.size());
    for (std::size_t i = 0; i < inCopy.size(); ++i)
        EXPECT_EQ(inCopy[i], i != 10 && i != 299) << "page " << i;
    // Asking never read the source: its unbacked pages are still unbacked.
    EXPECT_EQ(unbacked(src.data(), src.size()), before);
    EXPECT_EQ(std::memcmp(copy.data(), src.data(), src.size()), 0);
}

TEST(ZeroedPages, ClaimsZeroOnlyWhereTheMemoryIsZero) {
    std::mt19937 rng(3);
    const std::size_t page = ZeroedPages::pageBytes();
    std::vector<std::uint8_t> heap(page * 64);
    for (auto& b : heap) b = std::uint8_t(rng());
    ZeroedPages mapped(page * 512);
    for (int i = 0; i < 100; ++i) mapped.data()[rng() % mapped.size()] = std::uint8_t(1 + rng() % 255);
    std::uint8_t stack[8192];
    std::memset(stack, 0x5a, sizeof stack);
    for (const auto& [p, n] : {std::pair<const std::uint8_t*, std::size_t>{heap.data(), heap.size()},
                               {mapped.data(), mapped.size()},
                               {stack, sizeof stack}}) {
        const std::vector<bool> flags = unbacked(p, n);
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i]) {
                EXPECT_TRUE(allZero(p + i * page, std::min(page, n - i * page))) << "page " << i;
            }
    }
    // Outside the range asked about nothing is claimed.
    const ZeroedPages::KnownZero known(mapped.data() + page, page);
    EXPECT_FALSE(known.zero(mapped.data(), 1));
    EXPECT_FALSE(known.zero(mapped.data() + page * 2, 1));
}

// A transparent layer: white colour, alpha in fresh zero memory with a few
// painted patches. Commit, rollback and sync copy exactly what a plain copy
// gives, and the alpha pages nobody wrote stay unbacked on both sides. Reading
// a page to check it may back it, so one run checks the bytes at every step
// and another only how much stayed unbacked, before reading anything.
void transparentLayerRun(bool checkBytes) {
    const int w = 1500, h = 1200; // alpha rows without padding, plane over 1 MB
    const int stride = (w * 3 + 3) & ~3;
    std::vector<std::uint8_t> colour(std::size_t(stride) * h, 0xFF);
    ZeroedPages alpha(std::size_t(w) * h);
    std::vector<std::uint8_t> model(alpha.size(), 0); // what the alpha must hold
    auto rowOf = [&](int y) { return std::size_t(h - 1 - y) * w; };
    auto paint = [&](const TkreRect& r, std::uint8_t v, bool kept) {
        for (int y = r.Top; y < r.Bottom; ++y) {
            std::memset(alpha.data() + rowOf(y) + r.Left, v, std::size_t(r.Right - r.Left));
            if (kept) std::memset(model.data() + rowOf(y) + r.Left, v, std::size_t(r.Right - r.Left));
        }
    };
    paint({100, 100, 140, 130}, 200, true);

    const int id = kreAddSurface();
    ASSERT_TRUE(kreSetSurface(colour.data(), alpha.data(), w, h, 4));
    std::uint8_t* back = nullptr;
    std::uint8_t* backAlpha = nullptr;
    kreGetInternalImage(&back, &backAlpha);
    ASSERT_TRUE(back && backAlpha);
    auto same = [&](const std::uint8_t* plane) {
        if (checkBytes) {
            EXPECT_EQ(std::memcmp(plane, model.data(), model.size()), 0);
        }
    };
    same(backAlpha);

    // A direct write rolled back over the whole surface.
    paint({700, 900, 800, 950}, 33, false);
    kreRollback();
    same(alpha.data());

    // A direct write committed over the whole surface, then one over a
    // rectangle narrower than the layer.
    paint({0, 500, w, 510}, 7, true);
    kreCommit();
    same(backAlpha);
    // No undo record here: taking one reads the back copy under the rectangle.
    const TkreRect part{300, 200, 1300, 1100};
    kreSetUndoRect(&part, 0);
    paint({310, 210, 320, 1000}, 99, true);
    paint({1200, 210, 1300, 220}, 0, true);
    kreCommit();
    same(backAlpha);
    same(alpha.data());
    // Back to front and front to back over everything.
    paint({0, 0, w, 3}, 1, false);
    kreSyncFrontSurface();
    same(alpha.data());
    kreSyncBackSurface();
    same(backAlpha);

    if (!checkBytes && systemTells()) {
        for (const std::uint8_t* plane : {static_cast<const std::uint8_t*>(alpha.data()),
                                          static_cast<const std::uint8_t*>(backAlpha)}) {
            const std::vector<bool> flags = unbacked(plane, alpha.size());
            std::size_t clear = 0;
            for (bool f : flags) clear += f;
            // Everything but the pages under the patches: about 15 pages of
            // rows and the narrow column's 790 rows (about 290 pages) of 440.
            EXPECT_GT(clear, flags.size() / 4) << (plane == backAlpha ? "back" : "front");
        }
    }
    // The colour went through untouched, and in the end both planes agree.
    EXPECT_EQ(std::memcmp(back, colour.data(), colour.size()), 0);
    EXPECT_EQ(std::memcmp(alpha.data(), model.data(), model.size()), 0);
    EXPECT_EQ(std::memcmp(backAlpha, model.data(), model.size()), 0);
    kreDeleteSurfaceById(id);
}

TEST(SurfaceBackCopy, TransparentLayerCopiesAreExact) { transparentLayerRun(true); }

TEST(SurfaceBackCopy, TransparentLayerKeepsItsClearAlphaUnbacked) {
    if (!systemTells()) GTEST_SKIP() << "the system does not report unbacked pages";
    transparentLayerRun(false);
}

} // namespace
