// The engine's own windows: the result window and the graph, histogram, statistics, LD and
// auto-capture windows. Plain painted windows of the window system, created by Start on the
// calling thread and destroyed by Stop; the program re-parents, sizes and shows them.
#pragma once

#include "ZtEngineEx.h"
#include "standin/api.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zt::standin {

class EngineWindows;

struct GraphItem {
    int id = 0;
    float min = 0;
    float max = 1;
    bool automatic = false;
    bool enabled = false;
    std::wstring name;
    std::wstring tag;
    std::deque<float> history;
};

class ZT_STANDIN_API GraphWindow final : public CZtEngineExNS::CZtEngineExGraphInterface {
public:
    explicit GraphWindow(EngineWindows& owner) : owner_(owner) {}
    HWND GetWindow() override;
    int GetCount() override;
    bool AddGraph(int id, int position) override;
    bool SetMinMax(int id, float min, float max, bool automatic) override;
    bool SetName(int id, const wchar_t* name) override;
    bool SetTag(int id, const wchar_t* tag) override;
    bool Enable(int id, bool enable) override;
    bool RegLoad(int id) override;
    bool OnMouseWheel(UINT flags, short delta, POINT point) override;

    // Takes the present value of every item after a frame.
    void Sample(CZtEngineLD& engine);
    // Where the items' settings are kept: RegLoad reads an item's back, SaveItems writes all.
    void SetSettings(std::function<CZtEngineExNS::CZtEngineExRegInterface*()> settings);
    void SaveItems();
    std::vector<GraphItem> Items() const;
    int VisibleSeconds() const;

private:
    template <typename F> bool Change(int id, F change);

    EngineWindows& owner_;
    std::function<CZtEngineExNS::CZtEngineExRegInterface*()> settings_;
    mutable std::mutex lock_; // guards items_ and seconds_
    std::vector<GraphItem> items_;
    int seconds_ = 10;
};

class ZT_STANDIN_API HistWindow final : public CZtEngineExNS::CZtEngineExHistInterface {
public:
    explicit HistWindow(EngineWindows& owner) : owner_(owner) {}
    HWND GetWindow() override;
    bool AddHist(int groupId, int id) override;
    std::vector<std::pair<int, int>> Items() const;

private:
    EngineWindows& owner_;
    mutable std::mutex lock_; // guards items_
    std::vector<std::pair<int, int>> items_;
};

class ZT_STANDIN_API StatWindows final : public CZtEngineExNS::CZtEngineExStatInterface {
public:
    explicit StatWindows(EngineWindows& owner) : owner_(owner) {}
    HWND GetWindow(const wchar_t* tag) override;

private:
    EngineWindows& owner_;
};

class ZT_STANDIN_API LdwWindow final : public CZtEngineExNS::CZtEngineExLdwInterface {
public:
    explicit LdwWindow(EngineWindows& owner) : owner_(owner) {}
    HWND GetLdwWindow() override;

private:
    EngineWindows& owner_;
};

struct Capture {
    HBITMAP bitmap;
    DWORD tick;
    int number;
};

class ZT_STANDIN_API CaptureWindow final : public CZtEngineExNS::CZtEngineExCaptureInterface {
public:
    static constexpr size_t kKept = 16;

    explicit CaptureWindow(EngineWindows& owner) : owner_(owner) {}
    ~CaptureWindow();
    HWND GetCaptureWindow() override;
    int GetCaptureHistory(HBITMAP* bitmaps, DWORD* ticks, int* numbers, int max) override;

    // Keeps a copy of the core's present result image.
    void Take(CZtEngineLD& engine);
    HBITMAP Latest() const;

private:
    EngineWindows& owner_;
    mutable std::mutex lock_; // guards captures_ and next_
    std::deque<Capture> captures_;
    int next_ = 1;
};

class ZT_STANDIN_API EngineWindows {
public:
    enum Kind { kResult, kGraph, kHist, kStatH, kStatT, kLdw, kCapture, kKinds };

    explicit EngineWindows(CZtEngineLD& engine) : engine_(engine) {}
    ~EngineWindows();

    // Creates every window as a hidden child of `frame` on the calling thread; false (and no
    // window left) when one cannot be made.
    bool Create(HWND frame);
    void Destroy();
    HWND Window(Kind kind) const;
    // Asks every window to paint again (any thread).
    void InvalidateAll();

    CZtEngineLD& Engine() { return engine_; }
    // Called on the windows' thread whenever the result window was moved, sized, shown or hidden,
    // and before it passes a request for its context menu on: the window, null while it is
    // hidden. Set before Create.
    void SetResultPlaced(std::function<void(HWND)> placed) { resultPlaced_ = std::move(placed); }
    void ResultPlaced(HWND window);
    // What a window's procedure finds in its user data.
    struct Slot {
        EngineWindows* owner;
        Kind kind;
    };

    GraphWindow graph{*this};
    HistWindow hist{*this};
    StatWindows stat{*this};
    LdwWindow ldw{*this};
    CaptureWindow capture{*this};

private:
    CZtEngineLD& engine_;
    std::function<void(HWND)> resultPlaced_;
    mutable std::mutex lock_; // guards windows_
    HWND windows_[kKinds] = {};
    Slot slots_[kKinds] = {};
};

} // namespace zt::standin
