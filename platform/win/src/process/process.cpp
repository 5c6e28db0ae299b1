// ShellExecute and the process handles it gives out.
#include "win/process.h"

#include "process_programs.h"

#include "win/error.h"
#include "win/kernel_object.h"
#include "win/module.h"
#include "win/path.h"
#include "win/thread.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cwctype>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// Starts programs, documents and URLs for the two ShellExecute calls. Both go through Launch,
// which checks the verb, turns the file into a target, builds an argument list and hands it to the
// replacement launcher if one is set, or otherwise to Spawn. A spawned program gets a Process
// object that a watcher thread marks as ended, and the caller may receive a handle to that object.
// The launcher, the name mappings and the elevator path are shared settings under one mutex, so a
// change made through the setters affects later launches.
extern char** environ;

namespace zt::win {

namespace {

// A started program in the kernel handle table: signalled once it has ended. A watcher thread
// reaps it, so it never stays a zombie, whether or not anyone keeps its handle.
struct Process : KernelObject {
    bool ended = false; // guarded by WaitLock()
    bool SignalledLocked() const override { return ended; }
};

// The thread holds its own reference to the object, so a program that outlives the caller's handle
// is still reaped and marked. waitpid blocks, hence one thread for each program.
void Watch(const std::shared_ptr<Process>& process, pid_t pid) {
    try {
        // A new thread inherits the signal mask, so SIGINT and SIGTERM stay blocked in the watcher
        // and go to other threads. The guard must be alive while the thread is constructed, and it
        // restores this thread's mask afterwards.
        StopSignalsBlocked blocked;
        std::thread([process, pid] {
            RetryEintr([&] { return waitpid(pid, nullptr, 0); });
            ChangeSignal([&] { process->ended = true; });
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the program runs on, but its handle never signals.
    }
}

std::mutex g_launchMutex;                       // guards the three settings below
ShellLauncher g_launcher;                       // null: spawn for real
std::map<std::wstring, std::string> g_programs; // bare name (lower case) -> executable
std::optional<std::string> g_elevator;          // nullopt: look for pkexec

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// stat follows symbolic links, so a link to an executable counts. The regular-file test is needed
// because folders usually carry execute permission too and would pass access.
bool IsExecutable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Tries fixed folders in this order and does not read PATH. An empty string means not found.
std::string FindSystemProgram(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        std::string path = std::string(folder) + name;
        if (IsExecutable(path)) return path;
    }
    return {};
}

std::string Elevator() {
    std::lock_guard lock(g_launchMutex);
    // An override that is set but empty is returned as it is, and Launch then treats the elevator
    // as absent.
    return g_elevator ? *g_elevator : FindSystemProgram("pkexec");
}

// With base "/opt/app", "tools/a" becomes "/opt/app/tools/a". Without a base the current directory
// is used, and if that cannot be read the path stays relative.
std::string Absolute(const std::string& path, const std::string& base) {
    if (path.empty() || path[0] == '/') return path;
    if (!base.empty()) return base + "/" + path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// A bare name: the mapping first, then the program folder (with or without ".exe"), then the
// platform's own system programs.
std::string ResolveProgramName(const std::wstring& name) {
    std::wstring key = Lower(name);
    {
        std::lock_guard lock(g_launchMutex);
        auto it = g_programs.find(key);
        // A mapping for "tool" also answers "Tool.EXE", because "tool.exe" is tried first and then
        // "tool". The reverse does not hold: a mapping for "tool.exe" is not found under "tool".
        // The size test keeps a bare ".exe" from shrinking to an empty name.
        if (it == g_programs.end() && key.size() > 4 && key.ends_with(L".exe"))
            it = g_programs.find(key.substr(0, key.size() - 4));
        if (it != g_programs.end()) return it->second;
    }
    std::string program = ProgramPath();
    // Keeps the slash, so "/opt/app/main" gives "/opt/app/" and a candidate can be appended
    // directly.
    std::string folder = program.substr(0, program.find_last_of('/') + 1);
    std::string native = WideToUtf8(name);
    for (const std::string& candidate :
         {native,
          native.size() > 4 && key.ends_with(L".exe") ? native.substr(0, native.size() - 4) : std::string()})
        if (!candidate.empty() && IsExecutable(folder + candidate)) return folder + candidate;
    const std::string builtIn = detail::BuiltInProgram(
        key.size() > 4 && key.ends_with(L".exe") ? key.substr(0, key.size() - 4) : key);
    return !builtIn.empty() && IsExecutable(builtIn) ? builtIn : std::string();
}

// Expects a non-empty argv that starts with the program's path, as posix_spawn does no PATH
// search. The pid is meaningful only when the result is ERROR_SUCCESS.
DWORD Spawn(const ShellLaunch& launch, pid_t* pid) {
    // posix_spawn wants mutable char pointers, so the strings are copied. argv points into args,
    // which must stay unchanged until the spawn has returned.
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The directory changes in the child alone; this process keeps its own.
    if (!launch.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory.c_str());
    // The new program starts with no blocked signals and a default SIGPIPE, whatever this one did.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns the error number instead of setting errno, so err is what gets
    // translated below.
    int err = posix_spawn(pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err == ENOENT) return ERROR_FILE_NOT_FOUND;
    return err == 0 ? ERROR_SUCCESS : ErrorFromErrno(err);
}

// Resolves and starts one request; answers 0 or the Win32 error, and the process when asked.
DWORD Launch(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, HANDLE* process) {
    if (!file || !*file) return ERROR_FILE_NOT_FOUND;
    ShellLaunch launch;
    launch.verb = verb ? verb : L"";
    launch.file = file;
    launch.parameters = parameters ? parameters : L"";
    launch.directory = directory ? directory : L"";
    launch.workingDirectory = NativePath(directory);
    std::wstring action = Lower(launch.verb);
    bool elevate = action == L"runas";
    // An empty verb means the same as "open". The comparison uses the lower-case copy, while
    // launch.verb keeps the caller's spelling.
    if (!elevate && !action.empty() && action != L"open") return ERROR_NO_ASSOCIATION;

    std::string target;
    // Tested before the separators, because a URL contains slashes and would otherwise be taken
    // for a file path.
    bool url = launch.file.find(L"://") != std::wstring::npos;
    if (url) {
        target = WideToUtf8(launch.file);
    } else if (launch.file.find_first_of(L"\\/") == std::wstring::npos) {
        target = ResolveProgramName(launch.file);
        if (target.empty()) return ERROR_FILE_NOT_FOUND;
    } else {
        // A relative path is joined to the requested working directory, so the target stays
        // correct after the child has changed into it.
        target = Absolute(NativePath(file), launch.workingDirectory);
        if (access(target.c_str(), F_OK) != 0)
            return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }

    // Executable files are run directly with the split parameters. URLs and other files go to the
    // opener below, which receives the target alone and no parameters.
    if (!url && IsExecutable(target)) {
        launch.argv.push_back(target);
        for (const std::wstring& arg : SplitParameters(launch.parameters))
            launch.argv.push_back(WideToUtf8(arg));
        if (elevate && !IsAdministrator()) {
            std::string elevator = Elevator();
            if (elevator.empty()) return ERROR_CANCELLED; // nobody can grant the rights
            // The elevator becomes the program and the target its first argument:
            // {"/opt/app/tool", "-x"} turns into {"/usr/bin/pkexec", "/opt/app/tool", "-x"}.
            launch.argv.insert(launch.argv.begin(), elevator);
        }
    } else {
        // Only programs can be elevated, so "runas" on a document or URL ends as
        // ERROR_NO_ASSOCIATION.
        std::string opener = elevate ? std::string() : FindSystemProgram("xdg-open");
        if (opener.empty()) return ERROR_NO_ASSOCIATION;
        launch.argv = {opener, target};
    }

    ShellLauncher launcher;
    {
        std::lock_guard lock(g_launchMutex);
        // Copied so that the launcher runs without the lock held; it may then call the setters,
        // which take the same mutex, without deadlock.
        launcher = g_launcher;
    }
    pid_t pid = 0; // stays 0 for a test launcher: nothing runs, so nothing to wait for
    DWORD error = launcher ? launcher(launch) : Spawn(launch, &pid);
    if (error != ERROR_SUCCESS) return error;
    // Nobody else can see the object yet, so the branch without a process may set its flag without
    // the wait lock.
    auto started = std::make_shared<Process>();
    if (pid > 0)
        Watch(started, pid);
    else
        started->ended = true;
    // Without a request no handle is made, and the watcher's reference alone keeps the object
    // alive.
    if (process) *process = RegisterHandle(std::move(started));
    return ERROR_SUCCESS;
}

HINSTANCE ShellResult(DWORD error) {
    // ShellExecute reports success as a value above 32, hence 42. Errors not listed here, such as
    // ERROR_CANCELLED, become SE_ERR_ACCESSDENIED; the exact code is left in the last error.
    std::intptr_t code = error == ERROR_SUCCESS          ? 42
                         : error == ERROR_FILE_NOT_FOUND ? ERROR_FILE_NOT_FOUND
                         : error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND
                         : error == ERROR_NO_ASSOCIATION ? SE_ERR_NOASSOC
                                                         : SE_ERR_ACCESSDENIED;
    return reinterpret_cast<HINSTANCE>(code);
}

} // namespace

// Names are stored in lower case to match the lookup key. An empty executable removes the mapping.
void SetProgramMapping(const std::wstring& name, const std::string& executable) {
    std::lock_guard lock(g_launchMutex);
    if (executable.empty())
        g_programs.erase(Lower(name));
    else
        g_programs[Lower(name)] = executable;
}

void SetShellLauncher(ShellLauncher launcher) {
    std::lock_guard lock(g_launchMutex);
    g_launcher = std::move(launcher);
}

// nullopt goes back to searching for pkexec, while an empty string makes elevation fail with
// ERROR_CANCELLED unless the user is already an administrator.
void SetElevatorOverride(std::optional<std::string> elevatorPath) {
    std::lock_guard lock(g_launchMutex);
    g_elevator = std::move(elevatorPath);
}

std::vector<std::wstring> SplitParameters(std::wstring_view text) {
    std::vector<std::wstring> args;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
            ++i;
        if (i == text.size()) break;
        std::wstring arg;
        bool quoted = false;
        // Blanks end an argument only outside quotes, so an unclosed quote runs to the end of the
        // text.
        while (i < text.size() && (quoted || (text[i] != L' ' && text[i] != L'\t'))) {
            if (text[i] == L'\\') {
                std::size_t slashes = 0;
                while (i < text.size() && text[i] == L'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < text.size() && text[i] == L'"') {
                    // 2n backslashes and a quote: n backslashes, and the quote toggles; 2n+1: a quote.
                    arg.append(slashes / 2, L'\\');
                    // Three backslashes and a quote give one backslash and a literal quote. With
                    // two, one backslash is added and the quote is left for the next pass, which
                    // toggles quoting.
                    if (slashes % 2) {
                        arg += L'"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, L'\\');
                }
            } else if (text[i] == L'"') {
                if (quoted && i + 1 < text.size() && text[i + 1] == L'"') {
                    arg += L'"'; // "" inside quotes is one quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += text[i++];
            }
        }
        // Reached for an empty pair of quotes as well, so "" on its own yields an empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

} // namespace zt::win

HINSTANCE ShellExecuteW(HWND /*window*/, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int /*show*/) {
    DWORD error = zt::win::Launch(verb, file, parameters, directory, nullptr);
    SetLastError(error);
    return zt::win::ShellResult(error);
}

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
    // cbSize has to match exactly; on a mismatch no other field is read or written.
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE process = nullptr;
    bool wantProcess = info->fMask & SEE_MASK_NOCLOSEPROCESS;
    DWORD error = zt::win::Launch(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory,
                                  wantProcess ? &process : nullptr);
    info->hInstApp = zt::win::ShellResult(error);
    // Stays null unless the caller set SEE_MASK_NOCLOSEPROCESS and the launch succeeded.
    info->hProcess = process;
    SetLastError(error);
    return error == ERROR_SUCCESS;
}
