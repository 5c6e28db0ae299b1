// Several processes on one store: forked children write while the parent watches.
#include <windows.h>

#include "testing/registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace registry_process_test {
namespace {

HKEY CreateKey(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

LSTATUS SetDword(HKEY key, const std::wstring& name, DWORD d) {
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
}

bool QueryDword(HKEY key, const std::wstring& name, DWORD& d) {
    DWORD type = 0, size = sizeof d;
    return RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&d), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof d;
}

// Runs body in a child process that ends with _exit(body's result), never returning here.
template <typename F> pid_t Fork(F body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RegistryIntegration, ProcessesWritingDifferentKeysLoseNothing) {
    zt::testing::TempRegistry registry;
    constexpr int kProcesses = 3;
    constexpr DWORD kWrites = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(Fork([p] {
            HKEY own = CreateKey(L"Software\\P" + std::to_wstring(p));
            HKEY shared = CreateKey(L"Software\\Shared");
            if (!own || !shared) return 1;
            for (DWORD i = 0; i < kWrites; ++i) {
                if (SetDword(own, L"v" + std::to_wstring(i), i) != ERROR_SUCCESS) return 2;
                if (SetDword(shared, L"p" + std::to_wstring(p) + L"." + std::to_wstring(i), i) !=
                    ERROR_SUCCESS)
                    return 3;
            }
            return 0;
        }));
        ASSERT_GT(children.back(), 0);
    }
    for (pid_t pid : children)
        EXPECT_EQ(ExitCodeOf(pid), 0);

    zt::win::ResetRegistryStores();
    HKEY shared = CreateKey(L"Software\\Shared");
    ASSERT_NE(shared, nullptr);
    for (int p = 0; p < kProcesses; ++p) {
        HKEY own = CreateKey(L"Software\\P" + std::to_wstring(p));
        ASSERT_NE(own, nullptr);
        for (DWORD i = 0; i < kWrites; ++i) {
            DWORD d = ~0u;
            EXPECT_TRUE(QueryDword(own, L"v" + std::to_wstring(i), d) && d == i)
                << "process " << p << " value " << i;
            EXPECT_TRUE(QueryDword(shared, L"p" + std::to_wstring(p) + L"." + std::to_wstring(i), d) &&
                        d == i);
        }
        RegCloseKey(own);
    }
    RegCloseKey(shared);
}

// A child writes "v<i>" = i, a blob filled with byte i and "last" = i, on and on, until it
// is killed. Readers meanwhile never see a torn file, and whatever moment the kill hits, the
// file parses and holds every step up to "last". A few rounds give the kill several chances
// to land inside a write.
TEST(RegistryIntegration, KilledWriterNeverLeavesATornFile) {
    zt::testing::TempRegistry registry;
    constexpr std::size_t kBlob = 32 * 1024;
    HKEY key = CreateKey(L"Software\\Killed");
    ASSERT_NE(key, nullptr);
    DWORD last = 0;
    for (DWORD round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        pid_t child = Fork([] {
            HKEY k = CreateKey(L"Software\\Killed");
            DWORD i = 0;
            if (QueryDword(k, L"last", i)) ++i;
            for (std::vector<BYTE> blob(kBlob);; ++i) {
                std::memset(blob.data(), static_cast<int>(i & 0xff), blob.size());
                if (SetDword(k, L"v" + std::to_wstring(i), i) != ERROR_SUCCESS ||
                    RegSetValueEx(k, L"blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) !=
                        ERROR_SUCCESS ||
                    SetDword(k, L"last", i) != ERROR_SUCCESS)
                    return 1;
            }
        });
        ASSERT_GT(child, 0);

        // Bounded wait for progress; the child writes many times a second.
        const DWORD target = 8 * round;
        for (int tries = 0; tries < 60000; ++tries) {
            DWORD type = 0, size = sizeof last;
            LSTATUS r = RegQueryValueEx(key, L"last", nullptr, &type, reinterpret_cast<BYTE*>(&last), &size);
            ASSERT_NE(r, ERROR_REGISTRY_CORRUPT);
            if (r == ERROR_SUCCESS && last >= target) break;
            usleep(500);
        }
        ASSERT_GE(last, target) << "the writer made no progress";
        kill(child, SIGKILL);
        ASSERT_EQ(ExitCodeOf(child), 128 + SIGKILL);

        zt::win::ResetRegistryStores();
        ASSERT_TRUE(QueryDword(key, L"last", last));
        DWORD d;
        for (DWORD i = 0; i <= last; ++i)
            ASSERT_TRUE(QueryDword(key, L"v" + std::to_wstring(i), d) && d == i) << i;
        std::vector<BYTE> blob(kBlob + 1);
        DWORD type = 0, size = static_cast<DWORD>(blob.size());
        ASSERT_EQ(RegQueryValueEx(key, L"blob", nullptr, &type, blob.data(), &size), ERROR_SUCCESS);
        ASSERT_EQ(size, kBlob);
        for (DWORD i = 1; i < size; ++i)
            ASSERT_EQ(blob[i], blob[0]) << i;
        EXPECT_TRUE(blob[0] == (last & 0xff) || blob[0] == ((last + 1) & 0xff));
    }
    // A write after the crashes goes through, over whatever temporary file was left.
    EXPECT_EQ(SetDword(key, L"after", 1), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace
} // namespace registry_process_test
