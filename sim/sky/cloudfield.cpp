#include "sky/cloudfield.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "atc/random.h"
#include "m3d/p3d.h"
#include "scenery/irenmode.h"
#include "shell/gametime.h"
#include "world/objects.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/worldcond.h"

namespace {

constexpr int kMaxCells = 20;
constexpr double kSpan = 80000.0;     // the grid's width, whatever its cell count
constexpr float kNearSide = 3000.0f;  // a neighbouring cell counts this near its side
constexpr uint32_t kHiddenUnderFog = 0x10u << 8;

struct Cell {
  float base[3] = {0.0f, 0.0f, 0.0f};  // before the drift
  float heading = 0.0f;
  WorldObject* object = nullptr;
};

struct Field {
  bool active = false;
  bool first = true;
  int n = 0;       // cells per side
  int shapes = 0;  // cloud shapes; one more draw than shapes leaves a cell empty
  double cell = 0.0;
  double origin[2] = {0.0, 0.0};
  float drift[3] = {0.0f, 0.0f, 0.0f};
  float wind[3] = {0.0f, 0.0f, 0.0f};
  double last = 0.0;
  float ceiling = 0.0f;
  Cell cells[kMaxCells][kMaxCells];
} g;

float Random01() { return float(double(RandomNext()) / 2147483648.0); }

bool Camera(m3_vector* eye, m3_vector* view) {
  p3d_context* ctx = p3d_get_context();
  if (!ctx) return false;
  *eye = ctx->camera.t;
  if (view) *view = ctx->camera.m.v[0];
  return true;
}

bool UnderFog(float altitude) {
  const WeatherState& w = *WorldWeatherState();
  return w.groundFog && altitude < w.cloudTop;
}

void Place(Cell& c) {
  if (!c.object) return;
  if (ObjPosStatic* pos = ObjPos(c.object)) {
    const float at[3] = {c.base[0] + g.drift[0], c.base[1] + g.drift[1], c.base[2] + g.drift[2]};
    ObjPosOpsOf(pos)->ObjPosSetWorld(pos, at);
  }
}

void Delete(Cell& c) {
  if (c.object) ObjectDelete(c.object->id);
  c = Cell{};
}

void DeleteAll() {
  for (auto& column : g.cells)
    for (Cell& c : column) Delete(c);
}

void Stop() {
  DeleteAll();
  g = Field{};
}

// A cloud model is missing: the whole field is left out rather than flown
// with invisible clouds.
void LeaveOut(int model) {
  std::fprintf(stderr, "CloudFieldStart: cloud model %d is missing; the cloud field is left out\n", model);
  Stop();
}

// Cell (i, j) gets a cloud of a random shape somewhere in it, or stays empty.
// Returns false when the field had to be left out.
bool Spawn(int i, int j, float altitude) {
  Cell& c = g.cells[i][j];
  c = Cell{};
  const int shape = int(Random01() * float(g.shapes + 1));
  if (shape >= g.shapes) return true;
  const double cornerX = g.origin[0] + i * g.cell, cornerY = g.origin[1] + j * g.cell;
  const float x = float(cornerX + Random01() * g.cell), y = float(cornerY + Random01() * g.cell);
  const float heading = Random01() * 6.2831853f;
  // Placed in the air that has drifted so far: it appears where it was put.
  const float at[3] = {x + g.drift[0], y + g.drift[1], g.ceiling + g.drift[2]};
  WorldObject* o = ObjectCreateDriftModel(at, shape, heading);
  if (!o) return true;
  ObjComponent* renderer = o->components[kObjSlotRenderer];
  if (!renderer) {
    ObjectDelete(o->id);
    LeaveOut(DriftModelId(TimeOfDayPhase(), shape));
    return false;
  }
  if (UnderFog(altitude)) ObjRenderSetFlags(renderer, ObjRenderGetFlags(renderer) | kHiddenUnderFog);
  // The model's bottom sits at the ceiling.
  float mn[3], mx[3];
  ObjRenderGetBounds(renderer, mn, mx);
  c.base[0] = x, c.base[1] = y, c.base[2] = g.ceiling - mn[2];
  c.heading = heading;
  c.object = o;
  Place(c);
  return true;
}

bool FillAll(float altitude) {
  for (int i = 0; i < g.n; ++i)
    for (int j = 0; j < g.n; ++j)
      if (!Spawn(i, j, altitude)) return false;
  return true;
}

// The grid is laid in the drifting air: the camera's place in it is its
// place less the drift so far.
double OriginFor(double camera) {
  const double v = camera - kSpan / 2;
  return g.cell * std::trunc((v + (v < 0 ? -g.cell / 2 : g.cell / 2)) / g.cell);
}

}  // namespace

