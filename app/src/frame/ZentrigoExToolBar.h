// The main frame's toolbars, built from toolbar.xml (toolbar_simple.xml in the simple mode) and
// toolbarZT.xml: each button carries an engine command and a language key, and its picture is
// an icon of the configuration folder's images folder.
// Thread rule: UI thread only.
#pragma once

#include "ZTImages.h"

#include <afxtoolbar.h>

#include <memory>

namespace pugi {
class xml_node;
}

class CZentrigoExToolBar : public CMFCToolBar {
    DECLARE_DYNCREATE(CZentrigoExToolBar)
public:
    class BTN : public CMFCToolBarButton {
    public:
        BTN() = default;
        BTN(UINT id, int image, LPCTSTR text, BOOL locked);
        void CopyFrom(const CMFCToolBarButton& source) override;
        BOOL OnGetCustomToolTipText(CString& text) override;
        BOOL OnUpdateToolTip(CWnd* parent, int buttonIndex, CToolTipCtrl& toolTip, CString& text) override;

        int m_nCmd = 0;    // the engine command
        int m_nTextId = 0; // the language key's text id
    };

    CZentrigoExToolBar();
    ~CZentrigoExToolBar() override;

    // Rebuilds the buttons from the file (empty: the configuration folder's toolbar.xml); false
    // and no buttons when the file does not load.
    bool LoadToolbarXml(const CString& path);
    BTN* CreateToolbarButton(const pugi::xml_node& element, int w, int h);
    CZTImages* Icons() const { return m_pIcons.get(); }

    // The pictures' size when the file gives none.
    static constexpr int kDefaultImageSize = 16;

private:
    std::unique_ptr<CZTImages> m_pIcons; // created with the first button
};
