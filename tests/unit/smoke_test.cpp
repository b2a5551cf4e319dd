/*
 * Checks one scanListing result: a lone "total 0" line gives 1.
 */
#include "drive/directory_probe.h"
#include <gtest/gtest.h>
TEST(Smoke, Listing) { EXPECT_EQ(scanListing("total 0\n", true), 1); }
