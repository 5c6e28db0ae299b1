// Listeners of engine variable events. Every listener is in one process-wide list, in the order
// it joined; the base callback of each core walks the list for every event the engine raises.
//
// Thread rule: events come on the engine's threads, and the command phases on the UI thread. A
// walk calls the listeners of the moment without holding the list's lock, so a reaction may
// open a dialog, join or leave listeners, and meanwhile other threads' events go on (reactions
// of different events may run at once). A listener that left is not called afterwards: leaving
// waits until its reactions running on other threads have returned. A reaction must therefore
// not wait for another thread that may be making a listener leave: it stores what it needs and
// lets the UI thread's timers act on it.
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

    // Leaves the list at once and returns once no other thread runs its reaction; further calls
    // do nothing. A listener whose reaction uses its own members calls this first in its
    // destructor, so that no walk reaches it while they go.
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
