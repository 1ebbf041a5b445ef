/*
 * Turns keys and the stick into commands for the player's aircraft and sets how many sub-steps
 * each aircraft's physics gets in a frame. Entering the client seeds the stick and installs the
 * key table; the handlers then act on whatever aircraft PlanePlayer returns at that moment, and
 * leaving removes the table. PlanePhysicsStep polls the stick for the player, then brackets the
 * model's work on an aircraft with PhysicsStepBegin and PhysicsStepEnd and reads its loop count in
 * between. One shared Budget links these calls: the time measured in one frame sets the loop
 * counts of the next.
 */
#include "aircraft/physics.h"

#include <algorithm>
#include <cstdint>

#include "aircraft/acmodel.h"
#include "aircraft/avionics.h"
#include "aircraft/camera.h"
#include "aircraft/plane.h"
#include "gadget/hotkey.h"
#include "menus/uipoll.h"
#include "recorder/recorder.h"
#include "shell/gametime.h"

namespace {

struct Budget {
  double physicsTime = 0.0;
  // Far from a starting frame counter, so the first step after a reset runs the budget update.
  int32_t frameMark = 10000000;
  double share = 0.08;
  double stepStart = 0.0;
  int32_t stepCount = 1;
  int32_t budget = 10;
  int32_t otherLoops = 1;
  int32_t playerLoops = 2;
};
Budget g_budget;

// Steps per key press.
constexpr float kElevatorTrimStep = 0.01f, kRudderTrimStep = 0.002f, kRudderStep = 0.05f;
// The plane clamps the results: from the throttle's lower stop of 0.1 to 1.0 takes about 36
// presses, the mixture's full range about five.
constexpr float kThrottleStep = 0.025f, kPropellerStep = 0.05f, kMixtureStep = 0.2f;

// The hotkey's data pointer carries a small integer and is not an address: never dereference it.
intptr_t Arg(void* data) { return reinterpret_cast<intptr_t>(data); }
float Sign(void* data) { return static_cast<float>(Arg(data)); }

// The player is looked up at each press, so no handler keeps a pointer to a destroyed aircraft.
// Without a player the key does nothing but still returns true.
#define PLANE_KEY(name, body)                               \
  bool name(uint16_t, uint32_t, void* data) {               \
    (void)data;                                             \
    if (PlaneComponent* p = PlanePlayer()) body;            \
    return true;                                            \
  }
// Engine -1 in the lever handlers means the selected engine, or every slot when none is selected
// (ForEngines).
PLANE_KEY(FlightKeyNextEngine, PlaneSelectNextEngine(p))
PLANE_KEY(FlightKeyFlaps, PlaneFlapsStep(p, static_cast<int32_t>(Arg(data))))
PLANE_KEY(FlightKeyElevatorTrim, PlaneElevatorTrimStep(p, Sign(data) * kElevatorTrimStep))
PLANE_KEY(FlightKeyElevatorTrimCentre, PlaneElevatorTrimCentre(p))
PLANE_KEY(FlightKeyRudderTrim, PlaneRudderTrimStep(p, Sign(data) * kRudderTrimStep))
PLANE_KEY(FlightKeyRudderTrimCentre, PlaneRudderTrimCentre(p))
PLANE_KEY(FlightKeyThrottle, PlaneThrottleStep(p, -1, Sign(data) * kThrottleStep))
PLANE_KEY(FlightKeyPropeller, PlanePropellerStep(p, -1, Sign(data) * kPropellerStep))
PLANE_KEY(FlightKeyMixture, PlaneMixtureStep(p, -1, Sign(data) * kMixtureStep))
PLANE_KEY(FlightKeyLeftBrake, PlaneSetBrakeKey(p, 0, static_cast<uint8_t>(Arg(data))))
PLANE_KEY(FlightKeyRightBrake, PlaneSetBrakeKey(p, 1, static_cast<uint8_t>(Arg(data))))
PLANE_KEY(FlightKeyStart, PlaneEngineStart(p))
PLANE_KEY(FlightKeyTrimFollowsStick, PlaneTrimFollowsStickToggle(p))
PLANE_KEY(FlightKeyGear, PlaneGearToggle(p))
PLANE_KEY(FlightKeyParkingBrake, PlaneParkingBrakeToggle(p))
PLANE_KEY(FlightKeyRudder, PlaneRudderKeysStep(p, Sign(data) * kRudderStep))
PLANE_KEY(FlightKeyRudderCentre, PlaneRudderKeysCentre(p))
PLANE_KEY(FlightKeyArrowLeft, PlaneSetArrowKey(p, 2, static_cast<uint8_t>(Arg(data))))
PLANE_KEY(FlightKeyArrowRight, PlaneSetArrowKey(p, 3, static_cast<uint8_t>(Arg(data))))
PLANE_KEY(FlightKeyArrowUp, PlaneSetArrowKey(p, 0, static_cast<uint8_t>(Arg(data))))
PLANE_KEY(FlightKeyArrowDown, PlaneSetArrowKey(p, 1, static_cast<uint8_t>(Arg(data))))
#undef PLANE_KEY

// The avionics on the player's object (through their operations: the
// avionics are linked where the flight is), or null.
ObjComponent* PlayerDevice(const DeviceOps** ops) {
  PlaneComponent* p = PlanePlayer();
  WorldObject* o = p ? p->base.owner : nullptr;
  ObjComponent* d = o ? o->components[kObjSlotAvionics] : nullptr;
  // Written only when a device is found, so callers must test the returned pointer before they use
  // ops.
  if (d) *ops = reinterpret_cast<const DeviceOps*>(d->ops);
  return d;
}
// The light switch and the carburettor heat turn over on the panel.
bool FlightKeyPanelSwitch(uint16_t, uint32_t, void*) {
  const DeviceOps* ops = nullptr;
  if (ObjComponent* d = PlayerDevice(&ops)) ops->DeviceSetPanelSwitch(d, ops->DeviceGetPanelSwitch(d) ? 0 : 1);
  return true;
}
bool FlightKeyCarbHeat(uint16_t, uint32_t, void*) {
  const DeviceOps* ops = nullptr;
  if (ObjComponent* d = PlayerDevice(&ops)) ops->DeviceSetCarbHeat(d, ops->DeviceGetCarbHeat(d) ? 0 : 1);
  return true;
}

struct Binding {
  uint16_t key;
  hotkey_fn handler;
  intptr_t data;
};
// Held controls need two rows, data 1 for held and 0 for released; without the second the brake or
// arrow would stay held.
const Binding kKeys[] = {
    {0x145, FlightKeyNextEngine, 0},        {0x166, FlightKeyFlaps, 1},
    {0x146, FlightKeyFlaps, -1},            {0x15B, FlightKeyElevatorTrim, 1},
    {0x15D, FlightKeyElevatorTrim, -1},     {0x15C, FlightKeyElevatorTrimCentre, 0},
    {0x13C, FlightKeyRudderTrim, -1},       {0x13E, FlightKeyRudderTrim, 1},
    {0x13F, FlightKeyRudderTrimCentre, 0},  {0x212B, FlightKeyThrottle, 1},
    {0x212D, FlightKeyThrottle, -1},        {0x312B, FlightKeyPropeller, 1},
    {0x312D, FlightKeyPropeller, -1},       {0x232B, FlightKeyMixture, 1},
    {0x232D, FlightKeyMixture, -1},         {0x952, FlightKeyLeftBrake, 1},
    {0x852, FlightKeyLeftBrake, 0},         {0x953, FlightKeyRightBrake, 1},
    {0x853, FlightKeyRightBrake, 0},        {0x165, FlightKeyStart, 0},
    {0x108, FlightKeyTrimFollowsStick, 0},  {0x167, FlightKeyGear, 0},
    {0x162, FlightKeyParkingBrake, 0},      {0x14C, FlightKeyPanelSwitch, 0},
    {0x168, FlightKeyCarbHeat, 0},          {0x12C, FlightKeyRudder, -1},
    {0x12E, FlightKeyRudder, 1},            {0x12F, FlightKeyRudderCentre, 0},
    // The grey Insert and Delete cook as extended keys (0x2000): they brake
    // as keypad 0 and "." (Insert and Delete with Num Lock off) do.
    {0x2952, FlightKeyLeftBrake, 1},        {0x2852, FlightKeyLeftBrake, 0},
    {0x2953, FlightKeyRightBrake, 1},       {0x2853, FlightKeyRightBrake, 0},
    // The arrows fly: the grey arrow keys, which cook as extended keys; the
    // keypad's 8, 2, 4 and 6 turn the view (view keys).
    {0x294B, FlightKeyArrowLeft, 1},        {0x284B, FlightKeyArrowLeft, 0},
    {0x294D, FlightKeyArrowRight, 1},       {0x284D, FlightKeyArrowRight, 0},
    {0x2948, FlightKeyArrowUp, 1},          {0x2848, FlightKeyArrowUp, 0},
    {0x2950, FlightKeyArrowDown, 1},        {0x2850, FlightKeyArrowDown, 0},
};
int g_installed = 0;

}  // namespace

