/*
 * Implements the engine's public interface on top of Impl, which holds the engine state, windows,
 * live mode, events and stored settings. Start creates the windows, loads the kept variables,
 * steps one frame and may begin live mode; Stop ends the frame sources before it saves and
 * destroys the windows. StepFrame is the unit of progress: it advances the state, feeds the graph
 * and captures, marks the windows for repainting and reports changed variables. Reports reach the
 * program through the callback in base, either directly by Raise or from the event thread by Post.
 */
#include "standin/impl.h"
#include <afxdlgs.h>
#include "afx/cstring.h"
#include "standin/names.h"
#include "standin/settings.h"
#include "user/winuser.h"
#include "win/run_statistics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>

using namespace CZtEngineExNS;
using namespace zt::standin;
namespace fs = std::filesystem;

namespace {

// Maps null to an empty string, since a std::wstring must not be built from a null pointer.
std::wstring Text(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

std::wstring Args(std::initializer_list<std::wstring> parts) {
    std::wstring out;
    for (const auto& part : parts) {
        if (!out.empty()) out += L',';
        out += part;
    }
    return out;
}

// The first variable that is set and not empty decides; the temporary folder is the last resort.
fs::path DefaultFolder() {
    if (const char* dir = std::getenv("ZT_ENGINE_DIR"); dir != nullptr && *dir != 0) return dir;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != 0)
        return fs::path(data) / "zentrigo" / "engine";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return fs::path(home) / ".local" / "share" / "zentrigo" / "engine";
    return fs::temp_directory_path() / "zentrigo-engine";
}

// A missing file yields an empty string, which OpenDocument treats as nothing to reopen.
std::wstring ReadLastDocument(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return CString(CStringA(line.c_str())).GetString();
}

} // namespace

// ---- the inside ----

CZtEngineExLD::Impl::Impl(CZtEngineExLD& facade)
    : owner(facade), state(CZtEngineLDAccess::Of(engine)), database([this] { return Folder(); }),
      windows(engine) {
    windows.graph.SetSettings([this] { return Reg(); });
    windows.SetResultPlaced([this](HWND window) {
        // Placement messages also arrive while Start is still creating the windows. They are held
        // back until started is set, and Start then reports the window itself.
        if (started) AlignResult(window);
    });
}

CZtEngineExLD::Impl::~Impl() {
    // The order matters: frames stop first, then the event thread runs what is queued while the
    // callback is still connected, and the windows and interfaces go last.
    live.Stop();
    events.Shutdown();
    windows.Destroy();
    // Exchanging first means that a later Raise loads null and skips the call.
    CZtEngineExLDAccess::Disconnect(base.exchange(nullptr));
    CZtEngineExLDAccess::Disconnect(db.exchange(nullptr));
    CZtEngineExLDAccess::Disconnect(reg.exchange(nullptr));
    CZtEngineExLDAccess::Disconnect(&ownDb);
    CZtEngineExLDAccess::Disconnect(&ownReg);
}

void CZtEngineExLD::Impl::Breach(std::string what) {
    std::fprintf(stderr, "stand-in engine: %s\n", what.c_str());
    std::lock_guard hold(breachLock);
    breaches.push_back(std::move(what));
}

// Each core id gets its own subfolder, so cores with different ids do not overwrite each other's
// files.
fs::path CZtEngineExLD::Impl::Folder() {
    std::lock_guard hold(folderLock);
    fs::path base = runFolder.empty() ? DefaultFolder() : runFolder;
    return base / std::to_string(CoreId());
}

void CZtEngineExLD::Impl::AlignResult(HWND window) {
    // Loaded once, so the pointer tested is the pointer called. A null window tells the program
    // that there is no result to align.
    if (auto* callback = base.load()) callback->OnResultAlign(kResultId, window, nullptr, 0, 0);
}

// Runs the program's callback on the calling thread, before returning. Callers should hold no lock
// that the callback may need.
void CZtEngineExLD::Impl::Raise(int id, int index) {
    if (auto* callback = base.load()) callback->OnVarChanged(id, index);
}

void CZtEngineExLD::Impl::Post(int id, int index) {
    // Capturing this is valid because the destructor shuts the event thread down before any member
    // is destroyed.
    events.Post([this, id, index] { Raise(id, index); });
}

