// The database and settings bodies of the engine, driven the way the program's callback
// objects drive them.
#include "fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace database_settings_test {
namespace {

using namespace zt::standin;
using namespace zt::standin::testing;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps each byte as stored, which the exact BMP size check relies on. A file that
// can't be opened gives an empty string, so callers see it through their size or content checks.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns the backslashes of an engine path into forward slashes, so that parent_path() splits it
// also on a platform where only '/' separates folders.
fs::path FromSystem(const wchar_t* text) {
    std::wstring path(text);
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return fs::path(path);
}

// The program's database callback in short: face rectangles go elsewhere, the rest to the
// engine's bodies.
class ProgramDb : public CZtEngineExNS::CZtEngineExDatabaseInterface {
public:
    bool StartSession(const wchar_t* a, const wchar_t* b) override {
        // The call is noted before it is forwarded, so the list holds attempts, including those
        // the engine's body then refuses.
        calls.push_back(L"StartSession");
        return CZtEngineExDatabaseInterface::StartSession(a, b);
    }
    bool StopSession(bool keep) override {
        calls.push_back(L"StopSession");
        return CZtEngineExDatabaseInterface::StopSession(keep);
    }
    bool WriteFile(const wchar_t* name, const void* data, unsigned size, bool append) override {
        calls.push_back(std::wstring(L"WriteFile ") + name);
        // Answering true here reports success while the engine's body never sees the file, so the
        // session's own file list does not count it.
        if (std::wstring(name) == L"IMG_FACE_RECT") return true;
        return CZtEngineExDatabaseInterface::WriteFile(name, data, size, append);
    }
    std::vector<std::wstring> calls;
};

// The program's settings callback over an in-memory profile.
class ProgramReg : public CZtEngineExNS::CZtEngineExRegInterface {
public:
    int ReadInt(const wchar_t* s, const wchar_t* e, int def) override {
        auto it = profile.find(Key(s, e));
        // std::stoi throws on text that is no number, so a test that stores such text relies on it
        // being read through ReadString.
        return it == profile.end() ? def : std::stoi(it->second);
    }
    bool WriteInt(const wchar_t* s, const wchar_t* e, int v) override {
        profile[Key(s, e)] = std::to_wstring(v);
        return true;
    }
    int ReadString(const wchar_t* s, const wchar_t* e, wchar_t* buf, int len, const wchar_t* def) override {
        auto it = profile.find(Key(s, e));
        // The value is copied into a string before buf is written, so def may point to the same
        // buffer as buf.
        std::wstring v = it == profile.end() ? std::wstring(def != nullptr ? def : L"") : it->second;
        // Keeps one place for the terminator: a len of 1024 takes at most 1023 characters. The
        // caller must pass a len of at least 1.
        v = v.substr(0, static_cast<size_t>(len - 1));
        std::copy(v.begin(), v.end(), buf);
        buf[v.size()] = 0;
        return 1;
    }
    bool WriteString(const wchar_t* s, const wchar_t* e, const wchar_t* v) override {
        profile[Key(s, e)] = v;
        return true;
    }
    int ReadBinary(const wchar_t* s, const wchar_t* e, void* buf, int len) override {
        auto it = binary.find(Key(s, e));
        if (it == binary.end()) return 0;
        // Copies no more than the caller's buffer holds but returns the full stored size, so a
        // caller can tell a value of another size from a match. Zero means that nothing is stored.
        std::memcpy(buf, it->second.data(), std::min<size_t>(static_cast<size_t>(len), it->second.size()));
        return static_cast<int>(it->second.size());
    }
    bool WriteBinary(const wchar_t* s, const wchar_t* e, const void* data, int len) override {
        // The string serves as a byte container here; the explicit end pointer keeps zero bytes
        // inside the data.
        binary[Key(s, e)].assign(static_cast<const char*>(data), static_cast<const char*>(data) + len);
        return true;
    }
    void ReloadLayout() override { ++reloads; }
    // The core's path as the program gives it; null: the engine's own answer.
    const wchar_t* GetCoreRegPath(bool withApp) override {
        return corePath != nullptr ? corePath : CZtEngineExRegInterface::GetCoreRegPath(withApp);
    }

