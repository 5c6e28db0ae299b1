// The capture window without running graphs: its settings, the guards of its commands, the
// graphs it assembles (filters, names, decoder and compressor), its teardown and its mouse.
#include "capwnd_fixtures.h"

#include "ProfileStore.h"

#include <com/activation.h>
#include <com/property_pages.h>
#include <com/running_object_table.h>
#include <dshow/filters.h>

#include <set>

namespace capture_window_test {
namespace {

using namespace capwnd_test;

// The names of the filters in a graph.
std::set<std::wstring> FilterNames(IGraphBuilder* graph) {
    // A null graph or a failed enumeration gives an empty set, so a caller sees "no filters"
    // rather than an error. Being a set, it holds a repeated name once, and its size counts
    // distinct names.
    std::set<std::wstring> names;
    ComPtr<IEnumFilters> list;
    if (!graph || FAILED(graph->EnumFilters(list.Put()))) return names;
    ComPtr<IBaseFilter> filter;
    // Next answers S_FALSE once the list is used up, so the comparison is with S_OK; SUCCEEDED
    // would accept S_FALSE and never end the loop.
    while (list->Next(1, filter.Put(), nullptr) == S_OK) {
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        // QueryFilterInfo hands out a counted reference to the graph. Without this Release each
        // filter listed would keep the graph alive after the test.
        if (info.pGraph) info.pGraph->Release();
        names.insert(info.achName);
    }
    return names;
}

// Holds a host window but no capture window: each test first stores profile values and sets
// members, then creates the window that reads them.
class CaptureWindowSettings : public ::testing::Test {
protected:
    void SetUp() override {
        savedKey_ = theApp.profileKey;
        // The tests' own profile key, put in place before any capture window exists; TearDown puts
        // the old one back for the tests that follow.
        theApp.profileKey = L"CapWndTest";
        zt::dshow::SetSyntheticDevices(TestDevices());
        ASSERT_TRUE(
            host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr));
    }
    // Takes things down in the reverse order of SetUp. The pump lets messages still queued after
    // the host's destruction run while the synthetic devices and the test's key are still in
    // place.
    void TearDown() override {
        host.DestroyWindow();
        zt::testing::PumpUntilIdle();
        zt::dshow::ResetSyntheticDevices();
        theApp.profileKey = savedKey_;
    }
    zt::testing::TempRegistry registry;
    CWnd host;
    CString savedKey_;
};

// The stored value counts 100 ns units per frame, and the rate is 10,000,000 divided by it, cut to
// two decimals. 666667 gives 14.9999, so 14.99, and is written back as 10,000,000 / 14.99 =
// 667111, which again reads as 14.99. Zero and negative values fall back to 15 frames a second,
// written as 666666.
TEST_F(CaptureWindowSettings, FrameRateIsReadAsADurationAndWrittenBackSoItReadsTheSame) {
    const struct {
        // Null stands for nothing stored. That row has to come first, while the value is still
        // missing, because the later rows store one.
        const wchar_t* stored;
        double rate;
        int written;
    } cases[] = {
        {nullptr, 14.99, 667111}, // the default 666667 truncates to two decimals
        {L"0", 15.0, 666666},
        {L"-40", 15.0, 666666},
        {L"400000", 25.0, 400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : L"default");
        if (c.stored) WriteProfileText(L"VideoUnknown", L"FrameRate2", c.stored);
        {
            // The inner scope ends the first window before the registry is looked at, so the value
            // read below is what it left behind and the second window starts from that value.
            CAMCapWndBase wnd;
            wnd.loadDevices = 0;
            ASSERT_TRUE(wnd.Create(nullptr, L"capture", WS_CHILD, CRect(0, 0, 64, 48), &host, 1));
            EXPECT_DOUBLE_EQ(wnd.state->frameRate, c.rate);
            EXPECT_EQ(wnd.state->captureAudio, 1); // whatever is stored
            EXPECT_EQ(wnd.state->wantPreview, 0);
            wnd.DestroyWindow();
        }
        EXPECT_EQ(ReadProfileInt(L"VideoUnknown", L"FrameRate2", -1), c.written);
        // What was written reads back as the same rate.
        CAMCapWndBase again;
        again.loadDevices = 0;
        ASSERT_TRUE(again.Create(nullptr, L"capture", WS_CHILD, CRect(0, 0, 64, 48), &host, 1));
        EXPECT_DOUBLE_EQ(again.state->frameRate, c.rate);
        again.DestroyWindow();
        WriteProfileText(L"VideoUnknown", L"FrameRate2", c.stored ? c.stored : L"666667");
    }
}

// Stored values are expected in the state after Create, changes made in the state are expected in
// the registry after WM_CLOSE, and values nobody stored show their defaults (16 and -1).
TEST_F(CaptureWindowSettings, ClosingWritesEverySettingOfTheWindow) {
    WriteProfileInt(L"Cam", L"MasterStream", 0);
    WriteProfileInt(L"Cam", L"UseTimeLimit", 1);
    WriteProfileInt(L"Cam", L"TimeLimit", 12);
    WriteProfileInt(L"Cam", L"CaptureAudio", 0);
    CAMCapWndBase wnd;
    // The group names the profile section and has to be set before Create, which reads the
    // settings from it. The test above sets none and finds its values under VideoUnknown.
    wnd.group = L"Cam";
    wnd.loadDevices = 0;
    ASSERT_TRUE(wnd.Create(nullptr, L"capture", WS_CHILD, CRect(0, 0, 64, 48), &host, 1));
    EXPECT_EQ(wnd.state->masterStream, 0);
    EXPECT_EQ(wnd.state->useTimeLimit, 1);
    EXPECT_EQ(wnd.state->timeLimit, 12u);
    EXPECT_EQ(wnd.state->preferredVideoStandard, 16);
    EXPECT_EQ(wnd.state->preferredInput, -1);
    wnd.state->renderAudio = 1;
    wnd.state->preferredInput = 2;
    // SendMessage returns only after the close has been handled, so the window is gone and the
    // settings are written by the next line, with no pumping.
    wnd.SendMessage(WM_CLOSE);
    EXPECT_FALSE(::IsWindow(wnd.state->window));
    EXPECT_EQ(ReadProfileInt(L"Cam", L"RenderAudio", -1), 1);
    // 0 was stored before the window was made, yet 1 is expected: the stored value is not taken
    // over, and closing writes the state's own.
    EXPECT_EQ(ReadProfileInt(L"Cam", L"CaptureAudio", -1), 1);
    EXPECT_EQ(ReadProfileInt(L"Cam", L"CaptureCC", -1), 0);
    // The fallback is -9 because -1 is a real value of this setting; with -1 a missing entry could
    // not be told from a written one.
    EXPECT_EQ(ReadProfileInt(L"Cam", L"preferredInput", -9), 2);
    EXPECT_EQ(ReadProfileInt(L"Cam", L"preferredVideoStandard", -9), 16);
    EXPECT_EQ(ReadProfileInt(L"Cam", L"TimeLimit", -9), 12);
    wchar_t file[kProfileTextChars];
    EXPECT_EQ(ReadProfileText(L"Cam", L"CaptureFile", L"<none>", file), 0); // written, empty
}

// The shared fixture as it stands, with in-place mode 0; the renderer variant further down
// overrides that mode.
class CaptureWindowGraphs : public CaptureWindow {};

// The order of the steps matters: first the guards with no device selected, then file mode, then
// the guards that only show once a device is selected.
TEST_F(CaptureWindowGraphs, GuardsAnswerWithoutBuildingRunningOrStopping) {
    EXPECT_FALSE(wnd.AssemblePreviewGraph()); // no video device
    EXPECT_FALSE(wnd.AssembleCaptureGraph());
    EXPECT_FALSE(wnd.BeginCapture(false));
    EXPECT_FALSE(wnd.EndCapture());
    EXPECT_FALSE(wnd.HaltPreview());
    EXPECT_FALSE(wnd.RunPreview(true, false));
    EXPECT_TRUE(wnd.RunPreview(false, false)); // only posts
    EXPECT_EQ(wnd.SendMessage(WM_CAPWND_IPCONTROL, 3, 10), 9);
    EXPECT_FALSE(wnd.ApplyCaptureFile(L""));

    EXPECT_FALSE(wnd.OpenMediaFile((dir / "missing.avi").wstring().c_str(), nullptr, 0.0));
    EXPECT_TRUE(S().fileMode); // set before the file was looked at
    // The same missing file as above, but with -150 as the last argument the call answers true,
    // although no graph is made.
    EXPECT_TRUE(wnd.OpenMediaFile((dir / "missing.avi").wstring().c_str(), nullptr, -150));
    EXPECT_FALSE(S().graph);
    EXPECT_FALSE(wnd.SeekOrReopen(-50)); // nothing played yet

    Select();
    EXPECT_FALSE(wnd.AssembleCaptureGraph()); // no capture file
    // A file that cannot be written: the capture fails and says so, nothing runs.
    ASSERT_TRUE(wnd.ApplyCaptureFile((dir / "no" / "clip.avi").wstring().c_str()));
    // The folder "no" is never created, so the path is accepted as a name but the file cannot be
    // made when the capture starts.
    wnd.ExecuteCommand(kCmdCapture, 0);
    EXPECT_FALSE(S().capturing);
    EXPECT_FALSE(fs::exists(dir / "no" / "clip.avi"));
    EXPECT_FALSE(S().videoMoniker); // stopped everything
    // The failed capture let go of the devices, so they are selected again before the checks that
    // need one open.
    Select();
    EXPECT_FALSE(wnd.AssembleFileGraph(L"")); // a device is open
    EXPECT_TRUE(wnd.AssemblePreviewGraph());
    EXPECT_TRUE(wnd.AssemblePreviewGraph()); // built already
    EXPECT_TRUE(wnd.CopyOutCaptureFile(L""));
}

// Each row builds a whole capture graph for one camera format, bit depth and compressor mode, then
// looks for the filters by name. Mode 0 takes the compressor named in the profile, while the
// negative modes are expected to use the MJPG encoder whatever that name is.
TEST_F(CaptureWindowGraphs, CaptureGraphDecoderAndCompressorFollowTheDeviceAndTheMode) {
    const struct {
        GUID subtype;
        int bitsPerPixel;
        int compressorMode;
        bool decoder;
        const wchar_t* compressor;
        // Rows that leave this out get the default. It is stored for the rows with negative modes
        // too, where it must have no effect.
        const wchar_t* encoder = L"Uncompressed (RGB)"; // the compressor named for mode 0
    } cases[] = {
        {MEDIASUBTYPE_RGB24, 24, 0, false, nullptr},
        {MEDIASUBTYPE_MJPG, 24, 0, true, nullptr},
        {MEDIASUBTYPE_RGB24, 24, -1, false, L"MJPGEncoder"},
        {MEDIASUBTYPE_RGB24, 24, -60, false, L"MJPGEncoder"},
        // YUY2 is what an 8-bit capture takes as it is: no decoder.
        {MEDIASUBTYPE_YUY2, 8, 0, false, nullptr},
        // A name no registered compressor has: no compressor, the capture still builds.
        {MEDIASUBTYPE_RGB24, 24, 0, false, nullptr, L"No Such Compressor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.compressorMode << " bits " << c.bitsPerPixel);
        // The window is reused, so the previous row's graph and devices go first. The new camera
        // list, the bit depth and the mode must all be in place before the devices are selected
        // and the graph is assembled.
        wnd.StopEverything();
        WriteProfileText(wnd.group, L"encoder", c.encoder);
        zt::dshow::SetSyntheticDevices(TestDevices(c.subtype));
        wnd.ListDevices();
        S().bitsPerPixel = c.bitsPerPixel;
        S().compressorMode = c.compressorMode;
        Select();
        ASSERT_TRUE(wnd.ApplyCaptureFile((dir / "clip.avi").wstring().c_str()));
        ASSERT_TRUE(wnd.AssembleCaptureGraph()) << LastCaptureError();
        const auto names = FilterNames(S().graph.Get());
        // Names are compared through FilterName, which gives the name this window uses in its
        // graph for a base name.
        EXPECT_EQ(names.count(std::wstring(wnd.FilterName(L"VideoDecoder"))), c.decoder ? 1u : 0u);
        EXPECT_TRUE(names.count(std::wstring(wnd.FilterName(L"VideoSplitter"))));
        EXPECT_TRUE(names.count(std::wstring(wnd.FilterName(L"NullRender"))));
        // Checks absence as well as presence: a row without a compressor must have none of the
        // three, and the MJPG rows must have that one and neither of the others.
        for (const wchar_t* any : {L"MJPGEncoder", L"ZTRGB8", L"VideoEncoder"})
            EXPECT_EQ(names.count(std::wstring(wnd.FilterName(any))),
                      c.compressor && std::wstring(c.compressor) == any ? 1u : 0u)
                << CStringA(any).GetString();
        if (c.compressor && std::wstring(c.compressor) == L"MJPGEncoder") {
            ASSERT_TRUE(wnd.compressorCompression);
            double quality = 0;
            long keyFrames = 0;
            wnd.compressorCompression->get_Quality(&quality);
            wnd.compressorCompression->get_KeyFrameRate(&keyFrames);
            // The mode's size is taken off full quality: -60 gives (100 - 60) / 100 = 0.4. -1 is
            // the exception and means exactly 1.0, not 0.99.
            EXPECT_DOUBLE_EQ(quality, c.compressorMode == -1 ? 1.0 : 0.4);
            EXPECT_EQ(keyFrames, 3);
        }
        // Master stream and interleaving of the AVI writer: whole, 40 ms apart, 40 ms ahead.
        ASSERT_TRUE(S().aviMux);
        // Starts at a value no row expects, so a call that leaves it untouched fails the
        // comparison.
        LONG master = -9;
        S().aviMux->GetMasterStream(&master);
        EXPECT_EQ(master, S().masterStream);
        ComPtr<IConfigInterleaving> interleaving;
        ASSERT_EQ(S().mux.As(IID_IConfigInterleaving, &interleaving), S_OK);
        InterleavingMode interleave = INTERLEAVE_NONE;
        // REFERENCE_TIME counts 100 ns units: 400000 of them are the 40 ms expected below.
        REFERENCE_TIME span = 0, preroll = 0;
        interleaving->get_Mode(&interleave);
        interleaving->get_Interleaving(&span, &preroll);
        EXPECT_EQ(interleave, INTERLEAVE_FULL);
        EXPECT_EQ(span, 400000);
        EXPECT_EQ(preroll, 400000);
    }
}

class CaptureWindowRendererGraphs : public CaptureWindow {
protected:
    // The base SetUp asks for this before it creates the window, so an override is enough to
    // choose the mode; changing it in a test body would come after the window was made.
    int InplaceMode() override { return 1; }
};

TEST_F(CaptureWindowRendererGraphs, CaptureWithTheRendererWindowConnectsTheGrabberStraightToTheWriter) {
    Select();
    ASSERT_TRUE(wnd.ApplyCaptureFile((dir / "clip.avi").wstring().c_str()));
    ASSERT_TRUE(wnd.AssembleCaptureGraph()) << LastCaptureError();
    EXPECT_FALSE(wnd.nullRenderer);
    EXPECT_FALSE(FilterNames(S().graph.Get()).count(std::wstring(wnd.FilterName(L"NullRender"))));
    ComPtr<IPin> grabberOut, peer;
    ASSERT_EQ(CAMCapWndBase::FindPin(wnd.videoGrabberFilter.Get(), PINDIR_OUTPUT, 0, grabberOut.Put()), S_OK);
    // ConnectedTo fails on an unconnected pin, so this also proves that the grabber's output leads
    // somewhere.
    ASSERT_EQ(grabberOut->ConnectedTo(peer.Put()), S_OK);
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    ComPtr<IBaseFilter> downstream;
    // QueryPinInfo returns the filter with a reference already counted. Attach takes that one over
    // without adding another, so it is released exactly once.
    downstream.Attach(info.pFilter);
    EXPECT_EQ(downstream.Get(), S().mux.Get());
}

TEST_F(CaptureWindowGraphs, WithoutAudioCaptureTheSoundGoesIntoANullRendererUnderTheGrabbersName) {
    // An audio index of -1 selects the camera with a null microphone, which is what leaves
    // captureAudio at 0.
    Select(0, -1);
    EXPECT_EQ(S().captureAudio, 0);
    ASSERT_TRUE(wnd.AssemblePreviewGraph());
    EXPECT_FALSE(wnd.audioSampleGrabber);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S().graph->FindFilterByName(wnd.FilterName(L"SampleGrabberAudio"), filter.Put()), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    // The name alone would not show the difference, since the grabber's name is used either way;
    // the class id does.
    EXPECT_EQ(clsid, CLSID_NullRenderer);
}

TEST_F(CaptureWindowGraphs, DismantleLeavesOnlyTheSourcesAndRevokesThePublishedGraph) {
    Select();
    ASSERT_TRUE(wnd.AssemblePreviewGraph());
    EXPECT_GT(FilterNames(S().graph.Get()).size(), 2u);
    // Published in every build.
    ASSERT_NE(S().rotCookie, 0u);
    // Kept in a local because dismantling sets the field to 0. Revoking it a second time fails
    // only if the table entry itself was removed, not merely the number forgotten.
    const DWORD cookie = S().rotCookie;
    wnd.DismantleGraph();
    EXPECT_EQ(FilterNames(S().graph.Get()).size(), 2u); // camera and microphone
    EXPECT_EQ(S().rotCookie, 0u);
    EXPECT_FALSE(S().previewGraphBuilt);
    ComPtr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, table.Put()), S_OK);
    EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG); // gone already
}

