// Mass, fuel, signatures, the G overlay, trails and the small per-tick systems.
#include <cmath>

#include "0kbd/0kbd.h"
#include "2world/2world.h"
#include "2world/2worldfile.h"
#include "5overlay/5overlay.h"
#include "5plane/5plane.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// A NaN fails both comparisons and is returned unchanged.
double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Whether Ctrl+S was down at the last look, so that holding the keys toggles the smoke once.
bool g_smokeKeysDown = false;

constexpr int kKeyS = 0x1F;
constexpr int32_t kTrailFixedA = 5000;
constexpr int32_t kTrailFixedB = 1073742024;
constexpr int32_t kCockpitDepthKey = -1073741224;

// The offset is in the aircraft's own axes: it is turned into world axes first and then moved to
// the aircraft's position. The other order would rotate the position too.
void AddTrailPoint(Task* t, Task* trail, double x, double y, double z, double width) {
  Vec p{x, y, z};
  MatRotateInv(p, t->orientation);
  VecAdd(p, p, t->position);
  TrailAddPoint(trail, p, int32_t(std::lround(width)));
}

}  // namespace

void PlaneSmokeKeysReset() { g_smokeKeysDown = false; }

// Refreshes the flight block from the present load and height. Mass comes first because the
// inertia terms and PlaneDampingUpdate at the end use its inverse.
void PlaneMassUpdate(Task* t, AircraftData* d) {
  const PlaneType* type = d->planeType;
  // 1.
  WorldSample sample{};
  WorldSampleAt(&sample, int32_t(std::lround(t->position.x)), int32_t(std::lround(t->position.y)),
                0, 0, 0);
  // z grows downward, so ground at 0 and an aircraft at z = -100000 give a height of +100000.
  const double h = double(sample.height) - t->position.z;
  // 2.
  const double threshold = type->craft == CRAFT_EJECTMAN ? 0.0 : -1000.0;
  // Over water an ejected pilot is lost as soon as h is negative, an aircraft only below -1000.
  if (sample.material && sample.material->bytes[0] == kWorldMaterialWater && h < threshold)
    d->damage.part[0] = 1.0;
  // 3.
  const double s = d->speed / 740.0;
  // Stays 1.0 up to speed 740 and then grows with the square: at 1480, s is 2 and k is 0.35 * 4 +
  // 0.65 = 2.05. It stops at 3.
  const double k = Clamp(0.35 * s * s + 0.65, 1.0, 3.0);
  // 4.
  FlightModelBlock& f = d->flight;
  f.mass = PlaneStoresWeight(t) + d->fuel + type->emptyMass;
  f.inverseMass = 1.0 / f.mass;
  const double gyration[3] = {type->gyrationX, type->gyrationY, type->gyrationZ};
  for (int i = 0; i < 3; ++i) {
    f.inertia[i] = k * gyration[i];
    // A zero gyration value gives a zero inverse, not a division by zero. The next line squares it
    // and divides by mass: 2 at mass 10 gives 0.25 * 0.1 = 0.025.
    const double inverse = f.inertia[i] != 0.0 ? 1.0 / f.inertia[i] : 0.0;
    f.inverseInertia[i] = inverse * inverse * f.inverseMass;
  }
  // 5.
  f.airDensity = Clamp(1.0 - h / 2200000.0, 0.01, 1.0);
  // Falls in a straight line with height, to 0.5 at 900000, and never below 0.01. Below ground
  // level it stays at 1.
  f.thrustAltitude = Clamp(1.0 - h / 1800000.0, 0.01, 1.0);
  f.valid = 1;
  d->heightAboveGround = h;
  // 6.
  d->contactSpin = Clamp(d->contactSpin + 0.0001, 0.9, 1.0);
  // 7.
  PlaneDampingUpdate(d);
}

