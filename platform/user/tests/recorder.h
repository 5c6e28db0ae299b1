// A recording window class for the tests: every message a window of the class receives is
// logged with whether it was sent or posted; a test may answer messages itself through a hook.
#pragma once

#include <user/winuser.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

namespace usertest {

struct Entry {
    HWND hwnd;
    UINT message;
    bool posted;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e);

using Hook = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// One per test, on the test's thread (the class is shared by threads; each logs into its own).
class Recorder {
public:
    Recorder();
    ~Recorder();
    // The class name of recording windows.
    static LPCWSTR ClassName();
    // Logs only these messages (all when empty) from now on.
    void Watch(std::set<UINT> messages) {
        watched_ = std::move(messages);
        log_.clear();
    }
    void SetHook(Hook hook) { hook_ = std::move(hook); }
    std::vector<Entry> Take();
    int Count(HWND hwnd, UINT message) const;

    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::vector<Entry> log_;
    std::set<UINT> watched_;
    Hook hook_;
};

// A window of the recording class.
HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0,
                DWORD exStyle = 0);

} // namespace usertest
