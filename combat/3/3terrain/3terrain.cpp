#include "3terrain/3terrain.h"
#include "3terrain/3terrainround.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>


TerrainState Terrain;
int32_t TerrainDisplacement[kTerrainDisplacementEntries];
uint8_t TerrainSlopeLight[512 * 512];
uint8_t TerrainShadeTable[8 * 2048];

namespace {

uint32_t g_animationWord = 0;

int32_t RoundSat(double v) { return TerrainRoundSat(v); }

int32_t Slope(int32_t a, int32_t b) {
  return TerrainSlopeLight[(256 + a) * 512 + 256 + b];
}

int32_t ScaleDiff(int32_t d, int32_t level) {
  const int32_t s = 22 - level;
  int64_t v = s >= 0 ? int64_t(d) >> s : int64_t(d) * (int64_t(1) << -s);
  return int32_t(std::clamp<int64_t>(v, -255, 255));
}

// Adds an item to the bucket, going farther while it is full; false when
// there is no room up to bucket 255.
bool Place(int32_t bucket, const BucketItem& item) {
  if (BucketAddFarther(bucket, item) >= 0) return true;
  ++Terrain.dropped;
  return false;
}

uint32_t Corner(int32_t poolIndex) { return Terrain.vertexBase + uint32_t(poolIndex); }

// A corner at or behind the near limit has no screen position, and one past
// 16,383 pixels off the window has one the fillers' 16.16 edges cannot hold:
// a triangle through either would be drawn from a wrong point, so it is left out.
bool AtTheEye(const TerrainVertex& v) { return !v.projected || v.farOff; }

uint32_t DepthOf(int64_t sum) { return uint32_t(std::clamp<int64_t>(sum, 0, 0xFFFFFFFFll)); }

}  // namespace

float TerrainDetailFactor(int32_t width, int32_t detail) {
  const int32_t w = std::min(width, 800);
  const int32_t t = std::min(detail, 512);
  return float((double(t - 100) * 8133 + 813333) * ((w - 320) * 0.25 + 320));
}

void TerrainWaveTableUpdate(uint32_t tick) {
  // The rows of levels 16..25 belong to the mesh alone: they wave with the tick.
  for (int i = 0; i < 10; ++i) {
    const double c = std::cos(double(tick) * (0.063 * i + 1.0) * 0.05);
    const double a = std::min(1.0, std::max(0.0, i / 9.0 * 2.0));
    for (int k = 0; k < 16; ++k)
      TerrainDisplacement[((16 + i) << 4) + k] = RoundSat(k * c * a * -4194304.0);
  }
  g_animationWord = ((g_animationWord + 15) % 8192) | (1u << 27);
}

int32_t TerrainBucketOf(uint32_t depth) {
  if (depth == 0) return 0;
  const int e = 31 - __builtin_clz(depth);
  const uint32_t frac = e >= 3 ? (depth >> (e - 3)) & 7 : (depth << (3 - e)) & 7;
  return std::min(8 * e + int32_t(frac), 255);
}

void TerrainFrameReset() {
  // Only the slots of last frame's vertices are in use: clearing those is
  // cheaper than the whole table when the mesh is small.
  if (Terrain.poolUsed > kTerrainHashSlots / 16 || Terrain.poolUsed > kTerrainPoolSize) {
    std::memset(Terrain.hash, 0, sizeof(uint16_t) * kTerrainHashSlots);
  } else {
    for (int32_t i = 1; i < Terrain.poolUsed; ++i) Terrain.hash[Terrain.pool[i].slot] = 0;
  }
  Terrain.poolUsed = 1;
  Terrain.dropped = 0;
  Terrain.nearDropped = 0;
  Terrain.vertexBase = WorldVertexCount() - 1u;
}

void TerrainVerticesPublish() {
  const TerrainVertex* pool = Terrain.pool;
  int32_t n = Terrain.poolUsed - 1;
  WorldVertex* out = WorldVerticesAppend(n);  // a full world pool takes the first n
  for (int32_t i = 0; i < n; ++i) {
    const TerrainVertex& t = pool[i + 1];
    out[i] = WorldVertex{t.screenX, t.screenY, uint32_t(std::max(t.light, 0)) << 16,
                         std::clamp(t.fog, 0, 1023)};
  }
}

