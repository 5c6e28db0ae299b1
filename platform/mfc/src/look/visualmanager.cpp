// The looks: a palette each, and the drawing of the frame's parts from the palette.
#include "afx/visualmanager.h"

#include "afx/globals.h"
#include "afx/pane.h"
#include "afx/tabctrl.h"

#include <memory>

#include <gdi/icon.h>

// These give the classes the run-time information that SetDefaultManager relies on: CreateObject
// to make a look from its CRuntimeClass, and IsKindOf to check what was made.
IMPLEMENT_DYNCREATE(CMFCVisualManager, CObject)
IMPLEMENT_DYNCREATE(CMFCVisualManagerOfficeXP, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerOffice2003, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerVS2005, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerVS2008, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerOffice2007, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows7, CMFCVisualManager)

BOOL CMFCVisualManagerWindows::m_b3DTabsXPTheme = FALSE;
// Belongs to the class and not to an instance, so a style can be chosen before any manager exists
// and outlasts a change of manager.
CMFCVisualManagerOffice2007::Style CMFCVisualManagerOffice2007::m_Style =
    CMFCVisualManagerOffice2007::Office2007_LunaBlue;

namespace {
// The one owner of the manager in use. As a static inside a function it is built at first use, so
// it does not depend on the order in which static objects of different files are initialised.
std::unique_ptr<CMFCVisualManager>& Current() {
    static std::unique_ptr<CMFCVisualManager> current;
    return current;
}
// Grows when the manager is replaced or destroyed, but not when GetInstance makes the default one
// on demand.
UINT generation = 0;

using zt::mfc::LookPalette;

// frameFace, barFace, barBorder, captionFace, captionText, activeCaptionFace, activeCaptionText,
// tabAreaFace, tabFace, activeTabFace, tabText, activeTabText, tabBorder, splitterFace,
// autoHideBarFace, autoHideButtonFace, highlightFace, highlightText, groupFace, groupText,
// gridLine, gradientCaption, tabs3D
const LookPalette kPlain = {RGB(212, 208, 200),
                            RGB(212, 208, 200),
                            RGB(128, 128, 128),
                            RGB(160, 160, 160),
                            RGB(0, 0, 0),
                            RGB(10, 36, 106),
                            RGB(255, 255, 255),
                            RGB(212, 208, 200),
                            RGB(212, 208, 200),
                            RGB(255, 255, 255),
                            RGB(0, 0, 0),
                            RGB(0, 0, 0),
                            RGB(128, 128, 128),
                            RGB(212, 208, 200),
                            RGB(200, 196, 188),
                            RGB(230, 228, 224),
                            RGB(10, 36, 106),
                            RGB(255, 255, 255),
                            RGB(212, 208, 200),
                            RGB(0, 0, 0),
                            RGB(192, 192, 192),
                            FALSE,
                            TRUE};
// The values go by position, in the order listed above kPlain, so a new field must be put at the
// same place in every table. Here the active caption and the highlight share one colour, and
// captions and tabs are drawn flat.
const LookPalette kOfficeXP = {RGB(219, 216, 209),
                               RGB(239, 237, 232),
                               RGB(166, 166, 166),
                               RGB(219, 216, 209),
                               RGB(0, 0, 0),
                               RGB(182, 189, 210),
                               RGB(0, 0, 0),
                               RGB(247, 246, 243),
                               RGB(219, 216, 209),
                               RGB(255, 255, 255),
                               RGB(64, 64, 64),
                               RGB(0, 0, 0),
                               RGB(128, 128, 128),
                               RGB(219, 216, 209),
                               RGB(239, 237, 232),
                               RGB(219, 216, 209),
                               RGB(182, 189, 210),
                               RGB(0, 0, 0),
                               RGB(219, 216, 209),
                               RGB(64, 64, 64),
                               RGB(219, 216, 209),
                               FALSE,
                               FALSE};
// Frame and bar share one face, so OnFillBarBackground gives the same result for fixed and
// resizable bars. GetPalette also copies this table as the base of its raised-tab variant.
const LookPalette kWindows = {RGB(236, 233, 216),
                              RGB(236, 233, 216),
                              RGB(172, 168, 153),
                              RGB(122, 150, 223),
                              RGB(255, 255, 255),
                              RGB(0, 84, 227),
                              RGB(255, 255, 255),
                              RGB(252, 252, 254),
                              RGB(236, 233, 216),
                              RGB(255, 255, 255),
                              RGB(0, 0, 0),
                              RGB(0, 0, 0),
                              RGB(145, 155, 156),
                              RGB(236, 233, 216),
                              RGB(228, 225, 208),
                              RGB(244, 243, 238),
                              RGB(49, 106, 197),
                              RGB(255, 255, 255),
                              RGB(236, 233, 216),
                              RGB(0, 0, 0),
                              RGB(213, 210, 196),
                              TRUE,
                              FALSE};
// The caption text turns from white to black when a pane becomes active, because the active face
// is a light orange and the inactive one a mid blue. Caption buttons follow, as they take their
// ink from the same fields.
const LookPalette kOffice2003 = {RGB(195, 218, 249),
                                 RGB(158, 190, 245),
                                 RGB(59, 97, 156),
                                 RGB(89, 135, 214),
                                 RGB(255, 255, 255),
                                 RGB(255, 210, 140),
                                 RGB(0, 0, 0),
                                 RGB(220, 233, 253),
                                 RGB(195, 218, 249),
                                 RGB(255, 255, 255),
                                 RGB(0, 0, 0),
                                 RGB(0, 0, 0),
                                 RGB(59, 97, 156),
                                 RGB(158, 190, 245),
                                 RGB(173, 209, 255),
                                 RGB(225, 238, 255),
                                 RGB(255, 238, 194),
                                 RGB(0, 0, 0),
                                 RGB(195, 218, 249),
                                 RGB(0, 45, 150),
                                 RGB(158, 190, 245),
                                 TRUE,
                                 FALSE};
// Neither flag is set: captions are one flat colour, and tabs are raised only if the tab control
// itself is not flat.
const LookPalette kVS2005 = {RGB(229, 229, 215),
                             RGB(238, 238, 229),
                             RGB(160, 160, 145),
                             RGB(204, 199, 186),
                             RGB(0, 0, 0),
                             RGB(59, 128, 237),
                             RGB(255, 255, 255),
                             RGB(245, 245, 240),
                             RGB(229, 229, 215),
                             RGB(252, 252, 249),
                             RGB(90, 90, 90),
                             RGB(0, 0, 0),
                             RGB(127, 157, 185),
                             RGB(229, 229, 215),
                             RGB(238, 238, 229),
                             RGB(252, 252, 249),
                             RGB(193, 210, 238),
                             RGB(0, 0, 0),
                             RGB(229, 229, 215),
                             RGB(0, 0, 0),
                             RGB(229, 229, 215),
                             FALSE,
                             FALSE};
// The inactive caption is the darker of the two here, with white text; activation switches to a
// pale yellow with black text. The face and text fields therefore have to be changed as pairs.
const LookPalette kVS2008 = {RGB(156, 170, 193),
                             RGB(188, 199, 216),
                             RGB(133, 145, 162),
                             RGB(77, 96, 130),
                             RGB(255, 255, 255),
                             RGB(255, 232, 166),
                             RGB(0, 0, 0),
                             RGB(188, 199, 216),
                             RGB(207, 214, 229),
                             RGB(255, 255, 255),
                             RGB(21, 66, 139),
                             RGB(0, 0, 0),
                             RGB(105, 125, 155),
                             RGB(156, 170, 193),
                             RGB(207, 214, 229),
                             RGB(241, 244, 248),
                             RGB(255, 231, 162),
                             RGB(0, 0, 0),
                             RGB(207, 214, 229),
                             RGB(21, 66, 139),
                             RGB(188, 199, 216),
                             TRUE,
                             FALSE};
// Also the table for a style value that GetPalette does not name. The caption text is the same in
// both states, so only the face shows which pane is active.
const LookPalette kOffice2007Blue = {RGB(191, 219, 255),
                                     RGB(227, 239, 255),
                                     RGB(101, 147, 207),
                                     RGB(227, 239, 255),
                                     RGB(21, 66, 139),
                                     RGB(255, 213, 141),
                                     RGB(21, 66, 139),
                                     RGB(213, 228, 242),
                                     RGB(191, 219, 255),
                                     RGB(255, 255, 255),
                                     RGB(21, 66, 139),
                                     RGB(0, 0, 0),
                                     RGB(101, 147, 207),
                                     RGB(191, 219, 255),
                                     RGB(213, 228, 242),
                                     RGB(227, 239, 255),
                                     RGB(255, 231, 162),
                                     RGB(0, 0, 0),
                                     RGB(213, 228, 242),
                                     RGB(21, 66, 139),
                                     RGB(191, 219, 255),
                                     TRUE,
                                     FALSE};
// The text on bars, inactive captions and inactive tabs is white, while the active caption and the
// active tab have light faces and black text. Code that draws on these surfaces must take the text
// colour from the palette and not assume black.
const LookPalette kOffice2007Black = {RGB(83, 83, 83),
                                      RGB(116, 116, 116),
                                      RGB(45, 45, 45),
                                      RGB(70, 70, 70),
                                      RGB(255, 255, 255),
                                      RGB(255, 213, 141),
                                      RGB(0, 0, 0),
                                      RGB(60, 60, 60),
                                      RGB(100, 100, 100),
                                      RGB(205, 205, 205),
                                      RGB(255, 255, 255),
                                      RGB(0, 0, 0),
                                      RGB(30, 30, 30),
                                      RGB(83, 83, 83),
                                      RGB(65, 65, 65),
                                      RGB(130, 130, 130),
                                      RGB(255, 231, 162),
                                      RGB(0, 0, 0),
                                      RGB(100, 100, 100),
                                      RGB(255, 255, 255),
                                      RGB(120, 120, 120),
                                      TRUE,
                                      FALSE};
// As in the blue table, the caption text does not change with activation. The active tab is
// slightly off white, and OnDrawTab uses that same colour to open the tab into the content area.
const LookPalette kOffice2007Aqua = {RGB(196, 202, 217),
                                     RGB(218, 224, 236),
                                     RGB(132, 143, 168),
                                     RGB(218, 224, 236),
                                     RGB(60, 70, 100),
                                     RGB(255, 213, 141),
                                     RGB(60, 70, 100),
                                     RGB(208, 214, 228),
                                     RGB(196, 202, 217),
                                     RGB(248, 249, 252),
                                     RGB(60, 70, 100),
                                     RGB(0, 0, 0),
                                     RGB(132, 143, 168),
                                     RGB(196, 202, 217),
                                     RGB(208, 214, 228),
                                     RGB(232, 236, 244),
                                     RGB(255, 231, 162),
                                     RGB(0, 0, 0),
                                     RGB(208, 214, 228),
                                     RGB(60, 70, 100),
                                     RGB(196, 202, 217),
                                     TRUE,
                                     FALSE};
// The gradient flag is off here, unlike in the blue, black and aqua tables, so OnDrawPaneCaption
// leaves out the lighter upper half.
const LookPalette kOffice2007Silver = {RGB(208, 212, 221),
                                       RGB(233, 235, 240),
                                       RGB(150, 155, 165),
                                       RGB(233, 235, 240),
                                       RGB(76, 83, 92),
                                       RGB(255, 213, 141),
                                       RGB(76, 83, 92),
                                       RGB(221, 224, 230),
                                       RGB(208, 212, 221),
                                       RGB(255, 255, 255),
                                       RGB(76, 83, 92),
                                       RGB(0, 0, 0),
                                       RGB(150, 155, 165),
                                       RGB(208, 212, 221),
                                       RGB(221, 224, 230),
                                       RGB(242, 243, 246),
                                       RGB(255, 231, 162),
                                       RGB(0, 0, 0),
                                       RGB(221, 224, 230),
                                       RGB(76, 83, 92),
                                       RGB(208, 212, 221),
                                       FALSE,
                                       FALSE};
// The tab area and the splitters have the frame's own colour and so blend into it; tabs stand out
// by their face and border alone.
const LookPalette kWindows7 = {RGB(233, 238, 246),
                               RGB(245, 248, 252),
                               RGB(160, 175, 195),
                               RGB(220, 230, 244),
                               RGB(30, 57, 91),
                               RGB(188, 214, 245),
                               RGB(30, 57, 91),
                               RGB(233, 238, 246),
                               RGB(220, 230, 244),
                               RGB(255, 255, 255),
                               RGB(30, 57, 91),
                               RGB(0, 0, 0),
                               RGB(160, 175, 195),
                               RGB(233, 238, 246),
                               RGB(214, 224, 239),
                               RGB(250, 251, 253),
                               RGB(205, 230, 247),
                               RGB(0, 0, 0),
                               RGB(220, 230, 244),
                               RGB(30, 57, 91),
                               RGB(214, 224, 239),
                               FALSE,
                               FALSE};

void Fill(CDC* dc, const CRect& rect, COLORREF colour) {
    dc->FillSolidRect(rect, colour);
}

void Frame(CDC* dc, const CRect& rect, COLORREF colour) {
    // The brush lives only for this call, which is enough because FrameRect does not select it
    // into the DC. The border is one pixel wide and lies inside the rectangle.
    CBrush brush(colour);
    dc->FrameRect(rect, &brush);
}

// Lighter towards white by amount/255.
COLORREF Lighter(COLORREF c, int amount) {
    // An amount of 0 keeps the channel and 255 makes it white. With 60, a channel of 100 becomes
    // 100 + 155 * 60 / 255 = 136, as the division drops the fraction. For amounts from 0 to 255
    // the result stays within a byte.
    auto up = [amount](int v) { return v + (255 - v) * amount / 255; };
    return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}
} // namespace

