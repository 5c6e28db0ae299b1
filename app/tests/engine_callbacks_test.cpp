// The engine's callbacks into the program, against the stand-in engine: variable events reach
// the listeners of their core from the engine's thread, the command-line questions, the settings
// store with its write gate, sessions and the routing of files.
#include "NewVarEvent.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExDoc.h"

#include <standin/script.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/responder.h>
#include <win/process.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine_callbacks_test {
namespace {

namespace script = zt::standin::script;
namespace fs = std::filesystem;

// An application object, not run: its cores exist and are connected as after start-up.
class CallbacksTest : public ::testing::Test {
protected:
    // The engine belongs to the core record that the application's constructor makes, so the run
    // folder can be set only after the application exists. Just the first core is served here;
    // tests that need more go through MakeCores.
    void SetUp() override {
        app_ = std::make_unique<CZentrigoExApp>();
        script::SetRunFolder(app_->m_cores.front()->engine, folder_.path());
    }
    // Gives each engine of the records the run folder again, since SetUp knew only the first
    // core's engine. A test that wants several cores calls this before it takes a core pointer or
    // joins a listener.
    void MakeCores(int count) {
        app_->CreateCoreRecords(count);
        for (CORE* core : app_->m_cores)
            script::SetRunFolder(core->engine, folder_.path());
    }
    // Puts the tokens in place without ParseParam, so a switch has to be written here with its
    // slash.
    void Tokens(std::vector<CString> tokens) { app_->m_cmdl.m_tokens = std::move(tokens); }

