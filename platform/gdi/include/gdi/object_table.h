// The process's GDI objects (bitmaps now; pens, brushes, fonts and DCs join as kinds of
// GdiObject). Thread-safe. Handles come from a counter and are never reused, so a stale handle
// is simply not found. The table shares ownership: whoever uses an object (a DC that selected
// it, a CImage that wraps it) holds it alive after DeleteObject removes its handle.
#pragma once

#include "win/types.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace zt::gdi {

class GdiObject {
public:
    virtual ~GdiObject() = default;
    // GetObject's answer: with out null, the bytes needed; else the bytes written, 0 when size is
    // too small for this kind.
    virtual int Describe(int size, void* out) const = 0;
    // Stock objects outlive DeleteObject, which succeeds on them and does nothing.
    virtual bool IsStock() const { return false; }
};

class ObjectTable {
public:
    HGDIOBJ Insert(std::shared_ptr<GdiObject> object);
    std::shared_ptr<GdiObject> Find(HGDIOBJ handle) const;
    template <typename T> std::shared_ptr<T> FindAs(HGDIOBJ handle) const {
        return std::dynamic_pointer_cast<T>(Find(handle));
    }
    // Takes the handle out; the object goes when its last user lets go (outside the lock).
    std::shared_ptr<GdiObject> Remove(HGDIOBJ handle);

private:
    mutable std::mutex lock_; // guards objects_ and next_
    std::unordered_map<HGDIOBJ, std::shared_ptr<GdiObject>> objects_;
    ULONGLONG next_ = 0;
};

ObjectTable& Objects();

} // namespace zt::gdi

// Fills out with the object's description (BITMAP or DIBSECTION for a bitmap); see Describe.
int GetObject(HGDIOBJ object, int size, LPVOID out);
// FALSE and ERROR_INVALID_HANDLE for a handle that is not (or no longer) an object.
BOOL DeleteObject(HGDIOBJ object);
