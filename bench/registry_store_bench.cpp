// The settings store with one large value in its file (1, 4, 8 and 16 MiB of text, as a program
// that keeps a long text in its settings): the first read of the file, a write that changes
// nothing (a close writes every value it keeps, most of them unchanged), a write that changes
// a small value, a start (the first read and a changed write, as a program's start-up does) and
// a read of the large value itself. The first read pays for reading the file and a changed write
// for writing it; neither should pay for turning the large value into text or back, and an
// unchanged write should cost a look at the file, not a read of it.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <win/registry.h>

#include "machine_load.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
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
    // Its size, then its data, as a program reads a value of unknown length.
    LSTATUS ReadLarge(std::vector<BYTE>& data) {
        DWORD size = 0;
        if (LSTATUS r = RegQueryValueEx(key_, L"Large", nullptr, nullptr, nullptr, &size); r != ERROR_SUCCESS)
            return r;
        data.resize(size);
        return RegQueryValueEx(key_, L"Large", nullptr, nullptr, data.data(), &size);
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

void BM_StartUp(benchmark::State& state) {
    LargeStore store(int(state.range(0)));
    DWORD value = 0;
    for (auto _ : state) {
        zt::win::ResetRegistryStores();
        if (store.ReadSmall() != ERROR_SUCCESS || store.Dword(L"Small", ++value) != ERROR_SUCCESS)
            state.SkipWithError("start failed");
    }
}

void BM_ReadLarge(benchmark::State& state) {
    LargeStore store(int(state.range(0)));
    std::vector<BYTE> data;
    for (auto _ : state) {
        zt::win::ResetRegistryStores();
        if (store.ReadLarge(data) != ERROR_SUCCESS) state.SkipWithError("read failed");
    }
}

} // namespace

BENCHMARK(BM_FirstRead)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedWrite)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedWrite)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUp)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLarge)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("load average at the start", std::to_string(LoadAverage()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load average at the end: %.2f\n", LoadAverage());
}
