#include <gtest/gtest.h>

#include "frmMain.h"

TEST(Placeholder, Builds) { game::frmMain f; EXPECT_EQ(f.Caption(), "Kavelo 2.0"); }
