// The graph side of the capture window: grabbers, tees, renderers, the decoder and compressor,
// the preview, capture and file graphs, and their teardown.
#include "AMCapWndBase.h"

#include "FilterRegistration.h"
#include "name_suffix.h"
#include "ProfileStore.h"
#include "RGB8Filter.h"
#include "ZTGrabFilter.h"

#include <com/property_bag.h>
#include <com/running_object_table.h>
#include <dshow/filters.h>

#include <cwctype>

namespace {

using zt::com::ComPtr;

// This is a success code, so a builder call that returns it still passes SUCCEEDED().
constexpr HRESULT kNoPreviewPin = VFW_S_NOPREVIEWPIN;
// Serves both as the default for the "encoder" setting and as the value meaning no compressor, so
// a missing setting and an explicit choice of uncompressed take the same path in InsertCompressor.
constexpr wchar_t kUncompressed[] = L"Uncompressed (RGB)";

// Records no error and leaves the decision to the caller: some callers return the failure, others
// go on with an empty pointer, which AddNamed later turns into E_POINTER.
HRESULT MakeFilter(REFCLSID clsid, ComPtr<IBaseFilter>* filter) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter->PutVoid());
}

// Registers the library's filters; false when that failed or could not be asked.
bool RegisterLibrary() {
    try {
        return RegisterFilters(false);
    } catch (DWORD) {
        return false;
    }
}

} // namespace

// The graph takes its own reference to the filter, so a filter held in a member needs both
// RemoveFilter and Reset to go away. The null check lets callers pass the result of an unchecked
// MakeFilter.
HRESULT CAMCapWndBase::AddNamed(IBaseFilter* filter, LPCWSTR name) {
    if (!state->graph || !filter) return E_POINTER;
    return state->graph->AddFilter(filter, FilterName(name));
}

// Tries the system's sample grabber, then the library's own, then registers the library's filters
// and tries its own again. The result of the registration is ignored because the last creation
// shows whether it helped.
HRESULT CAMCapWndBase::CreateGrabberFilter(ComPtr<IBaseFilter>* filter) {
    HRESULT hr = MakeFilter(CLSID_SampleGrabber, filter);
    if (SUCCEEDED(hr)) return hr;
    hr = MakeFilter(CLSID_ZTGrabFilter, filter);
    if (SUCCEEDED(hr)) return hr;
    RegisterLibrary();
    return MakeFilter(CLSID_ZTGrabFilter, filter);
}

