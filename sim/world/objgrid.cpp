/*
 * Files caller-owned entries into hash buckets by tile and finds them again, layer by layer. Each
 * entry carries two links: bucketLink threads it into its bucket while filed, and resultLink
 * threads it into the latest search result that holds it, so a later search may rewrite an earlier
 * chain. ObjGridCreate must run first, as filing into a missing layer does nothing. Jet wash
 * builds on this: it queries for nearby objects and sums their push into one aircraft's state.
 */
#include "world/objgrid.h"

#include <cmath>

#include "world/objpos.h"

namespace {

ObjGridEntry** g_layers[kObjGridLayers];
uint32_t g_queries = 0;

// Different tiles can share a bucket, so searches compare the full tile too. Tile (-1, 0, 0) gives
// -7, which wraps and masks to 249.
int Bucket(int32_t x, int32_t y, int32_t z) {
  // Unsigned arithmetic: tiles far out wrap instead of overflowing.
  return static_cast<int>((7u * static_cast<uint32_t>(x) + 9u * static_cast<uint32_t>(y) +
                           13u * static_cast<uint32_t>(z)) &
                          0xFF);
}

bool ValidLayer(int layer) { return layer >= 0 && layer < kObjGridLayers && g_layers[layer]; }

}  // namespace

void ObjGridCreate() {
  for (auto& layer : g_layers)
    if (!layer) layer = new ObjGridEntry* [kObjGridBuckets] {};
}

void ObjGridFree() {
  for (auto& layer : g_layers) {
    delete[] layer;
    // The entries belong to their owners and are left alone. The null makes later removals return
    // early, so owners may be destroyed after the grid.
    layer = nullptr;
  }
}

int ObjGridInsert(int layer, ObjGridEntry* entry) {
  int b = Bucket(entry->tile[0], entry->tile[1], entry->tile[2]);
  if (!ValidLayer(layer)) return b;
  entry->bucketLink = g_layers[layer][b];
  g_layers[layer][b] = entry;
  return b;
}

// Finds the bucket from the entry's current tile, so the tile must not change between filing and
// removal. Walking the address of each link lets head and inner entries unlink alike.
void ObjGridRemove(int layer, ObjGridEntry* entry) {
  if (!ValidLayer(layer)) return;
  for (ObjGridEntry** link =
           &g_layers[layer][Bucket(entry->tile[0], entry->tile[1], entry->tile[2])];
       *link; link = &(*link)->bucketLink) {
    if (*link == entry) {
      *link = entry->bucketLink;
      entry->bucketLink = nullptr;
      return;
    }
  }
}

ObjGridEntry* ObjGridTileEntries(int layer, int32_t x, int32_t y, int32_t z, ObjGridEntry** last,
                                 bool visibleOnly) {
  ObjGridEntry *first = nullptr, *tail = nullptr;
  if (ValidLayer(layer)) {
    // Prepending each match reverses the bucket order: the earliest filed comes first.
    for (ObjGridEntry* e = g_layers[layer][Bucket(x, y, z)]; e; e = e->bucketLink) {
      if (e->tile[0] != x || e->tile[1] != y || e->tile[2] != z) continue;
      if (visibleOnly && !ObjRenderIsVisible(e->renderer)) continue;
      e->resultLink = first;
      first = e;
      if (!tail) tail = e;
    }
  }
  if (last) *last = tail;
  return first;
}

bool ObjGridTileHas(int layer, int32_t x, int32_t y, int32_t z, bool visibleOnly) {
  if (!ValidLayer(layer)) return false;
  for (ObjGridEntry* e = g_layers[layer][Bucket(x, y, z)]; e; e = e->bucketLink)
    if (e->tile[0] == x && e->tile[1] == y && e->tile[2] == z &&
        (!visibleOnly || ObjRenderIsVisible(e->renderer)))
      return true;
  return false;
}

