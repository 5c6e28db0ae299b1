/*
 * Builds docking panes from frame.xml and keeps them by id in m_panes, with m_paneList holding the
 * order of creation. Load resets the counters of one load and calls LoadFile, which calls itself
 * for includes and gives other elements to CreatePaneFromElement. DockPanes then arranges what is
 * in the list, so it needs a finished Load. Problems go to the kept messages and to the user, and
 * a broken pane or include is left out while the rest goes on. The value, translation and setting
 * functions here do nothing or answer a neutral default.
 */
#include "PropertiesPack.h"

#include "ZtConfigXml.h"

#include <afxframewndex.h>
#include <gdi/icon.h>
#include <win/config_file.h>
#include <win/module.h>
#include <win/path.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

using Pack = CDockablePaneZT::CPropertiesPack;
using VALUE = CDockablePaneZT::CPropertiesWnd::VALUE;
using ITEM = CDockablePaneZT::CPropertiesWnd::ITEM;

namespace {

// The top file has depth 0, so an include at depth 10 is still read and one at 11 is not.
constexpr int kMaxIncludeDepth = 10;
// One load reads at most this many files, bytes and elements of the document elements (panes and
// includes): far more than any pane set, and little enough to start in normal time.
constexpr size_t kMaxLoadFiles = 1000;
// A whole load may take as many bytes as the reader allows for one file, so the first file meets
// the same bound either way.
constexpr size_t kMaxLoadBytes = static_cast<size_t>(zt::win::kConfigFileMaxBytes);
constexpr size_t kMaxLoadElements = 10000;
// Messages kept for the caller (problems of whole files have as much room again), and pane
// problems of one load told to the user one by one.
constexpr size_t kKeptMessages = 200;
constexpr size_t kToldPaneReports = 20;
// A property grid at most this many times as wide as its pane.
constexpr float kMaxXscroll = 16.0f;
// Panes walk their elements recursively; no pane set comes near this nesting.
constexpr int kMaxNesting = 64;
constexpr UINT kStoreState = 32772;

// Keeps the trailing separator, so a file name can be appended directly: \"conf/a.xml\" gives
// \"conf/\". A bare file name gives the empty text.
CStringW Folder(const CStringW& path) {
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return slash < 0 ? CStringW() : path.Left(slash + 1);
}

CStringA Narrow(const wchar_t* text) {
    return CStringA(zt::win::WideToUtf8(text != nullptr ? text : L"").c_str());
}

CStringW Attribute(pugi::xml_node element, const char* name) {
    return CStringW(zt::win::Utf8ToWide(element.attribute(name).value()).c_str());
}

// A size piece: a number, or a number followed by "%" of the default extent. Answered wide, so
// that no value of the file overflows before it is bounded.
long long SizePiece(const CStringA& piece, int defaultExtent) {
    // \"50%\" of a default of 300 gives 50 * 300 / 100 = 150, as the number ends at the percent
    // sign; a piece without digits gives 0. The clamp to a thousand million keeps the product with
    // any int within 64 bits.
    const long long n =
        std::clamp(std::strtoll(piece.GetString(), nullptr, 10), -1'000'000'000LL, 1'000'000'000LL);
    if (!piece.IsEmpty() && piece[piece.GetLength() - 1] == '%') return n * defaultExtent / 100;
    return n;
}

// The extent of the screen in one direction; a pane larger than it shows nothing more.
int ScreenExtent(bool width) {
    // The virtual screen spans all monitors; the primary screen and then a fixed extent stand in
    // when the system answers nothing usable.
    int extent = ::GetSystemMetrics(width ? SM_CXVIRTUALSCREEN : SM_CYVIRTUALSCREEN);
    if (extent <= 0) extent = ::GetSystemMetrics(width ? SM_CXSCREEN : SM_CYSCREEN);
    return extent > 0 ? extent : 4096;
}

bool IsIntegerType(VARTYPE vt) {
    return vt == VT_I4 || vt == VT_INT || vt == VT_I8;
}

// Whether any node lies more than limit levels below root; the reader's walk goes without
// recursion.
bool NestedDeeperThan(pugi::xml_node root, int limit) {
    // With a limit of 64, a node at depth 63 lies on the 64th level and passes; one at depth 64
    // sets the flag and ends the walk at once.
    struct Depth : pugi::xml_tree_walker {
        explicit Depth(int limit) : limit(limit) {}
        int limit;
        bool deeper = false;
        // depth() is 0 for root's children.
        bool for_each(pugi::xml_node&) override { return !(deeper = depth() >= limit); }
    } walk(limit);
    root.traverse(walk);
    return walk.deeper;
}

// For the types IsIntegerType accepts: VT_I4 and VT_INT share the 32-bit member, and only VT_I8
// needs the wide one.
long long IntegerOf(const VARIANT& v) {
    return v.vt == VT_I8 ? static_cast<long long>(v.llVal) : static_cast<long long>(v.lVal);
}

} // namespace

