/*
 * Tests the base class that supplies QueryInterface and the reference count. Both offers two
 * unrelated interfaces, so each has its own address inside the object, and it raises a counter
 * when destroyed. One test checks queries and identity, the other the count under use by eight
 * threads at once.
 */
#include "com/object.h"
#include "com/ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace object_test {
namespace {

inline constexpr IID IID_IFirst{0x6D1B0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
inline constexpr IID kOtherIid{0x6D1B0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
inline constexpr IID IID_ISecond{
    0x6D1B0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};

struct IFirst : IUnknown {
    virtual int STDMETHODCALLTYPE First() = 0;
};
struct ISecond : IUnknown {
    virtual int STDMETHODCALLTYPE Second() = 0;
};

class Both final
    : public zt::com::Object<zt::com::Iface<IFirst, IID_IFirst>, zt::com::Iface<ISecond, IID_ISecond>> {
public:
    explicit Both(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
    ~Both() override { ++*destroyed_; }
    int STDMETHODCALLTYPE First() override { return 1; }
    int STDMETHODCALLTYPE Second() override { return 2; }

private:
    std::atomic<int>* destroyed_;
};

// Two interface pointers belong to the same object when their IUnknown pointers match. The
// reference is given back before returning, so the result is good for comparison only, while the
// caller still holds the object.
IUnknown* IdentityOf(IUnknown* p) {
    IUnknown* identity = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    identity->Release();
    return identity;
}

TEST(ComObject, EveryInterfaceAnswersTheSameIdentity) {
    std::atomic<int> destroyed{0};
    zt::com::ComPtr<IFirst> first;
    // Attach takes over the reference from new without adding one.
    first.Attach(new Both(&destroyed));
    zt::com::ComPtr<ISecond> second;
    ASSERT_EQ(first.As(IID_ISecond, &second), S_OK);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_NE(static_cast<void*>(first.Get()), static_cast<void*>(second.Get())); // distinct sub-objects
    EXPECT_EQ(IdentityOf(first.Get()), IdentityOf(second.Get()));

    zt::com::ComPtr<IFirst> back;
    ASSERT_EQ(second.As(IID_IFirst, &back), S_OK);
    EXPECT_EQ(back.Get(), first.Get());
    // A non-null filler, so the failed query has to write the null itself.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->QueryInterface(kOtherIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(first->QueryInterface(IID_IFirst, nullptr), E_POINTER);

    first.Reset();
    second.Reset();
    // back holds the last of three references, so the object must still be there.
    EXPECT_EQ(destroyed, 0);
    back.Reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, CountsStayExactAcrossThreads) {
    std::atomic<int> destroyed{0};
    // The reference from new is held until the threads are done, so their releases cannot bring
    // the count to 0.
    IFirst* object = new Both(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                zt::com::ComPtr<IFirst> copy(object); // AddRef, then Release
                ISecond* second = nullptr;
                if (copy->QueryInterface(IID_ISecond, reinterpret_cast<void**>(&second)) == S_OK)
                    second->Release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(destroyed, 0);
    // Each round adds two references and drops two, so after 8 * 20000 rounds the count must be 1
    // again and this call answers 2. A lost update would show as another number.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace object_test