// Needs the inverse mass from PlaneMassUpdate. A heavier load weakens the damping: normal mass
// 20000 at an actual 25000 scales it by 0.8.
void PlaneDampingUpdate(AircraftData* d) {
  const double c = d->flight.inverseMass * d->planeType->normalMass;
  d->damping[0] = c * d->planeType->dampingPitch;
  d->damping[1] = c * d->planeType->dampingSpan;
}

void PlaneFuelUpdate(Task* t, AircraftData* d) {
  const Session* s = SessionGet();
  // Players numbered 128 and up, and all aircraft in mode 3, burn no fuel; their last fuelFlow
  // stays as it was.
  if (t->player >= 128 || (s && s->gameMode == 3)) return;
  // 1.
  d->fuelFlow = 0.0;
  const double leak = (d->damage.part[1] + d->damage.part[2]) * 0.5;
  // 2. Afterburner burns four times faster per step of the lever.
  if (d->fuel > 0.0 && d->throttle > 0.0) {
    double e = d->throttle;
    // Throttle 1.25 counts as 2.0, while up to 1.0 the value is used as it is.
    if (e > 1.0) e = (e - 1.0) * 4.0 + 1.0;
    // 108000 is 3600 seconds at 30 ticks, so the flow is per tick.
    d->fuelFlow = e * d->planeType->fuelPerHour / 108000.0;
  }
  // 3, 4.
  if (d->fuelDump) d->fuelFlow += 3.919111111111111;
  if (leak > 0.0) d->fuelFlow += 1.9595555555555555 * leak;
  // 5.
  d->fuel -= d->fuelFlow;
  // An empty tank also stops the flow and switches the dump off, so neither carries on if fuel is
  // added later.
  if (d->fuel <= 0.0) {
    d->fuel = 0.0;
    d->fuelFlow = 0.0;
    d->fuelDump = 0;
  }
}

// Works out the infrared and radar signatures that PlaneNetSendState sends. Results from each step
// stay in the block beside the two totals.
void PlaneSignatureCompute(Task* t, AircraftData* d) {
  const PlaneType* type = d->planeType;
  SignatureBlock& sig = d->signature;
  // 1.
  double e = d->throttle;
  // Above full throttle the lever counts eightfold: 1.25 gives 3.0. infraRed is not clamped here,
  // so it can exceed 1 until Byte255 caps it for sending.
  if (e > 1.0) e = (e - 1.0) * 8.0 + 1.0;
  sig.thrustTerm = e * type->signatureB;
  const double speed = VecLength(t->velocity);
  sig.speedTerm = type->topSpeedHigh > 0.0 ? Clamp(speed / type->topSpeedHigh, 0.0, 1.0) : 0.0;
  sig.infraRed = 0.2 * sig.speedTerm + 0.8 * sig.thrustTerm;
  // 2. Terrain higher than the aircraft on every side hides it from radars.
  double m = 1.0;
  // Computer aircraft skip the terrain test and keep a factor of 1.
  if (t->player != kPlayerComputer) {
    const double offsets[4][2] = {{25000, 0}, {-25000, 0}, {0, 25000}, {0, -25000}};
    for (const auto& o : offsets) {
      const double ground =
          WorldHeightAt(int32_t(t->position.x + o[0]), int32_t(t->position.y + o[1]), 0);
      // z grows downward, so this means the ground there stands more than 1000 above the aircraft.
      // Each such side takes 0.5, so two of the four already bring the factor to 0.
      if (t->position.z - ground > 1000.0) m -= 0.5;
    }
    m = Clamp(m, 0.0, 1.0);
  }
  sig.terrainMasking = m;
  // 3.
  int32_t external = 0, loaded = 0;
  for (int32_t i = 0; i < type->stationCount && i < kStoreSlots; ++i) {
    if (type->stations[i].kind != 0) continue;
    ++external;
    const StoreSlot& slot = d->stores.slots[i];
    if (slot.inUse && slot.rounds > 0) ++loaded;
  }
  // Share of external stations still loaded, 3 of 4 giving 0.75; a type with none gets 0 and no
  // division.
  sig.externalStores = external ? double(loaded) / external : 0.0;
  // 4.
  sig.gearAverage = (d->gearNose + d->gearLeft + d->gearRight) / 3.0;
  sig.radarBase = type->signatureA;
  sig.bayDoor = d->bayDoor;
  sig.airbrake = d->airbrake;
  // 5.
  const double r = 0.3 * sig.gearAverage + 0.4 * sig.externalStores + 0.3 * d->bayDoor +
                   0.9 * type->signatureA + 0.2 * d->airbrake;
  // The speed factor is 0 at rest and reaches 1 at about 92.6, so a parked aircraft has no radar
  // signature however it is loaded.
  sig.radar = Clamp(r, 0.0, 1.0) * m * Clamp(speed * 0.0108, 0.0, 1.0);
}

