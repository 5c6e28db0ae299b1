// A window that shows the images the host pushes: the push source rendered by the video renderer
// into a child video window over the client area. Images may come from any thread; the window's
// messages run on its own.
#pragma once

#include <afxwin.h>
#include <atlimage.h>

class CPushImageWndData;

class AFX_EXT_CLASS CPushImageWnd : public CWnd {
    DECLARE_DYNAMIC(CPushImageWnd)
public:
    CPushImageWnd();
    ~CPushImageWnd() override;

    // Each answers false while the window has no handle.
    bool PutImage(CImage& image);
    bool PutImage(void* bytes, int size);
    // Packed rows (width x bitsPerPixel / 8 bytes each), the bottom row at the lowest address.
    bool PutImage(void* bits, int width, int height, int bitsPerPixel);
    bool PutImage(const wchar_t* file);

    COLORREF background = RGB(0, 0, 255);

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CPushImageWndData* EnsureData();

    CPushImageWndData* m_data = nullptr; // owned; made by the first PutImage on a created window
};
