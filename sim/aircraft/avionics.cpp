/*
 * Implements an aircraft's instruments and radios as a component that is called through a table of
 * functions. AvUpdate advances what needs time: the lagged altitude, slip, turn rate, marker lamps
 * and the failure countdown. The remaining readings are worked out on request, and those from the
 * flight state exist only for the player's aircraft. Radios, clocks and transponders are set up
 * when first asked for. A power failure writes values of zero or below into the tuned ones, which
 * AvionicsRetune recognises and replaces with defaults. The state is saved as a fixed-size block,
 * whose encoder and decoder must keep the same field order.
 */
#include "aircraft/avionics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "aircraft/damage.h"
#include "aircraft/plane.h"
#include "aircraft/planestate.h"
#include "atc/airport.h"
#include "atc/beacons.h"
#include "atc/runway.h"
#include "platform/trace.h"
#include "audio/flsndmgr.h"
#include "shell/gametime.h"
#include "terrain/ground.h"
#include "world/objpos.h"
#include "world/regions.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// The weather's sea-level density: the airspeed is indicated against it.
constexpr float kWeatherDensity = 1.225f;

double GameClockNow() { return g_gameClock.time; }
// Replaceable through AvionicsSetClockSource; one source serves all avionics.
double (*g_now)() = GameClockNow;

// The cast relies on Avionics starting with the same fields as ObjComponent, the ops table and the
// owner among them.
Avionics* Av(ObjComponent* d) { return reinterpret_cast<Avionics*>(d); }

ObjPosStatic* Pos(ObjComponent* d) { return d && d->owner ? ObjPos(d->owner) : nullptr; }

// A device without an owner or position reads as standing at the origin, so callers need no null
// check.
void World(ObjComponent* d, float w[3]) {
  w[0] = w[1] = w[2] = 0.0f;
  if (ObjPosStatic* p = Pos(d)) ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
}

// The flight state of the aircraft that carries the device, or null.
AcModelState* Flight(ObjComponent* d) {
  // Only the player's plane has its flight state looked up here, so the body in the owner's slot
  // must be that very plane. On another aircraft the gauges built on this give their fallback
  // values.
  if (!d || !d->owner) return nullptr;
  ObjComponent* body = d->owner->components[kObjSlotBody];
  PlaneComponent* plane = PlanePlayer();
  if (!plane || &plane->base != body) return nullptr;
  return PlaneGetFlightState(plane);
}

// Null also when the index is in range but that engine slot is empty.
AcPart* Engine(ObjComponent* d, int i) {
  AcModelState* s = Flight(d);
  return s && i >= 0 && i < kAcMaxEngines ? s->engines[i] : nullptr;
}

// Device defaults.
void DefDestroy(ObjComponent* c) { delete reinterpret_cast<Avionics*>(c); }
double DefUpdate(ObjComponent*, double) { return -1.0; }
void DefHook(ObjComponent*) {}
float Zero(ObjComponent*) { return 0.0f; }
float ZeroI(ObjComponent*, int) { return 0.0f; }
// Serves both oil temperature and oil pressure in the default table.
float Six(ObjComponent*, int) { return 0.6f; }
float Fuel(ObjComponent*, int) { return 0.75f; }
float One(ObjComponent*) { return 1.0f; }
// Null tells the caller that the device has no such unit.
ComRadio* NoCom(ObjComponent*, int) { return nullptr; }
NavRadio* NoNav(ObjComponent*, int) { return nullptr; }
VorRadio* NoVor(ObjComponent*, int) { return nullptr; }
PanelClock* NoClock(ObjComponent*, int) { return nullptr; }
Transponder* NoXpdr(ObjComponent*, int) { return nullptr; }
uint8_t ByteOne(ObjComponent*) { return 1; }
void SetNothing(ObjComponent*, uint8_t) {}
float DefCompass(ObjComponent* d) { return DeviceHeadingDefault(d); }

