/*
 * Supplies the shared hosting code with the window behind GetLDW, or null without one, and passes
 * a loaded element on to LoadCopy.
 */
#include "ZentrigoExLD.h"

#include "ZentrigoExApp.h"

CZentrigoExLD::~CZentrigoExLD() {
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pLD);
}

HWND CZentrigoExLD::WindowOf(CORE& core) {
    auto* ldw = core.engine.GetLDW();
    return ldw != nullptr ? ldw->GetLdwWindow() : nullptr;
}

bool CZentrigoExLD::LoadFromElement(pugi::xml_node element) {
    if (!CZentrigoExHostPane::LoadFromElement(element)) return false;
    return LoadCopy(element);
}
