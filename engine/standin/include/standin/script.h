// Driving the stand-in engine from a test. Linked only into tests: while it is linked, the
// engine logs every call, and Start does not begin the live mode unless a test asks for it, so
// events come only when a test raises them.
#pragma once

#include "ZtEngineEx.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zt::standin::script {

using CZtEngineExNS::CZtEngineExLD;

struct Call {
    std::string operation;  // "GetVar", "OnMenu", "db.StartSession", ...
    std::wstring arguments; // comma-separated
    DWORD thread;
};

// Every call the system made into this core's engine, in order.
std::vector<Call> Calls(CZtEngineExLD& engine);
void ClearCalls(CZtEngineExLD& engine);

// The folder below which this core keeps its own files (each core in a subfolder named by its
// core id).
void SetRunFolder(CZtEngineExLD& engine, const std::filesystem::path& folder);

// From now on hook(id) runs at the start of every GetVar, on the caller's thread (an engine that
// takes its own lock to read a value, for one); an empty hook ends that.
void SetVarReadHook(CZtEngineExLD& engine, std::function<void(int id)> hook);

// Puts a value without raising an event.
void SetValue(CZtEngineExLD& engine, int id, int index, int mode, const COleVariant& value);
// Sets a command's menu state: state, flags and caption (a language key or the text itself).
void SetMenuState(CZtEngineExLD& engine, int command, int state, int flags, const wchar_t* caption);

// The answer to the next call of each operation.
void AnswerNextStart(CZtEngineExLD& engine, bool succeed);
void AnswerNextOpenDocument(CZtEngineExLD& engine, int result);
void AnswerNextValidateSessionFace(CZtEngineExLD& engine, bool valid);
void AnswerNextReload(CZtEngineExLD& engine, int result);

// Raises a variable event at the connected base callback, on the calling thread or on the
// engine's own thread.
void RaiseEvent(CZtEngineExLD& engine, int id, int index, bool onEngineThread);
// Waits until the engine's thread has delivered everything raised on it; false after
// `timeoutMs` of real time.
bool WaitForEvents(CZtEngineExLD& engine, unsigned timeoutMs = 10'000);
// The id of the engine's own thread once it has delivered an event, else 0.
DWORD EngineThreadId(CZtEngineExLD& engine);

// Renders `count` frames now, raising their events on the calling thread or on the engine's
// thread (then waiting until they are delivered).
void StepFrames(CZtEngineExLD& engine, int count, bool onEngineThread = false);
// From now on GetStatHist(id) answers these 256 counts and this range instead of the analysed
// histogram; fewer counts leave the rest 0, none at all goes back to the analysed one.
void SetHistogram(CZtEngineExLD& engine, int id, const std::vector<int>& counts, float range);
// Whether the next Start begins the live mode.
void SetLive(CZtEngineExLD& engine, bool live);
bool IsLive(CZtEngineExLD& engine);
// Frame writers held back by an open LockResult.
int WaitingResultWriters(CZtEngineExLD& engine);
// Result readers waiting in LockResult.
int WaitingResultReaders(CZtEngineExLD& engine);
// The graph window's items in their order, with their settings.
struct GraphItemState {
    int id;
    float min, max;
    bool automatic, enabled;
};
std::vector<GraphItemState> GraphItems(CZtEngineExLD& engine);
// The histogram window's items in their order: (group variable, variable).
std::vector<std::pair<int, int>> HistItems(CZtEngineExLD& engine);
// Result buffers replaced by a change of size and not yet freed.
size_t RetiredResultBuffers(CZtEngineExLD& engine);
// The texts of a variable that GetStr keeps.
size_t KeptTexts(CZtEngineExLD& engine, int id);

// The calls that broke the engine's contract (a buffer the contract asks for not given), in
// order; each failed.
std::vector<std::string> ContractBreaches(CZtEngineExLD& engine);

// The statuses set for sessions, in order.
std::vector<std::pair<std::wstring, std::string>> Statuses(CZtEngineExLD& engine);

} // namespace zt::standin::script
