// Raising file exceptions, and exception reports through the framework's message box.
#include "afx.h"

void AFXAPI AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
    throw new CFileException(cause, osError, fileName);
}

namespace {
int ReportThroughMessageBox(LPCWSTR text, UINT type) {
    return AfxMessageBox(text, type);
}

// With the framework loaded, every exception report is a message box through the responder.
const bool reporterInstalled = (zt::win::SetExceptionReporter(&ReportThroughMessageBox), true);
} // namespace