void CZtEngineExLD::Impl::StepFrame(const SourceImage* source) {
    const auto changed = AdvanceFrame(state, source);
    // Sampled after the state has advanced, so the graph records this frame's values.
    windows.graph.Sample(engine);
    // At 25 frames a second this takes a capture every two seconds.
    if (state.frame % 50 == 0) {
        windows.capture.Take(engine);
        const int captures = state.variables.GetInt(ZT_VAR_NEW_CAPTURE) + 1;
        // The variable counts captures, so its value differs each time and the program can tell a
        // new capture from the last.
        state.variables.Put(ZT_VAR_NEW_CAPTURE, 0, 1, COleVariant(captures, VT_INT));
        Raise(ZT_VAR_NEW_CAPTURE, 0);
    }
    windows.InvalidateAll();
    for (int id : changed)
        Raise(id, 0);
    // A running measurement takes ten seconds of frames and then finishes by itself.
    if (measure.IsStarted()) {
        // Each frame adds 1/250, so after about 250 frames the sum reaches 1. That value is not
        // stored here; the measurement is stopped instead.
        const float progress = state.variables.GetFloat(ZT_INFO_M_PROGRESS) + 1.0f / 250;
        if (progress >= 1.0f) {
            measure.Stop();
        } else if (state.variables.Put(ZT_INFO_M_PROGRESS, 0, 1, COleVariant(progress))) {
            Raise(ZT_INFO_M_PROGRESS, 0);
        }
    }
}

// ---- the facade ----

CZtEngineExLD::CZtEngineExLD() : m_impl(std::make_unique<Impl>(*this)) {
    m_impl->ownDb.Connect(this);
    m_impl->ownReg.Connect(this);
}
// Defined here because unique_ptr needs the complete Impl type to delete it.
CZtEngineExLD::~CZtEngineExLD() = default;

HWND CZtEngineExLD::Start(HWND frame) {
    auto& core = *m_impl;
    core.Log("Start");
    // A repeated Start changes nothing and returns the existing result window.
    if (core.started) return core.windows.Window(EngineWindows::kResult);
    // A prepared answer of false makes Start fail before anything is created; true, or no answer,
    // continues normally.
    if (auto answer = core.answers.Take(core.answers.start); answer && !*answer) return nullptr;
    if (frame == nullptr || !IsWindow(frame) || !core.windows.Create(frame)) return nullptr;
    // Loaded before the first frame, so that frame already works with the kept values.
    LoadKeptVariables(core);
    {
        std::lock_guard hold(core.documentLock);
        core.lastDocument = ReadLastDocument(core.Folder() / "last_document.txt");
    }
    // Set before the first frame because StepFrame calls into the program; a nested Start then
    // returns the window instead of creating a second set.
    core.started = true;
    core.StepFrame();
    HWND result = core.windows.Window(EngineWindows::kResult);
    core.AlignResult(result);

    bool live = LiveByDefault();
    // The environment overrides the default, and liveRequest overrides both. Only the first
    // character counts: "0" turns live mode off, and "1" or "yes" turns it on.
    if (const char* env = std::getenv("ZT_ENGINE_LIVE"); env != nullptr && *env != 0) live = *env != '0';
    if (core.liveRequest) live = *core.liveRequest;
    if (live) {
        // With a camera asked for, each core takes the video device of its number.
        const auto camera = ParseCameraRequest(std::getenv("ZT_ENGINE_CAMERA"));
        // If the camera cannot be opened, live mode still starts, without it.
        if (camera && core.camera.Open(frame, core.CoreId(), *camera))
            core.live.Start(40, &core.camera);
        else
            core.live.Start(40);
    }
    return result;
}

void CZtEngineExLD::Stop() {
    auto& core = *m_impl;
    core.Log("Stop");
    if (!core.started) return;
    // Read before Close, because the statistics below are written only for a run that had a
    // camera.
    const bool camera = core.camera.IsOpen();
    core.camera.Close(); // no frame comes after this; the live mode takes what waits
    core.live.Stop();
    if (camera && zt::win::RunStatisticsWanted()) {
        std::string name;
        // Spaces and characters outside printable ASCII become underscores, so the name stays one
        // word in the space-separated line: "USB Cam" becomes "USB_Cam".
        for (wchar_t c : core.camera.DeviceName())
            name += c > 32 && c < 127 ? static_cast<char>(c) : '_';
        zt::win::AppendRunStatistic(
            "core " + std::to_string(core.CoreId()) + " " + name + " " + core.camera.FrameSize() +
            " received " + std::to_string(core.camera.Received()) + " analysed " +
            std::to_string(core.live.Analysed()) + " paused " + std::to_string(core.live.Paused()) +
            " dropped " + std::to_string(core.camera.Dropped()));
    }
    if (core.measure.IsStarted()) core.measure.Stop();
    // Gives posted events up to five seconds to reach the program. The result is ignored, so a
    // callback that hangs delays Stop but does not prevent the saving below.
    core.events.WaitIdle(5000);
    SaveKeptVariables(core);
    core.windows.graph.SaveItems();
    core.windows.Destroy();
    core.AlignResult(nullptr); // the program keeps no rectangle of a window that is gone
    core.started = false;
}

