/*
 * Tests the object factories against fakes of the services they call. Each fake component writes
 * its kind and slot to one shared log, and other calls write a short note, so comparing the joined
 * log checks both what a factory makes and in which order. The globals next to the log steer the
 * fakes, and the fixture resets the phase, agent and engine settings before each test. Tile
 * records and the jet wash are tested here too, on objects made by the same factories.
 */
#include "world/objfact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "shell/dofly.h"
#include "shell/gametime.h"

// Fakes of the components the factories assemble: each is a plain component
// that records "<kind>:<slot>" when made, so a test reads the order.
namespace {
std::vector<std::string> g_log;
int32_t g_phase = 2;
// The terrain is flat at this height everywhere. With the wheel offset below, a ground start ends
// at 50 + 1.5 = 51.5.
float g_ground = 50.0f;
float g_wheel = 1.5f;
bool g_agent = true;
int32_t g_engineSlot = -1;  // the slot every fake plane reports an engine in
float g_overcast[6];

// The component comes first, so a pointer to it can be cast back to the Fake, as the destroy and
// flag functions do.
struct Fake {
  ObjComponent base;
  uint32_t flags;
};
void FakeDestroy(ObjComponent* c) { delete reinterpret_cast<Fake*>(c); }
const ObjCompOps kFakeOps = {FakeDestroy, nullptr, nullptr, nullptr};
// A slot of -1 makes the component without storing it. That suits agents, which the factory itself
// must put in their slot, so a test can tell whether it did.
ObjComponent* Make(WorldObject* o, int slot, const std::string& kind) {
  auto* f = new Fake{{&kFakeOps, o}, 0};
  if (slot >= 0) o->components[slot] = &f->base;
  g_log.push_back(kind + ":" + std::to_string(slot));
  return &f->base;
}
void Note(const std::string& what) { g_log.push_back(what); }
}  // namespace

