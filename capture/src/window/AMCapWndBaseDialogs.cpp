// The property dialogs the current devices offer, the crossbar's inputs among them, and the
// dialog commands 42-57 that show them and restart what ran.
#include "AMCapWndBase.h"

#include "CrossbarRouter.h"
#include "ProfileStore.h"
#include "video_format.h"

#include <com/property_pages.h>

#include <cstdlib>

namespace {

using zt::com::ComPtr;

// An object may expose ISpecifyPropertyPages and still list no page, so the list itself is fetched
// and counted. CollectDeviceDialogs offers a dialog only when this returns true; null gives false,
// which lets callers pass the result of a failed lookup directly.
bool HasPages(IUnknown* object) {
    if (!object) return false;
    ComPtr<ISpecifyPropertyPages> pages;
    if (FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, pages.PutVoid())) || !pages) return false;
    CAUUID list{};
    if (FAILED(pages->GetPages(&list))) return false;
    const bool any = list.cElems > 0;
    // GetPages allocates the array and leaves it to the caller to free, here and in ShowPages.
    CoTaskMemFree(list.pElems);
    return any;
}

// Shows the object's property pages owned by the window.
void ShowPages(HWND owner, IUnknown* object) {
    if (!object) return;
    ComPtr<ISpecifyPropertyPages> pages;
    if (FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, pages.PutVoid())) || !pages) return;
    CAUUID list{};
    if (FAILED(pages->GetPages(&list))) return;
    // The frame is modal: the call returns once the user closes it, so the page list can be freed
    // right after, and the restart steps in DeviceDialogCommand run only when the dialog is done.
    OleCreatePropertyFrame(owner, 30, 30, nullptr, 1, &object, list.cElems, list.pElems, 0, 0, nullptr);
    CoTaskMemFree(list.pElems);
}

// The filter that exposes an interface found on a pin or a filter.
ComPtr<IBaseFilter> FilterOf(IUnknown* object) {
    // A filter is returned as it is; for a pin, the owning filter is looked up. The result is
    // empty when the object is neither, and HasPages and ShowPages both accept that.
    ComPtr<IBaseFilter> filter;
    if (!object) return filter;
    if (SUCCEEDED(object->QueryInterface(IID_IBaseFilter, filter.PutVoid())) && filter) return filter;
    ComPtr<IPin> pin;
    PIN_INFO info{};
    // QueryPinInfo hands out pFilter with a reference already added. Attach takes that reference
    // over without adding another, so it is released with the returned pointer.
    if (SUCCEEDED(object->QueryInterface(IID_IPin, pin.PutVoid())) && pin &&
        SUCCEEDED(pin->QueryPinInfo(&info)))
        filter.Attach(info.pFilter);
    return filter;
}

} // namespace

namespace {

// Finds an interface on the capture pin of a filter: interleaved first, then video (or only the
// given media type).
template <class T>
ComPtr<T> FindOnPin(ICaptureGraphBuilder2* builder, const GUID* category, IBaseFilter* filter, REFIID iid,
                    const GUID* only = nullptr) {
    // Failures are not reported: the result is simply empty when the builder, the filter or the
    // interface is absent. Audio lookups pass MEDIATYPE_Audio as the only type, which skips the
    // two video attempts below.
    ComPtr<T> found;
    if (!builder || !filter) return found;
    if (only) {
        builder->FindInterface(category, only, filter, iid, found.PutVoid());
        return found;
    }
    // DV devices deliver audio and video interleaved on one pin, so that type is tried before
    // plain video.
    if (FAILED(builder->FindInterface(category, &MEDIATYPE_Interleaved, filter, iid, found.PutVoid())) ||
        !found)
        builder->FindInterface(category, &MEDIATYPE_Video, filter, iid, found.PutVoid());
    return found;
}

// The crossbar upstream of the first one, when there is one.
ComPtr<IAMCrossbar> SecondCrossbar(ICaptureGraphBuilder2* builder, IAMCrossbar* first) {
    // The search starts at the filter that owns the first crossbar and goes upstream only, so it
    // cannot find that first crossbar again.
    ComPtr<IAMCrossbar> second;
    const ComPtr<IBaseFilter> filter = FilterOf(first);
    if (builder && filter)
        builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, filter.Get(), IID_IAMCrossbar, second.PutVoid());
    return second;
}

} // namespace

