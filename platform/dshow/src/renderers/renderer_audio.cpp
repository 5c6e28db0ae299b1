// The Audio Renderer: a timed sink for PCM. It consumes each buffer at its presentation time and
// raises EC_COMPLETE when the stream's last buffer has played out; nothing is sent to a device.
#include "renderer_base.h"
#include "renderer_create.h"

#include "com/activation.h"
#include "dshow/graph.h"
#include "dshow/graph_classes.h"

namespace zt::dshow {

namespace {

class AudioRenderer final : public RendererBase {
public:
    explicit AudioRenderer(LPUNKNOWN outer) : RendererBase(L"Audio Renderer", outer, CLSID_AudioRender) {}

    HRESULT CheckMediaType(const CMediaType* mt) override {
        if (*mt->Type() != MEDIATYPE_Audio || *mt->Subtype() != MEDIASUBTYPE_PCM)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (*mt->FormatType() != FORMAT_WaveFormatEx || mt->FormatLength() < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(mt->Format());
        if (wave->nChannels == 0 || wave->nSamplesPerSec == 0 || wave->nBlockAlign == 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    void DoRenderSample(IMediaSample*) override {}
};

const bool g_registered = [] {
    zt::com::RegisterBuiltinClass(CLSID_AudioRender, CreateRenderer<AudioRenderer>);
    RegisterDefaultRenderer(MEDIATYPE_Audio, CLSID_AudioRender, L"Audio Renderer");
    return true;
}();

} // namespace

} // namespace zt::dshow
