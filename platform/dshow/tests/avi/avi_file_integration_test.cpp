// AVI files written through the capture graph builder's AVI Mux and File Writer, read back by
// ffprobe: finite sources run to their end, synthetic cameras and the microphone captured for a
// moment, the RIFF split, pre-allocation, the compact copy and a failing disk.
#include "device_fixtures.h"
#include "filter_fixtures.h"

#include "testing/child.h"
#include "testing/tempdir.h"

#include <dshow.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace avi_file_integration_test {
namespace {

using zt::com::ComPtr;
using zt::dshow_test::BytesSource;
using zt::dshow_test::VideoType;
namespace fs = std::filesystem;

// ffprobe's view of each stream: key -> value.
std::vector<std::map<std::string, std::string>> Streams(const fs::path& file) {
    // Packets are counted by reading the file through, so nb_read_packets is what a reader finds
    // and not what a header claims. The flat format prints one key=value pair per line.
    std::istringstream text(
        zt::testing::RunCommand("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,"
                                "width,height,r_frame_rate,nb_read_packets,sample_rate,channels,"
                                "bits_per_sample,duration -of flat=s=_ '" +
                                file.string() + "'")
            .text);
    std::vector<std::map<std::string, std::string>> streams;
    for (std::string line; std::getline(text, line);) {
        // streams_stream_0_codec_name="rawvideo"
        const auto eq = line.find('=');
        // In the sample line the first "stream_" is at 8, because "streams_" has an s before its
        // underscore. So index is 15, under is 16, the stream number is "0" and the key runs from
        // 17 up to the equals sign.
        const auto index = line.find("stream_") + 7;
        const auto under = line.find('_', index);
        // Other lines are dropped here, before the positions found above are put to use.
        if (eq == std::string::npos || line.rfind("streams_stream_", 0) != 0) continue;
        const size_t n = std::stoul(line.substr(index, under - index));
        // Streams are placed by their number, whatever order the lines come in.
        if (streams.size() <= n) streams.resize(n + 1);
        std::string value = line.substr(eq + 1);
        // Text values are printed in quotes and numbers bare, so quotes are removed only where
        // there are some.
        if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
        streams[n][line.substr(under + 1, eq - under - 1)] = value;
    }
    return streams;
}

// stream index, time and size of each packet, in file order.
struct Packet {
    int stream;
    double time;
    long size;
};
std::vector<Packet> Packets(const fs::path& file) {
    std::istringstream text(
        zt::testing::RunCommand(
            "ffprobe -v error -show_entries packet=stream_index,pts_time,size,pos -of csv=p=0 '" +
            file.string() + "'")
            .text);
    // A demuxer may hand packets out in another order than the file stores them, so each is kept
    // with its byte position and sorted by it afterwards.
    std::vector<std::tuple<long, Packet>> byPos;
    for (std::string line; std::getline(text, line);) {
        Packet p{};
        long pos = 0;
        char t[64] = {};
        // The time is read as text, at most 63 characters so that t keeps its terminator, because
        // it may be "N/A", which atof turns into 0. A line without all four fields, such as one
        // with no position, is left out.
        if (std::sscanf(line.c_str(), "%d,%63[^,],%ld,%ld", &p.stream, t, &p.size, &pos) == 4) {
            p.time = std::atof(t);
            byPos.emplace_back(pos, p);
        }
    }
    // Only the positions are compared, as Packet has no ordering of its own.
    std::sort(byPos.begin(), byPos.end(), [](auto& a, auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::vector<Packet> packets;
    for (auto& [pos, p] : byPos)
        packets.push_back(p);
    return packets;
}

// The top-level chunks of each RIFF (e.g. "AVI :LIST,LIST,idx1", "AVIX:LIST").
std::vector<std::string> RiffLayout(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> riffs;
    const auto fileSize = fs::file_size(file);
    // Steps from one RIFF to the next. A header takes 12 bytes: the tag, the size and the form
    // type. The walk ends where those no longer fit or the tag differs, as in the unused rest of a
    // pre-allocated file.
    for (std::uint64_t at = 0; at + 12 <= fileSize;) {
        char head[12];
        in.seekg(std::streamoff(at));
        in.read(head, 12);
        if (std::string(head, 4) != "RIFF") break;
        std::uint32_t size;
        std::memcpy(&size, head + 4, 4);
        std::string layout = std::string(head + 8, 4) + ":";
        // The size counts from the form type on, so the RIFF ends at at + 8 + size while its first
        // chunk starts at at + 12.
        for (std::uint64_t c = at + 12; c + 8 <= at + 8 + size;) {
            char chunk[8];
            in.seekg(std::streamoff(c));
            in.read(chunk, 8);
            std::uint32_t n;
            std::memcpy(&n, chunk + 4, 4);
            layout += std::string(chunk, 4) + ",";
            // Chunks start on even offsets, and the padding byte is not part of the size: a chunk
            // of 5 bytes moves on by 8 + 5 + 1 = 14.
            c += 8 + n + (n & 1);
        }
        riffs.push_back(layout);
        at += 8 + size + (size & 1);
    }
    return riffs;
}

// Each frame is filled with one value, 7 times its index cut to a byte: frame 1 is all 7, and
// frame 37 wraps from 259 to 3.
std::vector<std::vector<BYTE>> Frames(int count, size_t bytes) {
    std::vector<std::vector<BYTE>> frames;
    for (int i = 0; i < count; ++i)
        frames.emplace_back(bytes, BYTE(i * 7));
    return frames;
}

// Adds the AVI Mux, its file writer and a temporary directory to the device graph. Output comes
// first in a test, as mux, sink, config and interleaving are empty until then. RunFrames or a
// camera then feeds the mux.
class AviFileIntegration : public device_test::DeviceGraph {
protected:
    void TearDown() override {
        if (control) control->Stop(); // before the hooks go
        // These settings are not tied to one graph, so they are put back here lest a limit from
        // one test reach the next.
        zt::dshow::SetAviRiffLimit(0);
        zt::dshow::SetFileWriterRoom(0);
        zt::dshow::SetCopyCaptureAbortHook(nullptr);
        DeviceGraph::TearDown();
    }
    // The mux and writer on the file.
    void Output(const fs::path& file) {
        ASSERT_EQ(
            builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.wstring().c_str(), mux.Put(), sink.Put()),
            S_OK);
        ASSERT_TRUE(mux && sink);
        // Both are further interfaces of the mux itself, through which tests set its index, master
        // stream and interleaving.
        ASSERT_EQ(mux.As(IID_IConfigAviMux, &config), S_OK);
        ASSERT_EQ(mux.As(IID_IConfigInterleaving, &interleaving), S_OK);
    }
    // count RGB24 frames (64x48 unless said) at 25 per second into the mux, run to the graph's end;
    // its event code.
    LONG RunFrames(int count, LONG width = 64, LONG height = 48) {
        // Three bytes a pixel with no row padding: 9216 bytes for the usual 64x48.
        const DWORD bytes = DWORD(width * height * 3);
        auto* source = BytesSource::Create(VideoType(MEDIASUBTYPE_RGB24, width, height, 24, BI_RGB, bytes),
                                           Frames(count, bytes));
        ComPtr<IBaseFilter> filter;
        filter.Attach(source);
        LONG code = 0;
        // EXPECT and not ASSERT, since ASSERT can only return from a void function and this one
        // has a code to give back.
        EXPECT_EQ(graph->AddFilter(filter.Get(), L"Source"), S_OK);
        EXPECT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Video, filter.Get(), nullptr, mux.Get()), S_OK);
        EXPECT_EQ(control->Run(), S_OK);
        // The code alone is judged by the callers. A timeout yields neither EC_COMPLETE nor
        // EC_ERRORABORT, so it fails their checks.
        events->WaitForCompletion(30'000, &code);
        return code;
    }
    // For tests that need a whole file. The graph is not stopped here; TearDown does that, so the
    // checks that follow read the file while the graph is still running.
    void WriteFrames(int count, LONG width = 64, LONG height = 48) {
        EXPECT_EQ(RunFrames(count, width, height), EC_COMPLETE);
    }

    zt::testing::TempDir dir;
    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> sink;
    ComPtr<IConfigAviMux> config;
    ComPtr<IConfigInterleaving> interleaving;
};

TEST_F(AviFileIntegration, AFiniteStreamMakesACompleteFileWithOrWithoutTheCompatibilityIndex) {
    for (BOOL compatibility : {TRUE, FALSE}) {
        SCOPED_TRACE(compatibility);
        // A new graph for each setting. The framework's own SetUp and TearDown calls enclose the
        // loop, so they stay paired, and dir lives on, which is why the two files have different
        // names.
        TearDown();
        SetUp();
        const fs::path file = dir / (compatibility ? "with.avi" : "without.avi");
        Output(file);
        LPOLESTR name = nullptr;
        ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
        EXPECT_EQ(std::wstring(name), file.wstring());
        CoTaskMemFree(name);
        // Set before the run, because it decides whether an idx1 chunk is written behind the data.
        ASSERT_EQ(config->SetOutputCompatibilityIndex(compatibility), S_OK);
        WriteFrames(10);

        // EC_COMPLETE came after the file was closed: it is whole now.
        auto streams = Streams(file);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["codec_type"], "video");
        EXPECT_EQ(streams[0]["codec_name"], "rawvideo");
        EXPECT_EQ(streams[0]["width"], "64");
        EXPECT_EQ(streams[0]["height"], "48");
        EXPECT_EQ(streams[0]["r_frame_rate"], "25/1");
        EXPECT_EQ(streams[0]["nb_read_packets"], "10");
        // Ten frames at 25 a second.
        EXPECT_NEAR(std::atof(streams[0]["duration"].c_str()), 0.4, 1e-6);
        const auto layout = RiffLayout(file);
        ASSERT_EQ(layout.size(), 1u);
        // The old-style index is the only difference at the top level. Without it the file still
        // has to give its ten packets.
        EXPECT_EQ(layout[0], compatibility ? "AVI :LIST,LIST,idx1," : "AVI :LIST,LIST,");
    }
}

