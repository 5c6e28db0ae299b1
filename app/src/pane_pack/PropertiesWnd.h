// The XML item model of a pane: rows ("item" elements with "value" children, option lists,
// templates) bound to engine variables, an index from variable id to rows so that engine events
// mark rows dirty, and a 40 ms timer that re-reads the dirty rows through the pack.
// Thread rule: UI thread, except MarkVarDirty and MarkAllDirty, which engine threads may call;
// they only set flags under the index lock, which is never held while the engine is called.
#pragma once

#include "PropertiesWndBase.h"

#include <afxmt.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CDockablePaneZT::CPropertiesWnd : public CDockablePaneZT::CPropertiesWndBase {
public:
    struct ITEM;

    // One binding of a row to an engine variable.
    struct VALUE {
        ITEM* item = nullptr;
        CStringA idTag;
        int id = 0;
        CStringA indexTag;
        int index = 0;
        CStringW label;
        CStringA typeName;
        int type = 4;
        float scale = 1.0f;
        CStringA source;
        int bound = 0;
        COleVariant current;
        CStringW format;
        std::vector<CStringW> optionLabels;
        std::vector<int> optionIds;
    };

    // One row of the pane; owned by the pane.
    struct ITEM {
        CPropertiesWnd* owner = nullptr;
        CMFCPropertyGridProperty* row = nullptr;
        ITEM* parent = nullptr;
        std::list<ITEM*> children;
        CStringA typeName;
        std::vector<VALUE> values;
        std::atomic<int> eventCount{0};
        int listLength = 0;
        bool hidden = false;
        bool group = false;
        std::atomic<bool> dirty{false};
        int serial = 0;
        float progressMin = 0, progressMax = 0;
        COLORREF progressColour = RGB(0, 224, 0);
        CStringA elementName;
        CStringW name;
        int nameTextId = -1;
        CStringW button;
        CStringW description;
        int descriptionTextId = -1;
        bool editable = false;
        CCriticalSection lock; // guards `values` while they move between row and engine
        int colourSource = 0;
        COLORREF background = 0, valueBackground = 0, textColour = 0, valueTextColour = 0;
        bool sorted = false;

        virtual void Reset();
        virtual ~ITEM() = default;
    };

    CPropertiesWnd(CPropertiesPack* pack, int paneId);
    ~CPropertiesWnd() override;

    CPropertiesPack* GetPack() const { return m_pPack; }

    bool LoadFromElement(pugi::xml_node element) override;
    bool Reload() override;
    void RefreshContent() override;
    void OnPaneTimer(UINT_PTR id) override;
    CTabbedPane* CreateTabbedPane() override;

    virtual CStringW FormatVariant(const VARIANT& v, const CStringW& format);
    virtual void ReadValue(VALUE& value, pugi::xml_node element);
    virtual void ReadValues(ITEM& item, pugi::xml_node element);
    virtual int TypeFromName(const CStringA& typeText);
    virtual ITEM* CreateItemFromElement(CPropertiesWnd* pane, ITEM* parent, pugi::xml_node element);
    virtual ITEM* CreateItem(CPropertiesWnd* pane, ITEM* parent, const CStringA& typeText,
                             pugi::xml_node element);
    virtual ITEM* BuildItems(ITEM* parent, pugi::xml_node element);
    virtual int MarkVarDirty(int id, int index);
    virtual int MarkAllDirty();
    virtual void ClearItems();
    virtual bool SyncItem(ITEM& item, bool toEngine, bool lock);
    virtual void RefreshFonts();
    virtual void UpdateFont();
    virtual bool OnItemButton(ITEM& item);
    virtual bool OnItemDblClk(ITEM& item);
    virtual bool OnItemClickValue(ITEM& item);
    virtual bool OnItemClickName(ITEM& item);
    virtual bool IsItemSelected(ITEM& item);
    virtual void RefreshDirty();

    // The rows bound to variables, in the order of the id index.
    std::vector<ITEM*> IndexedItems() const;
    // Every row of the content, in creation order.
    const std::vector<std::unique_ptr<ITEM>>& Items() const { return m_items; }
    int GetDirtyCount() const { return m_nDirty.load(); }
    // A format that is safe for values of `type`: `format` when it has no conversion or exactly
    // one of a matching class that reads no further argument, otherwise the type's default.
    CStringW SafeFormat(const CStringW& format, int type);

protected:
    CPropertiesPack* m_pPack; // not owned; the frame's member outlives its panes

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnSettingChange(UINT flags, LPCTSTR section);
    afx_msg void OnDestroy();
    afx_msg void OnStoreState();
    DECLARE_MESSAGE_MAP()

    // Adds an item to the id index under its first value's id.
    void IndexItem(ITEM* item);
    void ReadOptions(ITEM& item, pugi::xml_node element);
    // Marks one item; the index lock is held.
    void MarkItemLocked(ITEM* item);

    CFont m_font;
    pugi::xml_document m_element; // the stored copy of the pane element
    CStringA m_strPaneId;
    int m_nDescriptions = 0;
    std::atomic<int> m_nDirty{0};
    mutable std::mutex m_indexLock; // guards m_index and the marking of its items
    std::multimap<int, ITEM*> m_index;
    std::vector<std::unique_ptr<ITEM>> m_items; // owns every row, bound or not (UI thread)
    CStringA m_strTemplate;
    CStringA m_strTemplateTag = "%";
    int m_nPushDepth = 0; // pushes being stamped, one inside the other
    size_t m_stamped = 0; // template bytes stamped by this load's pushes
    size_t m_nRows = 0;   // rows taken from the pack's bound
};
