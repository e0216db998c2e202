#pragma once
// Gives a page its painting action for the current action type, and that action its
// stroke shape for the current drawing mode; carries out apply on the image, the
// selection, the contour or through the mask, and the preview on and off.
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"

#include <QPointer>
#include <QString>

class TActionBasic;
class TDataKeeper;
class TImageContainer;

class TDelegateAction {
public:
    explicit TDelegateAction(TDataKeeper* keeper);

    TActionBasic* CreateAction(int type, TfrmPaint* page);
    void CreateSubAction(int type, TActionBasic* action, TImageContainer* container);
    void ApplyActionOnImage(int type, TfrmPaint* page, TkreApplyType where);
    void PreviewActionOn(int type, TfrmPaint* page);
    void PreviewActionOff(int type, TfrmPaint* page);

    // True while a preview is on (the render block's commit is off meanwhile).
    bool PreviewOn() const { return m_previewing; }

    static bool checkActionNew(const QString& name, TActionBasic* current, TImageContainer* container);

private:
    TActionBasic* createDrawSubAction(TActionBasic* current, TImageContainer* container);
    TActionBasic* createSpreadSubAction(TActionBasic* current, TImageContainer* container);
    TActionBasic* createMarkerSubAction(TActionBasic* current, TImageContainer* container);
    TActionBasic* createWarpSubAction(TActionBasic* current, TImageContainer* container);
    TActionBasic* createOrnaSubAction(TActionBasic* current, TImageContainer* container);
    static int currentDrawingMode();
    // Commits again and forgets the preview.
    void endPreview();

    TDataKeeper* m_keeper;
    // The page a preview is on; a page closed meanwhile drops out by itself.
    QPointer<TfrmPaint> m_previewPage;
    bool m_previewing = false;
};
