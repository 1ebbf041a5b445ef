#include "aircraft/plane.h"

#include <gtest/gtest.h>

#include "aircraft/body.h"
#include "aircraft/physics.h"
#include "shell/gametime.h"

namespace {

TEST(Physics, ALongFrameGetsAtLeastItsMinimumSubStepsAndNeverRunsAway) {
  PhysicsBudgetReset();
  PhysicsLoopBudget(0.1, 0.1);
  EXPECT_GE(PhysicsPlayerLoops(), 4);
  EXPECT_GE(PhysicsOtherLoops(), 2);
  // The headless clock measures no physics: the budget grows by one a frame
  // but stays bounded.
  for (int i = 0; i < 1000; ++i) PhysicsLoopBudget(0.033, 0.033);
  EXPECT_EQ(PhysicsPlayerLoops(), kPhysicsMaxLoops);
  EXPECT_LE(PhysicsOtherLoops(), kPhysicsMaxLoops);
}

TEST(Bodies, AiAndViewerBodiesAnswerNeutrally) {
  WorldObject o{};
  for (ObjComponent* (*make)(WorldObject*) : {AiBodyCreate, ViewerBodyCreate}) {
    ObjComponent* b = make(&o);
    ASSERT_EQ(o.components[kObjSlotBody], b);
    EXPECT_EQ(BodyGetEngineCount(b), 1);
    EXPECT_EQ(BodyGetIntactGroups(b), 15);
    EXPECT_EQ(BodyGetEngineRpm(b, 0), 0.0f);
    EXPECT_EQ(BodyGetGearExtension(b, -1), 0.0f);
    EXPECT_EQ(BodyGetElevator(b) + BodyGetAileron(b) + BodyGetRudder(b) + BodyGetFlaps(b), 0.0f);
    EXPECT_FALSE(BodyIsFlightModelled(b));
    EXPECT_FALSE(BodyIsEngineStopped(b, 0));
    float offset[3] = {1, 1, 1};
    BodyGetEngineOffset(b, 0, offset);
    EXPECT_EQ(offset[0] + offset[1] + offset[2], 0.0f);
    b->ops->ObjCompDestroy(b);
  }
  EXPECT_EQ(BodyGetIntactGroups(nullptr), 15);
}

// The AI body's engine speed and gear come from the aircraft's flight path,
// through what the traffic installs; the viewer body's stay 0.
TEST(Bodies, TheAiBodyAnswersItsEngineAndGearFromItsSources) {
  WorldObject ai{}, viewer{};
  ObjComponent* a = AiBodyCreate(&ai);
  ObjComponent* v = ViewerBodyCreate(&viewer);
  static WorldObject* asked = nullptr;
  AiBodySetSources([](WorldObject* o) { return asked = o, 1800.0f; }, [](WorldObject*) { return 1.0f; });
  EXPECT_EQ(BodyGetEngineRpm(a, 0), 1800.0f);
  EXPECT_EQ(asked, &ai);
  EXPECT_EQ(BodyGetGearExtension(a, -1), 1.0f);
  EXPECT_EQ(BodyGetEngineRpm(v, 0), 0.0f);
  AiBodySetSources(nullptr, nullptr);
  EXPECT_EQ(BodyGetEngineRpm(a, 0), 0.0f);
  a->ops->ObjCompDestroy(a);
  v->ops->ObjCompDestroy(v);
}

TEST(PlaneControls, LeversKeepTheirRangesAndEnginesCycle) {
  PlaneComponent p{};
  AcPart engine{};
  p.fm.engines[0] = &engine;
  p.selectedEngine = -1;
  p.flapTable = {0, 10, 20, 30};
  PlaneSetThrottle(&p, -1, 0.0f);
  for (float t : p.throttle) EXPECT_EQ(t, 0.1f);
  PlaneThrottleStep(&p, -1, 5.0f);
  EXPECT_EQ(PlaneGetThrottle(&p, -1), 1.0f);
  PlaneMixtureStep(&p, -1, -3.0f);
  EXPECT_EQ(PlaneGetMixture(&p, -1), 0.0f);
  // One engine: the selection alternates between slot 0 and all.
  PlaneSelectNextEngine(&p);
  EXPECT_EQ(p.selectedEngine, 0);
  PlaneSelectNextEngine(&p);
  EXPECT_EQ(p.selectedEngine, -1);
  // Flap notches stop at both ends; broken flaps never move again.
  for (int i = 0; i < 6; ++i) PlaneFlapsStep(&p, 1);
  EXPECT_EQ(p.flapNotch, 3);
  EXPECT_NEAR(p.flapTarget, 30.0f * 0.0174532925f, 1e-6);
  p.fm.flapsBroken = 1;
  PlaneFlapsStep(&p, -1);
  EXPECT_EQ(p.flapNotch, 3);
  // The second parked start clears the parking brake again (it is toggled).
  PlaneParkingBrakeToggle(&p);
  PlaneParkingBrakeToggle(&p);
  EXPECT_EQ(p.parkingBrake, 0);
  PlaneElevatorTrimStep(&p, 2.0f);
  EXPECT_EQ(p.elevatorTrim, 0.5f);
  PlaneRudderTrimStep(&p, -3.0f);
  EXPECT_EQ(p.rudderTrim, -1.0f);
  p.fm.engines[0] = nullptr;
}

TEST(PlaneControls, KeyRampsAndBrakesMoveAtTheirRates) {
  PlaneComponent p{};
  p.fm.elevatorLimit = 0.4f;
  PlaneSetArrowKey(&p, 1, 1);  // pull
  p.parkingBrake = 1;
  PlaneControlsUpdate(&p, 1.0f);
  EXPECT_FLOAT_EQ(p.pitchDown.ramp, 0.25f);
  EXPECT_FLOAT_EQ(p.elevator, 0.25f * 0.25f * 0.4f);
  EXPECT_FLOAT_EQ(p.leftBrake, 1.0f);
  PlaneParkingBrakeToggle(&p);
  PlaneControlsUpdate(&p, 0.25f);
  EXPECT_FLOAT_EQ(p.leftBrake, 0.5f);
}

}  // namespace

