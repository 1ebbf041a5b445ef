/*
 * Drives the camera through scheduler frames with simulated keys and a made-up clock, then checks
 * the camera state, the view and the drawn texts. The fixture builds a small game around the
 * camera and hands it over through hooks, which reach it by one global pointer. A typical test
 * makes the player, starts the camera task, presses keys or sets a mode directly, and runs ticks
 * before it compares positions. World z points down here, so a point 200 units above the flat
 * ground has z = -200.
 */
#include "3camera/3camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "0active/0active.h"
#include "0kbd/0kbd.h"
#include "1model/1model.h"
#include "1model/1pbo.h"
#include "3view/3view.h"
#include "platform/window.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The clock that Frame lends to the scheduler, moved on by the scheduler's own wait callback. It
// keeps running from one test to the next, so compare differences of ticks and not absolute times.
uint32_t g_now = 0;

// The game around the camera: one player aircraft with a head and viewpoints.
struct Game {
  Task* player = nullptr;
  HeadState head{};
  CameraViewpoint viewpoints[kCameraViewpoints]{};
  Task* target = nullptr;
  Task* tower = nullptr;
  bool noShaking = false;
  bool panel = false;  // the cockpit displays cover the view at a snap
  std::vector<std::string> texts;
};
// The hook lambdas capture nothing, so they find the game through this pointer. It is valid from
// SetUp until the last line of TearDown.
Game* g = nullptr;

// Knows just the player as an aircraft; for another task it returns false and the camera has to
// manage without head and offsets. The head is passed as a pointer into Game, so what the camera
// does to it shows up in g->head, while the viewpoints are copied and must be set before the call
// that uses them.
bool Aircraft(Task* t, CameraAircraft* out) {
  if (!g || t != g->player) return false;
  out->head = &g->head;
  for (int i = 0; i < kCameraViewpoints; ++i) out->viewpoints[i] = g->viewpoints[i];
  out->rearOffset = Vec{0, 100, -900};
  out->fixedOffset[0] = Vec{0, 300, -1500};
  out->fixedOffset[1] = Vec{0, 200, -2500};
  out->currentTarget = g->target;
  return true;
}

int32_t FlatGround(int32_t, int32_t, int32_t) { return 0; }