ObjComponent* ObjRenderLodCreate(WorldObject* o, int32_t id, ObjPosStatic*) {
  // Model 0 is the way a test asks for the missing-model path.
  if (id == 0) return nullptr;  // a missing model
  return Make(o, kObjSlotRenderer, "lod" + std::to_string(id));
}
ObjComponent* ObjRenderPlaneCreate(WorldObject* o, int32_t id, ObjPosStatic*) {
  return Make(o, kObjSlotRenderer, "plane-renderer" + std::to_string(id));
}
ObjComponent* ObjRenderPlaneCopy(WorldObject* o, ObjComponent*, ObjPosStatic*) {
  return Make(o, kObjSlotRenderer, "debris-renderer");
}
ObjComponent* ObjRenderFeatureCreate(WorldObject* o, const FeatureRecord* r, ObjPosStatic*) {
  return Make(o, kObjSlotRenderer, std::string("feature-") + r->name);
}
ObjComponent* ObjRenderBoltCreate(WorldObject* o, const void*, float, float, ObjPosStatic*) {
  return Make(o, kObjSlotRenderer, "bolt");
}
uint32_t ObjRenderGetFlags(ObjComponent* r) { return reinterpret_cast<Fake*>(r)->flags; }
void ObjRenderSetFlags(ObjComponent* r, uint32_t flags) {
  reinterpret_cast<Fake*>(r)->flags = flags;
}
void ObjRenderSetShadeTable(ObjComponent*, const uint8_t* table) {
  Note(table ? "shade-table" : "no-table");
}
const uint8_t* ShadeHazeFogTables() {
  static const uint8_t tables[1] = {0};
  return tables;
}
// Kept as min in entries 0 to 2 and max in 3 to 5.
void OvercastSetBounds(const float min[3], const float max[3]) {
  std::memcpy(g_overcast, min, 3 * sizeof(float));
  std::memcpy(g_overcast + 3, max, 3 * sizeof(float));
}
int32_t TimeOfDayPhase() { return g_phase; }
ObjComponent* AiBodyCreate(WorldObject* o) { return Make(o, kObjSlotBody, "ai-body"); }
ObjComponent* ViewerBodyCreate(WorldObject* o) { return Make(o, kObjSlotBody, "viewer-body"); }
ObjComponent* PlaneCreate(WorldObject* o, int32_t id) {
  return Make(o, kObjSlotBody, "plane" + std::to_string(id));
}
ObjComponent* PlaneCreateCopy(WorldObject* o, const void*) {
  return Make(o, kObjSlotBody, "plane-copy");
}
// Every fake plane gives the same answer, so which object a search returns depends only on the
// order in which it asks.
bool PlaneHasEngine(ObjComponent*, int32_t slot) { return slot == g_engineSlot; }
void PlaneStartParked(WorldObject*) { Note("start-parked"); }
void PlaneStartOnRunway(WorldObject*) { Note("start-runway"); }
void PlaneStartInFlight(WorldObject*, int32_t model) {
  Note("start-flight " + std::to_string(model));
}
void PlaneStartOnApproach(WorldObject*, int32_t model) {
  Note("start-approach " + std::to_string(model));
}
void PlaneStartKind4(WorldObject*) { Note("start-4"); }
float PlaneWheelOffset(WorldObject*) { return g_wheel; }
int PlaneResOpen(const char* name) {
  Note(std::string("open ") + name);
  return 0;
}
void PlayerPlaneFitSurface(int surface) { Note("fit " + std::to_string(surface)); }
ObjComponent* AvionicsCreate(WorldObject* o) { return Make(o, kObjSlotAvionics, "avionics"); }
void AvionicsReset(void*) { Note("avionics-reset"); }
ObjComponent* CameraControllerCreate(WorldObject* o, CameraProvider) {
  return Make(o, kObjSlotCamera, "camera");
}
void CamSetScale(ObjComponent*, float) { Note("scale"); }
void CamSetMode(ObjComponent*, uint8_t mode) { Note("mode " + std::to_string(mode)); }
void CamSetSource(ObjComponent*, ObjPosStatic*) { Note("source"); }
void CamSetTarget(ObjComponent*, ObjPosStatic*) { Note("target"); }
ObjComponent* AirportFieldCreate(WorldObject* o, const char* ident) {
  return Make(o, kObjSlotField, std::string("field-") + ident);
}
ObjComponent* PilotCreate(WorldObject* o) { return Make(o, kObjSlotAgent, "pilot"); }
void LogbookMakeAircraftId(int32_t) { Note("logbook"); }
float TerrainSampleHeight(const float*, int* surface) {
  // The factory may pass null when it needs only the height, as an approach start does.
  if (surface) *surface = 0;
  return g_ground;
}
void VoiceLoadSoundGroup(int32_t) { Note("sound-group"); }
void SndLoadSampleDictionary(int32_t) { Note("dictionary"); }
void SndAttachToAircraft(ObjComponent*, int32_t) { Note("attach-sound"); }

// The flight model's state as the jet wash reads it, and the engine figures.
struct AcModelState {
  float position[3];
  float jetwash[3];
};
const float* AcModelGetPosition(AcModelState* s) { return s->position; }
float* AcModelJetwash(AcModelState* s) { return s->jetwash; }
// 2000 rpm against the maximum of 2500 below makes the engine factor 0.8 in the jet wash test.
float BodyGetEngineRpm(ObjComponent*, int32_t) { return 2000.0f; }
// Only model 3 has a wash strength, so the player's model 0 pushes nobody.
float AiModelPerfFloat0(int32_t model) { return model == 3 ? 4.0f : 0.0f; }
float AiModelMaxPower(int32_t) { return 2500.0f; }

