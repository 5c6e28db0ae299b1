// The frame's model: start, sampling, the sampling thread, the live vector, the finish and the
// copy of Clone.
#include "WndHistFrame.h"

#include "HistImages.h"
#include "HistOutputs.h"
#include "ZtEngine.h"
#include "ZtStatHist.h"
#include "ZtStatHistBase.h"

#include <algorithm>

namespace {

constexpr UINT_PTR kFinishTimer = 1;
constexpr int kKindTimeWindows = 6;

// A vector conflicts with the new ids when a named position holds another variable.
bool Conflicts(const HistVector& vector, const std::vector<int>& ids) {
    for (size_t p = 0; p < ids.size(); ++p) {
        if (ids[p] == 0) continue;
        if (p >= vector.size() || vector[p].id != ids[p]) return true;
    }
    return false;
}

void ResetSeries(tagHIST_SERIES& s, int id, const wchar_t* name, const COleDateTime& start, int question) {
    s.snapshots.clear();
    s.counts.resize(HIST_BINS, true);
    s.sum.resize(HIST_BINS, true);
    tagHIST_BLOCK& b = s.block;
    b.UNALIGNED.resize(HIST_BINS, true);
    b.ALIGNED.resize(HIST_BINS, true);
    b.time = 0;
    b.best = false;
    b.id = id;
    b.name = name ? name : L"";
    b.M = b.D = b.S = b.vMin = b.vMax = 0;
    b.xMax = 0;
    b.cFPS = 0;
    b.sDATE = b.eDATE = start;
    b.question = question;
}

} // namespace

void CWndHistFrame::StartFrame(const std::vector<int>& ids, double durationSeconds, int kind,
                               double delaySeconds, CZtEngineLD* engine) {
    if (!GetSafeHwnd()) return;
    std::lock_guard finishing(finishLock); // waits for a finish in progress
    {
        CSingleLock hold(&lock, TRUE);
        delay = delaySeconds;
        duration = durationSeconds;
        markerCode = 0;
        live.clear();
        ++generation;
        if (std::any_of(stored.begin(), stored.end(),
                        [&](const HistVectorPtr& v) { return Conflicts(*v, ids); }))
            stored.clear();
        startTime = COleDateTime::GetCurrentTime();
        startTick = GetTickCount64();
        series.resize(ids.size());
        for (size_t j = 0; j < ids.size(); ++j)
            ResetSeries(series[j], ids[j], engine ? CZtEngineLD::Tag(ids[j]) : nullptr, startTime, question);
    }
    SetTimer(kFinishTimer, 10, nullptr);
    started = true;
    // A second start keeps the thread that runs; a started copy has none yet.
    if (kind == kKindTimeWindows && !sampler.joinable()) sampler = std::thread([this] { SamplingLoop(); });
}

bool CWndHistFrame::DelayPassed() const {
    return delay <= 0 || static_cast<double>(SecondsSinceStart()) >= delay;
}

int CWndHistFrame::SnapshotColour() const {
    return markers ? HistMarkerColor(markerCode) : -1;
}

void CWndHistFrame::DispatchNewVar(int id, int value) {
    if (!started) return;
    auto sampleFirst = [this](std::initializer_list<int> ids, bool spectrum) {
        for (int want : ids) {
            CSingleLock hold(&lock, TRUE);
            auto it = std::find_if(series.begin(), series.end(),
                                   [&](const tagHIST_SERIES& s) { return s.block.id == want; });
            if (it == series.end()) continue;
            const auto index = static_cast<size_t>(it - series.begin());
            hold.Unlock();
            if (spectrum)
                SampleStatHistFFT(want, index);
            else
                SampleStatHist(want, index);
        }
    };
    switch (id) {
    case 47:
        sampleFirst({108, 120, 109, 121}, false);
        break;
    case 48:
        sampleFirst({126, 127}, false);
        break;
    case 128:
        if (value > 0) sampleFirst({value}, true);
        break;
    case 10124:
        if (value >= -7 && value <= -4) markerCode = value;
        break;
    default:
        break;
    }
}

void CWndHistFrame::SampleStatHist(int id, size_t index) {
    if (!DelayPassed()) return;
    CZtEngineLD* engine = owner->GetEngine();
    if (engine == nullptr) return;
    const double now = owner->GetTimer();
    CSingleLock hold(&lock, TRUE);
    if (index >= series.size()) return;
    tagHIST_SERIES& s = series[index];
    engine->GetStatHist(id, s.counts.data, &s.block.cFPS, 0);
    tagHIST_SNAP snap;
    snap.values.resize(HIST_BINS, true);
    for (int k = 0; k < HIST_BINS - 1; ++k)
        snap.values.data[k] = static_cast<float>(s.counts.data[k]);
    snap.time = now;
    snap.colour = SnapshotColour();
    snap.question = question;
    s.snapshots.push_back(snap);
    const double window = maxT;
    while (s.snapshots.size() > 2 && window > 0 &&
           s.snapshots.back().time - s.snapshots.front().time > window)
        s.snapshots.pop_front();
    SignalSnapshot();
}

