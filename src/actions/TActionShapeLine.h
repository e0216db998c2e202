#pragma once
#include "TActionVectLine.h"

// Paints a straight line from the press point to the release point, previewed while the button is held.
class TActionShapeLine : public TActionVectLine {
public:
    TActionShapeLine(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionShapeLine"); }
    bool MouseUp(TShiftState shift, int x, int y) override;
};
