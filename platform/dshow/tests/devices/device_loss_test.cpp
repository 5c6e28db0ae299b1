// A synthetic device reported as removed to its graph, and the AVI decompressor class.
#include "device_fixtures.h"

#include <dshow/filters.h>

namespace device_loss_test {
namespace {

using namespace device_test;

// The loss is read back through the graph's event queue, then tried again after the filter has
// left the graph.
TEST_F(DeviceGraph, ADeviceReportedLostNamesItselfToItsGraphOnly) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Lost");
    ASSERT_TRUE(camera);
    ASSERT_EQ(zt::dshow::SimulateDeviceLoss(camera.Get()), S_OK);
    LONG code = 0;
    // p2 starts at -1 so that the zero expected below must have been written by GetEvent.
    LONG_PTR p1 = 0, p2 = -1;
    // A timeout of 0 does not wait, so the event must already be queued when SimulateDeviceLoss
    // returns.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    ComPtr<IUnknown> identity;
    // COM identity holds only between IUnknown pointers got by QueryInterface; an IBaseFilter
    // pointer may differ from them.
    camera->QueryInterface(IID_IUnknown, identity.PutVoid());
    EXPECT_EQ(reinterpret_cast<IUnknown*>(p1), identity.Get());
    EXPECT_EQ(p2, 0);
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);

    ASSERT_EQ(graph->RemoveFilter(camera.Get()), S_OK);
    // The removed filter has no graph left to notify.
    EXPECT_EQ(zt::dshow::SimulateDeviceLoss(camera.Get()), VFW_E_NOT_IN_GRAPH);
    EXPECT_EQ(zt::dshow::SimulateDeviceLoss(nullptr), E_POINTER);
}

TEST(AviDecompressor, AnswersWithTheDecoderUnderItsOwnClassId) {
    ComPtr<IBaseFilter> decoder;
    ASSERT_EQ(
        CoCreateInstance(CLSID_AVIDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.PutVoid()),
        S_OK);
    CLSID clsid{};
    ASSERT_EQ(decoder->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AVIDec);
    ComPtr<IUnknown> aggregated;
    // A non-null outer object asks for aggregation, which this class refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_AVIDec, decoder.Get(), CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               aggregated.PutVoid()),
              CLASS_E_NOAGGREGATION);
}

} // namespace
} // namespace device_loss_test
