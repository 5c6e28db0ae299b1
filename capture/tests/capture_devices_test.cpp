// The capture window's device tables over the system's devices, its crossbar routes and device
// dialogs, the automatic selection of the devices last used and what happens when the video
// device goes away during preview.
#include "capwnd_fixtures.h"

#include "CrossbarRouter.h"
#include "ProfileStore.h"

#include <testing/program_folder.h>
#include <win/config_file.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace capture_devices_test {
namespace {

using namespace capwnd_test;
using zt::dshow::ParseSyntheticDevices;
using zt::dshow::SyntheticCamera;
using zt::dshow::SyntheticDevices;

// Puts a made-up set of devices behind the capture window and has it listed again, so a test can
// compare the window's tables with devices it chose itself. Use replaces the device set before it
// calls ListDevices; the other way round the tables would still show the old set. Names and
// Captions turn the fixed tables into vectors that compare in one expectation. A looped test keeps
// one window for its cases, so a case first sets back whatever the one before it left behind and
// would disturb it.
class CaptureDevices : public CaptureWindow {
protected:
    void Use(const SyntheticDevices& devices) {
        zt::dshow::SetSyntheticDevices(devices);
        wnd.ListDevices();
    }
    // The text is parsed before anything is replaced. ASSERT_TRUE leaves only this helper, so
    // after a bad text the test itself runs on with the devices it had before.
    void Use(const wchar_t* text) {
        const auto devices = ParseSyntheticDevices(text);
        ASSERT_TRUE(devices) << "bad device text";
        Use(*devices);
    }
    // Empty slots are skipped, so the result keeps the order but not the slot numbers; where an
    // unreadable device leaves a hole, the tests look at the table by index instead.
    std::vector<std::wstring> Names(const CString* names) {
        std::vector<std::wstring> out;
        for (int i = 0; i < kMaxDevices; ++i)
            if (!names[i].IsEmpty()) out.emplace_back(names[i].GetString());
        return out;
    }
    // Unlike Names, this keeps the empty slots before the last used one, because the gap between
    // the dialogs and the crossbar inputs is part of what is compared: "A", "", "B" stays three
    // entries. In an empty table last stays -1, the second loop does not run and the result is
    // empty.
    std::vector<std::wstring> Captions(const CString* captions) {
        std::vector<std::wstring> out;
        int last = -1;
        for (int i = 0; i < kMaxDialogs; ++i)
            if (!captions[i].IsEmpty()) last = i;
        for (int i = 0; i <= last; ++i)
            out.emplace_back(captions[i].GetString());
        return out;
    }
};

TEST_F(CaptureDevices, ListsNumberEqualVideoNamesAndCountOnlyReadableDevices) {
    struct Case {
        const wchar_t* devices;
        std::vector<std::wstring> video, audio;
    };
    // The number counts the devices of one name, not the slots: in the last case the camera in
    // slot 3 is "Cam #3" because it is the third Cam, and "Other" in between takes no number.
    const Case cases[] = {
        {L"none", {}, {}},
        {L"camera:Cam;mic:Mic", {L"Cam"}, {L"Mic"}},
        // Video names are numbered in enumeration order; sound devices keep their names.
        {L"camera:Cam;camera:Cam;camera:Other;camera:Cam;mic:M;mic:M",
         {L"Cam", L"Cam #2", L"Other", L"Cam #3"},
         {L"M", L"M"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.devices)));
        Use(c.devices);
        EXPECT_EQ(Names(wnd.videoDeviceNames), c.video);
        EXPECT_EQ(Names(wnd.audioDeviceNames), c.audio);
        // Every device in these cases has a readable name, so the counts equal the lengths of the
        // name lists; the unreadable camera further down is where the two part.
        EXPECT_EQ(wnd.CountVideoDevices(), static_cast<int>(c.video.size()));
        EXPECT_EQ(wnd.CountAudioDevices(), static_cast<int>(c.audio.size()));
    }

