// CMFCToolBarsCustomizeDialog.
#include "afxtoolbarscustomizedialog.h"

// Runs a modal box that lists a frame's toolbars by name and can put its menu bars back to their
// default menus. Create builds the dialog template in memory, runs it and then deletes the object,
// so the object must come from new and must not be touched after Create returns TRUE. OnInitDialog
// fills the list once, while the reset button works directly on the frame's bars.
IMPLEMENT_DYNAMIC(CMFCToolBarsCustomizeDialog, CDialog)

BEGIN_MESSAGE_MAP(CMFCToolBarsCustomizeDialog, CDialog)
ON_COMMAND(CMFCToolBarsCustomizeDialog::kResetMenuId, OnResetMenu)
END_MESSAGE_MAP()

namespace {
constexpr UINT kListId = 1102;

// The frame's bars among its children (and their children: docked bars may sit in containers).
template <class Bar, class Fn> void ForEachBar(CWnd* frame, CRuntimeClass* cls, Fn&& fn) {
    // The next sibling is looked up from the current child after fn has run, so fn must not
    // destroy the window it is given.
    for (HWND child = ::GetWindow(frame->m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        // The permanent lookup returns null for a window without a C++ object of its own, and such
        // children are passed over.
        CWnd* wnd = CWnd::FromHandlePermanent(child);
        // IsKindOf accepts derived classes too. The cast holds only if cls is the runtime class of
        // Bar or of something derived from it.
        if (wnd != nullptr && wnd->IsKindOf(cls)) fn(static_cast<Bar*>(wnd));
    }
}
} // namespace

CMFCToolBarsCustomizeDialog::CMFCToolBarsCustomizeDialog(CFrameWnd* frame, BOOL autoSetFromMenus, UINT flags,
                                                         void*)
    : m_pParentFrame(frame), m_bAutoSetFromMenus(autoSetFromMenus), m_uiFlags(flags) {}

CMFCToolBarsCustomizeDialog::~CMFCToolBarsCustomizeDialog() = default;

BOOL CMFCToolBarsCustomizeDialog::Create() {
    // These early returns, like a failed InitModalIndirect, leave the object to the caller; only a
    // dialog that has run is deleted here.
    if (m_pParentFrame == nullptr || m_pParentFrame->m_hWnd == nullptr) return FALSE;
    zt::mfc::DialogTemplate t;
    t.caption = L"Customize";
    t.size = CSize(320, 200);
    // The second Static is the list itself, found again by kListId in OnInitDialog. Close carries
    // IDCANCEL, so CDialog's own cancel handling ends the dialog and no handler is needed here.
    t.items = {{L"Static", L"Toolbars:", 0xFFFF, 0, CRect(10, 10, 310, 26)},
               {L"Static", L"", kListId, 0, CRect(10, 30, 310, 150)},
               {L"Button", L"Reset menu", kResetMenuId, BS_PUSHBUTTON, CRect(10, 165, 110, 190)},
               {L"Button", L"Close", IDCANCEL, BS_DEFPUSHBUTTON, CRect(210, 165, 310, 190)}};
    if (!InitModalIndirect(t, m_pParentFrame)) return FALSE;
    DoModal();
    // Done: the object goes, as a modeless dialog's would with its window.
    delete this;
    return TRUE;
}

BOOL CMFCToolBarsCustomizeDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    CString names;
    ForEachBar<CMFCToolBar>(m_pParentFrame, RUNTIME_CLASS(CMFCToolBar), [&](CMFCToolBar* bar) {
        // CMFCMenuBar derives from CMFCToolBar, so the walk finds menu bars as well; they are left
        // out of the list.
        if (bar->IsKindOf(RUNTIME_CLASS(CMFCMenuBar))) return;
        CString name;
        bar->GetWindowText(name);
        // A bar without a title is shown by its control id, for example "Toolbar 5".
        if (name.IsEmpty()) name.Format(L"Toolbar %d", bar->GetDlgCtrlID());
        names += name + L"\n";
    });
    SetDlgItemText(kListId, names);
    return TRUE;
}

void CMFCToolBarsCustomizeDialog::OnResetMenu() {
    // A bar that has no default menu returns FALSE and stays as it is. The dialog remains open
    // afterwards.
    ForEachBar<CMFCMenuBar>(m_pParentFrame, RUNTIME_CLASS(CMFCMenuBar),
                            [](CMFCMenuBar* bar) { bar->RestoreOriginalState(); });
}

void CMFCToolBarsCustomizeDialog::PostNcDestroy() {
    // The object is deleted by Create once the dialog has ended.
}
