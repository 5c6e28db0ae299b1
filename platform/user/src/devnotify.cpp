// Device notification registrations: handles only.
#include "user/winuser.h"

#include "dbt.h"
#include "win/error.h"

#include <atomic>
#include <mutex>
#include <set>

namespace {

std::mutex g_lock;                // guards g_registered
std::set<ULONG_PTR> g_registered; // live registrations
// Counts up from a value other than 0, since a null handle means failure. Being atomic, it needs
// no g_lock.
std::atomic<ULONG_PTR> g_next{0x4D00};

} // namespace

// Keeps only the number it hands out; neither the recipient nor the filter is stored.
extern "C" HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
    auto* header = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE || !IsWindow(static_cast<HWND>(recipient))) {
        // Wrong flags take precedence: with a bad window as well, the error is still
        // ERROR_INVALID_PARAMETER.
        SetLastError(flags != DEVICE_NOTIFY_WINDOW_HANDLE ? ERROR_INVALID_PARAMETER
                                                          : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The null test must come first, as the others read through the pointer.
    if (!header || header->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbcc_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const ULONG_PTR handle = g_next.fetch_add(1);
    std::lock_guard hold(g_lock);
    g_registered.insert(handle);
    return reinterpret_cast<HDEVNOTIFY>(handle);
}

extern "C" BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    std::lock_guard hold(g_lock);
    // erase returns how many entries it removed, so a handle released twice fails the second time
    // with ERROR_INVALID_HANDLE.
    if (g_registered.erase(reinterpret_cast<ULONG_PTR>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
