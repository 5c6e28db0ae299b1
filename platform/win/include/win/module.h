// Loadable modules over dlopen, and the program's own path. Libraries load from full paths only:
// a bare name would be looked up through search paths, which anyone who can drop a file there
// could use to run code in the program.
#pragma once

#include "win/types.h"

#include <string>

// void (*)() converts to any function pointer type without a cast warning.
using FARPROC = void (*)();
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// hModule null: the running program (its path can be replaced for tests); else a loaded library.
// Copies at most size - 1 characters; a cut name answers size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// A full path; a bare name fails with ERROR_MOD_NOT_FOUND. Loading twice gives the same handle.
// The system module "user32" (any case, ".dll" optional) is the window system's library, while
// it is loaded: its functions are found by name and FreeLibrary leaves it loaded.
HMODULE LoadLibraryW(LPCWSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// The running program (name null), or the system module "user32" as for LoadLibraryW.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
#define GetModuleFileName GetModuleFileNameW
#define LoadLibrary LoadLibraryW
#define GetModuleHandle GetModuleHandleW

namespace zt::win {
// Replaces the program path that GetModuleFileName(NULL) reports (a Linux path); empty restores
// the running executable. For tests, which give the program a folder of their own.
void SetProgramPathOverride(const std::string& nativePath);
// The running program's Linux path (the override when set); for a program "<name>.bin" with its
// launcher "<name>" beside it, the launcher's.
std::string ProgramPath();
} // namespace zt::win
