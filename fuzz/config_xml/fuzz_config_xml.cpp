// The workstation program's XML configuration files, as the program reads them with the stand-in
// engine answering tags and language keys. The first byte picks the reader:
//   0 frame.xml with its includes, building every kind of pane in a docking frame
//   1 menu.xml        2 a toolbar file        3 ftp.xml
// The rest is the file; for frame.xml it is cut at each "\n<!--file-->\n" into frame.xml, 1.xml,
// 2.xml and 3.xml, so includes have files to name. Each reader's own promises are checked: panes
// recorded once under known ids, a menu whose entries each have a 16-bit id of their own that
// leads to an engine command, buttons that run engine commands, and an FTP port that fits the
// 16 bits it is sent in. A frame.xml load stays bounded in work, messages, pane sizes (the
// screen) and scroll factors (finite), whatever its includes name: a folder, a device.
#include "../fuzz_check.h"

#include "PropertiesWndBase.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExMenu.h"
#include "ZentrigoExPropPack.h"
#include "ZentrigoExToolBar.h"
#include "ZtFTPStorage.h"

#include <afxframewndex.h>
#include <standin/script.h>
#include <testing/clock.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct World {
    zt::testing::TempRegistry registry;
    zt::testing::TempDir folder;
    zt::testing::ManualClock clock;
    CZentrigoExApp* app = nullptr;
};

World& TheWorld() {
    // Kept for the whole run; only its folders go at the end.
    static World* world = [] {
        auto* w = new World;
        w->app = new CZentrigoExApp;
        w->app->StopSplash();
        w->app->SetRegistryKey(L"ZtFuzz");
        w->app->m_nStartupDone = 1;
        w->app->RaiseStarted();
        std::atexit([] {
            std::error_code error;
            fs::remove_all(world->folder.path(), error);
            fs::remove_all(world->registry.folder(), error);
        });
        return w;
    }();
    return *world;
}

CZtEngineExNS::CZtEngineExLD& Engine() {
    return TheWorld().app->m_cores.front()->engine;
}

void Write(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// The docking site the pane pack fills, as the main frame is for the program.
class PaneFrame : public CFrameWndEx {
public:
    CZentrigoExPropPack pack;
    CStringW configPath;

    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWndEx::OnCreate(cs) == -1) return -1;
        EnableDocking(CBRS_ALIGN_ANY);
        pack.SetFrame(this);
        pack.Load(configPath);
        pack.DockPanes();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PaneFrame, CFrameWndEx)
ON_WM_CREATE()
END_MESSAGE_MAP()

void FramePanes(std::string_view text) {
    const fs::path dir = TheWorld().folder.path();
    static constexpr std::string_view kCut = "\n<!--file-->\n";
    const char* names[] = {"frame.xml", "1.xml", "2.xml", "3.xml"};
    for (size_t i = 0; i < 4; ++i) {
        const size_t cut = i < 3 ? text.find(kCut) : std::string_view::npos;
        Write(dir / names[i], text.substr(0, cut));
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + kCut.size());
    }
    auto* frame = new PaneFrame; // deletes itself with its window
    frame->configPath = (dir / "frame.xml").wstring().c_str();
    if (!frame->Create(nullptr, L"fuzz", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 600))) return;
    const HWND window = frame->GetSafeHwnd();
    zt::testing::PumpUntilIdle();
    const auto& list = frame->pack.PaneList();
    const auto& records = frame->pack.PaneRecords();
    FUZZ_CHECK(list.size() == records.size());
    std::set<int> ids;
    // A load ends in bounded work, with a bounded list of messages, and every pane fits on the
    // screen with a finite scroll factor.
    FUZZ_CHECK(frame->pack.Messages().size() <= 400);
    for (const auto* info : list) {
        FUZZ_CHECK(info->pane != nullptr && info->id != 0);
        FUZZ_CHECK(info->width >= 0 && info->width <= ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
        FUZZ_CHECK(info->height >= 0 && info->height <= ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
        FUZZ_CHECK(std::isfinite(info->xscroll) && info->xscroll <= 16);
        FUZZ_CHECK(ids.insert(info->id).second);
        FUZZ_CHECK(records.count(info->id) == 1 && &records.at(info->id) == info);
    }
    // A second reading of every pane's stored element, and a refresh on the panes' timers.
    frame->pack.ReloadAll();
    frame->pack.RefreshAll();
    zt::testing::AdvanceAndPump(TheWorld().clock, 1000);
    frame->pack.StoreStates();
    if (::IsWindow(window)) frame->DestroyWindow();
    zt::testing::PumpUntilIdle();
}

// Every command entry of the menu and its popups, with group entries apart.
void CollectIds(HMENU menu, std::vector<UINT>& ids, int depth) {
    FUZZ_CHECK(depth < 64);
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (HMENU sub = ::GetSubMenu(menu, i)) {
            CollectIds(sub, ids, depth + 1);
            continue;
        }
        const UINT id = ::GetMenuItemID(menu, i);
        if (id != 0 && id != UINT(-1)) ids.push_back(id);
    }
}

