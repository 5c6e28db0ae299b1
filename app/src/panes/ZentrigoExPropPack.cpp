/*
 * Connects the generic pane pack to the current core's engine. CreatePaneObject makes the panes
 * and records most kinds in the application's slots, while IsCustomDocked moves panes meant for
 * the view into its tabs. GetValue and PutValue carry grid values to and from engine variables,
 * with scaling and option names in between. These hooks and the language and settings ones start
 * from Engine(), so they follow a change of the current core and fall back to a default or a
 * refusal without one.
 */
#include "ZentrigoExPropPack.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExProp.h"
#include "ZentrigoExLDR.h"
#include "ZentrigoExQT.h"
#include "ZentrigoExSV.h"
#include "ZentrigoExVPos.h"
#include "ZentrigoExAI.h"
#include "ZentrigoExGraph.h"
#include "ZentrigoExHist.h"
#include "ZentrigoExHistStat.h"
#include "ZentrigoExLD.h"
#include "ZentrigoExView.h"

#include <cmath>

using CZtEngineExNS::CZtEngineExLD;
using VALUE = CDockablePaneZT::CPropertiesWnd::VALUE;

namespace {

// The variable's mode: the types whose names end in "2" address its second value.
int ModeOf(int type) {
    // Types 0 and 1 thus give modes 1 and 2; a type not listed here gives 1.
    return type == 1 || type == 3 || type == 6 || type == 8 ? 2 : 1;
}

// Converts into a separate variant, so the source stays as it was. A value that cannot be
// converted, such as the text "abc", counts as false. The test is against VARIANT_FALSE because a
// true VT_BOOL is -1, not 1.
bool IsTrueValue(const VARIANT& v) {
    COleVariant b;
    if (FAILED(::VariantChangeType(&b, &v, 0, VT_BOOL))) return false;
    return b.boolVal != VARIANT_FALSE;
}

} // namespace

// Looked up anew on each call; a pointer kept by a caller would go on naming the former core's
// engine after a switch.
CZtEngineExLD* CZentrigoExPropPack::Engine() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CORE* core = app != nullptr ? app->CurrentCore() : nullptr;
    return core != nullptr ? &core->engine : nullptr;
}

CStringW CZentrigoExPropPack::GetConfigName() {
    CZtEngineExLD* engine = Engine();
    return engine != nullptr ? CStringW(engine->GetConfigBase()) : CPropertiesPack::GetConfigName();
}

bool CZentrigoExPropPack::IsCustomDocked(PANE_INFO& info) {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CZentrigoExView* view = app != nullptr ? app->m_pView : nullptr;
    const std::vector<CStringA> pieces = CDockablePaneZT::SplitString(info.tab, "/");
    // The first piece of the tab path decides: "view/x" asks for a view tab, while "x/view" does
    // not.
    if (pieces.empty() || pieces[0] != "view") {
        // The view's core tabs come before any pane joins it.
        if (view != nullptr) view->AddViewTab(nullptr, nullptr);
        return false;
    }
    // The style changes below need an existing window, so a pane without one is answered with
    // false and left unchanged.
    if (view == nullptr || info.pane == nullptr || info.pane->GetSafeHwnd() == nullptr) return false;
    // A tab of the view: no caption, and it can neither dock nor float.
    CDockablePaneZT::CPropertiesWndBase* pane = info.pane;
    pane->m_bInView = true;
    pane->ModifyStyle(WS_CAPTION, 0);
    pane->SetPaneStyle(pane->GetPaneStyle() & ~(CBRS_ALIGN_ANY | CBRS_FLOAT_MULTI));
    pane->EnableDocking(0);
    pane->EnableGripper(FALSE);
    // The title is both the key and the fallback text. Translate may return the very pointer it
    // was given, so this string has to outlive the AddViewTab call.
    const CStringW title(info.title);
    view->AddViewTab(pane, Translate(title, title));
    return true;
}

namespace {
// A pane of a kind the application keeps: the newest one is the one it reaches.
template <typename Pane> Pane* Kept(Pane* pane, Pane* CZentrigoExApp::*slot) {
    // A second pane of the same kind takes over the slot, and the earlier one is no longer reached
    // through it.
    if (CZentrigoExApp* app = CZentrigoExApp::Get()) app->*slot = pane;
    return pane;
}
} // namespace

// Property panes get no slot here, since CZentrigoExProp::BuildItems sets theirs from the
// element's id. An unknown kind gives null, which the caller has to expect.
CDockablePaneZT::CPropertiesWndBase* CZentrigoExPropPack::CreatePaneObject(const CStringA& kind, int id) {
    if (kind == "property") return new CZentrigoExProp(this, id);
    if (kind == "ldr") return Kept(new CZentrigoExLDR(this, id), &CZentrigoExApp::m_pLDR);
    if (kind == "sv") return Kept(new CZentrigoExSV(this, id), &CZentrigoExApp::m_pSV);
    if (kind == "qt") return Kept(new CZentrigoExQT(this, id), &CZentrigoExApp::m_pQT);
    if (kind == "vpos") return Kept(new CZentrigoExVPos(this, id), &CZentrigoExApp::m_pVPos);
    if (kind == "graph") return Kept(new CZentrigoExGraph(this, id), &CZentrigoExApp::m_pGraph);
    if (kind == "histogram") return Kept(new CZentrigoExHist(this, id), &CZentrigoExApp::m_pHist);
    if (kind == "histstat") return new CZentrigoExHistStat(this, id);
    if (kind == "ld") return Kept(new CZentrigoExLD(this, id), &CZentrigoExApp::m_pLD);
    if (kind == "ai") return Kept(new CZentrigoExAI(this, id), &CZentrigoExApp::m_pAI);
    return nullptr;
}

