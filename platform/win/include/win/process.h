// Starting programs the designed way, replacing the running program, and the elevation question.
// Programs are started with an argument vector, never through a shell command line.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The show command (SW_...) is accepted and not used: nothing here has a window.
#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
constexpr DWORD ERROR_INVALID_SID = 1337;

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIconOrMonitor;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;
using SHELLEXECUTEINFO = SHELLEXECUTEINFOW;

// verb null or "open": an executable runs with the parameters (split as the designed platform
// splits a command line); a document or URL opens with xdg-open where present. "runas": the
// program runs through pkexec where present, else the call fails with ERROR_CANCELLED. A bare
// program name is looked up in the program mappings, then in the program folder, then among the
// platform's own system programs ("rundll32": tools/rundll32, which shows the splash); never on PATH.
// Answers a value above 32 on success, an error code of 32 or below otherwise (GetLastError too).
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int show);
// SEE_MASK_NOCLOSEPROCESS gives hProcess: a kernel handle, signalled when the program has ended
// (WaitForSingleObject), closed with CloseHandle.
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);
#define ShellExecute ShellExecuteW
#define ShellExecuteEx ShellExecuteExW

// Replaces the running program with path (argv ends with null). Answers -1 (errno set) only when
// that fails; open file handles do not pass to the new program.
std::intptr_t _wexecv(const wchar_t* path, const wchar_t* const* argv);

// The elevation question as the designed platform asks it: membership of the calling thread's
// token (token null) in a group named by its SID. The administrators alias is effective uid 0.
struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;
using PSID = void*;
using PBOOL = BOOL*;
#define SECURITY_NT_AUTHORITY                                                                                \
    {                                                                                                        \
        { 0, 0, 0, 0, 0, 5 }                                                                                 \
    }
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020u
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220u
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7,
                              PSID* sid);
PVOID FreeSid(PSID sid);
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);

namespace zt::win {

// Maps a bare program name (as the system names it, e.g. "rundll32") to a Linux executable.
void SetProgramMapping(const std::wstring& name, const std::string& executable);

// One start, as the launcher receives it: argv[0] is the executable that runs (pkexec for "runas").
struct ShellLaunch {
    std::wstring verb, file, parameters, directory;
    std::vector<std::string> argv;
    std::string workingDirectory; // empty: the current one
};
// The launcher starts a resolved program and answers 0 or a Win32 error; a test installs one that
// records instead of running. Null restores the real one. Started this way nothing runs, so a
// process handle asked for is already signalled.
using ShellLauncher = std::function<DWORD(const ShellLaunch&)>;
void SetShellLauncher(ShellLauncher launcher);
// Tests decide the elevation facts: whether this user counts as an administrator, and where the
// elevation helper is ("" for none). nullopt restores the real answer.
void SetAdministratorOverride(std::optional<bool> administrator);
void SetElevatorOverride(std::optional<std::string> elevatorPath);
bool IsAdministrator();

// Splits parameters the way the designed platform splits a command line into arguments.
std::vector<std::wstring> SplitParameters(std::wstring_view parameters);

} // namespace zt::win
