// The synthetic camera filter: a capture pin and (per device) a preview pin, each delivering the
// device's frames at the rate of its format as a live source: frame n of a run is delivered when
// stream time reaches (n + 1) frame times, stamped n to n + 1 frame times. Per device the filter
// also has the controls of camera_controls.h, VfW dialogs, a closed-caption pin and an analog
// video input fed by crossbars.
#include "analog_input_source.h"
#include "camera_controls.h"
#include "camera_dialogs.h"
#include "device_internal.h"
#include "filters_internal.h"
#include "live_source.h"
#include "pin_category.h"
#include "upstream.h"

#include "win/run_statistics.h"

#include <cstring>
#include <mutex>
#include <string>

namespace zt::dshow {

namespace {

// Builds a camera filter from a description; each video pin opens its own device backend and runs
// its own streaming loop. The loop waits for a frame slot, skips frames outside the pin's start
// and stop window, lets the backend fill the sample, then stamps and counts it. A format change is
// accepted only while the pin is stopped and is stored under the filter's state lock, whereas the
// window has its own lock because it may change during streaming. The caption pin takes its pace
// from the capture pin. Optional interfaces are answered only where the description offers them.
class CameraFilter;

// The description and version a capture pin gives for IAMVideoCompression::GetInfo; the
// compression settings belong to a compressor, not to a camera.
class CompressionInfo final : public MemberInterface<IAMVideoCompression> {
public:
    CompressionInfo(IUnknown* owner, const SyntheticCamera& camera)
        : MemberInterface(owner), m_version(camera.compressionVersion),
          m_description(camera.compressionDescription) {}
    // One text is enough. With both empty the pin leaves a query for IAMVideoCompression to its
    // base class.
    bool Offered() const { return !m_version.empty() || !m_description.empty(); }

