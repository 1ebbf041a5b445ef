/*
 * Checks the congruential arithmetic against hand-worked values, then the seed's order of
 * precedence and the lagged table against a copy built in the test.
 */
#include "atc/random.h"

#include <gtest/gtest.h>

#include "config/config.h"

namespace {

class Random : public ::testing::Test {
 protected:
  void SetUp() override { config_init(); }
  void TearDown() override { config_term(); }
};

TEST_F(Random, CongruentialSteps) {
  RandomSetSeed(5);
  EXPECT_EQ(RandomNext(), 4167485u);  // (5 * 1664525 + 12345) >> 1
  uint32_t state = 5u * 1664525u + 12345u;
  state = state * 1664525u + 12345u;  // wraps modulo 2^32
  EXPECT_EQ(RandomNext(), state >> 1);
  // The largest state shows that results stay within 31 bits.
  RandomSetSeed(0xffffffffu);
  EXPECT_LE(RandomNext(), 0x7fffffffu);
}

TEST_F(Random, RandomOverridesTheTowerSeedAndPreparesTheLaggedTable) {
  config_set_text("TOWER_RANDOM_SEED", "3", kConfigLevelSwitch);
  RandomInit();
  EXPECT_EQ(RandomGetSeed(), 3u);
  // The tower seed of 3 is still set here, so getting 5 proves which key wins.
  config_set_text("random", "5", kConfigLevelSwitch);
  RandomInit();
  EXPECT_EQ(RandomGetSeed(), 5u);
  // The table: [0] = 2^31 - 1, then 54 values of the congruential generator.
  uint32_t table[55];
  table[0] = 0x7fffffffu;
  RandomSetSeed(5);
  for (int i = 1; i < 55; ++i) table[i] = RandomNext();
  // Building the copy moved the shared state; this reseeds it. The first draw then advances the
  // indexes to 1 and 32.
  RandomInit();
  EXPECT_EQ(RandomLagged(), table[32] ^ table[1]);
  EXPECT_EQ(RandomLagged(), table[33] ^ table[2]);
  // 55 steps later the indexes have wrapped and keep producing values.
  for (int i = 0; i < 200; ++i) RandomLagged();
}

}  // namespace
