// CMFCToolBar: buttons, layout, drawing, clicks, command states and tool tips.
#include "afxtoolbar.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// Keeps a bar's buttons as owned objects, places them in a row or a column, paints them through
// the visual manager and turns clicks into posted WM_COMMAND messages. Inserting or removing
// buttons only marks the placement as pending; painting, hit testing, reading an item's rectangle
// and the command-state pass each settle it before they use a rectangle. Placement writes the
// rectangle into each button, and drawing, mouse handling and tool tips all work from that.
// Command handlers answer through style bits, which drawing and clicking then read. Default sizes,
// the shared pictures, the tool tip switch and the basic commands belong to the whole process,
// while a locked bar can use its own sizes and pictures.
IMPLEMENT_DYNCREATE(CMFCToolBar, CPane)

BEGIN_MESSAGE_MAP(CMFCToolBar, CPane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_WM_DESTROY()
END_MESSAGE_MAP()

const UINT AFX_WM_RESETMENU = ::RegisterWindowMessageW(L"AFX_WM_RESETMENU");

namespace {

// Process-wide defaults in pixels. A bar uses the first two unless it is locked and has sizes of
// its own.
CSize g_sizeButton(23, 22);
CSize g_sizeImage(16, 15);
CSize g_sizeMenuButton(22, 22);
CSize g_sizeMenuImage(16, 16);
BOOL g_showTooltips = TRUE;

// Built on first use, so a call made while other globals are still being constructed finds a live
// list.
CList<UINT, UINT>& BasicCommands() {
    static CList<UINT, UINT> commands;
    return commands;
}

CMFCToolBarImages& SharedImages() {
    static CMFCToolBarImages images;
    return images;
}

// The command-state pass over one button: the state lands in the button's style.
class CToolCmdUI : public CCmdUI {
public:
    // Must point at a button before DoUpdate runs, since the overrides write to it without a
    // check.
    CMFCToolBarButton* button = nullptr;
    void Enable(BOOL on) override {
        // DoUpdate reads this flag to learn that a handler has already decided, and then leaves
        // its own enable-or-disable default out.
        m_bEnableChanged = TRUE;
        button->m_nStyle = on ? (button->m_nStyle & ~TBBS_DISABLED) : (button->m_nStyle | TBBS_DISABLED);
    }
    // Any nonzero value counts as checked, so the indeterminate state 2 looks the same as 1.
    void SetCheck(int check) override {
        button->m_nStyle =
            check != 0 ? (button->m_nStyle | TBBS_CHECKED) : (button->m_nStyle & ~TBBS_CHECKED);
    }
    void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
    // Captions belong to the bar: text offered by an update handler is dropped, so it cannot
    // change a button's width.
    void SetText(LPCTSTR) override {}
};

// One DC per thread for measuring captions in the bars' font: a bar of thousands of buttons
// measures each of them on every layout.
HDC MeasuringDC() {
    // The destructor puts the old font back before deleting the DC, and runs when the thread that
    // measured ends.
    struct Measuring {
        HDC dc = ::CreateCompatibleDC(nullptr);
        HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ~Measuring() {
            ::SelectObject(dc, old);
            ::DeleteDC(dc);
        }
    };
    thread_local Measuring measuring;
    return measuring.dc;
}

int Luminance(COLORREF c) {
    // The weights add up to 100, so the result stays within 0 to 255: white gives 255, pure red
    // 255 * 30 / 100 = 76.
    return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
}

// The look's text colour, unless it would hardly show on the bar's face (some looks give light
// caption text for dark captions): then black or white, whichever shows.
COLORREF ReadableOn(COLORREF face, COLORREF text) {
    // Grey 200 on a face of grey 240 differs by only 40, so it is replaced; 240 is at least 128,
    // so the text turns black. Black on the same face differs by 240 and is kept.
    if (std::abs(Luminance(face) - Luminance(text)) >= 90) return text;
    return Luminance(face) >= 128 ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

} // namespace

CMFCToolBar::CMFCToolBar() = default;
CMFCToolBar::~CMFCToolBar() = default;

BOOL CMFCToolBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateEx(parent, TBSTYLE_FLAT, style, CRect(1, 1, 1, 1), id);
}

BOOL CMFCToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect borders, UINT id) {
    // Stored before the window is made, because OnCreate lays the bar out during creation and
    // already needs the borders.
    m_dwCtrlStyle = ctrlStyle;
    m_rectBorders = borders;
    if (parent == nullptr) return FALSE;
    return CBasePane::CreateEx(0, nullptr, L"", style | WS_CHILD, CRect(0, 0, 0, 0), parent, id,
                               AFX_DEFAULT_PANE_STYLE);
}