// Walks the input pins of the capture filter and builds a router on the first one whose category
// is analog video in. Without such a pin, s.crossbar stays null and the count 0, and
// CollectDeviceDialogs then builds no input menu.
void CAMCapWndBase::OpenCrossbar() {
    CaptureState& s = *state;
    CloseCrossbar();
    if (!s.videoCapture) return;
    ComPtr<IEnumPins> pins;
    if (FAILED(s.videoCapture->EnumPins(pins.Put())) || !pins) return;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_INPUT) continue;
        ComPtr<IKsPropertySet> props;
        GUID category{};
        DWORD returned = 0;
        if (FAILED(pin.As(IID_IKsPropertySet, &props)) ||
            FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                              sizeof category, &returned)) ||
            category != PIN_CATEGORY_ANALOGVIDEOIN)
            continue;
        // The state owns this raw pointer; CloseCrossbar deletes it, which is why that runs first
        // on each opening.
        s.crossbar = new CrossbarRouter(pin.Get());
        s.crossbarCount = s.crossbar->RouteCount();
        // A negative preferredInput means no choice is known yet. The routing is then left alone
        // here, and CollectDeviceDialogs picks an input.
        if (s.preferredInput >= 0) s.crossbar->RouteCrossbarInput(s.preferredInput);
        return;
    }
}

// Can be called repeatedly, since deleting null does nothing. Pointer and count are cleared
// together because other methods test one or the other. The input menu is left to
// CollectDeviceDialogs.
void CAMCapWndBase::CloseCrossbar() {
    CaptureState& s = *state;
    delete s.crossbar;
    s.crossbar = nullptr;
    s.crossbarCount = 0;
}