namespace {

TEST(PlaneStick, GlitchesAreIgnoredAndTheLeverActsOnlyWhenMoved) {
  PlaneComponent p{};
  p.selectedEngine = -1;
  for (float& t : p.throttle) t = 0.5f;
  const float rest[4] = {0, 0, 0, 0};
  PlaneStickSetRaw(rest, 0);
  PlaneStickReset();
  // A small lever move (0.02 after smoothing) leaves the throttles alone.
  const float nudge[4] = {0, 0, 0, 0.04f};
  PlaneStickSetRaw(nudge, 0);
  PlaneControlsUpdate(&p, 0.1f);
  EXPECT_EQ(p.throttle[0], 0.5f);
  // A reading far from the prediction is passed over for the frame.
  const float jump[4] = {0, 0.9f, 0, 0.04f};
  PlaneStickSetRaw(jump, 0);
  PlaneControlsUpdate(&p, 0.1f);
  EXPECT_EQ(PlaneStickSmoothed()[1], 0.0f);
  PlaneControlsUpdate(&p, 0.1f);  // the same reading again is believed
  EXPECT_GT(PlaneStickSmoothed()[1], 0.0f);
  // The lever pushed fully forward: (1 + 1.2) x 0.45 + 0.1, held to 1.
  const float full[4] = {0, 0.9f, 0, -1.0f};
  for (int i = 0; i < 40; ++i) {
    PlaneStickSetRaw(full, 0);
    PlaneControlsUpdate(&p, 0.1f);
  }
  EXPECT_EQ(p.throttle[0], 1.0f);
  // Button 6 toggles the parking brake once per press.
  PlaneStickSetRaw(full, 1u << 6);
  PlaneControlsUpdate(&p, 0.1f);
  PlaneControlsUpdate(&p, 0.1f);
  EXPECT_EQ(p.parkingBrake, 1);
  PlaneStickSetRaw(rest, 0);
  PlaneStickReset();
}

}  // namespace

#include <algorithm>

#include "aircraft/camera.h"
#include "aircraft/statusbox.h"
#include "menus/uipoll.h"
#include "audio/engsound.h"
#include "audio/flsndmgr.h"
#include "world/objpos.h"
#include "world/weather.h"