TEST_F(AviFileIntegration, PastTheRiffLimitTheFileGoesOnInAvixRiffsThatReadersFollow) {
    // A frame's chunk is 8 + 9216 = 9224 bytes, so at most seven fit in 64 KiB, and thirty frames
    // have to spread over several RIFFs.
    zt::dshow::SetAviRiffLimit(64 * 1024); // a few frames a RIFF
    const fs::path file = dir / "split.avi";
    Output(file);
    WriteFrames(30);
    const auto layout = RiffLayout(file);
    ASSERT_GE(layout.size(), 3u);
    EXPECT_EQ(layout[0], "AVI :LIST,LIST,idx1,");
    // Only the first RIFF carries idx1; the later ones hold a single list each.
    for (size_t i = 1; i < layout.size(); ++i)
        EXPECT_EQ(layout[i], "AVIX:LIST,");
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["nb_read_packets"], "30");
    // 30 / 25 = 1.2 s, the length over all RIFFs and not just that of the first.
    EXPECT_NEAR(std::atof(streams[0]["duration"].c_str()), 1.2, 1e-6);
}

TEST_F(AviFileIntegration, AFullDiskRaisesErrorAbortAndTheGraphStopsCleanly) {
    // The device can be opened but answers writes with "no space left", so the failure appears
    // only once data is written.
    Output("/dev/full");
    EXPECT_EQ(RunFrames(200), EC_ERRORABORT);
    EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(AviFileIntegration, ACaptureOverALongerOldFileEndsWhereItsOwnDataEnds) {
    const fs::path file = dir / "capture.avi";
    zt::testing::RunCommand(
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 60 -c:v rawvideo -pix_fmt bgr24 "
        "-f avi '" +
        file.string() + "'");
    // Makes sure that the older file really has its 60 frames. Otherwise the count of 5 below
    // would prove nothing about leftovers.
    ASSERT_EQ(Streams(file)[0]["nb_read_packets"], "60");
    const auto oldSize = fs::file_size(file);
    Output(file);
    // Five frames cover only the start of the old data. The bytes behind them are still there, and
    // a reader must not take them for packets of the new capture.
    WriteFrames(5);
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["nb_read_packets"], "5");
    EXPECT_NEAR(std::atof(streams[0]["duration"].c_str()), 0.2, 0.001);
    EXPECT_EQ(fs::file_size(file), oldSize) << "the room stays, as a pre-allocated file's does";
}

