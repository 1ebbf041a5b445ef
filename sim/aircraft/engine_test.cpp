/*
 * Tests the piston engine by stepping a rig that holds one engine, one fuelled tank and the
 * aircraft state pointing at them. A test sets controls, shaft speed, air or options, moves the
 * fake game clock along with the steps, and checks torque, speed, blade angle or the sounds heard.
 * The clock, the recorded sounds and the random seed are shared by the whole program, so building
 * a rig rewinds the clock and reseeds, and tests that count sounds clear the list first.
 */
#include "aircraft/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "atc/random.h"

namespace {

double g_now = 0.0;
double Now() { return g_now; }
float FlatLand(float, float, int32_t* surface) { *surface = 0; return 0.0f; }
float Sea(float, float, int32_t* surface) { *surface = 1; return 0.0f; }

constexpr float kDeg = 0.017453293f;

// Outlives a single test, so a test clears it before counting; Listen keeps the sound's number and
// value and drops its position.
std::vector<std::pair<int32_t, float>> g_sounds;
void Listen(int32_t which, float value, const m3_vector*) { g_sounds.push_back({which, value}); }

// A 115 hp engine at 2,700 rpm on a fixed-pitch propeller of 0.95 m radius.
struct Rig {
  // The state keeps pointers to the engine and tank below, so a rig must stay where it was built:
  // a copy's state would still point at the original's parts.
  AcModelState state;
  AcPart engine{};
  AcPart tank{};

