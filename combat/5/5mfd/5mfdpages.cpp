// The pages of the six panels: radar, map, tactical (datalink and
// air-to-ground), pilot aids (HMD and autopilot), systems (avionics, stores,
// damage, signature) and navigation (route and environment).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "0file/0file.h"
#include "0task/0task.h"
#include "5mapbounds/5mapbounds.h"
#include "5mfd/5mfdint.h"
#include "5plane/5plane.h"
#include "5plot/5plot.h"
#include "5sensor/5planesensor.h"
#include "5sensor/5sensor.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

using namespace mfd;

namespace {

// The situation plot's switches: the tactical panel's own buttons.
PlotOptions TacticalOptions() {
  // The switches are read from panel 3 whichever panel is drawing, so the map overlay on panel 2
  // and the air-to-ground page also follow what was set on the datalink page.
  const MfdPanel& p = Panel(3);
  PlotOptions o;
  o.ewr = p.own[kTacEwr] != 0;
  o.rwr = p.own[kTacRwr] != 0;
  o.gps = p.own[kTacGps] != 0;
  o.ir = p.own[kTacIr] != 0;
  o.ar = p.own[kTacAr] != 0;
  o.way = p.own[kTacWay] != 0;
  return o;
}


// Until the sensors keep their own ranges: the radar's full range in world
// units, of which its range scale shows a share.

Task* Valid(TaskHandle h) { return TaskHandleValid(&h) ? TaskHandleGet(&h) : nullptr; }

int PanelOf(MfdButton* b) { return PanelOfButton(b); }

// Sets the page and clears the page's own buttons; returns the panel.
MfdPanel* PageBegin(MfdButton* b, int page) {
  const int p = PanelOf(b);
  // A button that belongs to no panel gives 0. Callers must test for the null result before they
  // set any button.
  if (!p) return nullptr;
  MfdPanel& panel = Panel(p);
  panel.page = page;
  // The clearing has to come before the caller fills its buttons, or handlers of the page being
  // left would stay in places the new page doesn't use. Places 1 to 4 hold the page buttons and
  // are kept.
  MfdButtonsClear(panel.buttons, 5);
  return &panel;
}

// Button handlers are plain function pointers that receive only the button and the aircraft. The
// panel number, and below also the switch index, is therefore fixed as a template argument, which
// gives each button its own function.
template <int P>
void FlipAvi(MfdButton*, Task*) {
  Panel(P).avi = !Panel(P).avi;
}
template <int P>
int AviLit(Task*) {
  return Panel(P).avi;
}
// The switch lives in the panel and not in the page, so it keeps its value when PageBegin changes
// the page.
template <int P, int F>
void FlipOwn(MfdButton*, Task*) {
  Panel(P).own[F] = !Panel(P).own[F];
}
template <int P, int F>
int OwnLit(Task*) {
  return Panel(P).own[F];
}

// ---- the sensor buttons: the aircraft's sensor controls ----

void RadarScaleUp(MfdButton*, Task* t) { RadarRangeStep(t, +1); }
void RadarScaleDown(MfdButton*, Task* t) { RadarRangeStep(t, -1); }
void RadarNext(MfdButton*, Task* t) { RadarSelectTarget(t, 1); }
void RadarPrev(MfdButton*, Task* t) { RadarSelectTarget(t, -1); }
void RadarToggle(MfdButton*, Task* t) {
  // RadarSwitch is given the wanted state, the opposite of the present one, rather than the field
  // being flipped here.
  if (AircraftData* d = Data(t)) RadarSwitch(t, !d->radar.active);
}
int RadarLit(Task* t) {
  AircraftData* d = Data(t);
  return d && d->radar.active;
}
// Zoom works on the display range of the radar sensor, through a different call from the
// RadarRangeStep behind the scale buttons.
void RadarZoomUp(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) SensorDisplayRangeUp(&d->radar);
}
void RadarZoomDown(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) SensorDisplayRangeDown(&d->radar);
}
void RadarModeCycle(MfdButton*, Task* t) { RadarModeStep(t); }
void DatalinkZoomUp(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) IfdlRangeUp(&d->datalink);
}
void DatalinkZoomDown(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) IfdlRangeDown(&d->datalink);
}
void GroundKindUp(MfdButton*, Task* t) { GroundSensorModeStep(t, +1); }
void GroundKindDown(MfdButton*, Task* t) { GroundSensorModeStep(t, -1); }
// The mode picks the contact list: 0 targets, 1 vehicles, 2 stations. Other modes have no list,
// and callers must expect null. The order has to agree with the labels in MfdGroundPageDraw.
ContactList* GroundList(AircraftData* d) {
  switch (d->groundSensor.mode) {
    case 0: return &d->groundSensor.targets;
    case 1: return &d->groundSensor.vehicles;
    case 2: return &d->groundSensor.stations;
    default: return nullptr;
  }
}
void GroundSelect(Task* t, int step) {
  AircraftData* d = Data(t);
  // The mode is passed on as the list number, so it is held to the three modes that GroundList
  // knows.
  if (d && d->groundSensor.mode >= 0 && d->groundSensor.mode <= 2) GroundListSelect(t, d->groundSensor.mode, step);
}
void GroundNext(MfdButton*, Task* t) { GroundSelect(t, 1); }
void GroundPrev(MfdButton*, Task* t) { GroundSelect(t, -1); }
// The scale moves by doubling and halving between 0.125 and 1, which gives four settings: 0.125,
// 0.25, 0.5 and 1. At either end a further press changes nothing.
void GroundRangeUp(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t))
    d->groundSensor.targetRangeScale = std::fmin(1.0, d->groundSensor.targetRangeScale * 2.0);
}
void GroundRangeDown(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t))
    d->groundSensor.targetRangeScale = std::fmax(0.125, d->groundSensor.targetRangeScale * 0.5);
}

