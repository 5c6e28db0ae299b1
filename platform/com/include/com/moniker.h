// Monikers: names that bind to an object or to its properties, and their enumerators.
// Thread-safe: a moniker never changes after creation; an enumerator serialises its position.
#pragma once

#include "com/property_bag.h"
#include "com/unknown.h"
#include "afx/olevariant.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

inline constexpr IID IID_IMoniker{
    0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumMoniker{
    0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IBindCtx; // accepted and not used: binding needs no context here
using LPBC = IBindCtx*;

struct IMoniker : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID riid,
                                                   void** object) = 0;
    // Asked for IID_IPropertyBag, answers the named object's properties.
    virtual HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID riid,
                                                    void** object) = 0;
    // S_OK when `other` names the same object, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) = 0;
    // The text form, allocated with CoTaskMemAlloc for the caller to free.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;

protected:
    ~IMoniker() = default;
};
using LPMONIKER = IMoniker*;

struct IEnumMoniker : IUnknown {
    // Hands out up to `count` monikers, each with a reference; S_FALSE when fewer were left.
    // `fetched` may be null only when count is 1.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** copy) = 0;

protected:
    ~IEnumMoniker() = default;
};

// A moniker whose display name is delimiter + item; it names an entry of the running object table.
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, LPMONIKER* moniker);

namespace zt::com {

// What an object moniker names.
struct MonikerSource {
    // Its identity: IsEqual compares display names, and GetDisplayName answers this one.
    std::wstring displayName;
    // Makes the object for BindToObject; absent: BindToObject answers E_NOTIMPL.
    std::function<HRESULT(REFIID riid, void** object)> bind;
    // What BindToStorage's property bag reads; names compare without regard to case.
    std::vector<std::pair<std::wstring, COleVariant>> properties;
    // A failure here is what BindToStorage answers instead of a bag (properties that cannot be read).
    HRESULT storageResult = S_OK;
};

HRESULT CreateObjectMoniker(MonikerSource source, IMoniker** moniker);
// An enumerator over the given monikers, in order; it holds a reference to each.
HRESULT CreateEnumMoniker(const std::vector<IMoniker*>& monikers, IEnumMoniker** enumerator);

} // namespace zt::com
