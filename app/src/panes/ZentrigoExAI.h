// The auto-capture pane: hosts the current core's auto-capture window.
// Thread rule: UI thread only.
#pragma once

#include "ZentrigoExHostPane.h"

class CZentrigoExAI : public CZentrigoExHostPane {
public:
    using CZentrigoExHostPane::CZentrigoExHostPane;
    ~CZentrigoExAI() override;

protected:
    HWND WindowOf(CORE& core) override;
};