TEST_F(CaptureWindowGraphs, AFailedGrabberInsertionPutsBothPauseFlagsBack) {
    // The two flags start out different, so exchanging them or setting both to one value would
    // show. The second half repeats this with the values swapped.
    wnd.videoGrabber.pause = false;
    wnd.audioGrabber.pause = true;
    EXPECT_TRUE(FAILED(wnd.InsertGrabbers(true, true))); // no graph
    EXPECT_STREQ(LastCaptureError(), L"Could not find Filter Graph");
    EXPECT_FALSE(wnd.videoGrabber.pause);
    EXPECT_TRUE(wnd.audioGrabber.pause);

    // With a graph, a failure after the grabbers were made: the tee cannot be created.
    Select();
    ASSERT_TRUE(S().graph);
    wnd.videoGrabber.pause = true;
    wnd.audioGrabber.pause = false;
    // The switch reaches beyond this window, so the class is enabled again before anything is
    // checked; the successful insertion at the end depends on it too.
    zt::com::EnableBuiltinClass(CLSID_SmartTee, false);
    const HRESULT failed = wnd.InsertGrabbers(true, true);
    zt::com::EnableBuiltinClass(CLSID_SmartTee, true);
    EXPECT_TRUE(FAILED(failed));
    EXPECT_TRUE(wnd.videoGrabber.pause);
    EXPECT_FALSE(wnd.audioGrabber.pause);
    // And on success too.
    EXPECT_EQ(wnd.InsertGrabbers(true, true), S_OK);
    EXPECT_TRUE(wnd.videoGrabber.pause);
    EXPECT_FALSE(wnd.audioGrabber.pause);
}

