// COleException.
#include "afxdisp.h"

#include <algorithm>
#include <cwchar>

// Turns an OLE status code into an exception and its message text.
IMPLEMENT_DYNAMIC(COleException, CException)

BOOL COleException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer == nullptr || maxChars == 0) return FALSE;
    CString text;
    text.Format(L"OLE error 0x%08X.", static_cast<unsigned>(m_sc));
    // Keeps one place for the terminator: with maxChars 8 the caller gets "OLE err" and a null.
    const UINT n = std::min<UINT>(static_cast<UINT>(text.GetLength()), maxChars - 1);
    std::wmemcpy(buffer, text.GetString(), n);
    buffer[n] = L'\0';
    return TRUE;
}

void AFXAPI AfxThrowOleException(SCODE sc) {
    throw new COleException(sc);
}