// ---- panel 1: radar ----

void MfdRadarPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 1);
  if (!p) return;
  // The arrows in places 5 to 8 carry no flag, while the zoom arrows in 10 and 11 carry kMfdRepeat
  // so that holding them keeps stepping.
  MfdButtonSet(p->buttons, 5, &RadarScaleUp, nullptr, "{", 0);
  MfdButtonSet(p->buttons, 6, &RadarScaleDown, nullptr, "}", 0);
  MfdButtonSet(p->buttons, 7, &RadarNext, nullptr, "{", 0);
  MfdButtonSet(p->buttons, 8, &RadarPrev, nullptr, "}", 0);
  MfdButtonSet(p->buttons, 9, &RadarToggle, &RadarLit, "RAD", 0);
  MfdButtonSet(p->buttons, 10, &RadarZoomUp, nullptr, "  {", kMfdRepeat);
  MfdButtonSet(p->buttons, 11, &RadarZoomDown, nullptr, "  }", kMfdRepeat);
  MfdButtonSet(p->buttons, 12, &RadarModeCycle, nullptr, "VMD", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<1>, &AviLit<1>, "AVI", 0);
}

void MfdRadarPageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  // The coverage picture goes first so that the labels lie over it.
  SensorCoverageDraw(MfdContext(), t, &d->radar, 0);
  // The lock is a handle and can outlive its task; Valid turns a stale one into null, which ends
  // the page at NO TARGET.
  Task* target = Valid(d->radar.lock);
  Textf(4, 33, 2, 0, "R:%s", FormatDistance(false, d->radar.range));
  Text(4, 73, "TARGET", 2, 0);
  Text(124, 33, "ZOOM", 2, 1);
  if (!target) {
    Text(4, 132, "NO TARGET", 2, 0);
    return;
  }
  Text(4, 132, "TARGET ID:", 2, 0);
  Textf(46, 132, 2, 0, "%s", TaskDisplayName(target));
  Text(4, 140, "RANGE:", 2, 0);
  Text(46, 140, FormatDistance(true, VecDistance(t->position, target->position)), 2, 0);
  Text(4, 148, "SPEED:", 2, 0);
  Text(46, 148, FormatSpeed(true, VecLength(target->velocity)), 2, 0);
  Vec own, other, sep;
  // Closing speed comes from stepping both aircraft back by one velocity and comparing distances.
  // Head-on at 5 and 3 units with 1000 between them, the earlier distance is 1008, so the result
  // is 8. It is negative when they draw apart.
  VecSub(own, t->position, t->velocity);
  VecSub(other, target->position, target->velocity);
  VecSub(sep, own, other);
  const double closing = VecLength(sep) - VecDistance(t->position, target->position);
  Text(4, 156, "VOC:", 2, 0);
  Text(46, 156, FormatSpeed(true, closing), 2, 0);
}

// ---- panel 2: map ----

void MfdMapPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 1);
  if (!p) return;
  // The overlay switch is kept on panel 2 itself; only what the overlay shows comes from panel 3.
  MfdButtonSet(p->buttons, 5, &FlipOwn<2, kMapOverlay>, &OwnLit<2, kMapOverlay>, "OVL", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<2>, &AviLit<2>, "AVI", 0);
}

}  // namespace

namespace mfd {
// The map window's corner in the picture and its place on the panel; false
// when nothing of the picture is in the window.
bool MapWindow(int32_t worldX, int32_t worldY, int* x0, int* y0, int* dx, int* dy, int* w, int* h) {
  int32_t mx = 0, my = 0;
  // The picture has half the resolution of the map coordinates. Subtracting 64 centres a window of
  // 128 by 128 on the point.
  MapFromWorld(&mx, &my, worldX, worldY);
  *x0 = mx / 2 - 64;
  *y0 = my / 2 - 64;
  *dx = *dy = 0;
  // A window hanging over the left or top edge starts at picture pixel 0 and moves right or down
  // on the panel instead. With mx = 60 the corner is -34, so dx = 34, x0 = 0 and w = 94.
  if (*x0 < 0) *dx = -*x0, *x0 = 0;
  if (*y0 < 0) *dy = -*y0, *y0 = 0;
  // This return comes before w and h are written, so a caller mustn't read them after false.
  if (*dx >= 128 || *dy >= 128) return false;
  *w = 128 - *dx;
  *h = 128 - *dy;
  // At the far edges only the size shrinks: x0 = 600 leaves w = 40. A corner past 640 makes the
  // size negative, which the last line reports as false.
  if (*x0 + *w > 640) *w = 640 - *x0;
  if (*y0 + *h > 640) *h = 640 - *y0;
  return *w > 0 && *h > 0;
}
}  // namespace mfd

