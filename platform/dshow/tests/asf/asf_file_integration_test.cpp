// ASF files written through the capture graph builder's ASF writer, read back by ffprobe: finite
// video and sound run to their end, synthetic cameras and the microphone captured for a moment,
// and files that cannot be written.
#include "device_fixtures.h"
#include "filter_fixtures.h"

#include "testing/child.h"
#include "testing/tempdir.h"

#include <dshow.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace asf_file_integration_test {
namespace {

using zt::com::ComPtr;
using zt::dshow_test::BytesSource;
using zt::dshow_test::VideoType;
namespace fs = std::filesystem;

// 16-bit PCM, with the block and byte rate derived from the arguments: 44100 Hz stereo gives
// 4-byte blocks and 176400 bytes a second.
CMediaType PcmType(DWORD rate, WORD channels) {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // The format block belongs to the media type, so it is filled in place and freed along with
    // it.
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wave = WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2, WORD(channels * 2), 16, 0};
    return mt;
}

// count pieces of `bytes` bytes each, each a ramp of its own.
std::vector<std::vector<BYTE>> Pieces(int count, size_t bytes) {
    std::vector<std::vector<BYTE>> pieces;
    for (int i = 0; i < count; ++i) {
        std::vector<BYTE> piece(bytes);
        // The cast keeps the low 8 bits, so the ramp wraps. Piece i starts at 11 * i: byte 2 of
        // piece 1 is 6 + 11 = 17.
        for (size_t b = 0; b < bytes; ++b)
            piece[b] = BYTE(b * 3 + size_t(i) * 11);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Adds a temporary directory and the ASF writer to the device graph. Output must run before a test
// connects anything to mux.
class AsfFileIntegration : public device_test::DeviceGraph {
protected:
    // The writer on the file: one filter that is both the mux and the sink.
    void Output(const fs::path& file) {
        ASSERT_EQ(
            builder->SetOutputFileName(&MEDIASUBTYPE_Asf, file.wstring().c_str(), mux.Put(), sink.Put()),
            S_OK);
        ASSERT_TRUE(mux && sink);
        // Asking the mux for the sink interface and getting the same pointer shows that both names
        // lead to one filter.
        ComPtr<IFileSinkFilter> own;
        ASSERT_EQ(mux.As(IID_IFileSinkFilter, &own), S_OK);
        EXPECT_EQ(own.Get(), sink.Get());
    }
    ComPtr<IBaseFilter> AddSource(const CMediaType& type, std::vector<std::vector<BYTE>> pieces,
                                  const wchar_t* name) {
        ComPtr<IBaseFilter> filter;
        // Attach takes over the pointer from Create without adding a reference. The graph holds
        // one of its own once the filter is added.
        filter.Attach(BytesSource::Create(type, std::move(pieces)));
        EXPECT_EQ(graph->AddFilter(filter.Get(), name), S_OK);
        return filter;
    }

    zt::testing::TempDir dir;
    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> sink;
};

TEST_F(AsfFileIntegration, FiniteVideoAndSoundMakeACompleteFileBeforeTheGraphCompletes) {
    const fs::path file = dir / "clip.wmv";
    Output(file);
    LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), file.wstring());
    // The name was allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(name);
    // Ten 40 ms frames, bottom-up RGB24, and ten 40 ms pieces of 44.1 kHz stereo sound.
    auto video = AddSource(VideoType(MEDIASUBTYPE_RGB24, 64, 48, 24, BI_RGB, 64 * 48 * 3),
                           Pieces(10, 64 * 48 * 3), L"Video");
    // 40 ms at 44100 Hz is 1764 blocks of 4 bytes, so ten pieces last 0.4 s, as long as the ten
    // frames.
    auto audio = AddSource(PcmType(44100, 2), Pieces(10, 1764 * 4), L"Audio");
    // Video is connected first and sound second, the order in which the checks below expect
    // streams 0 and 1.
    ASSERT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Video, video.Get(), nullptr, mux.Get()), S_OK);
    ASSERT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Audio, audio.Get(), nullptr, mux.Get()), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // The wait also ends on an abort, so the event code has to be checked as well as the result.
    ASSERT_EQ(events->WaitForCompletion(30'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);

    // EC_COMPLETE came after the trailer: the file is whole while the graph still runs.
    auto streams = zt::testing::ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_type"], "video");
    EXPECT_EQ(streams[0]["codec_name"], "wmv2");
    EXPECT_EQ(streams[0]["width"], "64");
    EXPECT_EQ(streams[0]["height"], "48");
    EXPECT_EQ(streams[0]["nb_read_packets"], "10");
    EXPECT_EQ(streams[1]["codec_type"], "audio");
    EXPECT_EQ(streams[1]["codec_name"], "wmav2");
    EXPECT_EQ(streams[1]["sample_rate"], "44100");
    EXPECT_EQ(streams[1]["channels"], "2");
    // Ten pieces of 40 ms make 0.4 s for either stream, give or take a tenth of a second.
    for (auto& stream : streams)
        EXPECT_NEAR(std::atof(stream["duration"].c_str()), 0.4, 0.1) << stream["codec_type"];
    EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(AsfFileIntegration, AFileThatCannotBeWrittenRaisesErrorAbortAndTheGraphStopsCleanly) {
    // Two kinds of failure: /dev/full can be opened but refuses each write for lack of space,
    // while a file in a missing directory cannot be created at all.
    for (const fs::path& file : {fs::path("/dev/full"), dir / "missing" / "clip.wmv"}) {
        SCOPED_TRACE(file);
        // Each path gets a fresh graph. The framework has already called SetUp and will call
        // TearDown at the end, so this pair keeps the calls balanced. The temporary directory is a
        // member and outlives the round.
        TearDown();
        SetUp();
        Output(file);
        auto video = AddSource(VideoType(MEDIASUBTYPE_RGB24, 64, 48, 24, BI_RGB, 64 * 48 * 3),
                               Pieces(50, 64 * 48 * 3), L"Video");
        ASSERT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Video, video.Get(), nullptr, mux.Get()), S_OK);
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        // The result is not asserted because the code tells enough: after a timeout it is not
        // EC_ERRORABORT, and the next check fails.
        events->WaitForCompletion(30'000, &code);
        EXPECT_EQ(code, EC_ERRORABORT);
        EXPECT_EQ(control->Stop(), S_OK);
    }
}

// The parameter is the camera's subtype. Nothing else is added to the fixture.
class AsfCaptureIntegration : public AsfFileIntegration, public ::testing::WithParamInterface<GUID> {};

TEST_P(AsfCaptureIntegration, CameraAndMicrophoneCaptureToWmv) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(zt::dshow::SyntheticCamera{
        .friendlyName = L"Camera", .formats = {{GetParam(), 160, 120, 30}}, .previewPin = false});
    devices.microphones.push_back(zt::dshow::SyntheticMicrophone{});
    // Installed before the lookups below, which are to find these devices.
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<IBaseFilter> camera = device_test::Device(CLSID_VideoInputDeviceCategory);
    ComPtr<IBaseFilter> mic = device_test::Device(CLSID_AudioInputDeviceCategory);
    ASSERT_TRUE(camera && mic);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(mic.Get(), L"Microphone"), S_OK);
    const fs::path file = dir / "capture.WMV";
    Output(file);
    ASSERT_EQ(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, mux.Get()),
        S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic.Get(), nullptr, mux.Get()),
              S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    // Live devices have no end of stream, so no completion event can be waited for. The graph runs
    // for half a second and Stop ends the capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(control->Stop(), S_OK); // Stop finishes the file

    auto streams = zt::testing::ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "wmv2");
    EXPECT_EQ(streams[0]["width"], "160");
    EXPECT_EQ(streams[0]["height"], "120");
    // Half a second at 30 frames a second would give about 15, but a loaded machine may deliver
    // fewer, so one is enough.
    EXPECT_GT(std::atoi(streams[0]["nb_read_packets"].c_str()), 0);
    EXPECT_EQ(streams[1]["codec_name"], "wmav2");
    // The test sets no sound format, so 44100 Hz mono is what the synthetic microphone offers by
    // default.
    EXPECT_EQ(streams[1]["sample_rate"], "44100");
    EXPECT_EQ(streams[1]["channels"], "1");
}

// Uncompressed RGB, packed YUV and JPEG frames all have to come out as wmv2.
INSTANTIATE_TEST_SUITE_P(Subtypes, AsfCaptureIntegration,
                         ::testing::Values(MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG));

} // namespace
} // namespace asf_file_integration_test
