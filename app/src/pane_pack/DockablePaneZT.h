// The pane framework: the pane pack that builds the docking panes from frame.xml and binds them
// to the engine, and the panes' base classes. The outer class only names the family.
#pragma once

#include <afxcontrolbars.h>
#include <afxdockablepane.h>

#include <vector>

class CDockablePaneZT {
public:
    class IPaneHost;
    class CPropertiesPack;
    class CPropertiesWndBase;
    class CPropertiesWnd;
    class CPropertiesWndProp;

    // Pieces of `text` between separators: inner and leading empty pieces are kept, a trailing
    // empty piece is not, and the empty text gives none.
    static std::vector<CStringA> SplitString(const CStringA& text, const char* separator);
};
