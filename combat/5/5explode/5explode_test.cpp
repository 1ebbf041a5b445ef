/*
 * Checks explosions, blast damage, wrecks and the saving and loading of ground objects in a small
 * test scene, and the turning of model parts on a mesh built in memory. The fixture installs the
 * task types, defines four tasks and resets the sound clock before each of its tests. Tests place
 * objects with Make, let Frame refresh the lists and run the tasks, and read the result from the
 * task data; some call a handler directly to control exactly how often it runs.
 */
#include "5explode/5explode.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0script/0script.h"
#include "1model/1pbo_testing.h"
#include "2world/2world.h"
#include "5explode/5ground_testing.h"
#include "5explode/5groundobj.h"

namespace {

const char kDefs[] =
    "DefineTaskDef(\"EXPLOSION\", \"TASKTYPE_EXPLOSION\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"WRECK\", \"TASKTYPE_WRECK\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"DEBRIS\", \"TASKTYPE_DEBRIS\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"DEPOT\", \"TASKTYPE_FACTORY\", \"\", \"\", 0, \"Depot\");";

class Explode : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ExplodeTaskTypesInstall();
    Defs(kDefs);
    ExplosionReset();
  }
  // The tests read and write the damage of a ground object in parts[0], where 1.0 is the upper
  // limit.
  double Damage(Task* t) { return static_cast<GroundObjectData*>(t->data)->parts[0]; }
};

TEST_F(Explode, KindsPickFireballAndSound) {
  struct Case {
    int32_t kind;
    double strength;
    // The strengths sit on both sides of the limits: 999 against 1000, and 1999 against 2000.
    // Kinds 4 and 5 use strengths that would pick another sound if size counted for them.
    int32_t fireball, sound;
  } cases[] = {{0, 999, 0, 23}, {0, 1000, 0, 22}, {1, 1999, 1, 22}, {2, 2000, 2, 21},
               {3, 500, 1, 23}, {4, 5000, 4, 26}, {5, 10, 0, 27}};
  for (const Case& c : cases) {
    int32_t f = -1, s = -1;
    ASSERT_TRUE(ExplosionKindLook(c.kind, c.strength, &f, &s)) << c.kind;
    EXPECT_EQ(f, c.fireball) << c.kind;
    EXPECT_EQ(s, c.sound) << c.kind;
  }
  int32_t f, s;
  EXPECT_FALSE(ExplosionKindLook(6, 1, &f, &s));
  // Lets the fatal error arrive as an exception, so the test can read its message and carry on.
  FatalCatcher catcher;
  try {
    ExplosionFireballs(play_, 6, 100);
    FAIL() << "no fatal error";
  } catch (const FatalCaught& c) {
    EXPECT_NE(c.message.find("Illegal explosion type"), std::string::npos);
  }
}

TEST_F(Explode, OneBlastSoundPerTenTicks) {
  SchedGameTicks = 100;
  EXPECT_TRUE(ExplosionFireballs(play_, 0, 100));
  EXPECT_FALSE(ExplosionFireballs(play_, 0, 100));  // same tick
  // 109 - 100 is 9, still too soon; 110 is the first tick at which the sound may play again. The
  // silent calls in between do not restart the wait.
  SchedGameTicks = 109;
  EXPECT_FALSE(ExplosionFireballs(play_, 0, 100));
  SchedGameTicks = 110;
  EXPECT_TRUE(ExplosionFireballs(play_, 0, 100));
}

TEST_F(Explode, BlastReachesTwiceTheModelRadius) {
  groundtest::FakeModel m500(500);
  // A radius of 500 reaches 1000: the first depot is one unit inside, while the second stands
  // exactly on the limit and is spared.
  Task* near = Make("DEPOT", {999, 0, 0}, &m500.record);
  Task* far = Make("DEPOT", {0, 1000, 0}, &m500.record);
  Task* bare = Make("DEPOT", {10, 0, 0});  // no model: no radius to reach
  Frame();                                 // the lists
  ExplosionCreate({0, 0, 0}, {0, 0, 0}, 1, 1000, 0, -1);
  EXPECT_GT(Damage(near), 0.0);
  EXPECT_EQ(Damage(far), 0.0);
  EXPECT_EQ(Damage(bare), 0.0);
  EXPECT_EQ(Count("EXPLOSION"), 1);
  // Strength 0: nothing at all.
  const double before = Damage(near);
  ExplosionCreate({0, 0, 0}, {0, 0, 0}, 1, 0, 1, -1);
  EXPECT_EQ(Damage(near), before);
  EXPECT_EQ(Count("EXPLOSION"), 1);
  // Kind 3 is kept as 1; the task runs once and ends.
  ExplosionCreate({5000, 0, 0}, {0, 0, 0}, 3, 10, 0, -1);
  Task* e = nullptr;
  // The explosion at x = 5000 is found by its position, because the one made at the origin is
  // still waiting for its run.
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (t->priority != -1 && t->taskDef && t->position.x == 5000) e = t;
  }
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(static_cast<ExplosionData*>(e->data)->kind, 1);
  // A single frame runs both waiting explosions, and each ends itself, so none is left to count.
  Frame();
  EXPECT_EQ(Count("EXPLOSION"), 0);
}

