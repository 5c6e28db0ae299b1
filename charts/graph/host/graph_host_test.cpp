/*
 * An empty test that passes once the program builds and runs.
 */
#include <ZtGraphBase.h>
#include <gtest/gtest.h>
TEST(GraphHostIntegration, Placeholder) {}
