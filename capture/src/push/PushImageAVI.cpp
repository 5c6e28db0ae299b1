// The exported writer: a thin shell that makes its private data on first use.
#include "PushImageAVI.h"

#include "HostText.h"
#include "ImageHelpers.h"
#include "PushImageAVIData.h"

#include <afxwin.h>

CPushImageAVI::CPushImageAVI() = default;

CPushImageAVI::~CPushImageAVI() {
    // Switches MFC to this module's state for the length of the call, since the host enters with
    // its own. Each method here does so first.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Null when no call ever made the data, which delete accepts.
    delete m_data;
}

bool CPushImageAVI::SetFile(const unsigned short* name, float fps, bool flag) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) m_data = new CPushImageAVIData(this);
    // The lock is not taken here, and neither is it for PutBits, PutSound, Stop and Sync;
    // PutImageLocked is entered with it held.
    return m_data->SetFile(HostText(name), fps, flag);
}

bool CPushImageAVI::PutImage(CImage& image, double t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) m_data = new CPushImageAVIData(this);
    CSingleLock guard(&m_data->lock, TRUE);
    return m_data->PutImageLocked(image, t);
}

bool CPushImageAVI::PutImage(void* bytes, int size, double t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) m_data = new CPushImageAVIData(this);
    // Held over both decoding and handing on, because the decoded picture sits in the shared
    // m_data->image, which another PutImage call could otherwise replace in between.
    CSingleLock guard(&m_data->lock, TRUE);
    if (!bytes || size <= 0 || !DecodeImageBytes(m_data->image, bytes, static_cast<size_t>(size)))
        return false;
    return m_data->PutImageLocked(m_data->image, t);
}

bool CPushImageAVI::PutImage(void* bits, int width, int height, int bitsPerPixel, double t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) m_data = new CPushImageAVIData(this);
    return m_data->PutBits(bits, width, height, bitsPerPixel, t);
}

bool CPushImageAVI::PutImage(const wchar_t* file, double t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) m_data = new CPushImageAVIData(this);
    CSingleLock guard(&m_data->lock, TRUE);
    // CImage::Load expects an object without a bitmap, so the previous picture is dropped first. A
    // null or unreadable file therefore leaves the shared image empty.
    m_data->image.Destroy();
    if (!file || FAILED(m_data->image.Load(file))) return false;
    return m_data->PutImageLocked(m_data->image, t);
}

bool CPushImageAVI::PutSound(WAVEFORMATEX* format, void* data, int size, double t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Sound does not create the data: it is refused until a SetFile or PutImage call has done so.
    return m_data && m_data->PutSound(format, data, size, t);
}

bool CPushImageAVI::Stop() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return m_data && m_data->Stop();
}

void CPushImageAVI::Sync() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_data) m_data->Sync();
}

bool CPushImageAVI::IsStarted() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) return false;
    // The answer holds for the moment of reading only; the state may change once the lock is
    // released.
    CSingleLock guard(&m_data->lock, TRUE);
    return m_data->started;
}

const wchar_t* CPushImageAVI::GetType() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Null until SetFile or PutImage has made the data.
    return m_data ? static_cast<const wchar_t*>(m_data->imageType) : nullptr;
}

void CPushImageAVI::SetCallbackOnGetVideo(void* fn, void* user) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // A callback set before the first SetFile or PutImage is dropped without notice, so one of
    // those must come first. The same goes for the audio callback.
    if (!m_data) return;
    CSingleLock guard(&m_data->lock, TRUE);
    // The pointer arrives untyped and must really have the PullCallback signature. Function and
    // user value change under one lock, so a reader holding it sees a matching pair.
    m_data->videoPull = reinterpret_cast<PullCallback>(fn);
    m_data->videoPullUser = user;
}

void CPushImageAVI::SetCallbackOnGetAudio(void* fn, void* user) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) return;
    CSingleLock guard(&m_data->lock, TRUE);
    m_data->audioPull = reinterpret_cast<PullCallback>(fn);
    m_data->audioPullUser = user;
}

bool CPushImageAVI::SetCompression(int compression) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) return false;
    CSingleLock guard(&m_data->lock, TRUE);
    // The compression is fixed while a graph exists; a change is then refused and the old value
    // stays.
    if (m_data->graph) return false;
    m_data->compression = compression;
    return true;
}

int CPushImageAVI::GetCompression() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // A result of 0 can mean either that no data exists yet or that 0 is the stored value.
    if (!m_data) return 0;
    CSingleLock guard(&m_data->lock, TRUE);
    return m_data->compression;
}

void CPushImageAVI::SetPreAlloc(__int64 bytes) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) return;
    CSingleLock guard(&m_data->lock, TRUE);
    // Unlike the compression, this is accepted even while a graph exists, but it is ignored before
    // the data is made.
    m_data->preAlloc = bytes;
}

__int64 CPushImageAVI::GetPreAlloc() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!m_data) return 0;
    CSingleLock guard(&m_data->lock, TRUE);
    return m_data->preAlloc;
}
