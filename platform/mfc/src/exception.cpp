// The exception classes and their messages.
#include "afx.h"

#include <algorithm>
#include <cwchar>

// Backs exceptions that are thrown as heap pointers: the throw helpers allocate them, a catcher
// ends them with Delete, and ReportError shows the text that GetErrorMessage supplies.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)

namespace {
// Cuts the text to fit and terminates it: with maxChars 5, n is 4 and "Out of memory." becomes
// "Out ". A null or zero-sized buffer gives FALSE.
BOOL CopyMessage(const CString& text, LPTSTR buffer, UINT maxChars, PUINT helpContext) {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer == nullptr || maxChars == 0) return FALSE;
    const UINT n = std::min<UINT>(static_cast<UINT>(text.GetLength()), maxChars - 1);
    std::wmemcpy(buffer, text.GetString(), n);
    buffer[n] = L'\0';
    return TRUE;
}
} // namespace

void CException::Delete() {
    // A catcher can call Delete whether or not the object frees itself.
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer != nullptr && maxChars > 0) buffer[0] = L'\0';
    return FALSE;
}

int CException::ReportError(UINT nType, UINT) {
    wchar_t text[512];
    // The base GetErrorMessage returns FALSE, so classes without a text get this one.
    if (!GetErrorMessage(text, _countof(text))) std::wcscpy(text, L"No error message is available.");
    return AfxMessageBox(text, nType);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    return CopyMessage(L"Out of memory.", buffer, maxChars, helpContext);
}


void AFXAPI AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
    (void)fileName;
    throw new CFileException(cause, osError);
}

void AFXAPI AfxThrowMemoryException() {
    throw new CMemoryException;
}