class Camera : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    SchedulerReset();
    ActiveReset();
    KbdReset();
    KbdInit();
    game_ = std::make_unique<Game>();
    g = game_.get();
    // Zero-initialised, so the wingman, wind sock and weapon hooks stay null in these tests.
    CameraHooks h{};
    h.aircraft = &Aircraft;
    h.resetViewState = [](Task*) { g->head = HeadState{}; };
    h.player = [] { return g->player; };
    h.noShaking = [] { return g->noShaking; };
    h.panelCoversView = [](Task*) { return g->panel; };
    h.towerNearest = [](const Task*) { return g->tower; };
    h.text = [](const char* text, double, double, int32_t) { g->texts.push_back(text); };
    CameraSetHooks(&h);
    CameraSetHeightSource(&FlatGround);
    view_ = ViewState{};
    view_.x1 = 319;
    view_.y1 = 199;
    MatIdentity(view_.orientation);
    Unpause();
  }
  void TearDown() override {
    // Tasks with priority -1 are skipped as already ended. The closing frame runs while the hooks
    // and g are still in place, because the hook lambdas use g without a null check.
    for (int i = 0; i < TaskLists.count; ++i) {
      Task* t = TaskLists.list[0][i];
      if (t && t->priority != -1) TaskEnd(t);
    }
    Frame();
    CameraSetHooks(nullptr);
    CameraSetHeightSource(nullptr);
    CameraSetView(nullptr);
    KbdReset();
    g = nullptr;
  }
  static void Unpause() {
    SchedSetPaused(false);
    Frame();
  }
  // Installs the test clock just for the length of one frame and takes it out again, so no
  // callback stays behind between calls.
  static void Frame() {
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    TaskRunFrame();
    SchedSetClock(nullptr, nullptr);
  }
  // Bit 0x80 of the code becomes the extended flag and the low seven bits the scan code. 0x48 is
  // therefore keypad 8, while 0xC8 would be the same scan code sent as extended, the arrow key.
  static void Key(int32_t code, bool down) {
    platform::Event e;
    e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
    e.scanCode = uint16_t(code & 0x7F);
    e.extended = (code & 0x80) != 0;
    KbdWindowEvent(e);
  }
  // One tick with the keys polled first, as the game root does.
  static void Tick() {
    KbdPoll();
    Frame();
  }
  // Takes two ticks, one with the key down and one with it up. Without the second tick a repeated
  // press of the same key would look like one long hold and the key handling would ignore it.
  static void Press(int32_t code) {
    Key(code, true);
    Tick();
    Key(code, false);
    Tick();
  }
  // The player carries list bit 3, the mask 8 that aircraft browsing looks for, and its run
  // function does nothing, so it stands still even with a velocity set.
  Task* MakePlayer(const Vec& at) {
    g->player = TaskCreate(nullptr, [](Task* t) { t->listMask |= 1u << 3; t->run = [](Task*) {}; }, 3000, 0);
    g->player->position = at;
    MatIdentity(g->player->orientation);
    return g->player;
  }
  // Make the player first if the test needs it followed: the first test finds it in the followed
  // handle before a tick has run.
  CameraState* StartCamera() {
    CameraSetView(&view_);
    camera_ = TaskCreate(nullptr, &CameraTaskInit, 2000, 0);
    return CameraGet(0);
  }
  // A model whose first mesh has that radius.
  ModelRecord* Model(int32_t radius) {
    // The model holds a raw pointer to the mesh and tasks hold one to the model, so the fixture
    // owns both. Moving the unique_ptrs into the vectors leaves the objects at their addresses.
    auto mesh = std::make_unique<PboMesh>();
    mesh->radius = radius;
    auto model = std::make_unique<ModelRecord>();
    model->levels = 1;
    model->mesh[0] = mesh.get();
    meshes_.push_back(std::move(mesh));
    models_.push_back(std::move(model));
    return models_.back().get();
  }

  std::unique_ptr<Game> game_;
  ViewState view_{};
  Task* camera_ = nullptr;
  std::vector<std::unique_ptr<PboMesh>> meshes_;
  std::vector<std::unique_ptr<ModelRecord>> models_;
};

TEST_F(Camera, StartsInTheForwardViewOnThePlayerWithItsLabelForNinetyTicks) {
  MakePlayer({1000, 2000, -5000});
  // With an identity orientation the eye offset simply adds to the player: 2000 + 80 = 2080 and
  // -5000 + 350 = -4650.
  g->viewpoints[0].eye = Vec{0, 80, 350};
  CameraState* c = StartCamera();
  EXPECT_EQ(CameraGet(0), c);
  EXPECT_EQ(c->viewMode, VIEW_FORWARD);
  EXPECT_EQ(c->browseSet, 0);
  EXPECT_EQ(TaskHandleGet(&c->followed), g->player);
  EXPECT_EQ(c->fieldOfView, 768.0);
  Tick();
  // The eye point of viewpoint 0 in the aircraft's axes (z forward, y up).
  EXPECT_DOUBLE_EQ(view_.position.x, 1000);
  EXPECT_DOUBLE_EQ(view_.position.y, 2080);
  EXPECT_DOUBLE_EQ(view_.position.z, -4650);
  // A hundred ticks cross the limit of 90, so the comparison checks both that the label shows and
  // that it goes away.
  for (int i = 0; i < 100; ++i) {
    g->texts.clear();
    CameraDraw(camera_);
    const bool shown = !g->texts.empty() && g->texts[0] == "Player Forward";
    EXPECT_EQ(shown, SchedTicksRun - c->modeTick < 90) << i;
    Tick();
  }
}

