// The exported class's own rules: index bounds, the settings it refuses, pre-allocating the
// capture file, the grabber's video type, and the frame block the virtual capture device gets.
#include "AMCapWnd.h"

#include "capwnd_fixtures.h"

#include <cmath>
#include <csignal>
#include <fstream>

#include <sys/resource.h>

namespace capture_facade_test {
namespace {

using namespace capwnd_test;

// Keeps a facade with no window created by the test, next to a registry and a folder of its own.
// The order of the members matters: cap is built last and destroyed first, so both exist for its
// whole life.
class CaptureFacade : public ::testing::Test {
protected:
    zt::testing::TempRegistry registry;
    zt::testing::TempDir dir;
    CAMCapWnd cap;
};

// Indexes on both sides of the tables and calls that need a graph, a file or a device must all
// answer with their "nothing there" value. The settings at the end are different: they are kept
// and read back even though no device is open.
TEST_F(CaptureFacade, AFreshFacadeAnswersWithoutAWindowGraphOrDevice) {
    EXPECT_EQ(std::wstring(cap.GetDevNameVideoW(100)), L"");
    EXPECT_EQ(std::wstring(cap.GetDevNameVideoW(-1)), L"");
    EXPECT_EQ(std::wstring(cap.GetDialogNameAudioW(16)), L"");
    EXPECT_FALSE(cap.CanCmdDialog(-1));
    EXPECT_EQ(cap.IsDeviceZT(-1), 0);
    EXPECT_FALSE(cap.GoTo(3.0, true));
    EXPECT_FALSE(cap.SetState(2));
    EXPECT_FALSE(cap.RestartAVI(1.0));
    EXPECT_EQ(cap.GetAVIFile(), nullptr);
    EXPECT_EQ(cap.VideoDuration(), 0);
    EXPECT_EQ(cap.GetCurrentTimeMS(), 0);
    EXPECT_FALSE(cap.CanRTSP());
    EXPECT_EQ(cap.GetVideoType(), -1);
    cap.Stop(); // nothing to stop
    EXPECT_FALSE(cap.IsActive());
    EXPECT_EQ(cap.GetDeviceVideo(), -1);

    // The first entry spells out std::pair because the list takes its element type from it; the
    // bare braces after it have none of their own. The values show that any mode but 0, -1
    // included, reads back as on.
    for (const auto& [mode, answer] : {std::pair{-1, true}, {0, false}, {1, true}}) {
        cap.SetCompressor(mode);
        EXPECT_EQ(cap.GetCompressor(), answer) << mode;
    }
    cap.CmdMasterNo();
    EXPECT_TRUE(cap.IsCmdMasterNo());
    cap.CmdMasterAudio();
    EXPECT_TRUE(cap.IsCmdMasterAudio());
    cap.CmdMasterVideo();
    EXPECT_TRUE(cap.IsCmdMasterVideo());
}

TEST_F(CaptureFacade, FrameRatesThatGiveNoFrameDurationAreNotTaken) {
    bool use = false;
    double fps = 0;
    cap.SetFrameRate(true, 25);
    cap.GetFrameRate(use, fps);
    EXPECT_TRUE(use);
    EXPECT_EQ(fps, 25);
    // NaN compares false with everything, so a plain test for a rate of 0 or less would let it
    // through; infinity passes that test as well and would give a frame duration of 0.
    for (double bad : {0.0, -5.0, std::nan(""), HUGE_VAL}) {
        cap.SetFrameRate(true, bad);
        cap.GetFrameRate(use, fps);
        EXPECT_EQ(fps, 25) << bad;
    }
    // 10 would be a valid rate, but with the switch off only the switch changes: the rate still
    // reads 25.
    cap.SetFrameRate(false, 10);
    cap.GetFrameRate(use, fps);
    EXPECT_FALSE(use);
    EXPECT_EQ(fps, 25);
}

TEST_F(CaptureFacade, PreAllocationGrowsOnlyASmallerFileAndRefusesHugeSizes) {
    EXPECT_EQ(cap.SetCaptureFileAllocSize(10), 0); // no capture file yet
    const fs::path file = dir / "big.avi";
    ASSERT_EQ(cap.SetCaptureFile(file.wstring().c_str()), 1);
    // Size 0 asks for no pre-allocation: it succeeds and does not even create the file.
    EXPECT_EQ(cap.SetCaptureFileAllocSize(0), 1);
    EXPECT_FALSE(fs::exists(file));

    // A sparse file of 150 MB is large enough for 100 MB.
    { std::ofstream(file, std::ios::binary).put('x'); }
    // Resizing sets the length without writing the bytes, so the test gets a file of 150 MB
    // quickly. Asking for 100 MB must leave that length alone, as cutting the file down would lose
    // captured data.
    fs::resize_file(file, 150u << 20);
    EXPECT_EQ(cap.SetCaptureFileAllocSize(100), 1);
    EXPECT_EQ(fs::file_size(file), 150u << 20);
    EXPECT_EQ(cap.GetCaptureFileAllocSize(), 100);
    EXPECT_EQ(cap.SetCaptureFileAllocSize(32000), 0);

    // A smaller file is grown by the builder.
    EXPECT_EQ(cap.SetCaptureFileAllocSize(160), 1);
    EXPECT_EQ(fs::file_size(file), std::uintmax_t(160) << 20);

    // One the system will not let grow is told of in a warning box.
    rlimit limit{}, small{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    small = limit;
    // Only the soft limit is lowered, to 200 MB, so it can be raised again without privileges. The
    // file has 160 MB by now, and growing it to 300 MB must run into the limit.
    small.rlim_cur = 200u << 20;
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process; ignored, it
    // lets the call fail with an error that the builder can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int answer;
    std::vector<zt::user::Question> asked;
    {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"MessageBox", IDOK);
        answer = cap.SetCaptureFileAllocSize(300);
        // The questions are copied out while the responder still exists; the checks wait until the
        // limit and the signal handler are restored, so a failing one cannot leave them changed
        // for later tests.
        asked = responder.Asked();
    }
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"Error");
    EXPECT_EQ(asked[0].caption, L"Failed to pre-allocate capture file space");
    EXPECT_TRUE(asked[0].flags & MB_ICONEXCLAMATION);
}

// Records what the virtual device was sent.
class RecordingPropertySet final : public IKsPropertySet {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IKsPropertySet) {
            *ppv = static_cast<IKsPropertySet*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count never deletes the object: it lives on the test's stack, and refs starts at 1 for
    // the test itself.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data,
                     DWORD dataBytes) override {
        ++calls;
        // Notes whether the caller passed one block as both instance and data, with equal sizes.
        sameBlock = instance == data && instanceBytes == dataBytes;
        propertySet = set;
        property = id;
        // The bytes are copied, so the test can look at them after the caller has given up its
        // buffer.
        block.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + dataBytes);
        return S_OK;
    }
    STDMETHODIMP Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }
    ULONG refs = 1;
    int calls = 0;
    bool sameBlock = false;
    GUID propertySet{};
    DWORD property = 0;
    std::vector<BYTE> block;
};

