// The source side of the capture window's graphs: the builder and graph, the capture filters of
// the selected devices and their formats, and their release.
#include "AMCapWndBase.h"

#include "ProfileStore.h"
#include "video_format.h"

#include <com/property_bag.h>
#include <com/running_object_table.h>
#include <dshow/filters.h>

#include <cstdlib>
#include <cwchar>

namespace {

// The frame rate used when the profile's "frameRate" is unusable.
constexpr double kFallbackFrameRate = 30.0;

} // namespace

// Creates the builder on first need and returns at once when it exists. A failed creation is tried
// a second time after CoInitialize, unless this window has already initialised COM.
bool CAMCapWndBase::EnsureGraphBuilder() {
    CaptureState& s = *state;
    if (s.builder) return true;
    HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICaptureGraphBuilder2, s.builder.PutVoid());
    if (FAILED(hr) && !comInitialised_) {
        // COM may not be initialised on this thread yet; the window ends what it began here.
        const HRESULT init = CoInitialize(nullptr);
        // S_FALSE, meaning COM was already initialised here, also succeeds and also needs its
        // matching CoUninitialize.
        if (SUCCEEDED(init)) {
            comInitialised_ = true;
            // CoUninitialize must run on the thread that initialised COM, so ReleaseCaptureFilters
            // compares against this id.
            comThread_ = GetCurrentThreadId();
        }
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder2, s.builder.PutVoid());
    }
    return SUCCEEDED(hr) && s.builder;
}

// Creates the graph if there is none, and lays out the video window on each successful call, also
// for a graph that existed before.
bool CAMCapWndBase::EnsureFilterGraph() {
    CaptureState& s = *state;
    if (!s.graph && FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IGraphBuilder, s.graph.PutVoid())))
        return false;
    LayoutVideoWindow(false);
    return static_cast<bool>(s.graph);
}

