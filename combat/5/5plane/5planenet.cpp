// The aircraft in network games: the owner's position update, the replicas
// that follow it on the other machines, and the events addressed to a local
// aircraft (damage, messages, radar and lock warnings).
#include <cmath>
#include <cstring>

#include "0error/0error.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "3view/3modeldraw.h"
#include "4sim/4collide.h"
#include "5gun/5gun.h"
#include "5message/5message.h"
#include "5netcomm/5netcomm.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr const char* kSource = "../5/5plane";
// The last field, the jammer word, starts at byte 144 and takes 4 bytes, which gives 148. The
// sender fills this many bytes, and the receiver refuses a position with fewer.
constexpr int32_t kPositionPayload = 148;
// Compared with > before the counter goes up, so runs that find 0 to 150 carry on and the one that
// finds 151 ends the replica.
constexpr int32_t kReplicaQuietTicks = 150;

// The names sent for the plane value of the current player's record.
const char* const kPlayerPlaneNames[] = {"X32", "X35", "F22", "F16", "MIG29", "C135",
                                         "E3D", "B2", "TUPOLEV", "SU35", "SU27", "HIND",
                                         "MI5", "EJECTMAN", "I76", "A50", "BELL"};

// State of an aircraft flown by another machine. It hangs on Task::data where a local aircraft has
// its AircraftData, so code must go through Replica() to reach it.
struct AircraftReplicaData {
  int32_t ticksSinceUpdate;
  // Stamp of the newest update taken. It starts at -1, so a first stamp of 0 or more is accepted.
  int32_t lastStamp;
  double throttle;
  int32_t jammerOn;
  NetReplicaState smoothing;
  const PlaneType* planeType;
  DamageParts damage;
  SignatureBlock signature;
  GunRounds rounds;
  int32_t gunRegistered;
  int32_t playerOwned;  // a player's aircraft: its rounds take the aim assist
  Task* engineSound;
};

void PlaneReplicaRun(Task* t);
void PlaneReplicaDraw(Task* t);
void PlaneReplicaDestroy(Task* t);

// The destroy pointer serves as the type tag: data is cast only if PlaneReplicaInit set up this
// task. For a null task, a local aircraft or a replica already torn down the result is null.
AircraftReplicaData* Replica(Task* t) {
  return t && t->data && t->destroy == &PlaneReplicaDestroy ? static_cast<AircraftReplicaData*>(t->data)
                                                             : nullptr;
}

// Packs a 0 to 1 value into a byte: 0.5 becomes 127.5 and rounds to 128. The negated test also
// sends a NaN to 0, so it never reaches lround.
uint8_t Byte255(double v) {
  // Values above 1 (afterburner throttle) and below 0 are held at the field's ends.
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return 255;
  return uint8_t(std::lround(v * 255.0));
}

// Callers return straight after this, since the task has been ended. The owner in the trace comes
// from the id by integer division: 1000005 gives owner 1.
void EndReplica(Task* t, const char* reason) {
  GameTrace("replica-", "%d %s owner %d %s", t->id, t->taskDef ? t->taskDef->name : "-",
            t->id / 1000000, reason);
  TaskEnd(t);
}

void PlaneReplicaRun(Task* t) {
  AircraftReplicaData* r = Replica(t);
  // The silence counter stands still during a pause, so a long pause cannot time the replica out.
  if (!r || SchedIsPaused()) return;
  if (r->ticksSinceUpdate > kReplicaQuietTicks) {
    EndReplica(t, "silent");
    return;
  }
  ++r->ticksSinceUpdate;
  NetReplicaSmooth(t, &r->smoothing);
  // The owner's machine decides what its rounds hit; here they only fly and
  // strike the ground.
  GunRoundsUpdate(&r->rounds, t, 1, r->playerOwned);
}

void PlaneReplicaDraw(Task* t) { TaskDrawModel(t); }

void PlaneReplicaDestroy(Task* t) {
  CollideUnregister(t, 1);
  // The tracer list was given the address of rounds, which lies inside the block deleted below, so
  // it must let go first. If registration failed there is nothing to remove.
  if (AircraftReplicaData* r = Replica(t); r && r->gunRegistered) TracerUnregister(&r->rounds);
  if (t->model) ModelRelease(t->model);
  t->model = nullptr;
  // Replica() still needs t->data and t->destroy here, so data is cleared only afterwards.
  delete Replica(t);
  t->data = nullptr;
}

}  // namespace

