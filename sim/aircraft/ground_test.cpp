#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aircraft/acmodel.h"
#include "aircraft/parts.h"

namespace {

double g_now = 0.0;
double Now() { return g_now; }

void PutF(std::vector<uint8_t>& b, size_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

std::vector<uint8_t> Gear(float x, float y, uint8_t slot, uint8_t kind) {
  std::vector<uint8_t> r(101, 0);
  r[0] = kPartGear;
  PutF(r, 2, 10.0f);
  PutF(r, 6, x);
  PutF(r, 10, y);
  PutF(r, 14, -1.0f);
  PutF(r, 18, 0.4f);
  PutF(r, 22, 0.15f);
  PutF(r, 26, 0.4f);
  r[66] = slot;
  r[67] = kind;
  PutF(r, 68, kind == 2 ? 30.0f : 0.3f);  // steering angle or brake factor
  PutF(r, 72, 0.8f);                      // side friction
  PutF(r, 76, 0.02f);                     // rolling friction
  PutF(r, 80, 1e6f);                      // load limit
  return r;
}

// A 700 kg box on a tricycle gear: steered nose wheel, braked mains.
struct OnGround {
  std::vector<uint8_t> count{6, 0}, offset = std::vector<uint8_t>(12, 0), body = std::vector<uint8_t>(66, 0);
  std::vector<uint8_t> nose = Gear(1.5f, 0.0f, 0, 2), left = Gear(-0.5f, -1.2f, 1, 6), right = Gear(-0.5f, 1.2f, 2, 7);
  std::vector<PartItem> items;
  const float damping[3] = {2.0f, 2.0f, 2.0f};
  AcPlaneData data;
  AcModelState state;
  OnGround() {
    body[0] = kPartBody;
    PutF(body, 2, 670.0f);
    PutF(body, 18, 6.0f);
    PutF(body, 22, 8.0f);
    PutF(body, 26, 1.5f);
    items = {{count.data(), 2}, {offset.data(), 12}, {body.data(), 66},
             {nose.data(), 101}, {left.data(), 101}, {right.data(), 101}};
    data.partItems = items.data();
    data.partItemCount = items.size();
    data.damping = damping;
    g_now = 0.0;
    state.env.gameTime = Now;
    state.env.groundHeight = [](float, float, int32_t* s) { *s = 0; return 0.0f; };
    state.isPlayer = 1;
    std::string error;
    EXPECT_TRUE(AcModelInit(&state, true, &data, &error)) << error;
    const m3_vector start{0, 0, 0};
    AtmosphereRatios(&state.atmosphere, &start, 0.0f);
    state.position = {0, 0, 0.95f};  // wheels just touching
  }
  ~OnGround() { AcModelFree(&state); }
  void Run(float seconds) {
    for (int i = 0, n = static_cast<int>(seconds / 0.025f); i < n; ++i) {
      g_now += 0.025;
      state.firstSubStep = (i % 4) == 0;
      AcModelStep(&state, 0.025f);
    }
  }
};

TEST(Ground, RestsOnItsWheelsAndIsConfirmedOnTheGround) {
  OnGround plane;
  EXPECT_EQ(plane.state.gearCount, 3);
  EXPECT_EQ(plane.state.contactCount, 3);
  plane.Run(10.0f);
  const AcModelState& s = plane.state;
  EXPECT_NEAR(s.velocity.z, 0.0f, 0.01f);
  EXPECT_NEAR(s.position.x, 0.0f, 0.05f);
  EXPECT_NEAR(s.position.y, 0.0f, 0.05f);
  // The wheels carry the weight a little below the ground (stiffness m g / 0.2 m).
  EXPECT_GT(s.position.z, 0.6f);
  EXPECT_LT(s.position.z, 0.95f);
  EXPECT_NEAR(s.matrix.v[2].z, 1.0f, 1e-3);  // level
  EXPECT_EQ(FlightModelGetContact(&s), 1);
}

TEST(Ground, BrakesStopTheRollSoonerThanRollingFriction) {
  float distance[2];
  for (int braked = 0; braked < 2; ++braked) {
    OnGround plane;
    plane.Run(2.0f);
    plane.state.velocity = {10.0f, 0, 0};
    plane.state.controls.brakeLeft = plane.state.controls.brakeRight = braked ? 1.0f : 0.0f;
    const float x0 = plane.state.position.x;
    plane.Run(20.0f);
    distance[braked] = plane.state.position.x - x0;
    EXPECT_NEAR(plane.state.velocity.x, 0.0f, 0.05f);
    EXPECT_NEAR(plane.state.position.y, 0.0f, 0.5f);  // rolls straight
  }
  EXPECT_GT(distance[0], 2.0f * distance[1]);
}

TEST(Ground, TheEngineStartsAndPullsTheAircraftAlong) {
  OnGround plane;
  std::vector<uint8_t> engine(96, 0);
  engine[0] = kPartEngine;
  PutF(engine, 2, 1.0f);  // the box carries the engine's weight
  PutF(engine, 6, 2.5f);
  PutF(engine, 18, 0.5f);
  PutF(engine, 22, 0.5f);
  PutF(engine, 26, 0.5f);
  PutF(engine, 44, 115.0f);
  PutF(engine, 48, 1.0f);
  PutF(engine, 52, 12.0f);
  PutF(engine, 56, 0.95f);
  PutF(engine, 60, 20.0f);
  PutF(engine, 64, 20.0f);
  PutF(engine, 68, 2700.0f);
  PutF(engine, 72, 2.1e-6f);
  PutF(engine, 76, 0.02f);
  PutF(engine, 80, 5.0f);
  PutF(engine, 84, 1e-4f);
  PutF(engine, 88, 1e-6f);
  PutF(engine, 92, 1.0f);
  std::vector<uint8_t> tank(47, 0);
  tank[0] = kPartTank;
  PutF(tank, 43, 100.0f);
  plane.count[0] = 8;
  plane.items.push_back({engine.data(), engine.size()});
  plane.items.push_back({tank.data(), tank.size()});
  plane.data.partItems = plane.items.data();
  plane.data.partItemCount = plane.items.size();
  std::string error;
  ASSERT_TRUE(AcModelInit(&plane.state, true, &plane.data, &error)) << error;
  ASSERT_EQ(plane.state.engineCount, 1);
  ASSERT_EQ(plane.state.tankCount, 1);
  AcModelState& s = plane.state;
  s.controls.mixture[0] = 1.0f;
  s.controls.throttle[0] = 1.0f;
  plane.Run(2.0f);
  EXPECT_NEAR(s.velocity.x, 0.0f, 0.01f);  // nothing turns yet
  s.engines[0]->es.starterTime = 1000.0f;
  plane.Run(20.0f);
  EXPECT_EQ(s.engines[0]->es.starterTime, -1.0f);
  EXPECT_GT(s.engines[0]->es.w, 150.0f);
  EXPECT_GT(s.velocity.x, 10.0f);  // rolling forward under power
  EXPECT_LT(s.tanks[0]->fuel, 100.0f);
  EXPECT_LT(s.mass, 701.0f + 60.0f);  // the tank's mass follows its fuel
  EXPECT_EQ(FlightModelGetContact(&s), 1);
}

}  // namespace

namespace {
std::vector<float> g_knocks;
void Knock(float size, float) { g_knocks.push_back(size); }
}  // namespace

TEST(Ground, AHardLandingKnocksTheStickASoftOneDoesNot) {
  for (float sink : {0.3f, 6.0f}) {
    OnGround plane;
    g_knocks.clear();
    plane.state.env.impact = Knock;
    plane.state.position.z = 1.5f;
    plane.state.velocity = {0, 0, -sink};
    plane.Run(2.0f);
    if (sink < 1.0f) {
      EXPECT_TRUE(g_knocks.empty()) << sink;
    } else {
      ASSERT_FALSE(g_knocks.empty()) << sink;
      EXPECT_GT(g_knocks.front(), 10.0f);
    }
  }
}

// The frames of the program: 40 sub-steps share one game time. A hard
// landing is one knock, one jolt, and at most one bump or crash request a
// frame, the crash once.
TEST(Ground, AKnockIsToldOncePerFrameWhateverTheSubSteps) {
  OnGround plane;
  g_knocks.clear();
  plane.state.env.impact = Knock;
  std::vector<std::pair<int, int32_t>> heard;  // frame, sound
  static std::vector<std::pair<int, int32_t>>* sink;
  static int frame;
  sink = &heard;
  plane.state.env.sound = [](int32_t which, float, const m3_vector*) {
    if (which == kAcSndBump || which == kAcSndCrash) sink->emplace_back(frame, which);
  };
  plane.state.position.z = 1.5f;
  plane.state.velocity = {0, 0, -25.0f};
  for (frame = 0; frame < 60; ++frame) {
    g_now += 0.033;
    for (int i = 0; i < 40; ++i) {
      plane.state.firstSubStep = i == 0;
      AcModelStep(&plane.state, 0.033f / 40.0f);
    }
    AcModelReportKnock(&plane.state);
  }
  EXPECT_EQ(g_knocks.size(), 1u);
  ASSERT_FALSE(heard.empty());
  int crashes = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    crashes += heard[i].second == kAcSndCrash;
    if (i > 0) {
      EXPECT_NE(heard[i].first, heard[i - 1].first) << "two requests in frame " << heard[i].first;
    }
  }
  EXPECT_EQ(crashes, 1);
}