// Returns the pin at a zero-based index among those of the given direction, or E_FAIL when there
// are too few. The reference is detached into pin, so the caller has to release it.
HRESULT CAMCapWndBase::FindPin(IBaseFilter* filter, PIN_DIRECTION direction, int index, IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (!filter) return E_FAIL;
    zt::com::ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins) return E_FAIL;
    zt::com::ComPtr<IPin> p;
    while (pins->Next(1, p.Put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        // The decrement comes last in the condition, so only pins of the wanted direction are
        // counted: index 1 over input, output, output yields the third pin.
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction && index-- == 0) {
            *pin = p.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

// Registers the graph in the running object table, where tools such as GraphEdit look for names of
// this form. The caller keeps the cookie, which is needed to revoke the entry.
HRESULT CAMCapWndBase::PublishGraphInRot(IUnknown* graph, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    zt::com::ComPtr<IRunningObjectTable> table;
    HRESULT hr = GetRunningObjectTable(0, table.Put());
    if (FAILED(hr)) return hr;
    wchar_t text[128];
    swprintf(text, 128, L"FilterGraph %016llx pid %08x",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(graph)),
             static_cast<unsigned>(GetCurrentProcessId()));
    zt::com::ComPtr<IMoniker> name;
    hr = CreateItemMoniker(L"!", text, name.Put());
    if (FAILED(hr)) return hr;
    // Flag 0 makes a weak registration: the table does not keep the graph alive.
    return table->Register(0, graph, name.Get(), cookie);
}

// Builds the source side in a fixed order: builder, video filter, graph, formats, audio, presets,
// closed captions. Once the builder exists, a failure that returns false first releases everything
// through ReleaseCaptureFilters, whereas a missing audio device or optional interface does not
// stop the open.
bool CAMCapWndBase::OpenCaptureFilters() {
    CaptureState& s = *state;
    s.hasCCPin = 0;
    if (!EnsureGraphBuilder()) {
        RecordError(L"Cannot instantiate graph builder");
        return false;
    }
    // Cleared first, so that a failed open does not leave the previous device's name or filter
    // behind.
    s.deviceName[0] = L'\0';
    s.videoCapture.Reset();
    HRESULT hr = E_FAIL;
    if (s.videoMoniker) {
        zt::com::ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(s.videoMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) &&
            bag) {
            VARIANT name;
            VariantInit(&name);
            name.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.bstrVal) {
                // wcsncpy writes no terminator when the name fills the limit, so the next line
                // sets it.
                wcsncpy(s.deviceName, name.bstrVal, 8191);
                s.deviceName[8191] = L'\0';
            }
            // Frees the string the property bag allocated.
            VariantClear(&name);
        }
        hr = s.videoMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, s.videoCapture.PutVoid());
    } else if (httpCamera && !OpenIpCaptureSource()) {
        ReleaseCaptureFilters();
        return false;
    }
    // Tests the pointer rather than hr, because only the moniker path sets hr. With neither a
    // moniker nor a network camera, the E_FAIL from above is what gets reported.
    if (!s.videoCapture) {
        RecordError(L"Error %x: Cannot create video capture filter", static_cast<unsigned>(hr));
        ReleaseCaptureFilters();
        return false;
    }
    // A standard of 0 leaves the decoder as it is; another is set only if its bit is among those
    // the device offers.
    if (s.preferredVideoStandard != 0) {
        zt::com::ComPtr<IAMAnalogVideoDecoder> decoderControl;
        long available = 0;
        if (SUCCEEDED(s.videoCapture.As(IID_IAMAnalogVideoDecoder, &decoderControl)) &&
            SUCCEEDED(decoderControl->get_AvailableTVFormats(&available)) &&
            (available & s.preferredVideoStandard) != 0)
            decoderControl->put_TVFormat(s.preferredVideoStandard);
    }
    if (!EnsureFilterGraph()) {
        RecordError(L"Cannot instantiate filtergraph");
        ReleaseCaptureFilters();
        return false;
    }
    // The builder's searches below start from the capture filter inside this graph, so the graph
    // is handed over and the filter added before them.
    if (FAILED(s.builder->SetFiltergraph(s.graph.Get()))) {
        RecordError(L"Cannot give graph to builder");
        ReleaseCaptureFilters();
        return false;
    }
    hr = s.graph->AddFilter(s.videoCapture.Get(), nullptr);
    if (FAILED(hr)) {
        RecordError(L"Error %x: Cannot add vidcap to filtergraph", static_cast<unsigned>(hr));
        ReleaseCaptureFilters();
        return false;
    }
    // Tries the interleaved type first, as DV devices deliver it, then plain video. The result is
    // not returned, so a pointer may stay empty.
    auto findOnCapturePin = [&](REFIID iid, void** out) {
        if (FAILED(s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved,
                                            s.videoCapture.Get(), iid, out)))
            s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.videoCapture.Get(), iid, out);
    };
    findOnCapturePin(IID_IAMVideoCompression, s.videoCompression.PutVoid());
    findOnCapturePin(IID_IAMStreamConfig, s.videoStreamConfig.PutVoid());

    // Only the first device slot is looked at; audio counts as available when it has a name or a
    // moniker.
    s.audioAvailable = audioDeviceNames[0].IsEmpty() && !s.audioMonikers[0] ? 0 : 1;
    if (!s.audioAvailable) s.captureAudio = 0;

    const int current = CurrentVideoDevice();
    if (current >= 0 && current < kMaxDevices && camDefaultsMode != 0) {
        // The section the presets use, so that two cameras of one name keep their sizes apart.
        const CString section = PresetSection();
        const int w = ReadProfileInt(section, L"dwLastW", -1), h = ReadProfileInt(section, L"dwLastH", -1);
        // Comes before the format is read below, so that the size announced there is the restored
        // one.
        if (w > 0 && h > 0) ApplyCaptureSize(w, h);
    }
    {
        BITMAPINFOHEADER header;
        // Starts as video, so that audio is switched off only when another major type is reported.
        // An interleaved stream carries its own sound.
        GUID major = MEDIATYPE_Video;
        if (StreamVideoHeader(s.videoStreamConfig.Get(), &header, &major))
            OnVideoSizeChanged(header.biWidth, std::abs(header.biHeight));
        if (major != MEDIATYPE_Video) {
            s.audioAvailable = 0;
            s.captureAudio = 0;
        }
    }
    s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.videoCapture.Get(),
                             IID_IAMVfwCaptureDialogs, s.vfwDialogs.PutVoid());
    // The system's virtual capture device takes images through its property set.
    if (std::wcsncmp(s.deviceName, L"ZTDevice ", 9) == 0)
        s.videoCapture.As(IID_IKsPropertySet, &s.devicePropertySet);
    OpenCrossbar();

    if (s.audioAvailable) {
        if (!s.audioMoniker) {
            s.captureAudio = 0;
        } else {
            s.audioMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, s.audioCapture.PutVoid());
        }
        // Without an audio filter the open goes on with video alone; only a filter that cannot
        // join the graph ends it.
        if (!s.audioCapture) {
            s.captureAudio = 0;
            if (s.audioMoniker) RecordError(L"Cannot create audio capture filter");
        } else {
            hr = s.graph->AddFilter(s.audioCapture.Get(), nullptr);
            if (FAILED(hr)) {
                RecordError(L"Error %x: Cannot add audcap to filtergraph", static_cast<unsigned>(hr));
                ReleaseCaptureFilters();
                return false;
            }
            // Sets up at most the first two output pins and stops at the first that is missing or
            // lacks either interface.
            for (int i = 0; i < 2; ++i) {
                zt::com::ComPtr<IPin> pin;
                if (FAILED(FindPin(s.audioCapture.Get(), PINDIR_OUTPUT, i, pin.Put()))) break;
                zt::com::ComPtr<IAMBufferNegotiation> negotiation;
                zt::com::ComPtr<IAMStreamConfig> config;
                if (FAILED(pin.As(IID_IAMBufferNegotiation, &negotiation)) ||
                    FAILED(pin.As(IID_IAMStreamConfig, &config)))
                    break;
                // Ten buffers of 4410 bytes, aligned to 2: at 88200 bytes a second each holds 50
                // ms, which keeps the delay low. The suggestion has to come before the pin is
                // connected.
                ALLOCATOR_PROPERTIES props{10, 4410, 2, 0};
                negotiation->SuggestAllocatorProperties(&props);
                AM_MEDIA_TYPE* type = nullptr;
                if (SUCCEEDED(config->GetFormat(&type)) && type) {
                    // The block must be large enough for the structure before it is written
                    // through the cast.
                    if (type->formattype == FORMAT_WaveFormatEx && type->pbFormat &&
                        type->cbFormat >= sizeof(WAVEFORMATEX)) {
                        auto* wave = reinterpret_cast<WAVEFORMATEX*>(type->pbFormat);
                        // The default is 16-bit mono at 44100 Hz: one channel of 2 bytes gives
                        // block size 2 and 44100 * 2 = 88200 bytes a second.
                        wave->nChannels = 1;
                        wave->nSamplesPerSec = 44100;
                        wave->nAvgBytesPerSec = 88200;
                        wave->nBlockAlign = 2;
                        wave->wBitsPerSample = 16;
                        // IsEqual answers S_FALSE for a different device, which is also a success
                        // code, so the test is for S_OK itself. The chosen format applies only to
                        // the device it was chosen for.
                        if (chosenAudioDevice && chosenAudioDevice->IsEqual(s.audioMoniker.Get()) == S_OK) {
                            *wave = chosenAudioFormat;
                            // The assignment copies the fixed structure alone, so no extra format
                            // bytes may be announced.
                            wave->cbSize = 0;
                            type->lSampleSize = wave->nBlockAlign;
                        }
                        config->SetFormat(type);
                    }
                    // GetFormat allocates the type and its format block, and the caller has to
                    // free both.
                    DeleteMediaType(type);
                }
            }
            if (FAILED(s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, s.audioCapture.Get(),
                                                IID_IAMStreamConfig, s.audioStreamConfig.PutVoid())))
                RecordError(L"Cannot find ACapture:IAMStreamConfig");
            eraseOnce = true;
        }
    }

    // Needs the device name and the video filter set above.
    ApplyPresetsAtOpen();

    zt::com::ComPtr<IPin> ccPin;
    // Looks for a VBI pin first, then a closed-caption pin. With neither, a request to capture
    // captions is withdrawn; with one, captureCC keeps its setting.
    if (FAILED(s.builder->FindPin(s.videoCapture.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_VBI, nullptr, FALSE, 0,
                                  ccPin.Put())) &&
        FAILED(s.builder->FindPin(s.videoCapture.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CC, nullptr, FALSE, 0,
                                  ccPin.Put())))
        s.captureCC = 0;
    else
        s.hasCCPin = 1;
    return true;
}