// The trace's per-frame `nav` line: what the radios are tuned to and what
// the ILS, the VOR and the markers give there.
void TraceNav(ObjComponent* d) {
  if (!platform::TraceEnabled()) return;
  Avionics* a = Av(d);
  float w[3];
  World(d, w);
  // Reads the arrays directly instead of through AvNav and its like, which would create a missing
  // radio and so let tracing change the state.
  const NavRadio& n = a->nav[0];
  const Beacon* ils = BeaconsFind(3, n.frequency, w);
  const Beacon* vor = BeaconsFind(0, a->vor[0].frequency, w);
  platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "nav",
                      "com %.2f nav %.2f vor %.2f ils %s loc %.4f gs %.4f zone %d radial %s marker %.2f %.2f",
                      a->com[0].frequency, n.frequency, a->vor[0].frequency, ils ? "yes" : "no",
                      ils ? ils->lateral : 0.0f, ils ? ils->glide : 0.0f, ils ? ils->zone : 0,
                      vor ? std::to_string(vor->radial).c_str() : "-", n.markerPhase1, n.markerPhase2);
}

// Avionics measurements.
float AvAirspeed(ObjComponent* d) {
  // The relative wind runs towards negative x in forward flight, so the sign is turned to give a
  // positive speed.
  AcModelState* s = Flight(d);
  if (!s) return 0.0f;
  return -(s->atmosphere.density / kWeatherDensity) * s->relativeWind.x;
}
float AvAltitude(ObjComponent* d) {
  float w[3];
  World(d, w);
  return w[2];
}
// AvUpdate closes a tenth of the gap per second, so in a steady climb the gap settles at ten times
// the rate: at 5 m/s the lagged altitude trails by 50 m, and a tenth of that is 5 again.
float AvVerticalSpeed(ObjComponent* d) { return (AvAltitude(d) - Av(d)->laggedAltitude) * 0.1f; }