int32_t TerrainVertexGet(uint32_t a, uint32_t b) {
  const uint32_t key = std::max(a, b) << 16 | std::min(a, b);
  uint32_t slot = (a + b) & 0xFFFF;
  for (int probes = 0; probes < kTerrainHashSlots; ++probes, slot = (slot + 1) & 0xFFFF) {
    const uint16_t index = Terrain.hash[slot];
    if (index == 0) break;
    if (Terrain.pool[index].key == key) return index;
  }
  // A full pool ends the splitting instead of writing past it.
  const int32_t size = Terrain.poolSize > 0 ? std::min(Terrain.poolSize, kTerrainPoolSize) : kTerrainPoolSize;
  if (Terrain.poolUsed >= size || Terrain.hash[slot] != 0) return 0;
  const int32_t index = Terrain.poolUsed++;
  TerrainVertex& v = Terrain.pool[index];
  std::memset(&v, 0, sizeof v);
  v.key = key;
  v.slot = uint16_t(slot);
  v.code = kTerrainPlain;
  v.light = -1;
  Terrain.hash[slot] = uint16_t(index);
  Terrain.poolMax = std::max(Terrain.poolMax, Terrain.poolUsed - 1);
  return index;
}

void TerrainLightRowBuild(int32_t row, const double light[3]) {
  double l[3] = {light[0], light[1], light[2]};
  const double ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  for (double& c : l) c = ll > 0 ? c / ll : 0;
  for (int32_t c = -256; c < 256; ++c) {
    const double A[3] = {0, 0.5, (256 - row) / 64.0};
    const double B[3] = {0.5, 0, c / 64.0};
    double n[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
    n[1] = -n[1];
    const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double dot = (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / nl;
    const int32_t e = RoundSat(255 * std::clamp(dot, 0.0, 1.0));
    TerrainSlopeLight[row * 512 + c + 256] = uint8_t(std::clamp(e, 1, 255));
  }
}

void TerrainLightTableBuild(const double light[3]) {
  for (int32_t r = 0; r < 512; ++r) TerrainLightRowBuild(r, light);
}

void TerrainShadeTableBuild() {
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 2048; ++j)
      TerrainShadeTable[k * 2048 + j] =
          k < 2 ? 0 : uint8_t(std::clamp(RoundSat(double(j) / (k - 1)), 0, 255));
}

namespace {

void Lights(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t level, bool forEmit) {
  TerrainVertex* pool = Terrain.pool;
  TerrainVertex &v0 = pool[p0], &v1 = pool[p1], &v2 = pool[p2], &v3 = pool[p3];
  const int32_t d03 = ScaleDiff(v0.z - v3.z, level), d23 = ScaleDiff(v2.z - v3.z, level);
  const int32_t d12 = ScaleDiff(v1.z - v2.z, level), d10 = ScaleDiff(v1.z - v0.z, level);
  int32_t l1 = Slope(d10, d03), l2 = Slope(d23, d12);
  const int32_t mode = Terrain.view.mode;
  if (forEmit) {
    if (mode != 1) l1 /= 2, l2 /= 2;
    if (mode == 2) l1 += 0x80, l2 += 0x80;
  } else if (mode != 1 && mode != 3) {
    l1 += 0x80, l2 += 0x80;
  }
  // Sums and counts of their own: an edge midpoint of two cells gathers
  // eight lights, more than three bits of count beside the flags can hold.
  v0.lightSum += l1, v0.lightCount += 1;
  v2.lightSum += l2, v2.lightCount += 1;
  v1.lightSum += l1 + l2, v1.lightCount += 2;
  v3.lightSum += l1 + l2, v3.lightCount += 2;
}

int64_t Cross(const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c) {
  // (a - b) x (c - b) in screen pixels.
  const int64_t ax = a.screenX >> 5, ay = a.screenY >> 5, bx = b.screenX >> 5, by = b.screenY >> 5;
  const int64_t cx = c.screenX >> 5, cy = c.screenY >> 5;
  return (ax - bx) * (cy - by) - (cx - bx) * (ay - by);
}

}  // namespace

void TerrainLightQuad(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t level) {
  Lights(p0, p1, p2, p3, level, false);
}

bool TerrainEmitQuad(int32_t p0, int32_t p1, int32_t p2, int32_t p3, uint16_t cellCode,
                     uint16_t textureCode, int32_t level) {
  Lights(p0, p1, p2, p3, level, true);
  const TerrainVertex* pool = Terrain.pool;
  if (AtTheEye(pool[p0]) || AtTheEye(pool[p1]) || AtTheEye(pool[p2]) || AtTheEye(pool[p3])) {
    ++Terrain.nearDropped;
    return false;
  }
  const int32_t mode = Terrain.view.mode;
  uint8_t visible;
  if (mode == 4) {
    visible = 3;
  } else {
    visible = mode == 3 ? 3 : 0;
    if (Cross(pool[p0], pool[p1], pool[p3]) < 2) visible ^= 1;
    if (Cross(pool[p2], pool[p3], pool[p1]) < 2) visible ^= 2;
  }
  if (!visible) return false;
  const int64_t sum = int64_t(pool[p0].depth) + pool[p1].depth + pool[p2].depth + pool[p3].depth;
  BucketItem item{};
  item.a = Corner(p0), item.b = Corner(p1), item.c = Corner(p2), item.d = Corner(p3);
  item.texture = uint16_t((textureCode & 0xFFFE) | (cellCode & 0xC000));
  item.kind = 0;
  item.flags = uint8_t((textureCode & 1) << 2);
  item.mask = visible;
  return Place(TerrainBucketOf(DepthOf(sum >> 2)), item);
}

void TerrainLeafQuad(int32_t p0, int32_t p1, int32_t p2, int32_t p3, uint16_t cellCode,
                     uint16_t textureCode, int32_t level) {
  const TerrainVertex* pool = Terrain.pool;
  const uint32_t shared = pool[p0].clip & pool[p1].clip & pool[p2].clip & pool[p3].clip;
  if ((shared & kTerrainClipSides) || (shared & kTerrainClipGuards))
    TerrainLightQuad(p0, p1, p2, p3, level);
  else
    TerrainEmitQuad(p0, p1, p2, p3, cellCode, textureCode, level);
}

bool TerrainEmitSplit(int32_t p0, int32_t p1, int32_t p2, uint16_t cellCode, uint16_t textureCode,
                      int32_t splitKind, int32_t mirror) {
  const TerrainVertex* pool = Terrain.pool;
  if (pool[p0].clip & pool[p1].clip & pool[p2].clip & kTerrainClipSides) return false;
  if (AtTheEye(pool[p0]) || AtTheEye(pool[p1]) || AtTheEye(pool[p2])) {
    ++Terrain.nearDropped;
    return false;
  }
  const int64_t sum = int64_t(pool[p0].depth) + pool[p1].depth + pool[p2].depth;
  BucketItem item{};
  item.a = Corner(p0), item.b = Corner(p1), item.c = Corner(p2);
  item.texture = uint16_t(mirror + (textureCode & 0xFFFE) + (cellCode & 0xC000));
  item.kind = 0;
  item.flags = uint8_t(splitKind | (textureCode & 1) << 2);
  return Place(TerrainBucketOf(DepthOf(sum / 3)) + 2, item);
}

void TerrainVertexLightResolve() {
  TerrainVertex* pool = Terrain.pool;
  for (int32_t i = 1; i < Terrain.poolUsed; ++i) {
    TerrainVertex& v = pool[i];
    if (v.lightCount == 0) {
      // A midpoint that no quad lit (its finer side was culled) may still be
      // a filler's corner: it takes its parents' light, as a lit one would.
      const bool parentsLit = v.parentA > 0 && v.parentA < i && v.parentB > 0 && v.parentB < i &&
                              pool[v.parentA].light >= 0 && pool[v.parentB].light >= 0;
      if ((v.code & 0x8000) && parentsLit) {
        v.light = (pool[v.parentA].light + pool[v.parentB].light + 1) >> 1;
        v.code = uint16_t((v.code & 0xFF00) | v.light);
      }
      continue;
    }
    // The mean, rounded as the shade table rounds it.
    int32_t light = std::min(255, (2 * v.lightSum + v.lightCount) / (2 * v.lightCount));
    int32_t fog = v.fog;
    if (v.code & 0xC000) {
      auto of = [&](int32_t p, int32_t& l, int32_t& f) {
        const bool lit = p > 0 && p < Terrain.poolUsed && pool[p].light >= 0;
        l = lit ? pool[p].light : light;
        f = lit ? pool[p].fog : fog;
      };
      int32_t la, fa, lb, fb;
      of(v.parentA, la, fa);
      of(v.parentB, lb, fb);
      const int32_t midLight = (la + lb + 1) >> 1, midFog = (fa + fb + 1) >> 1;
      if (v.code & 0x8000) {
        light = midLight, fog = midFog;
      } else {
        light = midLight + (light - midLight) * v.morph / 64;
        fog = midFog + (fog - midFog) * v.morph / 64;
      }
    }
    light = std::clamp(light, 0, 247);
    v.light = light;
    v.code = uint16_t((v.code & 0xFF00) | light);
    v.fog = fog;
  }
}

uint8_t TerrainOverlayBlue(int32_t bucket) {
  return uint8_t((std::clamp(255 - bucket, 0, 255) >> 1) + 64);
}

void TerrainDrawOverlay(void (*line)(int32_t, int32_t, int32_t, int32_t, uint8_t)) {
  const TerrainVertex* pool = Terrain.pool;
  for (int32_t b = 186; b >= 1; --b) {
    const uint8_t blue = TerrainOverlayBlue(b);
    for (int32_t i = 0; i < BucketCount(b); ++i) {
      const BucketItem& it = BucketItemAt(b, i);
      if (it.kind != 0 || (it.flags & 0xC3) != 0) continue;  // quads only
      const int32_t i0 = TerrainPoolIndex(it.a), i1 = TerrainPoolIndex(it.b), i3 = TerrainPoolIndex(it.d);
      auto mine = [](int32_t k) { return k > 0 && k < Terrain.poolUsed; };
      if (!mine(i0) || !mine(i1) || !mine(i3)) continue;  // another producer's quad
      const TerrainVertex &p0 = pool[i0], &p1 = pool[i1], &p3 = pool[i3];
      line(p0.screenX >> 5, p0.screenY >> 5, p1.screenX >> 5, p1.screenY >> 5, blue);
      line(p0.screenX >> 5, p0.screenY >> 5, p3.screenX >> 5, p3.screenY >> 5, blue);
    }
  }
}

// ---- tessellation ----------------------------------------------------------

namespace {

// A cell to split. Its corners are listed from the one its quadrant of the
// parent kept, so corner j lies at the cell's own corner (j + turn) mod 4 (0
// at -x +y, then clockwise); the cell table, the height sampler and the
// tiles are laid out by those own corners.
//
// The mesh is built a level at a time: every cell of a level makes its
// midpoints and centre, the level's new vertices are projected together, and
// then each cell decides its leaves and the cells of the next level. A
// level's cells are kept in the order a depth-first walk (children from the
// last quadrant) reaches them, so a vertex two cells share is made (its
// height taken from that cell's edge code) by the one that walk reaches
// first; the items are written afterwards by walking the levels depth first,
// so the buckets fill in that walk's order.
struct LevelCell {
  int32_t ring[9];      // corners at 0, 2, 4, 6, edge midpoints between, centre at 8
  uint16_t cell;        // cell code
  uint8_t turn;
  uint8_t unsplit;      // edges left unsplit (1, 2, 4, 8 for ring 1, 3, 5, 7)
  uint8_t leaves;       // quadrants that are leaves
  bool made;            // ring complete: the cell is drawn
  bool poolOut;         // not made for want of pool room: drawn whole instead
  uint8_t children;     // cells of the next level from `firstChild` on
  int32_t firstChild;
};
constexpr int kLevels = 25;  // cells reach level 23 at most: its quadrants are all leaves

struct FrameWork {
  const TerrainWorld* world;
  int32_t modeOffset;
  int32_t guardLimitX, guardLimitY;
  TerrainFrameStats stats;
};

int32_t Mid(int32_t a, int32_t b) { return (a >> 1) + (b >> 1); }

void Height(FrameWork& w, TerrainVertex& v, int32_t m, int32_t levelNext, int32_t edgeCode) {
  const TerrainWorld& world = *w.world;
  const int64_t wx = int64_t(v.x) + world.cameraX - world.mapMinX;
  const int64_t wy = int64_t(world.mapMaxY) - (int64_t(v.y) + world.cameraY);
  if (levelNext < 12 && world.heightMap && wx >= 0 && wy >= 0 && wx < 0x2000000 && wy < 0x2000000) {
    const int32_t h =
        -int32_t(world.heightMap[size_t((wy >> 17) * 256 + (wx >> 17))] & 0x7F) * 4096 - world.cameraZ;
    if (m < 0x80) {
      v.code = kTerrainMorphing;
      v.morph = m - 0x40;
      v.z = int32_t(int64_t(v.z) + ((int64_t(h) - v.z) * v.morph >> 6));
    } else {
      v.code = kTerrainPlain;
      v.z = h;
    }
    return;
  }
  int32_t n;
  if (m < 0x80) {
    n = (m - 0x40) >> 2;
    v.code = kTerrainMorphing;
    v.morph = m - 0x40;
  } else {
    n = 15;
    v.code = kTerrainPlain;
  }
  int64_t add = 0;
  if (edgeCode >= 4)
    add = TerrainDisplacement[w.modeOffset + (edgeCode << 4) + n] >> std::min(levelNext, 31);
  else if (edgeCode < 2)
    add = TerrainDisplacement[(std::min(levelNext, 31) << 4 & 0x3F0) + n] >> std::min(levelNext, 31);
  v.z = int32_t(std::clamp<int64_t>(int64_t(v.z) + add, INT32_MIN, INT32_MAX));
}

void Guard(const FrameWork& w, TerrainVertex& v, int32_t levelNext) {
  if (v.guardX > (w.guardLimitX >> levelNext)) v.clip |= (v.clip & 0x14) << 1;
  if (v.guardY > (w.guardLimitY >> levelNext)) v.clip |= (v.clip & 0x140) << 1;
  if (v.nearDistance > (0x8000000 >> levelNext)) v.clip |= 2;
}

bool Rejected(const int32_t (&q)[4]) {
  const TerrainVertex* p = Terrain.pool;
  const uint32_t shared = p[q[0]].clip & p[q[1]].clip & p[q[2]].clip & p[q[3]].clip;
  return (shared & kTerrainClipSides) || (shared & kTerrainClipGuards);
}

// A cell's terrain object: near ones as terrain-object items for the world
// pass to draw with their mesh, far ones as sprite items of the kind's size
// step. Put one bucket nearer than the ground under them, going nearer while
// a bucket is full; none finds room below bucket 1 (counted as dropped).
void CellObject(FrameWork& w, const int32_t (&q)[4], const TerrainCell& cell, uint16_t cellCode,
                int32_t turn, int32_t level) {
  const int32_t type = cell.objectType & 0xFF;
  if (type == 0) return;
  const TerrainVertex* pool = Terrain.pool;
  const TerrainVertex &v0 = pool[q[0]], &v1 = pool[q[1]], &v2 = pool[q[2]], &v3 = pool[q[3]];
  const double x = (double(v0.x) + v1.x + v2.x + v3.x) / 4;
  const double y = (double(v0.y) + v1.y + v2.y + v3.y) / 4;
  const double z = (double(v0.z) + v1.z + v2.z + v3.z) / 4;
  const float* r = Terrain.view.rotation;
  const double vx = r[0] * x + r[1] * y + r[2] * z;
  const double vy = r[3] * x + r[4] * y + r[5] * z;
  const double depth = r[6] * x + r[7] * y + r[8] * z;
  TerrainObjectKind* kind = type <= kTerrainObjectKinds ? &TerrainObjectKinds[type - 1] : nullptr;
  const double radius = kind && kind->mesh[0] ? kind->mesh[0]->radius : 0;
  if (radius + depth < 0) return;
  const int32_t d = std::max(1, RoundSat(depth));
  int32_t bucket = TerrainBucketOf(uint32_t(d)) - 1;
  while (bucket >= 1 && BucketCount(bucket) >= kDepthBucketItems) --bucket;
  if (bucket < 1) {
    ++Terrain.dropped;
    return;
  }
  const int32_t rotation = ((cellCode >> 14) + turn) & 3;
  if (!kind || d < kind->nearDistance) {
    const int32_t d10 = ScaleDiff(v1.z - v0.z, level - 1), d03 = ScaleDiff(v0.z - v3.z, level - 1);
    int32_t light = Slope(d10, d03);
    int32_t detail = 0;
    for (int32_t c : q) detail = std::max(detail, pool[c].detail >> std::min(level, 31));
    if (detail >= 64 && detail <= 127) light += ((detail - 64) << 8) | 0x4000;
    BucketAdd(bucket, TerrainObjectItem(RoundSat(vx), RoundSat(vy), d, uint16_t(light), type,
                                        rotation, Corner(q[0]), Corner(q[2])));
    ++w.stats.objects;
    return;
  }
  if (!v0.projected && !v2.projected) return;
  int32_t step = 0;
  while (step < kTerrainObjectLevels - 1 && kind->levelDistance[step] < d) ++step;
  kind->spriteUsed[step] = 1;
  const TerrainView& view = Terrain.view;
  const double sx = view.centreX + view.scaleX * vx / depth - 0.5 * kind->anchor[step][0];
  const double sy = view.centreY - view.scaleY * vy / depth - 0.5 * kind->anchor[step][1];
  BucketItem item{};
  item.a = Corner(q[0]), item.b = Corner(q[2]), item.c = uint32_t(d);
  item.kind = uint8_t(8 * (type - 1) + step + 1);
  item.flags = 0;
  item.d = SpritePosition(int16_t(std::clamp(RoundSat(sx), -32768, 32767)),
                          int16_t(std::clamp(RoundSat(sy), -32768, 32767)));
  // The haze block of the ground under it (fog 0..1023 >> 5), as the pass reads it.
  item.mask = uint8_t(std::clamp((v0.fog + v2.fog) / 2, 0, 1023) >> 5);
  item.lightMode = uint8_t(kind->lightingMode);
  BucketAdd(bucket, item);
  ++w.stats.sprites;
}

// The rotation bits a quad's texture word takes: the cell's rotation plus the
// turn of its corner list, so that tiles keep their place on the ground.
uint16_t TileTurn(uint16_t cellCode, int32_t turn) {
  return uint16_t((cellCode & 0x3FFF) | ((((cellCode >> 14) + turn) & 3) << 14));
}

// Makes the cell's midpoints and centre (positions and heights); their
// indices go to `made` for projection. The cell is not drawn when the pool
// runs out or its code names no cell.
void CellMake(FrameWork& w, LevelCell& c, int32_t level, std::vector<int32_t>& made) {
  const TerrainWorld& world = *w.world;
  c.made = false;
  c.poolOut = false;
  c.unsplit = 0;
  const int32_t index = c.cell & 0x1FFF;
  if (index >= world.cellCount) return;
  const TerrainCell& cell = world.cells[index];
  const int32_t L1 = level + 1;
  const int32_t rot = c.cell >> 14;
  TerrainVertex* pool = Terrain.pool;
  int32_t* r = c.ring;
  auto detailOf = [&](int32_t i) { return pool[i].detail >> std::min(level, 31); };
  auto make = [&](int32_t v, int32_t a, int32_t b, int32_t edgeCode) {
    TerrainVertex& mv = pool[v];
    const int32_t m = std::max(detailOf(a), detailOf(b));
    mv.x = Mid(pool[a].x, pool[b].x), mv.y = Mid(pool[a].y, pool[b].y), mv.z = Mid(pool[a].z, pool[b].z);
    mv.parentA = a, mv.parentB = b;
    made.push_back(v);
    if (m < 0x40) {
      mv.code = kTerrainMidpoint;
      return true;
    }
    Height(w, mv, m, L1, edgeCode);
    return false;
  };
  for (int k = 0; k < 4; ++k) {
    const int32_t a = r[2 * k], b = r[(2 * k + 2) & 7];
    const int32_t before = Terrain.poolUsed;
    const int32_t v = TerrainVertexGet(pool[a].slot, pool[b].slot);
    if (v == 0) {  // the pool is full: no more splitting
      c.poolOut = true;
      return;
    }
    r[2 * k + 1] = v;
    if (Terrain.poolUsed == before) {
      if (pool[v].code & 0x8000) c.unsplit |= 1 << k;
      continue;
    }
    const int32_t edge = int32_t(cell.edges >> (4 * (1 + ((rot + c.turn + k) & 3)))) & 0xF;
    if (make(v, a, b, edge)) c.unsplit |= 1 << k;
  }
  // The centre is keyed by the cell's diagonal, which no other cell has: it
  // is never found again, but it gets a slot of its own, so that the keys of
  // the midpoints its children make next to it are those children's alone.
  const int32_t centre = TerrainVertexGet(pool[r[2]].slot, pool[r[6]].slot);
  if (centre == 0) {
    c.poolOut = true;
    return;
  }
  r[8] = centre;
  make(centre, r[2], r[6], int32_t(cell.edges & 0xF));
  c.made = true;
}

// With the ring projected: the guard bits, the leaves, and the cells of the
// next level (appended last quadrant first).
void CellSplit(FrameWork& w, LevelCell& c, int32_t level, std::vector<LevelCell>& next) {
  c.leaves = 0;
  c.children = 0;
  c.firstChild = int32_t(next.size());
  if (!c.made) return;
  const TerrainWorld& world = *w.world;
  const TerrainCell& cell = world.cells[c.cell & 0x1FFF];
  const int32_t L1 = level + 1;
  const int32_t rot = c.cell >> 14;
  TerrainVertex* pool = Terrain.pool;
  const int32_t* r = c.ring;
  for (int k = 0; k < 9; ++k) Guard(w, pool[r[k]], L1);
  w.stats.deepest = std::max(w.stats.deepest, L1);
  const int32_t shift = std::min(L1, 31);
  bool allLow = L1 > 23;
  if (!allLow) {
    allLow = true;
    for (int i = 0; i < 8; i += 2)
      if ((pool[r[i]].detail >> shift) >= 0x40) allLow = false;
  }
  for (int k = 3; k >= 0; --k) {
    const int32_t quad[4] = {r[2 * k], r[2 * k + 1], r[8], r[(2 * k + 7) & 7]};
    bool leaf = allLow;
    if (!leaf) {
      leaf = true;
      for (int32_t q : quad)
        if ((pool[q].detail >> shift) >= 0x40) leaf = false;
    }
    if (leaf) {
      c.leaves |= uint8_t(1 << k);
      continue;
    }
    const uint16_t childCode = uint16_t(cell.child[(k + c.turn + rot) & 3] + (rot << 14));
    if (Rejected(quad) || (childCode & 0x1FFF) == 0) continue;
    LevelCell child{};
    for (int j = 0; j < 4; ++j) child.ring[2 * j] = quad[j];
    child.cell = childCode;
    child.turn = uint8_t((c.turn + k) & 3);
    next.push_back(child);
    ++c.children;
  }
}

// A leaf quad of a cell (corners, the quadrant's child code and turn) and
// the object of its child cell; `level` is the quadrant's.
void LeafEmit(FrameWork& w, const int32_t (&quad)[4], uint16_t childCode, int32_t turn,
              const TerrainCell& parent, int32_t level) {
  const TerrainWorld& world = *w.world;
  const int32_t child = childCode & 0x1FFF;
  const TerrainCell& leafCell = child && child < world.cellCount ? world.cells[child] : parent;
  if (Rejected(quad)) {
    TerrainLightQuad(quad[0], quad[1], quad[2], quad[3], level);
    return;
  }
  w.stats.quads += TerrainEmitQuad(quad[0], quad[1], quad[2], quad[3], TileTurn(childCode, turn),
                                   leafCell.texture, level);
  if (child && (leafCell.objectType & 0xFF)) CellObject(w, quad, leafCell, childCode, turn, level);
}

// The cell's items: its object, the fillers of its unsplit edges, its leaf
// quads and their objects.
void CellEmit(FrameWork& w, const LevelCell& c, int32_t level) {
  const TerrainWorld& world = *w.world;
  const TerrainCell& cell = world.cells[c.cell & 0x1FFF];
  const int32_t L1 = level + 1;
  const int32_t rot = c.cell >> 14;
  const TerrainVertex* pool = Terrain.pool;
  const int32_t* r = c.ring;
  if (cell.objectType & 0xFF) {
    const int32_t corners[4] = {r[0], r[2], r[4], r[6]};
    CellObject(w, corners, cell, c.cell, c.turn, L1);
  }
  // Fillers close the cracks along unsplit edges.
  if (c.unsplit) {
    const bool mode3 = Terrain.view.mode == 3;
    auto orient = [&](int32_t o, int32_t a, int32_t b) {
      const int64_t x0 = pool[o].screenX, y0 = pool[o].screenY;
      return (int64_t(pool[a].screenX) - x0) * (int64_t(pool[b].screenY) - y0) -
                 (int64_t(pool[b].screenX) - x0) * (int64_t(pool[a].screenY) - y0) <=
             0;
    };
    const uint16_t rotBits = uint16_t(((rot + c.turn) & 3) << 14);
    const uint8_t unsplit = c.unsplit;
    if (orient(r[0], r[6], r[2]) != mode3) {
      if (unsplit & 1) w.stats.fillers += TerrainEmitSplit(r[0], r[2], r[1], rotBits, cell.texture, 3, 0);
      if (unsplit & 8) w.stats.fillers += TerrainEmitSplit(r[0], r[7], r[6], rotBits, cell.texture, 2, 0);
    }
    if (orient(r[4], r[2], r[6]) != mode3) {
      if (unsplit & 2) w.stats.fillers += TerrainEmitSplit(r[4], r[3], r[2], rotBits, cell.texture, 2, 1);
      if (unsplit & 4) w.stats.fillers += TerrainEmitSplit(r[4], r[6], r[5], rotBits, cell.texture, 3, 1);
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (!(c.leaves & (1 << k))) continue;
    const int32_t quad[4] = {r[2 * k], r[2 * k + 1], r[8], r[(2 * k + 7) & 7]};
    const uint16_t childCode = uint16_t(cell.child[(k + c.turn + rot) & 3] + (rot << 14));
    LeafEmit(w, quad, childCode, c.turn + k, cell, L1);
  }
}

// What a frame's walk keeps from frame to frame: no allocation per frame.
struct Walk {
  std::vector<LevelCell> levels[kLevels];
  std::vector<int32_t> made;
  std::vector<std::pair<int32_t, int32_t>> stack;  // (level, cell) of the item walk
};

void Tessellate(FrameWork& w, const LevelCell& root) {
  static Walk walk;
  for (auto& l : walk.levels) l.clear();
  walk.levels[0].push_back(root);
  for (int32_t level = 0; level < kLevels && !walk.levels[level].empty(); ++level) {
    std::vector<LevelCell>& cells = walk.levels[level];
    walk.made.clear();
    for (LevelCell& c : cells) CellMake(w, c, level, walk.made);
    TerrainVerticesProject(walk.made.data(), int32_t(walk.made.size()));
    // Past the last level no cell is split (every quadrant is a leaf there).
    std::vector<LevelCell>& next = walk.levels[std::min(level + 1, kLevels - 1)];
    for (LevelCell& c : cells) CellSplit(w, c, level, next);
  }
  // The items, depth first: a cell, then its children from the last quadrant.
  walk.stack.clear();
  walk.stack.push_back({0, 0});
  while (!walk.stack.empty()) {
    const auto [level, index] = walk.stack.back();
    walk.stack.pop_back();
    const LevelCell& c = walk.levels[level][size_t(index)];
    if (!c.made) {
      // A cell the pool had no room for is drawn as its parent's leaf quad,
      // so the ground stays whole, only coarser there.
      if (c.poolOut) {
        const int32_t quad[4] = {c.ring[0], c.ring[2], c.ring[4], c.ring[6]};
        LeafEmit(w, quad, c.cell, c.turn, w.world->cells[c.cell & 0x1FFF], level);
      }
      continue;
    }
    CellEmit(w, c, level);
    for (int32_t j = c.firstChild + c.children - 1; j >= c.firstChild; --j) walk.stack.push_back({level + 1, j});
  }
}

}  // namespace

TerrainFrameStats TerrainDrawFrame(const TerrainWorld& world, int32_t nightVision, int32_t detail,
                                   uint32_t tick) {
  TerrainView& view = Terrain.view;
  view.nightVision = nightVision;
  view.mode = world.area.mode;
  view.cameraZ = world.cameraZ;
  TerrainFrameReset();
  Terrain.factor = TerrainDetailFactor(view.width, detail);
  TerrainWaveTableUpdate(tick);
  FrameWork w{};
  w.world = &world;
  w.modeOffset = view.mode == 2 ? 0x1A0 : view.mode == 3 ? 0x1C0 : 0;
  w.guardLimitX = RoundSat(std::sqrt(double(view.tanX) * view.tanX + 1.0) * 134217728.0);
  w.guardLimitY = RoundSat(std::sqrt(double(view.tanY) * view.tanY + 1.0) * 134217728.0);
  const uint32_t n = 0, np = ~n & 0xFFFF;
  const uint32_t keys[4] = {np, 64678 - n, 64122 - n, 63265 - n};
  const int64_t sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
  LevelCell root{};
  for (int k = 0; k < 4; ++k) {
    const int32_t v = TerrainVertexGet(np, keys[k]);
    const int64_t x = world.area.x + sx[k] * (int64_t(1) << 27) - world.cameraX;
    const int64_t y = world.area.y + sy[k] * (int64_t(1) << 27) - world.cameraY;
    const int64_t z = int64_t(world.area.z) - world.cameraZ;
    auto sat = [](int64_t q) { return int32_t(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX)); };
    TerrainVertexProject(sat(x), sat(y), sat(z), Terrain.pool[v]);
    root.ring[2 * k] = v;
  }
  root.cell = world.area.root;
  Tessellate(w, root);
  TerrainVertexLightResolve();
  TerrainVerticesPublish();
  w.stats.vertices = Terrain.poolUsed - 1;
  w.stats.dropped = Terrain.dropped;
  w.stats.nearDropped = Terrain.nearDropped;
  return w.stats;
}
