/*
 * Turns an XML element tree into the menu bar and keeps the tables that lead an entry's command id
 * back to the engine. RebuildMenu has LoadMenuXml clear both tables and fill a temporary menu,
 * hands that menu to the bar, and then refreshes the frame's caption. FillMenu does the filling by
 * recursion: it asks the engine for ids and texts, writes m_idMap and m_basicCommands on the way,
 * and leaves dynamic groups to AppendGroup. MapCommandToEngine and GetCommandTextId only read the
 * map, so their answers hold until the next load.
 */
#include "ZentrigoExMenu.h"

#include "ZentrigoExApp.h"
#include "ZtConfigXml.h"

#include <pugixml.hpp>

IMPLEMENT_DYNCREATE(CZentrigoExMenu, CMFCMenuBar)

namespace {

// Null without an application or a current core. Callers fetch the pointer anew and test it, since
// it points into the core that is current at that moment.
CZtEngineExNS::CZtEngineExLD* Engine() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CORE* core = app != nullptr ? app->CurrentCore() : nullptr;
    return core != nullptr ? &core->engine : nullptr;
}

CString Wide(const char* utf8) {
    return CString(CStringA(utf8));
}

// A group of entries the engine fills in: the first and last command and how its entries are
// titled.
enum class GroupText { Engine, Language, Star, CoreNumber };
struct Group {
    const wchar_t* tag;
    int first;
    int last; // -1: one entry per core
    GroupText text;
};
// Both ends of a range belong to the group: 44100 to 44119 gives 20 languages. The trailing star
// is an ordinary character of the tag, compared as it stands.
constexpr Group kGroups[] = {
    {L"ID_VIDEOSETTINGS0*", 44008, 44024, GroupText::Engine},
    {L"ID_VIDEOSETTINGS0_DEVICE*", 44025, 44034, GroupText::Engine},
    {L"ID_AUDIOSETTINGS0*", 44608, 44624, GroupText::Engine},
    {L"ID_AUDIOSETTINGS0_DEVICE*", 44625, 44634, GroupText::Engine},
    {L"ID_AUDIO_TH*", 44720, 44735, GroupText::Engine},
    {L"ID_LANGUAGE*", 44100, 44119, GroupText::Language},
    {L"ID_SETTINGS_DEFAULTS*", 44400, 44499, GroupText::Star},
    {L"ID_LOAD_LD*", 44500, 44599, GroupText::Star},
    {L"ID_SETTINGS_CORES*", 44800, -1, GroupText::CoreNumber},
};

} // namespace

CZentrigoExMenu::CZentrigoExMenu() = default;
CZentrigoExMenu::~CZentrigoExMenu() = default;

BOOL CZentrigoExMenu::Create(CWnd* parent, DWORD style, UINT id) {
    if (!CMFCMenuBar::Create(parent, style, id)) return FALSE;
    SetShowAllCommands(TRUE);
    return TRUE;
}

void CZentrigoExMenu::CreateFromMenu(HMENU menu, BOOL defaultMenu, BOOL forceUpdate) {
    CMFCMenuBar::CreateFromMenu(menu, defaultMenu, forceUpdate);
}

CSize CZentrigoExMenu::CalcSize(BOOL vertDock) {
    // Goes past CMFCMenuBar to the toolbar's own calculation.
    return CMFCToolBar::CalcSize(vertDock);
}

int CZentrigoExMenu::CalcMaxButtonHeight() {
    return 16;
}

BOOL CZentrigoExMenu::RestoreOriginalState() {
    // The state to go back to is the menu file, not a saved bar. TRUE is returned even when the
    // file did not load.
    RebuildMenu();
    return TRUE;
}

// If 44001 appears twice and the map holds 5 entries at the second appearance, that one gets
// 60005, which leads back to 44001 here. Entries of dynamic groups are not in the map and pass
// through unchanged.
int CZentrigoExMenu::MapCommandToEngine(int id) {
    auto it = m_idMap.find(id);
    return it != m_idMap.end() ? it->second.engineId : id;
}

int CZentrigoExMenu::GetCommandTextId(int id, bool checked) {
    auto it = m_idMap.find(id);
    if (it == m_idMap.end()) return 0;
    // An entry whose "cname" has no text id keeps its plain name while checked.
    if (checked && it->second.cnameId > 0) return it->second.cnameId;
    return it->second.nameId;
}

void CZentrigoExMenu::RebuildMenu() {
    CMenu menu;
    menu.CreateMenu();
    CString path = CZentrigoExApp::ProgramFolder();
    // Without an engine the file is looked for directly in the program folder.
    if (auto* engine = Engine()) path += engine->GetConfigBase();
    path += L"\\menu.xml";
    LoadMenuXml(&menu, path);
    if (m_hWnd != nullptr) {
        // An unchanged menu leaves the bar as it stands: an open menu stays open when the engine
        // reports a change that does not touch the entries.
        CreateFromMenu(menu.GetSafeHmenu(), TRUE, FALSE);
        SetBasicCommands(m_basicCommands);
    }
    // Destroying the menu also frees the submenus that FillMenu attached to it.
    menu.DestroyMenu();

    CFrameWnd* frame = m_hWnd != nullptr ? GetParentFrame() : nullptr;
    auto* engine = Engine();
    if (frame != nullptr && engine != nullptr && engine->GetLang() != nullptr) {
        frame->SetTitle(engine->GetLang()->GetTextByKey(L"STR_FRAME_CAPTION", L"ZentrigoEx"));
        // SetTitle only stores the text; this call brings it to the window's caption.
        frame->OnUpdateFrameTitle(TRUE);
    }
}

