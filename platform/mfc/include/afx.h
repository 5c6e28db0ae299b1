// The framework's object model: CObject and its runtime classes, the diagnostic macros,
// the exception classes and the geometry classes. Thread-safe: runtime classes are
// constant data; an exception object belongs to the thread that caught it.
#pragma once

#include <windows.h>
#include <user/winuser.h>

#include "atltypes.h"
#include "afx/archive.h"
#include "afx/cfile.h"
#include "afx/cstring.h"
#include "afx/ctime.h"
#include "afx/object.h"
#include "afx/oledate.h"

// Exported classes and functions: the framework and its deliverables are shared libraries
// that export their designed surface, so every export form means default visibility.
#define AFX_EXT_CLASS __attribute__((visibility("default")))
#define AFX_EXT_API __attribute__((visibility("default")))
#define AFX_EXT_DATA __attribute__((visibility("default")))
#define AFX_CLASS_EXPORT __attribute__((visibility("default")))
#define AFX_CLASS_IMPORT
#define AFX_API_EXPORT __attribute__((visibility("default")))
#define AFX_API_IMPORT
#define AFX_DATA_EXPORT __attribute__((visibility("default")))
#define AFX_DATA_IMPORT
#define AFX_CDECL
#define AFX_MSG_CALL

// Module state. A process here has one framework state, shared by the program and its
// libraries, so switching it costs nothing.
struct AFX_MODULE_STATE {};
AFX_MODULE_STATE* AfxGetStaticModuleState();
AFX_MODULE_STATE* AfxGetModuleState();
#define AFX_MANAGE_STATE(p) ((void)(p))

// Diagnostics. ASSERT checks only in debug builds; VERIFY always evaluates its argument.
#ifdef _DEBUG
#define ASSERT(f) ((f) ? (void)0 : ::zt::mfc::AssertFailed(__FILE__, __LINE__, #f))
#else
#define ASSERT(f) ((void)0)
#endif
#define VERIFY(f) ((f) ? (void)0 : ASSERT(FALSE))
#define ASSERT_VALID(p) ((void)(p))
#define ASSERT_KINDOF(c, p) ASSERT((p)->IsKindOf(RUNTIME_CLASS(c)))
#define TRACE(...) ((void)0)
#define ENSURE(f) ((void)(f))
#define DEBUG_NEW new

namespace zt::mfc {
[[noreturn]] void AssertFailed(const char* file, int line, const char* expression);
} // namespace zt::mfc

// A message box through the responder; the result is the button chosen (IDOK, ...).
int AFXAPI AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);

[[noreturn]] void AFXAPI AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
