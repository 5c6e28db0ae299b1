// CSharedFont: a font whose typeface comes from "ARIALUNI.TTF" in the program folder, registered
// privately for the process while any instance lives. Each deliverable linking this library keeps
// its own process-wide state (the registration, the path and the face template).
// Thread-safe: instances are made, destroyed and resized under one process-wide lock; selecting
// m_font into a DC is the owner's business on its own thread.
#pragma once

#include <afxwin.h>

class CSharedFont {
public:
    CSharedFont();
    ~CSharedFont();
    CSharedFont(const CSharedFont&) = delete;
    CSharedFont& operator=(const CSharedFont&) = delete;

    // Makes the font for a cell height in logical units; an unchanged height keeps the font.
    void SetHeight(int height);
    int GetHeight() const { return m_height; }

    // Empty until SetHeight; the owner selects it like any font.
    CFont m_font;

private:
    int m_height = -1;
};