// Creates the filters, adds them to the graph and fixes the media types the grabbers accept, but
// connects nothing: the Assemble methods do that. A failure returns with whatever was added so far
// still in place, so the caller has to call RemoveGrabbers.
HRESULT CAMCapWndBase::InsertGrabbers(bool tees, bool nullRenderers) {
    CaptureState& s = *state;
    // Both flags come back as they were on every way out.
    const bool videoPause = videoGrabber.pause, audioPause = audioGrabber.pause;
    // Set before the old grabbers are taken apart and held until the new callbacks are attached.
    // Restore puts back the saved values rather than false, so a grabber that was already paused
    // stays paused.
    videoGrabber.pause = true;
    audioGrabber.pause = true;
    struct Restore {
        CZTSampleGrabber &v, &a;
        bool vp, ap;
        ~Restore() {
            v.pause = vp;
            a.pause = ap;
        }
    } restore{videoGrabber, audioGrabber, videoPause, audioPause};
    videoGrabber.lastSampleTime = 0.0;
    audioGrabber.lastSampleTime = 0.0;
    // Read again for each graph, so a changed setting takes effect with the next one built.
    videoGrabber.rotation = ReadProfileInt(group, L"nRotate", 0);

    if (!s.graph) {
        RecordError(L"Could not find Filter Graph");
        return E_FAIL;
    }
    // Clears the previous set so that a second call does not add duplicates. It also drops the
    // decoder and the compressor, which is why InsertCompressor has to run after this method and
    // not before it.
    RemoveGrabbers();
    if (nullRenderers) {
        // Neither result is checked here. A missing video renderer is caught below when AddNamed
        // refuses the null pointer; a missing audio renderer is tolerated.
        MakeFilter(CLSID_NullRenderer, &nullRenderer);
        MakeFilter(CLSID_NullRenderer, &nullAudioRenderer);
    }
    HRESULT hr = CreateGrabberFilter(&videoGrabberFilter);
    if (FAILED(hr)) return hr;
    // audioGrabberFilter holds a real grabber only when sound is captured; otherwise it holds a
    // null renderer. Test audioSampleGrabber, not the filter, to find out whether audio samples
    // reach a callback.
    if (s.captureAudio) {
        hr = CreateGrabberFilter(&audioGrabberFilter);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = audioGrabberFilter.As(IID_ISampleGrabber, &audioSampleGrabber))) {
            RecordError(L"Could not create SampleGrabber (is qedit.dll registered?)");
            return hr;
        }
    } else {
        // The source's sound is consumed and dropped.
        MakeFilter(CLSID_NullRenderer, &audioGrabberFilter);
    }
    // The video tee is required, while the audio tee is optional and is made only when there is a
    // real audio grabber.
    if (tees) {
        if (FAILED(hr = MakeFilter(CLSID_SmartTee, &videoTee))) return hr;
        if (audioSampleGrabber) MakeFilter(CLSID_SmartTee, &audioTee);
    }
    if (FAILED(hr = videoGrabberFilter.As(IID_ISampleGrabber, &videoSampleGrabber))) {
        RecordError(L"Could not create SampleGrabber (is qedit.dll registered?)");
        return hr;
    }
    // These are borrowed raw pointers; the ComPtr members own the interfaces. RemoveGrabbers
    // clears the raw pointers before it releases the owners. The audio one is null when no sound
    // is captured.
    videoGrabber.sampleGrabber = videoSampleGrabber.Get();
    audioGrabber.sampleGrabber = audioSampleGrabber.Get();

    if (FAILED(hr = AddNamed(videoGrabberFilter.Get(), L"SampleGrabberVideo")) ||
        (audioGrabberFilter && FAILED(hr = AddNamed(audioGrabberFilter.Get(), L"SampleGrabberAudio")))) {
        RecordError(L"Could not put sample grabber in graph");
        return hr;
    }
    if (tees) {
        if (FAILED(hr = AddNamed(videoTee.Get(), L"VideoSplitter"))) {
            RecordError(L"Could not put splitter in graph");
            return hr;
        }
        if (audioTee) AddNamed(audioTee.Get(), L"AudioSplitter");
    }
    if (nullRenderers) {
        if (FAILED(hr = AddNamed(nullRenderer.Get(), L"NullRender"))) {
            RecordError(L"Could not put NullRender in graph");
            return hr;
        }
        AddNamed(nullAudioRenderer.Get(), L"NullRenderAudio");
    }

    // Only the major type and subtype are filled in. The zeroed format type leaves the grabber
    // open to any size, rate or sample format of that subtype.
    AM_MEDIA_TYPE type{};
    if (audioSampleGrabber) {
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        if (FAILED(hr = audioSampleGrabber->SetMediaType(&type))) {
            RecordError(L"Could not set media type Audio");
            return hr;
        }
    }
    // Zeroed again so that the PCM subtype does not carry over into the video request, which
    // matters when bitsPerPixel is 0 and no subtype is set.
    type = AM_MEDIA_TYPE{};
    type.majortype = MEDIATYPE_Video;
    // With 0 the subtype stays empty and the grabber takes any video format. 32 asks for RGB32 and
    // 16 for YUY2; other values, 24 among them, ask for RGB24.
    switch (s.bitsPerPixel) {
    case 0:
        break;
    case 32:
        type.subtype = MEDIASUBTYPE_RGB32;
        break;
    case 16:
        type.subtype = MEDIASUBTYPE_YUY2;
        break;
    default:
        type.subtype = MEDIASUBTYPE_RGB24;
        break;
    }
    if (FAILED(hr = videoSampleGrabber->SetMediaType(&type))) {
        RecordError(L"Could not set media type Video");
        return hr;
    }
    // No copy of the samples is kept in the grabber, since they are handled in the callback, and
    // the graph keeps running after the first sample.
    for (ISampleGrabber* g : {videoSampleGrabber.Get(), audioSampleGrabber.Get()}) {
        if (!g) continue;
        g->SetBufferSamples(FALSE);
        g->SetOneShot(FALSE);
    }
    // The 0 selects SampleCB, which receives the media sample itself, rather than BufferCB. The
    // callbacks are attached last, so none of the error returns above leaves a new grabber calling
    // into the window.
    videoSampleGrabber->SetCallback(&videoGrabber, 0);
    if (audioSampleGrabber) audioSampleGrabber->SetCallback(&audioGrabber, 0);
    return S_OK;
}