CMFCVisualManager::CMFCVisualManager() = default;
CMFCVisualManager::~CMFCVisualManager() = default;

// Makes the new manager first, then swaps it in, then refreshes the shared colours and repaints.
// Windows repainted later find the new palette through GetInstance. Null selects the plain look.
void AFXAPI CMFCVisualManager::SetDefaultManager(CRuntimeClass* managerClass) {
    std::unique_ptr<CMFCVisualManager> next;
    if (managerClass != nullptr) {
        CObject* object = managerClass->CreateObject();
        // The class is checked before the cast, since any CRuntimeClass can be passed in. An
        // object of another kind is deleted, and a failed creation leaves a null pointer, which
        // delete accepts.
        if (object != nullptr && object->IsKindOf(RUNTIME_CLASS(CMFCVisualManager)))
            next.reset(static_cast<CMFCVisualManager*>(object));
        else
            delete object;
    }
    // Reached for a null class, a failed creation and a class of the wrong kind, so the current
    // manager is never left empty here.
    if (!next) next = std::make_unique<CMFCVisualManager>();
    // The previous manager is destroyed by this assignment. A pointer got earlier from GetInstance
    // is no longer valid, so callers should ask again for each use, as LookPaintedWnd::OnPaint
    // does.
    Current() = std::move(next);
    // Raised before the repaint, so code that compares generations while painting already sees the
    // change.
    ++generation;
    // Reads the system colours again and rebuilds the shared brushes; the fonts are not touched.
    GetGlobalData()->UpdateSysColors();
    // Every window of this thread is drawn again in the new look (floating panes too, which
    // are not their frame's children).
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            ::RedrawWindow(window, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            // TRUE keeps the enumeration going to the next window. Windows of other threads are
            // not reached, so the call belongs on the thread that owns the user interface.
            return TRUE;
        },
        0);
}