    // No camera: said only when the host asked for it.
    wnd.alertNoDevice = 1;
    Use(L"none");
    EXPECT_STREQ(LastCaptureError(), L"Sorry, you have no video capture hardware");

    // A device whose name cannot be read leaves its slot empty; the devices after it are still
    // found, counted and remembered by name.
    SyntheticDevices devices = TestDevices();
    devices.cameras[0].propertyBag = false;
    Use(devices);
    EXPECT_TRUE(wnd.videoDeviceNames[0].IsEmpty());
    EXPECT_EQ(wnd.videoDeviceNames[1], L"Second Camera");
    EXPECT_EQ(wnd.CountVideoDevices(), 1);
    // Devices are selected by slot, not by their place among the readable ones: only one camera is
    // counted here, yet it is selected, and reported, as 1.
    Select(1);
    EXPECT_EQ(wnd.CurrentVideoDevice(), 1);
    EXPECT_EQ(wnd.CurrentAudioDevice(), 0);
    wnd.StoreDeviceNames();
    wchar_t text[kProfileTextChars];
    // The default "?" is no device's name, so a value that was never stored cannot pass for a
    // remembered one.
    ReadProfileText(wnd.group, L"DeviceNameVideo", L"?", text);
    EXPECT_STREQ(text, L"Second Camera");
}

