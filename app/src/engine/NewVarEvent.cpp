#include "NewVarEvent.h"

#include "ZentrigoExApp.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Built on first use, so that listeners made by static objects of any unit find it.
struct ListenerList {
    struct Entry {
        CNewVarEvent* listener; // not owned; each removes itself when it leaves
        std::uint64_t joined;   // join number: a new listener at a freed address is another entry
    };
    struct Call {
        CNewVarEvent* listener;
        std::thread::id thread;
    };
    // Guards entries, nextJoin and calls; never held while a listener reacts.
    std::mutex lock;
    std::vector<Entry> entries;
    std::uint64_t nextJoin = 0;
    std::vector<Call> calls;         // reactions running now
    std::condition_variable callEnd; // a reaction returned

    bool InList(const Entry& e) const {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& x) { return x.listener == e.listener && x.joined == e.joined; });
    }
    bool RunningElsewhere(const CNewVarEvent* listener) const {
        const auto me = std::this_thread::get_id();
        return std::any_of(calls.begin(), calls.end(),
                           [&](const Call& c) { return c.listener == listener && c.thread != me; });
    }
};

ListenerList& List() {
    static ListenerList* list = new ListenerList; // never freed: listeners may leave at exit
    return *list;
}

} // namespace

CNewVarEvent::~CNewVarEvent() {
    Leave();
}

void CNewVarEvent::Join() {
    auto& list = List();
    std::lock_guard hold(list.lock);
    const bool in = std::any_of(list.entries.begin(), list.entries.end(),
                                [&](const ListenerList::Entry& e) { return e.listener == this; });
    if (!in) list.entries.push_back({this, list.nextJoin++});
}

void CNewVarEvent::Leave() {
    auto& list = List();
    std::unique_lock hold(list.lock);
    std::erase_if(list.entries, [&](const ListenerList::Entry& e) { return e.listener == this; });
    // Its way out is the reaction's return. A reaction on this thread is the caller's own frame:
    // waiting for it would never end.
    list.callEnd.wait(hold, [&] { return !list.RunningElsewhere(this); });
}

void CNewVarEvent::OnEngineVar(int id, int index, int core) {
    const int own = GetCoreIndex();
    if (own == core || own == -1) OnVarEvent(id, index);
}

void CNewVarEvent::OnVarEvent(int, int) {}

void CNewVarEvent::Dispatch(int id, int index, int core) {
    auto& list = List();
    std::unique_lock hold(list.lock);
    // The listeners of the moment, called without the lock: a reaction may open a dialog, join or
    // leave listeners, and other threads' events go on meanwhile. One that left is skipped, and
    // its leave waits for a reaction already running.
    const std::vector<ListenerList::Entry> walk = list.entries;
    const auto me = std::this_thread::get_id();
    for (const ListenerList::Entry& entry : walk) {
        if (!list.InList(entry)) continue;
        list.calls.push_back({entry.listener, me});
        hold.unlock();
        struct Ended {
            ListenerList& list;
            std::unique_lock<std::mutex>& hold;
            CNewVarEvent* listener;
            std::thread::id me;
            ~Ended() {
                hold.lock();
                const auto it =
                    std::find_if(list.calls.begin(), list.calls.end(), [&](const ListenerList::Call& c) {
                        return c.listener == listener && c.thread == me;
                    });
                if (it != list.calls.end()) list.calls.erase(it);
                list.callEnd.notify_all();
            }
        } ended{list, hold, entry.listener, me};
        entry.listener->OnEngineVar(id, index, core);
    }
}

int CNewVarEvent::ListenerCount() {
    auto& list = List();
    std::lock_guard hold(list.lock);
    return static_cast<int>(list.entries.size());
}

int CNewVarEventZT::GetCoreIndex() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app != nullptr ? app->CurrentCoreIndex() : -1;
}
