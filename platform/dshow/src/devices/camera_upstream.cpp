// The analog filters upstream of a synthetic camera: one or two crossbars and a TV tuner.
#include "graph_pins.h"
#include "upstream.h"

namespace zt::dshow {

namespace {

// A crossbar's pins: the tuner inputs when a tuner feeds it, composite and S-Video with the line
// audio they share; the crossbar nearest the camera outputs to its video decoder, one further up
// to the next crossbar's composite and line inputs.
CrossbarLayout Layout(bool fedByTuner, bool nearest) {
    CrossbarLayout layout;
    if (fedByTuner)
        layout.inputs = {{PhysConn_Video_Tuner, 3},
                         {PhysConn_Video_Composite, 4},
                         {PhysConn_Video_SVideo, 4},
                         {PhysConn_Audio_Tuner, 0},
                         {PhysConn_Audio_Line, 1}};
    else
        layout.inputs = {{PhysConn_Video_Composite, 2}, {PhysConn_Video_SVideo, 2}, {PhysConn_Audio_Line, 0}};
    if (nearest)
        layout.outputs = {{PhysConn_Video_VideoDecoder, 1}, {PhysConn_Audio_AudioDecoder, 0}};
    else
        layout.outputs = {{PhysConn_Video_Composite, 1}, {PhysConn_Audio_Line, 0}};
    return layout;
}

// The n-th pin of a direction, or null.
ComPtr<IPin> NthPin(IBaseFilter* filter, PIN_DIRECTION dir, int n) {
    for (auto& pin : PinsOf(filter))
        if (DirectionOf(pin.Get()) == dir && n-- == 0) return pin;
    return nullptr;
}

} // namespace

UpstreamDevices MakeCameraUpstream(const SyntheticCamera& camera) {
    UpstreamDevices up;
    const int count = std::min(camera.crossbars, 2);
    if (count < 1) return up;
    ComPtr<IBaseFilter> bars[2]; // from the camera up
    for (int depth = 0; depth < count; ++depth) {
        const bool fedByTuner = camera.tvTuner && depth == count - 1;
        if (FAILED(CreateCrossbarFilter(Layout(fedByTuner, depth == 0), bars[depth].Put()))) return {};
        up.filters.push_back({bars[depth], camera.friendlyName + (depth ? L" Crossbar 2" : L" Crossbar")});
    }
    up.links.push_back({NthPin(bars[0].Get(), PINDIR_OUTPUT, 0), nullptr});
    if (count == 2) {
        up.links.push_back({NthPin(bars[1].Get(), PINDIR_OUTPUT, 0), NthPin(bars[0].Get(), PINDIR_INPUT, 0)});
        up.links.push_back({NthPin(bars[1].Get(), PINDIR_OUTPUT, 1), NthPin(bars[0].Get(), PINDIR_INPUT, 2)});
    }
    if (camera.tvTuner) {
        ComPtr<IBaseFilter> tuner;
        const long formats = camera.tvFormats ? camera.tvFormats : AnalogVideo_NTSC_M | AnalogVideo_PAL_B;
        if (FAILED(CreateTvTunerFilter(formats, tuner.Put()))) return {};
        up.filters.push_back({tuner, camera.friendlyName + L" TV Tuner"});
        IBaseFilter* top = bars[count - 1].Get();
        up.links.push_back({NthPin(tuner.Get(), PINDIR_OUTPUT, 0), NthPin(top, PINDIR_INPUT, 0)});
        up.links.push_back({NthPin(tuner.Get(), PINDIR_OUTPUT, 1), NthPin(top, PINDIR_INPUT, 3)});
    }
    return up;
}

} // namespace zt::dshow
