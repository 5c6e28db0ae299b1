// Listeners of engine variable events. Every listener is in one process-wide list, in the order
// it joined; the base callback of each core walks the list for every event the engine raises.
//
// Thread rule: events come on the engine's threads. The list's lock (a recursive critical
// section) is held while a listener joins or leaves and during a walk, so a reaction may join or
// leave listeners on the same thread, and a listener that left is not called afterwards. A
// reaction must not wait for another thread that may be joining or leaving listeners: it stores
// what it needs and lets the UI thread's timers act on it.
//
// A walk may come at any moment, so a listener joins only once its whole object is built, never
// from a base class's constructor (the engines already run while panes and the overview are
// made): at the end of its own constructor, or, for a window, when its window is created. It
// leaves before any of its members go.
#pragma once

class CNewVarEvent {
public:
    // Leaves the list.
    virtual ~CNewVarEvent();
    // Calls OnVarEvent when the event's core is this listener's core or the listener's core is -1.
    virtual void OnEngineVar(int id, int index, int core);
    // The listener's reaction; nothing unless overridden.
    virtual void OnVarEvent(int id, int index);
    virtual int GetCoreIndex() = 0;

    // Leaves the list at once; further calls do nothing. A listener whose reaction uses its own
    // members calls this first in its destructor, so that no walk reaches it while they go.
    void Leave();
    // Hands one event of core `core` to every listener, in list order.
    static void Dispatch(int id, int index, int core);
    // The number of listeners in the list.
    static int ListenerCount();

protected:
    CNewVarEvent() = default;
    // Joins the list, once: joining again keeps the listener where it is.
    void Join();
};

// A listener of the application: follows the current core. Joins through Join() once whole.
class CNewVarEventZT : public CNewVarEvent {
public:
    // The current core's index, -1 while there is none.
    int GetCoreIndex() override;
};