// Also works on a half-built or empty set, because null pointers are skipped; the failure paths of
// the Assemble methods rely on that. The order matters: filters leave the graph while the members
// still hold them, callbacks are detached next, and references are dropped last.
void CAMCapWndBase::RemoveGrabbers() {
    CaptureState& s = *state;
    // Comes before anything the callbacks use is taken apart. The pruning that follows starts at
    // the decoder because, when connected, it sits upstream of the grabber and the tee.
    WaitForCallbacks();
    // What was rendered from them goes too (renderers the builder added, a converter, the
    // writer): a renderer left behind would be the one the window lays out, not the live graph's.
    for (IBaseFilter* f :
         {decoder.Get(), videoGrabberFilter.Get(), audioGrabberFilter.Get(), videoTee.Get(), audioTee.Get()})
        PruneDownstream(f);
    RemoveCompressor();
    // PruneDownstream removes what follows a filter but not the filter it starts from, so the
    // starting points are removed here. A filter the pruning already took out only makes
    // RemoveFilter fail, and that result is ignored.
    if (s.graph) {
        for (IBaseFilter* f : {videoTee.Get(), audioTee.Get(), videoGrabberFilter.Get(),
                               audioGrabberFilter.Get(), nullRenderer.Get(), nullAudioRenderer.Get()})
            if (f) s.graph->RemoveFilter(f);
        if (decoder) s.graph->RemoveFilter(decoder.Get());
    }
    // A grabber filter that outlives this (held by a graph) must not call back into the window.
    for (ISampleGrabber* g : {videoSampleGrabber.Get(), audioSampleGrabber.Get()})
        if (g) g->SetCallback(nullptr, 0);
    videoGrabber.sampleGrabber = nullptr;
    audioGrabber.sampleGrabber = nullptr;
    decoder.Reset();
    videoTee.Reset();
    audioTee.Reset();
    videoSampleGrabber.Reset();
    audioSampleGrabber.Reset();
    nullRenderer.Reset();
    nullAudioRenderer.Reset();
    videoGrabberFilter.Reset();
    audioGrabberFilter.Reset();
    videoGrabber.lastSampleTime = 0.0;
    audioGrabber.lastSampleTime = 0.0;
    // AssembleFileGraph turns this on when it writes a file; clearing it here keeps the next graph
    // from inheriting it.
    videoGrabber.pace = false;
}

// A negative compressorMode selects the MJPEG encoder, 1 the RGB8 filter, and other values the
// encoder named in the profile. On return a non-null compressor has been added to the graph; it
// stays null when none was chosen, found or created, so callers should look at the member and not
// only at the result.
HRESULT CAMCapWndBase::InsertCompressor(bool addDecoder) {
    CaptureState& s = *state;
    // A decoder that cannot be created is no error: the pointer stays null, and RenderStream then
    // gets no intermediate filter.
    if (addDecoder && SUCCEEDED(MakeFilter(CLSID_AVIDec, &decoder))) AddNamed(decoder.Get(), L"VideoDecoder");
    HRESULT hr = S_OK;
    if (s.compressorMode < 0) {
        if (FAILED(hr = MakeFilter(CLSID_MJPGEnc, &compressor))) return hr;
        if (FAILED(hr = AddNamed(compressor.Get(), L"MJPGEncoder"))) {
            RecordError(L"Could not putcompressor in graph");
            compressor.Reset();
        }
        return hr;
    }
    if (s.compressorMode == 1) {
        // As with the grabber, a first failure may only mean that the library's filters are not
        // registered, so they are registered and the creation is tried once more.
        if (FAILED(MakeFilter(CLSID_RGB8Filter, &compressor))) {
            RegisterLibrary();
            if (FAILED(hr = MakeFilter(CLSID_RGB8Filter, &compressor))) return hr;
        }
        if (FAILED(hr = AddNamed(compressor.Get(), L"ZTRGB8"))) {
            RecordError(L"Could not putcompressor in graph");
            compressor.Reset();
        }
        return hr;
    }
    wchar_t encoder[kProfileTextChars];
    ReadProfileText(group, L"encoder", kUncompressed, encoder);
    if (CString(encoder) == kUncompressed) return S_OK;
    // An encoder that is named in the profile but not found gives S_OK without a compressor, so
    // the video is then written uncompressed.
    if (!FindCompressorMoniker(encoder, compressorMoniker.Put()) || !compressorMoniker) return S_OK;
    if (videoGrabberFilter &&
        SUCCEEDED(compressorMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, compressor.PutVoid()))) {
        if (FAILED(hr = AddNamed(compressor.Get(), L"VideoEncoder"))) {
            RecordError(L"Could not put compressor in graph");
            compressor.Reset();
        }
    }
    return hr;
}

// compressorCompression is an interface of the compressor, so it is released first. The references
// are dropped even when there is no graph to remove the filter from.
void CAMCapWndBase::RemoveCompressor() {
    compressorCompression.Reset();
    if (compressor && state->graph) state->graph->RemoveFilter(compressor.Get());
    compressor.Reset();
    compressorMoniker.Reset();
}

// Works only once the grabber is connected, because the format is settled by the connection. The
// major type decides which grabber object gets it, so either interface may be passed, and a null
// one gives E_FAIL, which lets callers pass the audio grabber without testing it.
HRESULT CAMCapWndBase::NoteGrabberMediaType(ISampleGrabber* sampleGrabber) {
    if (!sampleGrabber) return E_FAIL;
    AM_MEDIA_TYPE type{};
    const HRESULT hr = sampleGrabber->GetConnectedMediaType(&type);
    if (FAILED(hr)) return E_FAIL;
    if (type.majortype == MEDIATYPE_Video)
        videoGrabber.CopyMediaFormat(&type);
    else if (type.majortype == MEDIATYPE_Audio)
        audioGrabber.CopyMediaFormat(&type);
    // Frees the format block that GetConnectedMediaType allocated. The structure itself is on the
    // stack, so DeleteMediaType, which would free it as well, must not be used here.
    FreeMediaType(type);
    return S_OK;
}

