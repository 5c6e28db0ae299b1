/*
 * Maps GDI handles to shared objects under one lock, and builds GetObject and DeleteObject on that
 * map. Find hands out a shared_ptr, so an object in use outlives its removal from the table.
 * Deleting a stock object reports success and leaves it in place.
 */
#include "gdi/object_table.h"

#include "win/error.h"

namespace zt::gdi {

HGDIOBJ ObjectTable::Insert(std::shared_ptr<GdiObject> object) {
    if (!object) return nullptr;
    std::lock_guard lock(lock_);
    // Handles sit in the non-canonical upper half, apart from memory handles and addresses.
    next_ += 16;
    // Insert only moves the counter forward, so a deleted handle is not handed out again.
    auto handle = reinterpret_cast<HGDIOBJ>(0xA000'0000'0000'0000ull + next_);
    objects_.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<GdiObject> ObjectTable::Find(HGDIOBJ handle) const {
    std::lock_guard lock(lock_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<GdiObject> ObjectTable::Remove(HGDIOBJ handle) {
    std::lock_guard lock(lock_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    // Moved out so that the object's destructor runs in the caller, after the lock is released.
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
}

ObjectTable& Objects() {
    static ObjectTable table;
    return table;
}

} // namespace zt::gdi

int GetObject(HGDIOBJ object, int size, LPVOID out) {
    auto found = zt::gdi::Objects().Find(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return found->Describe(size, out);
}

BOOL DeleteObject(HGDIOBJ object) {
    auto found = zt::gdi::Objects().Find(object);
    if (found && found->IsStock()) return TRUE;
    if (!zt::gdi::Objects().Remove(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
