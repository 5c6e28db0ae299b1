// The sample grabber between a scripted source and a recording sink, on the source's thread.
#include "filter_fixtures.h"
#include "frames.h"

#include <qedit.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace filter_grabber_test {
namespace {

using namespace zt::dshow_test;
using zt::testing::RecordingSink;
using zt::testing::ScriptedSource;

// Records what each call saw.
class Callback final : public ISampleGrabberCB {
public:
    // method uses the numbers SetCallback takes, 0 for SampleCB and 1 for BufferCB, so a test can
    // compare it with its parameter. frame is -1 if the data was too short to hold a number.
    struct Call {
        int method;
        int frame;
        double seconds;
        std::thread::id thread;
    };

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_ISampleGrabberCB) return E_NOINTERFACE;
        *ppv = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Doesn't delete at zero, because the object lives on the stack. The count exists for the
    // tests to check, and the grabber has to drop its reference before the object goes out of
    // scope.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SampleCB(double time, IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Copies the actual length, not the buffer's capacity, while the sample is still held by
        // the caller.
        Record(0, std::vector<BYTE>(data, data + sample->GetActualDataLength()), time);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double time, BYTE* buffer, LONG length) override {
        Record(1, std::vector<BYTE>(buffer, buffer + length), time);
        return S_OK;
    }
    // Returns a copy, so the caller can go through it without holding the lock.
    std::vector<Call> Calls() {
        std::lock_guard guard(lock);
        return calls;
    }
    std::atomic<ULONG> refs{1}; // the test's, on the stack

private:
    void Record(int method, const std::vector<BYTE>& data, double time) {
        // Calls come in on the streaming thread while the test's thread may read the list.
        std::lock_guard guard(lock);
        calls.push_back({method, FrameNumber(data), time, std::this_thread::get_id()});
    }
    std::mutex lock; // guards calls
    std::vector<Call> calls;
};

// Owns a source, a grabber and a sink. They start unconnected, so a test can set the grabber up
// first and call Connect afterwards.
struct Chain {
    ScriptedSource* source;
    ComPtr<IBaseFilter> grabber;
    ComPtr<ISampleGrabber> control;
    RecordingSink* sink;

    explicit Chain(int frames)
        : source(ScriptedSource::Create(Frames(frames))), grabber(CreateFilter(CLSID_SampleGrabber)),
          sink(RecordingSink::Create(CMediaType())) {
        grabber.As(IID_ISampleGrabber, &control);
    }
    // Links from the source down and answers the first failure without trying the second link.
    HRESULT Connect() {
        HRESULT hr = source->OutputPin()->Connect(PinOf(grabber.Get(), 0).Get(), nullptr);
        if (SUCCEEDED(hr)) hr = PinOf(grabber.Get(), 1)->Connect(sink->InputPin(), nullptr);
        return hr;
    }
    // Also runs for chains that were linked in part or not at all; disconnecting an unconnected
    // pin does nothing. The pins go first, as they hold references to their peers.
    ~Chain() {
        source->OutputPin()->Disconnect();
        for (int i = 0; i < 2; ++i)
            if (auto pin = PinOf(grabber.Get(), i)) pin->Disconnect();
        sink->InputPin()->Disconnect();
        source->Release();
        sink->Release();
    }
};

class SampleGrabberCallback : public ::testing::TestWithParam<int> {};

