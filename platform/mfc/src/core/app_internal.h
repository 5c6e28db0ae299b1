// Framework-internal links between the application, its threads, windows and documents.
#pragma once

#include "afx/winapp.h"

#include <vector>

namespace zt::mfc {
void SetCurrentThreadObject(CWinThread* thread);
void DeleteDocTemplate(CDocTemplate* docTemplate);
// Destroys the application's main window, if it has one (a failed start).
void DestroyMainWindow(CWinApp* app);
// The program's arguments, the program's path first.
std::vector<CString> CommandLineArgs();
// The program's icon: "<program>.ico" beside the program, loaded once; NULL without one.
HICON ProgramIcon();
// Offers a message to the thread's menu bars first (their keyboard); TRUE when one took it.
BOOL PreTranslateMenuBars(MSG* msg);
// Makes TrackPopupMenu show its menus as the menu bar's drop-down menus.
void RegisterMenuWindows();
} // namespace zt::mfc
