/*
 * Keeps the application's document pointer current; a destroyed document clears it only while it
 * still points to itself.
 */
#include "ZentrigoExDoc.h"

#include "ZentrigoExApp.h"

IMPLEMENT_DYNCREATE(CZentrigoExDoc, CDocument)

CZentrigoExDoc::CZentrigoExDoc() {
    if (CZentrigoExApp* app = CZentrigoExApp::Get()) app->m_pDoc = this;
}

CZentrigoExDoc::~CZentrigoExDoc() {
    if (CZentrigoExApp* app = CZentrigoExApp::Get(); app != nullptr && app->m_pDoc == this)
        app->m_pDoc = nullptr;
}
