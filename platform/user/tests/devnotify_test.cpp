// Device notification registration, reached the way the capture window reaches it: by name in
// the system module "user32".
#include <dbt.h>
#include <win/error.h>
#include <win/module.h>

#include <gtest/gtest.h>

namespace devnotify_test {
namespace {

// Looks up the register and unregister functions in the user32 module at run time, then takes one
// notification handle through its life on a real window. Each stage feeds the next: module,
// function pointers, window, filter, handle. ASSERT guards the values used later, so a null ends
// the test there, while EXPECT lets it go on.
constexpr GUID kCaptureCategory = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

TEST(DeviceNotification, FoundByNameInUser32AndRegistersForAWindow) {
    HMODULE user32 = GetModuleHandleW(L"user32");
    ASSERT_NE(user32, nullptr);
    EXPECT_EQ(GetModuleHandleW(L"USER32.DLL"), user32);
    EXPECT_EQ(LoadLibraryW(L"user32"), user32);
    // Balances the LoadLibraryW above; the handle must stay usable, as the lookups below still
    // need it.
    EXPECT_TRUE(FreeLibrary(user32)); // a system module stays
    EXPECT_EQ(GetModuleHandleW(L"kernel33"), nullptr);
    // Read straight after the failed lookup, before another call can replace the thread's error
    // code.
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    using Register = HDEVNOTIFY (*)(HANDLE, LPVOID, DWORD);
    using Unregister = BOOL (*)(HDEVNOTIFY);
    auto reg = reinterpret_cast<Register>(GetProcAddress(user32, "RegisterDeviceNotificationW"));
    auto unreg = reinterpret_cast<Unregister>(GetProcAddress(user32, "UnregisterDeviceNotification"));
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(GetProcAddress(user32, "NoSuchFunction"), nullptr);

    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProc;
    cls.lpszClassName = L"DevNotifyTest";
    RegisterClassExW(&cls);
    HWND window =
        CreateWindowExW(0, L"DevNotifyTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kCaptureCategory;
    HDEVNOTIFY handle = reg(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(unreg(handle));
    // The first call ended the registration, so the same handle is now refused.
    EXPECT_FALSE(unreg(handle));

    // Differs from the accepted filter in its type alone, which pins the refusal on that field.
    DEV_BROADCAST_DEVICEINTERFACE_W wrongType = filter;
    wrongType.dbcc_devicetype = 2;
    EXPECT_EQ(reg(window, &wrongType, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    DestroyWindow(window);
    EXPECT_EQ(reg(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr); // no longer a window
}

} // namespace
} // namespace devnotify_test
