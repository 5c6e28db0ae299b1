// The rules the system's code relies on, checked against our engine.
#include "fixture.h"

#include "ZtEngine.h"

#include <cwchar>
#include <string>
#include <thread>

namespace contract_test {
namespace {

using namespace zt::standin;
using namespace zt::standin::testing;
using CZtEngineExNS::CZtEngineExLD;

namespace {

std::wstring Text(const COleVariant& v) {
    // The length comes from the BSTR itself, so embedded null characters survive. A value of
    // another type yields a marker that shows up in the failed comparison.
    return v.vt == VT_BSTR && v.bstrVal != nullptr ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal))
                                                   : L"<not text>";
}

using EngineContract = CoreFixture;

TEST_F(EngineContract, Tag2IdAnswersKnownTagsDecimalTextsAndAddedIdsAndZeroOtherwise) {
    // AddId answers the id it stored, and 0 when it refuses: id 0 would look the same as
    // "unknown", and a null tag could never be asked for.
    EXPECT_EQ(engine.AddId(35001, L"ZT_FTP_STORAGE_PATH"), 35001);
    EXPECT_EQ(engine.AddId(32866, L"ID_VIEW_SIMPLE"), 32866);
    EXPECT_EQ(engine.AddId(0, L"NOTHING"), 0);
    EXPECT_EQ(engine.AddId(5, nullptr), 0);

    // The rows cover the engine's own names, the two ids added above, and decimal texts. A number
    // must fill the whole text, so "12a" and " 12" fail, and it must fit an int, so 99999999999
    // fails too. Names are matched with their case.
    const struct {
        const wchar_t* tag;
        int id;
    } cases[] = {
        {L"ZT_INFO_M_PROGRESS", 10005},
        {L"ZT_INFO_USER_DB", 10126},
        {L"ZT_INFO_START", 10001},
        {L"ZT_INFO_END", 10145},
        {L"ID_FILE_OPEN", 44036},
        {L"ZT_HTTP_STORAGE_URL", 300},
        {L"ZT_FTP_STORAGE_PATH", 35001},
        {L"ID_VIEW_SIMPLE", 32866},
        {L"123", 123},
        {L"-7", -7},
        {L"0", 0},
        {L"NO_SUCH_TAG", 0},
        {L"", 0},
        {L"12a", 0},
        {L" 12", 0},
        {L"99999999999", 0},
        {L"-", 0},
        {L"zt_info_m_progress", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine.Tag2Id(c.tag), c.id) << (c.tag != nullptr ? c.tag : L"(null)");

    // An added id takes precedence over the engine's own name for the tag.
    engine.AddId(777, L"ZT_INFO_M_PROGRESS");
    EXPECT_EQ(engine.Tag2Id(L"ZT_INFO_M_PROGRESS"), 777);
}

TEST_F(EngineContract, GetVarConvertsToTheAskedTypeAndAnswersEmptyWhenItCannot) {
    // A true VT_BOOL has all its bits set, so read as VT_INT it is -1 and not the 1 given here.
    ASSERT_TRUE(engine.PutVar(500, 0, COleVariant(short(1), VT_BOOL), 1));
    ASSERT_TRUE(engine.PutVar(501, 0, COleVariant(0.25f), 1));
    ASSERT_TRUE(engine.PutVar(502, 0, COleVariant(L"42"), 1));
    ASSERT_TRUE(engine.PutVar(503, 0, COleVariant(L"abc"), 1));
    // Index and mode both belong to the key: 504 holds 7 at index 0 mode 1, 9 at index 0 mode 2
    // and 11 at index 3 mode 1. Index 1 was never put and stays empty.
    ASSERT_TRUE(engine.PutVar(504, 0, COleVariant(7, VT_INT), 1));
    ASSERT_TRUE(engine.PutVar(504, 0, COleVariant(9, VT_INT), 2));
    ASSERT_TRUE(engine.PutVar(504, 3, COleVariant(11, VT_INT), 1));

    const struct {
        int id, index, mode;
        VARTYPE vt;
        const wchar_t* expected; // as text; nullptr: VT_EMPTY
    } cases[] = {
        {500, 0, 1, VT_INT, L"-1"},
        {500, 0, 1, VT_BOOL, L"True"},
        {501, 0, 1, VT_BSTR, L"0.25"},
        {501, 0, 1, VT_R8, L"0.25"},
        {502, 0, 1, VT_I4, L"42"},
        {502, 0, 1, VT_R4, L"42"},
        {503, 0, 1, VT_I4, nullptr},
        {504, 0, 1, VT_R8, L"7"},
        {504, 0, 2, VT_I4, L"9"},
        {504, 3, 1, VT_I4, L"11"},
        {504, 1, 1, VT_I4, nullptr},
        {505, 0, 1, VT_I4, nullptr},
        {0, 0, 1, VT_I4, nullptr},
        {ZT_INFO_START_PWD_OK, 0, 1, VT_INT, L"1"},
        {ZT_INFO_CORE_ID, 0, 1, VT_INT, L"0"},
    };
    for (const auto& c : cases) {
        COleVariant v = engine.GetVar(c.id, c.index, c.vt, c.mode);
        SCOPED_TRACE(::testing::Message() << c.id << "/" << c.index << "/" << c.mode << " as " << c.vt);
        if (c.expected == nullptr) {
            // A text that is no number, as "abc" for VT_I4, and a variable never put give the same
            // answer. Callers therefore have to look at the type before they use the value.
            EXPECT_EQ(v.vt, VT_EMPTY);
            continue;
        }
        // The type has to be checked first, because the conversion to text on the next line
        // overwrites it. Comparing as text lets one column serve integers, floats and booleans.
        ASSERT_EQ(v.vt, c.vt);
        v.ChangeType(VT_BSTR);
        EXPECT_EQ(Text(v), c.expected);
    }
    EXPECT_FALSE(engine.PutVar(0, 0, COleVariant(1), 1)) << "id 0 is never a variable";
}

// Three puts give two events: the first counts as a change from nothing, the second repeats the
// value, the third changes 1 to 2. The event carries the variable's index and arrives on the
// thread that called PutVar, so no waiting is needed.
TEST_F(EngineContract, PutVarRaisesAnEventOnlyWhenTheValueChanges) {
    engine.PutVar(600, 2, COleVariant(1), 1);
    engine.PutVar(600, 2, COleVariant(1), 1);
    engine.PutVar(600, 2, COleVariant(2), 1);
    const auto events = base.EventsOf(600);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].index, 2);
    EXPECT_EQ(events[1].thread, GetCurrentThreadId());
}