void PlaneSignatureUpdate(Task* t) {
  AircraftData* d = PlaneData(t);
  // Runs once in 32 ticks; adding defSerial spreads the aircraft over different ticks.
  if (!d || ((SchedGameTicks + t->defSerial) & 31) != 0) return;
  PlaneSignatureCompute(t, d);
}

void PlaneGOverlay(AircraftData* d) {
  if (SessionNoFadeOuts()) return;
  const SimBody& f = d->body;
  // The top quarter is stretched to the full range: 0.875 gives 0.5 and 1.0 gives 1.0. Blackout is
  // tested first, so redout shows only without it.
  if (f.blackout > 0.75)
    TunnelVisionSet(0, 0, (f.blackout - 0.75) * 4.0, 0);
  else if (f.redout > 0.75)
    TunnelVisionSet(128, 0, (f.redout - 0.75) * 4.0, 0);
}

void PlaneTrailsUpdate(Task* t, DamageParts* parts, const PlaneType* type, Task** damageTrails,
                       Task** effectTrails, double throttle, int32_t streaming) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  const bool ejectman = type->craft == CRAFT_EJECTMAN;
  // 1.
  if (d->wingmanSlot != -1 && t->player >= 128) {
    // One tick in 16 with a chance of one in 8 makes a wingman follow the player's smoke after
    // about 128 ticks on average, so a flight does not switch in step.
    if (((SchedGameTicks + t->defSerial) & 15) == 0 && (RandomInt() & 7) == 0) {
      if (const AircraftData* p = PlaneData(TaskFindPlayer(TaskLocalMachine))) d->smokeOn = p->smokeOn;
    }
  } else if (t->player == uint8_t(TaskLocalMachine)) {
    const bool down = KeyDown(kKeyS) && KeyDown(kKeyControl);
    // Acts on the press only; 1.0 - smokeOn swaps 0 and 1.
    if (down && !g_smokeKeysDown) d->smokeOn = 1.0 - d->smokeOn;
    g_smokeKeysDown = down;
  }
  // 2.
  if (!ejectman) {
    for (int32_t i = 0; i < kDamageParts; ++i) {
      double v = parts->part[i];
      if (i == 6 || i == 7) v = Clamp(v * throttle, 0.0, 1.0);
      // The order matters: streaming forces the two fuel trails on, and an empty tank then turns
      // them off again.
      if (i == 1 || i == 2) {
        if (streaming) v = 1.0;
        if (d->fuel <= 0.0) v = 0.0;
      }
      if (v <= 0.0) continue;
      const PlaneDamagePart& part = type->damageParts[i];
      // A trail is made when first needed and then reused; if none could be made, the point is
      // skipped.
      if (part.trailKind != 0 && !damageTrails[i] && part.trailFlag != 0) {
        const bool fuel = part.trailKind == 1;
        damageTrails[i] = TrailCreate(t, part.trailFlag, fuel ? 0 : 1, fuel ? 8 : -8, kTrailFixedA,
                                      kTrailFixedB);
      }
      if (damageTrails[i]) AddTrailPoint(t, damageTrails[i], part.x, part.y, part.z, part.trailWidth * v);
    }
  }
  // 3.
  for (int32_t j = 0; j < kEffectTrails; ++j) {
    const PlaneEffectTrail& e = type->effectTrails[j];
    double v = 0.0;
    // The factor is 2/7, so vapour starts at 7.5 G and is full at 11 G.
    if (e.value == 0) v = Clamp((d->body.gLoad - 7.5) * 0.2857142857142857, 0.0, 1.0);
    else if (e.value == 5 || e.value == 6) v = d->smokeLevel;
    if (v <= 0.0 || (ejectman && d->onGround)) continue;
    if (!effectTrails[j]) effectTrails[j] = TrailCreate(t, e.type, e.value, 0, kTrailFixedA, kTrailFixedB);
    if (effectTrails[j]) AddTrailPoint(t, effectTrails[j], e.x, e.y, e.z, e.width * v);
  }
}

