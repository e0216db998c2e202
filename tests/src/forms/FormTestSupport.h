#pragma once
// Shared pieces of the parameter-form and brush tests: the engine blocks put back to their
// start-up contents before each test, the brush slots' bytes kept and put back, a stand-in
// for the main window's answers on the bus, and the byte comparison behind the
// control → field tables.
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"

#include <QString>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace formtest {

// The blocks as the engine made them, kept once per process.
struct EngineBlocks {
    TkreColorParams color;
    TkreShiftParams shift;
    TkreSpreadParams spread;
    TkreFilter33Params f33;
    TkreFilterIppParams ipp;
    TkreColorTwistIppParams twist;
    TkreCompoundIppParams compound;
    // The nine brush slots: their type, common record and the record of every type.
    struct Slot {
        int type = 0;
        TkreBrushCommon common;
        alignas(8) std::uint8_t specific[10][256];
    } brushes[9];
};

inline EngineBlocks& pristine() {
    static EngineBlocks* b = [] {
        auto* x = new EngineBlocks;
        std::memcpy(static_cast<void*>(&x->color), kreGetColorParams(), sizeof(TkreColorParams));
        std::memcpy(static_cast<void*>(&x->shift), kreGetShiftParams(), sizeof(TkreShiftParams));
        std::memcpy(static_cast<void*>(&x->spread), kreGetSpreadParams(), sizeof(TkreSpreadParams));
        std::memcpy(static_cast<void*>(&x->f33), kreGetFilter33Params(), sizeof(TkreFilter33Params));
        std::memcpy(static_cast<void*>(&x->ipp), kreGetFilterIppParams(), sizeof(TkreFilterIppParams));
        std::memcpy(static_cast<void*>(&x->twist), kreGetColorTwistIppParams(), sizeof(TkreColorTwistIppParams));
        std::memcpy(static_cast<void*>(&x->compound), kreGetCompoundIppParams(), sizeof(TkreCompoundIppParams));
        for (int i = 0; i < 9; ++i) {
            EngineBlocks::Slot& slot = x->brushes[i];
            kreSelectBrush(i, &slot.type);
            std::memcpy(static_cast<void*>(&slot.common), kreGetBrushCommon(), sizeof(TkreBrushCommon));
            for (int t = 0; t < 10; ++t) {
                kreSetBrush(t);
                std::memcpy(slot.specific[t], kreGetBrushSpecific(), 256);
            }
            kreSetBrush(slot.type);
        }
        kreSelectBrush(0);
        return x;
    }();
    return *b;
}

inline void resetEngineBlocks() {
    EngineBlocks& b = pristine();
    std::memcpy(static_cast<void*>(kreGetColorParams()), &b.color, sizeof(TkreColorParams));
    std::memcpy(static_cast<void*>(kreGetShiftParams()), &b.shift, sizeof(TkreShiftParams));
    std::memcpy(static_cast<void*>(kreGetSpreadParams()), &b.spread, sizeof(TkreSpreadParams));
    std::memcpy(static_cast<void*>(kreGetFilter33Params()), &b.f33, sizeof(TkreFilter33Params));
    std::memcpy(static_cast<void*>(kreGetFilterIppParams()), &b.ipp, sizeof(TkreFilterIppParams));
    std::memcpy(static_cast<void*>(kreGetColorTwistIppParams()), &b.twist, sizeof(TkreColorTwistIppParams));
    std::memcpy(static_cast<void*>(kreGetCompoundIppParams()), &b.compound, sizeof(TkreCompoundIppParams));
    kreSetColorCurve(nullptr);
    // The brush records live as long as the engine, that is the process.
    for (int i = 0; i < 9; ++i) {
        const EngineBlocks::Slot& slot = b.brushes[i];
        kreSelectBrush(i);
        std::memcpy(static_cast<void*>(kreGetBrushCommon()), &slot.common, sizeof(TkreBrushCommon));
        for (int t = 0; t < 10; ++t) {
            kreSetBrush(t);
            std::memcpy(kreGetBrushSpecific(), slot.specific[t], 256);
        }
        kreSetBrush(slot.type);
        kreSetSizeEnvelope(u"");
        kreSetCapacityEnvelope(u"");
        kreDeleteTexture();
        kreDeleteBackgroundTile();
        kreDeletePolyTexture();
    }
    kreSelectBrush(0);
    kreUpdateBrush();
}

