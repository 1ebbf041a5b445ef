/*
 * Presents weapons in flight and predicts where they will land. Local weapons and network replicas
 * carry different data records, so drawing, sounds and signature each go by the kind of task.
 * WeaponPackUpdate writes a weapon's type, motor and target id behind the position bytes, and
 * WeaponReplicaUpdate reads them back in the same layout, so the two must change together. The
 * replica's run then smooths the position, feeds the trail and starts the sounds. The predictions
 * share one stepping walk, which WeaponAimSolution uses for an aircraft's aim point.
 */
#include "5weapview/5weapview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "0error/0error.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3camera/3camera.h"
#include "3raster/3raster.h"
#include "3trail/3trail.h"
#include "3view/3modeldraw.h"
#include "3view/3view.h"
#include "4attach/4attach.h"
#include "5plane/5plane.h"
#include "5session/5session.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr double kGravity = 1.088888888888889;  // 980 / 900 cm per tick squared
constexpr int32_t kSeekerColour = 14;

WeaponData* LocalData(Task* t) { return static_cast<WeaponData*>(t->data); }
WeaponReplicaData* ReplicaData(Task* t) { return static_cast<WeaponReplicaData*>(t->data); }

// A NaN is unequal to itself, so one bad component fails the test; infinities pass.
bool IsNumber(const Vec& v) { return v.x == v.x && v.y == v.y && v.z == v.z; }

double FirstMeshRadius(const Task* t) {
  return t->model && t->model->levels > 0 && t->model->mesh[0] ? t->model->mesh[0]->radius : 0.0;
}

// Volume and pitch are set even without a camera; only the placing needs one, and the listener is
// taken as standing still.
void MotorSound(SfxInstance* sound, Task* t, double motor) {
  if (!sound || !t) return;
  const int32_t volume = WeaponMotorVolume(motor);
  for (int32_t i = 0; i < sound->sfx.voiceCount; ++i) {
    sound->sfx.voices[i].volume = volume;
    sound->sfx.voices[i].pitch = 256;
  }
  CameraState* c = CameraGet(0);
  if (!c) return;
  const Vec still{0.0, 0.0, 0.0};
  SfxSpatialise(sound, t->position, t->velocity, c->position, still, c->orientation);
}

// The predictions' common walk: gravity, drag and (with a target point)
// steering, until the point falls below the terrain under it.
int32_t Predict(int32_t type, const Vec& start, const Vec& velocity, const Vec* targetPoint, Vec* out,
                double dt) {
  *out = start;
  // A start that is not a number never meets the ground, nor does a point
  // over no terrain: no solution rather than an endless walk.
  if (!IsNumber(start) || !IsNumber(velocity) || !(dt == dt)) return 0;
  GroundProbe probe;
  GroundProbeInit(start, &probe);
  if (probe.groundHeight == kWorldNoTerrain) return 0;
  // Inside the walk velocity is cm per step of dt ticks, so gravity grows with dt squared and drag
  // is raised to the power dt: at dt 10 a step adds 108.9 and keeps 0.999 to the tenth, about
  // 0.990.
  const double g = kGravity * dt * dt;
  const double k = MathPow(WeaponTypeGet(type).drag, dt);
  const double pull = targetPoint ? MathPow(0.02, dt) : 0.0;
  Vec p = start, v = velocity;
  VecScale(v, dt);
  for (int32_t n = 0; n < kWeaponPredictSteps; ++n) {
    v.z += g;
    VecScale(v, k);
    if (targetPoint) {
      const double s = VecLength(v);
      Vec d;
      VecSub(d, *targetPoint, p);
      // The nudge towards the target is added and the old length put back, so steering turns the
      // path without changing its speed. Zero vectors are skipped since they have no direction to
      // set a length along.
      if (!VecIsZero(d) && s > 0.0) {
        VecSetLength(d, s * pull);
        VecAdd(v, v, d);
        VecSetLength(v, s);
      }
    }
    const Vec before = p;
    VecAdd(p, p, v);
    GroundProbeUpdate(p, &probe);
    if (probe.groundHeight < p.z) {
      // The impact is where the last step meets the ground, not the step's
      // end up to a step below it: a glide weapon aimed at a point under the
      // ground dives short of the target (by 100 m from 1500 m up).
      const double f = p.z > before.z ? (probe.groundHeight - before.z) / (p.z - before.z) : 1.0;
      // A negative share means the step already began below the ground height found at its end, as
      // with rising terrain; the step's end then gives x and y.
      if (f >= 0.0 && f <= 1.0) {
        out->x = before.x + (p.x - before.x) * f;
        out->y = before.y + (p.y - before.y) * f;
      } else {
        *out = p;
      }
      out->z = probe.groundHeight;
      return 1;
    }
  }
  *out = p;
  return 0;
}

}  // namespace

