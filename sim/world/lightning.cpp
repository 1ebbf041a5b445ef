/*
 * Keeps the live lightning bolts and decides when new ones strike. LightningSetup builds the
 * random shapes, the flash colours and the intervals, and must run before a strike can succeed.
 * LightningStep drops expired bolts, lists the rest as points and starts distant and close strikes
 * through LightningStrike when their timers fall due. The state sits in one shared object, and the
 * point list handed out is a buffer in it that LightningStep and LightningPoints both overwrite.
 */
#include "world/lightning.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "aircraft/damage.h"
#include "aircraft/plane.h"
#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "platform/trace.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "terrain/ground.h"
#include "terrain/trender.h"
#include "world/objects.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/palfx.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

struct Bolt {
  WorldObject* object;
  float life;
  double birth;
  bool far, report, hidden;
  float brightness;
  float point[3];
  float scale;
};

struct State {
  std::vector<std::unique_ptr<BoltTemplate>> templates;  // the 20 and their branches
  std::vector<BoltTemplate*> mains;                      // the 20
  Bolt bolts[kBoltMax] = {};
  int count = 0;
  LightningPoint out[kBoltMax] = {};
  // 0 means a timer is not yet set; the next LightningStep with a free slot then picks a time
  // without striking.
  double nextDistant = 0.0, nextClose = 0.0;
  float distant[2] = {0.1f, 3.0f}, close[2] = {10.0f, 35.0f};
  std::vector<uint8_t> ramp;
  std::vector<std::vector<uint8_t>> blends;
} g;

// The quotient can reach 1.0, because 0x7FFFFFFF rounds up to 2147483648 as a float, so an index
// made from it needs a clamp.
float Random01() { return float(RandomNext() & 0x7FFFFFFF) / 2147483648.0f; }

// Walks along a channel whose height runs from 0 to 1 while x and y drift by up to 0.06 a step. A
// branch is made with depth 1 and gets none of its own, so the recursion ends there. The inner
// call may grow g.templates, but t and p stay good since the vector holds pointers, not the
// templates themselves.
BoltTemplate* MakeTemplate(int depth) {
  g.templates.push_back(std::make_unique<BoltTemplate>());
  BoltTemplate* t = g.templates.back().get();
  float x = 0.0f, y = 0.0f;
  t->bounds[0] = t->bounds[1] = t->bounds[2] = t->bounds[3] = 0.0f;
  for (int i = 0; i < kBoltPoints; ++i) {
    BoltTemplate::Point& p = t->points[i];
    p.p[0] = x, p.p[1] = y, p.p[2] = float(i) / float(kBoltPoints - 1);
    p.branch = nullptr;
    // A few branches off the upper part of a main channel.
    if (depth == 0 && i > 4 && i < 16 && Random01() < 0.15f) p.branch = MakeTemplate(1);
    t->bounds[0] = std::fmin(t->bounds[0], x), t->bounds[1] = std::fmax(t->bounds[1], x);
    t->bounds[2] = std::fmin(t->bounds[2], y), t->bounds[3] = std::fmax(t->bounds[3], y);
    x += (Random01() - 0.5f) * 0.12f;
    y += (Random01() - 0.5f) * 0.12f;
  }
  return t;
}

double NextTime(double now, const float bounds[2]) { return now + bounds[0] + double(Random01()) * (bounds[1] - bounds[0]); }

}  // namespace

void LightningSetup() {
  LightningTerm();
  // The flash ramp: distinct nearest entries of the greys from 192 up.
  const uint8_t* palette = ShadePhasePalette();
  // Greys that land on the same palette entry are kept once, so the ramp can be shorter than the
  // 16 levels tried.
  for (int level = 192; level < 256 && g.ramp.size() < 16; level += 4) {
    const uint8_t c = uint8_t(ShadeNearestColor(level, level, level, palette, true));
    bool seen = false;
    for (uint8_t r : g.ramp) seen |= r == c;
    if (!seen) g.ramp.push_back(c);
  }
  // One table for each ramp colour, in the same order: every palette entry is moved 70 percent of
  // the way to it, so a component of 100 against 200 looks up 170.
  for (uint8_t r : g.ramp) {
    std::vector<uint8_t> blend(256);
    const uint8_t* t = palette + 3 * r;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = palette + 3 * i;
      blend[size_t(i)] = uint8_t(ShadeNearestColor(p[0] + (t[0] - p[0]) * 0.7, p[1] + (t[1] - p[1]) * 0.7,
                                                   p[2] + (t[2] - p[2]) * 0.7, palette, true));
    }
    g.blends.push_back(std::move(blend));
  }
  for (int i = 0; i < kBoltTemplates; ++i) g.mains.push_back(MakeTemplate(0));
  // A storm of 1 gives 0.1 to 3 between distant strikes and 10 to 35 between close ones; 0 gives 5
  // to 10 and 60 to 120. The storm is read only here, so a later change needs another setup.
  const float x = 1.0f - WorldWeatherState()->storm;
  g.distant[0] = 0.1f + 4.9f * x, g.distant[1] = 3.0f + 7.0f * x;
  g.close[0] = 10.0f + 50.0f * x, g.close[1] = 35.0f + 85.0f * x;
  g.nextDistant = g.nextClose = 0.0;
}