int CMFCToolBar::OnCreate(LPCREATESTRUCT cs) {
    // Returning -1 makes the creation of the window fail.
    if (CPane::OnCreate(cs) == -1) return -1;
    AdjustLayout();
    return 0;
}

void CMFCToolBar::OnDestroy() {
    m_pToolTip.reset();
    // The registered tools go with the tip control, so the count must not outlive it.
    m_nTools = 0;
    CPane::OnDestroy();
}

// Buttons

int CMFCToolBar::InsertButton(CMFCToolBarButton* button, INT_PTR insertAt) {
    if (button == nullptr) return -1;
    // Owned before the vector grows, so an exception there still frees the button.
    std::unique_ptr<CMFCToolBarButton> owned(button);
    const INT_PTR count = GetCount();
    if (insertAt < 0 || insertAt > count) insertAt = count;
    m_Buttons.insert(m_Buttons.begin() + insertAt, std::move(owned));
    LayOutLater();
    return static_cast<int>(insertAt);
}

int CMFCToolBar::InsertButton(const CMFCToolBarButton& button, INT_PTR insertAt) {
    // The copy is of the button's own class when that class can be made by name.
    CObject* made = button.GetRuntimeClass()->CreateObject();
    // CreateObject returns null for a class that cannot be made dynamically, and the cast returns
    // null for an object that is no toolbar button. Both cases fall back to the plain class.
    auto* copy = dynamic_cast<CMFCToolBarButton*>(made);
    if (copy == nullptr) {
        delete made;
        copy = new CMFCToolBarButton;
    }
    copy->CopyFrom(button);
    return InsertButton(copy, insertAt);
}

int CMFCToolBar::InsertSeparator(INT_PTR insertAt) {
    auto* separator = new CMFCToolBarButton;
    separator->m_nStyle = TBBS_SEPARATOR;
    return InsertButton(separator, insertAt);
}

void CMFCToolBar::RemoveAllButtons() {
    m_Buttons.clear();
    // Both are indexes into the list just emptied and would otherwise point past its end.
    m_iHot = m_iPressed = -1;
    LayOutLater();
}

// Out-of-range indexes, including the -1 that HitTest returns for a miss, give null. The bar keeps
// ownership, so the pointer lasts only as long as the button stays in the list.
CMFCToolBarButton* CMFCToolBar::GetButton(int index) const {
    return index >= 0 && index < GetCount() ? m_Buttons[static_cast<size_t>(index)].get() : nullptr;
}

int CMFCToolBar::CommandToIndex(UINT id, int startIndex) const {
    // A negative start is read as 0. Passing the last result plus one finds the next button with
    // the same command.
    for (int i = std::max(startIndex, 0); i < GetCount(); ++i)
        if (m_Buttons[static_cast<size_t>(i)]->m_nID == id) return i;
    return -1;
}

int CMFCToolBar::HitTest(CPoint point) {
    // The rectangles may be stale after an insertion, so they are settled before the point is
    // compared. Separators are hits too; the click handlers sort them out.
    LayOutPending();
    for (int i = 0; i < GetCount(); ++i) {
        const CMFCToolBarButton& b = *m_Buttons[static_cast<size_t>(i)];
        if (!b.IsHidden() && b.Rect().PtInRect(point)) return i;
    }
    return -1;
}

void CMFCToolBar::GetItemRect(int index, LPRECT rect) const {
    if (rect == nullptr) return;
    // The method is const to its callers, but a pending placement has to be finished before the
    // rectangle means anything.
    const_cast<CMFCToolBar*>(this)->LayOutPending();
    const CMFCToolBarButton* b = GetButton(index);
    *rect = b != nullptr ? static_cast<RECT>(b->Rect()) : RECT{0, 0, 0, 0};
}

// Sizes