TEST_F(CaptureWindowGraphs, CaptureSizeNeedsAUsableSizeAndSurvivesAStoredFrameRateOfZero) {
    zt::dshow::SyntheticDevices devices;
    // Takes the default formats in place of the fixture's single 64 x 48 one, so that the camera
    // has 640 x 480 to offer.
    devices.cameras.push_back(zt::dshow::SyntheticCamera{.formats = zt::dshow::DefaultCameraFormats()});
    zt::dshow::SetSyntheticDevices(devices);
    wnd.ListDevices();
    Select(0, -1);
    auto current = [&] {
        AM_MEDIA_TYPE* type = nullptr;
        S().videoStreamConfig->GetFormat(&type);
        // Copies the header out before DeleteMediaType frees the block that pbFormat points into.
        VIDEOINFOHEADER vih = *reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        DeleteMediaType(type);
        return vih;
    };
    ASSERT_TRUE(S().videoStreamConfig);
    const VIDEOINFOHEADER before = current();
    // A height of 40 is not usable, so the format must stay as it was.
    wnd.ApplyCaptureSize(640, 40);
    EXPECT_EQ(current().bmiHeader.biHeight, before.bmiHeader.biHeight);

    // A frame's duration is found by dividing by the rate, so a stored 0 needs a replacement. 30
    // is used: 10,000,000 / 30 = 333333.
    WriteProfileInt(wnd.group, L"frameRate", 0);
    wnd.ApplyCaptureSize(640, 480);
    const VIDEOINFOHEADER after = current();
    EXPECT_EQ(after.bmiHeader.biWidth, 640);
    EXPECT_EQ(after.bmiHeader.biHeight, 480);
    EXPECT_EQ(after.AvgTimePerFrame, 333333); // 30 frames a second
}

