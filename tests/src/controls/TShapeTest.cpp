/*
 * Checks a shape control by sending it drag events directly and by reading the pixels it paints.
 * sendDrop turns a mime payload made by one shape into an enter event and a drop event for
 * another, while the handlers set on the target decide and record the result. The drag checks
 * share one payload and one pair of shapes, so their order matters: refusal, acceptance, then a
 * drop after the source is gone.
 */
#include "controls/TShape.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Sends a drag-enter and a drop of data onto target, as a running drag would.
struct DropResult { bool entered; bool dropped; };
DropResult sendDrop(TShape* target, const QMimeData* data) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The drop goes out even when the enter was refused, which a real drag would not do, so the
    // drop's own acceptance check is exercised too.
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

TEST(TShape, DropsReachTheHandlersOnlyWhenAccepted) {
    QWidget host;
    auto* source = new TShape(&host);
    auto* target = new TShape(&host);
    source->SetBrush({TColor(0x3366CC), Qt::SolidPattern});
    target->resize(40, 30);
    EXPECT_STREQ(source->metaObject()->className(), "TShape");
    EXPECT_TRUE(target->acceptDrops());

    QObject* dropped = nullptr;
    bool accept = false;
    target->OnDragOver = [&](TShape*, QObject*) { return accept; };
    target->OnDragDrop = [&](TShape* t, QObject* s) {
        dropped = s;
        t->SetBrush(qobject_cast<TShape*>(s)->ShapeBrush());
    };
    std::unique_ptr<QMimeData> data(source->makeDragData());
    // TColor keeps red in its low byte: 0x3366CC is red 0xCC, green 0x66, blue 0x33.
    EXPECT_EQ(data->colorData().value<QColor>(), QColor(0xCC, 0x66, 0x33));

    DropResult r = sendDrop(target, data.get());
    EXPECT_FALSE(r.entered);
    EXPECT_FALSE(r.dropped);
    EXPECT_EQ(dropped, nullptr);

    accept = true;
    r = sendDrop(target, data.get());
    EXPECT_TRUE(r.entered);
    EXPECT_TRUE(r.dropped);
    EXPECT_EQ(dropped, source);
    EXPECT_EQ(target->ShapeBrush().Color, TColor(0x3366CC));

    // Data that names no live shape is refused whatever the handler says.
    dropped = nullptr;
    // Deleting the child also takes it off host's child list, so host does not delete it again.
    delete source;
    r = sendDrop(target, data.get());
    EXPECT_FALSE(r.dropped);
    EXPECT_EQ(dropped, nullptr);
    QMimeData text;
    text.setText("TShape");
    EXPECT_FALSE(sendDrop(target, &text).dropped);
}

TEST(TShape, CrossHatchShowsAsAPattern) {
    TShape s;
    s.resize(20, 20);
    s.SetBrush({TColor(0x0000FF), Qt::SolidPattern});
    const QImage solid = s.grab().toImage();
    s.SetBrush({TColor(0x0000FF), Qt::CrossPattern});
    const QImage cross = s.grab().toImage();
    EXPECT_EQ(solid.pixelColor(10, 10), QColor(255, 0, 0));
    int red = 0;
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 16; ++x) red += cross.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_GT(red, 0);
    // The sample has 144 pixels, so fewer than 72 may be red.
    EXPECT_LT(red, 12 * 12 / 2);
}

}  // namespace
