// The GDI wrappers.
#include "afx/gdi.h"
#include "afx/wnd.h"
#include "temp_maps.h"

#include <cwchar>

// Wraps GDI objects and device contexts in C++ objects that hold one handle each. A wrapper that a
// program creates owns its handle and deletes it in its destructor, while FromHandle and
// SelectObject return temporary wrappers, kept per thread, that only borrow theirs. The window DC
// classes detach their handle before the base destructor runs, because it must go back through
// EndPaint or ReleaseDC. CMemDC builds on these to draw off screen and copy the result to its
// target when it is destroyed.
IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

namespace {
// Empties a borrowed wrapper, so that its destructor finds no handle and the real GDI object lives
// on.
void ReleaseObject(CGdiObject* o) {
    o->m_hObject = nullptr;
}
// Does the same for a borrowed DC, which ~CDC would otherwise pass to DeleteDC.
void ReleaseDc(CDC* dc) {
    dc->m_hDC = dc->m_hAttribDC = nullptr;
}
thread_local zt::mfc::TempMap<CGdiObject, HGDIOBJ, &ReleaseObject> tempObjects;
thread_local zt::mfc::TempMap<CDC, HDC, &ReleaseDc> tempDCs;

// Wraps a borrowed handle as a T. Only the temporary map is consulted, so the result is not the
// program's own CPen or CFont even when one of those owns the handle.
template <typename T> T* TempObject(HGDIOBJ object) {
    if (object == nullptr) return nullptr;
    return static_cast<T*>(tempObjects.Get(object, [object]() -> CGdiObject* {
        auto* o = new T;
        o->m_hObject = object;
        return o;
    }));
}
} // namespace

namespace zt::mfc {
// Pointers obtained from FromHandle or SelectObject must not be used after this.
void ClearGdiTemporaries() {
    tempObjects.Clear();
    tempDCs.Clear();
}
} // namespace zt::mfc

CGdiObject::~CGdiObject() {
    DeleteObject();
}

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ object) {
    return TempObject<CGdiObject>(object);
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    // A wrapper never replaces a handle it holds. The Create methods end here too, so call
    // DeleteObject before creating a second object in the same wrapper.
    if (object == nullptr || m_hObject != nullptr) return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    // Detach empties the wrapper first, so it can be reused and its destructor will not delete the
    // handle a second time.
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int size, LPVOID out) const {
    return ::GetObject(m_hObject, size, out);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    return Attach(::CreatePen(style, width, color));
}
CPen* PASCAL CPen::FromHandle(HPEN pen) {
    return TempObject<CPen>(pen);
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    return Attach(::CreateSolidBrush(color));
}
BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) {
    return Attach(::CreateHatchBrush(hatch, color));
}
CBrush* PASCAL CBrush::FromHandle(HBRUSH brush) {
    return TempObject<CBrush>(brush);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
    return Attach(::CreateFontIndirectW(font));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCTSTR faceName) {
    return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceName));
}

// pointSize is in tenths of a point, and 720 of those make an inch; adding 360 rounds to the
// nearest pixel. For 110 at 96 dpi, (10560 + 360) / 720 gives 15, so lfHeight is -15.
BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, CDC* dc) {
    HDC screen = dc != nullptr ? dc->m_hDC : ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    // Only the screen DC fetched here is released; a DC passed in stays with the caller.
    if (dc == nullptr && screen != nullptr) ::ReleaseDC(nullptr, screen);
    LOGFONT font{};
    // Tenths of a point at the resolution: a negative height asks for the character height.
    font.lfHeight =
        -static_cast<LONG>((static_cast<long long>(pointSize) * (dpi > 0 ? dpi : 96) + 360) / 720);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    // The structure starts zeroed, so copying at most LF_FACESIZE - 1 characters leaves a
    // terminator even when a long name is cut.
    if (faceName != nullptr) std::wcsncpy(font.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&font);
}