namespace {

// The aircraft flies on the interface poll's in-flight values: a mouse drag
// on the flight view works as the stick and moves the elevator.
void ApplyControl(ui_event* e) { InFlightEventHandler(e, nullptr, nullptr); }
void Mouse(uint32_t type, uint16_t data, int x, int y) {
  ui_event e;
  e.type = type;
  e.data = data;
  e.x = static_cast<int16_t>(x);
  e.y = static_cast<int16_t>(y);
  InFlightEventHandler(&e, nullptr, nullptr);
}

TEST(PlaneStick, TheMouseStickMovesTheElevatorThroughThePoll) {
  UiPollReset();
  UiPollSetSink(ApplyControl);
  JoystickSetup();
  PhysicsStickPoll();
  PlaneStickReset();
  PlaneComponent p{};
  p.fm.elevatorLimit = 0.4f;
  Mouse(kUiMouseButton, 0x2, 320, 200);
  // Dragged down 20 pixels a frame to 100 (a stick y of 0.5): pulled.
  for (int frame = 1; frame <= 20; ++frame) {
    Mouse(kUiMouseMotion, 0, 320, 200 + 20 * std::min(frame, 5));
    PhysicsStickPoll();
    PlaneControlsUpdate(&p, 0.1f);
  }
  EXPECT_FLOAT_EQ(PlaneStickRaw()[1], 0.5f);
  EXPECT_GT(p.elevator, 0.05f);
  EXPECT_EQ(p.aileron, 0.0f);
  UiPollSetSink(nullptr);
  UiPollReset();
  PhysicsStickPoll();
  PlaneStickReset();
}

// Held buttons 2 and 3 give the stick's y to the mixture and the propeller
// lever: pulling it lowers them, and the elevator stays where it was.
TEST(PlaneStick, ButtonsTwoAndThreeLowerMixtureAndPropellerWithTheStick) {
  const float pulled[4] = {0, 0.5f, 0, 0};
  for (int button : {2, 3}) {
    PlaneComponent p{};
    p.selectedEngine = -1;
    for (int e = 0; e < 8; ++e) p.mixture[e] = p.propeller[e] = 1.0f;
    p.fm.elevatorLimit = 0.4f;
    PlaneStickSetRaw(pulled, 1u << button);
    PlaneStickReset();
    PlaneControlsUpdate(&p, 0.1f);
    EXPECT_FLOAT_EQ(button == 2 ? p.mixture[0] : p.propeller[0], 0.95f) << button;
    EXPECT_FLOAT_EQ(button == 2 ? p.propeller[0] : p.mixture[0], 1.0f) << button;
    EXPECT_EQ(p.pitchInput, 0.0f) << button;
  }
  const float rest[4] = {0, 0, 0, 0};
  PlaneStickSetRaw(rest, 0);
  PlaneStickReset();
}

TEST(PlaneStick, TheViewReadsButtonsZeroAndOneAndTheSmoothedStick) {
  PlaneComponent p{};
  const float tilted[4] = {0.5f, -0.25f, 0, 0};
  PlaneStickSetRaw(tilted, 0);
  PlaneStickReset();
  PlaneStickSetRaw(tilted, 0b10);
  PlaneControlsUpdate(&p, 0.1f);
  const CamStickState s = PhysicsStickState();
  EXPECT_FALSE(s.button1);
  EXPECT_TRUE(s.button2);
  EXPECT_FLOAT_EQ(s.axis1, 0.5f);
  EXPECT_FLOAT_EQ(s.axis2, -0.25f);
  // With a view button held the stick leaves the surfaces alone.
  EXPECT_EQ(p.aileron, 0.0f);
  const float rest[4] = {0, 0, 0, 0};
  PlaneStickSetRaw(rest, 0);
  PlaneStickReset();
  EXPECT_FALSE(PhysicsStickState().button2);
}

// A parked aircraft asks for an engine start until its engine turns; the
// engine watch keeps the running flag the status box reads.
TEST(PlaneParked, TheStatusFollowsTheBrakeAndTheEngine) {
  WorldObject o{};
  ObjComponent* body = PlaneCreateCopy(&o, nullptr);  // a plane component without parts
  auto* p = reinterpret_cast<PlaneComponent*>(body);
  AcPart engine{};
  p->fm.engines[0] = &engine;
  p->fm.engineCount = 1;
  struct {
    uint8_t brake;
    float w, starter;
    bool running, needsStart;
  } const cases[] = {
      {0, 0.0f, 0.0f, false, false},    // brake off: neither
      {1, 0.0f, 0.0f, false, true},     // parked, engine still
      {1, 0.0f, 1000.0f, true, false},  // starter engaged counts as running
      {1, 80.0f, -1.0f, true, false},   // running
      {1, 4.0f, -1.0f, false, true},    // wound down below 5 rad/s
  };
  for (const auto& c : cases) {
    p->parkingBrake = c.brake;
    engine.es.w = c.w;
    engine.es.starterTime = c.starter;
    PlaneEngineWatch(p);
    EXPECT_EQ(PlaneParkedWithEngineRunning(&o), c.running) << c.w << " " << c.starter;
    EXPECT_EQ(PlaneNeedsEngineStart(&o), c.needsStart) << c.w << " " << c.starter;
  }
  WorldObject none{};
  EXPECT_FALSE(PlaneNeedsEngineStart(&none));
  // The sounds' view: the engine where the body puts it, the wind's speed.
  EXPECT_EQ(PlaneEngineCount(body), 1);
  p->fm.relativeWind = {-30.0f, 0.0f, 40.0f};
  EXPECT_FLOAT_EQ(PlaneRelativeWindSpeed(body), 50.0f);
  WorldObject viewer{};
  ObjComponent* other = ViewerBodyCreate(&viewer);
  EXPECT_EQ(PlaneRelativeWindSpeed(other), 0.0f);
  other->ops->ObjCompDestroy(other);
  p->fm.engines[0] = nullptr;
  p->fm.engineCount = 0;
  body->ops->ObjCompDestroy(body);
}

// A standing start on land lets a retractable gear down (it would otherwise
// start on its belly); a fixed gear is as it was.
TEST(PlaneStandingStart, OnLandTheRetractableGearIsDown) {
  WorldObject o{};
  ObjComponent* body = PlaneCreateCopy(&o, nullptr);
  auto* p = reinterpret_cast<PlaneComponent*>(body);
  AcPart retractable{}, fixed{};
  retractable.retractTime = 4.0f;
  retractable.retraction = 1.0f;
  retractable.motion = -1;
  p->fm.gears[0] = &retractable;
  p->fm.gears[1] = &fixed;
  PlaneStartKind4(&o);
  EXPECT_EQ(retractable.retraction, 0.0f);
  EXPECT_EQ(retractable.motion, 0);
  EXPECT_EQ(fixed.retraction, 0.0f);
  EXPECT_TRUE(PlaneGetGearLever(p));
  EXPECT_EQ(BodyGetGearExtension(body, 0), 1.0f);
  p->fm.gears[0] = p->fm.gears[1] = nullptr;
  body->ops->ObjCompDestroy(body);
}

}  // namespace