void CloudFieldStart() {
  if (g.active) Stop();
  g = Field{};
  const WeatherState& w = *WorldWeatherState();
  g.n = w.kind == 2 ? 20 : 10;
  g.shapes = w.kind == 2 ? 5 : 3;
  g.cell = kSpan / g.n;
  // Broken cloud hangs at the cloud base; above a storm, the tops stand on the deck.
  g.ceiling = w.kind == 4 ? w.cloudTop : w.cloudBase;
  std::copy(w.cloudWind, w.cloudWind + 3, g.wind);
  g.last = g_gameClock.time;
  g.first = true;
  g.active = true;
}

void CloudFieldStop() { Stop(); }

void CloudFieldDrift(float altitude) {
  if (!g.active) return;
  const double now = g_gameClock.time;
  const float dt = float(now - g.last);
  g.last = now;
  for (int k = 0; k < 3; ++k) g.drift[k] += g.wind[k] * dt;
  const bool fogged = UnderFog(altitude), fog = WorldWeatherState()->groundFog != 0;
  for (int i = 0; i < g.n; ++i)
    for (int j = 0; j < g.n; ++j) {
      Cell& c = g.cells[i][j];
      if (!c.object) continue;
      Place(c);
      if (!fog) continue;
      ObjComponent* renderer = c.object->components[kObjSlotRenderer];
      const uint32_t flags = ObjRenderGetFlags(renderer);
      ObjRenderSetFlags(renderer, fogged ? flags | kHiddenUnderFog : flags & ~kHiddenUnderFog);
    }
}

void CloudFieldRecentre() {
  m3_vector eye;
  if (!g.active || !Camera(&eye, nullptr)) return;
  const double next[2] = {OriginFor(double(eye.x) - g.drift[0]), OriginFor(double(eye.y) - g.drift[1])};
  if (g.first) {
    g.origin[0] = next[0], g.origin[1] = next[1];
    g.first = false;
    FillAll(eye.z);
    return;
  }
  int shift[2];
  for (int k = 0; k < 2; ++k) {
    const double s = (next[k] - g.origin[k]) / g.cell;
    shift[k] = int(std::trunc(s + (s < 0 ? -0.5 : 0.5)));
  }
  if (!shift[0] && !shift[1]) return;
  g.origin[0] = next[0], g.origin[1] = next[1];
  if (std::abs(shift[0]) >= g.n || std::abs(shift[1]) >= g.n) {
    DeleteAll();
    FillAll(eye.z);
    return;
  }
  // Cells leaving the grid lose their clouds; the kept ones move to their
  // new places with their base positions; the new ones are filled.
  static Cell moved[kMaxCells][kMaxCells];
  bool kept[kMaxCells][kMaxCells] = {};
  for (int i = 0; i < g.n; ++i)
    for (int j = 0; j < g.n; ++j) {
      moved[i][j] = Cell{};
      const int ni = i - shift[0], nj = j - shift[1];
      if (ni < 0 || nj < 0 || ni >= g.n || nj >= g.n) Delete(g.cells[i][j]);
    }
  for (int i = 0; i < g.n; ++i)
    for (int j = 0; j < g.n; ++j) {
      const int ni = i - shift[0], nj = j - shift[1];
      if (ni < 0 || nj < 0 || ni >= g.n || nj >= g.n) continue;
      moved[ni][nj] = g.cells[i][j];
      kept[ni][nj] = true;
    }
  for (int i = 0; i < g.n; ++i)
    for (int j = 0; j < g.n; ++j) g.cells[i][j] = moved[i][j];
  for (int i = 0; i < g.n; ++i)
    for (int j = 0; j < g.n; ++j)
      if (!kept[i][j] && !Spawn(i, j, eye.z)) return;
}

