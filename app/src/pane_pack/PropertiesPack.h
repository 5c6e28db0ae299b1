// The pane pack: reads frame.xml with its includes, creates one docking pane per pane element
// through a factory keyed by the element's name, docks the panes and groups them into tabbed
// containers, and serves the panes as their one link to the engine (variables, tags, texts,
// settings). The program's pack binds these hooks to the current core.
// Thread rule: UI thread only.
#pragma once

#include "PaneHost.h"
#include "PropertiesWnd.h"

#include <pugixml.hpp>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class CDockablePaneZT::CPropertiesPack : public IPaneHost {
public:
    struct PANE_INFO {
        CPropertiesWndBase* pane = nullptr;
        int id = 0;
        CStringA idText;
        CStringA title;
        CStringA kind;
        CStringA align;
        CStringA tab = "*";
        HICON icon = nullptr;
        CStringW iconFile;
        int width = 0, height = 0;
        float xscroll = 0;
        CStringA show;
    };

    CPropertiesPack() = default;
    virtual ~CPropertiesPack();
    CPropertiesPack(const CPropertiesPack&) = delete;
    CPropertiesPack& operator=(const CPropertiesPack&) = delete;

    virtual bool ReloadAll();
    virtual CStringW GetConfigName();
    virtual bool Load(const wchar_t* path);
    virtual bool LoadFile(const wchar_t* path, int depth);
    virtual CBasePane* CreatePaneFromElement(pugi::xml_node element);
    virtual CPropertiesWndBase* CreatePaneWindow(pugi::xml_node element, PANE_INFO& info);
    virtual void DockPanes();
    virtual bool IsCustomDocked(PANE_INFO& info);
    virtual CPropertiesWndBase* CreatePaneObject(const CStringA& kind, int id);
    virtual int IsKnownSource(const CStringA& src);
    virtual bool PutValue(CPropertiesWnd::VALUE& value);
    virtual bool PutItem(CPropertiesWnd::ITEM& item);
    virtual bool GetValue(CPropertiesWnd::VALUE& value, VARTYPE wanted);
    virtual bool GetItem(CPropertiesWnd::ITEM& item, VARTYPE wanted);
    virtual CStringW OptionNameById(const CPropertiesWnd::VALUE& value, int id);
    virtual int OptionIdByName(const CPropertiesWnd::VALUE& value, const wchar_t* label);
    virtual COleVariant ApplyScale(const COleVariant& v, const CPropertiesWnd::VALUE& value, bool toEngine);
    virtual CStringW GetDefaultFormat(int type);
    virtual int TagToId(const CStringW& tag);
    virtual SIZE GetDefaultPaneSize();
    const wchar_t* Translate(const wchar_t* key, const wchar_t* defaultText) override;
    const wchar_t* TranslateByIndex(int textId, const wchar_t* defaultText) override;
    int FindTranslation(const wchar_t* key) override;
    virtual int GetSettingInt(const wchar_t* section, const wchar_t* entry, int defaultValue);
    virtual void SetSettingInt(const wchar_t* section, const wchar_t* entry, int value);
    virtual CStringW GetSettingString(const wchar_t* section, const wchar_t* entry, CStringW defaultValue);
    virtual void SetSettingString(const wchar_t* section, const wchar_t* entry, CStringW value);
    virtual void RefreshAll();
    // Whether the program has finished its start-up (the panes wait for it before laying out
    // their containers).
    bool IsStartupFinished() override;
    // A problem in the file being read: kept for the caller (up to a bound) and told to the user
    // once, naming that file.
    virtual void Report(const CStringW& message);
    // The same for a problem of the file at path itself (it cannot be read, or not all of it).
    void ReportFile(const CStringW& path, const CStringW& reason);
    // The rows of all panes together are bounded: hundreds of thousands took seconds to build and
    // kept the UI thread busy reading them. TakeRow counts a row a pane builds; false past the
    // bound, which is told once. ReleaseRows gives a pane's rows back when it drops them.
    static constexpr size_t kMaxRows = 20000;
    bool TakeRow();
    void ReleaseRows(size_t rows);

    void SetFrame(CFrameWndEx* frame) { m_pFrame = frame; }
    CFrameWndEx* GetFrame() const override { return m_pFrame; }
    const CStringW& GetConfigPath() const { return m_strConfigPath; }
    const std::list<PANE_INFO*>& PaneList() const { return m_paneList; }
    const std::map<int, PANE_INFO>& PaneRecords() const { return m_panes; }
    PANE_INFO* FindPane(int id);
    bool FindPaneTitle(int paneId, CStringA& title) override;
    const std::vector<CStringW>& Messages() const { return m_messages; }
    // Sends the store-state command to every recorded pane, in ascending id.
    void StoreStates();

protected:
    CStringW m_strConfigPath;
    std::map<int, PANE_INFO> m_panes;
    std::list<PANE_INFO*> m_paneList;
    CFrameWndEx* m_pFrame = nullptr; // the docking site; the frame owns the pack
    std::map<CStringA, CBasePane*> m_groups;
    std::vector<CStringW> m_messages;
    std::vector<std::string> m_openFiles; // the include chain being read, canonical native paths
    std::vector<CStringW> m_readingFiles; // the same chain as named, for the reports
    // What one Load has taken so far: files, bytes and elements read, bounded so that includes
    // that fan out cannot make the start endless; once past a bound the load reads nothing more.
    size_t m_loadFiles = 0;
    size_t m_loadBytes = 0;
    size_t m_loadElements = 0;
    bool m_loadEnded = false;
    size_t m_loadPaneReports = 0; // problems with panes in this load
    size_t m_rows = 0;            // rows the panes hold
    bool m_rowsBounded = false;   // the bound on rows was told
};