const double* WeaponSignature(Task* t) {
  if (!t || !t->data) return nullptr;
  const TaskSignature& s = TaskIsRemote(t) ? ReplicaData(t)->signature : LocalData(t)->signature;
  // Points into the task's own data, so it holds only as long as that data does.
  return &s.radar;
}

// ---- trails ----

Task* WeaponTrailCreate(Task* t, int32_t length) {
  return TrailCreate(t, length, 0, -4, 5000, 1073742024);
}

void WeaponTrailPoint(Task* t, Task* trail, double motor, int32_t size) {
  // The trail may have ended under the weapon (its record then another
  // task's): only a live trail of this weapon takes the point.
  if (!trail || motor == 0.0 || !TrailOf(trail, t)) return;
  // Row 2 of the orientation is the nose, so the tail is one mesh radius back along it, or the
  // position itself without a mesh.
  Vec tail{t->orientation.m[2][0], t->orientation.m[2][1], t->orientation.m[2][2]};
  VecScale(tail, -FirstMeshRadius(t));
  VecAdd(tail, tail, t->position);
  TrailAddPoint(trail, tail, static_cast<int16_t>(static_cast<int32_t>(size * motor)));
}

// ---- drawing ----

void WeaponDraw(Task* t) {
  const WeaponData* d = LocalData(t);
  if (d && WeaponTypeGet(d->type).trail == 2) {
    Vec back = t->velocity;
    VecScale(back, -0.5);
    VecAdd(back, back, t->position);
    int32_t a[3], b[3];
    ViewProjectPoint(a, t->position);
    ViewProjectPoint(b, back);
    if (a[2] > 4 && b[2] > 4) {
      CameraState* c = CameraGet(0);
      RasterLine(a[0], a[1], b[0], b[1], TextColour(c && c->nightVision ? 49 : 16));
    }
  }
  FlatLight = 247;
  TaskDrawModel(t);
  if (RasterGlideActive && d && WeaponTypeGet(d->type).trail == 1) {
    Vec tail{t->orientation.m[2][0], t->orientation.m[2][1], t->orientation.m[2][2]};
    VecScale(tail, -FirstMeshRadius(t));
    VecAdd(tail, tail, t->position);
    GlowDraw(tail, 0x200, 1);
  }
  CameraState* c = CameraGet(0);
  if (d && c && c->viewMode == 0 && TaskHandleGet(&c->followed) == t) SeekerDisplayDraw(t, d);
}

// Rebuilds right, up and nose from the velocity while keeping the old up axis as far as it can, so
// the roll does not jump. A weapon at rest is turned to face +x.
void WeaponOrientAlongVelocity(Task* t) {
  Vec f = t->velocity;
  if (VecIsZero(f)) f = Vec{1.0, 0.0, 0.0};
  VecNormalize(f);
  Vec up{t->orientation.m[1][0], t->orientation.m[1][1], t->orientation.m[1][2]};
  Vec r;
  VecCross(r, up, f);
  // Straight along the old up axis: any up at right angles does.
  if (VecIsZero(r)) VecCross(r, Vec{0.0, 0.0, -1.0}, f);
  if (VecIsZero(r)) r = Vec{0.0, 1.0, 0.0};
  VecNormalize(r);
  VecCross(up, f, r);
  const Vec rows[3] = {r, up, f};
  for (int i = 0; i < 3; ++i) {
    t->orientation.m[i][0] = rows[i].x;
    t->orientation.m[i][1] = rows[i].y;
    t->orientation.m[i][2] = rows[i].z;
  }
}