void CMFCToolBar::SetSizes(SIZE button, SIZE image) {
    // Existing bars are not laid out again here; they pick up the new sizes at their next layout.
    g_sizeButton = button;
    g_sizeImage = image;
}
void CMFCToolBar::SetMenuSizes(SIZE button, SIZE image) {
    g_sizeMenuButton = button;
    g_sizeMenuImage = image;
}
CSize CMFCToolBar::GetMenuImageSize() {
    return g_sizeMenuImage;
}
CSize CMFCToolBar::GetMenuButtonSize() {
    return g_sizeMenuButton;
}

void CMFCToolBar::SetLockedSizes(SIZE button, SIZE image, BOOL) {
    // The picture list keeps its own size: its pictures were made for it.
    m_sizeButtonLocked = button;
    m_sizeImageLocked = image;
    // Before the window exists the sizes are only stored, and OnCreate uses them.
    if (m_hWnd != nullptr) AdjustLayout();
}

CSize CMFCToolBar::GetButtonSize() const {
    // A width above zero is the sign that a locked size was set; a locked bar without one uses the
    // shared size.
    return m_bLocked && m_sizeButtonLocked.cx > 0 ? m_sizeButtonLocked : g_sizeButton;
}
CSize CMFCToolBar::GetImageSize() const {
    return m_bLocked && m_sizeImageLocked.cx > 0 ? m_sizeImageLocked : g_sizeImage;
}

CMFCToolBarImages* CMFCToolBar::GetImages() {
    // One list serves the unlocked bars, so a picture index means the same picture in each of
    // them. Locked bars draw from their own list instead.
    return &SharedImages();
}

void CMFCToolBar::SetShowTooltips(BOOL show) {
    // Only the switch changes here. Each bar adds or drops its tips when UpdateTooltips next runs,
    // which is at its next layout.
    g_showTooltips = show;
}
BOOL CMFCToolBar::GetShowTooltips() {
    return g_showTooltips;
}

void CMFCToolBar::SetBasicCommands(CList<UINT, UINT>& commands) {
    BasicCommands().RemoveAll();
    BasicCommands().AddTail(commands);
}
void CMFCToolBar::AddBasicCommand(UINT command) {
    // Looked up first, so adding a command twice leaves one entry.
    if (BasicCommands().Find(command) == nullptr) BasicCommands().AddTail(command);
}
BOOL CMFCToolBar::IsBasicCommand(UINT command) {
    return BasicCommands().Find(command) != nullptr;
}
const CList<UINT, UINT>& CMFCToolBar::GetBasicCommands() {
    return BasicCommands();
}

// Layout

CSize CMFCToolBar::GetButtonNaturalSize(const CMFCToolBarButton& button) const {
    // Without a window the bar is measured as horizontal.
    const bool vertical = m_hWnd != nullptr && !const_cast<CMFCToolBar*>(this)->IsHorizontal();
    if (button.IsSeparator())
        return vertical ? CSize(GetButtonSize().cx, kSeparatorWidth)
                        : CSize(kSeparatorWidth, GetButtonSize().cy);
    const bool picture = button.m_bImage && button.GetImage() >= 0;
    // A picture alone takes the standard size whatever the picture measures, which keeps such
    // buttons even.
    if (picture && !button.m_bText) return GetButtonSize();
    // A caption: its extent in the bar's font, with room around it.
    RECT r{0, 0, 0, 0};
    ::DrawTextW(MeasuringDC(), button.m_strText, button.m_strText.GetLength(), &r,
                DT_SINGLELINE | DT_CALCRECT);
    // With the default 23 by 22 button, a caption of 40 by 13 gives 54 by 19. A picture beside it
    // adds a full button width and lifts the height to the standard, giving 77 by 22.
    CSize size(r.right - r.left + 14, r.bottom - r.top + 6);
    if (picture) {
        size.cx += GetButtonSize().cx;
        size.cy = std::max(size.cy, GetButtonSize().cy);
    }
    return size;
}

// Each button measured once for a pass that needs the row height and the sizes.
void CMFCToolBar::MeasureAll() {
    // Entry i belongs to button i, so hidden buttons get a zero size instead of being left out.
    // The passes that fill this list clear it when done, because a size kept longer could be out
    // of date.
    m_measured.clear();
    m_measured.reserve(m_Buttons.size());
    for (const auto& b : m_Buttons)
        m_measured.push_back(b->IsHidden() ? CSize(0, 0) : GetButtonNaturalSize(*b));
}

