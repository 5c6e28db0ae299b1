// The real display's side in the window system: which top-level window shows as which native
// window, the display's input turned into messages on the owner's thread, and the pictures
// presented after painting.
#include "display.h"

#include "user/display.h"
#include "user/input.h"

#include "state.h"

#include "win/clock.h"
#include "win/thread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

namespace zt::user::display {

namespace {

struct NativeWindow {
    std::uint32_t native = 0;
    DWORD threadId = 0;
    bool dirty = true;
    std::uint64_t composeAfterNs = 0; // on the process clock: the display's pace holds it back until then
};

// The display's pace: a window is composed at most once a frame, and never more often than leaves
// its thread twice the time a composition took, however often it draws.
constexpr std::uint64_t kFrameNs = 16'000'000;
constexpr std::uint64_t kComposeShare = 2;

// With the clock frozen by a test there is no pace to keep: every picture goes at once.
bool Paced() {
    return !zt::clock::IsManual();
}

// Heap-held and never freed: the reader thread may still report while the process exits.
struct Registry {
    std::mutex lock; // guards everything below
    std::unique_ptr<Backend> backend;
    std::map<HWND, NativeWindow> windows;
    std::map<std::uint32_t, HWND> byNative;
    std::map<DWORD, std::deque<Event>> pending; // by the thread owning the window
};

Registry& Reg() {
    static auto* r = new Registry;
    return *r;
}

std::atomic<bool> g_active{false};
std::once_flag g_fromEnvironment;
thread_local bool t_fromDisplay = false; // applying the display's own change: no echo

void Sink(const Event& e) {
    auto& r = Reg();
    if (e.kind == Event::Gone) {
        // The server went away: the windows carry on headless.
        g_active = false;
        return;
    }
    DWORD thread = 0;
    {
        std::lock_guard hold(r.lock);
        auto it = r.byNative.find(e.window);
        if (it == r.byNative.end()) return;
        thread = r.windows[it->second].threadId;
        r.pending[thread].push_back(e);
    }
    if (auto q = QueueOfThread(thread)) q->Wake();
}

HWND RootOfLocked(HWND hwnd) {
    auto w = FindLocked(hwnd);
    while (w && w->parent && w->parent != State().desktop)
        w = FindLocked(w->parent);
    return w ? w->handle : nullptr;
}

// The virtual key of a key that is no character: function, editing, keypad and modifier keys.
int CommandKeyOf(std::uint32_t keysym) {
    if (keysym >= 0xFFBE && keysym <= 0xFFD5) return VK_F1 + int(keysym - 0xFFBE);
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return VK_NUMPAD0 + int(keysym - 0xFFB0);
    switch (keysym) {
    case 0xFF08:
        return VK_BACK;
    case 0xFF09:
    case 0xFE20: // ISO_Left_Tab, Shift+Tab
        return VK_TAB;
    case 0xFF0B:
    case 0xFF9D: // KP_Begin, the keypad's 5 without Num Lock
        return VK_CLEAR;
    case 0xFF0D:
    case 0xFF8D:
        return VK_RETURN;
    case 0xFF13:
        return VK_PAUSE;
    case 0xFF14:
        return VK_SCROLL;
    case 0xFF15:
    case 0xFF61:
        return VK_SNAPSHOT;
    case 0xFF1B:
        return VK_ESCAPE;
    case 0xFFFF:
    case 0xFF9F:
        return VK_DELETE;
    case 0xFF63:
    case 0xFF9E:
        return VK_INSERT;
    case 0xFF50:
    case 0xFF95:
        return VK_HOME;
    case 0xFF57:
    case 0xFF9C:
        return VK_END;
    case 0xFF55:
    case 0xFF9A:
        return VK_PRIOR;
    case 0xFF56:
    case 0xFF9B:
        return VK_NEXT;
    case 0xFF51:
    case 0xFF96:
        return VK_LEFT;
    case 0xFF52:
    case 0xFF97:
        return VK_UP;
    case 0xFF53:
    case 0xFF98:
        return VK_RIGHT;
    case 0xFF54:
    case 0xFF99:
        return VK_DOWN;
    case 0xFF67: // the context-menu key
        return VK_APPS;
    case 0xFF7F:
        return VK_NUMLOCK;
    case 0xFFE5:
        return VK_CAPITAL;
    case 0xFFAA:
        return VK_MULTIPLY;
    case 0xFFAB:
        return VK_ADD;
    case 0xFFAC:
        return VK_SEPARATOR;
    case 0xFFAD:
        return VK_SUBTRACT;
    case 0xFFAE:
        return VK_DECIMAL;
    case 0xFFAF:
        return VK_DIVIDE;
    case 0xFFE1:
    case 0xFFE2:
        return VK_SHIFT;
    case 0xFFE3:
    case 0xFFE4:
        return VK_CONTROL;
    case 0xFFE9:
    case 0xFFEA:
    case 0xFFE7:
    case 0xFFE8:
        return VK_MENU;
    case 0xFE03: // ISO_Level3_Shift
    case 0xFF7E: // Mode_switch
        // AltGr: the right Alt, which is no menu key.
        return VK_RMENU;
    case 0xFFEB:
        return VK_LWIN;
    case 0xFFEC:
        return VK_RWIN;
    }
    return 0;
}

// The virtual key of a character key, by what it types unshifted: letters and digits are
// themselves, the punctuation keys their OEM keys.
int CharacterKeyOf(std::uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z') return int(keysym - 32);
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) return int(keysym);
    switch (keysym) {
    case ' ':
        return VK_SPACE;
    case ';':
        return VK_OEM_1;
    case '=':
        return VK_OEM_PLUS;
    case ',':
        return VK_OEM_COMMA;
    case '-':
        return VK_OEM_MINUS;
    case '.':
        return VK_OEM_PERIOD;
    case '/':
        return VK_OEM_2;
    case '`':
        return VK_OEM_3;
    case '[':
        return VK_OEM_4;
    case '\\':
        return VK_OEM_5;
    case ']':
        return VK_OEM_6;
    case '\'':
        return VK_OEM_7;
    case '<':
        return VK_OEM_102;
    }
    return 0;
}

// Every key gives a virtual key: a command key its own, a character key that of the key itself
// (Shift+1 is the 1 key); one of a layout's own characters, none of those, the generic
// character key.
int VirtualKeyOf(const Event& e) {
    if (int vk = CommandKeyOf(e.keysym)) return vk;
    if (int vk = CharacterKeyOf(e.baseKeysym)) return vk;
    if (int vk = CommandKeyOf(e.baseKeysym)) return vk;
    return e.character ? VK_PACKET : 0;
}

void Key(HWND root, const Event& e) {
    const int vk = VirtualKeyOf(e);
    if (!vk) return;
    // Alt, alone or held, makes the system keys that open the menus.
    const bool alt = (e.modifiers & kAlt) || vk == VK_MENU;
    const bool control = (e.modifiers & kControl) != 0;
    UINT message = e.press ? WM_KEYDOWN : WM_KEYUP;
    if (alt && !control) message = e.press ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    LPARAM lParam = 1 | LPARAM((e.keycode & 0xFF) << 16);
    if (alt) lParam |= LPARAM(1) << 29;
    if (!e.press) lParam |= LPARAM(0xC0000000u);
    // The window that has the focus when the key is taken gets it, after what came before it
    // (a click that moves the focus) has been handled.
    if (auto w = Find(root); w && w->queue)
        QueueKey(w->queue, root, message, WPARAM(vk), lParam, e.press ? e.character : 0);
}

void Handle(HWND root, const Event& e) {
    RECT rect{};
    {
        std::lock_guard hold(State().lock);
        auto w = FindLocked(root);
        if (!w) return;
        rect = w->rect;
    }
    const POINT screen{rect.left + e.x, rect.top + e.y};
    switch (e.kind) {
    case Event::Expose: {
        auto& r = Reg();
        std::lock_guard hold(r.lock);
        if (auto it = r.windows.find(root); it != r.windows.end()) it->second.dirty = true;
        break;
    }
    case Event::Configure: {
        if (IsIconic(root)) break;
        const int x = e.placeKnown ? e.x : rect.left, y = e.placeKnown ? e.y : rect.top;
        if (x == rect.left && y == rect.top && e.width == rect.right - rect.left &&
            e.height == rect.bottom - rect.top)
            break;
        t_fromDisplay = true;
        SetWindowPos(root, nullptr, x, y, e.width, e.height, SWP_NOZORDER | SWP_NOACTIVATE);
        t_fromDisplay = false;
        break;
    }
    case Event::FocusIn:
        if (GetActiveWindow() != root) SetActiveWindow(root);
        break;
    case Event::FocusOut:
        if (GetActiveWindow() == root) SetActiveWindow(nullptr);
        break;
    case Event::Motion:
        InjectMouse(WM_MOUSEMOVE, screen);
        break;
    case Event::Leave:
        PointerLeft(root);
        break;
    case Event::Button:
        if (e.button == 4 || e.button == 5) {
            if (e.press) InjectWheel(screen, e.button == 4 ? WHEEL_DELTA : -WHEEL_DELTA);
        } else if (e.button >= 1 && e.button <= 3) {
            static const UINT down[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
            static const UINT up[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
            InjectMouse(e.press ? down[e.button - 1] : up[e.button - 1], screen);
        }
        break;
    case Event::Key:
        Key(root, e);
        break;
    case Event::Close:
        // The close button: what the window's own close command does, queued behind the input
        // that came before it (a click the window is still to take, or drop behind a dialog it
        // opened), as a press on the button is. A disabled window's button does nothing.
        if (IsWindowEnabled(root)) PostMessage(root, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Event::Gone:
        break;
    }
}

} // namespace

void Shown(HWND window) {
    // (The environment's display is opened at the first window shown; OpenDisplay itself
    // shows what is already there, with the display already active.)
    if (!g_active && !DisplayActive()) return;
    Placement p;
    DWORD thread = 0;
    HWND owner = nullptr;
    {
        std::lock_guard hold(State().lock);
        auto w = FindLocked(window);
        if (!w || w->parent != State().desktop) return;
        p.rect = w->rect;
        p.title = w->text;
        // Menus, tips and drop-downs are placed exactly and take no frame.
        p.popup = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION;
        thread = w->threadId;
        owner = w->owner ? RootOfLocked(w->owner) : nullptr;
    }
    auto& r = Reg();
    std::lock_guard hold(r.lock);
    if (!r.backend) return;
    auto it = r.windows.find(window);
    if (it == r.windows.end()) {
        if (owner)
            if (auto o = r.windows.find(owner); o != r.windows.end()) p.transientFor = o->second.native;
        const std::uint32_t native = r.backend->Create(p);
        it = r.windows.emplace(window, NativeWindow{native, thread, true}).first;
        r.byNative[native] = window;
    }
    it->second.dirty = true;
    r.backend->Show(it->second.native, true);
}

void Hidden(HWND window) {
    if (!g_active) return;
    auto& r = Reg();
    std::lock_guard hold(r.lock);
    if (auto it = r.windows.find(window); it != r.windows.end() && r.backend)
        r.backend->Show(it->second.native, false);
}

void Placed(HWND window) {
    if (!g_active || t_fromDisplay) return;
    RECT rect;
    {
        std::lock_guard hold(State().lock);
        auto w = FindLocked(window);
        if (!w) return;
        rect = w->rect;
    }
    auto& r = Reg();
    std::lock_guard hold(r.lock);
    if (auto it = r.windows.find(window); it != r.windows.end() && r.backend) {
        r.backend->Place(it->second.native, rect);
        it->second.dirty = true;
    }
}

void Retitled(HWND window) {
    if (!g_active) return;
    std::wstring text;
    {
        std::lock_guard hold(State().lock);
        auto w = FindLocked(window);
        if (!w) return;
        text = w->text;
    }
    auto& r = Reg();
    std::lock_guard hold(r.lock);
    if (auto it = r.windows.find(window); it != r.windows.end() && r.backend)
        r.backend->Title(it->second.native, text);
}

void Destroyed(HWND window) {
    if (!g_active) return;
    auto& r = Reg();
    std::lock_guard hold(r.lock);
    auto it = r.windows.find(window);
    if (it == r.windows.end()) return;
    if (r.backend) r.backend->Destroy(it->second.native);
    r.byNative.erase(it->second.native);
    r.windows.erase(it);
}

void Drawn(HWND window) {
    if (!g_active) return;
    HWND root;
    {
        std::lock_guard hold(State().lock);
        root = RootOfLocked(window);
    }
    auto& r = Reg();
    std::lock_guard hold(r.lock);
    if (auto it = r.windows.find(root); it != r.windows.end()) it->second.dirty = true;
}

bool Pump() {
    if (!g_active) return false;
    auto& r = Reg();
    const DWORD thread = GetCurrentThreadId();
    std::deque<Event> events;
    {
        std::lock_guard hold(r.lock);
        if (auto it = r.pending.find(thread); it != r.pending.end()) events.swap(it->second);
    }
    for (const Event& e : events) {
        HWND root = nullptr;
        {
            std::lock_guard hold(r.lock);
            if (auto it = r.byNative.find(e.window); it != r.byNative.end()) root = it->second;
        }
        if (root) Handle(root, e);
    }
    // What was drawn is composed when it is due, not at each look for a message: a window that
    // draws all the time must leave its thread the time to run its timers and paint.
    const bool paced = Paced();
    const std::uint64_t now = zt::clock::NowNs();
    std::vector<HWND> dirty;
    {
        std::lock_guard hold(r.lock);
        for (auto& [h, s] : r.windows)
            if (s.threadId == thread && s.dirty && (!paced || s.composeAfterNs <= now)) {
                dirty.push_back(h);
                s.dirty = false;
            }
    }
    for (HWND h : dirty) {
        if (!IsWindowVisible(h)) continue;
        const std::uint64_t start = zt::clock::NowNs();
        auto picture = ComposeWindow(h);
        if (!picture) continue;
        std::lock_guard hold(r.lock);
        auto it = r.windows.find(h);
        if (it == r.windows.end() || !r.backend) continue;
        r.backend->Present(it->second.native, *picture);
        const std::uint64_t end = zt::clock::NowNs();
        it->second.composeAfterNs = end + std::max(kFrameNs, kComposeShare * (end - start));
    }
    return !events.empty();
}

std::uint64_t NextPresentMs() {
    if (!g_active || !Paced()) return zt::clock::kNever;
    auto& r = Reg();
    const DWORD thread = GetCurrentThreadId();
    std::uint64_t due = zt::clock::kNever;
    std::lock_guard hold(r.lock);
    for (const auto& [h, s] : r.windows)
        if (s.threadId == thread && s.dirty) due = std::min(due, (s.composeAfterNs + 999'999) / 1'000'000);
    return due;
}

bool HasInput() {
    if (!g_active) return false;
    auto& r = Reg();
    std::lock_guard hold(r.lock);
    auto it = r.pending.find(GetCurrentThreadId());
    return it != r.pending.end() && !it->second.empty();
}

} // namespace zt::user::display

namespace zt::user {

bool OpenDisplay(const char* name) {
    auto& r = display::Reg();
    {
        std::lock_guard hold(r.lock);
        if (r.backend) return true;
        r.backend = display::OpenX11(name, display::Sink);
        if (!r.backend) return false;
        display::g_active = true;
    }
    // What is already on the screen shows on the display too.
    std::vector<HWND> shown;
    {
        std::lock_guard hold(State().lock);
        for (auto& [h, w] : State().windows)
            if (w->parent == State().desktop && h != State().desktop && (w->style & WS_VISIBLE))
                shown.push_back(h);
    }
    for (HWND h : shown)
        display::Shown(h);
    return true;
}

void CloseDisplay() {
    auto& r = display::Reg();
    std::unique_ptr<display::Backend> backend;
    {
        std::lock_guard hold(r.lock);
        display::g_active = false;
        backend = std::move(r.backend);
        r.windows.clear();
        r.byNative.clear();
        r.pending.clear();
    }
    backend.reset(); // stops the reader: outside the lock, which it takes
}

const char* display::EnvironmentDisplay() {
    const char* name = std::getenv("DISPLAY");
    const char* headless = std::getenv("ZT_HEADLESS");
    if (name == nullptr || *name == 0 || (headless && *headless && std::string(headless) != "0"))
        return nullptr;
    return name;
}

bool DisplayActive() {
    std::call_once(display::g_fromEnvironment, [] {
        if (display::EnvironmentDisplay() != nullptr) OpenDisplay(nullptr);
    });
    return display::g_active;
}

std::uint32_t NativeWindowOf(HWND window) {
    auto& r = display::Reg();
    std::lock_guard hold(r.lock);
    auto it = r.windows.find(window);
    return it == r.windows.end() ? 0 : it->second.native;
}

} // namespace zt::user