// Only the icons are released here; the pane objects go with their windows, as CreatePaneWindow
// arranges.
Pack::~CPropertiesPack() {
    for (auto& [id, info] : m_panes)
        if (info.icon != nullptr) ::DestroyIcon(info.icon);
}

Pack::PANE_INFO* Pack::FindPane(int id) {
    auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : &it->second;
}

bool Pack::FindPaneTitle(int paneId, CStringA& title) {
    const PANE_INFO* info = FindPane(paneId);
    if (info == nullptr) return false;
    title = info->title;
    return true;
}

void Pack::Report(const CStringW& message) {
    // A file of many broken panes must not crowd out the rest: past a few, pane problems are
    // counted and told as one at the end of the load.
    if (m_messages.size() < kKeptMessages) m_messages.push_back(message);
    if (++m_loadPaneReports > kToldPaneReports) return;
    // Names the innermost file being read, so a problem in an include points at the include;
    // outside a load it is the top file.
    const CStringW file = m_readingFiles.empty() ? m_strConfigPath : m_readingFiles.back();
    zt::win::ReportConfigProblem(file.GetString(), message.GetString());
}

// Not counted among the pane reports, so a file problem is told even after those have reached
// their limit.
void Pack::ReportFile(const CStringW& path, const CStringW& reason) {
    if (m_messages.size() < 2 * kKeptMessages) m_messages.push_back(CStringW(L"\"") + path + L"\" " + reason);
    zt::win::ReportConfigProblem(path.GetString(), reason.GetString());
}

// Counts one row against the bound shared by the panes of this pack; each row taken has to be
// given back through ReleaseRows. The refusal is reported the first time only, as the flag stays
// set even when rows are released.
bool Pack::TakeRow() {
    if (m_rows >= kMaxRows) {
        if (!m_rowsBounded) {
            CStringW message;
            message.Format(L"the panes already hold %d rows; the rows past them are left out", int(kMaxRows));
            Report(message);
        }
        m_rowsBounded = true;
        return false;
    }
    ++m_rows;
    return true;
}

void Pack::ReleaseRows(size_t rows) {
    // The counter is unsigned: giving back 5 rows while 3 are counted must end at 0 and not wrap
    // around.
    m_rows -= std::min(rows, m_rows);
}

bool Pack::ReloadAll() {
    for (PANE_INFO* info : m_paneList)
        info->pane->Reload();
    return true;
}

CStringW Pack::GetConfigName() {
    return L"config";
}

bool Pack::Load(const wchar_t* path) {
    CStringW file;
    // Without a path the file is looked for in the configuration folder beside the program.
    if (path == nullptr) {
        wchar_t module[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, module, MAX_PATH);
        file = Folder(module) + GetConfigName() + L"\\frame.xml";
    } else {
        file = path;
    }
    m_strConfigPath = file;
    // Only the counters start anew. Panes of an earlier load stay in m_panes, so loading the same
    // file again reports their ids as repeated.
    m_loadFiles = m_loadBytes = m_loadElements = m_loadPaneReports = 0;
    m_loadEnded = false;
    const bool loaded = LoadFile(file, 0);
    // With 25 pane problems, 20 have been told one by one and this line speaks of 5 more.
    if (m_loadPaneReports > kToldPaneReports) {
        CStringW more;
        more.Format(L"%d more problems with panes of the pane set are not listed",
                    static_cast<int>(m_loadPaneReports - kToldPaneReports));
        zt::win::ReportConfigProblem(file.GetString(), more.GetString());
    }
    if (!loaded) return false;
    for (PANE_INFO* info : m_paneList)
        info->pane->EnableDocking(CBRS_ALIGN_ANY);
    return true;
}

