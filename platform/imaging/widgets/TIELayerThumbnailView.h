#pragma once
#include "imaging/widgets/TIEThumbnailView.h"

class TImageEnView;

// Thumbnails of a view's layers: the layer name above each, its size and position below
// ("w x h" and "x, y"), background first (or top layer first with TopFirst). Entries and
// layers keep their order; dragging an entry to another place moves the layer there.
class TIELayerThumbnailView : public TIEThumbnailView {
    Q_OBJECT
public:
    explicit TIELayerThumbnailView(QWidget* parent = nullptr);
    ~TIELayerThumbnailView() override;

    // The view whose layers are shown (not owned; null detaches). Call Update after the
    // layers change.
    void SetAttachedView(TImageEnView* viewOrNull);
    TImageEnView* AttachedView() const { return m_view; }
    bool TopFirst = false;
    // Rebuilds the entries from the layers; the current layer becomes the selected entry.
    void Update();

    // Layer index of entry index, and the other way round; -1 outside.
    int LayerOfEntry(int entry) const;
    int EntryOfLayer(int layer) const;
    // The layers of the selected entries, ascending.
    std::vector<int> SelectedLayers() const;
    // Moves a layer to another index in the view and rebuilds (what a drag does).
    bool MoveLayer(int from, int to);

    // After a drag moved a layer (from and to are layer indexes).
    std::function<void(TIELayerThumbnailView*, int, int)> OnLayerMoved;

protected:
    void dropEvent(QDropEvent* event) override;

private:
    TImageEnView* m_view = nullptr;
};
