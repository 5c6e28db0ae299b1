// The property-grid pane: the item model shown as a property grid. Rows show the engine
// variables they are bound to, refreshed on the pane's 40 ms timer, and a user's edit is written
// back to the engine at once. Rows may carry progress bars, be sorted by value, carry a button
// that stores the row's id in another variable and be highlighted when that variable names them;
// the grouping state of the rows is kept in the settings store.
// Thread rule: UI thread, as CPropertiesWnd.
#pragma once

#include "PropertiesWnd.h"

#include <afxpropertygridctrl.h>

class CDockablePaneZT::CPropertiesWndProp : public CDockablePaneZT::CPropertiesWnd {
public:
    static constexpr UINT kGridId = 2;
    static constexpr UINT kCmdSort = 151, kCmdExpandAll = 154, kCmdStoreState = 32772;

    class CTRL;
    // A row of the grid; file and folder rows are the framework's file rows.
    class ITEM_PROP : public CMFCPropertyGridProperty {
    public:
        ITEM_PROP(ITEM* item, const CString& groupName, BOOL valueList);
        ITEM_PROP(ITEM* item, const CString& name, const COleVariant& value);
        void OnDrawName(CDC* dc, CRect rect) override;
        void OnDrawValue(CDC* dc, CRect rect) override;
        CString FormatProperty() override;
        void OnClickButton(CPoint point) override;
        BOOL OnClickValue(UINT message, CPoint point) override;
        BOOL OnDblClk(CPoint point) override;
        void OnClickName(CPoint point) override;
        BOOL HasButton() const override;
        virtual bool IsHighlighted();

        ITEM* m_pItem;
    };

    class CTRL : public CMFCPropertyGridCtrl {
    public:
        explicit CTRL(CPropertiesWndProp* owner) : m_pOwner(owner) {}
        void OnChangeSelection(CMFCPropertyGridProperty* newSel, CMFCPropertyGridProperty* oldSel) override;
        BOOL EditItem(CMFCPropertyGridProperty* property, LPPOINT point = nullptr) override;
        BOOL EndEditItem(BOOL updateData = TRUE) override;
        int OnDrawProperty(CDC* dc, CMFCPropertyGridProperty* property) const override;
        int CompareProperties(const CMFCPropertyGridProperty* p1,
                              const CMFCPropertyGridProperty* p2) const override;

        CPropertiesWndProp* m_pOwner;
        ITEM* m_pItemInEdit = nullptr; // set only while an earlier edit refuses to end
    };

    CPropertiesWndProp(CPropertiesPack* pack, int paneId);
    ~CPropertiesWndProp() override;

    void RecalcTabbedParent() override;
    bool LoadFromElement(pugi::xml_node element) override;
    bool Reload() override;
    ITEM* CreateItemFromElement(CPropertiesWnd* pane, ITEM* parent, pugi::xml_node element) override;
    ITEM* CreateItem(CPropertiesWnd* pane, ITEM* parent, const CStringA& typeText,
                     pugi::xml_node element) override;
    ITEM* BuildItems(ITEM* parent, pugi::xml_node element) override;
    void ClearItems() override;
    bool SyncItem(ITEM& item, bool toEngine, bool lock) override;
    void RefreshFonts() override;
    void UpdateFont() override;
    bool OnItemButton(ITEM& item) override;
    bool IsItemSelected(ITEM& item) override;
    void RefreshDirty() override;

    virtual LRESULT OnPropertyChangedHook(CMFCPropertyGridProperty* row);
    virtual void OnItemSelected(ITEM* item);
    virtual void UpdateItemColor(ITEM* item);

    CTRL& Grid() { return m_grid; }
    // Stores the expanded state of every group row (the store-state command).
    void StoreExpandedStates();
    // The row's value converted to the type of `target`; false when it does not convert.
    static bool ConvertForRow(const VARIANT& source, VARTYPE target, COleVariant& out);

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnDestroy();
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnStoreState();
    afx_msg void OnExpandAll();
    afx_msg void OnSort();
    afx_msg void OnUpdateSort(CCmdUI* cmdUI);
    afx_msg LRESULT OnPropertyChanged(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    CStringW ExpandedEntry(ITEM* item) const;
    bool GetSettingExpanded(ITEM* item, bool byDefault);
    // The value that "onbutton" names, read or to be written.
    bool ButtonTarget(CPropertiesWnd::VALUE& target, ITEM& item, int& wanted);

    CStringA m_strSortSwitch;
    ITEM* m_pSortSwitchItem = nullptr;
    DWORD m_nLastSort = 0;
    bool m_bDescending = false;
    bool m_bByMagnitude = false;
    CStringA m_strButtonTarget;
    CStringA m_strSelected;
    CTRL m_grid{this};
};
