// The VfW capture dialogs of a synthetic camera: modal on the calling thread, answered by the
// window system's responder. The Format dialog changes the capture pin's format.
#pragma once

#include "device_internal.h"
#include "member_interface.h"

namespace zt::dshow {

// What the Format dialog works on: the capture pin's formats and the device's memory of them.
class CaptureFormatTarget {
public:
    virtual const std::vector<VideoFormat>& Formats() const = 0;
    virtual VideoFormat CurrentFormat() = 0;
    // As IAMStreamConfig::SetFormat; VFW_E_INVALIDMEDIATYPE when the connected peer refuses it,
    // which leaves the pin as it was.
    virtual HRESULT ApplyFormat(const VideoFormat& format) = 0;
    // The format the device delivers from its next opening on.
    virtual void KeepFormat(const VideoFormat& format) = 0;

protected:
    ~CaptureFormatTarget() = default;
};

class VfwCaptureDialogs final : public MemberInterface<IAMVfwCaptureDialogs> {
public:
    VfwCaptureDialogs(IUnknown* owner, int offered, CaptureFormatTarget* target)
        : MemberInterface(owner), m_offered(offered), m_target(target) {}
    bool Offered() const { return m_offered != 0; }

    HRESULT STDMETHODCALLTYPE HasDialog(int dialog) override;
    // The Format dialog answers VFW_E_CANNOT_CONNECT when the pin's peer refuses the chosen
    // format; the device keeps it for its next opening.
    HRESULT STDMETHODCALLTYPE ShowDialog(int dialog, HWND owner) override;
    // No driver stands behind the device: E_NOTIMPL for a dialog it has.
    HRESULT STDMETHODCALLTYPE SendDriverMessage(int dialog, int message, long, long) override;

private:
    HRESULT ShowFormat(HWND owner);

    const int m_offered;
    CaptureFormatTarget* m_target; // the filter's capture pin; outlives this object
};

} // namespace zt::dshow
