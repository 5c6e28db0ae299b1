/*
 * Follows pin connections upstream from a capture filter, records the chains of crossbar pins that
 * video can take, and later switches the crossbars of one chosen chain. The constructor runs the
 * whole search, so the list reflects the connections of that moment. The recursion keeps the
 * current chain in a scratch list indexed by depth and copies it out where the chain ends. Naming
 * and routing then index the finished list, whose levels hold their own crossbar references.
 */
#include "CrossbarRouter.h"

#include <cwchar>

namespace {

using zt::com::ComPtr;

constexpr size_t kNameChars = 520;
constexpr long kFirstAudioType = 0x1000;

// The pin of that direction at index, counting only pins of the direction in enumeration order.
HRESULT PinAt(IBaseFilter* filter, PIN_DIRECTION direction, long index, IPin** pin) {
    *pin = nullptr;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins) return E_FAIL;
    ComPtr<IPin> p;
    while (pins->Next(1, p.Put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        // The index drops only on a pin of the wanted direction, so index 1 passes the first such
        // pin and takes the second.
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction && index-- == 0) {
            *pin = p.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

// Counts as PinAt does, so the result also serves as the crossbar's own output number.
long IndexOfPin(IBaseFilter* filter, IPin* pin, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins) return -1;
    ComPtr<IPin> p;
    long index = 0;
    while (pins->Next(1, p.Put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (FAILED(p->QueryDirection(&d)) || d != direction) continue;
        if (p.Get() == pin) return index;
        ++index;
    }
    return -1;
}

} // namespace

CrossbarRouter::CrossbarRouter(IPin* startPin) {
    if (startPin) BuildRoutingList(startPin, 0);
}

HRESULT CrossbarRouter::BuildRoutingList(IPin* pin, int depth) {
    // Finding no crossbar is a failure at the start, but deeper down S_FALSE tells the caller that
    // its own level ends the route.
    const HRESULT none = depth == 0 ? E_FAIL : S_FALSE;
    ComPtr<IPin> output;
    if (FAILED(pin->ConnectedTo(output.Put())) || !output) return none;
    PIN_INFO info{};
    if (FAILED(output->QueryPinInfo(&info)) || !info.pFilter) return none;
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo hands over a reference to the filter; Attach takes it without adding another.
    filter.Attach(info.pFilter);
    ComPtr<IAMCrossbar> crossbar;
    if (FAILED(filter->QueryInterface(IID_IAMCrossbar, crossbar.PutVoid())) || !crossbar) return none;

    const long outIndex = IndexOfPin(filter.Get(), output.Get(), PINDIR_OUTPUT);
    long relatedOut = -1, outType = 0, outputs = 0, inputs = 0;
    if (outIndex < 0 || FAILED(crossbar->get_CrossbarPinInfo(FALSE, outIndex, &relatedOut, &outType)) ||
        FAILED(crossbar->get_PinCounts(&outputs, &inputs)))
        return none;
    if (scratch_.size() <= static_cast<size_t>(depth)) scratch_.resize(static_cast<size_t>(depth) + 1);

    for (long i = 0; i < inputs; ++i) {
        long relatedIn = -1, inType = 0;
        // CanRoute reports an impossible pairing as S_FALSE, which is a success code, so only S_OK
        // counts.
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, i, &relatedIn, &inType)) ||
            inType >= kFirstAudioType || crossbar->CanRoute(outIndex, i) != S_OK)
            continue;
        // Each input overwrites this depth's slot while the nearer levels stay. Access is by index
        // because the recursion may resize the list.
        scratch_[static_cast<size_t>(depth)] =
            Level{crossbar, i, outIndex, relatedIn, relatedOut, inType, outType, depth};
        ComPtr<IPin> input;
        HRESULT deeper = S_FALSE;
        if (SUCCEEDED(PinAt(filter.Get(), PINDIR_INPUT, i, input.Put())))
            deeper = BuildRoutingList(input.Get(), depth + 1);
        // S_OK means the deeper call dealt with the routes itself. With two usable inputs, one fed
        // by a crossbar with three, the list gets 3 + 1 = 4 routes.
        if (deeper == S_FALSE) {
            Route route;
            for (int d = depth; d >= 0; --d)
                route.push_back(scratch_[static_cast<size_t>(d)]);
            routes_.push_back(std::move(route));
        }
    }
    return S_OK;
}

const wchar_t* CrossbarRouter::PhysicalTypeName(long type) {
    static const wchar_t* const video[] = {
        L"Video Tuner",         L"Video Composite",       L"Video SVideo", L"Video RGB", L"Video YRYBY",
        L"Video SerialDigital", L"Video ParallelDigital", L"Video SCSI",   L"Video AUX", L"Video 1394",
        L"Video USB",           L"Video Decoder",         L"Video Encoder"};
    static const wchar_t* const audio[] = {
        L"Audio Tuner", L"Audio Line", L"Audio Mic",  L"Audio AESDigital", L"Audio SPDIFDigital",
        L"Audio SCSI",  L"Audio AUX",  L"Audio 1394", L"Audio USB",        L"Audio Decoder"};
    // Video types count from 1 and audio types from 0x1000: 2 gives Video Composite, 0x1001 gives
    // Audio Line.
    if (type >= 1 && type <= 13) return video[type - 1];
    if (type >= kFirstAudioType && type <= kFirstAudioType + 9) return audio[type - kFirstAudioType];
    return L"Unknown";
}

HRESULT CrossbarRouter::CrossbarPinTypeName(int n, wchar_t* buffer) const {
    if (!buffer || n < 0 || n >= RouteCount() || routes_[static_cast<size_t>(n)].empty()) return E_FAIL;
    // The front level is the most upstream, so this names the physical input. wcsncpy fills the
    // remainder with zeros, so even a short name writes all 520 characters of the buffer.
    std::wcsncpy(buffer, PhysicalTypeName(routes_[static_cast<size_t>(n)].front().inType), kNameChars - 1);
    buffer[kNameChars - 1] = L'\0';
    return S_OK;
}

HRESULT CrossbarRouter::RouteCrossbarInput(int n) {
    if (n < 0 || n >= RouteCount()) return E_FAIL;
    HRESULT hr = E_FAIL;
    for (const Level& level : routes_[static_cast<size_t>(n)]) {
        hr = level.crossbar->Route(level.videoOut, level.videoIn);
        // Sound follows the picture only where both the input and the output have a related pin.
        if (level.relatedIn != -1 && level.relatedOut != -1)
            hr = level.crossbar->Route(level.relatedOut, level.relatedIn);
    }
    current_ = n;
    return hr;
}