    // Members are destroyed in reverse order: the application goes first, while the registry and
    // the folder it works with still exist. Keep app_ declared last.
    zt::testing::TempRegistry registry_;
    zt::testing::TempDir folder_;
    std::unique_ptr<CZentrigoExApp> app_;
};

// A listener of a fixed core that records what reached it and on which thread.
class Recorder : public CNewVarEvent {
public:
    // Events may arrive as soon as Join returns, even on another thread. That works because core_,
    // lock_ and events_ are initialised before the constructor's body runs.
    explicit Recorder(int core) : core_(core) { Join(); }
    // Leave has to be called here and not left to the base class: it waits for a reaction running
    // on another thread, and OnVarEvent must not find lock_ and events_ already destroyed.
    ~Recorder() override { Leave(); }
    int GetCoreIndex() override { return core_; }
    // The lock is needed because the engine's thread appends here while the test's thread reads
    // through Events().
    void OnVarEvent(int id, int index) override {
        std::lock_guard hold(lock_);
        events_.push_back({id, index, GetCurrentThreadId()});
    }
    struct Event {
        int id, index;
        DWORD thread;
    };
    // Returns a copy made under the lock, so a caller can walk it while further events are being
    // added.
    std::vector<Event> Events() {
        std::lock_guard hold(lock_);
        return events_;
    }

private:
    int core_;
    std::mutex lock_;
    std::vector<Event> events_;
};

TEST(CommandLine, SwitchesAreStoredWithASlashAndComparedWithoutCase) {
    CCmdl cmdl;
    // The two flags follow MFC's ParseParam: is it a switch, and is it the last one. The name of a
    // switch comes without its slash; storing it with one keeps "/R" apart from a file called "R".
    cmdl.ParseParam(L"R", TRUE, FALSE);
    cmdl.ParseParam(L"norestart", TRUE, FALSE);
    cmdl.ParseParam(L"file.avi", FALSE, TRUE);
    EXPECT_EQ(cmdl.m_tokens, (std::vector<CString>{L"/R", L"/norestart", L"file.avi"}));
    EXPECT_TRUE(cmdl.Has(L"/r"));
    EXPECT_TRUE(cmdl.Has(L"/NORESTART"));
    EXPECT_FALSE(cmdl.Has(L"/delay"));
}

TEST(CommandLine, ArgumentQuestionsOfTheEngine) {
    CCmdl pair;
    pair.m_tokens = {L"/x", L"5"};
    CCmdl alone;
    alone.m_tokens = {L"/x"};
    wchar_t buffer[16] = L"junk";
    EXPECT_TRUE(pair.HasArg(L"/X", 1));
    ASSERT_TRUE(pair.GetArg(L"/x", 1, buffer, 16));
    EXPECT_STREQ(buffer, L"5");
    // A place directly behind the last token still counts as present and reads as "". With the
    // name at index 0 of one token, offset 1 is index 1, the size of the list, and is accepted;
    // offset 2 lies beyond it and is refused below.
    EXPECT_TRUE(alone.HasArg(L"/x", 1));
    EXPECT_TRUE(alone.HasArg(L"/x", 0));
    ASSERT_TRUE(alone.GetArg(L"/x", 1, buffer, 16));
    EXPECT_STREQ(buffer, L"");
    EXPECT_FALSE(alone.HasArg(L"/x", 2));
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(pair.HasArg(L"/y", n)) << n;
    // A null buffer of size 0 turns the call into a plain question whether the name is there. A
    // real pointer with size 0 is a different case and fails, as the check with the guard shows.
    EXPECT_TRUE(pair.GetArg(L"/x", 1, nullptr, 0));

    CCmdl longer;
    longer.m_tokens = {L"/name", L"abcdef"};
    wchar_t four[4] = {};
    // Four characters of room hold three of the text and the terminator, so "abcdef" becomes "abc"
    // and the call still succeeds.
    ASSERT_TRUE(longer.GetArg(L"/name", 1, four, 4));
    EXPECT_STREQ(four, L"abc");
    // No room for even the terminator: nothing is written.
    wchar_t guard[2] = {L'g', L'g'};
    // The buffer starts at guard + 1 and has size 0. Code that put the terminator at index size -
    // 1 would write to index -1, which is guard[0], and the next check would see it.
    EXPECT_FALSE(longer.GetArg(L"/name", 1, guard + 1, 0));
    EXPECT_EQ(guard[0], L'g');
}

// An offset counts from the name either way: before it when negative, "" past either end.
TEST(CommandLine, AnArgumentBeforeOrAfterTheName) {
    // The name stands at index 1, so -1 gives index 0, 1 gives index 2 and -2 gives index -1,
    // which reads as "". INT_MIN guards the range check: negating that offset would overflow an
    // int.
    CCmdl cmdl;
    cmdl.m_tokens = {L"a", L"/x", L"5"};
    const struct {
        int offset;
        const wchar_t* token;
    } cases[] = {{-1, L"a"}, {0, L"/x"}, {1, L"5"}, {-2, L""}, {INT_MIN, L""}};
    for (const auto& c : cases) {
        wchar_t buffer[16] = L"junk";
        ASSERT_TRUE(cmdl.GetArg(L"/X", c.offset, buffer, 16)) << c.offset;
        EXPECT_STREQ(buffer, c.token) << c.offset;
    }
    // Offsets outside the list are forgiven, a missing name is not: the answer is false whatever
    // the offset.
    EXPECT_FALSE(cmdl.GetArg(L"/y", -1, nullptr, 0));
}

TEST(CommandLine, DelayValues) {
    struct Case {
        std::vector<CString> tokens;
        std::uint64_t ms;
    };
    // A trailing "s" multiplies by 1000, a 0x prefix means hexadecimal, and text that is no number
    // gives 0, as does a switch with no value behind it. The last case is 5,000,000,000 ms; cut to
    // 32 bits it would come out as 705,032,704, a plausible but wrong delay.
    const Case cases[] = {
        {{L"/delay", L"2s"}, 2000},
        {{L"/delay", L"0x10"}, 16},
        {{L"/delay", L"abc"}, 0},
        {{L"/x", L"/delay"}, 0},
        {{L"/delay", L"250"}, 250},
        // Seconds beyond 32 bits of milliseconds stay within the cap instead of wrapping.
        {{L"/delay", L"5000000s"}, CCmdl::kMaxDelayMs},
    };
    for (const Case& c : cases) {
        CCmdl cmdl;
        cmdl.m_tokens = c.tokens;
        EXPECT_EQ(cmdl.DelayMs(), c.ms) << CStringA(c.tokens.back()).GetString();
    }
}

// The program's path comes first, then the default delay of 3s, then the old tokens in their
// order. An earlier delay is found without regard to case and keeps its value, so repeated
// restarts don't pile up delay switches.
TEST(CommandLine, RestartArgumentsPutADelayBeforeTheOldTokensUnlessOneWasGiven) {
    CCmdl plain;
    plain.m_tokens = {L"/copy", L"2"};
    EXPECT_EQ(plain.RespawnArgs(L"/p/ZentrigoEx"),
              (std::vector<CString>{L"/p/ZentrigoEx", L"/delay", L"3s", L"/copy", L"2"}));
    CCmdl delayed;
    delayed.m_tokens = {L"/DELAY", L"5"};
    EXPECT_EQ(delayed.RespawnArgs(L"/p/ZentrigoEx"),
              (std::vector<CString>{L"/p/ZentrigoEx", L"/DELAY", L"5"}));
}

TEST_F(CallbacksTest, StoredCoreCountsAreKeptWithinOneToAHundred) {
    app_->SetRegistryKey(L"Quelm");
    struct Case {
        int stored, cores;
    };
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{3, 3}, Case{100000, kMaxCores}}) {
        // The old application is destroyed first. With the assignment alone, the new one would be
        // constructed while the old one and its cores still existed.
        app_.reset();
        app_ = std::make_unique<CZentrigoExApp>();
        app_->SetRegistryKey(L"Quelm");
        app_->WriteProfileInt(L"Settings", L"cores", c.stored);
        // A count of -1 makes the application take the number from the stored setting, which is
        // why the value is written just before. 0 and -3 are raised to 1, and 100000 is lowered to
        // kMaxCores.
        app_->CreateCoreRecords(-1);
        ASSERT_EQ(app_->CoreCount(), c.cores) << c.stored;
        // Visits just the first and the last core: with 3 cores the step is 2, giving 0 and 2. The
        // lower bound of 1 matters for a single core, where a step of 0 would never end the loop.
        for (int i = 0; i < c.cores; i += std::max(1, c.cores - 1)) {
            CORE* core = app_->Core(i);
            EXPECT_EQ(core->engine.GetVar(ZT_INFO_CORE_ID, 0, VT_INT, 1).intVal, i);
            // Every core holds the final count.
            EXPECT_EQ(core->engine.GetVar(ZT_INFO_CORE_USE, 0, VT_INT, 1).intVal, c.cores);
            // The engine calls back into its own core's settings and database, and its events
            // reach the listeners of that core only.
            EXPECT_EQ(core->engine.GetReg(), &core->procReg);
            EXPECT_EQ(core->engine.GetDB(), &core->procDb);
            EXPECT_EQ(core->procReg.m_nCore, i);
            EXPECT_EQ(core->procDb.m_nCore, i);
            // The second recorder listens to a different core from the one under test. With a
            // single core it names core 1, which has no record; joining for such an index is
            // allowed and simply brings no events.
            Recorder own(i), other(i == 0 ? 1 : 0);
            // With false as the last argument the event is raised on the calling thread, so the
            // recorders can be read right after the call without WaitForEvents.
            script::RaiseEvent(core->engine, 145, 0, false);
            ASSERT_EQ(own.Events().size(), 1u) << i;
            EXPECT_EQ(own.Events()[0].index, 0);
            EXPECT_TRUE(other.Events().empty()) << i;
        }
    }
}

