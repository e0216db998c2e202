// A free-hand drag through the real window with the pointer reporting every pixel: the
// page lets the engine hold back the round end at the pointer until the view reads the
// layer. Whenever the view has shown a frame, the layer holds exactly the bytes the
// engine alone leaves after the same moves when it draws the end at every move, the view
// shows that layer, and the release leaves the same layer and one undo step; after the
// release the engine draws ends at every move again.
#include "SoftNeonWindow.h"
#include "PaintedArea.h"
#include "actions/TActionShapeHand.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/TIEBitmap.h"

#include <QImage>
#include <QMouseEvent>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// The main window with one white page at 100 % and a soft round brush of `size` px.
struct Window : SoftNeonWindow {
    explicit Window(int size) : SoftNeonWindow(360, 240, size, 100) {}
};

// A wave reported every pixel along x.
std::vector<TPoint> wave(int n) {
    std::vector<TPoint> p;
    for (int i = 0; i < n; ++i) p.emplace_back(30 + i, 120 + int(std::lround(60.0 * std::sin(i / 25.0))));
    return p;
}

} // namespace

TEST(HandReportRate, EachFrameShowsTheBytesOfTheEndDrawnAtEveryMoveAndTheReleaseLeavesThem) {
    for (int size : {5, 33, 90}) {
        Window p(size);
        ASSERT_NE(p.hand(), nullptr);
        const std::vector<TPoint> path = wave(240);
        const std::vector<std::uint8_t> blank = p.pixels();
        p.shown();
        std::map<std::size_t, std::vector<std::uint8_t>> framed;
        p.send(QEvent::MouseButtonPress, path[0], Qt::LeftButton, Qt::LeftButton);
        for (std::size_t i = 1; i < path.size(); ++i) {
            ASSERT_TRUE(p.handMove(path[i])) << i;
            if (i % 30 == 7) {
                // The frame with this move: the view read the layer, so the layer is whole.
                ASSERT_TRUE(waitUntil([&] { return !p.hand()->ShowPending(); }, 5000));
                const QImage shown = p.shown();
                framed[i] = p.pixels();
                EXPECT_TRUE(shown == p.composedAfresh()) << size << " px, move " << i;
            }
        }
        p.send(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        const std::vector<std::uint8_t> released = p.pixels();
        EXPECT_TRUE(p.page->PaintView->OnBeforeLayersRead == nullptr) << size << " px";
        ASSERT_EQ(p.layer()->UndoCount(), 1);
        p.layer()->Undo();
        ASSERT_TRUE(p.pixels() == blank);

        // The same moves straight into the engine, with the end drawn at every move.
        kreSelectSurfaceById(p.layer()->SurfaceId);
        kreSetShape(kreShapeFreeHand);
        const int left = int(TShiftState{TShiftFlag::ssLeft}.Bits());
        kreHandMouseDown(left, path[0].X, path[0].Y);
        for (std::size_t i = 1; i < path.size(); ++i) {
            kreHandMouseMove(left, path[i].X, path[i].Y);
            const auto f = framed.find(i);
            if (f != framed.end()) {
                EXPECT_TRUE(p.pixels() == f->second) << size << " px, move " << i;
            }
        }
        kreHandMouseUp(0, path.back().X, path.back().Y);
        EXPECT_TRUE(p.pixels() == released) << size << " px";
        EXPECT_EQ(framed.size(), 8u);
    }
}