    const wchar_t* corePath = nullptr;
    // Joins section and entry with one backslash: "0\FTP" and "X" give "0\FTP\X". The tests index
    // profile directly with keys of this form.
    static std::wstring Key(const wchar_t* s, const wchar_t* e) { return std::wstring(s) + L"\\" + e; }
    std::map<std::wstring, std::wstring> profile;
    std::map<std::wstring, std::string> binary;
    int reloads = 0;
};

// Connects the callback only after the base set-up has given the engine its run folder and core
// id. As a member of the derived class, db is destroyed before the engine.
class EngineDatabase : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        db.Connect(&engine);
    }
    ProgramDb db;
};

TEST_F(EngineDatabase, AMeasurementWritesItsFilesThroughTheProgramsCallbackIntoTheRunFolder) {
    ASSERT_EQ(engine.GetDB(), &db);
    script::StepFrames(engine, 2);
    auto* measure = engine.GetMeasure();
    ASSERT_NE(measure, nullptr);
    ASSERT_TRUE(measure->Start());
    EXPECT_TRUE(measure->IsStarted());
    // A second start during a measurement is refused without reaching the callback: the list below
    // holds a single StartSession.
    EXPECT_FALSE(measure->Start());
    ASSERT_TRUE(measure->Stop());
    // Compares the whole list, so a missing, extra or reordered callback fails as well.
    EXPECT_EQ(db.calls,
              (std::vector<std::wstring>{L"StartSession", L"WriteFile IMG_FACE", L"WriteFile IMG_FACE_RECT",
                                         L"WriteFile M_XML", L"StopSession"}));

    wchar_t name[256] = {};
    ASSERT_TRUE(db.GetSessionName(name, 256)) << "the name still answers after the stop";
    EXPECT_STREQ(name, L"S0001");
    // Index -1 with no buffer asks for the number of files. IMG_FACE and M_XML make 2.
    ASSERT_EQ(db.GetLastSessionFiles(-1, nullptr, 0), 2u) << "the face rectangle went elsewhere";
    wchar_t path[260] = {};
    // Indexes count from zero in the order of writing, so 1 is M_XML.
    ASSERT_GT(db.GetLastSessionFiles(1, path, 260), 0u);
    const fs::path xml = FromSystem(path);
    EXPECT_EQ(xml.parent_path(), folder / "0" / "db" / "sessions" / "S0001");
    EXPECT_NE(ReadAll(xml).find("<result session=\"S0001\""), std::string::npos);
    wchar_t face[1024] = {};
    ASSERT_TRUE(db.GetSessionFilePath(L"IMG_FACE", face, 1024));
    const std::string bmp = ReadAll(FromSystem(face));
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 together. With 320 x
    // 240 pixels of 4 bytes the file has 54 + 307200 = 307254 bytes.
    EXPECT_EQ(bmp.size(), 54u + 320 * 240 * 4);
    EXPECT_TRUE(db.ValidateSessionFace());
    EXPECT_EQ(engine.GetVar(ZT_INFO_M_PROGRESS, 0, VT_R4, 1).fltVal, 1.0f);
}