void WeaponDrawAlongVelocity(Task* t) {
  WeaponOrientAlongVelocity(t);
  WeaponDraw(t);
}

// Minutes, seconds and hundredths: 45 ticks are 150 hundredths and read 00:01:50. The minutes wrap
// to 00 after an hour.
std::string SeekerClockText(int32_t ticks) {
  const int32_t m = static_cast<int32_t>(ticks * 100 * (1.0 / 30.0));
  char text[9] = "00:00:00";
  // The second remainder keeps a negative time within the digits: -3 gives 7.
  auto digit = [](int32_t v) { return static_cast<char>('0' + (v % 10 + 10) % 10); };
  text[0] = digit(m / 60000 % 6);
  text[1] = digit(m / 6000 % 10);
  text[3] = digit(m / 1000 % 6);
  text[4] = digit(m / 100 % 10);
  text[6] = digit(m / 10 % 10);
  text[7] = digit(m % 10);
  return text;
}

void SeekerDisplayLine(const Graf2dContext& s, double x0, double y0, double x1, double y1) {
  Graf2dLine(s, Segment2{x0, y0, x1, y1}, kSeekerColour);
}

void SeekerDisplayPaint(const Graf2dContext& s, int32_t tick, int32_t launchTick, bool targetLive) {
  SeekerDisplayLine(s, 0.40, 0.375, 0.60, 0.375);
  SeekerDisplayLine(s, 0.50, 0.275, 0.50, 0.475);
  SeekerDisplayLine(s, 0.07, 0.07, 0.22, 0.07);
  SeekerDisplayLine(s, 0.07, 0.07, 0.07, 0.22);
  SeekerDisplayLine(s, 0.93, 0.07, 0.78, 0.07);
  SeekerDisplayLine(s, 0.93, 0.07, 0.93, 0.22);
  SeekerDisplayLine(s, 0.07, 0.68, 0.22, 0.68);
  SeekerDisplayLine(s, 0.07, 0.68, 0.07, 0.53);
  SeekerDisplayLine(s, 0.93, 0.68, 0.78, 0.68);
  SeekerDisplayLine(s, 0.93, 0.68, 0.93, 0.53);
  TextDrawScaled(s, SeekerClockText(tick - launchTick).c_str(), 0.92, 0.08, kSeekerColour, 1);
  // The bit tests make the words blink: TRACK 8 ticks on and 8 off, SCAN 16 and 16.
  if (targetLive && (tick & 8)) TextDrawScaled(s, "TRACK", 0.08, 0.08, kSeekerColour, 0);
  if (!targetLive && (tick & 16)) TextDrawScaled(s, "SCAN", 0.08, 0.08, kSeekerColour, 0);
}

void SeekerDisplayDraw(Task*, const WeaponData* d) {
  uint16_t* buffer = VideoBuffer();
  if (!buffer || !d) return;
  const Graf2dContext screen = Graf2dScreenContext(buffer, VideoWidth(), VideoHeight(), VideoPitch());
  TaskHandle target = d->target;
  SeekerDisplayPaint(screen, SchedGameTicks, d->launchTick, TaskHandleGet(&target) != nullptr);
}

// ---- sounds ----

