/*
 * Checks the position and name components through their interface tables, with the renderer, agent
 * and sound-manager calls replaced by the fakes defined here. Each test makes its objects through
 * Object(), which records the ids in made_, and TearDown destroys them before it frees the grid.
 * Where a component is filed is read back from the object grid by layer and tile. The game clock,
 * the sound texts and the manager switch are globals, so tests that change them put them back at
 * the end.
 */
#include "world/objpos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shell/gametime.h"

float ObjRenderGetRadius(ObjComponent*) { return 12.0f; }
float ObjRenderGetExtent(ObjComponent*) { return 20.0f; }
// The lowest corner at z -3 is what raises an AI point from the agent's height of 100 to 103.
void ObjRenderGetBounds(ObjComponent*, float min[3], float max[3]) {
  for (int i = 0; i < 3; ++i) {
    min[i] = -3.0f;
    max[i] = 3.0f;
  }
}

// A fake agent: a fixed state, and the number of times each was asked.
namespace {
// The asked counts, in the order position, velocity, attitude, show whether a component used its
// cached state or went back to the agent.
struct FakeAgent {
  ObjComponent base;
  double position[3], velocity[3], attitude[3];
  int asked[3];
};
// Works because base is the first member, so its address is also the address of the agent.
FakeAgent* AgentOf(ObjComponent* c) { return reinterpret_cast<FakeAgent*>(c); }
// Sound texts by id; the manager exists unless told otherwise.
std::map<int32_t, std::string> g_texts;
bool g_soundManager = true;
}  // namespace
void AgentGetWorldPosition(ObjComponent* agent, double out[3]) {
  ++AgentOf(agent)->asked[0];
  for (int i = 0; i < 3; ++i) out[i] = AgentOf(agent)->position[i];
}
void AgentGetWorldVelocity(ObjComponent* agent, double out[3]) {
  ++AgentOf(agent)->asked[1];
  for (int i = 0; i < 3; ++i) out[i] = AgentOf(agent)->velocity[i];
}
void AgentGetWorldAttitude(ObjComponent* agent, double out[3]) {
  ++AgentOf(agent)->asked[2];
  for (int i = 0; i < 3; ++i) out[i] = AgentOf(agent)->attitude[i];
}
bool SndManagerExists() { return g_soundManager; }
const char* SndSampleText(int32_t id) {
  auto it = g_texts.find(id);
  return it == g_texts.end() ? nullptr : it->second.c_str();
}

