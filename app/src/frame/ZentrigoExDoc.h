// The program's document: opening and closing go to the current core's engine, and the window
// title follows the engine's current document.
// Thread rule: UI thread; OnVarEvent reacts only to command phases, which come on the UI thread.
#pragma once

#include "NewVarEvent.h"

#include <afxwin.h>

class CZentrigoExDoc : public CDocument, public CNewVarEventZT {
    DECLARE_DYNCREATE(CZentrigoExDoc)
public:
    CZentrigoExDoc();
    ~CZentrigoExDoc() override;

    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(LPCTSTR path) override;
    void DeleteContents() override;
    void SetTitle(LPCTSTR name) override;
    void OnVarEvent(int id, int index) override;

    // 0: the title now; more: after that many milliseconds (the frame's title timer).
    void UpdateDocTitle(int ms);
};
