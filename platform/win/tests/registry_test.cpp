/*
 * Exercises the registry calls against a store that keeps each root as a .reg text file in a
 * temporary folder. Small helpers build the raw bytes the calls take, and Stored lets one
 * comparison cover type and data. Many tests set values through a handle and then read the file's
 * text, or call ResetRegistryStores so that the next query has to load the file again. Others
 * write, replace or damage the file behind the store's back. Failures are watched on stderr and
 * through TakeRegistryNotices, which hands out the pending notices and empties the list.
 */
#include <windows.h>

#include "registry_tree.h"
#include "testing/registry.h"

#include <win/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace registry_test {
namespace {

// Copies the characters as they lie in memory, four bytes each here, and adds no terminator, which
// lets tests store text that lacks one.
std::vector<BYTE> Bytes(std::wstring_view text) {
    std::vector<BYTE> b(text.size() * sizeof(wchar_t));
    std::memcpy(b.data(), text.data(), b.size());
    return b;
}
// Text with its terminator, as string values are set.
std::vector<BYTE> Sz(const std::wstring& text) {
    // The extra character is the terminator that c_str guarantees. The explicit length also keeps
    // zeros inside the text.
    return Bytes(std::wstring_view(text.c_str(), text.size() + 1));
}
// The bytes are in the machine's own order: 42 becomes 2a 00 00 00 on a little-endian one.
std::vector<BYTE> Dword(DWORD d) {
    std::vector<BYTE> b(4);
    std::memcpy(b.data(), &d, 4);
    return b;
}

// Binary mode keeps carriage returns and zeros as they are, so contents compare byte for byte. A
// file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rewrites the file in place, keeping its inode. Tests that need a replaced file write a second
// one and rename it. The stream closes on return, so the text is there for the next call.
void WriteFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The type is compared as well, because the same bytes can be stored under several types.
struct Stored {
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const Stored&) const = default;
};

// A null name means the key's default value. An empty vector passes size 0, perhaps with a null
// pointer, which the cases with empty data cover.
LSTATUS Set(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Asks for the size first and for the data second, as a caller of the real API would. The checks
// do not stop the test, so a missing value also fails the comparison at the caller.
Stored Query(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << "value " << name;
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    return {type, data};
}

// The store said why it refused the file once: one line on stderr (`said`) and one notice, both
// naming the file, the notice with `reason`.
void ExpectToldOnce(const std::string& said, const std::filesystem::path& file, const wchar_t* reason) {
    // The first line break must be the last character, which proves there is exactly one line. An
    // empty text would pass that second check, since npos equals 0 - 1, but it fails this first
    // one.
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    const std::vector<std::wstring> told = zt::win::TakeRegistryNotices();
    // ASSERT, because the lines below read the first element.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(file.wstring()), std::wstring::npos);
    EXPECT_NE(told[0].find(reason), std::wstring::npos) << zt::win::WideToUtf8(told[0]);
}

class Registry : public ::testing::Test {
protected:
    // Opens the key if it already exists, so tests also use it after a reset to reach what was
    // saved.
    HKEY Create(const wchar_t* path, HKEY root = HKEY_CURRENT_USER) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS)
            << "key " << path;
        return key;
    }
    // Reads the disk directly, past anything the store holds in memory.
    std::string UserFile() const { return ReadFile(registry_.file("HKEY_CURRENT_USER")); }

    zt::testing::TempRegistry registry_;
};