void CWndHistFrame::SampleStatHistFFT(int id, size_t index) {
    if (!DelayPassed()) return;
    CZtEngineLD* engine = owner->GetEngine();
    if (engine == nullptr) return;
    const double now = owner->GetTimer();
    CSingleLock hold(&lock, TRUE);
    if (index >= series.size()) return;
    tagHIST_SERIES& s = series[index];
    s.snapshots.emplace_back();
    tagHIST_SNAP& snap = s.snapshots.back();
    snap.values.resize(HIST_BINS, true);
    snap.time = now;
    snap.colour = SnapshotColour();
    snap.question = question;
    engine->GetStatHistFFT(id, snap.values.data, &s.block.cFPS, 0);
    const double window = maxT;
    while (s.snapshots.size() > 2 && s.snapshots.back().time - s.snapshots.front().time > window)
        s.snapshots.pop_front();
    SignalSnapshot();
}

void CWndHistFrame::SignalSnapshot() {
    {
        std::lock_guard hold(wakeLock);
        ++snapshotsTaken;
    }
    wake.notify_all();
}

// Woken by every snapshot the host's events add, so the thread never calls into the host: a
// host destroyed without Stop has lost its own part by the time the frames end this thread.
// Snapshots that arrive during a pass are taken together by the next one.
void CWndHistFrame::SamplingLoop() {
    unsigned seen = 0;
    {
        std::lock_guard hold(wakeLock);
        seen = snapshotsTaken;
    }
    for (;;) {
        {
            std::unique_lock hold(wakeLock);
            wake.wait(hold, [&] { return !started || snapshotsTaken != seen; });
            if (!started) return;
            seen = snapshotsTaken;
        }
        if (timeWindows) {
            CollectLiveBlock();
            RequestRedraw();
        }
    }
}

void CWndHistFrame::StopSamplingThread() {
    { std::lock_guard hold(wakeLock); }
    wake.notify_all();
    if (sampler.joinable()) sampler.join();
}

void CWndHistFrame::CollectLiveBlock() {
    std::vector<tagHIST_SERIES> copies;
    unsigned forGeneration = 0;
    {
        CSingleLock hold(&lock, TRUE);
        copies = series;
        forGeneration = generation;
    }
    HistVector blocks;
    // A pass over a long measurement takes a while: a stop does not wait for it to end.
    for (auto& s : copies)
        if (!GroupsToBlocks(interval, s, blocks, &started)) return;
    if (blocks.empty()) return;
    AlignBlocks(blocks);
    CSingleLock hold(&lock, TRUE);
    if (forGeneration != generation || !started) return; // computed for a measurement that ended
    if (live.empty())
        live.push_back(MakeHistVector(std::move(blocks)));
    else
        live.front() = MakeHistVector(std::move(blocks));
}

bool CWndHistFrame::FinishBlock(bool handOut) {
    {
        std::lock_guard finishing(finishLock);
        if (!started.exchange(false)) return false;
        StopSamplingThread();

        HistOutput output;
        output.name = timeWindows ? L"HIST_T" : L"HIST_H";
        {
            CSingleLock hold(&lock, TRUE);
            HistVector blocks;
            if (timeWindows) {
                for (auto& s : series)
                    GroupsToBlocks(interval, s, blocks);
            } else {
                const COleDateTime now = COleDateTime::GetCurrentTime();
                for (auto& s : series) {
                    s.block.eDATE = now;
                    while (!s.snapshots.empty()) {
                        const tagHIST_SNAP& snap = s.snapshots.front();
                        const auto n = std::min<uint64_t>(snap.values.count, s.sum.count);
                        for (uint64_t i = 0; i < n; ++i)
                            s.sum.data[i] += snap.values.data[i];
                        s.block.time = snap.time;
                        s.block.question = snap.question;
                        s.snapshots.pop_front();
                    }
                    s.block.UNALIGNED = s.sum;
                    ComputeBlockStats(s.block);
                    blocks.push_back(s.block);
                }
            }
            AlignBlocks(blocks);
            // The finished vector replaces the live one, so readers and the view see the whole
            // measurement (and the best window marked at Stop) rather than the last live pass.
            live.clear();
            // Kept even when empty (a time-window frame that formed no window): the measurement
            // took place, and its picture says so.
            stored.push_back(MakeHistVector(std::move(blocks)));
            if (!stored.back()->empty()) output.blocks = stored.back();
            output.pe = ComputePEResults(*this);
        }
        // Queued in finish order while the finish lock is held.
        std::lock_guard queue(outputLock);
        pendingOutputs.push_back(std::move(output));
    }
    RequestRedraw();
    // The host is called with no lock held: its WriteFile may start or stop a measurement.
    if (handOut) HandOutOutputs();
    return true;
}

