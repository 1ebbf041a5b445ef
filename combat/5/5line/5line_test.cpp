#include "5line/5line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0script/0script.h"
#include "2world/2world.h"
#include "3view/3view.h"
#include "5explode/5ground_testing.h"

namespace {

// Depth is the world y, screen x the world x / 10 (+ 160), screen y 100.
void FakeProject(LinePoint* p, int32_t) {
  p->depth = int32_t(p->world.y);
  p->x = int32_t(p->world.x / 10) + 160;
  p->y = 100;
  p->fade = 0;
}

class Lines : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    LineTaskTypesInstall();
    Defs("DefineTaskDef(\"LINE\", \"TASKTYPE_LINE\", \"\", \"\", 0, \"\");");
    LineSetProjection(&FakeProject, 320, 200);
    BucketsReset();
    LineStripsReset();
  }
  void TearDown() override {
    LineSetProjection(nullptr, 0, 0);
    Scene::TearDown();
  }
  Task* Load(const std::string& list) {
    Task* t = Make("LINE", {0, 0, 0});
    Script* s = ScriptOpenText("S3\\SCENE.SOL", 4, list.data(), list.size());
    const char* cursor = s->text.c_str();
    struct Closer {
      Script* s;
      ~Closer() { ScriptClose(s); }
    } closer{s};
    LineLoad(t, s, cursor);
    return t;
  }
  static std::string Segment(int x0, int y0, int x1, int y1, int colour, int spacing, int condition) {
    return std::to_string(x0) + "," + std::to_string(y0) + ",0," + std::to_string(x1) + "," +
           std::to_string(y1) + ",0," + std::to_string(colour) + "," + std::to_string(spacing) + "," +
           std::to_string(condition) + ",";
  }
  LineData* D(Task* t) { return static_cast<LineData*>(t->data); }
};

TEST_F(Lines, SegmentSetUpCountsLightsAndClampsTheSpacing) {
  struct Case {
    int32_t length, spacing;
    int32_t count, spacingKept;
  } cases[] = {{0, 100, 1, 100}, {1000, 100, 11, 100}, {1000, 2, 126, 8},
               {100000, 30000, 7, 16384}, {3000000, 8, 375001, 8}};  // more lights than 16 bits hold
  for (const Case& c : cases) {
    LineSegment s{};
    s.end[0] = c.length;
    s.spacing = int16_t(std::min(c.spacing, 32767));
    LineSegmentSetUp(&s);
    EXPECT_EQ(s.count, c.count) << c.length << " " << c.spacing;
    EXPECT_EQ(s.spacing, c.spacingKept);
    if (c.count == 1) {
      EXPECT_EQ(s.step.x, c.length);
    }
  }
}

TEST_F(Lines, SaveReadsBackAndAnEmptyLineEndsWithZero) {
  Task* empty = Load("100,200,3,0");
  std::string out;
  LineSave(empty, out);
  EXPECT_EQ(out, "100,200,\r\n3,\r\n0\r\n");
  Task* two = Load("0,0,-1,2," + Segment(0, 0, 1000, 0, 5, 4, 1) + Segment(0, 0, 0, 1000, 6, 100, 4));
  out.clear();
  LineSave(two, out);
  const int z = WorldHeightAt(0, 0, 0), z1 = WorldHeightAt(1000, 0, 0), z2 = WorldHeightAt(0, 1000, 0);
  EXPECT_EQ(out, "0,0,\r\n-1,\r\n2,\r\n0,0," + std::to_string(z) + ",\r\n1000,0," + std::to_string(z1) +
                     ",\r\n5,\r\n8,\r\n1,\r\n0,0," + std::to_string(z) + ",\r\n0,1000," +
                     std::to_string(z2) + ",\r\n6,\r\n100,\r\n4 \r\n");
}

TEST_F(Lines, BadListsAreRefusedNamingTheList) {
  std::string many = "0,0,0,201,";
  for (int i = 0; i < 201; ++i) many += Segment(0, 0, 10, 0, 1, 8, 0);
  FatalCatcher catcher;
  for (const std::string& list : {many, "0,0,0,1," + Segment(0, 0, 10, 0, 200, 8, 0),
                                  "0,0,0,1," + Segment(0, 0, 10, 0, 1, 8, 5)}) {
    try {
      Load(list);
      FAIL() << "accepted";
    } catch (const FatalCaught& c) {
      EXPECT_NE(c.message.find("S3\\SCENE.SOL"), std::string::npos) << c.message;
    }
  }
}

TEST_F(Lines, ConditionsFollowTheLightSets) {
  LineData d{};
  const bool expected[2][2][5] = {{{1, 1, 0, 1, 0}, {1, 1, 0, 0, 1}}, {{1, 0, 1, 1, 0}, {1, 0, 1, 0, 1}}};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 5; ++c) {
        d.lightSetA = a, d.lightSetB = b;
        EXPECT_EQ(LineConditionHolds(&d, c), expected[a][b][c]) << a << b << c;
      }
}

