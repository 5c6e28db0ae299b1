// The main frame's menu bar, built from menu.xml in the engine's configuration folder with the
// captions of the engine's language table. One engine command may appear in several places: each
// entry gets a command id of its own and the id map leads it back to the engine's command.
// Thread rule: UI thread only.
#pragma once

#include <afxmenubar.h>
#include <afxtempl.h>

#include <map>

namespace pugi {
class xml_node;
}

class CZentrigoExMenu : public CMFCMenuBar {
    DECLARE_DYNCREATE(CZentrigoExMenu)
public:
    // The engine command of an entry and the text ids of its "name" and "cname" keys.
    struct MAPPED {
        int engineId = 0;
        int nameId = 0;
        int cnameId = 0;
    };
    // Second appearances of a command take ids from here up to kLastFreshId; the frame routes
    // this block like the engine's commands.
    static constexpr int kFirstFreshId = 60000;
    static constexpr int kLastFreshId = 0xEFFF;
    // Popups nested deeper than this are left out with what they hold.
    static constexpr int kMaxPopupDepth = 16;

    CZentrigoExMenu();
    ~CZentrigoExMenu() override;

    BOOL Create(CWnd* parent, DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, UINT id = AFX_IDW_MENUBAR) override;
    void CreateFromMenu(HMENU menu, BOOL defaultMenu = FALSE, BOOL forceUpdate = FALSE) override;
    CSize CalcSize(BOOL vertDock) override;
    int CalcMaxButtonHeight() override;
    BOOL RestoreOriginalState() override;

    // The engine command of an entry; the id itself when the map has none.
    virtual int MapCommandToEngine(int id);
    // The text id of an entry: 0 without a map entry; the "cname" id when checked and known.
    virtual int GetCommandTextId(int id, bool checked);

    // Builds the bar again from menu.xml and sets the frame's caption.
    void RebuildMenu();
    // Empties the basic commands and the id map and fills `menu` from the file; a file that does
    // not load leaves the menu empty.
    void LoadMenuXml(CMenu* menu, const wchar_t* path);

    const std::map<int, MAPPED>& IdMap() const { return m_idMap; }
    CList<UINT, UINT> m_basicCommands{10};

private:
    void FillMenu(CMenu* menu, const pugi::xml_node& element, int depth = 0);
    // Appends a dynamic group; false when `tag` names none.
    bool AppendGroup(CMenu* menu, const CString& tag);
    int FreshId() const;

    std::map<int, MAPPED> m_idMap;
    int m_nNextIdBase = kFirstFreshId;
};