int32_t WeaponMotorVolume(double motor) {
  // Motor 0 gives 128, 0.5 gives 192 and 1 gives 256. The bounds are tested before the cast
  // because converting NaN or a huge value to an integer is undefined; such a motor counts as 0.
  const double v = motor * 128.0;
  return 128 + (v == v && v > -1e9 && v < 1e9 ? static_cast<int32_t>(v) : 0);
}

void WeaponMotorSound(SfxInstance* sound, Task* t) {
  if (t && t->data) MotorSound(sound, t, LocalData(t)->motor);
}

void WeaponReplicaMotorSound(SfxInstance* sound, Task* t) {
  if (t && t->data) MotorSound(sound, t, ReplicaData(t)->motor);
}

// ---- replicas ----

void WeaponCreateReplica(Task* t) {
  t->run = &WeaponReplicaRun;
  t->destroy = &WeaponReplicaDestroy;
  t->draw = &WeaponReplicaDraw;
  auto* r = new WeaponReplicaData{};
  t->data = r;
  r->ticksSinceUpdate = 0;
  // Lower than any stamp from 0 up, so the first update is not taken for an old one.
  r->lastUpdateTime = -1;
  NetReplicaInit(&r->replica, t);
  SignatureInit(&r->signature, 0.5, 0.5);
  r->trail = WeaponTrailCreate(t, 15);
  r->targetId = -1;
  t->listMask |= (1u << 4) | (1u << 8);
  t->side = 9;
}

void WeaponReplicaUpdate(Task* t, const void* message) {
  WeaponReplicaData* r = t && t->data ? ReplicaData(t) : nullptr;
  const auto* m = static_cast<const TaskUpdateMessage*>(message);
  if (!r || !m) return;
  // An update stamped earlier than the last accepted one is dropped; one with an equal stamp is
  // still taken.
  if (r->lastUpdateTime > m->stamp) return;
  if (m->kind == 0) {
    // A remote update is refused whole when it is too short for its fields
    // or names a weapon type the table does not have.
    if (!m->payload || m->size < kWeaponUpdateBytes) {
      ReportWarning(ErrorFormat("weapon %d: a position update of %d bytes (not %d) is refused", t->id,
                                m->size, kWeaponUpdateBytes)
                        .c_str());
      return;
    }
    const int32_t type = m->payload[kNetPositionBytes];
    if (type >= kWeaponTypes) {
      ReportWarning(ErrorFormat("weapon %d: a position update of weapon type %d is refused", t->id, type)
                        .c_str());
      return;
    }
    // Stamped only after the checks, so a refused update does not shut out a good one with an
    // earlier stamp.
    r->lastUpdateTime = m->stamp;
    NetApplyPosition(t, &r->replica, m);
    r->type = type;
    r->motor = m->payload[kNetPositionBytes + 1] / 255.0;
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i) id |= uint32_t{m->payload[kNetPositionBytes + 2 + i]} << (8 * i);
    r->targetId = static_cast<int32_t>(id);
  } else {
    r->lastUpdateTime = m->stamp;
    if (m->kind == 1) {
      // The replica's destroy deletes r, so nothing may touch it after this.
      TaskEnd(t);
      return;
    }
  }
  // Reached by accepted messages only; stale and refused ones do not put off the end of a silent
  // replica.
  r->ticksSinceUpdate = 0;
}

void WeaponReplicaRun(Task* t) {
  // While the scheduler is not running the silence is not counted, so a pause does not end
  // replicas.
  if (!SchedIsRunning()) return;
  WeaponReplicaData* r = ReplicaData(t);
  if (r->ticksSinceUpdate > kWeaponReplicaSilentTicks) {
    TaskEnd(t);
    return;
  }
  ++r->ticksSinceUpdate;
  NetReplicaSmooth(t, &r->replica);
  WeaponTrailPoint(t, r->trail, r->motor, 2600);
  if (!r->soundsStarted && r->motor != 0.0) {
    r->soundsStarted = 1;
    SfxPlayAt(t, nullptr, SFX_MISSILE_FLYING, &WeaponReplicaMotorSound);
    SfxPlayAt(t, nullptr, SFX_MISSILE_RELEASE, &SfxPositionalUpdate);
  }
}

