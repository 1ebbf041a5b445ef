#include "aircraft/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gadget/hotkey.h"
#include "gadget/uievent.h"
#include "shell/gametime.h"

namespace {

// A world of one aircraft (the source) and a camera object, stepped frame by frame.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HotkeyTableInit();
    hotkey_context = 1;
    g_gameClock = GameClock{};
    plane = ObjectNewId(nullptr);
    planePos = ObjPositionStaticCreate(plane);
    Place(planePos, 1000.0f, 2000.0f, 500.0f);
    cameraObject = ObjectNewId(nullptr);
    ObjPositionStaticCreate(cameraObject);
    cam = CameraControllerCreate(cameraObject, nullptr);
    CamSetSource(cam, planePos);
    CamSetTarget(cam, planePos);
  }
  void TearDown() override {
    ObjectDelete(cameraObject->id);
    ObjectDelete(plane->id);
    for (WorldObject* o : others) ObjectDelete(o->id);
    ObjectFlushDeleted();
    HotkeyTableClear();
  }
  static void Place(ObjPosStatic* p, float x, float y, float z) {
    const float w[3] = {x, y, z};
    ObjPosOpsOf(p)->ObjPosSetWorld(p, w);
  }
  CameraController* C() { return reinterpret_cast<CameraController*>(cam); }
  void Frame(double step) {
    g_gameClock.step = step;
    g_gameClock.time += step;
    CamUpdate(cam);
  }
  void Eye(float out[3]) {
    ObjPosOpsOf(ObjPos(cameraObject))->ObjPosGetWorld(ObjPos(cameraObject), out);
  }
  const float (*Orientation())[3] {
    return ObjPosOpsOf(ObjPos(cameraObject))->ObjPosGetMatrix(ObjPos(cameraObject));
  }
  static void Key(uint16_t code) { HotkeyDispatch(code); }

  WorldObject* plane = nullptr;
  ObjPosStatic* planePos = nullptr;
  WorldObject* cameraObject = nullptr;
  ObjComponent* cam = nullptr;
  std::vector<WorldObject*> others;
};

TEST_F(CameraTest, OrbitOfTheTargetStaysFiniteWhenTheOrbitIsWiderThanTwiceTheirDistance) {
  WorldObject* other = ObjectNewId(nullptr);
  others.push_back(other);
  ObjPosStatic* otherPos = ObjPositionStaticCreate(other);
  Place(otherPos, 1010.0f, 2000.0f, 500.0f);  // 10 units from the source
  CamSetTarget(cam, otherPos);
  CamSetMode(cam, 2);
  for (float L : {5.0f, 19.0f, 21.0f, 100.0f, 4000.0f}) {
    C()->orbitDistTarget = L;
    C()->sourceRadius = 1.0f;
    Frame(0.05);
    float e[3];
    Eye(e);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(e[i])) << "distance " << L;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(std::isfinite(Orientation()[r][c])) << "distance " << L;
  }
}

TEST_F(CameraTest, CircleGoesOnceRoundTheAircraftInTenSeconds) {
  C()->sourceRadius = 10.0f;
  C()->circleDist = 20.0f;
  CamSetMode(cam, 3);
  // 5/64 s frames: 512 angle units a frame, a turn in 128 frames.
  const double step = 0.078125;
  Frame(step);
  float start[3];
  Eye(start);
  const float dx0 = start[0] - 1000.0f, dy0 = start[1] - 2000.0f;
  float half[3], whole[3];
  for (int i = 0; i < 64; ++i) Frame(step);
  Eye(half);
  for (int i = 0; i < 64; ++i) Frame(step);
  Eye(whole);
  // Half way round it stands on the other side; after ten seconds back at the start.
  EXPECT_NEAR(half[0] - 1000.0f, -dx0, 0.01f);
  EXPECT_NEAR(half[1] - 2000.0f, -dy0, 0.01f);
  EXPECT_NEAR(whole[0], start[0], 0.01f);
  EXPECT_NEAR(whole[1], start[1], 0.01f);
  // It looks at the aircraft.
  const float(*m)[3] = Orientation();
  const float to[3] = {1000.0f - whole[0], 2000.0f - whole[1], 500.0f - whole[2]};
  const float len = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
  EXPECT_NEAR(m[0][0] * to[0] / len + m[0][1] * to[1] / len + m[0][2] * to[2] / len, 1.0f, 1e-4f);
}

