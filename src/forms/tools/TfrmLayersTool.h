#pragma once
#include "TFormRIBBasic.h"

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class TIEBitmap;
class TIELayerThumbnailView;
class TIEThumbnailView;
class TImageContainer;
struct TPressChange;
struct TRect;
class TcxGroupBox;
class TfrmPaint;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// The layers panel: the layers of the active page as thumbnails, the layer commands
// (append empty, import, paste, from selection, duplicate, delete, fix, merge, stamp into
// the background or a new page), the blend operation and transparency of the current layer
// and the two frame options. Every view layer above the background carries a flag word
// (resized 1, rotated 2) as its user data; the page's container list stays in step with
// the view's layers.
class TfrmLayersTool : public TFormRIBBasic {
    Q_OBJECT
public:
    TfrmLayersTool(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmLayersTool() override;

    void* layersSlot(int code, void* data);
    void updateData(TImageContainer* container);

    void btnLayerEmtyClick(QObject* sender);
    void btnLayerImportClick(QObject* sender);
    void btnLayerPasteClick(QObject* sender);
    void btnLayerSelectionClick(QObject* sender);
    void btnLayerFixClick(QObject* sender);
    void btnLayerStampClick(QObject* sender);
    void btnLayerStampNewClick(QObject* sender);
    void btnLayerMergeClick(QObject* sender);
    void btnLayerDuplicateClick(QObject* sender);
    void btnLayerDeleteClick(QObject* sender);
    void chkSetOptions(QObject* sender);
    void PaintLayersImageSelect(TIEThumbnailView* sender, int entry);
    void comboBlendPropertiesChange();
    void editBlendValueChange(QObject* sender);
    void panActionsDblClick(QObject* sender);

    // Fixes the resized and rotated layers (all, or those whose entries are selected);
    // false when there was nothing to fix.
    bool Fix(bool selectedOnly);
    // Re-reads the thumbnails: all of them with `all` or when the layers changed in number;
    // otherwise only the current layer's and those whose pixels changed since.
    // With `change` (what a release on the page did), a layer whose thumbnail showed it as it
    // was at the press is looked at again only where the press changed it.
    void RefreshList(bool all, const TPressChange* change = nullptr);
    // A thumbnail of a bitmap within size x size, aspect kept, by box sampling.
    static QImage Thumbnail(const TIEBitmap& bitmap, int size);
    // Makes again the pixels of a thumbnail of that bitmap (made by Thumbnail with the same
    // size) that sample the region (bitmap pixels): the same bytes Thumbnail gives there.
    static void RethumbRegion(const TIEBitmap& bitmap, QImage& thumbnail, const TRect& region);

    // Asks a question; true when accepted. The message dialog unless replaced.
    std::function<bool(const QString& text)> Confirm;
    // Asks for a new layer's size, colour and transparency; the new-image dialog unless replaced.
    std::function<bool(int& width, int& height, unsigned& colour, bool& transparent)> AskNewLayer;
    // Asks for an image file and frame to import; empty when cancelled.
    std::function<QString(int& frame)> AskImportFile;

    bool Loaded = false;
    TImageContainer* PageContainer = nullptr;
    TfrmPaint* Page = nullptr;

    TcxGroupBox* panActions = nullptr;
    TcxGroupBox* panMView = nullptr;
    TcxGroupBox* panBlender = nullptr;
    TqlButton* btnLayerEmty = nullptr;
    TqlButton* btnLayerImport = nullptr;
    TqlButton* btnLayerPaste = nullptr;
    TqlButton* btnLayerSelection = nullptr;
    TqlButton* btnLayerFix = nullptr;
    TqlButton* btnLayerStamp = nullptr;
    TqlButton* btnLayerStampNew = nullptr;
    TqlButton* btnLayerMerge = nullptr;
    TqlButton* btnLayerDuplicate = nullptr;
    TqlButton* btnLayerDelete = nullptr;
    TqlCheckLabel* chkDrawOuter = nullptr;
    TqlCheckLabel* chkDrawBox = nullptr;
    QComboBox* comboResampleFilter = nullptr;
    QComboBox* comboRotateFilter = nullptr;
    TIELayerThumbnailView* PaintLayers = nullptr;
    QComboBox* comboBlend = nullptr;
    TqlSpinSlider* editBlend = nullptr;

protected:
    // Ctrl+Z and Ctrl+Y go to the page's undo and redo from every control of the panel
    // (an edit field would take them for its own text).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Appends a view layer and its container, filled by fill (a load result, 0 success);
    // a failed fill takes the view layer away again. True when the layer was added.
    bool appendLayer(const std::function<int(TImageContainer*)>& fill);
    bool addLayer(const std::function<int(TImageContainer*)>& fill);
    // Merges the selected layers (ascending, two or more above the background) into one new
    // layer, as one step of the page's layer history; its index, or -1.
    int mergeLayers(const std::vector<int>& selected);
    bool ready() const;
    void showBalloon(QWidget* at, const QString& title, const QString& text);
    void showBlendOf(int layer);
    QPoint dialogPoint(int shift) const;
    bool confirm(const QString& text);
    void backToWindow();

    // What each entry showed when its thumbnail was made: the layer's bitmap, size and
    // undo position; a thumbnail is made again only when these moved.
    struct Shown {
        const void* bitmap = nullptr;
        int width = 0;
        int height = 0;
        int undoIndex = 0;
        int undoCount = 0;
        int undoGroup = 0;
        const void* container = nullptr;
        QImage thumbnail;   // as shown, and the size and pixel format it was made for
        int size = 0;
        int format = 0;
    };
    std::vector<Shown> m_shown;
    // A thumbnail the stamp gathered from the merged rows while they were drawn (the bytes
    // Thumbnail gives for that bitmap at that size), taken by the next RefreshList in place
    // of one made from the whole bitmap again; dropped by that RefreshList in any case.
    struct Made {
        const void* bitmap = nullptr;
        int width = 0;
        int height = 0;
        int size = 0;
        QImage thumbnail;
    };
    Made m_made;
};
