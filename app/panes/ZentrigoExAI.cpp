/*
 * Finds a core's window through its engine's capture object, giving null when the engine has none.
 */
#include "ZentrigoExAI.h"

#include "ZentrigoExApp.h"

HWND CZentrigoExAI::WindowOf(CORE& core) {
    auto* capture = core.engine.GetCapture();
    return capture != nullptr ? capture->GetCaptureWindow() : nullptr;
}
