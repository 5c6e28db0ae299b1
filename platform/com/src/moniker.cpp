// Object and item monikers, and the property bag an object moniker binds to.
#include "com/moniker.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/task_memory.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <utility>

namespace {

using zt::com::Iface;
using zt::com::MonikerSource;
using Properties = std::vector<std::pair<std::wstring, COleVariant>>;

// Read-only: the properties are shared with the moniker and never change.
class PropertyBag final : public zt::com::Object<Iface<IPropertyBag, IID_IPropertyBag>> {
public:
    explicit PropertyBag(std::shared_ptr<const Properties> properties) : properties_(std::move(properties)) {}

    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
        if (!name || !var) return E_POINTER;
        for (const auto& [key, value] : *properties_) {
            // Names compare without regard to case, and the first match wins if a name occurs
            // twice.
            if (wcscasecmp(key.c_str(), name) != 0) continue;
            // Into a fresh variant first: the caller's may hold an unset value of the asked type.
            VARIANT out;
            VariantInit(&out);
            // VT_EMPTY takes the value in its stored type; any other vt asks for a conversion to
            // that type, and a failed conversion is the caller's answer.
            const HRESULT hr =
                var->vt == VT_EMPTY ? VariantCopy(&out, &value) : VariantChangeType(&out, &value, 0, var->vt);
            // On failure the caller's variant is untouched; on success a plain copy hands it
            // whatever out owns, so out is not cleared.
            if (FAILED(hr)) return hr;
            *var = out;
            return S_OK;
        }
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    const std::shared_ptr<const Properties> properties_;
};

// Copies text with its terminator into task memory, which the receiver frees with CoTaskMemFree;
// null when memory is short.
LPOLESTR CopyText(const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// A display name with two ways to bind: BindToObject calls the source's function, and
// BindToStorage gives a bag over the source's properties. The fields are const, so calls need no
// lock.
class Moniker final : public zt::com::Object<Iface<IMoniker, IID_IMoniker>> {
public:
    explicit Moniker(MonikerSource source)
        : name_(std::move(source.displayName)), bind_(std::move(source.bind)),
          properties_(std::make_shared<const Properties>(std::move(source.properties))),
          storageResult_(source.storageResult) {}

    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!bind_) return E_NOTIMPL;
        const HRESULT hr = bind_(riid, object);
        if (FAILED(hr)) *object = nullptr;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // A failing storageResult_ is answered in place of a bag; item monikers refuse storage
        // this way.
        if (FAILED(storageResult_)) return storageResult_;
        if (riid != IID_IPropertyBag && riid != IID_IUnknown) return E_NOINTERFACE;
        // The bag shares ownership of the properties, so it stays usable after the moniker is
        // gone.
        auto* bag = new PropertyBag(properties_);
        const HRESULT hr = bag->QueryInterface(riid, object);
        bag->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) override {
        if (!other) return E_INVALIDARG;
        LPOLESTR otherName = nullptr;
        // Equality rests on the display name alone, with case: two monikers binding to different
        // objects under one name are equal. One that cannot give its name counts as different, not
        // as an error.
        if (FAILED(other->GetDisplayName(nullptr, nullptr, &otherName)) || !otherName) return S_FALSE;
        const bool same = name_ == otherName;
        CoTaskMemFree(otherName);
        return same ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_POINTER;
        *name = CopyText(name_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

private:
    const std::wstring name_;
    const std::function<HRESULT(REFIID, void**)> bind_;
    const std::shared_ptr<const Properties> properties_;
    const HRESULT storageResult_;
};

} // namespace

HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, LPMONIKER* moniker) {
    if (!moniker) return E_POINTER;
    *moniker = nullptr;
    if (!item) return E_INVALIDARG;
    MonikerSource source;
    // The delimiter is simply put in front: "!" and "Cam" give "!Cam", and a null delimiter gives
    // "Cam".
    source.displayName = std::wstring(delimiter ? delimiter : L"") + item;
    source.storageResult = E_NOTIMPL; // an item has no properties of its own
    // No bind function is supplied here; BindToObject answers E_NOTIMPL for a moniker without one.
    return zt::com::CreateObjectMoniker(std::move(source), moniker);
}

namespace zt::com {

HRESULT CreateObjectMoniker(MonikerSource source, IMoniker** moniker) {
    if (!moniker) return E_POINTER;
    *moniker = new Moniker(std::move(source));
    return S_OK;
}

} // namespace zt::com