TEST_F(EngineContract, OnMenuRaisesBothPhasesOnTheCallingThreadAroundTheCommand) {
    const std::wstring doc = (folder / "a.avi").wstring();
    // OpenDocument wants a file that exists; an empty one is enough.
    std::FILE* f = std::fopen((folder / "a.avi").c_str(), "w");
    std::fclose(f);
    ASSERT_EQ(engine.OpenDocument(doc.c_str()), 1);

    std::vector<std::pair<int, bool>> seen; // (index, document open at that moment)
    // The callback runs inside OnMenu and calls back into the engine, so the engine has to stand
    // being entered again at this point. Whether the document is open tells on which side of the
    // command the phase lies.
    base.OnEvent([&](int id, int index) {
        if (id != ZT_INFO_MENU) return;
        wchar_t buffer[1040] = {};
        seen.emplace_back(index, engine.GetCurrentDocument(buffer, 1040));
    });
    EXPECT_TRUE(engine.OnMenu(ZT_CMD_DOC_CLOSE));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(ZT_CMD_DOC_CLOSE, true));
    // The second phase adds bit 16 to the command, so its index is 65536 plus the command; by then
    // the document is closed.
    EXPECT_EQ(seen[1], std::make_pair((1 << 16) | ZT_CMD_DOC_CLOSE, false));
    for (const auto& e : base.EventsOf(ZT_INFO_MENU))
        EXPECT_EQ(e.thread, GetCurrentThreadId());

    // A command the engine does not run is still reported in both phases.
    EXPECT_FALSE(engine.OnMenu(47999));
    // Two events from closing the document and two from 47999, although OnMenu answered false for
    // it.
    EXPECT_EQ(base.EventsOf(ZT_INFO_MENU).size(), 4u);
}

