#include "app/BusSignals.h"
#include "app/TfrmQuillmoor.h"
#include "app/sigbus.h"
#include <gtest/gtest.h>

TEST(TfrmQuillmoor, CaptionNamesTheEditionOfTheFeaturesFound) {
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(true, true), QStringLiteral("  Quillmoor KQ64 2020.07 "));
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(false, true), QStringLiteral("  Quillmoor JQ64 2020.07 "));
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(true, false), QStringLiteral("  Quillmoor QW64 2020.07 "));
    EXPECT_EQ(TfrmQuillmoor::CaptionFor(false, false), QStringLiteral("  Quillmoor JV64 2020.07 "));
}

TEST(TfrmQuillmoor, OpensTheBusForItsLifeAndAnswersItsChannel) {
    {
        TfrmQuillmoor form;
        EXPECT_EQ(form.windowTitle(), TfrmQuillmoor::CaptionFor(true, true));
        EXPECT_EQ(form.size(), QSize(1252, 712));
        ASSERT_NE(sigbus::signalList, nullptr);
        for (int signal : {BUS_SIGNAL_GLOBAL, BUS_SIGNAL_KEYSTROKE, BUS_SIGNAL_ASSISTOR, BUS_SIGNAL_UPDATE_IMAGE,
                           BUS_SIGNAL_LAYERS})
            EXPECT_TRUE(sigbus::IsSignalRegistered(signal)) << signal;
        // Signals 3 and 10 belong to the objects that use them.
        EXPECT_FALSE(sigbus::IsSignalRegistered(BUS_SIGNAL_THREAD));
        EXPECT_FALSE(sigbus::IsSignalRegistered(BUS_SIGNAL_HELPER));
        ASSERT_EQ(sigbus::slotList->size(), 1u);
        EXPECT_EQ((*sigbus::slotList)[0]->signal, BUS_SIGNAL_GLOBAL);
        EXPECT_EQ((*sigbus::slotList)[0]->handler.Object(), &form);
    }
    EXPECT_EQ(sigbus::signalList, nullptr);
    EXPECT_EQ(sigbus::slotList, nullptr);
}
