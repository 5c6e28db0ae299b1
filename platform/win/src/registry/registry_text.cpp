// The export format, as this store reads and writes it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\X]
//   @="default value"
//   "text"="with \\ and \" escaped"
//   "n"=dword:0000002a
//   "b"=hex:01,02,\      (a trailing backslash continues the data on the next line)
//     03
//   "m"=hex(7):61,00,00,00,00,00      (string types in hex are UTF-16LE)
//
// The file is UTF-8 (a leading byte-order mark is skipped). Lines starting with ';' are
// comments. Everything else is damage: a truncated line, a bad escape, a hex byte that is
// not two digits, invalid UTF-8, a NUL byte, a section of another root. A damaged line is
// left out (a damaged [key] line with the values below it) and the rest is still read, so
// that one bad line does not cost every other setting; the first damage is reported.
#include "registry_tree.h"

#include "win/error.h"
#include "win/registry.h"
#include "win/text.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zt::win::reg {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::size_t kHexLineWidth = 78;

std::atomic<std::uint64_t> g_valueTextBuilt{0};

// --- text encodings --------------------------------------------------------------------

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Strict: invalid UTF-8 makes the file corrupt rather than turning into replacement characters.
bool DecodeUtf8(std::string_view in, std::wstring& out) {
    out.clear();
    if (in.empty()) return true;
    // Plain ASCII, as most settings are, widens byte by byte in one pass.
    if (IsAscii(in)) {
        out.assign(in.begin(), in.end());
        return true;
    }
    if (in.size() > 0x7FFFFFFF) return false;
    const DWORD lastError = GetLastError();
    const int size = static_cast<int>(in.size());
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), size, out.data(), n);
    }
    SetLastError(lastError);
    return n > 0;
}

// Names and quoted text are checked to be characters before they are written.
void AppendUtf8(std::string& out, std::wstring_view text) {
    out += WideToUtf8(text);
}

std::wstring UnitsOf(const std::vector<BYTE>& data) {
    std::wstring units(data.size() / sizeof(wchar_t), L'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
    return units;
}

std::vector<BYTE> BytesOf(std::wstring_view units) {
    std::vector<BYTE> data(units.size() * sizeof(wchar_t));
    if (!data.empty()) std::memcpy(data.data(), units.data(), data.size());
    return data;
}

std::vector<BYTE> ToUtf16Le(const std::vector<BYTE>& data) {
    std::vector<BYTE> out;
    out.reserve(data.size() / 2);
    auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<BYTE>(unit));
        out.push_back(static_cast<BYTE>(unit >> 8));
    };
    for (wchar_t c : UnitsOf(data)) {
        auto u = static_cast<std::uint32_t>(c);
        if (u > 0x10FFFF) u = 0xFFFD; // never stored: set-time checks refuse it
        if (u < 0x10000) {
            put(u);
        } else {
            u -= 0x10000;
            put(0xD800 | (u >> 10));
            put(0xDC00 | (u & 0x3FF));
        }
    }
    return out;
}

// Pairs surrogates; a lone surrogate stays a unit of its own, so the text round-trips.
std::vector<BYTE> FromUtf16Le(const std::vector<BYTE>& bytes) {
    std::wstring units;
    const std::size_t n = bytes.size() / 2;
    auto at = [&bytes](std::size_t i) -> std::uint32_t { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u = at(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && at(i + 1) >= 0xDC00 && at(i + 1) <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (at(i + 1) - 0xDC00);
            ++i;
        }
        units += static_cast<wchar_t>(u);
    }
    return BytesOf(units);
}

// Decodes quoted text into the data of a REG_SZ: its units and a terminator.
bool DecodeSz(std::string_view in, std::vector<BYTE>& data) {
    if (IsAscii(in)) {
        data = AsciiSz(in);
        return true;
    }
    std::wstring text;
    if (!DecodeUtf8(in, text)) return false;
    text += L'\0';
    data = BytesOf(text);
    return true;
}

// --- writing --------------------------------------------------------------------------

