// The program's property-grid pane: engine row colours, the user-database rows, the change-
// password row, and the reaction to the current core's variable events.
// Thread rule: UI thread; OnVarEvent comes on engine threads and only marks rows. The pane listens
// while it has its window.
#pragma once

#include "NewVarEvent.h"
#include "PropertiesWndProp.h"

class CZentrigoExProp : public CDockablePaneZT::CPropertiesWndProp, public CNewVarEventZT {
public:
    CZentrigoExProp(CDockablePaneZT::CPropertiesPack* pack, int paneId);
    ~CZentrigoExProp() override;

    ITEM* BuildItems(ITEM* parent, pugi::xml_node element) override;
    bool OnItemDblClk(ITEM& item) override;
    bool OnItemClickValue(ITEM& item) override;
    void OnItemSelected(ITEM* item) override;
    void UpdateItemColor(ITEM* item) override;
    void OnVarEvent(int id, int index) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    bool IsPasswordRow(const ITEM& item) const;
};