namespace {

void MfdMapPageDraw(Task* t) {
  // The picture is optional; without it the page stays as it was, and the overlay is left out too.
  if (!g.map || !g.ctx.buffer) return;
  const uint16_t* palette = g.mapPalette[NightFlag()];
  int x0, y0, dx, dy, w, h;
  if (!MapWindow(int32_t(t->position.x), int32_t(t->position.y), &x0, &y0, &dx, &dy, &w, &h)) return;
  // The pixels follow a header of kRawPixelsOffset bytes, one palette index per pixel in rows of
  // 640.
  const uint8_t* pixels = g.map + kRawPixelsOffset;
  for (int j = 0; j < h; ++j) {
    // These writes bypass the clipping row writer. They rely on MapWindow, which keeps dx + w and
    // dy + h within 128.
    uint16_t* row = g.ctx.buffer + size_t(dy + j) * kMfdPanelWidth + dx;
    const uint8_t* src = pixels + size_t(y0 + j) * 640 + x0;
    for (int i = 0; i < w; ++i) row[i] = palette[src[i]];
  }
  // The plot has to follow the copy, which would otherwise paint over it.
  if (Panel(2).own[kMapOverlay]) MfdPlot(MfdContext(), t, TacticalOptions(), 1, 0);
}

// ---- panel 3: tactical ----

void MfdDatalinkPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 1);
  if (!p) return;
  // Each switch index here must be one that TacticalOptions reads, as the plot sees the buttons
  // only through that function.
  MfdButtonSet(p->buttons, 5, &FlipOwn<3, kTacEwr>, &OwnLit<3, kTacEwr>, "EWR", 0);
  MfdButtonSet(p->buttons, 6, &FlipOwn<3, kTacRwr>, &OwnLit<3, kTacRwr>, "RWR", 0);
  MfdButtonSet(p->buttons, 7, &FlipOwn<3, kTacGps>, &OwnLit<3, kTacGps>, "GPS", 0);
  MfdButtonSet(p->buttons, 8, &FlipOwn<3, kTacIr>, &OwnLit<3, kTacIr>, "IR", 0);
  MfdButtonSet(p->buttons, 9, &FlipOwn<3, kTacAr>, &OwnLit<3, kTacAr>, "AR", 0);
  MfdButtonSet(p->buttons, 10, &DatalinkZoomUp, nullptr, "  {", kMfdRepeat);
  MfdButtonSet(p->buttons, 11, &DatalinkZoomDown, nullptr, "  }", kMfdRepeat);
  MfdButtonSet(p->buttons, 12, &FlipOwn<3, kTacWay>, &OwnLit<3, kTacWay>, "WAY", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<3>, &AviLit<3>, "AVI", 0);
}

// This page offers no plot switches, yet its plot still obeys the ones last set on the datalink
// page.
void MfdGroundPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 2);
  if (!p) return;
  MfdButtonSet(p->buttons, 5, &GroundKindUp, nullptr, "{", 0);
  MfdButtonSet(p->buttons, 6, &GroundKindDown, nullptr, "}", 0);
  MfdButtonSet(p->buttons, 7, &GroundNext, nullptr, "{", 0);
  MfdButtonSet(p->buttons, 8, &GroundPrev, nullptr, "}", 0);
  // Without the repeat flag a press is one step. As a step doubles or halves the scale, three
  // presses cross the whole span.
  MfdButtonSet(p->buttons, 10, &GroundRangeUp, nullptr, "  {", 0);
  MfdButtonSet(p->buttons, 11, &GroundRangeDown, nullptr, "  }", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<3>, &AviLit<3>, "AVI", 0);
}

void MfdDatalinkPageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  MfdPlot(MfdContext(), t, TacticalOptions(), 0, 0);
  Text(124, 33, "ZOOM", 2, 1);
  // Either a live AWACS handle or game mode 3 counts as online. The session is tested first
  // because there may be none.
  const bool online = Valid(d->datalink.awacs) || (SessionGet() && SessionGet()->gameMode == 3);
  Text(4, 132, online ? "IFDL: ONLINE" : "IFDL: OFFLINE", 2, 0);
}

void MfdGroundPageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  MfdPlot(MfdContext(), t, TacticalOptions(), 0, 0);
  Text(4, 73, "TARGET", 2, 0);
  Textf(124, 33, 2, 1, "GPS %s", FormatDistance(true, d->groundSensor.targetRange));
  static const char* const kKinds[4] = {"GPS", "IR", "AR", "NONE"};
  const int kind = d->groundSensor.mode;
  // An unknown mode is shown as NONE, the same as mode 3, and GroundList then returns null, so the
  // page ends after its heading.
  Text(4, 33, kKinds[kind >= 0 && kind <= 3 ? kind : 3], 2, 0);
  ContactList* list = GroundList(d);
  if (!list) return;
  Task* target = Valid(list->selected);
  if (!target) {
    Text(4, 132, "NO TARGET", 2, 0);
    return;
  }
  Text(4, 132, "TARGET ID:", 2, 0);
  Textf(46, 132, 2, 0, "%s", TaskDisplayName(target));
  Vec diff;
  VecSub(diff, target->position, t->position);
  // Dropping the height difference makes this the distance over the ground, unlike the radar page,
  // which shows the straight-line distance.
  diff.z = 0.0;
  Text(4, 140, "RANGE:", 2, 0);
  Text(46, 140, FormatDistance(true, VecLength(diff)), 2, 0);
  // Speed is listed only for mode 1, the vehicle list.
  if (kind == 1) {
    Text(4, 148, "SPEED:", 2, 0);
    Text(46, 148, FormatSpeed(true, VecLength(target->velocity)), 2, 0);
  }
}

// ---- panel 4: pilot aids ----

PlayerRecord* Player() { return SessionGet() ? SessionCurrentPlayer() : nullptr; }