// Changes the pin's format directly, then opens the format page and expects the size in the
// section named after the camera, not in the window's own group.
TEST_F(CaptureWindowGraphs, FormatPageShowsTheCapturePinAndTheSizeGoesToTheDevicesSection) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(zt::dshow::SyntheticCamera{.friendlyName = L"Window Camera",
                                                         .formats = zt::dshow::DefaultCameraFormats()});
    zt::dshow::SetSyntheticDevices(devices);
    wnd.ListDevices();
    Select(0, -1);
    // The pin's format as a page would leave it: the size taken is the pin's, not the one opened.
    ASSERT_TRUE(S().videoStreamConfig);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(S().videoStreamConfig->GetFormat(&type), S_OK);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    vih->bmiHeader.biWidth = 640;
    vih->bmiHeader.biHeight = 480;
    // The image size has to follow the new width and height, or the format contradicts itself. At
    // 24 bits it is 640 * 480 * 24 / 8 = 921600 bytes.
    vih->bmiHeader.biSizeImage = 640 * 480 * vih->bmiHeader.biBitCount / 8;
    type->lSampleSize = vih->bmiHeader.biSizeImage;
    ASSERT_EQ(S().videoStreamConfig->SetFormat(type), S_OK);
    DeleteMediaType(type);
    std::vector<zt::com::PropertyFrameRequest> shown;
    auto previous = zt::com::SetPropertyFrameHandler([&](const zt::com::PropertyFrameRequest& r) {
        shown.push_back(r);
        return S_OK;
    });
    const bool answered = wnd.ShowCaptureFormatPage();
    // The handler refers to the local vector, so it is taken out again before the checks and
    // cannot outlive it.
    zt::com::SetPropertyFrameHandler(previous);
    EXPECT_TRUE(answered);
    // The camera's pins have no pages of their own: nothing is shown, the size is still taken.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ReadProfileInt(L"Window Camera", L"dwLastW", -1), 640);
    EXPECT_EQ(ReadProfileInt(L"Window Camera", L"dwLastH", -1), 480);
}

