// The filter graph: the filters it holds, their connections, their common state and clock, and
// the events they raise.
//
// Locks, in the order they may be taken:
// - m_opLock serialises building (AddFilter, Connect, Render, RemoveFilter, ...) and changes of
//   state. It is held while calling filters and pins, as a filter's own transition lock is;
//   streaming threads never take it, and the event sink does not.
// - m_lock guards the filter list and the state fields below; it is short and never held while
//   calling a filter, a pin or a clock.
// - m_eventLock guards the event queue and the notification fields; it may be taken while m_lock
//   is held, never the other way round, and is never held while posting to the notify window.
#pragma once

#include "com/object.h"
#include "com/ptr.h"
#include "dshow/graph.h"
#include "dshow/graph_classes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zt::dshow {

using zt::com::ComPtr;
using zt::com::Iface;

class FilterGraph final
    : public zt::com::Object<
          Iface<IGraphBuilder, IID_IGraphBuilder>, Iface<IMediaControl, IID_IMediaControl>,
          Iface<IMediaEventEx, IID_IMediaEventEx>, Iface<IMediaEventSink, IID_IMediaEventSink>,
          Iface<IMediaSeeking, IID_IMediaSeeking>, Iface<IMediaPosition, IID_IMediaPosition>,
          Iface<IAMGraphStreams, IID_IAMGraphStreams>, Iface<IMediaFilter, IID_IMediaFilter>,
          Iface<IVideoWindow, IID_IVideoWindow>> {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;
    // IGraphBuilder
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IMediaControl (Stop and Pause serve IMediaFilter too)
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IUnknown** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IUnknown** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IUnknown** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaFilter
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IMediaEventEx
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;
    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

    // IAMGraphStreams
    STDMETHODIMP FindUpstreamInterface(IPin* pPin, REFIID riid, void** ppvInterface, DWORD dwFlags) override;
    STDMETHODIMP SyncUsingStreamOffset(BOOL bUseStreamOffset) override;
    STDMETHODIMP SetMaxGraphLatency(REFERENCE_TIME rtMaxGraphLatency) override;

    // IVideoWindow, passed to the first filter of the graph that has a window; E_NOINTERFACE
    // while none has.
    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR* strCaption) override;
    STDMETHODIMP put_WindowStyle(LONG WindowStyle) override;
    STDMETHODIMP get_WindowStyle(LONG* WindowStyle) override;
    STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override;
    STDMETHODIMP get_WindowStyleEx(LONG* WindowStyleEx) override;
    STDMETHODIMP put_AutoShow(LONG AutoShow) override;
    STDMETHODIMP get_AutoShow(LONG* AutoShow) override;
    STDMETHODIMP put_WindowState(LONG WindowState) override;
    STDMETHODIMP get_WindowState(LONG* WindowState) override;
    STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override;
    STDMETHODIMP get_BackgroundPalette(LONG* pBackgroundPalette) override;
    STDMETHODIMP put_Visible(LONG Visible) override;
    STDMETHODIMP get_Visible(LONG* pVisible) override;
    STDMETHODIMP put_Left(LONG Left) override;
    STDMETHODIMP get_Left(LONG* pLeft) override;
    STDMETHODIMP put_Width(LONG Width) override;
    STDMETHODIMP get_Width(LONG* pWidth) override;
    STDMETHODIMP put_Top(LONG Top) override;
    STDMETHODIMP get_Top(LONG* pTop) override;
    STDMETHODIMP put_Height(LONG Height) override;
    STDMETHODIMP get_Height(LONG* pHeight) override;
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND* Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
    STDMETHODIMP get_BorderColor(LONG* Color) override;
    STDMETHODIMP put_BorderColor(LONG Color) override;
    STDMETHODIMP get_FullScreenMode(LONG* FullScreenMode) override;
    STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override;
    STDMETHODIMP SetWindowForeground(LONG Focus) override;
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
    STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP HideCursor(LONG HideCursor) override;
    STDMETHODIMP IsCursorHidden(LONG* CursorHidden) override;