// Models a floating compass card. The field's direction, with its dip, is turned into the
// aircraft's axes and then projected on a plane square to the felt down direction, so acceleration
// and bank disturb the reading. Without a position or flight state the plain heading from the yaw
// angle is used.
float AvCompass(ObjComponent* d) {
  ObjPosStatic* p = Pos(d);
  AcModelState* s = Flight(d);
  if (!p || !s) return DeviceHeadingDefault(d);
  float w[3];
  ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
  const float n = RegionNorthAngle(w), dip = RegionMagneticDip(w);
  const float fw[3] = {std::cos(n), std::sin(n), std::sin(dip)};
  const float(*m)[3] = ObjPosOpsOf(p)->ObjPosGetMatrix(p);
  float f[3];
  // Each row of the matrix is one of the aircraft's axes, so the products give the field along
  // them.
  for (int r = 0; r < 3; ++r) f[r] = m[r][0] * fw[0] + m[r][1] * fw[1] + m[r][2] * fw[2];
  float dv[3] = {-s->accelB.x, -s->accelB.y, -s->accelB.z};
  auto normalize = [](float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is rather than divided by zero.
    if (l > 0.0f)
      for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  normalize(dv);
  if (dv[2] < 0.9510565f) {
    // The card leans at most 18 degrees towards the felt down direction.
    dv[2] = std::sqrt(std::max(0.0f, 1.0f - dv[2] * dv[2])) / 0.3249197f;
    normalize(dv);
  }
  // A and B span the card's plane. B is d x A with d of unit length, so both have the same length,
  // and it cancels in the arctangent. With d at (0, 0, 1) they are the x and y axes.
  const float A[3] = {dv[2], 0.0f, -dv[0]};  // (0, 1, 0) x d
  const float B[3] = {dv[1] * A[2] - dv[2] * A[1], dv[2] * A[0] - dv[0] * A[2], dv[0] * A[1] - dv[1] * A[0]};
  float h = std::atan2(B[0] * f[0] + B[1] * f[1] + B[2] * f[2], A[0] * f[0] + A[1] * f[1] + A[2] * f[2]);
  while (h < 0.0f) h += kTwoPi;
  while (h > kTwoPi) h -= kTwoPi;
  return h;
}
// Like the slip, this is the value AvUpdate last filtered.
float AvTurnRate(ObjComponent* d) { return Av(d)->turnRate; }
float AvSlip(ObjComponent* d) { return Av(d)->slip; }
float AvManifold(ObjComponent* d, int i) {
  AcPart* e = Engine(d, i);
  return e ? e->es.manifold : 0.0f;
}
float AvOilTemperature(ObjComponent* d, int i) {
  AcPart* e = Engine(d, i);
  return e ? e->es.oilTemperature : 0.0f;
}
float AvOilPressure(ObjComponent* d, int i) {
  AcPart* e = Engine(d, i);
  return e ? e->es.oilPressure : 0.0f;
}
// A fraction from the tank's contents; a missing tank or one without capacity reads empty, which
// also avoids a division by zero.
float AvFuel(ObjComponent* d, int i) {
  AcModelState* s = Flight(d);
  AcPart* t = s && i >= 0 && i < kAcMaxTanks ? s->tanks[i] : nullptr;
  return t && t->capacity > 0.0f ? t->fuel / t->capacity : 0.0f;
}
// Without a flight state the meter shows 1, as in level flight.
float AvLoadFactor(ObjComponent* d) {
  AcModelState* s = Flight(d);
  return s ? s->accelA.z / 9.8f : 1.0f;
}

bool Index(int i) { return i == 0 || i == 1; }

// Asking for a radio creates it, so this read can change the state. The default frequency is
// picked for the aircraft's place at that moment and stays until something retunes it. AvNav and
// AvVor work the same way.
ComRadio* AvCom(ObjComponent* d, int i) {
  if (!Index(i)) return nullptr;
  ComRadio& r = Av(d)->com[i];
  if (!r.present) {
    r = ComRadio{};
    r.present = 1;
    r.on = 1;
    r.frequency = static_cast<float>(AvionicsDefaultComFrequency(Av(d)));
  }
  return &r;
}
NavRadio* AvNav(ObjComponent* d, int i) {
  if (!Index(i)) return nullptr;
  NavRadio& r = Av(d)->nav[i];
  if (!r.present) {
    r = NavRadio{};
    r.present = 1;
    r.frequency = static_cast<float>(AvionicsDefaultNavFrequency(Av(d)));
  }
  return &r;
}
VorRadio* AvVor(ObjComponent* d, int i) {
  if (!Index(i)) return nullptr;
  VorRadio& r = Av(d)->vor[i];
  if (!r.present) {
    r = VorRadio{};
    r.present = 1;
    r.frequency = static_cast<float>(AvionicsDefaultVorFrequency(Av(d)));
  }
  return &r;
}
PanelClock* AvClock(ObjComponent* d, int i) {
  if (!Index(i)) return nullptr;
  PanelClock& r = Av(d)->clock[i];
  if (!r.present) {
    r = PanelClock{};
    r.present = 1;
  }
  return &r;
}
// Created on first request like the radios, with the code that AvionicsRetune also restores.
Transponder* AvXpdr(ObjComponent* d, int i) {
  if (!Index(i)) return nullptr;
  Transponder& r = Av(d)->xpdr[i];
  if (!r.present) {
    r = Transponder{};
    r.present = 1;
    r.code = 1200.0f;
    r.on = 1;
  }
  return &r;
}
uint8_t AvGetSwitch(ObjComponent* d) { return Av(d)->panelSwitch; }
void AvSetSwitch(ObjComponent* d, uint8_t v) { Av(d)->panelSwitch = v; }
uint8_t AvGetCarb(ObjComponent* d) { return Av(d)->carbHeat; }
void AvSetCarb(ObjComponent* d, uint8_t v) { Av(d)->carbHeat = v; }

// True on one tick only, the one that takes the countdown below zero: 0.05 s left and a step of
// 0.1 give -0.05 and true, and the next call returns false. Kind 0 means no failure is armed.
bool FailureTick(AcFailure* f, float dt) {
  if (f->kind == 0 || f->countdown < 0.0f) return false;
  f->countdown -= dt;
  return f->countdown < 0.0f;
}

// A marker lamp is lit for 0.5 s and dark for 0.5 s while its beacon is in
// range; its tone plays as long.
void Marker(int band, const float at[3], float dt, float& phase, uint8_t& tone) {
  FlightSoundManager* sound = SoundManagerCurrent();
  // The manager's tones: 0 for the first band's beacons, 1 for the second's.
  if (BeaconsFind(band, 75.0f, at)) {
    // The phase climbs to 0.5, drops to -0.5 and climbs again, so a full cycle lasts one second
    // and it is positive for half of it. Out of range it rests at 0.
    phase += dt;
    if (phase > 0.5f) phase = -0.5f;
    // The flag limits the call to the moment the beacon comes into range; the branch below does
    // the same for leaving it.
    if (sound && !tone) sound->PlayMarkerTone(band - 1, 1);
    tone = 1;
  } else {
    phase = 0.0f;
    if (sound && tone) sound->PlayMarkerTone(band - 1, 0);
    tone = 0;
  }
}

void Markers(ObjComponent* d, NavRadio& r, float dt) {
  float w[3];
  World(d, w);
  // Marker beacons share 75 MHz, so the frequency tuned on the radio plays no part; each radio
  // keeps its own phases and flags.
  Marker(1, w, dt, r.markerPhase1, r.markerTone1);
  Marker(2, w, dt, r.markerPhase2, r.markerTone2);
}

double AvUpdate(ObjComponent* d, double step) {
  Avionics* a = Av(d);
  const float dt = static_cast<float>(step);
  float w[3];
  World(d, w);
  // The plane's failure functions arm the electrical failure on the plane; the
  // avionics keeps it from there.
  if (PlaneComponent* plane = PlanePlayer(); plane && Flight(d) && plane->electricalFailure.kind != 0) {
    // Ignored if a failure is already armed here. The plane's copy is cleared either way, so one
    // failure is handed over once.
    AvionicsFailElectrical(a, plane->electricalFailure.countdown);
    plane->electricalFailure = AcFailure{};
  }
  // Comes after the handover, so a failure taken over in this step already counts down by it.
  if (FailureTick(&a->failure, dt)) AvionicsPowerFail(a);
  // A gap of 50 m and a step of 0.02 s move the lagged altitude by 0.1 m. Past ten seconds a step
  // would overshoot the gap, so the altitude is then taken over directly.
  const float m = (w[2] - a->laggedAltitude) * dt * 0.1f;
  if (std::fabs(m) > std::fabs(a->laggedAltitude - w[2])) a->laggedAltitude = w[2];
  else a->laggedAltitude += m;
  AcModelState* s = Flight(d);
  if (dt != 0.0f && s) {
    float angle = std::atan2(s->accelB.y, s->accelB.z);
    if (angle > std::numbers::pi_v<float>) angle -= kTwoPi;
    // The felt sideways angle in radians, smoothed and then held within 0.1 either way; the
    // clamped value is also what the next step starts from.
    a->slip = std::clamp(LagFilter(angle, dt, a->slip, 3.0f), -0.1f, 0.1f);
  }
  if (ObjPosStatic* p = Pos(d)) {
    const float* spin = ObjPosOpsOf(p)->ObjPosGetSpin(p);
    a->turnRate = LagFilter(spin ? spin[2] : 0.0f, dt, a->turnRate, 2.0f);
  }
  for (NavRadio& r : a->nav)
    if (r.present) Markers(d, r, dt);
  // Runs last so that the line shows this step's marker phases.
  TraceNav(d);
  return 0.001;
}

// The entries are matched by position to the members of DeviceOps, so their order must follow it.
// The address of this table is also how AvionicsOf recognises an avionics component.
const DeviceOps kAvionicsOps = {
    {DefDestroy, AvUpdate, DefHook, DefHook},
    AvAirspeed, AvAltitude, AvVerticalSpeed, AvCompass, DeviceHeadingDefault, AvTurnRate, AvSlip,
    AvManifold, AvOilTemperature, AvOilPressure, AvFuel, AvLoadFactor,
    AvCom, AvNav, AvVor, AvClock, AvXpdr,
    AvGetSwitch, AvSetSwitch, AvGetCarb, AvSetCarb,
};

}  // namespace