// Frames of 64 KiB and more go to the file from the sample's memory, header and padding gathered
// around them: the older file stays covered while their chunks run over its cover.
TEST_F(AviFileIntegration, LargeFramesOverALongerOldFileEndWhereTheirOwnDataEnds) {
    const fs::path file = dir / "capture.avi";
    zt::testing::RunCommand(
        "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 -c:v rawvideo -pix_fmt bgr24 "
        "-f avi '" +
        file.string() + "'");
    ASSERT_EQ(Streams(file)[0]["nb_read_packets"], "40");
    const auto oldSize = fs::file_size(file);
    Output(file);
    // A frame has 321 * 240 * 3 = 231120 bytes, above 64 KiB. Seven of them are about 1.6 MB, well
    // short of the 9.2 MB that forty old frames take.
    WriteFrames(7, 321, 240); // odd-sized chunks: padded
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["nb_read_packets"], "7");
    EXPECT_EQ(streams[0]["width"], "321");
    EXPECT_NEAR(std::atof(streams[0]["duration"].c_str()), 0.28, 0.001);
    EXPECT_EQ(fs::file_size(file), oldSize);
    const auto packets = Packets(file);
    ASSERT_EQ(packets.size(), 7u);
    // The packet size is the pixels alone, without chunk header or padding. A leftover 320x240
    // frame would show up here as 230400.
    for (const Packet& p : packets)
        EXPECT_EQ(p.size, 321 * 240 * 3);
}

