// The LD pane: hosts the current core's LD window; its element's items are accepted and change
// nothing.
// Thread rule: UI thread only.
#pragma once

#include "ZentrigoExHostPane.h"

class CZentrigoExLD : public CZentrigoExHostPane {
public:
    using CZentrigoExHostPane::CZentrigoExHostPane;
    ~CZentrigoExLD() override;
    bool LoadFromElement(pugi::xml_node element) override;

protected:
    HWND WindowOf(CORE& core) override;
};
