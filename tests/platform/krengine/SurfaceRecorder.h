#pragma once
// What a surface shows the program, step by step, as named byte strings: the
// front, undo records and the back copy, so two ways of reaching the same
// states can be compared entry by entry.
#include "TestLayer.h"

#include <krengine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SurfaceRecorder {
    using Bytes = std::vector<std::uint8_t>;
    std::vector<std::pair<std::string, Bytes>> items;
    void add(const std::string& what, const Bytes& b) { items.emplace_back(what, b); }
    void add(const std::string& what, const std::uint8_t* p, std::size_t n) { add(what, p ? Bytes(p, p + n) : Bytes{}); }
    void front(const std::string& what, const TestLayer& l) {
        add(what + " front", l.pixels);
        add(what + " front alpha", l.alpha);
    }
    void record(const std::string& what, const structUndoData* r) {
        if (!r) return add(what + " no record", Bytes{});
        const TkreRect g = r->Region;
        add(what + " region", reinterpret_cast<const std::uint8_t*>(&g), sizeof g);
        add(what + " record", r->Pixels, r->Pixels ? std::size_t(r->PixelsSize) : 0);
        add(what + " record alpha", r->Alpha, r->Alpha ? std::size_t(r->AlphaSize) : 0);
    }
    // The back copy as a rollback of the whole surface gives it, without
    // asking for its address (which would fill every band in); the front is
    // put back afterwards.
    void back(const std::string& what, TestLayer& l) {
        const Bytes p = l.pixels, a = l.alpha;
        kreRollbackRect(nullptr);
        front(what + " back", l);
        l.pixels = p;
        l.alpha = a;
    }
};

// Two recordings of the same steps hold the same names and bytes, step by step.
inline void expectSameSteps(const SurfaceRecorder& a, const SurfaceRecorder& b) {
    ASSERT_EQ(a.items.size(), b.items.size());
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        SCOPED_TRACE(a.items[i].first);
        ASSERT_EQ(a.items[i].first, b.items[i].first);
        ASSERT_TRUE(a.items[i].second == b.items[i].second);
    }
}
