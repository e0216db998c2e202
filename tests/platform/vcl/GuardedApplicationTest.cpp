#include "vcl/GuardedApplication.h"
#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

// Stand-ins carrying the class names of the image views.
class TImageEnVect : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class TImageEnView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
// A subclass has another class name and gets no copies.
class TImageEnVectChild : public TImageEnVect {
    Q_OBJECT
public:
    using TImageEnVect::TImageEnVect;
};

TEST(GuardedApplication, EscapingExceptionIsReportedAndDeliveryGoesOn) {
    struct Case { std::function<bool()> deliver; bool result; bool reported; QString text; };
    const Case cases[] = {
        {[] { return true; }, true, false, {}},
        {[] { return false; }, false, false, {}},
        {[]() -> bool { throw std::runtime_error("Cannot open file \"a.png\""); }, false, true,
         QStringLiteral("Cannot open file \"a.png\"")},
        {[]() -> bool { throw std::invalid_argument("ungültig"); }, false, true, QStringLiteral("ungültig")},
        {[]() -> bool { throw 42; }, false, true, QString()},   // a thrown value that is no exception: empty text
    };
    for (const Case& c : cases) {
        bool reported = false;
        QString text;
        const bool result = GuardedApplication::DeliverGuarded(c.deliver, [&](const QString& t) {
            reported = true;
            text = t;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(text, c.text);
    }
}

TEST(GuardedApplication, KeyAndWheelGoToTheViewUnderThePointer) {
    QWidget window;
    auto* edit = new QWidget(&window);           // has the focus, receives the key
    auto* view = new TImageEnVect(&window);
    auto* viewport = new QWidget(view);          // the part of the view under the pointer
    auto* other = new TImageEnView(&window);
    auto* child = new TImageEnVectChild(&window);
    const QStringList& names = GuardedApplication::ImageViewClassNames();

    EXPECT_EQ(GuardedApplication::ForwardTargetFor(edit, viewport, names), view);
    EXPECT_EQ(GuardedApplication::ForwardTargetFor(edit, other, names), other);
    // An event already on its way to the view or into it is not copied.
    EXPECT_EQ(GuardedApplication::ForwardTargetFor(view, viewport, names), nullptr);
    EXPECT_EQ(GuardedApplication::ForwardTargetFor(viewport, view, names), nullptr);
    // Nothing under the pointer, or no image view there.
    EXPECT_EQ(GuardedApplication::ForwardTargetFor(edit, nullptr, names), nullptr);
    EXPECT_EQ(GuardedApplication::ForwardTargetFor(view, edit, names), nullptr);
    // The class name must match exactly.
    EXPECT_EQ(GuardedApplication::ForwardTargetFor(edit, child, names), nullptr);
}

// A wheel copy lands where a turn over the view would: in its viewport, at the
// pointer's place there, whatever widget the original was meant for.
TEST(GuardedApplication, WheelCopyCarriesThePointerPositionInTheView) {
    QWidget window;
    window.resize(400, 300);
    auto* edit = new QWidget(&window);
    edit->setGeometry(0, 0, 100, 50);
    auto* view = new QAbstractScrollArea(&window);
    view->setGeometry(150, 80, 200, 150);
    window.show();
    const QPointF global = view->viewport()->mapToGlobal(QPointF(37, 21));
    const QWheelEvent original(edit->mapFromGlobal(global), global, QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::ControlModifier, Qt::NoScrollPhase, false);
    QWidget* receiver = nullptr;
    const std::unique_ptr<QEvent> copy = GuardedApplication::ForwardCopyFor(original, view, &receiver);
    ASSERT_EQ(copy->type(), QEvent::Wheel);
    EXPECT_EQ(receiver, view->viewport());
    const auto& wheel = static_cast<const QWheelEvent&>(*copy);
    EXPECT_EQ(wheel.position(), QPointF(37, 21));
    EXPECT_EQ(wheel.globalPosition(), global);
    EXPECT_EQ(wheel.angleDelta(), QPoint(0, 120));
    EXPECT_EQ(wheel.modifiers(), Qt::ControlModifier);

    // Keys go to the view itself, unchanged.
    const QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    const std::unique_ptr<QEvent> keyCopy = GuardedApplication::ForwardCopyFor(key, view, &receiver);
    EXPECT_EQ(receiver, view);
    EXPECT_EQ(static_cast<const QKeyEvent&>(*keyCopy).key(), Qt::Key_A);
}

TEST(GuardedApplication, PrefersX11WhereTheSessionOffersIt) {
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
    struct Case { const char* platform; const char* display; const char* wayland; const char* chosen; };
    const Case cases[] = {
        {"", ":0", "", "xcb"},
        {"", ":0", "wayland-0", "xcb;wayland"},   // X11 first, Wayland if X11 fails
        {"", "", "wayland-0", ""},                // no X11: Qt's own choice
        {"offscreen", ":0", "wayland-0", "offscreen"},   // the user's choice stands
    };
    for (const Case& c : cases) {
        qputenv("QT_QPA_PLATFORM", c.platform);
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        GuardedApplication::PreferX11();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.chosen)) << c.display << " " << c.wayland;
    }
    const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

#include "GuardedApplicationTest.moc"
