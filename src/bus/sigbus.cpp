#include "sigbus.h"
#include <algorithm>
#include <cstddef>

namespace sigbus {

std::vector<TSignalRecord>* signalList = nullptr;
std::vector<std::shared_ptr<TSlotRecord>>* slotList = nullptr;

namespace {

// The position of every emission in progress (nested emissions each have one).
// Removing a record at or before a position moves that position back by one,
// so the emission goes on with the record that followed the one it called.
std::vector<std::ptrdiff_t*> emissionCursors;
// Changes at every Open and Close, so that an emission notices a bus that was
// closed, or closed and opened again, by one of its slots.
unsigned generation = 0;

void eraseSlotAt(std::size_t index) {
    slotList->erase(slotList->begin() + std::ptrdiff_t(index));
    for (std::ptrdiff_t* cursor : emissionCursors)
        if (std::ptrdiff_t(index) <= *cursor) --*cursor;
}

class CursorGuard {
public:
    explicit CursorGuard(std::ptrdiff_t* cursor) : m_cursor(cursor) { emissionCursors.push_back(cursor); }
    ~CursorGuard() { std::erase(emissionCursors, m_cursor); }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

private:
    std::ptrdiff_t* m_cursor;
};

}  // namespace

void Open() {
    Close();
    signalList = new std::vector<TSignalRecord>();
    slotList = new std::vector<std::shared_ptr<TSlotRecord>>();
    ++generation;
}

void Close() {
    delete signalList;
    delete slotList;
    signalList = nullptr;
    slotList = nullptr;
    ++generation;
}

bool IsSignalRegistered(int id) {
    if (!signalList) return false;
    return std::any_of(signalList->begin(), signalList->end(), [id](const TSignalRecord& s) { return s.id == id; });
}

void RegisterSignal(int id) {
    if (!signalList || IsSignalRegistered(id)) return;
    signalList->push_back({id, true});
}

void Connect(int signal, const TSlotMethod& handler) {
    if (!slotList || !IsSignalRegistered(signal)) return;
    slotList->push_back(std::make_shared<TSlotRecord>(TSlotRecord{signal, 1, handler, nullptr}));
}

void* Emit(int signal, int code, void* data) {
    if (!slotList || slotList->empty()) return nullptr;
    const unsigned openedAs = generation;
    void* answer = nullptr;
    std::ptrdiff_t i = 0;
    CursorGuard guard(&i);
    // The list and its length are read afresh at every step: slots may change it.
    for (; generation == openedAs && slotList && i < std::ptrdiff_t(slotList->size()); ++i) {
        const std::shared_ptr<TSlotRecord> record = (*slotList)[std::size_t(i)];
        if (record->signal != signal || record->enabled == 0) continue;
        answer = record->handler(code, data);
        record->lastResult = answer;
    }
    return answer;
}

bool DeleteSlot(const TSlotMethod& handler) {
    if (!slotList) return false;
    for (std::size_t i = 0; i < slotList->size(); ++i) {
        if ((*slotList)[i]->handler == handler) {
            eraseSlotAt(i);
            return true;
        }
    }
    return false;
}

void DeleteSignalSlots(int signal) {
    if (!slotList || !IsSignalRegistered(signal)) return;
    for (std::size_t i = slotList->size(); i-- > 0;)
        if ((*slotList)[i]->signal == signal) eraseSlotAt(i);
}

}  // namespace sigbus
