// The MJPEG compressor: listed among the video compressors; a synthetic camera's RGB24 and YUY2
// frames, compressed and passed through a sample grabber, decode with libjpeg-turbo to the
// camera's numbered pattern; a lower quality gives smaller pictures.
#include "device_fixtures.h"
#include "filter_fixtures.h"

#include "dshow/device_controls.h"
#include "dshow/filters.h"

#include <qedit.h>
#include <turbojpeg.h>

#include <numeric>

namespace zt::dshow_test {
namespace {

using device_test::NthPin;
using zt::testing::RecordingSink;

// The frame number in a JPEG picture of the camera, read from the pixels libjpeg-turbo decodes.
std::int64_t DecodedFrameNumber(const std::vector<BYTE>& jpeg, int* width, int* height) {
    // No path returns early after this, so the handle is always destroyed below, and number stays
    // -1 unless both the header and the picture decode.
    tjhandle d = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    std::int64_t number = -1;
    if (tjDecompressHeader3(d, jpeg.data(), jpeg.size(), width, height, &subsampling, &colourspace) == 0) {
        // DIB rows are padded to a multiple of 4 bytes: 320 pixels take 960 bytes and need no
        // padding, while 5 pixels take 15 and are rounded up to 16.
        const LONG stride = (*width * 3 + 3) & ~3;
        std::vector<BYTE> bgr(static_cast<size_t>(stride) * *height);
        if (tjDecompress2(d, jpeg.data(), jpeg.size(), bgr.data(), *width, stride, *height, TJPF_BGR, 0) ==
            0) {
            // With no flags TurboJPEG writes the top row first, while a positive DIB height means
            // bottom-up rows. The negative height tells the number reader which way up these
            // pixels are.
            CMediaType type =
                VideoType(MEDIASUBTYPE_RGB24, *width, -*height, 24, BI_RGB, static_cast<DWORD>(bgr.size()));
            number = zt::dshow::ReadSyntheticFrameNumber(type, bgr.data(), static_cast<long>(bgr.size()));
        }
    }
    tjDestroy(d);
    return number;
}

class MjpegCompressorIntegration : public device_test::DeviceGraph {
protected:
    // camera (in the subtype, 320 x 240) -> compressor -> sample grabber -> recording sink.
    void Build(const GUID& subtype) {
        camera = Open(L"camera:Bench Camera");
        ASSERT_TRUE(camera);
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(NthPin(camera.Get(), PINDIR_OUTPUT, 0).As(IID_IAMStreamConfig, &config), S_OK);
        // GetFormat allocates the type and its format block for the caller, who edits them in
        // place here and frees both with DeleteMediaType after SetFormat.
        AM_MEDIA_TYPE* format = nullptr;
        ASSERT_EQ(config->GetFormat(&format), S_OK);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format->pbFormat);
        format->subtype = subtype;
        vih->bmiHeader.biWidth = 320;
        vih->bmiHeader.biHeight = 240;
        // The fields must agree with one another. YUY2 has 16 bits a pixel and names its FOURCC,
        // which is the first field of the subtype GUID; RGB24 has 24 bits and BI_RGB. The picture
        // size is then 153600 bytes for YUY2 and 230400 for RGB24.
        vih->bmiHeader.biBitCount = subtype == MEDIASUBTYPE_YUY2 ? 16 : 24;
        vih->bmiHeader.biCompression = subtype == MEDIASUBTYPE_YUY2 ? MEDIASUBTYPE_YUY2.Data1 : BI_RGB;
        vih->bmiHeader.biSizeImage = 320 * 240 * vih->bmiHeader.biBitCount / 8;
        format->lSampleSize = vih->bmiHeader.biSizeImage;
        ASSERT_EQ(config->SetFormat(format), S_OK);
        DeleteMediaType(format);

