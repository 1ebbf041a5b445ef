/*
 * Simulates an engine and its propeller as one spinning shaft whose speed, es.w, carries over from
 * step to step. EngineStep either hands the step to the starter or works through blade angle,
 * manifold pressure, available torque, damage, ice, oil and fuel, then sets combustion torque
 * against propeller load and friction to get the next speed. Later stages scale the torque that
 * earlier ones leave, so their order matters. Lever values are squared speed ratios, which the
 * governor undoes with a square root.
 */
#include "aircraft/engine.h"

#include <algorithm>
#include <cmath>

#include "atc/random.h"

namespace {

constexpr float kIdleSpeed = 63.0f;  // rad/s, about 600 rpm
constexpr float kCoughDrawInterval = 1.0f / 30.0f;  // s of game time

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

bool Fixed(const EngineRecord& r) { return r.minBlade == r.maxBlade; }

// Boost grows with shaft speed: at boost 1.5 the pressure is 1.25 times ambient at half maxSpeed
// and 1.5 times at full.
float BoostedAmbient(const EngineRecord& r, const EngineState& s, float pressure) {
  if (r.boost > 1.0f) pressure += (r.boost - 1.0f) * pressure * s.w / r.maxSpeed;
  return pressure;
}

// The engine's failing (flag 1) or stopped (flag 2) sound, switched on once.
void EngineSound(AcPart* engine, const AcModelState* state, uint8_t flag, int32_t which) {
  if (engine->soundFlags & flag) return;
  engine->soundFlags = static_cast<uint8_t>(engine->soundFlags | flag);
  if (state->env.sound) state->env.sound(which, static_cast<float>(engine->slot), nullptr);
}

}  // namespace

void EngineReset(AcPart* engine) {
  EngineState& s = engine->es;
  const EngineRecord& r = engine->engine;
  s.w = 0.0f;
  // Box inertia about the shaft of a propeller 2 x radius long and 0.15 deep.
  const float length = 2.0f * r.propellerRadius, depth = 0.15f;
  s.inertia = r.propellerMass / 12.0f * (length * length + depth * depth);
  s.torque = 0.0f;
  s.manifold = 101327.0f;
  s.oilTemperature = s.oilPressure = 0.0f;
  s.carbIce = 0.0f;
  s.stopped = 0;
  s.coughClock = 0.0f;
  s.blade = r.maxBlade;
}

// Sets the blade to the angle at which it meets the present airflow, and returns the lever that
// holds the present speed: 75 % of maxSpeed gives 0.5625, whose root the governor turns back into
// 75 %. An empty or out-of-range slot gives 0.
float EngineBladeAngleFromAirflow(AcModelState* state, int32_t slot) {
  if (slot < 0 || slot >= kAcMaxEngines || !state->engines[slot]) return 0.0f;
  AcPart* engine = state->engines[slot];
  const EngineRecord& r = engine->engine;
  m3_vector body;
  m3_mat_tmul_vec(&body, &state->matrix, &state->velocity);
  engine->es.blade = Clamp(std::atan2(body.x, engine->es.w * r.propellerRadius), r.minBlade, r.maxBlade);
  const float f = r.maxSpeed > 0.0f ? Clamp(engine->es.w / r.maxSpeed, 0.0f, 1.0f) : 0.0f;
  return f * f;
}

float EnginePropellerLever(const AcPart* engine, float throttle) {
  const EngineRecord& r = engine->engine;
  if (Fixed(r)) return 1.0f;
  // Manifold pressure puts a floor under the speed, 95 rpm for each 3386 units: 84650 gives 25 x
  // 95 = 2375 rpm.
  const float target = engine->es.manifold / 3386.0f * 100.0f * 0.95f * kRpmToRadPerSec;
  float s = std::max(r.maxSpeed * std::sqrt(std::max(throttle, 0.0f)), target);
  if (throttle < 0.2f) {
    const float k = (throttle - 0.1f) / 0.1f;
    s = (1.0f - k) * kIdleSpeed + k * s;
  }
  const float lever = Clamp(s / r.maxSpeed, 0.0f, 1.0f);
  return lever * lever;
}

void EngineGovernor(AcPart* engine, AcModelState* state, float dt) {
  const EngineRecord& r = engine->engine;
  if (Fixed(r)) return;
  const uint8_t slot = r.slot < kAcMaxEngines ? r.slot : 0;
  const float lever = std::max(state->controls.propeller[slot], 0.0f);
  // Overspeed coarsens the blade and underspeed flattens it, by at most 0.05 rad a second; an
  // error of 2.5 rad/s already reaches that limit.
  const float change = Clamp((engine->es.w - std::sqrt(lever) * r.maxSpeed) * dt * 0.02f, -0.05f * dt, 0.05f * dt);
  engine->es.blade = Clamp(engine->es.blade + change, r.minBlade, r.maxBlade);
}

