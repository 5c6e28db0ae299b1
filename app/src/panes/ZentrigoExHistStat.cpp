#include "ZentrigoExHistStat.h"

#include "ZentrigoExApp.h"

HWND CZentrigoExHistStat::WindowOf(CORE& core) {
    auto* stat = core.engine.GetStat(0);
    return stat != nullptr && !m_strTag.IsEmpty() ? stat->GetWindow(m_strTag) : nullptr;
}

bool CZentrigoExHistStat::LoadFromElement(pugi::xml_node element) {
    if (!CZentrigoExHostPane::LoadFromElement(element)) return false;
    ++m_nBusy;
    const bool loaded = LoadItems(element);
    --m_nBusy;
    return loaded;
}

bool CZentrigoExHistStat::LoadItems(pugi::xml_node element) {
    m_strTag = CStringW(element.attribute("tag").value());
    // A tag without a window shows the pane's own fill, not a window of another tag.
    m_hHosted = nullptr;
    return HostEngineWindow();
}
