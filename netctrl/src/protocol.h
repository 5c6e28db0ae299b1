// The wire format: the 64-byte header, the record layouts and the per-peer receive state.
// Every integer on the wire is little-endian. Pure data and helpers; no locks.
#pragma once

#include <winsock2.h>

#include "netctrl/zt_netctrl.h"
#include "shared/fastcopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <map>
#include <string>
#include <string_view>
#include <vector>

enum : BYTE {
    NET_MSG_VAR = 1, // also carries text messages
    NET_MSG_IMAGE = 3,
    NET_MSG_REQUEST = 4,
};

inline constexpr int kNetHeaderSize = 64;
inline constexpr int kNetStampOffset = 8;
inline constexpr int kNetStampLength = 14;
inline constexpr int kNetExtraLengthOffset = 22;
inline constexpr int kNetExtraOffset = 23;
inline constexpr int kNetMaxExtra = 40;
inline constexpr int kNetRecordSize = 80;
inline constexpr int kNetVarTagSize = 64;
inline constexpr int kNetRqstTagSize = 72; // holds at most 71 characters and their NUL
inline constexpr int kNetRqstValueOffset = 72;
inline constexpr int kNetMaxTcpPayload = 0x9FFFFF; // larger lengths are dropped unread
inline constexpr int kNetUdpDatagram = 1500;
inline constexpr int kNetCallbackBatch = 100; // entries per OnVar call

struct tagNET_HEADER {
    BYTE bytes[kNetHeaderSize];
};
struct tagNET_VARREC {
    char tag[kNetVarTagSize];
    tagZT_VAR value;
};
struct tagNET_RQSTREC {
    char tag[kNetRqstTagSize];
    int32_t value;
    BYTE zero[4];
};
static_assert(sizeof(tagNET_HEADER) == 64 && sizeof(tagNET_VARREC) == 80 && sizeof(tagNET_RQSTREC) == 80);

struct tagNET_VALUE {
    tagZT_VAR value{};
    std::string text; // no received message sets it
    DWORD tick = 0;
};

struct tagNET_PEER {
    std::map<int, tagNET_VALUE> values; // by local variable id
    // The last encoded image received; never changed once stored, so readers share it.
    std::shared_ptr<const std::vector<unsigned char>> image;
    DWORD imageTick = 0;
};

// One message, header and payload in one block, sent as it stands. A heap block: fresh pages for
// every large message would cost a page fault per 4 KiB on each send and receive.
class CNetMessage {
public:
    // clear: zero every byte, for payloads that rely on zero padding; otherwise only the header.
    CNetMessage(size_t size, bool clear) : m_bytes(new (std::nothrow) BYTE[size]), m_size(size) {
        if (m_bytes) std::memset(m_bytes.get(), 0, clear ? size : std::min<size_t>(size, kNetHeaderSize));
    }
    bool ok() const { return m_bytes != nullptr; }
    BYTE* data() { return m_bytes.get(); }
    size_t size() const { return m_size; }

private:
    std::unique_ptr<BYTE[]> m_bytes;
    size_t m_size;
};

// Instance number N in the high half, the IPv4 address (network order) in the low half.
using PeerKey = uint64_t;

inline PeerKey MakePeerKey(ULONG address, int instance) {
    return static_cast<PeerKey>(static_cast<uint32_t>(instance)) << 32 | address;
}
inline ULONG PeerAddress(PeerKey key) {
    return static_cast<ULONG>(key);
}
inline int PeerInstance(PeerKey key) {
    return static_cast<int>(static_cast<uint32_t>(key >> 32));
}

// "a.b.c.d" or "a.b.c.d/N". False for anything that is not a dotted address (the broadcast address
// included) and for an address part of 32 characters or more.
bool ParsePeerKey(const char* text, PeerKey* key);
// "a.b.c.d", or "a.b.c.d/N" when N is not 0.
void FormatPeerKey(PeerKey key, char (&text)[32]);

// Header fields.
uint32_t LoadLE32(const BYTE* p);
void StoreLE32(BYTE* p, uint32_t v);
// Type in byte 0 and the signed 24-bit instance number above it; the length; the local time.
void WriteHeader(BYTE* header, BYTE type, int instance, int32_t length);
inline BYTE HeaderType(const BYTE* header) {
    return header[0];
}
inline int HeaderInstance(const BYTE* header) {
    return static_cast<int32_t>(LoadLE32(header)) >> 8;
}
inline int32_t HeaderLength(const BYTE* header) {
    return static_cast<int32_t>(LoadLE32(header + 4));
}
// The extra block's length as received; a length beyond the block's 40 bytes counts as none.
int HeaderExtraLength(const BYTE* header);

// Tag text as it is looked up: a leading "zt_var_", then a leading "ZT_VAR_", dropped.
std::string_view NormalisedTag(std::string_view tag);
inline std::string NormaliseTag(std::string_view tag) {
    return std::string(NormalisedTag(tag));
}
