// The crossbar filter: analog video and audio inputs switched to its outputs, video to video and
// audio to audio, each output to one input at a time.
#include "analog_pin.h"
#include "graph_pins.h"
#include "upstream.h"

#include "com/property_pages.h"

#include <memory>
#include <mutex>

namespace zt::dshow {

namespace {

DEFINE_GUID(CLSID_ZtCrossbar, 0x5A7E0C21, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5, 0x11);
DEFINE_GUID(CLSID_ZtCrossbarPage, 0x5A7E0C24, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5, 0x14);

// Relies on the PhysConn numbering, which puts the video connectors below PhysConn_Audio_Tuner and
// the audio connectors from there up.
bool IsVideo(long type) {
    return type < PhysConn_Audio_Tuner;
}

std::wstring TypeName(long type) {
    switch (type) {
    case PhysConn_Video_Tuner:
        return L"Video Tuner";
    case PhysConn_Video_Composite:
        return L"Video Composite";
    case PhysConn_Video_SVideo:
        return L"Video SVideo";
    case PhysConn_Video_VideoDecoder:
        return L"Video Decoder";
    case PhysConn_Audio_Tuner:
        return L"Audio Tuner";
    case PhysConn_Audio_Line:
        return L"Audio Line";
    case PhysConn_Audio_AudioDecoder:
        return L"Audio Decoder";
    default:
        return IsVideo(type) ? L"Video" : L"Audio";
    }
}

// Inputs and outputs are numbered separately from 0 in the IAMCrossbar methods, in layout order,
// while GetPin uses one list with the inputs first. Output i is therefore pin inputs.size() + i.
// The layout and pins are fixed at construction; only m_routes changes afterwards.
class CrossbarFilter final : public CBaseFilter, public IAMCrossbar, public ISpecifyPropertyPages {
public:
    CrossbarFilter(const CrossbarLayout& layout, HRESULT* phr)
        : CBaseFilter(L"Crossbar", nullptr, &m_stateLock, CLSID_ZtCrossbar, phr), m_layout(layout) {
        // The index restarts for each direction, giving names such as "0: Video Tuner In" and "0:
        // Video Decoder Out". The major type follows the connector, so a video pin does not accept
        // an audio connection.
        auto add = [&](const CrossbarPin& p, size_t index, PIN_DIRECTION dir) {
            const std::wstring name =
                std::to_wstring(index) + L": " + TypeName(p.type) + (dir == PINDIR_INPUT ? L" In" : L" Out");
            m_pins.push_back(
                std::make_unique<AnalogPin>(this, &m_stateLock, name.c_str(), dir,
                                            IsVideo(p.type) ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio));
        };
        for (size_t i = 0; i < layout.inputs.size(); ++i)
            add(layout.inputs[i], i, PINDIR_INPUT);
        for (size_t i = 0; i < layout.outputs.size(); ++i) {
            add(layout.outputs[i], i, PINDIR_OUTPUT);
            // Each output starts on the first input of its own kind. With inputs video tuner,
            // composite, S-Video, audio tuner and line, a video output starts on 0 and an audio
            // output on 3. If no input matches, it stays at -1, unrouted.
            long first = -1;
            for (size_t j = 0; j < layout.inputs.size() && first < 0; ++j)
                if (IsVideo(layout.inputs[j].type) == IsVideo(layout.outputs[i].type))
                    first = static_cast<long>(j);
            m_routes.push_back(first);
        }
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMCrossbar) return GetInterface(static_cast<IAMCrossbar*>(this), ppv);
        if (riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr;
    }

    STDMETHODIMP get_PinCounts(long* outputs, long* inputs) override {
        if (!outputs || !inputs) return E_POINTER;
        *outputs = static_cast<long>(m_layout.outputs.size());
        *inputs = static_cast<long>(m_layout.inputs.size());
        return S_OK;
    }

    STDMETHODIMP CanRoute(long output, long input) override {
        // Input -1 is valid and means that the output is disconnected; anything lower is an error.
        if (!ValidOutput(output) || input < -1 || input >= static_cast<long>(m_layout.inputs.size()))
            return E_INVALIDARG;
        if (input == -1) return S_OK;
        return IsVideo(m_layout.inputs[input].type) == IsVideo(m_layout.outputs[output].type) ? S_OK
                                                                                              : S_FALSE;
    }