CFont* PASCAL CFont::FromHandle(HFONT font) {
    return TempObject<CFont>(font);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc != nullptr ? dc->m_hDC : nullptr, width, height));
}
CBitmap* PASCAL CBitmap::FromHandle(HBITMAP bitmap) {
    return TempObject<CBitmap>(bitmap);
}

CDC::~CDC() {
    DeleteDC();
}

CDC* PASCAL CDC::FromHandle(HDC dc) {
    if (dc == nullptr) return nullptr;
    return tempDCs.Get(dc, [dc] {
        auto* wrapper = new CDC;
        wrapper->m_hDC = wrapper->m_hAttribDC = dc;
        return wrapper;
    });
}

BOOL CDC::Attach(HDC dc) {
    if (dc == nullptr || m_hDC != nullptr) return FALSE;
    m_hDC = m_hAttribDC = dc;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    return Attach(::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr));
}

BOOL CDC::DeleteDC() {
    if (m_hDC == nullptr) return FALSE;
    return ::DeleteDC(Detach());
}

// A null object is passed on as a null handle. The result wraps the object that was selected
// before, which callers keep in order to select it back.
CGdiObject* CDC::SelectObject(CGdiObject* object) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object != nullptr ? object->m_hObject : nullptr));
}
CPen* CDC::SelectObject(CPen* pen) {
    return TempObject<CPen>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr));
}
CBrush* CDC::SelectObject(CBrush* brush) {
    return TempObject<CBrush>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr));
}
CFont* CDC::SelectObject(CFont* font) {
    return TempObject<CFont>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return TempObject<CBitmap>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr));
}
CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CPoint CDC::SetViewportOrg(int x, int y) {
    // Stays (0, 0) if the call fails, so the caller then gets that as the old origin.
    POINT old{};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::MoveTo(int x, int y) {
    POINT old{};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    // A solid fill through a temporary brush; the DC's colours stay as they were.
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    const RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, color);
}
void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}
// The two colours do not overlap. For a 10 by 5 box at (0, 0) the top line covers x 0 to 8 and the
// left line y 0 to 3, so the top right and bottom left corners take bottomRight.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
    FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}
CPaintDC::~CPaintDC() {
    // Leaves ~CDC nothing to delete; EndPaint ends the use of the DC through m_ps.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}

// A null window gives the DC of the whole screen.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) {
    Attach(::GetDC(m_hWnd));
}
CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) {
    Attach(::GetWindowDC(m_hWnd));
}
CWindowDC::~CWindowDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

CMemDC::CMemDC(CDC& target, const CRect& rect) : target_(target), rect_(rect) {
    // On an early return memory_ holds no DC, which tells the destructor that there is nothing to
    // copy.
    if (rect_.IsRectEmpty() || !memory_.CreateCompatibleDC(&target_)) return;
    // Made from the target because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would be monochrome too.
    if (!bitmap_.CreateCompatibleBitmap(&target_, rect_.Width(), rect_.Height())) {
        memory_.DeleteDC();
        return;
    }
    oldBitmap_ = memory_.SelectObject(static_cast<CGdiObject*>(&bitmap_));
    // Lets drawing code keep the target's coordinates: for a rectangle at (30, 20), that point
    // lands on pixel (0, 0) of the bitmap.
    memory_.SetViewportOrg(-rect_.left, -rect_.top);
}

CMemDC::CMemDC(CDC& target, CWnd* wnd)
    : CMemDC(target, [wnd] {
          CRect r;
          wnd->GetClientRect(&r);
          return r;
      }()) {}

CMemDC::~CMemDC() {
    if (memory_.m_hDC == nullptr) return;
    // Undoes the shift, so that source point (0, 0) in the copy is the bitmap's top left pixel
    // again.
    memory_.SetViewportOrg(0, 0);
    target_.BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), &memory_, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // before the members are destroyed.
    memory_.SelectObject(oldBitmap_);
}
