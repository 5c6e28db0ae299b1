// The library registering its filters: the built library loaded by its full path registers its
// classes, which COM then creates from it; and the on-demand registration with its elevation road.
#include "own_filter_fixtures.h"
#include "FilterRegistration.h"
#include "ZTGrabFilter.h"
#include "PushImageSource.h"
#include "RGB8Filter.h"

#include "testing/build_paths.h"
#include "testing/clock.h"
#include "testing/registry.h"
#include "win/registry.h"

#include <dshow/devices.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <thread>

namespace filter_registration_test {
namespace {

using namespace own_filter_test;

// The braced text form takes 38 characters and a terminator, so 40 are enough.
std::wstring GuidText(REFGUID guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// Widens byte by byte, which is right for ASCII text only.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Resolves links and relative parts, so that paths reached in different ways compare equal; a path
// that cannot be resolved gives an empty string.
std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? resolved : "";
}

// The default or named string value of a key below HKEY_CLASSES_ROOT; empty when missing.
std::wstring ReadString(const std::wstring& key, LPCWSTR name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
    wchar_t text[1024] = {};
    // One character less than the zeroed buffer is offered, so the text stays terminated even when
    // the stored value has no terminator. A longer value makes the query fail and reads as empty.
    DWORD size = sizeof text - sizeof(wchar_t);
    const LSTATUS status =
        RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? std::wstring(text) : std::wstring();
}

// The key that holds a filter's entry in the legacy category, where its FriendlyName and
// FilterData are stored.
std::wstring InstanceKey(REFCLSID clsid) {
    return L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + GuidText(clsid);
}

// The friendly names the device enumerator lists in the legacy filter category, with the class
// each moniker's object reports.
std::map<std::wstring, CLSID> ListedFilters() {
    std::map<std::wstring, CLSID> listed;
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     devEnum.PutVoid());
    ComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE, which is a success code without an enumerator, so the
    // test is for S_OK itself. The map then comes back empty, as it must after unregistering.
    if (!devEnum || devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, monikers.Put(), 0) != S_OK)
        return listed;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        VARIANT name;
        VariantInit(&name);
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) ||
            FAILED(bag->Read(L"FriendlyName", &name, nullptr)))
            continue;
        ComPtr<IBaseFilter> filter;
        // Stays null when the moniker cannot make its object, so such an entry is still listed but
        // matches no expected class.
        CLSID clsid = GUID_NULL;
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid())))
            filter->GetClassID(&clsid);
        // The name is copied into the map before VariantClear frees the string. Entries sharing a
        // name would overwrite each other.
        listed[name.bstrVal] = clsid;
        VariantClear(&name);
    }
    return listed;
}

class FilterRegistrationIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from fresh registry stores, so that nothing registered by an earlier test is
        // found.
        zt::win::ResetRegistryStores();
        // The entry points are looked up through this handle, so they are the library's own and
        // not the copy of the code built into the test program. That difference decides which file
        // gets registered.
        library_ = dlopen(zt::testing::BuildPath("CAPTURE_LIBRARY").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        registerServer_ = reinterpret_cast<HRESULT (*)()>(dlsym(library_, "DllRegisterServer"));
        unregisterServer_ = reinterpret_cast<HRESULT (*)()>(dlsym(library_, "DllUnregisterServer"));
        ASSERT_NE(registerServer_, nullptr);
        ASSERT_NE(unregisterServer_, nullptr);
    }
    // The launcher set by the derived fixture captures that fixture, so it must be gone before the
    // object is destroyed. The overrides and the stores are global too and would otherwise leak
    // into the next test.
    void TearDown() override {
        zt::win::SetShellLauncher(nullptr);
        zt::win::SetAdministratorOverride(std::nullopt);
        zt::win::SetElevatorOverride(std::nullopt);
        zt::win::ResetRegistryStores();
    }
    // Left loaded: COM keeps the libraries it loaded for the life of the process.

    zt::testing::TempRegistry registry_;
    void* library_ = nullptr;
    HRESULT (*registerServer_)() = nullptr;
    HRESULT (*unregisterServer_)() = nullptr;
};

