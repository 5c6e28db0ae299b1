/*
 * Keeps a process-wide map from CLSID to creator function and wraps a creator in a class factory
 * on request. Registering, removing and switching classes only edit the map under its lock. A
 * lookup copies the creator out, so a factory already handed out keeps working after its class is
 * removed or disabled.
 */
#include "activation_internal.h"
#include "com/object.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct Entry {
    zt::com::ClassCreator create;
    bool enabled = true;
};

struct Table {
    std::mutex lock; // guards classes
    std::unordered_map<CLSID, Entry> classes;
};

Table& TheTable() {
    static Table table;
    return table;
}

// The class object handed out for a built-in class.
class BuiltinFactory final : public zt::com::Object<zt::com::Iface<IClassFactory, IID_IClassFactory>> {
public:
    explicit BuiltinFactory(zt::com::ClassCreator create) : create_(std::move(create)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // An aggregated object can only be asked for its own inner unknown.
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        const HRESULT hr = create_(outer, riid, object);
        if (FAILED(hr)) *object = nullptr;
        return hr;
    }
    // Built-in classes live as long as the process.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const zt::com::ClassCreator create_;
};

} // namespace

namespace zt::com {

void RegisterBuiltinClass(REFCLSID clsid, ClassCreator create) {
    if (!create) return;
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    // Replaces an earlier entry for the same class and switches the class on again if it had been
    // disabled.
    t.classes[clsid] = Entry{std::move(create), true};
}

void UnregisterBuiltinClass(REFCLSID clsid) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    t.classes.erase(clsid);
}

void EnableBuiltinClass(REFCLSID clsid, bool enabled) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    // An unknown class is ignored, so disabling one before it is registered has no effect.
    if (auto it = t.classes.find(clsid); it != t.classes.end()) it->second.enabled = enabled;
}

namespace detail {

HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID riid, void** object) {
    ClassCreator create;
    {
        Table& t = TheTable();
        std::lock_guard guard(t.lock);
        auto it = t.classes.find(clsid);
        if (it == t.classes.end() || !it->second.enabled) return REGDB_E_CLASSNOTREG;
        // The copy lets the factory be built and used outside the lock, so a creator may itself
        // call into this table without deadlock.
        create = it->second.create;
    }
    auto* factory = new BuiltinFactory(std::move(create));
    const HRESULT hr = factory->QueryInterface(riid, object);
    // Drops the construction reference: the caller's own keeps the factory alive, and after a
    // failed query this frees it.
    factory->Release();
    return hr;
}

} // namespace detail
} // namespace zt::com
