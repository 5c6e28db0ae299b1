/*
 * Tests how threads enter and leave COM, and how a class id becomes an object, either from a
 * library path in the registry or from a factory built into the process. The activation tests
 * write the server's key with RegisterServer, create through CreateAndRead, and tell which source
 * was used by the number the object answers. The fixture takes the built-in class out after each
 * test, so one test's registration does not answer in the next.
 */
#include "com/activation.h"
#include "com/object.h"
#include "com/ptr.h"
#include "test_value.h"
#include "testing/build_paths.h"
#include "testing/registry.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace activation_test {
namespace {

using zt::com::ComPtr;

// A built-in stand-in for the test server's class, answering a different number.
constexpr LONG kBuiltinValue = 17;
class BuiltinValue final : public zt::com::Object<zt::com::Iface<ITestValue, IID_ITestValue>> {
public:
    HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override {
        *value = kBuiltinValue;
        return S_OK;
    }
};

// The new object starts with one reference. QueryInterface adds the caller's and Release drops the
// first, so after a failed query the object is destroyed here instead of leaking.
HRESULT CreateBuiltinValue(IUnknown* outer, REFIID riid, void** object) {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* v = new BuiltinValue;
    const HRESULT hr = v->QueryInterface(riid, object);
    v->Release();
    return hr;
}

std::wstring ClassKey() {
    // Room for the 38 characters of the braced form and the terminator.
    wchar_t guid[39];
    StringFromGUID2(CLSID_TestServerValue, guid, 39);
    return std::wstring(L"CLSID\\") + guid;
}

void RegisterServer(const std::wstring& path, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    // ASSERT_EQ returns from this helper only, so the calling test goes on after a failure here.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey() + L"\\InprocServer32").c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A number where a path is expected; the path argument is ignored in this case.
    if (type == REG_DWORD) {
        const DWORD v = 1;
        EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v),
                  ERROR_SUCCESS);
    } else {
        // The size is in bytes and includes the terminator, so an empty path still writes one
        // wchar_t.
        EXPECT_EQ(RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// The subkey goes first, because RegDeleteKeyW refuses a key that still has subkeys.
void UnregisterServer() {
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, (ClassKey() + L"\\InprocServer32").c_str()), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey().c_str()), ERROR_SUCCESS);
}

// Widens byte by byte, so the text must be plain ASCII.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// What an instance of the test class answers, or the creation's failure.
HRESULT CreateAndRead(LONG* value) {
    ComPtr<ITestValue> v;
    const HRESULT hr =
        CoCreateInstance(CLSID_TestServerValue, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, v.PutVoid());
    // Each failing creation also has to leave the pointer null, so the check sits here rather than
    // in a single test.
    if (FAILED(hr)) {
        EXPECT_FALSE(v);
        return hr;
    }
    return v->GetValue(value);
}

class Activation : public ::testing::Test {
protected:
    void TearDown() override { zt::com::UnregisterBuiltinClass(CLSID_TestServerValue); }

    zt::testing::TempRegistry registry_;
};

TEST(CoInitialize, CountsPerThreadAndKeepsItsModel) {
    // The open count on this thread runs 1, 2, stays 2 through the refused change of model, then
    // goes 1, 2, 1, 0. The surplus call leaves it at 0, which is why the other model is accepted
    // afterwards with S_OK.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    std::thread([] { // another thread starts from nothing and may choose the other model
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    })
        .join();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE); // one still open
    CoUninitialize();
    CoUninitialize();
    CoUninitialize(); // one too many is harmless
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    int reserved = 0;
    EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
}