// Everything the engine holds for the nine brush slots and their ten types, to tell
// whether anything changed.
inline std::vector<char> engineSnapshot() {
    std::vector<char> bytes;
    for (int slot = 0; slot < 9; ++slot) {
        int type = 0;
        kreSelectBrush(slot, &type);
        bytes.push_back(char(type));
        const TkreBrushCommon* c = kreGetBrushCommon();
        bytes.insert(bytes.end(), reinterpret_cast<const char*>(c), reinterpret_cast<const char*>(c + 1));
        for (int t = 0; t < 10; ++t) {
            kreSetBrush(t);
            const char* s = static_cast<const char*>(kreGetBrushSpecific());
            bytes.insert(bytes.end(), s, s + 256);
        }
        kreSetBrush(type);
    }
    return bytes;
}

// Puts back what engineSnapshot took, so that the engine's slots are as other tests expect;
// with dropPictures each slot's texture, background tile and poly texture go too.
inline void restoreEngine(const std::vector<char>& bytes, bool dropPictures) {
    std::size_t at = 0;
    for (int slot = 0; slot < 9; ++slot) {
        kreSelectBrush(slot, nullptr);
        const int type = bytes[at++];
        std::memcpy(static_cast<void*>(kreGetBrushCommon()), bytes.data() + at, sizeof(TkreBrushCommon));
        at += sizeof(TkreBrushCommon);
        for (int t = 0; t < 10; ++t) {
            kreSetBrush(t);
            std::memcpy(kreGetBrushSpecific(), bytes.data() + at, 256);
            at += 256;
        }
        kreSetBrush(type);
        if (dropPictures) {
            kreDeleteTexture();
            kreDeleteBackgroundTile();
            kreDeletePolyTexture();
        }
    }
    kreSelectBrush(0, nullptr);
}

template <class Block>
std::vector<std::uint8_t> bytesOf(const Block* b) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(b);
    return std::vector<std::uint8_t>(p, p + sizeof(Block));
}

// Offsets of the bytes that differ.
inline std::vector<int> changedOffsets(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::vector<int> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) out.push_back(int(i));
    return out;
}

// Every changed byte lies in [offset, offset + width).
inline ::testing::AssertionResult onlyInside(const std::vector<int>& changed, int offset, int width) {
    for (int o : changed)
        if (o < offset || o >= offset + width)
            return ::testing::AssertionFailure() << "byte " << o << " changed outside [" << offset << ", "
                                                 << offset + width << ")";
    return ::testing::AssertionSuccess();
}

template <class T>
T fieldAt(const void* block, int offset) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(block) + offset, sizeof(T));
    return v;
}

// Answers the main window's codes on signal 0 from a list of pages.
struct FakeMainWindow {
    std::vector<TImageContainer*> pages;        // background containers, in page order
    TImageContainer* current = nullptr;
    int pageCount = 0;
    std::vector<std::pair<int, void*>> calls;   // every message received
    void* slot(int code, void* data) {
        calls.emplace_back(code, data);
        switch (code) {
        case 8: pageCount = int(pages.size()); return &pageCount;
        case 9: {
            const int i = *static_cast<int*>(data);
            return i >= 0 && i < int(pages.size()) ? pages[std::size_t(i)] : nullptr;
        }
        case 11: return current;
        default: return nullptr;
        }
    }
    int count(int code) const {
        int n = 0;
        for (const auto& c : calls) n += c.first == code;
        return n;
    }
};

// Opens the bus with the main window's signals, answered by a FakeMainWindow.
struct BusScope {
    FakeMainWindow main;
    BusScope() {
        sigbus::Open();
        for (int s : {0, 1, 2, 4, 5}) sigbus::RegisterSignal(s);
        sigbus::Connect(0, sigbus::TSlotMethod(&main, &FakeMainWindow::slot));
    }
    ~BusScope() { sigbus::Close(); }
};

}  // namespace formtest
