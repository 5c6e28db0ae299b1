// The unhandled-exception filter over POSIX signals. A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) or std::terminate runs the filter on the faulting thread, on an alternate signal stack
// for the thread that installed it. EXCEPTION_EXECUTE_HANDLER ends the process at once (exit
// status 1); EXCEPTION_CONTINUE_SEARCH lets the signal's default action end it.
#pragma once

#include "win/types.h"

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095u;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;
constexpr DWORD STATUS_FATAL_APP_EXIT = 0x40000015u; // abort()
constexpr DWORD EXCEPTION_CPP = 0xE06D7363u;         // a C++ exception nobody caught

#define EXCEPTION_MAXIMUM_PARAMETERS 15
struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
struct CONTEXT; // the faulting thread's registers: the signal's ucontext_t here, null for terminate
struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS*);

// Installs filter (null: none) and answers the previous one.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOOPENFILEERRORBOX 0x8000u
// Kept and answered; Linux shows no error boxes to suppress.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();
