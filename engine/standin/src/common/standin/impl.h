// The inside of one core's facade. Shared with the stand-in's scripting library for tests;
// no part of the engine's contract.
#pragma once

#include "ZtEngineEx.h"
#include "standin/api.h"
#include "standin/camera_feed.h"
#include "standin/database.h"
#include "standin/engine_state.h"
#include "standin/events.h"
#include "standin/language.h"
#include "standin/menu.h"
#include "standin/engine_windows.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zt::standin {

// Answers a test has asked for; each is used once.
struct ScriptedAnswers {
    std::mutex lock; // guards the answers
    std::optional<bool> start;
    std::optional<int> openDocument;
    std::optional<bool> validateFace;
    std::optional<int> reload;

    template <typename T> std::optional<T> Take(std::optional<T>& answer) {
        std::lock_guard hold(lock);
        auto taken = answer;
        answer.reset();
        return taken;
    }
};

class ZT_STANDIN_API Measure final : public CZtEngineExNS::CZtEngineExMeasureInterface {
public:
    explicit Measure(CZtEngineExNS::CZtEngineExLD::Impl& core) : core_(core) {}
    bool Start() override;
    bool Stop() override;
    bool IsStarted() override { return started_; }

private:
    CZtEngineExNS::CZtEngineExLD::Impl& core_;
    std::atomic<bool> started_{false};
};

// Renders frames on a thread of the engine and raises their events there: at a steady pace, or
// each frame of a camera as it comes.
class ZT_STANDIN_API LiveMode {
public:
    explicit LiveMode(CZtEngineExNS::CZtEngineExLD::Impl& core) : core_(core) {}
    ~LiveMode() { Stop(); }
    // With a camera (which must outlive the live mode), its frames; else the drawn scene every
    // periodMs.
    void Start(unsigned periodMs, CameraFeed* camera = nullptr);
    // Ends the thread; camera frames already queued are analysed first.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // Camera frames analysed since Start, and those passed over while paused.
    std::uint64_t Analysed() const { return analysed_; }
    std::uint64_t Paused() const { return paused_; }

private:
    CZtEngineExNS::CZtEngineExLD::Impl& core_;
    CameraFeed* camera_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> analysed_{0};
    std::atomic<std::uint64_t> paused_{0};
    std::thread thread_;
};

// Whether Start begins the live mode when no test asked otherwise: on for real runs.
ZT_STANDIN_API void SetLiveByDefault(bool live);
ZT_STANDIN_API bool LiveByDefault();

} // namespace zt::standin

struct ZT_STANDIN_API CZtEngineExNS::CZtEngineExLD::Impl {
    explicit Impl(CZtEngineExLD& owner);
    ~Impl();

    CZtEngineExLD& owner;
    CZtEngineLD engine;
    CZtEngineLD::State& state;

    std::atomic<CZtEngineExBaseInterface*> base{nullptr};
    std::atomic<CZtEngineExDatabaseInterface*> db{nullptr};
    std::atomic<CZtEngineExRegInterface*> reg{nullptr};
    // The engine's own bodies, handed out until the program connects its objects.
    CZtEngineExDatabaseInterface ownDb;
    CZtEngineExRegInterface ownReg;

    zt::standin::CallLog log;
    zt::standin::ScriptedAnswers answers;
    zt::standin::TagTable tags;
    zt::standin::MenuModel menu;
    zt::standin::LanguageTable language;
    zt::standin::Database database;
    zt::standin::Measure measure{*this};
    zt::standin::EventThread events;
    zt::standin::EngineWindows windows;
    zt::standin::CameraFeed camera; // outlives the live mode that takes its frames
    zt::standin::LiveMode live{*this};

    std::mutex documentLock; // guards document and lastDocument
    std::wstring document;
    std::wstring lastDocument;

    std::mutex folderLock; // guards runFolder
    std::filesystem::path runFolder;
    std::optional<bool> liveRequest; // a test's choice for the next Start
    std::mutex passwordLock;         // guards password and typedPassword
    std::wstring password;           // the start password, kept in memory only
    std::wstring typedPassword;      // the last one typed
    std::atomic<bool> started{false};
    std::mutex hookLock;                     // guards varReadHook
    std::function<void(int id)> varReadHook; // a test's, run at the start of every GetVar
    std::atomic<bool> hasVarReadHook{false}; // spares every other GetVar the lock
    std::mutex breachLock;                   // guards breaches
    std::vector<std::string> breaches;       // calls that broke the contract, in order

    CZtEngineExDatabaseInterface* Db() {
        auto* connected = db.load();
        return connected != nullptr ? connected : &ownDb;
    }
    CZtEngineExRegInterface* Reg() {
        auto* connected = reg.load();
        return connected != nullptr ? connected : &ownReg;
    }
    int CoreId() const { return state.variables.GetInt(ZT_INFO_CORE_ID); }
    // The folder for this core's own files.
    std::filesystem::path Folder();

    // A variable event on the calling thread, or queued for the engine's thread.
    void Raise(int id, int index);
    void Post(int id, int index);
    // Renders one frame (from a camera frame when given) and raises its events on the calling
    // thread.
    void StepFrame(const zt::standin::SourceImage* source = nullptr);
    // Tells the program where the result window is on the screen (none: it is hidden or gone),
    // under the result window's id.
    void AlignResult(HWND window);
    static constexpr int kResultId = 1;
    void Log(const char* operation, std::wstring arguments = {}) { log.Add(operation, std::move(arguments)); }
    // A call that broke the contract fails: told on the error output and kept for the tests.
    void Breach(std::string what);
};

struct ZT_STANDIN_API CZtEngineExNS::CZtEngineExLDAccess {
    static CZtEngineExLD::Impl& Of(CZtEngineExLD& engine) { return *engine.m_impl; }
    // A callback object that outlives its engine no longer reaches it.
    template <typename Callback> static void Disconnect(Callback* callback) {
        if (callback != nullptr) callback->m_pEngine = nullptr;
    }
};