// The last step for the device graphs: events go to this window as WM_CAPWND_GRAPHEVENT messages,
// and the graph is published in the running object table. A failed publication is recorded, but
// the graph remains usable.
void CAMCapWndBase::FinishGraph() {
    CaptureState& s = *state;
    if (SUCCEEDED(s.graph.As(IID_IMediaEventEx, &s.mediaEvent)))
        s.mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), WM_CAPWND_GRAPHEVENT, 0);
    s.graph.As(IID_IMediaPosition, &s.mediaPosition);
    // DismantleGraph needs the cookie to revoke the entry; 0 stands for a graph that is not
    // published.
    const HRESULT hr = PublishGraphInRot(s.graph.Get(), &s.rotCookie);
    if (FAILED(hr)) {
        RecordError(L"Failed to register filter graph with ROT!  hr=0x%x", static_cast<unsigned>(hr));
        s.rotCookie = 0;
    }
}

// Connects the open devices through the grabbers to a renderer, without running the graph. Returns
// true at once when the graph exists, and refuses while capturing or running, without a video
// device, or when sound is wanted and no audio device is open. On failure only the grabbers and
// what follows them go; the devices stay.
bool CAMCapWndBase::AssemblePreviewGraph() {
    CaptureState& s = *state;
    if (s.previewGraphBuilt) return true;
    if (s.capturing || s.runState != 0 || !s.videoCapture || (s.captureAudio && !s.audioCapture))
        return false;
    if (s.captureGraphBuilt) DismantleGraph();
    // In mode 1 no null renderer is made, and the null sink passed to RenderStream makes the
    // builder add a default video renderer. In other modes the stream ends in the null renderer,
    // and the pictures are available through the grabber's callback.
    const int mode = videoGrabber.inplaceMode;
    auto fail = [&] {
        RemoveGrabbers();
        return false;
    };
    if (FAILED(InsertGrabbers(false, mode != 1))) return fail();
    // Asks for the device's capture pin first. If that fails, the call is repeated without a
    // category, so that any video output pin will do.
    HRESULT hr = s.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.videoCapture.Get(),
                                         nullptr, videoGrabberFilter.Get());
    if (FAILED(hr) && hr != kNoPreviewPin)
        hr = s.builder->RenderStream(nullptr, &MEDIATYPE_Video, s.videoCapture.Get(), nullptr,
                                     videoGrabberFilter.Get());
    if (FAILED(hr)) return fail();
    if (FAILED(s.builder->RenderStream(nullptr, &MEDIATYPE_Video, videoGrabberFilter.Get(), nullptr,
                                       mode == 1 ? nullptr : nullRenderer.Get())))
        return fail();
    NoteGrabberMediaType(videoSampleGrabber.Get());
    // Sound is optional in a preview: these results are not checked, and the graph counts as built
    // without it.
    if (s.audioCapture) {
        s.builder->RenderStream(nullptr, &MEDIATYPE_Audio, s.audioCapture.Get(), nullptr,
                                audioGrabberFilter.Get());
        if (s.renderAudio)
            s.builder->RenderStream(nullptr, &MEDIATYPE_Audio, audioGrabberFilter.Get(), nullptr, nullptr);
        NoteGrabberMediaType(audioSampleGrabber.Get());
    }
    // The closed caption pin is tried first and the VBI pin only if that fails. When neither can
    // be rendered, the error is recorded and the preview goes on.
    if (s.captureCC &&
        FAILED(s.builder->RenderStream(&PIN_CATEGORY_CC, nullptr, s.videoCapture.Get(), nullptr, nullptr)) &&
        FAILED(s.builder->RenderStream(&PIN_CATEGORY_VBI, nullptr, s.videoCapture.Get(), nullptr, nullptr)))
        RecordError(L"Cannot render closed captioning");
    LayoutVideoWindow(false);
    // AvgTimePerFrame is in units of 100 ns: 25 frames per second gives 10,000,000 / 25 = 400,000,
    // and 30 gives 333,333 after truncation. Zero and negative rates are skipped before the
    // division.
    if (s.useFrameRate && s.videoStreamConfig && s.frameRate > 0) {
        AM_MEDIA_TYPE* type = nullptr;
        if (SUCCEEDED(s.videoStreamConfig->GetFormat(&type)) && type) {
            // The cast below holds only for a VIDEOINFOHEADER block, so devices that report
            // another format type keep their own rate.
            if (type->formattype == FORMAT_VideoInfo && type->pbFormat) {
                reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame =
                    static_cast<REFERENCE_TIME>(10'000'000.0 / s.frameRate);
                if (FAILED(hr = s.videoStreamConfig->SetFormat(type)))
                    RecordError(L"%x: Cannot set frame rate for preview", static_cast<unsigned>(hr));
            }
            // GetFormat allocated the type for the caller, so it is freed whether or not SetFormat
            // accepted it.
            DeleteMediaType(type);
        }
    }
    FinishGraph();
    // Set after the last failure return and before messages are pumped: a handler that runs inside
    // the pump and asks for the preview graph finds it built and does not start a second one.
    s.previewGraphBuilt = 1;
    LayoutVideoWindow(true);
    Sleep(10);
    PumpWindowMessages();
    Sleep(10);
    return true;
}

