// The exported window that shows pushed images.
#include "PushImageWnd.h"

#include "ImageHelpers.h"
#include "PushImageWndData.h"

// Shows pictures in an MFC window: each PutImage overload turns its input into a picture or raw
// bits and hands it to a CPushImageWndData, made on first use, which runs the graph. Pictures are
// handled under that object's lock, while sizing and painting only borrow a counted video window
// pointer. The data ends with the window handle, and a later window starts afresh.
IMPLEMENT_DYNAMIC(CPushImageWnd, CWnd)

BEGIN_MESSAGE_MAP(CPushImageWnd, CWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_PAINT()
END_MESSAGE_MAP()

CPushImageWnd::CPushImageWnd() = default;

CPushImageWnd::~CPushImageWnd() {
    delete m_data;
}

CPushImageWndData* CPushImageWnd::EnsureData() {
    if (!GetSafeHwnd()) return nullptr;
    if (!m_data) m_data = new CPushImageWndData(this);
    CSingleLock guard(&m_data->lock, TRUE);
    m_data->window = GetSafeHwnd();
    return m_data;
}

bool CPushImageWnd::PutImage(CImage& image) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CPushImageWndData* data = EnsureData();
    if (!data) return false;
    CSingleLock guard(&data->lock, TRUE);
    return data->PutImageLocked(image);
}

bool CPushImageWnd::PutImage(void* bytes, int size) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CPushImageWndData* data = EnsureData();
    if (!data) return false;
    CSingleLock guard(&data->lock, TRUE);
    if (!bytes || size <= 0 || !DecodeImageBytes(data->image, bytes, static_cast<size_t>(size))) return false;
    return data->PutImageLocked(data->image);
}

bool CPushImageWnd::PutImage(void* bits, int width, int height, int bitsPerPixel) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CPushImageWndData* data = EnsureData();
    return data && data->PutBits(bits, width, height, bitsPerPixel);
}

bool CPushImageWnd::PutImage(const wchar_t* file) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CPushImageWndData* data = EnsureData();
    if (!data) return false;
    CSingleLock guard(&data->lock, TRUE);
    // CImage loads only into an empty object. A failed load therefore leaves data->image empty,
    // but the running graph keeps its last picture.
    data->image.Destroy();
    if (!file || FAILED(data->image.Load(file))) return false;
    return data->PutImageLocked(data->image);
}

void CPushImageWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (!m_data) return;
    if (IVideoWindow* video = m_data->VideoWindow()) {
        video->SetWindowPosition(0, 0, cx, cy);
        video->Release();
    }
}

void CPushImageWnd::OnPaint() {
    // Constructed even when nothing is drawn: it validates the update region, without which
    // WM_PAINT would keep coming.
    CPaintDC dc(this);
    IVideoWindow* video = m_data ? m_data->VideoWindow() : nullptr;
    if (video) {
        video->Release(); // the video window covers the client area
        return;
    }
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, background);
}

void CPushImageWnd::OnDestroy() {
    if (m_data) {
        {
            // The inner scope lets go of the lock before the delete, since the lock is a member of
            // the object deleted, whose destructor takes it again.
            CSingleLock guard(&m_data->lock, TRUE);
            m_data->StopLocked();
        }
        delete m_data;
        m_data = nullptr;
    }
    CWnd::OnDestroy();
}
