// Shared main of every unit-test binary: the platform layer runs on its null
// backend (no window, no sound device, virtual clock) unless a test asks for
// something else. QM_SOURCE_DIR and QM_BINARY_DIR name the source and build trees.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("PLATFORM_BACKEND", "null", 0);
  // Where tests find their fixtures and the built programs and demo data.
  setenv("QM_SOURCE_DIR", QM_SOURCE_DIR_PATH, 0);
  setenv("QM_BINARY_DIR", QM_BINARY_DIR_PATH, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
