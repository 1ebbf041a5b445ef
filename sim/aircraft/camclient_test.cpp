/*
 * Sends key codes through the hotkey table and reads the outcome back from the current camera
 * controller and the client's remembered views. One fixture gives the client a bare static object
 * as camera, for mode switching; the other adds the demo aircraft and four more at known
 * distances, for picking. Both make a controller current before CameraClientEnter and leave the
 * client before dropping it, so the client has a camera to act on throughout. Both also reset the
 * remembered views first, because these outlast a single flight.
 */
#include "aircraft/camclient.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "aircraft/camera.h"
#include "aircraft/planepile.h"
#include "config/config.h"
#include "res/resacc.h"
#include "gadget/hotkey.h"
#include "gadget/uievent.h"
#include "shell/gametime.h"
#include "world/objfact.h"
#include "world/objgrid.h"

namespace {

class CameraClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HotkeyTableInit();
    hotkey_context = 1;
    CameraClientReset();
    object = ObjectNewId(nullptr);
    ObjPositionStaticCreate(object);
    CameraSetCurrent(CameraControllerCreate(object, nullptr));
    CameraClientEnter(nullptr);
  }
  void TearDown() override {
    CameraClientExit(nullptr);
    CameraSetCurrent(nullptr);
    // The current camera is cleared first, so nothing refers to the controller when the object
    // carrying it goes.
    ObjectDelete(object->id);
    ObjectFlushDeleted();
    HotkeyTableClear();
  }
  static int Mode() { return CamGetMode(CameraCurrent()); }
  WorldObject* object = nullptr;
};

// Mode 11 takes two presses, one for each panel, before the cycle moves on. The panel is compared
// only in mode 11, so the 1 in the other rows has no effect.
TEST_F(CameraClientTest, KeypadEnterCyclesPanelOneModeTwelveModeTenPanelTwoPanelOne) {
  EXPECT_EQ(Mode(), 11);  // the first flight starts in the cockpit
  struct Step {
    int mode, panel;
  } const steps[] = {{12, 1}, {10, 1}, {11, 2}, {11, 1}, {12, 1}};
  for (const Step& s : steps) {
    HotkeyDispatch(0x210D);
    EXPECT_EQ(Mode(), s.mode);
    EXPECT_EQ(CameraViewMode(1), s.mode);
    if (s.mode == 11) {
      EXPECT_EQ(CameraFrontPanel(), s.panel);
    }
  }
}

