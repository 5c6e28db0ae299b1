// The dialog templates of the program, registered under their resource ids on first use.
#pragma once

#include <ZtEngineEx.h>

void RegisterDialogTemplates();
// The current core's facade, null while there is none.
CZtEngineExNS::CZtEngineExLD* CurrentEngine();
