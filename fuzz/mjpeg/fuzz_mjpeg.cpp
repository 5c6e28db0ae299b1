// The MJPEG decompressor between a source and a sink. The input's first four bytes are the
// stream's width and height (16 bits each, little-endian, at most 8191); the rest is one picture,
// sent twice. The graph reaches its end in bounded time, and every picture delivered fills
// exactly the RGB24 frame of the stream's size.
#include "../fuzz_check.h"
#include "../graph_run.h"
#include "filter_fixtures.h"

#include <dshow/graph_classes.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace zt::dshow_test;
using zt::testing::RecordingSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const LONG width = std::max<LONG>(1, (data[0] | data[1] << 8) & 0x1FFF);
    const LONG height = std::max<LONG>(1, (data[2] | data[3] << 8) & 0x1FFF);
    const std::vector<BYTE> picture(data + 4, data + size);
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    const DWORD frameBytes = static_cast<DWORD>(stride * size_t(height));

    ComPtr<IGraphBuilder> graph;
    FUZZ_CHECK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.PutVoid()) == S_OK);
    ComPtr<IBaseFilter> source, sink;
    auto* bytes = BytesSource::Create(VideoType(MEDIASUBTYPE_MJPG, width, height, 24, 0x47504A4D, frameBytes),
                                      {picture, picture});
    source.Attach(static_cast<IBaseFilter*>(bytes));
    CMediaType rgb(&MEDIATYPE_Video);
    rgb.SetSubtype(&MEDIASUBTYPE_RGB24);
    auto* recorder = RecordingSink::Create(rgb);
    sink.Attach(static_cast<IBaseFilter*>(recorder));
    FUZZ_CHECK(graph->AddFilter(source.Get(), L"Source") == S_OK);
    FUZZ_CHECK(graph->AddFilter(sink.Get(), L"Sink") == S_OK);
    // A size the decompressor refuses leaves nothing to run.
    if (graph->Connect(bytes->Out(), recorder->InputPin()) != S_OK) return 0;
    FUZZ_CHECK(fuzzgraph::RunToEnd(graph.Get(), {recorder}));
    const auto samples = recorder->Samples();
    FUZZ_CHECK(samples.size() <= 2);
    for (const auto& s : samples)
        FUZZ_CHECK(s.data.size() == frameBytes);
    return 0;
}
