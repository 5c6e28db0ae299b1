/*
 * Exercises the streaming base classes: the memory allocator and its samples, the worker thread,
 * the lock, and COM aggregation. Most allocator tests begin with MakeAllocator, which sets count,
 * size and alignment and then commits, because buffers can be taken only between Commit and
 * Decommit. From there they follow a buffer out to its holder and back, checking what is cleared,
 * who is woken and which calls are refused while it is out. Small buffer counts make exhaustion
 * easy to reach. EchoThread and Outer are minimal subjects for the thread and aggregation tests.
 */
#include "com/ptr.h"

#include "testing/filter_harness.h"

#include <streams.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace allocator_test {
namespace {

using zt::com::ComPtr;

// A committed CMemAllocator of `count` buffers of `size` bytes.
ComPtr<IMemAllocator> MakeAllocator(LONG count, LONG size, bool commit = true) {
    HRESULT hr = S_OK;
    // A new object starts with a reference count of zero, so the query below takes the first
    // reference and result becomes its owner.
    auto* allocator = new CMemAllocator(L"test", nullptr, &hr);
    ComPtr<IMemAllocator> result;
    EXPECT_EQ(allocator->NonDelegatingQueryInterface(IID_IMemAllocator, result.PutVoid()), S_OK);
    ALLOCATOR_PROPERTIES request{count, size, 16, 0}, actual{};
    EXPECT_EQ(result->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, count);
    EXPECT_EQ(actual.cbBuffer, size);
    if (commit) {
        EXPECT_EQ(result->Commit(), S_OK);
    }
    return result;
}

TEST(MediaSample, PropertiesStartUnsetAndRoundTrip) {
    auto allocator = MakeAllocator(1, 64);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetMediaTime(&start, &stop), VFW_E_MEDIA_TIME_NOT_SET);
    // Starts as a junk non-null value, so the null check below proves that GetMediaType wrote to
    // it.
    AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(sample->GetSize(), 64);
    // A fresh sample reports its whole buffer as data until SetActualDataLength says otherwise.
    EXPECT_EQ(sample->GetActualDataLength(), 64);
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    // The alignment of 16 comes from the request in MakeAllocator.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);

    REFERENCE_TIME t0 = 100, t1 = 200;
    ASSERT_EQ(sample->SetTime(&t0, &t1), S_OK);
    ASSERT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(stop, 200);
    // A null stop keeps only the start time, and GetTime then answers with a different success
    // code, not an error.
    ASSERT_EQ(sample->SetTime(&t0, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    LONGLONG m0 = 7, m1 = 8;
    ASSERT_EQ(sample->SetMediaTime(&m0, &m1), S_OK);
    ASSERT_EQ(sample->GetMediaTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 7);

    // Each flag answers S_OK when set and S_FALSE when not.
    struct Flag {
        // Pointers to interface methods let one loop check three setter and getter pairs. They are
        // called on the raw pointer from Get().
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
        HRESULT (STDMETHODCALLTYPE IMediaSample::*is)();
    };
    for (Flag f : {Flag{&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
                   Flag{&IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
                   Flag{&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity}}) {
        EXPECT_EQ((sample.Get()->*f.is)(), S_FALSE);
        (sample.Get()->*f.set)(TRUE);
        EXPECT_EQ((sample.Get()->*f.is)(), S_OK);
    }

    // One byte more than the 64-byte buffer is refused.
    EXPECT_EQ(sample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(10), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 10);

    CMediaType mt(&MEDIATYPE_Video);
    ASSERT_EQ(sample->SetMediaType(&mt), S_OK);
    // GetMediaType hands out a copy that the caller owns, hence the DeleteMediaType below.
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    DeleteMediaType(type);

    // Back in the allocator and out again: the same buffer with its properties cleared.
    sample.Reset();
    // The allocator has a single buffer, so this call would block for good if the Reset above had
    // not returned it. That is also why the address must match.
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    BYTE* again = nullptr;
    sample->GetPointer(&again);
    EXPECT_EQ(again, data);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 64);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
}

TEST(MemAllocator, RefusesWhatItCannotDo) {
    // Left uncommitted, so the first GetBuffer fails at once instead of waiting.
    auto allocator = MakeAllocator(2, 32, false);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);

    // An alignment must be a power of two, which 3 is not.
    ALLOCATOR_PROPERTIES badAlign{1, 32, 3, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&badAlign, &actual), VFW_E_BADALIGN);
    // 0x10000 buffers of 0x10000 bytes come to 2^32 bytes, one more than a 32-bit size can hold.
    ALLOCATOR_PROPERTIES tooBig{0x10000, 0x10000, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&tooBig, &actual), E_OUTOFMEMORY);