TEST(Ground, ARetractableWheelMovesOverItsTimeUnlessStuckOrLocked) {
  AcModelState s;
  s.env.gameTime = Now;
  AcPart g{};
  g.type = kPartGear;
  g.position = {0, 0, -1.0f};
  g.retractTime = 2.0f;
  g.retractVector = {0, 0, 0.8f};
  g.motion = 1;
  g_now = 100.0;
  PartGearMove(&g, &s, 0.5f);
  EXPECT_FLOAT_EQ(g.retraction, 0.25f);
  EXPECT_FLOAT_EQ(g.offset.z, -1.0f + 0.2f);
  // A stuck gear holds between 0.3 and 0.7.
  g.failure = AcFailure{3, -1.0f, 0.0f};
  PartGearMove(&g, &s, 0.5f);  // 0.25 -> 0.5: not yet held
  PartGearMove(&g, &s, 0.5f);
  EXPECT_FLOAT_EQ(g.retraction, 0.5f);
  g.failure = AcFailure{};
  for (int i = 0; i < 10; ++i) PartGearMove(&g, &s, 0.5f);
  EXPECT_EQ(g.retraction, 1.0f);
  EXPECT_EQ(g.motion, 0);
  // With the weight-on-wheels lock a wheel that just touched stays put.
  g.motion = -1;
  g.weightOnWheelsLock = 1;
  s.wheelContactTime = g_now - 0.1;
  PartGearMove(&g, &s, 0.5f);
  EXPECT_EQ(g.retraction, 1.0f);
  s.wheelContactTime = g_now - 1.0;
  PartGearMove(&g, &s, 0.5f);
  EXPECT_FLOAT_EQ(g.retraction, 0.75f);
}

