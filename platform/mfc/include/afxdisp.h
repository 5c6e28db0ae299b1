// The framework's OLE support as the system uses it: variants, dates and the OLE exception.
// Thrown as a pointer; the catcher calls Delete().
#pragma once

#include "afx.h"

#include "afx/oledate.h"
#include "afx/olevariant.h"

class COleException : public CException {
    DECLARE_DYNAMIC(COleException)
public:
    explicit COleException(SCODE sc) : m_sc(sc) {}
    BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;

    SCODE m_sc;
};

[[noreturn]] void AFXAPI AfxThrowOleException(SCODE sc);