TEST_F(EngineDatabase, SessionsRefuseWhatWouldLeaveTheirFolder) {
    EXPECT_FALSE(db.WriteFile(L"M_XML", "x", 1, false)) << "no session yet";
    ASSERT_TRUE(db.StartSession(L"manual", L"U0001"));
    EXPECT_FALSE(db.StartSession(L"manual", L"U0001"));
    EXPECT_TRUE(db.IsStarted());
    // Covers a step to the parent folder, both kinds of separator, a leading dot and the empty
    // name. A dot inside the name is allowed, as notes.txt shows next.
    for (const wchar_t* name : {L"../escape", L"a/b", L"a\\b", L".hidden", L""})
        EXPECT_FALSE(db.WriteFile(name, "x", 1, false)) << name;
    EXPECT_TRUE(db.WriteFile(L"notes.txt", "ab", 2, false));
    // With append true the bytes go after the earlier ones, so the file now holds "abcd".
    EXPECT_TRUE(db.WriteFile(L"notes.txt", "cd", 2, true));
    char buffer[8] = {};
    // The last argument true reads from the start of the file, false goes on where the previous
    // read ended. Of the four bytes the first read takes 3 and the second gets the 1 that is left.
    EXPECT_EQ(db.ReadFile(L"notes.txt", buffer, 3, true), 3u);
    EXPECT_EQ(db.ReadFile(L"notes.txt", buffer + 3, 8, false), 1u);
    EXPECT_STREQ(buffer, "abcd");
    ASSERT_TRUE(db.StopSession(true));
    EXPECT_FALSE(db.StopSession(true));
    EXPECT_FALSE(fs::exists(folder / "0" / "db" / "escape"));
    EXPECT_FALSE(db.ValidateSessionFace()) << "no face in this session";
    // The session still has no face, so the true below can only come from the scripted answer.
    script::AnswerNextValidateSessionFace(engine, true);
    EXPECT_TRUE(db.ValidateSessionFace());

    // The status comes from any thread; a session text that is no plain name never becomes a path.
    std::thread upload([&] { db.SetStatus(L"S0001", "204"); });
    // Joining first fixes the order: the thread's status is complete before the next one is set,
    // so it is statuses[0].
    upload.join();
    db.SetStatus(L"../../x", "OK");
    const auto statuses = script::Statuses(engine);
    // Both calls are recorded, also the one whose session text is refused as a path.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], std::make_pair(std::wstring(L"S0001"), std::string("204")));
    EXPECT_EQ(ReadAll(folder / "0" / "db" / "sessions" / "S0001" / "status.txt"), "204\n");
}

TEST_F(EngineDatabase, UserItemsAreFoldersAndAnswerAsVariable10126) {
    EXPECT_EQ(db.GetItemCount(), 0);
    EXPECT_EQ(db.GetCurrentItem(), -1);
    // NewItem returns the item's index in name order. B-7 gets 0 in the empty list; A-1 sorts
    // before it, gets 0 too and moves B-7 to 1.
    EXPECT_EQ(db.NewItem(L"B-7"), 0);
    EXPECT_EQ(db.NewItem(L"A-1"), 0) << "items are in name order";
    EXPECT_EQ(db.NewItem(L"bad/name"), -1);
    EXPECT_EQ(db.GetItemCount(), 2);
    EXPECT_EQ(db.GetCurrentItem(), 0);
    // One event for each item created; the refused name raised none.
    EXPECT_EQ(base.EventsOf(ZT_CMD_DB_DIRTY).size(), 2u);
    COleVariant second = engine.GetVar(ZT_INFO_USER_DB, 1, VT_BSTR, 1);
    ASSERT_EQ(second.vt, VT_BSTR);
    EXPECT_STREQ(second.bstrVal, L"B-7");
    EXPECT_EQ(engine.GetVar(ZT_INFO_USER_DB, 2, VT_BSTR, 1).vt, VT_EMPTY);
    EXPECT_TRUE(db.SelectItem(1, 1));
    // Two items have the indexes 0 and 1, so 2 is refused and the selection stays at 1.
    EXPECT_FALSE(db.SelectItem(2, 1));
    EXPECT_EQ(db.GetCurrentItem(), 1);
    wchar_t id[16] = {};
    ASSERT_TRUE(db.NewID(id, 16));
    EXPECT_STREQ(id, L"U0001");

    // The scripted answer serves one call. The next Reload looks at the disk and counts A-1, B-7
    // and the folder C-3 made here without NewItem.
    script::AnswerNextReload(engine, -1);
    EXPECT_EQ(db.Reload(), -1);
    fs::create_directories(folder / "0" / "db" / "users" / "C-3");
    EXPECT_EQ(db.Reload(), 3);
}

