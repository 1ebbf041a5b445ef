#include "sky/overcast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "atc/random.h"
#include "m3d/p3d.h"
#include "res/resacc.h"
#include "scenery/irenmode.h"
#include "shell/gametime.h"
#include "sky/layerdraw.h"
#include "world/objects.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/shadtab.h"
#include "world/skylayers.h"
#include "world/weather.h"
#include "world/worldcond.h"

namespace {

struct Cloud {
  float p[3] = {0.0f, 0.0f, 0.0f};  // before the drift
  WorldObject* object = nullptr;
  int column = 0, row = 0;
  std::vector<float> outline;  // x, y pairs around the footprint
};

struct Tile {
  Cloud clouds[2];
  uint32_t occupancy = 0;
};

struct Deck {
  bool started = false;
  bool filled = false;
  double origin[2] = {0.0, 0.0};
  Tile tiles[kDeckTiles][kDeckTiles];
  float drift[3] = {0.0f, 0.0f, 0.0f};
  double last = 0.0;
  uint32_t above = 0, below = 0;
  int holeTile[2] = {-1, -1}, holeCell[2] = {-1, -1};
  bool noModels = false;  // a cloud model is missing: the deck is the plane alone
  bool warned = false;
  int drawn = 0;
  float drawnHeight = 0.0f;
  std::vector<WorldObject*> visible;
} g;

// The bounds the sky-model factory reported for the last cloud it made.
float g_bounds[2][3] = {};

float Random01() { return float(RandomNext() & 0x7FFFFF) / 8388608.0f; }

float Base() { return WorldWeatherState()->cloudBase; }

void DeleteCloud(Cloud& c) {
  if (c.object) ObjectDelete(c.object->id);
  c = Cloud{};
}

void ClearTile(Tile& t) {
  for (Cloud& c : t.clouds) DeleteCloud(c);
  t.occupancy = 0;
}

void PlaceCloud(Cloud& c) {
  if (!c.object) return;
  if (ObjPosStatic* pos = ObjPos(c.object)) {
    const float at[3] = {c.p[0] + g.drift[0], c.p[1] + g.drift[1], c.p[2] + g.drift[2]};
    ObjPosOpsOf(pos)->ObjPosSetWorld(pos, at);
  }
}

// The footprint's outline: the bounds' rectangle around the cloud's centre.
void TileOutline(Cloud& c) {
  c.outline = {c.p[0] + g_bounds[0][0], c.p[1] + g_bounds[0][1], c.p[0] + g_bounds[1][0], c.p[1] + g_bounds[0][1],
               c.p[0] + g_bounds[1][0], c.p[1] + g_bounds[1][1], c.p[0] + g_bounds[0][0], c.p[1] + g_bounds[1][1]};
}

// A cloud could not be made: its descriptor or the model it names is missing.
void LeaveOutClouds(int descriptor) {
  const auto* d = ResCheckId(uint32_t(descriptor)) ? static_cast<const uint8_t*>(ResLock(uint32_t(descriptor))) : nullptr;
  if (d && ResSize(uint32_t(descriptor)) >= 2) {
    const int model = int16_t(d[0] | d[1] << 8);
    std::fprintf(stderr, "OvercastStart: cloud model %d (descriptor %d) is missing; the deck is drawn without its clouds\n",
                 model, descriptor);
  } else {
    std::fprintf(stderr, "OvercastStart: cloud descriptor %d is missing; the deck is drawn without its clouds\n",
                 descriptor);
  }
  if (d) ResUnlockById(uint32_t(descriptor));
}

void TileFill(int a, int b) {
  Tile& t = g.tiles[a][b];
  const double cornerX = g.origin[0] + a * double(kDeckTile), cornerY = g.origin[1] + b * double(kDeckTile);
  for (Cloud& c : t.clouds) {
    const int size = std::min(4, int(Random01() * 5.0f));
    const int column = std::min(3, int(Random01() * 4.0f)), row = std::min(3, int(Random01() * 4.0f));
    const uint32_t bit = 1u << (4 * row + column);
    if (t.occupancy & bit || g.noModels) continue;
    WorldObject* o = ObjectCreateSkyModel(size);
    if (!o) continue;
    if (!ObjRenderOf(o)) {
      // Without its model a cloud would be an invisible object: the deck keeps to its plane.
      ObjectDelete(o->id);
      g.noModels = true;
      LeaveOutClouds(SkyModelId(TimeOfDayPhase(), size));
      continue;
    }
    t.occupancy |= bit;
    c.object = o;
    c.column = column, c.row = row;
    c.p[0] = float(cornerX + column * double(kDeckSubCell) + kDeckSubCell / 2);
    c.p[1] = float(cornerY + row * double(kDeckSubCell) + kDeckSubCell / 2);
    c.p[2] = Base();
    PlaceCloud(c);
    TileOutline(c);
  }
}

void ClearAll() {
  for (auto& column : g.tiles)
    for (Tile& t : column) ClearTile(t);
}

void FillAll() {
  for (int a = 0; a < kDeckTiles; ++a)
    for (int b = 0; b < kDeckTiles; ++b) TileFill(a, b);
}

double OriginFor(float camera) {
  const double n = double(camera) - 40960.0;
  return kDeckTile * std::trunc((n + (n < 0 ? -8192.0 : 8192.0)) / kDeckTile);
}

bool CameraAt(m3_vector* eye, float* up) {
  p3d_context* ctx = p3d_get_context();
  if (!ctx) return false;
  *eye = ctx->camera.t;
  if (up) *up = ctx->camera.m.v[0].z;  // the view direction's upward part
  return true;
}

// How much of the deck closes around the camera at the cloud under it: 1
// where no cloud stands over the sub-cell or the camera is inside the cloud,
// falling to 0 within 20 m outside the cloud's surface.
float HoleAt(float x, float y, float z) {
  g.holeTile[0] = g.holeTile[1] = g.holeCell[0] = g.holeCell[1] = -1;
  const int a = int(std::floor((double(x) - g.drift[0] - g.origin[0]) / kDeckTile));
  const int b = int(std::floor((double(y) - g.drift[1] - g.origin[1]) / kDeckTile));
  if (a < 0 || b < 0 || a >= kDeckTiles || b >= kDeckTiles) return 1.0f;
  const double inX = double(x) - g.drift[0] - g.origin[0] - a * double(kDeckTile);
  const double inY = double(y) - g.drift[1] - g.origin[1] - b * double(kDeckTile);
  const int column = std::min(3, int(inX / kDeckSubCell)), row = std::min(3, int(inY / kDeckSubCell));
  g.holeTile[0] = a, g.holeTile[1] = b, g.holeCell[0] = column, g.holeCell[1] = row;
  for (const Cloud& c : g.tiles[a][b].clouds) {
    if (!c.object || c.column != column || c.row != row) continue;
    ObjComponent* renderer = c.object->components[kObjSlotRenderer];
    float mn[3], mx[3];
    ObjRenderGetBounds(renderer, mn, mx);
    const float r = std::fmax(0.01f, 0.5f * std::fmax(mx[0] - mn[0], mx[1] - mn[1]));
    // The camera in the cloud's own axes (the cloud is never turned).
    const float at[3] = {x - (c.p[0] + g.drift[0]), y - (c.p[1] + g.drift[1]), z - (c.p[2] + g.drift[2])};
    const float cx = (mn[0] + mx[0]) / 2 - at[0], cy = (mn[1] + mx[1]) / 2 - at[1];
    const float d = std::hypot(cx, cy);
    if (d < 0.01f) return 1.0f;
    // A ray toward the cloud's middle, as long as its footprint's radius and
    // sinking 5 m: only a crossing into the cloud from outside is a hit.
    ObjHitSegment ray{};
    for (int k = 0; k < 3; ++k) ray.start[k] = at[k];
    ray.end[0] = at[0] + cx / d * r, ray.end[1] = at[1] + cy / d * r, ray.end[2] = at[2] - 5.0f;
    if (!ObjRenderHitTest(renderer, &ray)) return 1.0f;
    const float closing = 20.0f / r;
    return ray.t <= closing ? 1.0f - ray.t / closing : 0.0f;
  }
  return 1.0f;
}

void ModelsDraw(const m3_vector& eye) {
  std::vector<std::pair<float, Cloud*>> order;
  Cloud* under = nullptr;
  for (int a = 0; a < kDeckTiles; ++a)
    for (int b = 0; b < kDeckTiles; ++b)
      for (Cloud& c : g.tiles[a][b].clouds) {
        if (!c.object) continue;
        if (a == g.holeTile[0] && b == g.holeTile[1] && c.column == g.holeCell[0] && c.row == g.holeCell[1]) {
          under = &c;
          continue;
        }
        const float dx = c.p[0] + g.drift[0] - eye.x, dy = c.p[1] + g.drift[1] - eye.y;
        order.push_back({dx * dx + dy * dy, &c});
      }
  std::sort(order.begin(), order.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
  if (under) order.push_back({0.0f, under});
  // Each cloud through the fog of its distance (weather fog below the deck,
  // haze above); the context's fog settings are given back afterwards.
  const bool wasOn = p3d_get_fog_remap();
  uint8_t kept[256];
  std::memcpy(kept, p3d_get_fog_remap_table(), sizeof kept);
  p3d_set_fog_remap(true);
  // Seen from below, only what hangs under the deck's underside shows; from
  // above, only what rises over its top. Inside the deck all of it.
  const float B = Base();
  const p3d_plane underside = {{0.0f, 0.0f, -1.0f}, B - 10.0f}, top = {{0.0f, 0.0f, 1.0f}, -B};
  const p3d_plane* keep = eye.z < B - 10.0f ? &underside : eye.z > B ? &top : nullptr;
  if (keep) p3d_push_user_plane(keep);
  for (auto& [d, c] : order) {
    ObjComponent* renderer = c->object->components[kObjSlotRenderer];
    if (!renderer) continue;
    const float dz = c->p[2] + g.drift[2] - eye.z;
    p3d_set_fog_remap_table(FogTableFor(std::sqrt(d + dz * dz), eye.z < Base()));
    ObjRenderOpsOf(renderer)->ObjRenderDraw(reinterpret_cast<ObjRender*>(renderer));
  }
  if (keep) p3d_pop_user_plane();
  p3d_set_fog_remap_table(kept);
  p3d_set_fog_remap(wasOn);
}

// The plane of 4096 m squares out to the deck's horizon, far ones first. It
// runs under the tile grid too: a tile's two clouds leave most of its
// sub-cells open, and the deck must not show the clear sky through them.
void SquaresDraw(const m3_vector& eye, float z, bool below, const gr_bitmap* texture) {
  const float reach = SkyDeckHorizonDistance();
  const double gx0 = g.origin[0] + g.drift[0], gy0 = g.origin[1] + g.drift[1];
  struct Square {
    double x, y;
    float d;
  };
  std::vector<Square> squares;
  const int i0 = int(std::floor((eye.x - reach - gx0) / kDeckSubCell)), i1 = int(std::floor((eye.x + reach - gx0) / kDeckSubCell));
  const int j0 = int(std::floor((eye.y - reach - gy0) / kDeckSubCell)), j1 = int(std::floor((eye.y + reach - gy0) / kDeckSubCell));
  for (int i = i0; i <= i1; ++i)
    for (int j = j0; j <= j1; ++j) {
      const double x = gx0 + i * double(kDeckSubCell), y = gy0 + j * double(kDeckSubCell);
      const double nx = std::clamp(double(eye.x), x, x + kDeckSubCell) - eye.x;
      const double ny = std::clamp(double(eye.y), y, y + kDeckSubCell) - eye.y;
      if (nx * nx + ny * ny > double(reach) * reach) continue;
      const double cx = x + kDeckSubCell / 2 - eye.x, cy = y + kDeckSubCell / 2 - eye.y, cz = z - eye.z;
      squares.push_back({x, y, float(std::sqrt(cx * cx + cy * cy + cz * cz))});
    }
  std::sort(squares.begin(), squares.end(), [](const Square& l, const Square& r) { return l.d > r.d; });
  p3d_set_clip_mode(0);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  for (const Square& s : squares) {
    skylayers::DrawPlaneSquare(texture, float(s.x), float(s.y), float(s.x + kDeckSubCell), float(s.y + kDeckSubCell), z,
                               4.0f, FogTableFor(s.d, below));
    ++g.drawn;
  }
  g.drawnHeight = z;
}

}  // namespace

void OvercastSetBounds(const float min[3], const float max[3]) {
  std::memcpy(g_bounds[0], min, sizeof g_bounds[0]);
  std::memcpy(g_bounds[1], max, sizeof g_bounds[1]);
}

void OvercastStart() {
  if (g.started) OvercastStop();
  g = Deck{};
  g.started = true;
  g.last = g_gameClock.time;
  switch (TimeOfDayPhase()) {
    case kPhaseSunrise:
    case kPhaseSunset: g.above = 28233, g.below = 28234; break;
    case kPhaseDay: g.above = 28229, g.below = 28230; break;
    case kPhaseNight: g.above = 28231, g.below = 28232; break;
    default: g.above = 28236, g.below = 28237; break;
  }
}

void OvercastStop() {
  ClearAll();
  g = Deck{};
}

void OvercastDrift() {
  if (!g.started) return;
  const double now = g_gameClock.time;
  const float dt = float(now - g.last);
  g.last = now;
  float wind[3];
  WeatherWindAtAltitude(Base(), wind);
  for (int k = 0; k < 3; ++k) g.drift[k] += wind[k] * dt;
  for (auto& column : g.tiles)
    for (Tile& t : column)
      for (Cloud& c : t.clouds) PlaceCloud(c);
}

WorldObject* const* OvercastRecentre(int* count) {
  if (count) *count = 0;
  m3_vector eye;
  if (!g.started || !CameraAt(&eye, nullptr)) return nullptr;
  const double next[2] = {OriginFor(eye.x), OriginFor(eye.y)};
  if (!g.filled) {
    g.origin[0] = next[0], g.origin[1] = next[1];
    FillAll();
    g.filled = true;
  } else {
    int shift[2];
    for (int k = 0; k < 2; ++k) {
      const double s = (next[k] - g.origin[k]) / kDeckTile;
      shift[k] = int(std::trunc(s + (s < 0 ? -0.5 : 0.5)));
    }
    if (shift[0] || shift[1]) {
      g.origin[0] = next[0], g.origin[1] = next[1];
      if (std::abs(shift[0]) >= kDeckTiles || std::abs(shift[1]) >= kDeckTiles) {
        ClearAll();
        FillAll();
      } else {
        // Tiles leaving the grid go; the kept ones move to their new places; new ones are filled.
        static Tile moved[kDeckTiles][kDeckTiles];
        for (int a = 0; a < kDeckTiles; ++a)
          for (int b = 0; b < kDeckTiles; ++b) {
            const int na = a - shift[0], nb = b - shift[1];
            if (na < 0 || nb < 0 || na >= kDeckTiles || nb >= kDeckTiles) ClearTile(g.tiles[a][b]);
          }
        for (auto& column : moved)
          for (Tile& t : column) t = Tile{};
        bool kept[kDeckTiles][kDeckTiles] = {};
        for (int a = 0; a < kDeckTiles; ++a)
          for (int b = 0; b < kDeckTiles; ++b) {
            const int na = a - shift[0], nb = b - shift[1];
            if (na < 0 || nb < 0 || na >= kDeckTiles || nb >= kDeckTiles) continue;
            moved[na][nb] = std::move(g.tiles[a][b]);
            kept[na][nb] = true;
          }
        for (int a = 0; a < kDeckTiles; ++a)
          for (int b = 0; b < kDeckTiles; ++b) {
            g.tiles[a][b] = std::move(moved[a][b]);
            if (!kept[a][b]) TileFill(a, b);
          }
      }
    }
  }
  if (!count) return nullptr;
  g.visible.clear();
  for (auto& column : g.tiles)
    for (Tile& t : column)
      for (Cloud& c : t.clouds) {
        if (!c.object) continue;
        ObjComponent* renderer = c.object->components[kObjSlotRenderer];
        float mn[3], mx[3];
        ObjRenderGetBounds(renderer, mn, mx);
        const m3_vector centre = {c.p[0] + g.drift[0] + (mn[0] + mx[0]) / 2, c.p[1] + g.drift[1] + (mn[1] + mx[1]) / 2,
                                  c.p[2] + g.drift[2] + (mn[2] + mx[2]) / 2};
        const float radius = 0.5f * std::sqrt((mx[0] - mn[0]) * (mx[0] - mn[0]) + (mx[1] - mn[1]) * (mx[1] - mn[1]) +
                                              (mx[2] - mn[2]) * (mx[2] - mn[2]));
        if (p3d_sphere_outcode(&centre, radius, nullptr) == 0) g.visible.push_back(c.object);
      }
  *count = int(g.visible.size());
  return g.visible.data();
}

float OvercastLight() {
  m3_vector eye;
  float c = 0.0f;
  if (!g.started || !CameraAt(&eye, &c)) return 0.0f;
  const float B = Base(), dz = std::fabs(eye.z - B);
  if (dz > 140.0f) return 0.0f;
  float l = 1.0f;
  if (dz > 30.0f) {
    l = std::clamp((140.0f - dz) / 110.0f, 0.0f, 1.0f);
    const float w = eye.z > B ? 1.0f - c : 1.0f + c;
    l = l * ((1.0f - l) * w * 0.5f + l);
  }
  return l * HoleAt(eye.x, eye.y, eye.z);
}

void OvercastDeckDraw() {
  g.drawn = 0;
  g.drawnHeight = 0.0f;
  m3_vector eye;
  if (!g.started || !CameraAt(&eye, nullptr)) return;
  skylayers::ForgetFogColours();
  p3d_start_frame();
  // The plane first, then the clouds over it: their lumps hang below the
  // underside and rise above the top (there is no depth buffer).
  const float B = Base();
  const bool below = eye.z < B - 10.0f;
  if (below || eye.z > B) {  // inside the deck: no plane
    if (const gr_bitmap* texture = skylayers::SkyPicture(below ? g.below : g.above, "OvercastDeckDraw", &g.warned)) {
      skylayers::WorldSpaceBegin();
      SquaresDraw(eye, below ? B - 10.0f : B, below, texture);
      skylayers::WorldSpaceEnd();
    }
  }
  p3d_start_frame();
  ModelsDraw(eye);
}

void OvercastOrigin(double out[2], bool* filled) {
  out[0] = g.origin[0], out[1] = g.origin[1];
  *filled = g.filled;
}
WorldObject* OvercastTileCloud(int a, int b, int e, int* column, int* row) {
  const Cloud& c = g.tiles[a][b].clouds[e];
  *column = c.column, *row = c.row;
  return c.object;
}
uint32_t OvercastTileOccupancy(int a, int b) { return g.tiles[a][b].occupancy; }
int OvercastCloudCount() {
  int n = 0;
  for (auto& column : g.tiles)
    for (Tile& t : column)
      for (Cloud& c : t.clouds) n += c.object != nullptr;
  return n;
}
void OvercastTextures(uint32_t* above, uint32_t* below) {
  *above = g.above;
  *below = g.below;
}
int OvercastSquaresDrawn(float* height) {
  *height = g.drawnHeight;
  return g.drawn;
}
