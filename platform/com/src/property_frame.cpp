/*
 * Forwards a property-frame call to a replaceable handler, after packing the arguments into a
 * request. Installing a handler and calling it share one slot guarded by a mutex; while the slot
 * is empty the call reports success and shows nothing.
 */
#include "com/property_pages.h"

#include <mutex>
#include <utility>

namespace {

struct Frame {
    std::mutex lock; // guards handler
    zt::com::PropertyFrameHandler handler;
};

Frame& TheFrame() {
    static Frame frame;
    return frame;
}

} // namespace

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               LPUNKNOWN* objects, ULONG pageCount, LPCLSID pages, LCID locale, DWORD,
                               LPVOID) {
    if ((objectCount && !objects) || (pageCount && !pages)) return E_INVALIDARG;
    zt::com::PropertyFrameRequest request{owner,
                                          x,
                                          y,
                                          caption ? caption : L"",
                                          std::vector<IUnknown*>(objects, objects + objectCount),
                                          std::vector<CLSID>(pages, pages + pageCount),
                                          locale};
    // Copied under the lock and called after it is let go, so a handler that itself calls
    // SetPropertyFrameHandler does not deadlock on the non-recursive mutex.
    zt::com::PropertyFrameHandler handler;
    {
        Frame& f = TheFrame();
        std::lock_guard guard(f.lock);
        handler = f.handler;
    }
    return handler ? handler(request) : S_OK;
}

namespace zt::com {

PropertyFrameHandler SetPropertyFrameHandler(PropertyFrameHandler handler) {
    Frame& f = TheFrame();
    std::lock_guard guard(f.lock);
    return std::exchange(f.handler, std::move(handler));
}

} // namespace zt::com
