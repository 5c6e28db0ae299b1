// Basic types, handles, geometry and result codes of the designed platform.
// Sizes follow the 64-bit designed platform (LLP64): DWORD, LONG, UINT, HRESULT are 32-bit,
// WPARAM/LPARAM/LRESULT/LONG_PTR are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using FLOAT = float;
using DOUBLE = double;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using UINT64 = std::uint64_t;
using INT64 = std::int64_t;
using __int64 = std::int64_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;
using LCID = DWORD;
using LANGID = WORD;

using VOID = void;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using LPWORD = WORD*;
using PULONG = ULONG*;
using PUINT = UINT*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using PCWSTR = const wchar_t*;
using PWSTR = wchar_t*;

// Handles are opaque pointers to distinct incomplete types so that they do not mix.
#define ZT_DECLARE_HANDLE(name)                                                                              \
    struct name##__;                                                                                         \
    using name = name##__*
using HANDLE = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
// Each use declares an incomplete struct and a pointer alias to it, so passing an HDC where an
// HWND is wanted fails to compile. All of them still convert silently to HANDLE, which is void*,
// but coming back needs a cast.
ZT_DECLARE_HANDLE(HWND);
ZT_DECLARE_HANDLE(HINSTANCE);
ZT_DECLARE_HANDLE(HKEY);
ZT_DECLARE_HANDLE(HDC);
ZT_DECLARE_HANDLE(HBITMAP);
ZT_DECLARE_HANDLE(HPEN);
ZT_DECLARE_HANDLE(HBRUSH);
ZT_DECLARE_HANDLE(HFONT);
ZT_DECLARE_HANDLE(HRGN);
ZT_DECLARE_HANDLE(HPALETTE);
ZT_DECLARE_HANDLE(HICON);
ZT_DECLARE_HANDLE(HMENU);
ZT_DECLARE_HANDLE(HMONITOR);
ZT_DECLARE_HANDLE(HACCEL);
ZT_DECLARE_HANDLE(HIMAGELIST);
using HGDIOBJ = void*;
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// All bits set, not null, so a null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#ifndef TRUE
// BOOL is a plain int, so any non-zero value counts as true; test against FALSE or zero rather
// than comparing with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define _In_
#define _Out_
#define _In_opt_
#define _Out_opt_
#define _Inout_
#define UNREFERENCED_PARAMETER(p) (void)(p)

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
// By the platform's convention right and bottom lie just outside the area, so left 10 and right 30
// make a width of 20.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct POINTS {
    SHORT x;
    SHORT y;
};
using LPPOINT = POINT*;
using LPSIZE = SIZE*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using PRECT = RECT*;

// One 64-bit count in two halves, low half first. The struct is only 4-byte aligned, so join the
// halves by shifting rather than by casting its address to a 64-bit pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
// wDayOfWeek stands between month and day, so a positional initialiser must include it: Thursday
// 29 February 2024 starts {2024, 2, 4, 29}.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
using LPFILETIME = FILETIME*;

// The halves overlay QuadPart in little-endian order: 0x100000002 has LowPart 2 and HighPart 1.
// HighPart is signed because it carries the sign of the whole; -1 gives LowPart 0xFFFFFFFF and
// HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
// Here both halves are unsigned, so a HighPart with its top bit set means a large value, not a
// negative one.
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
// IID and CLSID are aliases of GUID, so this one operator compares them too.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    // The arrays need an element loop, since == on them would compare addresses.
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// Colours are 0x00BBGGRR.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    // Red takes the low byte: RGB(255, 128, 0) is 0x000080FF. The top byte stays 0, and the BYTE
    // parameters cut larger arguments to 8 bits, so 256 arrives as 0.
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c);
}
constexpr BYTE GetGValue(COLORREF c) {
    // The narrowing cast drops the bits above the wanted byte, so no mask is needed: 0x000080FF >>
    // 8 is 0x80.
    return static_cast<BYTE>(c >> 8);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>(c >> 16);
}

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 even of a 64-bit value, not its topmost word: 0x0001000200030004 gives 3.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
#define MAKEWORD(a, b)                                                                                       \
    (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// Both halves are cut to 16 bits first, so a negative low half cannot spill into the high one:
// MAKELONG(-1, 2) is 0x0002FFFF. The shift is done in unsigned DWORD to keep it clear of the sign
// bit.
#define MAKELONG(a, b)                                                                                       \
    (static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(a)) |                                            \
                       (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// MAKELONG gives a signed LONG; the step through DWORD makes the widening fill with zeros.
// MAKELPARAM(0, 0x8000) is therefore 0x80000000 on 64-bit, without the upper 32 bits set.
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// The cast to short restores the sign of a coordinate: a low word of 0xFFFB gives -5, where LOWORD
// alone would give 65531.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
// Needs a real array. An array parameter has decayed to a pointer, and the division then yields a
// number unrelated to the element count.
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#define ARRAYSIZE(a) _countof(a)

// HRESULT
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// The parts are not masked, so a code wider than 16 bits would run into the facility.
// MAKE_HRESULT(1, 7, 5) gives 0x80070005, the value of E_ACCESSDENIED.
#define MAKE_HRESULT(sev, fac, code)                                                                         \
    static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) |                 \
                         static_cast<DWORD>(code))
