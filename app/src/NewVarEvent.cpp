#include "NewVarEvent.h"

#include "ZentrigoExApp.h"

#include <afxmt.h>

#include <algorithm>
#include <vector>

namespace {

// Built on first use, so that listeners made by static objects of any unit find it.
struct ListenerList {
    CCriticalSection lock;                // guards listeners
    std::vector<CNewVarEvent*> listeners; // not owned; each removes itself when it leaves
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
    CSingleLock hold(&list.lock, TRUE);
    if (std::find(list.listeners.begin(), list.listeners.end(), this) == list.listeners.end())
        list.listeners.push_back(this);
}

void CNewVarEvent::Leave() {
    auto& list = List();
    CSingleLock hold(&list.lock, TRUE);
    std::erase(list.listeners, this);
}

void CNewVarEvent::OnEngineVar(int id, int index, int core) {
    const int own = GetCoreIndex();
    if (own == core || own == -1) OnVarEvent(id, index);
}

void CNewVarEvent::OnVarEvent(int, int) {}

void CNewVarEvent::Dispatch(int id, int index, int core) {
    auto& list = List();
    CSingleLock hold(&list.lock, TRUE);
    // A reaction may make listeners join or leave: walk a copy, and skip those that left.
    const std::vector<CNewVarEvent*> walk = list.listeners;
    for (CNewVarEvent* listener : walk) {
        if (std::find(list.listeners.begin(), list.listeners.end(), listener) == list.listeners.end())
            continue;
        listener->OnEngineVar(id, index, core);
    }
}

int CNewVarEvent::ListenerCount() {
    auto& list = List();
    CSingleLock hold(&list.lock, TRUE);
    return static_cast<int>(list.listeners.size());
}

int CNewVarEventZT::GetCoreIndex() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app != nullptr ? app->CurrentCoreIndex() : -1;
}
