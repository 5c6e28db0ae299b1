// The internet classes' exception. Thrown as a pointer; the catcher calls Delete().
#pragma once

#include "afx.h"

class CInternetException : public CException {
    DECLARE_DYNAMIC(CInternetException)
public:
    explicit CInternetException(DWORD error) : m_dwError(error) {}
    BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;

    DWORD_PTR m_dwContext = 0;
    DWORD m_dwError;
};

[[noreturn]] void AFXAPI AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);
