// CInternetException.
#include "afxinet.h"

#include <algorithm>
#include <cwchar>

// Carries an internet error code as a thrown exception and turns it into a short message.
IMPLEMENT_DYNAMIC(CInternetException, CException)

BOOL CInternetException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer == nullptr || maxChars == 0) return FALSE;
    CString text;
    text.Format(L"Internet error %u.", static_cast<unsigned>(m_dwError));
    // Leaves room for the terminator: with maxChars 10, at most 9 characters are copied.
    const UINT n = std::min<UINT>(static_cast<UINT>(text.GetLength()), maxChars - 1);
    std::wmemcpy(buffer, text.GetString(), n);
    buffer[n] = L'\0';
    return TRUE;
}

void AFXAPI AfxThrowInternetException(DWORD_PTR context, DWORD error) {
    // Read before the allocation below, which could change the last error.
    if (error == 0) error = GetLastError();
    auto* e = new CInternetException(error);
    e->m_dwContext = context;
    throw e;
}