TEST_F(CaptureDevices, CamerasListedInIpcamXmlFollowTheEnumeratedDevices) {
    zt::testing::ProgramFolder folder;
    const struct {
        const char* name;
        std::string xml; // empty: no file
        std::vector<std::wstring> video;
        std::wstring secondUrl;
    } cases[] = {
        {"listed",
         "<ipcam><cam name=\"Front\" url=\"http://127.0.0.1:1/a\"/><other/>"
         "<cam name=\"Back\" url=\"rtsp://127.0.0.1:1/b\"/></ipcam>",
         {L"Cam", L"Front", L"Back"},
         L"rtsp://127.0.0.1:1/b"},
        {"no file", "", {L"Cam"}, L""},
        {"not xml", "<ipcam><cam name=", {L"Cam"}, L""},
        {"another root", "<cams><cam name=\"X\" url=\"u\"/></cams>", {L"Cam"}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the case before must go first, or the "no file" case would still read the
        // cameras of "listed".
        std::filesystem::remove(folder / "ipcam.xml");
        // The stream is a temporary, closed at the end of this statement, so the whole text is on
        // disk before Use lists the devices.
        if (!c.xml.empty()) std::ofstream(folder / "ipcam.xml") << c.xml;
        Use(L"camera:Cam");
        EXPECT_EQ(Names(wnd.videoDeviceNames), c.video);
        // Listed cameras are asked for by their slot in the whole table: with "Cam" in 0 and
        // "Front" in 1, slot 2 is "Back", the second cam element. The "other" element between them
        // takes no slot.
        EXPECT_EQ(wnd.ListedCameraUrl(2), c.secondUrl);
        EXPECT_EQ(wnd.ListedCameraUrl(0), L"") << "an enumerated device is not listed";
        // The count covers the enumerated devices alone; it stays 1 even when the table shows
        // three names.
        EXPECT_EQ(wnd.CountVideoDevices(), 1);
    }

    // The listed cameras come after every enumerated device, an unreadable last one too.
    std::ofstream(folder / "ipcam.xml")
        << "<ipcam><cam name=\"Front\" url=\"u1\"/><cam name=\"Back\" url=\"u2\"/></ipcam>";
    SyntheticDevices devices = TestDevices();
    ASSERT_EQ(devices.cameras.size(), 2u);
    // The last enumerated camera loses its name but keeps slot 1. Were the listed cameras placed
    // by the number of readable devices, "Front" would land in slot 1 instead of 2.
    devices.cameras[1].propertyBag = false;
    Use(devices);
    EXPECT_FALSE(wnd.videoDeviceNames[0].IsEmpty());
    EXPECT_TRUE(wnd.videoDeviceNames[1].IsEmpty());
    EXPECT_EQ(wnd.videoDeviceNames[2], L"Front");
    EXPECT_EQ(wnd.videoDeviceNames[3], L"Back");
    EXPECT_EQ(wnd.ListedCameraUrl(2), L"u1");
    EXPECT_EQ(wnd.ListedCameraUrl(3), L"u2");
}

// Each case puts something other than a usable file at the path, then expects the enumerated
// camera alone in the table and exactly one problem that names the file and the reason. The
// listing runs on the test's thread while a second thread watches that it comes back.
TEST_F(CaptureDevices, AnIpcamXmlThatIsNoFileListsNoCameraAndIsToldWithItsReason) {
    zt::testing::ProgramFolder folder;
    const std::filesystem::path file = folder / "ipcam.xml";
    const struct {
        const char* name;
        std::function<void()> make;
        const wchar_t* reason;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, L"is a FIFO"},
        {"device", [&] { std::filesystem::create_symlink("/dev/null", file); }, L"is a device"},
        {"folder", [&] { std::filesystem::create_directory(file); }, L"is a folder"},
        {"another root", [&] { std::ofstream(file) << "<cams><cam name=\"X\"/></cams>"; },
         L"no \"ipcam\" element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also takes the folder case away, and of the device case it removes the link,
        // not /dev/null behind it.
        std::filesystem::remove_all(file);
        c.make();
        // Problems told earlier are cleared here, so the single one expected below belongs to this
        // case.
        zt::win::ResetConfigProblems();
        // A read that waits on the FIFO is caught by the bound: a writer then lets it end.
        std::mutex lock;
        std::condition_variable done;
        bool listed = false, blocked = false;
        std::thread watch([&] {
            std::unique_lock hold(lock);
            // The predicate is tested before the first wait, so a listing that ends before this
            // thread gets here is not missed. It returns false only when 30 seconds pass with
            // listed still unset.
            if (done.wait_for(hold, std::chrono::seconds(30), [&] { return listed; })) return;
            blocked = true;
            // Opening a FIFO for reading waits for a writer; this open supplies one, and closing
            // it gives the reader its end of file. With O_NONBLOCK the open fails at once when
            // nobody reads, so the watcher cannot get stuck itself.
            const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        });
        Use(L"camera:Cam");
        {
            std::lock_guard hold(lock);
            listed = true;
        }
        done.notify_all();
        // The join comes before blocked is read, so the two threads do not race on it, and before
        // the ASSERT below, whose early return would otherwise destroy a running thread.
        watch.join();
        EXPECT_FALSE(blocked);
        EXPECT_EQ(Names(wnd.videoDeviceNames), std::vector<std::wstring>{L"Cam"});
        const auto problems = zt::win::TakeConfigProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].file.find(L"ipcam.xml"), std::wstring::npos);
        EXPECT_NE(problems[0].reason.find(c.reason), std::wstring::npos)
            << zt::win::WideToUtf8(problems[0].reason);
    }
    // No file is no problem: nothing is listed and nothing told.
    std::filesystem::remove_all(file);
    Use(L"camera:Cam");
    EXPECT_TRUE(zt::win::TakeConfigProblems().empty());
}