TEST_F(CallbacksTest, EventsReachTheListenersOfTheirCoreFromTheEnginesThread) {
    MakeCores(2);
    // A core index of -1 subscribes to all cores, so that recorder ends up with one event from
    // each of the two.
    Recorder core0(0), core1(1), every(-1);
    for (int core = 0; core < 2; ++core) {
        // True hands the event to the engine's own thread. The wait that follows is needed before
        // any count is read, and the core's number is passed as the index so that a misrouted
        // event would show.
        script::RaiseEvent(app_->Core(core)->engine, 145, core, true);
        ASSERT_TRUE(script::WaitForEvents(app_->Core(core)->engine));
    }
    ASSERT_EQ(core0.Events().size(), 1u);
    EXPECT_EQ(core0.Events()[0].id, 145);
    EXPECT_EQ(core0.Events()[0].index, 0);
    EXPECT_EQ(core0.Events()[0].thread, script::EngineThreadId(app_->Core(0)->engine));
    EXPECT_NE(core0.Events()[0].thread, GetCurrentThreadId());
    ASSERT_EQ(core1.Events().size(), 1u);
    EXPECT_EQ(core1.Events()[0].index, 1);
    EXPECT_EQ(every.Events().size(), 2u);

    // A listener of the application follows the current core.
    app_->m_pCurrentCore = app_->Core(1);
    // This base class supplies GetCoreIndex itself and answers with the current core. Core 1 is
    // current, so 47 from core 0 is dropped and 48 from core 1 arrives. Both are raised on this
    // thread, so the plain vector needs no lock.
    struct Follower : CNewVarEventZT {
        Follower() { Join(); }
        ~Follower() override { Leave(); }
        void OnVarEvent(int id, int) override { ids.push_back(id); }
        std::vector<int> ids;
    } follower;
    script::RaiseEvent(app_->Core(0)->engine, 47, 0, false);
    script::RaiseEvent(app_->Core(1)->engine, 48, 0, false);
    EXPECT_EQ(follower.ids, std::vector<int>{48});
}

