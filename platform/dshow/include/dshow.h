// The media runtime's interfaces, types and GUIDs, as the system's code includes them.
#pragma once

#include "dshow/device_controls.h"
#include "dshow/events.h"
#include "dshow/file_output.h"
#include "dshow/graph.h"
#include "dshow/interfaces.h"
#include "dshow/types.h"
#include "dshow/uuids.h"
#include "objbase.h"
#include "vfwmsgs.h"