// The whole chunks of `bytes` in a file cut at `size` bytes, counted from its 'movi' list.
std::uint64_t WholeChunks(const fs::path& file, std::uint64_t size, std::uint64_t bytes) {
    std::ifstream in(file, std::ios::binary);
    // At most 64 KiB is searched, and not beyond the cut. The 'movi' tag has to lie within that,
    // or the result is 0.
    std::string head(std::min<std::uint64_t>(size, 1 << 16), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    const size_t movi = head.find("movi");
    // Chunks begin after the 4-byte tag and take 8 bytes of header each; the division drops the
    // one that was cut. With 'movi' at 2044, a cut at 65536 and frames of 9216, 63488 / 9224 gives
    // 6. This holds only if the list contains nothing but chunks of that one size.
    return movi == std::string::npos ? 0 : (size - (movi + 4)) / (8 + bytes);
}

TEST_F(AviFileIntegration, ADiskThatFillsDuringTheCaptureLeavesEveryWholeFrameReadable) {
    const fs::path file = dir / "capture.avi";
    constexpr std::uint64_t kRoom = 64 << 10;
    Output(file);
    // The writer may use 64 KiB, while fifty chunks of 9224 bytes need about 461 KB, so the room
    // runs out in the middle of the run.
    zt::dshow::SetFileWriterRoom(kRoom);
    EXPECT_EQ(RunFrames(50), EC_ERRORABORT);
    EXPECT_EQ(control->Stop(), S_OK) << "the failure was reported when it happened";
    zt::dshow::SetFileWriterRoom(0);

    const auto whole = WholeChunks(file, kRoom, 64 * 48 * 3);
    // Rules out an empty match, such as no whole frame expected and none found.
    ASSERT_GT(whole, 3u);
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    // The reader must find exactly the frames that fit: none lost, and the cut one not counted.
    EXPECT_EQ(streams[0]["nb_read_packets"], std::to_string(whole));
    EXPECT_NEAR(std::atof(streams[0]["duration"].c_str()), double(whole) / 25, 0.001);
}

// The same with frames written from the sample's memory: the room runs out inside a frame.
TEST_F(AviFileIntegration, ADiskThatFillsInsideALargeFrameLeavesEveryWholeFrameReadable) {
    const fs::path file = dir / "capture.avi";
    constexpr std::uint64_t kRoom = 1 << 20;
    constexpr std::uint64_t kFrame = 320 * 240 * 3;
    Output(file);
    zt::dshow::SetFileWriterRoom(kRoom);
    EXPECT_EQ(RunFrames(20, 320, 240), EC_ERRORABORT);
    EXPECT_EQ(control->Stop(), S_OK);
    zt::dshow::SetFileWriterRoom(0);

    const auto whole = WholeChunks(file, kRoom, kFrame);
    // A chunk is 230408 bytes. Four take 921632 of the 1048576 bytes of room, and five would need
    // 1152040, so the fifth starts inside the room and ends outside it.
    ASSERT_EQ(whole, 4u) << "the fifth frame is cut by the end of the room";
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["nb_read_packets"], "4");
    EXPECT_NEAR(std::atof(streams[0]["duration"].c_str()), 4.0 / 25, 0.001);
}

