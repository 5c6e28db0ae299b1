/*
 * Tests monikers and their property bags, the moniker enumerator, the running object table, the
 * property frame and the task allocator. Device builds most of the monikers, and Tracked objects
 * raise a counter when destroyed, which shows when the last reference has gone. The table and the
 * frame's handler outlive a test, so the tests using them revoke their entries and put the earlier
 * handler back.
 */
#include "com/moniker.h"
#include "com/object.h"
#include "com/property_pages.h"
#include "com/ptr.h"
#include "com/running_object_table.h"
#include "com/task_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace moniker_test {
namespace {

using zt::com::ComPtr;

// An object that counts its own destruction, to see who holds it.
class Tracked final : public zt::com::Object<zt::com::Iface<IUnknown, IID_IUnknown>> {
public:
    explicit Tracked(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
    ~Tracked() override { ++*destroyed_; }

private:
    // Belongs to the test and must outlive the object, whose destructor writes to it.
    std::atomic<int>* destroyed_;
};

// A null friendly leaves that property out. A null destroyed leaves bind unset, and BindToObject
// then answers E_NOTIMPL.
ComPtr<IMoniker> Device(const std::wstring& name, const wchar_t* friendly, HRESULT storage = S_OK,
                        std::atomic<int>* destroyed = nullptr) {
    zt::com::MonikerSource source;
    source.displayName = name;
    if (friendly) source.properties.emplace_back(L"FriendlyName", COleVariant(friendly));
    // Stored as a number, so a caller asking for VT_BSTR makes the bag convert it: 3 becomes "3".
    source.properties.emplace_back(L"WaveInID", COleVariant(3L));
    source.storageResult = storage;
    if (destroyed) {
        // Makes a new object on each bind. The creation reference is dropped after the query,
        // which leaves the caller's as the only one.
        source.bind = [destroyed](REFIID riid, void** object) {
            auto* t = new Tracked(destroyed);
            const HRESULT hr = t->QueryInterface(riid, object);
            t->Release();
            return hr;
        };
    }
    ComPtr<IMoniker> m;
    EXPECT_EQ(zt::com::CreateObjectMoniker(std::move(source), m.Put()), S_OK);
    return m;
}

// The text comes in a block from the task allocator that the caller owns, so it is copied and then
// freed.
std::wstring DisplayName(IMoniker* m) {
    LPOLESTR text = nullptr;
    EXPECT_EQ(m->GetDisplayName(nullptr, nullptr, &text), S_OK);
    std::wstring s = text;
    CoTaskMemFree(text);
    return s;
}

TEST(Moniker, PropertyBagReadsFriendlyNameInTheAskedType) {
    ComPtr<IMoniker> m = Device(L"@device:test\\cam0", L"Test Camera");
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);

    VARIANT var;
    // VT_EMPTY asks for no particular type, so the property comes back in the type it was stored
    // in.
    VariantInit(&var);
    ASSERT_EQ(bag->Read(L"FriendlyName", &var, nullptr), S_OK);
    ASSERT_EQ(var.vt, VT_BSTR);
    EXPECT_STREQ(var.bstrVal, L"Test Camera");
    VariantClear(&var);

    // A caller asking for VT_BSTR leaves the value unset; the bag must not free it.
    var.vt = VT_BSTR;
    // Not a real string: clearing the variant before writing the result would pass this address to
    // SysFreeString.
    var.bstrVal = reinterpret_cast<BSTR>(0x1);
    ASSERT_EQ(bag->Read(L"waveinid", &var, nullptr), S_OK); // names ignore case
    ASSERT_EQ(var.vt, VT_BSTR);
    EXPECT_STREQ(var.bstrVal, L"3");
    VariantClear(&var);

