// The capture window's ipcam.xml: the cameras listed into the video slots from the first free one.
// The first byte is that slot (0 to kMaxDevices); the rest is the file. A camera lands only in a
// slot there is, from the first free one on, and the slots before it stay as they were.
#include "../fuzz_check.h"

#include "AMCapWndBase.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int first = data[0] % (kMaxDevices + 1);
    static CString names[kMaxDevices];
    for (CString& name : names)
        name = L"kept";
    std::map<int, std::wstring> cameras;
    CAMCapWndBase::ReadIpCameraList(data + 1, size - 1, first, names, cameras);
    for (const auto& [slot, url] : cameras)
        FUZZ_CHECK(slot >= first && slot < kMaxDevices && url.size() < size);
    for (int slot = 0; slot < first; ++slot)
        FUZZ_CHECK(names[slot] == L"kept");
    return 0;
}
