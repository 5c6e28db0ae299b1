// V4L2 cameras against a driver of ours behind the device-file boundary: what the enumerator
// lists, the ioctl sequence of a capture into a Sample Grabber, and a driver that refuses a
// format, fails a dequeue or goes away mid-stream.
#include "device_fixtures.h"

#include <dshow.h>
#include <dshow/device_files.h>
#include <dshow/devices.h>

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace v4l2_camera_test {
namespace {

using zt::com::ComPtr;

// One pixel format with a single frame size; each entry of fps is reported as a frame interval of
// its own.
struct FakeFormat {
    std::uint32_t fourcc;
    std::uint32_t width, height;
    std::vector<std::uint32_t> fps;
};

// One camera at /dev/video0. Frame n is filled with the byte n.
class FakeDriver final : public zt::dshow::DeviceFiles {
public:
    // Answered to VIDIOC_ENUM_FMT in this order, which is also the order the tests expect in the
    // stream capabilities.
    std::vector<FakeFormat> formats;
    bool refuseFormat = false;
    // Frames count from 0, so the default of -1 matches none and turns the failure off; removeAt
    // works the same way.
    int failDequeueAt = -1;                                       // the frame whose dequeue fails with EIO
    int removeAt = -1;                                            // the frame from which the device is gone
    std::vector<std::pair<std::uint32_t, std::int32_t>> controls; // what S_CTRL was given

    // The second path is listed but cannot be opened, so the enumerator also has to cope with a
    // node that yields no camera.
    std::vector<std::string> List() override { return {"/dev/video0", "/dev/video1"}; }
    // Failures are negative errno values, as in the other calls. Successful opens are counted, so
    // a test can tell whether each was closed.
    int Open(const std::string& path) override {
        std::lock_guard hold(m_lock);
        if (path != "/dev/video0") return -ENOENT;
        if (m_removed) return -ENODEV;
        ++m_open;
        // Any fixed descriptor will do: there is one camera, and the other methods ignore the
        // number they are given.
        return 7;
    }
    void Close(int) override {
        std::lock_guard hold(m_lock);
        --m_open;
    }
    // Takes the lock once for the whole request. Handle and the helpers it calls must therefore
    // not lock m_lock again, as it is not recursive.
    int Ioctl(int, unsigned long request, void* arg) override {
        std::lock_guard hold(m_lock);
        return Handle(request, arg);
    }
    void* Map(int, std::size_t length, off_t offset) override {
        std::lock_guard hold(m_lock);
        // Undoes the offset that VIDIOC_QUERYBUF gave out as index << 20: buffer 3 has offset
        // 3145728, and shifting it back gives 3.
        const auto index = std::size_t(offset >> 20);
        // Only a buffer that exists, mapped at its full reported length, is accepted. The pointer
        // goes straight into m_buffers, so it is good until the next VIDIOC_REQBUFS.
        if (index >= m_buffers.size() || length != m_buffers[index].size()) return nullptr;
        ++m_mapped;
        return m_buffers[index].data();
    }
    void Unmap(void*, std::size_t) override {
        std::lock_guard hold(m_lock);
        --m_mapped;
    }
    // Answers at once without waiting. A queued buffer counts as ready because it is filled only
    // when dequeued, so frames come as fast as buffers are given back.
    int Poll(int, int) override {
        std::lock_guard hold(m_lock);
        if (m_removed) return -ENODEV;
        return m_queued.empty() ? 0 : 1;
    }

    std::vector<std::string> Calls() {
        std::lock_guard hold(m_lock);
        return m_calls;
    }
    int OpenCount() {
        std::lock_guard hold(m_lock);
        return m_open;
    }
    int MappedCount() {
        std::lock_guard hold(m_lock);
        return m_mapped;
    }

private:
    // Works in two stages. The first switch answers the queries and control settings and returns
    // without a trace; what gets past it is recorded in m_calls and then carried out. So m_calls
    // shows the capture sequence alone, and reading the formats leaves it empty.
    int Handle(unsigned long request, void* arg) {
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::strcpy(reinterpret_cast<char*>(cap->card), "Fake Bench Camera");
            // V4L2_CAP_DEVICE_CAPS announces that device_caps is filled in, so both fields have to
            // name capture and streaming.
            cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* desc = static_cast<v4l2_fmtdesc*>(arg);
            // V4L2 enumerations have no count: the caller raises the index until it gets EINVAL.
            if (desc->index >= formats.size()) return -EINVAL;
            desc->pixelformat = formats[desc->index].fourcc;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(arg);
            const FakeFormat* f = Find(size->pixel_format);
            // Each format has one size, so index 1 already ends the list.
            if (!f || size->index > 0) return -EINVAL;
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete = {f->width, f->height};
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            // Brightness, and a white balance that can be automatic.
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            if (q->id == V4L2_CID_BRIGHTNESS) {
                q->minimum = 0, q->maximum = 255, q->step = 1, q->default_value = 128;
                return 0;
            }
            if (q->id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
                q->minimum = 2800, q->maximum = 6500, q->step = 10, q->default_value = 4600;
                return 0;
            }
            // The automatic switch exists but needs no range. EINVAL for every other id means the
            // driver lacks that control, which is what makes contrast and the camera controls
            // unsupported in the tests.
            return q->id == V4L2_CID_AUTO_WHITE_BALANCE ? 0 : -EINVAL;
        }
        case VIDIOC_S_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            // Settings are only noted, in order of arrival; they change nothing in the frames.
            controls.push_back({c->id, c->value});
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* interval = static_cast<v4l2_frmivalenum*>(arg);
            const FakeFormat* f = Find(interval->pixel_format);
            if (!f || interval->index >= f->fps.size()) return -EINVAL;
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            // The interval is a time per frame in seconds, so 30 frames a second is the fraction
            // 1/30.
            interval->discrete = {1, f->fps[interval->index]};
            return 0;
        }
        }
        // Recorded before the request is carried out, so calls that go on to fail are in the list
        // too.
        m_calls.push_back(Name(request));
        switch (request) {
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(arg);
            const FakeFormat* f = Find(format->fmt.pix.pixelformat);
            if (refuseFormat || !f) return -EINVAL;
            // YUYV takes two bytes a pixel, so 64 x 48 gives 6144; the other formats are given
            // three. VIDIOC_REQBUFS sizes its buffers from this, so the format must be set first.
            m_frameBytes =
                f->fourcc == V4L2_PIX_FMT_YUYV ? f->width * f->height * 2 : f->width * f->height * 3;
            format->fmt.pix.sizeimage = m_frameBytes;
            return 0;
        }
        case VIDIOC_S_PARM:
            return 0;
        case VIDIOC_REQBUFS: {
            auto* req = static_cast<v4l2_requestbuffers*>(arg);
            // Replaces all buffers. A count of 0 leaves none, which is how a V4L2 client frees
            // them.
            m_buffers.assign(req->count, std::vector<std::uint8_t>(m_frameBytes));
            m_queued.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            if (buffer->index >= m_buffers.size()) return -EINVAL;
            buffer->length = std::uint32_t(m_buffers[buffer->index].size());
            // Hides the index in the offset, to be recovered by Map.
            buffer->m.offset = buffer->index << 20;
            return 0;
        }
        case VIDIOC_QBUF:
            m_queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
            return 0;
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            return 0;
        case VIDIOC_DQBUF: {
            // Removal is checked first and is lasting: from this frame on, Open and Poll answer
            // ENODEV as well.
            if (m_frame == removeAt) m_removed = true;
            if (m_removed) return -ENODEV;
            if (m_frame == failDequeueAt) {
                // Counting the failed frame makes the error happen once; a further dequeue would
                // carry on with the next frame. The buffer stays queued.
                ++m_frame;
                return -EIO;
            }
            if (m_queued.empty()) return -EAGAIN;
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            // Buffers are filled in the order they were queued.
            buffer->index = m_queued.front();
            m_queued.pop_front();
            // Each byte holds the frame number modulo 256, so a test can tell from one byte which
            // frame it received.
            std::fill(m_buffers[buffer->index].begin(), m_buffers[buffer->index].end(),
                      std::uint8_t(m_frame));
            buffer->bytesused = m_frameBytes;
            ++m_frame;
            return 0;
        }
        }
        // ENOTTY is the usual answer to an ioctl the device does not know.
        return -ENOTTY;
    }

    // Returns the first entry with this code, or null when the camera does not offer it. The
    // pointer is into formats.
    const FakeFormat* Find(std::uint32_t fourcc) const {
        for (const auto& f : formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    }

    static std::string Name(unsigned long request) {
        switch (request) {
        case VIDIOC_S_FMT:
            return "S_FMT";
        case VIDIOC_S_PARM:
            return "S_PARM";
        case VIDIOC_REQBUFS:
            return "REQBUFS";
        case VIDIOC_QUERYBUF:
            return "QUERYBUF";
        case VIDIOC_QBUF:
            return "QBUF";
        case VIDIOC_DQBUF:
            return "DQBUF";
        case VIDIOC_STREAMON:
            return "STREAMON";
        case VIDIOC_STREAMOFF:
            return "STREAMOFF";
        }
        return "other";
    }

    std::mutex m_lock; // guards everything
    std::vector<std::string> m_calls;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    // Indexes of the buffers the driver holds, oldest first.
    std::deque<std::uint32_t> m_queued;
    std::uint32_t m_frameBytes = 0;
    // Number of the next frame. New buffers do not reset it, so it runs on for the life of the
    // driver object.
    int m_frame = 0;
    int m_open = 0;
    int m_mapped = 0;
    bool m_removed = false;
};

