// The program's pane pack: the pane kinds of the workstation, and the binding hooks on the
// current core's engine (variables, tags, language, settings store, configuration folder).
// Thread rule: UI thread only.
#pragma once

#include "PropertiesPack.h"

#include <ZtEngineEx.h>

class CZentrigoExPropPack : public CDockablePaneZT::CPropertiesPack {
public:
    CStringW GetConfigName() override;
    bool IsCustomDocked(PANE_INFO& info) override;
    CDockablePaneZT::CPropertiesWndBase* CreatePaneObject(const CStringA& kind, int id) override;
    int IsKnownSource(const CStringA& src) override;
    bool PutValue(CDockablePaneZT::CPropertiesWnd::VALUE& value) override;
    bool GetValue(CDockablePaneZT::CPropertiesWnd::VALUE& value, VARTYPE wanted) override;
    int TagToId(const CStringW& tag) override;
    const wchar_t* Translate(const wchar_t* key, const wchar_t* defaultText) override;
    const wchar_t* TranslateByIndex(int textId, const wchar_t* defaultText) override;
    int FindTranslation(const wchar_t* key) override;
    int GetSettingInt(const wchar_t* section, const wchar_t* entry, int defaultValue) override;
    void SetSettingInt(const wchar_t* section, const wchar_t* entry, int value) override;
    CStringW GetSettingString(const wchar_t* section, const wchar_t* entry, CStringW defaultValue) override;
    void SetSettingString(const wchar_t* section, const wchar_t* entry, CStringW value) override;
    bool IsStartupFinished() override;

    // The engine of the current core; null while there is none.
    static CZtEngineExNS::CZtEngineExLD* Engine();
};
