// The V4L2 camera backend: the devices' names and formats read from their drivers, frames
// through memory-mapped streaming. The only file that speaks V4L2; the device files are reached
// through DeviceFiles, which tests replace.
#include "device_internal.h"
#include "dshow/device_files.h"

#include <linux/videodev2.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace zt::dshow {

namespace {

// Lists cameras, changes their controls and captures their frames by way of V4L2 ioctls.
// V4l2Cameras opens each video node briefly, keeps those with a usable capture format and
// describes them with ReadFormats and ReadControls. V4l2Device reads the formats again when it is
// built, but opens the node for streaming at the first Capture; each frame is copied out of a
// mapped buffer, which then returns to the driver. V4l2Controls opens the node anew for each
// change. They share the DeviceFiles picked under g_filesLock, whose Open, Ioctl and Poll report
// failure as a negative errno.
class SystemDeviceFiles final : public DeviceFiles {
public:
    std::vector<std::string> List() override {
        std::vector<std::string> paths;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = entry.path().filename().string();
            // A search that starts at position 0 can only match at the start, so "video0" passes
            // and "my-video" does not.
            if (name.rfind("video", 0) == 0) paths.push_back(entry.path().string());
        }
        // Directory order is unspecified; sorting keeps the camera order steady between calls. It
        // compares text, so video10 comes before video2.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    int Open(const std::string& path) override {
        // With O_NONBLOCK the waiting is done in Poll, with its time limit, and not in the dequeue
        // ioctl. O_CLOEXEC keeps the descriptor out of programs this process starts.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    void Close(int fd) override { ::close(fd); }
    // A call interrupted by a signal is repeated, so callers never see EINTR as a failure. Callers
    // compare the result with 0 and -ENODEV.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        do
            r = ::ioctl(fd, request, arg);
        while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : 0;
    }
    void* Map(int fd, std::size_t length, off_t offset) override {
        // The mapping is shared so that what the driver writes into the buffer is seen here;
        // MAP_FAILED becomes null, which Start tests for.
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return p == MAP_FAILED ? nullptr : p;
    }
    void Unmap(void* address, std::size_t length) override { ::munmap(address, length); }
    int Poll(int fd, int timeoutMs) override {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0) return -errno;
        // Error events are reported by poll even though only POLLIN is asked for. They are tested
        // before readiness, so POLLIN together with POLLERR still counts as a lost device.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -ENODEV;
        return r > 0 ? 1 : 0;
    }
};

std::mutex g_filesLock; // guards g_files
// Devices and controls hold their own reference, so replacing this one leaves those already made
// on their old DeviceFiles.
std::shared_ptr<DeviceFiles> g_files;

// Null when only the synthetic devices may be seen (the tests' rule, unless they put in a driver).
std::shared_ptr<DeviceFiles> Files() {
    std::lock_guard hold(g_filesLock);
    // An object that was put in wins over the environment variable. The default is kept here too,
    // so the variable is not read again until SetDeviceFiles clears the pointer.
    if (g_files) return g_files;
    const char* none = std::getenv("ZT_NO_REAL_DEVICES");
    // Unset, empty and "0" all allow real devices; any other text, even "no", hides them.
    if (none && *none && std::string(none) != "0") return nullptr;
    g_files = std::make_shared<SystemDeviceFiles>();
    return g_files;
}

// One format of a device with the pixel format it is asked for by.
struct DriverFormat {
    VideoFormat format;
    // Kept beside the format because two driver codes share the RGB24 subtype, and Start must ask
    // for the very one that was listed.
    std::uint32_t fourcc;
};

// Both 24-bit layouts give the same subtype; Capture evens out their byte order later.
std::optional<GUID> SubtypeOf(std::uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return MEDIASUBTYPE_YUY2;
    case V4L2_PIX_FMT_MJPEG:
        return MEDIASUBTYPE_MJPG;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return MEDIASUBTYPE_RGB24;
    }
    return std::nullopt; // formats the runtime cannot take
}

