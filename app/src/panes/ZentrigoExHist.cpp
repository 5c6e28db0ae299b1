#include "ZentrigoExHist.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

BEGIN_MESSAGE_MAP(CZentrigoExHist, CZentrigoExHostPane)
ON_WM_CREATE()
END_MESSAGE_MAP()

CZentrigoExHist::~CZentrigoExHist() {
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pHist);
}

HWND CZentrigoExHist::WindowOf(CORE& core) {
    auto* hist = core.engine.GetHist();
    return hist != nullptr ? hist->GetWindow() : nullptr;
}

int CZentrigoExHist::OnCreate(LPCREATESTRUCT cs) {
    if (CZentrigoExHostPane::OnCreate(cs) == -1) return -1;
    HostEngineWindow();
    return 0;
}

bool CZentrigoExHist::HostEngineWindow() {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (GetSafeHwnd() == nullptr) return false;
    if (engine == nullptr || engine->GetHist() == nullptr) {
        // No histogram for the current core: the other cores' windows go all the same, so that
        // the pane does not keep showing the one of the core shown before.
        if (CZentrigoExApp* app = CZentrigoExApp::Get())
            for (CORE* core : app->m_cores)
                if (HWND window = core != nullptr ? WindowOf(*core) : nullptr;
                    window != nullptr && ::IsWindow(window))
                    ::ShowWindow(window, SW_HIDE);
        if (m_hHosted != nullptr) Invalidate();
        m_hHosted = nullptr;
        return false;
    }
    return CZentrigoExHostPane::HostEngineWindow();
}

bool CZentrigoExHist::LoadFromElement(pugi::xml_node element) {
    if (!CZentrigoExHostPane::LoadFromElement(element)) return false;
    return LoadCopy(element);
}

bool CZentrigoExHist::AddItem(pugi::xml_node item) {
    const CStringW id(item.attribute("id").value());
    if (id.IsEmpty()) return false;
    const CStringW group(item.attribute("group").value());
    bool added = false;
    for (CZtEngineExNS::CZtEngineExLD* engine : Engines()) {
        auto* hist = engine->GetHist();
        if (hist == nullptr) continue;
        // Tags the engine does not know go as 0: the engine decides what such an item shows.
        hist->AddHist(engine->Tag2Id(group), engine->Tag2Id(id));
        added = true;
    }
    return added;
}