TEST_F(FilterRegistrationIntegration,
       LibraryRegistersItsThreeFiltersFromItsOwnFileAndUnregisteringRemovesThem) {
    ComPtr<IBaseFilter> filter;
    // Before registration the class must be unknown; otherwise the successes further down would
    // prove nothing.
    EXPECT_EQ(CoCreateInstance(CLSID_ZTGrabFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(CheckRegisterFilters());

    ASSERT_EQ(registerServer_(), S_OK);
    using zt::dshow::kPinMany;
    using zt::dshow::kPinOutput;
    using zt::dshow::kPinRendered;
    using Types = std::vector<std::pair<GUID, GUID>>;
    struct Pin {
        std::uint32_t flags;
        Types types;
    };
    // The lists are compared as vectors, so the order of the types counts as well as their
    // presence.
    const Types pushVideo = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB8},
                             {MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
                             {MEDIATYPE_Video, MEDIASUBTYPE_RGB32},
                             {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}};
    const Types rgbIn = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB8},
                         {MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
                         {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}};
    // The template name is expected as the default value of the class key, the setup name as the
    // friendly name in the category. They differ for the RGB8 and grab filters, so mixing them up
    // would show. The grab filter registers no pins.
    const struct {
        const CLSID* clsid;
        const wchar_t* templateName;
        const wchar_t* setupName;
        std::vector<Pin> pins;
    } rows[] = {{&CLSID_PushImageSource,
                 L"PushImage Source Filter",
                 L"PushImage Source Filter",
                 {{kPinRendered | kPinOutput | kPinMany, pushVideo},
                  {kPinRendered | kPinOutput | kPinMany, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}}},
                {&CLSID_RGB8Filter,
                 L"ZT RGB to RGB8 Filter",
                 L"Video RGB to RGB8",
                 {{0, rgbIn}, {kPinOutput, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB8}}}}},
                {&CLSID_ZTGrabFilter, L"ZTGrabFilter", L"GrabFilter", {}}};
    // The registered path is expected in resolved form, so the build path is resolved before
    // comparing.
    const std::wstring path = Wide(RealPath(zt::testing::BuildPath("CAPTURE_LIBRARY").c_str()));
    for (const auto& row : rows) {
        const std::wstring classKey = L"CLSID\\" + GuidText(*row.clsid);
        EXPECT_EQ(ReadString(classKey, nullptr), row.templateName);
        EXPECT_EQ(ReadString(classKey + L"\\InprocServer32", nullptr), path);
        EXPECT_EQ(ReadString(classKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");
        EXPECT_EQ(ReadString(InstanceKey(*row.clsid), L"FriendlyName"), row.setupName);

        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, InstanceKey(*row.clsid).c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        BYTE data[1024];
        DWORD size = sizeof data;
        ASSERT_EQ(RegQueryValueExW(key, L"FilterData", nullptr, nullptr, data, &size), ERROR_SUCCESS);
        RegCloseKey(key);
        zt::dshow::RegisteredFilter registered;
        ASSERT_TRUE(zt::dshow::DecodeFilterData(data, size, &registered));
        EXPECT_EQ(registered.merit, 0x200000u);
        // Asserted rather than expected, because the loop below indexes both pin lists by the same
        // count.
        ASSERT_EQ(registered.pins.size(), row.pins.size());
        for (size_t i = 0; i < row.pins.size(); ++i) {
            EXPECT_EQ(registered.pins[i].flags, row.pins[i].flags) << i;
            EXPECT_EQ(registered.pins[i].mediaTypes, row.pins[i].types) << i;
        }

        // Each class is made by the library COM loads from the registered path.
        ASSERT_EQ(
            CoCreateInstance(*row.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()),
            S_OK);
        // The object is asked for its own class, which shows that the factory made the right
        // filter and not just some filter.
        CLSID clsid{};
        EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, *row.clsid);
    }
    ComPtr<ISampleGrabber> view;
    ASSERT_EQ(CoCreateInstance(CLSID_ZTGrabFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.PutVoid()),
              S_OK);
    // The grab filter must also offer the sample grabber interface, which its plain filter
    // interface does not show.
    EXPECT_EQ(filter->QueryInterface(IID_ISampleGrabber, view.PutVoid()), S_OK);
    view.Reset();
    filter.Reset();
    EXPECT_TRUE(CheckRegisterFilters());

    // The device enumerator lists them by their setup names, and its monikers make them.
    const std::map<std::wstring, CLSID> listed = ListedFilters();
    // The lookup goes by setup name, so this fails if a filter is listed under its template name
    // instead.
    for (const auto& row : rows) {
        ASSERT_EQ(listed.count(row.setupName), 1u) << row.setupName;
        EXPECT_EQ(listed.at(row.setupName), *row.clsid);
    }

    ASSERT_EQ(unregisterServer_(), S_OK);
    for (const auto& row : rows) {
        // ReadString gives an empty string for a missing key, so this holds once the server entry
        // is gone.
        EXPECT_EQ(ReadString(L"CLSID\\" + GuidText(*row.clsid) + L"\\InprocServer32", nullptr), L"");
        // The library is still loaded at this point, so the refusal shows that creation depends on
        // the registry entries and not on the loaded code.
        EXPECT_EQ(
            CoCreateInstance(*row.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()),
            REGDB_E_CLASSNOTREG);
    }
    EXPECT_FALSE(CheckRegisterFilters());
    EXPECT_TRUE(ListedFilters().empty());
}

