#include "structTextSettings.h"

structTextSettings::structTextSettings()
    : Font(new QFont(QStringLiteral("Tahoma"), 20, QFont::Bold)),
      MemoLines(new QStringList{
          QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit."),
          QStringLiteral("Praesent ut lectus at sem placerat posuere feugiat eu arcu."),
          QStringLiteral("Sed sollicitudin leo eget magna elementum eleifend.")}) {
    // Tahoma is rarely installed here; the system's sans font stands in for it.
    Font->setStyleHint(QFont::SansSerif);
}

structTextSettings::~structTextSettings() {
    delete Font;
    delete MemoLines;
}