// Rebuilds the dialog tables from the devices now open, so it has to run after filters or crossbar
// change. An index of -1 marks a dialog that is not offered; the others are the numbers
// DeviceDialogCommand receives as d.
void CAMCapWndBase::CollectDeviceDialogs() {
    CaptureState& s = *state;
    for (int i = 0; i < kMaxDialogs; ++i) {
        videoDialogNames[i].Empty();
        audioDialogNames[i].Empty();
    }
    s.videoFormatDialog = s.videoSourceDialog = s.videoDisplayDialog = s.videoCapturePinDialog =
        s.videoPreviewPinDialog = s.videoCrossbarDialog = s.secondCrossbarDialog = s.tvTunerDialog =
            s.tvAudioDialog = s.audioFilterDialog = s.audioPinDialog = s.vfwDisplayDialog =
                s.videoFilterDialog = -1;
    videoGrabber.rotation = ReadProfileInt(group, L"nRotate", 0);

    // One counter serves both name tables, so an index identifies a single dialog. If the audio
    // filter takes 0 and the video filter 1, videoDialogNames[0] and audioDialogNames[1] stay
    // empty.
    int n = 0;
    auto offer = [&](bool offered, CString* table, const wchar_t* caption, int* index) {
        // Once the tables are full, further dialogs keep index -1 and cannot be reached.
        if (!offered || n >= kMaxDialogs) return;
        table[n] = caption;
        *index = n++;
    };
    // HasDialog answers S_FALSE for a missing dialog, which SUCCEEDED would accept, hence the
    // comparison with S_OK.
    auto vfw = [&](int dialog) { return s.vfwDialogs && s.vfwDialogs->HasDialog(dialog) == S_OK; };
    offer(vfw(VfwCaptureDialog_Format), videoDialogNames, L"Video Format...", &s.videoFormatDialog);
    offer(vfw(VfwCaptureDialog_Source), videoDialogNames, L"Video Source...", &s.videoSourceDialog);
    offer(vfw(VfwCaptureDialog_Display), videoDialogNames, L"Video Display...", &s.videoDisplayDialog);
    offer(HasPages(s.audioCapture.Get()), audioDialogNames, L"Audio Capture Filter...", &s.audioFilterDialog);

    ICaptureGraphBuilder2* builder = s.builder.Get();
    // Depends on the VfW offers above having run: a driver with its own format dialog gets none of
    // the filter, pin, crossbar and tuner entries below, nor the audio pin ones.
    if (s.videoCapture && s.videoFormatDialog < 0) {
        IBaseFilter* video = s.videoCapture.Get();
        offer(HasPages(video), videoDialogNames, L"Video Capture Filter...", &s.videoFilterDialog);
        offer(
            HasPages(
                FindOnPin<IAMStreamConfig>(builder, &PIN_CATEGORY_CAPTURE, video, IID_IAMStreamConfig).Get()),
            videoDialogNames, L"Video Capture Format...", &s.videoCapturePinDialog);
        offer(
            HasPages(
                FindOnPin<IAMStreamConfig>(builder, &PIN_CATEGORY_PREVIEW, video, IID_IAMStreamConfig).Get()),
            videoDialogNames, L"Video Preview Format...", &s.videoPreviewPinDialog);
        const auto crossbar = FindOnPin<IAMCrossbar>(builder, &PIN_CATEGORY_CAPTURE, video, IID_IAMCrossbar);
        offer(crossbar && HasPages(FilterOf(crossbar.Get()).Get()), videoDialogNames, L"Video Crossbar...",
              &s.videoCrossbarDialog);
        if (crossbar) {
            const auto second = SecondCrossbar(builder, crossbar.Get());
            offer(second && HasPages(FilterOf(second.Get()).Get()), videoDialogNames, L"Second Crossbar...",
                  &s.secondCrossbarDialog);
        }
        offer(HasPages(FindOnPin<IAMTVTuner>(builder, &PIN_CATEGORY_CAPTURE, video, IID_IAMTVTuner).Get()),
              videoDialogNames, L"TV Tuner...", &s.tvTunerDialog);
        if (s.audioCapture) {
            IBaseFilter* audio = s.audioCapture.Get();
            offer(HasPages(FindOnPin<IAMStreamConfig>(builder, &PIN_CATEGORY_CAPTURE, audio,
                                                      IID_IAMStreamConfig, &MEDIATYPE_Audio)
                               .Get()),
                  audioDialogNames, L"Audio Capture Format...", &s.audioPinDialog);
            offer(HasPages(FindOnPin<IAMTVAudio>(builder, &PIN_CATEGORY_CAPTURE, audio, IID_IAMTVAudio,
                                                 &MEDIATYPE_Audio)
                               .Get()),
                  audioDialogNames, L"TV Audio...", &s.tvAudioDialog);
        }
    }

    // The crossbar's inputs follow, one command each, checked in a menu of their own.
    if (s.crossbarMenu) DestroyMenu(s.crossbarMenu);
    s.crossbarMenu = nullptr;
    if (s.crossbar && s.crossbarCount != 0) {
        s.crossbarMenu = CreatePopupMenu();
        // Slot n is kept as a base without a name, and input i takes n + 1 + i. With n = 4, input
        // 0 is dialog 5, and DeviceDialogCommand gets back 5 - 4 - 1 = 0.
        s.crossbarFirst = n;
        for (int i = 0; i < s.crossbarCount && n + 1 + i < kMaxDialogs; ++i) {
            wchar_t name[520];
            // An input whose name cannot be read still gets a blank entry, so that menu position
            // and input number stay equal; the check marks are set by position.
            if (FAILED(s.crossbar->CrossbarPinTypeName(i, name))) name[0] = L'\0';
            videoDialogNames[n + 1 + i] = name;
            AppendMenuW(s.crossbarMenu, MF_STRING, static_cast<UINT_PTR>(kCmdDialogFirst + n + 1 + i), name);
        }
        // With no remembered input, the first one whose first route comes from a TV tuner is
        // chosen, otherwise input 0. Inputs without a route are skipped, as front() on an empty
        // list is undefined.
        if (s.preferredInput < 0) {
            int input = 0;
            for (int i = 0; i < s.crossbarCount; ++i)
                if (!s.crossbar->Routes()[static_cast<size_t>(i)].empty() &&
                    s.crossbar->Routes()[static_cast<size_t>(i)].front().inType == PhysConn_Video_Tuner) {
                    input = i;
                    break;
                }
            s.crossbar->RouteCrossbarInput(input);
        }
        if (s.crossbar->CurrentInput() >= 0)
            CheckMenuItem(s.crossbarMenu, static_cast<UINT>(s.crossbar->CurrentInput()),
                          MF_BYPOSITION | MF_CHECKED);
    }
}