// Runs once with SampleCB and once with BufferCB. Buffering is switched on as well, so one run
// covers both the callback and the copy kept for GetCurrentBuffer.
TEST_P(SampleGrabberCallback, SeesEveryFrameInOrderOnTheStreamingThreadAndPassesItOn) {
    const int method = GetParam();
    Chain chain(6);
    ASSERT_TRUE(chain.control);
    Callback callback;
    // Only 0 and 1 name a callback method, so 2 must be refused.
    EXPECT_EQ(chain.control->SetCallback(&callback, 2), E_INVALIDARG);
    ASSERT_EQ(chain.control->SetCallback(&callback, method), S_OK);
    ASSERT_EQ(chain.control->SetBufferSamples(TRUE), S_OK);
    LONG size = 0;
    EXPECT_EQ(chain.control->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE); // nothing yet
    AM_MEDIA_TYPE connected{};
    EXPECT_EQ(chain.control->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_TRUE(RunToEnd({chain.sink, chain.grabber.Get(), chain.source}, chain.sink));

    const auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i].method, method);
        EXPECT_EQ(calls[i].frame, i);
        // Stream times count units of 100 ns, whereas the callback gets seconds, hence the
        // division by 1e7.
        EXPECT_DOUBLE_EQ(calls[i].seconds, i * kFrameTime / 1e7);
        EXPECT_NE(calls[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(chain.sink->Samples().size(), 6u);

    // The last frame is kept; a buffer too small is refused.
    ASSERT_EQ(chain.control->GetCurrentBuffer(&size, nullptr), S_OK);
    ASSERT_EQ(size, kFrameBytes);
    // LONG elements align the buffer, and the size is rounded up to whole ones: 10 bytes would
    // take (10 + 3) / 4 = 3.
    std::vector<LONG> buffer((kFrameBytes + 3) / 4);
    // Passed by pointer, so a separate variable keeps size intact for the next call.
    LONG small = size - 1;
    EXPECT_EQ(chain.control->GetCurrentBuffer(&small, buffer.data()), E_OUTOFMEMORY);
    ASSERT_EQ(chain.control->GetCurrentBuffer(&size, buffer.data()), S_OK);
    // A frame starts with its number, and the last of six is 5.
    EXPECT_EQ(buffer[0], 5);

    ASSERT_EQ(chain.control->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(connected.cbFormat, sizeof(VIDEOINFOHEADER));
    // The returned type carries a format block allocated for the caller.
    FreeMediaType(connected);

    chain.control->SetCallback(nullptr, 0);
    EXPECT_EQ(callback.refs, 1u); // the grabber let its reference go
}

INSTANTIATE_TEST_SUITE_P(SampleAndBuffer, SampleGrabberCallback, ::testing::Values(0, 1));

struct TypeCase {
    const char* name;
    GUID major, sub, format;
    bool accepted; // of the scripted RGB24 VIDEOINFOHEADER frames
};

TEST(SampleGrabber, AcceptsOnlyTypesMatchingTheSetTypeWhereItsFieldsAreNotNull) {
    const TypeCase cases[] = {
        {"anything", GUID_NULL, GUID_NULL, GUID_NULL, true},
        {"any video", MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
        {"video RGB24", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, GUID_NULL, true},
        {"video RGB24 as video info", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, true},
        {"any RGB24", GUID_NULL, MEDIASUBTYPE_RGB24, GUID_NULL, true},
        {"video RGB32", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, false},
        {"audio", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
        {"video info 2", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh chain for each case keeps an earlier type or connection from affecting the next.
        // Connecting the source to the grabber is enough, as its input pin makes the decision.
        Chain chain(1);
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = c.major;
        wanted.subtype = c.sub;
        wanted.formattype = c.format;
        ASSERT_EQ(chain.control->SetMediaType(&wanted), S_OK);
        const HRESULT hr = chain.source->OutputPin()->Connect(PinOf(chain.grabber.Get(), 0).Get(), nullptr);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << std::hex << hr;
    }
    Chain chain(1);
    EXPECT_EQ(chain.control->SetMediaType(nullptr), E_POINTER);
}

// The source has five frames, but the sink must see the end right after frame 0. An end count of 1
// shows that the source's own end isn't passed on as a second one.
TEST(SampleGrabber, OneShotPassesOneFrameAndEndsTheStream) {
    Chain chain(5);
    Callback callback;
    chain.control->SetCallback(&callback, 0);
    ASSERT_EQ(chain.control->SetOneShot(TRUE), S_OK);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_TRUE(RunToEnd({chain.sink, chain.grabber.Get(), chain.source}, chain.sink));
    const auto samples = chain.sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(FrameNumber(samples[0].data), 0);
    EXPECT_EQ(callback.Calls().size(), 1u);
    EXPECT_EQ(chain.sink->EndOfStreamCount(), 1);
    // callback is declared after chain and so destroyed before it; the grabber must let go of it
    // while it still exists.
    chain.control->SetCallback(nullptr, 0);
}

} // namespace
} // namespace filter_grabber_test