bool EngineGroundStrike(const AcPart* engine, const AcModelState* state) {
  if (engine->world.z - state->groundHeight >= 10.0f) return false;
  int32_t surface = 0;
  const float h = state->env.groundHeight ? state->env.groundHeight(engine->world.x, engine->world.y, &surface) : 0.0f;
  // On surface 1 the engine must sink more than 1 below the level; elsewhere a third of the radius
  // counts, 0.3 above ground for a radius of 0.9.
  if (surface == 1) return engine->world.z - h < -1.0f;
  return engine->world.z - h < engine->engine.propellerRadius * 0.333333f;
}

void EngineCrank(AcPart* engine, AcModelState* state, float dt) {
  EngineState& s = engine->es;
  const EngineRecord& r = engine->engine;
  // Game time, so that a pause or a recorded playback cranks for the same span.
  const double now = AcModelGameTime(state);
  // 1000 is the request to start. This call only sets up the span, the speed and the start time;
  // the shaft is first turned on the next one.
  if (s.starterTime == 1000.0f) {
    s.crankDuration = 0.0f;
    s.manifold = state->atmosphere.pressure * 0.6f;
    s.crankSpeed = 0.0f;
    if (state->env.crank) state->env.crank(r.slot, &s.crankDuration, &s.crankSpeed);
    // A crank sound shorter than its ramp gives no time to crank for: the defaults then.
    if (!(s.crankDuration > 0.0f)) {
      s.crankDuration = 5.0f;
      s.crankSpeed = 100.0f;
    }
    if (!(s.crankSpeed > 0.0f)) s.crankSpeed = 100.0f;
    s.crankSpeed *= kRpmToRadPerSec;
    s.starterTime = static_cast<float>(now);
    // A stamp of 0 (a start at game time 0) would read as idle; nudge it.
    if (s.starterTime <= 0.0f) s.starterTime = 1e-6f;
    // Nor may it read as a fresh request.
    if (s.starterTime == 1000.0f) s.starterTime = std::nextafter(1000.0f, 2000.0f);
    return;
  }
  const float remaining = static_cast<float>(s.starterTime + s.crankDuration - now);
  if (remaining <= 0.0f) s.starterTime = -1.0f;
  // The shaft stays at the lower limit for the first half of the span, then speeds up: with 1.25 s
  // left of 5, k is 0.5 and the speed 0.71 of crankSpeed.
  const float k = Clamp(1.0f - remaining * 2.0f / s.crankDuration, 0.0f, 1.0f);
  s.w = Clamp(s.crankSpeed * std::sqrt(k), std::min(3.0f, s.crankSpeed), s.crankSpeed);
  s.manifold = LagFilter(BoostedAmbient(r, s, state->atmosphere.pressure), dt, s.manifold, 0.1f);
}