int CZentrigoExPropPack::IsKnownSource(const CStringA& src) {
    return src == "engine" || src == "app" || src == "frame" ? 1 : 0;
}

// Writes value.current just on success, so a refused read leaves the former content in place.
// Types 0 to 6 ask the engine for the wanted type; 7 and 8 ask for a number and answer with the
// name of that option.
bool CZentrigoExPropPack::GetValue(VALUE& value, VARTYPE wanted) {
    CZtEngineExLD* engine = Engine();
    if (engine == nullptr || value.id < 1 || value.bound == 0) return false;
    const int mode = ModeOf(value.type);
    COleVariant answer;
    switch (value.type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        answer = engine->GetVar(value.id, value.index, wanted, mode);
        break;
    case 7:
    case 8: {
        // An empty answer must not turn into an option text: it is tested before conversion.
        const COleVariant number = engine->GetVar(value.id, value.index, VT_INT, mode);
        if (number.vt == VT_EMPTY) return false;
        answer = COleVariant(OptionNameById(value, number.lVal));
        break;
    }
    default:
        return false;
    }
    if (answer.vt == VT_EMPTY) return false;
    // The last argument gives the direction: false here for reading, true in PutValue for writing.
    value.current = ApplyScale(answer, value, false);
    return true;
}

bool CZentrigoExPropPack::PutValue(VALUE& value) {
    CZtEngineExLD* engine = Engine();
    if (engine == nullptr || value.id < 1) return false;
    const VARTYPE vt = value.current.vt;
    // An integer is divided by the truncated factor, so 0.5 would become 0 and is refused, while
    // 2.5 becomes 2 and passes. This has to come before ApplyScale; factors 0 and 1 skip the test.
    if ((vt == VT_I4 || vt == VT_INT || vt == VT_I8) && value.scale != 0 && value.scale != 1 &&
        std::trunc(value.scale) == 0)
        return false; // an integer factor of 0 cannot be divided by
    const COleVariant v = ApplyScale(value.current, value, true);
    if (value.bound == 0) return false;
    const int mode = ModeOf(value.type);
    switch (value.type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        return engine->PutVar(value.id, value.index, v, mode);
    case 5:
    // Whatever type the grid holds, the engine gets a VT_BOOL here; a value that cannot be
    // converted writes false.
    case 6:
        return engine->PutVar(value.id, value.index, COleVariant(short(IsTrueValue(v) ? 1 : 0), VT_BOOL),
                              mode);
    case 7:
    case 8: {
        // A text that names no option writes -1, the answer for none.
        const int id = OptionIdByName(value, v.vt == VT_BSTR && v.bstrVal != nullptr ? v.bstrVal : L"");
        // Options are written by number. A value that is not a string was looked up above as an
        // empty text.
        return engine->PutVar(value.id, value.index, COleVariant(id, VT_I4), mode);
    }
    default:
        return false;
    }
}

// The 0 for an empty tag or a missing engine is refused later by GetValue and PutValue, which
// accept ids from 1.
int CZentrigoExPropPack::TagToId(const CStringW& tag) {
    CZtEngineExLD* engine = Engine();
    return engine != nullptr && !tag.IsEmpty() ? engine->Tag2Id(tag) : 0;
}

// Without an engine the caller's own defaultText comes back, so the result may live no longer than
// that text.
const wchar_t* CZentrigoExPropPack::Translate(const wchar_t* key, const wchar_t* defaultText) {
    CZtEngineExLD* engine = Engine();
    return engine != nullptr ? engine->GetLang()->GetTextByKey(key, defaultText) : defaultText;
}

const wchar_t* CZentrigoExPropPack::TranslateByIndex(int textId, const wchar_t* defaultText) {
    CZtEngineExLD* engine = Engine();
    return engine != nullptr ? engine->GetLang()->GetText(textId, defaultText) : defaultText;
}

// Here -1 stands for no translation, unlike the 0 of TagToId.
int CZentrigoExPropPack::FindTranslation(const wchar_t* key) {
    CZtEngineExLD* engine = Engine();
    return engine != nullptr && key != nullptr && *key != 0 ? engine->GetLang()->GetTextId(key) : -1;
}

int CZentrigoExPropPack::GetSettingInt(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    CZtEngineExLD* engine = Engine();
    return engine != nullptr ? engine->GetReg()->ReadInt(section, entry, defaultValue) : defaultValue;
}

void CZentrigoExPropPack::SetSettingInt(const wchar_t* section, const wchar_t* entry, int value) {
    // Without a current core the value is dropped, not kept for later.
    if (CZtEngineExLD* engine = Engine()) engine->GetReg()->WriteInt(section, entry, value);
}

CStringW CZentrigoExPropPack::GetSettingString(const wchar_t* section, const wchar_t* entry,
                                               CStringW defaultValue) {
    CZtEngineExLD* engine = Engine();
    if (engine == nullptr) return defaultValue;
    // Zeroed first, so a read that writes nothing yields an empty string. The return copies the
    // text into a CStringW before the buffer goes.
    wchar_t buffer[2048] = {};
    engine->GetReg()->ReadString(section, entry, buffer, 2048, defaultValue);
    return buffer;
}

void CZentrigoExPropPack::SetSettingString(const wchar_t* section, const wchar_t* entry, CStringW value) {
    if (CZtEngineExLD* engine = Engine()) engine->GetReg()->WriteString(section, entry, value);
}

// A missing application counts as finished, so a caller that waits for the start is not held up by
// it.
bool CZentrigoExPropPack::IsStartupFinished() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app == nullptr || app->m_nStartupDone.load() != 0;
}