// Runs the capture graph with FakeDriver in place of the real device files. One synthetic camera
// is listed ahead of it, which puts the fake one at index 1.
class V4l2Camera : public device_test::GrabberGraph {
protected:
    void SetUp() override {
        GrabberGraph::SetUp();
        // A new driver for each setup starts with its counters, call list and failure settings
        // cleared.
        driver = std::make_shared<FakeDriver>();
        driver->formats = {{V4L2_PIX_FMT_YUYV, 64, 48, {30, 15}},
                           {V4L2_PIX_FMT_H264, 640, 480, {30}}, // not one the runtime takes
                           {V4L2_PIX_FMT_MJPEG, 640, 480, {30}},
                           {V4L2_PIX_FMT_RGB24, 32, 24, {10}}};
        zt::dshow::SetDeviceFiles(driver);
        zt::dshow::SyntheticDevices one;
        one.cameras.emplace_back().formats = {{MEDIASUBTYPE_RGB24, 64, 48, 30}};
        zt::dshow::SetSyntheticDevices(one);
    }
    // Stopping still needs the driver, since its buffers are unmapped and its descriptor closed
    // through it. A test may also call this itself, followed by SetUp, to start afresh.
    void TearDown() override {
        if (control) control->Stop(); // before the driver goes
        zt::dshow::SetDeviceFiles(nullptr);
        GrabberGraph::TearDown();
    }