CSize CMFCToolBar::MeasuredSize(size_t index) const {
    // Outside a measuring pass the list is empty, so the button is measured on the spot.
    return index < m_measured.size() ? m_measured[index] : GetButtonNaturalSize(*m_Buttons[index]);
}

int CMFCToolBar::CalcMaxButtonHeight() {
    int height = 0;
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        const CMFCToolBarButton& b = *m_Buttons[i];
        if (!b.IsSeparator() && !b.IsHidden()) height = std::max<int>(height, MeasuredSize(i).cy);
    }
    // A bar with nothing but separators or hidden buttons still gets the height of a standard
    // button.
    return height > 0 ? height : GetButtonSize().cy;
}

CRect CMFCToolBar::GripperRect() const {
    // Without a window there is no client area to place the gripper in; CalcSize therefore works
    // out its width from the style alone.
    if (!(m_dwStyle & CBRS_GRIPPER) || m_hWnd == nullptr) return CRect(0, 0, 0, 0);
    CRect client;
    GetClientRect(&client);
    if (const_cast<CMFCToolBar*>(this)->IsHorizontal())
        return CRect(client.left, client.top, client.left + kGripperWidth, client.bottom);
    return CRect(client.left, client.top, client.right, client.top + kGripperWidth);
}

// Cuts the bar's client area down by that of each ancestor, in screen coordinates, then maps what
// is left back to the bar. A bar scrolled or sized out of view yields an empty rectangle.
CRect CMFCToolBar::VisibleRect() const {
    CRect visible;
    GetClientRect(&visible);
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&visible), 2);
    // Stops at the first window that is not a child: for a popup GetParent can return the owner,
    // which does not clip it.
    for (HWND child = m_hWnd; (::GetWindowLongW(child, GWL_STYLE) & WS_CHILD) != 0;) {
        const HWND parent = ::GetParent(child);
        if (parent == nullptr) break;
        CRect area;
        ::GetClientRect(parent, &area);
        ::MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
        if (!visible.IntersectRect(&visible, &area)) return CRect(0, 0, 0, 0);
        child = parent;
    }
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&visible), 2);
    return visible;
}

// Gives the size the bar wants without moving any button, so it can be asked for either direction.
// A row of two default picture buttons with borders of 1 and no gripper is 23 + 23 + 2 = 48 wide
// and 22 + 2 = 24 high.
CSize CMFCToolBar::CalcSize(BOOL vertDock) {
    const int gripper = (m_dwStyle & CBRS_GRIPPER) ? kGripperWidth : 0;
    MeasureAll();
    const int row = CalcMaxButtonHeight();
    int along = 0, across = vertDock ? GetButtonSize().cx : row;
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        const CMFCToolBarButton* b = m_Buttons[i].get();
        if (b->IsHidden()) continue;
        const CSize s = m_measured[i];
        if (vertDock) {
            // In a column, buttons lower than the tallest one are raised to its height.
            // PlaceButtons applies the same rule, and the two must agree or the last buttons would
            // not fit the bar.
            along += b->IsSeparator() ? kSeparatorWidth : std::max<int>(s.cy, row);
            across = std::max<int>(across, s.cx);
        } else {
            along += s.cx;
        }
    }
    m_measured.clear();
    if (vertDock)
        return CSize(across + m_rectBorders.left + m_rectBorders.right,
                     along + gripper + m_rectBorders.top + m_rectBorders.bottom);
    return CSize(along + gripper + m_rectBorders.left + m_rectBorders.right,
                 across + m_rectBorders.top + m_rectBorders.bottom);
}

CSize CMFCToolBar::CalcFixedLayout(BOOL, BOOL horz) {
    // The stretch flag is ignored: the size depends on the buttons and the direction alone.
    return CalcSize(!horz);
}

// Changes to the buttons only mark the layout: a bar filled button by button is laid out once,
// when it is next drawn, hit or measured, or when its owner calls AdjustLayout.
void CMFCToolBar::LayOutLater() {
    // Nothing needs marking before the window exists, because OnCreate places the whole list.
    if (m_hWnd == nullptr) return;
    m_bLayoutPending = true;
    Invalidate();
}

void CMFCToolBar::LayOutPending() {
    // PlaceButtons clears the flag, so further calls cost nothing until the buttons change again.
    if (m_bLayoutPending && m_hWnd != nullptr) PlaceButtons();
}