TEST_F(EngineContract, GetMenuStateGivesStateFlagsAndACaptionOfAtMost255Characters) {
    script::SetMenuState(engine, 44200, 0, 3, L"Disabled entry");
    script::SetMenuState(engine, 44201, 1, 0, std::wstring(300, L'x').c_str());

    int state = 5, flags = 5;
    wchar_t text[300];
    // The filler makes a write past the limit visible. The first character is set to 0 so that the
    // text starts out empty.
    std::fill(std::begin(text), std::end(text), L'#');
    text[0] = 0;
    ASSERT_TRUE(engine.GetMenuState(44200, state, flags, text));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(flags, 3);
    EXPECT_STREQ(text, L"Disabled entry");

    // The 300 characters are cut to 255, which fill places 0 to 254, with the terminator at 255.
    // Place 256 is the first one the engine must not touch.
    std::fill(std::begin(text), std::end(text), L'#');
    ASSERT_TRUE(engine.GetMenuState(44201, state, flags, text));
    EXPECT_EQ(std::wcslen(text), 255u);
    EXPECT_EQ(text[256], L'#') << "nothing past the caller's 256 characters";

    // A caption key is translated; placeholders the engine does not fill are removed.
    wchar_t caption[256] = {};
    ASSERT_TRUE(engine.GetMenuState(ZT_CMD_SAVE_CONFIG, state, flags, caption));
    EXPECT_EQ(state, 1);
    EXPECT_STREQ(caption, L"Save configuration...");
    ASSERT_TRUE(engine.GetMenuState(ZT_CMD_LANGUAGE_FIRST, state, flags, caption));
    EXPECT_STREQ(caption, L"English");
    // Only bit 0 is compared, so other flags may be set as well; it marks the language in use.
    EXPECT_EQ(flags & 1, 1);
    // There are two languages, so offset 2 is past the last. The command is still known: the call
    // succeeds and says with state -1 that there is no such entry, whereas an unknown command
    // makes the call fail.
    ASSERT_TRUE(engine.GetMenuState(ZT_CMD_LANGUAGE_FIRST + 2, state, flags, caption));
    EXPECT_EQ(state, -1);
    ASSERT_TRUE(engine.GetMenuState(ZT_CMD_DEFAULTS_FIRST + 50, state, flags, caption));
    EXPECT_EQ(state, -1);

    // A command the engine does not know leaves everything as it was.
    state = 0, flags = 0;
    wchar_t untouched[256] = {};
    EXPECT_FALSE(engine.GetMenuState(47000, state, flags, untouched));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(untouched[0], 0);
    // Nothing has been recorded up to here, so the breaches counted below all come from the calls
    // without a buffer.
    EXPECT_TRUE(script::ContractBreaches(engine).empty());

    // Without the caption's buffer the call breaks the contract, whatever the command: it fails.
    for (int command : {ZT_CMD_SAVE_CONFIG, 44318, 47000}) {
        // 7 is a value these calls should not produce, so finding it afterwards shows that a
        // failed call wrote nothing.
        state = 7, flags = 7;
        EXPECT_FALSE(engine.GetMenuState(command, state, flags, nullptr)) << command;
        EXPECT_EQ(state, 7);
        EXPECT_EQ(flags, 7);
    }
    const std::vector<std::string> breaches = script::ContractBreaches(engine);
    ASSERT_EQ(breaches.size(), 3u);
    // Breaches are kept in the order of the calls, so index 1 belongs to the second command of the
    // loop.
    EXPECT_EQ(breaches[1], "GetMenuState(44318) without its 256-character text buffer");
}

