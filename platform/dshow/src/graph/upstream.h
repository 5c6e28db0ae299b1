// The analog filters upstream of a capture device (crossbars, a TV tuner, TV audio), and the
// private interface through which a device filter hands them to the capture graph builder.
#pragma once

#include "com/ptr.h"
#include "dshow/devices.h"

#include <string>
#include <vector>

namespace zt::dshow {

using zt::com::ComPtr;

// The filters a device has upstream, made once per device filter, and the connections (output
// pin, input pin) that join them to each other and to the device's analog inputs.
struct UpstreamDevices {
    struct Filter {
        ComPtr<IBaseFilter> filter;
        std::wstring name;
    };
    struct Link {
        ComPtr<IPin> out;
        ComPtr<IPin> in;
    };
    std::vector<Filter> filters;
    std::vector<Link> links;
};

DEFINE_GUID(IID_IZtUpstreamDevices, 0x5A7E0C20, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5,
            0x10);

struct IUpstreamDevices : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetUpstream(UpstreamDevices* upstream) = 0;

protected:
    ~IUpstreamDevices() = default;
};

// One pin of a crossbar: its physical type and the index of its related pin (-1 for none) among
// the pins of its direction.
struct CrossbarPin {
    long type;
    long related;
};
struct CrossbarLayout {
    std::vector<CrossbarPin> inputs;  // enumerated first
    std::vector<CrossbarPin> outputs; // each starts routed to the first input it can take
};

// The filters, each with the one reference given to the caller.
HRESULT CreateCrossbarFilter(const CrossbarLayout& layout, IBaseFilter** filter);
HRESULT CreateTvTunerFilter(long tvFormats, IBaseFilter** filter);
HRESULT CreateTvAudioFilter(IBaseFilter** filter);

// Makes the analog filters a camera has upstream: crossbars and a tuner, named after the device.
// The link into the camera's analog video input has a null input pin: the camera fills it in when
// it hands the links out (a camera keeping a reference to its own pin would keep itself alive).
UpstreamDevices MakeCameraUpstream(const SyntheticCamera& camera);

// Follows the routing from an analog video input pin up through the crossbars: the physical type
// of the input routed at the most upstream crossbar, 0 when an output on the way is routed to
// nothing, -1 without a crossbar.
long RoutedInputType(IPin* videoIn);

} // namespace zt::dshow
