/*
 * Checks the lightness, 0 to 255, of the palette's colours: text against its background in the
 * active group, window and base on their own, and disabled text between the base and the enabled
 * text.
 */
#include "gui/DarkTheme.h"
#include <gtest/gtest.h>

// Text must stay readable on every background the palette gives it.
TEST(DarkTheme, PaletteIsDarkWithReadableText) {
    const QPalette p = DarkTheme::Palette();
    struct Pair { QPalette::ColorRole background, text; };
    for (const Pair& pair : {Pair{QPalette::Window, QPalette::WindowText}, Pair{QPalette::Base, QPalette::Text},
                             Pair{QPalette::Button, QPalette::ButtonText},
                             Pair{QPalette::Highlight, QPalette::HighlightedText},
                             Pair{QPalette::ToolTipBase, QPalette::ToolTipText}}) {
        const int back = p.color(QPalette::Active, pair.background).lightness();
        const int front = p.color(QPalette::Active, pair.text).lightness();
        // The difference is signed, so the text must be the lighter of the two: over a background
        // of 50 it needs at least 140.
        EXPECT_GE(front - back, 90) << int(pair.background);
    }
    EXPECT_LT(p.color(QPalette::Window).lightness(), 80);
    EXPECT_LT(p.color(QPalette::Base).lightness(), 80);
    // Disabled text is dimmer than enabled text but still visible.
    const int disabled = p.color(QPalette::Disabled, QPalette::Text).lightness();
    EXPECT_LT(disabled, p.color(QPalette::Active, QPalette::Text).lightness());
    EXPECT_GT(disabled, p.color(QPalette::Base).lightness() + 30);
}
