// The program's document: for now only known to the application object.
#pragma once

#include <afxwin.h>

class CZentrigoExDoc : public CDocument {
    DECLARE_DYNCREATE(CZentrigoExDoc)
public:
    CZentrigoExDoc();
    ~CZentrigoExDoc() override;
};