TEST_F(CallbacksTest, AListenerThatLeavesInItsReactionIsNotCalledAgain) {
    // Leaving from within its own reaction must not wait for that reaction to end, or the thread
    // would wait for itself.
    struct SelfRemoving : CNewVarEvent {
        SelfRemoving() { Join(); }
        int GetCoreIndex() override { return -1; }
        void OnVarEvent(int, int) override {
            ++calls;
            Leave();
            joined = std::make_unique<Recorder>(-1); // joining within a walk works too
        }
        int calls = 0;
        std::unique_ptr<Recorder> joined;
    } listener;
    // Joined behind the listener that removes itself: two events here show that the removal
    // doesn't make the walk skip its neighbour.
    Recorder after(-1);
    script::RaiseEvent(app_->Core(0)->engine, 145, 0, false);
    script::RaiseEvent(app_->Core(0)->engine, 145, 1, false);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(after.Events().size(), 2u);
    ASSERT_TRUE(listener.joined);
    // The new recorder joined during the first event and stayed for the second, yet it has one
    // event: a walk doesn't reach a listener that joined while it was under way.
    EXPECT_EQ(listener.joined->Events().size(), 1u);
}

TEST_F(CallbacksTest, ListenersComeAndGoOnTheUiThreadWhileTheEngineRaisesEvents) {
    std::atomic<bool> done{false};
    std::thread engineSide([&] {
        // The bound of 2000 keeps the queue of raised events finite should the other thread be
        // slow to set done.
        for (int raised = 0; !done && raised < 2000; ++raised)
            script::RaiseEvent(app_->Core(0)->engine, 145, 0, true);
    });
    // Each listener goes while events may be walking the list on the engine's thread.
    for (int round = 0; round < 200; ++round) {
        // The recorder is destroyed at the end of each round, so its destructor's Leave meets the
        // engine's thread at changing points of the walk.
        auto listener = std::make_unique<Recorder>(0);
        std::this_thread::yield();
    }
    // The order counts: stop the raising thread, join it, then let the engine work off the events
    // still queued. Only then is the list at rest for the count.
    done = true;
    engineSide.join();
    ASSERT_TRUE(script::WaitForEvents(app_->Core(0)->engine));
    EXPECT_EQ(CNewVarEvent::ListenerCount(), 2); // the application and the core's upload storage
}

