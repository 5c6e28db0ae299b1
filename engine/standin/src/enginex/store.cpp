/*
 * Copies a tree of registry values below the current user's Software key into XML and back. Export
 * walks the keys recursively but writes one flat list of "store" elements, each with its relative
 * key path, name, type and data as hex digits. Import recreates the keys and values from such a
 * list. It does no checking of its own and relies on the caller to run CheckStore over the same
 * node first, so that a bad file is refused before anything is written.
 */
#include "standin/store.h"

#include "afx/cstring.h"

#include <win/registry.h>

#include <cstring>
#include <vector>

namespace zt::standin {
namespace {

std::string Utf8(const std::wstring& text) {
    return CStringA(CString(text.c_str())).GetString();
}

std::wstring Wide(const char* text) {
    return CString(CStringA(text)).GetString();
}

// Null marks a type that is not exported. These three names are also the ones CheckStore accepts,
// so a new type has to be added there and in ImportStore too.
const char* TypeName(DWORD type) {
    switch (type) {
    case REG_DWORD:
        return "dword";
    case REG_SZ:
        return "sz";
    case REG_BINARY:
        return "binary";
    default:
        return nullptr;
    }
}

std::string Hex(const std::vector<BYTE>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : bytes) {
        // The high half comes first, always as two digits: 63 is written as "3f" and 5 as "05".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool FromHex(const char* text, std::vector<BYTE>& bytes) {
    const size_t n = std::strlen(text);
    // Each byte takes two digits, so an odd length cannot be right. Empty text is valid and gives
    // no bytes.
    if (n % 2 != 0) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes.clear();
    for (size_t i = 0; i < n; i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        // On a bad digit the vector may already hold the bytes before it, so callers should look
        // at the result first.
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<BYTE>(high * 16 + low));
    }
    return true;
}

// A relative key path: parts of plain text joined by '\', no empty part.
bool PlainKey(const std::wstring& key) {
    if (key.empty()) return true;
    if (key.front() == L'\\' || key.back() == L'\\' || key.find(L"\\\\") != std::wstring::npos) return false;
    return key.find(L'/') == std::wstring::npos;
}

void ExportKey(HKEY key, const std::wstring& relative, pugi::xml_node root) {
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameChars = 512, type = 0, size = 0;
        // This first call fetches the name, type and size without the data, so that the buffer can
        // be sized for the second.
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        const char* typeName = TypeName(type);
        if (typeName == nullptr) continue;
        std::vector<BYTE> data(size);
        DWORD got = size;
        if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS) continue;
        // The value may have shrunk between the two calls, so the size actually read counts.
        data.resize(got);
        auto value = root.append_child("store");
        value.append_attribute("key") = Utf8(relative).c_str();
        value.append_attribute("name") = Utf8(name).c_str();
        value.append_attribute("type") = typeName;
        value.text() = Hex(data).c_str();
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameChars = 512;
        if (RegEnumKeyExW(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        // The path grows by one part per level, "Core1" and then "Core1\Engine", while root stays
        // the same. A subkey that cannot be opened is passed over.
        ExportKey(sub, relative.empty() ? std::wstring(name) : relative + L"\\" + name, root);
        RegCloseKey(sub);
    }
}

} // namespace

void ExportStore(const std::wstring& base, pugi::xml_node root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\" + base).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    ExportKey(key, L"", root);
    RegCloseKey(key);
}

bool CheckStore(pugi::xml_node root) {
    for (auto value : root.children("store")) {
        const std::string type = value.attribute("type").as_string();
        std::vector<BYTE> data;
        if (!PlainKey(Wide(value.attribute("key").as_string())) || !FromHex(value.text().as_string(), data))
            return false;
        // A dword must have exactly four bytes, that is eight hex digits; of the rest, only "sz"
        // and "binary" are known. The next check makes text a whole number of wide characters.
        if (type == "dword" ? data.size() != sizeof(DWORD) : type != "sz" && type != "binary") return false;
        if (type == "sz" && data.size() % sizeof(wchar_t) != 0) return false;
    }
    return true;
}

void ImportStore(const std::wstring& base, pugi::xml_node root) {
    for (auto value : root.children("store")) {
        const std::wstring relative = Wide(value.attribute("key").as_string());
        const std::string type = value.attribute("type").as_string();
        std::vector<BYTE> data;
        FromHex(value.text().as_string(), data);
        // With base "Quelm" the key "Engine" leads to Software\Quelm\Engine, and an empty key to
        // Software\Quelm.
        const std::wstring path = L"Software\\" + base + (relative.empty() ? L"" : L"\\" + relative);
        HKEY key = nullptr;
        // Opens the key or creates it if absent. One that fails is skipped and the others still go
        // in; values the file does not mention are left as they are.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            continue;
        const DWORD regType = type == "dword" ? REG_DWORD : type == "sz" ? REG_SZ : REG_BINARY;
        RegSetValueExW(key, Wide(value.attribute("name").as_string()).c_str(), 0, regType, data.data(),
                       static_cast<DWORD>(data.size()));
        RegCloseKey(key);
    }
}

} // namespace zt::standin