TEST_F(Camera, ExternalOrbitsTheAimPointAndKeepsClearOfLargeModels) {
  Task* p = MakePlayer({0, 0, -100000});
  CameraState* c = StartCamera();
  Press(0x3D);  // F3
  EXPECT_EQ(c->viewMode, VIEW_EXTERNAL);
  EXPECT_EQ(c->browseSet, 1);
  // 3000 units off, on the south side, 22 degrees above.
  EXPECT_NEAR(VecDistance(c->position, p->position), 3000.0, 1e-6);
  // 3000 x sin 22 degrees is about 1124 units of height; the difference is positive because a
  // higher camera has the smaller z.
  EXPECT_NEAR(p->position.z - c->position.z, 3000.0 * std::sin(22 * kPi / 180), 1e-6);
  EXPECT_LT(c->position.y, 0.0);
  EXPECT_NEAR(c->position.x, 0.0, 1e-6);
  // It looks at the aircraft.
  Vec d;
  VecSub(d, p->position, c->position);
  VecNormalize(d);
  // Row 2 of the orientation is the forward axis, so a dot product of 1 with the direction to the
  // aircraft means it is centred.
  EXPECT_NEAR(VecDot(d, Vec{c->orientation.m[2][0], c->orientation.m[2][1], c->orientation.m[2][2]}), 1.0, 1e-9);
  // 1.2 x 4000 = 4800 is more than the 3000 in use, so the update pushes the camera out and stores
  // 4.8 as the new distance.
  p->model = Model(4000);
  Tick();
  EXPECT_NEAR(VecDistance(c->position, p->position), 4800.0, 1e-6);
  EXPECT_NEAR(c->external.distance, 4.8, 1e-12);
}

TEST_F(Camera, FunctionKeysStepThroughTheirCycles) {
  MakePlayer({0, 0, -100000});
  CameraState* c = StartCamera();
  // The variant column stays at 1 after the second fixed view, because leaving that view doesn't
  // reset it; the step from Back to Fixed does.
  struct Step {
    int32_t key, mode, set, variant;
  } steps[] = {{0x3D, VIEW_EXTERNAL, 1, 0},  {0x3D, VIEW_AIR_FLYBY, 1, 0}, {0x3D, VIEW_GROUND_FLYBY, 1, 0},
               {0x3D, VIEW_EXTERNAL, 1, 0},  {0x3E, VIEW_CHASE, 2, 0},     {0x3E, VIEW_BACK, 2, 0},
               {0x3E, VIEW_FIXED, 2, 0},     {0x3E, VIEW_FIXED, 2, 1},     {0x3E, VIEW_CHASE, 2, 1},
               {0x57, VIEW_SATELLITE, 9, 1}, {0x3B, VIEW_FORWARD, 0, 1}};
  for (const Step& s : steps) {
    Press(s.key);
    EXPECT_EQ(c->viewMode, s.mode) << s.key;
    EXPECT_EQ(c->browseSet, s.set) << s.key;
    EXPECT_EQ(c->fixedVariant, s.variant) << s.key;
  }
}

TEST_F(Camera, GroundFlybyStandsTwoHundredUnitsAboveTheTerrain) {
  Task* p = MakePlayer({0, 0, -100000});
  p->velocity = Vec{100, 0, 0};
  CameraState* c = StartCamera();
  Press(0x3D);
  Press(0x3D);
  ASSERT_EQ(c->viewMode, VIEW_AIR_FLYBY);
  // 85 x speed ahead along the path, beside it by 1.3 model radii (1000 without a model).
  EXPECT_NEAR(c->airFlybyPoint.x - p->position.x, 8500.0, 1e-6);
  EXPECT_NEAR(c->airFlybyPoint.y - p->position.y, 1300.0, 1e-6);
  Press(0x3D);
  ASSERT_EQ(c->viewMode, VIEW_GROUND_FLYBY);
  // The terrain is at 0, so the height of the aircraft plays no part in the point.
  EXPECT_EQ(c->groundFlybyPoint.z, -200.0);
  EXPECT_EQ(c->position.z, -200.0);
}

TEST_F(Camera, AirFlybyPlacesANewPointOnceTheTargetIsPast) {
  Task* p = MakePlayer({0, 0, -100000});
  p->velocity = Vec{100, 0, 0};
  // Here the player really flies, 100 units a tick. The point lies 8500 ahead, so the distance
  // falls and then rises past its starting value after about 170 ticks, within the 200 the loop
  // allows.
  p->run = [](Task* t) { VecAdd(t->position, t->position, t->velocity); };
  CameraState* c = StartCamera();
  Press(0x3D);
  Press(0x3D);
  ASSERT_EQ(c->viewMode, VIEW_AIR_FLYBY);
  const Vec first = c->airFlybyPoint;
  EXPECT_NEAR(c->airFlybyDistance, std::hypot(8500.0, 1300.0), 1e-6);
  int moved = -1;
  for (int i = 0; i < 200 && moved < 0; ++i) {
    Tick();
    if (!VecEqual(c->airFlybyPoint, first)) moved = i;
  }
  ASSERT_GT(moved, 100);  // passed the point, then farther than at placement
  // The tolerance of 200 is two ticks of flight, as the player may have moved between placing the
  // point and this check.
  EXPECT_NEAR(c->airFlybyPoint.x - p->position.x, 8500.0, 200.0);
}

