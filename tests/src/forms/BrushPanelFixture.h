#pragma once
// The brush panel on a keeper of its own in a plain main window, shared by the panel's and
// its container's tests: a user folder of its own, the shipped stamps and pumps, the
// default brush set with slot 0 loaded, and the panel's messages kept; with the readers of
// record fields the tests compare.
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlSpinSlider.h"
#include "document/BrushDataStruct.h"
#include "document/TDataKeeper.h"
#include "document/structCommonBlock.h"
#include "forms/tools/TfrmBrush.h"
#include "forms/tools/TfrmBrushContainer.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace brushtest {

// The main window's part for the panel: slot records by engine slot and the pressed slot.
struct SlotsStandIn {
    BrushDataStruct* records[9] = {};
    int pressed = 0;
    int setSlotMessages = 0;
    void* slot(int code, void* data) {
        if (code == BUS_SET_BRUSH_SLOT) {
            auto* r = static_cast<BrushDataStruct*>(data);
            records[r->EngineSlot] = r;
            ++setSlotMessages;
        }
        if (code == BUS_GET_BRUSH_SLOT_INDEX && data) *static_cast<int*>(data) = pressed;
        return nullptr;
    }
};

inline std::int32_t at32(const void* record, int offset) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const char*>(record) + offset, 4);
    return v;
}
inline float atF(const void* record, int offset) {
    float v;
    std::memcpy(&v, static_cast<const char*>(record) + offset, 4);
    return v;
}
inline int at8(const void* record, int offset) { return static_cast<const std::uint8_t*>(record)[offset]; }

// Sets a slider as the painter's edit does, telling its handler.
inline void setSpin(TqlSpinSlider* s, int v) {
    s->setIntValue(v);
    s->OnValueChange(s);
}

inline QString dataDir() { return QStringLiteral(QUILLMOOR_DATA_DIR); }

class BrushPanelFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&main, &SlotsStandIn::slot));
        keeper.CommonBlock->UserDefDir = dir.path() + "/";
        keeper.CommonBlock->StampBrushDir = dataDir() + "/bstamps/";
        keeper.CommonBlock->PumpsDir = dataDir() + "/bpumps/";
        panel = new TfrmBrush(&window, nullptr, &keeper);
        panel->ShowMessage = [this](const QString& t) { messages << t; };
        panel->BrushContainer->ShowInfo = [this](const QString&, const QString& t) { messages << t; };
        panel->SetDefaultBrushSet();
        load(0);
    }
    void TearDown() override {
        delete panel;
        sigbus::Close();
    }
    // Slot `slot` pressed and loaded into the panel.
    void load(int slot) {
        main.pressed = slot;
        panel->GetBrushParameters(keeper.BrushSlots[slot]);
    }

    QTemporaryDir dir;
    QMainWindow window;
    TDataKeeper keeper;
    SlotsStandIn main;
    TfrmBrush* panel = nullptr;
    QStringList messages;
};

}  // namespace brushtest