class EngineSettings : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        reg.Connect(&engine);
    }
    ProgramReg reg;
};

TEST_F(EngineSettings, RegLoadAndRegSaveGoThroughTheProgramsSlots) {
    ASSERT_EQ(engine.GetReg(), &reg);
    EXPECT_STREQ(reg.GetRegBase0(), L"Quelm");
    EXPECT_TRUE(reg.RegSave(L"0\\FTP", L"ZT_FTP_STORAGE_ENABLE", -1));
    EXPECT_TRUE(reg.RegSave(L"0\\FTP", L"ZT_FTP_STORAGE_PATH", L"C:\\ftp.xml"));
    EXPECT_TRUE(reg.RegSave(L"s", L"pt", POINT{3, -4}));
    EXPECT_TRUE(reg.RegSave(L"s", L"rc", RECT{1, 2, 3, 4}));
    EXPECT_TRUE(reg.RegSave(L"s", L"f", 0.1f));
    // Far below the range of a float, so passing through one would turn it into 0. The 64-bit
    // value 1 << 40 below likewise does not fit into 32 bits.
    EXPECT_TRUE(reg.RegSave(L"s", L"d", 1e-300));
    EXPECT_TRUE(reg.RegSave(L"s", L"b", true));
    EXPECT_TRUE(reg.RegSave(L"s", L"q", static_cast<__int64>(1) << 40));

    int enable = 0;
    reg.RegLoad(L"0\\FTP", L"ZT_FTP_STORAGE_ENABLE", enable);
    EXPECT_EQ(enable, -1);
    wchar_t path[1024] = L".\\ftp\\ftp.xml";
    reg.RegLoad(L"0\\FTP", L"ZT_FTP_STORAGE_PATH", path, 1024);
    EXPECT_STREQ(path, L"C:\\ftp.xml");
    wchar_t missing[1024] = L".\\ftp\\ftp.xml";
    // Only section 0 was written, so this lookup finds nothing.
    reg.RegLoad(L"1\\FTP", L"ZT_FTP_STORAGE_PATH", missing, 1024);
    EXPECT_STREQ(missing, L".\\ftp\\ftp.xml") << "the buffer's content is the default";
    POINT pt{};
    RECT rc{};
    float f = 0;
    double d = 0;
    bool b = false;
    __int64 q = 0;
    EXPECT_TRUE(reg.RegLoad(L"s", L"pt", pt));
    EXPECT_TRUE(reg.RegLoad(L"s", L"rc", rc));
    EXPECT_TRUE(reg.RegLoad(L"s", L"f", f));
    EXPECT_TRUE(reg.RegLoad(L"s", L"d", d));
    EXPECT_TRUE(reg.RegLoad(L"s", L"b", b));
    EXPECT_TRUE(reg.RegLoad(L"s", L"q", q));
    EXPECT_EQ(pt.y, -4);
    EXPECT_EQ(rc.bottom, 4);
    // An exact comparison on purpose: the stored form must give back the same float, not just a
    // near one.
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(d, 1e-300);
    EXPECT_TRUE(b);
    EXPECT_EQ(q, static_cast<__int64>(1) << 40);
    // Two bytes are stored where a RECT needs 16.
    reg.WriteBinary(L"s", L"short", "ab", 2);
    EXPECT_FALSE(reg.RegLoad(L"s", L"short", rc)) << "a stored value of another size is not a RECT";
}