TEST_F(Camera, StaticStartsAtLeastFiveThousandUnitsOff) {
  struct Case {
    double factor, expected;
  } cases[] = {{3.0, 5.0}, {8.0, 8.0}};
  for (const Case& k : cases) {
    CameraState* c = CameraGet(0);
    // No camera task runs here: setting the mode runs its enter function at once, and that is
    // where the minimum of 5.0 is applied.
    CameraInit(c, &view_);
    c->still.distance = k.factor;
    CameraSetMode(c, VIEW_STATIC, 11);
    EXPECT_EQ(c->still.distance, k.expected) << k.factor;
  }
}

TEST_F(Camera, ALostFollowedTaskLeavesAStaticViewOfWhereItWasLastSeen) {
  Task* p = MakePlayer({0, 0, -100000});
  CameraState* c = StartCamera();
  Task* other = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; }, 3000, 0);
  other->position = Vec{5000, 6000, -7000};
  TaskHandleSet(&c->followed, other);
  CameraSetMode(c, VIEW_CHASE, 4);
  // One tick with the task still alive lets the camera see its position before it ends; that
  // position becomes the static point.
  Tick();
  TaskEnd(other);
  Tick();
  EXPECT_EQ(c->viewMode, VIEW_STATIC);
  EXPECT_EQ(c->browseSet, 11);
  EXPECT_TRUE(VecEqual(c->staticPoint, Vec{5000, 6000, -7000}));
  EXPECT_NEAR(VecDistance(c->position, c->staticPoint), 5000.0, 1e-6);
  g->texts.clear();
  CameraDraw(camera_);
  ASSERT_FALSE(g->texts.empty());
  // The player's label was "Player Forward"; with nobody followed the part before the space is
  // empty.
  EXPECT_EQ(g->texts[0], " Static");
  (void)p;
}

TEST_F(Camera, ShakeAmplitudeFollowsTheLoadFactor) {
  CameraState* c = CameraGet(0);
  struct Case {
    double load, amplitude;
  } cases[] = {{8.0, 0.1}, {-13.0, 0.5}, {20.0, 1.0}, {5.0, 0.0}, {-3.0, 0.0}};
  for (const Case& k : cases) {
    CameraShakeFromLoad(c, k.load);
    EXPECT_NEAR(c->shakeAmplitude, k.amplitude, 1e-12) << k.load;
  }
  SchedSetPaused(true);
  Frame();
  // The same load gave 1.0 in the loop above; while paused it has to give 0.
  CameraShakeFromLoad(c, 20.0);
  EXPECT_EQ(c->shakeAmplitude, 0.0);
}

TEST_F(Camera, WithoutShakingTheViewTakesTheCameraOrientationButTheNoiseMoves) {
  CameraState* c = CameraGet(0);
  CameraInit(c, &view_);
  MatFromAngles(c->orientation, 0.3, -0.2, 0.1);
  g->noShaking = true;
  c->shakeAmplitude = 1.0;
  // Kept to show that the noise advances even when shaking is switched off, while the amplitude is
  // used up by the call. That is why the amplitude is set again before the second CameraApply.
  const double n1 = c->shakeNoise1;
  CameraApply(c);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(view_.orientation.m[i][j], c->orientation.m[i][j]);
  EXPECT_NE(c->shakeNoise1, n1);
  EXPECT_EQ(c->shakeAmplitude, 0.0);
  // With shaking, an amplitude of 1 turns the view by at most 0.02 rad per axis.
  g->noShaking = false;
  c->shakeAmplitude = 1.0;
  CameraApply(c);
  bool differs = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(view_.orientation.m[i][j], c->orientation.m[i][j], 0.03);
      differs |= view_.orientation.m[i][j] != c->orientation.m[i][j];
    }
  EXPECT_TRUE(differs);
}

