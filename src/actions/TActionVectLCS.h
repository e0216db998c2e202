#pragma once
#include "TActionBasic.h"

#include <QPointer>

class TImageEnVect;

// Shows what a drag means before anything is painted: an arrow from the press point to the
// pointer, a circle or a box, with a small label reading out the length, radius, diagonal
// or angle. It paints nothing itself; the preview objects live on the page's vector view
// from the press to the release.
//
// Drawing modes: 70 arrow, 71 circle, 72 object of no kind, 73 dashed circle, 74 arrow with
// a dotted circle and an angle label, 75 circle with "d = ", 76 arrow with "L = ", 77 box
// with "D = ".
class TActionVectLCS : public TActionBasic {
public:
    TActionVectLCS(TImageContainer* container, TDataKeeper* keeper);
    ~TActionVectLCS() override;
    QString ClassName() const override { return QStringLiteral("TActionVectLCS"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    TImageEnVect* View = nullptr;
    // The dotted circle of mode 74; -99 when none.
    int SecondHandle = -99;
    // The read-out label of modes 74-77; -99 when none.
    int LabelHandle = -99;

protected:
    // A visible object on the view's current layer named "VectLCS", at StartPoint, size 0.
    int addObject();
    int addLabel(int width);
    void setObjectKind(int h, int mode);
    void setLabel(int x, int y, const QString& text);
    void removeObject(int& handle);

private:
    // Tells the destructor whether the view is still there.
    QPointer<TImageEnVect> m_viewGuard;
};
