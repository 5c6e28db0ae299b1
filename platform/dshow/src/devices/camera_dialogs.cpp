/*
 * Answers an application's requests for capture dialogs by putting questions to the window system.
 * Source and Display only ask for OK or Cancel and change nothing. Format lists the target's
 * formats as choices, maps the answer back to a list index, and applies a changed format through
 * CaptureFormatTarget. The target is told to keep the format when the pin takes it or when the
 * connected peer refuses it, but not after other errors.
 */
#include "camera_dialogs.h"

#include <user/responder.h>

namespace zt::dshow {

namespace {

// The ids are single bits that are also tested against the m_offered mask. Comparing whole values
// refuses a combination of two dialogs, which the mask test alone would let through.
bool IsDialog(int dialog) {
    return dialog == VfwCaptureDialog_Format || dialog == VfwCaptureDialog_Source ||
           dialog == VfwCaptureDialog_Display;
}

std::wstring Describe(const VideoFormat& f) {
    const wchar_t* name = f.subtype == MEDIASUBTYPE_RGB24  ? L"RGB24"
                          : f.subtype == MEDIASUBTYPE_YUY2 ? L"YUY2"
                          : f.subtype == MEDIASUBTYPE_MJPG ? L"MJPG"
                                                           : L"?";
    // Frame time is in 100 ns units and UNITS is one second of them: 10,000,000 / 400,000 = 25
    // fps. A frame time of zero or less shows 0 instead of dividing by it.
    const double fps = f.frameTime > 0 ? static_cast<double>(UNITS) / static_cast<double>(f.frameTime) : 0;
    wchar_t text[96];
    swprintf(text, std::size(text), L"%ls %ldx%ld %.4g fps", name, static_cast<long>(f.width),
             static_cast<long>(f.height), fps);
    return text;
}

bool SameFormat(const VideoFormat& a, const VideoFormat& b) {
    return a.subtype == b.subtype && a.width == b.width && a.height == b.height && a.frameTime == b.frameTime;
}

} // namespace

HRESULT VfwCaptureDialogs::HasDialog(int dialog) {
    return IsDialog(dialog) && (m_offered & dialog) ? S_OK : S_FALSE;
}

HRESULT VfwCaptureDialogs::ShowDialog(int dialog, HWND owner) {
    if (HasDialog(dialog) != S_OK) return E_INVALIDARG;
    if (dialog == VfwCaptureDialog_Format) return ShowFormat(owner);
    zt::user::Question question;
    question.kind = L"Dialog";
    question.owner = owner;
    question.caption = dialog == VfwCaptureDialog_Source ? L"Video Source" : L"Video Display";
    question.choices = {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    question.defaultAnswer = IDOK;
    question.cancelAnswer = IDCANCEL;
    // The answer is not used: OK and Cancel both end in S_OK.
    zt::user::Ask(question);
    return S_OK;
}

HRESULT VfwCaptureDialogs::ShowFormat(HWND owner) {
    const std::vector<VideoFormat>& formats = m_target->Formats();
    const VideoFormat current = m_target->CurrentFormat();
    zt::user::Question question;
    question.kind = L"Dialog";
    question.owner = owner;
    question.caption = L"Video Format";
    question.defaultAnswer = IDCANCEL;
    for (size_t i = 0; i < formats.size(); ++i) {
        // The id carries the list index, so the third format is kVfwFormatChoice + 2 and the
        // subtraction after Ask gives 2 again. Cancel has to fall outside this range to be told
        // apart from a format.
        const int id = kVfwFormatChoice + static_cast<int>(i);
        const bool isCurrent = SameFormat(formats[i], current);
        question.choices.push_back({id, Describe(formats[i]), true, isCurrent});
        if (isCurrent) question.defaultAnswer = id;
    }
    question.choices.push_back({IDCANCEL, L"Cancel"});
    question.cancelAnswer = IDCANCEL;
    const int answer = zt::user::Ask(question).result - kVfwFormatChoice;
    if (answer < 0 || answer >= static_cast<int>(formats.size())) return S_OK; // cancelled
    const VideoFormat& chosen = formats[answer];
    // Choosing the current format again must not touch the pin or the kept format.
    if (SameFormat(chosen, current)) return S_OK;
    const HRESULT hr = m_target->ApplyFormat(chosen);
    if (hr == VFW_E_INVALIDMEDIATYPE) {
        // The driver has the new format; the graph must be built again to carry it.
        m_target->KeepFormat(chosen);
        return VFW_E_CANNOT_CONNECT;
    }
    if (SUCCEEDED(hr)) m_target->KeepFormat(chosen);
    return hr;
}

HRESULT VfwCaptureDialogs::SendDriverMessage(int dialog, int, long, long) {
    return HasDialog(dialog) == S_OK ? E_NOTIMPL : E_INVALIDARG;
}

} // namespace zt::dshow