TEST_F(Activation, RegisteredLibraryIsLoadedByPathUntilUnregistered) {
    LONG value = 0;
    EXPECT_EQ(CreateAndRead(&value), REGDB_E_CLASSNOTREG);

    RegisterServer(Wide(zt::testing::BuildPath("COM_TEST_SERVER").string()));
    ASSERT_EQ(CreateAndRead(&value), S_OK);
    EXPECT_EQ(value, kTestServerValue);
    // The registration check: the class object asked for IUnknown, in-process server or handler.
    ComPtr<IUnknown> classObject;
    EXPECT_EQ(CoGetClassObject(CLSID_TestServerValue, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                               IID_IUnknown, classObject.PutVoid()),
              S_OK);
    EXPECT_TRUE(classObject);
    // Not for other contexts, nor for aggregation.
    ComPtr<IUnknown> none;
    // The key names an in-process library only, so a request for a local server finds no class.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestServerValue, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, none.PutVoid()),
        REGDB_E_CLASSNOTREG);
    // Any live object will do as the outer one. IUnknown is asked for because aggregation allows
    // no other interface, which keeps this apart from the refusal tested with the built-in class.
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerValue, classObject.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               none.PutVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerValue, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, nullptr),
              E_POINTER);

    UnregisterServer();
    // The library was already loaded by the calls above, yet the class must be gone: a creation
    // may not succeed from what an earlier one found.
    EXPECT_EQ(CreateAndRead(&value), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoGetClassObject(CLSID_TestServerValue, CLSCTX_INPROC, nullptr, IID_IUnknown, none.PutVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, OnlyAnAbsolutePathToALibraryWithTheEntryPointIsUsed) {
    namespace fs = std::filesystem;
    const fs::path server = zt::testing::BuildPath("COM_TEST_SERVER");
    std::wstring backslashed = Wide(server.string());
    // Turns /a/b into \a\b, the separator a Windows program would write into the registry.
    for (wchar_t& c : backslashed)
        if (c == L'/') c = L'\\';
    struct Case {
        const char* what;
        std::wstring path;
        DWORD type;
        HRESULT expected;
    } cases[] = {
        {"absolute", Wide(server.string()), REG_SZ, S_OK},
        {"absolute with backslashes", backslashed, REG_SZ, S_OK},
        {"expandable string", Wide(server.string()), REG_EXPAND_SZ, S_OK},
        // Loadable from the current folder or the search path, and still refused.
        {"relative", Wide(fs::relative(server, fs::current_path()).string()), REG_SZ, CO_E_DLLNOTFOUND},
        {"dot-relative", L"./" + Wide(fs::relative(server, fs::current_path()).string()), REG_SZ,
         CO_E_DLLNOTFOUND},
        {"bare name", Wide(server.filename().string()), REG_SZ, CO_E_DLLNOTFOUND},
        {"empty", L"", REG_SZ, CO_E_DLLNOTFOUND},
        {"missing file", L"/nonexistent/libnothing.so", REG_SZ, CO_E_DLLNOTFOUND},
        {"not text", L"", REG_DWORD, CO_E_DLLNOTFOUND},
        {"library without the entry point", Wide(zt::testing::BuildPath("COM_NOT_A_SERVER").string()), REG_SZ,
         CO_E_ERRORINDLL},
    };
    // Each pass overwrites the same registry value, so no cleanup is needed between cases. The
    // good paths come first, which means a bad one must fail even though the server has been
    // loaded before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterServer(c.path, c.type);
        // Reset in each pass, so a match cannot come from the number read in the pass before.
        LONG value = 0;
        EXPECT_EQ(CreateAndRead(&value), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(value, kTestServerValue);
        }
    }
}

TEST_F(Activation, BuiltinClassComesFirstAndCanBeSwitchedOff) {
    // Both sources are present from here on, so the answer shows which one won: 17 is the built-in
    // class, kTestServerValue the library.
    RegisterServer(Wide(zt::testing::BuildPath("COM_TEST_SERVER").string()));
    zt::com::RegisterBuiltinClass(CLSID_TestServerValue, CreateBuiltinValue);
    LONG value = 0;
    ASSERT_EQ(CreateAndRead(&value), S_OK);
    EXPECT_EQ(value, kBuiltinValue);

    // Aggregation asking for anything but the inner unknown is refused before the class is asked.
    ComPtr<IUnknown> outer, none;
    // The class object serves only as a non-null outer; asking for ITestValue with it is what gets
    // refused.
    ASSERT_EQ(
        CoGetClassObject(CLSID_TestServerValue, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, outer.PutVoid()),
        S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerValue, outer.Get(), CLSCTX_INPROC_SERVER, IID_ITestValue,
                               none.PutVoid()),
              CLASS_E_NOAGGREGATION);

    zt::com::EnableBuiltinClass(CLSID_TestServerValue, false); // as on a system without it
    ASSERT_EQ(CreateAndRead(&value), S_OK);
    EXPECT_EQ(value, kTestServerValue);
    // With the built-in class off and the key deleted, neither source is left to answer.
    UnregisterServer();
    EXPECT_EQ(CreateAndRead(&value), REGDB_E_CLASSNOTREG);

    // Switching off keeps the registration, so the factory works again without a second
    // RegisterBuiltinClass.
    zt::com::EnableBuiltinClass(CLSID_TestServerValue, true);
    ASSERT_EQ(CreateAndRead(&value), S_OK);
    EXPECT_EQ(value, kBuiltinValue);
}

} // namespace
} // namespace activation_test