TEST_F(AviFileIntegration, ADiskThatFillsWhileStopFinishesTheFileMakesStopFail) {
    const fs::path file = dir / "capture.avi";
    Output(file);
    // Fully interleaved over a long span: every chunk is held until the file is finished.
    const REFERENCE_TIME span = 100'000'000;
    ASSERT_EQ(interleaving->put_Interleaving(&span, &span), S_OK);
    ASSERT_EQ(interleaving->put_Mode(INTERLEAVE_FULL), S_OK);
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(zt::dshow::SyntheticCamera{
        .friendlyName = L"Camera", .formats = {{MEDIASUBTYPE_RGB24, 160, 120, 30}}, .previewPin = false});
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<IBaseFilter> camera = device_test::Device(CLSID_VideoInputDeviceCategory);
    ASSERT_TRUE(camera);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
    ASSERT_EQ(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, mux.Get()),
        S_OK);
    // Found through the capture pin, this counts the frames the camera has delivered, which shows
    // when the mux has some to hold.
    ComPtr<IAMDroppedFrames> delivered;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                     IID_IAMDroppedFrames, delivered.PutVoid()),
              S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    // Frames held by the mux, however slowly a loaded machine runs the camera.
    long frames = 0;
    // Looks every 10 ms until three frames are delivered or 30 seconds are over. The assertion
    // after the loop tells the two apart.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         frames < 3 && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        delivered->GetNumNotDropped(&frames);
    ASSERT_GE(frames, 3);
    // Set only now, with the frames already held, so that the writing runs out of room during Stop
    // and not during the run. A frame of 160 * 120 * 3 = 57600 bytes is far larger than 16384.
    zt::dshow::SetFileWriterRoom(16 << 10); // the headers fit, a frame does not
    // Here the failure happens inside Stop, so Stop returns it. In the tests where the disk fills
    // during the run, Stop returns S_OK.
    EXPECT_EQ(control->Stop(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    zt::dshow::SetFileWriterRoom(0);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool aborted = false;
    // A timeout of 0 takes what is queued and ends when nothing is left. The abort may stand
    // behind other events, so all are read, and each one's parameters are freed.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        aborted |= code == EC_ERRORABORT;
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(aborted);
    // What could be finished was: the headers name the stream at its rate.
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["width"], "160");
    // The rate is a fraction such as 30/1. Starting from 0 and 1 makes unreadable text come out as
    // a rate of 0, which fails the check without dividing by zero.
    double num = 0, den = 1;
    std::sscanf(streams[0]["r_frame_rate"].c_str(), "%lf/%lf", &num, &den);
    EXPECT_NEAR(num / den, 30.0, 0.01);
}

TEST_F(AviFileIntegration, APreallocatedCaptureFileKeepsItsLengthAndCopiesOutCompact) {
    const fs::path file = dir / "capture.avi", copy = dir / "saved.avi";
    constexpr std::uint64_t kRoom = 8 << 20;
    ASSERT_EQ(builder->AllocCapFile(file.wstring().c_str(), kRoom), S_OK);
    EXPECT_EQ(fs::file_size(file), kRoom);
    Output(file);
    // About 92 KB of frames in a file of 8 MiB, so nearly all of the room stays unused.
    WriteFrames(10);
    EXPECT_EQ(fs::file_size(file), kRoom);

    // Notes each percentage and can ask for the copy to stop. It lives on the stack, so its
    // reference counts are constants.
    struct Recorder final : IAMCopyCaptureFileProgress {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Progress(int percent) override {
            seen.push_back(percent);
            // With -1 the copy is never stopped. Otherwise S_FALSE is returned once more than
            // stopAt reports are in seen: with 0, already at the first.
            return stopAt >= 0 && int(seen.size()) > stopAt ? S_FALSE : S_OK;
        }
        std::vector<int> seen;
        int stopAt = -1;
    } progress;
    // The copy call takes pointers to non-const characters, hence strings of our own.
    std::wstring from = file.wstring(), to = copy.wstring();
    ASSERT_EQ(builder->CopyCaptureFile(from.data(), to.data(), FALSE, &progress), S_OK);
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.back(), 100);
    // Below 1 MiB where the source has 8, so the unused room was left behind, while the ten
    // packets are all there.
    EXPECT_LT(fs::file_size(copy), 1u << 20);
    EXPECT_EQ(Streams(copy)[0]["nb_read_packets"], "10");

    // Stopped by the progress callback or by the abort hook: S_FALSE and no file.
    fs::remove(copy);
    // The reports of the first copy are still in seen, so the next call to Progress returns
    // S_FALSE at once.
    progress.stopAt = 0;
    EXPECT_EQ(builder->CopyCaptureFile(from.data(), to.data(), FALSE, &progress), S_FALSE);
    EXPECT_FALSE(fs::exists(copy));
    // The second way to stop, used with the abort argument TRUE and no callback. TearDown removes
    // the hook.
    zt::dshow::SetCopyCaptureAbortHook([] { return true; });
    EXPECT_EQ(builder->CopyCaptureFile(from.data(), to.data(), TRUE, nullptr), S_FALSE);
    EXPECT_FALSE(fs::exists(copy));
    // Copying a file onto itself is refused, and the source keeps its length.
    EXPECT_EQ(builder->CopyCaptureFile(from.data(), from.data(), FALSE, nullptr), E_INVALIDARG);
    EXPECT_EQ(fs::file_size(file), kRoom);
}

