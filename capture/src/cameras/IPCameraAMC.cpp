#include "IPCameraAMC.h"

namespace {
constexpr DWORD kFrameRateWindowMs = 5000;
}

CIPCameraAMC::CIPCameraAMC(CAMCapWndBase* owner_)
    : owner(owner_), startTick(GetTickCount()), lastFrameTick(GetTickCount()) {}

CIPCameraAMC::~CIPCameraAMC() = default;

float CIPCameraAMC::GetFps() {
    std::lock_guard guard(ringLock);
    if (!ringStarted) return 0.0f;
    return MeasureFrameRate(ring);
}

bool CIPCameraAMC::Control(unsigned, bool) {
    return false;
}

bool CIPCameraAMC::OnFrame(const void* bytes, unsigned size, bool) {
    lastFrameTick = GetTickCount();
    ++partCount;
    CSingleLock guard(&lock, TRUE);
    if (imageCallback) {
        if (boundaryCount <= 1) startTick = GetTickCount();
        const double seconds = static_cast<double>(static_cast<DWORD>(GetTickCount() - startTick)) / 1000.0;
        imageCallback(imageUser, bytes, static_cast<int>(size), seconds, GetType());
    }
    std::lock_guard ringGuard(ringLock);
    StampFrame(ring, ringStarted, kFrameRateWindowMs);
    return true;
}

bool CIPCameraAMC::WaitUntil(double seconds) {
    if (seconds == 0.0 || partCount <= 1) timer.Reset();
    bool slept = false;
    // Bounded at about 5 s: this runs on the push source's streaming thread, and a sample time far
    // ahead of the clock (a clock reset under a running graph) must not hold that thread, and with
    // it every stop of the graph, for as long as the time says. Frames then follow without pacing
    // until the clock catches up, which a viewer sees as a short jump only.
    for (int i = 0; i < 5000 && timer.GetElapsed() < seconds; ++i) {
        Sleep(1);
        slept = true;
    }
    return slept;
}

void CIPCameraAMC::SetCallback(ImageBytesCallback fn, void* user) {
    CSingleLock guard(&lock, TRUE);
    imageCallback = fn;
    imageUser = user;
}

bool CIPCameraAMC::HasCallback() {
    CSingleLock guard(&lock, TRUE);
    return imageCallback != nullptr;
}
