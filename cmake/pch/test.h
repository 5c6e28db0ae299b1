// What every test unit parses: the standard library headers and the test framework.
#pragma once

#include "std.h"

#include <gtest/gtest.h>