  explicit Rig(bool variablePitch = false) {
    g_now = 0.0;
    RandomSetSeed(1);
    EngineRecord& r = engine.engine;
    r.slot = 0;
    r.maxPower = 115.0f * 745.7f;
    r.boost = 1.0f;
    r.propellerMass = 12.0f;
    r.propellerRadius = 0.95f;
    r.minBlade = variablePitch ? 10.0f * kDeg : 20.0f * kDeg;
    r.maxBlade = variablePitch ? 35.0f * kDeg : 20.0f * kDeg;
    r.maxSpeed = 2700.0f * kRpmToRadPerSec;
    r.thrustCoefficient = 2.1e-6f;
    r.torqueCoefficient = 0.02f;
    r.frictionTorque = 5.0f;
    r.windage = 1e-4f;
    r.specificFuel = 1e-6f;
    r.manifoldExponent = 1.0f;
    engine.type = kPartEngine;
    engine.world = {0, 0, 2.0f};
    // The record has to be filled in first, because the reset takes the inertia from the
    // propeller's mass and radius and the blade angle from the coarse limit.
    EngineReset(&engine);
    tank.type = kPartTank;
    tank.fuel = 100.0f;
    state.engines[0] = &engine;
    state.engineCount = 1;
    state.tanks[0] = &tank;
    state.tankCount = 1;
    state.env.gameTime = Now;
    state.env.groundHeight = FlatLand;
    state.groundHeight = 0.0f;
    const m3_vector ground{0, 0, 0};
    AtmosphereRatios(&state.atmosphere, &ground, 0.0f);
    state.controls.throttle[0] = 1.0f;
    state.controls.mixture[0] = 1.0f;
    state.controls.propeller[0] = 1.0f;
  }
  void Run(float seconds, float dt = 0.025f) {
    // Rounded rather than truncated, as 0.025f is not exact and a quotient just under a whole
    // number would lose a step.
    for (int i = 0, n = static_cast<int>(std::lround(seconds / dt)); i < n; ++i) {
      g_now += dt;
      EngineStep(&engine, &state, dt);
    }
  }
};

TEST(Engine, ResetGivesThePropellerInertiaAndTheCoarsestBlade) {
  Rig rig(true);
  // A bar 1.9 m long (twice the radius) and 0.15 m wide turning about its middle: m / 12 times the
  // sum of the squares, here about 3.63.
  EXPECT_FLOAT_EQ(rig.engine.es.inertia, 12.0f / 12.0f * (1.9f * 1.9f + 0.15f * 0.15f));
  EXPECT_EQ(rig.engine.es.manifold, 101327.0f);
  EXPECT_FLOAT_EQ(rig.engine.es.blade, 35.0f * kDeg);
  EXPECT_EQ(rig.engine.es.w, 0.0f);
}

TEST(Engine, PropellerLeverAndGovernor) {
  Rig fixed;
  for (float throttle : {0.0f, 0.15f, 0.5f, 1.0f}) EXPECT_EQ(EnginePropellerLever(&fixed.engine, throttle), 1.0f);
  fixed.engine.es.w = 400.0f;
  EngineGovernor(&fixed.engine, &fixed.state, 0.025f);
  EXPECT_FLOAT_EQ(fixed.engine.es.blade, 20.0f * kDeg);

  Rig vp(true);
  EXPECT_FLOAT_EQ(EnginePropellerLever(&vp.engine, 1.0f), 1.0f);
  const float maxSpeed = vp.engine.engine.maxSpeed;
  // Low throttle asks for 63 rad/s, given as a squared fraction of the top speed: 63 / 282.7
  // squared is about 0.05.
  EXPECT_FLOAT_EQ(EnginePropellerLever(&vp.engine, 0.1f), (63.0f / maxSpeed) * (63.0f / maxSpeed));
  // The governor turns the blade by at most 0.05 rad/s, coarser when too fast.
  vp.engine.es.blade = 20.0f * kDeg;
  vp.engine.es.w = maxSpeed + 500.0f;
  EngineGovernor(&vp.engine, &vp.state, 0.1f);
  EXPECT_FLOAT_EQ(vp.engine.es.blade, 20.0f * kDeg + 0.005f);
  vp.state.controls.propeller[0] = 1.0f;
  vp.engine.es.w = maxSpeed - 1.0f;  // a little slow: finer in proportion
  EngineGovernor(&vp.engine, &vp.state, 0.1f);
  // One rad/s slow for 0.1 s at a gain of 0.02 gives 0.002 rad, below the 0.005 rad the rate limit
  // allows, so the correction is not cut.
  EXPECT_NEAR(vp.engine.es.blade, 20.0f * kDeg + 0.005f - 1.0f * 0.1f * 0.02f, 1e-6);
  vp.engine.es.blade = 10.0f * kDeg;  // held at the fine limit
  vp.engine.es.w = 0.0f;
  EngineGovernor(&vp.engine, &vp.state, 0.1f);
  EXPECT_FLOAT_EQ(vp.engine.es.blade, 10.0f * kDeg);
}

TEST(Engine, BladeAngleFollowsTheAirflow) {
  Rig vp(true);
  // Half the top speed gives the squared fraction 0.25; 30 m/s against a tip speed of about 134
  // m/s gives some 12.6 degrees, inside the limits.
  vp.engine.es.w = vp.engine.engine.maxSpeed / 2.0f;
  vp.state.velocity = {30.0f, 0, 0};
  EXPECT_FLOAT_EQ(EngineBladeAngleFromAirflow(&vp.state, 0), 0.25f);
  EXPECT_FLOAT_EQ(vp.engine.es.blade, std::atan2(30.0f, vp.engine.es.w * 0.95f));
  vp.state.velocity = {500.0f, 0, 0};  // clamped to the coarse limit
  EngineBladeAngleFromAirflow(&vp.state, 0);
  EXPECT_FLOAT_EQ(vp.engine.es.blade, 35.0f * kDeg);
  EXPECT_EQ(EngineBladeAngleFromAirflow(&vp.state, 3), 0.0f);
  EXPECT_EQ(EngineBladeAngleFromAirflow(&vp.state, 9), 0.0f);
}

TEST(Engine, StarterCranksOverGameTimeThenTheEngineRuns) {
  Rig rig;
  // A start time far in the future is a request to crank; the engine replaces it with the present
  // time once cranking begins.
  rig.engine.es.starterTime = 1000.0f;
  rig.state.controls.starterCallPlaying = true;
  rig.Run(1.0f);  // the spoken call holds the starter
  EXPECT_EQ(rig.engine.es.starterTime, 1000.0f);
  rig.state.controls.starterCallPlaying = false;
  g_now = 10.0;
  EngineStep(&rig.engine, &rig.state, 0.025f);
  EXPECT_EQ(rig.engine.es.starterTime, 10.0f);
  EXPECT_EQ(rig.engine.es.crankDuration, 5.0f);
  const float crank = 100.0f * kRpmToRadPerSec;
  EXPECT_FLOAT_EQ(rig.engine.es.crankSpeed, crank);
  const struct {
    double at;
    float w;
  } cases[] = {{11.0, 3.0f}, {12.5, 3.0f}, {13.75, crank * std::sqrt(0.5f)}, {14.9, crank * std::sqrt(0.96f)}};
  // The first half of the 5 s crank turns at 3 rad/s. After that the speed is the crank speed
  // times the root of the elapsed share of the second half: at 13.75 s that share is 1.25 / 2.5 =
  // 0.5.
  for (const auto& c : cases) {
    g_now = c.at;
    EngineStep(&rig.engine, &rig.state, 0.025f);
    EXPECT_NEAR(rig.engine.es.w, c.w, 1e-3) << c.at;
  }
  g_now = 15.0;
  EngineStep(&rig.engine, &rig.state, 0.025f);
  // -1 marks the starter as idle again; from here the engine has to keep itself turning.
  EXPECT_EQ(rig.engine.es.starterTime, -1.0f);
  EXPECT_FLOAT_EQ(rig.engine.es.w, crank);
  rig.Run(10.0f);
  EXPECT_GT(rig.engine.es.w, 150.0f);  // caught and ran up at full throttle
  EXPECT_GT(rig.engine.es.thrust, 500.0f);
  EXPECT_GT(rig.engine.es.oilPressure, 0.3f);
}

// The crank sound sets the crank's length and speed; one that leaves no time
// to crank (its sample shorter than its ramp) gives the defaults.
TEST(Engine, TheCrankSoundSetsTheCrank) {
  struct {
    float duration, rpm, wantDuration, wantRpm;
  } const cases[] = {{1.5f, 400.0f, 1.5f, 400.0f}, {0.0f, 0.0f, 5.0f, 100.0f}, {-0.3f, 400.0f, 5.0f, 100.0f},
                     {2.0f, 0.0f, 2.0f, 100.0f}};
  // A duration of zero or less discards the given speed as well: -0.3 s with 400 rpm yields 5 s
  // and 100 rpm. A speed of 0 with a good duration replaces just the speed.
  for (const auto& c : cases) {
    Rig rig;
    // Static, because a lambda without captures can read them; the loop variable would be out of
    // its reach.
    static float duration, rpm;
    duration = c.duration;
    rpm = c.rpm;
    rig.state.env.crank = [](int32_t slot, float* d, float* r) {
      EXPECT_EQ(slot, 0);
      *d = duration;
      *r = rpm;
    };
    rig.engine.es.starterTime = 1000.0f;
    g_now = 10.0;
    EngineStep(&rig.engine, &rig.state, 0.025f);
    EXPECT_EQ(rig.engine.es.crankDuration, c.wantDuration) << c.duration;
    EXPECT_FLOAT_EQ(rig.engine.es.crankSpeed, c.wantRpm * kRpmToRadPerSec) << c.duration;
  }
}

TEST(Engine, MixtureCutStopsTheTorque) {
  Rig rig;
  rig.engine.es.w = 200.0f;
  rig.Run(5.0f);
  const float running = rig.engine.es.w;
  EXPECT_GT(rig.engine.es.torque, 0.0f);
  rig.state.controls.mixture[0] = 0.0f;
  rig.Run(5.0f);
  EXPECT_EQ(rig.engine.es.torque, 0.0f);
  EXPECT_LT(rig.engine.es.w, running / 2.0f);
}

TEST(Engine, UnlimitedFuelLeavesTheTanksAlone) {
  Rig limited, unlimited;
  limited.engine.es.w = unlimited.engine.es.w = 200.0f;
  unlimited.state.controls.fillFraction = -1.0f;
  limited.Run(5.0f);
  unlimited.Run(5.0f);
  EXPECT_LT(limited.tank.fuel, 100.0f);
  EXPECT_EQ(unlimited.tank.fuel, 100.0f);
  EXPECT_EQ(unlimited.engine.es.torque, limited.engine.es.torque);
}

TEST(Engine, RunningDryKeepsTenSecondsOfFallingPowerThenNone) {
  Rig rig;
  rig.engine.es.w = 250.0f;
  rig.Run(2.0f);
  rig.state.env.sound = Listen;
  g_sounds.clear();
  rig.tank.fuel = 0.0f;
  rig.Run(0.05f);
  const float first = rig.engine.es.torque;
  EXPECT_GT(first, 0.0f);
  rig.Run(5.0f);
  EXPECT_LT(rig.engine.es.torque, first * 0.6f);
  rig.Run(5.0f);
  EXPECT_EQ(rig.engine.es.torque, 0.0f);
  // Starving, it coughs now and then (a chance in fifty, thirty times a second), each time
  // heard for its slot; with fuel it never does.
  const auto coughs = std::count_if(g_sounds.begin(), g_sounds.end(),
                                    [](const std::pair<int32_t, float>& h) { return h.first == kAcSndEngineCough; });
  // Ten seconds give about 300 draws at one in fifty, so some 6 coughs; the wide bounds leave room
  // for chance.
  EXPECT_GE(coughs, 3);
  EXPECT_LE(coughs, 25);
  EXPECT_EQ(coughs, static_cast<long>(g_sounds.size()));
  // Cleared before three more dry seconds, so the final check that nothing was heard also covers
  // an engine whose countdown has run out.
  g_sounds.clear();
  rig.Run(3.0f);
  EXPECT_EQ(rig.engine.es.torque, 0.0f);
  // Fuel again: the countdown is restored and power returns.
  rig.tank.fuel = 10.0f;
  // The shaft is given speed again so that the engine can fire without its starter.
  rig.engine.es.w = 200.0f;
  rig.Run(0.05f);
  EXPECT_GT(rig.engine.es.torque, 0.0f);
  EXPECT_EQ(rig.engine.es.starveCountdown, 10.0f);
  rig.Run(5.0f);
  EXPECT_TRUE(g_sounds.empty());
}

// The cough's chance belongs to game time: a frame cut into 40 sub-steps
// coughs as often as one of a single step, and the dry engine still runs on
// at falling power for its ten seconds.
TEST(Engine, ADryEngineCoughsAsOftenWhateverTheSubSteps) {
  // Drawn once per step, the fine case of 0.000825 s would make some 12,000 draws in ten seconds
  // and about 240 coughs; drawn thirty times a second, both cases give about 6.
  for (float dt : {0.033f, 0.033f / 40.0f}) {
    Rig rig;
    rig.engine.es.w = 250.0f;
    rig.Run(2.0f, dt);
    rig.state.env.sound = Listen;
    g_sounds.clear();
    rig.tank.fuel = 0.0f;
    rig.Run(5.0f, dt);
    EXPECT_GT(rig.engine.es.torque, 0.0f) << dt;
    EXPECT_GT(rig.engine.es.w, 100.0f) << dt;
    rig.Run(5.0f, dt);
    const auto coughs = std::count_if(g_sounds.begin(), g_sounds.end(),
                                      [](const std::pair<int32_t, float>& h) { return h.first == kAcSndEngineCough; });
    EXPECT_GE(coughs, 2) << dt;
    EXPECT_LE(coughs, 15) << dt;
  }
}

TEST(Engine, CarburettorHeatAndIce) {
  Rig cold, heated;
  for (Rig* rig : {&cold, &heated}) {
    rig->engine.engine.icingModel = 1;
    rig->engine.es.w = 200.0f;
    rig->state.atmosphere.temperature = 270.0f;
    rig->state.atmosphere.dewPoint = 271.0f;
    rig->state.env.options = kAcOptEngineFailure;
  }
  heated.state.env.carbHeat = [](const AcModelState*) { return true; };
  cold.Run(0.025f);
  // One step from the same shaft speed leaves heat and ice as the only differences between the two
  // torques compared below.
  heated.Run(0.025f);
  EXPECT_GT(cold.engine.es.carbIce, 0.0f);
  EXPECT_EQ(cold.engine.es.icing, 1);
  EXPECT_EQ(heated.engine.es.carbIce, 0.0f);
  EXPECT_EQ(heated.engine.es.icing, 0);
  // 5 % torque for the heat (the cold engine's first bit of ice costs a little too).
  EXPECT_NEAR(heated.engine.es.torque / cold.engine.es.torque * (1.0f - cold.engine.es.carbIce * 0.75f), 0.95f, 1e-4);
  // Ice melts again once the air is warm.
  cold.Run(60.0f);
  const float ice = cold.engine.es.carbIce;
  cold.state.atmosphere.temperature = 300.0f;
  cold.Run(1.0f);
  EXPECT_LT(cold.engine.es.carbIce, ice);
  EXPECT_EQ(cold.engine.es.icing, 0);
}

TEST(Engine, PropellerStrikeStopsTheEngineUnlessInvulnerable) {
  const struct {
    float z;
    float (*ground)(float, float, int32_t*);
    uint32_t options;
    bool strikes;
  } cases[] = {
      {0.2f, FlatLand, 0, true},                    // below a third of the radius over land
      {0.4f, FlatLand, 0, false},
      {0.2f, FlatLand, kAcOptInvulnerable, false},
      {-0.5f, Sea, 0, false},                       // afloat
      {-1.5f, Sea, 0, true},                        // sunk
  };
  for (const auto& c : cases) {
    // The land limit is 0.95 / 3 = 0.317 m: a hub at 0.2 m strikes and one at 0.4 m does not. Over
    // water the hub may be 0.5 m under, but not 1.5 m.
    Rig rig;
    rig.engine.es.w = 200.0f;
    rig.engine.world.z = c.z;
    rig.state.env.groundHeight = c.ground;
    rig.state.env.options = c.options;
    EngineStep(&rig.engine, &rig.state, 0.025f);
    EXPECT_EQ(rig.engine.es.stopped != 0, c.strikes) << c.z;
    EXPECT_EQ(rig.engine.es.torque == 0.0f, c.strikes) << c.z;
  }
  Rig high;
  high.engine.world.z = 10.0f;
  EXPECT_FALSE(EngineGroundStrike(&high.engine, &high.state));
}

TEST(Engine, OilLossFromAFailureStopsTheEngine) {
  Rig rig;
  rig.engine.es.w = 250.0f;
  rig.Run(60.0f);
  EXPECT_GT(rig.engine.es.oilPressure, 0.5f);
  rig.engine.failure = AcFailure{2, 0.0f, 0.0f};
  rig.Run(10.0f);  // the option is off: nothing happens
  EXPECT_EQ(rig.engine.es.stopped, 0);
  rig.state.env.options = kAcOptEngineFailure;
  rig.state.controls.throttle[0] = 0.3f;
  rig.Run(120.0f);
  EXPECT_EQ(rig.engine.es.stopped, 1);
  EXPECT_EQ(rig.engine.es.torque, 0.0f);
  EXPECT_NE(rig.engine.soundFlags & 2, 0);
}

// A failing engine is heard failing once, then stopping once (value: its slot).
TEST(Engine, AFailingEngineIsHeardFailingThenStoppingOnce) {
  Rig rig;
  rig.engine.es.w = 250.0f;
  rig.Run(60.0f);
  rig.state.env.sound = Listen;
  rig.state.env.options = kAcOptEngineFailure;
  rig.state.controls.throttle[0] = 0.3f;
  rig.engine.failure = AcFailure{2, 0.0f, 0.0f};
  g_sounds.clear();
  rig.Run(120.0f);
  ASSERT_EQ(rig.engine.es.stopped, 1);
  // Compares the whole list, so a repeated sound, a wrong order or a stray third sound fails the
  // test.
  const std::vector<std::pair<int32_t, float>> heard = {{kAcSndEngineFailing, 0.0f}, {kAcSndEngineStopped, 0.0f}};
  EXPECT_EQ(g_sounds, heard);
}

}  // namespace