void PhysicsStickPoll() {
  // The interface poll's in-flight values: the joystick's, or the mouse
  // stick's while it is dragged.
  const ControlValues& v = JoystickControls();
  // Streamed as one block, so a change to its fields or their order changes the recorded data.
  struct {
    float axes[4];
    uint32_t buttons;
  } stick = {{v.stickX, v.stickY, v.secondX, v.secondY}, 0};
  for (int b = 0; b < 8; ++b)
    if (v.buttons[b]) stick.buttons |= 1u << b;
  // The stream comes before PlaneStickSetRaw, so the controls get what the buffer holds after it.
  if (IRecorder* recorder = RecorderCurrent()) recorder->Stream(&stick, sizeof stick, "flight stick");
  PlaneStickSetRaw(stick.axes, stick.buttons);
}

int16_t PhysicsClientEnter(LoopClient*) {
  // The poll must come first: PlaneStickReset copies the raw axes into the smoothing history and
  // the throttle lever, and stale ones would look like a stick movement.
  PhysicsStickPoll();
  PlaneStickReset();
  for (const Binding& b : kKeys)
    if (HotkeyInstall(b.key, 1, b.handler, reinterpret_cast<void*>(b.data)) == 0) ++g_installed;
  return 0;
}

int16_t PhysicsClientExit(LoopClient*) {
  for (const Binding& b : kKeys)
    if (HotkeyRemove(b.key, 1, b.handler) == 0 && g_installed > 0) --g_installed;
  return 0;
}