// Remembers the TV standard and the crossbar input in use, so that OpenCrossbar can route the same
// input again after the filters are reopened. A device without an analog decoder leaves the
// previous standard in place.
void CAMCapWndBase::ReadVideoStandard() {
    CaptureState& s = *state;
    ComPtr<IAMAnalogVideoDecoder> decoder;
    long standard = 0;
    if (s.videoCapture && SUCCEEDED(s.videoCapture.As(IID_IAMAnalogVideoDecoder, &decoder)) &&
        SUCCEEDED(decoder->get_TVFormat(&standard)))
        s.preferredVideoStandard = static_cast<int>(standard);
    if (s.crossbar) s.preferredInput = s.crossbar->CurrentInput();
}

bool CAMCapWndBase::DialogRebuildsGraph(int d) const {
    const CaptureState& s = *state;
    // Dialogs not offered hold -1, so a negative d would otherwise match one of them.
    if (d < 0) return false;
    // These are the dialogs whose branches in DeviceDialogCommand stop the stream before showing
    // anything. A new branch that calls stopFirst belongs in this list too.
    for (int rebuilds : {s.videoFormatDialog, s.videoSourceDialog, s.videoDisplayDialog,
                         s.videoCapturePinDialog, s.videoPreviewPinDialog, s.audioPinDialog})
        if (d == rebuilds) return true;
    return false;
}

