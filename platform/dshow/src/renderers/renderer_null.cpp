// The Null Renderer: takes any type and drops each sample once the graph's clock reaches its
// start time, as every renderer does, so a graph that ends in it keeps its recorded pace (and
// its rate); untimed samples, and any in a graph without a clock, go at once. The stream
// completes when its last sample's time has passed.
#include "renderer_base.h"
#include "renderer_create.h"

#include "dshow/filters.h"

namespace zt::dshow {

namespace {

class NullRenderer final : public RendererBase {
public:
    explicit NullRenderer(LPUNKNOWN outer) : RendererBase(L"Null Renderer", outer, CLSID_NullRenderer) {}

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    void DoRenderSample(IMediaSample*) override {}
};

} // namespace

HRESULT CreateNullRenderer(IUnknown* outer, REFIID riid, void** object) {
    return CreateRenderer<NullRenderer>(outer, riid, object);
}

} // namespace zt::dshow