    // The fake camera (after the synthetic one) into a grabber and a null renderer, running.
    void RunIntoGrabber() {
        camera = device_test::Device(CLSID_VideoInputDeviceCategory, 1);
        ASSERT_TRUE(camera);
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
        // The base class helper reports its failures through ASSERT, which only leaves that
        // helper; this macro passes the failure on.
        ASSERT_NO_FATAL_FAILURE(GrabberGraph::RunIntoGrabber(camera.Get(), MEDIATYPE_Video));
    }

    // The next event among those asked for; 0 when none comes within ten seconds.
    long WaitForEvent(std::initializer_list<long> codes, LONG_PTR* param1 = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // Waits at most 100 ms at a time, so the deadline is looked at again even when no
            // event comes. Events not asked for are dropped.
            if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
            // Gives up the references held by the event before param1 is returned. A pointer
            // handed back is good only while something else, here the camera member, keeps its
            // object alive.
            events->FreeEventParams(code, p1, p2);
            if (std::find(codes.begin(), codes.end(), code) != codes.end()) {
                if (param1) *param1 = p1;
                return code;
            }
        }
        return 0;
    }

    std::shared_ptr<FakeDriver> driver;
    ComPtr<IBaseFilter> camera;
};

TEST_F(V4l2Camera, IsListedAfterTheSyntheticCameraWithTheFormatsTheRuntimeTakes) {
    EXPECT_EQ(device_test::DeviceNames(CLSID_VideoInputDeviceCategory),
              (std::vector<std::wstring>{L"Zentrigo Synthetic Camera", L"Fake Bench Camera"}));

    camera = device_test::Device(CLSID_VideoInputDeviceCategory, 1);
    ASSERT_TRUE(camera);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(device_test::NthPin(camera.Get(), PINDIR_OUTPUT, 0).As(IID_IAMStreamConfig, &config), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    struct Expected {
        GUID subtype;
        LONG width, height;
        REFERENCE_TIME frameTime;
    };
    // YUYV appears once for each of its two rates and H264 not at all, which leaves four of the
    // five pairs the driver offers. The frame time is the rate turned round: 15 a second is 666666
    // units.
    const Expected expected[] = {{MEDIASUBTYPE_YUY2, 64, 48, UNITS / 30},
                                 {MEDIASUBTYPE_YUY2, 64, 48, UNITS / 15},
                                 {MEDIASUBTYPE_MJPG, 640, 480, UNITS / 30},
                                 {MEDIASUBTYPE_RGB24, 32, 24, UNITS / 10}};
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        EXPECT_EQ(mt->subtype, expected[i].subtype);
        EXPECT_EQ(vih->bmiHeader.biWidth, expected[i].width);
        // A bitmap header may carry a negative height for top-down rows, so only the size is
        // compared.
        EXPECT_EQ(std::abs(vih->bmiHeader.biHeight), expected[i].height);
        EXPECT_EQ(vih->AvgTimePerFrame, expected[i].frameTime);
        DeleteMediaType(mt);
    }
    // Reading the formats leaves nothing open.
    EXPECT_EQ(driver->OpenCount(), 0);
    // Only queries were made: no format was set and no buffer requested just to list the
    // capabilities.
    EXPECT_TRUE(driver->Calls().empty());
}

