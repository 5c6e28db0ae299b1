// CMFCToolBarButton.
#include "afxtoolbarbutton.h"

// Builds a toolbar button from its command id, image index and text, copies one button's values
// into another, and by default declines to supply a custom tool tip.
IMPLEMENT_DYNCREATE(CMFCToolBarButton, CObject)

CMFCToolBarButton::CMFCToolBarButton() = default;

// A null text becomes an empty label.
CMFCToolBarButton::CMFCToolBarButton(UINT id, int image, LPCTSTR text, BOOL userButton, BOOL locked)
    : m_nID(id), m_strText(text != nullptr ? text : L""), m_bUserButton(userButton), m_bLocked(locked),
      m_iImage(image) {}

CMFCToolBarButton::~CMFCToolBarButton() = default;

// A field added to the class must be added here as well, or copies lose it.
void CMFCToolBarButton::CopyFrom(const CMFCToolBarButton& source) {
    m_nID = source.m_nID;
    m_iImage = source.m_iImage;
    m_strText = source.m_strText;
    m_nStyle = source.m_nStyle;
    m_bUserButton = source.m_bUserButton;
    m_bLocked = source.m_bLocked;
    m_bText = source.m_bText;
    m_bImage = source.m_bImage;
}

BOOL CMFCToolBarButton::OnGetCustomToolTipText(CString&) {
    return FALSE;
}

BOOL CMFCToolBarButton::OnUpdateToolTip(CWnd*, int, CToolTipCtrl&, CString&) {
    return FALSE;
}