TEST_F(Registry, TypedValuesRoundTripThroughTheFile) {
    std::vector<BYTE> longBlob(100);
    // The product wraps at 256, so i = 37 gives 259 - 256 = 3. The hundred varied bytes are also
    // too long for one line of the file.
    for (std::size_t i = 0; i < longBlob.size(); ++i)
        longBlob[i] = static_cast<BYTE>(i * 7);
    std::vector<BYTE> qword(8);
    // Stored with the low byte first, so the file shows ef first and 01 last.
    const std::uint64_t q = 0x0123456789abcdefull;
    std::memcpy(qword.data(), &q, 8);
    // The length 6 is given because the literal contains zeros, at which the usual constructor
    // would stop.
    const std::wstring multi(L"a\0bc\0\0", 6);
    const std::wstring astral = L"caf\u00e9 \u20ac \U0001F600";
    // Text written as hex goes into the file as UTF-16, low byte first, although the calls take
    // four-byte characters. "ab" is 8 bytes in memory but 61,00,62,00 in the file, and U+1F600
    // becomes the pair D83D DE00, written 3d,d8,00,de. Reading back must undo this, so each case
    // is compared with its original bytes as well as with its line.
    const struct {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
        const char* line; // the line the file holds, or nullptr when not checked
    } cases[] = {
        {nullptr, REG_SZ, Sz(L"default"), "@=\"default\""},
        {L"Path", REG_SZ, Sz(L"C:\\dir \"q\""), R"("Path"="C:\\dir \"q\"")"},
        {L"Unicode", REG_SZ, Sz(astral), "\"Unicode\"=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {L"Count", REG_DWORD, Dword(42), "\"Count\"=dword:0000002a"},
        {L"Blob", REG_BINARY, {0x01, 0x02, 0xff}, "\"Blob\"=hex:01,02,ff"},
        {L"Empty", REG_BINARY, {}, "\"Empty\"=hex:"},
        {L"EmptyText", REG_SZ, {}, "\"EmptyText\"=hex(1):"},
        {L"List", REG_MULTI_SZ, Bytes(multi), "\"List\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00"},
        {L"Expand", REG_EXPAND_SZ, Sz(L"%HOME%"),
         "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00"},
        {L"Big", REG_QWORD, qword, "\"Big\"=hex(b):ef,cd,ab,89,67,45,23,01"},
        // Text without a terminator, or across lines, cannot be quoted: it goes as hex.
        {L"Bare", REG_MULTI_SZ, Bytes(L"ab"), "\"Bare\"=hex(7):61,00,62,00"},
        {L"Lines", REG_SZ, Sz(L"a\nb"), "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00"},
        {L"Astral", REG_MULTI_SZ, Bytes(L"\U0001F600"), "\"Astral\"=hex(7):3d,d8,00,de"},
        {L"Long", REG_BINARY, longBlob, nullptr},
        {L"ShortDword", REG_DWORD, {1, 2}, "\"ShortDword\"=hex(4):01,02"},
    };

    HKEY key = Create(L"Software\\Zt\\Cam");
    for (const auto& c : cases)
        ASSERT_EQ(Set(key, c.name, c.type, c.data), ERROR_SUCCESS) << (c.name ? c.name : L"@");
    RegCloseKey(key);

    const std::string text = UserFile();
    // rfind with position 0 matches at the very start or not at all, so nothing may stand before
    // the header.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n[HKEY_CURRENT_USER\\Software\\Zt\\Cam]\n"), std::string::npos) << text;
    for (const auto& c : cases) {
        if (!c.line) continue;
        // The line breaks on both sides make sure that a whole line matches and not a part of a
        // longer one.
        EXPECT_NE(text.find("\n" + std::string(c.line) + "\n"), std::string::npos) << c.line << "\n" << text;
    }
    // Long hex data continues on indented lines that end with a backslash.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos) << text;

    zt::win::ResetRegistryStores(); // a fresh load from the file
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Zt\\Cam", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const auto& c : cases)
        EXPECT_EQ(Query(key, c.name), (Stored{c.type, c.data})) << (c.name ? c.name : L"@");
    RegCloseKey(key);
}