void CMFCToolBar::AdjustLayout() {
    if (m_hWnd == nullptr) return;
    PlaceButtons();
    Invalidate();
}

void CMFCToolBar::PlaceButtons() {
    // Cleared before the work starts, so that a rectangle asked for during the pass, for example
    // from a button's tool tip hook, does not start the pass again.
    m_bLayoutPending = false;
    const bool horizontal = IsHorizontal();
    const CRect gripper = GripperRect();
    // The gripper pushes the first button along the bar's direction only: right in a row, down in
    // a column.
    int x = m_rectBorders.left + (horizontal ? gripper.Width() : 0);
    int y = m_rectBorders.top + (horizontal ? 0 : gripper.Height());
    MeasureAll();
    const int row = CalcMaxButtonHeight();
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        CMFCToolBarButton* b = m_Buttons[i].get();
        if (b->IsHidden()) {
            // An empty rectangle intersects nothing, which keeps hidden buttons out of painting
            // and the command-state pass.
            b->SetRect(CRect(0, 0, 0, 0));
            continue;
        }
        const CSize s = m_measured[i];
        if (horizontal) {
            // Each button is as high as the row, so a low caption button can be clicked over the
            // full height. With the first button at x = 1 and 23 wide, the next starts at 24.
            b->SetRect(CRect(x, y, x + s.cx, y + row));
            x += s.cx;
        } else {
            const int h = b->IsSeparator() ? kSeparatorWidth : std::max<int>(s.cy, row);
            b->SetRect(CRect(x, y, x + std::max<int>(s.cx, GetButtonSize().cx), y + h));
            y += h;
        }
    }
    m_measured.clear();
    // The tip control holds its own copy of the rectangles, so the tools are registered again
    // after every placement.
    UpdateTooltips();
}

void CMFCToolBar::OnSize(UINT type, int cx, int cy) {
    CPane::OnSize(type, cx, cy);
    AdjustLayout();
}

void CMFCToolBar::UpdateTooltips() {
    // Tips need both the process-wide switch and the bar's own style. Turning either off destroys
    // the control at the next layout.
    const bool on = g_showTooltips && (m_dwStyle & CBRS_TOOLTIPS);
    if (!on) {
        if (m_pToolTip) {
            m_pToolTip->DestroyWindow();
            m_pToolTip.reset();
        }
        m_nTools = 0;
        return;
    }
    if (!m_pToolTip) {
        m_pToolTip = std::make_unique<CToolTipCtrl>();
        if (!m_pToolTip->Create(this)) {
            // The bar works without tips when the control cannot be made; the next layout tries
            // again.
            m_pToolTip.reset();
            return;
        }
    }
    // Tool ids are the button index plus one, as id 0 would stand for the whole window. The range
    // may include ids never added, and deleting those does nothing.
    for (int id = 1; id <= m_nTools; ++id)
        m_pToolTip->DelTool(this, static_cast<UINT_PTR>(id));
    m_nTools = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CMFCToolBarButton& b = *m_Buttons[static_cast<size_t>(i)];
        // Counted before the skips below, so the number is the highest id that may be in use and
        // not the number of tools.
        m_nTools = i + 1;
        if (b.IsSeparator() || b.IsHidden()) continue;
        CString text;
        // A true result means the button has dealt with its own tip, so no default one is added.
        if (b.OnUpdateToolTip(this, i, *m_pToolTip, text)) continue;
        if (!b.OnGetCustomToolTipText(text)) {
            // Without a text of its own, the tip is the caption with the mnemonic marks taken out:
            // &Open shows as Open.
            text = b.m_strText;
            text.Remove(L'&');
        }
        if (!text.IsEmpty()) m_pToolTip->AddTool(this, text, &b.Rect(), static_cast<UINT_PTR>(i + 1));
    }
}

// Drawing