    ASSERT_EQ(allocator->Commit(), S_OK);
    ALLOCATOR_PROPERTIES other{1, 8, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&other, &actual), VFW_E_ALREADY_COMMITTED);

    ComPtr<IMediaSample> a, b, c;
    ASSERT_EQ(allocator->GetBuffer(a.Put(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(b.Put(), nullptr, nullptr, 0), S_OK);
    // Both buffers are out. Without AM_GBF_NOWAIT this call would block, since nothing else would
    // release one.
    EXPECT_EQ(allocator->GetBuffer(c.Put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // Buffers still out: new properties must wait for them even after a decommit.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&other, &actual), VFW_E_BUFFERS_OUTSTANDING);
    // The decommit completes only when the last buffer is back, so both must be released before
    // SetProperties succeeds.
    a.Reset();
    b.Reset();
    EXPECT_EQ(allocator->SetProperties(&other, &actual), S_OK);

    HRESULT hr = S_OK;
    auto* fresh = new CMemAllocator(L"fresh", nullptr, &hr);
    // Takes the first reference by hand, so that the release below brings the count to zero and
    // deletes the object.
    fresh->NonDelegatingAddRef();
    EXPECT_EQ(fresh->Commit(), VFW_E_SIZENOTSET);
    EXPECT_EQ(fresh->NonDelegatingRelease(), 0u);
}

TEST(MemAllocator, BlockedGetBufferReturnsOnDecommit) {
    auto allocator = MakeAllocator(1, 16);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.Put(), nullptr, nullptr, 0), S_OK);

    std::promise<void> started;
    // The lambda captures by reference. The future's destructor waits for the thread, and the
    // allocator and promise are declared earlier, so they outlive it.
    auto waiter = std::async(std::launch::async, [&] {
        started.set_value();
        IMediaSample* sample = nullptr;
        const HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (sample) sample->Release();
        return hr;
    });
    // Shows only that the thread is running, not that it is inside GetBuffer. The 50 ms wait below
    // gives it time to get there, and the final result is the same either way.
    started.get_future().wait();
    // Still waiting: a buffer never comes back by itself.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
}

TEST(MemAllocator, ReleasedBufferWakesAWaiter) {
    auto allocator = MakeAllocator(1, 16);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    // The release below may come before or after this thread reaches GetBuffer. In both orders it
    // must get the only buffer and S_OK.
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* sample = nullptr;
        const HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (sample) sample->Release();
        return hr;
    });
    held->Release();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), S_OK);
}

TEST(MemAllocator, OutlivesTheSamplesItHandedOut) {
    auto allocator = MakeAllocator(2, 16);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    allocator.Reset(); // the sample keeps it
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Index 15 is the last byte of the 16-byte buffer.
    data[15] = 1;                     // still valid memory
    EXPECT_EQ(sample->Release(), 0u); // frees the allocator (ASan checks the rest)
}