// Taken up again after the free camera, the aircraft flies along its nose at
// the speed it had, with the wind, and no longer turns.
TEST(PlaneFreeCamera, TheAircraftGoesOnAlongItsNoseWithTheWind) {
  WorldObject o{};
  ObjPosStatic* pos = ObjPositionStaticCreate(&o);
  const float at[3] = {100.0f, 200.0f, 300.0f};
  const float north[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // nose along +y
  ObjPosOpsOf(pos)->ObjPosSetWorld(pos, at);
  ObjPosOpsOf(pos)->ObjPosSetMatrix(pos, north);
  ObjComponent* body = PlaneCreateCopy(&o, nullptr);
  auto* p = reinterpret_cast<PlaneComponent*>(body);
  p->fm.velocity = {30.0f, 0.0f, -40.0f};  // 50 m/s, sliding sideways and sinking
  p->fm.angularRate = {0.1f, 0.2f, 0.3f};
  ObjectVelocityWithWind(&o);
  const float* wind = WeatherWindAt(at);
  EXPECT_NEAR(p->fm.velocity.x, wind[0], 1e-4f);
  EXPECT_NEAR(p->fm.velocity.y, 50.0f + wind[1], 1e-4f);
  EXPECT_NEAR(p->fm.velocity.z, wind[2], 1e-4f);
  EXPECT_EQ(p->fm.angularRate.x, 0.0f);
  EXPECT_EQ(p->fm.angularRate.z, 0.0f);
  const float* v = ObjPosOpsOf(pos)->ObjPosGetVelocity(pos);
  EXPECT_NEAR(v[1], 50.0f + wind[1], 1e-4f);
  EXPECT_EQ(ObjPosOpsOf(pos)->ObjPosGetSpin(pos)[2], 0.0f);
  body->ops->ObjCompDestroy(body);
  o.components[kObjSlotBody] = nullptr;
  pos->base.ops->ObjCompDestroy(&pos->base);
}

// A tank slot that holds no tank selects all tanks.
TEST(PlaneControls, SelectingAnEmptyTankSlotSelectsAll) {
  WorldObject o{};
  ObjComponent* body = PlaneCreateCopy(&o, nullptr);
  auto* p = reinterpret_cast<PlaneComponent*>(body);
  AcPart tank{};
  p->fm.tanks[2] = &tank;
  struct {
    int32_t slot, selected;
  } const cases[] = {{2, 2}, {1, -1}, {-1, -1}, {8, -1}, {-5, -1}};
  for (const auto& c : cases) {
    PlaneSelectTank(p, c.slot);
    EXPECT_EQ(PlaneGetSelectedTank(p), c.selected) << c.slot;
  }
  p->fm.tanks[2] = nullptr;
  body->ops->ObjCompDestroy(body);
}
