// The capture graph builder: renders capture streams into a filter graph by pin category and
// major type, and finds interfaces and pins around a filter.
//
// Thread-safe: m_lock guards m_graph and is never held while calling the graph or a filter.
#pragma once

#include "com/object.h"
#include "com/ptr.h"
#include "dshow/graph.h"

#include <mutex>
#include <vector>

namespace zt::dshow {

using zt::com::ComPtr;

class CaptureGraphBuilder final
    : public zt::com::Object<zt::com::Iface<ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2>> {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

    STDMETHODIMP SetFiltergraph(IGraphBuilder* pfg) override;
    STDMETHODIMP GetFiltergraph(IGraphBuilder** ppfg) override;
    STDMETHODIMP SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                   IFileSinkFilter** ppSink) override;
    STDMETHODIMP FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                               void** ppint) override;
    STDMETHODIMP RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                              IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) override;
    STDMETHODIMP ControlStream(const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter,
                               REFERENCE_TIME* pstart, REFERENCE_TIME* pstop, WORD wStartCookie,
                               WORD wStopCookie) override;
    STDMETHODIMP AllocCapFile(LPCOLESTR lpstr, DWORDLONG dwlSize) override;
    STDMETHODIMP CopyCaptureFile(LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort,
                                 IAMCopyCaptureFileProgress* pCallback) override;
    STDMETHODIMP FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                         BOOL fUnconnected, int num, IPin** ppPin) override;

private:
    CaptureGraphBuilder() = default;
    ~CaptureGraphBuilder() override = default;

    ComPtr<IGraphBuilder> Graph(); // made when none was given
    // Connects out to the intermediate and on to the sink (or the default renderer); undoes its
    // own connections when it fails.
    HRESULT RenderFromPin(IGraphBuilder* graph, IPin* out, IBaseFilter* intermediate, IBaseFilter* sink);
    // Renders the capture or preview output of the Smart Tee that the capture pin feeds, putting
    // one on the pin first when it is free; a tee put there is removed again on failure.
    HRESULT RenderThroughTee(IGraphBuilder* graph, IPin* capture, bool preview, IBaseFilter* intermediate,
                             IBaseFilter* sink);

    std::mutex m_lock; // guards m_graph
    ComPtr<IGraphBuilder> m_graph;
};

// The pins of the filter, or the pin itself, with the direction, category and major type, and
// free when asked; in the filter's order.
std::vector<ComPtr<IPin>> MatchingPins(IUnknown* source, PIN_DIRECTION dir, const GUID* category,
                                       const GUID* type, bool unconnected);

// Adds a device filter's upstream analog filters (crossbars, tuner, TV audio) to the graph the
// filter is in and connects them, when the source (a device filter, or one of its pins) has them
// and its analog inputs are unconnected; the builder does so before it works from a filter.
void AddUpstreamDevices(IUnknown* source);

// Whether RenderStream of the category from the source goes through a Smart Tee on its video
// capture pins: the source is a filter (not a pin) with no preview pin of the type, and the
// category is capture or preview.
bool PreviewsThroughTee(IUnknown* source, const GUID* category, const GUID* type);

} // namespace zt::dshow
