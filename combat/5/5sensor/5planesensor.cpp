/*
 * Runs the sensors held in an aircraft's record. The tick refreshes the ground lists, scans the
 * radar along the pilot's look and the second sensor along the airframe, drops ended contacts and
 * last ages the radar warning. The control functions step the same records, and PlaneSensorEvent
 * feeds the warning record from incoming messages. PlaneSensorsInit has to come before the first
 * tick, because the scans read the range and cone it derives.
 */
#include "5sensor/5planesensor.h"

#include <cmath>
#include <cstring>
#include <string>

#include "0trace/0trace.h"
#include "3camera/3camera.h"
#include "5plane/5plane.h"
#include "5sensor/5sensor.h"
#include "5netcomm/5netcomm.h"
#include "5session/5pending.h"

namespace {

// Called by the aircraft's own tick and controls: the task's data is its record.
AircraftData* Data(Task* t) { return t ? static_cast<AircraftData*>(t->data) : nullptr; }

// True once in `period` ticks. The period must be a power of two, since period - 1 serves as a bit
// mask. Adding defSerial spreads the tasks over different ticks: with period 32, offset 16 and
// serial 0 it fires at ticks 16, 48 and 80.
bool Every(const Task* t, int32_t period, int32_t offset = 0) {
  return ((SchedGameTicks + t->defSerial + offset) & (period - 1)) == 0;
}

double ClampHalfTurn(double a) {
  const double limit = 1.5707963268;
  return a < -limit ? -limit : a > limit ? limit : a;
}

// The radar looks where the pilot looks in the virtual cockpit views.
void ScanOrientation(Task* t, AircraftData* d, Matrix& out) {
  MatCopy(out, t->orientation);
  if (t->player == kPlayerComputer) return;
  CameraState* c = CameraGet(0);
  if (!c || (c->viewMode != 1 && c->viewMode != 2)) return;
  // The head values count half turns: 0.5 becomes a quarter turn, while 2.0 would be a full circle
  // and is held at a quarter turn.
  const double yaw = ClampHalfTurn(d->head.look2 * 3.14159265358979323846);
  const double pitch = ClampHalfTurn(d->head.look1 * 3.14159265358979323846);
  // In the aircraft's frame (x right, y up, z forward); a negative pitch looks up.
  Vec f{std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
  // The right axis has no pitch term, so it stays level and at right angles to f. At zero yaw and
  // pitch the cross product of f (0,0,1) and r (1,0,0) gives u = (0,1,0).
  Vec r{std::cos(yaw), 0.0, -std::sin(yaw)};
  Vec u;
  VecCross(u, f, r);
  Matrix head{};
  // The rows must be right, up, forward in this order: the cone test takes row 2 as the looking
  // direction.
  const Vec rows[3] = {r, u, f};
  for (int i = 0; i < 3; ++i) {
    head.m[i][0] = rows[i].x;
    head.m[i][1] = rows[i].y;
    head.m[i][2] = rows[i].z;
  }
  MatMultiply(out, t->orientation, head);
}

// Joins the ids, with strengths when given, as in "12:3.50,17:1.20". An empty list becomes "-" so
// that the trace line keeps its number of fields.
std::string Handles(TaskHandle* h, const float* strengths, int32_t count) {
  std::string s;
  char b[48];
  for (int32_t i = 0; i < count; ++i) {
    if (strengths) std::snprintf(b, sizeof b, "%s%d:%.2f", i ? "," : "", h[i].id, double(strengths[i]));
    else std::snprintf(b, sizeof b, "%s%d", i ? "," : "", h[i].id);
    s += b;
  }
  return s.empty() ? "-" : s;
}

int32_t IdOf(const TaskHandle& h) { return h.task ? h.id : -1; }

}  // namespace

void PlaneSensorsInit(AircraftData* d) {
  SensorStateInit(&d->radar, 1, 0.25);
  SensorStateInit(&d->secondSensor, 2, 1.0);
  IfdlDisplayInit(&d->datalink);
  RwrInit(&d->warnings);
  SensorInit(&d->groundSensor);
}

void PlaneSensorsTick(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  GroundContacts& g = d->groundSensor;
  if (t->player != kPlayerComputer) {
    // The vehicle scan tests terrain sight for the vehicles in range, so it runs on one tick in
    // 32; on the others ended vehicles are only pruned.
    if (Every(t, 32, 16)) ContactsScanVehicles(t, &g);
    else ContactsPrune(&g.vehicles);
    ContactsScanTargets(t, &g);
    ContactsScanStations(t, &g);
  }
  // Taken before the scan, which clears a lock it no longer sees.
  d->lockTargetAtTickStart = TaskHandleGet(&d->radar.lock);
  d->previousLockFlag = d->stores.lockFlag;
  // Both scans depend on the radar's switch. Only the radar follows the head; the second sensor
  // gets the plain airframe orientation.
  if (d->radar.active) {
    Matrix look;
    ScanOrientation(t, d, look);
    SensorScan(t, &d->radar, look, 0);
    SensorScan(t, &d->secondSensor, t->orientation, 0);
  }
  // Needed even without a scan: with the radar off nothing else here would remove contacts that
  // have ended.
  SensorPrune(&d->radar);
  SensorPrune(&d->secondSensor);
  IfdlCheckLost(t, &d->datalink);
  // Traced before the warning ages: a paint of this tick shows its full 10 ticks.
  if (t->player == uint8_t(TaskLocalMachine) && GameTraceOn()) PlaneSensorsTrace(t);
  RwrTick(&d->warnings);
}

void RadarSwitch(Task* t, int32_t on) {
  AircraftData* d = Data(t);
  // SensorToggle only flips the state, so it is called just when the wanted state differs. Both
  // sides are reduced to booleans, so any nonzero `on` means on.
  if (d && (d->radar.active != 0) != (on != 0)) SensorToggle(&d->radar);
}

void RadarSelectTarget(Task* t, int32_t step) {
  if (AircraftData* d = Data(t)) TargetCycle(t, &d->radar, step);
}

void RadarRangeStep(Task* t, int32_t step) {
  AircraftData* d = Data(t);
  if (!d) return;
  // A step of 0 counts as down.
  if (step > 0) SensorScaleUp(&d->radar);
  else SensorScaleDown(&d->radar);
}

void RadarModeStep(Task* t) {
  if (AircraftData* d = Data(t)) SensorModeCycle(&d->radar);
}

void GroundSensorModeStep(Task* t, int32_t step) {
  if (AircraftData* d = Data(t)) SensorCycleMode(&d->groundSensor, step);
}

void GroundListSelect(Task* t, int32_t list, int32_t step) {
  AircraftData* d = Data(t);
  if (!d) return;
  GroundContacts& g = d->groundSensor;
  switch (list) {
    case 0: ContactsSelectTarget(t, &g.targets, step); break;
    case 1: ContactsSelectVehicle(t, &g.vehicles, step); break;
    case 2: ContactsSelectStation(t, &g.stations, step); break;
    default: break;
  }
}

void PlaneSensorEvent(Task* t, const TaskUpdateMessage* m) {
  // Only the aircraft of this machine hold the record (replicas do not).
  if (!t || !t->data || TaskIsRemote(t) || !m) return;
  AircraftData* d = Data(t);
  // A lock message carries its meaning in its kind alone, so it is handled before the payload
  // checks.
  if (m->kind == kUpdateSensorLock) {
    RwrSetLockWarning(&d->warnings);
    return;
  }
  // A paint too short for its fields is dropped: it names no emitter.
  if (m->kind != kUpdateSensorRadar || !m->payload || m->size < kRadarPaintBytes) return;
  // Builds the value from bytes, lowest first, which works at any alignment and on any byte order
  // of the host.
  auto i32 = [&](int at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t{m->payload[at + i]} << (8 * i);
    return static_cast<int32_t>(u);
  };
  auto f64 = [&](int at) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t{m->payload[at + i]} << (8 * i);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  };
  // The offsets mirror RadarPaintPack: id at 0, side at 4, position at 8, 16 and 24. The flag at
  // 32 is not used here.
  RwrAddEmitter(&d->warnings, i32(0), i32(4), Vec{f64(8), f64(16), f64(24)});
}

