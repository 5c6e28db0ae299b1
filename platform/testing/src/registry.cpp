/*
 * Points the registry at a folder of its own for one test, through an environment variable, and
 * offers small helpers for keys and DWORD values of the current user. The constructor remembers
 * the old value of the variable and the destructor restores it; the registry stores are reset
 * after each of these changes. The folder can be made unwritable to test failing writes.
 */
#include "testing/registry.h"

#include "win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt::testing {

TempRegistry::TempRegistry() {
    // The old value is copied before setenv, which may invalidate the pointer. No value at all is
    // remembered as such, so the destructor can unset the variable again.
    if (const char* old = std::getenv("ZT_REGISTRY_DIR")) previous_ = old;
    ::setenv("ZT_REGISTRY_DIR", dir_.path().c_str(), 1);
    zt::win::ResetRegistryStores();
}

namespace {
// Sets or clears the immutable flag of a folder; false when it cannot.
bool SetImmutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

bool TempRegistry::MakeUnwritable() {
    ::chmod(dir_.path().c_str(), 0555);
    // Permission bits do not hold back root, so root also needs the immutable flag.
    if (::geteuid() == 0) SetImmutable(dir_.path(), true);
    // Set before the probe, because MakeWritable does nothing without it and is needed when the
    // probe succeeds.
    unwritable_ = true;
    // Whether it holds: a new entry must be refused.
    const std::filesystem::path probe = dir_ / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    // The folder still takes new files, so the change is undone and the caller learns that the
    // condition cannot be tested here.
    MakeWritable();
    return false;
}

void TempRegistry::MakeWritable() {
    if (!unwritable_) return;
    // The flag goes first, since an immutable folder refuses a change of its mode.
    if (::geteuid() == 0) SetImmutable(dir_.path(), false);
    ::chmod(dir_.path().c_str(), 0700);
    unwritable_ = false;
}

TempRegistry::~TempRegistry() {
    // Must come while dir_ still exists, so that the folder is writable again before it is
    // destroyed.
    MakeWritable();
    if (previous_)
        ::setenv("ZT_REGISTRY_DIR", previous_->c_str(), 1);
    else
        ::unsetenv("ZT_REGISTRY_DIR");
    zt::win::ResetRegistryStores();
}

bool UserKeyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::optional<DWORD> ReadUserDword(const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    // The size tells the call how much room there is: a value longer than four bytes fails instead
    // of overrunning. The type check then rejects other values that happen to fit.
    DWORD value = 0, size = sizeof(value), type = 0;
    const LSTATUS r =
        RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

void WriteUserDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    HKEY h = nullptr;
    // A failed assertion returns from this function, so no value is written to a key that did not
    // open. The check below only records its failure, so the key is still closed.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
        ERROR_SUCCESS);
    RegCloseKey(h);
}

} // namespace zt::testing