// Walks three nested enumerations, pixel formats, sizes and frame intervals, and adds one entry
// per combination. Each walk ends at the first ioctl that fails, which is how V4L2 marks the end
// of a list. A format without sizes adds nothing.
std::vector<DriverFormat> ReadFormats(DeviceFiles& files, int fd) {
    std::vector<DriverFormat> out;
    for (std::uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (files.Ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
        const auto subtype = SubtypeOf(desc.pixelformat);
        if (!subtype) continue;
        // An RGB24 that is also offered as BGR24 is listed once.
        if (std::any_of(out.begin(), out.end(), [&](const DriverFormat& f) {
                // Whichever of the two was listed first stays, and its fourcc is the one streamed.
                return f.format.subtype == *subtype && *subtype == MEDIASUBTYPE_RGB24;
            }))
            continue;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        for (std::uint32_t s = 0;; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (files.Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
            } else {
                // A stepwise or continuous range is described by a single answer, so the walk
                // stops here. Only the largest size is offered: a range from 160x120 to 1920x1080
                // gives just 1920x1080.
                sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
                break;
            }
        }
        for (auto [width, height] : sizes) {
            std::vector<REFERENCE_TIME> times;
            for (std::uint32_t n = 0;; ++n) {
                v4l2_frmivalenum interval{};
                interval.index = n;
                interval.pixel_format = desc.pixelformat;
                interval.width = width;
                interval.height = height;
                if (files.Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) break;
                // For a range of intervals the shortest one is taken, which is the highest frame
                // rate.
                const v4l2_fract f =
                    interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
                // Guards the division below; intervals already read are kept.
                if (f.denominator == 0) break;
                // Converts seconds to units of 100 ns, multiplying first in 64 bits to keep
                // precision. 1/30 gives 333333 and 1001/30000 gives 333666, both rounded down.
                times.push_back(REFERENCE_TIME(10'000'000) * f.numerator / f.denominator);
                if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
            }
            // A driver that names no interval is listed at 30 frames per second, so that its size
            // is not lost.
            if (times.empty()) times.push_back(UNITS / 30);
            for (REFERENCE_TIME t : times)
                out.push_back({VideoFormat{*subtype, LONG(width), LONG(height), t}, desc.pixelformat});
        }
    }
    return out;
}

// The driver's control for each property, and the one that makes it automatic (0: none).
struct ControlMap {
    // Part of the key: the property numbers of the two interfaces overlap, as brightness and pan
    // are both 0.
    bool camera;
    long property;
    std::uint32_t id;
    std::uint32_t autoId;
};
// ReadControls and Apply both work from this table, so a new row is both reported and settable. An
// automatic control that is not a plain on/off switch also needs its own values in Apply, as
// exposure has.
constexpr ControlMap kControls[] = {
    {false, VideoProcAmp_Brightness, V4L2_CID_BRIGHTNESS, 0},
    {false, VideoProcAmp_Contrast, V4L2_CID_CONTRAST, 0},
    {false, VideoProcAmp_Hue, V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {false, VideoProcAmp_Saturation, V4L2_CID_SATURATION, 0},
    {false, VideoProcAmp_Sharpness, V4L2_CID_SHARPNESS, 0},
    {false, VideoProcAmp_Gamma, V4L2_CID_GAMMA, 0},
    {false, VideoProcAmp_WhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {false, VideoProcAmp_BacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {false, VideoProcAmp_Gain, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
    {true, CameraControl_Pan, V4L2_CID_PAN_ABSOLUTE, 0},
    {true, CameraControl_Tilt, V4L2_CID_TILT_ABSOLUTE, 0},
    {true, CameraControl_Zoom, V4L2_CID_ZOOM_ABSOLUTE, 0},
    {true, CameraControl_Exposure, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
    {true, CameraControl_Iris, V4L2_CID_IRIS_ABSOLUTE, 0},
    {true, CameraControl_Focus, V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO},
};

// A control the driver knows but has disabled counts as absent. The result is written only on
// success, and out may be null when just the presence matters.
bool HasControl(DeviceFiles& files, int fd, std::uint32_t id, v4l2_queryctrl* out) {
    v4l2_queryctrl q{};
    q.id = id;
    if (files.Ioctl(fd, VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
    if (out) *out = q;
    return true;
}

// The driver's controls as the properties of the two interfaces; values pass through in the
// driver's own units.
void ReadControls(DeviceFiles& files, int fd, SyntheticCamera& camera) {
    for (const ControlMap& c : kControls) {
        v4l2_queryctrl q{};
        if (!HasControl(files, fd, c.id, &q)) continue;
        // Bit 2 stands for manual and bit 1 for automatic: focus with its automatic control
        // present gives 3, brightness gives 2. An autoId of 0 is never sent to the driver. Below,
        // a step of 0 is raised to 1.
        const long caps = 2 | (c.autoId && HasControl(files, fd, c.autoId, nullptr) ? 1 : 0);
        (c.camera ? camera.cameraControl : camera.procAmp)
            .push_back({c.property, q.minimum, q.maximum, std::max(1, q.step), q.default_value, caps});
    }
}

// Keeps the path and no descriptor, so a control object does not hold the device open between
// changes and does not depend on a running stream.
class V4l2Controls final : public ControlDevice {
public:
    V4l2Controls(std::shared_ptr<DeviceFiles> files, std::string path)
        : m_files(std::move(files)), m_path(std::move(path)) {}

    HRESULT Apply(bool camera, long property, long value, bool automatic) override {
        const ControlMap* map = nullptr;
        for (const ControlMap& c : kControls)
            if (c.camera == camera && c.property == property) map = &c;
        if (!map) return E_PROP_ID_UNSUPPORTED;
        const int fd = m_files->Open(m_path);
        if (fd < 0) return E_FAIL;
        HRESULT hr = S_OK;
        // The mode is set before the value, because drivers commonly refuse or ignore a manual
        // value while the automatic mode is on. If the mode fails, the value is not tried.
        if (map->autoId) {
            // Exposure mode is a menu and not a switch: manual is 1 there, while for the other
            // automatic controls 1 means on and 0 means off.
            const bool exposure = map->autoId == V4L2_CID_EXPOSURE_AUTO;
            v4l2_control mode{map->autoId, automatic ? (exposure ? V4L2_EXPOSURE_APERTURE_PRIORITY : 1)
                                                     : (exposure ? V4L2_EXPOSURE_MANUAL : 0)};
            if (m_files->Ioctl(fd, VIDIOC_S_CTRL, &mode) != 0) hr = E_FAIL;
        }
        // In automatic mode the driver picks the value, so the one passed in is ignored.
        if (SUCCEEDED(hr) && !automatic) {
            v4l2_control set{map->id, std::int32_t(value)};
            if (m_files->Ioctl(fd, VIDIOC_S_CTRL, &set) != 0) hr = E_FAIL;
        }
        m_files->Close(fd);
        return hr;
    }

private:
    std::shared_ptr<DeviceFiles> m_files;
    const std::string m_path;
};

class V4l2Device final : public VideoDevice {
public:
    V4l2Device(std::shared_ptr<DeviceFiles> files, std::string path)
        : m_files(std::move(files)), m_path(std::move(path)) {
        const int fd = m_files->Open(m_path);
        // The format lists then stay empty, and Start will turn down every format with
        // VFW_E_INVALIDMEDIATYPE.
        if (fd < 0) return;
        m_driverFormats = ReadFormats(*m_files, fd);
        m_files->Close(fd);
        for (const auto& f : m_driverFormats)
            m_formats.push_back(f.format);
    }
    // The descriptor and the mappings are plain values that do not free themselves, so Stop has to
    // run before the members go.
    ~V4l2Device() override { Stop(); }

    const std::vector<VideoFormat>& Formats() const override { return m_formats; }

    // Delivers one frame per call and starts the stream when needed. It waits up to two seconds
    // for the driver.
    HRESULT Capture(const VideoFormat& format, std::int64_t, long, BYTE* out, long capacity,
                    long* length) override {
        *length = 0;
        // A loss is final for this object; a camera that is plugged in again needs a new one.
        if (m_lost) return kDeviceLost;
        // m_streaming only counts while m_fd is open. A change of size, subtype or frame time
        // tears the stream down and builds it again, since the buffers belong to one format.
        if (m_fd < 0 || !Same(format, m_streaming)) {
            Stop();
            if (HRESULT hr = Start(format); FAILED(hr)) return hr;
        }
        const int ready = m_files->Poll(m_fd, 2000);
        // Must come before the general test below, which would report a lost device as an ordinary
        // failure.
        if (ready == -ENODEV) return Lose();
        if (ready < 0) return E_FAIL;
        // The stream is left running, so the next call simply waits again.
        if (ready == 0) return VFW_E_TIMEOUT;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (const int r = m_files->Ioctl(m_fd, VIDIOC_DQBUF, &buffer); r != 0)
            return r == -ENODEV ? Lose() : E_FAIL;
        HRESULT hr = S_OK;
        if (buffer.index >= m_buffers.size()) return E_FAIL;
        const auto* in = static_cast<const BYTE*>(m_buffers[buffer.index].first);
        // The driver's byte count is limited to the mapped length, so the copies below stay inside
        // the buffer.
        const long used = long(std::min<std::size_t>(buffer.bytesused, m_buffers[buffer.index].second));
        if (m_fourcc == V4L2_PIX_FMT_RGB24 || m_fourcc == V4L2_PIX_FMT_BGR24) {
            // Top-down rows from the driver; the runtime's RGB24 is bottom-up blue, green, red.
            const long row = format.width * 3;
            // Both sides must hold a whole picture: 640x480 has rows of 1920 bytes and needs
            // 921600. A shorter frame is refused and not delivered in part.
            if (used < row * format.height || capacity < row * format.height) {
                hr = E_FAIL;
            } else {
                for (LONG y = 0; y < format.height; ++y) {
                    const BYTE* src = in + row * y;
                    // Turns the picture over: with 480 rows, row 0 is written to row 479.
                    BYTE* dst = out + row * (format.height - 1 - y);
                    if (m_fourcc == V4L2_PIX_FMT_BGR24) {
                        std::memcpy(dst, src, std::size_t(row));
                    } else {
                        for (long x = 0; x < row; x += 3) {
                            // Swaps the first and third byte of each pixel, so 10 20 30 becomes 30
                            // 20 10.
                            dst[x] = src[x + 2];
                            dst[x + 1] = src[x + 1];
                            dst[x + 2] = src[x];
                        }
                    }
                }
                *length = row * format.height;
            }
        } else if (used > capacity) {
            // The frame is refused whole, since a cut-off compressed picture would be of no use.
            // The code goes on to hand the buffer back.
            hr = E_FAIL;
        } else {
            std::memcpy(out, in, std::size_t(used));
            *length = used;
        }
        // The buffer goes back to the driver whatever became of the frame.
        if (const int r = m_files->Ioctl(m_fd, VIDIOC_QBUF, &buffer); r != 0)
            return r == -ENODEV ? Lose() : E_FAIL;
        return hr;
    }

    // Also cleans up after a Start that failed halfway, whatever number of buffers it had mapped.
    // With no open descriptor it does nothing, so repeated calls are harmless.
    void Stop() override {
        if (m_fd < 0) return;
        // A lost device gets no more ioctls, but its mappings and descriptor are still released
        // below.
        if (!m_lost) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            m_files->Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        }
        // Unmapping comes before the buffers are released, because a driver may refuse to free
        // buffers that are still mapped.
        for (auto& [address, size] : m_buffers)
            m_files->Unmap(address, size);
        m_buffers.clear();
        if (!m_lost) {
            // A request for zero buffers, the count left by the braces, frees them all.
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            m_files->Ioctl(m_fd, VIDIOC_REQBUFS, &none);
        }
        m_files->Close(m_fd);
        // Marks the stream as closed, which makes the next Capture start a new one.
        m_fd = -1;
    }

private:
    // The frame time must match exactly, so callers should pass an entry of Formats() unchanged.
    static bool Same(const VideoFormat& a, const VideoFormat& b) {
        return a.subtype == b.subtype && a.width == b.width && a.height == b.height &&
               a.frameTime == b.frameTime;
    }

    // Only records the loss; the descriptor and the buffers stay until Stop.
    HRESULT Lose() {
        m_lost = true;
        return kDeviceLost;
    }

    // Expects no open stream; Capture calls Stop first. The order is fixed by V4L2: format, frame
    // rate, buffers, queueing, then streaming on. Each failure after the open goes through Stop.
    HRESULT Start(const VideoFormat& format) {
        auto driver = std::find_if(m_driverFormats.begin(), m_driverFormats.end(),
                                   [&](const DriverFormat& f) { return Same(f.format, format); });
        if (driver == m_driverFormats.end()) return VFW_E_INVALIDMEDIATYPE;
        const int fd = m_files->Open(m_path);
        // A missing node means that the camera is gone for good. Other errors, such as a busy
        // device, leave m_lost unset, so a later Capture can try again.
        if (fd == -ENOENT || fd == -ENODEV) return Lose();
        if (fd < 0) return E_FAIL;
        // Stored before the steps that can fail, as Stop closes m_fd.
        m_fd = fd;
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = std::uint32_t(format.width);
        f.fmt.pix.height = std::uint32_t(format.height);
        f.fmt.pix.pixelformat = driver->fourcc;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        // A driver may adjust what it is asked for: only exactly the format asked for will do.
        if (m_files->Ioctl(fd, VIDIOC_S_FMT, &f) != 0 || f.fmt.pix.pixelformat != driver->fourcc ||
            f.fmt.pix.width != std::uint32_t(format.width) ||
            f.fmt.pix.height != std::uint32_t(format.height)) {
            Stop();
            return VFW_E_INVALIDMEDIATYPE;
        }
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The frame time becomes a fraction of a second: 333333/10000000 is about 30 frames per
        // second.
        parm.parm.capture.timeperframe = {std::uint32_t(format.frameTime), 10'000'000u};
        m_files->Ioctl(fd, VIDIOC_S_PARM, &parm); // a driver without frame rates keeps its own
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver may grant a different number than asked for and writes it back; the loop
        // below uses that number.
        if (m_files->Ioctl(fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
            Stop();
            return E_FAIL;
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (m_files->Ioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0) {
                Stop();
                return E_FAIL;
            }
            void* address = m_files->Map(fd, buffer.length, off_t(buffer.m.offset));
            if (!address) {
                Stop();
                return E_OUTOFMEMORY;
            }
            // Recorded before the buffer is queued, so that Stop unmaps it even if queueing fails.
            // Its position equals the driver's index, by which Capture finds it.
            m_buffers.emplace_back(address, buffer.length);
            if (m_files->Ioctl(fd, VIDIOC_QBUF, &buffer) != 0) {
                Stop();
                return E_FAIL;
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_files->Ioctl(fd, VIDIOC_STREAMON, &type) != 0) {
            Stop();
            return E_FAIL;
        }
        // Set only once streaming is on, so these two describe a stream that really started.
        m_streaming = format;
        m_fourcc = driver->fourcc;
        return S_OK;
    }

    std::shared_ptr<DeviceFiles> m_files;
    const std::string m_path;
    std::vector<DriverFormat> m_driverFormats;
    std::vector<VideoFormat> m_formats;
    // Used on the streaming thread, and by Stop once it ended.
    int m_fd = -1;
    bool m_lost = false;
    VideoFormat m_streaming{};
    std::uint32_t m_fourcc = 0;
    std::vector<std::pair<void*, std::size_t>> m_buffers;
};

} // namespace

// Passing null brings back the default choice at the next lookup.
void SetDeviceFiles(std::shared_ptr<DeviceFiles> files) {
    std::lock_guard hold(g_filesLock);
    g_files = std::move(files);
}

std::vector<SyntheticCamera> V4l2Cameras() {
    auto files = Files();
    std::vector<SyntheticCamera> cameras;
    if (!files) return cameras;
    for (const std::string& path : files->List()) {
        const int fd = files->Open(path);
        // A node that cannot be opened, for instance for lack of permission, is passed over
        // without ending the list.
        if (fd < 0) continue;
        v4l2_capability cap{};
        const bool known = files->Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        // When the flag is set, capabilities covers the whole physical device and device_caps only
        // this node. Without the distinction, a camera's metadata node would look like a capture
        // node.
        const std::uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        std::vector<DriverFormat> formats;
        if (known && (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
            formats = ReadFormats(*files, fd);
        SyntheticCamera camera;
        // Clears whatever entries a new SyntheticCamera may start with, so only the driver's
        // controls are listed.
        camera.procAmp.clear();
        camera.cameraControl.clear();
        if (!formats.empty()) ReadControls(*files, fd, camera);
        files->Close(fd);
        if (formats.empty()) continue; // metadata nodes, output devices, nothing the runtime takes

        const char* card = reinterpret_cast<const char*>(cap.card);
        // The name field has a fixed size, and strnlen stops at its end even if no terminator is
        // found.
        camera.friendlyName.assign(card, card + strnlen(card, sizeof cap.card));
        camera.devicePath = path;
        camera.previewPin = false;
        camera.propertyPages = false;
        // The rate is rounded to the nearest whole number: a frame time of 333666 gives 30, where
        // plain division would give 29.
        for (const auto& f : formats)
            camera.formats.push_back({f.format.subtype, f.format.width, f.format.height,
                                      int((UNITS + f.format.frameTime / 2) / f.format.frameTime)});
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

std::unique_ptr<VideoDevice> MakeV4l2VideoDevice(const std::string& path) {
    auto files = Files();
    // A device asked for by path gets real device files even when Files() returns null; this
    // instance is not stored in g_files.
    if (!files) files = std::make_shared<SystemDeviceFiles>();
    return std::make_unique<V4l2Device>(std::move(files), path);
}

std::shared_ptr<ControlDevice> MakeV4l2Controls(const std::string& path) {
    auto files = Files();
    if (!files) files = std::make_shared<SystemDeviceFiles>();
    return std::make_shared<V4l2Controls>(std::move(files), path);
}

} // namespace zt::dshow