TEST_F(CameraClientTest, FunctionKeysChooseModesAndRememberOneOutsideAndOneInside) {
  struct Case {
    uint16_t key;
    int mode, viewClass;
  } const cases[] = {{0x93F, 1, 0}, {0x941, 3, 0}, {0x940, 8, 0},  {0x942, 5, 0},
                     {0x943, 7, 0}, {0x957, 9, 1}, {0x93B, 10, 1}, {0x93D, 11, 1},
                     {0xD3F, 2, 0}, {0xD41, 4, 0}, {0x944, 6, 0},  {0x93E, 12, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(HotkeyDispatch(c.key), kUiOk);
    EXPECT_EQ(Mode(), c.mode) << std::hex << c.key;
    EXPECT_EQ(CameraViewClass(), c.viewClass);
    EXPECT_EQ(CameraViewMode(c.viewClass), c.mode);
  }
  // The last row chose an inside view, yet the outside class still holds 6 from the row before it:
  // each class keeps its own mode.
  EXPECT_EQ(CameraViewMode(0), 6);
}

TEST_F(CameraClientTest, InsideKeysFollowWhatWasPickedToViewFrom) {
  HotkeyDispatch(0x154);  // T: view from the next tower
  EXPECT_EQ(CameraPickKind(), 5);
  HotkeyDispatch(0x93B);  // F1 gives the padlock view, not mode 10
  EXPECT_EQ(Mode(), 12);
  HotkeyDispatch(0x14F);  // O: from a large object (switches to mode 1 first)
  EXPECT_EQ(Mode(), 1);
  HotkeyDispatch(0x957);  // an inside key does nothing then
  EXPECT_EQ(Mode(), 1);
  EXPECT_EQ(CameraViewClass(), 0);
}

TEST_F(CameraClientTest, LeavingRemovesEveryViewKey) {
  CameraClientExit(nullptr);
  for (uint16_t key : {0x210D, 0x14F, 0x170, 0x93B, 0x958})
    EXPECT_NE(HotkeyDispatch(key), kUiOk) << std::hex << key;
  // Entering again shows that the keys come back, and gives the exit in TearDown an entry to
  // match.
  CameraClientEnter(nullptr);
  EXPECT_EQ(HotkeyDispatch(0x14F), kUiOk);
}

// Aircraft filed in the aircraft layer around the player's, each with an agent.
class PickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HotkeyTableInit();
    hotkey_context = 1;
    ObjGridCreate();
    CameraClientReset();
    // The player's aircraft is the demo aircraft, read from the demo set.
    std::filesystem::current_path(QM_DEMO_DIR);
    ResSystemInit();
    config_init();
    PlanePilesAdd();
    ASSERT_GE(PlaneResOpen("Demo1"), 0) << PlaneResError();
    player = ObjectCreatePlayerPlane(nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    float at[3];
    ObjPosOpsOf(ObjPos(player))->ObjPosGetWorld(ObjPos(player), at);
    // Distances 300, 100, 20000 (too far), 200 along x.
    for (float dx : {300.0f, 100.0f, 20000.0f, 200.0f}) {
      WorldObject* o = ObjectNewId(nullptr);
      ObjPosMoving* m = ObjPosMovingCreate(o);
      renderers.push_back(new ObjComponent{nullptr, o});
      const float w[3] = {at[0] + dx, at[1], at[2]};
      ObjPosMovingAttach(m, renderers.back(), w, 4);
      // The agents and renderers are plain components made by the test, which frees them itself
      // once the objects have been flushed.
      agents.push_back(new ObjComponent{nullptr, o});
      o->components[kObjSlotAgent] = agents.back();
      aircraft.push_back(o);
    }
    cameraObject = ObjectNewId(nullptr);
    ObjPositionStaticCreate(cameraObject);
    CameraSetCurrent(CameraControllerCreate(cameraObject, nullptr));
    CameraClientEnter(nullptr);
  }
  void TearDown() override {
    CameraClientExit(nullptr);
    CameraSetCurrent(nullptr);
    ObjectDelete(cameraObject->id);
    for (WorldObject* o : aircraft) ObjectDelete(o->id);
    ObjectDelete(player->id);
    ObjectFlushDeleted();
    for (ObjComponent* c : renderers) delete c;
    for (ObjComponent* c : agents) delete c;
    // The grid goes after the flush, since the deleted aircraft were filed in it.
    ObjGridFree();
    HotkeyTableClear();
    PlaneResClose();
    PlanePilesFree();
    config_term();
    std::filesystem::current_path(old);
  }
  // Needs a target to be set: CamGetTarget gives null without one, and the result is dereferenced
  // here.
  WorldObject* Target() { return CamGetTarget(CameraCurrent())->base.owner; }
  // Initialised when the fixture is constructed, before SetUp changes directory, so TearDown can
  // go back to it.
  std::filesystem::path old = std::filesystem::current_path();
  WorldObject* player = nullptr;
  WorldObject* cameraObject = nullptr;
  std::vector<WorldObject*> aircraft;
  std::vector<ObjComponent*> renderers, agents;
};

TEST_F(PickTest, PStepsOutwardThroughTheNearbyAircraftThenStartsAgainAtTheNearest) {
  EXPECT_EQ(Target(), player);
  // By distance the indices run 1 (100), 3 (200), 0 (300). Index 2 at 20000 is out of reach, so
  // the fourth press wraps to 1.
  const int order[] = {1, 3, 0, 1, 3};
  for (int i : order) {
    HotkeyDispatch(0x170);
    EXPECT_EQ(Target(), aircraft[size_t(i)]) << "expected aircraft " << i;
  }
  // Viewing from an aircraft turns an inside view into the cockpit view (mode 10).
  HotkeyDispatch(0x150);
  // The source is stepped apart from the target: the target stands at index 3, yet the first
  // source picked is the nearest, index 1.
  EXPECT_EQ(CamGetSource(CameraCurrent())->base.owner, aircraft[1]);
  EXPECT_EQ(CamGetMode(CameraCurrent()), 10);
  // Keypad Enter while viewing another aircraft returns to the player's first,
  // without stepping the mode.
  HotkeyDispatch(0x210D);
  EXPECT_EQ(CamGetSource(CameraCurrent())->base.owner, player);
  EXPECT_EQ(CamGetMode(CameraCurrent()), 10);
}

TEST_F(PickTest, TheViewStressOnlyEverChoosesValidViews) {
  CameraStressToggle();
  for (int i = 0; i < 300; ++i) {
    CameraStressStep(nullptr);
    const int m = CamGetMode(CameraCurrent());
    // Mode 0 is excluded because CamUpdate leaves the camera alone in it; 12 is the highest mode
    // tested here.
    ASSERT_GE(m, 1);
    ASSERT_LE(m, 12);
  }
  CameraStressToggle();
}

}  // namespace