// The on-demand registration, watched through a launcher that records instead of starting.
class RegisterFiltersIntegration : public FilterRegistrationIntegration {
protected:
    // The base set-up comes first because the launcher calls the registerServer_ it looks up. The
    // fixed elevator path keeps the outcome independent of what is installed on the machine.
    void SetUp() override {
        FilterRegistrationIntegration::SetUp();
        zt::win::SetElevatorOverride(std::string("/usr/bin/pkexec"));
        // Each launch is recorded and nothing is started. The two settings are read at launch
        // time, so a test can change them after the set-up.
        zt::win::SetShellLauncher([this](const zt::win::ShellLaunch& launch) {
            launches_.push_back(launch);
            if (elevatedRegisters_) registerServer_(); // the elevated copy's "/r"
            return launchAnswer_;
        });
    }
    std::vector<zt::win::ShellLaunch> launches_;
    bool elevatedRegisters_ = false;
    DWORD launchAnswer_ = ERROR_SUCCESS;
};

TEST_F(RegisterFiltersIntegration, RegisteredFiltersAnswerAtOnceWithoutElevation) {
    // Without administrator rights a registration attempt would go through the launcher, so an
    // empty launch list shows that the existing registration was found first.
    zt::win::SetAdministratorOverride(false);
    ASSERT_EQ(registerServer_(), S_OK);
    EXPECT_TRUE(RegisterFilters(false));
    EXPECT_TRUE(launches_.empty());
}

TEST_F(RegisterFiltersIntegration, AnAdministratorRegistersFromTheModuleTheCodeIsIn) {
    zt::win::SetAdministratorOverride(true);
    // With administrator rights the registration happens inside the process, and the launcher
    // stays unused.
    EXPECT_TRUE(RegisterFilters(true));
    EXPECT_TRUE(launches_.empty());
    // Here the code runs from the test program, so that is the file registered.
    EXPECT_EQ(ReadString(L"CLSID\\" + GuidText(CLSID_ZTGrabFilter) + L"\\InprocServer32", nullptr),
              Wide(RealPath("/proc/self/exe")));
}

TEST_F(RegisterFiltersIntegration,
       AnyoneElseStartsTheProgramElevatedWithSlashRAndAnswersTheCheckAfterTwoSeconds) {
    zt::win::SetAdministratorOverride(false);
    // The launcher registers the filters during the launch itself, so the check made after the
    // wait finds them.
    elevatedRegisters_ = true;
    zt::testing::ManualClock clock;
    const std::uint64_t started = clock.NowMs();
    bool answer = false;
    // RegisterFilters waits on the manual clock, so it runs on its own thread while this one moves
    // the clock to the end of that wait. The answer is read only after join, which orders the two
    // threads.
    std::thread caller([&] { answer = RegisterFilters(false); });
    ASSERT_TRUE(clock.AdvanceToNextWait());
    caller.join();
    EXPECT_TRUE(answer);
    // The clock moved by exactly the length of the wait, so 2000 ms is the whole delay.
    EXPECT_EQ(clock.NowMs() - started, 2000u);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].verb, L"runas");
    EXPECT_EQ(launches_[0].parameters, L"/r");
    // The program to be elevated is the running one, here the test program, given as the second
    // argument.
    EXPECT_EQ(launches_[0].argv.at(1), RealPath("/proc/self/exe"));
}

TEST_F(RegisterFiltersIntegration, CancelledElevationAnswersFalseAtOnce) {
    zt::win::SetAdministratorOverride(false);
    // The launch itself reports the cancellation, and the single recorded launch shows that it is
    // not tried again.
    launchAnswer_ = ERROR_CANCELLED;
    zt::testing::ManualClock clock; // frozen: a wait would never end
    EXPECT_FALSE(RegisterFilters(true));
    EXPECT_EQ(launches_.size(), 1u);
}

} // namespace
} // namespace filter_registration_test