// Writes a pair of functions for one on/off field of the aircraft record: nameFlip as the press
// handler and nameLit as the lamp test. The field may be a path such as controls.levelHold.
// Without an aircraft record the press does nothing and the lamp stays dark.
#define MFD_TOGGLE(name, field)                    \
  void name##Flip(MfdButton*, Task* t) {           \
    if (AircraftData* d = Data(t)) d->field = !d->field; \
  }                                                \
  int name##Lit(Task* t) {                         \
    AircraftData* d = Data(t);                     \
    return d && d->field;                          \
  }
MFD_TOGGLE(Hmd, hmd)
MFD_TOGGLE(Night, nightVision)
MFD_TOGGLE(Sto, sto)
MFD_TOGGLE(Soo, soo)
MFD_TOGGLE(Ecm, jammerOn)
MFD_TOGGLE(Dss, controls.dssFlag)
MFD_TOGGLE(Level, controls.levelHold)
MFD_TOGGLE(TerrainWarn, antiCrash)
MFD_TOGGLE(Autopilot, autopilotOn)
MFD_TOGGLE(Lights, lightsOn)
MFD_TOGGLE(JettisonFuel, fuelDump)
#undef MFD_TOGGLE

void LockFlip(MfdButton*, Task*) {
  // Lock, ladder and colour belong to the player record rather than the aircraft, so the macro
  // above can't serve them.
  if (PlayerRecord* p = Player()) p->hmdLock = !p->hmdLock;
}
int LockLit(Task*) { return Player() && Player()->hmdLock; }
void LadderFlip(MfdButton*, Task*) {
  if (PlayerRecord* p = Player()) p->hmdLadder = !p->hmdLadder;
}
int LadderLit(Task*) { return Player() && Player()->hmdLadder; }
// The eight HMD colours, stepped round (the head-up display reads the record).
void HudColourStepUp(MfdButton*, Task*) {
  // The mask wraps the eight colours: 7 + 1 gives 0.
  if (PlayerRecord* p = Player()) p->hmdColour = (p->hmdColour + 1) & 7;
}
void HudColourStepDown(MfdButton*, Task*) {
  // Adding 7 under the mask is a step back without going negative: 0 becomes 7 and 3 becomes 2.
  if (PlayerRecord* p = Player()) p->hmdColour = (p->hmdColour + 7) & 7;
}

// The autopilot's targets in the aircraft record.
double& Clearance(AircraftData* d) { return d->autopilotValues[0]; }
// Returns a reference, so callers such as FieldStep change the record itself through it.
double& Speed(AircraftData* d) { return d->autopilotValues[1]; }
double& Heading(AircraftData* d) { return d->autopilotValues[2]; }

// Only mode 0 follows the route, so in other modes the height the pilot set is left alone.
// Waypoint z grows downwards, hence the minus sign. An empty route also leaves the height
// unchanged.
void HeightFromWaypoint(AircraftData* d) {
  if (d->autopilotMode == 0 && d->route.count > 0 && d->route.waypoints)
    d->autopilotAltitude = -double(d->route.waypoints[d->route.current].z);
}

// Steps of 91.44 between 457.2 and 45720. Both ends are whole multiples of the step (5 and 500),
// so a value that starts on a step stays on one.
void TerrainUp(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) Clearance(d) = std::fmin(45720.0, Clearance(d) + 91.44);
}
void TerrainDown(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) Clearance(d) = std::fmax(457.2, Clearance(d) - 91.44);
}

// The modes run 0, 1, 2, 3 and back to 0. The selected field must move with them, because a field
// left over from the old mode might not be shown in the new one: mode 0 starts at the waypoint,
// mode 1 at the heading, modes 2 and 3 at the speed.
void ModeCycle(MfdButton*, Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  d->autopilotMode = (d->autopilotMode + 1) % 4;
  int32_t& field = Panel(4).own[kAutSelectedField];
  if (d->autopilotMode == 0) {
    field = 0;
    // Coming back to mode 0 replaces a height set by hand with that of the current waypoint.
    HeightFromWaypoint(d);
  } else {
    field = d->autopilotMode == 1 ? 1 : 3;
  }
}

// Steps through the fields the mode displays: 0, 2, 3 in mode 0 and 1, 2, 3 in mode 1. Modes 2 and
// 3 show only the speed, so the selection stays where ModeCycle put it.
void FieldSelect(MfdButton*, Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  int32_t& field = Panel(4).own[kAutSelectedField];
  if (d->autopilotMode == 0) {
    if (field == 0) field = 2;
    else if (field == 2) field = 3;
    else if (field == 3) field = 0;
  } else if (d->autopilotMode == 1) {
    if (field == 1) field = 2;
    else if (field == 2) field = 3;
    else if (field == 3) field = 1;
  }
}

double SpeedLimit(const AircraftData* d) {
  // Without a plane type the limit equals the lowest speed that FieldStep allows, which pins the
  // setting at 171.6.
  if (!d->planeType) return 171.6;
  return std::fmax(d->planeType->topSpeedLow, d->planeType->topSpeedHigh);
}

