/*
 * Holds what lies behind the engine's graph, histogram, statistics, LD and capture windows, and
 * asks the shared owner for the window handle on each call. The graph, histogram and capture lists
 * are guarded by a lock, and the two Items methods hand out copies, so a caller never walks a list
 * that another thread is changing. Graph setters share one find-and-change helper, while Sample
 * and Take pull values and pixels from the engine into bounded histories. The settings store,
 * repainting and the deletion of dropped bitmaps are dealt with after the lock is released.
 */
#include "gdi/bitmap_types.h"
#include "gdi/dib_section.h"
#include "gdi/object_table.h"
#include "standin/engine_windows.h"
#include "user/winuser.h"
#include "win/clock.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zt::standin {
namespace {
// Sample adds one value per call, so the 1025th call starts dropping the oldest.
constexpr size_t kGraphHistory = 1024;
}

// ---- graph ----

template <typename F> bool GraphWindow::Change(int id, F change) {
    // The lock is held while the change runs; the lambdas passed in here only assign fields and
    // finish quickly.
    std::lock_guard hold(lock_);
    auto it =
        std::find_if(items_.begin(), items_.end(), [id](const GraphItem& item) { return item.id == id; });
    // An unknown id is reported, not created: AddGraph has to come before the setters.
    if (it == items_.end()) return false;
    change(*it);
    return true;
}

HWND GraphWindow::GetWindow() {
    return owner_.Window(EngineWindows::kGraph);
}

int GraphWindow::GetCount() {
    std::lock_guard hold(lock_);
    return static_cast<int>(items_.size());
}

bool GraphWindow::AddGraph(int id, int position) {
    if (id == 0) return false;
    std::lock_guard hold(lock_);
    // Ids must stay unique because lookups stop at the first match; a second item with the same id
    // could never be changed.
    if (std::any_of(items_.begin(), items_.end(), [id](const GraphItem& item) { return item.id == id; }))
        return false;
    // With two items, position -1 becomes 0 and position 9 becomes 2, which appends. The size is
    // read under the lock, so a count the caller took earlier may be out of date without harm.
    const auto at = static_cast<size_t>(std::clamp(position, 0, static_cast<int>(items_.size())));
    GraphItem item;
    item.id = id;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return true;
}

bool GraphWindow::SetMinMax(int id, float min, float max, bool automatic) {
    return Change(id, [&](GraphItem& item) {
        item.min = min;
        item.max = max;
        item.automatic = automatic;
    });
}

bool GraphWindow::SetName(int id, const wchar_t* name) {
    // Null is stored as an empty text.
    return Change(id, [&](GraphItem& item) { item.name = name != nullptr ? name : L""; });
}

bool GraphWindow::SetTag(int id, const wchar_t* tag) {
    return Change(id, [&](GraphItem& item) { item.tag = tag != nullptr ? tag : L""; });
}

bool GraphWindow::Enable(int id, bool enable) {
    return Change(id, [&](GraphItem& item) { item.enabled = enable; });
}

void GraphWindow::SetSettings(std::function<CZtEngineExNS::CZtEngineExRegInterface*()> settings) {
    // Keeps the function and not its result: RegLoad and SaveItems call it anew, so a store that
    // appears later is still found.
    settings_ = std::move(settings);
}

namespace {
constexpr wchar_t kGraphSection[] = L"Graph";
// Id 145 and "min" give "145.min", which lets the items share one section without clashing.
std::wstring GraphEntry(int id, const wchar_t* what) {
    return std::to_wstring(id) + L"." + what;
}
} // namespace

bool GraphWindow::RegLoad(int id) {
    GraphItem item;
    {
        std::lock_guard hold(lock_);
        auto it = std::find_if(items_.begin(), items_.end(), [id](const GraphItem& i) { return i.id == id; });
        if (it == items_.end()) return false;
        item = *it;
    }
    // The settings store is the program's: asked without the lock. Present values are defaults.
    if (auto* reg = settings_ ? settings_() : nullptr) {
        reg->RegLoad(kGraphSection, GraphEntry(id, L"min").c_str(), item.min);
        reg->RegLoad(kGraphSection, GraphEntry(id, L"max").c_str(), item.max);
        reg->RegLoad(kGraphSection, GraphEntry(id, L"auto").c_str(), item.automatic);
        reg->RegLoad(kGraphSection, GraphEntry(id, L"enabled").c_str(), item.enabled);
    }
    // The item is looked up again because the list may have changed while the lock was free. Only
    // the four stored fields are written, so a name, tag or sample that arrived meanwhile is kept.
    // Without a store the values go back as they were and the answer is still true.
    return Change(id, [&](GraphItem& kept) {
        kept.min = item.min;
        kept.max = item.max;
        kept.automatic = item.automatic;
        kept.enabled = item.enabled;
    });
}

