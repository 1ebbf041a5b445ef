/*
 * Flies cannon rounds held in buffers that their owners supply, and draws them through one tracer
 * task. GunFire appends a round; GunRoundsUpdate steers it, moves it, tests it against tasks and
 * then the ground, and removes it when it strikes or runs out of life. The tracer registry holds
 * bare pointers, so an owner must unregister before its buffer goes away. TracerTaskInit empties
 * the registry and so must precede registration, and GunModuleInstall connects the queued lines to
 * their drawing routine. The strong-assist switch is shared by all buffers.
 */
#include "5gun/5gun.h"

#include <cmath>
#include <cstring>

#include "0kbd/0kbd.h"
#include "0sfx/0sfx.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "2world/2world.h"
#include "2world/2worldfile.h"
#include "3colour/3colour.h"
#include "3fireball/3fireball.h"
#include "3raster/3raster.h"
#include "3view/3view.h"
#include "4sim/4collide.h"
#include "5explode/5explode.h"
#include "5play/5play.h"
#include "5plane/5plane.h"
#include "5session/5session.h"
#include "5weaptype/5weaptype.h"

namespace {

GunRounds* g_registry[kTracerRegistryMax];
int32_t g_registryCount = 0;
bool g_tracerActive = false;
bool g_strongAssist = false;
void (*g_hitHook)(Task*, Task*) = nullptr;

// The aim-assist keys: G, U and N held together, and nothing else.
constexpr int32_t kAssistKeys[3] = {0x22, 0x16, 0x31};
constexpr uint8_t kTracerLineKind = 2;

// Fills the gap with the last round, so order is not kept: removing slot 1 of 5 moves round 4
// there. A loop must look at the same index again.
void RemoveAt(GunRounds* r, int32_t i) {
  --r->count;
  if (i != r->count) r->rounds[i] = r->rounds[r->count];
}

void CountHit(Task* owner) {
  if (!owner || owner->player == kPlayerComputer || owner->player == kPlayerEjected) return;
  // The data is read as AircraftData only when list bit 3 is set; other owners keep a different
  // type there.
  const AircraftData* d = (owner->listMask & (1u << 3)) ? static_cast<const AircraftData*>(owner->data)
                                                         : nullptr;
  // One strike is credited as several hits, 4 to 8 for a non-negative draw, but as a single hit
  // for an ejected man.
  const int32_t n = d && d->planeType && d->planeType->craft == CRAFT_EJECTMAN ? 1 : RandomInt() % 5 + 4;
  const Session* s = SessionGet();
  if (s && s->gameMode == 3) {
    if (PlayData* p = PlayGetData()) p->gunShotsHit += n;
  } else {
    if (PlayerRecord* pr = SessionCurrentPlayer()) pr->gunHit += n;
    CountScenario(SC_GUN_HIT, n);
  }
}

// A round's path of this tick against the ground; true on a strike. The
// strike's small fireball goes with the owner's other tasks (under its parent).
bool GroundStrike(GunRound& r, Task* owner) {
  // The round has already moved this tick, so its path starts one velocity back.
  Vec p;
  VecSub(p, r.position, r.velocity);
  const double h = std::sqrt(r.velocity.x * r.velocity.x + r.velocity.y * r.velocity.y);
  // Sampling along the way keeps a fast, flat round from passing through a ridge between two
  // ticks. A horizontal speed of 3240 gives 2 steps of 1620; a steep round with little horizontal
  // speed gets one.
  int32_t n = int32_t(h) / 1500;
  if (n < 1) n = 1;
  Vec step = r.velocity;
  VecScale(step, 1.0 / n);
  for (int32_t k = 0; k < n; ++k) {
    VecAdd(p, p, step);
    WorldSample sample;
    WorldSampleAt(&sample, int32_t(p.x), int32_t(p.y), 0, 1, 0);
    // z points down, so a larger p.z is below the surface. Points without terrain cannot be
    // struck.
    if (sample.height == kWorldNoTerrain || !(p.z > sample.height)) continue;
    // The strike is moved up to the surface only where the two sampled heights agree; elsewhere it
    // stays at the sampled point.
    if (sample.height == sample.upperHeight) p.z = sample.height;
    const bool water = sample.material && sample.material->bytes[0] == kWorldMaterialWater;
    Vec at = p;
    if (owner) FireballCreate(owner, at, water ? 5 : 3, water ? 100 : 200);
    SfxPlayAt(PlayGetTask(), &at, water ? SFX_GUNSHOT_WATER : SFX_GUNSHOT_GROUND, nullptr);
    GameTrace("gun", "strike at %.0f %.0f %.0f water %d", p.x, p.y, p.z, water ? 1 : 0);
    return true;
  }
  return false;
}

// The switch latches: once the keys have been seen it stays on after they are released, until
// GunAimAssistReset.
void CheckAssistKeys() {
  if (g_strongAssist || KeysDownCount() != 3) return;
  for (int32_t k : kAssistKeys)
    if (!KeyDown(k)) return;
  g_strongAssist = true;
}

}  // namespace