// DefDestroy deletes the component as an Avionics, so a device using this table must have been
// allocated as one.
const DeviceOps kDeviceDefaultOps = {
    {DefDestroy, DefUpdate, DefHook, DefHook},
    Zero, Zero, Zero, DefCompass, DeviceHeadingDefault, Zero, Zero,
    ZeroI, Six, Six, Fuel, One,
    NoCom, NoNav, NoVor, NoClock, NoXpdr,
    ByteOne, SetNothing, ByteOne, SetNothing,
};

float DeviceHeadingDefault(ObjComponent* d) {
  ObjPosStatic* p = Pos(d);
  if (!p) return 0.0f;
  float w[3];
  ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
  const int16_t* angles = ObjPosOpsOf(p)->ObjPosGetAngles(p);
  // A full turn is 65536 units. The unsigned cast maps negative angles into one turn: -16384
  // becomes 49152, three quarters of a circle.
  const float yaw = static_cast<float>(static_cast<uint16_t>(angles[2])) * kTwoPi / 65536.0f;
  // Yaw counts against the compass direction, hence the subtraction. One correction is enough when
  // the north angle lies between zero and a full turn.
  float h = RegionNorthAngle(w) - yaw;
  if (h < 0.0f) h += kTwoPi;
  if (h > kTwoPi) h -= kTwoPi;
  return h;
}