private:
    struct Entry {
        ComPtr<IBaseFilter> filter;
        IUnknown* identity; // the filter's IUnknown, for comparisons; kept alive by `filter`
        std::wstring name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    FilterGraph();
    ~FilterGraph() override;

    // Building (graph_build.cpp); the ...Op functions run with m_opLock held.
    std::vector<ComPtr<IBaseFilter>> Filters();
    bool Contains(IUnknown* filter);
    HRESULT CheckPinsForConnection(IPin* out, IPin* in);
    HRESULT RemoveFilterOp(IBaseFilter* filter);
    HRESULT ConnectOp(IPin* out, IPin* in);
    HRESULT ConnectThroughConverterOp(IPin* out, IPin* in);
    HRESULT AddCreatedFilterOp(REFCLSID clsid, const std::wstring& name, ComPtr<IBaseFilter>* filter);

    // State (graph_control.cpp).
    std::vector<ComPtr<IBaseFilter>> DownstreamFirst();
    HRESULT ChangeStateOp(FILTER_STATE target, bool explicitPause);
    HRESULT StopOp();
    HRESULT PauseFiltersOp(const std::vector<ComPtr<IBaseFilter>>& filters, bool* settled);
    bool FiltersSettled(const std::vector<ComPtr<IBaseFilter>>& filters, DWORD timeoutMs);
    void ChooseClockOp();
    REFERENCE_TIME ClockNow();
    void BeginRunAccountingOp(const std::vector<ComPtr<IBaseFilter>>& filters);
    void OnSettled();

    // Events (graph_events.cpp).
    void QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    static void HoldParams(LONG code, LONG_PTR param1, LONG_PTR param2);
    void ClearCompletion();

    // The video window (graph_video_window.cpp).
    ComPtr<IVideoWindow> VideoWindow();

    // Seeking (graph_seeking.cpp).
    std::vector<ComPtr<IMediaSeeking>> Seekers();
    REFERENCE_TIME PositionLocked(REFERENCE_TIME now);
    // Pauses the filters of a running graph for a seek, its state staying Running: true when it
    // did. A filter that cannot pause stops the graph, with its error in *hr.
    bool PauseIfRunningOp(std::vector<ComPtr<IBaseFilter>>* filters, HRESULT* hr);
    // Runs the filters paused for a seek again, stream time going on from the pause.
    HRESULT RunAgainOp(const std::vector<ComPtr<IBaseFilter>>& filters);

    std::recursive_mutex m_opLock; // see the file's comment
    std::atomic<bool> m_abort{false};

    std::mutex m_lock;                 // guards the fields up to m_eventLock
    std::condition_variable m_settled; // a change of state finished
    std::vector<Entry> m_filters;      // in the order they were added
    FILTER_STATE m_state = State_Stopped;
    FILTER_STATE m_target = State_Stopped; // the state a change under way goes to
    bool m_transitioning = false;
    bool m_pendingStop = false;   // StopWhenReady waits for the pause to settle
    bool m_pendingPaused = false; // an explicit Pause not yet reported with EC_PAUSED
    ComPtr<IReferenceClock> m_clock;
    IUnknown* m_clockFilter = nullptr; // identity of the filter whose clock is used; not referenced
    bool m_clockChosen = false;        // by SetSyncSource or on the first change of state
    REFERENCE_TIME m_tStart = 0;       // clock time of stream time 0
    REFERENCE_TIME m_pausedAt = 0;     // clock time of the last pause after running
    bool m_hasRun = false;             // since the last stop
    std::set<IUnknown*> m_sinks;       // identities of the filters that end streams, for EC_COMPLETE
    std::set<IUnknown*> m_completed;   // sinks that had end of stream
    bool m_completeSent = false;
    REFERENCE_TIME m_startPos = 0; // position at stream time 0
    REFERENCE_TIME m_stopPos = -1; // -1: the streams' own end
    double m_rate = 1.0;
    REFERENCE_TIME m_preroll = 0;
    bool m_useStreamOffset = false;
    REFERENCE_TIME m_maxLatency = 0;

    std::mutex m_eventLock;              // guards the fields below
    std::condition_variable m_eventCame; // an event was queued
    std::deque<Event> m_events;
    HANDLE m_eventHandle = nullptr; // set while m_events is not empty
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
    LONG m_notifyFlags = 0;
    std::set<LONG> m_noDefault; // codes whose default handling was cancelled
    LONG m_completion = 0;      // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT since the run began
};

} // namespace zt::dshow
