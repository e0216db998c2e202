/*
 * Resolves colour values for drawing. A system colour goes from its index through roleOf to a
 * palette role and from there to an RGB value; ordinary colours only lose their top byte. ToQColor
 * builds on ColorToRGB and adds transparency.
 */
#include "SystemColors.h"
#include <QApplication>
#include <QPalette>

namespace SystemColors {

namespace {
QPalette::ColorRole roleOf(int index, QPalette::ColorGroup* group) {
    *group = QPalette::Active;
    // The group is Active except for index 17, which reads the Disabled text colour. An index
    // without a case falls back to Button.
    switch (index) {
    case 4: case 5: return QPalette::Base;                   // menu, window
    case 7: case 8: return QPalette::WindowText;             // menu text, window text
    case 9: return QPalette::HighlightedText;                // caption text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 16: return QPalette::Dark;                          // button shadow
    case 17: *group = QPalette::Disabled; return QPalette::Text;   // grey text
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;                         // button highlight
    case 21: return QPalette::Shadow;                        // dark 3D shadow
    case 22: return QPalette::Midlight;                      // 3D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 2: case 26: return QPalette::Highlight;             // active caption, hot light
    case 12: return QPalette::Dark;                          // application workspace
    default: return QPalette::Button;                        // faces, borders, scroll bars
    }
}
}  // namespace

TColor ColorToRGB(TColor c) {
    if (c == clNone) return c;
    if (!IsSystemColor(c)) return TColor(std::uint32_t(c) & 0x00FFFFFFu);
    QPalette::ColorGroup group;
    // 0xFF00000D has the low byte 13 and so resolves to Highlight.
    const QPalette::ColorRole role = roleOf(int(std::uint32_t(c) & 0xFFu), &group);
    // Without a QApplication, as in a console program, a default palette stands in.
    const QPalette pal = qobject_cast<QApplication*>(QCoreApplication::instance())
                             ? QApplication::palette() : QPalette();
    const QColor q = pal.color(group, role);
    return RGB(q.red(), q.green(), q.blue());
}

QColor ToQColor(TColor c) {
    // ColorToRGB hands clNone back unchanged, so without this test its bytes would be read as an
    // opaque colour.
    if (c == clNone) return QColor(0, 0, 0, 0);
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

}  // namespace SystemColors