TEST_F(CaptureDevices, CrossbarsOfOneAndTwoLevelsAreOfferedAsInputsAndRouted) {
    struct Case {
        const wchar_t* devices;
        std::vector<std::wstring> captions; // the video dialogs, the crossbar inputs after the gap
    };
    const Case cases[] = {
        {L"camera:Cam,crossbar,tuner;mic:Mic",
         {L"Video Capture Filter...", L"Video Crossbar...", L"TV Tuner...", L"", L"Video Tuner",
          L"Video Composite", L"Video SVideo"}},
        {L"camera:Cam,crossbar2,tuner;mic:Mic",
         {L"Video Capture Filter...", L"Video Crossbar...", L"Second Crossbar...", L"TV Tuner...", L"",
          L"Video Tuner", L"Video Composite", L"Video SVideo", L"Video SVideo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.devices)));
        // The case before left its last input preferred, which would be routed on opening in place
        // of input 0.
        S().preferredInput = -1;
        Use(c.devices);
        Select(0);
        ASSERT_TRUE(S().crossbar);
        ASSERT_GE(S().crossbarFirst, 0);
        // crossbarFirst is the slot of the empty caption, and the inputs fill the slots after it.
        // In the first case that is 7 captions - 3 - 1 = 3 inputs, in the second 9 - 4 - 1 = 4.
        const int inputs = static_cast<int>(c.captions.size()) - S().crossbarFirst - 1;
        EXPECT_EQ(S().crossbarCount, inputs);
        ASSERT_EQ(Captions(wnd.videoDialogNames), c.captions);
        // Nothing preferred yet: the tuner is routed and checked.
        EXPECT_EQ(S().crossbar->CurrentInput(), 0);
        EXPECT_EQ(GetMenuState(S().crossbarMenu, 0, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));

        // The last input's command routes every crossbar on its way and checks only its item.
        const int last = inputs - 1;
        // The added 1 steps over the gap: in the first case 3 + 1 + 2 gives dialog slot 6, "Video
        // SVideo". The menu counts its items from 0 without that offset.
        wnd.ExecuteCommand(kCmdDialogFirst + S().crossbarFirst + 1 + last, 0);
        for (int i = 0; i < inputs; ++i)
            EXPECT_EQ((GetMenuState(S().crossbarMenu, i, MF_BYPOSITION) & MF_CHECKED) != 0, i == last) << i;
        // A route holds one level for each crossbar the signal passes, so with two crossbars in a
        // row checking just one could miss a half-made connection. Every level's output must
        // report the input the route names for it.
        for (const CrossbarRouter::Level& level : S().crossbar->Routes()[static_cast<size_t>(last)]) {
            long routed = -2;
            ASSERT_EQ(level.crossbar->get_IsRoutedTo(level.videoOut, &routed), S_OK);
            EXPECT_EQ(routed, level.videoIn);
        }
        EXPECT_EQ(S().preferredInput, last);

        // The input preferred is routed when the device opens again.
        Select(0, -1);
        // Dropping the devices makes the next Select open the camera anew, so the input found
        // afterwards comes from preferredInput and not from a router that was simply kept.
        wnd.DropDevices(true);
        Select(0);
        EXPECT_EQ(S().crossbar->CurrentInput(), last);
    }
    wchar_t name[520];
    // The router of the last case is still open here. crossbarCount is one past its last input, so
    // this checks the upper bound, and the calls after it a NULL buffer and a negative index.
    EXPECT_EQ(S().crossbar->CrossbarPinTypeName(S().crossbarCount, name), E_FAIL);
    EXPECT_EQ(S().crossbar->CrossbarPinTypeName(0, nullptr), E_FAIL);
    EXPECT_EQ(S().crossbar->RouteCrossbarInput(-1), E_FAIL);
    EXPECT_STREQ(CrossbarRouter::PhysicalTypeName(4105), L"Audio Decoder");
    EXPECT_STREQ(CrossbarRouter::PhysicalTypeName(14), L"Unknown");
}

TEST_F(CaptureDevices, VfwDevicesOfferOnlyTheirThreeDialogsAndDroppingClearsTheTable) {
    Use(L"camera:Cam,vfw;mic:Mic");
    Select(0);
    EXPECT_EQ(Captions(wnd.videoDialogNames),
              (std::vector<std::wstring>{L"Video Format...", L"Video Source...", L"Video Display..."}));
    for (int i = 4; i < kMaxDialogs; ++i)
        EXPECT_TRUE(wnd.audioDialogNames[i].IsEmpty()) << i;
    // -1 means the device has no such dialog; a VFW camera has its format, source and display
    // dialogs in slots 0 to 2 instead.
    EXPECT_EQ(S().videoFilterDialog, -1);

    wnd.DropDevices(true);
    EXPECT_TRUE(Captions(wnd.videoDialogNames).empty());
    EXPECT_FALSE(S().videoMoniker);
    EXPECT_EQ(S().deviceName[0], L'\0');
}

TEST_F(CaptureDevices, AutoSelectionTakesTheLastSlotOfTheRememberedNameAnywhereInTheList) {
    SyntheticDevices devices;
    for (int i = 0; i < 12; ++i)
        devices.cameras.push_back(SyntheticCamera{.friendlyName = L"Cam" + std::to_wstring(i),
                                                  .formats = {{MEDIASUBTYPE_RGB24, kWidth, kHeight, kFps}}});
    for (int i = 0; i < 8; ++i) {
        zt::dshow::SyntheticMicrophone mic;
        // Sound devices are not numbered, so slots 2 and 7 carry the very same name, and only the
        // rule that the last match wins decides between them.
        mic.friendlyName = i == 2 || i == 7 ? L"Twin" : L"Mic" + std::to_wstring(i);
        devices.microphones.push_back(mic);
    }
    Use(devices);
    struct Case {
        const wchar_t *video, *audio;
        int videoSlot, audioSlot;
    };
    // An empty name and a name no longer in the list both fall back to slot 0. In the third case
    // only the camera is gone: the microphone is still found in slot 5, so the two are looked up
    // independently.
    const Case cases[] = {
        {L"Cam11", L"Twin", 11, 7}, // beyond the tenth device too
        {L"", L"", 0, 0},
        {L"Gone", L"Mic5", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.video)));
        WriteProfileText(wnd.group, L"DeviceNameVideo", c.video);
        WriteProfileText(wnd.group, L"DeviceNameAudio", c.audio);
        wnd.AutoSelectDevices();
        EXPECT_EQ(wnd.CurrentVideoDevice(), c.videoSlot);
        EXPECT_EQ(wnd.CurrentAudioDevice(), c.audioSlot);
    }
    // What is selected is what is remembered.
    wnd.ExecuteCommand(kCmdDeviceVideo + 11, 0);
    wnd.StoreDeviceNames();
    wchar_t text[kProfileTextChars];
    ReadProfileText(wnd.group, L"DeviceNameVideo", L"?", text);
    EXPECT_STREQ(text, L"Cam11");
}

