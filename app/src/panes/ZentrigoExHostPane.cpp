/*
 * Keeps the current core's window fitted to the pane and turns an XML element into AddItem calls.
 * Size and move messages lead to HostEngineWindow, which asks WindowOf for each core's window and
 * leaves its result in m_hHosted; OnPaint reads that to decide whether to fill the client area.
 * Loading runs from LoadCopy through LoadItems to LoadItemsAt, which calls itself for stamped
 * templates. m_template carries a template to the pushes after it, and m_stamped limits what they
 * may expand to.
 */
#include "ZentrigoExHostPane.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

#include <algorithm>
#include <cstring>
#include <sstream>

BEGIN_MESSAGE_MAP(CZentrigoExHostPane, CDockablePaneZT::CPropertiesWndBase)
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_PAINT()
END_MESSAGE_MAP()

bool CZentrigoExHostPane::HostEngineWindow() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    if (app == nullptr || app->m_cores.empty() || GetSafeHwnd() == nullptr) return true;
    CORE* current = app->CurrentCore();
    // A current core without a window of the pane's kind leaves the pane to its own fill, not to
    // the window of the core shown before.
    const HWND before = m_hHosted;
    m_hHosted = nullptr;
    // The loop goes on past the current core, since windows of later cores still have to be
    // hidden. With no current core, each window found is hidden.
    for (CORE* core : app->m_cores) {
        if (core == nullptr) continue;
        HWND window = WindowOf(*core);
        if (window == nullptr || !::IsWindow(window)) continue;
        if (core != current) {
            ::ShowWindow(window, SW_HIDE);
            continue;
        }
        if (::GetParent(window) != m_hWnd) ::SetParent(window, m_hWnd);
        CRect client;
        GetClientRect(&client);
        ::MoveWindow(window, client.left, client.top, client.Width(), client.Height(), TRUE);
        // SW_SHOWNA shows the window without activating it, so a resize does not move the
        // activation.
        if (!::IsWindowVisible(window)) ::ShowWindow(window, SW_SHOWNA);
        m_hHosted = window;
    }
    if (m_hHosted == nullptr && before != nullptr) Invalidate();
    return true;
}

void CZentrigoExHostPane::OnSize(UINT type, int cx, int cy) {
    CPropertiesWndBase::OnSize(type, cx, cy);
    if (GetSafeHwnd() != nullptr) HostEngineWindow();
}

void CZentrigoExHostPane::OnMove(int x, int y) {
    CPropertiesWndBase::OnMove(x, y);
    if (GetSafeHwnd() != nullptr) HostEngineWindow();
}

void CZentrigoExHostPane::OnPaint() {
    // Must be constructed even when nothing is drawn: it validates the update region, and without
    // that WM_PAINT would keep coming.
    CPaintDC dc(this);
    if (m_hHosted != nullptr && ::IsWindow(m_hHosted)) return;
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, EmptyColour());
}

// The reset frees the previous copy, so element must not be a node of m_xml itself, and node
// handles kept from an earlier load end here.
bool CZentrigoExHostPane::LoadCopy(pugi::xml_node element) {
    m_xml.reset();
    m_xml.append_copy(element);
    ++m_nBusy;
    const bool loaded = LoadItems(m_xml.first_child());
    --m_nBusy;
    return loaded;
}

bool CZentrigoExHostPane::LoadItems(pugi::xml_node element) {
    m_stamped = 0;
    return LoadItemsAt(element, 0);
}

std::vector<CZtEngineExNS::CZtEngineExLD*> CZentrigoExHostPane::Engines() {
    std::vector<CZtEngineExNS::CZtEngineExLD*> engines;
    if (CZentrigoExApp* app = CZentrigoExApp::Get())
        for (CORE* core : app->m_cores)
            if (core != nullptr) engines.push_back(&core->engine);
    if (engines.empty())
        if (CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine()) engines.push_back(engine);
    return engines;
}

bool CZentrigoExHostPane::AddItem(pugi::xml_node) {
    return true;
}

namespace {
// The search resumes behind the inserted text, so a replacement that contains the searched text
// cannot loop: "a%b" with "%" to "x%" gives "ax%b". An empty search text would match everywhere,
// hence the early return.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}
} // namespace

bool CZentrigoExHostPane::LoadItemsAt(pugi::xml_node element, int depth) {
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = child.name();
        if (name == "item") {
            AddItem(child);
        } else if (name == "template") {
            std::ostringstream text;
            child.print(text, "", pugi::format_raw);
            m_template = text.str();
        } else if (name == "push") {
            // A template that holds a push is stamped again from its own instance; the depth limit
            // ends that recursion.
            if (depth >= kMaxPushDepth) continue;
            // Each stamp is paid for by its size once both replacements are made.
            const char* id = child.attribute("id").value();
            const char* push = child.attribute("push").value();
            // The min keeps this unsigned subtraction from wrapping to a huge budget.
            const size_t left = kMaxStampedBytes - std::min(m_stamped, kMaxStampedBytes);
            // The cost is tested before the text is built, so an oversized id allocates nothing.
            // The second cost is taken after the id went in, because the id adds to the length.
            if (StampCost(m_template, "%", std::strlen(id)) > left) continue;
            std::string text = m_template;
            ReplaceAll(text, "%", id);
            const size_t cost = StampCost(text, "push=\"*\"", std::strlen(push));
            if (cost > left) continue;
            m_stamped += cost;
            // The whole attribute text is replaced, not just its star, so the push's value has to
            // be attribute text itself for the result to parse.
            ReplaceAll(text, "push=\"*\"", push);
            pugi::xml_document instance;
            if (!instance.load_string(text.c_str())) continue;
            pugi::xml_node first = instance.first_child();
            // The push's attributes go onto every item, each looked up among the item's own: paid
            // for like stamped text.
            size_t pushCount = 0, pushBytes = 0, copies = 0;
            for (pugi::xml_attribute attribute : child.attributes()) {
                ++pushCount;
                pushBytes += std::strlen(attribute.name()) + std::strlen(attribute.value());
            }
            const size_t budget = kMaxStampedBytes - std::min(m_stamped, kMaxStampedBytes);
            for (pugi::xml_node item = first.first_child(); item && copies <= budget;
                 item = item.next_sibling()) {
                if (item.type() != pugi::node_element) continue;
                size_t own = 0;
                for (pugi::xml_attribute attribute = item.first_attribute(); attribute && own <= pushCount;
                     attribute = attribute.next_attribute())
                    ++own;
                // An attribute search may pass the item's own attributes and those appended before
                // it. With 2 push attributes of 10 bytes together and an item with 3 of its own,
                // this adds 10 + 2 * (3 + 2) = 20. Counting stops at pushCount + 1, so an item
                // with 9 attributes also adds 20.
                copies += pushBytes + pushCount * (own + pushCount);
            }
            if (copies > budget) continue;
            m_stamped += copies;
            for (pugi::xml_node item : first.children()) {
                if (item.type() != pugi::node_element) continue;
                for (pugi::xml_attribute attribute : child.attributes()) {
                    // The id has already gone into the "%" places. The other attributes overwrite
                    // an item's own of the same name, and nested pushes receive them too.
                    if (std::string(attribute.name()) == "id") continue;
                    pugi::xml_attribute target = item.attribute(attribute.name());
                    if (!target) target = item.append_attribute(attribute.name());
                    target.set_value(attribute.value());
                }
            }
            // The nodes belong to instance, which ends with this branch, so AddItem gets handles
            // that are valid just during the call.
            LoadItemsAt(first, depth + 1);
        }
    }
    return true;
}
