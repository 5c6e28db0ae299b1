// ZtNetCtrl's receiving side: a datagram or a TCP message from a registered peer, dispatched with
// every callback set. The first byte picks the route; a TCP message's payload is exactly as long
// as its header says, as the reader hands it over; a datagram is cut at the datagram size. The
// callbacks check what they are given: counts within a batch, ids of known tags, and every byte
// of the pictures and packs they are handed (read, so AddressSanitizer sees any overrun).
#include "../fuzz_check.h"
#include "ZTNetModule.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

volatile BYTE g_sink;

void Touch(const void* bytes, size_t length) {
    BYTE sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum ^= static_cast<const BYTE*>(bytes)[i];
    g_sink = sum;
}

void OnVar(void*, void*, const char* peer, const int* ids, const tagZT_VAR* values, int count) {
    // A TCP message without a known tag still calls back, with no entries.
    FUZZ_CHECK(peer != nullptr && count >= 0 && count <= kNetCallbackBatch);
    for (int i = 0; i < count; ++i)
        FUZZ_CHECK(ids[i] >= 1 && ids[i] <= 3);
    Touch(values, sizeof(tagZT_VAR) * size_t(count));
}
void OnRqst(void*, void*, const char* peer, const char* record, int) {
    FUZZ_CHECK(peer != nullptr && record != nullptr);
    Touch(record, kNetRecordSize);
    FUZZ_CHECK(std::memchr(record, 0, kNetRqstTagSize) != nullptr);
}
void OnStr(void*, void*, const char*, int, const char* text) {
    Touch(text, std::strlen(text));
}
void OnImage(void*, void*, const char* peer, void* pixels, int width, int height, int bpp) {
    FUZZ_CHECK(peer != nullptr && pixels != nullptr && width > 0 && height > 0);
    FUZZ_CHECK(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32);
    const size_t pitch = (size_t(width) * size_t(bpp) / 8 + 3) & ~size_t(3);
    Touch(pixels, pitch * size_t(height));
}
void OnPack(void*, void*, const char* peer, const void* bytes, int length, const void* extra,
            int extraLength) {
    FUZZ_CHECK(peer != nullptr && length > 0 && extraLength >= 0 && extraLength <= kNetMaxExtra);
    Touch(bytes, size_t(length));
    if (extraLength > 0) Touch(extra, size_t(extraLength));
}

CZTNetModule& Module() {
    // Ports 0: no thread listens, so only the input reaches the receivers.
    static CZTNetModule* module = [] {
        auto* m = new CZTNetModule(0, 0, 0, true);
        m->AddTag(1, "A");
        m->AddTag(2, "zt_var_B");
        m->AddTag(3, "C");
        m->AddPeer("127.0.0.1");
        m->AddPeer("127.0.0.1/1");
        m->AddPeer("127.0.0.1/-1");
        m->SetCallback(CB_VAR, reinterpret_cast<void*>(&OnVar), nullptr);
        m->SetCallback(CB_RQST, reinterpret_cast<void*>(&OnRqst), nullptr);
        m->SetCallback(CB_STR, reinterpret_cast<void*>(&OnStr), nullptr);
        m->SetCallback(CB_IMAGE, reinterpret_cast<void*>(&OnImage), nullptr);
        m->SetCallback(CB_IMAGEPACK, reinterpret_cast<void*>(&OnPack), nullptr);
        return m;
    }();
    return *module;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CZTNetModule& m = Module();
    const ULONG from = inet_addr("127.0.0.1");
    const bool tcp = data[0] & 1;
    ++data;
    --size;
    if (tcp) {
        if (size < size_t(kNetHeaderSize)) return 0;
        BYTE header[kNetHeaderSize];
        std::memcpy(header, data, kNetHeaderSize);
        const size_t length = size - kNetHeaderSize;
        if (length == 0 || length > size_t(kNetMaxTcpPayload)) return 0;
        StoreLE32(header + 4, static_cast<uint32_t>(length));
        const std::unique_ptr<BYTE[]> payload(new BYTE[length]);
        std::memcpy(payload.get(), data + kNetHeaderSize, length);
        m.DispatchMessage(from, header, payload.get());
    } else {
        const size_t length = std::min<size_t>(size, kNetUdpDatagram);
        const std::unique_ptr<BYTE[]> datagram(new BYTE[length ? length : 1]);
        if (length) std::memcpy(datagram.get(), data, length);
        m.OnUdpMessage(from, datagram.get(), static_cast<int>(length));
    }
    // What was stored reads back.
    tagNET_VALUE value;
    for (int id = 1; id <= 3; ++id)
        m.ReadValue(nullptr, id, &value);
    CZTNetModule::IMAGE_BYTES image;
    DWORD tick = 0;
    if (m.ReadImage(nullptr, &image, &tick)) FUZZ_CHECK(image && !image->empty());
    return 0;
}