TEST_F(EngineContract, DocumentsOpenRealFilesAndStarReopensTheLastOne) {
    // A missing file and a null path both answer 0 and leave no document open.
    EXPECT_EQ(engine.OpenDocument((folder / "missing.avi").wstring().c_str()), 0);
    EXPECT_EQ(engine.OpenDocument(nullptr), 0);
    wchar_t buffer[1040] = {};
    EXPECT_FALSE(engine.GetCurrentDocument(buffer, 1040));
    EXPECT_EQ(engine.OpenDocument(L""), 1) << "nothing to reopen is no failure";

    std::FILE* f = std::fopen((folder / "b.avi").c_str(), "w");
    std::fclose(f);
    const std::wstring doc = (folder / "b.avi").wstring();
    ASSERT_EQ(engine.OpenDocument(doc.c_str()), 1);
    // Room for four characters gives the first three of the path and a terminator. A short buffer
    // cuts the path and does not make the call fail.
    wchar_t small[4] = {};
    EXPECT_TRUE(engine.GetCurrentDocument(small, 4));
    EXPECT_EQ(std::wstring(small), doc.substr(0, 3));

    // Closing forgets the open document but not which one was last, which is what the star
    // reopens.
    engine.OnMenu(ZT_CMD_DOC_CLOSE);
    EXPECT_FALSE(engine.GetCurrentDocument(buffer, 1040));
    EXPECT_EQ(engine.OpenDocument(L"*"), 1);
    EXPECT_TRUE(engine.GetCurrentDocument(buffer, 1040));
    EXPECT_EQ(std::wstring(buffer), doc);

    // The file exists, so the 0 can only come from the script; the next call opens it in the usual
    // way.
    script::AnswerNextOpenDocument(engine, 0);
    EXPECT_EQ(engine.OpenDocument(doc.c_str()), 0);
    EXPECT_EQ(engine.OpenDocument(doc.c_str()), 1) << "a scripted answer is used once";
}

TEST_F(EngineContract, EventsRaisedOnTheEngineThreadReachTheConnectedBaseCallbackThere) {
    script::RaiseEvent(engine, 145, 0, true);
    script::RaiseEvent(engine, 47, 3, true);
    // The events were only posted, so the callback may not have run yet. Reading the list before
    // this wait could find it empty.
    ASSERT_TRUE(script::WaitForEvents(engine));
    const auto events = base.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 145);
    EXPECT_EQ(events[1].index, 3);
    EXPECT_NE(events[0].thread, GetCurrentThreadId());
    EXPECT_EQ(events[0].thread, script::EngineThreadId(engine));

    // Raised on this thread, so the callback has returned before the next line and no wait is
    // needed.
    script::RaiseEvent(engine, 61, 0, false);
    EXPECT_EQ(base.Events().back().thread, GetCurrentThreadId());
}

TEST_F(EngineContract, TheCallLogKeepsEveryCallWithItsArgumentsAndThreadInOrder) {
    // Calls logged before this point, such as any from the fixture's setup, would shift the
    // indexes checked below.
    script::ClearCalls(engine);
    engine.Tag2Id(L"ZT_INFO_USER_DB");
    std::thread other([&] { engine.GetVar(145, 0, VT_R4, 1); });
    // Joined before the next call, so that the order of the log is fixed although two threads
    // write to it.
    other.join();
    engine.OnMenu(ZT_CMD_SAVE_CONFIG);
    const auto calls = script::Calls(engine);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, "Tag2Id");
    EXPECT_EQ(calls[0].arguments, L"ZT_INFO_USER_DB");
    EXPECT_EQ(calls[0].thread, GetCurrentThreadId());
    EXPECT_EQ(calls[1].operation, "GetVar");
    // The arguments are id, index, type and mode; VT_R4 is 4.
    EXPECT_EQ(calls[1].arguments, L"145,0,4,1");
    EXPECT_NE(calls[1].thread, GetCurrentThreadId());
    EXPECT_EQ(calls[2].operation, "OnMenu");
    EXPECT_EQ(calls[2].arguments, L"44002");
}

TEST(EngineCallbacks, ACallbackObjectAndItsEngineMayGoInEitherOrder) {
    {
        // Held by pointer so that the engine can be destroyed while its callback object is still
        // alive.
        auto engine = std::make_unique<CZtEngineExLD>();
        RecordingBase base;
        base.Connect(engine.get());
        engine.reset();
        // The callback object must have learnt that its engine is gone, or this would use a
        // destroyed object.
        base.Sync(); // reaches no engine
    }
    CZtEngineExLD engine;
    {
        RecordingBase base;
        base.Connect(&engine);
    }
    // The other order: the callback object has gone and must have left the engine's list, for
    // events raised on this thread as well as for those on the engine's own.
    engine.PutVar(700, 0, COleVariant(1), 1); // no callback left to call
    script::RaiseEvent(engine, 700, 0, true);
    // Waiting makes a stray call to the destroyed object happen inside this test, if there is one.
    EXPECT_TRUE(script::WaitForEvents(engine));
}