// Takes down whatever has been built, so it also serves opens that stopped halfway. Callbacks are
// waited for first, the interfaces taken from filters go before the graph, and COM is ended last
// because no COM object may be released after it.
void CAMCapWndBase::ReleaseCaptureFilters() {
    CaptureState& s = *state;
    WaitForCallbacks();
    if (s.graph) s.graph->Abort();
    ReleaseIpSource();
    RemoveGrabbers();
    RemoveCompressor();
    s.videoWindow.Reset();
    s.builder.Reset();
    s.fileSource.Reset();
    s.fileSourceLoader.Reset();
    s.audioStreamConfig.Reset();
    s.videoStreamConfig.Reset();
    s.videoCompression.Reset();
    s.vfwDialogs.Reset();
    s.devicePropertySet.Reset();
    s.audioCapture.Reset();
    CloseCrossbar();
    {
        // PaintKeptFrame works on this bitmap under the same lock, so it cannot be destroyed in
        // the middle of a paint.
        CSingleLock lock(&paintLock, TRUE);
        if (!paintImage.IsNull()) {
            paintImage.Destroy();
            paintBits = nullptr;
            // A new tick differs from the one last painted, so the next PaintKeptFrame creates the
            // bitmap again and copies the frame.
            keptTickSeen = GetTickCount();
        }
    }
    s.graph.Reset();
    s.videoCapture.Reset();
    // Ends only the initialisation made by EnsureGraphBuilder, and only on the thread that made
    // it.
    if (comInitialised_ && comThread_ == GetCurrentThreadId() && !s.builder && !s.graph) {
        comInitialised_ = false;
        CoUninitialize();
    }
}

