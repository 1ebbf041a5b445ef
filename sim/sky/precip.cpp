/*
 * Keeps a cloud of falling particles around the viewer and draws each as a short line along its
 * apparent motion. PrecipStart resets the shared state g, scatters the particles and builds the
 * blend tables; PrecipDraw then moves them by the fall and wind less the viewer's velocity, and
 * recycles those that stray too far. Positions are relative to the viewer, so only this relative
 * motion shifts them. The tables belong to one page depth and are rebuilt when a draw finds
 * another.
 */
#include "sky/precip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "atc/random.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "m3d/p3d.h"
#include "shell/gametime.h"
#include "sky/layerdraw.h"
#include "world/shadtab.h"
#include "world/skylayers.h"
#include "world/worldcond.h"

namespace {

constexpr int kTables = 16;

// All state of the effect; assigning a fresh Precip empties the particles and marks the tables as
// unbuilt through depth 0.
struct Precip {
  float amount = 0.0f;
  std::vector<PrecipParticle> particles;
  float fall[3] = {0.0f, 0.0f, -20.0f};
  float heading = 0.0f, pitch = 0.0f;
  int depth = 0;  // the depth the tables were built for, 0 none
  int streak = 0;
  uint32_t bright = 0;
  uint8_t tables8[kTables][256] = {};
  uint16_t tablesHi[kTables][512] = {};
} g;

// Keeps 23 random bits and divides by 2^23, which a float holds exactly, so the result is at least
// 0 and never reaches 1.
float Random01() { return float(RandomNext() & 0x7FFFFF) / 8388608.0f; }

// Half the particle box's side less the gap kept around the camera.
float BoxCoordinate() {
  // The two halves of the range give the two signs: 0.75 becomes 5.25 and 0.25 becomes -5.25.
  // Every result has a magnitude from 0.5 to 10.
  const float f = Random01();
  return f > 0.5f ? (f - 0.5f) * 2.0f * 9.5f + 0.5f : -((0.5f - f) * 2.0f * 9.5f + 0.5f);
}

// The colour the streaks blend toward: the storm's rain colour of the phase.
int StreakIndex() {
  const uint8_t* palette = ShadePhasePalette();
  switch (TimeOfDayPhase()) {
    case kPhaseDay: return ShadeNearestColor(113, 128, 142, palette, true);
    case kPhaseSunrise:
    case kPhaseSunset: return ShadeNearestColor(136, 136, 139, palette, true);
    default: return ShadeNearestColor(1, 1, 1, palette, true);
  }
}

// The storm's fill colour, which an 8-bit page draws the streaks over.
int FillIndex() {
  const uint8_t* palette = ShadePhasePalette();
  switch (TimeOfDayPhase()) {
    case kPhaseDay: return ShadeNearestColor(119, 139, 160, palette, false);
    case kPhaseSunrise:
    case kPhaseSunset: return ShadeNearestColor(153, 153, 156, palette, false);
    default: return ShadeNearestColor(1, 1, 1, palette, true);
  }
}

void TablesBuild(int depth) {
  const uint8_t* palette = ShadePhasePalette();
  g.streak = StreakIndex();
  const uint8_t* s = palette + 3 * g.streak;
  const int fill = FillIndex();
  for (int j = 0; j < kTables; ++j) {
    // The streak colour's share falls from 0.5 in table 0 to 0.125 in table 15, so faster streaks
    // are fainter.
    const float w = (1.0f - float(j) * 0.0625f) * 0.4f + 0.1f;
    if (depth == 8) {
      for (int i = 0; i < 256; ++i) {
        const uint8_t* p = palette + 3 * i;
        g.tables8[j][i] = uint8_t(ShadeNearestColor(p[0] + (s[0] - p[0]) * w, p[1] + (s[1] - p[1]) * w,
                                                    p[2] + (s[2] - p[2]) * w, palette, true));
      }
      // A partial blend can round back to the fill's own index, which would hide the streak; this
      // entry always gives the streak colour.
      g.tables8[j][fill] = uint8_t(g.streak);
    } else {
      gr_make_blend_table_hi(g.tablesHi[j], skylayers::PixelOfIndex(g.streak, depth), w,
                             depth == 15 ? GR_FORMAT_555 : GR_FORMAT_565);
    }
  }
  g.bright = skylayers::PixelOfIndex(ShadeNearestColor(255, 255, 255, palette, true), depth);
  g.depth = depth;
}

}  // namespace