TEST_F(CaptureDevices, ToggleAndMasterCommandsLeaveARunningCaptureAlone) {
    Select(0);
    S().captureAudio = 1;
    wnd.ExecuteCommand(kCmdMasterNone, 0);
    EXPECT_EQ(S().masterStream, -1);
    wnd.ExecuteCommand(kCmdMasterAudio, 0);
    EXPECT_EQ(S().masterStream, 1);
    wnd.ExecuteCommand(kCmdMasterVideo, 0);
    EXPECT_EQ(S().masterStream, 0);

    wnd.ExecuteCommand(kCmdToggleAudio, 0);
    EXPECT_EQ(S().captureAudio, 0);
    wnd.ExecuteCommand(kCmdToggleAudio, 0);
    EXPECT_EQ(S().captureAudio, 1);

    // During a real capture the toggles are refused and the master stream only changes the field:
    // the file goes on growing and holds the sound and every frame the host saw.
    const fs::path file = dir / "toggled.avi";
    ASSERT_TRUE(wnd.ApplyCaptureFile(file.wstring().c_str()));
    const size_t before = recorder.Videos().size();
    wnd.ExecuteCommand(kCmdCapture, 0);
    ASSERT_TRUE(S().capturing);
    ASSERT_TRUE(FramesSeen(before + 3));
    // The address of the graph is kept to compare later: a toggle that rebuilt the graph would
    // show up as another pointer.
    const auto* graph = S().graph.Get();
    wnd.ExecuteCommand(kCmdToggleAudio, 0);
    wnd.ExecuteCommand(kCmdToggleCC, 0);
    wnd.ExecuteCommand(kCmdMasterAudio, 0);
    EXPECT_EQ(S().captureAudio, 1);
    EXPECT_EQ(S().captureCC, 0);
    EXPECT_TRUE(S().capturing);
    EXPECT_TRUE(S().captureGraphBuilt);
    EXPECT_EQ(S().graph.Get(), graph);
    // The count starts from the frames seen so far, so these eight must arrive after the toggles;
    // frames from before them cannot satisfy the wait.
    ASSERT_TRUE(FramesSeen(recorder.Videos().size() + 8)) << "the capture stopped taking frames";
    wnd.ExecuteCommand(kCmdCaptureStop, 3);
    const size_t seen = recorder.Videos().size() - before;
    const auto streams = ProbeStreams(file);
    const auto* video = StreamOf(streams, "video");
    ASSERT_TRUE(video) << file;
    // The file may hold up to two packets fewer than the host saw frames: with 12 frames seen, 10
    // packets are enough and 9 fail.
    EXPECT_GE(std::stoi(video->at("nb_read_packets")) + 2, static_cast<int>(seen));
    EXPECT_TRUE(StreamOf(streams, "audio"));
}