        compressor = device_test::Device(CLSID_VideoCompressorCategory);
        ASSERT_TRUE(compressor);
        ASSERT_EQ(graph->AddFilter(compressor.Get(), L"MJPGEncoder"), S_OK);
        grabber = CreateFilter(CLSID_SampleGrabber);
        ASSERT_TRUE(grabber);
        ASSERT_EQ(graph->AddFilter(grabber.Get(), L"SampleGrabberVideo"), S_OK);
        sink.Attach(RecordingSink::Create(CMediaType()));
        ASSERT_EQ(graph->AddFilter(sink.Get(), L"Sink"), S_OK);
        // The grabber is passed as the end of the chain, so its output pin is still free
        // afterwards and the sink can be joined to it by hand.
        ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                        compressor.Get(), grabber.Get()),
                  S_OK);
        // ConnectDirect puts no other filter in between, so the sink records what the grabber
        // passes on.
        ASSERT_EQ(
            graph->ConnectDirect(NthPin(grabber.Get(), PINDIR_OUTPUT, 0).Get(), sink->InputPin(), nullptr),
            S_OK);
        ASSERT_EQ(compressor.As(IID_IAMVideoCompression, &compression), S_OK);
    }

    // Runs until `count` more pictures arrived, then stops; the pictures of this run.
    std::vector<zt::testing::ReceivedSample> Capture(size_t count) {
        // The sink keeps the samples of earlier runs. If it already holds 5, Capture(3) waits for
        // 8 in total and returns those from index 5 on.
        const size_t before = sink->Samples().size();
        EXPECT_GE(control->Run(), S_OK);
        EXPECT_TRUE(sink->WaitForSamples(before + count));
        // Samples can still arrive between the wait and the stop, so the result may hold more than
        // count pictures. Copying after the stop takes them in too.
        control->Stop();
        auto samples = sink->Samples();
        return {samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end()};
    }

    ComPtr<IBaseFilter> camera, compressor, grabber;
    ComPtr<RecordingSink> sink;
    ComPtr<IAMVideoCompression> compression;
};

TEST_F(MjpegCompressorIntegration, CameraFramesDecodeToTheCamerasNumberedPattern) {
    for (const GUID* subtype : {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_YUY2}) {
        SCOPED_TRACE(subtype == &MEDIASUBTYPE_YUY2 ? "YUY2" : "RGB24");
        Build(*subtype);
        ComPtr<ISampleGrabber> grabbed;
        ASSERT_EQ(grabber.As(IID_ISampleGrabber, &grabbed), S_OK);
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(grabbed->GetConnectedMediaType(&mt), S_OK);
        // This shows that the compressor is really in the path: a raw video type here would mean
        // that the grabber was connected past it.
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MJPG);
        // mt itself is on the stack, so only the format block it points to is freed, unlike the
        // DeleteMediaType in Build.
        FreeMediaType(mt);

        const auto pictures = Capture(4);
        ASSERT_GE(pictures.size(), 4u);
        // The first number is not fixed, only that the numbers follow each other: if the first
        // picture is 7, the next must be 8, so a dropped or repeated frame fails.
        std::int64_t previous = -1;
        for (const auto& picture : pictures) {
            int width = 0, height = 0;
            const std::int64_t number = DecodedFrameNumber(picture.data, &width, &height);
            EXPECT_EQ(width, 320);
            EXPECT_EQ(height, 240);
            EXPECT_TRUE(picture.syncPoint);
            // -1 means that the JPEG did not decode or gave no number, and the comparison with the
            // previous picture would be meaningless.
            ASSERT_GE(number, 0);
            if (previous >= 0) {
                EXPECT_EQ(number, previous + 1);
            }
            previous = number;
        }
        // The second subtype needs a fresh graph. The test framework has already called SetUp and
        // will call TearDown after the body, so this pair keeps the calls balanced.
        TearDown();
        SetUp();
    }
}