void GunRoundsInit(GunRounds* r) {
  r->count = 0;
  r->ticksSinceShot = 1000;
  r->burst = 0;
}

void GunFire(GunRounds* r, int32_t type, const Vec& muzzle, const Vec& direction,
             const Vec& launcherVelocity, Task* target) {
  // A refused shot returns before the timer is reset, so ticksSinceShot goes on counting from the
  // last round really added.
  if (r->count >= kGunRoundsMax) return;
  const WeaponType& w = WeaponTypeGet(type);
  GunRound& g = r->rounds[r->count++];
  r->ticksSinceShot = 0;
  const double u = w.roundSpeed;
  g.position = muzzle;
  g.velocity = launcherVelocity;
  Vec d = direction;
  VecScale(d, u);
  VecAdd(g.velocity, g.velocity, d);
  // Up to one tick of travel behind the muzzle: a burst spreads along its path.
  Vec back = direction;
  VecScale(back, RandomUnit() * u);
  VecSub(g.position, g.position, back);
  g.type = type;
  g.life = int32_t(w.roundLife);
  GroundProbeInit(g.position, &g.probe);
  // Slots are reused, so the handle is cleared when there is no target; otherwise the round could
  // inherit that of an earlier one.
  if (target)
    TaskHandleSet(&g.target, target);
  else
    TaskHandleClear(&g.target);
}

bool GunAimAssistStrong() { return g_strongAssist; }
void GunAimAssistReset() { g_strongAssist = false; }
void GunSetHitHook(void (*hit)(Task*, Task*)) { g_hitHook = hit; }

// With noHit set, rounds pass through tasks but still strike the ground. Without aimAssist a round
// keeps its target for the hit test but is not steered.
void GunRoundsUpdate(GunRounds* r, Task* owner, int32_t noHit, int32_t aimAssist) {
  if (aimAssist) CheckAssistKeys();
  // R is the steering range, C the cosine limit of the cone and G the pull as a share of the
  // round's speed. The normal cone is about 2.3 degrees to each side, the strong one about 107.
  const double R = g_strongAssist ? 1e10 : 40000.0;
  const double C = g_strongAssist ? -0.3 : 0.9992;
  const double G = g_strongAssist ? 0.7 : 0.125;
  int32_t i = 0;
  while (i < r->count) {
    GunRound& g = r->rounds[i];
    --g.life;
    TaskHandleRefresh(&g.target);
    Task* target = TaskHandleGet(&g.target);
    if (aimAssist && target) {
      Vec d;
      VecSub(d, target->position, g.position);
      // Beyond this range the round flies straight on but keeps its target, so steering can begin
      // later.
      if (VecLengthSq(d) < R * R) {
        const double dist = VecLength(d);
        const double s = VecLength(g.velocity);
        const double t = s > 0.0 ? dist / s : 0.0;
        Vec lead = target->velocity;
        // Only a quarter of the flight time is led: at 32400 cm and 3240 cm per tick the flight
        // takes 10 ticks, and the aim point moves by 2.5 ticks of target motion.
        VecScale(lead, 0.25 * t);
        VecAdd(d, d, lead);
        const double dl = VecLength(d);
        if (s > 0.0 && dl > 0.0 && VecDot(d, g.velocity) / (s * dl) < C) {
          TaskHandleClear(&g.target);
          // Clearing the local pointer too makes this same tick's hit test search the collision
          // lists instead of the dropped target.
          target = nullptr;
        } else if (s > 0.0 && dl > 0.0) {
          // A pull of 405 is added to a speed of 3240, then the sum is cut back to 3240, so the
          // path bends but the round does not speed up.
          VecSetLength(d, s * G);
          VecAdd(g.velocity, g.velocity, d);
          VecSetLength(g.velocity, s);
        }
      }
    }
    VecAdd(g.position, g.position, g.velocity);
    GroundProbeUpdate(g.position, &g.probe);
    bool gone = false;
    if (!noHit) {
      Vec start, hit;
      // The whole segment covered this tick is tested, because a round could jump clean over a
      // target if only its end point were.
      VecSub(start, g.position, g.velocity);
      int32_t struck = 0;
      Task* victim = target;
      // A round with a target can hit nothing else. One without searches list 1, and list 2, where
      // ground objects register, only when the probe reports the ground near; the owner is left
      // out.
      if (target)
        struck = CollideSegment(&hit, start, g.position, target, nullptr, nullptr);
      else
        struck = CollideSegmentAll(&hit, start, g.position, g.probe.nearFlag ? 3 : 1, nullptr, nullptr,
                                   owner, &victim);
      if (struck) {
        const Session* s = SessionGet();
        if (g_hitHook && owner && s && s->gameMode == 1) g_hitHook(owner, victim);
        const WeaponType& w = WeaponTypeGet(g.type);
        ExplosionCreate(hit, Vec{0, 0, 0}, 0, w.damage, 0, owner ? int32_t(int8_t(owner->player)) : -1);
        GameTrace("gun", "hit %d at %.0f %.0f %.0f by %d", target ? target->id : -1, hit.x, hit.y, hit.z,
                  owner ? owner->id : -1);
        CountHit(owner);
        gone = true;
      }
    }
    // The ground is tested only for rounds that hit no task, so a round never produces both
    // effects.
    if (!gone) gone = GroundStrike(g, owner);
    // Life must fall below 0, so a round given 60 is removed on its 61st update at the latest.
    // After a removal i stays put, since another round may now fill that slot.
    if (gone || g.life < 0)
      RemoveAt(r, i);
    else
      ++i;
  }
}

