// The AVI reader and the AVI source filter. The reader's promises: every chunk lies inside the
// file and within the chunk bound, the largest chunk is the largest of them, the sample positions
// start at the stream's start and never fall, and every chunk reads back. A file the reader takes
// then loads into the source filter, whose pins offer well-formed media types, and plays from a
// seek to the middle into recording sinks, to its end.
#include "../fuzz_check.h"
#include "../graph_run.h"
#include "avi_parser.h"

#include "testing/filter_harness.h"

#include <dshow/graph_classes.h>
#include <dshow/uuids.h>
#include <streams.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace zt::dshow;
using zt::com::ComPtr;

namespace {

// The process id in the name keeps fuzzing processes that run side by side from overwriting each
// other's input. An unset or empty TMPDIR falls back to /tmp.
std::string TempFile() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/zt_fuzz_avi_" + std::to_string(getpid()) + ".avi";
}

// The file is closed before ok is looked at, so a short write still releases the handle. A failing
// close counts as a failed write, because buffered bytes may reach the file only then.
bool Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void CheckParsed(const AviFileReader& file, const AviFile& avi) {
    FUZZ_CHECK(!avi.streams.empty());
    std::vector<BYTE> buffer;
    for (const AviStream& s : avi.streams) {
        FUZZ_CHECK(!s.format.empty());
        FUZZ_CHECK(s.scale != 0 && s.rate != 0);
        // One position more than there are chunks: chunk i covers firstSample[i] up to
        // firstSample[i + 1]. The loop's i + 1 relies on this, and so does front() for a stream
        // without chunks.
        FUZZ_CHECK(s.firstSample.size() == s.chunks.size() + 1);
        FUZZ_CHECK(s.firstSample.front() == s.start);
        uint32_t largest = 0;
        uint64_t readEnd = 0;
        for (size_t i = 0; i < s.chunks.size(); ++i) {
            const AviChunk& c = s.chunks[i];
            FUZZ_CHECK(c.size <= kMaxAviChunk);
            // The offset is tested first so that the subtraction cannot wrap. In a file of 100
            // bytes, a chunk of 20 at offset 90 fails, as only 10 bytes remain.
            FUZZ_CHECK(c.offset <= file.Size() && c.size <= file.Size() - c.offset);
            FUZZ_CHECK(s.firstSample[i] <= s.firstSample[i + 1]);
            if (s.sampleSize == 0) FUZZ_CHECK(s.firstSample[i + 1] - s.firstSample[i] == c.samples);
            // A video stream reads each byte of the file at most once, in file order.
            if (s.type == MakeFourCC('v', 'i', 'd', 's') && c.size != 0) {
                // A chunk of 10 bytes at 100 moves readEnd to 110, so a next one at 108 fails
                // while a gap passes. readEnd starts anew for each stream, so chunks of different
                // streams are not compared.
                FUZZ_CHECK(c.offset >= readEnd);
                readEnd = c.offset + c.size;
            }
            largest = std::max(largest, c.size);
            buffer.resize(c.size);
            FUZZ_CHECK(c.size == 0 || file.ReadAt(c.offset, buffer.data(), c.size));
        }
        FUZZ_CHECK(largest == s.largestChunk);
        FUZZ_CHECK(s.Duration() >= 0);
        const int64_t startTime = s.TimeOf(s.firstSample.front());
        // Going to time and back may round down but must not land after the first sample. A start
        // at the very top of the time range is left out.
        if (startTime < std::numeric_limits<int64_t>::max())
            FUZZ_CHECK(s.SampleAt(startTime) <= s.firstSample.front());
    }
}

void CheckMediaType(const AM_MEDIA_TYPE& mt) {
    FUZZ_CHECK((mt.cbFormat == 0) == (mt.pbFormat == nullptr));
    if (mt.formattype == FORMAT_VideoInfo) FUZZ_CHECK(mt.cbFormat >= sizeof(VIDEOINFOHEADER));
    // WAVEFORMATEX ends in the WORD cbSize, which plain PCM formats may omit: 18 - 2 = 16 bytes
    // are enough.
    if (mt.formattype == FORMAT_WaveFormatEx) FUZZ_CHECK(mt.cbFormat >= sizeof(WAVEFORMATEX) - sizeof(WORD));
}

void Play(const std::string& path) {
    ComPtr<IGraphBuilder> graph;
    FUZZ_CHECK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.PutVoid()) == S_OK);
    ComPtr<IBaseFilter> source;
    const std::wstring wide(path.begin(), path.end());
    // A source filter that refuses a file the parser took is not a failure; there is just nothing
    // to play.
    if (graph->AddSourceFilter(wide.c_str(), L"Source", source.Put()) != S_OK) return;
    std::vector<ComPtr<IBaseFilter>> sinks;
    std::vector<zt::testing::RecordingSink*> recorders;
    ComPtr<IEnumPins> pins;
    FUZZ_CHECK(source->EnumPins(pins.Put()) == S_OK);
    for (ComPtr<IPin> pin; pins->Next(1, pin.Put(), nullptr) == S_OK; pin.Reset()) {
        ComPtr<IEnumMediaTypes> types;
        if (pin->EnumMediaTypes(types.Put()) == S_OK) {
            AM_MEDIA_TYPE* mt = nullptr;
            while (types->Next(1, &mt, nullptr) == S_OK) {
                CheckMediaType(*mt);
                // The caller owns each type that Next hands out, so it is freed here together with
                // its format block.
                DeleteMediaType(mt);
            }
        }
        ComPtr<IBaseFilter> sink;
        sink.Attach(zt::testing::RecordingSink::Create(CMediaType()));
        const std::wstring name = L"Sink " + std::to_wstring(sinks.size());
        FUZZ_CHECK(graph->AddFilter(sink.Get(), name.c_str()) == S_OK);
        auto* recorder = static_cast<zt::testing::RecordingSink*>(sink.Get());
        // Only connected sinks are recorded. RunToEnd waits for the end of the stream on each
        // recorder, and an unconnected sink would never get one.
        if (graph->ConnectDirect(pin.Get(), recorder->InputPin(), nullptr) == S_OK) {
            sinks.push_back(sink);
            recorders.push_back(recorder);
        }
    }
    if (sinks.empty()) return;
    ComPtr<IMediaPosition> position;
    FUZZ_CHECK(graph->QueryInterface(IID_IMediaPosition, position.PutVoid()) == S_OK);
    REFTIME duration = 0;
    if (position->get_Duration(&duration) == S_OK) {
        FUZZ_CHECK(duration >= 0);
        // The seek comes before the graph runs, and its result is ignored, so a refused seek still
        // goes on to play.
        position->put_CurrentPosition(duration / 2);
    }
    FUZZ_CHECK(fuzzgraph::RunToEnd(graph.Get(), recorders));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One path serves all inputs of the process, each overwriting the last.
    static const struct Temp {
        std::string path = TempFile();
        ~Temp() { std::remove(path.c_str()); }
    } temp;
    const std::string& path = temp.path;
    FUZZ_CHECK(Write(path, data, size));
    auto file = AviFileReader::Open(path);
    FUZZ_CHECK(file != nullptr);
    AviFile avi;
    const HRESULT parsed = ParseAvi(*file, &avi);
    if (parsed != S_OK) {
        // A rejected file must give exactly this code; another failure, or a success code other
        // than S_OK, stops the run.
        FUZZ_CHECK(parsed == VFW_E_INVALID_FILE_FORMAT);
    } else {
        CheckParsed(*file, avi);
        Play(path);
    }
    return 0;
}