TEST_F(V4l2Camera, CapturesThroughMappedBuffersIntoTheGrabberAndLetsGoOnStop) {
    RunIntoGrabber();
    // At least six frames arrive; more may come before the stop, so the checks below run over
    // however many there are.
    ASSERT_TRUE(samples.WaitFor(6));
    ASSERT_EQ(control->Stop(), S_OK);
    const auto frames = samples.Samples();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].size(), 64u * 48 * 2);
        // The driver filled frame n with n, so a match at each position shows that none was lost,
        // repeated or reordered.
        EXPECT_EQ(frames[i][0], BYTE(i));
    }
    const auto calls = driver->Calls();
    // Four buffers, each queried and then queued. All are with the driver before STREAMON, so it
    // has somewhere to put the first frames.
    const std::vector<std::string> start = {"S_FMT", "S_PARM",   "REQBUFS", "QUERYBUF", "QBUF", "QUERYBUF",
                                            "QBUF",  "QUERYBUF", "QBUF",    "QUERYBUF", "QBUF", "STREAMON"};
    ASSERT_GE(calls.size(), start.size() + 3);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(start.size())), start);
    // Each frame is dequeued and given back; the stream ends off with its buffers released.
    EXPECT_EQ(calls[start.size()], "DQBUF");
    EXPECT_EQ(calls[start.size() + 1], "QBUF");
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"STREAMOFF", "REQBUFS"}));
    // Unmapping and closing go through other calls than Ioctl, so the list cannot show them; the
    // counters do.
    EXPECT_EQ(driver->MappedCount(), 0);
    EXPECT_EQ(driver->OpenCount(), 0);
}