void PrecipStart(float amount) {
  g = Precip{};
  // Written as a negation so that a NaN amount also leaves the effect off.
  if (!(amount >= 0.01f)) return;
  g.amount = std::min(amount, 1.0f);
  // An amount of 0.5 gives 199 particles and the full amount gives 399.
  const int n = int(std::ceil(g.amount * 400.0f)) - 1;
  for (int i = 0; i < n; ++i) {
    PrecipParticle q{};
    for (int k = 0; k < 3; ++k) q.p[k] = q.prev[k] = BoxCoordinate();
    g.particles.push_back(q);
  }
  const float* wind = WorldWeatherState()->wind;
  // The wind is sampled here only; a later change reaches the particles at the next start.
  g.fall[0] = wind[0], g.fall[1] = wind[1], g.fall[2] = -20.0f + wind[2];
  if (!g.particles.empty()) TablesBuild(skylayers::PageDepth());
}

void PrecipStop() { g = Precip{}; }

// Takes the length of one step's motion and saturates at 18: 9 gives level 8, while 18 gives 16
// and is held to 15, the last table.
int PrecipStreakLevel(float speed) {
  const int level = int(std::min(std::fabs(speed), 18.0f) / 18.0f * 16.0f);
  return std::min(level, kTables - 1);
}

void PrecipRespawn(int i) {
  if (i < 0 || size_t(i) >= g.particles.size()) return;
  const float quarter = 1.5707963f;
  // Heading and pitch each vary by up to a quarter turn either side of the upstream direction that
  // PrecipDraw stored.
  const float h = g.heading + (Random01() * 2.0f - 1.0f) * quarter;
  const float p = g.pitch + (Random01() * 2.0f - 1.0f) * quarter;
  PrecipParticle& q = g.particles[size_t(i)];
  // Within the distance of 20 at which PrecipDraw recycles, so a respawned particle is not
  // recycled at once.
  const float r = 14.14f;
  q.p[0] = std::cos(p) * std::cos(h) * r;
  q.p[1] = std::cos(p) * std::sin(h) * r;
  q.p[2] = std::sin(p) * r;
  std::memcpy(q.prev, q.p, sizeof q.p);
}

