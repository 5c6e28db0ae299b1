/*
 * Fills an MFC toolbar from an XML file and ties its buttons to the current core's engine.
 * LoadToolbarXml empties the bar, reads the file through CZtConfigXml, fixes the sizes and then
 * walks the root's children, with CreateToolbarButton turning button elements into BTN objects.
 * Command ids and captions come from the engine that is current during the load, while a tooltip
 * asks the current engine again when it is shown. The icon set in m_pIcons outlives a reload.
 */
#include "ZentrigoExToolBar.h"

#include "ZentrigoExApp.h"
#include "ZtConfigXml.h"

#include <afxcmn.h>
#include <win/path.h>

#include <pugixml.hpp>

#include <cmath>

IMPLEMENT_DYNCREATE(CZentrigoExToolBar, CMFCToolBar)

namespace {

// Null while there is no application object or no current core, so the callers test it and fall
// back to plain texts and command 0.
CZtEngineExNS::CZtEngineExLD* Engine() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CORE* core = app != nullptr ? app->CurrentCore() : nullptr;
    return core != nullptr ? &core->engine : nullptr;
}

CString ConfigFolder() {
    CString folder = CZentrigoExApp::ProgramFolder();
    if (auto* engine = Engine()) folder += engine->GetConfigBase();
    return folder;
}

CString Wide(const char* utf8) {
    return CString(CStringA(utf8));
}

} // namespace

CZentrigoExToolBar::BTN::BTN(UINT id, int image, LPCTSTR text, BOOL locked)
    : CMFCToolBarButton(id, image, text, FALSE, locked) {}

// The base copy knows nothing of the two BTN fields, so they are taken over here; a source of
// another button class leaves them as they are.
void CZentrigoExToolBar::BTN::CopyFrom(const CMFCToolBarButton& source) {
    CMFCToolBarButton::CopyFrom(source);
    if (const auto* button = dynamic_cast<const BTN*>(&source)) {
        m_nCmd = button->m_nCmd;
        m_nTextId = button->m_nTextId;
    }
}

// Looked up when the tip is needed, so the text follows the language of the engine current at that
// moment; the caption stored at load is the fallback.
BOOL CZentrigoExToolBar::BTN::OnGetCustomToolTipText(CString& text) {
    auto* engine = Engine();
    auto* lang = engine != nullptr ? engine->GetLang() : nullptr;
    text = lang != nullptr ? CString(lang->GetText(m_nTextId, m_strText)) : m_strText;
    return TRUE;
}

BOOL CZentrigoExToolBar::BTN::OnUpdateToolTip(CWnd* parent, int buttonIndex, CToolTipCtrl& toolTip,
                                              CString& text) {
    if (!CMFCToolBar::GetShowTooltips()) return FALSE;
    OnGetCustomToolTipText(text);
    // A tool given with a rectangle needs an id other than 0, so button 0 is registered as 1.
    toolTip.AddTool(parent, text, &m_rect, static_cast<UINT_PTR>(buttonIndex + 1));
    return TRUE;
}

CZentrigoExToolBar::CZentrigoExToolBar() = default;
CZentrigoExToolBar::~CZentrigoExToolBar() = default;

bool CZentrigoExToolBar::LoadToolbarXml(const CString& given) {
    const CString path = given.IsEmpty() ? ConfigFolder() + L"\\toolbar.xml" : given;
    RemoveAllButtons();
    pugi::xml_document document;
    pugi::xml_node root;
    // The last argument lets a missing file pass without a report. On any failure the bar stays
    // empty, as its buttons are already gone.
    if (!CZtConfigXml::Load(path, document, root, L"the toolbar is empty", true)) return false;

    // A file without a size (or a nonsense one) gets the small default rather than pictures of
    // no size at all.
    int w = root.attribute("w").as_int(0);
    int h = root.attribute("h").as_int(0);
    if (w <= 0 || w > 256) w = kDefaultImageSize;
    if (h <= 0 || h > 256) h = kDefaultImageSize;
    // Set before the buttons are made: CreateToolbarButton passes the flag on to them and takes
    // its pictures from the locked image list.
    m_bLocked = TRUE;
    // One size for the list, the icons and the bar: the icon metrics scale the file's size.
    const int metricW = std::max(1, ::GetSystemMetrics(SM_CXICON));
    const int metricH = std::max(1, ::GetSystemMetrics(SM_CYICON));
    // A file size of 16 with an icon metric of 48 gives 16 * 32 / 48 = 10 pixels, and a button of
    // 16; a ribbon scale of 1.5 makes that button 24. The lower bound of 1 keeps the integer
    // division from giving 0.
    const CSize image(std::max(1, w * 32 / metricW), std::max(1, h * 32 / metricH));
    CSize button(image.cx + 6, image.cy + 6);
    const double scale = afxGlobalData.GetRibbonImageScale();
    if (scale != 1.0)
        button = CSize(static_cast<int>(std::lround(button.cx * scale)),
                       static_cast<int>(std::lround(button.cy * scale)));
    SetLockedSizes(button, image);

    // The icon set follows the size: a file of another size scans it again.
    if (m_pIcons != nullptr && m_pIcons->ScannedSize() != image) m_pIcons->ScanIcons(image.cx, image.cy);

    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        const CStringA kind(child.name());
        if (kind == "button") {
            if (BTN* created = CreateToolbarButton(child, image.cx, image.cy)) InsertButton(created);
        } else if (kind == "separator") {
            InsertSeparator();
        }
    }
    SetPaneStyle(GetPaneStyle() | CBRS_SIZE_DYNAMIC | CBRS_TOOLTIPS | CBRS_FLYBY);
    if (m_hWnd != nullptr) {
        AdjustLayout();
        Invalidate();
        UpdateWindow();
    }
    SetShowTooltips(TRUE);
    // The bar may have changed its extent, so the frame has to place its panes again.
    if (CFrameWnd* frame = m_hWnd != nullptr ? GetParentFrame() : nullptr) frame->RecalcLayout();
    return true;
}

CZentrigoExToolBar::BTN* CZentrigoExToolBar::CreateToolbarButton(const pugi::xml_node& element, int w,
                                                                 int h) {
    auto* engine = Engine();
    auto* lang = engine != nullptr ? engine->GetLang() : nullptr;
    const CString tag = Wide(element.attribute("id").value());
    const CString name = Wide(element.attribute("name").value());
    const int command = engine != nullptr && !tag.IsEmpty() ? engine->Tag2Id(tag) : 0;
    // An unknown tag gives a button with command 0; one whose id WM_COMMAND would cut to
    // another command's is left out.
    if (command < 0 || command > 0xFFFF) return nullptr;
    const int textId = lang != nullptr && !name.IsEmpty() ? lang->GetTextId(name) : 0;
    const CString caption = lang != nullptr ? CString(lang->GetText(textId, name)) : name;
    // The set is bound to the locked image list and the configuration folder as they are at the
    // first button. Later loads reuse it, and LoadToolbarXml scans it again only for another size.
    if (m_pIcons == nullptr) {
        m_pIcons = std::make_unique<CZTImages>(GetLockedImages(), ConfigFolder() + L"\\images");
        m_pIcons->ScanIcons(w, h);
    }
    const int image = m_pIcons->ImageIndex(Wide(element.attribute("img").value()));
    auto* button = new BTN(static_cast<UINT>(command), image, caption, m_bLocked);
    button->m_nCmd = command;
    button->m_nTextId = textId;
    // The caller passes the button to InsertButton, after which the bar owns and deletes it.
    return button;
}
