// A reference-counted object implementing one or more interfaces, for the platform's own objects.
// Counts are atomic; QueryInterface answers IID_IUnknown with the first interface's pointer, so
// identity holds whichever interface was asked.
#pragma once

#include "com/unknown.h"

#include <atomic>

namespace zt::com {

// One interface an Object answers to, with its id.
template <class I, const IID& Id> struct Iface {
    using Type = I;
    static constexpr const IID& iid = Id;
};

template <class First, class... Rest> class Object : public First::Type, public Rest::Type... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = Find(riid);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The interface pointer for riid without a reference, or null.
    void* Find(REFIID riid) {
        if (riid == IID_IUnknown || riid == First::iid) return static_cast<typename First::Type*>(this);
        void* found = nullptr;
        (void)((riid == Rest::iid && (found = static_cast<typename Rest::Type*>(this))) || ...);
        return found;
    }

private:
    std::atomic<ULONG> refs_{1}; // the creator holds the first reference
};

} // namespace zt::com
