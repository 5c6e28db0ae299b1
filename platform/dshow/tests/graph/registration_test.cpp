// A filter library registered through AMovieDllRegisterServer2 and created through COM.
#include "com/ptr.h"
#include "test_filters.h"
#include "testing/build_paths.h"
#include "testing/registry.h"
#include "win/registry.h"

#include "testing/filter_harness.h"

#include <streams.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace registration_test {
namespace {

using zt::com::ComPtr;

// The braced text of a GUID is 38 characters, 39 with the terminator, so 40 always suffices and
// the result of the call need not be checked. The braces stay in, as key names under CLSID carry
// them.
std::wstring GuidText(REFGUID guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// The default or named string value of a key below HKEY_CLASSES_ROOT; empty when missing.
std::wstring ReadString(const std::wstring& key, LPCWSTR name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
    wchar_t text[1024] = {};
    // One character less than the zeroed buffer is offered, so a value stored without its
    // terminator still ends in a zero when it becomes a string.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    // A missing key, a missing value and a value longer than the buffer all give the same empty
    // string. Use KeyExists where the difference matters.
    return status == ERROR_SUCCESS ? std::wstring(text) : std::wstring();
}

// Opening is the whole check: a key without values counts as present, which ReadString could not
// tell from a missing one.
bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        zt::win::ResetRegistryStores();
        // A copy of the library in a folder of its own, loaded the way a program loads it.
        library_ = std::filesystem::path(registry_.folder()) / "test_filters.so";
        std::filesystem::copy_file(zt::testing::BuildPath("DSHOW_TEST_FILTERS"), library_);
        // RTLD_NOW resolves the functions at load, so an unresolved one fails here with its
        // dlerror text and not in the middle of a test. RTLD_LOCAL keeps the library's symbols out
        // of the global scope, so its entry points are looked up through the handle.
        handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        registerServer_ = reinterpret_cast<HRESULT (*)()>(dlsym(handle_, "DllRegisterServer"));
        unregisterServer_ = reinterpret_cast<HRESULT (*)()>(dlsym(handle_, "DllUnregisterServer"));
        // A fatal failure in SetUp skips the test body, so the tests call both pointers without
        // checking them again.
        ASSERT_NE(registerServer_, nullptr);
        ASSERT_NE(unregisterServer_, nullptr);
    }
    void TearDown() override { zt::win::ResetRegistryStores(); }
    // Left loaded: COM keeps the libraries it loaded for the life of the process.

    zt::testing::TempRegistry registry_;
    std::filesystem::path library_;
    void* handle_ = nullptr;
    HRESULT (*registerServer_)() = nullptr;
    HRESULT (*unregisterServer_)() = nullptr;
};

TEST_F(Registration, RegisteredLibraryIsCreatedFromItsPathAndUnregisteringRemovesIt) {
    const std::wstring classKey = L"CLSID\\" + GuidText(CLSID_TestPassThrough);
    const std::wstring instanceKey = L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" +
                                     GuidText(CLSID_TestPassThrough);
    ComPtr<IBaseFilter> filter;
    // Creation has to fail first; otherwise the success further down would not show that
    // registering caused it.
    EXPECT_EQ(CoCreateInstance(CLSID_TestPassThrough, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.PutVoid()),
              REGDB_E_CLASSNOTREG);

    ASSERT_EQ(registerServer_(), S_OK);
    const std::string path = library_.string();
    EXPECT_EQ(ReadString(classKey + L"\\InprocServer32", nullptr), std::wstring(path.begin(), path.end()));
    EXPECT_EQ(ReadString(classKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_EQ(ReadString(classKey, nullptr), L"Test Pass-through Filter");
    EXPECT_EQ(ReadString(instanceKey, L"FriendlyName"), L"Test Pass-through");
    EXPECT_EQ(ReadString(instanceKey, L"CLSID"), GuidText(CLSID_TestPassThrough));

    // The filter data reads back with its merit and pins.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, instanceKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[1024];
    // Goes in as the capacity of the buffer and comes back as the length of the stored record,
    // which the decoding and the loop of cuts below rely on.
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, L"FilterData", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    zt::dshow::RegisteredFilter registered;
    ASSERT_TRUE(zt::dshow::DecodeFilterData(data, size, &registered));
    EXPECT_EQ(registered.merit, MERIT_DO_NOT_USE);
    // Fatal, because the lines below index into the pins and media types.
    ASSERT_EQ(registered.pins.size(), 2u);
    EXPECT_EQ(registered.pins[1].flags, zt::dshow::kPinOutput);
    ASSERT_EQ(registered.pins[0].mediaTypes.size(), 2u);
    EXPECT_TRUE(registered.pins[0].mediaTypes[1].second == MEDIASUBTYPE_RGB32);
    // The cuts are 0, 7, 14, 21 and so on, below the full size. Since 7 is odd they fall on every
    // remainder modulo 4 (0, 3, 2, 1), so records are cut inside fields as well as between them.
    for (DWORD cut = 0; cut < size; cut += 7) // a cut record is refused, never read past
        EXPECT_FALSE(zt::dshow::DecodeFilterData(data, cut, &registered));

    ASSERT_EQ(CoCreateInstance(CLSID_TestPassThrough, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.PutVoid()),
              S_OK);
    CLSID clsid{};
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestPassThrough);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
    // Passing two pins and then failing to pass a third shows that there are exactly two.
    ASSERT_EQ(pins->Skip(2), S_OK);
    EXPECT_EQ(pins->Skip(1), S_FALSE);
    // The enumerator holds a reference to its filter, so it must go before the count is checked.
    pins.Reset();
    // Detach gives up the pointer without releasing it, so this is the last Release; a result of 0
    // shows that nothing else still holds the filter.
    EXPECT_EQ(filter.Detach()->Release(), 0u);

    ASSERT_EQ(unregisterServer_(), S_OK);
    EXPECT_FALSE(KeyExists(classKey));
    EXPECT_FALSE(KeyExists(instanceKey));
    EXPECT_EQ(CoCreateInstance(CLSID_TestPassThrough, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(unregisterServer_(), S_OK); // nothing left to remove is not an error
}

TEST_F(Registration, ClassObjectAnswersOnlyForItsClasses) {
    // The entry points are called directly, with nothing registered, so this test depends on the
    // library alone and not on the registry.
    auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(handle_, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(handle_, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnload, nullptr);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(CLSID_LegacyAmFilterCategory, IID_IClassFactory, factory.PutVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(CLSID_TestPassThrough, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE); // the factory is alive

    // Aggregation: the outer object (a kit clock here) must ask for the inner unknown.
    ComPtr<IUnknown> outer;
    HRESULT hr = S_OK;
    // A new kit object starts with no references; the query takes the first one, which `outer`
    // then owns.
    CSystemClock::CreateInstance(nullptr, &hr)->NonDelegatingQueryInterface(IID_IUnknown, outer.PutVoid());
    // The pointers are released in reverse order of declaration: identity, filter, inner, then
    // outer. The outer object must come last, because references taken through the filter's
    // interfaces are counted on it.
    ComPtr<IUnknown> inner;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IBaseFilter, inner.PutVoid()), E_NOINTERFACE);
    ASSERT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, inner.PutVoid()), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, filter.PutVoid()), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    // An aggregated filter passes QueryInterface on to its outer object, so asking it for IUnknown
    // must give the outer's identity and not the inner unknown's.
    EXPECT_EQ(identity.Get(), outer.Get());
}

} // namespace
} // namespace registration_test
