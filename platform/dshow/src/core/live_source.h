// The output pins of capture devices and the filters that own them. A device's stream runs while
// its filter runs, timed by the process clock from the moment the filter ran (the graph's start
// time when it has a clock): slot n of a run is due when stream time reaches (n + 1) spans. Waits
// end on Stop, also when a manual clock stands still; a pause holds the next slot until the filter
// runs again.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zt::dshow {

class LiveSourceStream : public CSourceStream {
public:
    using CSourceStream::CSourceStream;

    // Told by the filter after its pins ran, and when it pauses from running.
    void StartRunning(std::uint64_t baseNs);
    void PauseRunning();

protected:
    HRESULT Active() override;
    HRESULT Inactive() override;
    // A device's stream does not end: it is stopped.
    bool IsLiveSource() const override { return true; }

    // Waits until the next slot of `span` (100 ns) is due. *number counts the slots since the pin
    // became active, *index those of the current run. False when the filter stops meanwhile.
    bool WaitForSlot(REFERENCE_TIME span, std::int64_t* number, std::int64_t* index);

private:
    std::mutex m_waitLock;          // guards the run state below
    std::condition_variable m_wake; // the run state changed
    bool m_running = false;
    bool m_stopping = false;
    std::uint64_t m_baseNs = 0;   // process-clock time of stream time 0 of this run
    std::int64_t m_next = 0;      // the next slot's number, from 0 at each activation
    std::int64_t m_nextAtRun = 0; // m_next when the filter last ran
};

// A device filter whose output pins are all LiveSourceStreams.
class LiveSourceFilter : public CSource {
public:
    using CSource::CSource;

    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Pause() override;
};

} // namespace zt::dshow
