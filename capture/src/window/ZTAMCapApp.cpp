// The library's application object: COM for the library and the media kit's module instance.
#include "ZTAMCapApp.h"

#include <objbase.h>
#include <streams.h>

BEGIN_MESSAGE_MAP(CZTAMCapApp, CWinApp)
END_MESSAGE_MAP()

CZTAMCapApp theApp;

BOOL CZTAMCapApp::InitInstance() {
    CWinApp::InitInstance();
    // The kit's registration finds the library's file through it.
    g_hInst = m_hInstance;
    comInitialised_ = SUCCEEDED(CoInitialize(nullptr));
    comThread_ = GetCurrentThreadId();
    return TRUE;
}

int CZTAMCapApp::ExitInstance() {
    // Only our own initialisation is ended: a thread that was already in the other model, or
    // another thread unloading the library, keeps the COM state its owner gave it.
    if (comInitialised_ && comThread_ == GetCurrentThreadId()) CoUninitialize();
    comInitialised_ = false;
    return CWinApp::ExitInstance();
}
