// An interface that an object of a filter implements on the filter's behalf, for interfaces whose
// methods share names (IAMVideoProcAmp and IAMCameraControl): its IUnknown methods go to the
// filter, which owns the object.
#pragma once

#include "com/unknown.h"

namespace zt::dshow {

template <class I> class MemberInterface : public I {
public:
    explicit MemberInterface(IUnknown* owner) : m_owner(owner) {}
    MemberInterface(const MemberInterface&) = delete;
    MemberInterface& operator=(const MemberInterface&) = delete;
    virtual ~MemberInterface() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return m_owner->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner->Release(); }

    // Hands out the interface with a reference.
    HRESULT Give(void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }

private:
    IUnknown* m_owner; // not referenced: it owns this object
};

} // namespace zt::dshow
