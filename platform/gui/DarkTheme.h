#pragma once
#include <QPalette>
#include <QString>

class QApplication;

// The program's look: Qt's Fusion style with one dark palette and a short
// style sheet, and the form font Tahoma falling back to the system's sans font.
class DarkTheme {
public:
    static void Apply(QApplication& app);
    static QPalette Palette();
    static QString StyleSheet();
};
