// The QT indicator pane: the current core's check-quality value with its type digit, coloured
// by a step map, and the measurement's progress as a hatched overlay.
// Thread rule: as the LDR pane.
#pragma once

#include "ZentrigoExLDR.h"

class CZentrigoExQT : public CZentrigoExLDR {
public:
    CZentrigoExQT(CDockablePaneZT::CPropertiesPack* pack, int paneId);
    ~CZentrigoExQT() override;
    void OnVarEvent(int id, int index) override;

protected:
    void ConfigureLevel() override;
};
