// The SV indicator pane: the current core's level against its threshold in traffic-light
// colours, on the LDR pane's level control.
// Thread rule: as the LDR pane.
#pragma once

#include "ZentrigoExLDR.h"

class CZentrigoExSV : public CZentrigoExLDR {
public:
    using CZentrigoExLDR::CZentrigoExLDR;
    ~CZentrigoExSV() override;
    void OnVarEvent(int id, int index) override;
};
