#include "TUndoStep.h"

#include "TImageContainer.h"
#include "engine/KREngine.h"
#include <QtGlobal>
#include <algorithm>
#include <vector>

namespace {

int misuses = 0;

// The steps open now (on the user-interface thread), to catch a second one on a page.
std::vector<const TUndoStep*>& openSteps() {
    static std::vector<const TUndoStep*> steps;
    return steps;
}

// The page a layer belongs to: its layers share the view.
const void* pageOf(const TImageContainer* layer) {
    return layer->View ? static_cast<const void*>(layer->View) : static_cast<const void*>(layer);
}

// Records of group `group` at the end of the layer's history, up to its undo index.
int trailingRecords(const TImageContainer* layer, int group) {
    int n = 0;
    for (int i = layer->UndoIndex; i >= 0; --i) {
        const structUndoData* r = layer->UndoRecord(i);
        if (!r || r->Group != group) break;
        ++n;
    }
    return n;
}

} // namespace

TUndoStep::~TUndoStep() {
    if (m_state == State::Open) Revert();
}

int TUndoStep::Misuses() { return misuses; }

void TUndoStep::misuse(const char* what) {
    ++misuses;
    qWarning("Undo step misused: %s", what);
    Q_ASSERT_X(false, "TUndoStep", what);
}

bool TUndoStep::canOpen(TImageContainer* layer) {
    if (m_state == State::Open) {
        misuse("Begin on a step that is still open");
        return false;
    }
    if (!layer || !layer->Image || !layer->UndoList) {
        m_layer = layer;
        m_state = State::Unavailable;
        return false;
    }
    for (const TUndoStep* other : openSteps())
        if (other != this && other->m_layer && pageOf(other->m_layer) == pageOf(layer)) {
            // Two open steps of a page would interleave their records and commits; the new
            // one still opens, as the page did before it was checked.
            misuse("Begin while another step of the same page is open");
            break;
        }
    return true;
}

void TUndoStep::opened(TImageContainer* layer, int recordsBefore) {
    m_layer = layer;
    m_group = layer->UndoGroup;
    m_groupRecordsBefore = recordsBefore;
    m_state = State::Open;
    openSteps().push_back(this);
}

bool TUndoStep::Begin(TImageContainer* layer, const TRect* rect, const TUndoStepOpen& open) {
    if (!canOpen(layer)) return false;
    kreSelectSurfaceById(layer->SurfaceId);
    // The old pixels come from the back copy: the layer as it was last committed.
    TkreRect region{};
    if (rect) region = TkreRect{rect->Left, rect->Top, rect->Right, rect->Bottom};
    kreSetUndoRect(rect ? &region : nullptr, 1);
    layer->UndoBufferNewGroup(open.Stamp);
    layer->UndoBufferTake(open.EngineRoom);
    opened(layer, 0);
    return true;
}

bool TUndoStep::BeginRecorded(TImageContainer* layer, const TUndoStepOpen& open) {
    if (!canOpen(layer)) return false;
    int before = 0;
    if (open.JoinGroup) before = trailingRecords(layer, layer->UndoGroup);
    else layer->UndoBufferNewGroup(open.Stamp);
    layer->UndoBufferTake(open.EngineRoom);
    opened(layer, before);
    return true;
}

int TUndoStep::ownRecords() const {
    if (!m_layer || m_layer->UndoIndex != m_layer->UndoCount() - 1) return 0;
    return std::max(0, trailingRecords(m_layer, m_group) - m_groupRecordsBefore);
}

void TUndoStep::close(State state) {
    m_state = state;
    auto& steps = openSteps();
    steps.erase(std::remove(steps.begin(), steps.end(), this), steps.end());
}

bool TUndoStep::Commit(const TUndoStepCommit& settle) {
    if (m_state == State::Unavailable) return false;
    if (m_state != State::Open) {
        misuse(m_state == State::Idle ? "Commit without Begin" : "Commit after the step was settled");
        return false;
    }
    close(State::Committed);
    if (settle.Surface) {
        kreSelectSurfaceById(m_layer->SurfaceId);
        m_layer->Commit();
    }
    bool stays = ownRecords() > 0;
    if (stays && settle.DropUnchanged && m_layer->DropUnchangedStep()) stays = false;
    if (stays && settle.Report && m_layer->OnImageModified) m_layer->OnImageModified(nullptr);
    return stays;
}

void TUndoStep::Revert() {
    if (m_state == State::Unavailable) return;
    if (m_state != State::Open) {
        misuse(m_state == State::Idle ? "Revert without Begin" : "Revert after the step was settled");
        return;
    }
    close(State::Reverted);
    m_layer->RevertNewestRecords(ownRecords());
}