// The component is freed through its table's destroy function. The object's slot is overwritten
// without destroying what it held, so it should be empty. A null object gives an unattached device
// that reads position zero. The two registrations are global, and repeating them for another
// aircraft sets the same functions.
ObjComponent* AvionicsCreate(WorldObject* object) {
  auto* a = new Avionics{};
  a->ops = &kAvionicsOps;
  a->owner = object;
  ObjComponent* c = reinterpret_cast<ObjComponent*>(a);
  if (object) object->components[kObjSlotAvionics] = c;
  // The adventure files keep the avionics' state with the aircraft's; a
  // repair of the aircraft mends them.
  PlaneStateSetAvionicsIo(AvionicsBlockSave, kAvionicsStateSize, AvionicsBlockTake);
  PlaneSetAvionicsRepair(AvionicsRepair);
  return c;
}

void AvionicsRepair(WorldObject* aircraft) {
  if (Avionics* a = AvionicsOf(aircraft)) AvionicsRetune(a);
}

bool AvionicsBlockSave(std::FILE* file, WorldObject* aircraft) {
  // An aircraft without avionics still writes a block, so that every file
  // has the same layout and reads back.
  const Avionics none{};
  const Avionics* a = AvionicsOf(aircraft);
  return AvionicsStateWrite(file, a ? a : &none);
}

// An aircraft without avionics reads into a scratch copy, so the file position still moves past
// the block.
bool AvionicsBlockLoad(std::FILE* file, WorldObject* aircraft) {
  Avionics scratch{};
  Avionics* a = AvionicsOf(aircraft);
  return AvionicsStateRead(file, a ? a : &scratch);
}

// The same for a block already in memory; this is the form registered by AvionicsCreate.
bool AvionicsBlockTake(const uint8_t* block, size_t size, WorldObject* aircraft) {
  Avionics scratch{};
  Avionics* a = AvionicsOf(aircraft);
  return AvionicsStateDecode(block, size, a ? a : &scratch);
}

Avionics* AvionicsOf(WorldObject* object) {
  if (!object) return nullptr;
  ObjComponent* c = object->components[kObjSlotAvionics];
  // Comparing the table first keeps the cast away from another kind of component in that slot.
  return c && c->ops == &kAvionicsOps.base ? Av(c) : nullptr;
}

void AvionicsReset(void* avionics) {
  auto* a = static_cast<Avionics*>(avionics);
  if (!a) return;
  // Starting the lag at the present altitude makes the vertical speed read zero. Left at 0 with
  // the aircraft at 1000 m, it would show a climb of 100 m/s.
  a->laggedAltitude = AvAltitude(reinterpret_cast<ObjComponent*>(a));
  a->slip = 0.0f;
  AvionicsRetune(a);
}

// Every radio is marked changed so that its display and its listeners take
// it again; the pilot follows the COM radio itself each frame.
void AvionicsRetune(Avionics* a) {
  // Cleared first, which ends the state AvionicsElectricalFailed reports and lets a new failure be
  // armed.
  a->failure = AcFailure{};
  for (int i = 0; i < 2; ++i) {
    a->com[i].changed = a->nav[i].changed = a->vor[i].changed = a->xpdr[i].changed = 1;
    // The radios that a power failure cleared get their default frequencies back.
    if (a->com[i].present && a->com[i].frequency <= 0.0f)
      a->com[i].frequency = static_cast<float>(AvionicsDefaultComFrequency(a));
    if (a->xpdr[i].present && a->xpdr[i].code <= 0.0f) a->xpdr[i].code = 1200.0f;
    // NAV and VOR are tuned even when not present, which does no lasting harm: AvNav and AvVor
    // rebuild such an entry on first request.
    if (a->nav[i].frequency <= 0.0f) a->nav[i].frequency = static_cast<float>(AvionicsDefaultNavFrequency(a));
    if (a->vor[i].frequency <= 0.0f) a->vor[i].frequency = static_cast<float>(AvionicsDefaultVorFrequency(a));
  }
}

