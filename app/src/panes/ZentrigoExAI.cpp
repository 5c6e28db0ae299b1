/*
 * Looks up the capture window a core's engine owns.
 */
#include "ZentrigoExAI.h"

#include "ZentrigoExApp.h"

CZentrigoExAI::~CZentrigoExAI() {
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pAI);
}

// Returns null while the engine has no capture object.
HWND CZentrigoExAI::WindowOf(CORE& core) {
    auto* capture = core.engine.GetCapture();
    return capture != nullptr ? capture->GetCaptureWindow() : nullptr;
}
