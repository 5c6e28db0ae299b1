// The base callback of one core: the engine's variable events go to every listener, and the
// engine asks the program for host services (result placement, sounds, command-line arguments,
// the splash).
// Thread rule: the engine calls every slot on threads of its own or on the UI thread. The
// result-rectangle map is guarded by its own lock; the view reads it on the UI thread.
#pragma once

#include <ZtEngineEx.h>
#include <afxmt.h>

#include <map>

class CZtEngineExProc : public CZtEngineExNS::CZtEngineExBaseInterface {
public:
    CZtEngineExProc() = default;
    ~CZtEngineExProc() override = default;

    void OnVarChanged(int id, int index) override;
    void IgnoredEventA(int a, LPARAM b) override;
    bool OnResultAlign(int id, HWND window, DWORD* colour, int a, int b) override;
    void PlaySoundFile(int flag, int a, int b, const wchar_t* file, DWORD tick) override;
    bool HasCmdArg(const wchar_t* name, int n) override;
    bool GetCmdArg(const wchar_t* name, int offset, wchar_t* buffer, int length) override;
    void SetSplashClosed(bool closed) override;
    void* EchoArgumentA(void* argument) override;
    void* EchoArgumentB(void* argument) override;
    void IgnoredEventB(int a, LPARAM b) override;

    // The screen rectangle stored for a result id; false when there is none.
    bool GetResultRect(int id, RECT& rect) const;
    // The first result id (ascending) whose stored rectangle holds the screen point; false when
    // none does.
    bool FindResultAt(POINT point, int& id) const;
    // Whether a sound asked for at `tick` is still to be played at `now` (flag 0 always is).
    static bool SoundIsDue(int flag, DWORD tick, DWORD now);

    int m_nCore = 0;

private:
    bool IsCurrentCore() const;

    mutable CCriticalSection m_rectLock; // guards m_rects
    std::map<int, RECT> m_rects;
};
