/*
 * Shows that the test program builds, links and runs a test.
 */
#include <gtest/gtest.h>
TEST(Smoke, HarnessRuns) { EXPECT_EQ(1 + 1, 2); }
