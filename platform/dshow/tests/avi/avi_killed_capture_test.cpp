// A capture killed mid-way: the camera captured through the AVI Mux and File Writer in a child
// process (this test binary run again), killed as a crash would end it; the file then read by
// the AVI source and by ffprobe. Every whole frame of the capture plays, and never a frame of an
// older, longer file that the capture was written over.
#include "device_fixtures.h"
#include "filter_fixtures.h"
#include "testing/child.h"
#include "testing/filter_harness.h"
#include "testing/tempdir.h"

#include <dshow.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace avi_killed_capture_test {
namespace {

using zt::com::ComPtr;
namespace fs = std::filesystem;

constexpr LONG kWidth = 160, kHeight = 120;
constexpr std::uint32_t kFrameBytes = kWidth * kHeight * 3;
constexpr int kOlderFrames = 150;
constexpr char kChildFile[] = "ZT_KILLED_CAPTURE_FILE";

class KilledCapture : public device_test::DeviceGraph {
protected:
    // The mux and writer on the file.
    void Output(const fs::path& file) {
        ASSERT_EQ(
            builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.wstring().c_str(), mux.Put(), sink.Put()),
            S_OK);
    }
    // A new, empty graph.
    void Fresh() {
        if (control) control->Stop();
        mux.Reset();
        sink.Reset();
        events.Reset();
        control.Reset();
        graph.Reset();
        builder.Reset();
        SetUp();
    }
    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> sink;
};

// Frames whose bytes are all one value: the older file's; the camera's show a pattern.
bool Uniform(const std::vector<BYTE>& frame) {
    return !frame.empty() && std::all_of(frame.begin(), frame.end(), [&](BYTE b) { return b == frame[0]; });
}

// The frame count that the file's own 'movi' size stands for, once the file begins with a RIFF.
std::optional<std::uint32_t> MoviFrames(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(1 << 16, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    const size_t movi = head.find("movi");
    if (head.rfind("RIFF", 0) != 0 || movi == std::string::npos || movi < 4) return std::nullopt;
    std::uint32_t size;
    std::memcpy(&size, &head[movi - 4], 4);
    return (size - 4) / (8 + kFrameBytes);
}

// Whole video chunks from the 'movi' tag on, as one reads them without sizes or index.
int WholeChunks(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = bytes.find("movi");
    if (at == std::string::npos) return 0;
    int whole = 0;
    for (at += 4; at + 8 + kFrameBytes <= bytes.size(); at += 8 + kFrameBytes, ++whole) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (bytes.compare(at, 4, "00db") != 0 || size != kFrameBytes) break;
    }
    return whole;
}

// Run in the child only: captures the camera into the file until it is killed.
TEST_F(KilledCapture, ChildCapturesTheCameraUntilKilled) {
    const char* target = std::getenv(kChildFile);
    if (target == nullptr) GTEST_SKIP() << "the capture run by KilledCapture's other test";
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(
        zt::dshow::SyntheticCamera{.friendlyName = L"Camera",
                                   .formats = {{MEDIASUBTYPE_RGB24, kWidth, kHeight, 30}},
                                   .previewPin = false});
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<IBaseFilter> camera = device_test::Device(CLSID_VideoInputDeviceCategory);
    ASSERT_TRUE(camera);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
    Output(target);
    ASSERT_EQ(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, mux.Get()),
        S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    std::ofstream(std::string(target) + ".running") << "running\n";
    for (int i = 0; i < 600; ++i) // the parent kills it long before
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(KilledCapture, AKilledCapturePlaysItsWholeFramesAndNeverAnOlderFilesFrames) {
    for (const bool overOlder : {false, true}) {
        SCOPED_TRACE(overOlder ? "over an older, longer file" : "a new file");
        zt::testing::TempDir dir;
        const fs::path file = dir / "capture.avi";
        if (overOlder) {
            // The older file: the same format through the same mux, so its chunks lie where the
            // new capture's do.
            std::vector<std::vector<BYTE>> frames;
            for (int i = 0; i < kOlderFrames; ++i)
                frames.emplace_back(kFrameBytes, BYTE(i));
            auto* source = zt::dshow_test::BytesSource::Create(
                zt::dshow_test::VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, BI_RGB, kFrameBytes),
                frames);
            ComPtr<IBaseFilter> filter;
            filter.Attach(source);
            ASSERT_EQ(graph->AddFilter(filter.Get(), L"Source"), S_OK);
            Output(file);
            ASSERT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Video, filter.Get(), nullptr, mux.Get()),
                      S_OK);
            ASSERT_EQ(control->Run(), S_OK);
            LONG code = 0;
            ASSERT_EQ(events->WaitForCompletion(30'000, &code), S_OK);
            Fresh();
            ASSERT_EQ(zt::testing::ProbeStreams(file).at(0).at("nb_read_packets"),
                      std::to_string(kOlderFrames));
        }

        // Killed once a dozen frames are counted, a moment later, wherever the writer then is.
        zt::testing::ChildOptions options;
        options.env = {std::string(kChildFile) + "=" + file.string()};
        options.bound = std::chrono::seconds(90);
        std::optional<std::chrono::steady_clock::time_point> ready;
        options.killWhen = [&] {
            if (!ready && fs::exists(file.string() + ".running")) {
                const auto frames = MoviFrames(file);
                if (frames && *frames >= 12 && *frames < kOlderFrames)
                    ready = std::chrono::steady_clock::now();
            }
            return ready && std::chrono::steady_clock::now() - *ready > std::chrono::milliseconds(70);
        };
        const auto result = zt::testing::RunChild(
            zt::testing::SelfPath(), {"--gtest_filter=KilledCapture.ChildCapturesTheCameraUntilKilled"},
            options);
        ASSERT_FALSE(result.timedOut);
        ASSERT_EQ(result.signal, SIGKILL) << "exit " << result.exitCode;

        const int whole = WholeChunks(file);
        ASSERT_GE(whole, 12);
        ASSERT_LT(whole, kOlderFrames);
        // The AVI source plays each of them at its time, all the camera's.
        ComPtr<IBaseFilter> reader;
        ASSERT_EQ(graph->AddSourceFilter(file.wstring().c_str(), L"Reader", reader.Put()), S_OK);
        ComPtr<zt::testing::RecordingSink> played;
        played.Attach(zt::testing::RecordingSink::Create(CMediaType()));
        ASSERT_EQ(graph->AddFilter(played.Get(), L"Played"), S_OK);
        ASSERT_EQ(
            graph->ConnectDirect(zt::dshow_test::PinOf(reader.Get(), 0).Get(), played->InputPin(), nullptr),
            S_OK);
        ASSERT_GE(control->Run(), S_OK);
        ASSERT_TRUE(played->WaitForEndOfStream());
        const auto samples = played->Samples();
        ASSERT_EQ(samples.size(), size_t(whole));
        for (size_t k = 0; k < samples.size(); ++k) {
            EXPECT_FALSE(Uniform(samples[k].data)) << "frame " << k << " is the older file's";
            EXPECT_EQ(samples[k].start, REFERENCE_TIME(k) * 333333) << k;
        }
        // So does ffprobe, which walks on to the end of the file when no size stops it.
        EXPECT_EQ(zt::testing::ProbeStreams(file).at(0).at("nb_read_packets"), std::to_string(whole));

        Fresh();
    }
}

} // namespace
} // namespace avi_killed_capture_test