TEST_F(EngineContract, StartPasswordIsCheckedByTheEngine) {
    EXPECT_EQ(engine.GetVar(ZT_INFO_START_PWD_OK, 0, VT_INT, 1).intVal, 1) << "no password at first";
    // PWD1 sets the password and PWD presents one. Setting is possible here because the engine
    // starts out in the accepted state.
    engine.PutVar(ZT_INFO_START_PWD1, 0, COleVariant(L"secret"), 1);
    engine.PutVar(ZT_INFO_START_PWD, 0, COleVariant(L"wrong"), 1);
    EXPECT_EQ(engine.GetVar(ZT_INFO_START_PWD_OK, 0, VT_INT, 1).intVal, 0);
    engine.PutVar(ZT_INFO_START_PWD1, 0, COleVariant(L"other"), 1); // refused: not accepted
    // That the old password still opens it proves the refused change had no effect.
    engine.PutVar(ZT_INFO_START_PWD, 0, COleVariant(L"secret"), 1);
    EXPECT_EQ(engine.GetVar(ZT_INFO_START_PWD_OK, 0, VT_INT, 1).intVal, 1);
    // One event for losing acceptance and one for getting it back; the refused change adds none.
    EXPECT_EQ(base.EventsOf(ZT_INFO_START_PWD_OK).size(), 2u);
    EXPECT_EQ(engine.GetVar(ZT_INFO_START_PWD, 0, VT_BSTR, 1).vt, VT_EMPTY) << "no password is readable";
    EXPECT_EQ(engine.GetVar(ZT_INFO_START_PWD1, 0, VT_BSTR, 1).vt, VT_EMPTY);
}

TEST_F(EngineContract, LanguageTableAnswersKeysIdsAndLanguages) {
    auto* lang = engine.GetLang();
    EXPECT_STREQ(lang->GetTextByKey(L"STR_FRAME_CAPTION", nullptr), L"Zentrigo");
    EXPECT_STREQ(lang->GetTextByKey(L"NO_KEY", L"fallback"), L"fallback");
    // With no fallback the answer is an empty text and not null, so it can be used without a
    // check.
    EXPECT_STREQ(lang->GetTextByKey(L"NO_KEY", nullptr), L"");
    const int id = lang->GetTextId(L"BUTTON_YES");
    // 0 is a valid text id, which is why an unknown key answers -1.
    ASSERT_GE(id, 0);
    EXPECT_STREQ(lang->GetText(id, L"x"), L"Yes");
    EXPECT_EQ(lang->GetTextId(L"NO_KEY"), -1);
    // An id of -1 gives back the fallback, so the result of GetTextId may be passed on unchecked.
    EXPECT_STREQ(lang->GetText(-1, L"key"), L"key");
    EXPECT_STREQ(lang->GetLanguageName(0), L"English");
    EXPECT_STREQ(lang->GetLanguageName(1), L"Deutsch");
    EXPECT_STREQ(lang->GetLanguageName(2), L"");
    // The second language: its own texts, English where it has none, and keys of its own.
    const int rows = lang->GetTextId(L"Levels");
    ASSERT_GE(rows, 0);
    EXPECT_STREQ(lang->GetText(rows, nullptr), L"Levels");
    // The language is switched by a menu command. Ids fetched before it stay valid and simply
    // answer in the new language, so a caller may keep them.
    ASSERT_TRUE(engine.OnMenu(ZT_CMD_LANGUAGE_FIRST + 1));
    EXPECT_STREQ(lang->GetText(id, L"x"), L"Ja");
    EXPECT_STREQ(lang->GetText(rows, nullptr), L"Pegel");
    EXPECT_STREQ(lang->GetTextByKey(L"STR_FRAME_CAPTION", nullptr), L"Zentrigo");
    ASSERT_TRUE(engine.OnMenu(ZT_CMD_LANGUAGE_FIRST));
    EXPECT_STREQ(lang->GetText(id, L"x"), L"Yes");
    wchar_t mine[] = L"About this";
    const wchar_t* kept = lang->TranslateText(mine);
    // Changing the caller's buffer shows whether the table made its own copy or only kept the
    // pointer.
    mine[0] = L'X';
    EXPECT_STREQ(kept, L"About this") << "the text stays the table's";
}

