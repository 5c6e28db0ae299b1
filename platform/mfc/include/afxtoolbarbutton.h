// CMFCToolBarButton: one button of a toolbar (or a separator): its command, picture, caption
// and state. A bar owns its buttons and may clone them (CopyFrom) when it restores a saved
// state. Thread rule: the bar's thread.
#pragma once

#include "afxcmn.h"

// Button styles and states.
#define TBBS_BUTTON 0x0000u
#define TBBS_SEPARATOR 0x0001u
#define TBBS_CHECKBOX 0x0002u
#define TBBS_CHECKED 0x0100u
#define TBBS_PRESSED 0x0200u
#define TBBS_DISABLED 0x0400u
#define TBBS_INDETERMINATE 0x0800u
#define TBBS_HIDDEN 0x1000u

class CMFCToolBarButton : public CObject {
    DECLARE_DYNCREATE(CMFCToolBarButton)
public:
    CMFCToolBarButton();
    CMFCToolBarButton(UINT id, int image, LPCTSTR text = nullptr, BOOL userButton = FALSE,
                      BOOL locked = FALSE);
    ~CMFCToolBarButton() override;
    CMFCToolBarButton(const CMFCToolBarButton&) = delete;
    CMFCToolBarButton& operator=(const CMFCToolBarButton&) = delete;

    // Copies what a saved bar restores (command, picture, caption, style); derived buttons
    // copy their own fields too.
    virtual void CopyFrom(const CMFCToolBarButton& source);

    int GetImage() const { return m_iImage; }
    virtual void SetImage(int image) { m_iImage = image; }
    virtual void SetStyle(UINT style) { m_nStyle = style; }
    UINT GetStyle() const { return m_nStyle; }
    BOOL IsSeparator() const { return (m_nStyle & TBBS_SEPARATOR) != 0; }
    BOOL IsHidden() const { return (m_nStyle & TBBS_HIDDEN) != 0; }
    BOOL IsLocked() const { return m_bLocked; }

    // The button's place in its bar's client area, set by the bar's layout.
    const CRect& Rect() const { return m_rect; }
    void SetRect(const CRect& rect) { m_rect = rect; }

    // Tool tips: a button with a text of its own answers TRUE with it.
    virtual BOOL OnGetCustomToolTipText(CString& text);
    // The bar asks each button to set its tip (tool id: the button's index + 1); FALSE lets the
    // bar add the tip itself.
    virtual BOOL OnUpdateToolTip(CWnd* parent, int buttonIndex, CToolTipCtrl& toolTip, CString& text);

    UINT m_nID = 0;
    CString m_strText;
    UINT m_nStyle = TBBS_BUTTON;
    BOOL m_bUserButton = FALSE;
    BOOL m_bLocked = FALSE;
    BOOL m_bText = FALSE; // the caption is drawn beside the picture
    BOOL m_bImage = TRUE; // the picture is drawn

protected:
    int m_iImage = -1;
    CRect m_rect;
};
