/*
 * Fills the graph pane from XML, hides it while an engine variable is set and passes the mouse
 * wheel to the engine's graph. Loading runs the base pane's step first, then LoadCopy; AddItem
 * turns one "item" element into a graph of the engine that CZentrigoExPropPack::Engine() gives. A
 * timer started in OnCreate polls the variable every 100 ms, so hiding and showing happen on the
 * pane's own thread.
 */
#include "ZentrigoExGraph.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kVarImagesReplaced = 10083;

// True only for exactly "true" or "1"; a missing attribute reads as an empty string in pugixml and
// so counts as false.
bool Flag(pugi::xml_node item, const char* name) {
    const char* text = item.attribute(name).value();
    return std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0;
}
} // namespace

BEGIN_MESSAGE_MAP(CZentrigoExGraph, CZentrigoExHostPane)
ON_WM_CREATE()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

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

// The count taken before AddGraph is the new graph's position, so graphs keep the order of their
// elements: with two present, the next goes to position 2. A tag that the engine maps to id 0 is
// refused before anything is added.
bool CZentrigoExGraph::AddItem(pugi::xml_node item) {
    if (std::strcmp(item.name(), "item") != 0) return false;
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    auto* graph = engine != nullptr ? engine->GetGraph() : nullptr;
    if (graph == nullptr) return false;
    const CStringW tag(item.attribute("id").value());
    const CStringW name(item.attribute("name").value());
    const double min = std::strtod(item.attribute("min").value(), nullptr);
    const double max = std::strtod(item.attribute("max").value(), nullptr);
    const int position = graph->GetCount();
    const int id = engine->Tag2Id(tag);
    if (id == 0) return false;
    graph->AddGraph(id, position);
    graph->SetMinMax(id, static_cast<float>(min), static_cast<float>(max), Flag(item, "auto"));
    graph->SetName(id, TranslateByIndex(FindTranslation(name), name));
    graph->SetTag(id, tag);
    graph->Enable(id, Flag(item, "enabled"));
    graph->RegLoad(id);
    return true;
}

void CZentrigoExGraph::OnPaneTimer(UINT_PTR id) {
    // The auto-hide check runs on every tick, also while the pane is busy.
    if (id == kTimerAutoHide) {
        CheckAutoHide();
        return;
    }
    CZentrigoExHostPane::OnPaneTimer(id);
}

// m_bAutoHidden records that this check hid the pane. A pane that was already invisible when the
// variable turned true is left unmarked, so it is not brought up when the variable turns false
// again.
void CZentrigoExGraph::CheckAutoHide() {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (engine == nullptr) return;
    const COleVariant value = engine->GetVar(kVarImagesReplaced, 0, VT_BOOL, 1);
    const bool replaced = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
    CFrameWnd* frame = GetPack() != nullptr ? GetPack()->GetFrame() : nullptr;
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

BOOL CZentrigoExGraph::OnMouseWheel(UINT flags, short delta, CPoint point) {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (auto* graph = engine != nullptr ? engine->GetGraph() : nullptr)
        return graph->OnMouseWheel(flags, delta, point) ? TRUE : FALSE;
    return CZentrigoExHostPane::OnMouseWheel(flags, delta, point);
}