TEST_F(Explode, DestroyedObjectExplodesLeavesAWreckAlsoWhenDormant) {
  groundtest::FakeModel m(400);
  for (bool dormant : {false, true}) {
    Task* depot = Make("DEPOT", {0, 0, 0}, &m.record);
    Frame();
    // Two blasts of 0.6 each: clamped to 1.0.
    for (int i = 0; i < 2; ++i) {
      auto* d = static_cast<GroundObjectData*>(depot->data);
      // Writes the damage directly, so the destruction seen later comes from the object's own run:
      // 0.6 + 0.6 is held to 1.0.
      d->parts[0] = std::min(1.0, d->parts[0] + 0.6);
    }
    EXPECT_EQ(Damage(depot), 1.0);
    if (dormant) {
      ActiveSetEnabled(true);  // no boxes: far from everything
      SchedGameTicks = 0;
    }
    // The limit of 64 frames turns a depot that does not end into a failed check instead of an
    // endless loop.
    int ticks = 0;
    while (depot->priority != -1 && ticks < 64) Frame(), ++ticks;
    EXPECT_EQ(depot->priority, -1) << "dormant " << dormant;
    EXPECT_EQ(Count("WRECK"), 1);
    // Clears the wreck and switches the activity check off again, so the second pass also starts
    // clean and counts one wreck.
    TaskEnd(Find("WRECK"));
    ActiveSetEnabled(false);
    Frame();
  }
}

TEST_F(Explode, BlastDamageIsClampedAndOnlyKindThreeCounts) {
  groundtest::FakeModel m(400);
  Task* depot = Make("DEPOT", {0, 0, 0}, &m.record);
  GroundObjectDamage(depot, {0, 0, 0}, 1e6);
  EXPECT_EQ(Damage(depot), 1.0);
  GroundObjectDamage(depot, {0, 0, 0}, -1e6);
  EXPECT_GE(Damage(depot), 0.0);
  // Back to zero, so that the checks below show what the messages do and not what the direct calls
  // left behind.
  static_cast<GroundObjectData*>(depot->data)->parts[0] = 0;
  // The two messages differ just in their second field, 2 against 3, so that field alone accounts
  // for the different outcome.
  DamageMessage other{0, 2, {0, 0, 0}, 1e6, -1};
  GroundObjectLocalEvent(depot, &other);
  EXPECT_EQ(Damage(depot), 0.0);
  DamageMessage hit{0, 3, {0, 0, 0}, 1e6, -1};
  GroundObjectLocalEvent(depot, &hit);
  EXPECT_EQ(Damage(depot), 1.0);
}

TEST_F(Explode, WreckSmokesWhileAwakeOnly) {
  WreckCreate({0, 0, 0});
  Task* w = Find("WRECK");
  ASSERT_NE(w, nullptr);
  auto* d = static_cast<WreckData*>(w->data);
  EXPECT_EQ(d->smokeTicks, 1800);
  // Direct calls make the count exact: 1799 runs leave 1 of the 1800 ticks, and one more run
  // reaches 0 and ends the trail.
  for (int i = 0; i < 1799; ++i) WreckRun(w);
  EXPECT_EQ(d->smokeTicks, 1);
  WreckRun(w);
  EXPECT_EQ(d->smokeTicks, 0);
  EXPECT_EQ(d->trail, nullptr);
  EXPECT_NE(w->priority, -1);  // the wreck stays

  WreckCreate({0, 0, 0});
  Task* parked = nullptr;
  // The first wreck still exists, so the second is picked out as another live task with the same
  // destroy handler.
  for (int k = 0; k < TaskLists.count; ++k)
    if (TaskLists.list[0][k] != w && TaskLists.list[0][k]->destroy == w->destroy &&
        TaskLists.list[0][k]->priority != -1)
      parked = TaskLists.list[0][k];
  ASSERT_NE(parked, nullptr);
  ActiveSetEnabled(true);
  SchedGameTicks = 0;
  WreckRun(parked);  // far: parks
  // Calls whatever handler is now in place, not WreckRun by name: the wreck is parked, so ten more
  // runs leave its smoke at 1800.
  for (int i = 0; i < 10; ++i) parked->run(parked);
  EXPECT_EQ(static_cast<WreckData*>(parked->data)->smokeTicks, 1800);
}

