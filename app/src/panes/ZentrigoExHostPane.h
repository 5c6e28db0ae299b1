// The common part of the panes that host an engine window: the current core's window of the
// pane's kind becomes the pane's child and fills it, the other cores' windows are hidden; the
// pane's items (with templates and pushes) come from its frame.xml element.
// Thread rule: UI thread only.
#pragma once

#include "PropertiesWndBase.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

struct CORE;
namespace CZtEngineExNS {
class CZtEngineExLD;
}

class CZentrigoExHostPane : public CDockablePaneZT::CPropertiesWndBase {
public:
    using CPropertiesWndBase::CPropertiesWndBase;

    // Places the current core's window in the pane and hides the other cores' ones.
    virtual bool HostEngineWindow();
    // Walks the element's items, templates and pushes.
    virtual bool LoadItems(pugi::xml_node element);
    virtual bool AddItem(pugi::xml_node item);
    // The hosted window of the current core, null while none was hosted.
    HWND Hosted() const { return m_hHosted; }

protected:
    // Every core's engine, so that each core's window gets the pane's items (the current core's
    // engine alone when there is no core list).
    static std::vector<CZtEngineExNS::CZtEngineExLD*> Engines();
    // The core's window of the pane's kind; null when it has none.
    virtual HWND WindowOf(CORE& core) = 0;
    // Whether the pane fills its client area itself while it hosts nothing.
    virtual COLORREF EmptyColour() const { return 0xFFFFFF; }
    // Keeps a copy of the element and loads its items from the copy.
    bool LoadCopy(pugi::xml_node element);

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

    HWND m_hHosted = nullptr;
    pugi::xml_document m_xml;
    std::string m_template;
    size_t m_stamped = 0; // template bytes stamped by this load's pushes

private:
    bool LoadItemsAt(pugi::xml_node element, int depth);
};