// Asks the device for a size and frame rate, starting from its current format. Without a stream
// configuration, or below 64x48, nothing happens, and a refused format is not reported to the
// caller.
void CAMCapWndBase::ApplyCaptureSize(int width, int height) {
    CaptureState& s = *state;
    if (!s.videoStreamConfig || width < 64 || height < 48) return;
    double rate = defaultFrameRate;
    // The profile holds thousandths of a frame per second: 30000 means 30.0.
    if (rate <= 0) rate = ReadProfileInt(group, L"frameRate", 30000) / 1000.0;
    if (!(rate > 0)) rate = kFallbackFrameRate; // a stored 0 or less would divide by zero
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(s.videoStreamConfig->GetFormat(&type)) || !type) return;
    if (type->formattype == FORMAT_VideoInfo && type->pbFormat && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const GUID earlier = type->subtype;
        type->majortype = MEDIATYPE_Video;
        // The depth decides the pixel format, with 16 bits meaning YUY2; another depth keeps the
        // device's own subtype.
        if (s.bitsPerPixel == 32)
            type->subtype = MEDIASUBTYPE_RGB32;
        else if (s.bitsPerPixel == 24)
            type->subtype = MEDIASUBTYPE_RGB24;
        else if (s.bitsPerPixel == 16)
            type->subtype = MEDIASUBTYPE_YUY2;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        // When width, height and depth already match, no format is sent to the device.
        if (vih->bmiHeader.biWidth != width || vih->bmiHeader.biHeight != height ||
            vih->bmiHeader.biBitCount != s.bitsPerPixel) {
            vih->bmiHeader.biWidth = width;
            vih->bmiHeader.biHeight = height;
            // The time per frame is in units of 100 ns: 30 frames a second give 333333.
            vih->AvgTimePerFrame = static_cast<REFERENCE_TIME>(10'000'000.0 / rate);
            vih->bmiHeader.biBitCount = static_cast<WORD>(s.bitsPerPixel);
            // Worked out in 64 bits so that large sizes do not overflow: 640 * 480 * 24 / 8 =
            // 921600 bytes, which at 30 frames a second makes a bit rate of 221184000.
            const std::uint64_t image =
                std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(s.bitsPerPixel) / 8;
            vih->bmiHeader.biSizeImage = static_cast<DWORD>(image);
            // Saturates rather than wrapping for very large frames.
            const double bits = static_cast<double>(image) * 8 * rate + 0.5;
            vih->dwBitRate = bits >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(bits);
            type->lSampleSize = static_cast<ULONG>(image);
            type->bFixedSizeSamples = TRUE;
            // A device that refuses the new subtype is asked once more for the same size with the
            // subtype it had before.
            if (FAILED(s.videoStreamConfig->SetFormat(type))) {
                type->subtype = earlier;
                s.videoStreamConfig->SetFormat(type);
            }
        }
    }
    DeleteMediaType(type);
}

// Passes the size on under the section from which OpenCaptureFilters reads the last one, then fits
// the video window to it. Callers pass the height without its sign, since a top-down format has a
// negative one.
void CAMCapWndBase::OnVideoSizeChanged(int width, int height) {
    CaptureState& s = *state;
    if (s.videoCapture && s.deviceName[0]) StoreFormatRequest(PresetSection(), width, height);
    LayoutVideoWindow(false);
}

// Shows the driver's own format pages and then takes over the size that is in force. A device
// without such pages still has its size read again and returns true.
bool CAMCapWndBase::ShowCaptureFormatPage() {
    CaptureState& s = *state;
    if (!s.builder || !s.videoCapture) return false;
    zt::com::ComPtr<IAMStreamConfig> config;
    if (FAILED(s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, s.videoCapture.Get(),
                                        IID_IAMStreamConfig, config.PutVoid())))
        s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.videoCapture.Get(),
                                 IID_IAMStreamConfig, config.PutVoid());
    zt::com::ComPtr<ISpecifyPropertyPages> pages;
    if (config && SUCCEEDED(config.As(IID_ISpecifyPropertyPages, &pages))) {
        CAUUID list{};
        if (SUCCEEDED(pages->GetPages(&list))) {
            IUnknown* object = config.Get();
            // The dialog is modal, so the format read below already holds the user's choice.
            OleCreatePropertyFrame(s.window, 30, 30, nullptr, 1, &object, list.cElems, list.pElems, 0, 0,
                                   nullptr);
            // GetPages allocates the list with the COM allocator and leaves freeing it to the
            // caller.
            CoTaskMemFree(list.pElems);
        }
    }
    BITMAPINFOHEADER header;
    if (!StreamVideoHeader(s.videoStreamConfig.Get(), &header)) return false;
    OnVideoSizeChanged(header.biWidth, std::abs(header.biHeight));
    return true;
}