// The frame answers a command's phase with a dialog on the UI thread: while it waits, the
// engine's own thread still delivers its events.
TEST_F(CallbacksTest, ADialogInAReactionHoldsUpNoOtherThreadsEvents) {
    std::atomic<bool> delivered{false};
    struct Witness : CNewVarEvent {
        explicit Witness(std::atomic<bool>& seen) : seen(seen) { Join(); }
        ~Witness() override { Leave(); }
        int GetCoreIndex() override { return -1; }
        void OnVarEvent(int id, int) override {
            if (id != 145) return;
            // The flag is set before the loops are woken, because the dialog's condition reads it
            // when it is checked again.
            seen = true;
            zt::user::WakeModalLoops();
        }
        std::atomic<bool>& seen;
    } witness(delivered);

    // Wakes the dialog's loop once the bound has passed, should the event never come.
    std::promise<void> answered;
    std::thread watchdog([done = answered.get_future()] {
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout)
            zt::user::WakeModalLoops();
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    zt::testing::ScriptedResponder responder;
    // The box is answered when the event has been seen or the bound has passed. A failure
    // therefore shows as a false seenWhileAsked and not as a test that hangs.
    responder.AnswerWhen(
        L"MessageBox", [&] { return delivered || std::chrono::steady_clock::now() >= bound; }, IDOK);

    struct Asking : CNewVarEvent {
        explicit Asking(CZtEngineExNS::CZtEngineExLD& engine, std::atomic<bool>& seen)
            : engine(engine), seen(seen) {
            Join();
        }
        ~Asking() override { Leave(); }
        int GetCoreIndex() override { return -1; }
        // Runs on the test's thread, in the middle of the walk for ZT_INFO_MENU. It queues event
        // 145 for the engine's thread and then blocks in the box. If a walk held a lock across its
        // reactions, 145 could not get through until the box had closed.
        void OnVarEvent(int id, int) override {
            if (id != ZT_INFO_MENU) return;
            script::RaiseEvent(engine, 145, 0, true);
            MessageBoxW(nullptr, L"Save?", L"ZentrigoEx", MB_OK);
            // Read as soon as the box returns: an event delivered later would still set delivered,
            // but not this field.
            seenWhileAsked = seen.load();
        }
        CZtEngineExNS::CZtEngineExLD& engine;
        std::atomic<bool>& seen;
        bool seenWhileAsked = false;
    } asking(app_->m_cores.front()->engine, delivered);

    script::RaiseEvent(app_->m_cores.front()->engine, ZT_INFO_MENU, 1 << 16, false);
    // Ends the watchdog's wait early; without it the join would last until its ten seconds were
    // over.
    answered.set_value();
    watchdog.join();
    ASSERT_TRUE(script::WaitForEvents(app_->m_cores.front()->engine));
    EXPECT_TRUE(asking.seenWhileAsked);
    EXPECT_TRUE(delivered);
}

// A listener that leaves while another thread runs its reaction goes only once the reaction ended.
TEST_F(CallbacksTest, LeavingWaitsForAReactionRunningOnAnotherThread) {
    struct Slow : CNewVarEvent {
        Slow() { Join(); }
        ~Slow() override { Leave(); }
        int GetCoreIndex() override { return -1; }
        void OnVarEvent(int id, int) override {
            if (id != 145) return;
            entered.set_value();
            // Only false passes can come from this yield: the leave has begun by now.
            while (!leaving)
                std::this_thread::yield();
            // Keeps the reaction busy for a while after the leave was announced, so a Leave that
            // didn't wait would most likely return with ended still false.
            for (int i = 0; i < 1000; ++i)
                std::this_thread::yield();
            ended = true;
        }
        std::promise<void> entered;
        std::atomic<bool> leaving{false}, ended{false};
    };
    auto slow = std::make_unique<Slow>();
    auto entered = slow->entered.get_future();
    script::RaiseEvent(app_->m_cores.front()->engine, 145, 0, true);
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The flag must be set before Leave is called. Leave blocks until the reaction ends, and the
    // reaction spins until it sees the flag; the other way round both threads would wait forever.
    slow->leaving = true;
    slow->Leave();
    EXPECT_TRUE(slow->ended);
    // The destructor calls Leave a second time, so leaving twice has to be harmless.
    slow.reset();
    ASSERT_TRUE(script::WaitForEvents(app_->m_cores.front()->engine));
}

TEST_F(CallbacksTest, UserIdQuestionFromTheEngineThreadIsAnsweredByTheMainWindow) {
    // A main window that answers as the frame does, after the user confirmed an id.
    struct Answering : CWnd {
        // lParam carries the address of an int that receives the answer. That works because the
        // asking thread is in the same process and waits until the command has been handled.
        BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
            if (LOWORD(wParam) != 32871) return CWnd::OnCommand(wParam, lParam);
            *reinterpret_cast<int*>(lParam) = 1;
            thread = GetCurrentThreadId();
            return TRUE;
        }
        DWORD thread = 0;
    } main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
    app_->m_pMainWnd = &main;
    EXPECT_TRUE(app_->Core(0)->procDb.AskUserId(nullptr, false));
    std::atomic<int> answer{-1};
    std::thread engineSide([&] { answer = app_->Core(0)->procDb.AskUserId(nullptr, true) ? 1 : 0; });
    // The question is answered on the window's thread, which is this one, so its messages must be
    // pumped until the answer is there. Joining at once would leave both threads waiting for each
    // other.
    while (answer == -1)
        zt::testing::PumpUntilIdle();
    engineSide.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(main.thread, GetCurrentThreadId());
    app_->m_pMainWnd = nullptr;
    main.DestroyWindow();
}