    STDMETHODIMP Route(long output, long input) override {
        const HRESULT hr = CanRoute(output, input);
        // S_FALSE from CanRoute is a success code, so it is turned into E_FAIL; otherwise a caller
        // testing with SUCCEEDED would take a refused video-to-audio route as made.
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        std::lock_guard guard(m_routeLock);
        m_routes[output] = input;
        return S_OK;
    }

    STDMETHODIMP get_IsRoutedTo(long output, long* input) override {
        if (!input) return E_POINTER;
        if (!ValidOutput(output)) return E_INVALIDARG;
        std::lock_guard guard(m_routeLock);
        *input = m_routes[output];
        return S_OK;
    }

    STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, long index, long* related, long* type) override {
        if (!related || !type) return E_POINTER;
        const auto& pins = isInput ? m_layout.inputs : m_layout.outputs;
        if (index < 0 || index >= static_cast<long>(pins.size())) return E_INVALIDARG;
        *related = pins[index].related;
        *type = pins[index].type;
        return S_OK;
    }

    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        // The caller frees the array with CoTaskMemFree, so it must come from the COM task
        // allocator. On failure the count is set to 0 to match the null pointer.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        pages->cElems = pages->pElems ? 1 : 0;
        if (!pages->pElems) return E_OUTOFMEMORY;
        pages->pElems[0] = CLSID_ZtCrossbarPage;
        return S_OK;
    }

private:
    bool ValidOutput(long output) const {
        return output >= 0 && output < static_cast<long>(m_layout.outputs.size());
    }

    // Declared before m_pins, so it is destroyed after the pins that were given its address.
    CCritSec m_stateLock; // the filter's state lock
    const CrossbarLayout m_layout;
    std::vector<std::unique_ptr<AnalogPin>> m_pins; // inputs, then outputs; owned
    std::mutex m_routeLock;                         // guards m_routes
    std::vector<long> m_routes;                     // the input each output is routed to, or -1
};

} // namespace

HRESULT CreateCrossbarFilter(const CrossbarLayout& layout, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    HRESULT hr = S_OK;
    auto* crossbar = new CrossbarFilter(layout, &hr);
    // This temporary reference keeps the filter alive during the query. The release below then
    // leaves only the caller's reference, or deletes the filter if construction or the query
    // failed.
    crossbar->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = crossbar->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
    crossbar->NonDelegatingRelease();
    return hr;
}

// Follows the video signal upstream from a capture input through the routed crossbars and returns
// the connector type at the furthest one reached. For a camera behind two crossbars and a tuner,
// default routes lead from the first bar's composite input to the second bar's tuner input; the
// tuner is no crossbar, so the walk stops with PhysConn_Video_Tuner. It returns -1 if no crossbar
// is connected and 0 if an output on the way is unrouted.
long RoutedInputType(IPin* videoIn) {
    long type = -1;
    ComPtr<IPin> peer = PeerOf(videoIn);
    // A chain of crossbars is short; the bound guards against a loop of connections.
    for (int depth = 0; peer && depth < 16; ++depth) {
        ComPtr<IBaseFilter> filter = FilterOf(peer.Get());
        ComPtr<IAMCrossbar> crossbar;
        if (!filter || FAILED(filter->QueryInterface(IID_IAMCrossbar, crossbar.PutVoid())) || !crossbar)
            break;
        long output = -1, count = 0;
        ComPtr<IPin> routedPin;
        const auto pins = PinsOf(filter.Get());
        for (const auto& pin : pins)
            if (DirectionOf(pin.Get()) == PINDIR_OUTPUT) {
                // IAMCrossbar knows outputs by number only, so the number is found by counting
                // output pins up to the one the signal leaves by.
                if (SameObject(pin.Get(), peer.Get())) output = count;
                ++count;
            }
        long input = -1, related = 0;
        if (output < 0 || FAILED(crossbar->get_IsRoutedTo(output, &input))) break;
        if (input < 0) return 0;
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, input, &related, &type))) return -1;
        count = 0;
        // The count goes up only for input pins, because && skips it for the others; this turns
        // the input number back into a pin.
        for (const auto& pin : pins)
            if (DirectionOf(pin.Get()) == PINDIR_INPUT && count++ == input) routedPin = pin;
        // If nothing is connected to the routed input, peer becomes null, the loop ends, and the
        // type just read is the result.
        peer = routedPin ? PeerOf(routedPin.Get()) : nullptr;
    }
    return type;
}

} // namespace zt::dshow