void PlaneRandomAxisPick(AircraftData* d) {
  // Picks a new axis on one call in 64 on average and keeps the old one otherwise.
  if ((RandomInt() & 63) != 0) return;
  const int32_t i = RandomInt() % 3;
  for (int32_t k = 0; k < 3; ++k) d->randomAxis[k] = k == i ? 1.0 : 0.0;
}

void PlaneCockpitSortKey(Task* t) {
  // Cleared on each call, so the special key goes away once the camera leaves the cockpit or
  // follows another task.
  t->depthKey = 0;
  CameraState* c = CameraGet(0);
  if (c && TaskHandleGet(&c->followed) == t && c->viewMode >= 0 && c->viewMode <= 2)
    t->depthKey = kCockpitDepthKey;
}

void PlaneRadarMarkTracked(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || ((SchedGameTicks + t->defSerial) & 255) != 0) return;
  for (int32_t i = 0; i < d->radar.count; ++i) {
    Task* c = TaskHandleGet(&d->radar.contacts[i]);
    // Replicas carry bit 3 too, so the bit alone does not prove there is AircraftData; the result
    // is tested before use.
    AircraftData* cd = c && (c->listMask & (1u << 3)) ? PlaneData(c) : nullptr;
    if (!cd) continue;
    cd->tracked = 1;
    cd->trackedTick = SchedGameTicks;
  }
}

void PlaneTimersTick(AircraftData* d) {
  d->shake *= 0.99;
  // The effect timer counts up and ends the task on the 16th tick after it was set to 0. Clearing
  // the handle makes later ticks harmless.
  if (++d->timers[kTimerEffect] > 15) {
    if (Task* e = TaskHandleGet(&d->effectTask)) TaskEnd(e);
    TaskHandleClear(&d->effectTask);
  }
  for (int32_t i = 0; i < 4; ++i)
    if (d->timers[i] != 0) --d->timers[i];
  // The wheels' sounds: the skid sound's pause runs down, and the rumble on
  // rough ground stops a third of a second after the wheels left it.
  if (d->skidCooldown > 0) --d->skidCooldown;
  // Contact with rough ground has to set this back to 0 for the rumble to go on.
  if (++d->rumbleTicks > 10) {
    if (Task* rumble = TaskHandleGet(&d->rumbleSound)) TaskEnd(rumble);
    TaskHandleClear(&d->rumbleSound);
  }
}

// Only forgets the sounds and the effect; it does not end their tasks.
void PlaneWarningsReset(AircraftData* d) {
  d->gunSound = nullptr;
  d->lockWarningSound = nullptr;
  TaskHandleClear(&d->effectTask);
  for (int32_t i = 0; i < 5; ++i) d->timers[i] = 0;
  d->lockTargetAtTickStart = nullptr;
  d->previousLockFlag = 0;
}
