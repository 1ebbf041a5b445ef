/*
 * Holds where an object is, as a tile plus an offset inside it, and what it is called. Position
 * components come in static, moving, AI-driven and segment kinds that begin with the same static
 * part, and an operations table picks the behaviour, so callers go through ObjPosOpsOf. Moving and
 * AI points refile their grid entry when they change tile, and AI getters first pull due values
 * from the agent. The kinds with grid entries are created first and filed by a separate attach
 * call. The name component looks up texts on demand and keeps them.
 */
#include "world/objpos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "m3d/m3.h"
#include "shell/gametime.h"

namespace {

constexpr float kTile = 16384.0f;

void Identity(float m[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

void SetWorldStatic(ObjPosStatic* p, const float w[3]) {
  p->tile[0] = ObjPosTileOf(w[0], &p->local[0]);
  p->tile[1] = ObjPosTileOf(w[1], &p->local[1]);
  p->z = w[2];
}
void GetWorldStatic(ObjPosStatic* p, float out[3]) {
  out[0] = static_cast<float>(p->tile[0]) * kTile + p->local[0];
  out[1] = static_cast<float>(p->tile[1]) * kTile + p->local[1];
  out[2] = p->z;
}
// Leaves the old angles in place but marks them stale; GetAngles converts the matrix when next
// asked.
void SetMatrix(ObjPosStatic* p, const float m[3][3]) {
  std::memcpy(p->matrix, m, sizeof p->matrix);
  p->anglesValid = 0;
}
const float (*GetMatrix(ObjPosStatic* p))[3] { return p->matrix; }
// The matrix's three vectors are stored as the library's matrix stores its
// columns, so the two convert by layout.
void SetAngles(ObjPosStatic* p, const int16_t a[3]) {
  std::memcpy(p->angles, a, sizeof p->angles);
  m3_angvec v{static_cast<m3_angle>(a[0]), static_cast<m3_angle>(a[1]),
              static_cast<m3_angle>(a[2])};
  m3_matrix m;
  m3_mat_from_angles(&m, &v);
  std::memcpy(p->matrix, &m, sizeof p->matrix);
  p->anglesValid = 1;
}
const int16_t* GetAngles(ObjPosStatic* p) {
  if (!p->anglesValid) {
    m3_matrix m;
    std::memcpy(&m, p->matrix, sizeof m);
    m3_angvec v;
    m3_mat_to_angles(&v, &m);
    p->angles[0] = static_cast<int16_t>(v.x);
    p->angles[1] = static_cast<int16_t>(v.y);
    p->angles[2] = static_cast<int16_t>(v.z);
    p->anglesValid = 1;
  }
  return p->angles;
}
void MoveStatic(ObjPosStatic* p, const float d[3]) {
  p->local[0] += d[0];
  p->local[1] += d[1];
  p->z += d[2];
  // Loops rather than stepping once, so a move over several tiles still ends with an offset from 0
  // to below 16384. From 16000, a move of 1000 gives 17000, then 616 in the next tile.
  for (int i = 0; i < 2; ++i) {
    while (p->local[i] < 0.0f) {
      p->local[i] += kTile;
      --p->tile[i];
    }
    // Must follow the loop above: a tiny negative such as -0.0001 plus 16384 rounds to 16384 in a
    // float, and this loop turns that into 0 in the tile it came from.
    while (p->local[i] >= kTile) {
      p->local[i] -= kTile;
      ++p->tile[i];
    }
  }
}
int GetTile(ObjPosStatic* p, int32_t out[2]) {
  out[0] = p->tile[0];
  out[1] = p->tile[1];
  return 8;
}
void GetLocal(ObjPosStatic* p, float out[3]) {
  out[0] = p->local[0];
  out[1] = p->local[1];
  out[2] = p->z;
}
void SetVelocity(ObjPosStatic* p, const float v[3]) {
  std::memcpy(p->velocity, v, sizeof p->velocity);
}
const float* GetVelocity(ObjPosStatic* p) { return p->velocity; }
void SetSpin(ObjPosStatic* p, const float v[3]) { std::memcpy(p->spin, v, sizeof p->spin); }
const float* GetSpin(ObjPosStatic* p) { return p->spin; }
void GetTransform(ObjPosStatic* p, float out[12]) {
  // Going through the table instead of the fields lets an AI point refresh its angles and position
  // first.
  const ObjPosOps* ops = ObjPosOpsOf(p);
  std::memcpy(out, ops->ObjPosGetMatrix(p), 9 * sizeof(float));
  ops->ObjPosGetWorld(p, out + 9);
}
void Hook(ObjComponent*) {}

// Moving points keep their grid entry on their tile, its centre on their place.
void Refile(ObjPosMoving* m) {
  float w[3];
  GetWorldStatic(&m->point, w);
  if (m->entry.tile[0] != m->point.tile[0] || m->entry.tile[1] != m->point.tile[1]) {
    // Must run while entry.tile still holds the old tile, since ObjGridRemove finds the bucket
    // from it; otherwise the entry would stay linked in its old bucket.
    ObjGridRemove(m->layer, &m->entry);
    m->entry.tile[0] = m->point.tile[0];
    m->entry.tile[1] = m->point.tile[1];
    ObjGridInsert(m->layer, &m->entry);
  }
  std::memcpy(m->entry.centre, w, sizeof w);
}
void SetWorldMoving(ObjPosStatic* p, const float w[3]) {
  SetWorldStatic(p, w);
  Refile(reinterpret_cast<ObjPosMoving*>(p));
}
// Reads the cached centre instead of adding tile and offset again, so whatever moves the point
// must also update the entry, as Refile does.
void GetWorldMoving(ObjPosStatic* p, float out[3]) {
  std::memcpy(out, reinterpret_cast<ObjPosMoving*>(p)->entry.centre, 3 * sizeof(float));
}
void MoveMoving(ObjPosStatic* p, const float d[3]) {
  MoveStatic(p, d);
  Refile(reinterpret_cast<ObjPosMoving*>(p));
}
void Nothing(ObjPosStatic*, const float*) {}

// AI-driven points ask the aircraft's agent at most once per game-time value
// for each of position, velocity and angles.
enum { kStampPosition, kStampVelocity, kStampAngles };
// Returns the agent only when the clock has passed this stamp: with a stamp of 500, time 500 gives
// null and 501 gives the agent. An object without an agent also gives null, and the refreshers
// then keep the last values.
ObjComponent* AgentDue(ObjPosStatic* p, int stamp) {
  auto* ai = reinterpret_cast<ObjPosAi*>(p);
  ObjComponent* agent = p->base.owner ? p->base.owner->components[kObjSlotAgent] : nullptr;
  if (!agent || !(ai->stamps[stamp] < g_gameClock.time)) return nullptr;
  // Stamped before the agent is asked, so a nested request for the same value at this time finds
  // nothing due.
  ai->stamps[stamp] = g_gameClock.time;
  return agent;
}
void RefreshPosition(ObjPosStatic* p) {
  if (ObjComponent* agent = AgentDue(p, kStampPosition)) {
    double d[3];
    AgentGetWorldPosition(agent, d);
    float w[3] = {static_cast<float>(d[0]), static_cast<float>(d[1]),
                  static_cast<float>(d[2] + reinterpret_cast<ObjPosAi*>(p)->heightOffset)};
    SetWorldStatic(p, w);
    Refile(reinterpret_cast<ObjPosMoving*>(p));
  }
}
void RefreshVelocity(ObjPosStatic* p) {
  if (ObjComponent* agent = AgentDue(p, kStampVelocity)) {
    double d[3];
    AgentGetWorldVelocity(agent, d);
    for (int i = 0; i < 3; ++i) p->velocity[i] = static_cast<float>(d[i]);
  }
}
void RefreshAngles(ObjPosStatic* p) {
  if (ObjComponent* agent = AgentDue(p, kStampAngles)) {
    double d[3];
    AgentGetWorldAttitude(agent, d);
    int16_t a[3];
    // The scale is 65536 / 360, so a full turn spans the 16-bit range, and the fraction is cut
    // off: 90 gives 16383. Going through 32 bits lets 270 become 49151 first and then wrap to
    // -16385.
    for (int i = 0; i < 3; ++i) a[i] = static_cast<int16_t>(static_cast<int32_t>(d[i] * 182.04444));
    SetAngles(p, a);
  }
}
void GetWorldAi(ObjPosStatic* p, float out[3]) {
  RefreshPosition(p);
  GetWorldMoving(p, out);
}
const float (*GetMatrixAi(ObjPosStatic* p))[3] {
  RefreshAngles(p);
  return p->matrix;
}
const int16_t* GetAnglesAi(ObjPosStatic* p) {
  RefreshAngles(p);
  return GetAngles(p);
}
int GetTileAi(ObjPosStatic* p, int32_t out[2]) {
  RefreshPosition(p);
  return GetTile(p, out);
}
void GetLocalAi(ObjPosStatic* p, float out[3]) {
  RefreshPosition(p);
  GetLocal(p, out);
}
const float* GetVelocityAi(ObjPosStatic* p) {
  RefreshVelocity(p);
  return p->velocity;
}

void DestroyStatic(ObjComponent* c) { delete reinterpret_cast<ObjPosStatic*>(c); }
// The entry lives inside the component, so it must leave the grid before the memory goes;
// otherwise the bucket chain would run through freed memory.
void DestroyMoving(ObjComponent* c) {
  auto* m = reinterpret_cast<ObjPosMoving*>(c);
  ObjGridRemove(m->layer, &m->entry);
  delete m;
}
void DestroyAi(ObjComponent* c) {
  auto* a = reinterpret_cast<ObjPosAi*>(c);
  ObjGridRemove(a->moving.layer, &a->moving.entry);
  delete a;
}
void DestroySegment(ObjComponent* c) {
  auto* s = reinterpret_cast<ObjPosSegment*>(c);
  for (int i = 0; i < s->pieces; ++i) ObjGridRemove(s->layer, &s->piece[i]);
  delete s;
}

const ObjPosOps kStaticOps = {{DestroyStatic, nullptr, Hook, Hook},
                              SetWorldStatic,
                              GetWorldStatic,
                              SetMatrix,
                              GetMatrix,
                              SetAngles,
                              GetAngles,
                              MoveStatic,
                              GetTile,
                              GetLocal,
                              SetVelocity,
                              GetVelocity,
                              SetSpin,
                              GetSpin,
                              GetTransform};
const ObjPosOps kMovingOps = {{DestroyMoving, nullptr, Hook, Hook},
                              SetWorldMoving,
                              GetWorldMoving,
                              SetMatrix,
                              GetMatrix,
                              SetAngles,
                              GetAngles,
                              MoveMoving,
                              GetTile,
                              GetLocal,
                              SetVelocity,
                              GetVelocity,
                              SetSpin,
                              GetSpin,
                              GetTransform};
// The setters leave the stamps alone, so the next due refresh overwrites a position, velocity or
// attitude set by hand. Spin is not asked from the agent and stays as stored.
const ObjPosOps kAiOps = {{DestroyAi, nullptr, Hook, Hook},
                          SetWorldMoving,
                          GetWorldAi,
                          SetMatrix,
                          GetMatrixAi,
                          SetAngles,
                          GetAnglesAi,
                          MoveMoving,
                          GetTileAi,
                          GetLocalAi,
                          SetVelocity,
                          GetVelocityAi,
                          SetSpin,
                          GetSpin,
                          GetTransform};
const ObjPosOps kSegmentOps = {{DestroySegment, nullptr, Hook, Hook},
                               Nothing,
                               GetWorldStatic,
                               SetMatrix,
                               GetMatrix,
                               SetAngles,
                               GetAngles,
                               Nothing,
                               GetTile,
                               GetLocal,
                               SetVelocity,
                               GetVelocity,
                               SetSpin,
                               GetSpin,
                               GetTransform};

template <class T>
T* Attach(WorldObject* object, const ObjPosOps* ops) {
  auto* p = new T{};
  p->point.base.ops = &ops->base;
  p->point.base.owner = object;
  Identity(p->point.matrix);
  object->components[kObjSlotPosition] = &p->point.base;
  return p;
}

float Radius(ObjComponent* r) { return r ? ObjRenderGetRadius(r) : 0.0f; }
float Extent(ObjComponent* r) { return r ? ObjRenderGetExtent(r) : 0.0f; }

}  // namespace

// The factor is 1/16384. Floor rather than truncation keeps the offset from going negative west
// and south of the origin: -1 gives tile -1 and offset 16383.
int32_t ObjPosTileOf(float c, float* local) {
  auto tile = static_cast<int32_t>(std::floor(c * 0.000061035156f));
  *local = c - static_cast<float>(tile) * kTile;
  return tile;
}

ObjPosStatic* ObjPositionStaticCreate(WorldObject* object) {
  auto* p = new ObjPosStatic{};
  p->base.ops = &kStaticOps.base;
  p->base.owner = object;
  Identity(p->matrix);
  object->components[kObjSlotPosition] = &p->base;
  return p;
}

ObjPosMoving* ObjPosMovingCreate(WorldObject* object) {
  return Attach<ObjPosMoving>(object, &kMovingOps);
}

// A null world files the point at the origin. Tile and layer are set before the insertion, as the
// bucket and later removals depend on them.
void ObjPosMovingAttach(ObjPosMoving* p, ObjComponent* renderer, const float* world,
                        int32_t layer) {
  float w[3] = {0, 0, 0};
  if (world) std::memcpy(w, world, sizeof w);
  std::memcpy(p->entry.centre, w, sizeof w);
  SetWorldStatic(&p->point, w);
  p->layer = layer;
  p->entry.tile[0] = p->point.tile[0];
  p->entry.tile[1] = p->point.tile[1];
  p->entry.tile[2] = 0;
  ObjGridInsert(layer, &p->entry);
  // Without a renderer (its model missing) the entry is filed with radius and
  // extent 0 rather than read through a null component.
  p->entry.renderer = renderer;
  p->entry.radius = Radius(renderer);
  // For an AI point this can ask the agent and refile the entry, which needs the layer stored and
  // the entry already in the grid.
  ObjPosOpsOf(&p->point)->ObjPosGetWorld(&p->point, p->entry.centre);
  p->entry.extent = Extent(renderer);
  p->entry.edgeFlags = 0;
}

ObjPosAi* ObjPosAiCreate(WorldObject* object) {
  auto* p = new ObjPosAi{};
  p->moving.point.base.ops = &kAiOps.base;
  p->moving.point.base.owner = object;
  Identity(p->moving.point.matrix);
  object->components[kObjSlotPosition] = &p->moving.point.base;
  return p;
}

void ObjPosAiAttach(ObjPosAi* p, ObjComponent* renderer) {
  std::memset(p->moving.point.spin, 0, sizeof p->moving.point.spin);
  float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  if (renderer) ObjRenderGetBounds(renderer, min, max);
  // A model whose lowest point is at z = -3 gives an offset of 3, so RefreshPosition puts that
  // point at the agent's height.
  p->heightOffset = -min[2];
  ObjPosMovingAttach(&p->moving, renderer, nullptr, 4);
}

// An entry can be filed under one tile only, so a line whose ends lie in different tiles is cut at
// a tile border into two pieces that share point c. Nothing is filed until ObjPosSegmentAttach.
ObjPosSegment* ObjPosSegmentCreate(WorldObject* object, const float a[3], const float b[3]) {
  auto* s = Attach<ObjPosSegment>(object, &kSegmentOps);
  float la, lb;
  int32_t ta[2] = {ObjPosTileOf(a[0], &la), ObjPosTileOf(a[1], &la)};
  int32_t tb[2] = {ObjPosTileOf(b[0], &lb), ObjPosTileOf(b[1], &lb)};
  auto piece = [](ObjGridEntry* e, const int32_t tile[2], const float p[3], const float q[3],
                  int32_t flags) {
    e->tile[0] = tile[0];
    e->tile[1] = tile[1];
    e->tile[2] = 0;
    e->edgeFlags = flags;
    for (int i = 0; i < 3; ++i) e->centre[i] = (p[i] + q[i]) / 2;
    float dx = e->centre[0] - p[0], dy = e->centre[1] - p[1], dz = e->centre[2] - p[2];
    // Both become half the piece's length: ends (0, 0, 0) and (30, 40, 0) give centre (15, 20, 0)
    // and 25.
    e->extent = e->radius = std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  if (ta[0] == tb[0] && ta[1] == tb[1]) {
    s->pieces = 1;
    piece(&s->piece[0], ta, a, b, 0);
    return s;
  }
  s->pieces = 2;
  float c[3];
  int32_t flagsA, flagsB;
  if (ta[0] == tb[0]) {
    // The larger of two neighbouring tile numbers times the tile size is their shared border:
    // tiles 0 and 1 meet at 16384.
    float y = static_cast<float>(std::max(ta[1], tb[1])) * kTile;
    // The tiles differ in y here, so the divisor cannot be zero. With a at 16000 and b at 17000, t
    // is 384 / 1000 = 0.384.
    float t = (y - a[1]) / (b[1] - a[1]);
    c[0] = a[0] + t * (b[0] - a[0]);
    c[1] = y;
    c[2] = a[2] + t * (b[2] - a[2]);
    bool aLower = ta[1] < tb[1];
    // The flag names the edge each piece touches: the line leaves the lower tile by its north edge
    // (8) and enters the other by its south edge (2).
    flagsA = aLower ? 8 : 2;
    flagsB = aLower ? 2 : 8;
  } else {
    float x = static_cast<float>(std::max(ta[0], tb[0])) * kTile;
    float t = (x - a[0]) / (b[0] - a[0]);
    c[0] = x;
    c[1] = a[1] + t * (b[1] - a[1]);
    c[2] = a[2] + t * (b[2] - a[2]);
    bool aLower = ta[0] < tb[0];
    flagsA = aLower ? 4 : 1;
    flagsB = aLower ? 1 : 4;
  }
  piece(&s->piece[0], ta, a, c, flagsA);
  piece(&s->piece[1], tb, c, b, flagsB);
  return s;
}

void ObjPosSegmentAttach(ObjPosSegment* s, ObjComponent* renderer, const float midpoint[3],
                         int32_t layer) {
  // Called directly because the segment table's own slots for setting and moving the position do
  // nothing.
  SetWorldStatic(&s->point, midpoint);
  // A single piece takes its figures from the caller and the renderer; two pieces keep the centres
  // and half lengths computed at creation, since these figures describe the whole segment.
  if (s->pieces == 1) {
    std::memcpy(s->piece[0].centre, midpoint, 3 * sizeof(float));
    s->piece[0].radius = Radius(renderer);
    s->piece[0].extent = Extent(renderer);
  }
  s->layer = layer;
  for (int i = 0; i < s->pieces; ++i) {
    s->piece[i].renderer = renderer;
    ObjGridInsert(layer, &s->piece[i]);
  }
}

// The table's address serves as the type mark: a null object, an empty slot or a component with
// another table gives null, so callers need one check before the cast pointer is used.
ObjPosStatic* ObjPos(WorldObject* object) {
  ObjComponent* c = object ? object->components[kObjSlotPosition] : nullptr;
  if (!c || (c->ops != &kStaticOps.base && c->ops != &kMovingOps.base && c->ops != &kAiOps.base &&
             c->ops != &kSegmentOps.base))
    return nullptr;
  return reinterpret_cast<ObjPosStatic*>(c);
}

const ObjPosOps* ObjPosOpsOf(ObjPosStatic* p) {
  return reinterpret_cast<const ObjPosOps*>(p->base.ops);
}

// ---- name component ----

namespace {

// The copy belongs to the caller and is released with delete[]; null stays null, which the getters
// treat as not looked up yet.
char* Dup(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* d = new char[n];
  std::memcpy(d, s, n);
  return d;
}
const char* SoundText(int32_t id) { return SndManagerExists() ? SndSampleText(id) : nullptr; }

// Tries the stored text, then the full name, then call sign plus number, and keeps a copy that
// lasts until NameDestroy. "Viper" and "2" give "Viper 2". A missing number stores "(NULL)" for
// good, whereas a missing sound manager or call sign stores nothing, so a later call tries again.
const char* NameGetText(ObjName* n) {
  if (n->text) return n->text;
  if (!SndManagerExists()) return nullptr;
  if (const char* full = SndSampleText(n->nameSoundGroup)) {
    n->text = Dup(full);
    return n->text;
  }
  const char* callSign = SndSampleText(n->callSignGroup);
  if (!callSign) return nullptr;
  const char* number = SndSampleText(n->number);
  n->text = Dup(number ? (std::string(callSign) + " " + number).c_str() : "(NULL)");
  return n->text;
}
int32_t NameGetSoundGroup(ObjName* n) { return n->nameSoundGroup; }
int32_t NameGetExtra(ObjName*) { return 0; }
const char* NameGetSecondText(ObjName* n) {
  if (!n->secondText) n->secondText = Dup(SoundText(n->number));
  return n->secondText;
}
int32_t NameGetKind(ObjName* n) { return n->kind; }
int32_t NameGetNumber(ObjName* n) { return n->number; }
int32_t NameGetCallSignGroup(ObjName* n) { return n->callSignGroup; }
void NameDestroy(ObjComponent* c) {
  auto* n = reinterpret_cast<ObjName*>(c);
  delete[] n->text;
  delete[] n->secondText;
  delete n;
}

const ObjNameOps kNameOps = {{NameDestroy, nullptr, Hook, Hook},
                             NameGetText,
                             NameGetSoundGroup,
                             NameGetExtra,
                             NameGetSecondText,
                             NameGetKind,
                             NameGetNumber,
                             NameGetCallSignGroup};

}  // namespace

ObjName* ObjNameCreateIds(WorldObject* object, const char* text, const char* secondText,
                          int32_t kind, int32_t nameSoundGroup, int32_t number,
                          int32_t callSignGroup) {
  // Both texts are copied, so the caller keeps its own strings, and passing one pointer twice
  // still gives two buffers for NameDestroy to free.
  auto* n = new ObjName{{&kNameOps.base, object}, Dup(text), Dup(secondText), kind,
                        nameSoundGroup,           number,    callSignGroup};
  object->components[kObjSlotName] = &n->base;
  return n;
}

// With a text given, NameGetText returns the copy and does not reach the -1 ids.
ObjName* ObjNameCreate(WorldObject* object, const char* text) {
  return ObjNameCreateIds(object, text, text, -1, -1, -1, -1);
}

ObjName* ObjNameOf(WorldObject* object) {
  ObjComponent* c = object ? object->components[kObjSlotName] : nullptr;
  return c && c->ops == &kNameOps.base ? reinterpret_cast<ObjName*>(c) : nullptr;
}

const ObjNameOps* ObjNameOpsOf(ObjName* n) {
  return reinterpret_cast<const ObjNameOps*>(n->base.ops);
}