TEST_F(EngineContract, EngineObjectGivesValuesHistogramsPaletteAndNames) {
    CZtEngineLD* e = engine.GetEngine();
    script::StepFrames(engine, 3);
    // Variable 47 counts the frames, one for each step.
    EXPECT_EQ(e->GetI1(47), 3);
    EXPECT_GT(e->GetF1(145), 0.0f);
    e->PutF1(214, 1.5f);
    EXPECT_FLOAT_EQ(e->GetF1(214), 1.5f);
    engine.PutVar(107, 0, COleVariant(L"PASS"), 2);
    // The pointer is taken before the value changes, because code that draws the text may still
    // hold it then.
    const wchar_t* verdict = e->GetStr(107);
    engine.PutVar(107, 0, COleVariant(L"FAIL"), 2);
    EXPECT_STREQ(verdict, L"PASS") << "a text handed out stays valid";
    EXPECT_STREQ(e->GetStr(107), L"FAIL");

    int counts[256] = {};
    float range = -1;
    EXPECT_EQ(e->GetStatHist(108, counts, &range, 0), 256);
    long total = 0;
    for (int c : counts)
        total += c;
    // Each pixel of the 320x240 result falls into exactly one bin, so the bins add up to 76800.
    EXPECT_EQ(total, 320 * 240);
    EXPECT_GT(range, 0.0f);
    float spectrum[256] = {};
    EXPECT_EQ(e->GetStatHistFFT(120, spectrum, &range, 0), 256);
    // A range of -1 shows below that an unknown id answers 0 and leaves the caller's variable
    // alone.
    range = -1;
    EXPECT_EQ(e->GetStatHist(9999, counts, &range, 0), 0);
    EXPECT_EQ(range, -1);

    // A histogram a test sets replaces the analysed one until it is cleared.
    script::SetHistogram(engine, 108, {4, 5, 6}, 7.5f);
    EXPECT_EQ(e->GetStatHist(108, counts, &range, 0), 256);
    EXPECT_EQ(counts[1], 5);
    EXPECT_EQ(counts[3], 0);
    EXPECT_EQ(range, 7.5f);
    // The empty list ends the script. The sum then returns to 76800, where the scripted counts
    // came to 15.
    script::SetHistogram(engine, 108, {}, 0);
    e->GetStatHist(108, counts, &range, 0);
    total = 0;
    for (int c : counts)
        total += c;
    EXPECT_EQ(total, 320 * 240);

    ASSERT_NE(e->GetPal(), nullptr);
    EXPECT_STREQ(CZtEngineLD::Tag(10005), L"ZT_INFO_M_PROGRESS");
    EXPECT_EQ(CZtEngineLD::Tag(9999), nullptr);
}