void CZentrigoExMenu::LoadMenuXml(CMenu* menu, const wchar_t* path) {
    // Cleared before the checks below, so a failed load leaves no ids of the previous menu behind.
    m_basicCommands.RemoveAll();
    m_idMap.clear();
    if (menu == nullptr || path == nullptr) return;
    pugi::xml_node root;
    // The document owns the tree and root is only a handle into it, so FillMenu has to finish
    // before the document goes out of scope.
    pugi::xml_document document;
    if (!CZtConfigXml::Load(path, document, root, L"the menu bar is empty", true)) return;
    FillMenu(menu, root);
}

// With 7 entries in the map the search starts at 60007. An id counts as taken only once it is a
// key of m_idMap, and 0 means that the block up to 0xEFFF is used up.
int CZentrigoExMenu::FreshId() const {
    // The map's size as a start, then the next id that no entry holds yet (a decimal "id" text
    // may name an id of this block).
    int id = m_nNextIdBase + static_cast<int>(m_idMap.size());
    while (id <= kLastFreshId && m_idMap.count(id) != 0)
        ++id;
    return id <= kLastFreshId ? id : 0;
}

void CZentrigoExMenu::FillMenu(CMenu* menu, const pugi::xml_node& element, int depth) {
    while (menu->GetMenuItemCount() > 0)
        menu->RemoveMenu(0, MF_BYPOSITION);
    auto* engine = Engine();
    CZtEngineExNS::CZtEngineExLangInterface* lang = engine != nullptr ? engine->GetLang() : nullptr;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        const CString tag = Wide(child.attribute("id").value());
        const CString name = Wide(child.attribute("name").value());
        const CString cname = Wide(child.attribute("cname").value());
        const int engineId = engine != nullptr && !tag.IsEmpty() ? engine->Tag2Id(tag) : 0;
        const int nameId = lang != nullptr && !name.IsEmpty() ? lang->GetTextId(name) : 0;
        const int cnameId = lang != nullptr && !cname.IsEmpty() ? lang->GetTextId(cname) : 0;
        const CString caption = lang != nullptr ? CString(lang->GetText(nameId, name)) : name;

        int entryId = engineId;
        // The first appearance keeps the engine's own id; a later one finds it in the map and
        // takes an id from the fresh block.
        if (engineId > 0 && m_idMap.count(engineId) != 0) entryId = FreshId();
        const CStringA kind(child.name());
        bool entry = false;
        if (kind == "popup") {
            // Bounds the recursion, whatever nesting the file has: depths 0 to 15 make popups. The
            // continue also keeps the element out of both tables.
            if (depth >= kMaxPopupDepth) continue;
            CMenu sub;
            sub.CreatePopupMenu();
            FillMenu(&sub, child, depth + 1);
            // Detach hands the handle to the parent menu; otherwise the destructor of sub would
            // destroy the submenu just attached.
            menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), caption);
            entry = true;
        } else if (kind == "item") {
            // A group's entries carry the engine's ids already, so the element skips the id map
            // and the basic commands.
            if (AppendGroup(menu, tag)) continue;
            // A tag the engine does not know gives an entry with id 0. An id past 16 bits,
            // which WM_COMMAND would cut to the id of another command, is left out.
            if (entryId < 0 || entryId > 0xFFFF) continue;
            menu->AppendMenu(MF_STRING, static_cast<UINT_PTR>(entryId), caption);
            entry = true;
        } else if (kind == "separator") {
            menu->AppendMenu(MF_SEPARATOR);
        }
        // Ids 44008 to 44034, the first two rows of kGroups, stay out of the basic commands even
        // when an item names one directly.
        if (entry && entryId != 0 && (entryId < 44008 || entryId > 44034))
            m_basicCommands.AddTail(static_cast<UINT>(entryId));
        // Every element with a known id is mapped, whether it made an entry or not.
        if (entryId > 0) m_idMap[entryId] = {engineId, nameId, cnameId};
    }
}

bool CZentrigoExMenu::AppendGroup(CMenu* menu, const CString& tag) {
    const Group* group = nullptr;
    for (const Group& candidate : kGroups)
        if (tag == candidate.tag) group = &candidate;
    // False lets the caller append an ordinary item. A known group returns true even when it adds
    // no entry, so its tag never turns into an item of its own.
    if (group == nullptr) return false;
    auto* engine = Engine();
    CZentrigoExApp* app = CZentrigoExApp::Get();
    // With 4 cores the last id is 44800 + 4 - 1 = 44803. With no cores it lies below the first and
    // the loop adds nothing.
    const int last =
        group->last >= 0 ? group->last : group->first + (app != nullptr ? app->CoreCount() : 1) - 1;
    for (int id = group->first; id <= last; ++id) {
        CString text;
        switch (group->text) {
        case GroupText::Engine: {
            wchar_t buffer[256] = {};
            int state = 0, flags = 0;
            // The continue statements in this switch go on with the next id, so an entry without a
            // state or a text leaves no blank line in the menu.
            if (engine == nullptr || !engine->GetMenuState(id, state, flags, buffer) || state == -1 ||
                buffer[0] == 0)
                continue;
            text = buffer;
            break;
        }
        case GroupText::Language: {
            auto* lang = engine != nullptr ? engine->GetLang() : nullptr;
            // Languages count from 0: id 44103 asks for language 3.
            const wchar_t* language = lang != nullptr ? lang->GetLanguageName(id - group->first) : nullptr;
            if (language == nullptr || *language == 0) continue;
            text = language;
            break;
        }
        case GroupText::Star:
            text = L"*";
            break;
        case GroupText::CoreNumber:
            // Titles count from 1, so 44800 reads "1".
            text.Format(L"%d", id - group->first + 1);
            break;
        }
        menu->AppendMenu(MF_STRING, static_cast<UINT_PTR>(id), text);
    }
    return true;
}
