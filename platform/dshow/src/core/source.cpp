// CSource and CSourceStream: source filters with one streaming thread per output pin.
#include "dshow/events.h"
#include "dshow/kit/source.h"

#include <algorithm>
#include <cwchar>

// Runs a push source: the filter keeps an array of its output pins, and each pin drives a worker
// thread that fills samples and sends them downstream. A pin puts itself into the array when built
// and takes itself out when destroyed, under the filter's state lock. Activating a connected pin
// commits its allocator, creates the thread and sends it an init command, then a pause. The thread
// looks for a new command before each buffer. Shutdown runs in the order decommit, stop, exit,
// join.
CSource::CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT*)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::~CSource() {
    // Each pin's destructor takes itself out of the array.
    while (m_iPins != 0)
        delete m_paStreams[m_iPins - 1];
    delete[] m_paStreams;
}

int CSource::GetPinCount() {
    CAutoLock guard(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock guard(&m_cStateLock);
    if (n < 0 || n >= m_iPins) return nullptr;
    return m_paStreams[n];
}

// From here on the filter's destructor will delete the pin if it is still in the array, so a pin
// has to be allocated with new.
HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock guard(&m_cStateLock);
    auto** streams = new CSourceStream*[m_iPins + 1];
    std::copy(m_paStreams, m_paStreams + m_iPins, streams);
    streams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = streams;
    ++m_iPins;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock guard(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] != pStream) continue;
        // Closes the gap: with pins A, B, C and B removed, C moves to index 1 and the count drops
        // to 2. Numbers of later pins therefore change.
        std::copy(m_paStreams + i + 1, m_paStreams + m_iPins, m_paStreams + i);
        if (--m_iPins == 0) {
            delete[] m_paStreams;
            // The destructor and the next AddPin both call delete[] on this pointer, so it must
            // not keep the freed address.
            m_paStreams = nullptr;
        }
        IncrementPinVersion();
        return S_OK;
    }
    return S_FALSE;
}

int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock guard(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
    return -1;
}

CSourceStream::CSourceStream(LPCWSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
    const HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr) *phr = hr;
}

CSourceStream::~CSourceStream() {
    // A pin deleted while its thread runs would leave the thread on a dead object.
    if (ThreadExists()) {
        // The base version is called directly because this class's Inactive returns early on an
        // unconnected pin, while the thread has to end either way.
        CBaseOutputPin::Inactive();
        Stop();
        Exit();
        Close();
    }
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::Active() {
    if (!IsConnected()) return S_OK;
    if (ThreadExists()) return S_FALSE;
    HRESULT hr = CBaseOutputPin::Active(); // commits the allocator
    if (FAILED(hr)) return hr;
    if (!Create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) {
        // After a failed init ThreadProc returns by itself, so the join completes. Without it
        // ThreadExists would stay true and the next Active would return S_FALSE.
        Close();
        CBaseOutputPin::Inactive();
        return hr;
    }
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    if (!IsConnected()) return S_OK;
    // Decommitting first wakes a thread that waits for a buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        // Stop brings the thread out of the processing loop and Exit makes ThreadProc return; a
        // join without Exit would wait for good.
        Stop();
        Exit();
        Close();
    }
    return hr;
}

DWORD CSourceStream::ThreadProc() {
    Command com = GetRequest();
    if (com != CMD_INIT) {
        Reply(static_cast<DWORD>(E_UNEXPECTED));
        return 1;
    }
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(NOERROR);
    for (;;) {
        com = GetRequest();
        switch (com) {
        case CMD_EXIT:
            OnThreadDestroy();
            Reply(NOERROR);
            return 0;
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(NOERROR);
            // Run and pause both produce samples, so data already flows while the filter is
            // paused.
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(NOERROR);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

BOOL CSourceStream::CheckRequest(Command* pCom) {
    DWORD param = 0;
    if (!CAMThread::CheckRequest(&param)) return FALSE;
    if (pCom) *pCom = static_cast<Command>(param);
    return TRUE;
}

// Returns S_FALSE with the stop or exit still unanswered; ThreadProc's next GetRequest sees the
// same command and replies to it.
HRESULT CSourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    Command com;
    do {
        while (!CheckRequest(&com)) {
            IMediaSample* sample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // Decommitted: a stop is on its way. Wait for it rather than spin.
                com = GetRequest();
                break;
            }
            hr = FillBuffer(sample);
            if (hr == S_OK) {
                hr = Deliver(sample);
                sample->Release();
                // Downstream refused the sample (stopped, flushing or failed): stop pushing.
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                sample->Release();
                if (IsLiveSource()) {
                    // A live source that has no data sends no end of stream; it sits here until
                    // the next command, and a run or pause starts it filling again.
                    com = GetRequest();
                    break;
                }
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        if (com == CMD_RUN || com == CMD_PAUSE) {
            Reply(NOERROR);
        } else if (com != CMD_STOP && com != CMD_EXIT) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (com != CMD_STOP && com != CMD_EXIT);
    return S_FALSE;
}

// Accepts just the one type that the single-argument GetMediaType reports, which a derived pin
// supplies by overriding it or replaces by overriding this check.
HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    if (!pMediaType) return E_POINTER;
    CAutoLock guard(m_pFilter->pStateLock());
    CMediaType mt;
    if (FAILED(GetMediaType(&mt))) return E_FAIL;
    return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!pMediaType) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    CAutoLock guard(m_pFilter->pStateLock());
    return GetMediaType(pMediaType);
}

HRESULT CSourceStream::GetMediaType(CMediaType*) {
    return E_UNEXPECTED;
}