    // The setting methods refuse without touching their output pointers, so a caller must test the
    // result before reading a value.
    STDMETHODIMP put_KeyFrameRate(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_KeyFrameRate(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_PFramesPerKeyFrame(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_PFramesPerKeyFrame(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Quality(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Quality(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_WindowSize(DWORDLONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowSize(DWORDLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OverrideKeyFrame(long) override { return E_NOTIMPL; }
    STDMETHODIMP OverrideFrameSize(long, long) override { return E_NOTIMPL; }

    STDMETHODIMP GetInfo(LPWSTR version, int* versionBytes, LPWSTR description, int* descriptionBytes,
                         long* keyFrameRate, long* pFramesPerKey, double* quality, long* caps) override {
        CopyInfoText(m_version, version, versionBytes);
        CopyInfoText(m_description, description, descriptionBytes);
        // The numeric outputs may be null. The -1 values and the empty capability mask agree with
        // the methods above, which allow no setting.
        if (keyFrameRate) *keyFrameRate = -1;
        if (pFramesPerKey) *pFramesPerKey = -1;
        if (quality) *quality = -1.0;
        if (caps) *caps = 0;
        return S_OK;
    }

private:
    const std::wstring m_version;
    const std::wstring m_description;
};

class CameraStream final : public LiveSourceStream,
                           public IAMStreamConfig,
                           public PinCategoryProperty,
                           public IAMDroppedFrames,
                           public IAMStreamControl,
                           public CaptureFormatTarget {
public:
    CameraStream(HRESULT* phr, CSource* filter, const SyntheticCamera& camera, size_t index,
                 const GUID& category, LPCWSTR name)
        : LiveSourceStream(name, phr, filter, name), PinCategoryProperty(category), m_camera(camera),
          m_index(index), m_category(category),
          m_device(camera.devicePath.empty() ? MakeSyntheticVideoDevice(camera)
                                             : MakeV4l2VideoDevice(camera.devicePath)),
          m_compression(static_cast<IPin*>(this), camera) {
        // The first format offered is the starting one; a device that offers none leaves m_format
        // zeroed.
        if (!m_device->Formats().empty()) m_format = m_device->Formats().front();
        // Only the capture pin takes up a kept format, and only while the device still offers its
        // subtype and size. The rate is not compared: a kept 640x480 format with a frame time of
        // 500000 (20 frames a second) returns as long as some entry has that subtype and size.
        if (category == PIN_CATEGORY_CAPTURE)
            if (const auto kept = KeptFormat(index))
                for (const auto& f : m_device->Formats())
                    if (f.subtype == kept->subtype && f.width == kept->width && f.height == kept->height)
                        m_format = *kept;
    }
    // What the pin delivered in its life, for a run that measures frames made against frames
    // taken; written only when asked for.
    ~CameraStream() override {
        // A pin that delivered nothing writes no line.
        if (!zt::win::RunStatisticsWanted() || m_delivered == 0) return;
        std::string name;
        // Spaces, control characters and characters outside ASCII become underscores, so the name
        // stays one word in a line whose fields are separated by spaces: "Front Cam" is written
        // "Front_Cam".
        for (wchar_t c : m_camera.friendlyName)
            name += c > 32 && c < 127 ? static_cast<char>(c) : '_';
        zt::win::AppendRunStatistic("camera " + std::to_string(m_index) + " " + name + " " +
                                    (m_category == PIN_CATEGORY_CAPTURE ? "capture" : "preview") +
                                    " produced " + std::to_string(m_delivered.load()));
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        // An interface switched off in the description is left to the base class query below, even
        // though this class implements it.
        if (m_camera.streamConfig && riid == IID_IAMStreamConfig)
            return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
        if (m_camera.droppedFrames && m_category == PIN_CATEGORY_CAPTURE && riid == IID_IAMDroppedFrames)
            return GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
        if (riid == IID_IAMStreamControl) return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
        if (m_category == PIN_CATEGORY_CAPTURE && m_compression.Offered() && riid == IID_IAMVideoCompression)
            return m_compression.Give(ppv);
        return LiveSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    // A hardware device lets go of its buffers once the streaming thread ended.
    HRESULT Inactive() override {
        // The base call must come first, since stopping the device earlier would take its buffers
        // from a Capture still in progress. The device is stopped even when the base call fails,
        // and that failure is still returned.
        const HRESULT hr = LiveSourceStream::Inactive();
        m_device->Stop();
        return hr;
    }

    // The analog input whose routing the frames show; set once by the filter before it runs.
    void ShowRoutingOf(IPin* videoIn) { m_videoIn = videoIn; }

    REFERENCE_TIME FrameTime() {
        CAutoLock guard(m_pFilter->pStateLock());
        return m_format.frameTime;
    }

    // CaptureFormatTarget
    const std::vector<VideoFormat>& Formats() const override { return m_device->Formats(); }
    VideoFormat CurrentFormat() override {
        CAutoLock guard(m_pFilter->pStateLock());
        return m_format;
    }
    // A connected pin takes the format only when its peer does, and then reconnects with it, so
    // its frames always match its connection.
    HRESULT ApplyFormat(const VideoFormat& format) override {
        {
            // The lock is dropped before the peer is asked, so the peer's code does not run under
            // it.
            CAutoLock guard(m_pFilter->pStateLock());
            if (!IsStopped()) return VFW_E_NOT_STOPPED;
        }
        const CMediaType mt = VideoMediaType(format);
        ComPtr<IPin> peer;
        ConnectedTo(peer.Put());
        // The peer is asked before m_format changes, so a refusal leaves the pin and its
        // connection as they were. QueryAccept refuses with S_FALSE, which is a success code,
        // hence the comparison with S_OK.
        if (peer && peer->QueryAccept(&mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
        {
            CAutoLock guard(m_pFilter->pStateLock());
            m_format = format;
        }
        // The new format must already be stored here, because CheckMediaType accepts only the
        // current subtype and size when the connection is negotiated again. Without a peer or a
        // graph there is nothing to reconnect.
        IFilterGraph* graph = m_pFilter->GetFilterGraph();
        return peer && graph ? graph->Reconnect(this) : S_OK;
    }
    // The namespace prefix reaches the free function; the bare name would find this one-argument
    // member instead.
    void KeepFormat(const VideoFormat& format) override { zt::dshow::KeepFormat(m_index, format); }

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
        if (!pmt) return E_POINTER;
        // What gets applied is the device format the type matched, not the caller's media type
        // itself.
        const auto format = MatchVideoFormat(m_device->Formats(), *pmt);
        if (!format) return VFW_E_INVALIDMEDIATYPE;
        return ApplyFormat(*format);
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override {
        if (!ppmt) return E_POINTER;
        // The state lock keeps the format from changing while it is described. CreateMediaType
        // allocates a copy, which the caller must free with DeleteMediaType.
        CAutoLock guard(m_pFilter->pStateLock());
        {
            const CMediaType mt = VideoMediaType(m_format);
            *ppmt = CreateMediaType(&mt);
        }
        return *ppmt ? S_OK : E_OUTOFMEMORY;
    }
    // The size returned here is how much room the caller must give GetStreamCaps, which has no way
    // to check the buffer it writes to.
    STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override {
        if (!piCount || !piSize) return E_POINTER;
        *piCount = static_cast<int>(m_device->Formats().size());
        *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
        if (!ppmt || !pSCC) return E_POINTER;
        const auto& formats = m_device->Formats();
        if (iIndex < 0) return E_INVALIDARG;
        // An index past the end is not an error: S_FALSE lets a caller walk the list until the
        // result is no longer S_OK.
        if (iIndex >= static_cast<int>(formats.size())) return S_FALSE;
        const VideoFormat& f = formats[iIndex];
        {
            const CMediaType mt = VideoMediaType(f);
            *ppmt = CreateMediaType(&mt);
        }
        if (!*ppmt) return E_OUTOFMEMORY;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        caps.guid = FORMAT_VideoInfo;
        // Each entry stands for one exact size, so the smallest and largest sizes coincide and
        // cropping cannot change the picture. Only the frame interval has a range.
        caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = {f.width, f.height};
        caps.MinOutputSize = caps.MaxOutputSize = {f.width, f.height};
        caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
        caps.OutputGranularityX = caps.OutputGranularityY = 1;
        caps.MinFrameInterval = f.frameTime;
        caps.MaxFrameInterval = UNITS; // one frame a second at the slowest
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>((*ppmt)->pbFormat);
        // The slowest rate is one frame a second, so the lowest bit rate is the bits of one frame:
        // an image size of 230400 bytes, RGB24 at 320x240, gives 1843200.
        caps.MinBitsPerSecond = static_cast<LONG>(vih->bmiHeader.biSizeImage * 8);
        caps.MaxBitsPerSecond = static_cast<LONG>(vih->dwBitRate);
        // The caller's buffer is a plain byte pointer, perhaps not aligned for the structure, so
        // the bytes are copied instead of assigned through a cast.
        std::memcpy(pSCC, &caps, sizeof caps);
        return S_OK;
    }

    // IAMDroppedFrames: frames are delivered late rather than dropped.
    STDMETHODIMP GetNumDropped(long* plDropped) override {
        if (!plDropped) return E_POINTER;
        *plDropped = 0;
        return S_OK;
    }
    STDMETHODIMP GetNumNotDropped(long* plNotDropped) override {
        if (!plNotDropped) return E_POINTER;
        *plNotDropped = static_cast<long>(m_delivered.load());
        return S_OK;
    }
    STDMETHODIMP GetDroppedInfo(long lSize, long* plArray, long* plNumCopied) override {
        if (!plArray || !plNumCopied) return E_POINTER;
        // No frame is counted as dropped, so there are no entries to copy and plArray stays
        // untouched.
        if (lSize <= 0) return E_INVALIDARG;
        *plNumCopied = 0;
        return S_OK;
    }
    STDMETHODIMP GetAverageFrameSize(long* plAverageSize) override {
        if (!plAverageSize) return E_POINTER;
        // The count is loaded once, so the zero test and the division use the same value. The
        // average covers the pin's whole life, not just the latest run: 3 frames totalling 30000
        // bytes give 10000.
        const auto frames = m_delivered.load();
        *plAverageSize = frames ? static_cast<long>(m_deliveredBytes.load() / frames) : 0;
        return S_OK;
    }

    // IAMStreamControl: frames stamped before the start or from the stop on are not delivered.
    // A null start is now (the stream flows), a null stop is now; MAXLONGLONG cancels either.
    STDMETHODIMP StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override {
        std::lock_guard guard(m_controlLock);
        if (ptStart && *ptStart == MAXLONGLONG) {
            m_control.dwFlags &= ~AM_STREAM_INFO_START_DEFINED;
            return S_OK;
        }
        // A null start is stored as 0, and no frame from slot 0 on is stamped earlier than that,
        // so none is held back by it.
        m_control.tStart = ptStart ? *ptStart : 0;
        m_control.dwStartCookie = dwCookie;
        m_control.dwFlags |= AM_STREAM_INFO_START_DEFINED;
        // Without this a stop already reached would go on holding frames back. With m_streamNow at
        // 40000000, a stop at 30000000 is removed, while one at 50000000 is still to come and
        // stays.
        if (!ptStart && (m_control.dwFlags & AM_STREAM_INFO_STOP_DEFINED) && m_control.tStop <= m_streamNow)
            m_control.dwFlags &= ~AM_STREAM_INFO_STOP_DEFINED; // starting now undoes a stop already passed
        return S_OK;
    }
    STDMETHODIMP StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) override {
        std::lock_guard guard(m_controlLock);
        if (ptStop && *ptStop == MAXLONGLONG) {
            m_control.dwFlags &= ~AM_STREAM_INFO_STOP_DEFINED;
            return S_OK;
        }
        // m_streamNow is the end of the latest slot, so a null stop takes effect at the next
        // frame. After slot 2 with a frame time of 333333 it is 999999, which is exactly the stamp
        // of slot 3, the first one held back.
        m_control.tStop = ptStop ? *ptStop : m_streamNow;
        m_control.dwStopCookie = dwCookie;
        m_control.dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
        if (bSendExtra)
            m_control.dwFlags |= AM_STREAM_INFO_STOP_SEND_EXTRA;
        else
            m_control.dwFlags &= ~AM_STREAM_INFO_STOP_SEND_EXTRA;
        return S_OK;
    }
    STDMETHODIMP GetInfo(AM_STREAM_INFO* pInfo) override {
        if (!pInfo) return E_POINTER;
        std::lock_guard guard(m_controlLock);
        *pInfo = m_control;
        // The discarding bit is worked out for the caller's copy at the time of asking; m_control
        // holds just what was requested.
        if (Discarding(m_streamNow)) pInfo->dwFlags |= AM_STREAM_INFO_DISCARDING;
        return S_OK;
    }

protected:
    // The pin proposes only its current format, so an application that wants another one calls
    // SetFormat before connecting.
    HRESULT GetMediaType(CMediaType* pmt) override { return pmt->Set(VideoMediaType(m_format)); }

    // Whether a frame stamped at stream time t is held back (m_controlLock held).
    bool Discarding(REFERENCE_TIME t) const {
        // The window includes its start and excludes its stop: with a start of 1000000 and a stop
        // of 2000000, a frame stamped 1000000 passes and one stamped 2000000 does not. A bound
        // whose flag is clear has no effect.
        if ((m_control.dwFlags & AM_STREAM_INFO_START_DEFINED) && t < m_control.tStart) return true;
        return (m_control.dwFlags & AM_STREAM_INFO_STOP_DEFINED) && t >= m_control.tStop;
    }

    // Being one of the device's formats is not enough: subtype and size must also be those of the
    // current format. The rate is not compared here.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        if (!pmt) return E_POINTER;
        const auto format = MatchVideoFormat(m_device->Formats(), *pmt);
        return format && format->subtype == m_format.subtype && format->width == m_format.width &&
                       format->height == m_format.height
                   ? S_OK
                   : E_FAIL;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        const long size = static_cast<long>(VideoMediaType(m_format).GetSampleSize());
        // Larger requests from the other side are kept; these are only lower bounds. RGB24 at
        // 640x480 needs 921600 bytes a buffer.
        props->cBuffers = std::max<long>(props->cBuffers, 4);
        props->cbBuffer = std::max<long>(props->cbBuffer, size);
        ALLOCATOR_PROPERTIES actual{};
        if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
        // An allocator may succeed and still grant less than was asked, so the size actually
        // granted decides.
        return actual.cbBuffer < size ? E_FAIL : S_OK;
    }

    // Waits for the frame's time, then draws it; S_FALSE when the filter stops meanwhile.
    HRESULT FillBuffer(IMediaSample* sample) override {
        std::int64_t number = 0, index = 0;
        // Read once, so waiting, the window test and the stamps all use the same frame time.
        const REFERENCE_TIME frameTime = m_format.frameTime;
        // Frames held back are skipped before Capture, so they are neither drawn nor counted. The
        // loop still takes every slot as it comes, which lets the pin notice when its window
        // opens.
        for (;;) {
            if (!WaitForSlot(frameTime, &number, &index)) return S_FALSE;
            // Taken only after the wait and released on each pass, so StartAt and StopAt are not
            // blocked while the thread waits for a slot.
            std::lock_guard guard(m_controlLock);
            // Advanced for frames held back too, because a null StopAt, a null StartAt and GetInfo
            // all measure against it.
            m_streamNow = (index + 1) * frameTime;
            if (!Discarding(index * frameTime)) break;
        }
        BYTE* data = nullptr;
        if (HRESULT hr = sample->GetPointer(&data); FAILED(hr)) return hr;
        long length = 0;
        // Any negative routed type is raised to 0, so -1 keeps its one meaning, a pin that shows
        // no analog input.
        const long input = m_videoIn ? std::max(0L, RoutedInputType(m_videoIn)) : -1;
        if (HRESULT hr = m_device->Capture(m_format, number, input, data, sample->GetSize(), &length);
            FAILED(hr)) {
            if (hr != kDeviceLost) return hr;
            // Unplugged: the application hears of it and the stream waits to be stopped.
            m_pFilter->NotifyEvent(EC_DEVICE_LOST,
                                   reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)), 0);
            return S_FALSE;
        }
        // MJPG frames vary in size, so the receiver needs the number of bytes written, not the
        // buffer size.
        sample->SetActualDataLength(length);
        // Each frame ends where the next begins: slot 2 with a frame time of 333333 is stamped
        // 666666 to 999999.
        REFERENCE_TIME start = index * frameTime, stop = start + frameTime;
        sample->SetTime(&start, &stop);
        // RGB24, YUY2 and MJPG frames each decode without their neighbours, so a receiver may
        // start at any of them.
        sample->SetSyncPoint(TRUE);
        ++m_delivered;
        m_deliveredBytes += length;
        return S_OK;
    }

private:
    const SyntheticCamera m_camera;
    const size_t m_index;
    const GUID m_category;
    std::unique_ptr<VideoDevice> m_device; // used on the streaming thread, formats anywhere
    VideoFormat m_format{};                // guarded by the filter's state lock; read while streaming
    CompressionInfo m_compression;
    IPin* m_videoIn = nullptr; // the filter's analog input, when it has one (owned by the filter)

    std::mutex m_controlLock;       // guards the stream control below
    REFERENCE_TIME m_streamNow = 0; // stream time of the last frame's delivery
    AM_STREAM_INFO m_control{};     // the start and stop of IAMStreamControl

    // Atomic because the streaming thread adds to these while IAMDroppedFrames calls read them
    // from other threads, with no lock on either side.
    std::atomic<std::int64_t> m_delivered{0};
    std::atomic<std::int64_t> m_deliveredBytes{0};
};

DEFINE_GUID(CLSID_ZtSyntheticCamera, 0x5A7E0C11, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5,
            0x01);

// The camera's settings page, as its property pages list it.
DEFINE_GUID(CLSID_ZtSyntheticCameraPage, 0x5A7E0C13, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5,
            0x03);

// Line 21 closed captions: two bytes a frame at the capture pin's rate. The synthetic signal
// carries no captions, so each pair is the null pair (0x80 0x80 with odd parity).
class CaptionStream final : public LiveSourceStream, public PinCategoryProperty {
public:
    // The capture pin must already exist, so the filter creates this pin after it. The pointer is
    // not counted; both pins belong to the same filter.
    CaptionStream(HRESULT* phr, CSource* filter, CameraStream* capture)
        : LiveSourceStream(L"CC", phr, filter, L"CC"), PinCategoryProperty(PIN_CATEGORY_CC),
          m_capture(capture) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return LiveSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

protected:
    // There is one fixed type without a format block, and its sample size of two is the byte pair
    // FillBuffer writes.
    HRESULT GetMediaType(CMediaType* pmt) override {
        CMediaType mt(&MEDIATYPE_AUXLine21Data);
        mt.SetSubtype(&MEDIASUBTYPE_Line21_BytePair);
        mt.SetFormatType(&FORMAT_None);
        mt.SetSampleSize(2);
        return pmt->Set(mt);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        // As on the video pins these are lower bounds, and an allocator that cannot hold one pair
        // is refused below.
        props->cBuffers = std::max<long>(props->cBuffers, 4);
        props->cbBuffer = std::max<long>(props->cbBuffer, 2);
        ALLOCATOR_PROPERTIES actual{};
        if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
        return actual.cbBuffer < 2 ? E_FAIL : S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        const REFERENCE_TIME frameTime = m_capture->FrameTime();
        std::int64_t number = 0, index = 0;
        if (!WaitForSlot(frameTime, &number, &index)) return S_FALSE;
        BYTE* data = nullptr;
        if (HRESULT hr = sample->GetPointer(&data); FAILED(hr)) return hr;
        // Checked again on the sample itself, as the next line writes two bytes whatever the
        // buffer holds.
        if (sample->GetSize() < 2) return E_UNEXPECTED;
        data[0] = data[1] = 0x80;
        sample->SetActualDataLength(2);
        // Stamped by the same rule as the video frames, so a pair and a frame with equal slot
        // index and frame time carry equal times.
        REFERENCE_TIME start = index * frameTime, stop = start + frameTime;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        return S_OK;
    }

private:
    CameraStream* m_capture; // a pin of the same filter
};

class CameraFilter final : public AnalogInputSource, public ISpecifyPropertyPages {
public:
    CameraFilter(const SyntheticCamera& camera, size_t index, HRESULT* phr)
        : AnalogInputSource(camera.friendlyName.c_str(), nullptr, CLSID_ZtSyntheticCamera, phr),
          m_camera(camera), m_procAmp(GetOwner(), camera.procAmp),
          m_cameraControl(GetOwner(), camera.cameraControl),
          m_decoder(GetOwner(), camera.tvFormats, camera.tvFormat) {
        // The output pins add themselves to the filter, which owns them.
        m_capture = new CameraStream(phr, this, camera, index, PIN_CATEGORY_CAPTURE, L"Capture");
        if (camera.previewPin) new CameraStream(phr, this, camera, index, PIN_CATEGORY_PREVIEW, L"Preview");
        if (camera.closedCaptions) new CaptionStream(phr, this, m_capture);
        m_dialogs.emplace(GetOwner(), camera.vfwDialogs, m_capture);
        // Only a hardware camera has a path. Both control sets share one driver object, and the
        // flag tells them apart because their property numbers overlap: 0 is brightness in one and
        // pan in the other.
        if (!camera.devicePath.empty()) {
            auto controls = MakeV4l2Controls(camera.devicePath);
            m_procAmp.SetDevice(controls, false);
            m_cameraControl.SetDevice(controls, true);
        }
        // The input has to be added before AnalogInput() can be handed on. Only the capture pin is
        // told of it, so a preview pin goes on passing -1 to its backend.
        if (camera.crossbars > 0) {
            AddAnalogInput(L"Analog Video In", MEDIATYPE_AnalogVideo, &PIN_CATEGORY_ANALOGVIDEOIN);
            m_capture->ShowRoutingOf(AnalogInput());
        }
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (m_camera.propertyPages && riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        // The constructor fills m_dialogs in every case, so a query on a finished filter may
        // dereference it without a test. Dialogs that are not offered leave the query to the lines
        // below.
        if (m_dialogs->Offered() && riid == IID_IAMVfwCaptureDialogs) return m_dialogs->Give(ppv);
        if (m_procAmp.Offered() && riid == IID_IAMVideoProcAmp) return m_procAmp.Give(ppv);
        if (m_cameraControl.Offered() && riid == IID_IAMCameraControl) return m_cameraControl.Give(ppv);
        if (m_decoder.Offered() && riid == IID_IAMAnalogVideoDecoder) return m_decoder.Give(ppv);
        return AnalogInputSource::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        // The array comes from the COM task allocator because the caller frees it with
        // CoTaskMemFree.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems) {
            // The count is cleared as well, so a caller that ignores the result does not walk a
            // null array.
            pages->cElems = 0;
            return E_OUTOFMEMORY;
        }
        pages->pElems[0] = CLSID_ZtSyntheticCameraPage;
        pages->cElems = 1;
        return S_OK;
    }

    // IUpstreamDevices: made at the first call.
    STDMETHODIMP GetUpstream(UpstreamDevices* upstream) override {
        if (!upstream) return E_POINTER;
        std::lock_guard guard(m_upstreamLock);
        // Made once and kept, so later calls return the same upstream filters instead of building
        // a second set. The lock stops two first calls from each making one.
        if (!m_upstream) m_upstream = MakeCameraUpstream(m_camera);
        if (m_upstream->filters.empty()) return E_OUTOFMEMORY;
        *upstream = *m_upstream;
        // A link without an input pin leads to this camera, so its analog input is filled in. That
        // happens in the caller's copy only; the kept links stay open.
        for (auto& link : upstream->links)
            if (!link.in) link.in = AnalogInput();
        return S_OK;
    }

private:
    const SyntheticCamera m_camera;
    CameraStream* m_capture = nullptr; // owned by CSource
    ControlProperties<IAMVideoProcAmp> m_procAmp;
    ControlProperties<IAMCameraControl> m_cameraControl;
    AnalogVideoDecoder m_decoder;
    std::optional<VfwCaptureDialogs> m_dialogs; // made once the capture pin exists
    std::mutex m_upstreamLock;                  // guards m_upstream
    std::optional<UpstreamDevices> m_upstream;
};

} // namespace

HRESULT CreateCameraFilter(const SyntheticCamera& camera, size_t index, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    HRESULT hr = S_OK;
    auto* filter = new CameraFilter(camera, index, &hr);
    filter->NonDelegatingAddRef();
    // A failure reported by the constructor skips the query. In that case, or when the interface
    // is refused, the release below drops the only reference and destroys the filter with its
    // pins; otherwise the caller's reference remains.
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, object);
    filter->NonDelegatingRelease();
    return hr;
}

} // namespace zt::dshow