// Builds device, optional decoder, grabber, optional compressor, mux and file. In modes other than
// 1 a tee after the grabber feeds the file branch and a null renderer. Needs a file name and the
// same idle state as the preview; a failure dismantles the whole graph, while the devices stay
// open.
bool CAMCapWndBase::AssembleCaptureGraph() {
    CaptureState& s = *state;
    if (s.captureGraphBuilt) return true;
    if (s.capturing || s.runState != 0 || !s.videoCapture || (s.captureAudio && !s.audioCapture) ||
        !s.captureFile[0])
        return false;
    if (s.previewGraphBuilt) DismantleGraph();
    s.wantPreview = 0;
    auto fail = [&](const wchar_t* text) {
        // The text is passed as an argument and not as the format, so a percent sign in it is
        // printed as it stands. Null means there is no further message to record.
        if (text) RecordError(L"%ls", text);
        RemoveGrabbers();
        DismantleGraph();
        return false;
    };

    // Only the ending of the name decides: clip.wmv goes to the ASF writer, while clip.mpg would
    // still be written as AVI.
    const bool asf = EndsWithNoCase(s.captureFile, L".wmv");
    // Creates the mux and the file writer and adds both to the graph. It has to come before the
    // rendering below, which uses s.mux as its target.
    HRESULT hr = s.builder->SetOutputFileName(asf ? &MEDIASUBTYPE_Asf : &MEDIASUBTYPE_Avi, s.captureFile,
                                              s.mux.Put(), s.fileSink.Put());
    if (FAILED(hr)) return fail(L"Cannot set output file");
    if (!asf && SUCCEEDED(s.mux.As(IID_IConfigAviMux, &s.aviMux))) {
        // Leaves out the old-style AVI 1.0 index.
        s.aviMux->SetOutputCompatibilityIndex(FALSE);
        // The other streams are adjusted to the master stream, which is set only when sound is
        // captured. A refusal is recorded and the capture goes on.
        if (s.captureAudio && FAILED(s.aviMux->SetMasterStream(s.masterStream)))
            RecordError(L"SetMasterStream failed!");
        ComPtr<IConfigInterleaving> interleaving;
        if (SUCCEEDED(s.mux.As(IID_IConfigInterleaving, &interleaving))) {
            // Both times are in 100 ns units, so 400,000 is 40 ms, the length of one frame at 25
            // frames per second.
            const REFERENCE_TIME span = 400000, preroll = 400000;
            interleaving->put_Interleaving(&span, &preroll);
            interleaving->put_Mode(INTERLEAVE_FULL);
        }
    }
    const int mode = videoGrabber.inplaceMode;
    if (FAILED(InsertGrabbers(true, mode != 1))) return fail(nullptr);

    // A decoder is needed unless the device offers what the grabber takes.
    bool needDecoder = true;
    ComPtr<IPin> out;
    if (SUCCEEDED(FindPin(s.videoCapture.Get(), PINDIR_OUTPUT, 0, out.Put()))) {
        ComPtr<IEnumMediaTypes> types;
        if (SUCCEEDED(out->EnumMediaTypes(types.Put())) && types) {
            AM_MEDIA_TYPE* t = nullptr;
            // The flag is tested before Next, so nothing more is fetched after a match, and each
            // type that was fetched is freed in the loop, the matching one included.
            while (needDecoder && types->Next(1, &t, nullptr) == S_OK) {
                if (t->subtype == MEDIASUBTYPE_RGB24 ||
                    (t->subtype == MEDIASUBTYPE_YUY2 && s.bitsPerPixel == 8))
                    needDecoder = false;
                DeleteMediaType(t);
            }
        }
    }
    // Has to follow InsertGrabbers, which clears the decoder and compressor, and the profile's
    // encoder is bound only if the video grabber exists. The result is not checked: without a
    // compressor the stream is written uncompressed.
    InsertCompressor(needDecoder);

    hr = s.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.videoCapture.Get(), decoder.Get(),
                                 videoGrabberFilter.Get());
    if (FAILED(hr))
        hr = s.builder->RenderStream(nullptr, &MEDIATYPE_Video, s.videoCapture.Get(), decoder.Get(),
                                     videoGrabberFilter.Get());
    if (FAILED(hr)) return fail(L"Cannot render video capture stream");

    // Every link towards the file is checked: a capture without video must not count as built.
    if (!nullRenderer) {
        // The chosen compressor is used in this mode too: the file must not depend on the display.
        if (FAILED(s.builder->RenderStream(nullptr, &MEDIATYPE_Video, videoGrabberFilter.Get(),
                                           compressor.Get(), s.mux.Get())))
            return fail(L"Cannot render video stream to the file");
    } else {
        // The tee's two outputs have different destinations, so from here on the pins are
        // connected one by one instead of leaving the choice to the builder.
        if (FAILED(s.builder->RenderStream(nullptr, &MEDIATYPE_Video, videoGrabberFilter.Get(), nullptr,
                                           videoTee.Get())))
            return fail(L"Cannot render video Splitter stream");
        ComPtr<IPin> teeCapture, teePreview, muxIn, nullIn;
        // Output 0 of the Smart Tee is its capture pin and output 1 its preview pin. The preview
        // pin may drop frames to keep the capture going, so the file has to hang on output 0.
        FindPin(videoTee.Get(), PINDIR_OUTPUT, 0, teeCapture.Put());
        FindPin(videoTee.Get(), PINDIR_OUTPUT, 1, teePreview.Put());
        FindPin(s.mux.Get(), PINDIR_INPUT, 0, muxIn.Put());
        FindPin(nullRenderer.Get(), PINDIR_INPUT, 0, nullIn.Put());
        // Only the pins on the way to the file are required; a missing preview pin or null
        // renderer input just leaves that branch unconnected.
        if (!teeCapture || !muxIn) return fail(L"Cannot render video Splitter stream");
        if (compressor) {
            ComPtr<IPin> compIn, compOut;
            FindPin(compressor.Get(), PINDIR_INPUT, 0, compIn.Put());
            FindPin(compressor.Get(), PINDIR_OUTPUT, 0, compOut.Put());
            if (!compIn || !compOut) return fail(nullptr);
            if (FAILED(s.graph->Connect(teeCapture.Get(), compIn.Get())))
                return fail(L"Cannot connect the compressor");
            // The mux's first free input: the pin taken above is now the one to use.
            if (FAILED(s.graph->Connect(compOut.Get(), muxIn.Get())))
                return fail(L"Cannot connect the compressor");
        } else if (FAILED(s.graph->Connect(teeCapture.Get(), muxIn.Get()))) {
            return fail(L"Cannot render video Splitter stream");
        }
        // Not checked, because the file does not depend on this branch.
        if (teePreview && nullIn) s.graph->Connect(teePreview.Get(), nullIn.Get());
    }
    if (compressor && s.compressorMode < 0 &&
        SUCCEEDED(compressor.As(IID_IAMVideoCompression, &compressorCompression))) {
        // Mode -1 stands for full quality: q is 0 and the quality 1.0. Below that the number is
        // the loss in percent: -2 gives 0.98, -25 gives 0.75 and -100 gives 0.0. put_Quality takes
        // 0.0 to 1.0, so the mode has to stay at -100 or above.
        const int q = s.compressorMode == -1 ? 0 : -s.compressorMode;
        compressorCompression->put_Quality(1.0 - q / 100.0);
        // Asks for a key frame every third frame.
        compressorCompression->put_KeyFrameRate(3);
    }

    // Unlike in the preview, a failure here ends the assembly: a capture that was asked to include
    // sound is not started without it.
    if (s.audioCapture && s.captureAudio) {
        if (FAILED(s.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, s.audioCapture.Get(),
                                           nullptr, audioGrabberFilter.Get())))
            return fail(L"Cannot render audio capture stream");
        if (FAILED(s.builder->RenderStream(nullptr, &MEDIATYPE_Audio, audioGrabberFilter.Get(), nullptr,
                                           s.mux.Get())))
            return fail(L"Cannot render audio Grabber stream");
    }
    if (s.captureCC &&
        FAILED(
            s.builder->RenderStream(&PIN_CATEGORY_CC, nullptr, s.videoCapture.Get(), nullptr, s.mux.Get())) &&
        FAILED(
            s.builder->RenderStream(&PIN_CATEGORY_VBI, nullptr, s.videoCapture.Get(), nullptr, s.mux.Get())))
        RecordError(L"Cannot render closed captioning");
    NoteGrabberMediaType(videoSampleGrabber.Get());
    NoteGrabberMediaType(audioSampleGrabber.Get());
    LayoutVideoWindow(false);
    if (s.useFrameRate) {
        AM_MEDIA_TYPE* type = nullptr;
        // A missing stream configuration or an unreadable format is recorded, but the capture
        // graph still counts as built and runs at the device's own rate.
        if (!s.videoStreamConfig || FAILED(s.videoStreamConfig->GetFormat(&type)) || !type) {
            RecordError(L"Cannot set frame rate for capture");
        } else {
            if (type->formattype == FORMAT_VideoInfo && type->pbFormat && s.frameRate > 0) {
                reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame =
                    static_cast<REFERENCE_TIME>(10'000'000.0 / s.frameRate);
                if (FAILED(s.videoStreamConfig->SetFormat(type)))
                    RecordError(L"Cannot set frame rate for capture");
            }
            DeleteMediaType(type);
        }
    }
    FinishGraph();
    s.captureGraphBuilt = 1;
    LayoutVideoWindow(true);
    PumpWindowMessages();
    Sleep(1);
    return true;
}

