/*
 * Assembles each kind of world object: it takes a new id, makes the components in the order they
 * depend on each other, then sets the place and files moving objects in a grid layer. A missing
 * model is mostly logged and the object returned without a renderer; an aircraft without its agent
 * is taken back instead. The player's aircraft and the debris split off it are remembered by id,
 * and the debris functions at the end search and cycle through them.
 */
#include "world/objfact.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qm/dbglog.h"
#include "qm/message.h"
#include "res/resacc.h"
#include "shell/dofly.h"

namespace {

constexpr int32_t kNameRecordId = 2050;
constexpr int32_t kPlaneResourceId = 2053;

void Identity(float m[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

const ObjPosOps* Ops(ObjPosStatic* p) { return ObjPosOpsOf(p); }

// A renderer that could not be made (its model missing) leaves the object
// without one; the model is named so the missing data can be found.
void LogMissingModel(const char* what, int32_t id) {
  LogWrite(LogFormat("%s: no renderer for model %d", what, id), __FILE__, __LINE__);
}

// The debris list, newest first, and the player's aircraft.
struct DebrisNode {
  // An id is kept rather than a pointer, so a piece that has been flushed meanwhile simply is not
  // found.
  uint32_t id;
  DebrisNode* next;
};
DebrisNode* g_debris = nullptr;
uint32_t g_player = 0;

// The base model id of the clouds by time-of-day phase (dawn .. night).
constexpr int32_t kSkyBase[6] = {28179, 28189, 28159, 28189, 28179, 28169};
// Each base is followed by five size classes, and the drift models lie five below the sky models:
// phase 2 has 28154 to 28158 for drift and 28159 to 28163 for sky. Phases 0 and 4 share their
// models, as do 1 and 3.
constexpr int32_t kDriftBase[6] = {28174, 28184, 28154, 28184, 28174, 28164};
int32_t PhaseIndex(int32_t phase) { return std::clamp(phase, 0, 5); }

}  // namespace

// ---- the factories ----

AircraftNameRecord AircraftNameRead() {
  // These defaults are what the caller gets when the record is missing or short, so a factory can
  // always go on with some name and model 0.
  AircraftNameRecord r{-1, -1, 0, 0};
  auto* p = static_cast<const uint8_t*>(ResLock(kNameRecordId));
  if (!p) {
    LogWrite(LogFormat("no aircraft name record %d", kNameRecordId), __FILE__, __LINE__);
    return r;
  }
  // Four little-endian words, when the item holds them.
  const bool ok = ResSize(kNameRecordId) >= 16;
  // The words are put together byte by byte, so neither the alignment of the resource nor the byte
  // order of the machine matters. They are copied out here because the resource is unlocked before
  // they are used.
  int32_t v[4] = {};
  for (int i = 0; ok && i < 4; ++i)
    v[i] = static_cast<int32_t>(
        static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
        static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24);
  // Unlocking before the length is judged releases the lock on the short-record path as well.
  ResUnlockById(kNameRecordId);
  if (!ok) {
    LogWrite(LogFormat("aircraft name record %d is short", kNameRecordId), __FILE__, __LINE__);
    return r;
  }
  return {v[0], v[1], v[2], v[3]};
}

// The name comes before the agent, which is given it. The position is filed in the grid only after
// the agent exists, so it is filed at the place the agent has set, and a failed agent leaves
// nothing in the grid. Returns null when no agent could be made, while a missing model is only
// logged.
WorldObject* ObjectCreateAiPlane(int32_t kind, int32_t nameSoundGroup, int32_t number,
                                 AgentFactory* factory, int32_t a, int32_t b, int32_t modelId) {
  uint32_t id = 0;
  WorldObject* o = ObjectNewId(&id);
  ObjPosAi* pos = ObjPosAiCreate(o);
  ObjName* name = ObjNameCreateIds(o, nullptr, nullptr, kind, nameSoundGroup, number, 0);
  ObjComponent* renderer = ObjRenderLodCreate(o, modelId, &pos->moving.point);
  if (!renderer) LogMissingModel("ObjectCreateAiPlane", modelId);
  ObjComponent* agent =
      factory && factory->Create ? factory->Create(factory, o, a, b, name) : nullptr;
  if (!agent) {
    // The position is not filed yet: it goes without touching the grid.
    delete pos;
    // The position has just been freed, so its slot must be empty before the flush walks the
    // slots, or it would be destroyed twice.
    o->components[kObjSlotPosition] = nullptr;
    // The name and renderer stay in their slots and go with the object at the next flush.
    ObjectDelete(id);
    return nullptr;
  }
  o->components[kObjSlotAgent] = agent;
  ObjPosAiAttach(pos, renderer);
  AiBodyCreate(o);
  return o;
}

WorldObject* ObjectCreateController(int32_t nameSoundGroup, int32_t number, int32_t callSignGroup,
                                    ObjComponent* agent) {
  WorldObject* o = ObjectNewId(nullptr);
  ObjNameCreateIds(o, nullptr, nullptr, 0, nameSoundGroup, number, callSignGroup);
  o->components[kObjSlotAgent] = agent;
  // The caller made the agent before this object existed, so its owner can only be filled in now.
  // A controller gets no position component at all.
  if (agent) agent->owner = o;
  return o;
}

WorldObject* ObjectCreateAirportField(uint32_t* id, const float point[3], const char* ident) {
  WorldObject* o = ObjectNewId(id);
  ObjPosStatic* pos = ObjPositionStaticCreate(o);
  char text[16];
  // At most eight characters of the ident are used, so the text needs 3 + 8 + 1 = 12 of the 16
  // bytes. A null ident gives just "ap_".
  std::snprintf(text, sizeof text, "ap_%.8s", ident ? ident : "");
  ObjNameCreate(o, text);
  AirportFieldCreate(o, ident);
  float m[3][3];
  Identity(m);
  Ops(pos)->ObjPosSetWorld(pos, point);
  Ops(pos)->ObjPosSetMatrix(pos, m);
  return o;
}

WorldObject* ObjectCreateCamera(float scale, ObjPosStatic* source, ObjPosStatic* target,
                                uint8_t mode, CameraProvider provider) {
  WorldObject* o = ObjectNewId(nullptr);
  ObjPositionStaticCreate(o);
  ObjComponent* camera = CameraControllerCreate(o, provider);
  // Without a controller there is nothing to set up, but the object is still returned with its
  // position.
  if (camera) {
    CamSetScale(camera, scale);
    CamSetMode(camera, mode);
    CamSetSource(camera, source);
    CamSetTarget(camera, target);
  }
  return o;
}

WorldObject* ObjectCreatePoint(uint32_t* id, const float point[3]) {
  WorldObject* o = ObjectNewId(id);
  ObjPosStatic* pos = ObjPositionStaticCreate(o);
  float m[3][3];
  Identity(m);
  const float zero[3] = {0, 0, 0};
  // A null point means the world origin.
  Ops(pos)->ObjPosSetWorld(pos, point ? point : zero);
  Ops(pos)->ObjPosSetMatrix(pos, m);
  return o;
}

WorldObject* ObjectCreateModel(uint32_t* id, int32_t modelId) {
  WorldObject* o = ObjectNewId(id);
  ObjPosStatic* pos = ObjPositionStaticCreate(o);
  ViewerBodyCreate(o);
  // The object is returned even without a renderer; it then has only its position and its body.
  if (!ObjRenderLodCreate(o, modelId, pos)) LogMissingModel("ObjectCreateModel", modelId);
  return o;
}

int32_t SkyModelId(int32_t phase, int32_t sizeClass) {
  // Both inputs are clamped, so a bad value still names an existing row: phase 2 with size class 7
  // gives 28159 + 4 = 28163.
  return kSkyBase[PhaseIndex(phase)] + std::clamp(sizeClass, 0, 4);
}
int32_t DriftModelId(int32_t phase, int32_t sizeClass) {
  return kDriftBase[PhaseIndex(phase)] + std::clamp(sizeClass, 0, 4);
}

WorldObject* ObjectCreateSkyModel(int32_t sizeClass) {
  WorldObject* o = ObjectNewId(nullptr);
  ObjPosStatic* pos = ObjPositionStaticCreate(o);
  int32_t model = SkyModelId(TimeOfDayPhase(), sizeClass);
  ObjComponent* renderer = ObjRenderLodCreate(o, model, pos);
  float m[3][3];
  Identity(m);
  Ops(pos)->ObjPosSetMatrix(pos, m);
  // Without a renderer there are no bounds to hand on, so the overcast record keeps what it had.
  if (!renderer) {
    LogMissingModel("ObjectCreateSkyModel", model);
    return o;
  }
  // The flag is added to those the renderer already carries, so none of its own are lost.
  ObjRenderSetFlags(renderer, ObjRenderGetFlags(renderer) | 0x2000);
  float min[3], max[3];
  ObjRenderGetBounds(renderer, min, max);
  OvercastSetBounds(min, max);
  return o;
}

WorldObject* ObjectCreateDriftModel(const float point[3], int32_t sizeClass, float heading) {
  WorldObject* o = ObjectNewId(nullptr);
  ObjPosMoving* pos = ObjPosMovingCreate(o);
  int32_t model = DriftModelId(TimeOfDayPhase(), sizeClass);
  ObjComponent* renderer = ObjRenderLodCreate(o, model, &pos->point);
  if (!renderer) LogMissingModel("ObjectCreateDriftModel", model);
  // Drifting clouds are filed in layer 0, apart from the aircraft in layer 4. This is done with a
  // null renderer too.
  ObjPosMovingAttach(pos, renderer, point, 0);
  // Turns radians into a 16-bit fraction of a turn: half a turn gives 32767. It goes through 32
  // bits because larger headings pass the int16 range and must wrap: three quarters of a turn
  // gives 49151, stored as -16385.
  auto turn = static_cast<int32_t>(heading / 6.2831853f * 65535.0f);
  const int16_t angles[3] = {0, 0, static_cast<int16_t>(turn)};
  Ops(&pos->point)->ObjPosSetAngles(&pos->point, angles);
  if (renderer) {
    ObjRenderSetFlags(renderer, ObjRenderGetFlags(renderer) | 0x12000);
    ObjRenderSetShadeTable(renderer, ShadeHazeFogTables());
  }
  return o;
}

WorldObject* ObjectCreateBolt(const void* bolt, float value, const float point[3], float scale) {
  WorldObject* o = ObjectNewId(nullptr);
  ObjPosMoving* pos = ObjPosMovingCreate(o);
  ObjComponent* renderer = ObjRenderBoltCreate(o, bolt, value, scale, &pos->point);
  ObjPosMovingAttach(pos, renderer, point, 0);
  float m[3][3];
  Identity(m);
  // With the identity matrix the bolt's own z axis, ground to cloud base, stands upright in the
  // world.
  Ops(&pos->point)->ObjPosSetMatrix(&pos->point, m);
  return o;
}

// The order matters here. The aircraft file and the surface fit come first, as they decide which
// aircraft is open; then the components are made, the object is filed and moved to its real start,
// and the sounds are attached to the finished body. The start routine for the kind runs after
// that, and ground starts are raised onto their wheels at the end.
WorldObject* ObjectCreatePlayerPlane(uint32_t* id, const DoFlyStart* start, const char* name) {
  if (name) PlaneResOpen(name);
  DoFlyStart none{};
  // A default start would leave the orientation without usable axes, so it is made the identity.
  Identity(none.orientation);
  const DoFlyStart& s = start ? *start : none;
  // The real start is the start reference object's place and orientation.
  float p[3] = {s.pos[0], s.pos[1], s.pos[2]};
  ObjPosStatic* ref = s.startObject ? ObjPos(s.startObject) : nullptr;
  if (ref) Ops(ref)->ObjPosGetWorld(ref, p);
  const int kind = s.kind;
  const bool onGround = kind == 0 || kind == 1 || kind == 4;
  if (onGround) {
    // The aircraft is chosen before it is made: one that cannot stand on
    // the ground or water under its start gives way to one that can.
    int surface = 0;
    // On a ground start the height of the start is dropped and the terrain height under it used
    // instead.
    p[2] = TerrainSampleHeight(p, &surface);
    PlayerPlaneFitSurface(surface);
  }
  // Read only now, because the surface fit may have opened another aircraft, and the record comes
  // from the open file.
  AircraftNameRecord rec = AircraftNameRead();
  LogbookMakeAircraftId(rec.logbookSlot);
  uint32_t made = 0;
  WorldObject* o = ObjectNewId(&made);
  ObjPosMoving* moving = ObjPosMovingCreate(o);
  ObjPosStatic* pos = &moving->point;
  ObjNameCreateIds(o, nullptr, nullptr, rec.model, rec.nameSoundGroup, rec.number, 0);
  Ops(pos)->ObjPosSetMatrix(pos, s.orientation);
  // Row 0 of the orientation is the nose direction, so a speed of 30 with the identity gives (30,
  // 0, 0).
  const float velocity[3] = {s.speed * s.orientation[0][0], s.speed * s.orientation[0][1],
                             s.speed * s.orientation[0][2]};
  Ops(pos)->ObjPosSetVelocity(pos, velocity);
  PlaneCreate(o, kPlaneResourceId);
  ObjComponent* avionics = AvionicsCreate(o);
  ObjComponent* renderer = ObjRenderPlaneCreate(o, kPlaneResourceId, pos);
  if (!renderer) LogMissingModel("ObjectCreatePlayerPlane", kPlaneResourceId);
  ObjPosMovingAttach(moving, renderer, s.pos, 4);
  // Attaching filed the aircraft at the start's own coordinates; this moves it, and its grid
  // entry, to the real start.
  Ops(pos)->ObjPosSetWorld(pos, p);
  // The reference object's orientation replaces the one set above from the start.
  if (ref) Ops(pos)->ObjPosSetMatrix(pos, Ops(ref)->ObjPosGetMatrix(ref));
  if (SndManagerExists()) {
    VoiceLoadSoundGroup(15500);
    SndLoadSampleDictionary(15050);
    SndAttachToAircraft(o->components[kObjSlotBody], 26991);
  }
  PilotCreate(o);
  switch (kind) {
    case 0:
      PlaneStartParked(o);
      break;
    case 1:
      PlaneStartOnRunway(o);
      break;
    case 2:
      // The model is passed times 256, plus 5 on an approach: model 2 gives 512 here and 517
      // there.
      PlaneStartInFlight(o, rec.model * 256);
      break;
    case 3: {
      // An approach begins at least 200 above the terrain: over ground at 50, a start at 100 is
      // lifted to 250, while one at 600 stays.
      float ground = TerrainSampleHeight(p, nullptr) + 200.0f;
      if (p[2] < ground) {
        p[2] = ground;
        Ops(pos)->ObjPosSetWorld(pos, p);
      }
      PlaneStartOnApproach(o, rec.model * 256 + 5);
      break;
    }
    case 4:
      PlaneStartKind4(o);
      break;
    default:
      break;
  }
  if (onGround) {
    // The height so far is that of the ground itself; the offset lifts the aircraft so that its
    // wheels touch it, as in 50 + 1.5 = 51.5.
    p[2] += PlaneWheelOffset(o);
    Ops(pos)->ObjPosSetWorld(pos, p);
  }
  if (avionics) AvionicsReset(avionics);
  // Stored last, so anything called while the aircraft is being built still reads the previous
  // player id.
  g_player = made;
  if (id) *id = made;
  // The log's own formatter reads "%f" as fixed point: the line is made here.
  char line[120];
  std::snprintf(line, sizeof line, "player aircraft %u (model %d) at %.1f %.1f %.1f, start kind %d",
                made, rec.model, static_cast<double>(p[0]), static_cast<double>(p[1]),
                static_cast<double>(p[2]), kind);
  LogWrite(line, __FILE__, __LINE__);
  return o;
}

// The piece starts as a double of the aircraft it breaks from: a copy of its renderer, and the
// same place, orientation, velocity and spin, so that it carries on the motion. The parts given
// then make its body.
WorldObject* DebrisCreate(uint32_t* id, ObjComponent* plane, const void* parts) {
  uint32_t made = 0;
  WorldObject* o = ObjectNewId(&made);
  ObjPosMoving* moving = ObjPosMovingCreate(o);
  ObjPosStatic* pos = &moving->point;
  WorldObject* source = plane ? plane->owner : nullptr;
  ObjPosStatic* from = ObjPos(source);
  float w[3] = {0, 0, 0};
  if (from) Ops(from)->ObjPosGetWorld(from, w);
  ObjComponent* sourceRenderer = source ? source->components[kObjSlotRenderer] : nullptr;
  ObjComponent* renderer = sourceRenderer ? ObjRenderPlaneCopy(o, sourceRenderer, pos) : nullptr;
  ObjPosMovingAttach(moving, renderer, w, 4);
  if (from) {
    Ops(pos)->ObjPosSetWorld(pos, w);
    Ops(pos)->ObjPosSetMatrix(pos, Ops(from)->ObjPosGetMatrix(from));
    Ops(pos)->ObjPosSetVelocity(pos, Ops(from)->ObjPosGetVelocity(from));
    Ops(pos)->ObjPosSetSpin(pos, Ops(from)->ObjPosGetSpin(from));
  }
  PlaneCreateCopy(o, parts);
  AircraftNameRecord rec = AircraftNameRead();
  ObjNameCreateIds(o, nullptr, nullptr, rec.model, rec.nameSoundGroup, rec.number, 0);
  if (id) *id = made;
  // Put at the head, so searches and cycling meet the newest piece first.
  g_debris = new DebrisNode{made, g_debris};
  return o;
}

WorldObject* ObjectReadFromTile(uint32_t* id, TileStream* stream) {
  TileObjectRecord r;
  std::string error;
  // A failed read ends the program inside the report, so the code below only sees a complete
  // record.
  if (!TileObjectRead(stream, &r, &error))
    ReportError(1, "%s in %s\n", error.c_str(), stream->file ? stream->file : "a feature tile");
  if (r.type == kTileObjAirportField) return ObjectCreateAirportField(id, r.position, r.ident);
  WorldObject* o = ObjectNewId(id);
  ObjPosStatic* pos = ObjPositionStaticCreate(o);
  ObjRenderFeatureCreate(o, &r.feature, pos);
  // Only the first three characters are compared, so a feature called "tw_tower" gets no name
  // component.
  if (std::strncmp(r.feature.name, "tw_", 3) != 0) ObjNameCreate(o, r.feature.name);
  Ops(pos)->ObjPosSetWorld(pos, r.position);
  Ops(pos)->ObjPosSetMatrix(pos, r.matrix);
  return o;
}

// ---- debris ----

WorldObject* DebrisFindPart(int32_t slot) {
  // As soon as there is any debris, only the pieces are asked, newest first. The player's aircraft
  // is then never returned, even if it reports the engine; the answer is null when no piece does.
  if (g_debris) {
    for (DebrisNode* n = g_debris; n; n = n->next) {
      WorldObject* o = ObjectFind(n->id);
      ObjComponent* body = o ? o->components[kObjSlotBody] : nullptr;
      if (body && PlaneHasEngine(body, slot)) return o;
    }
    return nullptr;
  }
  WorldObject* player = g_player ? ObjectFind(g_player) : nullptr;
  ObjComponent* body = player ? player->components[kObjSlotBody] : nullptr;
  return body && PlaneHasEngine(body, slot) ? player : nullptr;
}

// Steps through a ring: player, newest piece, older pieces, and back to the player. Both 0 and an
// id that is not in the ring lead to the player, so a caller can start from anything.
uint32_t DebrisNextId(uint32_t id) {
  if (id == 0) return g_player;
  if (id == g_player) return g_debris ? g_debris->id : g_player;
  for (DebrisNode* n = g_debris; n; n = n->next)
    if (n->id == id) return n->next ? n->next->id : g_player;
  return g_player;
}

void DebrisDeleteAll() {
  while (DebrisNode* n = g_debris) {
    g_debris = n->next;
    // This only queues the object, which can still be found until the next flush. A piece that is
    // already gone gives null and does no harm.
    ObjectDelete(n->id);
    delete n;
  }
}

uint32_t PlayerPlaneId() { return g_player; }
