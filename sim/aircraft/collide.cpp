#include "aircraft/collide.h"

#include <cmath>
#include <cstring>

#include "platform/trace.h"
#include "shell/gametime.h"
#include "terrain/tlights.h"
#include "world/objfact.h"
#include "world/objgrid.h"
#include "world/objpos.h"

namespace {

// A transform is the orientation's rows (forward, left, up in world axes)
// followed by the world position.
m3_vector Place(const float x[12], const m3_vector& p) {
  return {x[9] + p.x * x[0] + p.y * x[3] + p.z * x[6], x[10] + p.x * x[1] + p.y * x[4] + p.z * x[7],
          x[11] + p.x * x[2] + p.y * x[5] + p.z * x[8]};
}

// A world point into an object's frame, and a direction back out of it.
void IntoObject(const float x[12], const m3_vector& w, float out[3]) {
  const float d[3] = {w.x - x[9], w.y - x[10], w.z - x[11]};
  for (int i = 0; i < 3; ++i) out[i] = d[0] * x[3 * i] + d[1] * x[3 * i + 1] + d[2] * x[3 * i + 2];
}
m3_vector OutOfObject(const float x[12], const float d[3]) {
  return {d[0] * x[0] + d[1] * x[3] + d[2] * x[6], d[0] * x[1] + d[1] * x[4] + d[2] * x[7],
          d[0] * x[2] + d[1] * x[5] + d[2] * x[8]};
}

void TransformOf(ObjPosStatic* p, float out[12]) { ObjPosOpsOf(p)->ObjPosGetTransform(p, out); }

// A contact point's place on the aircraft, from the model origin (body axes).
m3_vector BodyPoint(const AcPart* part, const AcModelState* state) {
  m3_vector b;
  m3_vec_add(&b, &part->offset, &state->centreOfMass);
  return b;
}

}  // namespace

void PartSceneryHit(int32_t index, const AcSceneryHit* hit, AcModelState* state) {
  state->anyContact = 1;
  if (index < 0 || index >= state->contactCount || !state->contactParts[index]) return;
  AcPart* part = state->contactParts[index];
  if (part->contact) {
    // A plane facing the other way in the same frame is the far side of a
    // thin object: keeping the first stops one long sweep passing through.
    m3_vector sum;
    m3_vec_add(&sum, hit->normal, &part->contactNormal);
    if (m3_vec_length(&sum) < 0.01f) return;
  }
  part->contact = 1;
  part->contactNormal = *hit->normal;
  part->surface = hit->surface;
  m3_vector along;
  m3_vec_sub(&along, hit->end, hit->start);
  m3_vec_scale_in_place(&along, hit->t);
  m3_vec_add(&part->contactPoint, hit->start, &along);
  if (state->isPlayer && platform::TraceEnabled()) {
    const m3_vector& c = part->contactPoint;
    const m3_vector& n = part->contactNormal;
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "hit", "part %d at %.2f %.2f %.2f normal %.3f %.3f %.3f",
                        int(index), c.x, c.y, c.z, n.x, n.y, n.z);
  }
}

// A piece that broke off the player's aircraft starts where it was on the
// aircraft (drawn with the aircraft's model): it is never an obstacle to it.
bool OwnDebris(const AcModelState* state, const WorldObject* object) {
  if (!state->isPlayer) return false;
  const uint32_t player = DebrisNextId(0);
  for (uint32_t id = DebrisNextId(player); id && id != player; id = DebrisNextId(id))
    if (id == object->id) return true;
  return false;
}