namespace {
struct Heard {
  int32_t which;
  float value;
};
std::vector<Heard> g_heard;
void Hear(int32_t which, float value, const m3_vector*) { g_heard.push_back({which, value}); }
int Count(int32_t which) {
  int n = 0;
  for (const Heard& h : g_heard) n += h.which == which;
  return n;
}
}  // namespace

// The wheels spin up with a bump at each touchdown (not only when the speed
// differs from the lift-off's); a knock is heard as a bump, a hard one as a crash.
TEST(Ground, TouchdownsAndKnocksAskForTheirSounds) {
  struct {
    float sink, forward;
    bool bump, crash;
    int tyres;
  } const cases[] = {
      {0.0f, 0.0f, false, false, 0},  // resting on its wheels: silence
      {0.5f, 25.0f, true, false, 3},  // a rolling touchdown: each wheel spins up
      {25.0f, 0.0f, true, true, 0},   // dropped: a crash
  };
  for (const auto& c : cases) {
    OnGround plane;
    if (c.sink > 0.0f) plane.state.position.z = 1.2f;
    plane.Run(0.0f);
    g_heard.clear();
    plane.state.env.sound = Hear;
    plane.state.velocity = {c.forward, 0, -c.sink};
    plane.Run(1.0f);
    EXPECT_EQ(Count(kAcSndCrash) > 0, c.crash) << c.sink;
    EXPECT_EQ(Count(kAcSndBump) + Count(kAcSndCrash) > 0, c.bump) << c.sink;
    EXPECT_EQ(Count(kAcSndTyreBump), c.tyres) << c.sink << " " << c.forward;
    // A second touchdown after a hop spins the wheels up again.
    if (c.tyres) {
      plane.state.position.z += 1.0f;
      plane.Run(0.2f);
      plane.state.velocity.z = -0.5f;
      g_heard.clear();
      plane.Run(1.0f);
      EXPECT_EQ(Count(kAcSndTyreBump), c.tyres);
    }
  }
  // The gear motor is heard at each end of the travel.
  AcModelState s;
  s.env.gameTime = Now;
  s.env.sound = Hear;
  AcPart g{};
  g.type = kPartGear;
  g.retractTime = 1.0f;
  g.motion = 1;
  g_heard.clear();
  for (int i = 0; i < 3; ++i) PartGearMove(&g, &s, 0.5f);
  g.motion = -1;
  for (int i = 0; i < 3; ++i) PartGearMove(&g, &s, 0.5f);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].which, kAcSndGearMotor);
  EXPECT_EQ(g_heard[0].value, 1.0f);
  EXPECT_EQ(g_heard[1].value, 0.0f);
}