TEST_F(CallbacksTest, CoreRegistryPathsAndTheCopySuffix) {
    struct Case {
        int cores;
        std::vector<CString> tokens;
        const wchar_t* path;
        const wchar_t* pathApp;
    };
    // The suffix needs a single core and a value behind the switch. The value is read as a number,
    // so 0x10 becomes copy_16; with two cores the switch is ignored.
    const Case cases[] = {
        {1, {}, L"Quelm\\0", L"Quelm\\ZentrigoEx\\0"},
        {1, {L"/COPY", L"3"}, L"Quelm\\0\\copy_3", L"Quelm\\ZentrigoEx\\0\\copy_3"},
        {1, {L"/copy", L"0x10"}, L"Quelm\\0\\copy_16", L"Quelm\\ZentrigoEx\\0\\copy_16"},
        {1, {L"/x", L"/copy"}, L"Quelm\\0", L"Quelm\\ZentrigoEx\\0"},
        {2, {L"/copy", L"3"}, L"Quelm\\0", L"Quelm\\ZentrigoEx\\0"},
    };
    for (const Case& c : cases) {
        // A path is kept once it has been built with the guard flag set, so each case needs a
        // fresh application, with its tokens in place before the first question.
        app_ = std::make_unique<CZentrigoExApp>();
        MakeCores(c.cores);
        Tokens(c.tokens);
        app_->m_bGuardTaken = true;
        CZtEngineExProcReg& reg = app_->Core(0)->procReg;
        EXPECT_STREQ(reg.GetCoreRegPath(false), c.path);
        EXPECT_STREQ(reg.GetCoreRegPath(true), c.pathApp);
    }
}

TEST_F(CallbacksTest, AskedBeforeTheCommandLineIsKnownThePathIsBuiltAgainLater) {
    CZtEngineExProcReg& reg = app_->Core(0)->procReg;
    // The guard flag is still unset here, so this answer is not kept and the later question sees
    // the new tokens.
    EXPECT_STREQ(reg.GetCoreRegPath(false), L"Quelm\\0");
    Tokens({L"/copy", L"7"});
    app_->m_bGuardTaken = true;
    EXPECT_STREQ(reg.GetCoreRegPath(false), L"Quelm\\0\\copy_7");
    Tokens({});
    EXPECT_STREQ(reg.GetCoreRegPath(false), L"Quelm\\0\\copy_7"); // kept from then on
}

TEST_F(CallbacksTest, SettingsWritesWaitForTheEndOfStartUpExceptThePreviousLogin) {
    app_->SetRegistryKey(L"Quelm");
    CZtEngineExProcReg& reg = app_->Core(0)->procReg;
    EXPECT_FALSE(reg.WriteInt(L"S", L"i", 5));
    EXPECT_FALSE(reg.WriteString(L"S", L"text", L"early"));
    const BYTE bytes[3] = {1, 2, 3};
    EXPECT_FALSE(reg.WriteBinary(L"S", L"bin", bytes, 3));
    EXPECT_TRUE(reg.WriteString(L"S", L"prev_login", L"anna"));
    // The exception to the gate is compared with case: the same name in capitals is refused like
    // any other.
    EXPECT_FALSE(reg.WriteString(L"S", L"PREV_LOGIN", L"anna"));
    EXPECT_EQ(reg.ReadInt(L"S", L"i", -1), -1);
    wchar_t text[16];
    // The early write left nothing behind, so the default is copied; the call returns 1 in this
    // case too.
    EXPECT_EQ(reg.ReadString(L"S", L"text", text, 16, L"default"), 1);
    EXPECT_STREQ(text, L"default");
    reg.ReadString(L"S", L"prev_login", text, 16, L"");
    EXPECT_STREQ(text, L"anna");

    app_->RaiseStarted();
    EXPECT_TRUE(reg.WriteInt(L"S", L"i", 5));
    EXPECT_EQ(reg.ReadInt(L"S", L"i", -1), 5);
    const BYTE ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_TRUE(reg.WriteBinary(L"S", L"bin", ten, 10));
    // Six bytes are declared but four are offered, so the last two act as guards. The return value
    // is the stored length, 10, not the number copied, which lets a caller notice the cut.
    BYTE four[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(reg.ReadBinary(L"S", L"bin", four, 4), 10);
    EXPECT_EQ(four[3], 4);
    EXPECT_EQ(four[4], 0xEE);
    EXPECT_EQ(reg.ReadBinary(L"S", L"none", four, 4), 0);
    // A missing value also clears the buffer: this byte held 1 from the read before.
    EXPECT_EQ(four[0], 0);
    // A long stored text is cut to the buffer.
    EXPECT_TRUE(reg.WriteString(L"S", L"text", L"abcdefgh"));
    wchar_t small[4];
    reg.ReadString(L"S", L"text", small, 4, L"");
    EXPECT_STREQ(small, L"abc");

    // After a fault the gate closes again.
    app_->m_started = 0;
    EXPECT_FALSE(reg.WriteInt(L"S", L"i", 6));
    EXPECT_EQ(reg.ReadInt(L"S", L"i", -1), 5);
}

TEST_F(CallbacksTest, SessionStatusFollowsTheFaceCheck) {
    CORE& core = *app_->Core(0);
    for (const bool valid : {false, true}) {
        ASSERT_TRUE(core.procDb.StartSession(valid ? L"good" : L"bad", L"user"));
        // The answer has to be prepared before StopSession, whose face check uses it up.
        // StopSession returns true for a failed check as well; the outcome shows in the stored
        // status alone.
        script::AnswerNextValidateSessionFace(core.engine, valid);
        EXPECT_TRUE(core.procDb.StopSession(true));
    }
    const auto statuses = script::Statuses(core.engine);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].second, "FAIL");
    EXPECT_EQ(statuses[1].second, "OK");
    EXPECT_NE(statuses[0].first, statuses[1].first);
}