void LightningTerm() {
  // Objects go first, because they were made with pointers to the templates cleared below.
  for (int i = 0; i < g.count; ++i)
    if (g.bolts[i].object) ObjectDelete(g.bolts[i].object->id);
  g.count = 0;
  g.templates.clear();
  g.mains.clear();
  g.ramp.clear();
  g.blends.clear();
}

WorldObject* LightningStrike(const float camera[3], uint32_t flags) {
  if (g.count >= kBoltMax || g.mains.empty()) return nullptr;
  const bool far = flags & kStrikeFar;
  const float lo = far ? 500.0f : 20.0f, hi = far ? 8000.0f : 400.0f;
  const float d = lo + Random01() * (hi - lo);
  const float a = Random01() * 6.2831853f;
  float p[3] = {camera[0] + d * std::cos(a), camera[1] + d * std::sin(a), 0.0f};
  const WeatherState& w = *WorldWeatherState();
  if (d < TerrainViewDistance(camera[2]) - 100.0f) {
    const float ground = TerrainGroundHeight(p, nullptr, nullptr);
    // No slot has been used yet. LightningStep leaves its timer due on null, so the next step
    // tries again at another random spot.
    if (ground > w.cloudBase) return nullptr;  // the ground stands in the cloud
    p[2] = ground;
  }
  int which = int(Random01() * float(kBoltTemplates));
  if (which >= kBoltTemplates) which = kBoltTemplates - 1;
  // A template is one unit high, so this stretches it from its foot to the cloud base: 900 over
  // ground at 150 gives 750.
  const float scale = w.cloudBase - p[2];
  Bolt& b = g.bolts[g.count];
  b = Bolt{};
  b.object = ObjectCreateBolt(g.mains[size_t(which)], far ? 0.0f : 1.0f, p, scale);
  b.life = 0.2f + 0.8f * Random01();
  b.birth = g_gameClock.time;
  b.far = far;
  b.report = flags & kStrikeReport;
  b.hidden = flags & kStrikeHidden;
  // A hidden bolt's flash is seen, the bolt not.
  if (b.hidden && b.object && b.object->components[kObjSlotRenderer]) {
    ObjComponent* renderer = b.object->components[kObjSlotRenderer];
    ObjRenderSetFlags(renderer, ObjRenderGetFlags(renderer) | 0x1000);
  }
  b.brightness = Random01();
  std::memcpy(b.point, p, sizeof p);
  b.scale = scale;
  ++g.count;
  if (platform::TraceEnabled())
    platform::TraceLine(uint64_t(g_gameClock.frames), "bolt", "%s at %.0f %.0f %.0f%s%s", far ? "far" : "near", double(p[0]),
                        double(p[1]), double(p[2]), b.hidden ? " hidden" : "", b.report ? " flash" : "");
  if ((flags & kStrikeSound) && SndManagerExists()) {
    const float at[3] = {p[0], p[1], camera[2]};
    SndThunder(at);
  }
  // A strike on the aircraft itself takes its electrics.
  if (WorldObject* plane = DoFlyPlane()) {
    if (ObjPosStatic* pos = ObjPos(plane)) {
      float q[3];
      ObjPosOpsOf(pos)->ObjPosGetWorld(pos, q);
      // Each axis is tested alone: 9 away in both x and y counts, though that is over 12 in a
      // straight line.
      if (std::fabs(q[0] - p[0]) < 10.0f && std::fabs(q[1] - p[1]) < 10.0f && std::fabs(q[2] - p[2]) < 10.0f)
        if (PlaneComponent* player = PlanePlayer()) PlaneFailElectrical(player, 0.0);
    }
  }
  return b.object;
}

