// Questions about pins and filters, asked through their interfaces only.
#include "graph_pins.h"

namespace zt::dshow {

// COM gives one fixed IID_IUnknown pointer per object, while its other interface pointers may
// differ, so this one can stand for the object. Null in gives null out.
ComPtr<IUnknown> Identity(IUnknown* object) {
    ComPtr<IUnknown> identity;
    if (object) object->QueryInterface(IID_IUnknown, identity.PutVoid());
    return identity;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    return Identity(a).Get() == Identity(b).Get();
}

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pinEnum;
    if (!filter || FAILED(filter->EnumPins(pinEnum.Put())) || !pinEnum) return pins;
    // A second pass covers a pin list that changed during the first, whose pins are dropped. If it
    // changes again, the pins gathered by then are returned after the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        pins.clear();
        for (;;) {
            IPin* pin = nullptr;
            ULONG fetched = 0;
            const HRESULT hr = pinEnum->Next(1, &pin, &fetched);
            if (hr == S_OK && fetched == 1 && pin) {
                ComPtr<IPin> held;
                // Next hands over a reference, so Attach takes it without another AddRef.
                held.Attach(pin);
                pins.push_back(std::move(held));
                continue;
            }
            if (hr == VFW_E_ENUM_OUT_OF_SYNC) break; // the pins changed: list them again
            return pins;
        }
        pinEnum->Reset();
    }
    return pins;
}

// A null pin reads as PINDIR_INPUT.
PIN_DIRECTION DirectionOf(IPin* pin) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (pin) pin->QueryDirection(&dir);
    return dir;
}

ComPtr<IPin> PeerOf(IPin* pin) {
    ComPtr<IPin> peer;
    if (pin && FAILED(pin->ConnectedTo(peer.Put()))) peer.Reset();
    return peer;
}

ComPtr<IBaseFilter> FilterOf(IPin* pin) {
    ComPtr<IBaseFilter> filter;
    PIN_INFO info{};
    // QueryPinInfo returns pFilter with a reference the caller must release; Attach hands it to
    // the ComPtr.
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
    return filter;
}

ComPtr<IPin> FirstFreePin(IBaseFilter* filter, PIN_DIRECTION dir) {
    for (auto& pin : PinsOf(filter))
        if (DirectionOf(pin.Get()) == dir && !PeerOf(pin.Get())) return pin;
    return nullptr;
}

bool PinHasCategory(IPin* pin, const GUID* category) {
    if (!category) return true;
    ComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.PutVoid())) || !properties) return false;
    GUID reported{};
    DWORD returned = 0;
    if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &reported,
                               sizeof reported, &returned)))
        return false;
    // A shorter answer would leave part of reported at zero, so the size is checked before the
    // compare.
    return returned >= sizeof reported && reported == *category;
}

bool PinHasMajorType(IPin* pin, const GUID* majorType) {
    if (!majorType) return true;
    // A connected pin is judged by its agreed type alone; the types it offers count only while
    // there is no connection.
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
        const bool match = connected.majortype == *majorType;
        FreeMediaType(connected);
        return match;
    }
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.Put())) || !types) return false;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) return false;
        const bool match = type->majortype == *majorType;
        DeleteMediaType(type);
        if (match) return true;
    }
}

bool IsSinkFilter(IBaseFilter* filter) {
    ComPtr<IAMFilterMiscFlags> flags;
    if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, flags.PutVoid())) && flags &&
        (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER))
        return true;
    // Without the renderer flag the pins decide: one output pin, connected or not, rules the
    // filter out, and so does having no connected input.
    bool connectedInput = false;
    for (auto& pin : PinsOf(filter)) {
        if (DirectionOf(pin.Get()) == PINDIR_OUTPUT) return false;
        if (PeerOf(pin.Get())) connectedInput = true;
    }
    return connectedInput;
}

HRESULT DisconnectBoth(IPin* pin) {
    // The peer is fetched first, because ConnectedTo no longer yields it after the disconnect.
    // Both ends are disconnected even if the first call fails, and the pin's own error is returned
    // ahead of the peer's.
    ComPtr<IPin> peer = PeerOf(pin);
    if (!peer) return S_FALSE;
    const HRESULT hrPeer = peer->Disconnect();
    const HRESULT hr = pin->Disconnect();
    return FAILED(hr) ? hr : (FAILED(hrPeer) ? hrPeer : S_OK);
}

} // namespace zt::dshow