// Answers whether this file itself was read; failed includes or panes inside it do not turn the
// answer to false. The limits are shared by the whole tree of includes, and once m_loadEnded is
// set no further file is opened.
bool Pack::LoadFile(const wchar_t* path, int depth) {
    if (m_loadEnded) return false;
    if (depth > kMaxIncludeDepth) {
        ReportFile(path, L"is included more than 10 levels deep and is not read");
        return false;
    }
    // Counted before the file is opened, so missing and unreadable ones use up the allowance too.
    if (++m_loadFiles > kMaxLoadFiles) {
        ReportFile(path, L"is not read: the pane set already took 1000 files (its includes fan out); "
                         L"the rest of it is not read");
        m_loadEnded = true;
        return false;
    }
    std::error_code error;
    const std::filesystem::path native(zt::win::NativePath(path));
    // Compared as the system's bytes: a name that is no text of the locale cannot be widened.
    const std::string canonical = std::filesystem::weakly_canonical(native, error).string();
    // m_openFiles holds just the chain of files now being read. Two includes of one file side by
    // side are therefore allowed, and only a file that leads back to itself is refused; the
    // canonical form makes different spellings of a path compare equal.
    if (std::find(m_openFiles.begin(), m_openFiles.end(), canonical) != m_openFiles.end()) {
        ReportFile(path, L"includes itself (an include cycle) and is not read again");
        return false;
    }
    std::string text;
    std::wstring reason;
    // The reader is given only what is left of the load's allowance.
    const size_t room = kMaxLoadBytes - m_loadBytes;
    const zt::win::ConfigRead read = zt::win::ReadConfigFile(path, text, reason, room);
    // Tells two cases apart. With the full allowance still there, the file alone is too large and
    // falls to the general report below. With 1 MiB left and an include of 2 MiB, it is the set
    // that is too large, and the whole load ends.
    if (read == zt::win::ConfigRead::TooLarge && room < kMaxLoadBytes) {
        ReportFile(path, L"is not read: with it the pane set would be larger than 16 MiB; the rest of it "
                         L"is not read");
        m_loadEnded = true;
        return false;
    }
    // Without frame.xml the program has no panes, as it is set up; a missing include is a fault of
    // the file that names it.
    if (read == zt::win::ConfigRead::Missing && depth == 0) {
        m_messages.push_back(CStringW(L"\"") + path + L"\" " + reason.c_str());
        return false;
    }
    if (read != zt::win::ConfigRead::Ok) {
        ReportFile(path, reason.c_str());
        return false;
    }
    m_loadBytes += text.size();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
    if (!parsed) {
        CStringW message;
        message.Format(L"is not well-formed XML (%S at byte %lld) and is not read", parsed.description(),
                       static_cast<long long>(parsed.offset));
        ReportFile(path, message);
        return false;
    }
    if (NestedDeeperThan(document, kMaxNesting)) {
        ReportFile(path, L"is nested more than 64 levels deep and is not read");
        return false;
    }
    if (CZtConfigXml::BoundTexts(document) != 0) ReportFile(path, CZtConfigXml::BoundTextsReason());
    // Pushed only after the last early return, so the two pops at the end match; the loop is left
    // by break, not return, for the same reason.
    m_openFiles.push_back(canonical);
    m_readingFiles.push_back(path);
    const CStringW folder = Folder(path);
    for (pugi::xml_node child : document.document_element().children()) {
        // An include read in the previous round may have ended the load, and then its parents stop
        // as well.
        if (m_loadEnded) break;
        if (child.type() != pugi::node_element) continue;
        if (++m_loadElements > kMaxLoadElements) {
            ReportFile(path, L"is not read to its end: the pane set already took 10000 panes and includes; "
                             L"the rest of it is not read");
            m_loadEnded = true;
            break;
        }
        if (std::strcmp(child.name(), "include") == 0) {
            // The name is taken relative to the folder of the file that holds the include, not to
            // that of the top file.
            const CStringW name(zt::win::Utf8ToWide(child.text().get()).c_str());
            LoadFile(folder + name, depth + 1);
        } else {
            CreatePaneFromElement(child);
        }
    }
    m_readingFiles.pop_back();
    m_openFiles.pop_back();
    return true;
}