// A camera format and the codec name ffprobe gives for it.
struct CameraCase {
    GUID subtype;
    const char* codec;
};

class AviCaptureIntegration : public AviFileIntegration, public ::testing::WithParamInterface<CameraCase> {
protected:
    // Camera and microphone captured for a moment, fully interleaved at 40 ms with 40 ms preroll.
    fs::path Capture(const GUID& subtype, LONG master) {
        zt::dshow::SyntheticDevices devices;
        devices.cameras.push_back(zt::dshow::SyntheticCamera{
            .friendlyName = L"Camera", .formats = {{subtype, 160, 120, 30}}, .previewPin = false});
        devices.microphones.push_back(zt::dshow::SyntheticMicrophone{});
        zt::dshow::SetSyntheticDevices(devices);
        ComPtr<IBaseFilter> camera = device_test::Device(CLSID_VideoInputDeviceCategory);
        ComPtr<IBaseFilter> mic = device_test::Device(CLSID_AudioInputDeviceCategory);
        EXPECT_TRUE(camera && mic);
        // A plain return, as ASSERT cannot be used in a function that returns a value. The caller
        // gets an empty path.
        if (!camera || !mic) return {};
        EXPECT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
        EXPECT_EQ(graph->AddFilter(mic.Get(), L"Microphone"), S_OK);

        const fs::path file = dir / "capture.avi";
        Output(file);
        EXPECT_EQ(config->SetOutputCompatibilityIndex(FALSE), S_OK);
        // -1 means no master stream. 1 is the sound, since the microphone is connected after the
        // camera.
        EXPECT_EQ(config->SetMasterStream(master), S_OK);
        // 400000 units of 100 ns are 40 ms, used for both the interleaving and the preroll.
        const REFERENCE_TIME span = 400000;
        EXPECT_EQ(interleaving->put_Interleaving(&span, &span), S_OK);
        EXPECT_EQ(interleaving->put_Mode(INTERLEAVE_FULL), S_OK);
        EXPECT_EQ(
            builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, mux.Get()),
            S_OK);
        EXPECT_EQ(
            builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic.Get(), nullptr, mux.Get()),
            S_OK);
        EXPECT_EQ(control->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(control->Stop(), S_OK);
        return file;
    }
};

TEST_P(AviCaptureIntegration, CameraAndMicrophoneCaptureFullyInterleaved) {
    const fs::path file = Capture(GetParam().subtype, -1);
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_type"], "video");
    EXPECT_EQ(streams[0]["codec_name"], GetParam().codec);
    EXPECT_EQ(streams[0]["width"], "160");
    EXPECT_EQ(streams[0]["height"], "120");
    double num = 0, den = 1;
    std::sscanf(streams[0]["r_frame_rate"].c_str(), "%lf/%lf", &num, &den);
    EXPECT_NEAR(num / den, 30.0, 0.01);
    // 700 ms at 30 frames a second is about 21 frames. The low bound leaves room for a slow
    // machine.
    EXPECT_GT(std::stoi(streams[0]["nb_read_packets"]), 3);
    EXPECT_EQ(streams[1]["codec_type"], "audio");
    EXPECT_EQ(streams[1]["codec_name"], "pcm_s16le");
    EXPECT_EQ(streams[1]["sample_rate"], "44100");
    EXPECT_EQ(streams[1]["channels"], "1");
    EXPECT_EQ(RiffLayout(file)[0], "AVI :LIST,LIST,");

    // Audio in pieces of at most 40 ms, and no chunk further out of time order than one block
    // and the preroll.
    double latest = -1;
    for (const Packet& p : Packets(file)) {
        if (p.stream == 1) {
            // 40 ms of 16-bit mono at 44100 Hz: 88200 * 4 / 100 = 3528 bytes.
            EXPECT_LE(p.size, 44100 * 2 * 4 / 100);
        }
        // 40 ms of block and 40 ms of preroll, with 1 ms for rounding. Each time is held against
        // the latest one so far, so a late chunk does not loosen the bound for those after it. The
        // start at -1 lets the first packet pass.
        EXPECT_GT(p.time, latest - 0.081) << "out of order";
        latest = std::max(latest, p.time);
    }
}

