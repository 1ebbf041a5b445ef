#include "5tobject/5tobject.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "1model/1model.h"
#include "3tobj/3tobj.h"

namespace {

class TerrainObjectList : public ::testing::Test {
 protected:
  void SetUp() override { TerrainObjectsRelease(); }
  void TearDown() override { TerrainObjectsRelease(); }
  void Read(const std::string& text) { TerrainObjectsReadText("S3\\tobjects.txt", text.data(), text.size()); }
  static std::string List(int types, int levels, int distance = 40000) {
    std::string s = "CreateTerrainObjects(" + std::to_string(types);
    for (int i = 0; i < types; ++i)
      s += ", \"\", " + std::to_string(levels) + ", " + std::to_string(distance) + ", 2";
    return s + ");";
  }
  static Matrix Yaw(double a) {
    Matrix m{};
    m.m[0][0] = std::cos(a), m.m[0][1] = std::sin(a);
    m.m[1][0] = -std::sin(a), m.m[1][1] = std::cos(a);
    m.m[2][2] = 1;
    return m;
  }
};

TEST_F(TerrainObjectList, LevelDistancesFollowTheScaleFactors) {
  Read(List(1, 8, 40000));
  const TerrainObjectType& t = TerrainObjects.types[0];
  const double expected[8] = {1.0, 0.8, 0.5989, 0.4343, 0.3080, 0.2145, 0.1472, 0.0997};
  for (int l = 0; l < 8; ++l) {
    EXPECT_NEAR(TerrainObjects.scale[l], expected[l], 5e-5) << l;
    EXPECT_EQ(t.levelDistance[l], int32_t(40000 + (40000 / TerrainObjects.scale[l] - 40000) * 10 / 17.0));
  }
  EXPECT_EQ(t.levelDistance[0], 40000);
  EXPECT_EQ(t.levelDistance[8], 1 << 30);
  Read(List(1, 1, 5000));
  EXPECT_EQ(TerrainObjects.types[0].levelDistance[0], 5000);
  EXPECT_EQ(TerrainObjects.types[0].levelDistance[1], 1 << 30);
}

TEST_F(TerrainObjectList, TwentyTypesUseFifteen) {
  Read(List(20, 2));
  EXPECT_EQ(TerrainObjects.typeCount, 20);
}

TEST_F(TerrainObjectList, BadListsAreRefusedNamingTheFile) {
  FatalCatcher catcher;
  for (const std::string& text : {List(33, 1), List(1, 9), List(1, 0)}) {
    try {
      Read(text);
      FAIL() << text;
    } catch (const FatalCaught& c) {
      EXPECT_NE(c.message.find("S3\\tobjects.txt"), std::string::npos) << c.message;
    }
    TerrainObjectsRelease();
  }
}

TEST_F(TerrainObjectList, SmallTurnsRefreshOneTypeAFrameLargeOnesAll) {
  Read(List(3, 2));
  TerrainObjectsRefresh(Yaw(0), 0);
  const int full = TerrainObjects.fullRefreshes;
  EXPECT_LT(TerrainObjectsViewChange(Yaw(0.05), 0, Yaw(0), 0), 0.08);
  // A few degrees a frame: no full refresh while the change stays below 0.08.
  TerrainObjectKinds[0].spriteUsed[0] = 1;
  TerrainObjectKinds[1].spriteUsed[0] = 1;
  TerrainObjectsRefresh(Yaw(0.05), 0);
  EXPECT_EQ(TerrainObjects.fullRefreshes, full);
  EXPECT_EQ(TerrainObjects.done[0][0], 1);
  EXPECT_EQ(TerrainObjects.done[1][0], 1);
  // The renderer stops asking: the sprites are no longer valid.
  TerrainObjectKinds[0].spriteUsed[0] = 0;
  TerrainObjectsRefresh(Yaw(0.1), 0);
  EXPECT_EQ(TerrainObjects.done[0][0], 0);
  // A turn of 30 degrees, a height change of 9 km or a new plan: everything again.
  TerrainObjectsRefresh(Yaw(0.6), 0);
  EXPECT_EQ(TerrainObjects.fullRefreshes, full + 1);
  TerrainObjectsRefresh(Yaw(0.6), -900000);
  EXPECT_EQ(TerrainObjects.fullRefreshes, full + 2);
  SpritePlan.rerender = true;
  TerrainObjectsRefresh(Yaw(0.6), -900000);
  EXPECT_EQ(TerrainObjects.fullRefreshes, full + 3);
  EXPECT_FALSE(SpritePlan.rerender);
}

}  // namespace
