// A source filter whose output pins each run a streaming thread.
//
// The thread starts when the filter pauses (Active) and is joined before Stop returns: Inactive
// first decommits the allocator, so a thread blocked for a buffer wakes, then stops the thread
// between samples. FillBuffer runs on the streaming thread: S_OK delivers the sample, S_FALSE
// ends the stream (end of stream downstream), an error ends it as well and raises EC_ERRORABORT
// with the error through the filter's graph. A pin must be stopped before it is deleted: the
// graph stops its filters before it lets them go.
#pragma once

#include "dshow/kit/filter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    // Deletes the pins that are left.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    CCritSec* pStateLock() { return &m_cStateLock; }

    // Called by the pins' constructors and destructors.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);
    // -1 when the pin is not this filter's.
    int FindPinNumber(IPin* iPin);


protected:
    int m_iPins = 0;
    CSourceStream** m_paStreams = nullptr; // owned, as are the pins (guarded by m_cStateLock)
    CCritSec m_cStateLock;                 // the filter's state lock
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCWSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    ~CSourceStream() override;

    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

protected:
    CSource* m_pFilter; // the owner

    // Fills the sample's buffer and sets its times; see the file's comment.
    virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;
    // Called on the streaming thread when it starts and ends, and before each run of samples.
    virtual HRESULT OnThreadCreate() { return NOERROR; }
    virtual HRESULT OnThreadDestroy() { return NOERROR; }
    virtual HRESULT OnThreadStartPlay() { return NOERROR; }

    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
    using CBasePin::Run;

    DWORD ThreadProc() override;
    // Gets, fills and delivers samples until a command comes or the stream ends.
    virtual HRESULT DoBufferProcessingLoop();
    // A live source (a device) never ends its stream: S_FALSE from FillBuffer then means a stop
    // met while waiting for the next frame, and the loop waits for that command instead of
    // sending end of stream.
    virtual bool IsLiveSource() const { return false; }

    // The types offered: a pin with one type overrides the single form; position 0 is that type.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    virtual HRESULT GetMediaType(CMediaType* pMediaType);


    Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
    BOOL CheckRequest(Command* pCom);
};