// Changes the selected field by one step up or down. The button handler can run on many ticks
// while held, so this function does the thinning out itself. The mask test on the hold ticks works
// only while the repeat interval is a power of two: interval 8 passes ticks 0, 8 and 16.
void FieldStep(Task* t, int step) {
  AircraftData* d = Data(t);
  if (!d) return;
  const int field = Panel(4).own[kAutSelectedField];
  if (field == 0) {
    // The waypoint moves only on the first tick of a press; with the repeat, a held button would
    // race through the route.
    if (MfdHoldTicks() != 0) return;
    WaypointsStep(&d->route, step);
    HeightFromWaypoint(d);
    return;
  }
  // The accelerating repeat: every 8 ticks, from hold tick 30 every 4, from 45 every 2.
  if ((MfdHoldTicks() & (MfdRepeatInterval() - 1)) != 0) return;
  if (field == 1) {
    double& h = Heading(d);
    h += step;
    // The heading wraps in whole degrees: one step up from 359 gives 0, and one step down from 0
    // gives 359.
    if (h > 359) h = 0;
    if (h < 0) h = 359;
  } else if (field == 2) {
    double& h = d->autopilotAltitude;
    // A step is 3048 and the height stops at 6096 and 1219200 instead of wrapping. In mode 0 the
    // next waypoint change overwrites what is set here.
    h += 3048.0 * step;
    if (h > 1219200.0) h = 1219200.0;
    if (h < 6096.0) h = 6096.0;
  } else if (field == 3) {
    double& s = Speed(d);
    s += 17.16 * step;
    // The floor is applied after the limit, so it wins if an aircraft's top speed is below 171.6.
    if (s > SpeedLimit(d)) s = SpeedLimit(d);
    if (s < 171.6) s = 171.6;
  }
}
void FieldUp(MfdButton*, Task* t) { FieldStep(t, 1); }
void FieldDown(MfdButton*, Task* t) { FieldStep(t, -1); }

void MfdHmdPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 1);
  if (!p) return;
  MfdButtonSet(p->buttons, 5, &HmdFlip, &HmdLit, "HMD", 0);
  // The IR button on this page switches nightVision; the IR button on the datalink page is a plot
  // switch and unrelated.
  MfdButtonSet(p->buttons, 6, &NightFlip, &NightLit, "IR", 0);
  MfdButtonSet(p->buttons, 7, &StoFlip, &StoLit, "STO", 0);
  MfdButtonSet(p->buttons, 8, &SooFlip, &SooLit, "SOO", 0);
  MfdButtonSet(p->buttons, 10, &LockFlip, &LockLit, "LCK", 0);
  MfdButtonSet(p->buttons, 11, &LadderFlip, &LadderLit, "LAD", 0);
  MfdButtonSet(p->buttons, 12, &HudColourStepUp, nullptr, "  {", 0);
  MfdButtonSet(p->buttons, 13, &HudColourStepDown, nullptr, "  }", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<4>, &AviLit<4>, "AVI", 0);
}

void MfdAutopilotPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 2);
  if (!p) return;
  MfdButtonSet(p->buttons, 5, &EcmFlip, &EcmLit, "ECM", 0);
  MfdButtonSet(p->buttons, 6, &DssFlip, &DssLit, "DSS", 0);
  MfdButtonSet(p->buttons, 7, &LevelFlip, &LevelLit, "LEV", 0);
  // The terrain handlers don't look at the hold ticks, so each repeated call moves the clearance
  // by a full step.
  MfdButtonSet(p->buttons, 10, &TerrainUp, nullptr, "  {", kMfdRepeat);
  MfdButtonSet(p->buttons, 11, &TerrainDown, nullptr, "  }", kMfdRepeat);
  MfdButtonSet(p->buttons, 12, &TerrainWarnFlip, &TerrainWarnLit, "TRA", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<4>, &AviLit<4>, "AVI", 0);
  MfdButtonSet(p->buttons, 15, &AutopilotFlip, &AutopilotLit, "AUT", 0);
  MfdButtonSet(p->buttons, 16, &ModeCycle, nullptr, "AM", 0);
  MfdButtonSet(p->buttons, 17, &FieldSelect, nullptr, "SEL", 0);
  // The repeat flag only brings the calls in; FieldStep decides which of them count.
  MfdButtonSet(p->buttons, 18, &FieldUp, nullptr, "  {", kMfdRepeat);
  MfdButtonSet(p->buttons, 19, &FieldDown, nullptr, "  }", kMfdRepeat);
}

void MfdHmdPageDraw(Task*) {
  Text(80, 71, "HMD COLOR", 2, 0);
  Graf2dBox(g.ctx, 14, 120.0 / 320.0, 74.0 / 320.0, 5.0);
}

void MfdAutopilotPageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  const int field = Panel(4).own[kAutSelectedField];
  // The selected field is drawn in colour 3 and the others in 2, so the pilot sees what the arrows
  // will change.
  auto colour = [&](int f) { return f == field ? 3 : 2; };
  static const char* const kModes[4] = {"WAY", "HEA", "TRA", "THR"};
  for (int m = 0; m < 4; ++m) {
    const int x = 24 + 20 * m;
    const bool on = m == d->autopilotMode;
    Text(x, 74, kModes[m], on ? 3 : 2, 0);
    if (on) LitBox(x, 74);
  }
  char height[64], speed[64];
  // Both lines are prepared ahead of the switch because several modes print them at different
  // rows.
  std::snprintf(height, sizeof height, "HEIGHT     %s", FormatAltitude(true, d->autopilotAltitude));
  std::snprintf(speed, sizeof speed, "AIRSPEED  %s", FormatSpeed(true, Speed(d)));
  switch (d->autopilotMode) {
    case 0:
      // An empty route is caught before the waypoint is looked up.
      if (d->route.count <= 0 || !d->route.waypoints) {
        Text(22, 90, "NO WAYPOINTS", colour(0), 0);
      } else {
        const Waypoint& w = d->route.waypoints[d->route.current];
        // The heading is worked out afresh from the aircraft's position; the stored heading target
        // plays no part in mode 0.
        Textf(22, 90, colour(0), 0, "WAYPOINT %d HEADING: %3.0f", d->route.current,
              double(BearingTo(t, w.x, w.y)));
      }
      Text(22, 98, height, colour(2), 0);
      Text(22, 106, speed, colour(3), 0);
      break;
    case 1:
      Textf(22, 90, colour(1), 0, "HEADING   %.0f", Heading(d));
      Text(22, 98, height, colour(2), 0);
      Text(22, 106, speed, colour(3), 0);
      break;
    // Modes 2 and 3 show the speed alone, which matches field 3 being the one ModeCycle selects
    // for them.
    default:
      Text(22, 90, speed, colour(3), 0);
      break;
  }
  Textf(124, 33, 2, 1, "TRA %s", FormatAltitude(true, Clearance(d)));
}