void PlaneSensorsInstall() { PlaneLocalEventSetSensorHook(&PlaneSensorEvent); }

void PlaneSensorsTrace(const Task* task) {
  // The record is used unchecked, so callers must pass a task that has one.
  auto* d = static_cast<AircraftData*>(task->data);
  SensorState& r = d->radar;
  SensorState& s = d->secondSensor;
  std::string emitters;
  char b[64];
  for (int32_t i = 0; i < d->warnings.count; ++i) {
    const RwrEmitter& e = d->warnings.emitters[i];
    std::snprintf(b, sizeof b, "%s%d/%d/%d", i ? "," : "", e.emitterId, e.emitterSide, e.timer);
    emitters += b;
  }
  if (emitters.empty()) emitters = "-";
  GroundContacts& g = d->groundSensor;
  // The strings returned by Handles live until this whole call ends, so their c_str pointers stay
  // valid for it. The cone is stored in radians and written in degrees.
  GameTrace("sensor",
            "%d radar %d mode %d scale %.3f range %.0f cone %.1f contacts %d %s lock %d "
            "second %d %s emitters %d %s lockwarn %d/%d datalink %d/%.0f/%d targets %d/%d "
            "vehicles %d/%d stations %d/%d groundmode %d aim %.0f %.0f %.0f",
            task->id, r.active, r.mode, r.scale, r.range, r.cone * 57.29577951308232, r.count,
            Handles(r.contacts, r.strengths, r.count).c_str(), IdOf(r.lock), s.count,
            Handles(s.contacts, nullptr, s.count).c_str(), d->warnings.count, emitters.c_str(),
            d->warnings.lockWarning, d->warnings.warningTimer, d->datalink.active,
            d->datalink.displayRange, IdOf(d->datalink.awacs), g.targets.count, IdOf(g.targets.selected),
            g.vehicles.count, IdOf(g.vehicles.selected), g.stations.count, IdOf(g.stations.selected),
            g.mode, g.aimPoint.x, g.aimPoint.y, g.aimPoint.z);
}

void PlaneHeadOrientation(Task* task, Matrix& out) {
  ScanOrientation(task, static_cast<AircraftData*>(task->data), out);
}