// With an output name it writes the source file's streams to an AVI file; without one it plays the
// file. No video device may be open. Both ways end with previewGraphBuilt set, so a later call
// returns true at once, whatever output it names, until DismantleGraph has run.
bool CAMCapWndBase::AssembleFileGraph(LPCWSTR output) {
    CaptureState& s = *state;
    if (s.previewGraphBuilt) return true;
    if (s.capturing || s.runState != 0 || s.videoCapture || (s.audioCapture && s.captureAudio)) return false;
    if (s.captureGraphBuilt) DismantleGraph();
    // No device needs to have been opened before, so the graph and the builder are created here if
    // necessary and tied together.
    if (!EnsureFilterGraph() || !EnsureGraphBuilder() || FAILED(s.builder->SetFiltergraph(s.graph.Get())))
        return false;
    const int mode = videoGrabber.inplaceMode;
    if (output && output[0]) {
        // A failure leaves no writer holding the output open.
        auto fail = [&](const wchar_t* text) {
            if (text) RecordError(L"%ls", text);
            RemoveGrabbers();
            DismantleGraph();
            return false;
        };
        if (FAILED(s.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, output, s.mux.Put(), s.fileSink.Put())))
            return fail(L"Cannot set output file");
        // No tee and no null renderer: in this branch everything ends in the mux, whatever the
        // display mode.
        if (FAILED(InsertGrabbers(false, false))) return fail(nullptr);
        if (FAILED(s.graph->AddSourceFilter(s.sourceFile, s.sourceFile, s.fileSource.Put())))
            return fail(nullptr);
        ComPtr<IConfigInterleaving> interleaving;
        if (SUCCEEDED(s.mux.As(IID_IConfigInterleaving, &interleaving))) {
            const REFERENCE_TIME span = 400000, preroll = 400000;
            interleaving->put_Interleaving(&span, &preroll);
            interleaving->put_Mode(INTERLEAVE_FULL);
        }
        // Neither category nor type is given, because a file source may offer one unsplit stream
        // that is neither video nor audio until the builder adds a splitter. The grabber's own
        // media type then picks the video.
        if (FAILED(s.builder->RenderStream(nullptr, nullptr, s.fileSource.Get(), videoGrabberFilter.Get(),
                                           s.mux.Get())))
            return fail(L"Cannot render video capture stream");
        // Remembers whether a sound stream really reached the mux. A file without sound is still
        // written, just without a master stream.
        bool audio = false;
        if (audioSampleGrabber)
            audio = SUCCEEDED(s.builder->RenderStream(nullptr, &MEDIATYPE_Audio, s.fileSource.Get(),
                                                      audioGrabberFilter.Get(), s.mux.Get()));
        // The master stream follows what this graph writes, not an earlier graph.
        if (SUCCEEDED(s.mux.As(IID_IConfigAviMux, &s.aviMux))) {
            s.aviMux->SetOutputCompatibilityIndex(FALSE);
            if (audio && FAILED(s.aviMux->SetMasterStream(s.masterStream)))
                RecordError(L"SetMasterStream failed!");
        }
        // Has to be set after InsertGrabbers, whose call to RemoveGrabbers clears it.
        videoGrabber.pace = true;
        videoGrabber.paceBaseTick = 0xFFFFFFFF;
        // Set after the last failure return of this branch, because DismantleGraph does not clear
        // this flag.
        s.capturing = 1;
        s.captureGraphBuilt = 1;
    } else {
        if (FAILED(InsertGrabbers(false, mode != 1))) {
            RemoveGrabbers();
            return false;
        }
        if (FAILED(s.graph->AddSourceFilter(s.sourceFile, s.sourceFile, s.fileSource.Put()))) {
            RemoveGrabbers();
            return false;
        }
        IBaseFilter* sink = mode == 1 ? nullptr : nullRenderer.Get();
        // Tries the file without naming a type first, then asks for its video stream alone; only
        // when both fail is playback given up.
        if (FAILED(s.builder->RenderStream(nullptr, nullptr, s.fileSource.Get(), videoGrabberFilter.Get(),
                                           sink)) &&
            FAILED(s.builder->RenderStream(nullptr, &MEDIATYPE_Video, s.fileSource.Get(),
                                           videoGrabberFilter.Get(), sink))) {
            RemoveGrabbers();
            return false;
        }
        // With captureAudio set, a null sink makes the builder add a default sound renderer. The
        // result is not checked, so a file without sound still plays.
        if (s.fileSource && audioGrabberFilter)
            s.builder->RenderStream(nullptr, &MEDIATYPE_Audio, s.fileSource.Get(), audioGrabberFilter.Get(),
                                    s.captureAudio ? nullptr : nullAudioRenderer.Get());
    }
    NoteGrabberMediaType(videoSampleGrabber.Get());
    NoteGrabberMediaType(audioSampleGrabber.Get());
    LayoutVideoWindow(false);
    if (SUCCEEDED(s.graph.As(IID_IMediaEventEx, &s.mediaEvent)))
        s.mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), WM_CAPWND_GRAPHEVENT, 0);
    if (SUCCEEDED(s.graph.As(IID_IMediaPosition, &s.mediaPosition))) {
        s.mediaPosition->put_PrerollTime(5.0);
        // Positions are in seconds. A negative startTime leaves the position where it is, at the
        // beginning of a newly opened file.
        if (s.startTime >= 0) s.mediaPosition->put_CurrentPosition(s.startTime);
    }
    const HRESULT hr = PublishGraphInRot(s.graph.Get(), &s.rotCookie);
    if (FAILED(hr)) {
        RecordError(L"Failed to register filter graph with ROT!  hr=0x%x", static_cast<unsigned>(hr));
        s.rotCookie = 0;
    }
    s.previewGraphBuilt = 1;
    s.playingFile = 1;
    LayoutVideoWindow(true);
    const DWORD start = GetTickCount();
    // Handles window messages for about 50 ms. The unsigned difference stays right when the tick
    // counter wraps: from 0xFFFFFFF0 to 0x00000010 it gives 32.
    while (GetTickCount() - start < 50) {
        PumpWindowMessages();
        Sleep(5);
    }
    return true;
}