TEST_F(MjpegCompressorIntegration, QualityChangesThePictureSizeAndTheSettingsReadBack) {
    Build(MEDIASUBTYPE_RGB24);
    auto meanSize = [](const std::vector<zt::testing::ReceivedSample>& samples) {
        return std::accumulate(samples.begin(), samples.end(), size_t{0},
                               [](size_t sum, const auto& s) { return sum + s.data.size(); }) /
               std::max<size_t>(samples.size(), 1);
    };
    // Settings are changed only while the graph is stopped, as Capture stops it before it returns.
    ASSERT_EQ(compression->put_Quality(1.0), S_OK);
    ASSERT_EQ(compression->put_KeyFrameRate(3), S_OK);
    const size_t best = meanSize(Capture(3));
    ASSERT_EQ(compression->put_Quality(0.1), S_OK);
    const size_t low = meanSize(Capture(3));
    // The low quality mean must be less than half of the best: with a best of 9000 bytes, it must
    // stay under 4500.
    EXPECT_LT(low * 2, best);

    double quality = 0;
    long keyFrames = 0;
    EXPECT_EQ(compression->get_Quality(&quality), S_OK);
    EXPECT_DOUBLE_EQ(quality, 0.1);
    EXPECT_EQ(compression->get_KeyFrameRate(&keyFrames), S_OK);
    EXPECT_EQ(keyFrames, 3);
    // Values above 1.0 are refused, but -1.0 is a valid request for the default, which reads back
    // as 0.75 and not as -1.
    EXPECT_EQ(compression->put_Quality(1.5), E_INVALIDARG);
    EXPECT_EQ(compression->put_Quality(-1.0), S_OK); // the default
    compression->get_Quality(&quality);
    EXPECT_DOUBLE_EQ(quality, 0.75);

    wchar_t description[64] = {};
    // The size is passed in bytes, not in characters.
    int bytes = sizeof description;
    long caps = 0;
    double defaultQuality = 0;
    // The null arguments are the version with its size, the default key frame rate and the default
    // P frames per key, which the caller may leave out.
    EXPECT_EQ(
        compression->GetInfo(nullptr, nullptr, description, &bytes, nullptr, nullptr, &defaultQuality, &caps),
        S_OK);
    EXPECT_STREQ(description, L"MJPEG Compressor");
    EXPECT_DOUBLE_EQ(defaultQuality, 0.75);
    // Compared for equality, so reporting a further capability would fail too.
    EXPECT_EQ(caps, CompressionCaps_CanQuality | CompressionCaps_CanKeyFrame);
}

TEST(MjpegCompressor, RefusesWhatItCannotCompress) {
    ComPtr<IBaseFilter> compressor = CreateFilter(CLSID_MJPGEnc);
    ASSERT_TRUE(compressor);
    ComPtr<IPin> in = PinOf(compressor.Get(), 0);
    // One type for each reason: input that is already compressed, a width of zero, and 8-bit
    // palette video, whose 1024 extra bytes are room for 256 colours of 4 bytes.
    const CMediaType refused[] = {
        VideoType(MEDIASUBTYPE_MJPG, 32, 16, 24, MEDIASUBTYPE_MJPG.Data1, 0),
        VideoType(MEDIASUBTYPE_RGB24, 0, 16, 24, BI_RGB, 0),
        VideoType(MEDIASUBTYPE_RGB8, 32, 16, 8, BI_RGB, 32 * 16, 1024),
    };
    for (const auto& type : refused)
        EXPECT_NE(in->QueryAccept(&type), S_OK);
    // The accepted type shows that the refusals above come from the types and not from the pin
    // being unconnected.
    const CMediaType rgb32 = VideoType(MEDIASUBTYPE_RGB32, 32, 16, 32, BI_RGB, 32 * 16 * 4);
    EXPECT_EQ(in->QueryAccept(&rgb32), S_OK);
}

} // namespace
} // namespace zt::dshow_test