// Compares two snapshots of the top-level windows, one from before the new window appeared and one
// from after. Only a window with the renderer's title that is in the second but not in the first
// may be moved into the capture window and hidden.
TEST_F(CaptureWindowGraphs, OnlyRendererWindowsThatAppearedAreHiddenInTheWindow) {
    WNDCLASSW wc{};
    wc.lpszClassName = L"CapWndStray";
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return DefWindowProc(w, m, wp, lp);
    };
    RegisterClassW(&wc);
    auto topLevel = [](const wchar_t* title) {
        return CreateWindowExW(0, L"CapWndStray", title, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
    };
    HWND old = topLevel(L"ActiveMovie");
    HWND other = topLevel(L"Something else");
    RendererWindowSet before;
    EnumWindows(&CAMCapWndBase::CollectRendererWindows, reinterpret_cast<LPARAM>(&before));
    EXPECT_TRUE(before.count(old));
    EXPECT_FALSE(before.count(other));
    HWND fresh = topLevel(L"ActiveMovie");
    RendererWindowSet after;
    EnumWindows(&CAMCapWndBase::CollectRendererWindows, reinterpret_cast<LPARAM>(&after));
    wnd.HideNewRendererWindows(before, after);
    // GA_PARENT gives the real parent, which for a top-level window is the desktop; GetParent
    // could give an owner instead.
    EXPECT_EQ(::GetAncestor(fresh, GA_PARENT), wnd.GetSafeHwnd());
    EXPECT_FALSE(::IsWindowVisible(fresh));
    EXPECT_NE(::GetAncestor(old, GA_PARENT), wnd.GetSafeHwnd());
    EXPECT_TRUE(::IsWindowVisible(old));
    for (HWND w : {old, other, fresh})
        DestroyWindow(w);
}

