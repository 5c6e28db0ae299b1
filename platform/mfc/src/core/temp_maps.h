// Temporary wrapper objects that FromHandle makes for handles no wrapper owns. Each thread
// keeps its own; they go at the thread's next idle time (CWinThread::OnIdle), so a pointer
// from FromHandle is good for the handling of the current message.
#pragma once

#include "afx/gdi.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace zt::mfc {

// Release takes the handle out of a wrapper so that deleting it leaves the handle alone.
template <typename Object, typename Handle, void (*Release)(Object*)> class TempMap {
public:
    // The thread's temporary wrapper of the handle, made by `make` the first time.
    Object* Get(Handle handle, const std::function<Object*()>& make) {
        auto it = map_.find(handle);
        if (it != map_.end()) return it->second;
        Object* object = make();
        map_.emplace(handle, object);
        return object;
    }
    // Deletes every wrapper; the handles survive.
    void Clear() {
        auto map = std::move(map_);
        map_.clear();
        for (auto& [handle, object] : map) {
            Release(object);
            delete object;
        }
    }
    ~TempMap() { Clear(); }

private:
    std::unordered_map<Handle, Object*> map_;
};

// Deletes the calling thread's temporary wrappers.
void ClearTemporaryObjects();

} // namespace zt::mfc
