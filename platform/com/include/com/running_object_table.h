// The running object table: objects published under a moniker so that tools can find them.
// One table per process; thread-safe. An entry holds a reference to its object until revoked.
#pragma once

#include "com/moniker.h"

inline constexpr IID IID_IRunningObjectTable{
    0x00000010, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1u
#define ROTFLAGS_ALLOWANYCLIENT 0x2u

struct IRunningObjectTable : IUnknown {
    // Entries are keyed by the moniker's display name. A name already present still registers and
    // answers MK_S_MONIKERALREADYREGISTERED. Cookies are never 0 and never reused.
    virtual HRESULT STDMETHODCALLTYPE Register(DWORD flags, IUnknown* object, IMoniker* name,
                                               DWORD* cookie) = 0;
    // E_INVALIDARG for a cookie that is not registered (or was revoked already).
    virtual HRESULT STDMETHODCALLTYPE Revoke(DWORD cookie) = 0;
    // S_OK when an entry has that name, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE IsRunning(IMoniker* name) = 0;
    // The object of the first entry with that name; MK_E_UNAVAILABLE when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetObject(IMoniker* name, IUnknown** object) = 0;

protected:
    ~IRunningObjectTable() = default;
};
using LPRUNNINGOBJECTTABLE = IRunningObjectTable*;

// The process's table; `reserved` must be 0.
HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* table);