void SceneryCollideLayer(AcModelState* state, int32_t layer) {
  const float* cur = state->currentTransform;
  const float here[3] = {cur[9], cur[10], cur[11]};
  const float radius = state->sceneryRadius;
  const bool collisions = (state->env.options & kAcOptCollisions) != 0;
  for (ObjGridEntry* e = ObjGridQuery(layer, here, radius, nullptr, false); e; e = e->resultLink) {
    WorldObject* object = e->renderer ? e->renderer->owner : nullptr;
    if (!object || object == state->owner || OwnDebris(state, object)) continue;
    ObjPosStatic* pos = ObjPos(object);
    if (!pos) continue;
    float x[12];
    TransformOf(pos, x);
    const float dx = std::fabs(here[0] - x[9]), dy = std::fabs(here[1] - x[10]);
    if (dx > 1000.0f || dy > 1000.0f) continue;
    const float objectRadius = ObjRenderGetRadius(e->renderer);
    if (!collisions && objectRadius < 4.0f) continue;
    const float r = radius + objectRadius;
    if (dx > r || dy > r || dx * dx + dy * dy > r * r) continue;
    // The aircraft must come within its radius of the object's box.
    float local[3], lo[3], hi[3];
    IntoObject(x, m3_vector{here[0], here[1], here[2]}, local);
    ObjRenderGetBounds(e->renderer, lo, hi);
    bool outside = false;
    for (int i = 0; i < 3; ++i) outside = outside || local[i] < lo[i] - radius || local[i] > hi[i] + radius;
    if (outside) continue;
    for (int32_t i = 0; i < state->contactCount; ++i) {
      const AcPart* part = state->contactParts[i];
      if (!part) continue;
      const m3_vector b = BodyPoint(part, state);
      const m3_vector start = Place(state->previousTransform, b), end = Place(cur, b);
      ObjHitSegment s{};
      IntoObject(x, start, s.start);
      IntoObject(x, end, s.end);
      if (!ObjRenderHitTest(e->renderer, &s)) continue;
      const m3_vector normal = OutOfObject(x, s.normal);
      const AcSceneryHit hit{&start, &end, &normal, s.t, s.surface};
      PartSceneryHit(i, &hit, state);
    }
  }
}

void SceneryCollide(AcModelState* state) {
  if (!RenderDrawModels()) return;
  SceneryCollideLayer(state, 1);
  SceneryCollideLayer(state, 3);
  if (state->env.options & kAcOptCollisions) SceneryCollideLayer(state, 4);
}

void AcModelCollideScenery(AcModelState* state, ObjPosStatic* position) {
  if (!position) return;
  float* current = state->currentTransform;
  TransformOf(position, current);
  if (!state->scenerySetUp) {
    WorldObject* owner = static_cast<WorldObject*>(state->owner);
    ObjComponent* renderer = owner ? owner->components[kObjSlotRenderer] : nullptr;
    state->sceneryRadius = renderer ? ObjRenderGetRadius(renderer) : 0.0f;
    std::memcpy(state->previousTransform, current, sizeof state->currentTransform);
    state->anyContact = 0;
    state->scenerySetUp = 1;
    return;
  }
  state->anyContact = 0;
  bool touching = false;
  for (AcPart* p = state->parts; p; p = p->next) {
    touching = touching || p->contact;
    p->contact = 0;
  }
  SceneryCollide(state);
  // A hit this frame holds the previous place outside too: were it moved to
  // the current place, already behind the surface, the next sweep would
  // start inside the object and never cross it again.
  if (!touching && !state->anyContact) {
    std::memcpy(state->previousTransform, current, sizeof state->currentTransform);
    return;
  }
  // Held against an object: the previous place slides along its surfaces,
  // so the next sweep starts outside it, not behind it.
  m3_vector d{current[9] - state->previousTransform[9], current[10] - state->previousTransform[10],
              current[11] - state->previousTransform[11]};
  for (const AcPart* p = state->parts; p; p = p->next) {
    if (!p->contact) continue;
    const float into = -m3_vec_dot(&d, &p->contactNormal);
    if (into > 0.0f) m3_vec_scale_add_in_place(&d, &p->contactNormal, into * 1.01f);
  }
  state->previousTransform[9] += d.x;
  state->previousTransform[10] += d.y;
  state->previousTransform[11] += d.z;
}