TEST_F(CameraTest, TrailStandsWhereTheAircraftWasHalfASecondBeforeOneRadiusBack) {
  C()->sourceRadius = 8.0f;
  const float v[3] = {100.0f, 0.0f, 0.0f};
  ObjPosOpsOf(planePos)->ObjPosSetVelocity(planePos, v);
  CamSetMode(cam, 8);
  // At once: the present transform one radius back.
  Frame(0.02);
  float e[3];
  Eye(e);
  EXPECT_NEAR(e[0], 1000.0f - 8.0f, 1e-3f);
  float x = 1000.0f;
  for (int i = 0; i < 150; ++i) {  // 3 s at 50 frames a second
    x += 2.0f;
    Place(planePos, x, 2000.0f, 500.0f);
    Frame(0.02);
  }
  Eye(e);
  EXPECT_NEAR(e[0], x - 50.0f - 8.0f, 0.5f);
  EXPECT_NEAR(e[1], 2000.0f, 1e-3f);
  EXPECT_NEAR(Orientation()[0][0], 1.0f, 1e-5f);
}

TEST_F(CameraTest, ChaseZoomStopsAt4000AndAtTheRadius) {
  C()->sourceRadius = 12.0f;
  C()->chaseDist = 36.0f;
  CamSetMode(cam, 5);
  Key(0x178);  // x held: zoom out
  for (int i = 0; i < 200; ++i) Frame(0.05);
  EXPECT_FLOAT_EQ(C()->chaseDist, 4000.0f);
  float e[3];
  Eye(e);
  const float d[3] = {e[0] - 1000.0f, e[1] - 2000.0f, e[2] - 500.0f};
  EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 4000.0f, 0.5f);
  // Behind the nose (forward is +x) and above at the lowest chase pitch.
  EXPECT_LT(d[0], 0.0f);
  EXPECT_GT(d[2], 0.0f);
  Key(0x78);
  Key(0x17A);  // z held: zoom in
  for (int i = 0; i < 200; ++i) Frame(0.05);
  EXPECT_FLOAT_EQ(C()->chaseDist, 12.0f);
  Key(0x7A);
}

TEST_F(CameraTest, EachModeKeepsItsOwnViewOffsetsAcrossSwitches) {
  CamSetMode(cam, 11);
  Key(0x94B);  // keypad 4: look left at once
  Key(0x84B);
  Frame(0.05);
  EXPECT_NEAR(Orientation()[0][1], 1.0f, 1e-5f);  // the aircraft's left (+y)
  CamSetMode(cam, 10);
  Frame(0.05);
  EXPECT_NEAR(Orientation()[0][0], 1.0f, 1e-5f);
  CamSetMode(cam, 11);
  Frame(0.05);
  EXPECT_NEAR(Orientation()[0][1], 1.0f, 1e-5f);
  Key(0x948);  // keypad 8: ahead again
  Key(0x848);
  Frame(0.05);
  EXPECT_NEAR(Orientation()[0][0], 1.0f, 1e-5f);
}