TEST_F(CaptureWindowGraphs, MouseGoesToTheNotifyWindowInItsCoordinatesOrNowhere) {
    struct Seen {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Static because a lambda used as a window procedure cannot capture. It therefore outlives the
    // test, and is emptied first in case the test runs again in the same process.
    static std::vector<Seen> seen;
    seen.clear();
    WNDCLASSW wc{};
    wc.lpszClassName = L"CapWndNotify";
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_LBUTTONDOWN || m == WM_MOUSEMOVE || m == WM_MOUSEWHEEL) seen.push_back({m, wp, lp});
        return DefWindowProc(w, m, wp, lp);
    };
    RegisterClassW(&wc);
    // Both windows are children of the host, this one at 30,20 and the notify window at 10,5, so a
    // point moves by the difference between their corners.
    wnd.SetWindowPos(nullptr, 30, 20, 200, 100, SWP_NOZORDER);
    HWND notify = CreateWindowExW(0, L"CapWndNotify", L"notify", WS_CHILD | WS_VISIBLE, 10, 5, 100, 100,
                                  host.GetSafeHwnd(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(notify);

    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 6)); // no notify window: swallowed
    EXPECT_TRUE(seen.empty());
    S().notifyWindow = notify;
    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 6));
    wnd.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(300, 400));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wParam, WPARAM(MK_LBUTTON));
    // 4 + 30 - 10 = 24 across and 6 + 20 - 5 = 21 down: the same spot on the screen, seen from the
    // notify window.
    EXPECT_EQ(LOWORD(seen[0].lParam), 4 + 30 - 10);
    EXPECT_EQ(HIWORD(seen[0].lParam), 6 + 20 - 5);
    EXPECT_EQ(seen[1].lParam, MAKELPARAM(300, 400)); // screen coordinates, as received
    DestroyWindow(notify);
}

} // namespace
} // namespace capture_window_test