const LightningPoint* LightningStep(bool visible, bool audible, int* count, float* glow, float* farFlash) {
  const double now = g_gameClock.time;
  *glow = *farFlash = 0.0f;
  int n = 0;
  for (int i = 0; i < g.count;) {
    Bolt& b = g.bolts[i];
    if (now - b.birth > double(b.life)) {
      if (b.object) ObjectDelete(b.object->id);
      // Later bolts move down one, so i is not advanced: it already names the next one.
      std::memmove(&g.bolts[i], &g.bolts[i + 1], sizeof(Bolt) * size_t(g.count - i - 1));
      --g.count;
      continue;
    }
    b.brightness = Random01();
    LightningPoint& o = g.out[n++];
    std::memcpy(o.point, b.point, sizeof o.point);
    o.point[2] = WorldWeatherState()->cloudBase;
    o.brightness = b.brightness;
    o.near = !b.far;
    if (b.far && b.report) *farFlash = std::fmax(*farFlash, b.brightness * 0.3f);
    if (!b.far) *glow = std::fmax(*glow, b.brightness);
    ++i;
  }
  float camera[3] = {0.0f, 0.0f, 0.0f};
  if (WorldObject* viewer = DoFlyCamera() ? DoFlyCamera() : DoFlyPlane())
    if (ObjPosStatic* pos = ObjPos(viewer)) ObjPosOpsOf(pos)->ObjPosGetWorld(pos, camera);
  if (g.count < kBoltMax) {
    if (g.nextDistant == 0.0) {
      g.nextDistant = NextTime(now, g.distant);
    } else if (now >= g.nextDistant) {
      uint32_t flags = kStrikeFar;
      if (Random01() < 0.8f) flags |= kStrikeReport;
      if (Random01() < 0.3f) flags |= kStrikeHidden;
      if (!visible) flags |= kStrikeExtended | kStrikeHidden;
      if (LightningStrike(camera, flags)) g.nextDistant = NextTime(now, g.distant);
    }
  }
  // Checked again, since the distant strike may have taken the last slot. New bolts are missing
  // from this step's list, which was filled before.
  if (g.count < kBoltMax) {
    if (g.nextClose == 0.0) {
      g.nextClose = NextTime(now, g.close);
    } else if (now >= g.nextClose) {
      uint32_t flags = audible ? uint32_t(kStrikeSound) : 0u;
      if (!visible) flags |= kStrikeHidden | kStrikeExtended;
      if (LightningStrike(camera, flags)) g.nextClose = NextTime(now, g.close);
    }
  }
  *count = n;
  return g.out;
}

void LightningFlashTint(float amount) { PaletteTint(amount * 0.5f, 0xFFFFFF); }

// Fills the same buffer as LightningStep but expires nothing and keeps each brightness, and it
// includes bolts struck since that list was made.
const LightningPoint* LightningPoints(int* count) {
  int n = 0;
  for (int i = 0; i < g.count && n < kBoltMax; ++i) {
    const Bolt& b = g.bolts[i];
    LightningPoint& o = g.out[n++];
    std::memcpy(o.point, b.point, sizeof o.point);
    o.point[2] = WorldWeatherState()->cloudBase;
    o.brightness = b.brightness;
    o.near = !b.far;
  }
  *count = n;
  return g.out;
}

uint32_t LightningFlashTexture(int phase, int k) {
  // Sets: dawn and dusk, day, night, sunrise and sunset.
  const int set = phase == kPhaseDawn || phase == kPhaseDusk ? 0 : phase == kPhaseDay ? 1 : phase == kPhaseNight ? 2 : 3;
  // With k held to 0 to 2 the sets cannot overlap: day with k = 1 is kFlashTextureFirst + 4.
  k = k < 0 ? 0 : k > 2 ? 2 : k;
  return kFlashTextureFirst + uint32_t(3 * set + k);
}

int LightningBoltCount() { return g.count; }
const BoltTemplate* LightningTemplate(int i) {
  return i >= 0 && size_t(i) < g.mains.size() ? g.mains[size_t(i)] : nullptr;
}
int LightningRampSize() { return int(g.ramp.size()); }
uint8_t LightningRampColour(float brightness) {
  if (g.ramp.empty()) return 0;
  // The index rounds down: with 9 colours 0.5 picks index 4, and only 1.0 picks the last. An empty
  // ramp has to be turned away first, as size() - 1 would wrap.
  const int i = int(float(g.ramp.size() - 1) * std::fmax(0.0f, std::fmin(1.0f, brightness)));
  return g.ramp[size_t(i)];
}
const uint8_t* LightningBlendTable(int i) {
  return i >= 0 && size_t(i) < g.blends.size() ? g.blends[size_t(i)].data() : nullptr;
}
void LightningIntervals(float distant[2], float close[2]) {
  distant[0] = g.distant[0], distant[1] = g.distant[1];
  close[0] = g.close[0], close[1] = g.close[1];
}
void LightningTimers(double* distant, double* close) {
  *distant = g.nextDistant;
  *close = g.nextClose;
}