TEST_F(Camera, KeepAboveGroundLiftsOnlyPointsCloserThanTwoHundred) {
  // Exactly 200 above the ground is still allowed and reported as 0; one unit lower is lifted and
  // reported as 1.
  Vec at{10, 20, -200};
  EXPECT_EQ(CameraKeepAboveGround(&at), 0);
  EXPECT_EQ(at.z, -200);
  Vec low{10, 20, -199};
  EXPECT_EQ(CameraKeepAboveGround(&low), 1);
  EXPECT_EQ(low.z, -200);
}

TEST_F(Camera, ChaseAndSatelliteOnATaskWithoutAModelStandAThousandUnitsPerFactor) {
  MakePlayer({0, 0, -100000});
  CameraState* c = StartCamera();
  Task* box = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; }, 3000, 0);
  box->position = Vec{0, 0, -50000};
  MatIdentity(box->orientation);
  TaskHandleSet(&c->followed, box);
  CameraSetMode(c, VIEW_CHASE, 4);
  Tick();
  // Chase distance 3 and satellite height 10 are counted in model radii, or in thousands of units
  // when there is no model, hence 3000 and 10000.
  EXPECT_NEAR(VecDistance(c->position, box->position), 3000.0, 1e-6);
  CameraSetMode(c, VIEW_SATELLITE, 4);
  Tick();
  EXPECT_NEAR(box->position.z - c->position.z, 10000.0, 1e-6);
  EXPECT_FALSE(std::isnan(c->orientation.m[0][0]));
}

TEST_F(Camera, PadlockWithThePartnerAtTheEyeGivesNoNaN) {
  Task* p = MakePlayer({0, 0, -100000});
  CameraState* c = StartCamera();
  TaskHandleSet(&c->followed, p);
  TaskHandleSet(&c->partner, p);
  // With the usual lift the eye point would lie above the partner and the zero direction would not
  // arise.
  c->padlockLift = 0;
  CameraSetMode(c, VIEW_PADLOCK, 9);
  Tick();
  // Adding the two values lets a NaN in either one reach the check.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(c->orientation.m[i][0] + c->position.x));
  // The head of the virtual padlock keeps its rates when the partner sits at the aircraft.
  CameraAircraft a{};
  ASSERT_TRUE(Aircraft(p, &a));
  g->head.rate1 = 0.25;
  g->head.rate2 = -0.5;
  CameraHeadTrackTarget(p, &a, c);
  EXPECT_EQ(g->head.rate1, 0.25);
  EXPECT_EQ(g->head.rate2, -0.5);
}

TEST_F(Camera, ElevenFromTheSatelliteShowsThePlayerFromAboveTheTower) {
  MakePlayer({0, 0, -100000});
  g->tower = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; }, 3000, 0);
  g->tower->position = Vec{20000, 0, -1000};
  CameraState* c = StartCamera();
  Press(0x57);
  ASSERT_EQ(c->viewMode, VIEW_SATELLITE);
  // Straight down, with a defined orientation.
  EXPECT_NEAR(c->orientation.m[2][2], 1.0, 1e-9);
  EXPECT_FALSE(std::isnan(c->orientation.m[0][0]));
  Press(0x57);
  EXPECT_EQ(c->viewMode, VIEW_PADLOCK);
  EXPECT_EQ(TaskHandleGet(&c->followed), g->tower);
  // The tower is the eye object and the player the partner, so the lift raises the camera over the
  // tower.
  EXPECT_EQ(c->padlockLift, 2500);
  EXPECT_EQ(c->padlockKeepAbove, 1);
}

TEST_F(Camera, KeypadSnapViewpointBlendsInAndCoversTheWorld) {
  Task* p = MakePlayer({0, 0, -100000});
  g->panel = true;
  g->viewpoints[1] = CameraViewpoint{{0, -50, 300}, 0.1, 0.0, 0};
  CameraState* c = StartCamera();
  Press(0x3D);
  Key(0x4B, true);  // keypad 4: viewpoint 1
  Tick();
  Key(0x4B, false);
  EXPECT_EQ(c->viewMode, VIEW_VIRTUAL);
  EXPECT_EQ(g->head.snapIndex, 1);
  double t = g->head.snapBlend;
  // Each tick covers 8 percent of what is left, so the rest shrinks by 0.92 a tick. Starting from
  // 0 it takes 56 ticks to reach 0.99, and 80 leave room.
  for (int i = 0; i < 80 && t < 0.99; ++i) {
    Tick();
    EXPECT_NEAR(g->head.snapBlend, t + 0.08 * (1.0 - t), 1e-12);
    t = g->head.snapBlend;
  }
  Tick();
  EXPECT_GE(g->head.snapBlend, 0.99);
  EXPECT_EQ(view_.filled, 1);
  EXPECT_EQ(g->head.look1, 0.0);
  EXPECT_EQ(g->head.look2, 0.0);
  (void)p;
}