void PrecipDraw(const float velocity[3], bool bright) {
  if (g.particles.empty()) return;
  const int depth = skylayers::PageDepth();
  if (depth != g.depth) TablesBuild(depth);
  const float dt = float(g_gameClock.step);
  // Motion as the viewer sees it. Flying at 100 along +x in still air gives (-100, 0, -20), so the
  // upstream heading is 0 and the pitch about 0.2 radians: new particles appear ahead and slightly
  // above.
  const float rel[3] = {g.fall[0] - velocity[0], g.fall[1] - velocity[1], g.fall[2] - velocity[2]};
  const float m[3] = {rel[0] * dt, rel[1] * dt, rel[2] * dt};
  // Particles that leave the box come back upstream: ahead of the viewer's
  // own motion through the rain (against the streaks' motion), so the box
  // keeps its rain on the side the viewer moves into.
  const float flat = std::hypot(rel[0], rel[1]);
  // With almost no horizontal motion the direction is undefined, so the last heading stays.
  if (flat >= 0.0001f) g.heading = std::atan2(-rel[1], -rel[0]);
  g.pitch = std::atan2(-rel[2], flat);

  gr_canvas* canvas = gr_get_canvas();
  if (!canvas || !p3d_get_context()) return;
  const int32_t savedFill = canvas->fill;
  const uint32_t savedColour = canvas->colour;
  // Read after any rebuild above, because that can change g.streak; the same slot must be restored
  // at the end.
  const void* savedBlend = gr_get_blend_table(g.streak);
  if (bright) {
    canvas->fill = FILL_COPY;
    p3d_set_color(int32_t(g.bright));
  } else {
    const int level = PrecipStreakLevel(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]));
    // The table goes into the slot numbered by the streak index, the same number set as the colour
    // below.
    gr_set_blend_table(g.streak, depth == 8 ? static_cast<const void*>(g.tables8[level]) : g.tablesHi[level]);
    canvas->fill = FILL_BLEND;
    p3d_set_color(g.streak);
  }
  // The particles are relative to the viewer: placed around the camera.
  p3d_context* ctx = p3d_get_context();
  const m3_vector eye = ctx->camera.t;
  skylayers::WorldSpaceBegin();
  // Streaks pass close by the eye: they are cut at the view's sides and near plane.
  const int savedClip = p3d_get_clip_mode();
  p3d_set_clip_mode(0);
  const int stride = std::max<int>(p3d_lib().stride, P3D_POINT_BASE_SIZE);
  alignas(16) unsigned char store[2][128];
  auto* a = reinterpret_cast<p3d_point*>(store[0]);
  auto* b = reinterpret_cast<p3d_point*>(store[1]);
  for (size_t i = 0; i < g.particles.size(); ++i) {
    PrecipParticle& q = g.particles[i];
    // Compares squared distance with 20 squared. The respawn comes before the next position is
    // computed, so the new place is what gets drawn and advanced; it never resizes the vector, so
    // q stays valid.
    if (q.p[0] * q.p[0] + q.p[1] * q.p[1] + q.p[2] * q.p[2] > 400.0f) PrecipRespawn(int(i));
    const float next[3] = {q.p[0] + m[0], q.p[1] + m[1], q.p[2] + m[2]};
    const m3_vector from = {eye.x + q.p[0], eye.y + q.p[1], eye.z + q.p[2]};
    // The line covers only a fifth of the step's motion, while the particle itself advances by all
    // of it.
    const m3_vector to = {from.x + 0.2f * m[0], from.y + 0.2f * m[1], from.z + 0.2f * m[2]};
    // A point larger than the local buffers is not drawn, but its particle still moves.
    if (stride <= 128) {
      p3d_transform_points(1, a, &from);
      p3d_transform_points(1, b, &to);
      p3d_draw_line(a, b);
    }
    std::memcpy(q.prev, q.p, sizeof q.p);
    std::memcpy(q.p, next, sizeof next);
  }
  p3d_set_clip_mode(savedClip);
  skylayers::WorldSpaceEnd();
  gr_set_blend_table(g.streak, savedBlend);
  canvas->fill = savedFill;
  p3d_set_color(int32_t(savedColour));
}

int PrecipCount() { return int(g.particles.size()); }
// The pointer lasts only until the next PrecipStart or PrecipStop, which replace the vector.
const PrecipParticle* PrecipParticles() { return g.particles.data(); }
void PrecipMotionAngles(float* heading, float* pitch) {
  *heading = g.heading;
  *pitch = g.pitch;
}
int PrecipTablesDepth() { return g.depth; }
uint32_t PrecipBrightColour() { return g.bright; }
// Gives null for a level out of range or before any build. At depth 8 the table is 256 bytes,
// otherwise 512 16-bit entries, so check PrecipTablesDepth before reading it.
const void* PrecipBlendTable(int j) {
  if (j < 0 || j >= kTables || !g.depth) return nullptr;
  return g.depth == 8 ? static_cast<const void*>(g.tables8[j]) : g.tablesHi[j];
}
int PrecipStreakIndex() { return g.streak; }