// Failure codes exceed the largest positive HRESULT; the cast keeps their 32 bits and makes them
// negative, which is what FAILED tests.
constexpr HRESULT zt_hr(DWORD v) {
    return static_cast<HRESULT>(v);
}
#define FACILITY_WIN32 7
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
    // Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already and
    // returned unchanged, so converting twice does no harm. Otherwise the low 16 bits are kept: 87
    // (0x57) becomes 0x80070057, which is E_INVALIDARG.
    return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                        : zt_hr((e & 0xFFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
#define HRESULT_CODE(hr) ((hr)&0xFFFF)

constexpr HRESULT S_OK = 0;
// A success code that is not zero: SUCCEEDED accepts it, while a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = zt_hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = zt_hr(0x80004002);
constexpr HRESULT E_POINTER = zt_hr(0x80004003);
constexpr HRESULT E_ABORT = zt_hr(0x80004004);
constexpr HRESULT E_FAIL = zt_hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = zt_hr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = zt_hr(0x80070005);
constexpr HRESULT E_HANDLE = zt_hr(0x80070006);
// Equals HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), 14 being 0x0E. ERROR_NOT_ENOUGH_MEMORY converts to
// 0x80070008 instead, so a check for this constant misses it.
constexpr HRESULT E_OUTOFMEMORY = zt_hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = zt_hr(0x80070057);
constexpr HRESULT DISP_E_TYPEMISMATCH = zt_hr(0x80020005);
constexpr HRESULT DISP_E_OVERFLOW = zt_hr(0x8002000A);
constexpr HRESULT DISP_E_BADVARTYPE = zt_hr(0x80020008);
constexpr HRESULT STG_E_INVALIDFUNCTION = zt_hr(0x80030001);
// The low word is 112, as in ERROR_DISK_FULL, but the facility is 3, so it differs from
// HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0x80070070.
constexpr HRESULT STG_E_MEDIUMFULL = zt_hr(0x80030070);
constexpr HRESULT CLASS_E_NOAGGREGATION = zt_hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = zt_hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = zt_hr(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = zt_hr(0x800401F0);

// Win32 error codes (GetLastError).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD WAIT_TIMEOUT = 258;
// Has the same number as STILL_ACTIVE in win/thread.h; only the call it came from tells the two
// apart.
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_NOT_FOUND = 1168;

// A 64-bit long is common outside the designed platform, so these catch an alias changed to a
// built-in type of another width.
static_assert(sizeof(BOOL) == 4 && sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(UINT) == 4);
static_assert(sizeof(HRESULT) == 4 && sizeof(WORD) == 2 && sizeof(BYTE) == 1);
static_assert(sizeof(LONGLONG) == 8 && sizeof(__int64) == 8);
// Messages carry pointers in these types, so a narrower one would cut addresses.
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*) &&
              sizeof(LRESULT) == sizeof(void*));
// These sizes also prove that no padding lies between the members.
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8);
static_assert(sizeof(GUID) == 16 && sizeof(SYSTEMTIME) == 16 && sizeof(FILETIME) == 8);
static_assert(sizeof(LARGE_INTEGER) == 8);
