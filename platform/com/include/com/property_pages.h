// Property pages of an object and the modal frame that shows them.
// OleCreatePropertyFrame runs on the calling thread and returns when the frame is closed.
#pragma once

#include "com/unknown.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr IID IID_ISpecifyPropertyPages{
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// A counted array of GUIDs; pElems is allocated with CoTaskMemAlloc for the receiver to free.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

// Shows the pages for the objects, owned by `owner` at (x, y) in its client area. E_INVALIDARG when
// a count is not 0 and its array is null; else the frame's result.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               LPUNKNOWN* objects, ULONG pageCount, LPCLSID pages, LCID locale,
                               DWORD reserved, LPVOID reserved2);

namespace zt::com {

// What a property frame was asked to show. The objects are the caller's, valid during the call.
struct PropertyFrameRequest {
    HWND owner;
    UINT x;
    UINT y;
    std::wstring caption;
    std::vector<IUnknown*> objects;
    std::vector<CLSID> pages;
    LCID locale;
};
using PropertyFrameHandler = std::function<HRESULT(const PropertyFrameRequest&)>;

// Installs what runs the modal frame (the window system installs one that asks the responder; tests
// may install their own) and answers the previous one. An empty handler restores the default, which
// answers S_OK at once, as a frame closed with its default button.
PropertyFrameHandler SetPropertyFrameHandler(PropertyFrameHandler handler);

} // namespace zt::com