namespace {

class ObjPosTest : public ::testing::Test {
 protected:
  void SetUp() override { ObjGridCreate(); }
  void TearDown() override {
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();  // destroying unfiles the entries
    // The grid goes last because the flush above still takes entries out of it.
    ObjGridFree();
  }
  WorldObject* Object() {
    uint32_t id = 0;
    WorldObject* o = ObjectNewId(&id);
    made_.push_back(id);
    return o;
  }
  std::vector<uint32_t> made_;
};

// The tile is the floor of c / 16384, not a truncation: -0.5 belongs to tile -1 at offset 16383.5,
// which keeps the offset from going negative. Exact multiples such as -16384 start their own tile
// at offset 0.
TEST_F(ObjPosTest, SplitsCoordinatesIntoTileAndLocal) {
  struct Case {
    float c;
    int32_t tile;
    float local;
  } cases[] = {{-0.5f, -1, 16383.5f},
               {16384.0f, 1, 0.0f},
               {0.0f, 0, 0.0f},
               {100.0f, 0, 100.0f},
               {-16384.0f, -1, 0.0f}};
  for (const Case& c : cases) {
    // Starts outside the valid range, so an offset that is not written fails the check.
    float local = -1;
    EXPECT_EQ(ObjPosTileOf(c.c, &local), c.tile) << c.c;
    EXPECT_FLOAT_EQ(local, c.local) << c.c;
  }
}

// On x, 10000 + 20000 = 30000 is tile 1 and 30000 - 16384 = 13616. On y, 100 - 40000 = -39900 is
// tile -3, which starts at -49152, leaving 9252. Height has no tile and simply adds up to 6.
TEST_F(ObjPosTest, MovesAcrossTiles) {
  ObjPosStatic* p = ObjPositionStaticCreate(Object());
  const ObjPosOps* ops = ObjPosOpsOf(p);
  float w[3] = {10000, 100, 5};
  ops->ObjPosSetWorld(p, w);
  float d[3] = {20000, -40000, 1};
  ops->ObjPosMove(p, d);
  int32_t tile[2];
  EXPECT_EQ(ops->ObjPosGetTile(p, tile), 8);
  EXPECT_EQ(tile[0], 1);
  EXPECT_EQ(tile[1], -3);
  float local[3];
  ops->ObjPosGetLocal(p, local);
  EXPECT_FLOAT_EQ(local[0], 13616.0f);
  EXPECT_FLOAT_EQ(local[1], 9252.0f);
  EXPECT_FLOAT_EQ(local[2], 6.0f);
  float t[12];
  ops->ObjPosGetTransform(p, t);
  EXPECT_FLOAT_EQ(t[0], 1.0f);  // identity matrix, then the world position
  EXPECT_FLOAT_EQ(t[9], 30000.0f);
  EXPECT_FLOAT_EQ(t[10], -39900.0f);
}

TEST_F(ObjPosTest, AMovingPointIsFoundInItsNewTileOnly) {
  WorldObject* o = Object();
  ObjPosMoving* m = ObjPosMovingCreate(o);
  ObjComponent renderer{nullptr, o};
  float start[3] = {16000, 100, 0};
  ObjPosMovingAttach(m, &renderer, start, 4);
  EXPECT_FLOAT_EQ(m->entry.radius, 12.0f);
  EXPECT_FLOAT_EQ(m->entry.extent, 20.0f);
  EXPECT_TRUE(ObjGridTileHas(4, 0, 0, 0, false));
  float d[3] = {1000, 0, 0};
  // 16000 + 1000 = 17000 passes the edge at 16384, so the move has to refile the entry from tile 0
  // to tile 1.
  ObjPosOpsOf(&m->point)->ObjPosMove(&m->point, d);
  EXPECT_FALSE(ObjGridTileHas(4, 0, 0, 0, false));
  EXPECT_EQ(ObjGridTileEntries(4, 1, 0, 0, nullptr, false), &m->entry);
  float w[3];
  ObjPosOpsOf(&m->point)->ObjPosGetWorld(&m->point, w);
  EXPECT_FLOAT_EQ(w[0], 17000.0f);
  EXPECT_EQ(ObjPos(o), &m->point);
}

TEST_F(ObjPosTest, AMovingPointWithoutARendererIsFiledWithNoSize) {
  ObjPosMoving* m = ObjPosMovingCreate(Object());
  // With no world position given either, the point stays at the origin and is filed in tile 0, 0.
  ObjPosMovingAttach(m, nullptr, nullptr, 4);
  EXPECT_EQ(m->entry.radius, 0.0f);
  EXPECT_EQ(m->entry.extent, 0.0f);
  EXPECT_TRUE(ObjGridTileHas(4, 0, 0, 0, false));
}

TEST_F(ObjPosTest, SegmentsAreCutAtOneTileEdge) {
  struct Case {
    float a[3], b[3];
    int pieces;
    // In the rows, a cut across x flags the low-x piece 4 and the high-x piece 1, a cut across y
    // gives 8 and 2, and an uncut segment has 0. Reversing the ends swaps the flags along with the
    // pieces.
    int32_t flags[2];
    float cut[2];  // the shared end of the pieces
  } cases[] = {
      {{16000, 100, 0}, {17000, 100, 0}, 2, {4, 1}, {16384, 100}},
      {{17000, 100, 0}, {16000, 100, 0}, 2, {1, 4}, {16384, 100}},
      {{100, 16000, 0}, {100, 17000, 10}, 2, {8, 2}, {100, 16384}},
      {{100, 100, 0}, {200, 300, 0}, 1, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    ObjPosSegment* s = ObjPosSegmentCreate(Object(), c.a, c.b);
    ASSERT_EQ(s->pieces, c.pieces);
    EXPECT_EQ(s->piece[0].edgeFlags, c.flags[0]);
    if (c.pieces == 2) {
      EXPECT_EQ(s->piece[1].edgeFlags, c.flags[1]);
      // Piece 1 from a to the cut, piece 2 from the cut to b.
      EXPECT_FLOAT_EQ(s->piece[0].centre[0], (c.a[0] + c.cut[0]) / 2);
      EXPECT_FLOAT_EQ(s->piece[1].centre[1], (c.cut[1] + c.b[1]) / 2);
    }
    float mid[3] = {(c.a[0] + c.b[0]) / 2, (c.a[1] + c.b[1]) / 2, 0};
    ObjPosSegmentAttach(s, nullptr, mid, 0);
  }
  EXPECT_TRUE(ObjGridTileHas(0, 0, 0, 0, false));
  EXPECT_TRUE(ObjGridTileHas(0, 1, 0, 0, false));
  EXPECT_TRUE(ObjGridTileHas(0, 0, 1, 0, false));
}

TEST_F(ObjPosTest, AnglesAndMatrixFollowEachOther) {
  ObjPosStatic* p = ObjPositionStaticCreate(Object());
  const ObjPosOps* ops = ObjPosOpsOf(p);
  const int16_t quarter[3] = {0, 0, 16384};  // a quarter turn about z
  ops->ObjPosSetAngles(p, quarter);
  const float(*m)[3] = ops->ObjPosGetMatrix(p);
  // The first vector (x) turns onto y.
  EXPECT_NEAR(m[0][0], 0.0f, 1e-4f);
  EXPECT_NEAR(m[0][1], 1.0f, 1e-4f);
  // A matrix set directly gives its angles back on demand.
  float turned[3][3];
  // Copied out because the returned pointer may refer to the component's own matrix, which setting
  // the identity would overwrite.
  std::memcpy(turned, m, sizeof turned);
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ops->ObjPosSetMatrix(p, identity);
  // Setting a matrix just marks the angles stale; the next request for them derives them from it.
  EXPECT_EQ(p->anglesValid, 0);
  EXPECT_EQ(ops->ObjPosGetAngles(p)[2], 0);
  ops->ObjPosSetMatrix(p, turned);
  EXPECT_NEAR(ops->ObjPosGetAngles(p)[2], 16384, 2);
}

TEST_F(ObjPosTest, AnAiPointAsksItsAgentOncePerGameTime) {
  WorldObject* o = Object();
  ObjPosAi* p = ObjPosAiCreate(o);
  auto* agent = new FakeAgent{{nullptr, o}, {20000, 5000, 100}, {50, 0, 0}, {0, 0, 90}, {0, 0, 0}};
  o->components[kObjSlotAgent] = &agent->base;  // no destroy entry: freed below
  ObjComponent renderer{nullptr, o};
  g_gameClock.time = 10.0;
  ObjPosAiAttach(p, &renderer);
  ObjPosStatic* point = &p->moving.point;
  const ObjPosOps* ops = ObjPosOpsOf(point);
  float w[3];
  for (int i = 0; i < 3; ++i) ops->ObjPosGetWorld(point, w);
  // Three reads at time 10.0, and the attach before them, cost a single question.
  EXPECT_EQ(agent->asked[0], 1);
  // The height offset lifts the model's lowest point to the agent's height.
  EXPECT_FLOAT_EQ(w[2], 103.0f);
  EXPECT_EQ(ObjGridTileEntries(4, 1, 0, 0, nullptr, false), &p->moving.entry);
  EXPECT_FLOAT_EQ(ops->ObjPosGetVelocity(point)[0], 50.0f);
  EXPECT_EQ(ops->ObjPosGetAngles(point)[2], 16383);  // 90 x 182.04444, truncated
  // The angles were taken at this same game time, so the matrix request must not ask for the
  // attitude again.
  ops->ObjPosGetMatrix(point);
  EXPECT_EQ(agent->asked[2], 1);
  // A later game time asks again, and the entry follows into the new tile.
  agent->position[0] = 100;
  g_gameClock.time = 10.05;
  ops->ObjPosGetWorld(point, w);
  EXPECT_EQ(agent->asked[0], 2);
  EXPECT_EQ(ObjGridTileEntries(4, 0, 0, 0, nullptr, false), &p->moving.entry);
  // The clock is a global, so later tests get it back at zero.
  g_gameClock.time = 0.0;
  // Emptied before the delete so that destroying the object in TearDown does not meet a dangling
  // agent.
  o->components[kObjSlotAgent] = nullptr;
  delete agent;
}

TEST_F(ObjPosTest, NamesAreBuiltFromSoundTexts) {
  g_texts = {{1, "Cessna"}, {2, "Two Four"}, {3, "Skyhawk Two Four"}};
  struct Case {
    int32_t group, number, callSign;
    bool manager;
    const char* text;
  } cases[] = {
      {3, 2, 1, true, "Skyhawk Two Four"},  // the full name wins
      {-1, 2, 1, true, "Cessna Two Four"},
      {-1, 9, 1, true, "(NULL)"},  // a call sign without a number text
      {-1, 2, 9, true, nullptr},   // no call-sign text: stays null
      {3, 2, 1, false, nullptr},   // no sound manager: no texts
  };
  for (const Case& c : cases) {
    g_soundManager = c.manager;
    // Both texts are passed as null, so they have to be built on request; a group of -1 stands for
    // no full name.
    ObjName* n = ObjNameCreateIds(Object(), nullptr, nullptr, 7, c.group, c.number, c.callSign);
    const char* text = ObjNameOpsOf(n)->ObjNameGetText(n);
    if (c.text)
      EXPECT_STREQ(text, c.text);
    else
      EXPECT_EQ(text, nullptr);
    EXPECT_EQ(ObjNameOpsOf(n)->ObjNameGetKind(n), 7);
    EXPECT_EQ(ObjNameOpsOf(n)->ObjNameGetExtra(n), 0);
  }
  g_soundManager = true;
  ObjName* n = ObjNameCreateIds(Object(), nullptr, nullptr, 0, -1, 2, 1);
  EXPECT_STREQ(ObjNameOpsOf(n)->ObjNameGetSecondText(n), "Two Four");
  // A given text is kept and copied; the numbers are -1.
  WorldObject* o = Object();
  ObjName* plain = ObjNameCreate(o, "ap_dema");
  EXPECT_EQ(ObjNameOf(o), plain);
  EXPECT_STREQ(ObjNameOpsOf(plain)->ObjNameGetText(plain), "ap_dema");
  EXPECT_STREQ(ObjNameOpsOf(plain)->ObjNameGetSecondText(plain), "ap_dema");
  EXPECT_EQ(ObjNameOpsOf(plain)->ObjNameGetNumber(plain), -1);
  g_texts.clear();
}

}  // namespace