class VirtualDevice : public CaptureWindow {};

TEST_F(VirtualDevice, ImagesOfTwentyFourAndThirtyTwoBitsAreSentAsAFrameBlockOthersNot) {
    // Every fourth byte is 99, a value found nowhere else in the image, so a fourth byte that was
    // not dropped would stand out in the block.
    const BYTE pixels[16] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    EXPECT_FALSE(wnd.PutImageToDevice(pixels, 2, 2, 32)); // no virtual device
    RecordingPropertySet device;
    S().devicePropertySet = ComPtr<IKsPropertySet>(&device);

    ASSERT_TRUE(wnd.PutImageToDevice(pixels, 2, 2, 32));
    ASSERT_EQ(device.block.size(), 49u);
    EXPECT_TRUE(device.sameBlock);
    EXPECT_EQ(device.property, 1000u);
    EXPECT_EQ(device.propertySet.Data1, 0xC6E13370u);
    // The 49 bytes are 24 zero bytes, three 32-bit numbers (width, height, bits) up to 36, 12
    // bytes of pixels up to 48 and one more zero byte. The bits read 24 for a 32-bit image too,
    // since its pixels are packed to three bytes first.
    std::vector<BYTE> expected(49, 0);
    const std::int32_t header[3] = {2, 2, 24};
    std::memcpy(expected.data() + 24, header, sizeof header);
    const BYTE rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(expected.data() + 36, rgb, sizeof rgb);
    EXPECT_EQ(device.block, expected);

    ASSERT_TRUE(wnd.PutImageToDevice(rgb, 2, 2, 24));
    EXPECT_EQ(device.block, expected);

    // Depths it cannot send and sizes that make no image are refused before anything is copied.
    const int calls = device.calls;
    EXPECT_FALSE(wnd.PutImageToDevice(pixels, 2, 2, 16));
    EXPECT_FALSE(wnd.PutImageToDevice(pixels, -2, 2, 24));
    // 0x10000 x 0x10000 is 2 to the 32nd, which wraps to 0 in 32 bits, so a size check on the
    // wrapped product would see a tiny image.
    EXPECT_FALSE(wnd.PutImageToDevice(pixels, 0x10000, 0x10000, 24));
    EXPECT_EQ(device.calls, calls);
    // The window's reference must go while device is still alive, as the window state outlives
    // this local object.
    S().devicePropertySet.Reset();
}

class FacadeOnDevices : public FacadeWindow {};

class FacadeWithoutMicrophone : public FacadeWindow {
protected:
    zt::dshow::SyntheticDevices Devices() override {
        zt::dshow::SyntheticDevices devices = TestDevices();
        devices.microphones.clear();
        return devices;
    }
};

TEST_F(FacadeOnDevices, TheFrameRateIsSetWithSoundAvailableAndNoCaptureRunning) {
    cap->CmdDeviceVideo(0);
    EXPECT_TRUE(cap->CanSetFrameRate());
    ASSERT_EQ(cap->SetCaptureFile((dir / "rate.avi").wstring().c_str()), 1);
    cap->CmdCapture(false);
    ASSERT_TRUE(cap->IsCapturing());
    EXPECT_FALSE(cap->CanSetFrameRate());
    cap->CmdCaptureStop(0);
    EXPECT_TRUE(cap->CanSetFrameRate());
}

TEST_F(FacadeWithoutMicrophone, TheFrameRateIsNotSetWithoutSound) {
    cap->CmdDeviceVideo(0);
    // Shows that the camera did open, so the refusal below comes from the missing sound and not
    // from a missing device.
    ASSERT_EQ(cap->GetDeviceVideo(), 0);
    EXPECT_FALSE(cap->CanSetFrameRate());
}

TEST_F(FacadeOnDevices, AnRtspCameraDropsTheDevicesAndIsRefused) {
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    // Waiting for the running preview makes sure there is something to drop: PlayIP returns false,
    // yet the camera is deselected and its preview has ended.
    ASSERT_TRUE(PumpUntil([&] { return cap->GetState() == 1; }));
    EXPECT_FALSE(cap->PlayIP(L"127.0.0.1", 554, L"", L"", L"/live", 25.0f, false, L"", true));
    EXPECT_EQ(cap->GetDeviceVideo(), -1);
    EXPECT_FALSE(cap->IsPreviewing());
    EXPECT_FALSE(cap->IsIP());
}

} // namespace
} // namespace capture_facade_test