void CWndHistFrame::HandOutOutputs() {
    std::unique_lock hold(outputLock);
    // A thread already handing out (this one, re-entered from the host, or another) takes the
    // queued output after the one it is on, so records never interleave.
    if (handingOut) return;
    handingOut = true;
    struct Done {
        CWndHistFrame& frame;
        std::unique_lock<std::mutex>& hold;
        ~Done() {
            if (!hold.owns_lock()) hold.lock();
            frame.handingOut = false;
        }
    } done{*this, hold};
    while (!pendingOutputs.empty()) {
        const HistOutput output = std::move(pendingOutputs.front());
        pendingOutputs.pop_front();
        hold.unlock();
        if (output.blocks) WriteHistLines(*this, output.name, *output.blocks);
        PutPEResults(*this, output.pe);
        hold.lock();
    }
}

void CWndHistFrame::Halt() {
    std::lock_guard finishing(finishLock);
    started = false;
    StopSamplingThread();
}

int CWndHistFrame::CopyFrameState(CWndHistFrame& source, int half) {
    HistVectors storedCopy, liveCopy;
    std::vector<tagHIST_SERIES> seriesCopy;
    bool wasStarted;
    COleDateTime start;
    ULONGLONG tick;
    double dur, intv, del, window;
    bool first, second, mean, close, windows, mark;
    int code, q, redraw;
    {
        CSingleLock hold(&source.lock, TRUE);
        // Deep copies: the best flag Stop sets on this frame's vectors is its own.
        for (const HistVectorPtr& v : source.stored)
            storedCopy.push_back(MakeHistVector(*v));
        for (const HistVectorPtr& v : source.live)
            liveCopy.push_back(MakeHistVector(*v));
        seriesCopy = source.series;
        wasStarted = source.started;
        start = source.startTime;
        tick = source.startTick;
        dur = source.duration;
        intv = source.interval;
        del = source.delay;
        first = source.showFirst;
        second = source.showSecond;
        mean = source.useMean;
        close = source.closable;
        windows = source.timeWindows;
        code = source.markerCode;
        mark = source.markers;
        q = source.question;
        redraw = source.redrawRequests;
        window = source.maxT;
    }
    if (half == 1 || half == -1) {
        bool any = false;
        double firstTime = 0, lastTime = 0;
        for (const auto& s : seriesCopy) {
            if (s.snapshots.empty()) continue;
            if (!any || s.snapshots.front().time < firstTime) firstTime = s.snapshots.front().time;
            if (!any || s.snapshots.back().time > lastTime) lastTime = s.snapshots.back().time;
            any = true;
        }
        const double mid = (firstTime + lastTime) / 2;
        for (auto& s : seriesCopy) {
            if (half == 1)
                while (!s.snapshots.empty() && s.snapshots.front().time < mid)
                    s.snapshots.pop_front();
            else
                while (!s.snapshots.empty() && s.snapshots.back().time >= mid)
                    s.snapshots.pop_back();
        }
    }
    std::lock_guard finishing(finishLock);
    CSingleLock hold(&lock, TRUE);
    if (&source == this) {
        series = std::move(seriesCopy);
    } else {
        stored = std::move(storedCopy);
        live = std::move(liveCopy);
        series = std::move(seriesCopy);
        ++generation;
        started = wasStarted;
        startTime = start;
        startTick = tick;
        duration = dur;
        interval = intv;
        delay = del;
        showFirst = first;
        showSecond = second;
        useMean = mean;
        closable = close;
        timeWindows = windows;
        markerCode = code;
        markers = mark;
        question = q;
        redrawRequests = redraw;
        maxT = window;
    }
    if (!started) {
        hold.Unlock();
        StopSamplingThread(); // the copy ended this frame's measurement
        hold.Lock();
    }
    return static_cast<int>(stored.size() + live.size());
}

void CWndHistFrame::RemoveStored(unsigned index) {
    CSingleLock hold(&lock, TRUE);
    if (index >= stored.size()) return;
    stored.erase(stored.begin() + index);
    RequestRedraw();
}