int PhysicsKeyCount() { return g_installed; }

CamStickState PhysicsStickState() {
  // Buttons 0 and 1 held give the stick to the view; its x and y as smoothed.
  const uint32_t buttons = PlaneStickButtons();
  const float* axes = PlaneStickSmoothed();
  return CamStickState{(buttons & 1u) != 0, (buttons & 2u) != 0, axes[0], axes[1]};
}

void PhysicsLoopBudget(double rt, double gt) {
  Budget& b = g_budget;
  // A zero real step would divide by zero; the share then stays as it was. The cap makes a
  // two-second stall count as 0.25 s.
  if (rt != 0.0) {
    rt = std::min(rt, 0.25);
    b.share = LagFilter(static_cast<float>(b.physicsTime / rt), static_cast<float>(rt), static_cast<float>(b.share),
                        0.5f);
  }
  // Between 0.05 and 0.08 of real time the budget rests; outside that band it moves by one a
  // frame.
  if (b.share > 0.08) b.budget -= 1;
  else if (b.share < 0.05) b.budget += 1;
  const int32_t steps = std::max(b.stepCount, 1);
  // The player counts as three shares: budget 10 with three aircraft gives the others 10 / 5 = 2
  // each and the player 10 - 2 * 2 = 6.
  b.otherLoops = b.budget / (steps + 2);
  // Testing for less than one first avoids dividing by zero. A long frame raises the count to keep
  // sub-steps near 0.05 s: a gt of 0.21 gives 4.
  if (b.otherLoops < 1 || gt / b.otherLoops > 0.05) b.otherLoops = std::max(b.otherLoops, static_cast<int32_t>(gt / 0.05));
  b.otherLoops = std::clamp(b.otherLoops, 1, kPhysicsMaxLoops);
  b.playerLoops = b.budget - b.otherLoops * (steps - 1);
  // The player's sub-steps are held near 0.025 s: with gt 0.21 and 10 - 4 * 2 = 2 left, the count
  // rises to 8.
  if (b.playerLoops < 1 || gt / b.playerLoops > 0.025)
    b.playerLoops = std::max(b.playerLoops, static_cast<int32_t>(gt / 0.025));
  b.playerLoops = std::clamp(b.playerLoops, 2, kPhysicsMaxLoops);
  // The budget becomes what was really granted, here 8 + 4 * 2 = 16, so it cannot drift beyond the
  // clamps.
  b.budget = b.playerLoops + b.otherLoops * (steps - 1);
  b.physicsTime = 0.0;
  b.stepCount = 0;
}

void PhysicsStepBegin() {
  Budget& b = g_budget;
  // Only the first step of a frame updates the budget, before it is counted itself, so the update
  // sees the previous totals.
  if (g_gameClock.frames != b.frameMark) {
    PhysicsLoopBudget(g_gameClock.realStep, g_gameClock.step);
    b.frameMark = g_gameClock.frames;
  }
  ++b.stepCount;
  b.stepStart = GameTimeRealSeconds();
}

// There is one stepStart, so each end must follow its own begin and steps cannot nest.
void PhysicsStepEnd() { g_budget.physicsTime += GameTimeRealSeconds() - g_budget.stepStart; }

int32_t PhysicsPlayerLoops() { return g_budget.playerLoops; }
int32_t PhysicsOtherLoops() { return g_budget.otherLoops; }
void PhysicsBudgetReset() { g_budget = Budget{}; }
