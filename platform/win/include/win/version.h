// Version information of a deliverable. The build writes a small version record beside each
// deliverable that carries one (zt_version_record in CMake): "<file>.version", text lines
//     FileVersion=1.2.3.4
//     ProductVersion=1.2.3.4
// (ProductVersion defaults to FileVersion). These functions read that record and hand it out
// as the designed version block, which answers the root query ("\") with VS_FIXEDFILEINFO.
//
// Thread rule: callable from any thread; a block is plain memory of the caller's.
#pragma once

#include "win/types.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The size of the file's version block; 0 with ERROR_FILE_NOT_FOUND when the file does not
// exist, ERROR_RESOURCE_TYPE_NOT_FOUND when it has no record, ERROR_INVALID_DATA when the record
// is malformed. *handle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Fills `data` with the version block (size from GetFileVersionInfoSizeW); fails like it, or
// with ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO inside the block; nothing else is answered.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

#define GetFileVersionInfoSize GetFileVersionInfoSizeW
#define GetFileVersionInfo GetFileVersionInfoW
#define VerQueryValue VerQueryValueW
