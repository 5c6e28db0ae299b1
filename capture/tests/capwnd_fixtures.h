// Helpers of the capture-window tests: a host window holding a capture window (the core, or the
// exported class over it), a registry of the test's own, synthetic devices, a host callback that
// records frames, and ffprobe's view of a file.
#pragma once

#include "AMCapWnd.h"
#include "AMCapWndBase.h"
#include "ZTAMCapApp.h"
#include "grabber_fixtures.h"

#include "testing/child.h"
#include "testing/registry.h"
#include "testing/tempdir.h"
#include "testing/ui.h"

#include <dshow/devices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace capwnd_test {

namespace fs = std::filesystem;
using zt::com::ComPtr;
using zt::testing::ProbeStreams;

constexpr LONG kWidth = 64, kHeight = 48;
constexpr int kFps = 50;

inline zt::dshow::SyntheticDevices TestDevices(const GUID& subtype = MEDIASUBTYPE_RGB24) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(zt::dshow::SyntheticCamera{.friendlyName = L"Window Camera",
                                                         .formats = {{subtype, kWidth, kHeight, kFps}}});
    devices.cameras.push_back(zt::dshow::SyntheticCamera{.friendlyName = L"Second Camera",
                                                         .formats = {{subtype, kWidth, kHeight, kFps}}});
    zt::dshow::SyntheticMicrophone mic;
    mic.friendlyName = L"Window Microphone";
    mic.bufferMs = 20;
    devices.microphones.push_back(mic);
    return devices;
}

inline const std::map<std::string, std::string>*
StreamOf(const std::vector<std::map<std::string, std::string>>& s, const std::string& type) {
    for (const auto& stream : s)
        if (stream.count("codec_type") && stream.at("codec_type") == type) return &stream;
    return nullptr;
}

// Frame numbers a synthetic camera of RGB24 frames wrote, in the order the host saw them.
inline std::vector<std::int64_t> FrameNumbers(const std::vector<grabber_test::Host::Video>& videos) {
    const CMediaType type = grabber_test::VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, BI_RGB);
    std::vector<std::int64_t> numbers;
    for (const auto& v : videos)
        numbers.push_back(
            zt::dshow::ReadSyntheticFrameNumber(type, v.data.data(), static_cast<long>(v.size)));
    return numbers;
}

// Pumps the thread's messages until pred holds, for at most limitMs of real time.
template <class Pred> bool PumpMessagesUntil(Pred pred, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        zt::testing::PumpUntilIdle(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A capture window in a host window, on the test's thread, with devices listed.
class CaptureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        savedKey_ = theApp.profileKey;
        theApp.profileKey = L"CapWndTest";
        zt::dshow::SetSyntheticDevices(Devices());
        ASSERT_TRUE(
            host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr));
        wnd.videoGrabber.inplaceMode = InplaceMode();
        ASSERT_TRUE(wnd.Create(nullptr, L"capture", WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 240), &host, 1));
        zt::testing::PumpUntilIdle();
        recorder.Attach(wnd.videoGrabber);
    }
    void TearDown() override {
        wnd.DestroyWindow();
        host.DestroyWindow();
        zt::testing::PumpUntilIdle();
        zt::dshow::ResetSyntheticDevices();
        theApp.profileKey = savedKey_;
    }
    virtual zt::dshow::SyntheticDevices Devices() { return TestDevices(); }
    virtual int InplaceMode() { return 0; }

    CaptureState& S() { return *wnd.state; }
    // Selects the listed devices (video first).
    void Select(int video = 0, int audio = 0) {
        ASSERT_TRUE(S().videoMonikers[video]);
        ASSERT_TRUE(wnd.SelectDevices(S().videoMonikers[video].Get(),
                                      audio >= 0 ? S().audioMonikers[audio].Get() : nullptr));
    }
    template <class Pred> bool PumpUntil(Pred pred, int limitMs = 10000) {
        return PumpMessagesUntil(pred, limitMs);
    }
    bool FramesSeen(size_t n) {
        return PumpUntil([&] { return recorder.Videos().size() >= n; });
    }
    // Notifies the window's graph of an event, as a filter would.
    void Notify(long code, LONG_PTR p1, LONG_PTR p2) {
        ComPtr<IMediaEventSink> sink;
        ASSERT_EQ(S().graph.As(IID_IMediaEventSink, &sink), S_OK);
        ASSERT_EQ(sink->Notify(code, p1, p2), S_OK);
    }

    zt::testing::TempRegistry registry;
    zt::testing::TempDir dir;
    CWnd host;
    CAMCapWndBase wnd;
    grabber_test::Host recorder;

private:
    CString savedKey_;
};

// The exported class over the window core, in a host window, on synthetic devices.
class FacadeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        savedKey_ = theApp.profileKey;
        zt::dshow::SetSyntheticDevices(Devices());
        ASSERT_TRUE(
            host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr));
        cap = std::make_unique<CAMCapWnd>();
        cap->SetRegistryKey(L"CapFacadeTest");
        cap->SetRegistryKeyGroup(L"Video");
        cap->SetInplaceVideo(InplaceMode());
        cap->SetCallbackData(&recorder);
        cap->SetCallbackVideo(reinterpret_cast<void*>(&grabber_test::Host::VideoCallback));
        const RECT rect{0, 0, 320, 240};
        ASSERT_TRUE(cap->Create(nullptr, L"capture", WS_CHILD | WS_VISIBLE, rect, &host, 1, nullptr));
        zt::testing::PumpUntilIdle();
    }
    void TearDown() override {
        cap.reset();
        host.DestroyWindow();
        zt::testing::PumpUntilIdle();
        zt::dshow::ResetSyntheticDevices();
        theApp.profileKey = savedKey_;
    }
    virtual zt::dshow::SyntheticDevices Devices() { return TestDevices(); }
    virtual int InplaceMode() { return 0; }

    template <class Pred> bool PumpUntil(Pred pred, int limitMs = 15000) {
        return PumpMessagesUntil(pred, limitMs);
    }
    bool MoreFrames(size_t more) {
        const size_t target = recorder.Videos().size() + more;
        return PumpUntil([&] { return recorder.Videos().size() >= target; });
    }
    // Sends a command to the window as a host queues one.
    void Command(int id, LPARAM lParam = 0) { ::SendMessage(cap->GetWindow(), WM_USER + 3, id, lParam); }
    // Opens the HTTP camera of a local server through the exported class.
    bool OpenCamera(int port, float fps = 25.0f, bool noAutoPreview = false) {
        return cap->PlayIP(L"127.0.0.1", port, L"", L"", L"/video.mjpg", fps, noAutoPreview, L"", false);
    }

    zt::testing::TempRegistry registry;
    zt::testing::TempDir dir;
    grabber_test::Host recorder;
    CWnd host;
    std::unique_ptr<CAMCapWnd> cap;

private:
    CString savedKey_;
};

} // namespace capwnd_test
