/*
 * Gives tests a way behind the engine's public interface, to prepare its answers and to look at
 * its inner state. The functions go through Core to the engine's inner object, except
 * SetHistogram, which goes to the object behind GetEngine(). Answers for a coming call are stored
 * under their lock beforehand, so they must be set before the call they are meant for. Events and
 * frames run either on the caller's thread, finished on return, or on the engine's thread, where
 * the test has to wait for them. Lists are returned as copies.
 */
#include "standin/script.h"

#include "standin/engine_state.h"
#include "standin/impl.h"

#include <algorithm>

namespace zt::standin::script {
namespace {

CZtEngineExLD::Impl& Core(CZtEngineExLD& engine) {
    return CZtEngineExNS::CZtEngineExLDAccess::Of(engine);
}

// Tests get a quiet engine that records what it is asked: no live mode unless they ask.
const bool quiet = [] {
    // Runs once, when the constant is initialised, so no test has to ask for it.
    SetLiveByDefault(false);
    CallLog::Record(true);
    return true;
}();

} // namespace

std::vector<Call> Calls(CZtEngineExLD& engine) {
    std::vector<Call> calls;
    for (auto& record : Core(engine).log.Records())
        calls.push_back({record.operation, record.arguments, record.thread});
    return calls;
}

void ClearCalls(CZtEngineExLD& engine) {
    Core(engine).log.Clear();
}

void SetRunFolder(CZtEngineExLD& engine, const std::filesystem::path& folder) {
    auto& core = Core(engine);
    std::lock_guard hold(core.folderLock);
    core.runFolder = folder;
}

void SetVarReadHook(CZtEngineExLD& engine, std::function<void(int id)> hook) {
    auto& core = Core(engine);
    std::lock_guard hold(core.hookLock);
    // An empty function removes the hook. The flag is taken from the stored hook because the
    // parameter has been moved from by then.
    core.varReadHook = std::move(hook);
    core.hasVarReadHook = static_cast<bool>(core.varReadHook);
}

void SetValue(CZtEngineExLD& engine, int id, int index, int mode, const COleVariant& value) {
    // Writes to the variable store directly, without going through PutVar.
    Core(engine).state.variables.Put(id, index, mode, value);
}

void SetMenuState(CZtEngineExLD& engine, int command, int state, int flags, const wchar_t* caption) {
    // A null caption becomes an empty one.
    Core(engine).menu.Set(command, MenuEntry{state, flags, caption != nullptr ? caption : L""});
}

void AnswerNextStart(CZtEngineExLD& engine, bool succeed) {
    auto& answers = Core(engine).answers;
    std::lock_guard hold(answers.lock);
    // Holds for one start only; the lock is needed because the engine may read the answer on
    // another thread.
    answers.start = succeed;
}

void AnswerNextOpenDocument(CZtEngineExLD& engine, int result) {
    auto& answers = Core(engine).answers;
    std::lock_guard hold(answers.lock);
    answers.openDocument = result;
}

void AnswerNextValidateSessionFace(CZtEngineExLD& engine, bool valid) {
    auto& answers = Core(engine).answers;
    std::lock_guard hold(answers.lock);
    answers.validateFace = valid;
}

void AnswerNextReload(CZtEngineExLD& engine, int result) {
    auto& answers = Core(engine).answers;
    std::lock_guard hold(answers.lock);
    answers.reload = result;
}

// A posted event returns before it is handled, so a test calls WaitForEvents before looking at the
// effect. A raised one has run its callbacks on this thread by the time the call returns.
void RaiseEvent(CZtEngineExLD& engine, int id, int index, bool onEngineThread) {
    if (onEngineThread)
        Core(engine).Post(id, index);
    else
        Core(engine).Raise(id, index);
}

bool WaitForEvents(CZtEngineExLD& engine, unsigned timeoutMs) {
    return Core(engine).events.WaitIdle(timeoutMs);
}

DWORD EngineThreadId(CZtEngineExLD& engine) {
    return Core(engine).events.ThreadId();
}

void StepFrames(CZtEngineExLD& engine, int count, bool onEngineThread) {
    auto& core = Core(engine);
    // Frames are posted one by one, so other work on the engine's thread can run between them.
    for (int i = 0; i < count; ++i) {
        if (onEngineThread)
            core.events.Post([&core] { core.StepFrame(); });
        else
            core.StepFrame();
    }
    // Waits up to ten seconds, so that a caller normally finds the frames done on return, as it
    // does without the engine thread.
    if (onEngineThread) core.events.WaitIdle(10'000);
}

void SetHistogram(CZtEngineExLD& engine, int id, const std::vector<int>& counts, float range) {
    auto& state = CZtEngineLDAccess::Of(*engine.GetEngine());
    std::lock_guard hold(state.scriptedLock);
    // An empty list takes the scripted histogram away, and the analysed one shows again.
    if (counts.empty()) {
        state.scripted.erase(id);
        return;
    }
    auto& scripted = state.scripted[id];
    // Cleared first, as the entry may still hold a longer earlier script: {4, 5, 6} sets three
    // counts and leaves the rest 0. Counts beyond the array's size are cut off.
    scripted.counts.fill(0);
    std::copy_n(counts.begin(), std::min(counts.size(), scripted.counts.size()), scripted.counts.begin());
    scripted.range = range;
}

void SetLive(CZtEngineExLD& engine, bool live) {
    // Only notes the wish. IsLive asks what is actually running, so the two can differ.
    Core(engine).liveRequest = live;
}

bool IsLive(CZtEngineExLD& engine) {
    return Core(engine).live.Running();
}

int WaitingResultWriters(CZtEngineExLD& engine) {
    // Tests poll this to learn that another thread is really blocked before they go on.
    return Core(engine).state.results.WaitingWriters();
}

int WaitingResultReaders(CZtEngineExLD& engine) {
    return Core(engine).state.results.WaitingReaders();
}

std::vector<GraphItemState> GraphItems(CZtEngineExLD& engine) {
    std::vector<GraphItemState> items;
    // Name, tag and history are left out of the copy.
    for (const GraphItem& item : Core(engine).windows.graph.Items())
        items.push_back({item.id, item.min, item.max, item.automatic, item.enabled});
    return items;
}

std::vector<std::pair<int, int>> HistItems(CZtEngineExLD& engine) {
    return Core(engine).windows.hist.Items();
}

size_t RetiredResultBuffers(CZtEngineExLD& engine) {
    return Core(engine).state.results.Retired();
}

size_t KeptTexts(CZtEngineExLD& engine, int id) {
    return Core(engine).state.variables.KeptTexts(id);
}

std::vector<std::string> ContractBreaches(CZtEngineExLD& engine) {
    auto& core = Core(engine);
    std::lock_guard hold(core.breachLock);
    return core.breaches;
}

std::vector<std::pair<std::wstring, std::string>> Statuses(CZtEngineExLD& engine) {
    return Core(engine).database.Statuses();
}

} // namespace zt::standin::script
