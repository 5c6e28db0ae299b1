#include "ZentrigoExGraph.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExPropPack.h"
#include "ZentrigoExView.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kVarImagesReplaced = 10083;
// The style bit the main view gives the windows it hosts in its tabs.
constexpr DWORD kViewHostedStyle = 0x100;

bool Flag(pugi::xml_node item, const char* name) {
    const char* text = item.attribute(name).value();
    return std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0;
}
} // namespace

BEGIN_MESSAGE_MAP(CZentrigoExGraph, CZentrigoExHostPane)
ON_WM_CREATE()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CZentrigoExGraph::~CZentrigoExGraph() {
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pGraph);
}

HWND CZentrigoExGraph::WindowOf(CORE& core) {
    auto* graph = core.engine.GetGraph();
    return graph != nullptr ? graph->GetWindow() : nullptr;
}

int CZentrigoExGraph::OnCreate(LPCREATESTRUCT cs) {
    if (CZentrigoExHostPane::OnCreate(cs) == -1) return -1;
    SetTimer(kTimerAutoHide, 100, nullptr);
    return 0;
}

bool CZentrigoExGraph::LoadFromElement(pugi::xml_node element) {
    if (!CZentrigoExHostPane::LoadFromElement(element)) return false;
    return LoadCopy(element);
}

bool CZentrigoExGraph::AddItem(pugi::xml_node item) {
    if (std::strcmp(item.name(), "item") != 0) return false;
    const CStringW tag(item.attribute("id").value());
    const CStringW name(item.attribute("name").value());
    const double min = std::strtod(item.attribute("min").value(), nullptr);
    const double max = std::strtod(item.attribute("max").value(), nullptr);
    const CStringW caption = TranslateByIndex(FindTranslation(name), name);
    bool added = false;
    for (CZtEngineExNS::CZtEngineExLD* engine : Engines()) {
        auto* graph = engine->GetGraph();
        const int id = engine->Tag2Id(tag);
        if (graph == nullptr || id == 0) continue;
        graph->AddGraph(id, graph->GetCount());
        graph->SetMinMax(id, static_cast<float>(min), static_cast<float>(max), Flag(item, "auto"));
        graph->SetName(id, caption);
        graph->SetTag(id, tag);
        graph->Enable(id, Flag(item, "enabled"));
        graph->RegLoad(id);
        added = true;
    }
    return added;
}

void CZentrigoExGraph::OnPaneTimer(UINT_PTR id) {
    // The auto-hide check runs on every tick, also while the pane is busy.
    if (id == kTimerAutoHide) {
        CheckAutoHide();
        return;
    }
    CZentrigoExHostPane::OnPaneTimer(id);
}

void CZentrigoExGraph::CheckAutoHide() {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (engine == nullptr) return;
    const COleVariant value = engine->GetVar(kVarImagesReplaced, 0, VT_BOOL, 1);
    const bool replaced = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
    CFrameWnd* frame = GetHost() != nullptr ? GetHost()->GetFrame() : nullptr;
    if (replaced && !m_bAutoHidden && IsWindowVisible()) {
        m_bAutoHidden = true;
        ShowPane(FALSE, TRUE, FALSE);
        if (frame != nullptr) frame->RecalcLayout();
    } else if (!replaced && m_bAutoHidden) {
        m_bAutoHidden = false;
        ShowPane(TRUE, TRUE, FALSE);
        if (frame != nullptr) frame->RecalcLayout();
    }
}

BOOL CZentrigoExGraph::OnAfterShowPaneMenu(int result) {
    if (result != AFX_PANE_MENU_TABBED_DOCUMENT) return TRUE;
    CZentrigoExApp* app = CZentrigoExApp::Get();
    if (app == nullptr || app->m_pMainFrame == nullptr || app->m_pView == nullptr) return TRUE;
    if (!m_bInView)
        MoveIntoView();
    else
        MoveBackToDock();
    return TRUE;
}

void CZentrigoExGraph::MoveIntoView() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CZentrigoExFrame* frame = app->m_pMainFrame;
    CString title;
    GetWindowText(title);
    frame->ShowPane(this, FALSE, TRUE, FALSE);
    // The pane leaves the docking layout, which would otherwise place it over the frame while its
    // tab shows it inside the view; it remembers where it was, to come back there.
    m_dwDockAlignment = GetCurrentAlignment();
    GetWindowRect(&m_rectDocked);
    m_rectDocked.OffsetRect(-m_rectDocked.TopLeft());
    if (CDockingManager* manager = GetDockingManager()) manager->UndockPane(this);
    app->m_pView->AddViewTab(this, title);
    m_bInView = true;
    frame->RecalcLayout();
}

void CZentrigoExGraph::MoveBackToDock() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CZentrigoExFrame* frame = app->m_pMainFrame;
    CZentrigoExView* view = app->m_pView;
    const int tab = view->FindTab(m_hWnd);
    // Its tab going while shown would bring up a neighbour's, maybe another core's than the
    // current one: the current core's tab is brought up first.
    CORE* core = app->CurrentCore();
    if (tab >= 0 && view->ActiveTab() == tab && core != nullptr)
        view->ActivateTab(view->FindTab(core->engine.GetWindow()));
    if (tab >= 0) view->m_wndTabs.RemoveTab(tab);
    // Back to the frame without the view's hosted-window bit, docked again on its edge with its
    // size: removing the tab alone would leave it a child of the view's tab control.
    ModifyStyle(kViewHostedStyle, 0);
    SetParent(frame);
    m_bInView = false;
    const DWORD alignment = m_dwDockAlignment != 0 ? m_dwDockAlignment : (GetPaneStyle() & CBRS_ALIGN_ANY);
    DockToFrameWindow(alignment != 0 ? alignment : CBRS_ALIGN_TOP,
                      m_rectDocked.IsRectEmpty() ? nullptr : &m_rectDocked);
    frame->ShowPane(this, TRUE, TRUE, FALSE);
    frame->RecalcLayout();
}

BOOL CZentrigoExGraph::OnMouseWheel(UINT flags, short delta, CPoint point) {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (auto* graph = engine != nullptr ? engine->GetGraph() : nullptr)
        return graph->OnMouseWheel(flags, delta, point) ? TRUE : FALSE;
    return CZentrigoExHostPane::OnMouseWheel(flags, delta, point);
}