CMFCVisualManager* AFXAPI CMFCVisualManager::GetInstance() {
    // Makes the plain look when none has been chosen or the last one was destroyed, so the result
    // is never null. The manager stays owned here and must not be deleted by the caller.
    if (!Current()) Current() = std::make_unique<CMFCVisualManager>();
    return Current().get();
}

void AFXAPI CMFCVisualManager::DestroyInstance(BOOL) {
    // The chosen look is not remembered: the next GetInstance starts again with the plain one.
    // Nothing is repainted here, so windows keep their old pixels until their next paint.
    Current().reset();
    ++generation;
}

// A caller that keeps something derived from the palette can store this number beside it and
// rebuild when the two differ. Only equality is meaningful. A change through SetStyle alone does
// not raise it.
UINT AFXAPI CMFCVisualManager::GetLookGeneration() {
    return generation;
}

// The drawing methods below ask for their colours through this virtual call, so a derived look
// changes them by returning another table. The tables are constants of the program, and the
// reference stays valid even after the manager is gone.
const LookPalette& CMFCVisualManager::GetPalette() const {
    return kPlain;
}
const LookPalette& CMFCVisualManagerOfficeXP::GetPalette() const {
    return kOfficeXP;
}
const LookPalette& CMFCVisualManagerWindows::GetPalette() const {
    // Made once from the normal table, with only the raised tabs and the two tab faces changed, so
    // later edits to kWindows carry over to both variants.
    static LookPalette raised = [] {
        LookPalette p = kWindows;
        p.tabs3D = TRUE;
        p.activeTabFace = RGB(255, 250, 230);
        p.tabFace = RGB(222, 218, 200);
        return p;
    }();
    // The flag is read at each call, so switching it takes effect at the next paint without a new
    // manager.
    return m_b3DTabsXPTheme ? raised : kWindows;
}
const LookPalette& CMFCVisualManagerOffice2003::GetPalette() const {
    return kOffice2003;
}
const LookPalette& CMFCVisualManagerVS2005::GetPalette() const {
    return kVS2005;
}
const LookPalette& CMFCVisualManagerVS2008::GetPalette() const {
    return kVS2008;
}
// Only stores the choice: it neither repaints nor raises the look generation. The next GetPalette
// call uses the new style, so the caller has to redraw the windows, for example through
// SetDefaultManager.
BOOL AFXAPI CMFCVisualManagerOffice2007::SetStyle(Style style, LPCTSTR) {
    m_Style = style;
    return TRUE;
}
CMFCVisualManagerOffice2007::Style AFXAPI CMFCVisualManagerOffice2007::GetStyle() {
    return m_Style;
}
const LookPalette& CMFCVisualManagerOffice2007::GetPalette() const {
    // The style is looked up at every call and not kept in the manager, so an existing instance
    // follows SetStyle at once. The default branch serves the blue style and any value not named
    // here.
    switch (m_Style) {
    case Office2007_ObsidianBlack:
        return kOffice2007Black;
    case Office2007_Aqua:
        return kOffice2007Aqua;
    case Office2007_Silver:
        return kOffice2007Silver;
    default:
        return kOffice2007Blue;
    }
}
const LookPalette& CMFCVisualManagerWindows7::GetPalette() const {
    return kWindows7;
}