int CZtEngineExLD::PreTranslateMessage(MSG*) {
    return 0; // the engine's windows take their keys through their own procedures
}

COleVariant CZtEngineExLD::GetVar(int id, int index, VARTYPE vt, int mode) {
    auto& core = *m_impl;
    core.Log("GetVar",
             Args({std::to_wstring(id), std::to_wstring(index), std::to_wstring(vt), std::to_wstring(mode)}));
    // The atomic flag spares reads without a hook the lock. The hook is copied under the lock and
    // called outside it, so it may read variables itself without deadlocking.
    if (core.hasVarReadHook.load()) {
        std::function<void(int)> hook;
        {
            std::lock_guard hold(core.hookLock);
            hook = core.varReadHook;
        }
        if (hook) hook(id);
    }
    // Tag2Id returns 0 for an unknown tag, so such a read gives an empty value.
    if (id == 0) return {};
    if (id == ZT_INFO_USER_DB) {
        auto item = core.database.Item(index);
        if (!item) return {};
        COleVariant value(item->c_str());
        // VT_EMPTY asks for no conversion and returns the text as it is; a failed conversion gives
        // an empty value.
        if (vt != VT_BSTR && vt != VT_EMPTY && FAILED(value.ChangeType(vt))) return {};
        return value;
    }
    return core.state.variables.Get(id, index, mode, vt);
}

// Returns true even when nothing changed. False means id 0 or a password value that cannot be
// converted to text.
bool CZtEngineExLD::PutVar(int id, int index, const COleVariant& value, int mode) {
    auto& core = *m_impl;
    core.Log("PutVar", Args({std::to_wstring(id), std::to_wstring(index), std::to_wstring(value.vt),
                             std::to_wstring(mode)}));
    if (id == 0) return false;
    std::vector<int> changed;
    if (id == ZT_INFO_START_PWD || id == ZT_INFO_START_PWD1) {
        // Passwords are checked and kept here, never stored as readable variables.
        COleVariant text;
        if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.bstrVal == nullptr) return false;
        // The length comes from the BSTR itself, so embedded zero characters are kept.
        const std::wstring typed(text.bstrVal, SysStringLen(text.bstrVal));
        std::lock_guard hold(core.passwordLock);
        if (id == ZT_INFO_START_PWD) {
            core.typedPassword = typed;
            const int ok = typed == core.password ? 1 : 0;
            if (core.state.variables.Put(ZT_INFO_START_PWD_OK, 0, 1, COleVariant(ok, VT_INT)))
                changed.push_back(ZT_INFO_START_PWD_OK);
        } else if (core.typedPassword == core.password) {
            // A new password is accepted only after the current one was typed. With "a" in force,
            // START_PWD "a" and then START_PWD1 "b" makes it "b"; another START_PWD1 has no effect
            // until "b" has been typed.
            core.password = typed;
        }
    } else if (core.state.variables.Put(id, index, mode, value)) {
        changed.push_back(id);
    }
    // Raised after the password lock is released, so a callback may call PutVar again.
    for (int changedId : changed)
        core.Raise(changedId, index);
    return true;
}

int CZtEngineExLD::Tag2Id(const wchar_t* tag) {
    m_impl->Log("Tag2Id", Text(tag));
    return m_impl->tags.Tag2Id(tag);
}

int CZtEngineExLD::AddId(int id, const wchar_t* tag) {
    m_impl->Log("AddId", Args({std::to_wstring(id), Text(tag)}));
    return m_impl->tags.AddId(id, tag);
}