// Removes all that is connected after the filter, deepest first, and leaves the filter itself in
// the graph. For camera, decoder, grabber, mux and writer, starting at the camera, the writer goes
// first and the decoder last, and the camera stays.
void CAMCapWndBase::PruneDownstream(IBaseFilter* filter) {
    CaptureState& s = *state;
    if (!filter || !s.graph) return;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins) return;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.Put())) || !peer) continue;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info))) continue;
        ComPtr<IBaseFilter> downstream;
        // QueryPinInfo hands over a counted reference to the filter. Attach takes it without
        // adding another, so it is released on each way through the loop, also when the peer lies
        // upstream.
        downstream.Attach(info.pFilter);
        // A peer that is an input means that our pin is an output, so the link leads downstream.
        // Links towards the source are left alone.
        if (info.dir == PINDIR_INPUT) {
            PruneDownstream(downstream.Get());
            // Disconnect breaks only the end it is given, so both pins of the link are
            // disconnected before the filter is removed.
            s.graph->Disconnect(peer.Get());
            s.graph->Disconnect(pin.Get());
            s.graph->RemoveFilter(downstream.Get());
        }
    }
}

// Takes down everything built around the devices but keeps the devices, the graph and the builder,
// so another graph can be assembled without reopening them. The graph has to be stopped first,
// since pins of running filters refuse to disconnect. It also cleans up after a half-finished
// assembly.
void CAMCapWndBase::DismantleGraph() {
    CaptureState& s = *state;
    RemoveGrabbers();
    s.fileSink.Reset();
    s.aviMux.Reset();
    if (s.mux && s.graph) s.graph->RemoveFilter(s.mux.Get());
    s.mux.Reset();
    if (s.videoWindow) {
        // Hidden and handed back before it goes, so it sends nothing more to this window.
        s.videoWindow->put_Visible(OAFALSE);
        s.videoWindow->put_Owner(0);
        s.videoWindow.Reset();
    }
    s.mediaEvent.Reset();
    s.mediaPosition.Reset();
    s.droppedFrames.Reset();
    // Catches what was rendered straight from a device and not through a grabber, such as closed
    // captions. The device filters themselves stay in the graph.
    PruneDownstream(s.videoCapture.Get());
    PruneDownstream(s.audioCapture.Get());
    // The file source goes with the graph, unlike the devices: every file graph adds the file's
    // source anew, and one left behind would be a second, unconnected source in the next graph.
    if (s.fileSource && s.graph) {
        PruneDownstream(s.fileSource.Get());
        s.graph->RemoveFilter(s.fileSource.Get());
        s.fileSource.Reset();
    }
    // Erases and repaints at once, so the last picture does not stay in the window.
    if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // The table keeps its entry until it is revoked. Zeroing the cookie keeps a second call from
    // revoking it again.
    if (s.rotCookie != 0) {
        ComPtr<IRunningObjectTable> table;
        if (SUCCEEDED(GetRunningObjectTable(0, table.Put()))) table->Revoke(s.rotCookie);
        s.rotCookie = 0;
    }
    // Only these two flags are cleared here; capturing, runState and playingFile keep their values
    // and are for the caller to reset.
    s.captureGraphBuilt = 0;
    s.previewGraphBuilt = 0;
}
