// The window system's property frame: OleCreatePropertyFrame runs modally on the calling thread
// and is answered by the responder (kind "PropertyFrame", OK or Cancel; a real run answers OK).
#include "user/responder.h"

#include <com/property_pages.h>

namespace {

HRESULT RunFrame(const zt::com::PropertyFrameRequest& request) {
    zt::user::Question question;
    question.kind = L"PropertyFrame";
    question.owner = request.owner;
    question.caption = request.caption;
    question.choices = {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    question.defaultAnswer = IDOK;
    question.cancelAnswer = IDCANCEL;
    zt::user::Ask(question);
    return S_OK; // the frame's answer does not depend on how it was closed
}

const bool g_installed = [] {
    zt::com::SetPropertyFrameHandler(RunFrame);
    return true;
}();

} // namespace
