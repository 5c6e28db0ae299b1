/*
 * Supplies the network tests with raw sockets, hand-built messages and recorders. Message and
 * VarRecords lay out wire bytes, which a test can send through a socket or pass directly to a
 * module. Recorder's static callbacks get the recorder back as their user pointer, append a copy
 * of each call under its mutex and wake waiting tests, whereas SendLog gathers outgoing messages
 * through the send hook without a lock. Winsock must be running before the socket helpers are
 * used; WaitListening and WaitUdpBound start it themselves.
 */
#include "net_fixture.h"

#include "netctrl/zt_netctrl.h"

#include <png.h>

#include <mutex>

namespace nettest {

SOCKET ConnectFrom(const char* source, int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in from = Endpoint(source, 0);
    sockaddr_in to = Endpoint("127.0.0.1", port);
    if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool SendAll(SOCKET s, const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        // send may accept less than it was offered, so the loop advances by what was taken. The 1
        // MiB cap keeps the length within int; 3 MiB needs at least three rounds.
        const int n = send(s, p, static_cast<int>(std::min<size_t>(length, 1 << 20)), 0);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool WaitClosed(SOCKET s) {
    const DWORD timeout = 10000;
    // The timeout is in milliseconds and applies to each recv, so a peer that keeps sending can
    // stretch the total wait beyond 10 s.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    char c;
    for (;;) {
        const int n = recv(s, &c, 1, 0);
        if (n == 0) return true;
        // A reset counts as closed too; a timeout is another error and gives false.
        if (n < 0) return WSAGetLastError() == WSAECONNRESET;
    }
}

void SendDatagram(const char* source, int port, const void* bytes, int length) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in from = Endpoint(source, 0);
    sockaddr_in to = Endpoint("127.0.0.1", port);
    bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    EXPECT_EQ(
        sendto(s, static_cast<const char*>(bytes), length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        length);
    closesocket(s);
}

std::vector<BYTE> Message(BYTE type, int instance, const std::vector<BYTE>& payload) {
    std::vector<BYTE> m(kNetHeaderSize);
    // The length field counts the payload only, not the 64 header bytes.
    WriteHeader(m.data(), type, instance, static_cast<int32_t>(payload.size()));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

std::vector<BYTE> VarRecords(const std::vector<std::pair<std::string, tagZT_VAR>>& records) {
    // The zero fill pads short tags. Record 1 starts at byte 80 with its value at 80 + 64 = 144; a
    // tag of 64 characters or more fills its field and has no terminating NUL.
    std::vector<BYTE> p(records.size() * kNetRecordSize);
    for (size_t i = 0; i < records.size(); ++i) {
        std::memcpy(&p[i * kNetRecordSize], records[i].first.data(),
                    std::min<size_t>(records[i].first.size(), kNetVarTagSize));
        std::memcpy(&p[i * kNetRecordSize + kNetVarTagSize], &records[i].second, 16);
    }
    return p;
}

// A 3x2 RGB picture: pixel (x, y) is (10x + 1, 100 + y, 7).
std::vector<BYTE> Png3x2() {
    BYTE rgb[2][9];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            rgb[y][x * 3] = static_cast<BYTE>(10 * x + 1);
            rgb[y][x * 3 + 1] = static_cast<BYTE>(100 + y);
            rgb[y][x * 3 + 2] = 7;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call writes the file.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 9, nullptr));
    std::vector<BYTE> png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgb, 9, nullptr));
    png.resize(size);
    return png;
}

void Recorder::Attach(void* h) {
    // The module keeps this pointer for its callbacks, so the recorder must outlive the
    // connection.
    zt_netctrl_SetCallbackOnVar(h, reinterpret_cast<void*>(&OnVar), this);
    zt_netctrl_SetCallbackOnRqst(h, reinterpret_cast<void*>(&OnRqst), this);
    zt_netctrl_SetCallbackOnImagePack(h, reinterpret_cast<void*>(&OnPack), this);
    zt_netctrl_SetCallbackOnImage(h, reinterpret_cast<void*>(&OnImage), this);
}

void Recorder::OnVar(void* user, void*, const char* peer, const int* ids, const tagZT_VAR* values, int n) {
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard lock(r->mutex_);
    // The arrays are copied so that a test can examine them after the callback has returned.
    r->vars.push_back({peer, std::vector<int>(ids, ids + n), std::vector<tagZT_VAR>(values, values + n)});
    r->changed_.notify_all();
}

void Recorder::OnRqst(void* user, void*, const char* peer, const char* record, int value) {
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard lock(r->mutex_);
    r->rqsts.push_back({peer, record, value});
    r->changed_.notify_all();
}

void Recorder::OnPack(void* user, void*, const char* peer, const void* bytes, int length, const void* extra,
                      int extraLength) {
    auto* r = static_cast<Recorder*>(user);
    const auto* b = static_cast<const BYTE*>(bytes);
    const auto* e = static_cast<const BYTE*>(extra);
    std::lock_guard lock(r->mutex_);
    r->packs.push_back({peer, std::vector<BYTE>(b, b + length), std::vector<BYTE>(e, e + extraLength)});
    r->changed_.notify_all();
}

void Recorder::OnImage(void* user, void*, const char* peer, void* pixels, int width, int height, int bpp) {
    auto* r = static_cast<Recorder*>(user);
    // Rows are rounded up to 32 bits: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes, and
    // 17 pixels give 52.
    const size_t pitch = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
    const auto* p = static_cast<const BYTE*>(pixels);
    std::lock_guard lock(r->mutex_);
    r->images.push_back({peer, width, height, bpp, std::vector<BYTE>(p, p + pitch * height)});
    r->changed_.notify_all();
}

void SendLog::Attach(CZTNetModule& m, int result) {
    m.SetSendHook([this, result](bool tcp, ULONG address, int port, const BYTE* bytes, int length) {
        in_addr a{};
        a.s_addr = address;
        // inet_ntoa returns a shared buffer, so its text is copied into the record at once.
        sent.push_back({tcp, inet_ntoa(a), port, std::vector<BYTE>(bytes, bytes + length)});
        return result;
    });
}

} // namespace nettest

namespace nettest {

bool WaitListening(int port) {
    WinsockScope ws;
    return Poll([port] {
        // Each probe is a real connection, which the listening side may accept and then see closed
        // without data.
        SOCKET s = ConnectFrom("127.0.0.1", port);
        if (s == INVALID_SOCKET) return false;
        closesocket(s);
        return true;
    });
}

bool WaitUdpBound(int port) {
    WinsockScope ws;
    return Poll([port] {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = Endpoint("0.0.0.0", port);
        // UDP has no connection to try, so a failed bind is the sign that the port is taken. The
        // probe socket is closed each round, or it would hold the port itself.
        const bool taken = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
        closesocket(s);
        return taken;
    });
}

} // namespace nettest