// Builds the position message that PlaneReplicaUpdate reads back. The byte offsets must match in
// both functions, so a field moved in one must be moved in the other.
void PlaneNetSendState(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  uint8_t p[kPositionPayload] = {};
  // 1.
  const char* name = nullptr;
  if (t->player == kPlayerComputer) {
    name = t->taskDef ? t->taskDef->name : "";
  } else {
    const PlayerRecord* record = SessionCurrentPlayer();
    const int32_t plane = record ? record->plane : -1;
    // A missing record was turned into -1 above, so it stops here with the same error as an index
    // past the table.
    if (plane < 0 || plane >= int32_t(sizeof kPlayerPlaneNames / sizeof kPlayerPlaneNames[0]))
      FatalError("Illegal player plane type", kSource, 771);
    name = kPlayerPlaneNames[plane];
  }
  // NetPackPosition gets the buffer before the aircraft's own fields are written from byte 125 on.
  // If it fails, no update goes out this time.
  if (!NetPackPosition(t, p, name)) return;
  // 2.
  for (int i = 0; i < kDamageParts; ++i) p[125 + i] = Byte255(d->damage.part[i]);
  p[136] = Byte255(d->signature.radar);
  p[137] = Byte255(d->signature.infraRed);
  // The fired word is a flag for one tick, not a count: each accepted update that carries it adds
  // one round at the replica.
  NetPut32(p + 138, PlaneGunFiredThisTick(t) ? 1u : 0u);
  p[142] = uint8_t(d->gun.sentFired ? d->gun.sentType : 0);
  // Afterburner throttle does not survive the byte: 1.3 is sent as 255 and read back as 1.0.
  p[143] = Byte255(d->throttle);
  NetPut32(p + 144, uint32_t(d->jammerOn));
  // 3.
  NetSendTaskUpdate(t, UPDATE_POSITION, p, kPositionPayload, 0);
}

void PlaneReplicaInit(Task* t, const char* planeTypeName, const char*) {
  // 1.
  t->draw = &PlaneReplicaDraw;
  t->run = &PlaneReplicaRun;
  // This also marks the task as a replica, so Replica() returns null until both it and data are
  // set.
  t->destroy = &PlaneReplicaDestroy;
  // 2.
  auto* r = new AircraftReplicaData{};
  t->data = r;
  CollideRegister(t, 1);
  // Bit 3 is the one PlaneRadarMarkTracked looks for in radar contacts.
  t->listMask |= (1u << 3) | (1u << 4);
  // 3.
  r->ticksSinceUpdate = 0;
  r->lastStamp = -1;
  NetReplicaInit(&r->smoothing);
  r->planeType = PlaneTypeFind(planeTypeName);
  // Until the first position arrives the replica counts as fully visible to radar and infrared.
  r->signature.radar = r->signature.infraRed = 1.0;
  GunRoundsInit(&r->rounds);
  // The result is kept because PlaneReplicaDestroy may unregister only what was registered.
  r->gunRegistered = TracerRegister(&r->rounds) ? 1 : 0;
  for (const char* name : kPlayerPlaneNames)
    if (planeTypeName && std::strcmp(planeTypeName, name) == 0) r->playerOwned = 1;
  // 4.
  if (r->planeType && r->planeType->craft == CRAFT_PLANE)
    r->engineSound = SfxPlayAt(t, nullptr, SFX_PLANE_ENGINE, &PlaneReplicaJetSoundUpdate);
  else if (r->planeType && r->planeType->craft == CRAFT_HELICOPTER)
    r->engineSound = SfxPlayAt(t, nullptr, SFX_HELICOPTER, &HeliReplicaRotorSoundUpdate);
}

// On false the outputs are left untouched, so callers set them beforehand. On true the type is not
// null.
bool PlaneReplicaEngine(Task* t, double* throttle, const PlaneType** type) {
  AircraftReplicaData* r = Replica(t);
  if (!r || !r->planeType) return false;
  *throttle = r->throttle;
  *type = r->planeType;
  return true;
}

// The pointer leads into the replica's own block and is dead once the task is destroyed.
const GunRounds* PlaneReplicaRounds(Task* t) {
  AircraftReplicaData* r = Replica(t);
  return r ? &r->rounds : nullptr;
}

