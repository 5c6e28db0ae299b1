// The statistics pane: hosts the current core's statistics window named by its element's tag.
// Thread rule: UI thread only.
#pragma once

#include "ZentrigoExHostPane.h"

class CZentrigoExHistStat : public CZentrigoExHostPane {
public:
    using CZentrigoExHostPane::CZentrigoExHostPane;

    bool LoadFromElement(pugi::xml_node element) override;
    bool LoadItems(pugi::xml_node element) override;
    const CStringW& Tag() const { return m_strTag; }

protected:
    HWND WindowOf(CORE& core) override;
    COLORREF EmptyColour() const override { return 0x7FFFFF; }

private:
    CStringW m_strTag;
};