TEST_F(EngineContract, LockResultHoldsBackTheNextFrameUntilTheHandleComesBack) {
    CZtEngineLD* e = engine.GetEngine();
    script::StepFrames(engine, 1);
    void* bits = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(e->GetResultPtr(1, &bits, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // The failed call must also leave bits, w and h as they were, since the rest of the test reads
    // channel 1 through them.
    EXPECT_FALSE(e->GetResultPtr(2, &bits, &w, &h)) << "channel 2 is not in the mask";

    void* handle = e->LockResult(true, nullptr);
    ASSERT_NE(handle, nullptr);
    // Copied while the lock is held, so that the pixels can be compared before and after the
    // waiting frame.
    const std::vector<std::uint32_t> before(static_cast<std::uint32_t*>(bits),
                                            static_cast<std::uint32_t*>(bits) + w * h);
    std::thread writer([&] { script::StepFrames(engine, 1); });
    // Waits about ten seconds at most until the writer is known to be blocked. Without this the
    // comparison below could pass merely because the other thread had not started yet.
    for (int i = 0; i < 10'000 && script::WaitingResultWriters(engine) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(script::WaitingResultWriters(engine), 1);
    e->LockResult(false, reinterpret_cast<void*>(0x5151)); // not a lock: ignored
    // The made-up handle has released nothing: the frame is still held back and the pixels are the
    // old ones.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), static_cast<std::uint32_t*>(bits)));
    e->LockResult(false, handle);
    // After the join no one writes any more, so the pixels can be read without a lock.
    writer.join();
    EXPECT_FALSE(std::equal(before.begin(), before.end(), static_cast<std::uint32_t*>(bits)));
    e->LockResult(false, handle); // a second unlock changes nothing
    // The second unlock did not disturb the count: one frame before the lock and one after it.
    EXPECT_EQ(e->GetI1(47), 2);
}

TEST_F(EngineContract, ATextThatKeepsChangingKeepsOnlyItsLatestTexts) {
    CZtEngineLD* e = engine.GetEngine();
    engine.PutVar(107, 0, COleVariant(L"text 0"), 2);
    const wchar_t* first = e->GetStr(107);
    EXPECT_EQ(e->GetStr(107), first) << "an unchanged text is the same one";
    // Keeps the pointers themselves, not copies, so that the texts behind them can be checked
    // after later changes.
    std::vector<const wchar_t*> handed;
    for (int i = 1; i <= 1000; ++i) {
        const std::wstring text = L"text " + std::to_wstring(i);
        engine.PutVar(107, 0, COleVariant(text.c_str()), 2);
        handed.push_back(e->GetStr(107));
    }
    // The latest texts stay readable; the store holds no more than them.
    for (size_t k = 0; k < 15; ++k) {
        const std::wstring text = L"text " + std::to_wstring(1000 - k);
        EXPECT_STREQ(handed[handed.size() - 1 - k], text.c_str()) << k;
    }
    EXPECT_EQ(script::KeptTexts(engine, 107), 16u);
}

TEST_F(EngineContract, AWaitingFrameKeepsNewReadersOutAndAResizeRetiresBuffersForOneFrame) {
    CZtEngineLD* e = engine.GetEngine();
    script::StepFrames(engine, 1);
    void* bits = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(e->GetResultPtr(1, &bits, &w, &h));
    // Three parties from here on: this thread holds the first lock, a frame waits for it, and a
    // second reader comes after both.
    void* first = e->LockResult(true, nullptr);
    const std::vector<std::uint32_t> before(static_cast<std::uint32_t*>(bits),
                                            static_cast<std::uint32_t*>(bits) + w * h);
    std::thread writer([&] { script::StepFrames(engine, 1); });
    for (int i = 0; i < 10'000 && script::WaitingResultWriters(engine) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(script::WaitingResultWriters(engine), 1);
    // A second reader waits behind the frame instead of holding it back further.
    std::atomic<bool> locked{false};
    // If the reader were let in beside the first one, a steady flow of readers could hold a frame
    // back for ever. It has to queue, and so it sees the new pixels.
    std::thread reader([&] {
        void* held = e->LockResult(true, nullptr);
        locked = true;
        EXPECT_FALSE(std::equal(before.begin(), before.end(), static_cast<std::uint32_t*>(bits)))
            << "the reader came after the waiting frame";
        e->LockResult(false, held);
    });
    // Also ends as soon as the reader gets its lock, so a failure shows at once and not after ten
    // seconds.
    for (int i = 0; i < 10'000 && script::WaitingResultReaders(engine) == 0 && !locked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(locked);
    EXPECT_EQ(script::WaitingResultReaders(engine), 1);
    // This one release sets off the chain: the frame is drawn first, and only then does the reader
    // get its lock.
    e->LockResult(false, first);
    writer.join();
    reader.join();
    EXPECT_TRUE(locked);

    // A change of size retires the old buffer for one frame, then frees it.
    constexpr int kResultSize = 3; // the engine's result size: mode 1 width, mode 2 height
    engine.PutVar(kResultSize, 0, COleVariant(160L), 1);
    engine.PutVar(kResultSize, 0, COleVariant(120L), 2);
    // The first frame at 160x120 replaces the 320x240 buffer, which is counted as retired; the
    // second frame frees it. Whoever holds a pointer to the old buffer thus has one frame more to
    // let go of it.
    script::StepFrames(engine, 1);
    EXPECT_EQ(script::RetiredResultBuffers(engine), 1u);
    script::StepFrames(engine, 1);
    EXPECT_EQ(script::RetiredResultBuffers(engine), 0u);
}

TEST_F(EngineContract, StartFailsWhenScriptedAndWithoutAFrame) {
    HWND frame = MakeFrame(400, 300);
    EXPECT_EQ(engine.Start(nullptr), nullptr);
    // Set after the call with a null frame, so the scripted failure is there for the next Start,
    // whose frame is a good one.
    script::AnswerNextStart(engine, false);
    EXPECT_EQ(engine.Start(frame), nullptr);
    // A failed start leaves no window behind, and the engine can be started again straight away.
    EXPECT_EQ(engine.GetWindow(), nullptr);
    HWND result = engine.Start(frame);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(GetParent(result), frame);
    EXPECT_EQ(engine.GetWindow(), result);
    // The windows of the parts exist once Start has succeeded. The statistics object has two, told
    // apart by their tag.
    for (HWND w : {engine.GetGraph()->GetWindow(), engine.GetHist()->GetWindow(),
                   engine.GetStat(0)->GetWindow(L"H"), engine.GetStat(0)->GetWindow(L"T"),
                   engine.GetLDW()->GetLdwWindow(), engine.GetCapture()->GetCaptureWindow()})
        EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(engine.GetStat(0)->GetWindow(L"X"), nullptr);
    // Only index 0 has a statistics object here, so callers have to check for null.
    EXPECT_EQ(engine.GetStat(1), nullptr);
    EXPECT_FALSE(script::IsLive(engine));

    engine.AddId(35001, L"ZT_FTP_STORAGE_PATH");
    engine.PutVar(35001, 0, COleVariant(L".\\ftp\\ftp.xml"), 1);
    engine.Stop();
    // Stop destroys the engine's window but not the frame it was placed in, which the test
    // destroys itself.
    EXPECT_FALSE(IsWindow(result));
    EXPECT_EQ(Text(engine.GetVar(35001, 0, VT_BSTR, 1)), L".\\ftp\\ftp.xml") << "values survive Stop";
    DestroyWindow(frame);
}

TEST_F(EngineContract, GraphItemsKeepTheirOrderAndSettings) {
    auto* graph = engine.GetGraph();
    // A position equal to the count appends; the 0 on the next line puts 143 ahead of 145.
    EXPECT_TRUE(graph->AddGraph(145, graph->GetCount()));
    EXPECT_TRUE(graph->AddGraph(143, 0));
    EXPECT_FALSE(graph->AddGraph(145, 0)) << "an item once";
    EXPECT_FALSE(graph->AddGraph(0, 0));
    EXPECT_EQ(graph->GetCount(), 2);
    EXPECT_TRUE(graph->SetMinMax(145, 0, 1, true));
    EXPECT_TRUE(graph->Enable(145, true));
    // 146 was never added, and a setter does not create it.
    EXPECT_FALSE(graph->Enable(146, true));
    // A positive delta shortens the time span shown; true means that the turn was used.
    EXPECT_TRUE(graph->OnMouseWheel(0, 120, POINT{10, 10}));
    EXPECT_FALSE(graph->OnMouseWheel(0, 0, POINT{10, 10})) << "no turn, not used";
    EXPECT_TRUE(engine.GetHist()->AddHist(0, 108));

    // 143 went in ahead of 145; only 145 got a range and was enabled.
    const auto items = script::GraphItems(engine);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 143);
    EXPECT_EQ(items[1].id, 145);
    EXPECT_FLOAT_EQ(items[1].min, 0);
    EXPECT_FLOAT_EQ(items[1].max, 1);
    EXPECT_TRUE(items[1].automatic);
    EXPECT_TRUE(items[1].enabled);
    // 143 was never set up, so it still has the defaults, which shows that the setters reached
    // only the item they named.
    EXPECT_FALSE(items[0].automatic);
    EXPECT_FALSE(items[0].enabled);
    EXPECT_TRUE(graph->SetMinMax(143, -5, 5, false));
    EXPECT_TRUE(graph->Enable(145, false));
    // Asked again because the earlier list is a copy and does not follow later changes.
    const auto changed = script::GraphItems(engine);
    EXPECT_FLOAT_EQ(changed[0].min, -5);
    EXPECT_FLOAT_EQ(changed[0].max, 5);
    EXPECT_FALSE(changed[1].enabled);
}

} // namespace

} // namespace
} // namespace contract_test