float CloudPuffCover(const float rel[3], const float view[3], const float half[3], bool above) {
  const float k = above ? 0.8f : 1.0f;
  float d2 = 0.0f, m2 = 0.0f, e2 = 0.0f;
  for (int a = 0; a < 3; ++a) {
    const float h = std::fabs(half[a]);
    const float beyond = std::max(0.0f, std::fabs(rel[a]) - k * h);
    const float gap = (1.0f - k) * h;
    d2 += beyond * beyond, m2 += gap * gap, e2 += rel[a] * rel[a];
  }
  const float d = std::sqrt(d2);
  const float R = above ? 0.9f * std::sqrt(m2) : 10.0f;
  if (d <= 0.0f) return 1.0f;
  if (d > R) return 0.0f;
  const float h = 1.0f - d / R;
  const float e = std::sqrt(e2);
  if (e <= 0.0f) return h;
  const float c0 = std::sqrt(std::max(0.0f, e2 - (e - d) * (e - d))) / e;
  // The cosine between the view and the way to the cloud's centre.
  const float g2 = -(view[0] * rel[0] + view[1] * rel[1] + view[2] * rel[2]) / e;
  return g2 >= c0 ? h : h * (h + (g2 + 1.0f) / (c0 + 1.0f) * (1.0f - h));
}

float CloudFieldCover() {
  m3_vector eye, view;
  if (!g.active || g.first || !Camera(&eye, &view)) return 0.0f;
  const double local[2] = {double(eye.x) - g.drift[0] - g.origin[0], double(eye.y) - g.drift[1] - g.origin[1]};
  int lo[2], hi[2];
  for (int k = 0; k < 2; ++k) {
    const int at = std::clamp(int(std::floor(local[k] / g.cell)), 0, g.n - 1);
    const double in = local[k] - at * g.cell;
    lo[k] = std::max(0, in < kNearSide ? at - 1 : at);
    hi[k] = std::min(g.n - 1, g.cell - in < kNearSide ? at + 1 : at);
  }
  const bool above = eye.z >= g.ceiling;
  float sum = 0.0f;
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j) {
      const Cell& c = g.cells[i][j];
      if (!c.object) continue;
      float mn[3], mx[3];
      ObjRenderGetBounds(c.object->components[kObjSlotRenderer], mn, mx);
      // Into the cloud's own frame: turned back by its heading about the vertical.
      const float cs = std::cos(c.heading), sn = std::sin(c.heading);
      const float mid[3] = {(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2, (mn[2] + mx[2]) / 2};
      const float half[3] = {(mx[0] - mn[0]) / 2, (mx[1] - mn[1]) / 2, (mx[2] - mn[2]) / 2};
      const float wx = eye.x - (c.base[0] + g.drift[0]), wy = eye.y - (c.base[1] + g.drift[1]);
      const float wz = eye.z - (c.base[2] + g.drift[2]);
      const float rel[3] = {cs * wx + sn * wy - mid[0], -sn * wx + cs * wy - mid[1], wz - mid[2]};
      const float dir[3] = {cs * view.x + sn * view.y, -sn * view.x + cs * view.y, view.z};
      sum += CloudPuffCover(rel, dir, half, above);
    }
  return std::clamp(sum, 0.0f, 1.0f);
}

bool CloudFieldActive() { return g.active; }
int CloudFieldSize(float* cell) {
  if (cell) *cell = float(g.cell);
  return g.n;
}
void CloudFieldOrigin(double out[2]) { out[0] = g.origin[0], out[1] = g.origin[1]; }
int CloudFieldCount() {
  int count = 0;
  for (auto& column : g.cells)
    for (Cell& c : column) count += c.object != nullptr;
  return count;
}
WorldObject* CloudFieldCloud(int i, int j) { return g.cells[i][j].object; }