TEST_F(V4l2Camera, DriverFailuresEndTheStreamWithTheirEvents) {
    struct Case {
        const char* what;
        bool refuseFormat;
        int failDequeueAt;
        int removeAt;
        long event;
        std::size_t framesBefore;
    };
    // Frames count from 0: a failure at frame 3 lets frames 0 to 2 through, and removal at frame 4
    // lets 0 to 3 through. A refused format delivers nothing.
    const Case cases[] = {
        {"a driver refusing the format", true, -1, -1, EC_ERRORABORT, 0},
        {"a dequeue that fails", false, 3, -1, EC_ERRORABORT, 3},
        {"a device removed mid-stream", false, -1, 4, EC_DEVICE_LOST, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture has already been set up once, so it is taken down first. Each case then gets
        // a new graph and driver, and its settings are in place before streaming starts.
        TearDown();
        SetUp();
        driver->refuseFormat = c.refuseFormat;
        driver->failDequeueAt = c.failDequeueAt;
        driver->removeAt = c.removeAt;
        RunIntoGrabber();
        LONG_PTR param = 0;
        // Waits for either event, so the wrong one shows up as a mismatch and not as a ten-second
        // timeout.
        EXPECT_EQ(WaitForEvent({EC_ERRORABORT, EC_DEVICE_LOST}, &param), c.event);
        if (c.event == EC_DEVICE_LOST) {
            // The lost device names its filter.
            ComPtr<IUnknown> unknown;
            camera.As(IID_IUnknown, &unknown);
            ComPtr<IUnknown> named;
            // Both sides are brought to IUnknown, since only those pointers can be compared for
            // identity.
            reinterpret_cast<IUnknown*>(param)->QueryInterface(IID_IUnknown, named.PutVoid());
            EXPECT_EQ(named.Get(), unknown.Get());
        }
        // The graph is stopped before counting, so that no more frames can arrive and the mappings
        // and descriptor have been given back.
        ASSERT_EQ(control->Stop(), S_OK);
        EXPECT_EQ(samples.Samples().size(), c.framesBefore);
        EXPECT_EQ(driver->MappedCount(), 0);
        EXPECT_EQ(driver->OpenCount(), 0);
        // Keeps this case's frames out of the next one's count.
        samples.Clear();
    }
}

TEST_F(V4l2Camera, ControlsAreTheDriversAndSettingsReachIt) {
    camera = device_test::Device(CLSID_VideoInputDeviceCategory, 1);
    ASSERT_TRUE(camera);
    ComPtr<IAMVideoProcAmp> amp;
    ASSERT_EQ(camera.As(IID_IAMVideoProcAmp, &amp), S_OK);
    long min = 0, max = 0, step = 0, def = 0, caps = 0;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
    // The range is the driver's own answer to VIDIOC_QUERYCTRL. The last value, 2, is the manual
    // flag alone, as brightness has no automatic switch.
    EXPECT_EQ(std::vector<long>({min, max, step, def, caps}), std::vector<long>({0, 255, 1, 128, 2}));
    ASSERT_EQ(amp->GetRange(VideoProcAmp_WhiteBalance, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(caps, 3); // manual, and automatic through the driver's own switch
    // The fake driver answers EINVAL for contrast, and that comes out as an unsupported property.
    EXPECT_EQ(amp->GetRange(VideoProcAmp_Contrast, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
    ComPtr<IAMCameraControl> cameraControl;
    EXPECT_NE(camera.As(IID_IAMCameraControl, &cameraControl), S_OK); // the driver has none

    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 200, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 5000, VideoProcAmp_Flags_Manual), S_OK);
    // Going automatic sends only the switch; the 5000 passed along does not reach the driver.
    EXPECT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 5000, VideoProcAmp_Flags_Auto), S_OK);
    // 300 is above the driver's maximum of 255 and is refused before any ioctl, so it is missing
    // from the list below.
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 300, VideoProcAmp_Flags_Manual), E_INVALIDARG);
    // One manual white balance setting becomes two controls, with automatic mode turned off before
    // the temperature is written.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> expected = {
        {V4L2_CID_BRIGHTNESS, 200},
        {V4L2_CID_AUTO_WHITE_BALANCE, 0},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000},
        {V4L2_CID_AUTO_WHITE_BALANCE, 1}};
    EXPECT_EQ(driver->controls, expected);
    // The camera object still exists here, so the device is held open only while a control is
    // being read or set.
    EXPECT_EQ(driver->OpenCount(), 0);
}

} // namespace
} // namespace v4l2_camera_test
