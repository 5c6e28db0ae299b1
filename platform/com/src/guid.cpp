/*
 * Converts GUIDs to and from the 38-character text form in braces, writing upper-case digits and
 * accepting either case. Both directions walk the same group lengths, so they agree on where the
 * dashes stand.
 */
#include "com/unknown.h"

#include <cwchar>

namespace {

constexpr wchar_t kHex[] = L"0123456789ABCDEF";
// Byte order of the text form: Data1 (4 bytes), Data2, Data3, then Data4 split 2 + 6.
constexpr int kGroups[] = {8, 4, 4, 4, 12};

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The 32 digits of a GUID in text order.
void Digits(const GUID& g, wchar_t* out) {
    auto put = [&out](ULONGLONG v, int digits) {
        // Highest digit first: for v = 0x1A and 2 digits, i = 1 gives '1' and i = 0 gives 'A'.
        for (int i = digits - 1; i >= 0; --i)
            *out++ = kHex[(v >> (4 * i)) & 0xF];
    };
    put(g.Data1, 8);
    put(g.Data2, 4);
    put(g.Data3, 4);
    for (BYTE b : g.Data4)
        put(b, 2);
}

} // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars) {
    constexpr int kLength = 38;
    // The terminator needs room too, so 39 characters are the least; the count answered includes
    // it.
    if (!text || chars < kLength + 1) return 0;
    wchar_t digits[32];
    Digits(guid, digits);
    wchar_t* out = text;
    *out++ = L'{';
    const wchar_t* in = digits;
    for (int group = 0; group < 5; ++group) {
        if (group) *out++ = L'-';
        for (int i = 0; i < kGroups[group]; ++i)
            *out++ = *in++;
    }
    *out++ = L'}';
    *out = L'\0';
    return kLength + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    // With the length fixed at 38, the loop below cannot read past the text.
    if (std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return CO_E_CLASSSTRING;
    BYTE bytes[16];
    const wchar_t* in = text + 1;
    int n = 0;
    for (int group = 0; group < 5; ++group) {
        if (group && *in++ != L'-') return CO_E_CLASSSTRING;
        for (int i = 0; i < kGroups[group]; i += 2) {
            const int hi = HexValue(in[0]), lo = HexValue(in[1]);
            if (hi < 0 || lo < 0) return CO_E_CLASSSTRING;
            bytes[n++] = static_cast<BYTE>(hi << 4 | lo);
            in += 2;
        }
    }
    GUID g;
    // Built by shifts so that the result does not depend on the machine's byte order: bytes 00 00
    // 01 0B give 0x0000010B.
    g.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    *clsid = g;
    return S_OK;
}
