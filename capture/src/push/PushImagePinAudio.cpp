// The push source's audio pin: delivers the last posted PCM chunk, or what the pull callback fills.
#include "PushImageSource.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The average byte rate of a connection's wave format; 0 without one.
DWORD ConnectedByteRate(const CMediaType& mt) {
    if (*mt.FormatType() != FORMAT_WaveFormatEx || mt.FormatLength() < sizeof(WAVEFORMATEX) || !mt.Format())
        return 0;
    WAVEFORMATEX format;
    std::memcpy(&format, mt.Format(), sizeof format);
    return format.nAvgBytesPerSec;
}

} // namespace

CPushImagePinAudio::CPushImagePinAudio(HRESULT* phr, CPushImageSource* source)
    : CPushImagePinBase(L"PushImage audio pin", phr, source, L"Out") {}

CPushImagePinAudio::~CPushImagePinAudio() {
    ClearBuffer();
}

HRESULT STDMETHODCALLTYPE CPushImagePinAudio::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMPushSource) {
        *ppv = nullptr;
        auto* time = new (std::nothrow) CPushImagePinTime(this);
        if (!time) return E_OUTOFMEMORY;
        time->AddRef();
        *ppv = static_cast<IAMPushSource*>(time);
        return S_OK;
    }
    return CPushImagePinBase::NonDelegatingQueryInterface(riid, ppv);
}

bool CPushImagePinAudio::PostSound(const WAVEFORMATEX* format, const BYTE* bytes, DWORD size, double) {
    if (!format) return false;
    WAVEFORMATEX taken;
    std::memcpy(&taken, format, sizeof taken);
    // The chunk's play time needs a block size and a rate.
    const double blocksPerSecond = static_cast<double>(taken.nBlockAlign) * taken.nSamplesPerSec;
    if (blocksPerSecond <= 0) return false;

    CAutoLock guard(&pinLock);
    waveFormat = taken;
    frameDuration = static_cast<LONGLONG>(size / blocksPerSecond * 10000000.0 + 0.5);
    sampleStart = posted * frameDuration;
    sampleStop = (posted + 1LL) * frameDuration;
    if (size != 0) {
        const bool fresh = sound.count != size;
        sound.resize(size, false);
        if (!sound.data) return false;
        if (bytes) {
            FastCopy(sound.data, bytes, size);
            ++posted;
        } else if (fresh) {
            // A format without data streams silence until the first chunk comes, never whatever
            // the new block held. Eight-bit PCM is unsigned, its silence the middle value.
            FastFill(sound.data, taken.wBitsPerSample == 8 ? 0x80 : 0, size);
        }
    }
    return true;
}

void CPushImagePinAudio::ClearBuffer() {
    CAutoLock guard(&pinLock);
    sound.release();
}

HRESULT CPushImagePinAudio::GetMediaType(CMediaType* pMediaType) {
    if (!pMediaType) return E_POINTER;
    CAutoLock state(m_pFilter->pStateLock());
    CAutoLock guard(&pinLock);
    if (!waveFormat.nAvgBytesPerSec || !sound.data) return E_FAIL;
    // PCM readers ignore the extra size; it stays as the stream has always carried it.
    WAVEFORMATEX format = waveFormat;
    format.cbSize = sizeof(WAVEFORMATEX);
    format.wFormatTag = WAVE_FORMAT_PCM;
    if (!pMediaType->SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format)) return E_OUTOFMEMORY;
    pMediaType->SetType(&MEDIATYPE_Audio);
    pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
    pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetVariableSize();
    return S_OK;
}

HRESULT CPushImagePinAudio::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    if (!pAlloc || !pProperties) return E_POINTER;
    CAutoLock state(m_pFilter->pStateLock());
    CAutoLock guard(&pinLock);
    if (!waveFormat.nAvgBytesPerSec || !sound.data) return E_FAIL;
    return SetBufferSize(pAlloc, pProperties, static_cast<LONG>(sound.count));
}

HRESULT CPushImagePinAudio::FillBuffer(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    CAutoLock guard(&pinLock);
    if (!waveFormat.nAvgBytesPerSec || !sound.data) return E_FAIL;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data) return E_FAIL;
    const LONG size = std::max<LONG>(pSample->GetSize(), 0);

    if (pullCallback) {
        const DWORD byteRate = ConnectedByteRate(m_mt);
        if (!byteRate) return E_FAIL;
        frameDuration = size * 10000000LL / byteRate;
        return DeliverPulledLocked(pSample, data, size);
    }

    // The posted chunk goes out again on every call, new or not.
    const LONG n = static_cast<LONG>(std::min<uint64_t>(sound.count, static_cast<uint64_t>(size)));
    FastCopy(data, sound.data, static_cast<size_t>(n));
    pSample->SetActualDataLength(n);
    lastStop = sampleStop;
    REFERENCE_TIME start = sampleStart, stop = sampleStop;
    pSample->SetTime(&start, &stop);
    pSample->SetMediaTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    delivered = posted;
    ++sampleIndex;
    return S_OK;
}