TEST_F(EngineSettings, SettingsFilesRoundTripAndALoadEndsWithReloadLayout) {
    const std::wstring file = (folder / "defaults" / "mine.xml").wstring();
    fs::create_directories(folder / "defaults");
    engine.PutVar(143, 0, COleVariant(0.75f), 1);
    ASSERT_EQ(reg.SaveSettings(file.c_str(), nullptr, true), 1);
    EXPECT_EQ(reg.reloads, 0);
    // Moves the variable away from the saved 0.75; otherwise a load that did nothing would pass.
    engine.PutVar(143, 0, COleVariant(0.2f), 1);
    ASSERT_EQ(reg.LoadSettings(file.c_str(), nullptr), 1);
    EXPECT_FLOAT_EQ(engine.GetVar(143, 0, VT_R4, 1).fltVal, 0.75f);
    EXPECT_EQ(reg.profile[L"Engine\\ZT_LEVEL_THRESHOLD"], L"0.75");
    EXPECT_EQ(reg.reloads, 1);

    // The temporary stream closes at the end of the statement, so the cut-off XML is on disk
    // before it is loaded.
    std::ofstream(folder / "defaults" / "broken.xml") << "<settings><value";
    EXPECT_EQ(reg.LoadSettings((folder / "defaults" / "broken.xml").wstring().c_str(), nullptr), 0);
    EXPECT_EQ(reg.LoadSettings((folder / "none.xml").wstring().c_str(), nullptr), 0);
    EXPECT_EQ(reg.reloads, 1) << "no layout reload after a failed load";
}

TEST_F(EngineSettings, KeptVariablesComeFromTheStoreAtStartAndGoBackAtStop) {
    // The profile must be filled before Start, which is when the kept variables are read.
    reg.profile[L"Engine\\ZT_CHANNEL_MASK"] = L"5";
    reg.profile[L"Engine\\ZT_RESULT_SIZE#2"] = L"not a number";
    HWND frame = MakeFrame(200, 200);
    ASSERT_NE(engine.Start(frame), nullptr);
    EXPECT_EQ(engine.GetVar(13, 0, VT_INT, 1).intVal, 5);
    EXPECT_EQ(engine.GetVar(3, 0, VT_I4, 2).lVal, 240) << "a value that does not convert is ignored";
    void* bits = nullptr;
    // The stored mask 5 is 4 + 1, so it includes the 4 asked for here.
    EXPECT_TRUE(engine.GetEngine()->GetResultPtr(4, &bits, nullptr, nullptr));
    engine.PutVar(143, 0, COleVariant(0.6f), 1);
    engine.Stop();
    // The float is stored as the short text 0.6, not with the digits of its binary value.
    EXPECT_EQ(reg.profile[L"Engine\\ZT_LEVEL_THRESHOLD"], L"0.6");
    DestroyWindow(frame);
}

// Each core, and each copy of the program, keeps its variables below the path the program gives
// it; a path outside the settings base keeps the plain section.
TEST_F(EngineSettings, KeptVariablesLiveBelowTheCorePathTheProgramGives) {
    // The settings base "Quelm" is cut from the path and the rest goes before the section:
    // "Quelm\0\copy_2" leaves "0\copy_2", then "\Engine\...". "Elsewhere\1" does not begin with
    // the base, so nothing goes before it.
    struct Case {
        const wchar_t* path;
        const wchar_t* key;
    };
    const Case cases[] = {{L"Quelm\\0", L"0\\Engine\\ZT_LEVEL_THRESHOLD"},
                          {L"Quelm\\0\\copy_2", L"0\\copy_2\\Engine\\ZT_LEVEL_THRESHOLD"},
                          {L"Elsewhere\\1", L"Engine\\ZT_LEVEL_THRESHOLD"}};
    HWND frame = MakeFrame(200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.key)));
        // Empties the profile so that a value written for an earlier case can't satisfy this one.
        reg.profile.clear();
        reg.corePath = c.path;
        reg.profile[c.key] = L"0.3";
        ASSERT_NE(engine.Start(frame), nullptr);
        // From the second case on the variable was last put to 0.6, so 0.3 shows that Start read
        // this case's key.
        EXPECT_FLOAT_EQ(engine.GetVar(143, 0, VT_R4, 1).fltVal, 0.3f);
        engine.PutVar(143, 0, COleVariant(0.6f), 1);
        engine.Stop();
        EXPECT_EQ(reg.profile[c.key], L"0.6");
    }
    DestroyWindow(frame);
}

} // namespace

} // namespace
} // namespace database_settings_test
