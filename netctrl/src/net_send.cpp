// Building messages and sending them: one fresh TCP connection or one UDP datagram per message.
#include "ZTNetModule.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

sockaddr_in Endpoint(ULONG address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<USHORT>(port));
    a.sin_addr.s_addr = address;
    return a;
}

// A message's size for a payload of the given bytes, or 0 when its length does not fit the header.
size_t MessageSize(size_t payload) {
    return payload <= static_cast<size_t>(INT_MAX) - kNetHeaderSize ? kNetHeaderSize + payload : 0;
}

} // namespace

int CZTNetModule::Select(const char* peer, PeerList* keys) {
    PeerKey wanted = 0;
    if (peer && !ParsePeerKey(peer, &wanted)) return -1;
    // Copied under the lock: the map may change while the message travels.
    std::lock_guard lock(m_dataLock);
    for (const auto& p : m_peers)
        // The instance number does not take part in the choice.
        if (!peer || PeerAddress(p.first) == PeerAddress(wanted)) keys->push_back(p.first);
    return keys->empty() ? -1 : 0;
}

int CZTNetModule::Deliver(Route route, bool forceTcp, const PeerList& peers, const BYTE* bytes, int length) {
    bool tcp = true;
    int port = 0;
    if (route == Route::Var && forceTcp) route = Route::Test;
    switch (route) {
    case Route::Var:
        tcp = m_controller;
        port = m_controller ? m_termTcpPort : m_ctrlUdpPort;
        if (!m_controller && m_ctrlUdpPort <= 0) return 0; // a terminal without a UDP port sends nothing
        break;
    case Route::Test:
        port = m_controller ? m_termTcpPort : m_ctrlTcpPort;
        break;
    case Route::Image:
        if (m_controller) return 0;
        port = m_ctrlTcpPort;
        break;
    }
    SendHook hook;
    if (m_hooked) {
        std::lock_guard lock(m_callbackLock);
        hook = m_sendHook;
    }
    int failures = 0;
    for (PeerKey key : peers) {
        const ULONG address = PeerAddress(key);
        int r;
        if (hook)
            r = hook(tcp, address, port, bytes, length);
        else
            r = tcp ? SendTcp(address, port, bytes, length) : SendUdp(address, port, bytes, length);
        if (r != SEND_OK) ++failures;
    }
    return failures;
}

int CZTNetModule::SendVars(const char* peer, const int* ids, const tagZT_VAR* values, int n, bool forceTcp) {
    if (n < 0) n = 0;
    if (n > 0 && (!ids || !values)) return 1;
    const size_t size = MessageSize(static_cast<size_t>(n) * kNetRecordSize);
    if (!size) return 1;
    // A message of up to a datagram's size (every one a terminal sends by UDP) is built on the
    // stack; a larger one in a heap block.
    BYTE local[kNetUdpDatagram];
    std::unique_ptr<BYTE[]> block;
    BYTE* message = local;
    if (size > sizeof local) {
        block.reset(new (std::nothrow) BYTE[size]);
        if (!block) return 1;
        message = block.get();
    }
    std::memset(message, 0, size);
    WriteHeader(message, NET_MSG_VAR, m_instance, 0);
    int records = 0;
    std::unique_lock tagLock(m_tagLock); // once for all records
    for (int i = 0; i < n; ++i) {
        BYTE* record = message + kNetHeaderSize + static_cast<size_t>(records) * kNetRecordSize;
        if (ids[i] >= 0) {
            auto it = m_idToTag.find(ids[i]);
            if (it == m_idToTag.end()) continue;
            std::memcpy(record, it->second.data(), std::min<size_t>(it->second.size(), kNetVarTagSize));
        } else if (ids[i] == -1) {
            record[0] = '*';
        } else {
            continue;
        }
        std::memcpy(record + kNetVarTagSize, &values[i], sizeof(tagZT_VAR));
        ++records;
    }
    tagLock.unlock();
    if (records == 0) return 0;
    const int length = records * kNetRecordSize;
    StoreLE32(message + 4, static_cast<uint32_t>(length));
    PeerList keys;
    if (Select(peer, &keys) < 0) return -1;
    return Deliver(Route::Var, forceTcp, keys, message, kNetHeaderSize + length);
}

