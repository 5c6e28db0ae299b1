// The kit's COM object base: CUnknown with aggregation, and the process-wide object count that
// DllCanUnloadNow reads. Reference counts are atomic; everything else here is thread-safe.
#pragma once

#include "com/unknown.h"

#include <atomic>

#ifndef NOERROR
#define NOERROR S_OK
#endif
// Object names are for debugging only; none are kept.
#define NAME(x) (static_cast<LPCWSTR>(nullptr))

// The unknown of an object's own interfaces, which an aggregating outer object holds. Its methods
// never delegate to the outer unknown.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

// Counts the kit's live objects for DllCanUnloadNow.
class CBaseObject {
public:
    explicit CBaseObject(LPCWSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive() { return s_cActiveObjects.load(); }

private:
    static std::atomic<LONG> s_cActiveObjects;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // pUnk is the outer unknown when the object is aggregated, else null.
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
    ~CUnknown() override;

    // Answers IID_IUnknown with the non-delegating unknown; derived classes add their interfaces
    // and call this for the rest.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0 and answers 0.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // The unknown every interface delegates to: the outer one, or the object's own.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

protected:
    std::atomic<LONG> m_cRef{0}; // the factory takes the first reference

private:
    // The object's own IUnknown, which forwards to the non-delegating methods.
    struct Inner final : IUnknown {
        CUnknown* self; // the enclosing object, which owns this member
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            return self->NonDelegatingQueryInterface(riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return self->NonDelegatingRelease(); }
    };
    Inner m_inner;
    IUnknown* const m_pUnknown; // not referenced: the outer object owns us, or it is m_inner
};

// Hands out pUnk as the answer of a QueryInterface, with a reference.
HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of a class that derives from CUnknown and from interfaces.
#define DECLARE_IUNKNOWN                                                                                     \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                                          \
        return GetOwner()->QueryInterface(riid, ppv);                                                        \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) AddRef() override {                                                                 \
        return GetOwner()->AddRef();                                                                         \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) Release() override {                                                                \
        return GetOwner()->Release();                                                                        \
    }