void CMFCVisualManager::OnFillBarBackground(CDC* dc, CBasePane* bar, CRect client, CRect, BOOL) {
    // A bar that cannot be resized gets the bar face; a resizable one, or no bar at all, gets the
    // frame face. With kOfficeXP that is (239, 237, 232) against (219, 216, 209).
    const bool fixed = bar != nullptr && !bar->IsResizable();
    Fill(dc, client, fixed ? GetPalette().barFace : GetPalette().frameFace);
}

// Paints the background only and returns the colour for the title, which the caller draws
// afterwards. Buttons also have to come later, as OnDrawCaptionButton draws on top of this fill.
COLORREF CMFCVisualManager::OnDrawPaneCaption(CDC* dc, CDockablePane*, BOOL active, CRect caption, CRect) {
    const LookPalette& p = GetPalette();
    const COLORREF face = active ? p.activeCaptionFace : p.captionFace;
    Fill(dc, caption, face);
    if (p.gradientCaption) {
        CRect upper = caption;
        // The halving rounds down: a caption 19 pixels high gets 9 lighter rows on top and keeps
        // 10 in the plain face.
        upper.bottom = caption.top + caption.Height() / 2;
        // The active face of kOffice2003, (255, 210, 140), becomes (255, 220, 167) here. The whole
        // caption was filled before, so only the upper half is painted twice.
        Fill(dc, upper, Lighter(face, 60));
    }
    return active ? p.activeCaptionText : p.captionText;
}