TEST_F(Explode, SaveAndLoadKeepPoseSideClusterAndTarget) {
  Task* depot = Make("DEPOT", {0, 0, 0});
  // The first row holds just x and y, and the height is taken from the terrain. Three rows of
  // orientation follow, then side 6, cluster 2 and a last 1 that shows up as bit 5 of listMask.
  const std::string list = "1000,-2000,\r\n16384,0, 0,\r\n0,0, -16384,\r\n0,16384, 0,\r\n6,\r\n2,\r\n1\r\n";
  Script* s = ScriptOpenText("T.SOL", 4, list.c_str(), list.size());
  const char* cursor = s->text.c_str();
  GroundObjectLoad(depot, s, cursor);
  // The cursor points into the script's text, so the script may be closed only after loading.
  ScriptClose(s);
  EXPECT_EQ(depot->position.x, 1000);
  EXPECT_EQ(depot->position.z, WorldHeightAt(1000, -2000, 0));  // on the terrain
  EXPECT_EQ(depot->side, 6);
  EXPECT_EQ(depot->cluster, 2);
  EXPECT_TRUE(depot->listMask & (1u << 5));
  std::string out;
  GroundObjectSave(depot, out);
  // The saved text must equal the input character for character, including the uneven spaces after
  // the commas.
  EXPECT_EQ(out, list);

  // This form carries a third coordinate, which must survive as -3000 instead of being replaced by
  // the terrain height.
  const std::string net = "1,2,-3000,\r\n16384,0,0,\r\n0,16384,0,\r\n0,0,16384,\r\n3,\r\n-1,\r\n0\r\n";
  s = ScriptOpenText("T.SOL", 4, net.c_str(), net.size());
  cursor = s->text.c_str();
  Task* sp = Make("DEPOT", {0, 0, 0});
  StartPointNetLoad(sp, s, cursor);
  ScriptClose(s);
  EXPECT_EQ(sp->position.z, -3000);  // kept
  out.clear();
  StartPointNetSave(sp, out);
  EXPECT_EQ(out, net);
}

TEST(GroundObjectParts, PartsTwentyToTwentyTwoTurnAtTheirOwnRates) {
  // One vertex on each of parts 20, 21 and 22, 400 units along x from the
  // parts' origin; the other parts stand still.
  PboDescription d;
  d.radius = 500;
  for (int i = 0; i < 4; ++i) {
    d.vertices.push_back({400, 0, 0, 0});
    d.normals.push_back({0, 0, -16384, 0});
  }
  RasterFace f{};
  f.corner[1] = {1, 1, 0, 0};
  f.corner[2] = {2, 2, 0, 0};
  d.faces.push_back(f);
  PboBspNode n{};
  n.count[0] = n.count[1] = 1;
  d.nodes.push_back(n);
  for (int p = 0; p < 23; ++p) {
    PboPart part{};
    part.matrix[0] = part.matrix[4] = part.matrix[8] = 1;
    part.animated = p >= 19;
    d.parts.push_back(part);
  }
  // Ties vertex 0 to part 19, vertex 1 to part 20 and so on, so each vertex shows the turn of one
  // part.
  for (int p = 19; p < 23; ++p) d.moving.push_back({p - 19, p, 400, 0, 0, 0});
  std::vector<uint8_t> bytes = PboWrite(d);
  std::string error;
  std::unique_ptr<PboMesh> mesh = PboParse(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(mesh) << error;
  // A quarter of part 20's turn: at right angles; part 21 and 22 less far.
  ModelModifierApply(mesh.get(), GroundObjectModifierSet(45.0 / 4), 20, 23);
  EXPECT_EQ(mesh->vertices[0].x, 400);  // part 19 is not among them
  EXPECT_NEAR(mesh->vertices[1].x, 0, 1);
  // The absolute value leaves the direction of the turn open.
  EXPECT_NEAR(std::abs(mesh->vertices[1].y), 400, 1);
  EXPECT_NEAR(mesh->vertices[2].x, 400 * std::cos(2 * 3.14159265358979 * 11.25 / 75), 1);
  EXPECT_NEAR(mesh->vertices[3].x, 400 * std::cos(2 * 3.14159265358979 * 11.25 / 141), 1);
  // Applying a modifier changes the mesh's own vertices, so they are restored before the next one
  // is tried.
  ModelModifierRestore(mesh.get());
  EXPECT_EQ(mesh->vertices[1].x, 400);
  EXPECT_EQ(mesh->vertices[1].y, 0);
  // Whole turns bring every part back where it was.
  ModelModifierApply(mesh.get(), GroundObjectModifierSet(45.0 * 75 * 141), 20, 23);
  for (int v = 1; v < 4; ++v) {
    EXPECT_NEAR(mesh->vertices[v].x, 400, 1) << v;
    EXPECT_NEAR(mesh->vertices[v].y, 0, 1) << v;
  }
  ModelModifierRestore(mesh.get());
}

}  // namespace