// A plain TEST_F on the parameterised fixture, so GetParam has no value here and the format is
// fixed to RGB24.
TEST_F(AviCaptureIntegration, ACaptureCutAtAnyMomentPlaysEveryWholeFrameAtItsRate) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(zt::dshow::SyntheticCamera{
        .friendlyName = L"Camera", .formats = {{MEDIASUBTYPE_RGB24, 160, 120, 30}}, .previewPin = false});
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<IBaseFilter> camera = device_test::Device(CLSID_VideoInputDeviceCategory);
    ASSERT_TRUE(camera);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
    const fs::path file = dir / "capture.avi", cut = dir / "cut.avi";
    Output(file);
    ASSERT_EQ(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, mux.Get()),
        S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    // The file as it stands once a dozen frames are in, as a crash would leave it.
    constexpr std::uint64_t kChunk = 8 + 160 * 120 * 3;
    // Waits until the file is as long as twelve chunks of 57608 bytes, 691296 in all, and gives up
    // after about five seconds. The count of whole frames is asserted further down.
    for (int i = 0; i < 500 && fs::file_size(file) < 12 * kChunk; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Copied while the graph runs, before Stop can finish the headers. The copy therefore shows
    // what the file is worth at that moment.
    fs::copy_file(file, cut);
    EXPECT_EQ(control->Stop(), S_OK);

    std::ifstream in(cut, std::ios::binary);
    // The extra parentheses keep the line from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t movi = bytes.find("movi");
    ASSERT_NE(movi, std::string::npos);
    // Counted from the cut copy's own bytes, with the chunk at its end left out if it is
    // incomplete. It assumes that the list holds frames alone.
    const auto whole = (bytes.size() - (movi + 4)) / kChunk;
    ASSERT_GE(whole, 12u);
    auto streams = Streams(cut);
    ASSERT_EQ(streams.size(), 1u);
    double num = 0, den = 1;
    std::sscanf(streams[0]["r_frame_rate"].c_str(), "%lf/%lf", &num, &den);
    EXPECT_NEAR(num / den, 30.0, 0.01);
    EXPECT_EQ(streams[0]["nb_read_packets"], std::to_string(whole));
}

// RGB24 and YUY2 are both stored uncompressed and reported as rawvideo. The JPEG frames are
// reported as mjpeg.
INSTANTIATE_TEST_SUITE_P(Subtypes, AviCaptureIntegration,
                         ::testing::Values(CameraCase{MEDIASUBTYPE_RGB24, "rawvideo"},
                                           CameraCase{MEDIASUBTYPE_YUY2, "rawvideo"},
                                           CameraCase{MEDIASUBTYPE_MJPG, "mjpeg"}));

TEST_F(AviCaptureIntegration, WithAudioAsMasterTheVideoLastsAsLongAsTheSound) {
    const fs::path file = Capture(MEDIASUBTYPE_RGB24, 1);
    double audioBytes = 0;
    // Only stream 1, the sound, is added up. At 88200 bytes a second, 8820 bytes would be 0.1 s.
    for (const Packet& p : Packets(file))
        if (p.stream == 1) audioBytes += double(p.size);
    const double audio = audioBytes / (44100 * 2);
    EXPECT_GT(audio, 0.2);
    // The allowed difference of 10 ms is less than one frame at 30 a second, so the video's length
    // has to follow the sound more closely than whole frames would.
    EXPECT_NEAR(std::atof(Streams(file)[0]["duration"].c_str()), audio, 0.01);
}
} // namespace
} // namespace avi_file_integration_test
