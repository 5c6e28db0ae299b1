// The library's application object. It initialises COM for the library, hands its module
// instance to the media kit, and keeps the library's profile in a registry store of its own:
// HKEY_CURRENT_USER\SOFTWARE\<profileKey>\<section>, with each value as text.
//
// Thread rule: no lock guards the store or profileKey; the capture windows use them from the
// thread that runs them.
#pragma once

#include <afxwin.h>

class CZTAMCapApp : public CWinApp {
public:
    CZTAMCapApp() = default;
    ~CZTAMCapApp() override = default;

    // Initialises COM on the thread that loads the library.
    BOOL InitInstance() override;
    // Ends the COM initialisation that InitInstance made.
    int ExitInstance() override;

    // The stored text (REG_SZ, or a multi-string's first string), else the default (empty for
    // NULL). An entry "head\name" reads the value name of the section "<section>_head".
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr) override;
    // Stores the text as a multi-string of its characters alone. FALSE while profileKey is
    // empty or when the value could not be stored.
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) override;

    // Below "SOFTWARE\": the host's key, or the key, a backslash and the group. One per process,
    // shared by every capture window; empty until a host sets it, and until then writes fail.
    CString profileKey;

protected:
    DECLARE_MESSAGE_MAP()

private:
    bool comInitialised_ = false; // InitInstance's CoInitialize succeeded on comThread_
    DWORD comThread_ = 0;
};

// The library's one application object.
extern CZTAMCapApp theApp;
