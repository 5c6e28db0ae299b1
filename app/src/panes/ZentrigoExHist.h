// The histogram pane: hosts the current core's histogram window and adds its element's
// histogram items to that core's histogram.
// Thread rule: UI thread only.
#pragma once

#include "ZentrigoExHostPane.h"

class CZentrigoExHist : public CZentrigoExHostPane {
public:
    using CZentrigoExHostPane::CZentrigoExHostPane;
    ~CZentrigoExHist() override;

    bool HostEngineWindow() override;
    bool LoadFromElement(pugi::xml_node element) override;
    bool AddItem(pugi::xml_node item) override;

protected:
    HWND WindowOf(CORE& core) override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    DECLARE_MESSAGE_MAP()
};