// On water the aircraft is heard entering it and, sinking fast, splashing.
TEST(Ground, WaterEntryAndSplashAreHeard) {
  struct {
    float forward, sink;
    bool entry, splash;
  } const cases[] = {{0.0f, 0.0f, false, false}, {12.0f, 0.0f, true, false}, {0.0f, 4.0f, false, true}};
  for (const auto& c : cases) {
    OnGround plane;
    plane.state.env.groundHeight = [](float, float, int32_t* s) { *s = 1; return 0.0f; };
    plane.state.env.sound = Hear;
    plane.state.velocity = {c.forward, 0, -c.sink};
    g_heard.clear();
    plane.Run(0.025f);
    EXPECT_EQ(Count(kAcSndWaterEntry) > 0, c.entry) << c.forward << " " << c.sink;
    EXPECT_EQ(Count(kAcSndSplash) > 0, c.splash) << c.forward << " " << c.sink;
    EXPECT_EQ(Count(kAcSndTyreBump), 0);  // no wheels spin on water
  }
}

// Silencing switches the lasting sounds off and lets them sound again.
TEST(Ground, SilenceSwitchesTheLastingSoundsOff) {
  OnGround plane;
  plane.state.env.sound = Hear;
  g_heard.clear();
  AcModelSilence(&plane.state);
  EXPECT_EQ(Count(kAcSndSplash), 1);
  EXPECT_EQ(Count(kAcSndWaterRun), 1);
  EXPECT_EQ(Count(kAcSndStall), 1);
  for (const Heard& h : g_heard) EXPECT_EQ(h.value, 0.0f);
}