// ---- panel 5: systems ----

void MfdJettisonWeapons(MfdButton*, Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  // The press only raises jettisonActive. It is ignored on the ground, with unlimited ammunition,
  // or once both the external and the internal stores have been jettisoned; one of the two still
  // pending is enough to allow it.
  const bool done = d->externalJettisonDone && d->internalJettisonDone;
  const bool unlimited = SessionGet() && SessionGet()->unlimitedAmmo;
  if (!done && !d->onGround && !unlimited) d->jettisonActive = 1;
}

void MfdStoresPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 2);
  if (!p) return;
  MfdButtonSet(p->buttons, 5, &JettisonFuelFlip, &JettisonFuelLit, "JFU", 0);
  MfdButtonSet(p->buttons, 6, &MfdJettisonWeapons, nullptr, "JWE", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<5>, &AviLit<5>, "AVI", 0);
}
void MfdDamagePageSetup(MfdButton* b, Task*) {
  // This page has no controls of its own beyond AVI, so a null panel needs no early return.
  MfdPanel* p = PageBegin(b, 3);
  if (p) MfdButtonSet(p->buttons, 14, &FlipAvi<5>, &AviLit<5>, "AVI", 0);
}
void MfdSignaturePageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 4);
  if (p) MfdButtonSet(p->buttons, 14, &FlipAvi<5>, &AviLit<5>, "AVI", 0);
}

void Clock(double x, double y, int32_t ticks, int align) {
  const ClockTime c = TicksToClock(ticks);
  // Days are dropped and the hours wrap, so 25 hours read as 01:00:00.
  Textf(x, y, 2, align, "%02d:%02d:%02d", c.hours % 24, c.minutes, c.seconds);
}

void MfdStoresPageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  // A line for every weapon type carried (0 rounds still listed).
  double y = 32;
  for (int32_t type = 0; type < kWeaponTypes; ++type) {
    const int32_t n = StoresCount(&d->stores, type);
    // A count of -1 marks a type that isn't carried. It takes no line, so the list stays closed
    // up.
    if (n == -1) continue;
    Textf(64, y, 2, 2, "%s %d", WeaponTypeGet(type).label, n);
    y += 8;
  }
  // One blank line separates the list from the payload, whose row therefore depends on how many
  // types are carried.
  y += 8;
  Textf(64, y, 2, 2, "PAYLOAD WEIGHT %s", FormatWeight(true, StoresWeight(&d->stores)));
  Textf(32, 120, 2, 2, "CHAFF %2d", d->stores.chaff);
  Textf(96, 120, 2, 2, "FLARE %2d", d->stores.flares);
  Textf(64, 130, 2, 2, "FUEL %s", FormatWeight(true, d->fuel));
  // Fuel flow is per tick: 30 ticks a second times 3600 seconds gives the hourly figure.
  Textf(64, 140, 2, 2, "CONS %s/H", FormatWeight(true, d->fuelFlow * 30 * 3600));
  // Without flow there is no remaining time to show, and the test also prevents a division by
  // zero.
  if (d->fuelFlow > 0.0) {
    // The cap keeps the cast within 32 bits when the flow is tiny. Fuel 5400 at 0.05 a tick lasts
    // 108000 ticks, shown as 01:00:00.
    const double ticks = std::fmin(d->fuel / d->fuelFlow, 2147483647.0);
    Clock(64, 150, int32_t(ticks), 2);
  }
}

}  // namespace

namespace mfd {
// The damage band of a part: 0, 16, 32, 48 or 64.
int DamageBand(double d) {
  // Upper bounds belong to the lower band: 0.4 gives 16 and anything just above it gives 32. The
  // results are multiples of 16 because they are added to a shade of 0 to 15 as a palette index.
  if (d <= 0.01) return 0;
  if (d <= 0.4) return 16;
  if (d <= 0.6) return 32;
  if (d <= 0.8) return 48;
  return 64;
}
}  // namespace mfd

namespace {

void MfdDamagePageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d || !g.damage || !g.ctx.buffer) return;
  // Sixteen entries cover every value of a pixel's upper four bits, so the lookup below can't run
  // past the array.
  int band[16] = {};
  // A pixel naming a part past the eleven takes the intact shades.
  for (int i = 0; i < kDamageParts; ++i) band[i] = DamageBand(d->damage.part[i]);
  const uint16_t* palette = g.damagePalette[NightFlag()];
  const uint8_t* pixels = g.damage + kRawPixelsOffset;
  // The picture is 128 rows high and starts at panel row 20; the second test cuts it off on a
  // panel with fewer rows.
  for (int j = 0; j < 128 && 20 + j < g.rows; ++j) {
    uint16_t* row = g.ctx.buffer + size_t(20 + j) * kMfdPanelWidth;
    for (int i = 0; i < 128; ++i) {
      const uint8_t p = pixels[j * 128 + i];
      // The low four bits are the shade and the high four the part. Pixel 0x35 is shade 5 of part
      // 3; with that part in band 32 it takes palette entry 37. Pixel 0 is transparent and leaves
      // the background.
      if (p) row[i] = palette[(p & 15) + band[p >> 4]];
    }
  }
}

void MfdSignaturePageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  double y = 16;
  if (d->jammerOn) {
    Text(32, 16, "ECM", 10, 2);
    // The list below starts one line lower when ECM occupies the first.
    y = 24;
  }
  // The mean of the three legs is nonzero as soon as one leg is out, so a partly lowered gear is
  // already listed.
  const double gear = (d->gearNose + d->gearLeft + d->gearRight) / 3.0;
  const struct {
    double value;
    const char* label;
  } parts[] = {{0.0, "HATCH"}, {d->bayDoor, "EXTERNAL STORES"}, {gear, "GEAR"}, {d->airbrake, "AIR BRAKE"}};
  for (const auto& p : parts)
    if (p.value != 0.0) {
      Text(32, y, p.label, 10, 2);
      y += 8;
    }
  // The bars stay in their columns: a signature outside 0..1 (the infrared
  // one exceeds 1 in afterburner) shows as empty or full.
  const double rcs = std::fmin(1.0, std::fmax(0.0, d->signature.radar));
  const double ircs = std::fmin(1.0, std::fmax(0.0, d->signature.infraRed));
  Text(32, 60, "RCS", 10, 2);
  Text(0, 69, "MAX", 10, 0);
  Text(0, 160, "MIN", 10, 0);
  // A one-pixel line marks the top of the scale and remains visible when the bar is empty.
  MfdFillRect(16, 72, 32, 1, 10);
  // The bar hangs from its top so that it ends near row 165: a signature of 0.5 starts at 72 + 46
  // = 118 and is 46 high. The two truncations can leave it one pixel short of the full column.
  MfdFillRect(16, 72 + int(93 * (1 - rcs)), 32, int(93 * rcs), 10);
  if (d->throttle > 1.0) Text(96, 16, "BURN", 10, 2);
  Text(96, 60, "IRCS", 10, 2);
  Text(128, 69, "MAX", 10, 1);
  Text(128, 160, "MIN", 10, 1);
  MfdFillRect(80, 72, 32, 1, 10);
  MfdFillRect(80, 72 + int(93 * (1 - ircs)), 32, int(93 * ircs), 10);
}

// ---- panel 6: navigation ----

void NextWaypoint(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) {
    WaypointsStep(&d->route, 1);
    // In autopilot mode 0 the target height has to follow the newly chosen waypoint, just as it
    // does when FieldStep changes it.
    HeightFromWaypoint(d);
  }
}
void PrevWaypoint(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) {
    WaypointsStep(&d->route, -1);
    HeightFromWaypoint(d);
  }
}
// NAV and SLS share the masterMode field, so choosing one puts out the lamp of the other. Pressing
// the lit button again doesn't leave the mode.
void NavMode(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) d->masterMode = 2;
}
int NavLit(Task* t) { return Data(t) && Data(t)->masterMode == 2; }
void LandingMode(MfdButton*, Task* t) {
  if (AircraftData* d = Data(t)) {
    d->masterMode = 3;
    // The runway is chosen on each press, so a second press in landing mode selects again.
    LandingAidsSelectRunway(t);
  }
}
int LandingLit(Task* t) { return Data(t) && Data(t)->masterMode == 3; }

void MfdNavPageSetup(MfdButton* b, Task*) {
  MfdPanel* p = PageBegin(b, 1);
  if (!p) return;
  MfdButtonSet(p->buttons, 5, &NextWaypoint, nullptr, "{", 0);
  MfdButtonSet(p->buttons, 6, &PrevWaypoint, nullptr, "}", 0);
  MfdButtonSet(p->buttons, 10, &NavMode, &NavLit, "NAV", 0);
  MfdButtonSet(p->buttons, 11, &LandingMode, &LandingLit, "SLS", 0);
  MfdButtonSet(p->buttons, 12, &LightsFlip, &LightsLit, "LGT", 0);
  MfdButtonSet(p->buttons, 14, &FlipAvi<6>, &AviLit<6>, "AVI", 0);
}
void MfdEnvPageSetup(MfdButton* b, Task*) {
  // This is page 3 although its button is in place 2. It draws correctly because PanelPageDraw
  // takes every page but 1 of this panel as the environment page.
  MfdPanel* p = PageBegin(b, 3);
  if (p) MfdButtonSet(p->buttons, 14, &FlipAvi<6>, &AviLit<6>, "AVI", 0);
}

void MfdNavPageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  const Route& r = d->route;
  // The index is checked as well as the route, so a current waypoint outside the list reads as no
  // waypoints.
  if (r.count <= 0 || !r.waypoints || r.current < 0 || r.current >= r.count) {
    Text(4, 33, "NO WAYPOINTS", 2, 0);
    return;
  }
  const Waypoint& w = r.waypoints[r.current];
  // An action outside the table falls back to entry 0, which keeps the name lookup in range.
  const int action = w.action >= 0 && w.action < kWaypointActions ? w.action : 0;
  // The displayed name begins 32 characters into the string, so each action name must be at least
  // that long.
  Textf(4, 33, 2, 0, "%1d:   %s", r.current, WaypointActionName(action) + 32);
  // Uses the same whole-unit position as BearingTo, and doubles so that far points don't overflow.
  // Height is left out, which makes the range below horizontal.
  const double dx = double(w.x) - int32_t(t->position.x), dy = double(w.y) - int32_t(t->position.y);
  Text(22, 48, "HEADING:", 2, 0);
  Textf(64, 48, 2, 0, "%.0f", double(BearingTo(t, w.x, w.y)));
  Text(22, 56, "ALTITUDE:", 2, 0);
  Text(64, 56, FormatAltitude(true, -double(w.z)), 2, 0);
  const double range = std::sqrt(dx * dx + dy * dy);
  Text(22, 64, "RANGE:", 2, 0);
  Text(64, 64, FormatDistance(true, range), 2, 0);
  const double speed = VecLength(t->velocity);
  // A standing aircraft has no arrival time; leaving here also avoids dividing by zero.
  if (speed == 0.0) return;
  Text(22, 72, "ETA:", 2, 0);
  // Velocity is per tick, so the quotient is already in ticks: 54000 units at 5 a tick are 10800
  // ticks, or 00:06:00. The cap protects the cast at very low speed.
  Clock(64, 72, int32_t(std::fmin(range / speed, 2147483647.0)), 0);
}

void MfdEnvPageDraw(Task*) {
  const Session* s = SessionGet();
  const int scenario = s ? s->nCurrentScenario : 0;
  // The scenario list's names come with the front end; until then its number.
  char name[32];
  std::snprintf(name, sizeof name, "SCENARIO %d", scenario);
  StrUpper(name);
  Textf(22, 33, 2, 0, "SCENARIO: %s", name);
  // In game mode 3 the page shows the session's fixed starting hour, turned into ticks at 30 a
  // second; otherwise it shows the running play clock.
  const int32_t ticks = s && s->gameMode == 3 ? s->nQuickStartHour * 3600 * 30 : SessionGetPlayTick();
  const ClockTime c = TicksToClock(ticks);
  // Days and hours are joined and split again so that the day count starts at 1: one day and two
  // hours are 26 hours, shown as DAY 2 02.
  const int32_t hours = c.days * 24 + c.hours;
  Textf(22, 49, 2, 0, "DAY %d  %02d:%02d:%02d", hours / 24 + 1, hours % 24, c.minutes, c.seconds);
  // Measured from the tick stored in g.startTick. The hours wrap after a day, as they do in Clock.
  const ClockTime e = TicksToClock(SchedGameTicks - g.startTick);
  Textf(22, 65, 2, 0, "ELAPSED: %02d:%02d:%02d", e.hours % 24, e.minutes, e.seconds);
}

}  // namespace

namespace mfd {

// Fills only the page buttons in places 1 to 4. Pressing one runs a setup function, which records
// the page number and loads the buttons from 5 upwards. That number is what PanelPageDraw later
// chooses by, so a new page needs an entry in both functions.
void PanelPageButtons(int p) {
  MfdButton* b = Panel(p).buttons;
  switch (p) {
    case 1: MfdButtonSet(b, 1, &MfdRadarPageSetup, nullptr, "RAD", kMfdPageButton); break;
    case 2: MfdButtonSet(b, 1, &MfdMapPageSetup, nullptr, "MAP", kMfdPageButton); break;
    case 3:
      MfdButtonSet(b, 1, &MfdDatalinkPageSetup, nullptr, "RAD", kMfdPageButton);
      MfdButtonSet(b, 2, &MfdGroundPageSetup, nullptr, "ATG", kMfdPageButton);
      break;
    case 4:
      MfdButtonSet(b, 1, &MfdHmdPageSetup, nullptr, "HMD", kMfdPageButton);
      MfdButtonSet(b, 2, &MfdAutopilotPageSetup, nullptr, "AUT", kMfdPageButton);
      break;
    case 5:
      MfdButtonSet(b, 1, &MfdAvionicsPageSetup, nullptr, "AVI", kMfdPageButton);
      MfdButtonSet(b, 2, &MfdStoresPageSetup, nullptr, "STO", kMfdPageButton);
      MfdButtonSet(b, 3, &MfdDamagePageSetup, nullptr, "DMG", kMfdPageButton);
      MfdButtonSet(b, 4, &MfdSignaturePageSetup, nullptr, "SIG", kMfdPageButton);
      break;
    case 6:
      MfdButtonSet(b, 1, &MfdNavPageSetup, nullptr, "NAV", kMfdPageButton);
      MfdButtonSet(b, 2, &MfdEnvPageSetup, nullptr, "ENV", kMfdPageButton);
      break;
    default: break;
  }
}

// Draws the page last recorded by a setup function. Panels 1 and 2 have a single page and ignore
// the number; on the others, a number that isn't tested for, 0 included, lands on the last page of
// the panel.
void PanelPageDraw(Task* t, int p) {
  const int page = Panel(p).page;
  switch (p) {
    case 1: MfdRadarPageDraw(t); break;
    case 2: MfdMapPageDraw(t); break;
    case 3: page == 1 ? MfdDatalinkPageDraw(t) : MfdGroundPageDraw(t); break;
    case 4: page == 1 ? MfdHmdPageDraw(t) : MfdAutopilotPageDraw(t); break;
    case 5:
      if (page == 1) MfdAvionicsPageDraw(t);
      else if (page == 2) MfdStoresPageDraw(t);
      else if (page == 3) MfdDamagePageDraw(t);
      else MfdSignaturePageDraw(t);
      break;
    case 6: page == 1 ? MfdNavPageDraw(t) : MfdEnvPageDraw(t); break;
    default: break;
  }
}

}  // namespace mfd
