// The designed platform's base API, as the system's code includes it.
#pragma once

#include "win/types.h"
#include "win/error.h"
#include "win/memory.h"
#include "win/text.h"
#include "win/nls.h"
#include "win/variant.h"
#include "win/clock.h"
#include "win/thread.h"
#include "win/registry.h"
#include "win/file.h"
#include "win/process.h"
#include "win/module.h"
#include "win/crash.h"
#include "win/crypt.h"
#include "win/version.h"
#include "win/sound.h"
