/*
 * Connects one core's callbacks to the application. Variable events are dispatched to the
 * listeners whichever core is current, while result placement and sounds are served only for the
 * current one. OnResultAlign stores screen rectangles that GetResultRect and FindResultAt read
 * under the same lock. Command-line and splash requests go to the application object.
 */
#include "ZtEngineExProc.h"

#include "ZentrigoExApp.h"

#include <user/winuser.h>
#include <win/clock.h>
#include <win/sound.h>

bool CZtEngineExProc::IsCurrentCore() const {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app != nullptr && app->CurrentCoreIndex() == m_nCore;
}

void CZtEngineExProc::OnVarChanged(int id, int index) {
    CNewVarEvent::Dispatch(id, index, m_nCore);
}

void CZtEngineExProc::IgnoredEventA(int, LPARAM) {}
void CZtEngineExProc::IgnoredEventB(int, LPARAM) {}

bool CZtEngineExProc::OnResultAlign(int id, HWND window, DWORD* colour, int a, int b) {
    // Leaving here keeps the map as it is, so a core that is no longer current retains its last
    // rectangles.
    if (!IsCurrentCore()) return false;
    const bool shown = CZtEngineExBaseInterface::OnResultAlign(id, window, colour, a, b);
    RECT rect{};
    const bool stored = shown && window != nullptr && ::GetWindowRect(window, &rect);
    // The lock is taken only after the window calls. A result that is not shown, or whose
    // rectangle cannot be read, loses its entry, so FindResultAt does not hit it at an old place.
    CSingleLock hold(&m_rectLock, TRUE);
    if (stored)
        m_rects[id] = rect;
    else
        m_rects.erase(id);
    return shown;
}

bool CZtEngineExProc::GetResultRect(int id, RECT& rect) const {
    CSingleLock hold(&m_rectLock, TRUE);
    const auto it = m_rects.find(id);
    if (it == m_rects.end()) return false;
    rect = it->second;
    return true;
}

bool CZtEngineExProc::FindResultAt(POINT point, int& id) const {
    CSingleLock hold(&m_rectLock, TRUE);
    // PtInRect excludes the right and bottom edges: a rectangle 0,0,10,10 holds the point 9,9 but
    // not 10,10.
    for (const auto& [resultId, rect] : m_rects)
        if (CRect(rect).PtInRect(point)) {
            id = resultId;
            return true;
        }
    return false;
}

bool CZtEngineExProc::SoundIsDue(int flag, DWORD tick, DWORD now) {
    // Unsigned subtraction survives the wrap of the tick count: tick 0xFFFFFF00 and now 0x64 give
    // an age of 356 ms, still due. A tick later than now gives a huge age and is not due.
    return flag == 0 || static_cast<DWORD>(now - tick) < 500;
}

void CZtEngineExProc::PlaySoundFile(int flag, int, int, const wchar_t* file, DWORD tick) {
    if (!IsCurrentCore() || file == nullptr || *file == 0 || !SoundIsDue(flag, tick, GetTickCount())) return;
    // Synchronous: the engine's calling thread waits until the sound has ended.
    PlaySoundW(file, nullptr, SND_FILENAME);
}

bool CZtEngineExProc::HasCmdArg(const wchar_t* name, int n) {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app != nullptr && app->m_cmdl.HasArg(name, n);
}

bool CZtEngineExProc::GetCmdArg(const wchar_t* name, int offset, wchar_t* buffer, int length) {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app != nullptr && app->m_cmdl.GetArg(name, offset, buffer, length);
}

void CZtEngineExProc::SetSplashClosed(bool closed) {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    if (app == nullptr) return;
    if (closed)
        app->StopSplash();
    else
        app->StartSplash();
}

void* CZtEngineExProc::EchoArgumentA(void* argument) {
    return argument;
}

void* CZtEngineExProc::EchoArgumentB(void* argument) {
    return argument;
}
