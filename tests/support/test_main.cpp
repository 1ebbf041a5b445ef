// Shared main of every unit-test binary: the platform layer runs on its null
// backend (no window, no sound device, virtual clock) unless a test asks for
// something else.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("PLATFORM_BACKEND", "null", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