// Reads the attributes, refuses a pane without a usable and new id, brings the numbers into range
// and only then creates icon and window. Null means the pane was left out and nothing was stored
// for it.
CBasePane* Pack::CreatePaneFromElement(pugi::xml_node element) {
    PANE_INFO info;
    info.iconFile = Attribute(element, "icon");
    info.idText = Narrow(Attribute(element, "id"));
    info.title = Narrow(Attribute(element, "title"));
    info.kind = element.name();
    info.align = Narrow(Attribute(element, "align"));
    info.tab = Narrow(Attribute(element, "tab"));
    // Panes that name no group thus share the group \"*\", and DockPanes puts them together.
    if (info.tab.IsEmpty()) info.tab = "*";
    info.show = Narrow(Attribute(element, "show"));
    const SIZE defaults = GetDefaultPaneSize();
    const CStringA sizeText = Narrow(Attribute(element, "size"));
    const std::vector<CStringA> size = CDockablePaneZT::SplitString(sizeText, ",");
    long long width = defaults.cx, height = defaults.cy;
    // \"300,50%\" is a width of 300 and half the default height. A single piece is the height, and
    // that includes \"300,\" because SplitString drops the trailing empty piece. Any other number
    // of pieces keeps both defaults.
    if (size.size() == 2) {
        width = SizePiece(size[0], defaults.cx);
        height = SizePiece(size[1], defaults.cy);
    } else if (size.size() == 1) {
        height = SizePiece(size[0], defaults.cy);
    }
    if (info.idText.IsEmpty()) {
        Report(L"a \"" + CStringW(info.kind) + L"\" pane has no \"id\" and is left out");
        return nullptr;
    }
    info.id = TagToId(CStringW(info.idText));
    // An unknown tag would give a pane nobody records, docks or deletes: none is made.
    if (info.id == 0) {
        Report(L"pane \"" + CStringW(info.idText) + L"\" has an id the engine does not know and is left out");
        return nullptr;
    }
    if (m_panes.count(info.id) != 0) {
        Report(L"pane \"" + CStringW(info.idText) + L"\" repeats the id of an earlier pane and is left out");
        return nullptr;
    }
    // A pane no larger than the screen: a larger one only costs time and memory to lay out.
    const int screenWidth = ScreenExtent(true), screenHeight = ScreenExtent(false);
    info.width = static_cast<int>(std::clamp(width, 0LL, static_cast<long long>(screenWidth)));
    info.height = static_cast<int>(std::clamp(height, 0LL, static_cast<long long>(screenHeight)));
    // Compared with the wide values, so a change by the clamp shows: a width of 5000 on a screen
    // of 1920 becomes 1920 and is reported.
    if (info.width != width || info.height != height) {
        CStringW message;
        message.Format(
            L"pane \"%s\" has the size \"%s\", outside 0 to %d by %d (the screen); %d by %d is used",
            CStringW(info.idText).GetString(), CStringW(sizeText).GetString(), screenWidth, screenHeight,
            info.width, info.height);
        Report(message);
    }
    const float xscroll = element.attribute("xscroll").as_float(0);
    // A value of 20 becomes 16, and an infinity or NaN becomes 0. The comparison below reports
    // these cases too, as NaN differs from every number.
    info.xscroll = std::isfinite(xscroll) ? std::min(xscroll, kMaxXscroll) : 0.0f;
    if (info.xscroll != xscroll) {
        CStringW message;
        message.Format(L"pane \"%s\" has the \"xscroll\" \"%s\", %s; %g is used",
                       CStringW(info.idText).GetString(), Attribute(element, "xscroll").GetString(),
                       std::isfinite(xscroll) ? L"more than 16" : L"which is no finite number",
                       static_cast<double>(info.xscroll));
        Report(message);
    }
    if (!info.iconFile.IsEmpty()) {
        // Icons come from the images folder beside the top file, also for panes of an include
        // elsewhere. A picture that cannot be loaded leaves the icon null, and the pane is made
        // without it.
        const CStringW file = Folder(m_strConfigPath) + L"images\\" + info.iconFile;
        info.icon =
            static_cast<HICON>(::LoadImageW(nullptr, file, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                            ::GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
    }
    CPropertiesWndBase* pane = CreatePaneWindow(element, info);
    if (pane == nullptr) {
        // The info was not stored yet, so the destructor would not find this icon.
        if (info.icon != nullptr) ::DestroyIcon(info.icon);
        return nullptr;
    }
    info.pane = pane;
    // The list keeps the address of the stored copy, so entries of m_panes must stay where they
    // are while they are listed. The entry is made after the window: while LoadFromElement runs,
    // FindPane does not find the new pane yet.
    PANE_INFO& stored = m_panes[info.id] = info;
    m_paneList.push_back(&stored);
    return pane;
}

// Creates the object, then its window, then its content. On failure it reports the reason and
// leaves no object behind; the icon stays with the caller.
CDockablePaneZT::CPropertiesWndBase* Pack::CreatePaneWindow(pugi::xml_node element, PANE_INFO& info) {
    CPropertiesWndBase* pane = CreatePaneObject(info.kind, info.id);
    if (pane == nullptr) {
        Report(L"pane \"" + CStringW(info.idText) + L"\" is of the unknown kind \"" + CStringW(info.kind) +
               L"\" and is left out");
        return nullptr;
    }
    const CStringW title(info.title);
    // The title serves both as the key and as the text used when there is no translation.
    const CStringW caption = Translate(title, title);
    // Stays in force for a missing or unknown align value.
    DWORD style = CBRS_LEFT;
    if (info.align == "bottom")
        style = CBRS_BOTTOM;
    else if (info.align == "top")
        style = CBRS_TOP;
    else if (info.align == "right")
        style = CBRS_RIGHT;
    style |= WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_FLOAT_MULTI;
    if (!pane->CreateEx(0, caption, m_pFrame, CRect(0, 0, info.width, info.height), TRUE,
                        static_cast<UINT>(info.id), style, AFX_CBRS_REGULAR_TABS,
                        AFX_DEFAULT_DOCKING_PANE_STYLE)) {
        Report(L"pane \"" + CStringW(info.idText) + L"\" could not be created");
        // Deleted by hand, because the automatic deletion is switched on only after the window
        // exists.
        delete pane;
        info.pane = nullptr;
        return nullptr;
    }
    // The pane goes with its window: nothing else owns it.
    pane->SetAutoDestroy(TRUE);
    info.pane = pane;
    // Comes after CreateEx, so the content is read into a pane that already has its window.
    pane->LoadFromElement(element);
    return pane;
}

// The tab attribute is a group, optionally followed by \"/\" and a side. For panes with \"A\",
// \"A\" and \"A/right\" in this order, the first is docked to the frame, the second becomes a tab
// with it and the third is docked at its right. The order of the file therefore decides which pane
// the others gather around.
void Pack::DockPanes() {
    std::vector<CBasePane*> containers;
    for (PANE_INFO* info : m_paneList) {
        const std::vector<CStringA> pieces = CDockablePaneZT::SplitString(info->tab, "/");
        const CStringA group = pieces.empty() ? CStringA() : pieces[0];
        const CStringA side = pieces.size() > 1 ? pieces[1] : CStringA();
        // A pane docked by IsCustomDocked does not found a group, so the next pane of that name
        // becomes its first. The icon is set below in either case.
        if (!IsCustomDocked(*info) && m_pFrame != nullptr) {
            auto it = m_groups.find(group);
            if (it == m_groups.end()) {
                // The side of a group's first pane is not used, since there is nothing yet to
                // stand beside.
                m_groups.emplace(group, info->pane);
                m_pFrame->DockPane(info->pane);
            } else if (auto* first = dynamic_cast<CDockablePane*>(it->second); first != nullptr) {
                if (pieces.size() < 2) {
                    CDockablePane* container = nullptr;
                    info->pane->AttachToTabWnd(first, DM_SHOW, TRUE, &container);
                    // Several panes can end in one container; it is noted once and laid out once,
                    // after the docking is done.
                    if (container != nullptr &&
                        std::find(containers.begin(), containers.end(), container) == containers.end())
                        containers.push_back(container);
                } else {
                    // Also the answer for a side that is none of the four names.
                    DWORD alignment = CBRS_ALIGN_ANY;
                    if (side == "left")
                        alignment = CBRS_ALIGN_LEFT;
                    else if (side == "right")
                        alignment = CBRS_ALIGN_RIGHT;
                    else if (side == "top")
                        alignment = CBRS_ALIGN_TOP;
                    else if (side == "bottom")
                        alignment = CBRS_ALIGN_BOTTOM;
                    info->pane->DockToWindow(first, alignment);
                }
            }
        }
        if (info->icon != nullptr)
            info->pane->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(info->icon));
    }
    for (CBasePane* container : containers) {
        container->AdjustLayout();
        container->RecalcLayout();
    }
}

bool Pack::IsCustomDocked(PANE_INFO&) {
    return false;
}

// The null for an unlisted kind is what CreatePaneWindow reports as an unknown kind.
CDockablePaneZT::CPropertiesWndBase* Pack::CreatePaneObject(const CStringA& kind, int id) {
    if (kind == "property") return new CPropertiesWnd(this, id);
    return nullptr;
}

int Pack::IsKnownSource(const CStringA&) {
    return 0;
}

bool Pack::PutValue(VALUE&) {
    return false;
}

bool Pack::PutItem(ITEM& item) {
    // The call stands before the \"||\", so each value is written even after one has succeeded;
    // the answer is true when at least one was. GetItem follows the same pattern.
    bool any = false;
    for (VALUE& value : item.values)
        any = PutValue(value) || any;
    return any;
}

bool Pack::GetValue(VALUE&, VARTYPE) {
    return false;
}

bool Pack::GetItem(ITEM& item, VARTYPE wanted) {
    bool any = false;
    for (VALUE& value : item.values)
        any = GetValue(value, wanted) || any;
    return any;
}

// Ids and labels are paired by position, and the shorter list sets the end. An id without a label
// gives the empty text.
CStringW Pack::OptionNameById(const VALUE& value, int id) {
    for (size_t i = 0; i < value.optionIds.size() && i < value.optionLabels.size(); ++i)
        if (value.optionIds[i] == id) return value.optionLabels[i];
    return CStringW();
}

// A null label is compared as the empty text, the first of equal labels wins, and -1 means that
// none matched.
int Pack::OptionIdByName(const VALUE& value, const wchar_t* label) {
    for (size_t i = 0; i < value.optionIds.size() && i < value.optionLabels.size(); ++i)
        if (value.optionLabels[i] == (label != nullptr ? label : L"")) return value.optionIds[i];
    return -1;
}

// Multiplies on the way from the engine and divides on the way back: with a scale of 100, an
// engine value of 2.0 is shown as 200 and 200 is written as 2.0. Scales of 1 and 0 and types that
// are no numbers pass through unchanged. Integers use the truncated scale, so 2.5 counts as 2: 10
// is shown as 20, and 21 goes back as 10.
COleVariant Pack::ApplyScale(const COleVariant& v, const VALUE& value, bool toEngine) {
    const float scale = value.scale;
    if (scale == 1.0f || scale == 0.0f) return v;
    // The copy keeps the variant's type; only its number is replaced.
    COleVariant out(v);
    if (v.vt == VT_R4) {
        out.fltVal = toEngine ? v.fltVal / scale : v.fltVal * scale;
    } else if (v.vt == VT_R8) {
        out.dblVal = toEngine ? v.dblVal / scale : v.dblVal * scale;
    } else if (IsIntegerType(v.vt)) {
        // A factor past 64 bits (a scale of 1e30) is taken as 0, like a scale between -1 and 1.
        const double whole = std::trunc(static_cast<double>(scale));
        const long long factor = std::fabs(whole) < 9.0e18 ? static_cast<long long>(whole) : 0;
        long long n = IntegerOf(v);
        // A factor of 0 (a scale between -1 and 1) cannot be divided by: the value is left as
        // it is, and PutValue refuses to write it.
        if (!toEngine)
            n *= factor;
        else if (factor != 0)
            n /= factor;
        if (v.vt == VT_I8)
            out.llVal = n;
        else
            out.lVal = static_cast<LONG>(n);
    }
    return out;
}

// A type outside the listed ones has no default, and the empty text tells the caller so.
CStringW Pack::GetDefaultFormat(int type) {
    switch (type) {
    case 0:
    case 1:
    case 5:
    case 6:
        return L"%d";
    case 2:
    case 3:
        return L"%f";
    case 4:
    case 7:
    case 8:
        return L"%s";
    default:
        return CStringW();
    }
}

// 0 is what CreatePaneFromElement takes for an unknown id, so a tag answered this way gives no
// pane.
int Pack::TagToId(const CStringW&) {
    return 0;
}

// Measured in text, not pixels: 40 digits wide and 20 lines high. An extent of 70 x 16 for the ten
// digits gives 280 x 320.
SIZE Pack::GetDefaultPaneSize() {
    CWnd* desktop = CWnd::GetDesktopWindow();
    HDC dc = ::GetDC(desktop != nullptr ? desktop->GetSafeHwnd() : nullptr);
    // Starts at zero, so a failed measurement gives an empty size and not a random one.
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, L"0123456789", 10, &extent);
    ::ReleaseDC(desktop != nullptr ? desktop->GetSafeHwnd() : nullptr, dc);
    return SIZE{4 * extent.cx, 20 * extent.cy};
}

