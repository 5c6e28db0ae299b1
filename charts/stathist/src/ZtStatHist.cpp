#include "ZtStatHist.h"

#include "HistImages.h"
#include "HistOutputs.h"
#include "WndHistFrame.h"
#include "ZtEngine.h"
#include "ZtStatHistBase.h"

#include <cmath>
#include <cstring>
#include <exception>

// GetBioTester hands out 40-byte records.
static_assert(sizeof(CZtStatHist::tagPE) == 40);

namespace {

// The window of every stored T vector nearest in time to the first block of the oldest H vector.
void MarkBestWindows(CWndHistFrame* h, CWndHistFrame* t);

} // namespace

CZtStatHist::CZtStatHist() : impl(new CZtStatHistBase(this)) {}

CZtStatHist::CZtStatHist(const CZtStatHist& other) : impl(other.impl) {}

CZtStatHist& CZtStatHist::operator=(const CZtStatHist& other) {
    if (this != &other && impl != other.impl) {
        if (impl->owner == this) delete impl;
        impl = other.impl;
    }
    return *this;
}

CZtStatHist::~CZtStatHist() {
    // Only the facade that made the implementation releases it; copies share it.
    if (impl->owner == this) delete impl;
}

double CZtStatHist::GetTimer() {
    return 0.0;
}

bool CZtStatHist::WriteFile(const wchar_t*, const void*, unsigned, bool, bool) {
    return false;
}

unsigned CZtStatHist::ReadFile(const wchar_t*, void*, unsigned, bool) {
    return 0;
}

void CZtStatHist::OnRClick(int, POINT*) {}

bool CZtStatHist::GetLang(const wchar_t*, wchar_t*, int) {
    return false;
}

int CZtStatHist::MsgID() {
    return WM_USER + 101;
}

bool CZtStatHist::Create(HWND parent) {
    if (impl->tFrame) return true;
    impl->CreateFrames(parent);
    return impl->tFrame != nullptr;
}

HWND CZtStatHist::GetWindow(const wchar_t* which) {
    if (which == nullptr) return nullptr;
    CWndHistFrame* frame = which[0] == L'H' ? impl->hFrame : which[0] == L'T' ? impl->tFrame : nullptr;
    return frame ? frame->GetSafeHwnd() : nullptr;
}

bool CZtStatHist::Start(bool clearH, bool markers, double delaySeconds, double durationSeconds) {
    {
        std::lock_guard hold(impl->stopLock);
        if (impl->Ending()) {
            impl->pendingStart =
                CZtStatHistBase::StartRequest{clearH, markers, delaySeconds, durationSeconds};
            return false;
        }
        impl->partlyEnded = false;
    }
    if (clearH && impl->hFrame) {
        CSingleLock hold(&impl->hFrame->lock, TRUE);
        impl->hFrame->stored.clear();
        impl->hFrame->live.clear();
    }
    if (CWndHistFrame* t = impl->tFrame) {
        CSingleLock hold(&t->lock, TRUE);
        t->stored.clear();
        t->live.clear();
        t->interval = 10.0;
        t->markers = markers;
    }
    // Read once, so both frames sample the same pair, and before the lock is taken: the host's
    // answer may wait for a thread that starts too.
    CZtEngineLD* engine = GetEngine();
    const bool pairB = engine != nullptr && engine->GetI1(15) != 0;
    CSingleLock hold(&impl->lock, TRUE);
    // Without a parent no frame can be made; an H frame left from a half-failed Create stays.
    if (!impl->tFrame && !impl->hFrame) impl->CreateFrames(nullptr);
    if (impl->hFrame)
        impl->hFrame->StartFrame(pairB ? std::vector<int>{109, 121} : std::vector<int>{108, 120},
                                 durationSeconds, 2, delaySeconds, engine);
    if (impl->tFrame)
        impl->tFrame->StartFrame(pairB ? std::vector<int>{109, 0} : std::vector<int>{108, 0}, durationSeconds,
                                 6, delaySeconds, engine);
    return false;
}

void CZtStatHist::OnNewVar(int id, int value) {
    if (impl->hFrame) impl->hFrame->DispatchNewVar(id, value);
    if (impl->tFrame) impl->tFrame->DispatchNewVar(id, value);
}

bool CZtStatHist::IsStarted() {
    return impl->tFrame != nullptr && impl->tFrame->started;
}