// Takes one update from the owner. A stale or refused message returns early and leaves the silence
// counter running; other kinds than position and die do nothing but reset it.
void PlaneReplicaUpdate(Task* t, const void* message) {
  AircraftReplicaData* r = Replica(t);
  const auto* u = static_cast<const TaskUpdateMessage*>(message);
  if (!r || !u) return;
  // 1.
  if (u->stamp < r->lastStamp) return;
  r->lastStamp = u->stamp;
  // 2.
  if (u->kind == UPDATE_POSITION) {
    // The size is tested first, because the reads below go up to byte 147.
    if (u->size < kPositionPayload || !NetApplyPosition(t, &r->smoothing, u)) {
      NetRefused("an aircraft position of %d bytes for %d", u->size, t->id);
      return;
    }
    const uint8_t* b = u->payload;
    for (int i = 0; i < kDamageParts; ++i) r->damage.part[i] = b[125 + i] / 255.0;
    r->signature.radar = b[136] / 255.0;
    r->signature.infraRed = b[137] / 255.0;
    r->throttle = b[143] / 255.0;
    r->jammerOn = int32_t(NetGet32(b + 144));
    if (NetGet32(b + 138) != 0) {
      // A type outside the weapon table would read past it: no round.
      if (b[142] >= kWeaponTypes) {
        NetRefused("a gun shot of weapon type %d for %d", b[142], t->id);
      } else {
        // The third row of the orientation is the nose direction. The pose was updated by
        // NetApplyPosition above, so the round leaves from the position just received.
        const Vec forward{t->orientation.m[2][0], t->orientation.m[2][1], t->orientation.m[2][2]};
        GunFire(&r->rounds, b[142], t->position, forward, t->velocity, nullptr);
        GameTrace("gun", "%d replica fired type %d live %d", t->id, b[142], r->rounds.count);
      }
    }
  }
  // 3.
  if (u->kind == UPDATE_DIE) {
    // Returns before the counter is reset, because the task has already been ended.
    EndReplica(t, "die");
    return;
  }
  // 4.
  r->ticksSinceUpdate = 0;
}

void PlaneLocalEvent(Task* t, const void* message) {
  AircraftData* d = PlaneData(t);
  if (!d || !message) return;
  int32_t kind;
  // Damage and task update messages have different layouts but both carry the kind at byte 4, so
  // it is read before choosing which struct to cast to.
  std::memcpy(&kind, static_cast<const uint8_t*>(message) + 4, sizeof kind);
  switch (kind) {
    case UPDATE_RECIEVEDAMAGE: {
      const auto* m = static_cast<const DamageMessage*>(message);
      const double before = d->damage.part[0];
      PlaneDamage(t, m->offset, m->strength);
      // Credit goes out only on the hit that takes part 0 across 1.0: from 0.4 to 1.0 counts,
      // while a further hit at 1.0 does not. A negative attacker or the aircraft's own player
      // earns nothing.
      if (SessionGetGameMode() == 2 && before < 1.0 && d->damage.part[0] >= 1.0 &&
          m->attacker >= 0 && m->attacker != t->player) {
        NetCreditKill(m->attacker);
        NetSetLastKiller(m->attacker);
      }
      break;
    }
    case UPDATE_MESSAGE: {
      const auto* u = static_cast<const TaskUpdateMessage*>(message);
      // A message record: count, the phrase words, value, tick (212 bytes).
      constexpr int32_t kRecordBytes = 4 * (3 + kMessageWords);
      if (u->size < kRecordBytes || !u->payload) return;
      MessageRecord m{};
      m.count = int32_t(NetGet32(u->payload));
      // The count comes from the network and is checked before the record joins the list; 0 and
      // kMessageWords itself are allowed.
      if (m.count < 0 || m.count > kMessageWords) {
        NetRefused("a message of %d words for %d", m.count, t->id);
        return;
      }
      for (int i = 0; i < kMessageWords; ++i) m.phrases[i] = int32_t(NetGet32(u->payload + 4 + 4 * i));
      // With 50 words the phrases fill bytes 4 to 203, so the value is at 204 and the tick at 208.
      m.value = int32_t(NetGet32(u->payload + 4 + 4 * kMessageWords));
      m.tick = int32_t(NetGet32(u->payload + 8 + 4 * kMessageWords));
      MessageListPush(&d->messages, &m);
      break;
    }
    case UPDATE_SENSORRADAR:
    case UPDATE_LOCKWARNING:
      if (PlaneSensorEventFn hook = PlaneLocalEventSensorHook())
        hook(t, static_cast<const TaskUpdateMessage*>(message));
      break;
    default:
      break;
  }
}

// Points at the live radar value, so later updates show through it.
const double* PlaneReplicaSignature(Task* t) {
  AircraftReplicaData* r = Replica(t);
  return r ? &r->signature.radar : nullptr;
}
