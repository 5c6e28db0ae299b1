// The COM base API, as the system's code includes it.
#pragma once

#include "com/activation.h"
#include "com/guid.h"
#include "com/moniker.h"
#include "com/property_bag.h"
#include "com/running_object_table.h"
#include "com/stream.h"
#include "com/task_memory.h"
#include "com/unknown.h"