TEST_F(Registry, ReadsHandWrittenText) {
    // Covers what other editors or a person may write: a byte order mark, CRLF, a comment, hex
    // digits of either case, a continued hex line, a name given twice and a last line without a
    // line break.
    WriteFile(registry_.file("HKEY_CURRENT_USER"), "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                                                   "\r\n"
                                                   "; a comment\r\n"
                                                   "[HKEY_CURRENT_USER\\Software\\Hand\\Deep]\r\n"
                                                   "\"Bin\"=hex:0A,0b,\\\r\n"
                                                   "  0c\r\n"
                                                   "\"S\"=\"x\"\r\n"
                                                   "\"S\"=\"later wins\"\r\n"
                                                   "\"N\"=dword:FFFFFFFF");
    HKEY key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Hand\\Deep", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, L"Bin"), (Stored{REG_BINARY, {0x0a, 0x0b, 0x0c}}));
    EXPECT_EQ(Query(key, L"S"), (Stored{REG_SZ, Sz(L"later wins")}));
    EXPECT_EQ(Query(key, L"N"), (Stored{REG_DWORD, Dword(0xffffffffu)}));
    RegCloseKey(key);
    // The parent named only by the section exists as a key of its own.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Hand", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Registry, QueryGivesSizesAndMoreData) {
    HKEY key = Create(L"Software\\Sizes");
    ASSERT_EQ(Set(key, L"Text", REG_SZ, Sz(L"abc")), ERROR_SUCCESS);

    // Bytes of 4-byte wchar_t, terminator included.
    DWORD type = 0, size = 0;
    // A null data pointer asks for type and size alone.
    ASSERT_EQ(RegQueryValueEx(key, L"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4 * sizeof(wchar_t));

    wchar_t buf[8];
    std::fill(std::begin(buf), std::end(buf), L'#');
    // Room for two of the four characters, so the call must refuse and report the full size in the
    // same variable.
    size = 2 * sizeof(wchar_t);
    EXPECT_EQ(RegQueryValueEx(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    EXPECT_EQ(buf[0], L'#'); // nothing written on failure

    size = 4 * sizeof(wchar_t);
    ASSERT_EQ(RegQueryValueEx(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, L"abc");

    // Text stored without a terminator reads back as stored, and terminated when there is room.
    ASSERT_EQ(Set(key, L"Bare", REG_MULTI_SZ, Bytes(L"xy")), ERROR_SUCCESS);
    // The filler makes sure that a terminator found after "xy" was written by the call and was not
    // there before.
    std::fill(std::begin(buf), std::end(buf), L'#');
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(key, L"Bare", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    // The added terminator is not counted: the size is that of the two stored characters.
    EXPECT_EQ(size, 2 * sizeof(wchar_t));
    EXPECT_STREQ(buf, L"xy");

    // A data buffer without a size is refused, as the call could not know how much fits.
    EXPECT_EQ(RegQueryValueEx(key, L"Text", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, DeleteRulesAndEnumeration) {
    HKEY parent = Create(L"Software\\Del");
    HKEY child = Create(L"Software\\Del\\Child");
    HKEY other = Create(L"Software\\Del\\Other");
    for (const wchar_t* name : {L"a", L"b", L"c"})
        ASSERT_EQ(Set(parent, name, REG_DWORD, Dword(1)), ERROR_SUCCESS);

    // A key that still has subkeys cannot be deleted; further down the same call succeeds once
    // Child and Other are gone.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"Software\\Del"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(parent, L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(parent, L"Child"), ERROR_SUCCESS);
    // The open handle names a key that is gone.
    EXPECT_EQ(Set(child, L"x", REG_DWORD, Dword(1)), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueEx(child, L"x", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);

    wchar_t name[16];
    DWORD chars = 16;
    ASSERT_EQ(RegEnumKeyEx(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Other");
    // The length leaves out the terminator on return, although the 16 passed in counts room for
    // it. The variable is overwritten, so it is set again before each call.
    EXPECT_EQ(chars, 5u);
    chars = 16;
    EXPECT_EQ(RegEnumKeyEx(parent, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(RegDeleteValue(parent, L"b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(parent, L"b"), ERROR_FILE_NOT_FOUND);
    std::wstring seen;
    // Indexes stay dense after a deletion: with b gone, index 0 gives a, 1 gives c and 2 ends the
    // loop.
    for (DWORD i = 0;; ++i) {
        chars = 16;
        DWORD type = 0, size = 0;
        LSTATUS r = RegEnumValue(parent, i, name, &chars, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(size, 4u);
        seen += name;
    }
    EXPECT_EQ(seen, L"ac");

    EXPECT_EQ(RegDeleteKey(parent, L"Other"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"Software\\Del"), ERROR_SUCCESS);
    // The handle to the deleted key remains a valid handle, so the error is ERROR_KEY_DELETED and
    // not ERROR_INVALID_HANDLE, and it can still be closed.
    EXPECT_EQ(RegEnumValue(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(other);
    RegCloseKey(parent);

    zt::win::ResetRegistryStores();
    // Deleting must reach the file too, so not even the section header of the key may remain.
    EXPECT_EQ(UserFile().find("Del"), std::string::npos) << UserFile();
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirCase) {
    DWORD disposition = 0;
    HKEY key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\MyApp", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(Set(key, L"Width", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    // Changes the value set above instead of adding a second one; the spelling from the first call
    // stays, as the enumeration below shows.
    ASSERT_EQ(Set(key, L"WIDTH", REG_DWORD, Dword(2)), ERROR_SUCCESS);
    RegCloseKey(key);

    // Different case and a trailing backslash still name the same key, hence the disposition
    // "opened existing".
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"SOFTWARE\\myapp\\", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(Query(key, L"width"), (Stored{REG_DWORD, Dword(2)}));
    wchar_t name[16];
    DWORD chars = 16;
    ASSERT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Width");
    chars = 16;
    EXPECT_EQ(RegEnumValue(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    HKEY software = Create(L"software");
    chars = 16;
    ASSERT_EQ(RegEnumKeyEx(software, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"MyApp");
    // "MyApp" needs 6 characters with its terminator.
    chars = 5; // no room for the terminator
    EXPECT_EQ(RegEnumKeyEx(software, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(software);
    EXPECT_NE(UserFile().find("[HKEY_CURRENT_USER\\Software\\MyApp]"), std::string::npos);
}

TEST_F(Registry, RootsAreSeparateFiles) {
    // The braces and dashes of a class id are ordinary characters in a key name. The default
    // value, set through a null name, appears in the file as @.
    HKEY key = Create(L"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32", HKEY_CLASSES_ROOT);
    ASSERT_EQ(Set(key, nullptr, REG_SZ, Sz(L"/lib/x.so")), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(ReadFile(registry_.file("HKEY_CLASSES_ROOT"))
                  .find("[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32]\n"
                        "@=\"/lib/x.so\"\n"),
              std::string::npos);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"CLSID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A failed open sets the result to null; until then key still held the handle closed above.
    EXPECT_EQ(key, nullptr);
}

TEST_F(Registry, BadHandlesAndArgumentsFail) {
    HKEY closed = Create(L"Software\\H");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // Predefined root handles are 32-bit numbers with the sign extended to pointer size, so
    // 0x80000002 becomes 0xFFFFFFFF80000002 on a 64-bit machine. Without the step through LONG it
    // would be a different handle.
    const HKEY localMachine = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002u)));
    // Four ways to be wrong: null, closed, made up, and a well-known root that this store does not
    // offer. All the calls must give the same error for each.
    for (HKEY bad : {HKEY(nullptr), closed, reinterpret_cast<HKEY>(0x12345), localMachine}) {
        HKEY out;
        DWORD size = 0;
        wchar_t name[8];
        DWORD chars = 8;
        EXPECT_EQ(RegOpenKeyEx(bad, L"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyEx(bad, L"x", 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueEx(bad, L"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Set(bad, L"x", REG_DWORD, Dword(1)), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValue(bad, L"x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKey(bad, L"x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyEx(bad, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumValue(bad, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    // Closing a predefined root succeeds and changes nothing: the root is used again right after.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

    // What the file could not hold is refused, and nothing is written.
    HKEY key = Create(L"Software\\Args");
    const std::string before = UserFile();
    HKEY out;
    // Three bytes are no whole number of four-byte characters, so they cannot be written as UTF-16
    // text.
    EXPECT_EQ(Set(key, L"Odd", REG_SZ, {'a', 0, 0}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Set(key, L"Bad\nName", REG_DWORD, Dword(1)), ERROR_INVALID_PARAMETER);
    // 0x110000 is one past the last Unicode code point and has no UTF-16 form.
    EXPECT_EQ(Set(key, L"Cp", REG_SZ, Bytes(std::wstring(1, static_cast<wchar_t>(0x110000)))),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyEx(key, L"a\nb", 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
    // One character more than the 255 that Windows allows in a key name.
    EXPECT_EQ(RegCreateKeyEx(key, std::wstring(256, L'k').c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &out,
                             nullptr),
              ERROR_INVALID_PARAMETER);
    // The doubled backslash leaves an empty name in the middle of the path, which is reported as a
    // bad path and not as a bad argument.
    EXPECT_EQ(RegCreateKeyEx(key, L"a\\\\b", 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegDeleteKey(key, L""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(UserFile(), before);
    RegCloseKey(key);
}

// Each file is damaged in one way. Every key that can be read still is; every change is
// refused and the file stays as it was; the damage is said once on stderr and once to the user.
TEST_F(Registry, DamagedFileKeepsItsReadableKeysAndIsKept) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    // K stands before the damage and After behind it, so the two flags of each case tell whether
    // reading kept what came first and whether it went on afterwards. Cases without the tail
    // expect no After simply because the text does not contain it.
    const std::string head = header + "\n[HKEY_CURRENT_USER\\Software\\K]\n\"Kept\"=dword:00000001\n";
    const std::string tail = "\n[HKEY_CURRENT_USER\\Software\\After]\n\"Also\"=\"yes\"\n";
    // A path of 600 levels, deeper than the store accepts; the section is to be skipped like other
    // damage.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 600; ++i)
            s += "\\k";
        return s;
    }();
    const struct {
        const char* what;
        std::string text;
        bool keepsK, keepsAfter;
    } cases[] = {
        {"garbage", "\x13\x37 this is not a registry file \xff\n", false, false},
        {"truncated header", "Windows Registry Edi", false, false},
        {"UTF-16 file", std::string("\xFF\xFEW\0i\0", 6), false, false},
        {"no header", head.substr(header.size()) + tail, true, true},
        {"truncated quoted line", head + "\"Text\"=\"abc", true, false},
        {"truncated section", head + "[HKEY_CURRENT_USER\\Soft", true, false},
        {"bad hex digit", head + "\"B\"=hex:01,0g\n" + tail, true, true},
        {"one-digit hex byte", head + "\"B\"=hex:01,2\n" + tail, true, true},
        {"dangling comma", head + "\"B\"=hex:01,\n" + tail, true, true},
        {"continuation into the next key", head + "\"B\"=hex:01,\\\n" + tail, true, true},
        {"continuation at end", head + "\"B\"=hex:01,\\\n", true, false},
        {"odd UTF-16", head + "\"M\"=hex(7):61,00,62\n" + tail, true, true},
        {"short dword", head + "\"N\"=dword:0000002\n" + tail, true, true},
        {"bad escape", head + "\"S\"=\"C:\\dir\"\n" + tail, true, true},
        {"text after value", head + "\"S\"=\"a\" b\n" + tail, true, true},
        {"no equals", head + "\"S\" \"a\"\n" + tail, true, true},
        {"other root", head + "[HKEY_LOCAL_MACHINE\\Software]\n\"Lost\"=\"x\"\n" + tail, true, true},
        {"empty key name", head + "[HKEY_CURRENT_USER\\a\\\\b]\n\"Lost\"=\"x\"\n" + tail, true, true},
        {"deletion line", head + "[-HKEY_CURRENT_USER\\Software\\K]\n" + tail, true, true},
        {"deep nesting", head + "[HKEY_CURRENT_USER" + deep + "]\n" + tail, true, true},
        {"value before key", header + "\"S\"=\"a\"\n" + tail, false, true},
        {"invalid UTF-8", head + "\"S\"=\"\xC0\xAF\"\n" + tail, true, true},
        {"NUL byte", head + std::string("\"S\"=\"a\0\"\n", 9) + tail, true, true},
        {"NULs appended", head + tail + std::string(300, '\0'), true, true},
    };
    const auto file = registry_.file("HKEY_CURRENT_USER");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.text);
        // Makes the first call below load the new text, so that each case starts fresh and gives
        // its own message.
        zt::win::ResetRegistryStores();
        ::testing::internal::CaptureStderr();
        HKEY key = nullptr;
        const LSTATUS k = RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\K", 0, KEY_READ, &key);
        if (c.keepsK) {
            ASSERT_EQ(k, ERROR_SUCCESS);
            EXPECT_EQ(Query(key, L"Kept"), (Stored{REG_DWORD, Dword(1)}));
            DWORD type = 0, size = 0;
            // In two cases "Lost" follows a section header that is refused. If the reader skipped
            // that header but stayed in the previous key, the value would turn up here in K.
            EXPECT_EQ(RegQueryValueEx(key, L"Lost", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
            RegCloseKey(key);
        } else {
            EXPECT_EQ(k, ERROR_FILE_NOT_FOUND);
        }
        const LSTATUS after = RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\After", 0, KEY_READ, &key);
        if (c.keepsAfter) {
            ASSERT_EQ(after, ERROR_SUCCESS);
            EXPECT_EQ(Query(key, L"Also"), (Stored{REG_SZ, Sz(L"yes")}));
            RegCloseKey(key);
        } else {
            EXPECT_EQ(after, ERROR_FILE_NOT_FOUND);
        }
        // The three kinds of change are tried in turn: a new key, a value and a deletion. Saving
        // any of them would write out just the readable part and lose the rest of the file.
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                 nullptr),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(Set(HKEY_CURRENT_USER, L"V", REG_DWORD, Dword(1)), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"Software\\K"), ERROR_REGISTRY_CORRUPT);
        // Said once, naming the file.
        ExpectToldOnce(::testing::internal::GetCapturedStderr(), file, L"damaged");
        EXPECT_EQ(ReadFile(file), c.text);
    }

    // Once the file is mended, the store works again.
    WriteFile(file, head);
    HKEY key;
    // There is no reset here: the store has to notice by itself that the file changed.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\K", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(Set(key, L"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(zt::win::TakeRegistryNotices().empty());
}

// A store that cannot be written fails the change, keeps what is on disk, and tells the user
// once until a save succeeds again.
TEST_F(Registry, AFailedSaveIsReportedOnce) {
    HKEY key = Create(L"Software\\Saved");
    ASSERT_EQ(Set(key, L"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    const std::string before = UserFile();
    if (!registry_.MakeUnwritable()) GTEST_SKIP() << "this machine cannot make a folder unwritable";
    ::testing::internal::CaptureStderr();
    // The error depends on how the save fails, so the check asks only that the call does not
    // succeed.
    EXPECT_NE(Set(key, L"V", REG_DWORD, Dword(2)), ERROR_SUCCESS);
    EXPECT_NE(Set(key, L"W", REG_DWORD, Dword(3)), ERROR_SUCCESS);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
    std::vector<std::wstring> told = zt::win::TakeRegistryNotices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(registry_.file("HKEY_CURRENT_USER").wstring()), std::wstring::npos);
    // The refused change must not live on in memory either, or the program would see a setting
    // that is lost at its end.
    EXPECT_EQ(Query(key, L"V"), (Stored{REG_DWORD, Dword(1)}));
    EXPECT_EQ(UserFile(), before);

    registry_.MakeWritable();
    // A save that works ends the failure, which is why the next one is told again.
    EXPECT_EQ(Set(key, L"V", REG_DWORD, Dword(4)), ERROR_SUCCESS);
    ASSERT_TRUE(registry_.MakeUnwritable());
    ::testing::internal::CaptureStderr();
    EXPECT_NE(Set(key, L"V", REG_DWORD, Dword(5)), ERROR_SUCCESS);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(zt::win::TakeRegistryNotices().size(), 1u); // told again after a save that worked
    registry_.MakeWritable();
    RegCloseKey(key);
}

// The entries of the registry folder other than the two roots' files and their locks.
std::vector<std::string> Strays(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The lock file needs its own check, as it ends in ".lock". A leftover such as "X.reg.tmp"
        // matches neither and is reported.
        if (!name.ends_with(".reg") && !name.ends_with(".reg.lock")) names.push_back(name);
    }
    return names;
}

// Whatever stands under the name a save once wrote through (a link planted to have its target
// overwritten, a folder) is neither opened nor in the way.
TEST_F(Registry, ASaveOpensNothingThatIsAlreadyThere) {
    const std::filesystem::path planted = registry_.file("HKEY_CURRENT_USER").string() + ".tmp";
    const std::filesystem::path target = registry_.folder() / "victim";
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        // Clears the link from the first round; remove_all removes the link itself and not what it
        // points to.
        std::filesystem::remove_all(planted);
        if (link) {
            WriteFile(target, "not the settings");
            std::filesystem::create_symlink(target, planted);
        } else {
            std::filesystem::create_directory(planted);
        }
        HKEY key = Create(L"Software\\Planted");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Set(key, L"V", REG_DWORD, Dword(link ? 1 : 2)), ERROR_SUCCESS);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        RegCloseKey(key);
        // The target is written in the first round alone, so in the second this still shows that
        // nothing has touched it since.
        EXPECT_EQ(ReadFile(target), "not the settings");
        // What was planted must still be there and of the same kind, so the save did not rename
        // its own file over it.
        EXPECT_EQ(std::filesystem::is_symlink(planted), link);
        EXPECT_EQ(zt::testing::ReadUserDword(L"Software\\Planted", L"V"), link ? 1u : 2u);
        EXPECT_NE(UserFile().find(link ? "dword:00000001" : "dword:00000002"), std::string::npos);
        EXPECT_TRUE(zt::win::TakeRegistryNotices().empty());
    }
    // Both are removed first, because Strays would count them as leftovers of the save.
    std::filesystem::remove_all(planted);
    std::filesystem::remove(target);
    EXPECT_TRUE(Strays(registry_.folder()).empty());
}

// A save that fails says why in words and leaves no temporary file behind.
TEST_F(Registry, AFailedSaveSaysWhyInWordsAndLeavesNothingBehind) {
    HKEY key = Create(L"Software\\Why");
    // Settings longer than the file-size limit below, which the error's line on stderr is not.
    ASSERT_EQ(Set(key, L"Long", REG_SZ, Sz(std::wstring(4096, L'x'))), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, L"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    // The value last saved with success, which a failed attempt must leave both in the file and in
    // memory.
    DWORD saved = 1;
    const std::filesystem::path lock = registry_.file("HKEY_CURRENT_USER").string() + ".lock";
    const struct {
        const char* fault;
        const char* said;    // on stderr
        const wchar_t* told; // to the user
    } cases[] = {
        {"lock is a folder", "is a directory", L"is a directory."},
        {"lock is a link", "too many levels of symbolic links", L"too many levels of symbolic links."},
        {"file size limit", "the file would be larger than the system allows",
         L"the file would be larger than the system allows."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string before = UserFile();
        const bool folder = std::string(c.fault) == "lock is a folder";
        const bool link = std::string(c.fault) == "lock is a link";
        const std::filesystem::path elsewhere = registry_.folder() / "elsewhere";
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Kept to put the limit back, since it applies to the whole process and so to the tests
        // that follow.
        const rlimit previousLimit = limit;
        sighandler_t previous = SIG_DFL;
        if (folder) {
            std::filesystem::remove(lock);
            // A folder cannot be opened for writing as the lock file, so the save fails before it
            // writes any settings.
            std::filesystem::create_directory(lock);
        } else if (link) {
            std::filesystem::remove(lock);
            // The link points to a name that does not exist. Following it would create a file
            // there, which the check for "elsewhere" after the save would find.
            std::filesystem::create_symlink(elsewhere, lock);
        } else {
            // The temporary file stops growing after 2 KiB, as on a full disk.
            previous = std::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
            // process. The long value above makes the file larger than 4096 bytes, so a 2048-byte
            // limit is sure to be hit.
            limit.rlim_cur = 2048;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        ::testing::internal::CaptureStderr();
        // The failed attempts use 2, 4 and 6 and the good saves 3, 5 and 7, so a value left over
        // from a failure cannot pass for a saved one.
        const LSTATUS r = Set(key, L"V", REG_DWORD, Dword(saved + 1));
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (folder || link) {
            // The obstacle goes away before the checks, so that the working save at the end of the
            // round can make a proper lock file again.
            std::filesystem::remove(lock);
            EXPECT_FALSE(std::filesystem::exists(elsewhere));
        } else {
            // Restored before the first ASSERT that could leave the test early with the limit
            // still on.
            setrlimit(RLIMIT_FSIZE, &previousLimit);
            std::signal(SIGXFSZ, previous);
        }
        EXPECT_NE(r, ERROR_SUCCESS);
        EXPECT_NE(said.find(std::string("could not be saved: ") + c.said), std::string::npos) << said;
        const std::vector<std::wstring> told = zt::win::TakeRegistryNotices();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].ends_with(c.told)) << zt::win::WideToUtf8(told[0]);
        EXPECT_EQ(told[0].find(L"error "), std::wstring::npos);
        EXPECT_EQ(UserFile(), before);
        EXPECT_TRUE(Strays(registry_.folder()).empty());
        EXPECT_EQ(Query(key, L"V"), (Stored{REG_DWORD, Dword(saved)}));
        // A save that works ends the failure, so the next one is told again.
        ASSERT_EQ(Set(key, L"V", REG_DWORD, Dword(saved += 2)), ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

TEST_F(Registry, ReadsSeeWritesOfAnotherWriter) {
    HKEY key = Create(L"Software\\Shared");
    ASSERT_EQ(Set(key, L"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, L"V"), (Stored{REG_DWORD, Dword(1)}));
    // Another writer replaces the file.
    std::string text = UserFile();
    // "dword:" and eight digits make the 14 characters replaced, so the file keeps its length and
    // differs in one digit.
    text.replace(text.find("dword:00000001"), 14, "dword:00000007");
    const auto file = registry_.file("HKEY_CURRENT_USER");
    WriteFile(file.string() + ".new", text);
    // The rename puts a complete file in place in one step, so a reader sees the old text or the
    // new one and nothing in between.
    std::filesystem::rename(file.string() + ".new", file);
    // The same handle, without a reset, must give the new value: each query has to notice a
    // changed file.
    EXPECT_EQ(Query(key, L"V"), (Stored{REG_DWORD, Dword(7)}));
    RegCloseKey(key);
}

// A write looks at the file again: what another writer put there since the last call is kept,
// whether it replaced the file or rewrote it in place at the same size.
TEST_F(Registry, WritesKeepWhatAnotherWriterWrote) {
    HKEY key = Create(L"Software\\Shared");
    ASSERT_EQ(Set(key, L"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, L"W", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    const auto file = registry_.file("HKEY_CURRENT_USER");
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced");
        std::string text = UserFile();
        const std::size_t at = text.find("\"V\"=dword:");
        ASSERT_NE(at, std::string::npos);
        // The text found has 10 characters and eight digits follow, so the last digit is at 10 + 7
        // = 17.
        text[at + 17] = inPlace ? '8' : '7'; // the last digit
        if (inPlace) {
            // As an editor saves, later than our own write: a rewrite within the file system's
            // time grain of a save could not be told from it by its times.
            const auto written = std::filesystem::last_write_time(file);
            WriteFile(file, text);
            // The time is set after the write, which would otherwise replace it with the current
            // time.
            std::filesystem::last_write_time(file, written + std::chrono::seconds(1));
        } else {
            WriteFile(file.string() + ".new", text);
            std::filesystem::rename(file.string() + ".new", file);
        }
        // Changes W while V is what the other writer touched. A save made from memory alone would
        // put the old V back.
        ASSERT_EQ(Set(key, L"W", REG_DWORD, Dword(inPlace ? 3 : 2)), ERROR_SUCCESS);
        // Drops what is in memory, so the two queries below prove what the file holds.
        zt::win::ResetRegistryStores();
        EXPECT_EQ(Query(key, L"V"), (Stored{REG_DWORD, Dword(inPlace ? 8 : 7)}));
        EXPECT_EQ(Query(key, L"W"), (Stored{REG_DWORD, Dword(inPlace ? 3 : 2)}));
    }
    RegCloseKey(key);
}

// A large file is parsed once per change on disk, not once per call: a hundred writes, of which
// most change nothing (as a close writes every value it keeps), cost less than ten parses of it.
TEST_F(Registry, WritesToALargeFileDoNotParseItEachTime) {
    using Clock = std::chrono::steady_clock;
    HKEY key = Create(L"Software\\Large");
    // A million characters make loading the file slow enough to measure.
    ASSERT_EQ(Set(key, L"Big", REG_SZ, Sz(std::wstring(1u << 20, L'x'))), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, L"Same", REG_DWORD, Dword(0)), ERROR_SUCCESS);
    // Without the reset the query below could be answered from memory, and the measured time would
    // not contain a parse.
    zt::win::ResetRegistryStores();
    const auto parsing = Clock::now();
    EXPECT_EQ(Query(key, L"Same"), (Stored{REG_DWORD, Dword(0)}));
    const auto parse = Clock::now() - parsing;

    const auto file = registry_.file("HKEY_CURRENT_USER");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto writing = Clock::now();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Set(key, L"Same", REG_DWORD, Dword(0)), ERROR_SUCCESS);
    // A parse for each write would cost about 100 times the measured one. The extra half second
    // keeps a slow or busy machine from failing the test when the parse itself is very short.
    EXPECT_LT(Clock::now() - writing, 10 * parse + std::chrono::milliseconds(500));
    // They changed nothing, so they wrote nothing.
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A save that replaces the file gives it a new inode, so the same number shows that no such
    // save took place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    RegCloseKey(key);
}

// A save writes again only the values that changed: a large value read from the file, or saved
// by this process, is copied as it stands while small values around it change.
TEST_F(Registry, AChangedWriteBuildsTheTextOfTheChangedValueOnly) {
    const std::wstring big(256u << 10, L'x');
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "read from the file" : "saved by this process");
        const std::wstring path = fromFile ? L"Software\\Read" : L"Software\\Saved";
        HKEY key = Create(path.c_str());
        ASSERT_EQ(Set(key, L"Big", REG_SZ, Sz(big)), ERROR_SUCCESS);
        ASSERT_EQ(Set(key, L"Small", REG_DWORD, Dword(0)), ERROR_SUCCESS);
        // After the reset the large value is known from the file's own text; without it, from the
        // save made just before. Both ways must spare it from being built again.
        if (fromFile) zt::win::ResetRegistryStores();
        // The counter keeps running over the whole process, so only the difference belongs to the
        // loop below.
        const std::uint64_t built = zt::win::reg::ValueTextBuilt();
        for (DWORD i = 1; i <= 5; ++i)
            ASSERT_EQ(Set(key, L"Small", REG_DWORD, Dword(i)), ERROR_SUCCESS);
        // Five lines of "Small"; the large value's would be 256 KiB each.
        EXPECT_LT(zt::win::reg::ValueTextBuilt() - built, 1000u);
        // Copying old text must not damage it, so both values are read back from the file.
        zt::win::ResetRegistryStores();
        EXPECT_EQ(Query(key, L"Big"), (Stored{REG_SZ, Sz(big)}));
        EXPECT_EQ(Query(key, L"Small"), (Stored{REG_DWORD, Dword(5)}));
        RegCloseKey(key);
    }
}

// Lines of the file written as the store writes them are copied by the next save; others are
// written in the store's own form, so the file reads the same whichever lines were kept.
TEST_F(Registry, ASaveWritesHandWrittenLinesInTheStoresForm) {
    // Each line differs from the store's own form in some way or tests a near miss: upper-case
    // digits, an empty name for the default value, quotable text given as hex, spaces after the
    // closing quote, a carriage return inside quotes and a last line without a line break.
    WriteFile(registry_.file("HKEY_CURRENT_USER"), "Windows Registry Editor Version 5.00\r\n"
                                                   "\r\n"
                                                   "[HKEY_CURRENT_USER\\Software\\Hand]\r\n"
                                                   "\"N\"=dword:0000002A\r\n"
                                                   "\"\"=\"default\"\r\n"
                                                   "\"B\"=hex:0A,0b\r\n"
                                                   "\"S\"=hex(1):61,00,00,00\r\n"
                                                   "\"T\"=\"a\\\"b\\\\c\"  \r\n"
                                                   "\"U\"=\"caf\xC3\xA9\"\r\n"
                                                   "\"C\"=\"a\rb\"\r\n"
                                                   "\"D\"=dword:0000002b");
    HKEY key = Create(L"Software\\Hand");
    // One new value is enough to make the store write the whole file again.
    ASSERT_EQ(Set(key, L"Other", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    RegCloseKey(key);
    // The parent keys get sections of their own, hex digits turn to lower case, the empty name
    // becomes @, and hex(1) data that can be quoted is quoted. The text with a carriage return
    // goes the other way, from quotes to hex. The order of the values stays, with the new one
    // last.
    EXPECT_EQ(UserFile(), "Windows Registry Editor Version 5.00\n"
                          "\n[HKEY_CURRENT_USER]\n"
                          "\n[HKEY_CURRENT_USER\\Software]\n"
                          "\n[HKEY_CURRENT_USER\\Software\\Hand]\n"
                          "\"N\"=dword:0000002a\n"
                          "@=\"default\"\n"
                          "\"B\"=hex:0a,0b\n"
                          "\"S\"=\"a\"\n"
                          "\"T\"=\"a\\\"b\\\\c\"\n"
                          "\"U\"=\"caf\xC3\xA9\"\n"
                          "\"C\"=hex(1):61,00,0d,00,62,00,00,00\n"
                          "\"D\"=dword:0000002b\n"
                          "\"Other\"=dword:00000001\n");
}

// Something other than a file at the file's name (a FIFO, whose open would wait for a writer
// for good, or a folder) is refused at once and said once, and left as it is.
TEST_F(Registry, SomethingOtherThanAFileAtTheNameIsRefusedAtOnce) {
    const auto file = registry_.file("HKEY_CURRENT_USER");
    const struct {
        const char* what;
        const wchar_t* reason;
    } cases[] = {{"FIFO", L"it is not a regular file"}, {"folder", L"it is a folder, not a file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fifo = std::string(c.what) == "FIFO";
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(file);
        zt::win::ResetRegistryStores();
        ::testing::internal::CaptureStderr();
        // The open runs on its own thread so that the test can give up waiting. Called directly,
        // an open that blocks would hang the whole program.
        auto opened = std::async(std::launch::async, [] {
            HKEY key = nullptr;
            return RegOpenKeyEx(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key);
        });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the stuck reader go, so that the failure is reported rather than hung.
            ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the open waited on the " << c.what;
        }
        // Reading treats the store as empty and reports a missing key, while the changes below are
        // refused as corrupt, so that nothing is written over what stands there.
        EXPECT_EQ(opened.get(), ERROR_FILE_NOT_FOUND);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                 nullptr),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(Set(HKEY_CURRENT_USER, L"V", REG_DWORD, Dword(1)), ERROR_REGISTRY_CORRUPT);
        // The open and both refused changes together may give one message, not one each.
        ExpectToldOnce(::testing::internal::GetCapturedStderr(), file, c.reason);
        EXPECT_EQ(fifo ? std::filesystem::is_fifo(file) : std::filesystem::is_directory(file), true);
        EXPECT_TRUE(Strays(registry_.folder()).empty());
        // Frees the name for the next case; this works for the folder because nothing was put into
        // it.
        std::filesystem::remove(file);
    }
    // Once it is gone, the store works again.
    HKEY key = Create(L"Software\\After");
    EXPECT_EQ(Set(key, L"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(zt::win::TakeRegistryNotices().empty());
}

// Writers on their own keys while readers query a value that never changes.
TEST_F(Registry, ThreadsWritingAndReadingTogetherLoseNothing) {
    constexpr int kWriters = 3, kWrites = 10;
    HKEY fixed = Create(L"Software\\Fixed");
    ASSERT_EQ(Set(fixed, L"V", REG_SZ, Sz(L"steady")), ERROR_SUCCESS);
    // Counts the writers still at work and so tells the readers when to stop.
    std::atomic<int> writing{kWriters};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        // The number is captured by value, since the loop changes t while the threads run. The
        // counter can be shared by reference because all threads are joined before it goes out of
        // scope.
        threads.emplace_back([t, &writing] {
            HKEY key = nullptr;
            const std::wstring path = L"Software\\T" + std::to_wstring(t);
            EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &key, nullptr),
                      ERROR_SUCCESS);
            for (int i = 0; i < kWrites; ++i)
                EXPECT_EQ(
                    Set(key, (L"v" + std::to_wstring(i)).c_str(), REG_DWORD, Dword(static_cast<DWORD>(i))),
                    ERROR_SUCCESS);
            RegCloseKey(key);
            // Comes last, so the readers keep querying until the final writer has closed its key.
            --writing;
        });
    }
    for (int t = 0; t < 2; ++t) {
        // Both readers share one handle, so this also covers concurrent calls on the same key.
        threads.emplace_back([fixed, &writing] {
            while (writing > 0)
                ASSERT_EQ(Query(fixed, L"V"), (Stored{REG_SZ, Sz(L"steady")}));
        });
    }
    // The readers use the fixed handle, so it may be closed only after they have ended.
    for (auto& t : threads)
        t.join();
    RegCloseKey(fixed);

    // Loads the file afresh, so that all 3 x 10 values have to be on disk. Two saves that
    // overlapped without seeing each other would have lost some of them.
    zt::win::ResetRegistryStores();
    for (int t = 0; t < kWriters; ++t) {
        HKEY key = Create((L"Software\\T" + std::to_wstring(t)).c_str());
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(Query(key, (L"v" + std::to_wstring(i)).c_str()),
                      (Stored{REG_DWORD, Dword(static_cast<DWORD>(i))}));
        RegCloseKey(key);
    }
}

} // namespace
} // namespace registry_test