// Without a panel over it the world stays drawn at a snap viewpoint, or the
// frame would show the last picture again.
TEST_F(Camera, SnapViewpointWithoutAPanelKeepsTheWorld) {
  MakePlayer({0, 0, -100000});
  g->viewpoints[1] = CameraViewpoint{{0, -50, 300}, 0.1, 0.0, 0};
  StartCamera();
  Press(0x3D);
  Key(0x4B, true);
  Tick();
  Key(0x4B, false);
  // A hundred ticks run well past the end of the blend, so the world is checked both during it and
  // at the finished viewpoint.
  for (int i = 0; i < 100; ++i) {
    Tick();
    ASSERT_EQ(view_.filled, 0) << i;
  }
  EXPECT_GE(g->head.snapBlend, 0.99);
}

TEST_F(Camera, LookingBackSlewsOverTheShoulderTheHeadAlreadyFaces) {
  MakePlayer({0, 0, -100000});
  g->viewpoints[8] = CameraViewpoint{{}, 0.0, 1.0, 0};
  CameraState* c = StartCamera();
  Press(0x3C);  // F2: virtual cockpit
  ASSERT_EQ(c->viewMode, VIEW_VIRTUAL);
  // The viewpoint stores the angle 1.0 with one sign. From 0.3 the head goes to 1.0, from -0.3 to
  // -1.0, the shorter way in both cases.
  for (double side : {0.3, -0.3}) {
    g->head.look2 = side;
    g->head.slewing = 0;
    Key(0x48, true);  // keypad 8
    Tick();
    Key(0x48, false);
    EXPECT_EQ(g->head.slewTarget2, side > 0 ? 1.0 : -1.0) << side;
    for (int i = 0; i < 200; ++i) Tick();
    EXPECT_NEAR(g->head.look2, side > 0 ? 1.0 : -1.0, 0.01) << side;
  }
}

TEST_F(Camera, BrowseWrapsBySerialAndKeepsToTheRange) {
  Task* p = MakePlayer({0, 0, -100000});
  CameraState* c = StartCamera();
  Task* planes[3];
  // Distances from the player at x = 0: the second lies exactly on the range limit and counts, the
  // third is one unit beyond it.
  const double x[3] = {1000, 1000000, 1000001};
  for (int i = 0; i < 3; ++i) {
    planes[i] = TaskCreate(nullptr, [](Task* t) { t->listMask |= 1u << 3; t->run = [](Task*) {}; }, 3000, 0);
    planes[i]->defSerial = 10 + i;
    planes[i]->position = Vec{x[i], 0, -100000};
  }
  p->defSerial = 1;
  Tick();
  EXPECT_EQ(CameraBrowseByMask(c, 8, 1, 1), 1);
  EXPECT_EQ(TaskHandleGet(&c->followed), planes[0]);
  EXPECT_EQ(CameraBrowseByMask(c, 8, 1, 1), 1);
  EXPECT_EQ(TaskHandleGet(&c->followed), planes[1]);  // exactly 1,000,000 away
  EXPECT_EQ(CameraBrowseByMask(c, 8, 1, 1), 1);
  EXPECT_EQ(TaskHandleGet(&c->followed), planes[0]);  // wrapped: the third is out of range
  // Going down from serial 10 there is no lower candidate, as the player is not one, so the search
  // wraps to the highest serial, 12.
  EXPECT_EQ(CameraBrowseByMask(c, 8, -1, 0), 1);
  EXPECT_EQ(TaskHandleGet(&c->followed), planes[2]);  // no range check
  EXPECT_EQ(CameraBrowseByMask(c, 0x40, 1, 1), 0);    // no vehicle: nothing changes
  EXPECT_EQ(TaskHandleGet(&c->followed), planes[2]);
}

}  // namespace
