/*
 * Adds engine-driven behaviour to the property grid. BuildItems repeats one element for each
 * database entry and registers the pane with the application when the element's id asks for it.
 * Selecting such a row selects the entry in the engine, and a click on the password row opens a
 * dialog. Between OnCreate and OnDestroy the pane is joined to the variable events, which reach
 * the rows as dirty marks.
 */
#include "ZentrigoExProp.h"

#include "PwdDlg2.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

#include <cstring>

namespace {
constexpr int kUserDb = 10126;
constexpr int kStartPassword1 = 10143;
} // namespace

BEGIN_MESSAGE_MAP(CZentrigoExProp, CDockablePaneZT::CPropertiesWndProp)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CZentrigoExProp::CZentrigoExProp(CDockablePaneZT::CPropertiesPack* pack, int paneId)
    : CPropertiesWndProp(pack, paneId) {}

CZentrigoExProp::~CZentrigoExProp() {
    // No event walk may reach the rows while they go.
    Leave();
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pUserDb);
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pProgress);
}

int CZentrigoExProp::OnCreate(LPCREATESTRUCT cs) {
    const int result = CPropertiesWndProp::OnCreate(cs);
    // The pane listens while it has its window: the engines run while panes are made, and no
    // event may reach one before it is whole.
    if (result != -1) Join();
    return result;
}

void CZentrigoExProp::OnDestroy() {
    Leave();
    CPropertiesWndProp::OnDestroy();
}

void CZentrigoExProp::OnVarEvent(int id, int index) {
    MarkVarDirty(id, index);
}

CZentrigoExProp::ITEM* CZentrigoExProp::BuildItems(ITEM* parent, pugi::xml_node element) {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    const char* idText = element.attribute("id").value();
    if (std::strcmp(idText, "ZT_INFO_M_PROGRESS") == 0 && app != nullptr) app->m_pProgress = this;
    if (std::strcmp(idText, "ZT_INFO_USER_DB") == 0) {
        if (app != nullptr) app->m_pUserDb = this;
        // One row per entry of the engine's result database, its index the entry number.
        CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
        const int n = engine != nullptr && engine->GetDB() != nullptr ? engine->GetDB()->GetItemCount() : 0;
        ITEM* last = nullptr;
        for (int i = 0; i < n; ++i) {
            // The same element is reused with a new id2 on each pass, so the base builder must
            // read it during the call. With 3 entries it sees 0, 1 and 2, and the row for 2 is
            // returned; with none the result is null.
            pugi::xml_attribute index = element.attribute("id2");
            if (!index) index = element.append_attribute("id2");
            index.set_value(i);
            last = CPropertiesWndProp::BuildItems(parent, element);
        }
        return last;
    }
    return CPropertiesWndProp::BuildItems(parent, element);
}

// A row that combines this variable with further values is not treated as the password row.
bool CZentrigoExProp::IsPasswordRow(const ITEM& item) const {
    return item.values.size() == 1 && item.values[0].id == kStartPassword1;
}

bool CZentrigoExProp::OnItemDblClk(ITEM& item) {
    if (!IsPasswordRow(item)) return false;
    CPwdDlg2 dialog(CZentrigoExPropPack::Engine(), this);
    dialog.DoModal();
    return true;
}

bool CZentrigoExProp::OnItemClickValue(ITEM& item) {
    return OnItemDblClk(item);
}

void CZentrigoExProp::OnItemSelected(ITEM* item) {
    if (item == nullptr || item->values.empty() || item->values[0].id != kUserDb) return;
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    // The row's index is the entry number that BuildItems wrote into id2.
    if (engine != nullptr && engine->GetDB() != nullptr)
        engine->GetDB()->SelectItem(item->values[0].index, 1);
    // The whole grid is marked, not just the clicked row, because other rows may show values of
    // the selected entry.
    MarkAllDirty();
}

// The first value decides for the row. A colour from the engine returns early so that the base
// cannot replace it; the base colours the row when the engine reports none.
void CZentrigoExProp::UpdateItemColor(ITEM* item) {
    if (item == nullptr) return;
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    DWORD colour = 0;
    if (engine != nullptr && !item->values.empty() &&
        engine->UpdateColor(item->values[0].id, item->values[0].index, 0, &colour)) {
        item->valueBackground = colour;
        return;
    }
    CPropertiesWndProp::UpdateItemColor(item);
}