// A worker that answers each command with the command plus one, and ends on 99.
class EchoThread final : public CAMThread {
public:
    // Waits for the worker to end before this part of the object is destroyed, as the worker runs
    // its ThreadProc. Send 99 first, or the worker stays in GetRequest and this never returns.
    ~EchoThread() override { Close(); }

protected:
    // CallWorker blocks its caller until Reply, so each request gets one reply, except 99, where
    // the thread's end must release the caller.
    DWORD ThreadProc() override {
        for (;;) {
            const DWORD request = GetRequest();
            if (request == 99) return 0; // ends without replying
            Reply(request + 1);
        }
    }
};

TEST(AMThread, CallWorkerGetsTheReplyAndNeverWaitsOnAnEndedWorker) {
    EchoThread thread;
    EXPECT_EQ(thread.CallWorker(1), static_cast<DWORD>(E_FAIL)); // no worker yet
    ASSERT_TRUE(thread.Create());
    // Only one worker at a time: a second Create fails while the first exists.
    EXPECT_FALSE(thread.Create());
    EXPECT_EQ(thread.CallWorker(1), 2u);
    EXPECT_EQ(thread.CallWorker(41), 42u);
    EXPECT_EQ(thread.CallWorker(99), static_cast<DWORD>(E_FAIL)); // the worker ended instead of replying
    // The worker has already ended, but its handle remains until Close, which makes room for the
    // next Create.
    thread.Close();
    EXPECT_FALSE(thread.ThreadExists());
    ASSERT_TRUE(thread.Create()); // a new worker after the old one ended
    EXPECT_EQ(thread.CallWorker(5), 6u);
    // Ends the second worker so that the Close in the destructor can return.
    thread.CallWorker(99);
}

TEST(CritSec, IsRecursiveAndKnowsItsOwner) {
    CCritSec lock;
    EXPECT_FALSE(CritCheckIn(&lock));
    {
        CAutoLock outer(&lock);
        CAutoLock inner(&lock);
        EXPECT_TRUE(CritCheckIn(&lock));
        // Asked from another thread while this one holds the lock. The query must not wait for the
        // lock, since get() blocks here until it answers.
        EXPECT_FALSE(std::async(std::launch::async, [&] { return CritCheckIn(&lock) != FALSE; }).get());
    }
    EXPECT_FALSE(CritCheckIn(&lock));
}

// An outer object that aggregates a kit object (the system clock) and exposes its interface.
class Outer final : public IUnknown {
public:
    Outer() {
        HRESULT hr = S_OK;
        // Passing this makes Outer the controlling unknown, so interfaces of the clock count their
        // references here.
        CUnknown* clock = CSystemClock::CreateInstance(this, &hr);
        clock->NonDelegatingAddRef();
        // The non-delegating query yields the clock's own IUnknown, whose count is separate from
        // refs_. The temporary reference around it is dropped next, leaving inner_ as the one
        // owner.
        clock->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner_));
        clock->NonDelegatingRelease();
    }
    ~Outer() { inner_->Release(); }
    // IUnknown must yield the outer object, because COM compares that pointer to decide identity.
    // Other interfaces come from the inner object, which adds their reference to this one.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Copied to a local because refs_ is gone once the object deletes itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    ULONG refs_ = 1;
    IUnknown* inner_ = nullptr; // the inner object's own unknown
};

TEST(UnknownAggregation, InnerInterfacesAnswerForTheOuterObject) {
    auto* outer = new Outer;
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(outer->QueryInterface(IID_IReferenceClock, clock.PutVoid()), S_OK);
    EXPECT_EQ(outer->refs_, 2u); // the inner interface counted on the outer object

    // Asked through the inner interface, the query must lead back to the outer object and not to
    // the clock's own unknown.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(clock->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer));
    EXPECT_NE(identity.Get(), outer->inner_);

    identity.Reset();
    clock.Reset();
    // With identity and clock released, refs_ is back from 3 to 1. Outer is not a CBaseObject, so
    // the count drops by exactly one, for the clock.
    const LONG before = CBaseObject::ObjectsActive();
    EXPECT_EQ(outer->Release(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before - 1); // the inner object went with it
}

} // namespace
} // namespace allocator_test