// Hands back the caller's own pointer, so the result is valid only as long as the text passed in.
const wchar_t* Pack::Translate(const wchar_t*, const wchar_t* defaultText) {
    return defaultText;
}

const wchar_t* Pack::TranslateByIndex(int, const wchar_t* defaultText) {
    return defaultText;
}

// -1 stands for no text found, which keeps it apart from an index of 0.
int Pack::FindTranslation(const wchar_t*) {
    return -1;
}

// Nothing is stored at this level: reading gives the caller's default, and the setters drop what
// they are given.
int Pack::GetSettingInt(const wchar_t*, const wchar_t*, int defaultValue) {
    return defaultValue;
}

void Pack::SetSettingInt(const wchar_t*, const wchar_t*, int) {}

CStringW Pack::GetSettingString(const wchar_t*, const wchar_t*, CStringW defaultValue) {
    return defaultValue;
}

void Pack::SetSettingString(const wchar_t*, const wchar_t*, CStringW) {}

// Runs in the order of creation; the view calls it once the current core has changed.
void Pack::RefreshAll() {
    for (PANE_INFO* info : m_paneList)
        info->pane->RefreshContent();
}

bool Pack::IsStartupFinished() {
    return true;
}

// Sent, not posted, so the panes have handled the command when this returns. A pane whose window
// is already gone is passed over.
void Pack::StoreStates() {
    for (auto& [id, info] : m_panes)
        if (info.pane->GetSafeHwnd() != nullptr) info.pane->SendMessage(WM_COMMAND, kStoreState, 0);
}
