#include "atc/density.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atc/aistats.h"
#include "atc/random.h"
#include "config/config.h"

namespace {

namespace fs = std::filesystem;

struct Made {
  int32_t kind, group, number;
  AtcController* ground;
  int32_t place, category, model;
};
std::vector<Made> g_made;
std::vector<double> g_after;
int g_cancels = 0;

int After(void (*)(void*), double seconds) {
  g_after.push_back(seconds);
  return 1;
}
void Cancel(void (*)(void*)) { ++g_cancels; }
// As the factory does, a new aircraft counts as made.
void Create(int32_t kind, int32_t group, int32_t number, AtcController* ground, int32_t place, int32_t category,
            int32_t model) {
  g_made.push_back({kind, group, number, ground, place, category, model});
  AiStatsBump(kAiStatPlaneCreations, nullptr);
}

// The lagged generator starts again from a seed.
void Reseed(const char* seed) {
  config_set_text("random", seed, kConfigLevelTyped);
  RandomInit();
}

AtcController* const kDema = reinterpret_cast<AtcController*>(0x1000);
AtcController* const kDemb = reinterpret_cast<AtcController*>(0x2000);

// Node 0: two leaves (type 5 category 0, weight 2; type 6 category 1,
// weight 1). Node 17: a reference to node 0 of weight 4. Node 23: one
// category-3 leaf of no weight, the player's spot.
const char* const kTree =
    "0 3  2 2 1 700 5 70000 0  2 1 0 701 6 291 1  0\n"
    "0 4  1 4 0  0\n"
    "0 1  2 0 0 0 0 0 3  0\n";
const char* const kNames = "dema_ga 0\ndemb_any 17\nplayer 23\n";

class Densities : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("density_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    config_init();
    g_made.clear();
    g_after.clear();
    g_cancels = 0;
    AiStatsClear();
    Reseed("12345");
    DensitySetWorld({After, Cancel, Create});
  }
  void TearDown() override {
    DensityFree();
    DensitySetWorld({});
    config_term();
    fs::remove_all(dir);
  }
  bool Load(const std::string& tree, const std::string& names) {
    std::ofstream(dir / "fltdnsty.dat") << tree;
    std::ofstream(dir / "fltdnsty.nam") << names;
    return DensityLoadFrom((dir / "fltdnsty.dat").c_str(), (dir / "fltdnsty.nam").c_str());
  }
  void LoadDemo() {
    ASSERT_TRUE(Load(kTree, kNames));
    ASSERT_TRUE(DensityAddPlace("DEMA_GA", kDema, 11));
    ASSERT_TRUE(DensityAddPlace("demb_any", kDemb, 21));
    ASSERT_TRUE(DensityAddPlace("player", kDema, 12));
    EXPECT_FALSE(DensityAddPlace("nowhere", kDema, 13));
    DensityFinish();
  }
};

TEST_F(Densities, PlacesJoinTheRootWithTheirNodesWeights) {
  LoadDemo();
  EXPECT_DOUBLE_EQ(DensityRootWeight(), 3.0 + 4.0 + 1.0);
  ASSERT_EQ(DensityPlaces().size(), 3u);
  const std::vector<float>& t = DensityTreeValues();
  EXPECT_EQ(t.back(), 0.0f);  // finished
  // A reference sums its node's matching leaves; a matching leaf of no
  // weight still counts.
  EXPECT_DOUBLE_EQ(DensityMatchingWeight(17, 5, 0), 2.0);
  EXPECT_DOUBLE_EQ(DensityMatchingWeight(17, 6, 1), 1.0);
  EXPECT_DOUBLE_EQ(DensityMatchingWeight(17, 6, 0), 0.0);
  EXPECT_GT(DensityMatchingWeight(23, 0, 3), 0.0);
  EXPECT_LT(DensityMatchingWeight(23, 0, 3), 1e-100);
}

TEST_F(Densities, DrawsFollowTheMatchingWeights) {
  LoadDemo();
  // Category 3 (the player) only finds the player's spot, even of no weight.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(DensityPickPlaceFor(kDema, 0, 3), 12);
  EXPECT_EQ(DensityPickPlaceFor(kDemb, 0, 3), -1);
  // Type 6 category 1 flies to either field (both trees hold its leaf).
  int dema = 0, demb = 0;
  for (int i = 0; i < 400; ++i) {
    AtcController* to = DensityPickDestinationFor(6, 1);
    dema += to == kDema;
    demb += to == kDemb;
  }
  EXPECT_EQ(dema + demb, 400);
  EXPECT_GT(dema, 100);
  EXPECT_GT(demb, 100);
  EXPECT_EQ(DensityPickDestinationFor(9, 0), nullptr);
}