// Unlike AvionicsRetune this leaves frequencies, codes and any failure alone; it marks the radios
// changed and restarts the clocks in use from now.
void AvionicsApplyToPilot(Avionics* a) {
  for (int i = 0; i < 2; ++i) a->com[i].changed = a->nav[i].changed = a->vor[i].changed = a->xpdr[i].changed = 1;
  for (PanelClock& c : a->clock) {
    if (!c.present) continue;
    c.start = AvionicsNow();
    c.shown = -1;
  }
}

// The first failure wins: false means there is no avionics or one is already armed. The power goes
// when AvUpdate has counted the seconds down.
bool AvionicsFailElectrical(Avionics* a, double seconds) {
  if (!a || a->failure.kind != 0) return false;
  a->failure = AcFailure{4, static_cast<float>(seconds), 0.0f};
  return true;
}

// A failure armed with 0 seconds counts as failed at once, while the radios are cleared by the
// next step of AvUpdate longer than zero.
bool AvionicsElectricalFailed(const Avionics* a) { return a && a->failure.kind != 0 && a->failure.countdown <= 0.0f; }

// The values written are all zero or below, the test AvionicsRetune uses to find what needs a
// default again. The failure itself stays recorded until then.
void AvionicsPowerFail(Avionics* a) {
  if (FlightSoundManager* sound = SoundManagerCurrent()) sound->PlayAvionicsWarning();
  for (int i = 0; i < 2; ++i) {
    if (a->com[i].present) a->com[i].frequency = -1.0f;
    if (a->xpdr[i].present) a->xpdr[i].code = -1.0f;
    if (a->nav[i].present) a->nav[i].frequency = 0.0f;
    if (a->vor[i].present) a->vor[i].frequency = 0.0f;
  }
}

namespace {
double (*g_nextAtc)() = nullptr;
}
// The pilot knows the controllers around it; without a pilot there is none.
double AvionicsNextAtcFrequency(void*) { return g_nextAtc ? g_nextAtc() : 0.0; }
// Null removes the source, and the frequency then reads 0.
void AvionicsSetNextAtcSource(double (*next)()) { g_nextAtc = next; }

double AvionicsDefaultComFrequency(Avionics* a) {
  float w[3];
  World(reinterpret_cast<ObjComponent*>(a), w);
  const Airport* airport = AirportCurrent();
  // At 30 m or more above the coarse terrain the aircraft counts as flying and gets the tower,
  // below that the ground controller. A frequency of 0 means there is none and the fixed one is
  // used.
  const double f = w[2] - TerrainCoarseHeight(w) >= 30.0f ? AirportGetTowerFrequency(airport)
                                                          : AirportGetGroundFrequency(airport);
  return f != 0.0 ? f : 122.8;
}
double AvionicsDefaultNavFrequency(Avionics*) {
  // The position plays no part; the current airport's best ILS runway decides.
  const RunwayEnd* r = AirportBestIlsRunway(AirportCurrent(), nullptr);
  const double f = r ? RunwayGetIlsFrequency(r) : 0.0;
  return f != 0.0 ? f : 111.7;
}
double AvionicsDefaultVorFrequency(Avionics* a) {
  float w[3];
  World(reinterpret_cast<ObjComponent*>(a), w);
  const Beacon* best = nullptr;
  float bestD = 0.0f;
  for (const Beacon* b = BeaconsFind(0, -1.0f, w); b; b = b->next) {
    const float dx = b->position[0] - w[0], dy = b->position[1] - w[1], dz = b->position[2] - w[2];
    // Squared distances order the beacons just as well and save the root.
    const float d = dx * dx + dy * dy + dz * dz;
    // The list runs in reverse table order: an equal distance keeps the later (first-found) one.
    if (!best || d <= bestD) {
      best = b;
      bestD = d;
    }
  }
  return best && best->frequency != 0.0f ? best->frequency : 115.8;
}

