// Classes the stand-in's two libraries share. They are visible between ZtEngine and ZtEngineEx
// but are no part of the engine's contract: nothing outside engine/standin includes them.
#pragma once

#define ZT_STANDIN_API __attribute__((visibility("default")))