TEST_F(CallbacksTest, TheFaceRectangleNeverReachesTheEnginesFiles) {
    CORE& core = *app_->Core(0);
    ASSERT_TRUE(core.procDb.StartSession(L"s1", L"user"));
    // Drops the calls made by starting the session, so the list below holds just what the three
    // writes caused.
    script::ClearCalls(core.engine);
    const char data[] = "xyz";
    core.procDb.WriteFile(L"IMG_FACE_RECT", data, 3, false);
    EXPECT_TRUE(core.procDb.WriteFile(L"M_XML", data, 3, false));
    EXPECT_TRUE(core.procDb.WriteFile(L"OTHER", data, 3, false));
    // The recorded arguments are one text that begins with the file's name, so cutting at the
    // first comma leaves the name.
    std::vector<std::wstring> written;
    for (const auto& call : script::Calls(core.engine))
        if (call.operation == "db.WriteFile")
            written.push_back(call.arguments.substr(0, call.arguments.find(L',')));
    EXPECT_EQ(written, (std::vector<std::wstring>{L"M_XML", L"OTHER"}));
}

TEST_F(CallbacksTest, TheServersResultCodeReachesTheEngineAsItWasWritten) {
    struct Case {
        const char* reply;
        const char* status;
    };
    // Both strings must outlive the table, which keeps bare pointers into them. Forty characters
    // show that a long code isn't shortened.
    const std::string forty(40, 'z');
    const std::string fortyReply = "RESULT_CODE:" + forty;
    // The name is matched with case; quotes and the blanks around a value fall away, while blanks
    // inside it stay, as in "OK done". One colon at the very end is tolerated, so "204:" gives
    // 204. A value that is rejected gives "".
    const Case cases[] = {
        {"{\"RESULT_CODE\": \"204\", \"x\": \"1\"}", "204"},
        {"{\"x\": \"1\"}", ""},
        {"{\"result_code\": \"204\"}", ""},
        {"RESULT_CODE : 7 , x:1", "7"},
        {"x:1,\r\n\tRESULT_CODE:OK_2,", "OK_2"},
        {"RESULT_CODE:204:", "204"},
        // A value holding a colon is no match; the search goes on.
        {"RESULT_CODE:a:b", ""},
        {"RESULT_CODE:a:b,RESULT_CODE:c", "c"},
        {"", ""},
        {"{\"RESULT_CODE\": \"OK done\"}", "OK done"},
        {"RESULT_CODE:200/OK", "200/OK"},
        {"RESULT_CODE:OK!", "OK!"},
        {"{\"RESULT_CODE\": \"Готово\"}", "Готово"},
        {fortyReply.c_str(), forty.c_str()},
        {"RESULT_CODE: 1; DROP TABLE x", "1; DROP TABLE x"},
        // Control characters would break the stored text (CR, LF and TAB are dropped before).
        {"RESULT_CODE:OK\x01", ""},
        {"RESULT_CODE:\x1b[2JOK", ""},
        {"RESULT_CODE:OK\x7f", ""},
    };
    CORE& core = *app_->Core(0);
    for (const Case& c : cases) {
        core.procDb.OnHttpReply(L"s1", c.reply);
        const auto statuses = script::Statuses(core.engine);
        ASSERT_FALSE(statuses.empty());
        // A reply without a usable code also stores a status, an empty one, so the last entry
        // belongs to the current case each time.
        EXPECT_EQ(statuses.back(), (std::pair<std::wstring, std::string>{L"s1", c.status})) << c.reply;
    }
}

