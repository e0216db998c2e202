#pragma once
#include "imaging/view/TImageEnView.h"
#include "vcl/TColor.h"
#include <QTest>
#include <gtest/gtest.h>

// Shows a view 200 x 100 without scroll bars over a white bitmap of the same
// size, so client and bitmap pixels coincide.
inline void showWhiteView(TImageEnView& view) {
    view.SetScrollBars(false);
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.IEBitmap()->Allocate(200, 100);
    view.IEBitmap()->Fill(clWhite);
    view.Update();
}