void EngineStep(AcPart* engine, AcModelState* state, float dt) {
  EngineState& s = engine->es;
  const EngineRecord& r = engine->engine;
  const uint32_t opts = state->env.options;
  // The plane reader refuses such records; never divide by them here.
  if (r.maxSpeed <= 0.0f || s.inertia <= 0.0f) return;
  // Above zero means requested or cranking. The rest of the step is skipped, so thrust and torque
  // keep their last values until the crank ends by storing -1.
  if (s.starterTime > 0.0f) {
    if (!state->controls.starterCallPlaying) EngineCrank(engine, state, dt);
    return;
  }
  const uint8_t slot = r.slot < kAcMaxEngines ? r.slot : 0;
  const float throttle = state->controls.throttle[slot];
  const float mixture = state->controls.mixture[slot];
  if (!Fixed(r)) EngineGovernor(engine, state, dt);

  const Atmosphere& air = state->atmosphere;
  float target = BoostedAmbient(r, s, air.pressure) * throttle;
  // Below idle the throttle loses its hold: at standstill the target is plain outside pressure,
  // and at 31.5 rad/s it is half and half.
  if (s.w < kIdleSpeed) target = target * s.w / kIdleSpeed + air.pressure * (1.0f - s.w / kIdleSpeed);
  s.manifold = LagFilter(target, dt, s.manifold, 0.5f);

  const float fullTorque = r.maxPower * 1.1f / r.maxSpeed;
  // Torque peaks at 75 % of maxSpeed, where x is 0 and the factor 1; at maxSpeed x is 1/3 and the
  // factor 0.94, at standstill 0.5.
  const float x = Clamp(s.w / (r.maxSpeed * 0.75f) - 1.0f, -1.0f, 1.0f);
  float tf = fullTorque * (0.5f + 0.5f * (1.0f - x * x));

  if ((opts & kAcOptInvulnerable) == 0 && EngineGroundStrike(engine, state)) {
    tf = 0.0f;
    s.w = 0.0f;
    EngineSound(engine, state, 2, kAcSndEngineStopped);
    s.stopped = 1;
  }
  if ((state->intactGroups & 1) == 0) tf = 0.0f;

  if (r.icingModel) {
    // Throttling cools the intake: half of outside pressure at 290 K gives 0.92 x 290 = 267 K,
    // which ices only if the dew point is higher still.
    float tc = std::pow(s.manifold / air.pressure, 0.12f) * air.temperature;
    if (state->env.carbHeat && state->env.carbHeat(state)) {
      tc += 40.0f;
      tf *= 0.95f;
    }
    if (tc < 273.0f) {
      if (tc < air.dewPoint) {
        s.carbIce += (std::min(air.dewPoint, 273.0f) - tc) * dt * 0.0001f;
        s.icing = 1;
      }
    } else {
      s.carbIce -= (tc - 273.0f) * dt * 0.0005f;
      s.icing = 0;
    }
    s.carbIce = Clamp(s.carbIce, 0.0f, 1.0f);
  }

  float pressureTarget = s.w / r.maxSpeed * 0.25f + 0.5f;
  float temperatureTarget = 0.7f;
  // Below 5 rad/s nothing fires, so only the starter or the airflow can bring a standing shaft up
  // to speed.
  if (std::fabs(s.w) < 5.0f) {
    pressureTarget = temperatureTarget = 0.0f;
    tf = 0.0f;
  }
  if ((opts & kAcOptEngineFailure) && PartFailureActive(engine, 2) && std::fabs(s.w) > 15.75f) {
    pressureTarget = 0.0f;
    if (s.w > 0.5f) temperatureTarget = 1.0f;
    // The failure acts through the oil: its pressure sinks by the filter below, and torque fades
    // with it, to half at 0.25.
    if (s.oilPressure < 0.5f) {
      tf *= s.oilPressure / 0.5f;
      EngineSound(engine, state, 1, kAcSndEngineFailing);
    }
    if (s.oilPressure < 0.1f && s.w < 30.0f) {
      s.stopped = 1;
      tf = 0.0f;
      EngineSound(engine, state, 2, kAcSndEngineStopped);
    }
  }
  s.oilPressure = LagFilter(pressureTarget, dt, s.oilPressure, 15.0f);
  s.oilTemperature = LagFilter(temperatureTarget, dt, s.oilTemperature, 30.0f);

  const float flow = (std::fabs(s.w) + 0.01f) / r.maxSpeed * mixture * dt * r.maxPower * r.specificFuel;
  const float drawn = AcModelDrawFuel(state, flow);
  float fuelRatio = flow != 0.0f ? drawn / flow : 0.0f;

  if (fuelRatio == 0.0f && s.w > 5.0f && mixture > 0.1f) {
    // Without fuel the engine fades over 10 s instead of cutting out at once: with 4 s left the
    // ratio is 0.4.
    if (s.starveCountdown > 0.0f) {
      s.starveCountdown -= dt;
      fuelRatio = std::max(s.starveCountdown, 0.0f) / 10.0f;
      // The chance of 1 in 50 is drawn thirty times a second of game time,
      // not on every sub-step: at 40 sub-steps a frame the engine would
      // cough itself to a stop within a second instead of running down.
      s.coughClock += dt;
      while (s.coughClock >= kCoughDrawInterval) {
        s.coughClock -= kCoughDrawInterval;
        if (RandomNext() % 50u < 1u) {
          s.w *= 0.8f;
          fuelRatio = 0.0f;
          if (state->env.sound) state->env.sound(kAcSndEngineCough, static_cast<float>(engine->slot), nullptr);
        }
      }
    }
  } else {
    s.starveCountdown = 10.0f;
    s.coughClock = 0.0f;
  }

  float q = 0.0f;
  if (!s.stopped) {
    q = std::pow(s.manifold / (state->env.referencePressure * r.boost), r.manifoldExponent) * tf * mixture * fuelRatio;
    if (opts & kAcOptEngineFailure) q *= 1.0f - s.carbIce * 0.75f;
  }

  // ps is how fast the blade angle would screw the propeller forward without slip; e adds the
  // oncoming air to it. The squares below keep their sign, so a negative e reverses the load and
  // the air drives the shaft.
  const float ps = std::tan(s.blade) * s.w * r.propellerRadius;
  s.slipstream = -ps;
  const float e = engine->airspeed * engine->flowPart.x + ps;
  s.thrust = r.thrustCoefficient * air.density * s.w * std::fabs(s.w) * e * std::fabs(e);
  const float qp = r.torqueCoefficient * air.density * e * std::fabs(e);

  // Sign is 0 at standstill, so friction cannot push a resting shaft backwards.
  const float friction = Sign(s.w) * r.frictionTorque + s.w * std::fabs(s.w) * r.windage;
  s.w += dt * (q - qp - friction) / s.inertia;
  s.torque = q;
}
