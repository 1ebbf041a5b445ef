/*
 * Decides what a radar, an infrared seeker or a range-only sensor sees, and keeps the records
 * built from that. SensorScan fills one query, runs the nearby tasks of list 4 through
 * SensorDetect and stores handles with strengths; a radar hit also sends the target a paint, which
 * the receiver's warning record collects and ages. Range and cone are derived from a sensor row
 * and a scale, so each change of scale ends in RecomputeFromRow. Lists hold handles to tasks that
 * may end, so readers resolve them with TaskHandleGet and the prunes close the gaps.
 */
#include "5sensor/5sensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "5netcomm/5netcomm.h"
#include "5session/5pending.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5station/5station.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"

namespace {

// A mask to test against listMask, unlike the plain list numbers that index TaskLists.
constexpr uint16_t kListWeapons = 1u << 8;
constexpr int32_t kTypeChaff = 9;
constexpr int32_t kTypeFlare = 10;
constexpr int32_t kTypeAwacs = 45;

bool Live(const Task* t) { return t && t->priority != -1 && t->id != -1; }

// Gives -1 when the task, its definition or its type is absent, which matches none of the type
// constants above.
int32_t TypeIdOf(const Task* t) {
  return t && t->taskDef && t->taskDef->type ? t->taskDef->type->typeId : -1;
}

bool IsPlayerControlled(const Task* t) { return t->player != 255; }

// Leaves out height. Callers compare squares, which saves the square root.
double HorizontalDistanceSq(const Task* a, const Task* b) {
  const double dx = b->position.x - a->position.x, dy = b->position.y - a->position.y;
  return dx * dx + dy * dy;
}

double DistanceSq(const Task* a, const Task* b) {
  Vec rel;
  VecSub(rel, b->position, a->position);
  return VecLengthSq(rel);
}

// Steps 1 to 5 of the radar and infrared tests: the strength of the target
// (its radar or infrared signature), 0 when it is out of range, outside the
// cone, too faint or (when asked) hidden by the terrain. The signature is
// read only for a target inside the cone: most of a scan's tasks are not.
double ConeStrength(const SensorQuery& q, bool infrared) {
  const Vec& a = q.observer->position;
  const Vec& b = q.target->position;
  const double rx = b.x - a.x, ry = b.y - a.y, rz = b.z - a.z;
  const double d2 = rx * rx + ry * ry + rz * rz;
  // A target exactly at range still passes.
  if (d2 > q.rangeSquared) return 0.0;
  const double (*m)[3] = q.orientation.m;
  // The rows of the orientation are the right, up and forward axes, so this dot product is the
  // distance ahead of the observer.
  const double lz = m[2][0] * rx + m[2][1] * ry + m[2][2] * rz;
  // Rejects targets behind or abeam and also protects both divisions below: two tasks at the same
  // point have lz 0 and leave here, before the division by distance.
  if (lz <= 0.0) return 0.0;
  const double lx = m[0][0] * rx + m[0][1] * ry + m[0][2] * rz;
  const double ly = m[1][0] * rx + m[1][1] * ry + m[1][2] * rz;
  // Sideways offset over distance ahead is the tangent of the angle off the axis. A target 1000
  // aside and 1000 ahead gives 1.0, the very edge of a 90 degree cone, and passes.
  if (std::sqrt(lx * lx + ly * ly) / lz > q.tanHalfCone) return 0.0;
  TaskSignature sig;
  TaskSignatureGet(q.target, &sig);
  // Strength falls with distance and must reach 1. With a signature of 0.5 and a signature range
  // of 5,000,000, a target at 2,500,000 gives exactly 1.0 and is just seen.
  const double strength = (infrared ? sig.infraRed : sig.radar) * q.signatureRange / std::sqrt(d2);
  if (strength < 1.0) return 0.0;
  // Terrain is tested last, so it is consulted only for targets that passed all the other tests.
  if (q.lineOfSight && !WorldLineOfSight(a, b)) return 0.0;
  return strength;
}

// Starts from the table row each time, so repeated steps add up no error. Range and cone trade
// against each other: a row of 10,000,000 and 20 degrees at scale 0.25 gives 2,500,000 and 80
// degrees. At 0.125 the cone is 160 degrees, still below the 180 where the tangent of its half
// breaks down.
void RecomputeFromRow(SensorState* s) {
  const WeaponSensor& row = WeaponSensorGet(s->sensor);
  s->range = row.range * s->scale;
  s->cone = row.cone / s->scale;
  s->tanHalfCone = MathTan(0.5 * s->cone);
}

// Removes ended entries: each is replaced by the last one, whose strength
// goes with it, until the entry at that place is alive or the list ends.
template <typename Remove>
void PruneEntries(TaskHandle* contacts, int32_t* count, Remove moveLast) {
  for (int32_t i = 0; i < *count; ++i) {
    // A loop, not a single test, because the entry moved in may have ended too. With A, x, B, y
    // and x, y ended, y moves to place 1, then B does, leaving A, B. When the ended entry is
    // itself the last, lowering the count is enough.
    while (i < *count && !TaskHandleGet(&contacts[i])) {
      --*count;
      if (i < *count) moveLast(i, *count);
    }
  }
}

// The ground-list scans: the live tasks of `list` that pass `keep`, at most
// 100; a selection found among them stays, any other is cleared.
template <typename Keep>
void ScanList(int32_t list, ContactList* out, Keep keep) {
  out->count = 0;
  bool selectedSeen = false;
  Task* selected = TaskHandleGet(&out->selected);
  // The scan stops at a full list, so a selected task further down the source list loses its
  // selection as well.
  for (int32_t k = 0; k < TaskLists.listCount[list] && out->count < kSensorContacts; ++k) {
    Task* t = TaskLists.list[list][k];
    if (!Live(t) || !keep(t)) continue;
    TaskHandleSet(&out->contacts[out->count++], t);
    // The id must match as well as the pointer: the same task storage under another id is not the
    // selected task.
    if (selected == t && out->selected.id == t->id) selectedSeen = true;
  }
  if (!selectedSeen) TaskHandleClear(&out->selected);
}

// Sorts handles (and, when given, their strengths) by distance from `from`,
// nearest first; ended entries go last.
void SortByDistance(Task* from, TaskHandle* contacts, float* strengths, int32_t count) {
  struct Entry {
    TaskHandle handle;
    float strength;
    double d2;
  };
  // A fixed buffer, so count must not exceed kSensorContacts.
  Entry entries[kSensorContacts];
  for (int32_t i = 0; i < count; ++i) {
    Task* t = TaskHandleGet(&contacts[i]);
    entries[i] = {contacts[i], strengths ? strengths[i] : 0.0f, t ? DistanceSq(from, t) : HUGE_VAL};
  }
  // The sort is stable so that contacts at equal distance keep their order from one call to the
  // next; otherwise stepping could skip one or return to it.
  std::stable_sort(entries, entries + count, [](const Entry& a, const Entry& b) { return a.d2 < b.d2; });
  for (int32_t i = 0; i < count; ++i) {
    contacts[i] = entries[i].handle;
    if (strengths) strengths[i] = entries[i].strength;
  }
}

bool IsWingman(const Task* t) {
  for (int32_t i = 0; i < CrewWingmanCount(); ++i)
    if (CrewWingmanTask(i) == t) return true;
  return false;
}

int32_t IndexById(TaskHandle* contacts, int32_t count, int32_t id) {
  for (int32_t i = 0; i < count; ++i)
    if (contacts[i].id == id) return i;
  return -1;
}

// Sorts first and then finds the selection by id, because its place may have changed since the
// last step. Without a selection, or when it is not in the list, the nearest entry is taken
// whatever the step.
Task* SelectStep(Task* aircraft, ContactList* list, int32_t step) {
  if (list->count == 0) return nullptr;
  SortByDistance(aircraft, list->contacts, nullptr, list->count);
  int32_t index = 0;
  Task* selected = TaskHandleGet(&list->selected);
  if (selected) {
    const int32_t i = IndexById(list->contacts, list->count, list->selected.id);
    index = i < 0 ? 0 : i + step;
  }
  // Wraps at both ends: with 3 entries, 2 + 1 becomes 0 and 0 - 1 becomes 2.
  if (index >= list->count) index = 0;
  if (index < 0) index = list->count - 1;
  Task* pick = TaskHandleGet(&list->contacts[index]);
  // The sound plays only for a player and only on a real change, so stepping through a list of one
  // stays silent.
  if (IsPlayerControlled(aircraft) && pick != selected) SfxPlayAt(aircraft, nullptr, SFX_TARGET_CYCLE, nullptr);
  TaskHandleSet(&list->selected, pick);
  return pick;
}

// Truncation toward zero held within 32 bits (NaN gives 0): a point far off
// the map or a broken position must not make an undefined conversion.
int32_t Trunc32(double v) {
  // Only NaN differs from itself.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  // Written as a difference because 2147483648 does not fit an int before the minus sign applies.
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

void PutInt32(uint8_t* p, int32_t v) {
  // Shifting the unsigned value gives the same bytes for negative numbers on any host, lowest byte
  // first.
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
void PutDouble(uint8_t* p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

// ---- signatures ----

void SignatureInit(double* block, int32_t count, double radar, double infraRed) {
  block[0] = radar;
  block[1] = infraRed;
  for (int32_t i = 2; i < count; ++i) block[i] = 0.0;
}

void SignatureInit(TaskSignature* s, double radar, double infraRed) {
  s->radar = radar;
  s->infraRed = infraRed;
}

bool TaskSignatureGet(Task* t, TaskSignature* out) {
  *out = TaskSignature{0.0, 0.0};
  // Each link of the chain may be absent. The output was zeroed first, so a caller that ignores
  // the result still reads a target without any signature.
  const TaskType* type = t && t->taskDef ? t->taskDef->type : nullptr;
  const double* block = type && type->NetState ? type->NetState(t) : nullptr;
  if (!block) return false;
  *out = TaskSignature{block[0], block[1]};
  return true;
}

// ---- detection ----

double SensorDetect(const SensorQuery& q) {
  // These checks come before the choice of kind because the detectors use both pointers unchecked.
  if (!q.observer || !q.target || q.observer == q.target || q.target->id == -1) return 0.0;
  switch (q.kind) {
    case 1: return SensorDetectRadar(q);
    case 2: return SensorDetectInfrared(q);
    case 3: return SensorDetectRange(q);
    default: return 0.0;
  }
}

double SensorDetectRadar(const SensorQuery& q) {
  const double strength = ConeStrength(q, false);
  // Leaving here keeps an unseen target from being told about the radar.
  if (strength == 0.0) return 0.0;
  const Session* s = SessionGet();
  // In game mode 2 a paint goes out only when NetUpdateDue allows it for this observer; otherwise,
  // or with no session, each detection sends one. The returned strength is the same either way.
  if (!(s && s->gameMode == 2) || NetUpdateDue(q.observer, 8)) RadarPaintNotify(q.observer, q.target);
  return strength;
}

double SensorDetectInfrared(const SensorQuery& q) { return ConeStrength(q, true); }

double SensorDetectRange(const SensorQuery& q) {
  // Looks all round: orientation, cone, signature and terrain play no part, and the strength is a
  // plain 1.
  return DistanceSq(q.observer, q.target) <= q.rangeSquared ? 1.0 : 0.0;
}

// ---- sensor states ----

void SensorStateInit(SensorState* s, int32_t sensor, double scale) {
  s->active = 1;
  s->sensor = sensor;
  s->mode = 0;
  s->scale = scale;
  // Needs sensor and scale to be set already. The contact array is not cleared, since a count of 0
  // hides it.
  RecomputeFromRow(s);
  s->displayRange = 96.0;
  s->count = 0;
  TaskHandleClear(&s->lock);
}

void SensorScan(Task* observer, SensorState* s, const Matrix& orientation, int32_t lineOfSight) {
  const WeaponSensor& row = WeaponSensorGet(s->sensor);
  s->count = 0;
  SensorQuery q{};
  q.kind = row.kind;
  q.lineOfSight = lineOfSight;
  q.range = s->range;
  q.rangeSquared = s->range * s->range;
  // The row's unscaled range: a shorter display scale limits how far the scan reaches but does not
  // weaken the echoes within it.
  q.signatureRange = row.range;
  q.cone = s->cone;
  q.tanHalfCone = s->tanHalfCone;
  q.observer = observer;
  MatCopy(q.orientation, orientation);
  const double box = row.range;
  Task* locked = TaskHandleGet(&s->lock);
  bool lockSeen = false;
  for (int32_t k = 0; k < TaskLists.listCount[4] && s->count < kSensorContacts; ++k) {
    Task* t = TaskLists.list[4][k];
    if (!Live(t)) continue;
    // A coarse square around the observer that drops distant tasks before the full test. It is
    // strict, so at full scale a task exactly at the row's range along x is left out, although the
    // range test alone would accept it.
    if (!(std::fabs(t->position.x - observer->position.x) < box &&
          std::fabs(t->position.y - observer->position.y) < box))
      continue;
    q.target = t;
    const double strength = SensorDetect(q);
    // An exact comparison works because the detectors return a literal 0.0 for unseen.
    if (strength == 0.0) continue;
    TaskHandleSet(&s->contacts[s->count], t);
    s->strengths[s->count] = static_cast<float>(strength);
    ++s->count;
    if (locked == t && s->lock.id == t->id) lockSeen = true;
  }
  // The lock lasts only while scans list its target. A target beyond the hundredth contact counts
  // as unseen.
  if (!lockSeen) TaskHandleClear(&s->lock);
}

void SensorPrune(SensorState* s) {
  TaskHandleRefresh(&s->lock);
  PruneEntries(s->contacts, &s->count, [s](int32_t at, int32_t last) {
    s->contacts[at] = s->contacts[last];
    s->strengths[at] = s->strengths[last];
  });
}

void SensorToggle(SensorState* s) {
  // Switching off drops contacts and lock but keeps mode, scale and display range for the next
  // time it is on.
  if (s->active) {
    s->active = 0;
    s->count = 0;
    TaskHandleClear(&s->lock);
  } else {
    s->active = 1;
  }
}

void SensorModeCycle(SensorState* s) {
  if (s->active) s->mode = (s->mode + 1) % 3;
}

void SensorScaleStep(SensorState* s) {
  if (!s->active) return;
  // Runs 0.125, 0.25, 0.5, 1 and back to 0.125. Powers of two are exact in a double, so the
  // comparison with 1.0 is reliable.
  s->scale = s->scale < 1.0 ? s->scale * 2.0 : 0.125;
  RecomputeFromRow(s);
}

void SensorScaleUp(SensorState* s) {
  // Stops at full scale, where SensorScaleStep would wrap.
  if (!s->active || !(s->scale < 1.0)) return;
  s->scale *= 2.0;
  RecomputeFromRow(s);
}

void SensorScaleDown(SensorState* s) {
  if (!s->active || !(s->scale > 0.125)) return;
  s->scale *= 0.5;
  RecomputeFromRow(s);
}

void SensorDisplayRangeUp(SensorState* s) {
  if (s->active) s->displayRange = std::min(s->displayRange + 3.0, 384.0);
}

void SensorDisplayRangeDown(SensorState* s) {
  if (s->active) s->displayRange = std::max(s->displayRange - 3.0, 64.0);
}

int32_t TaskIsRadarContact(Task* t, int32_t excludeWeapons) {
  // Weapons are refused only on request; chaff and flares are refused in either case.
  if (excludeWeapons && (t->listMask & kListWeapons)) return 0;
  const int32_t type = TypeIdOf(t);
  if (type == kTypeChaff || type == kTypeFlare) return 0;
  return 1;
}

Task* TargetCycle(Task* aircraft, SensorState* s, int32_t step) {
  if (s->count == 0) return nullptr;
  const bool player = IsPlayerControlled(aircraft);
  // Each strength moves with its handle, so that the list stays one list
  // of contacts with their strengths.
  if (player) SortByDistance(aircraft, s->contacts, s->strengths, s->count);
  int32_t index = 0;
  Task* current = TaskHandleGet(&s->lock);
  if (current) {
    const int32_t i = IndexById(s->contacts, s->count, s->lock.id);
    index = i < 0 ? 0 : i;
  }
  Task* candidate = nullptr;
  // At most one round of the list, so the loop ends even when nothing qualifies. The step is taken
  // before the first look: without a lock, step 1 tries index 1 first, and in a list of one it
  // wraps to 0.
  for (int32_t n = 0; n < s->count; ++n) {
    index += step;
    if (index >= s->count) index = 0;
    if (index < 0) index = s->count - 1;
    Task* c = TaskHandleGet(&s->contacts[index]);
    if (c && TaskIsRadarContact(c, 1)) {
      candidate = c;
      break;
    }
  }
  // Only decoys, weapons or ended tasks were found, so the old lock is dropped too.
  if (!candidate) {
    TaskHandleClear(&s->lock);
    return nullptr;
  }
  if (player && candidate != current) SfxPlayAt(aircraft, nullptr, SFX_TARGET_CYCLE, nullptr);
  TaskHandleSet(&s->lock, candidate);
  return candidate;
}

// ---- ground contacts ----

void SensorInit(GroundContacts* g) {
  for (ContactList* l : {&g->targets, &g->vehicles, &g->stations}) {
    l->count = 0;
    TaskHandleClear(&l->selected);
  }
  // The range must equal the scale times 10,000,000, as the range steps compute it: 0.5 gives
  // 5,000,000.
  g->targetRangeScale = 0.5;
  g->targetRange = 5000000.0;
  g->vehicleRange = 1000000.0;
  g->mode = 0;
}

void SensorCycleMode(GroundContacts* g, int32_t step) {
  g->mode += step;
  // Overshooting either end lands on the opposite one: 3 + 1 gives 0 and 0 - 1 gives 3.
  if (g->mode > 3) g->mode = 0;
  if (g->mode < 0) g->mode = 3;
}

void SensorRangeUp(GroundContacts* g) {
  if (!(g->targetRangeScale < 1.0)) return;
  g->targetRangeScale *= 2.0;
  g->targetRange = g->targetRangeScale * 10000000.0;
}

void SensorRangeDown(GroundContacts* g) {
  if (!(g->targetRangeScale > 0.125)) return;
  g->targetRangeScale *= 0.5;
  g->targetRange = g->targetRangeScale * 10000000.0;
}

void ContactsScanTargets(Task* a, GroundContacts* g) {
  const double r2 = g->targetRange * g->targetRange;
  ScanList(5, &g->targets, [&](Task* t) { return HorizontalDistanceSq(a, t) < r2; });
}

void ContactsScanVehicles(Task* a, GroundContacts* g) {
  const double r2 = g->vehicleRange * g->vehicleRange;
  ScanList(6, &g->vehicles, [&](Task* t) {
    // Distance goes first, so the terrain is consulted only for vehicles in range.
    return HorizontalDistanceSq(a, t) < r2 && WorldLineOfSight(a->position, t->position);
  });
}

void ContactsScanStations(Task*, GroundContacts* g) {
  // A station's second word is its radar contact: the radars that see the player.
  ScanList(7, &g->stations, [](Task* t) {
    const auto* d = static_cast<const StationData*>(t->data);
    return d && d->radarContact != 0;
  });
}

void ContactsPrune(ContactList* l) {
  TaskHandleRefresh(&l->selected);
  PruneEntries(l->contacts, &l->count, [l](int32_t at, int32_t last) { l->contacts[at] = l->contacts[last]; });
}

Task* ContactsSelectTarget(Task* a, ContactList* l, int32_t step) { return SelectStep(a, l, step); }
Task* ContactsSelectVehicle(Task* a, ContactList* l, int32_t step) { return SelectStep(a, l, step); }
Task* ContactsSelectStation(Task* a, ContactList* l, int32_t step) { return SelectStep(a, l, step); }

// ---- datalink ----

void IfdlDisplayInit(IfdlDisplay* d) {
  d->active = 1;
  d->displayRange = 192.0;
  TaskHandleClear(&d->awacs);
}

void IfdlFindAwacs(IfdlDisplay* d) {
  // Cleared first, so an unsuccessful search leaves no old aircraft behind. The first live one in
  // list order is taken.
  TaskHandleClear(&d->awacs);
  for (int32_t k = 0; k < TaskLists.listCount[3]; ++k) {
    Task* t = TaskLists.list[3][k];
    if (Live(t) && TypeIdOf(t) == kTypeAwacs) {
      TaskHandleSet(&d->awacs, t);
      return;
    }
  }
}

void IfdlCheckLost(Task*, IfdlDisplay* d) {
  // An empty handle means nothing was linked or the loss was already reported. Since the refresh
  // empties the handle of an ended task, the message is queued once per loss.
  if (!d->awacs.task) return;
  TaskHandleRefresh(&d->awacs);
  if (!d->awacs.task) RadioQueue(3, "C_IFDLLOST", 0, 100, 0, nullptr, nullptr, 0, 1);
}

void IfdlRangeUp(IfdlDisplay* d) {
  if (d->active) d->displayRange = std::min(d->displayRange + 3.0, 384.0);
}

void IfdlRangeDown(IfdlDisplay* d) {
  if (d->active) d->displayRange = std::max(d->displayRange - 3.0, 64.0);
}

// ---- radar warning ----

void RwrInit(RadarWarning* w) {
  w->lockWarning = 0;
  w->warningTimer = 0;
  w->count = 0;
}

void RadarPaintPack(Task* e, uint8_t* out) {
  PutInt32(out, e->id);
  // The side is widened through int8_t, so a byte of 255 travels as -1.
  PutInt32(out + 4, static_cast<int8_t>(e->side));
  PutDouble(out + 8, e->position.x);
  PutDouble(out + 16, e->position.y);
  PutDouble(out + 24, e->position.z);
  const bool player = e->player < 128;
  const bool weapon = (e->listMask & kListWeapons) != 0;
  // The last field fills bytes 32 to 35, which makes up kRadarPaintBytes.
  PutInt32(out + 32, player || weapon || IsWingman(e) ? 1 : 0);
}

void RadarPaintNotify(Task* emitter, Task* painted) {
  uint8_t message[kRadarPaintBytes];
  RadarPaintPack(emitter, message);
  // The message goes to the painted task but describes the emitter.
  NetSendTaskUpdate(painted, kUpdateSensorRadar, message, kRadarPaintBytes, 0);
}

void RwrAddEmitter(RadarWarning* w, int32_t id, int32_t side, const Vec& position) {
  if (w->count >= kRwrEmitters) return;
  for (int32_t i = 0; i < w->count; ++i) {
    // A known emitter gets a fresh timer only; its side and position stay as first reported.
    if (w->emitters[i].emitterId == id) {
      w->emitters[i].timer = 10;
      return;
    }
  }
  w->emitters[w->count++] = RwrEmitter{id, side, 10, position};
}

void RwrSetLockWarning(RadarWarning* w) {
  w->lockWarning = 1;
  w->warningTimer = 10;
}

void RwrTick(RadarWarning* w) {
  // Set to 10, the warning survives nine calls and ends on the tenth.
  if (w->lockWarning && --w->warningTimer <= 0) {
    w->warningTimer = 0;
    w->lockWarning = 0;
  }
  // The index advances only past a surviving entry, because a removal puts a different entry at
  // the same place.
  for (int32_t i = 0; i < w->count;) {
    if (--w->emitters[i].timer > 0) {
      ++i;
      continue;
    }
    // The last entry takes the place and is aged in the same pass.
    w->emitters[i] = w->emitters[--w->count];
  }
}

// ---- ground probes ----

void GroundProbeInit(const Vec& p, GroundProbe* g) {
  g->sampleX = Trunc32(p.x);
  g->sampleY = Trunc32(p.y);
  g->groundHeight = WorldHeightAt(g->sampleX, g->sampleY, 0);
  // z points down, so 10000 less than the ground is 100 m above it, and a larger p.z is lower.
  // Over ground at 0, -9999 is near and -10000 is not.
  g->nearFlag = g->groundHeight - 10000 < p.z ? 1 : 0;
}

void GroundProbeUpdate(const Vec& p, GroundProbe* g) {
  const int32_t ix = Trunc32(p.x), iy = Trunc32(p.y), iz = Trunc32(p.z);
  // The true squares: differences of 32-bit values need 33 bits, their
  // squares and sum up to 67.
  __extension__ typedef __int128 Wide;
  // The point's height above the cached ground, positive when above and negative when below it.
  const int64_t dz = int64_t{g->groundHeight} - iz;
  const Wide half = dz / 2;
  const Wide sx = int64_t{g->sampleX} - ix, sy = int64_t{g->sampleY} - iy;
  // Keeps the cached sample while the sideways move is at most half the height. At 1000 up, 500
  // aside keeps it and 501 samples again; at ground level any sideways move does. A point below
  // the cached ground always samples.
  if (sx * sx + sy * sy > half * half || dz < 0) {
    g->sampleX = ix;
    g->sampleY = iy;
    g->groundHeight = WorldHeightAt(ix, iy, 0);
  }
  g->nearFlag = g->groundHeight - 10000 < p.z ? 1 : 0;
}
