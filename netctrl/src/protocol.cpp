#include "protocol.h"

#include <cstdio>
#include <cstring>
#include <ctime>

bool ParsePeerKey(const char* text, PeerKey* key) {
    if (!text) return false;
    char address[32] = {};
    const char* slash = std::strchr(text, '/');
    const size_t length = slash ? static_cast<size_t>(slash - text) : std::strlen(text);
    if (length >= sizeof address) return false;
    std::memcpy(address, text, length);
    const ULONG a = inet_addr(address);
    // inet_addr answers INADDR_NONE for anything that is not an address; never make that a peer.
    if (a == INADDR_NONE) return false;
    *key = MakePeerKey(a, slash ? std::atoi(slash + 1) : 0);
    return true;
}

void FormatPeerKey(PeerKey key, char (&text)[32]) {
    in_addr a{};
    a.s_addr = PeerAddress(key);
    const char* dotted = inet_ntoa(a);
    if (PeerInstance(key) == 0)
        std::snprintf(text, sizeof text, "%s", dotted);
    else
        std::snprintf(text, sizeof text, "%s/%d", dotted, PeerInstance(key));
}

uint32_t LoadLE32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLE32(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

void WriteHeader(BYTE* header, BYTE type, int instance, int32_t length) {
    // Unsigned arithmetic: an instance number beyond 24 bits wraps instead of overflowing.
    StoreLE32(header, static_cast<uint32_t>(instance) * 256u + type);
    StoreLE32(header + 4, static_cast<uint32_t>(length));
    // The local time changes once a second: each sending thread formats it once per second
    // instead of converting and formatting the time for every message.
    thread_local time_t stampSecond = -1;
    thread_local char stamp[20] = {};
    const time_t now = std::time(nullptr);
    if (now != stampSecond) {
        tm local{};
        localtime_r(&now, &local);
        std::memset(stamp, 0, sizeof stamp);
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
        stampSecond = now;
    }
    std::memcpy(header + kNetStampOffset, stamp, kNetStampLength);
}

int HeaderExtraLength(const BYTE* header) {
    const int n = header[kNetExtraLengthOffset];
    return n <= kNetMaxExtra ? n : 0;
}

std::string_view NormalisedTag(std::string_view tag) {
    if (tag.starts_with("zt_var_")) tag.remove_prefix(7);
    if (tag.starts_with("ZT_VAR_")) tag.remove_prefix(7);
    return tag;
}
