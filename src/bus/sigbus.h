#pragma once
#include <cstring>
#include <memory>
#include <vector>

// The program-wide signal/slot bus. A signal is a small integer; a slot is a
// bound method (object and method) of the shape void* (int code, void* data).
// Emitting a signal calls every enabled slot of that signal in connection order
// and gives back the answer of the last slot called. The bus is used on the
// user-interface thread only; workers reach it through TThread::Synchronize.
namespace sigbus {

// A bound method: an object and one of its methods taking (code, data).
class TSlotMethod {
public:
    template <class C>
    TSlotMethod(C* object, void* (C::*method)(int, void*)) : m_object(object), m_invoke(&invoke<C>) {
        using Method = void* (C::*)(int, void*);
        static_assert(sizeof(Method) <= sizeof(m_method), "method pointer does not fit");
        std::memcpy(m_method, &method, sizeof(Method));
    }

    void* operator()(int code, void* data) const { return m_invoke(m_object, m_method, code, data); }
    const void* Object() const { return m_object; }
    // The same object and the same method.
    bool operator==(const TSlotMethod& o) const {
        return m_object == o.m_object && m_invoke == o.m_invoke &&
               std::memcmp(m_method, o.m_method, sizeof(m_method)) == 0;
    }

private:
    using Invoke = void* (*)(void* object, const unsigned char* method, int code, void* data);
    template <class C>
    static void* invoke(void* object, const unsigned char* method, int code, void* data) {
        void* (C::*m)(int, void*) = nullptr;
        std::memcpy(&m, method, sizeof(m));
        return (static_cast<C*>(object)->*m)(code, data);
    }

    void* m_object;
    Invoke m_invoke;
    alignas(void*) unsigned char m_method[2 * sizeof(void*)] = {};
};

struct TSignalRecord {
    int id = 0;
    bool enabled = true;   // set at registration; emission does not read it
};

struct TSlotRecord {
    int signal = 0;
    int enabled = 1;       // 1: called by emission, 0: skipped
    TSlotMethod handler;
    void* lastResult = nullptr;
};

// Both lists exist between Open and Close and are null otherwise. Slot records
// are in connection order; code may walk them (for example to mute the slots of
// one signal through their enabled field) but adds and removes only through
// the functions below.
extern std::vector<TSignalRecord>* signalList;
extern std::vector<std::shared_ptr<TSlotRecord>>* slotList;

// Creates both lists, empty. Opening an open bus starts it afresh.
void Open();
// Frees every record and both lists.
void Close();
// Adds the signal unless it is registered already.
void RegisterSignal(int id);
bool IsSignalRegistered(int id);
// Connects handler to a registered signal; does nothing for an unknown one.
void Connect(int signal, const TSlotMethod& handler);
// Calls every enabled slot of signal with (code, data), in connection order,
// and stores each answer in its record. Returns the answer of the last slot
// called, or null when none was called or the bus is closed.
//
// A slot may connect or remove slots while the emission runs: a slot connected
// meanwhile is called in the same emission when it listens to the signal, a
// slot removed before its turn is not called, and no other slot is skipped.
void* Emit(int signal, int code, void* data);
// Removes the first slot record, of whatever signal, with the same object and
// method. False when none matched or the bus is closed.
bool DeleteSlot(const TSlotMethod& handler);
// Removes every slot of a registered signal; the signal stays registered.
void DeleteSignalSlots(int signal);

}  // namespace sigbus