void CMFCToolBar::DoPaint(CDC* dc) {
    LayOutPending();
    CRect client;
    GetClientRect(&client);
    CMFCVisualManager* looks = CMFCVisualManager::GetInstance();
    looks->OnFillBarBackground(dc, this, client, client);
    const CRect gripper = GripperRect();
    if (!gripper.IsRectEmpty()) looks->OnFillBarGripper(dc, gripper, IsHorizontal());
    // The same font as MeasuringDC uses; a different one here would make captions overrun their
    // measured widths. The old font goes back at the end because the DC is the caller's.
    HGDIOBJ oldFont = dc->SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
    dc->SetBkMode(TRANSPARENT);
    // Only the buttons in the part being painted: a bar of thousands shows a few of them.
    CRect clip = client;
    // If the clip box cannot be read, the whole client area counts as needing paint.
    if (dc->GetClipBox(&clip) == ERROR) clip = client;
    const CRect visible = VisibleRect();
    if (!clip.IntersectRect(&clip, &visible)) clip.SetRectEmpty();
    CRect overlap;
    for (int i = 0; i < GetCount(); ++i) {
        CMFCToolBarButton* b = m_Buttons[static_cast<size_t>(i)].get();
        if (b->IsHidden() || !overlap.IntersectRect(&b->Rect(), &clip)) continue;
        if (b->IsSeparator()) {
            const CRect r = b->Rect();
            const COLORREF ink = looks->GetToolbarButtonTextColor(TRUE);
            // A one-pixel line through the middle, two pixels short at both ends: in a separator
            // 22 high it is 18 long.
            if (IsHorizontal())
                dc->FillSolidRect(r.left + r.Width() / 2, r.top + 2, 1, r.Height() - 4, ink);
            else
                dc->FillSolidRect(r.left + 2, r.top + r.Height() / 2, r.Width() - 4, 1, ink);
            continue;
        }
        DrawButton(dc, b, i, i == m_iHot);
    }
    dc->SelectObject(oldFont);
}