bool CZtEngineExLD::UpdateColor(int id, int index, int, DWORD* colour) {
    auto& core = *m_impl;
    if (colour == nullptr) return false;
    auto traffic = [](float value, float green, float yellow) {
        return value >= green ? RGB(0, 224, 0) : value >= yellow ? RGB(224, 224, 0) : RGB(224, 0, 0);
    };
    // A high level is bad: with a threshold of 100, red starts at 100 and yellow at 50. The test
    // value below runs the other way, with green from 80 and yellow from 50.
    if (id == ZT_VAR_LEVEL && index == 0) {
        const float level = core.state.variables.GetFloat(ZT_VAR_LEVEL);
        const float threshold = core.state.variables.GetFloat(ZT_VAR_LEVEL_THRESHOLD);
        *colour = level >= threshold       ? RGB(224, 0, 0)
                  : level >= threshold / 2 ? RGB(224, 224, 0)
                                           : RGB(0, 224, 0);
        return true;
    }
    if (id == ZT_INFO_CHQ_TEST_VALUE && index == 0) {
        *colour = traffic(core.state.variables.GetFloat(ZT_INFO_CHQ_TEST_VALUE), 80, 50);
        return true;
    }
    // False leaves the caller's colour untouched.
    return false;
}

namespace {

// What the engine does for a command between its two events; false when it has no such command.
bool RunCommand(CZtEngineExLD::Impl& core, int command) {
    if (command == ZT_CMD_DOC_CLOSE) {
        std::lock_guard hold(core.documentLock);
        core.document.clear();
        return true;
    }
    if (command >= ZT_CMD_LANGUAGE_FIRST && command <= ZT_CMD_LANGUAGE_LAST)
        return core.language.Select(command - ZT_CMD_LANGUAGE_FIRST);
    // Accepted without any effect here; the program learns of the choice from the menu events
    // around the command.
    if (command >= ZT_CMD_CORES_FIRST && command <= ZT_CMD_CORES_LAST) return true;
    auto entry = core.menu.Find(command);
    // Commands missing from the menu or not enabled are refused, so a caller cannot run what the
    // menu shows as unavailable.
    if (!entry || entry->state <= 0) return false;
    if ((command >= ZT_CMD_DEFAULTS_FIRST && command <= ZT_CMD_DEFAULTS_LAST)) {
        core.state.variables.ResetEngineDefaults();
    } else if (command >= kViewModeFirst && command <= kViewModeLast) {
        core.menu.Toggle(command);
    }
    return true;
}

} // namespace

namespace {

constexpr int kOpenCommand = 44036;

// ID_FILE_OPEN: the user picks the document in the platform's open dialog.
bool OpenThroughDialog(CZtEngineExLD& engine, CZtEngineExLD::Impl& core) {
    auto entry = core.menu.Find(kOpenCommand);
    if (!entry || entry->state <= 0) return false;
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       L"All files (*.*)|*.*||");
    // DoModal blocks until the user is done, so the second menu event waits for the dialog.
    // Cancelling counts as not run.
    if (dialog.DoModal() != IDOK) return false;
    return engine.OpenDocument(dialog.GetPathName()) != 0;
}

} // namespace

// Raises one event before and one after the command, even when it is refused or fails, so the
// program can rely on the pair.
bool CZtEngineExLD::OnMenu(int command) {
    auto& core = *m_impl;
    core.Log("OnMenu", std::to_wstring(command));
    core.Raise(ZT_INFO_MENU, ZtMenuEventIndex(command, 0));
    const bool ran = command == kOpenCommand ? OpenThroughDialog(*this, core) : RunCommand(core, command);
    core.Raise(ZT_INFO_MENU, ZtMenuEventIndex(command, 1));
    return ran;
}

bool CZtEngineExLD::GetMenuState(int command, int& state, int& flags, wchar_t* text) {
    auto& core = *m_impl;
    core.Log("GetMenuState", std::to_wstring(command));
    // The caption goes into the caller's zeroed buffer of 256 characters, always given.
    if (text == nullptr) {
        core.Breach("GetMenuState(" + std::to_string(command) + ") without its 256-character text buffer");
        return false;
    }
    std::wstring caption;
    if (command >= ZT_CMD_LANGUAGE_FIRST && command <= ZT_CMD_LANGUAGE_LAST) {
        caption = core.language.GetLanguageName(command - ZT_CMD_LANGUAGE_FIRST);
        // A language number without a name is reported as -1, not as an unknown command.
        state = caption.empty() ? -1 : 1;
        flags = core.language.Current() == command - ZT_CMD_LANGUAGE_FIRST ? 1 : 0;
    } else if (command >= ZT_CMD_CORES_FIRST && command <= ZT_CMD_CORES_LAST) {
        // The program knows how many cores run; the engine only marks its own.
        const int core_index = command - ZT_CMD_CORES_FIRST;
        state = 1;
        flags = core_index == core.CoreId() ? 1 : 0;
        caption = std::to_wstring(core_index + 1);
    } else if (auto entry = core.menu.Find(command)) {
        state = entry->state;
        flags = entry->flags;
        caption = core.language.GetTextByKey(entry->caption.c_str(), entry->caption.c_str());
        if (command == ZT_CMD_DOC_CLOSE && state > 0) {
            std::lock_guard hold(core.documentLock);
            // Closing is enabled only while a document is open, whatever the menu entry itself
            // says.
            state = core.document.empty() ? 0 : 1;
        }
    } else if (IsPlaceholderCommand(command)) {
        state = -1;
        flags = 0;
    } else {
        // For an unknown command state, flags and text are left as the caller set them.
        return false;
    }
    // Written over its whole length, as an engine may: a shorter buffer is caught where it is given.
    std::fill_n(text, 256, L'\0');
    CopyOut(caption, text, 256);
    return true;
}