namespace {
// Writes values byte by byte, lowest byte first, so the block has no padding and does not depend
// on the host's byte order: 0x01020304 becomes 04 03 02 01. Floating-point values keep their exact
// bits.
struct Out {
  std::vector<uint8_t> b;
  void U8(uint8_t v) { b.push_back(v); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void D(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
};
// The reverse of Out. The pointer moves on without a bounds check, so the caller must check the
// block's size beforehand.
struct In {
  const uint8_t* p;
  uint8_t U8() { return *p++; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
    return v;
  }
  float F() {
    const uint32_t u = U32();
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  double D() {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(*p++) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
};
}  // namespace

// With two of each device the fields add up to 147 bytes, which must equal kAvionicsStateSize. A
// field added, removed or moved here needs the same change in AvionicsStateDecode.
std::vector<uint8_t> AvionicsStateEncode(const Avionics* a) {
  Out o;
  o.F(a->slip);
  o.F(a->laggedAltitude);
  o.F(a->turnRate);
  for (const ComRadio& r : a->com) {
    o.U8(r.present), o.U8(r.changed), o.F(r.frequency), o.U8(r.on);
  }
  for (const NavRadio& r : a->nav) {
    o.U8(r.present), o.U8(r.changed), o.F(r.frequency), o.F(r.localizerNeedle), o.F(r.glideSlopeNeedle);
    // The second marker goes before the first, and the decoder reads them in that order.
    o.U8(r.markerTone2), o.F(r.markerPhase2), o.U8(r.markerTone1), o.F(r.markerPhase1);
  }
  for (const VorRadio& r : a->vor) {
    o.U8(r.present), o.U8(r.changed), o.F(r.frequency), o.F(r.course), o.U8(r.dmeSpeed);
  }
  for (const PanelClock& c : a->clock) {
    // A shown value of -1 travels as 0xFFFFFFFF and comes back as -1.
    o.U8(c.present), o.D(c.start), o.U32(static_cast<uint32_t>(c.shown));
  }
  for (const Transponder& r : a->xpdr) {
    o.U8(r.present), o.U8(r.changed), o.F(r.code), o.U8(r.on);
  }
  o.U8(a->panelSwitch);
  o.U8(a->carbHeat);
  o.U8(a->failure.kind), o.F(a->failure.countdown), o.F(a->failure.rate);
  return o.b;
}

bool AvionicsStateDecode(const uint8_t* data, size_t size, Avionics* a) {
  // Checked once for the whole block, so no read below can run past it; bytes beyond the block are
  // ignored.
  if (!data || size < kAvionicsStateSize) return false;
  // Starting from a copy keeps what the block does not carry, such as the ops table and the owner.
  Avionics n = *a;
  In in{data};
  n.slip = in.F();
  n.laggedAltitude = in.F();
  n.turnRate = in.F();
  for (ComRadio& r : n.com) {
    // The comma operator fixes the order from left to right, which the moving read pointer depends
    // on.
    r.present = in.U8(), r.changed = in.U8(), r.frequency = in.F(), r.on = in.U8();
  }
  for (NavRadio& r : n.nav) {
    r.present = in.U8(), r.changed = in.U8(), r.frequency = in.F(), r.localizerNeedle = in.F();
    r.glideSlopeNeedle = in.F(), r.markerTone2 = in.U8(), r.markerPhase2 = in.F(), r.markerTone1 = in.U8();
    r.markerPhase1 = in.F();
  }
  for (VorRadio& r : n.vor) {
    r.present = in.U8(), r.changed = in.U8(), r.frequency = in.F(), r.course = in.F(), r.dmeSpeed = in.U8();
  }
  for (PanelClock& c : n.clock) {
    c.present = in.U8(), c.start = in.D(), c.shown = static_cast<int32_t>(in.U32());
  }
  for (Transponder& r : n.xpdr) {
    r.present = in.U8(), r.changed = in.U8(), r.code = in.F(), r.on = in.U8();
  }
  n.panelSwitch = in.U8();
  n.carbHeat = in.U8();
  n.failure.kind = in.U8(), n.failure.countdown = in.F(), n.failure.rate = in.F();
  *a = n;
  return true;
}

// False for a null file or a short write; the avionics must not be null.
bool AvionicsStateWrite(std::FILE* file, const Avionics* a) {
  const std::vector<uint8_t> b = AvionicsStateEncode(a);
  return file && std::fwrite(b.data(), 1, b.size(), file) == b.size();
}

bool AvionicsStateRead(std::FILE* file, Avionics* a) {
  uint8_t b[kAvionicsStateSize];
  // A short read returns before decoding, so the avionics keeps its old state.
  if (!file || std::fread(b, 1, sizeof b, file) != sizeof b) return false;
  return AvionicsStateDecode(b, sizeof b, a);
}

// Null brings the game clock back. The trace line keeps using the game clock's own frame count.
void AvionicsSetClockSource(double (*now)()) { g_now = now ? now : GameClockNow; }
double AvionicsNow() { return g_now(); }