TEST_F(Lines, StripsAreQueuedSplitOrRefusedByTheirDepths) {
  session_->gameMode = 3;  // not a scenario: drawn whether switched on or not
  // A distant row across the view: one strip.
  Task* far = Load("0,0,0,1," + Segment(-500, 100000, 500, 100000, 3, 100, 0));
  LineDraw(far);
  ASSERT_EQ(LineStripCount(), 1);
  EXPECT_EQ(LineStripAt(0).count, 11);
  EXPECT_GE(LineStripBucket(0), 0);
  // A row running away from the eye: split into pieces of small depth range.
  LineStripsReset();
  Task* deep = Load("0,0,0,1," + Segment(0, 100, 0, 100000, 3, 100, 0));
  LineDraw(deep);
  EXPECT_GT(LineStripCount(), 3);
  int lights = 0;
  for (int i = 0; i < LineStripCount(); ++i) lights += LineStripAt(i).count;
  EXPECT_EQ(lights, D(deep)->segments[0].count);  // every light in one strip
  // Behind the eye, or wholly off the screen: nothing.
  LineStripsReset();
  LineDraw(Load("0,0,0,1," + Segment(0, -1000, 0, -10, 3, 100, 0)));
  LineDraw(Load("0,0,0,1," + Segment(5000, 10000, 9000, 10000, 3, 100, 0)));
  EXPECT_EQ(LineStripCount(), 0);
  // In a scenario a line the tower has not switched on stays dark.
  session_->gameMode = 1;
  LineDraw(far);
  EXPECT_EQ(LineStripCount(), 0);
  D(far)->on = 1;
  LineDraw(far);
  EXPECT_EQ(LineStripCount(), 1);
}

struct Light {
  int32_t x, depth, colour, size;
};
std::vector<Light> g_lights;
void RecordLight(int32_t x, int32_t, int32_t depth, const Vec&, int32_t colour, int32_t size) {
  g_lights.push_back({x, depth, colour, size});
}

TEST_F(Lines, LightSizesFollowDepthAndColour) {
  struct Case {
    int32_t depth, colour, size;
  } cases[] = {{75000, 0, -1},        // 150,000 exactly: the smallest disc
               {1, 8, -4687},         // near: a large disc
               {150000, 0, 106},      // a pixel two thirds opaque
               {18750, 3, 106},       // the same through a larger factor
               {1 << 30, 8, 319},     // past 32 bits when multiplied: faded, not wrapped
               {10000, 99, -7}};      // a colour past the table takes factor 2
  for (const Case& c : cases) EXPECT_EQ(LineLightSize(c.depth, c.colour), c.size) << c.depth;
}

TEST_F(Lines, QueuedStripsDrawTheirLightsInTheWorldPass) {
  session_->gameMode = 3;
  Task* far = Load("0,0,0,1," + Segment(-500, 100000, 500, 100000, 3, 100, 0));
  LineDraw(far);
  ASSERT_EQ(LineStripCount(), 1);
  // The strip is a special item of kind word 0x8004 pointing at its entry.
  const int bucket = LineStripBucket(0);
  const BucketItem& item = BucketItemAt(bucket, BucketCount(bucket) - 1);
  EXPECT_EQ(item.kind, 4);
  EXPECT_EQ(item.flags, kItemSpecial);
  EXPECT_EQ(item.a, 0u);
  g_lights.clear();
  LineSetLightDraw(&RecordLight);
  LineDrawLights(LineStripAt(0));
  LineSetLightDraw(nullptr);
  ASSERT_EQ(g_lights.size(), 11u);
  for (size_t i = 0; i < g_lights.size(); ++i) {
    EXPECT_EQ(g_lights[i].x, 110 + int32_t(i) * 10);  // every light at its own place
    EXPECT_EQ(g_lights[i].colour, 3);
    EXPECT_EQ(g_lights[i].size, LineLightSize(100000, 3));
  }
  // Lights at or behind the eye are not drawn.
  g_lights.clear();
  LineSetLightDraw(&RecordLight);
  LineDrawLights(LineEntry{{0, -10, 0}, {0, 5, 0}, 4, 0});
  LineSetLightDraw(nullptr);
  ASSERT_EQ(g_lights.size(), 1u);  // depths -10, -5, 0, 5
  EXPECT_EQ(g_lights[0].depth, 5);
}

TEST_F(Lines, TheStripListHoldsAThousand) {
  session_->gameMode = 3;
  Task* far = Load("0,0,0,1," + Segment(-500, 100000, 500, 100000, 3, 100, 0));
  for (int i = 0; i < 1001; ++i) LineDraw(far);
  EXPECT_EQ(LineStripCount(), 1000);
}

}  // namespace