// The wheels' rolling is heard on land by the speed along x (1 at 75 m/s),
// not on water, not standing still and not in the air.
TEST(Ground, TheRollIsHeardOnLandByTheSpeedAlongX) {
  struct {
    const char* what;
    float forward, height;
    int32_t surface;
    float volume;
  } const cases[] = {{"rolling", 15.0f, 0.95f, 0, 0.2f},
                     {"fast", 90.0f, 0.95f, 0, 1.0f},
                     {"standing", 0.0f, 0.95f, 0, -1.0f},
                     {"on water", 15.0f, 0.95f, 1, -1.0f},
                     {"in the air", 15.0f, 50.0f, 0, -1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OnGround plane;
    static int32_t surface;
    surface = c.surface;
    plane.state.env.groundHeight = [](float, float, int32_t* s) { *s = surface; return 0.0f; };
    plane.state.position.z = c.height;
    plane.state.env.sound = Hear;
    plane.Run(0.3f);  // the wheels touch (or, in the air, nothing does for more than 0.25 s)
    plane.state.velocity = {c.forward, 0, 0};
    g_heard.clear();
    plane.Run(0.025f);
    float volume = -2.0f;
    for (const Heard& h : g_heard)
      if (h.which == kAcSndGroundRoll) volume = h.value;
    EXPECT_NEAR(volume, c.volume, 0.01f);
  }
}

namespace {

// The contact sounds the model asks for, by a fake that hands out handles.
struct ContactSounds {
  struct Made {
    int32_t notGear, kind;
    float level;
    int stopped;
  };
  static std::vector<Made> made;
  static void* Start(int32_t notGear, int32_t kind, const m3_vector*, float pitch, float level) {
    EXPECT_EQ(pitch, level);
    made.push_back({notGear, kind, level, 0});
    return reinterpret_cast<void*>(made.size());
  }
  static void Set(void* sound, float pitch, float level) {
    EXPECT_EQ(pitch, level);
    Of(sound).level = level;
  }
  static void Stop(void* sound) { ++Of(sound).stopped; }
  static Made& Of(void* sound) { return made[reinterpret_cast<size_t>(sound) - 1]; }
  static void Hook(AcModelState* s) {
    made.clear();
    s->env.contactSoundStart = Start;
    s->env.contactSoundSet = Set;
    s->env.contactSoundStop = Stop;
  }
};
std::vector<ContactSounds::Made> ContactSounds::made;

std::vector<uint8_t> ContactPoint(float x, float y, float z) {
  std::vector<uint8_t> r(18, 0);
  r[0] = kPartContactPoint;
  PutF(r, 6, x);
  PutF(r, 10, y);
  PutF(r, 14, z);
  return r;
}

// A wing tip that drags on the ground is heard scraping by its slide
// (1 at 50 m/s), falls silent when it lifts, ends high up and with the
// aircraft; only the player's aircraft is heard.
TEST(Ground, ADraggingWingTipScrapesByItsSlide) {
  for (const uint8_t player : {1, 0}) {
    SCOPED_TRACE(int(player));
    std::vector<uint8_t> tip = ContactPoint(0.0f, 4.0f, -1.0f);
    {
      OnGround plane;
      plane.items.push_back({tip.data(), tip.size()});
      plane.count[0] = 7;
      plane.data.partItems = plane.items.data();
      plane.data.partItemCount = plane.items.size();
      AcModelFree(&plane.state);
      std::string error;
      ASSERT_TRUE(AcModelInit(&plane.state, true, &plane.data, &error)) << error;
      plane.state.isPlayer = player;
      ContactSounds::Hook(&plane.state);
      plane.Run(0.5f);  // settled on wheels and tip
      plane.state.velocity = {10.0f, 0, 0};
      plane.Run(0.025f);
      if (!player) {
        EXPECT_TRUE(ContactSounds::made.empty());
        continue;
      }
      ASSERT_EQ(ContactSounds::made.size(), 1u);
      EXPECT_EQ(ContactSounds::made[0].notGear, 1);
      EXPECT_EQ(ContactSounds::made[0].kind, 3);
      EXPECT_NEAR(ContactSounds::made[0].level, 0.2f, 0.02f);
      plane.state.position.z += 2.0f;  // lifted clear
      plane.Run(0.025f);
      EXPECT_EQ(ContactSounds::made[0].level, 0.0f);
      EXPECT_EQ(ContactSounds::made[0].stopped, 0);
      plane.state.position.z += 40.0f;  // high above: ended
      plane.Run(0.025f);
      EXPECT_EQ(ContactSounds::made[0].stopped, 1);
      plane.state.position.z -= 42.0f;  // down again: a new one, ended with the aircraft
      plane.state.velocity = {10.0f, 0, 0};
      plane.Run(0.025f);
      ASSERT_EQ(ContactSounds::made.size(), 2u);
    }
    if (player) {
      EXPECT_EQ(ContactSounds::made[1].stopped, 1);
    }
  }
}

std::vector<uint8_t> Float(float y) {
  std::vector<uint8_t> r(71, 0);
  r[0] = kPartFloat;
  PutF(r, 2, 15.0f);
  PutF(r, 6, 0.0f);
  PutF(r, 10, y);
  PutF(r, 14, -1.2f);
  PutF(r, 18, 5.0f);  // length, width, keel height
  PutF(r, 22, 0.6f);
  PutF(r, 26, 0.6f);
  const float drag[6] = {0.1f, 0.8f, 0.8f, 0.3f, 0.8f, 0.8f};
  for (int i = 0; i < 6; ++i) PutF(r, 42 + 4 * size_t(i), drag[i]);
  return r;
}

// A 700 kg box on two floats.
struct OnFloats {
  std::vector<uint8_t> count{5, 0}, offset = std::vector<uint8_t>(12, 0), body = std::vector<uint8_t>(66, 0);
  std::vector<uint8_t> left = Float(1.2f), right = Float(-1.2f);
  std::vector<PartItem> items;
  const float damping[3] = {2.0f, 2.0f, 2.0f};
  AcPlaneData data;
  AcModelState state;
  explicit OnFloats(int32_t surface) {
    body[0] = kPartBody;
    PutF(body, 2, 670.0f);
    PutF(body, 18, 6.0f);
    PutF(body, 22, 8.0f);
    PutF(body, 26, 1.5f);
    items = {{count.data(), 2}, {offset.data(), 12}, {body.data(), 66}, {left.data(), 71}, {right.data(), 71}};
    data.partItems = items.data();
    data.partItemCount = items.size();
    data.damping = damping;
    g_now = 0.0;
    state.env.gameTime = Now;
    if (surface)
      state.env.groundHeight = [](float, float, int32_t* s) { *s = 1; return 0.0f; };
    else
      state.env.groundHeight = [](float, float, int32_t* s) { *s = 0; return 0.0f; };
    state.isPlayer = 1;
    std::string error;
    EXPECT_TRUE(AcModelInit(&state, true, &data, &error)) << error;
    const m3_vector start{0, 0, 0};
    AtmosphereRatios(&state.atmosphere, &start, 0.0f);
    state.position = {0, 0, 1.8f};  // keels about 0.3 m above the surface
  }
  ~OnFloats() { AcModelFree(&state); }
  void Run(float seconds) {
    for (int i = 0, n = static_cast<int>(seconds / 0.025f); i < n; ++i) {
      g_now += 0.025;
      state.firstSubStep = (i % 4) == 0;
      AcModelStep(&state, 0.025f);
    }
  }
  // How deep the keels lie below the surface.
  float Draft() const {
    for (const AcPart* p = state.parts; p; p = p->next)
      if (p->type == kPartFloat) return 0.3f - p->world.z;
    return 0.0f;
  }
};

float LastValue(int32_t which) {
  float v = -1.0f;
  for (const Heard& h : g_heard)
    if (h.which == which) v = h.value;
  return v;
}

// Dropped onto water, the floats settle at a draft and carry the aircraft
// level; the water's drag slows a run; resting, the water laps (the water
// run); running, the floats are heard by their speed.
TEST(Ground, FloatsCarryTheAircraftOnWaterAndSlowItsRun) {
  OnFloats plane(1);
  plane.state.env.sound = Hear;
  ContactSounds::Hook(&plane.state);
  g_heard.clear();
  plane.Run(10.0f);
  EXPECT_LT(std::fabs(plane.state.velocity.z), 0.05f);
  const float draft = plane.Draft();
  EXPECT_GT(draft, 0.1f);
  EXPECT_LT(draft, 0.5f);
  EXPECT_GT(plane.state.matrix.v[2].z, 0.99f);  // level
  EXPECT_EQ(LastValue(kAcSndWaterRun), 1.0f);
  ASSERT_EQ(ContactSounds::made.size(), 2u);  // one for each float
  EXPECT_EQ(ContactSounds::made[0].kind, 1);
  EXPECT_LT(ContactSounds::made[0].level, 0.01f);

  plane.state.velocity = {15.0f, 0, 0};
  g_heard.clear();
  plane.Run(0.1f);
  EXPECT_EQ(LastValue(kAcSndWaterRun), 0.0f);
  EXPECT_NEAR(ContactSounds::made[0].level, plane.state.velocity.x / 50.0f, 0.02f);
  plane.Run(3.0f);
  EXPECT_LT(plane.state.velocity.x, 7.0f);
  EXPECT_GT(plane.state.velocity.x, 0.0f);
  EXPECT_LT(std::fabs(plane.state.velocity.y), 0.5f);  // straight on
  EXPECT_EQ(ContactSounds::made.size(), 2u);
}

// On land the floats slide on their keels: they hold the aircraft up, are
// heard scraping, and friction all but stops them.
TEST(Ground, FloatsOnLandSlideOnTheirKeels) {
  OnFloats plane(0);
  ContactSounds::Hook(&plane.state);
  plane.Run(3.0f);
  EXPECT_LT(std::fabs(plane.state.velocity.z), 0.05f);
  EXPECT_LT(plane.Draft(), 0.3f);
  plane.state.velocity = {5.0f, 0, 0};
  plane.Run(0.05f);
  ASSERT_FALSE(ContactSounds::made.empty());
  EXPECT_EQ(ContactSounds::made.back().kind, 3);
  plane.Run(2.0f);
  EXPECT_LT(std::fabs(plane.state.velocity.x), 0.5f);
}

}  // namespace