    // No such property was put in the source; the variant must come back empty as well as the call
    // failing.
    EXPECT_EQ(bag->Read(L"DevicePath", &var, nullptr), E_INVALIDARG);
    EXPECT_EQ(var.vt, VT_EMPTY);
    EXPECT_EQ(bag->Read(L"FriendlyName", nullptr, nullptr), E_POINTER);
}

TEST(Moniker, StorageFailureBindingAndEquality) {
    ComPtr<IMoniker> broken = Device(L"@device:test\\cam1", L"Broken", E_FAIL);
    ComPtr<IPropertyBag> bag;
    EXPECT_EQ(broken->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), E_FAIL);
    EXPECT_FALSE(bag);

    std::atomic<int> destroyed{0};
    ComPtr<IMoniker> a = Device(L"@device:test\\cam2", L"Cam", S_OK, &destroyed);
    ComPtr<IUnknown> object;
    ASSERT_EQ(a->BindToObject(nullptr, nullptr, IID_IUnknown, object.PutVoid()), S_OK);
    object.Reset();
    // The moniker is still alive here, so a count of 1 shows that it kept no reference to the
    // object it made.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(broken->BindToObject(nullptr, nullptr, IID_IUnknown, object.PutVoid()), E_NOTIMPL);

    // A second enumeration makes new monikers for the same device: they are equal.
    ComPtr<IMoniker> again = Device(L"@device:test\\cam2", L"Renamed");
    // The friendly names differ, "Cam" and "Renamed"; the shared display name is what makes the
    // two equal.
    EXPECT_EQ(a->IsEqual(again.Get()), S_OK);
    EXPECT_EQ(a->IsEqual(broken.Get()), S_FALSE);
    EXPECT_EQ(a->IsEqual(nullptr), E_INVALIDARG);
}

TEST(EnumMoniker, HandsOutEachMonikerInOrderWithAReference) {
    ComPtr<IMoniker> m0 = Device(L"d0", L"zero"), m1 = Device(L"d1", L"one"), m2 = Device(L"d2", L"two");
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(zt::com::CreateEnumMoniker({m0.Get(), m1.Get(), m2.Get()}, e.Put()), S_OK);
    m0.Reset(); // the enumerator keeps its own reference

    IMoniker* got[3] = {};
    ULONG fetched = 9;
    ASSERT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(DisplayName(got[0]), L"d0");
    EXPECT_EQ(DisplayName(got[1]), L"d1");
    got[0]->Release();
    got[1]->Release();

    ComPtr<IEnumMoniker> clone;
    // Taken while d2 is next. Running the original to its end must not move the clone, which still
    // hands out d2 below.
    ASSERT_EQ(e->Clone(clone.Put()), S_OK); // continues from the same place
    // Three asked for and one left: S_FALSE with a count of 1, so only got[0] carries a new
    // reference to release.
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    got[0]->Release();
    // A null count is accepted when one moniker is asked for, as the result code tells whether it
    // came. For two it is refused, since the caller could not learn how many it got.
    EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(e->Next(2, got, nullptr), E_INVALIDARG);

    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(DisplayName(got[0]), L"d2");
    got[0]->Release();
    EXPECT_EQ(e->Reset(), S_OK);
    // Skips d0 and d1; the second call wants two more and finds only d2.
    EXPECT_EQ(e->Skip(2), S_OK);
    EXPECT_EQ(e->Skip(2), S_FALSE);
}