TEST_F(CallbacksTest, ResultPlacementIsKeptForTheCurrentCoreOnly) {
    MakeCores(2);
    CWnd shown;
    ASSERT_TRUE(shown.CreateEx(0, nullptr, L"result", WS_POPUP, 10, 20, 30, 40, nullptr, nullptr));
    HWND window = shown.m_hWnd;
    RECT rect{};
    EXPECT_FALSE(app_->Core(1)->proc.OnResultAlign(5, window, nullptr, 0, 0));
    EXPECT_FALSE(app_->Core(1)->proc.GetResultRect(5, rect));
    EXPECT_TRUE(app_->Core(0)->proc.OnResultAlign(5, window, nullptr, 0, 0));
    ASSERT_TRUE(app_->Core(0)->proc.GetResultRect(5, rect));
    EXPECT_EQ(rect.left, 10);
    // The rectangle holds edges, not sizes: the top of 20 plus the height of 40 gives 60.
    EXPECT_EQ(rect.bottom, 60);
    // A null window discards the rectangle kept for that id, so the next question for it fails.
    EXPECT_FALSE(app_->Core(0)->proc.OnResultAlign(5, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(app_->Core(0)->proc.GetResultRect(5, rect));
    shown.DestroyWindow();
}

TEST(SoundFile, PlayedOnlyWhileFresh) {
    // With 0 as the first argument age plays no part. Otherwise the limit is 500 ms: 499 is due,
    // 500 is not. In the last case unsigned subtraction gives 0x10 - 0xFFFFFF00 = 0x110, or 272
    // ms, across the wrap.
    EXPECT_TRUE(CZtEngineExProc::SoundIsDue(0, 0, 100000));
    EXPECT_TRUE(CZtEngineExProc::SoundIsDue(1, 1000, 1499));
    EXPECT_FALSE(CZtEngineExProc::SoundIsDue(1, 1000, 1500));
    EXPECT_TRUE(CZtEngineExProc::SoundIsDue(1, 0xFFFFFF00u, 0x10u)); // across the wrap of the tick count
}

TEST_F(CallbacksTest, AChangedNumberOfCoresIsStoredAndAsksForARestart) {
    app_->SetRegistryKey(L"Quelm");
    CORE& core = *app_->Core(0);
    // Before the document exists nothing happens.
    core.engine.PutVar(ZT_INFO_CORE_USE, 0, COleVariant(2, VT_INT), 1);
    EXPECT_EQ(app_->m_nNeedRestart, 0);
    auto* doc = new CZentrigoExDoc;
    // Writing the number already in use is no change and asks for no restart; the 3 written next
    // differs from the single core and does.
    core.engine.PutVar(ZT_INFO_CORE_USE, 0, COleVariant(1, VT_INT), 1);
    EXPECT_EQ(app_->m_nNeedRestart, 0);
    core.engine.PutVar(ZT_INFO_CORE_USE, 0, COleVariant(3, VT_INT), 1);
    EXPECT_EQ(app_->m_nNeedRestart, 1);
    EXPECT_EQ(app_->GetProfileInt(L"Settings", L"cores", 0), 3u);
    delete doc;
}

TEST_F(CallbacksTest, TheEngineShowsAndEndsTheSplashFromItsThreadWhileTheUiThreadDoes) {
    app_->StopSplash(); // the construction's, in the usual temporary folder
    const fs::path temp = folder_.path() / "temp";
    fs::create_directories(temp);
    const char* before = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards that pointer serves only to tell whether the variable was set at all.
    const std::string kept = before != nullptr ? before : "";
    setenv("TMPDIR", temp.c_str(), 1);
    std::atomic<int> launches{0};
    // Takes the place of the real launch, so no process is started. The counter is atomic because
    // either thread may bring up a splash.
    zt::win::SetShellLauncher([&launches](const zt::win::ShellLaunch&) {
        ++launches;
        return DWORD{0};
    });
    CZtEngineExProc& proc = app_->Core(0)->proc;
    std::thread engine([&proc] {
        for (int i = 0; i < 200; ++i)
            proc.SetSplashClosed(i % 2 != 0);
    });
    for (int i = 0; i < 200; ++i)
        if (i % 2 != 0)
            app_->StopSplash();
        else
            app_->StartSplash();
    engine.join();
    app_->StopSplash();
    // The launcher refers to the local counter, so it must be removed before the test returns.
    zt::win::SetShellLauncher(nullptr);
    if (before != nullptr)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");

    // How many launches happen depends on how the two threads interleave, so just a lower bound
    // can be checked.
    EXPECT_GE(launches.load(), 1);
    EXPECT_TRUE(app_->SplashFile().IsEmpty());
    // Every splash shown was ended with its file.
    EXPECT_TRUE(fs::is_empty(temp));
}

} // namespace
} // namespace engine_callbacks_test