void CMFCVisualManager::OnDrawCaptionButton(CDC* dc, CRect rect, int kind, BOOL active, BOOL highlighted,
                                            BOOL pressed) {
    const LookPalette& p = GetPalette();
    // In the normal state nothing is filled and the caption below shows through. To take a
    // highlight away, the caption must therefore be painted again before the button.
    if (highlighted || pressed) Fill(dc, rect, p.highlightFace);
    // The same choice as the return value of OnDrawPaneCaption, so the glyph matches the title
    // text.
    const COLORREF ink = active ? p.activeCaptionText : p.captionText;
    CPen pen(PS_SOLID, 1, ink);
    CPen* old = dc->SelectObject(&pen);
    CRect glyph = rect;
    // Leaves four pixels free on each side: a button of 16 by 16 gets a glyph of 8 by 8.
    glyph.DeflateRect(4, 4);
    if (kind == 0) { // close: a cross
        // LineTo leaves out its end point. For a glyph from 0 to 8 this stroke covers (0, 0) to
        // (7, 7), and the second one starts at (7, 0) and aims at (-1, 8) so that (0, 7) is still
        // drawn.
        dc->MoveTo(glyph.left, glyph.top);
        dc->LineTo(glyph.right, glyph.bottom);
        dc->MoveTo(glyph.right - 1, glyph.top);
        dc->LineTo(glyph.left - 1, glyph.bottom);
    } else { // pin: a small box with a stem
        // Taken for every kind other than 0: one horizontal and one vertical line, meeting at the
        // centre of the glyph.
        dc->MoveTo(glyph.left, glyph.CenterPoint().y);
        dc->LineTo(glyph.right, glyph.CenterPoint().y);
        dc->MoveTo(glyph.CenterPoint().x, glyph.top);
        dc->LineTo(glyph.CenterPoint().x, glyph.bottom);
    }
    // The pen is a local object, so the DC has to get its former pen back before the pen is
    // destroyed at the end of the method.
    dc->SelectObject(old);
}