void WeaponReplicaDraw(Task* t) { TaskDrawModel(t); }

void WeaponReplicaDestroy(Task* t) {
  if (t->model) ModelRelease(t->model);
  t->model = nullptr;
  delete ReplicaData(t);
  t->data = nullptr;
}

void WeaponPackUpdate(Task* t, const WeaponData* d, uint8_t* out) {
  std::memset(out, 0, kWeaponUpdateBytes);
  // The first kNetPositionBytes are the network layer's position record.
  out[kNetPositionBytes] = static_cast<uint8_t>(d->type);
  // Clamped so the byte cannot wrap; 0.5 goes out as 127 and comes back as 0.498.
  const double motor = d->motor < 0.0 ? 0.0 : d->motor > 1.0 ? 1.0 : d->motor;
  out[kNetPositionBytes + 1] = static_cast<uint8_t>(motor * 255.0);
  TaskHandle target = d->target;
  Task* live = TaskHandleGet(&target);
  // No live target is sent as -1, four bytes of 255, which the replica reads back as -1.
  const uint32_t id = static_cast<uint32_t>(live ? live->id : -1);
  for (int i = 0; i < 4; ++i) out[kNetPositionBytes + 2 + i] = static_cast<uint8_t>(id >> (8 * i));
  (void)t;
}

// ---- impact predictions ----

int32_t WeaponPredictImpact(int32_t type, const Vec& start, const Vec& velocity, Vec* out, double dt) {
  return Predict(type, start, velocity, nullptr, out, dt);
}

int32_t WeaponPredictIntercept(int32_t type, const Vec& start, const Vec& velocity, const Vec& target,
                               Vec* out, double dt) {
  return Predict(type, start, velocity, &target, out, dt);
}

// Leaves the predicted impact in the aircraft's aimPoint and returns 1 when the steered fall ends
// near enough to the target. That try comes first; if it misses or there is no target, the plain
// fall overwrites the point.
int32_t WeaponAimSolution(Task* a, Task* target, int32_t type) {
  auto* d = static_cast<AircraftData*>(a->data);
  Vec& aim = d->groundSensor.aimPoint;
  const int32_t slot = StoresFindSlot(&d->stores, type, SessionUnlimitedAmmo(a));
  Vec release = a->position;
  VecAdd(release, release, a->velocity);
  Vec velocity = a->velocity;
  if (slot >= 0 && d->planeType && slot < d->planeType->stationCount) {
    const PlaneStation& st = d->planeType->stations[slot];
    Vec offset{st.x, st.y, st.z};
    MatRotateInv(offset, a->orientation);
    VecAdd(release, release, offset);
    if (st.kind != 0) {
      Vec down{a->orientation.m[1][0], a->orientation.m[1][1], a->orientation.m[1][2]};
      // Row 1 is up, so the negative factor throws the store down at 27.8 cm per tick, about 8.3
      // m/s.
      VecScale(down, -27.77777777777778);
      VecAdd(velocity, velocity, down);
    }
  }
  if (target) {
    // Longer ranges take coarser steps: 3 km gives 30 ticks a step and a tolerance of 30 x 1500
    // cm, 450 m, measured level and without height; under 100 m dt stays 1 and the tolerance 15 m.
    const double dt = std::fmax(1.0, VecDistance(a->position, target->position) * 0.0001);
    WeaponPredictIntercept(type, release, velocity, target->position, &aim, dt);
    const double dx = aim.x - target->position.x, dy = aim.y - target->position.y;
    if (std::sqrt(dx * dx + dy * dy) < dt * 1500.0) {
      aim = target->position;
      return 1;
    }
  }
  const double dt = std::fmax(1.0, d->heightAboveGround * 0.0001);
  WeaponPredictImpact(type, release, velocity, &aim, dt);
  return 0;
}