TEST_F(CameraTest, LookingLeftTurnsWithinTheAircraftsOwnAxes) {
  // Nose straight up, left wing to +y: looking left looks along +y.
  const float up[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  ObjPosOpsOf(planePos)->ObjPosSetMatrix(planePos, up);
  CamSetMode(cam, 11);
  Key(0x94B);
  Key(0x84B);
  Frame(0.05);
  const float(*m)[3] = Orientation();
  EXPECT_NEAR(m[0][1], 1.0f, 1e-5f);
  EXPECT_NEAR(m[2][0], -1.0f, 1e-5f);  // the view's up stays the aircraft's up
  Key(0x950);                          // keypad 2: looking back, along the tail (down)
  Key(0x850);
  Frame(0.05);
  EXPECT_NEAR(Orientation()[0][2], -1.0f, 1e-5f);
}

TEST_F(CameraTest, HeldKeypadTurnsTheFreeCameraEachFrameAndCentreUndoesIt) {
  CamSetMode(cam, 9);
  Key(0x94B);
  for (int i = 0; i < 16; ++i) Frame(0.05);  // 16 x 1024 = a quarter turn
  Key(0x84B);
  Frame(0.05);
  EXPECT_EQ(C()->viewInput[9].pan[2], 0x4000);
  EXPECT_NEAR(Orientation()[0][1], 1.0f, 1e-4f);
  Key(0x947);  // keypad 7 pressed then released: centred
  Key(0x847);
  Frame(0.05);
  EXPECT_NEAR(Orientation()[0][0], 1.0f, 1e-5f);
}

TEST_F(CameraTest, AFlyBySpotLastsThreeAndAHalfToFourPointFourSecondsThenJumps) {
  C()->sourceRadius = 10.0f;
  CamSetMode(cam, 7);
  Frame(0.05);
  float spot[3];
  Eye(spot);
  int held = 0, spots = 0;
  for (int i = 0; i < 400; ++i) {
    Frame(0.05);
    float e[3];
    Eye(e);
    if (e[0] == spot[0] && e[1] == spot[1] && e[2] == spot[2]) {
      ++held;
      continue;
    }
    // Frames at the spot before the jump: 3.5 to 4.4 s (a frame more for the
    // rounding of the float countdown).
    EXPECT_GE(held + 1, 70);
    EXPECT_LE(held + 1, 89);
    held = 0;
    ++spots;
    std::memcpy(spot, e, sizeof spot);
    const float d[3] = {e[0] - 1000.0f, e[1] - 2000.0f, e[2] - 500.0f};
    const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    EXPECT_GE(r, 9.99f);  // 1 to 2.9 radii from a standing aircraft
    EXPECT_LE(r, 29.01f);
  }
  EXPECT_GE(spots, 4);
}

TEST_F(CameraTest, TheObserverStandsAtItsPointAtFullZoomAndBesideTheAircraftAtTheLeast) {
  C()->sourceRadius = 10.0f;
  CamSetMode(cam, 6);
  const float ground = C()->observerPoint[2] - 2.0f;
  Place(planePos, 1300.0f, 2400.0f, 500.0f);  // 500 units on from the point
  C()->observerZoom = 1.0f;
  Frame(0.05);
  float e[3];
  Eye(e);
  EXPECT_NEAR(e[0], 1000.0f, 1e-3f);
  EXPECT_NEAR(e[1], 2000.0f, 1e-3f);
  EXPECT_NEAR(e[2], ground + 2.0f, 1e-3f);
  C()->observerZoom = 0.01f;
  Frame(0.05);
  Eye(e);
  // One hundredth of the way from the aircraft's edge (10 units towards the
  // observer) to the point.
  const float o[3] = {1000.0f - 1300.0f, 2000.0f - 2400.0f, ground + 2.0f - 500.0f};
  const float full = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
  const float d[3] = {e[0] - 1300.0f, e[1] - 2400.0f, e[2] - 500.0f};
  EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 10.0f + 0.01f * (full - 10.0f),
              1e-2f);
  EXPECT_LT(d[0], 0.0f);  // on the observer's side
}

ObjPosStatic* g_replacement = nullptr;
ObjPosStatic* Provide(int) { return g_replacement; }

TEST_F(CameraTest, AGoneSourceIsReplacedByTheProvider) {
  C()->provider = Provide;
  WorldObject* other = ObjectNewId(nullptr);
  others.push_back(other);
  ObjPosStatic* otherPos = ObjPositionStaticCreate(other);
  Place(otherPos, 5.0f, 6.0f, 7.0f);
  CamSetSource(cam, otherPos);
  g_replacement = planePos;
  ObjectDelete(other->id);
  ObjectFlushDeleted();
  others.clear();
  EXPECT_EQ(CamGetSource(cam), planePos);
}

TEST_F(CameraTest, AGoneSourceWithoutProviderIsFatal) {
  WorldObject* other = ObjectNewId(nullptr);
  ObjPosStatic* otherPos = ObjPositionStaticCreate(other);
  CamSetSource(cam, otherPos);
  ObjectDelete(other->id);
  ObjectFlushDeleted();
  EXPECT_EXIT(CamGetSource(cam), ::testing::ExitedWithCode(1), "No good obj source for camera!");
  CamSetSource(cam, planePos);
}

}  // namespace