namespace {

class Factories : public ::testing::Test {
 protected:
  void SetUp() override {
    // The grid must exist before a factory files an object in it.
    ObjGridCreate();
    g_log.clear();
    g_phase = 2;
    g_agent = true;
    g_engineSlot = -1;
  }
  void TearDown() override {
    // Debris is not in the list of kept ids, so it is deleted on its own. The flush must come
    // before the grid is freed, because filed positions take themselves out of the grid as they
    // are destroyed.
    DebrisDeleteAll();
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();
    ObjGridFree();
  }
  WorldObject* Keep(WorldObject* o) {
    // Null is let through, so a factory that is expected to fail can be wrapped as well.
    if (o) made_.push_back(o->id);
    return o;
  }
  std::string Log() const {
    std::string s;
    for (const std::string& e : g_log) s += (s.empty() ? "" : ",") + e;
    return s;
  }
  std::vector<uint32_t> made_;
};

// Can refuse, to drive the path where an aircraft is taken back.
ObjComponent* AgentCreate(AgentFactory*, WorldObject* o, int32_t, int32_t, ObjName* name) {
  if (!g_agent) return nullptr;
  // The name is made before the agent, which reads it.
  EXPECT_NE(name, nullptr);
  return Make(o, -1, "agent");
}

TEST_F(Factories, EachKindGetsItsComponentsInOrder) {
  AgentFactory factory{AgentCreate};
  WorldObject* ai = Keep(ObjectCreateAiPlane(3, 10, 11, &factory, 0, 0, 700));
  ASSERT_NE(ai, nullptr);
  // The agent shows -1 because the fake does not store it; the slot check below proves that the
  // factory did.
  EXPECT_EQ(Log(), "lod700:4,agent:-1,ai-body:2");
  EXPECT_EQ(ObjNameOpsOf(ObjNameOf(ai))->ObjNameGetKind(ObjNameOf(ai)), 3);
  EXPECT_NE(ai->components[kObjSlotAgent], nullptr);
  // Filed among the aircraft (layer 4) at the agent's place.
  EXPECT_NE(ObjGridTileEntries(4, 0, 0, 0, nullptr, false), nullptr);

  g_log.clear();
  WorldObject* model = Keep(ObjectCreateModel(nullptr, 800));
  EXPECT_EQ(Log(), "viewer-body:2,lod800:4");
  EXPECT_NE(ObjPos(model), nullptr);

  g_log.clear();
  uint32_t id = 0;
  const float point[3] = {100, 200, 3};
  WorldObject* field = Keep(ObjectCreateAirportField(&id, point, "dema"));
  EXPECT_EQ(id, field->id);
  EXPECT_EQ(Log(), "field-dema:8");
  ObjName* name = ObjNameOf(field);
  EXPECT_STREQ(ObjNameOpsOf(name)->ObjNameGetText(name), "ap_dema");

  g_log.clear();
  ObjPosStatic* source = ObjPos(field);
  WorldObject* camera = Keep(ObjectCreateCamera(2.0f, source, source, 11, nullptr));
  EXPECT_EQ(Log(), "camera:3,scale,mode 11,source,target");
  EXPECT_NE(ObjPos(camera), nullptr);

  // Made with no owner, as a caller must, since the controller object does not exist yet.
  auto* agent = Make(nullptr, -1, "controller");
  WorldObject* controller = Keep(ObjectCreateController(1, 2, 3, agent));
  EXPECT_EQ(controller->components[kObjSlotAgent], agent);
  EXPECT_EQ(ObjPos(controller), nullptr);  // controllers have no place
  EXPECT_EQ(ObjNameOpsOf(ObjNameOf(controller))->ObjNameGetCallSignGroup(ObjNameOf(controller)), 3);
}

TEST_F(Factories, AnAiPlaneWithoutAnAgentIsNotMade) {
  g_agent = false;
  AgentFactory factory{AgentCreate};
  EXPECT_EQ(ObjectCreateAiPlane(3, 10, 11, &factory, 0, 0, 700), nullptr);
  // The flush destroys what the factory left queued; the layer must then be empty, which shows
  // that no entry was left behind.
  ObjectFlushDeleted();
  EXPECT_EQ(ObjGridTileEntries(4, 0, 0, 0, nullptr, false), nullptr);
}

TEST_F(Factories, AnAiPlaneWithoutItsModelIsFiledWithNoSize) {
  AgentFactory factory{AgentCreate};
  // Model 0 gives no renderer, so the aircraft is filed with a null renderer and radius 0 but is
  // still found in its tile.
  WorldObject* ai = Keep(ObjectCreateAiPlane(3, 10, 11, &factory, 0, 0, 0));
  ASSERT_NE(ai, nullptr);
  ObjGridEntry* e = ObjGridTileEntries(4, 0, 0, 0, nullptr, false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->radius, 0.0f);
  EXPECT_EQ(e->renderer, nullptr);
}

TEST_F(Factories, CloudModelsByPhaseAndClampedSize) {
  // The cases cover all six phases and both ends of the size clamp: size 7 counts as 4, so phase 2
  // gives 28159 + 4 = 28163, and size -1 counts as 0, so phase 3 gives 28189.
  struct Case {
    int32_t phase, size, sky, drift;
  } cases[] = {{0, 0, 28179, 28174},  {1, 2, 28191, 28186}, {2, 7, 28163, 28158},
               {3, -1, 28189, 28184}, {4, 4, 28183, 28178}, {5, 1, 28170, 28165}};
  for (const Case& c : cases) {
    EXPECT_EQ(SkyModelId(c.phase, c.size), c.sky) << c.phase << " " << c.size;
    EXPECT_EQ(DriftModelId(c.phase, c.size), c.drift) << c.phase << " " << c.size;
  }
  g_phase = 5;
  // Size 9 is held to 4, so phase 5 gives 28169 + 4 = 28173.
  WorldObject* sky = Keep(ObjectCreateSkyModel(9));
  EXPECT_EQ(Log(), "lod28173:4");
  EXPECT_EQ(ObjRenderGetFlags(sky->components[kObjSlotRenderer]), 0x2000u);
  EXPECT_FLOAT_EQ(g_overcast[0], -3.0f);  // the renderer's bounds handed on

  g_log.clear();
  const float at[3] = {20000, 100, 900};
  // Phase 5 and size 2 give 28164 + 2 = 28166. The x of 20000 lies in tile 1, which is where the
  // layer check below looks.
  WorldObject* drift = Keep(ObjectCreateDriftModel(at, 2, 3.14159265f));
  EXPECT_EQ(Log(), "lod28166:4,shade-table");
  EXPECT_EQ(ObjRenderGetFlags(drift->components[kObjSlotRenderer]), 0x12000u);
  ObjPosStatic* p = ObjPos(drift);
  EXPECT_EQ(static_cast<uint16_t>(ObjPosOpsOf(p)->ObjPosGetAngles(p)[2]), 32767);  // half a turn
  EXPECT_NE(ObjGridTileEntries(0, 1, 0, 0, nullptr, false), nullptr);              // layer 0
}

TEST_F(Factories, ThePlayerPlaneStartsByKind) {
  // Each case gives the height of the reference point and the height expected at the end. Ground
  // kinds ignore the 999 and end on their wheels, a flight start keeps its height, and an approach
  // is raised only when it is below 250.
  struct Case {
    uint8_t kind;
    float z;  // the reference point's height
    const char* start;
    float expectZ;
  } cases[] = {
      {0, 999, "start-parked", 51.5f},  // on the ground, raised by the wheels
      {1, 999, "start-runway", 51.5f},      {2, 900, "start-flight 0", 900.0f},  // model 0 x 256
      {3, 100, "start-approach 5", 250.0f},  // at least 200 over the ground
      {3, 600, "start-approach 5", 600.0f}, {4, 999, "start-4", 51.5f},
  };
  for (const Case& c : cases) {
    g_log.clear();
    // The start's own position stays at zero, so finding the aircraft at x 16500 proves that the
    // reference object's place was used. The y of -10 puts it in tile -1.
    const float ref[3] = {16500, -10, c.z};
    WorldObject* startPoint = Keep(ObjectCreatePoint(nullptr, ref));
    DoFlyStart start{};
    start.kind = c.kind;
    start.speed = 30.0f;
    for (int i = 0; i < 3; ++i) start.orientation[i][i] = 1.0f;
    start.startObject = startPoint;
    uint32_t id = 0;
    WorldObject* plane = Keep(ObjectCreatePlayerPlane(&id, &start, nullptr));
    EXPECT_EQ(id, plane->id);
    EXPECT_EQ(PlayerPlaneId(), id);
    float w[3];
    ObjPosStatic* p = ObjPos(plane);
    ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
    EXPECT_FLOAT_EQ(w[0], 16500.0f);
    EXPECT_FLOAT_EQ(w[2], c.expectZ) << int(c.kind) << " " << c.z;
    // Speed 30 along row 0 of an identity orientation.
    EXPECT_FLOAT_EQ(ObjPosOpsOf(p)->ObjPosGetVelocity(p)[0], 30.0f);
    // Filed among the aircraft in the tile of its real start.
    EXPECT_NE(ObjGridTileEntries(4, 1, -1, 0, nullptr, false), nullptr);
    // A ground start fits the aircraft to the surface under it before it is made.
    const bool onGround = c.kind == 0 || c.kind == 1 || c.kind == 4;
    // The whole sequence is compared, so a component made earlier or later than before fails here.
    // A change in the order of the factory has to be made in this text as well.
    EXPECT_EQ(
        Log(),
        std::string(onGround ? "fit 0," : "") +
            "logbook,plane2053:2,avionics:10,plane-renderer2053:4,sound-group,dictionary,attach-sound,pilot:6," +
            c.start + ",avionics-reset");
  }
}

TEST_F(Factories, DebrisCyclesAndIsFoundByEngine) {
  DoFlyStart start{};
  start.kind = 2;
  for (int i = 0; i < 3; ++i) start.orientation[i][i] = 1.0f;
  WorldObject* plane = Keep(ObjectCreatePlayerPlane(nullptr, &start, nullptr));
  const uint32_t player = plane->id;
  EXPECT_EQ(DebrisNextId(0), player);
  EXPECT_EQ(DebrisNextId(player), player);  // no debris yet
  // From here on every fake body reports engine 1, the player's included.
  g_engineSlot = 1;
  EXPECT_EQ(DebrisFindPart(1), plane);
  uint32_t a = 0, b = 0;
  g_log.clear();
  // The body is passed because the factory reaches the source aircraft through the body's owner.
  DebrisCreate(&a, plane->components[kObjSlotBody], nullptr);
  EXPECT_EQ(Log(), "debris-renderer:4,plane-copy:2");
  DebrisCreate(&b, plane->components[kObjSlotBody], nullptr);
  // Player -> newest -> older -> player; strangers go to the player.
  EXPECT_EQ(DebrisNextId(player), b);
  EXPECT_EQ(DebrisNextId(b), a);
  EXPECT_EQ(DebrisNextId(a), player);
  EXPECT_EQ(DebrisNextId(123456), player);
  // With debris about, the player's aircraft is never the answer.
  EXPECT_EQ(DebrisFindPart(1)->id, b);
  // Now no body has engine 1, so the search must end in null rather than fall back to the player.
  g_engineSlot = 5;
  EXPECT_EQ(DebrisFindPart(1), nullptr);
  DebrisDeleteAll();
  // Without the flush the piece would still be found, as deleted objects stay visible until then.
  ObjectFlushDeleted();
  EXPECT_EQ(ObjectFind(a), nullptr);
  EXPECT_EQ(DebrisNextId(player), player);
}

// Builds a feature record with an identity matrix at (1000, 2000, 0), so tests differ only in the
// name.
TileObjectRecord Feature(const char* name) {
  TileObjectRecord r{};
  r.type = kTileObjFeature;
  r.feature.flags = 0x10;
  r.feature.radius = 30.0f;
  std::snprintf(r.feature.name, sizeof r.feature.name, "%s", name);
  r.feature.thresholds[0] = 40;
  r.feature.thresholds[1] = -1;
  r.feature.levels = 2 << 16;
  r.feature.extent = 25.0f;
  for (int i = 0; i < 3; ++i) r.matrix[i][i] = 1.0f;
  r.position[0] = 1000.0f;
  r.position[1] = 2000.0f;
  return r;
}

TEST_F(Factories, TileRecordsReadBackAsWritten) {
  std::vector<uint8_t> bytes;
  TileObjectWrite(&bytes, Feature("hangar"));
  // A feature takes a 4-byte type, the feature record, and 48 bytes for the nine matrix and three
  // position floats.
  ASSERT_EQ(bytes.size(), 4 + kFeatureRecordSize + 48);
  TileObjectRecord field{};
  field.type = kTileObjAirportField;
  std::snprintf(field.ident, sizeof field.ident, "demb");
  field.position[2] = 4.0f;
  TileObjectWrite(&bytes, field);
  // The first record took 128 bytes. An airport field adds a 4-byte type, 8 of ident and 12 of
  // position, with no matrix.
  ASSERT_EQ(bytes.size(), 128u + 4 + 8 + 12);
  TileObjectWrite(&bytes, Feature("tw_tower"));

  TileStream s{bytes.data(), bytes.size(), 0, "t.mod"};
  WorldObject* hangar = Keep(ObjectReadFromTile(nullptr, &s));
  WorldObject* ap = Keep(ObjectReadFromTile(nullptr, &s));
  WorldObject* tower = Keep(ObjectReadFromTile(nullptr, &s));
  // The three reads must use up the stream exactly; a reader that took too little or too much of
  // one record would also spoil the next.
  EXPECT_EQ(s.pos, s.size);
  EXPECT_EQ(Log(), "feature-hangar:4,field-demb:8,feature-tw_tower:4");
  EXPECT_STREQ(ObjNameOpsOf(ObjNameOf(hangar))->ObjNameGetText(ObjNameOf(hangar)), "hangar");
  EXPECT_EQ(ObjNameOf(tower), nullptr);  // control towers go unnamed
  float w[3];
  ObjPosOpsOf(ObjPos(hangar))->ObjPosGetWorld(ObjPos(hangar), w);
  EXPECT_FLOAT_EQ(w[1], 2000.0f);
  ObjPosOpsOf(ObjPos(ap))->ObjPosGetWorld(ObjPos(ap), w);
  EXPECT_FLOAT_EQ(w[2], 4.0f);
}

TEST_F(Factories, DamagedTileRecordsAreRefused) {
  std::vector<uint8_t> bytes;
  TileObjectWrite(&bytes, Feature("hangar"));
  // The cut lengths end in different places: 0 and 2 bytes do not hold the 4-byte type, 40 stops
  // inside the feature record, and one byte less than the whole stops in the floats behind it.
  struct Case {
    size_t keep;
    const char* error;
  } cases[] = {{0, "short obj record"},
               {2, "short obj record"},
               {40, "short feature record"},
               {bytes.size() - 1, "short feature record"}};
  for (const Case& c : cases) {
    TileStream s{bytes.data(), c.keep, 0, "t.mod"};
    TileObjectRecord r;
    std::string error;
    EXPECT_FALSE(TileObjectRead(&s, &r, &error));
    EXPECT_EQ(error, c.error) << c.keep;
  }
  // The first four bytes are type 5 in little-endian order, which no reader knows; the rest is
  // filler.
  const uint8_t wrong[] = {5, 0, 0, 0, 1, 2, 3, 4};
  TileStream s{wrong, sizeof wrong, 0, "regions\\sanfran\\bad.mod"};
  // The report ends the process, so the call runs in a child process. The dots in the pattern
  // match the backslashes of the path.
  EXPECT_EXIT(ObjectReadFromTile(nullptr, &s), ::testing::ExitedWithCode(1),
              "Error: Wrong obj type 5 in regions.sanfran.bad\\.mod");
}

TEST_F(Factories, JetWashPushesOnlyThoseBehind) {
  AgentFactory factory{AgentCreate};
  // The other aircraft: model 3, nose along +x, at (1000, 1000, 100).
  WorldObject* other = Keep(ObjectCreateAiPlane(3, 10, 11, &factory, 0, 0, 700));
  // Setting the world position moves the aircraft from where its factory filed it to the place the
  // cases are measured from.
  ObjPosStatic* op = ObjPos(other);
  const float there[3] = {1000, 1000, 100};
  ObjPosOpsOf(op)->ObjPosSetWorld(op, there);
  // The own aircraft, with a body of its own.
  DoFlyStart start{};
  start.kind = 2;
  for (int i = 0; i < 3; ++i) start.orientation[i][i] = 1.0f;
  WorldObject* own = Keep(ObjectCreatePlayerPlane(nullptr, &start, nullptr));
  // The expected push is 4 (model strength) x 0.8 (rpm share) x 10 over the squared distance,
  // times the eighth power of the cosine off the tail axis. In the second case the offset is (-75,
  // 129.9), so the distance is 150 and the cosine 0.5, and 0.5 to the eighth is 1/256. The two
  // direction parts are then 0.5 and 0.866.
  struct Case {
    float at[3];
    float fx, fy;
  } cases[] = {
      // 150 straight behind: c = 1, F = 4 x 2000/2500 x 10 / 22500.
      {{850, 1000, 100}, -4.0f * 0.8f * 10.0f / 22500.0f, 0.0f},
      // 0.5 off-axis at 150: 256 times less, along the unit direction.
      {{925, 1000 + 129.903811f, 100},
       -4.0f * 0.8f * 10.0f / 22500.0f / 256.0f * 0.5f,
       4.0f * 0.8f * 10.0f / 22500.0f / 256.0f * 0.8660254f},
      {{1150, 1000, 100}, 0.0f, 0.0f},                    // in front: nothing
      {{790, 1000, 100}, 0.0f, 0.0f},                     // beyond 200
      {{999.5f, 1000, 100}, -4.0f * 0.8f * 10.0f, 0.0f},  // closer than 1: as at 1
      {{1000, 1000, 100}, 0.0f, 0.0f},  // at the same point: no direction, no push
  };
  for (const Case& c : cases) {
    ObjPosStatic* p = ObjPos(own);
    ObjPosOpsOf(p)->ObjPosSetWorld(p, c.at);
    // The wash starts at 9 on each axis, so the cases that expect 0 pass only if the old value is
    // really replaced.
    AcModelState state{{c.at[0], c.at[1], c.at[2]}, {9, 9, 9}};
    JetwashApply(p, &state);
    const float* f = JetwashGetForce(&state);
    // Allows a thousandth of the expected value, plus a tiny fixed amount so that an expected 0
    // can be compared as well.
    EXPECT_NEAR(f[0], c.fx, std::fabs(c.fx) * 1e-3f + 1e-12f) << c.at[0] << " " << c.at[1];
    EXPECT_NEAR(f[1], c.fy, std::fabs(c.fy) * 1e-3f + 1e-12f) << c.at[0] << " " << c.at[1];
    // At the same point the direction would be 0 divided by 0, and this catches a result that is
    // not a number.
    EXPECT_FALSE(std::isnan(f[2]));
  }
}

}  // namespace
