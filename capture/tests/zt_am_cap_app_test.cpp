#include "ZTAMCapApp.h"

#include <objbase.h>
#include <streams.h>

#include <testing/build_paths.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

namespace zt_am_cap_app_test {
namespace {

// What a thread's COM state answers to a probe: whether it is initialised and in which model.
// The probe's own initialisation is ended again.
enum class Com { None, Apartment, Multithreaded };
Com ProbeCom() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == RPC_E_CHANGED_MODE) return Com::Apartment;
    CoUninitialize();
    return hr == S_OK ? Com::None : Com::Multithreaded;
}

template <typename F> void OnFreshThread(F f) {
    std::thread(f).join();
}

TEST(CaptureApp, InitInstanceHandsTheModuleToTheKitAndInitialisesCom) {
    OnFreshThread([] {
        g_hInst = nullptr;
        EXPECT_EQ(ProbeCom(), Com::None);
        EXPECT_TRUE(theApp.InitInstance());
        EXPECT_NE(theApp.m_hInstance, nullptr);
        EXPECT_EQ(g_hInst, theApp.m_hInstance);
        EXPECT_EQ(ProbeCom(), Com::Apartment);
        theApp.ExitInstance();
        EXPECT_EQ(ProbeCom(), Com::None);
    });
}

TEST(CaptureApp, ExitInstanceLeavesComItDidNotInitialise) {
    // A host thread already in the multithreaded model keeps its own initialisation.
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        theApp.InitInstance();
        theApp.ExitInstance();
        EXPECT_EQ(ProbeCom(), Com::Multithreaded);
        CoUninitialize();
        EXPECT_EQ(ProbeCom(), Com::None);
    });
    // Unloading on another thread than the one that loaded leaves both threads as they were.
    std::thread loader([] {
        theApp.InitInstance();
        OnFreshThread([] {
            theApp.ExitInstance();
            EXPECT_EQ(ProbeCom(), Com::None);
        });
        EXPECT_EQ(ProbeCom(), Com::Apartment);
        CoUninitialize();
    });
    loader.join();
}

TEST(CaptureAppIntegration, LoadingTheLibraryInitialisesComAndUnloadingEndsIt) {
    OnFreshThread([] {
        ASSERT_EQ(ProbeCom(), Com::None);
        void* library = dlopen(zt::testing::BuildPath("CAPTURE_LIBRARY").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        // The framework meets the library's application object at its next call.
        AfxGetApp();
        EXPECT_EQ(ProbeCom(), Com::Apartment);
        ASSERT_EQ(dlclose(library), 0);
        EXPECT_EQ(ProbeCom(), Com::None);
    });
}

} // namespace
} // namespace zt_am_cap_app_test