void AppendQuoted(std::string& out, std::wstring_view text) {
    out += '"';
    // Text with nothing to escape or encode (most settings) goes in one pass.
    if (std::all_of(text.begin(), text.end(),
                    [](wchar_t c) { return c < 0x80 && c != L'\\' && c != L'"'; })) {
        out.append(text.begin(), text.end());
        out += '"';
        return;
    }
    const std::string utf8 = WideToUtf8(text);
    for (char c : utf8) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// A REG_SZ is written as quoted text when that reads back to the same bytes: exactly one
// terminator at the end, and nothing a line or UTF-8 cannot hold.
bool IsQuotableString(const Value& v) {
    const std::vector<BYTE>& data = v.data();
    if (v.type() != REG_SZ || data.size() < sizeof(wchar_t) || data.size() % sizeof(wchar_t)) return false;
    const std::size_t count = data.size() / sizeof(wchar_t);
    auto unit = [&data](std::size_t i) {
        wchar_t c;
        std::memcpy(&c, data.data() + i * sizeof(wchar_t), sizeof c);
        return c;
    };
    if (unit(count - 1) != L'\0') return false;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const wchar_t c = unit(i);
        auto u = static_cast<std::uint32_t>(c);
        if (c == L'\0' || c == L'\r' || c == L'\n' || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return false;
    }
    return true;
}

void AppendHex(std::string& out, const std::vector<BYTE>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::size_t column = out.size() - out.rfind('\n') - 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char item[3] = {digits[bytes[i] >> 4], digits[bytes[i] & 15], ','};
        std::size_t len = i + 1 < bytes.size() ? 3 : 2;
        if (i > 0 && column + len + 1 > kHexLineWidth) {
            out += "\\\n  ";
            column = 2;
        }
        out.append(item, len);
        column += len;
    }
}

// The text of a quotable string's data, without its terminator: plain ASCII, as a long setting
// usually is, is narrowed in one pass.
void AppendQuotedData(std::string& out, const std::vector<BYTE>& data) {
    const std::size_t count = data.size() / sizeof(wchar_t) - 1;
    const std::size_t at = out.size();
    out.resize(at + count + 2);
    out[at] = '"';
    for (std::size_t i = 0; i < count; ++i) {
        wchar_t c;
        std::memcpy(&c, data.data() + i * sizeof c, sizeof c);
        if (c >= 0x80 || c == L'\\' || c == L'"') {
            out.resize(at);
            std::wstring units = UnitsOf(data);
            units.pop_back();
            AppendQuoted(out, units);
            return;
        }
        out[at + 1 + i] = static_cast<char>(c);
    }
    out.back() = '"';
}

// The value's line, without its end.
std::string LineOf(const Value& v) {
    std::string out;
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    const std::vector<BYTE>& data = v.data();
    if (IsQuotableString(v)) {
        AppendQuotedData(out, data);
    } else if (v.type() == REG_DWORD && data.size() == 4) {
        std::uint32_t d;
        std::memcpy(&d, data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else if (v.type() == REG_BINARY) {
        out += "hex:";
        AppendHex(out, data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type()));
        out += buf;
        AppendHex(out, IsStringType(v.type()) ? ToUtf16Le(data) : data);
    }
    return out;
}

using Put = std::function<void(std::string_view)>;

void PutKey(const Key& key, std::string& path, const Put& put) {
    put("\n[");
    put(path);
    put("]\n");
    for (const Value& v : key.values) {
        // A line is never empty: it holds at least the name and '='.
        if (v.Line().empty()) {
            auto line = std::make_shared<const std::string>(LineOf(v));
            g_valueTextBuilt += line->size();
            v.KeepLine(line, *line);
        }
        put(v.Line());
        put("\n");
    }
    for (const auto& sub : key.subkeys) {
        const std::size_t mark = path.size();
        path += '\\';
        AppendUtf8(path, sub->name);
        PutKey(*sub, path, put);
        path.resize(mark);
    }
}

// --- reading --------------------------------------------------------------------------

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    Parser(std::shared_ptr<const std::string> text, std::wstring_view rootName, Key& root, ParseError& error)
        : owner_(std::move(text)), text_(*owner_), rootName_(rootName), root_(root), error_(error) {}

    bool Run() {
        if (text_.size() >= 2 &&
            ((text_[0] == '\xFF' && text_[1] == '\xFE') || (text_[0] == '\xFE' && text_[1] == '\xFF')))
            return Fail("the file is UTF-16; this store reads UTF-8 files");
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
        bool header = false;
        // Null after a damaged [key] line: its values have no key to go to.
        Key* current = nullptr;
        std::string_view line;
        while (NextLine(line)) {
            line = TrimRight(line);
            if (line.empty() || line.front() == ';') continue;
            if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
                // NULs (a file padded after a crash, say) end the line's text.
                Fail("NUL byte in the text");
                line = TrimRight(line.substr(0, nul));
                if (line.empty()) continue;
            }
            if (!header) {
                header = true;
                if (line != kHeader) {
                    Fail("the first line is not the registry file header");
                    current = nullptr;
                    // Not a header: read it as a line of the body.
                    if (line.front() == '[') ParseSection(line, current);
                }
            } else if (line.front() == '[') {
                if (!ParseSection(line, current)) current = nullptr;
            } else if (line.front() == '"' || line.front() == '@') {
                if (!current)
                    Fail("a value without its [key] line");
                else
                    ParseValue(line, *current);
            } else {
                Fail("a line that is neither a [key] nor a value");
            }
        }
        return !damaged_;
    }