// Finds the dialog by comparing d with the indices CollectDeviceDialogs assigned. Pages that leave
// the stream alone are shown while it runs; the others stop it, show the dialog and restart. A
// number matching nothing only refreshes the stored settings.
void CAMCapWndBase::DeviceDialogCommand(int d) {
    CaptureState& s = *state;
    // These dialogs end a running capture and start it again, which writes the capture file anew
    // from its beginning (or leaves only the preview running): what was recorded would be lost.
    if (s.capturing && DialogRebuildsGraph(d)) return;
    const bool wasCapturing = s.capturing != 0;
    StoreFrameRate();
    auto stopFirst = [&] {
        if (s.wantPreview) HaltPreview();
        if (s.capturing) EndCapture();
    };
    // Restart with a new graph (A) or the graph as it stands (B).
    auto restartA = [&] {
        if (s.wantPreview) {
            if (AssemblePreviewGraph()) RunPreview(false, false);
        } else if (wasCapturing && AssembleCaptureGraph()) {
            BeginCapture(false);
        }
    };
    auto restartB = [&] {
        if (s.wantPreview)
            RunPreview(false, false);
        else if (wasCapturing)
            BeginCapture(false);
    };
    // The graph goes before the filters it holds. Filter pointers fetched before this call are
    // outdated afterwards.
    auto reopen = [&] {
        DismantleGraph();
        ReleaseCaptureFilters();
        OpenCaptureFilters();
    };
    auto vfwDialog = [&](int dialog) {
        stopFirst();
        return s.vfwDialogs ? s.vfwDialogs->ShowDialog(dialog, s.window) : E_FAIL;
    };
    // Borrowed pointers without a reference of their own, good only in branches that do not call
    // reopen().
    ICaptureGraphBuilder2* builder = s.builder.Get();
    IBaseFilter* video = s.videoCapture.Get();
    IBaseFilter* audio = s.audioCapture.Get();

    if (d == s.videoFormatDialog) {
        // A new format reaches the pin only while it is unconnected; restart (A) builds the graph again.
        stopFirst();
        if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
        // This result means the driver's new format could not be reconnected, so the device is
        // opened afresh before its format is read.
        if (vfwDialog(VfwCaptureDialog_Format) == VFW_E_CANNOT_CONNECT) reopen();
        BITMAPINFOHEADER header;
        // The height is negative for top-down images: -480 is passed on as 480.
        if (StreamVideoHeader(s.videoStreamConfig.Get(), &header))
            OnVideoSizeChanged(header.biWidth, std::abs(header.biHeight));
        restartA();
    } else if (d == s.videoSourceDialog) {
        vfwDialog(VfwCaptureDialog_Source);
        restartB();
    } else if (d == s.videoDisplayDialog) {
        vfwDialog(VfwCaptureDialog_Display);
        restartB();
    } else if (d == s.videoFilterDialog) {
        ShowPages(s.window, video);
    } else if (d == s.videoCapturePinDialog) {
        stopFirst();
        if (s.previewGraphBuilt || s.captureGraphBuilt) reopen();
        ShowCaptureFormatPage();
        restartA();
    } else if (d == s.videoPreviewPinDialog) {
        stopFirst();
        if (s.previewGraphBuilt || s.captureGraphBuilt) reopen();
        // Builder and filter are read from the state again, because reopen() may just have
        // replaced them.
        ShowPages(s.window, FindOnPin<IAMStreamConfig>(s.builder.Get(), &PIN_CATEGORY_PREVIEW,
                                                       s.videoCapture.Get(), IID_IAMStreamConfig)
                                .Get());
        restartA();
    } else if (d == s.videoCrossbarDialog) {
        ShowPages(
            s.window,
            FilterOf(FindOnPin<IAMCrossbar>(builder, &PIN_CATEGORY_CAPTURE, video, IID_IAMCrossbar).Get())
                .Get());
    } else if (d == s.tvTunerDialog) {
        ShowPages(s.window,
                  FindOnPin<IAMTVTuner>(builder, &PIN_CATEGORY_CAPTURE, video, IID_IAMTVTuner).Get());
    } else if (d == s.audioFilterDialog) {
        ShowPages(s.window, audio);
    } else if (d == s.audioPinDialog) {
        // The graph stays built here, so restart (B) is enough.
        stopFirst();
        ShowPages(s.window, FindOnPin<IAMStreamConfig>(builder, &PIN_CATEGORY_CAPTURE, audio,
                                                       IID_IAMStreamConfig, &MEDIATYPE_Audio)
                                .Get());
        restartB();
    } else if (d == s.secondCrossbarDialog) {
        const auto first = FindOnPin<IAMCrossbar>(builder, &PIN_CATEGORY_CAPTURE, video, IID_IAMCrossbar);
        if (first) ShowPages(s.window, FilterOf(SecondCrossbar(builder, first.Get()).Get()).Get());
    } else if (d == s.tvAudioDialog) {
        ShowPages(s.window, FindOnPin<IAMTVAudio>(builder, &PIN_CATEGORY_CAPTURE, audio, IID_IAMTVAudio,
                                                  &MEDIATYPE_Audio)
                                .Get());
    } else if (s.crossbar && d > s.crossbarFirst && d - s.crossbarFirst - 1 < s.crossbarCount) {
        const int k = d - s.crossbarFirst - 1;
        // Exactly one input ends up checked, as each of the others is cleared in the same pass.
        for (int i = 0; s.crossbarMenu && i < s.crossbarCount; ++i)
            CheckMenuItem(s.crossbarMenu, static_cast<UINT>(i),
                          MF_BYPOSITION | (i == k ? MF_CHECKED : MF_UNCHECKED));
        s.crossbar->RouteCrossbarInput(k);
    }
    // Stored a second time because the dialog may have changed the rate. ReadVideoStandard comes
    // after the routing above, so a newly picked input becomes the preferred one.
    StoreFrameRate();
    ReadVideoStandard();
}