void GraphWindow::SaveItems() {
    auto* reg = settings_ ? settings_() : nullptr;
    if (reg == nullptr) return;
    // Works on a copy, so the lock is not held while the store writes.
    for (const GraphItem& item : Items()) {
        reg->RegSave(kGraphSection, GraphEntry(item.id, L"min").c_str(), item.min);
        reg->RegSave(kGraphSection, GraphEntry(item.id, L"max").c_str(), item.max);
        reg->RegSave(kGraphSection, GraphEntry(item.id, L"auto").c_str(), item.automatic);
        reg->RegSave(kGraphSection, GraphEntry(item.id, L"enabled").c_str(), item.enabled);
    }
}

bool GraphWindow::OnMouseWheel(UINT, short delta, POINT) {
    if (delta == 0) return false;
    {
        std::lock_guard hold(lock_);
        // Turning up halves the span and turning down doubles it, within 1 to 600: 1 / 2 gives 0
        // and is raised to 1, 400 * 2 gives 800 and is cut to 600.
        seconds_ = std::clamp(delta > 0 ? seconds_ / 2 : seconds_ * 2, 1, 600);
    }
    if (HWND window = GetWindow()) InvalidateRect(window, nullptr, FALSE);
    return true;
}

void GraphWindow::Sample(CZtEngineLD& engine) {
    std::lock_guard hold(lock_);
    for (auto& item : items_) {
        // Disabled items are sampled too, so enabling one later shows no gap.
        item.history.push_back(engine.GetF1(item.id));
        if (item.history.size() > kGraphHistory) item.history.pop_front();
    }
}

std::vector<GraphItem> GraphWindow::Items() const {
    std::lock_guard hold(lock_);
    return items_;
}

int GraphWindow::VisibleSeconds() const {
    std::lock_guard hold(lock_);
    return seconds_;
}

// ---- histogram, statistics, LD ----

HWND HistWindow::GetWindow() {
    return owner_.Window(EngineWindows::kHist);
}

bool HistWindow::AddHist(int groupId, int id) {
    std::lock_guard hold(lock_);
    // Unlike graph items, the same pair may be added twice and is then listed twice.
    items_.emplace_back(groupId, id);
    return true;
}

std::vector<std::pair<int, int>> HistWindow::Items() const {
    std::lock_guard hold(lock_);
    return items_;
}

HWND StatWindows::GetWindow(const wchar_t* tag) {
    // Only the first letter decides below, so null has to be turned away before it is read.
    if (tag == nullptr) return nullptr;
    if (tag[0] == L'H') return owner_.Window(EngineWindows::kStatH);
    if (tag[0] == L'T') return owner_.Window(EngineWindows::kStatT);
    return nullptr;
}

HWND LdwWindow::GetLdwWindow() {
    return owner_.Window(EngineWindows::kLdw);
}

// ---- auto capture ----

CaptureWindow::~CaptureWindow() {
    // The list owns its bitmaps; handles given out earlier end here as well.
    for (const auto& c : captures_)
        DeleteObject(c.bitmap);
}

HWND CaptureWindow::GetCaptureWindow() {
    return owner_.Window(EngineWindows::kCapture);
}

int CaptureWindow::GetCaptureHistory(HBITMAP* bitmaps, DWORD* ticks, int* numbers, int max) {
    std::lock_guard hold(lock_);
    int count = 0;
    // Newest first: with captures 1, 2, 3 and a max of 2, slot 0 gets 3 and slot 1 gets 2. The
    // handles remain this object's, and Take deletes one when it drops out of the history, so
    // callers must neither delete nor keep them.
    for (auto it = captures_.rbegin(); it != captures_.rend() && count < max; ++it, ++count) {
        if (bitmaps != nullptr) bitmaps[count] = it->bitmap;
        if (ticks != nullptr) ticks[count] = it->tick;
        if (numbers != nullptr) numbers[count] = it->number;
    }
    return count;
}

void CaptureWindow::Take(CZtEngineLD& engine) {
    void* bits = nullptr;
    int width = 0, height = 0;
    if (!engine.GetResultPtr(1, &bits, &width, &height)) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height makes the bitmap bottom-up, the row order of the result images.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, which allows the single block copy below: 320x240 is
    // 307200 bytes.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* target = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &target, nullptr, 0);
    if (bitmap == nullptr || target == nullptr) return;
    void* handle = engine.LockResult(true, nullptr);
    std::memcpy(target, bits, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    engine.LockResult(false, handle);

    HBITMAP dropped = nullptr;
    {
        std::lock_guard hold(lock_);
        // The number keeps counting after old captures are dropped, so it still identifies a
        // capture when its place in the list has shifted.
        captures_.push_back({bitmap, GetTickCount(), next_++});
        if (captures_.size() > kKept) {
            // The handle is only noted here and deleted once the lock is released.
            dropped = captures_.front().bitmap;
            captures_.pop_front();
        }
    }
    if (dropped != nullptr) DeleteObject(dropped);
    if (HWND window = GetCaptureWindow()) InvalidateRect(window, nullptr, FALSE); // never the whole screen
}

HBITMAP CaptureWindow::Latest() const {
    std::lock_guard hold(lock_);
    // The handle is lent, not given, and is null before the first capture.
    return captures_.empty() ? nullptr : captures_.back().bitmap;
}

} // namespace zt::standin