// Returns whole tiles, so entries beyond the radius can appear and callers check distance
// themselves; only level 0 is searched. For x = -0.5 and radius 200, tx is -1 and lx 16383.5,
// giving columns -1 to 0.
ObjGridEntry* ObjGridQuery(int layer, const float centre[3], float radius, ObjGridEntry** last,
                           bool visibleOnly) {
  double tx = std::floor(centre[0] / kObjGridTile), ty = std::floor(centre[1] / kObjGridTile);
  double lx = centre[0] - kObjGridTile * tx, ly = centre[1] - kObjGridTile * ty;
  auto x0 = static_cast<int32_t>(tx + std::floor((lx - radius) / kObjGridTile));
  auto x1 = static_cast<int32_t>(tx + std::floor((lx + radius) / kObjGridTile));
  auto y0 = static_cast<int32_t>(ty + std::floor((ly - radius) / kObjGridTile));
  auto y1 = static_cast<int32_t>(ty + std::floor((ly + radius) / kObjGridTile));
  ++g_queries;
  ObjGridEntry *first = nullptr, *tail = nullptr;
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t y = y0; y <= y1; ++y) {
      ObjGridEntry* chainLast = nullptr;
      ObjGridEntry* chain = ObjGridTileEntries(layer, x, y, 0, &chainLast, visibleOnly);
      if (!chain) continue;
      if (tail)
        tail->resultLink = chain;
      else
        first = chain;
      tail = chainLast;
    }
  }
  if (last) *last = tail;
  return first;
}

uint32_t ObjGridQueryCount() { return g_queries; }

void JetwashApply(ObjPosStatic* own, AcModelState* state) {
  float* force = AcModelJetwash(state);
  force[0] = force[1] = force[2] = 0.0f;
  float here[3];
  ObjPosOpsOf(own)->ObjPosGetWorld(own, here);
  ObjComponent* ownBody = own->base.owner ? own->base.owner->components[kObjSlotBody] : nullptr;
  const float* at = AcModelGetPosition(state);
  // Reading a position below may refile an AI point's entry, which changes bucketLink but leaves
  // this walk along resultLink intact.
  for (ObjGridEntry* e = ObjGridQuery(4, here, 200.0f, nullptr, false); e; e = e->resultLink) {
    WorldObject* other = e->renderer ? e->renderer->owner : nullptr;
    ObjComponent* body = other ? other->components[kObjSlotBody] : nullptr;
    ObjPosStatic* pos = ObjPos(other);
    if (!body || body == ownBody || !pos) continue;
    float w[3];
    ObjPosOpsOf(pos)->ObjPosGetWorld(pos, w);
    float d[3] = {at[0] - w[0], at[1] - w[1], at[2] - w[2]};
    float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Two aircraft at one point have no direction between them: no push,
    // rather than a force of not-a-number.
    if (r >= 200.0f || r == 0.0f) continue;
    for (float& c : d) c /= r;
    if (r < 1.0f) r = 1.0f;
    const float(*m)[3] = ObjPosOpsOf(pos)->ObjPosGetMatrix(pos);
    // d is now a unit vector from the other aircraft to this one, so c is its cosine against the
    // reverse of the matrix's first vector; zero or less means not behind.
    float c = -(m[0][0] * d[0] + m[0][1] * d[1] + m[0][2] * d[2]);
    if (c <= 0.0f) continue;
    ObjName* name = ObjNameOf(other);
    int32_t model = name ? ObjNameOpsOf(name)->ObjNameGetKind(name) : 0;
    float power = AiModelMaxPower(model);
    if (!(power > 0.0f)) continue;  // no engine figures: no wash rather than a division by zero
    float c2 = c * c, c4 = c2 * c2;
    // The eighth power narrows the cone: c = 0.5 leaves 1/256 of the push. With c = 1 and r = 10
    // the last factors give 10 / 100 = 0.1.
    float f = AiModelPerfFloat0(model) * (BodyGetEngineRpm(body, 0) / power) * c4 * c4 * 10.0f /
              (r * r);
    for (int i = 0; i < 3; ++i) force[i] += f * d[i];
  }
}

const float* JetwashGetForce(AcModelState* state) { return AcModelJetwash(state); }