bool TracerRegister(GunRounds* r) {
  // Registering a buffer twice succeeds without a second entry, which would draw its rounds twice.
  for (int32_t i = 0; i < g_registryCount; ++i)
    if (g_registry[i] == r) return true;
  // A full registry refuses the 501st buffer: its rounds fly undrawn.
  if (g_registryCount >= kTracerRegistryMax) return false;
  g_registry[g_registryCount++] = r;
  return true;
}

void TracerUnregister(GunRounds* r) {
  for (int32_t i = 0; i < g_registryCount; ++i)
    if (g_registry[i] == r) {
      // The last entry takes the freed place. A buffer that was never registered, or was refused,
      // changes nothing.
      g_registry[i] = g_registry[--g_registryCount];
      return;
    }
}

int32_t TracerCount() { return g_registryCount; }

void TracerTaskInit(Task* t) {
  t->draw = &TracerDraw;
  t->destroy = &TracerTaskDestroy;
  g_tracerActive = true;
  g_registryCount = 0;
}

void TracerTaskDestroy(Task*) { g_tracerActive = false; }

void TracerDraw(Task*) {
  int rr = 255, gg = 255, bb = 100;
  const ViewState* view = ViewGetCamera();
  if (view && view->nightVision) NightVisionColour(&rr, &gg, &bb);
  const uint16_t colour = PackRgb16(rr, gg, bb);
  for (int32_t k = 0; k < g_registryCount; ++k) {
    const GunRounds* r = g_registry[k];
    for (int32_t i = 0; i < r->count; ++i) {
      const GunRound& g = r->rounds[i];
      Vec b;
      // The line runs from the round to where its present velocity would carry it in one tick, so
      // faster rounds draw longer lines.
      VecAdd(b, g.position, g.velocity);
      int32_t pa[3], pb[3];
      ViewProjectPoint(pa, g.position);
      ViewProjectPoint(pb, b);
      // The third projected value is the depth; a line with either end this close to the eye or
      // behind it is dropped whole.
      if (pa[2] <= 4 || pb[2] <= 4) continue;
      bool inside = true;
      // The limit keeps the coordinates well inside the 16-bit words they are packed into below,
      // where larger values would wrap.
      for (int32_t v : {pa[0], pa[1], pb[0], pb[1]})
        if (v < -16000 || v > 16000) inside = false;
      if (!inside) continue;
      BucketItem item{};
      // Both x values come first, then both y values; TracerLineItemDraw unpacks them in this
      // order, so change the two together.
      const int16_t words[4] = {int16_t(pa[0]), int16_t(pb[0]), int16_t(pa[1]), int16_t(pb[1])};
      std::memcpy(&item.a, words, sizeof words);
      item.c = colour;
      item.kind = kTracerLineKind;
      item.flags = kItemSpecial;
      // A full bucket passes the line to the nearest lower one with room.
      for (int bucket = ViewBucketOf(pa[2]); bucket >= 0; --bucket)
        if (BucketAdd(bucket, item)) break;
    }
  }
}

void TracerLineItemDraw(const BucketItem& item) {
  int16_t w[4];
  std::memcpy(w, &item.a, sizeof w);
  RasterLine(w[0], w[2], w[1], w[3], item.c & 0xFFFFu);
}

// TracerDraw only queues items of this kind; this call ties them to the routine that puts them on
// the screen.
void GunModuleInstall() { ViewSetSpecialKindDraw(kTracerLineKind, &TracerLineItemDraw); }