bool CZtStatHist::Stop() {
    CWndHistFrame* h = impl->hFrame;
    CWndHistFrame* t = impl->tFrame;
    {
        std::lock_guard hold(impl->stopLock);
        // A Stop made while one hands out its measurement: that one ends it.
        if (impl->stopping || t == nullptr || !t->started) return false;
        impl->stopping = true;
    }
    // Whatever the host's calls below do, the Stop ends; a Start kept meanwhile runs then.
    struct Ending {
        CZtStatHistBase& base;
        ~Ending() {
            {
                std::lock_guard hold(base.stopLock);
                base.stopping = false;
            }
            // Not while an exception from the host's calls leaves the Stop.
            if (std::uncaught_exceptions() == 0) base.StartKeptIfEnded();
        }
    } ending{*impl};

    // Both frames end before the host is called: nothing it does can reach this measurement.
    if (h) h->FinishBlock(false);
    const bool tFinished = t->FinishBlock(false); // false: its own timer ended it meanwhile
    if (tFinished) MarkBestWindows(h, t);
    if (h) h->HandOutOutputs();
    t->HandOutOutputs();
    if (!tFinished) return false;
    bool tHasStored = false;
    {
        CSingleLock hold(&t->lock, TRUE);
        tHasStored = !t->stored.empty();
    }
    if (h) ExportFrameImage(h, L"HIST_IMG_H");
    if (tHasStored) ExportFrameImage(t, L"HIST_IMG_T");
    return false;
}

namespace {

void MarkBestWindows(CWndHistFrame* h, CWndHistFrame* t) {
    double reference = 0;
    if (h) {
        CSingleLock hold(&h->lock, TRUE);
        if (!h->stored.empty() && !h->stored.front()->empty()) reference = h->stored.front()->front().time;
    }
    {
        CSingleLock hold(&t->lock, TRUE);
        for (const HistVectorPtr& vector : t->stored) {
            HistVector& v = *vector;
            if (v.empty()) continue; // a measurement that formed no window has none to mark
            size_t best = 0;
            for (size_t k = 0; k < v.size(); k += 2)
                if (v[k].mFPS > 0 && v[k].M >= 0 &&
                    std::fabs(v[best].time - reference) > std::fabs(v[k].time - reference))
                    best = k;
            v[best].best = true;
        }
    }
}

} // namespace

int CZtStatHist::GetHistR(int vector, int block, tagHIST_RESULT* out) {
    return impl->hFrame ? GetHistResult(*impl->hFrame, vector, block, out) : 0;
}

int CZtStatHist::GetPE(std::list<tagPE_LIST>& out, bool all) {
    return impl->tFrame ? GetPeGroups(*impl->tFrame, out, all) : 0;
}

CZtStatHist::tagPE* CZtStatHist::GetBioTester(int* count) {
    if (count) *count = 0;
    if (impl->tFrame == nullptr) return nullptr;
    const std::vector<tagPE> records = BuildBioTester(*impl->tFrame);
    if (records.empty()) return nullptr;
    auto* block = static_cast<tagPE*>(LocalAlloc(LMEM_ZEROINIT, sizeof(tagPE) * records.size()));
    if (block == nullptr) return nullptr;
    std::memcpy(static_cast<void*>(block), records.data(), sizeof(tagPE) * records.size());
    if (count) *count = static_cast<int>(records.size());
    return block;
}

unsigned long CZtStatHist::GetMarkerColor(int code) {
    return static_cast<unsigned long>(HistMarkerColor(code));
}

double CZtStatHist::GetMaxT() {
    if (impl->hFrame) return impl->hFrame->maxT;
    if (impl->tFrame) return impl->tFrame->maxT;
    return 0.0;
}

void CZtStatHist::SetMaxT(double seconds) {
    if (impl->hFrame) impl->hFrame->maxT = seconds;
    if (impl->tFrame) impl->tFrame->maxT = seconds;
}

void CZtStatHist::setQuestion(int question) {
    if (impl->tFrame) impl->tFrame->question = question;
    if (impl->hFrame) impl->hFrame->question = question;
}

bool CZtStatHist::RemoveHist(unsigned index) {
    if (impl->hFrame) impl->hFrame->RemoveStored(index);
    if (impl->tFrame) impl->tFrame->RemoveStored(index);
    return true;
}

bool CZtStatHist::SaveAsImage(unsigned index) {
    bool any = false;
    if (impl->tFrame) any = SaveFrameImage(impl->tFrame, index, L"HIST_IMG_T") || any;
    if (impl->hFrame) any = SaveFrameImage(impl->hFrame, index, L"HIST_IMG_H") || any;
    return any;
}

int CZtStatHist::Clone(CZtStatHist& other, int half) {
    int vectors = 0;
    if (impl->hFrame && other.impl->hFrame)
        vectors += impl->hFrame->CopyFrameState(*other.impl->hFrame, half);
    if (impl->tFrame && other.impl->tFrame)
        vectors += impl->tFrame->CopyFrameState(*other.impl->tFrame, half);
    return vectors;
}
