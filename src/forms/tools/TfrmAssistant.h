#pragma once
#include "TFormRIBBasic.h"

#include <QString>
#include <functional>
#include <memory>

class CollapsibleGroup;
class QDialog;
class QMenu;
class QAction;
class QMimeData;
class QStackedWidget;
class QToolButton;
class TAdvSmoothListBox;
class TIEBitmap;
class TImageContainer;
class TImageEnView;
class TQlImage;
class TcxGroupBox;
class TcxRadioGroup;
class TfrmBrowse;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;
struct structAssistantSettings;

// The docked panel in which the painter makes, edits and hands to the painting engine the
// four assistant images of the current layer: the mask, the contour, the stencil and the
// sidekick image. The images belong to the layer's container; the panel only shows the one
// of the kind chosen in its list, and keeps none of its own. The contour page makes edge
// maps of the layer with eight modes.
//
// Every replacement hands the engine the new image (or tells it to drop the old one)
// before the old one is freed, and the stencil overlay on the page goes before the
// stencil it shares. A read, conversion or filter pass that fails leaves the old image
// in the container, the engine and the view.
class TfrmAssistant : public TFormRIBBasic {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 380;

    TfrmAssistant(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmAssistant() override;

    // Signal 2: code 3 follows the current layer (null: no page left).
    void* assistorSlot(int code, void* data);
    void updateData(TImageContainer* container);
    void SetAssistantTabs();
    void SetContourTabs();
    TQlImage* GetAssistantImage();
    // Installs image as the container's image of the current kind; the container owns it.
    void SetAssistantImage(TImageContainer* container, TQlImage* image);
    // Converts source into an image of the current kind sized after layer and installs it;
    // with merge the mask and contour keep the brighter of the new and the present map.
    // False, with nothing changed, when it cannot.
    bool setAssistantMap(TIEBitmap* source, TIEBitmap* layer, bool merge = false);
    void SetStencilOutput(TImageContainer* container);
    void SetBrowseVisibility();

    // Handlers.
    void listAssistantItemSelected(int index);
    void ievAssistantImageViewChange();
    bool ievAssistantImageDragOver(const QMimeData* data) const;
    bool ievAssistantImageDragDrop(const QMimeData* data);
    void btnInvertAssistantImageClick(QObject* sender);
    void btnFilterAssistantImageClick(QObject* sender);
    void btnAssistantImageMenuClick(QObject* sender);
    void amiExportClick(QObject* sender);
    void amiImportClick(QObject* sender);
    void amiPasteClick(QObject* sender);
    void amiLoadFromFileClick(QObject* sender);
    // Tag 0 (and the main window): an automask, the layer's grey copy; tag 1: an empty mask.
    void btnCreateMaskClick(QObject* sender);
    void btnMaskDeleteClick(QObject* sender);
    void chkMaskAutoUpdateValueChange(QObject* sender);
    void chkMaskLastShapeValueChange(QObject* sender);
    void chkMaskBlendOnlyValueChange(QObject* sender);
    void btnStencilBrowseClick(QObject* sender);
    void chkStencilActivateValueChange(QObject* sender);
    void btnStencilMaskClick(QObject* sender);
    void btnStencilContourClick(QObject* sender);
    void btnCreateSidekickClick(QObject* sender);
    void btnBlendSidekickClick(QObject* sender);
    void btnSidekickDeleteClick(QObject* sender);
    void panAssistantDblClick(QObject* sender);
    // Contour page.
    void listContourModesItemSelected(int index);
    void rgp3355PropertiesEditValueChanged(QObject* sender);
    void editContourClippingValueChange(QObject* sender);
    void editContourClippingqlCheckLabelValueChange(QObject* sender);
    void editContourClippingRadiusValueChange(QObject* sender);
    void btnContourCreateClick(QObject* sender);
    void btnContourApplyClick(QObject* sender);
    void btnContourDeleteClick(QObject* sender);

    // Runs a modal dialog (exec unless replaced: tests answer for the painter).
    std::function<int(QDialog* dialog)> RunModal;
    // Asks for an image file to load; empty when none was chosen. A file dialog unless replaced.
    std::function<QString(QWidget* parent, const QString& caption)> AskImageFile;
    // One filter pass on an 8-bit buffer (the engine's unless replaced: tests of a failing pass).
    std::function<bool(std::uint8_t* lastRow, int width, int height, void* record)> ApplyFilterAux;

    bool Loaded = false;
    structAssistantSettings* Settings = nullptr;
    TfrmBrowse* Browser = nullptr;
    TImageContainer* Container = nullptr;

    TcxGroupBox* panAssistant = nullptr;
    TAdvSmoothListBox* listAssistant = nullptr;
    CollapsibleGroup* grpImage = nullptr;
    CollapsibleGroup* grpContour = nullptr;
    CollapsibleGroup* grpMask = nullptr;
    CollapsibleGroup* grpStencil = nullptr;
    CollapsibleGroup* grpSidekick = nullptr;
    TImageEnView* ievAssistantImage = nullptr;
    QWidget* panAssistantImage = nullptr;
    TqlButton* btnInvertAssistantImage = nullptr;
    TqlButton* btnFilterAssistantImage = nullptr;
    QToolButton* btnAssistantImageMenu = nullptr;
    QMenu* popAssistantMenu = nullptr;
    QAction* amiExport = nullptr;
    QAction* amiImport = nullptr;
    QAction* amiImportMerge = nullptr;
    QAction* amiPaste = nullptr;
    QAction* amiLoadFromFile = nullptr;
    QWidget* panMaskMode = nullptr;
    TqlButton* btnAutoMask = nullptr;
    TqlButton* btnEmptyMask = nullptr;
    TqlButton* btnMaskDelete = nullptr;
    TqlCheckLabel* chkMaskAutoUpdate = nullptr;
    TqlCheckLabel* chkMaskLastShape = nullptr;
    TqlCheckLabel* chkMaskBlendOnly = nullptr;
    TqlButton* btnMaskAhac = nullptr;
    QWidget* panStencil = nullptr;
    TqlButton* btnStencilBrowse = nullptr;
    TqlCheckLabel* chkStencilActivate = nullptr;
    TqlButton* btnStencilMask = nullptr;
    TqlButton* btnStencilContour = nullptr;
    QWidget* panSidekick = nullptr;
    TqlButton* btnAutoSidekick = nullptr;
    TqlButton* btnBlendSidekick = nullptr;
    TqlButton* btnSidekickDelete = nullptr;
    // Contour page.
    QWidget* panContour = nullptr;
    TAdvSmoothListBox* listContourModes = nullptr;
    QStackedWidget* pageContour = nullptr;
    QWidget* tabShenCastan = nullptr;
    QWidget* tab3355 = nullptr;
    QWidget* tabNone = nullptr;
    QWidget* tabMaxMin = nullptr;
    QWidget* tabLaplace = nullptr;
    QWidget* tabHiPass = nullptr;
    TqlCheckLabel* chkSCHystera = nullptr;
    TqlSpinSlider* editSCSmooth = nullptr;
    TqlSpinSlider* editSCWindow = nullptr;
    TqlSpinSlider* editSCThinning = nullptr;
    TqlSpinSlider* editMax = nullptr;
    TqlSpinSlider* editMin = nullptr;
    TcxRadioGroup* rgpLaplace = nullptr;
    TqlSpinSlider* editMedian = nullptr;
    TcxRadioGroup* rgpHiPass = nullptr;
    TqlSpinSlider* editHiPassBlur = nullptr;
    TcxRadioGroup* rgp3355 = nullptr;
    TqlSpinSlider* editThreshold = nullptr;
    TqlSpinSlider* editContourClipping = nullptr;
    TqlSpinSlider* editContourClippingRadius = nullptr;
    QWidget* panInsideBottom = nullptr;
    TqlButton* btnContourCreate = nullptr;
    TqlButton* btnContourDelete = nullptr;
    TqlButton* btnContourApply = nullptr;
    TqlButton* btnContourAhac = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildContourPage(QWidget* parent);
    void connectHandlers();
    // Asks the main window for the current layer and keeps it in Container.
    TImageContainer* currentContainer();
    // The container's image slot of a kind (0 mask .. 3 sidekick).
    static TQlImage** slotOf(TImageContainer* c, int kind);
    // Replaces the container's image of a kind: overlay and view let go, the engine gets
    // the new one (or drops the old), then the old is freed. Null image: delete. With
    // `keep`, a bitmap the old image owned goes there instead of being freed.
    void replaceImage(TImageContainer* c, int kind, TQlImage* image, std::unique_ptr<TIEBitmap>* keep = nullptr);
    void showImage(TIEBitmap* bitmap, bool fitWidth);
    void blankView();
    void saveViewState();
    int kind() const;

    QWidget* m_browseHost = nullptr;
    QWidget* m_groupsHost = nullptr;
    // The bitmap of the contour the last Create replaced: the next Create of the same size
    // writes its grey copy there, over pages already mapped, instead of fresh ones.
    std::unique_ptr<TIEBitmap> m_spareContour;
};
