// CBaseObject and CUnknown.
#include "dshow/kit/unknown.h"

std::atomic<LONG> CBaseObject::s_cActiveObjects{0};

CBaseObject::CBaseObject(LPCWSTR) {
    ++s_cActiveObjects;
}

CBaseObject::~CBaseObject() {
    --s_cActiveObjects;
}

// Without an outer unknown, m_pUnknown points at the object's own m_inner, so code that goes
// through m_pUnknown needs no special case for a standalone object.
CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT*)
    : CBaseObject(pName), m_pUnknown(pUnk ? pUnk : static_cast<IUnknown*>(&m_inner)) {
    m_inner.self = this;
}

CUnknown::~CUnknown() = default;

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // COM identity needs one fixed pointer for IUnknown, so the answer is m_inner and not one of
    // the object's other interfaces.
    if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(++m_cRef);
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
    const LONG left = --m_cRef;
    if (left == 0) {
        // A reference taken and dropped again while the destructor runs must not delete twice.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    // The new reference belongs to the caller. pUnk is dereferenced here, so it must not be null.
    pUnk->AddRef();
    return S_OK;
}
