// The settings store with one large value in its file (1, 4, 8 and 16 MiB of text, as a program
// that keeps a long text in its settings): the first read of the file, a write that changes
// nothing (a close writes every value it keeps, most of them unchanged) and a write that changes
// a small value. The first read and a changed write pay for the whole file; an unchanged write
// should cost a look at the file, not a read of it.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <win/registry.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A registry folder of the benchmark's own, with one key holding a value of `mib` MiB.
class LargeStore {
public:
    explicit LargeStore(int mib) {
        char name[] = "/tmp/zt-registry-bench-XXXXXX";
        folder_ = ::mkdtemp(name);
        ::setenv("ZT_REGISTRY_DIR", folder_.c_str(), 1);
        zt::win::ResetRegistryStores();
        RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                       nullptr);
        const std::wstring text(std::size_t(mib) << 20, L'x');
        Set(L"Large", REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
        Dword(L"Small", 0);
    }
    ~LargeStore() {
        RegCloseKey(key_);
        zt::win::ResetRegistryStores();
        std::filesystem::remove_all(folder_);
    }
    LSTATUS Dword(const wchar_t* name, DWORD value) { return Set(name, REG_DWORD, &value, sizeof value); }
    LSTATUS ReadSmall() {
        DWORD value = 0, size = sizeof value;
        return RegQueryValueEx(key_, L"Small", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    }

private:
    LSTATUS Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        return RegSetValueEx(key_, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    std::filesystem::path folder_;
    HKEY key_ = nullptr;
};

void BM_FirstRead(benchmark::State& state) {
    LargeStore store(int(state.range(0)));
    for (auto _ : state) {
        zt::win::ResetRegistryStores();
        if (store.ReadSmall() != ERROR_SUCCESS) state.SkipWithError("read failed");
    }
}

void BM_UnchangedWrite(benchmark::State& state) {
    LargeStore store(int(state.range(0)));
    store.ReadSmall();
    for (auto _ : state)
        if (store.Dword(L"Small", 0) != ERROR_SUCCESS) state.SkipWithError("write failed");
}

void BM_ChangedWrite(benchmark::State& state) {
    LargeStore store(int(state.range(0)));
    store.ReadSmall();
    DWORD value = 0;
    for (auto _ : state)
        if (store.Dword(L"Small", ++value) != ERROR_SUCCESS) state.SkipWithError("write failed");
}

} // namespace

BENCHMARK(BM_FirstRead)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedWrite)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedWrite)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
