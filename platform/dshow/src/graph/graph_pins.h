// Small questions about pins and filters that the graph and the capture graph builder ask.
#pragma once

#include "com/ptr.h"
#include "dshow/graph.h"

#include <vector>

namespace zt::dshow {

using zt::com::ComPtr;

// The object's identity (its IUnknown), for comparing interface pointers of one object.
ComPtr<IUnknown> Identity(IUnknown* object);
bool SameObject(IUnknown* a, IUnknown* b);

// The filter's pins in its order; empty when it cannot list them.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter);
PIN_DIRECTION DirectionOf(IPin* pin);
// The connected pin, or null.
ComPtr<IPin> PeerOf(IPin* pin);
ComPtr<IBaseFilter> FilterOf(IPin* pin);
// The first pin of the direction that is not connected, or null.
ComPtr<IPin> FirstFreePin(IBaseFilter* filter, PIN_DIRECTION dir);

// Whether the pin reports the category through its property set (null: any pin).
bool PinHasCategory(IPin* pin, const GUID* category);
// Whether the pin's connection, or one of the types it offers, has the major type (null: any).
bool PinHasMajorType(IPin* pin, const GUID* majorType);

// Whether the filter ends a stream: it says it renders, or it has a connected input pin and no
// output pin.
bool IsSinkFilter(IBaseFilter* filter);

// Disconnects both ends of the pin's connection; S_FALSE when it was not connected.
HRESULT DisconnectBoth(IPin* pin);

} // namespace zt::dshow