private:
    // Keeps the first damage: the line where reading began to go wrong.
    bool Fail(std::string reason) {
        if (!damaged_) {
            error_.line = line_;
            error_.reason = std::move(reason);
        }
        damaged_ = true;
        return false;
    }

    bool NextLine(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        ++line_;
        return true;
    }

    bool ParseSection(std::string_view line, Key*& current) {
        if (line.back() != ']') return Fail("a [key] line without its closing ']'");
        std::string_view inner = line.substr(1, line.size() - 2);
        if (!inner.empty() && inner.front() == '-')
            return Fail("a key deletion line; this file holds keys only");
        std::wstring path;
        if (!DecodeUtf8(inner, path)) return Fail("invalid UTF-8 in a key name");
        // The whole path is checked before any key of it is made.
        std::vector<std::wstring_view> names;
        std::size_t start = 0;
        for (;;) {
            std::size_t end = path.find(L'\\', start);
            std::wstring_view name =
                std::wstring_view(path).substr(start, end == std::wstring::npos ? end : end - start);
            if (names.empty()) {
                if (!NamesEqual(name, rootName_)) return Fail("a key outside this file's root");
            } else {
                if (!IsValidKeyName(name)) return Fail("an empty, overlong or invalid key name");
                if (names.size() > kMaxDepth) return Fail("keys nested too deep");
            }
            names.push_back(name);
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
        Key* key = &root_;
        for (std::size_t i = 1; i < names.size(); ++i) {
            bool created;
            key = &key->SubkeyFor(names[i], created);
        }
        current = key;
        return true;
    }

    // Reads "..." at the front of s; text receives it without its escapes, still UTF-8: where it
    // stands when it has none, else in unescaped_ (escaped_ tells which). s is left after the
    // quote.
    bool ParseQuoted(std::string_view& s, std::string_view& text) {
        escaped_ = false;
        if (const std::size_t end = s.find_first_of("\"\\", 1);
            end != std::string_view::npos && s[end] == '"') {
            text = s.substr(1, end - 1);
            s.remove_prefix(end + 1);
            return true;
        }
        escaped_ = true;
        unescaped_.clear();
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= s.size()) return Fail("a quoted text without its closing quote");
            char c = s[i];
            if (c == '"') break;
            if (c == '\\') {
                if (++i >= s.size()) return Fail("a quoted text without its closing quote");
                c = s[i];
                if (c != '\\' && c != '"') return Fail("an escape other than \\\\ or \\\" in a quoted text");
            }
            unescaped_ += c;
        }
        s.remove_prefix(i + 1);
        text = unescaped_;
        return true;
    }

    bool ParseValue(std::string_view line, Key& key) {
        std::wstring name;
        std::string_view s = line;
        if (s.front() == '@') {
            s.remove_prefix(1);
        } else {
            std::string_view raw;
            if (!ParseQuoted(s, raw)) return false;
            if (!DecodeUtf8(raw, name)) return Fail("invalid UTF-8 in a quoted text");
        }
        // Whether the line is just what the serialiser writes, which then keeps it: the default
        // value's name written as '@', text quoted when it can be, lower-case dword digits.
        bool asWritten = line.front() == '@' || !name.empty();
        if (s.empty() || s.front() != '=') return Fail("a value name without '='");
        s.remove_prefix(1);
        DWORD type = REG_BINARY;
        std::vector<BYTE> data;
        if (!s.empty() && s.front() == '"') {
            std::string_view raw;
            if (!ParseQuoted(s, raw)) return false;
            // Plain ASCII standing in a line as it is written (no escapes, no '\r', which is
            // written as hex) is widened only when it is read.
            const bool deferred =
                asWritten && !escaped_ && IsAscii(raw) && raw.find('\r') == std::string_view::npos;
            if (!deferred && !DecodeSz(raw, data)) return Fail("invalid UTF-8 in a quoted text");
            if (!s.empty()) return Fail("text after a quoted value");
            if (deferred) {
                Keep(key, Value(std::move(name), owner_, line, raw));
                return true;
            }
            type = REG_SZ;
        } else if (s.substr(0, 6) == "dword:") {
            s.remove_prefix(6);
            if (s.size() != 8) return Fail("a dword that is not eight hex digits");
            std::uint32_t d = 0;
            for (char c : s) {
                int h = HexDigit(c);
                if (h < 0) return Fail("a dword that is not eight hex digits");
                d = (d << 4) | static_cast<std::uint32_t>(h);
                asWritten = asWritten && !(c >= 'A' && c <= 'F');
            }
            type = REG_DWORD;
            data.resize(4);
            std::memcpy(data.data(), &d, 4);
        } else if (s.substr(0, 3) == "hex") {
            // Hex lines are written again rather than checked against their wrapping.
            asWritten = false;
            s.remove_prefix(3);
            if (!s.empty() && s.front() == '(') {
                std::size_t close = s.find(')');
                if (close == std::string_view::npos || close < 2 || close > 9) return Fail("a bad hex(type)");
                type = 0;
                for (char c : s.substr(1, close - 1)) {
                    int h = HexDigit(c);
                    if (h < 0) return Fail("a bad hex(type)");
                    type = (type << 4) | static_cast<DWORD>(h);
                }
                s.remove_prefix(close + 1);
            }
            if (s.empty() || s.front() != ':') return Fail("hex data without ':'");
            s.remove_prefix(1);
            if (!ParseHexList(s, data)) return false;
            if (IsStringType(type)) {
                if (data.size() % 2) return Fail("UTF-16 text of an odd number of bytes");
                data = FromUtf16Le(data);
            }
        } else {
            return Fail("value data that is neither text, dword: nor hex");
        }
        Value v(std::move(name), type, std::move(data));
        // Quoted text that reads back to other data (a lone '\r', say) is written as hex.
        if (asWritten && (type == REG_DWORD || IsQuotableString(v))) v.KeepLine(owner_, line);
        Keep(key, std::move(v));
        return true;
    }

    // A later line of the same name replaces the earlier one.
    static void Keep(Key& key, Value v) {
        if (Value* old = key.FindValue(v.name))
            *old = std::move(v);
        else
            key.values.push_back(std::move(v));
    }

    // "xx,xx,...", continued on the next lines while a line ends with '\'.
    bool ParseHexList(std::string_view first, std::vector<BYTE>& out) {
        std::string joined;
        std::string_view part = first;
        while (!part.empty() && part.back() == '\\') {
            part.remove_suffix(1);
            joined += part;
            std::string_view next;
            const std::size_t pos = pos_, line = line_;
            if (!NextLine(next)) return Fail("hex data continued past the end of the file");
            part = TrimLeft(TrimRight(next));
            if (part.empty()) return Fail("an empty line where hex data continues");
            if (part.front() == '[' || part.front() == '"' || part.front() == '@') {
                // A key or value line of its own, not the data's: read it as such.
                pos_ = pos;
                line_ = line;
                return Fail("hex data continued into the next key or value");
            }
        }
        joined += part;
        std::string_view s = joined;
        if (TrimLeft(s).empty()) return true;
        for (;;) {
            s = TrimLeft(s);
            if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0)
                return Fail("a hex byte that is not two digits");
            out.push_back(static_cast<BYTE>(HexDigit(s[0]) << 4 | HexDigit(s[1])));
            s = TrimLeft(s.substr(2));
            if (s.empty()) return true;
            if (s.front() != ',') return Fail("hex bytes not separated by ','");
            s.remove_prefix(1);
        }
    }

    const std::shared_ptr<const std::string> owner_;
    std::string_view text_; // of owner_
    std::wstring_view rootName_;
    Key& root_;
    ParseError& error_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
    bool damaged_ = false;
    std::string unescaped_;
    bool escaped_ = false;
};

} // namespace

bool Parse(std::shared_ptr<const std::string> text, std::wstring_view rootName, Key& root,
           ParseError& error) {
    return Parser(std::move(text), rootName, root, error).Run();
}

void Serialize(const Key& root, const std::function<void(std::string_view piece)>& put) {
    put(kHeader);
    put("\n");
    std::string path;
    AppendUtf8(path, root.name);
    PutKey(root, path, put);
}

std::string Serialize(const Key& root) {
    std::string out;
    Serialize(root, [&out](std::string_view piece) { out += piece; });
    return out;
}

std::uint64_t ValueTextBuilt() {
    return g_valueTextBuilt;
}

} // namespace zt::win::reg
