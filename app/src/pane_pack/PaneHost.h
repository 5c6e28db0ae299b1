// What a pane asks of the pack that holds it: its texts, the titles of the panes it shares a tabbed
// container with, the frame it docks in, and whether start-up is over. The pack implements it, so
// the pane base needs nothing of the pack itself.
// Thread rule: UI thread only.
#pragma once

#include "DockablePaneZT.h"

class CDockablePaneZT::IPaneHost {
public:
    virtual const wchar_t* Translate(const wchar_t* key, const wchar_t* defaultText) = 0;
    virtual const wchar_t* TranslateByIndex(int textId, const wchar_t* defaultText) = 0;
    virtual int FindTranslation(const wchar_t* key) = 0;
    virtual bool IsStartupFinished() = 0;
    // The title of the pane with that id, when the host knows one.
    virtual bool FindPaneTitle(int paneId, CStringA& title) = 0;
    virtual CFrameWndEx* GetFrame() const = 0;

protected:
    ~IPaneHost() = default;
};
