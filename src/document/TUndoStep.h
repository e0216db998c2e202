#pragma once
#include "vcl/TRect.h"
#include <cstdint>

class TImageContainer;

// How a step is opened. stamp: the step's place on the page's clock (0: a new one; a step
// recorded again in another form keeps its old place). joinGroup (BeginRecorded only): the
// record joins the layer's newest step instead of opening one (a shape drawn in pieces).
// engineRoom: see TImageContainer::UndoBufferTake.
struct TUndoStepOpen {
    std::uint64_t Stamp = 0;
    bool JoinGroup = false;
    bool EngineRoom = true;
};

// How a step is settled. Surface: commit the layer's surface (the engine's back copy takes
// the new pixels); off for a change the engine commits itself, or one that stays pending on
// purpose. DropUnchanged: a step that changed no pixel is taken out of the history without a
// trace; off where the step must stay even then (a history rebuilt step by step; a stroke,
// whose press the page checks as a whole at the release). Report: tell the page
// (OnImageModified) when a step stays.
struct TUndoStepCommit {
    bool Surface = true;
    bool DropUnchanged = true;
    bool Report = true;
};

// One undoable change of a layer's pixels, used like a database transaction:
//
//     TUndoStep step;
//     if (!step.Begin(layer, &rect)) return;   // the old pixels of rect are in the history
//     ... change the layer's pixels ...
//     step.Commit();                           // or step.Revert()
//
// Begin makes the layer's surface current, has the engine read the rectangle's pixels from
// its back copy (the layer as last committed), opens a new group and takes that record into
// it, in this one order. A change the engine recorded itself (a stroke, an apply, a warp:
// the engine reads its record from the back copy over what it touched, before it commits)
// opens its step with BeginRecorded instead, right after the change.
// Commit settles the change (see TUndoStepCommit); Revert puts the taken pixels back (front
// and back copy) and takes the step out of the history. A step still open when it goes out
// of scope is reverted, so an early return or an exception leaves the layer as it was.
// Misuse (Begin on an open step or while another step of the same page is open, Commit or
// Revert after either, Commit without Begin) asserts in debug builds; release builds warn,
// count it (Misuses) and ignore the call. Steps are opened on the user-interface thread.
class TUndoStep {
public:
    TUndoStep() = default;
    ~TUndoStep();
    TUndoStep(const TUndoStep&) = delete;
    TUndoStep& operator=(const TUndoStep&) = delete;

    // rect is in the layer's pixels; null is the whole layer. False when the layer has no
    // surface or history: nothing was opened, and Commit and Revert do nothing.
    bool Begin(TImageContainer* layer, const TRect* rect = nullptr, const TUndoStepOpen& open = {});
    // For a change the engine has just made and recorded on the layer.
    bool BeginRecorded(TImageContainer* layer, const TUndoStepOpen& open = {});
    // True when the step stays in the history.
    bool Commit(const TUndoStepCommit& settle = {});
    void Revert();

    bool IsOpen() const { return m_state == State::Open; }
    TImageContainer* Layer() const { return m_layer; }
    // How many misuses release builds have let through since the start.
    static int Misuses();

private:
    enum class State { Idle, Unavailable, Open, Committed, Reverted };
    bool canOpen(TImageContainer* layer);
    void opened(TImageContainer* layer, int recordsBefore);
    // The step's records: the newest ones of the layer's history, in the step's group.
    int ownRecords() const;
    void close(State state);
    static void misuse(const char* what);

    TImageContainer* m_layer = nullptr;
    State m_state = State::Idle;
    int m_group = 0;
    // Records of the step's group before the step (a joined group has some).
    int m_groupRecordsBefore = 0;
};
