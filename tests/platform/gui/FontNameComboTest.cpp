/*
 * Paints the style buttons of a FontNameCombo and compares the mean colour of each face with the
 * style off and on. The test therefore judges the pixels drawn, not a checked flag. Style and
 * palette are set before the first grab because both decide what is painted.
 */
#include "gui/DarkTheme.h"
#include "gui/FontNameCombo.h"

#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The mean colour of a button's face inside its frame, as it is drawn.
QColor faceOf(QToolButton* b) {
    const QImage img = b->grab().toImage();
    // A quarter goes from each side: a 24 by 24 picture leaves pixels 6 to 17 each way.
    const int mx = img.width() / 4, my = img.height() / 4;
    long r = 0, g = 0, bl = 0, n = 0;
    for (int y = my; y < img.height() - my; ++y)
        for (int x = mx; x < img.width() - mx; ++x) {
            const QColor c = img.pixelColor(x, y);
            r += c.red();
            g += c.green();
            bl += c.blue();
            ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(bl / n)) : QColor();
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// A style that is on must be seen to be on, in the program's own theme.
TEST(FontNameCombo, AStyleButtonThatIsOnLooksPressed) {
    // setStyle takes no ownership, so the style is declared before the combo and outlives it.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    FontNameCombo combo;
    combo.setStyle(fusion.get());
    // A style set on a widget does not pass to its children.
    for (QWidget* w : combo.findChildren<QWidget*>()) w->setStyle(fusion.get());
    combo.setPalette(DarkTheme::Palette());
    combo.show();
    for (FontNameCombo::Style s : {FontNameCombo::Bold, FontNameCombo::Italic, FontNameCombo::Underline,
                                   FontNameCombo::StrikeOut}) {
        SCOPED_TRACE(int(s));
        QToolButton* b = combo.StyleButton(s);
        combo.SetStyle(s, false);
        const QColor off = faceOf(b);
        combo.SetStyle(s, true);
        const QColor on = faceOf(b);
        EXPECT_GE(distance(on, off), 60) << off.name().toStdString() << " " << on.name().toStdString();
        combo.SetStyle(s, false);
        EXPECT_EQ(faceOf(b), off);
    }
}
