#include "world/objpos.h"

#include <cmath>
#include <algorithm>
#include <cstring>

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
void SetMatrix(ObjPosStatic* p, const float m[3][3]) {
  std::memcpy(p->matrix, m, sizeof p->matrix);
  p->anglesValid = 0;
}
const float (*GetMatrix(ObjPosStatic* p))[3] { return p->matrix; }
void MoveStatic(ObjPosStatic* p, const float d[3]) {
  p->local[0] += d[0];
  p->local[1] += d[1];
  p->z += d[2];
  for (int i = 0; i < 2; ++i) {
    while (p->local[i] < 0.0f) {
      p->local[i] += kTile;
      --p->tile[i];
    }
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
void SetVelocity(ObjPosStatic* p, const float v[3]) { std::memcpy(p->velocity, v, sizeof p->velocity); }
const float* GetVelocity(ObjPosStatic* p) { return p->velocity; }
void SetSpin(ObjPosStatic* p, const float v[3]) { std::memcpy(p->spin, v, sizeof p->spin); }
const float* GetSpin(ObjPosStatic* p) { return p->spin; }
void GetTransform(ObjPosStatic* p, float out[12]) {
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
void GetWorldMoving(ObjPosStatic* p, float out[3]) {
  std::memcpy(out, reinterpret_cast<ObjPosMoving*>(p)->entry.centre, 3 * sizeof(float));
}
void MoveMoving(ObjPosStatic* p, const float d[3]) {
  MoveStatic(p, d);
  Refile(reinterpret_cast<ObjPosMoving*>(p));
}
void Nothing(ObjPosStatic*, const float*) {}

void DestroyStatic(ObjComponent* c) { delete reinterpret_cast<ObjPosStatic*>(c); }
void DestroyMoving(ObjComponent* c) {
  auto* m = reinterpret_cast<ObjPosMoving*>(c);
  ObjGridRemove(m->layer, &m->entry);
  delete m;
}
void DestroySegment(ObjComponent* c) {
  auto* s = reinterpret_cast<ObjPosSegment*>(c);
  for (int i = 0; i < s->pieces; ++i) ObjGridRemove(s->layer, &s->piece[i]);
  delete s;
}

const ObjPosOps kStaticOps = {{DestroyStatic, nullptr, Hook, Hook},
                              SetWorldStatic, GetWorldStatic, SetMatrix, GetMatrix, MoveStatic, GetTile, GetLocal,
                              SetVelocity, GetVelocity, SetSpin, GetSpin, GetTransform};
const ObjPosOps kMovingOps = {{DestroyMoving, nullptr, Hook, Hook},
                              SetWorldMoving, GetWorldMoving, SetMatrix, GetMatrix, MoveMoving, GetTile, GetLocal,
                              SetVelocity, GetVelocity, SetSpin, GetSpin, GetTransform};
const ObjPosOps kSegmentOps = {{DestroySegment, nullptr, Hook, Hook},
                               Nothing, GetWorldStatic, SetMatrix, GetMatrix, Nothing, GetTile, GetLocal,
                               SetVelocity, GetVelocity, SetSpin, GetSpin, GetTransform};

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

ObjPosMoving* ObjPosMovingCreate(WorldObject* object) { return Attach<ObjPosMoving>(object, &kMovingOps); }

void ObjPosMovingAttach(ObjPosMoving* p, ObjComponent* renderer, const float* world, int32_t layer) {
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
  ObjPosOpsOf(&p->point)->ObjPosGetWorld(&p->point, p->entry.centre);
  p->entry.extent = Extent(renderer);
  p->entry.edgeFlags = 0;
}

ObjPosSegment* ObjPosSegmentCreate(WorldObject* object, const float a[3], const float b[3]) {
  auto* s = Attach<ObjPosSegment>(object, &kSegmentOps);
  float la, lb;
  int32_t ta[2] = {ObjPosTileOf(a[0], &la), ObjPosTileOf(a[1], &la)};
  int32_t tb[2] = {ObjPosTileOf(b[0], &lb), ObjPosTileOf(b[1], &lb)};
  auto piece = [](ObjGridEntry* e, const int32_t tile[2], const float p[3], const float q[3], int32_t flags) {
    e->tile[0] = tile[0];
    e->tile[1] = tile[1];
    e->tile[2] = 0;
    e->edgeFlags = flags;
    for (int i = 0; i < 3; ++i) e->centre[i] = (p[i] + q[i]) / 2;
    float dx = e->centre[0] - p[0], dy = e->centre[1] - p[1], dz = e->centre[2] - p[2];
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
    float y = static_cast<float>(std::max(ta[1], tb[1])) * kTile;
    float t = (y - a[1]) / (b[1] - a[1]);
    c[0] = a[0] + t * (b[0] - a[0]);
    c[1] = y;
    c[2] = a[2] + t * (b[2] - a[2]);
    bool aLower = ta[1] < tb[1];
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

void ObjPosSegmentAttach(ObjPosSegment* s, ObjComponent* renderer, const float midpoint[3], int32_t layer) {
  SetWorldStatic(&s->point, midpoint);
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

ObjPosStatic* ObjPos(WorldObject* object) {
  ObjComponent* c = object ? object->components[kObjSlotPosition] : nullptr;
  if (!c || (c->ops != &kStaticOps.base && c->ops != &kMovingOps.base && c->ops != &kSegmentOps.base)) return nullptr;
  return reinterpret_cast<ObjPosStatic*>(c);
}

const ObjPosOps* ObjPosOpsOf(ObjPosStatic* p) { return reinterpret_cast<const ObjPosOps*>(p->base.ops); }