TEST(RunningObjectTable, HoldsTheObjectUntilRevoked) {
    ComPtr<IRunningObjectTable> rot;
    ASSERT_EQ(GetRunningObjectTable(0, rot.Put()), S_OK);
    ComPtr<IMoniker> name, same;
    // Two separate monikers with the same text, because the table matches entries by display name
    // and not by pointer.
    ASSERT_EQ(CreateItemMoniker(L"!", L"FilterGraph 0000abcd pid 00000042", name.Put()), S_OK);
    ASSERT_EQ(CreateItemMoniker(L"!", L"FilterGraph 0000abcd pid 00000042", same.Put()), S_OK);
    EXPECT_EQ(DisplayName(name.Get()), L"!FilterGraph 0000abcd pid 00000042");

    std::atomic<int> destroyed{0};
    IUnknown* graph = new Tracked(&destroyed);
    DWORD cookie = 0, second = 0;
    ASSERT_EQ(rot->Register(0, graph, name.Get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    graph->Release(); // the table's reference keeps it
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(rot->IsRunning(same.Get()), S_OK);
    ComPtr<IUnknown> found;
    ASSERT_EQ(rot->GetObject(same.Get(), found.Put()), S_OK);
    EXPECT_EQ(found.Get(), graph);
    // Dropped before the revokes, or this reference would keep the object alive and destroyed
    // would stay 0.
    found.Reset();

    // The test holds no reference of its own by now; graph is valid only because the first entry
    // still holds it. The same name gets a second entry with its own cookie, reported by a success
    // code.
    EXPECT_EQ(rot->Register(0, graph, same.Get(), &second), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(second, cookie);
    EXPECT_EQ(rot->Revoke(second), S_OK);
    EXPECT_EQ(rot->Revoke(cookie), S_OK);
    // Revoking the second entry alone would not destroy the object; it goes when the first entry
    // gives up the last reference.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(rot->Revoke(cookie), E_INVALIDARG);
    EXPECT_EQ(rot->IsRunning(name.Get()), S_FALSE);
    EXPECT_EQ(rot->GetObject(name.Get(), found.Put()), MK_E_UNAVAILABLE);
    // cookie still has the revoked number, so the 0 below must be written by the failing call.
    EXPECT_EQ(rot->Register(0, nullptr, name.Get(), &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
}

TEST(PropertyFrame, DefaultClosesAtOnceAndAHandlerSeesTheRequest) {
    std::atomic<int> destroyed{0};
    ComPtr<IUnknown> object;
    object.Attach(new Tracked(&destroyed));
    IUnknown* objects[] = {object.Get()};
    CLSID pages[] = {IID_IPropertyBag, IID_IMoniker};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, objects, 2, pages, 0, 0, nullptr), S_OK);

    zt::com::PropertyFrameRequest seen{};
    auto previous = zt::com::SetPropertyFrameHandler([&seen](const zt::com::PropertyFrameRequest& r) {
        // The copy is read after the call has returned. Its object pointers are not counted, so
        // object has to stay alive until the checks are done.
        seen = r;
        return E_ABORT;
    });
    // The window system's frame, when the process has it, asks the responder; the default closes.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(OleCreatePropertyFrame(owner, 30, 40, L"Codec", 1, objects, 2, pages, 0, 0, nullptr), E_ABORT);
    EXPECT_EQ(seen.owner, owner);
    EXPECT_EQ(seen.x, 30u);
    EXPECT_EQ(seen.y, 40u);
    EXPECT_EQ(seen.caption, L"Codec");
    ASSERT_EQ(seen.objects.size(), 1u);
    EXPECT_EQ(seen.objects[0], object.Get());
    ASSERT_EQ(seen.pages.size(), 2u);
    EXPECT_EQ(seen.pages[1], IID_IMoniker);
    // One object is claimed but the array is null. E_INVALIDARG instead of E_ABORT shows that the
    // handler was not reached.
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, nullptr, 1, nullptr, 0, nullptr, 0, 0, nullptr),
              E_INVALIDARG);

    // The handler refers to the local variable seen, so it must be out of the slot before this
    // test returns.
    zt::com::SetPropertyFrameHandler(nullptr);
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, nullptr, 1, objects, 0, nullptr, 0, 0, nullptr), S_OK);
    zt::com::SetPropertyFrameHandler(previous);
}

TEST(TaskMemory, BlocksGrowKeepTheirBytesAndFree) {
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        p[i] = BYTE(i * 7);
    // From 16 bytes to 1 MiB, a growth that gives the block reason to move and so puts the copying
    // of the old bytes to the test.
    p = static_cast<BYTE*>(CoTaskMemRealloc(p, 1 << 20));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], BYTE(i * 7));
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr); // frees
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
}

} // namespace
} // namespace moniker_test
