#pragma once
// The operations of the master/slave window: slave layers made from parts of the page
// (the master), from files and from the clipboard; moving, turning, mirroring them, also
// inside a mask layer; colour correction against the slave image; stamping; copying and
// exchanging whole images between master and slave. The window owns one, calls Apply
// with the code of a button or menu item and writes the settings members itself.
#include "TActionBasic.h"
#include "imaging/IETypes.h"
#include "vcl/TRect.h"

#include <QString>
#include <functional>

class QWidget;
class TColorCorrection;
class TIEBitmap;
class TImageEnVect;
class TQlImage;

class TActionSlave : public TActionBasic {
public:
    TActionSlave(TImageContainer* container, TDataKeeper* keeper);
    ~TActionSlave() override;

    QString ClassName() const override { return QStringLiteral("TActionSlave"); }
    // One operation by its code; false only for code 2 when nothing is marked.
    bool Apply(int code) override;
    void SetSubAction(TActionBasic* shape) override;
    TActionBasic* GetSubAction() override;
    bool SimpleMouseDown(TShiftState shift, int x, int y);
    bool SimpleMouseMove(TShiftState shift, int x, int y);
    bool SimpleMouseUp(TShiftState shift, int x, int y);

    // The slave view selected another layer: in an inside mode it gets its mask layer.
    void LayerSelected(int layer);

    // A new slave layer placed at rect (bitmap coordinates of the page), holding the
    // pixels of source at rect moved by -origin (the source layer's place on the page),
    // its alpha AssistantMask shaped by Masking. False for an empty rectangle.
    bool createAssistantImage(TRect* rect, TQlImage* source, TPoint origin = TPoint(0, 0));
    bool createAssistantMask();
    void removeAssistantMasks();
    void flipLayer(TFlipDirection dir);
    void doColorCorrection(int layer);

    // ---- what the window wires in
    TImageContainer* MasterContainer = nullptr;
    TImageEnVect* MasterView = nullptr;
    TImageEnVect* SlaveView = nullptr;
    // The page's current layer, filled by the window from its page before each Apply; the
    // bus's current container when none.
    TImageContainer* MasterLayer = nullptr;
    // The marked area for code 2: the marker's 8-bit coverage over MarkedLayer's pixels
    // (the page's marker assistor's plane and layer). The window fills both from the page's
    // marker action before it sends code 2; without them code 2 finds nothing marked.
    const TIEBitmap* MarkedArea = nullptr;
    TImageContainer* MarkedLayer = nullptr;

    TQlImage* AssistantMask = nullptr;
    bool Inside = false;
    TColorCorrection* ColorCorrection = nullptr;

    // ---- settings (blend and settings sub-forms)
    float Opacity = 1.0f;
    unsigned char BlendOperation = 0;
    int Masking = 0;
    bool PreviewFilters = false;
    unsigned char ResampleFilter = 5;
    unsigned char RotationFilter = 2;
    bool FixLayerBeforeCC = false;
    bool AllLayersCC = false;

    // The open-image dialog of codes 6 and 11: the chosen file (empty when cancelled) and
    // the frame to read; replaceable so tests need no dialog.
    static std::function<QString(QWidget* parent, const QString& title, int* frame)> ChooseOpenFile;

private:
    TImageContainer* currentContainer() const;
    int masterLayerIndex(TImageContainer* layer) const;
    bool copySelection();
    bool copyMarked();
    bool copyLayer();
    void masterToSlave();
    void slaveToMaster(bool exchange);
    void importImage(bool asLayer);
    void pasteClipboard(bool asLayer);
    void correctColors();
    void stamp();
    // Installs bitmap (owned from now on) as the slave image; the view shows it before
    // the old image goes.
    void replaceSlaveImage(TIEBitmap* bitmap);
    // A new slave layer on top holding bitmap (given an opaque alpha when it has none).
    void addSlaveLayer(const TIEBitmap& bitmap);
    void setInteraction(bool rotate, bool move = true);
    TIEBitmap* slaveBitmap() const;
    TIEBitmap* masterBitmap() const;
};
