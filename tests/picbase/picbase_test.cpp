#include "SImageDLL.h"
#include <gtest/gtest.h>
TEST(Picbase, Placeholder) { SImageDLL a; EXPECT_EQ(a.GetParameter(), nullptr); }
