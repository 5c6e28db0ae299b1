// The HTTP upload's template: the text of http.json made into one line as it is loaded, then filled
// with a session's values at its start and its files at its stop. Layout of an input:
//   bytes 0-15   the four numbers (score, pressure, aggressive, nervous) as 32-bit floats
//   then         the session name and the camera id as UTF-8, each ending at a NUL, then the template
// The template's numbers ({SCORE}, {PRESSURE}, {AGGRESSIVE}, {NERVOUS}, {MSG_CODE}) may stand as
// values of their own, the other placeholders only inside strings. Whenever the loaded template is
// valid JSON with each number placeholder read as a whole value, the filled text must be valid
// JSON too: every text value lands escaped inside the string that held its placeholder, and every
// number is a JSON value.
#include "../fuzz_check.h"

#include "ZtEngineExProcDb.h"
#include "ZtHTTPStorage.h"

#include <win/text.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A strict JSON text (RFC 8259, UTF-8): one value with optional white space around it. Without
// recursion, so any depth is checked.
class Json {
public:
    explicit Json(std::string_view text) : s_(text) {}

    bool Valid() {
        // What is expected next: a value, or in a container a separator or its end.
        std::vector<char> open; // '{' or '['
        Space();
        if (!Value(open)) return false;
        while (!open.empty()) {
            Space();
            if (at_ >= s_.size()) return false;
            const char c = s_[at_++];
            const char close = open.back() == '{' ? '}' : ']';
            if (c == close) {
                open.pop_back();
                continue;
            }
            if (c != ',') return false;
            Space();
            if (open.back() == '{' && !Member()) return false;
            if (!Value(open)) return false;
        }
        Space();
        return at_ == s_.size();
    }

private:
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    // A member's name and colon, then white space.
    bool Member() {
        if (!String()) return false;
        Space();
        if (at_ >= s_.size() || s_[at_] != ':') return false;
        ++at_;
        Space();
        return true;
    }
    // One value; an opened container is pushed with its first member or element read.
    bool Value(std::vector<char>& open) {
        for (;;) {
            if (at_ >= s_.size()) return false;
            const char c = s_[at_];
            if (c == '{' || c == '[') {
                ++at_;
                Space();
                if (at_ < s_.size() && s_[at_] == (c == '{' ? '}' : ']')) {
                    ++at_;
                    return true;
                }
                open.push_back(c);
                if (c == '{' && !Member()) return false;
                continue; // the first value inside
            }
            if (c == '"') return String();
            if (c == '-' || (c >= '0' && c <= '9')) return Number();
            for (const std::string_view word : {"true", "false", "null"})
                if (s_.substr(at_, word.size()) == word) {
                    at_ += word.size();
                    return true;
                }
            return false;
        }
    }
    bool Digits() {
        const size_t start = at_;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
            ++at_;
        return at_ > start;
    }
    bool Number() {
        if (s_[at_] == '-') ++at_;
        if (at_ < s_.size() && s_[at_] == '0')
            ++at_;
        else if (!Digits())
            return false;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!Digits()) return false;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!Digits()) return false;
        }
        return true;
    }
    bool String() {
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        ++at_;
        while (at_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++at_ >= s_.size()) return false;
                const char e = s_[at_++];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i, ++at_)
                        if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_])))
                            return false;
                } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                ++at_;
                continue;
            }
            if (!Utf8Character()) return false;
        }
        return false;
    }
    // One multi-byte UTF-8 character: shortest form, no surrogates, at most U+10FFFF.
    bool Utf8Character() {
        const auto b = [&](size_t i) { return static_cast<unsigned char>(s_[at_ + i]); };
        const unsigned char c = b(0);
        size_t n = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (at_ + n > s_.size()) return false;
        if (b(1) < lo || b(1) > hi) return false;
        for (size_t i = 2; i < n; ++i)
            if (b(i) < 0x80 || b(i) > 0xBF) return false;
        at_ += n;
        return true;
    }

    std::string_view s_;
    size_t at_ = 0;
};

float FloatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// The text up to the next NUL (or the end), taken off the front of rest.
std::string_view Take(std::string_view& rest) {
    const size_t end = rest.find('\0');
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    CZtHTTPStorage::SESSION_VALUES values;
    values.score = FloatAt(data);
    values.pressure = FloatAt(data + 4);
    values.aggressive = FloatAt(data + 8);
    values.nervous = FloatAt(data + 12);
    std::string_view rest(reinterpret_cast<const char*>(data) + 16, size - 16);
    values.session = zt::win::Utf8ToWide(Take(rest)).c_str();
    // The camera id is the engine's document name (wide text), as the storage takes it.
    values.cameraId = CZtHTTPStorage::Utf8(zt::win::Utf8ToWide(Take(rest)).c_str());
    values.date = CZtHTTPStorage::DateText();

    const CStringA loaded = CZtEngineExProcDb::OneLineTemplate(CStringA(rest.data(), int(rest.size())));
    FUZZ_CHECK(loaded.Find('\r') < 0 && loaded.Find('\n') < 0 && loaded.Find('\t') < 0);
    // "[]" is a whole value and nothing else: it cannot be a name, nor a part of a number.
    CStringA shape = loaded;
    for (const char* number : {"{SCORE}", "{PRESSURE}", "{AGGRESSIVE}", "{NERVOUS}", "{MSG_CODE}"})
        shape.Replace(number, "[]");
    const bool valid = Json(std::string_view(shape.GetString(), size_t(shape.GetLength()))).Valid();

    CZtHTTPStorage storage(nullptr, loaded);
    storage.FillSessionValues(values);
    // Base64 as the stop gives it: of an image and of the file list.
    const CStringA image = CZtHTTPStorage::Base64Encode(rest.data(), int(std::min<size_t>(rest.size(), 300)));
    const CStringA files = CZtHTTPStorage::Base64Encode("a.png\nb.txt", 11);
    storage.FillSessionFiles(image, files);
    const CStringA filled = storage.TemplateText();
    if (valid) FUZZ_CHECK(Json(std::string_view(filled.GetString(), size_t(filled.GetLength()))).Valid());
    return 0;
}