void CMFCToolBar::DrawButton(CDC* dc, CMFCToolBarButton* button, int index, BOOL hot) {
    CRect r = button->Rect();
    const bool disabled = (button->m_nStyle & TBBS_DISABLED) != 0;
    const bool checked = (button->m_nStyle & TBBS_CHECKED) != 0;
    // The pressed look needs the pointer over the button, so dragging off lifts it and dragging
    // back presses it again, just as a release outside cancels the click.
    const bool pressed = index == m_iPressed && hot;
    CMFCVisualManager* looks = CMFCVisualManager::GetInstance();
    COLORREF ink = looks->GetToolbarButtonTextColor(disabled);
    // Disabled text keeps the look's colour, since the stronger contrast would make it seem
    // enabled.
    if (!disabled) ink = ReadableOn(looks->GetPalette().barFace, ink);
    if (!disabled && (checked || pressed || hot)) {
        CRect frame = r;
        frame.DeflateRect(1, 1);
        looks->OnHighlightMenuItem(dc, frame, ink);
        looks->OnDrawButtonBorder(dc, frame, checked || pressed);
    }
    CMFCToolBarImages* images = m_bLocked ? &m_ImagesLocked : GetImages();
    int textLeft = r.left;
    if (button->m_bImage && button->GetImage() >= 0 && images->GetCount() > button->GetImage()) {
        const CSize image = images->GetImageSize();
        // Beside a caption the picture is centred in one standard button width at the left; alone
        // it is centred in the whole button. A 16-pixel picture in a 23-pixel cell starts (23 -
        // 16) / 2 = 3 pixels in.
        const CSize cell = button->m_bText ? GetButtonSize() : r.Size();
        const int x = r.left + (cell.cx - image.cx) / 2, y = r.top + (r.Height() - image.cy) / 2;
        images->Draw(dc, x, y, button->GetImage(), hot, disabled);
        textLeft = r.left + cell.cx;
        if (!button->m_bText) return;
    } else if (button->m_bImage && button->GetImage() >= 0 && !button->m_bText) {
        return; // a picture that is not there: an empty button
    }
    dc->SetTextColor(ink);
    CRect text(textLeft, r.top, r.right, r.bottom);
    ::DrawTextW(dc->m_hDC, button->m_strText, button->m_strText.GetLength(), &text,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Input and commands

CWnd* CMFCToolBar::GetCommandTarget() const {
    if (m_pDockSite != nullptr) return m_pDockSite;
    CWnd* owner = GetOwner();
    if (owner != nullptr) return owner;
    CFrameWnd* frame = GetTopLevelFrame();
    return frame != nullptr ? static_cast<CWnd*>(frame) : GetParent();
}

void CMFCToolBar::OnLButtonDown(UINT, CPoint point) {
    RelayToTip(WM_LBUTTONDOWN, point);
    const int hit = HitTest(point);
    const CMFCToolBarButton* b = GetButton(hit);
    if (b == nullptr || b->IsSeparator() || (b->m_nStyle & TBBS_DISABLED)) return;
    m_iPressed = hit;
    // Drawing shows a press only on the hot button, so this makes it appear at once without
    // waiting for a mouse move.
    m_iHot = hit;
    // With the capture, a release outside the bar still arrives here and ends the press.
    SetCapture();
    InvalidateRect(&b->Rect());
}

void CMFCToolBar::OnLButtonUp(UINT, CPoint point) {
    const int pressed = m_iPressed;
    // Cleared first, so whatever happens during the release of the capture already sees no pressed
    // button.
    m_iPressed = -1;
    if (GetCapture() == this) ::ReleaseCapture();
    // The button went down somewhere else, so this release is no click.
    if (pressed < 0) return;
    Invalidate();
    if (HitTest(point) == pressed) OnClickButton(pressed);
}

void CMFCToolBar::OnMouseMove(UINT, CPoint point) {
    RelayToTip(WM_MOUSEMOVE, point);
    // Told when the pointer leaves the bar, so that no button stays hot behind it.
    TRACKMOUSEEVENT leave{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&leave);
    const int hit = HitTest(point);
    // Moves within one button end here and cause no repaint.
    if (hit == m_iHot) return;
    m_iHot = hit;
    Invalidate();
}

LRESULT CMFCToolBar::OnMouseLeave(WPARAM, LPARAM) {
    RelayToTip(WM_MOUSELEAVE, CPoint(-1, -1));
    if (m_iPressed >= 0 || m_iHot < 0) return 0; // a pressed button keeps the capture and its look
    m_iHot = -1;
    Invalidate();
    return 0;
}

void CMFCToolBar::RelayToTip(UINT message, CPoint point) {
    if (!m_pToolTip) return;
    // The tip control compares the packed position with the tool rectangles, so the point has to
    // be in the bar's client coordinates.
    MSG msg{m_hWnd, message, 0, MAKELPARAM(point.x, point.y), ::GetMessageTime(), {}};
    m_pToolTip->RelayEvent(&msg);
}

// Returns whether a command was queued. It is posted, not sent, so the handler runs after the
// mouse message is done and may change the bar's buttons without pulling them from under this
// call.
BOOL CMFCToolBar::OnClickButton(int index) {
    CMFCToolBarButton* b = GetButton(index);
    if (b == nullptr || b->IsSeparator() || (b->m_nStyle & TBBS_DISABLED) || b->m_nID == 0) return FALSE;
    CWnd* target = GetCommandTarget();
    if (target == nullptr) return FALSE;
    // As a menu sends it: the command alone, no control handle.
    return target->PostMessage(WM_COMMAND, MAKEWPARAM(b->m_nID, 0), 0);
}

void CMFCToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CToolCmdUI state;
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    bool changed = false;
    // Only the buttons that can be seen: the pass runs after every message, and a bar of
    // thousands shows a few of them. One that comes into view is updated by the pass that
    // follows the move or resize that shows it, and a click needs a button in view.
    CRect visible(INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2), overlap;
    if (m_hWnd != nullptr) {
        LayOutPending();
        visible = VisibleRect();
    }
    for (int i = 0; i < GetCount(); ++i) {
        CMFCToolBarButton* b = m_Buttons[static_cast<size_t>(i)].get();
        if (b->IsSeparator() || b->m_nID == 0) continue;
        if (!overlap.IntersectRect(&b->Rect(), &visible)) continue;
        // The style is compared around the update, so the bar repaints only when a handler really
        // changed a state. Without this, a pass after every message would repaint without end.
        const UINT before = b->m_nStyle;
        state.button = b;
        state.m_nID = b->m_nID;
        state.m_nIndex = static_cast<UINT>(i);
        state.DoUpdate(target, disableIfNoHandler);
        changed = changed || b->m_nStyle != before;
    }
    if (changed) Invalidate();
}

BOOL CMFCToolBar::RestoreOriginalState() {
    // Tells the caller that nothing was restored; the buttons stay as they are.
    return FALSE;
}
