// The direct harness itself: the driver under test loads with every symbol
// resolved, without the driver manager.
#include <gtest/gtest.h>

#include "kvdirect.h"

namespace harness_test {

namespace {

TEST(DirectHarness, DriverLoadsWithAllSymbolsResolved)
{
    kv::DirectDriver driver;
    ASSERT_TRUE(driver.Loaded()) << driver.Error();
    EXPECT_NE(driver.Path().find(kv::Unicode() ? "libkavrondelw.so" : "libkavrondel.so"), std::string::npos);
    // Nothing but ODBC entry points is visible.
    EXPECT_EQ(driver.Get<void()>("log_write"), nullptr);
    EXPECT_EQ(driver.Get<void()>("s_alloc"), nullptr);
}

}  // namespace

}  // namespace harness_test
