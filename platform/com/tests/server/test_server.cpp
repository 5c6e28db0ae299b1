// An in-process server library for the activation tests: one class whose objects answer a number.
#include "com/activation.h"
#include "com/object.h"
#include "test_value.h"

namespace {

// Hands out the test object in the usual COM steps: DllGetClassObject checks the class id and
// makes a factory, whose CreateInstance makes an object that answers kTestServerValue. Calls share
// no state, since each successful path builds its own factory or object.
class Value final : public zt::com::Object<zt::com::Iface<ITestValue, IID_ITestValue>> {
public:
    HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override {
        if (!value) return E_POINTER;
        *value = kTestServerValue;
        return S_OK;
    }
};

class Factory final : public zt::com::Object<zt::com::Iface<IClassFactory, IID_IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* value = new Value;
        const HRESULT hr = value->QueryInterface(riid, object);
        // Drops the creation reference: after a successful query only the caller's reference
        // remains, and after a failed one the object goes away here.
        value->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_TestServerValue) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}