bool IsGroupId(UINT id) {
    return (id >= 44008 && id <= 44034) || (id >= 44608 && id <= 44634) || (id >= 44720 && id <= 44735) ||
           (id >= 44100 && id <= 44119) || (id >= 44400 && id <= 44599) || (id >= 44800 && id <= 44899);
}

void Menu(std::string_view text) {
    const fs::path file = TheWorld().folder / "menu.xml";
    Write(file, text);
    CZentrigoExMenu bar;
    CMenu menu;
    menu.CreateMenu();
    bar.LoadMenuXml(&menu, file.wstring().c_str());
    std::vector<UINT> ids;
    CollectIds(menu.GetSafeHmenu(), ids, 0);
    std::set<UINT> seen;
    for (const UINT id : ids) {
        // A command reaches the frame as the low word of WM_COMMAND.
        FUZZ_CHECK(id <= 0xFFFF);
        if (IsGroupId(id)) continue;
        FUZZ_CHECK(seen.insert(id).second);
        FUZZ_CHECK(bar.MapCommandToEngine(int(id)) > 0);
    }
    menu.DestroyMenu();
}

void Toolbar(std::string_view text) {
    const fs::path file = TheWorld().folder / "toolbar.xml";
    Write(file, text);
    CZentrigoExToolBar bar;
    if (!bar.LoadToolbarXml(file.wstring().c_str())) {
        FUZZ_CHECK(bar.GetCount() == 0);
        return;
    }
    for (int i = 0; i < bar.GetCount(); ++i) {
        const CMFCToolBarButton* button = bar.GetButton(i);
        FUZZ_CHECK(button != nullptr);
        if (button->IsSeparator()) continue;
        const auto* own = dynamic_cast<const CZentrigoExToolBar::BTN*>(button);
        // An unknown tag gives a button with command 0.
        FUZZ_CHECK(own != nullptr && own->m_nCmd >= 0 && button->m_nID <= 0xFFFF);
    }
}

void Ftp(std::string_view text) {
    CZtFTPStorage::ACCOUNT account;
    CString error;
    if (!CZtFTPStorage::ReadAccount(text.data(), text.size(), account, error)) {
        FUZZ_CHECK(!error.IsEmpty());
        return;
    }
    FUZZ_CHECK(account.port >= 0 && account.port <= 0xFFFF);
}

} // namespace

// The system's font library keeps a few blocks of its set-up to the end of the process; they are
// not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TheWorld();
    zt::standin::script::ClearCalls(Engine());
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        FramePanes(text);
        break;
    case 1:
        Menu(text);
        break;
    case 2:
        Toolbar(text);
        break;
    default:
        Ftp(text);
        break;
    }
    return 0;
}
