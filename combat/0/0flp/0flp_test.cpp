/*
 * Checks FlpXor on all 256 byte values, where a second pass must bring back the input, and on an
 * empty buffer.
 */
#include "0flp/0flp.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ZfkFlp, EveryByteSameKeyAndSelfInverse) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = uint8_t(i);
  std::vector<uint8_t> flipped = bytes;
  FlpXor(flipped.data(), flipped.size());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(flipped[i], uint8_t(i ^ kFlpKey)) << i;
  FlpXor(flipped.data(), flipped.size());
  EXPECT_EQ(flipped, bytes);
  FlpXor(nullptr, 0);  // an empty file has nothing to flip
  // A zero key would leave the bytes as they were.
  EXPECT_NE(kFlpKey, 0);
}

}  // namespace