// GoogleTest names a suite after its fixture class, so this empty class gives the tests below a
// suite name that can be filtered on its own.
class CaptureDevicesIntegration : public CaptureDevices {};

TEST_F(CaptureDevicesIntegration, ADeviceLostDuringPreviewIsDroppedAndTheNextOneSelected) {
    Select(0);
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(FramesSeen(3));

    // The first camera is unplugged: the system lists only the second one from now on.
    SyntheticDevices rest = TestDevices();
    rest.cameras.erase(rest.cameras.begin());
    // The device set is changed directly and not through Use, which would list the devices at
    // once; here the window has to find the new list itself when it handles the loss.
    zt::dshow::SetSyntheticDevices(rest);
    ASSERT_EQ(zt::dshow::SimulateDeviceLoss(S().videoCapture.Get()), S_OK);

    // Both conditions are needed: the name shows that the next camera was selected, runState that
    // its preview runs again. The second camera now has slot 0, since the lost one is no longer
    // listed.
    ASSERT_TRUE(PumpUntil([&] { return CString(S().deviceName) == L"Second Camera" && S().runState == 1; }));
    EXPECT_STREQ(LastCaptureError(), L"Stopping Capture (Device Lost). Select New Capture Device");
    EXPECT_EQ(wnd.CountVideoDevices(), 1);
    EXPECT_EQ(wnd.CurrentVideoDevice(), 0);
    const size_t seen = recorder.Videos().size();
    EXPECT_TRUE(FramesSeen(seen + 3));
}

TEST_F(CaptureDevicesIntegration, TheVfwFormatDialogChangesTheSizeAndThePreviewRunsAgain) {
    Use(L"camera:Cam,vfw;mic:Mic");
    Select(0);
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(FramesSeen(2));
    {
        // The responder has to exist before the command opens the dialog, and the block ends it
        // right after, so its answer serves this dialog alone.
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"Dialog", zt::dshow::kVfwFormatChoice + 2); // 640 x 480
        wnd.ExecuteCommand(kCmdDialogFirst + S().videoFormatDialog, 0);
    }
    // The size is stored in a section named after the camera, the frame rate in the window's
    // group. The default -1 is no stored size, so a missing entry fails the check.
    EXPECT_EQ(ReadProfileInt(L"Cam", L"dwLastW", -1), 640);
    EXPECT_EQ(ReadProfileInt(L"Cam", L"dwLastH", -1), 480);
    EXPECT_EQ(ReadProfileInt(wnd.group, L"frameRate", -1), 30000);
    const size_t seen = recorder.Videos().size();
    ASSERT_TRUE(FramesSeen(seen + 2));
    EXPECT_EQ(S().runState, 1);
    // Three bytes a pixel make 921600 bytes for 640 x 480, so the frames that reach the host have
    // the new size too, not just the stored settings.
    EXPECT_EQ(recorder.Videos().back().size, 640u * 480u * 3u);
}

} // namespace
} // namespace capture_devices_test
