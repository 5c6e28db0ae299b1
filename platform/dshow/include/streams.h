// The base-classes kit for writing filters, as the system's filters include it.
#pragma once

#include "dshow.h"
#include "dshow/kit/allocator.h"
#include "dshow/kit/clock.h"
#include "dshow/kit/factory.h"
#include "dshow/kit/filter.h"
#include "dshow/kit/media_type.h"
#include "dshow/kit/source.h"
#include "dshow/kit/sync.h"
#include "dshow/kit/transform.h"
#include "dshow/kit/transinplace.h"
#include "dshow/kit/unknown.h"
