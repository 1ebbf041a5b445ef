#include "5hud/5hud.h"
#include <gtest/gtest.h>
TEST(HudColour, Placeholder) { EXPECT_EQ(HudColourIndex(-20), 4); }