int CZTNetModule::SendStrs(const char* peer, const int* ids, const char* const* texts, int n) {
    if (n < 0) n = 0;
    if (n > 0 && (!ids || !texts)) return 1;
    size_t length = 1;
    std::vector<std::string> numbers(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (!texts[i]) return 1;
        numbers[i] = std::to_string(ids[i]);
        length += numbers[i].size() + 2 + std::strlen(texts[i]);
    }
    const size_t size = MessageSize(length);
    if (!size) return 1;
    CNetMessage message(size, true);
    if (!message.ok()) return 1;
    WriteHeader(message.data(), NET_MSG_VAR, m_instance, static_cast<int32_t>(length));
    BYTE* p = message.data() + kNetHeaderSize;
    for (int i = 0; i < n; ++i) {
        std::memcpy(p, numbers[i].data(), numbers[i].size());
        p += numbers[i].size() + 1;
        const size_t textLength = std::strlen(texts[i]);
        std::memcpy(p, texts[i], textLength);
        p += textLength + 1;
    }
    PeerList keys;
    if (Select(peer, &keys) < 0) return -1;
    return Deliver(Route::Var, false, keys, message.data(), static_cast<int>(size));
}

int CZTNetModule::SendRequest(const char* tag, int value) {
    if (!tag) return 1;
    unsigned char message[kNetHeaderSize + kNetRecordSize] = {};
    WriteHeader(message, NET_MSG_REQUEST, m_instance, kNetRecordSize);
    // At most 71 characters, so the tag stays terminated and clear of the value.
    std::memcpy(message + kNetHeaderSize, tag, strnlen(tag, kNetRqstTagSize - 1));
    StoreLE32(message + kNetHeaderSize + kNetRqstValueOffset, static_cast<uint32_t>(value));
    PeerList keys;
    if (Select(nullptr, &keys) < 0) return -1;
    return Deliver(Route::Var, false, keys, message, sizeof message);
}

int CZTNetModule::SendImage(const void* bytes, int length, const void* extra, int extraLength) {
    if (length < 0 || (!bytes && length > 0)) return 1;
    if (m_controller) return 0; // images travel from terminals to controllers only
    // The whole message's length must fit the int the transport takes.
    const size_t size = MessageSize(static_cast<size_t>(length));
    if (!size) return 1;
    // Every payload byte is written below, so only the header needs clearing.
    CNetMessage message(size, false);
    if (!message.ok()) return 1;
    WriteHeader(message.data(), NET_MSG_IMAGE, m_instance, length);
    if (extra && static_cast<unsigned>(extraLength) <= kNetMaxExtra) {
        message.data()[kNetExtraLengthOffset] = static_cast<BYTE>(extraLength);
        std::memcpy(message.data() + kNetExtraOffset, extra, static_cast<size_t>(extraLength));
    }
    if (length > 0) FastCopy(message.data() + kNetHeaderSize, bytes, static_cast<size_t>(length));
    PeerList keys;
    Select(nullptr, &keys);
    return Deliver(Route::Image, false, keys, message.data(), static_cast<int>(message.size()));
}

int CZTNetModule::Test() {
    const tagZT_VAR zero{};
    const int star = -1;
    int passed = 0;
    // Selection is by address, so peers sharing an address each get the message once per peer.
    for (PeerKey key : PeerKeys()) {
        char text[32];
        FormatPeerKey(key, text);
        if (SendVars(text, &star, &zero, 1, true) == 0) ++passed;
    }
    return passed;
}

int CZTNetModule::SendTcp(ULONG address, int port, const BYTE* bytes, int length) {
    SOCKET s = OpenSocket(SOCK_STREAM);
    if (s == INVALID_SOCKET) return SEND_NO_SOCKET;
    const sockaddr_in to = Endpoint(address, port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        CloseSocket(s);
        return SEND_NO_CONNECTION;
    }
    int left = length;
    while (left > 0) {
        const int n = send(s, reinterpret_cast<const char*>(bytes) + (length - left), left, 0);
        if (n <= 0) break;
        Touch(m_lastSend);
        left -= n;
    }
    CloseSocket(s);
    return left > 0 ? SEND_SHORT : SEND_OK;
}

int CZTNetModule::SendUdp(ULONG address, int port, const BYTE* bytes, int length) {
    SOCKET s = OpenSocket(SOCK_DGRAM);
    if (s == INVALID_SOCKET) return SEND_NO_SOCKET;
    const sockaddr_in to = Endpoint(address, port);
    const int n = sendto(s, reinterpret_cast<const char*>(bytes), length, 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n > 0) Touch(m_lastSend);
    CloseSocket(s);
    return n == length ? SEND_OK : SEND_SHORT;
}