// Returns 1 on success and 0 on failure. An empty path means open nothing, and "*" means the last
// document; both succeed when there is nothing to open.
int CZtEngineExLD::OpenDocument(const wchar_t* path) {
    auto& core = *m_impl;
    core.Log("OpenDocument", Text(path));
    if (auto answer = core.answers.Take(core.answers.openDocument)) {
        // With a prepared answer the file is not checked, and a successful one sets the current
        // document but not the remembered last one.
        if (*answer != 0 && path != nullptr && *path != 0 && std::wcscmp(path, L"*") != 0) {
            std::lock_guard hold(core.documentLock);
            core.document = path;
        }
        return *answer;
    }
    if (path == nullptr) return 0;
    std::wstring wanted = path;
    if (wanted.empty()) return 1; // after an unclean start nothing is reopened
    if (wanted == L"*") {
        std::lock_guard hold(core.documentLock);
        if (core.lastDocument.empty()) return 1;
        wanted = core.lastDocument;
    }
    std::error_code error;
    // Checked without the lock, so a slow disk does not block GetCurrentDocument.
    if (!fs::is_regular_file(PathFromSystem(wanted), error)) return 0;
    std::lock_guard hold(core.documentLock);
    core.document = wanted;
    core.lastDocument = wanted;
    fs::create_directories(core.Folder(), error);
    // Written at once rather than in Stop, so the path survives a run that ends without Stop. A
    // failed write does not change the answer, since the document is already open.
    std::ofstream(core.Folder() / "last_document.txt", std::ios::trunc)
        << CStringA(CString(wanted.c_str())).GetString() << "\n";
    return 1;
}

// False can mean that the copy failed or that no document is open.
bool CZtEngineExLD::GetCurrentDocument(wchar_t* buffer, int length) {
    auto& core = *m_impl;
    std::lock_guard hold(core.documentLock);
    if (!CopyOut(core.document, buffer, length)) return false;
    return !core.document.empty();
}

HWND CZtEngineExLD::GetWindow() {
    return m_impl->windows.Window(EngineWindows::kResult);
}

const wchar_t* CZtEngineExLD::GetConfigBase() {
    return L"config";
}

CZtEngineExLangInterface* CZtEngineExLD::GetLang() {
    return &m_impl->language;
}

CZtEngineExRegInterface* CZtEngineExLD::GetReg() {
    return m_impl->Reg();
}

CZtEngineExDatabaseInterface* CZtEngineExLD::GetDB() {
    return m_impl->Db();
}

CZtEngineExMeasureInterface* CZtEngineExLD::GetMeasure() {
    return &m_impl->measure;
}

// The graph window paints from this same object, so changes made through it show at the next
// repaint. It belongs to Impl and is valid as long as the facade.
CZtEngineExGraphInterface* CZtEngineExLD::GetGraph() {
    return &m_impl->windows.graph;
}

CZtEngineExHistInterface* CZtEngineExLD::GetHist() {
    return &m_impl->windows.hist;
}

// Index 0 is the only one served; callers must expect nullptr for others.
CZtEngineExStatInterface* CZtEngineExLD::GetStat(int index) {
    return index == 0 ? &m_impl->windows.stat : nullptr;
}

CZtEngineExLdwInterface* CZtEngineExLD::GetLDW() {
    return &m_impl->windows.ldw;
}

CZtEngineExCaptureInterface* CZtEngineExLD::GetCapture() {
    return &m_impl->windows.capture;
}

// The same engine the windows paint from; the caller must not delete it.
CZtEngineLD* CZtEngineExLD::GetEngine() {
    return &m_impl->engine;
}
