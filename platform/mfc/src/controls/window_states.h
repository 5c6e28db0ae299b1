// What the platform's control classes share: the state each keeps per window, the notification
// to the parent and the window's text.
// Thread rule: a window's state is used on the window's own thread; the table is shared.
#pragma once

#include <user/winuser.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zt::mfc {

// The state a window class keeps for each of its windows: made at the first message that asks
// for it and dropped at the window's WM_NCDESTROY. A window procedure takes its window's state
// under the lock and works on it outside; it stays where it is until that window's Forget.
template <class State> class WindowStates {
public:
    State& Of(HWND h) {
        std::lock_guard lock(m_mutex);
        auto& slot = m_states[h];
        if (!slot) slot = std::make_unique<State>();
        return *slot;
    }
    void Forget(HWND h) {
        std::unique_ptr<State> gone; // destroyed after the lock is let go
        std::lock_guard lock(m_mutex);
        auto it = m_states.find(h);
        if (it == m_states.end()) return;
        gone = std::move(it->second);
        m_states.erase(it);
    }

private:
    std::mutex m_mutex; // guards m_states
    std::unordered_map<HWND, std::unique_ptr<State>> m_states;
};

// WM_COMMAND with `code` to the control's parent, if it has one.
inline void NotifyParent(HWND control, int code) {
    HWND parent = ::GetParent(control);
    if (parent != nullptr)
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(control), code),
                      reinterpret_cast<LPARAM>(control));
}

// WM_SETFONT and WM_GETFONT for a control that keeps its font in `font`.
inline LRESULT FontMessage(HFONT& font, HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_GETFONT) return reinterpret_cast<LRESULT>(font);
    font = reinterpret_cast<HFONT>(w);
    if (l != 0) ::InvalidateRect(h, nullptr, TRUE);
    return 0;
}

inline std::wstring WindowText(HWND h) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(h)) + 1, L'\0');
    ::GetWindowTextW(h, text.data(), static_cast<int>(text.size()));
    text.resize(text.size() - 1);
    return text;
}

} // namespace zt::mfc