TEST_F(Densities, EachAircraftComesFromAChosenLeafAtItsPlace) {
  LoadDemo();
  for (int i = 0; i < 400; ++i) DensityCreateOne();
  // One draw in eight picks the player's spot, whose category-3 leaf makes nothing.
  EXPECT_GT(g_made.size(), 300u);
  EXPECT_LT(g_made.size(), 380u);
  for (const Made& m : g_made) {
    if (m.group == 5) {
      EXPECT_EQ(m.kind, 1);
      EXPECT_EQ(m.number, 700);
      EXPECT_EQ(m.category, 0);
      EXPECT_EQ(m.model, 70000 & 0xFFFF);
    } else {
      ASSERT_EQ(m.group, 6);
      EXPECT_EQ(m.kind, 0);
      EXPECT_EQ(m.number, 701);
      EXPECT_EQ(m.category, 1);
    }
    EXPECT_TRUE((m.ground == kDema && m.place == 11) || (m.ground == kDemb && m.place == 21));
  }
}

TEST_F(Densities, TheTimersMultiplierAndInterval) {
  LoadDemo();
  config_set_text("opt_aircraft_density", "100", kConfigLevelTyped);
  Reseed("99");
  DensityStart(true);
  EXPECT_FLOAT_EQ(DensityMultiplier(), 1.0f);
  ASSERT_EQ(g_after.size(), 1u);
  const double full = g_after[0];
  EXPECT_GT(full, 0.0);
  EXPECT_TRUE(g_made.empty());  // the first call only sets the timer
  // Half the density: the same draw waits twice as long.
  config_set_text("ai_density_multiplier", "0.5", kConfigLevelTyped);
  Reseed("99");
  DensityStart(true);
  EXPECT_FLOAT_EQ(DensityMultiplier(), 0.5f);
  ASSERT_EQ(g_after.size(), 2u);
  EXPECT_DOUBLE_EQ(g_after[1], 2.0 * full);
  // Later calls make aircraft while fewer than multiplier x 1000 live.
  for (int i = 0; i < 10; ++i) DensityStart(false);
  EXPECT_FALSE(g_made.empty());
  EXPECT_EQ(g_after.size(), 12u);
  // "noai": no multiplier, no timer after the first call.
  config_set_text("noai", "1", kConfigLevelTyped);
  g_after.clear();
  g_made.clear();
  DensityStart(true);
  EXPECT_EQ(DensityMultiplier(), 0.0f);
  DensityStart(false);
  EXPECT_TRUE(g_after.empty());
  EXPECT_TRUE(g_made.empty());
  DensityStop();
  EXPECT_EQ(g_cancels, 1);
}

TEST_F(Densities, NoMoreAircraftThanTheMultiplierAllows) {
  LoadDemo();
  config_set_text("opt_aircraft_density", "100", kConfigLevelTyped);
  config_set_text("ai_density_multiplier", "0.0009", kConfigLevelTyped);  // one aircraft at most
  DensityStart(true);
  for (int i = 0; i < 50; ++i) DensityStart(false);
  EXPECT_EQ(g_made.size(), 1u);
  AiStatsBump(kAiStatPlaneDeletions, nullptr);  // it landed and went
  for (int i = 0; i < 50; ++i) DensityStart(false);
  EXPECT_EQ(g_made.size(), 2u);
}

TEST_F(Densities, NoPlacesNoTimer) {
  ASSERT_TRUE(Load(kTree, kNames));
  DensityFinish();
  DensityStart(true);
  EXPECT_TRUE(g_after.empty());
}

// A damaged tree is refused whole, naming the file and the index: no walk
// can then leave the values or loop.
TEST_F(Densities, DamagedTreesAreRefused) {
  struct Case {
    const char* tree;
    const char* names;
    const char* says;
  } cases[] = {
      {kTree, "far 99\n", "at index 99"},
      {"0 1  1 1 0  0\n", "loop 0\n", "references loop"},
      {"0 1  2 1 0 0\n", "cut 0\n", "a leaf at 2 is cut off"},
      {"0 1  7 1 0\n", "odd 0\n", "value 2 is no child form"},
      {"0 1  2 1 0 0 0 0 0\n", "open 0\n", "node 0 has no 0 ending its children"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Load(c.tree, c.names));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("fltdnsty.nam"), std::string::npos) << err;
    EXPECT_FALSE(DensityAddPlace("far", kDema, 1));
    DensityFinish();
    DensityStart(true);
    DensityCreateOne();
    EXPECT_TRUE(g_made.empty());
  }
  EXPECT_FALSE(DensityLoadFrom((dir / "none.dat").c_str(), (dir / "fltdnsty.nam").c_str()));
}

}  // namespace