void CMFCVisualManager::OnDrawSplitter(CDC* dc, CRect rect, BOOL) {
    // One solid colour, so the direction of the splitter makes no difference to the drawing.
    Fill(dc, rect, GetPalette().splitterFace);
}

void CMFCVisualManager::OnFillAutoHideBar(CDC* dc, CRect rect) {
    Fill(dc, rect, GetPalette().autoHideBarFace);
}

void CMFCVisualManager::OnDrawAutoHideButton(CDC* dc, CRect rect, const CString& text, BOOL horz) {
    const LookPalette& p = GetPalette();
    Fill(dc, rect, p.autoHideButtonFace);
    // Comes after the fill, which would otherwise cover the border.
    Frame(dc, rect, p.barBorder);
    if (horz) {
        CFont* old = dc->SelectObject(&GetGlobalData()->fontRegular);
        // Keeps the button face visible between the letters; in opaque mode the text would bring
        // its own background colour.
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(p.tabText);
        CRect text_rect = rect;
        text_rect.DeflateRect(4, 0);
        // Vertical centring works only together with the single-line flag. Without DT_NOPREFIX an
        // ampersand in a pane's title would vanish and underline the next letter.
        dc->DrawText(text, text_rect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
        // The font is shared by the whole framework and may be replaced by UpdateFonts, so it must
        // not stay selected in the caller's DC.
        dc->SelectObject(old);
    }
}

void CMFCVisualManager::OnFillMiniFrameCaption(CDC* dc, CRect rect, BOOL active) {
    // One flat face even in looks with a gradient caption; the lighter upper half belongs to
    // OnDrawPaneCaption alone.
    Fill(dc, rect, active ? GetPalette().activeCaptionFace : GetPalette().captionFace);
}

void CMFCVisualManager::OnFillBarGripper(CDC* dc, CRect rect, BOOL horz) {
    const LookPalette& p = GetPalette();
    // Draws a row of dots, 2 by 2 pixels each and 4 apart, down the left side for a horizontal bar
    // and along the top for a vertical one. A height of 22 gives offsets 2, 6, 10, 14 and 18. The
    // condition keeps the last dot clear of the far edge, and a bar of 4 pixels or less gets none.
    for (int i = 2; i + 2 < (horz ? rect.Height() : rect.Width()); i += 4) {
        CRect dot = horz ? CRect(rect.left + 2, rect.top + i, rect.left + 4, rect.top + i + 2)
                         : CRect(rect.left + i, rect.top + 2, rect.left + i + 2, rect.top + 4);
        Fill(dc, dot, p.barBorder);
    }
}

void CMFCVisualManager::OnEraseTabsArea(CDC* dc, CRect rect, const CMFCBaseTabCtrl*) {
    Fill(dc, rect, GetPalette().tabAreaFace);
}

// Works from back to front: face, then edges, then icon, then label. The order matters, since each
// step paints over the one before. The control is asked for the tab's label and icon by index, so
// the index must be valid whenever a control is given.
void CMFCVisualManager::OnDrawTab(CDC* dc, CRect rect, int tab, BOOL active, const CMFCBaseTabCtrl* tabs) {
    const LookPalette& p = GetPalette();
    Fill(dc, rect, active ? p.activeTabFace : p.tabFace);
    // Without a control the tab is drawn as if the strip were not at the top.
    const bool top = tabs != nullptr && tabs->GetLocation() == CMFCBaseTabCtrl::LOCATION_TOP;
    // Either side can ask for raised tabs: the palette for the whole look, or a control that is
    // not flat. Without a control the palette alone decides.
    if (p.tabs3D || (tabs != nullptr && !tabs->IsFlatTab())) {
        // Raised: light edge on the open side's opposite, dark on the right.
        CRect light = rect, dark = rect;
        // Both strips are one pixel wide and lie inside the tab: for a tab from 0 to 80 they cover
        // the columns 0 and 79.
        light.right = light.left + 1;
        dark.left = dark.right - 1;
        Fill(dc, light, RGB(255, 255, 255));
        Fill(dc, dark, p.tabBorder);
        // The outer edge, away from the content: the first row for tabs at the top, the last row
        // otherwise. It is painted last and so takes the corner pixels from the two side strips.
        CRect edge = rect;
        if (top)
            edge.bottom = edge.top + 1;
        else
            edge.top = edge.bottom - 1;
        // The active tab gets a white outer edge, which sets it apart from its neighbours even
        // where the faces are alike.
        Fill(dc, edge, active ? RGB(255, 255, 255) : p.tabBorder);
    } else {
        Frame(dc, rect, p.tabBorder);
        if (active) {
            // The active tab opens into the content area.
            CRect open = rect;
            // Keeps the left and right border pixels; only the row that touches the content is
            // painted over, which is the bottom one for tabs at the top and the top one otherwise.
            open.DeflateRect(1, 0);
            if (top)
                open.top = open.bottom - 1;
            else
                open.bottom = open.top + 1;
            Fill(dc, open, p.activeTabFace);
        }
    }
    // The label and icon come from the control, so without one the tab stays an empty shape.
    if (tabs == nullptr) return;
    CString label;
    tabs->GetTabLabel(tab, label);
    CRect textRect = rect;
    textRect.DeflateRect(4, 0);
    HICON icon = tabs->GetTabHicon(tab);
    // An icon-only tab enters here even when it has no icon, so that it still shows a mark. A tab
    // with a label and no icon skips the block and gives its whole width to the text.
    if (tabs->IsTabIconOnly(tab) || icon != nullptr) {
        // The icon is drawn 16 pixels wide, so 8 is half of it. An icon-only tab from 100 to 160
        // puts it at 122, in the middle; a tab with a label puts it at 104.
        const int x = tabs->IsTabIconOnly(tab) ? rect.CenterPoint().x - 8 : rect.left + 4;
        const int y = rect.CenterPoint().y - 8;
        if (icon != nullptr) {
            ::DrawIconEx(dc->m_hDC, x, y, icon, 16, 16, 0, nullptr, DI_NORMAL);
        } else {
            // No icon: a small square in the tab's text colour takes its place.
            Fill(dc, CRect(CPoint(x + 4, y + 4), CSize(8, 8)), active ? p.activeTabText : p.tabText);
        }
        // Leaves before the font is selected, so there is nothing to restore on this path.
        if (tabs->IsTabIconOnly(tab)) return;
        // With the margin of 4 the text area starts 22 pixels into the tab. The icon ends at 20,
        // which leaves a gap of 2.
        textRect.left += 18;
    }
    CFont* old = dc->SelectObject(&GetGlobalData()->fontRegular);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(active ? p.activeTabText : p.tabText);
    // The label is centred in what remains beside the icon, not in the whole tab, and a label too
    // long for it ends in an ellipsis.
    dc->DrawText(label, textRect, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    dc->SelectObject(old);
}

void CMFCVisualManager::OnHighlightMenuItem(CDC* dc, CRect rect, COLORREF& textColour) {
    Fill(dc, rect, GetPalette().highlightFace);
    // Replaces the caller's colour, so the item's text has to be drawn after this call and with
    // the changed value. Face and text come from the same palette and are meant to be read
    // together.
    textColour = GetPalette().highlightText;
}

void CMFCVisualManager::OnDrawButtonBorder(CDC* dc, CRect rect, BOOL pressed) {
    const LookPalette& p = GetPalette();
    // Draws the outline only and leaves the button's face as it is. The pressed state uses the
    // darker border colour of the bars, the other state the highlight colour.
    Frame(dc, rect, pressed ? p.barBorder : p.highlightFace);
}

COLORREF CMFCVisualManager::GetToolbarButtonTextColor(BOOL disabled) const {
    // The enabled colour belongs to the look, and is white with kOffice2007Black. The disabled one
    // is the system's grey text, which changes only when UpdateSysColors reads it again.
    return disabled ? GetGlobalData()->clrGrayedText : GetPalette().captionText;
}

COLORREF CMFCVisualManager::GetPropertyGridGroupColor(CMFCPropertyGridCtrl*) {
    // The same for every grid, and meant as the background for the text colour returned by the
    // next method.
    return GetPalette().groupFace;
}

COLORREF CMFCVisualManager::GetPropertyGridGroupTextColor(CMFCPropertyGridCtrl*) {
    // Taken from the palette as the partner of the group face: both change with the look, so a
    // caller that replaces one should check that the other still contrasts with it.
    return GetPalette().groupText;
}
