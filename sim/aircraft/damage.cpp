/*
 * Starts, times and repairs the failures of an aircraft's parts, and breaks whole groups of parts
 * off it. A failure is a kind plus a countdown, kept on the part or, for the electrical one, on
 * the plane: the PlaneFail functions set it, FailureTick runs it down and FailureActive reports it
 * once the countdown is below zero. Breaking a group off unlinks its parts, rebuilds the model
 * from the rest and offers the loose list to a debris object. PlaneRepairAll undoes both for the
 * player's plane.
 */
#include "aircraft/damage.h"

#include <string>
#include <vector>

#include "aircraft/parts.h"
#include "aircraft/plane.h"
#include "aircraft/planepile.h"
#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "config/config.h"
#include "qm/dbglog.h"
#include "world/objfact.h"
#include "world/objpos.h"

namespace {

// The range includes 1.0: the highest draws, such as 2147483647, round up to 2147483648 as a
// float.
float RandomFraction() { return static_cast<float>(RandomNext() % 2147483648u) / 2147483648.0f; }

float ConfigFloat(const char* key, float fallback) {
  float v = fallback;
  if (!config_get_value(key, kConfigFloat, &v)) return fallback;
  return v;
}
// The failure options count as on unless switched off.
bool OptionOn(const char* key) {
  int32_t v = 1;
  if (!config_get_value(key, kConfigInt, &v)) return true;
  return v != 0;
}

// Only parts with no failure set are candidates, so one still counting down is not restarted. The
// empty check also keeps the modulo below from dividing by zero.
template <typename Pick>
bool FailOneOf(PlaneComponent* p, AcPart* const* table, int n, uint8_t kind, double delay, Pick usable) {
  std::vector<AcPart*> candidates;
  for (int i = 0; i < n; ++i)
    if (table[i] && table[i]->failure.kind == kFailNone && usable(table[i])) candidates.push_back(table[i]);
  if (candidates.empty()) return false;
  AcPart* part = candidates[RandomNext() % candidates.size()];
  part->failure = AcFailure{kind, static_cast<float>(delay), kind == kFailLeak ? 1.0f : 0.0f};
  (void)p;
  return true;
}

PlaneComponent* PlaneOfObject(void* object) {
  auto* o = static_cast<WorldObject*>(object);
  PlaneComponent* p = PlanePlayer();
  return o && p && p->base.owner == o ? p : nullptr;
}

}  // namespace

// True only on the call that takes the countdown below zero. With a delay of 0 and dt 0.02 the
// first call leaves -0.02 and returns true; later calls stop at the first test.
bool FailureTick(AcFailure* f, double dt) {
  if (f->kind == kFailNone || f->countdown < 0.0f) return false;
  f->countdown -= static_cast<float>(dt);
  return f->countdown < 0.0f;
}

uint8_t FailureActive(const AcFailure* f) { return f->kind != kFailNone && f->countdown < 0.0f ? f->kind : 0; }
// The old countdown may stay, since both functions above test the kind first.
void FailureClear(AcFailure* f) { f->kind = kFailNone; }

// Returns false when no part was in the group, though the group's bit is cleared even then. Losing
// group 2 of a whole aircraft turns intactGroups from 15 into 11.
bool PlaneBreakParts(AcModelState* state, int32_t group) {
  state->intactGroups = static_cast<uint8_t>(state->intactGroups & ~(1u << group));
  AcPart* broken = nullptr;
  // Walking the links rather than the parts lets the head be unlinked like any other part; after
  // an unlink the same link already leads to the next part.
  for (AcPart** link = &state->parts; *link;) {
    AcPart* part = *link;
    if (part->group == group) {
      *link = part->next;
      part->next = broken;  // pushed at the front: the new list is in reverse order
      broken = part;
    } else {
      link = &part->next;
    }
  }
  if (!broken) return false;
  // Debris makes no contact sounds: what the parts played ends with the break.
  for (AcPart* part = broken; part; part = part->next) PartContactSoundStop(part);
  // What is left keeps touching what it touched: the re-built model would
  // otherwise set the scenery query up afresh and skip a frame of hits, and
  // an aircraft held against a wall went through it.
  struct Touch {
    AcPart* part;
    uint8_t contact;
    m3_vector normal, point;
    int32_t surface;
  };
  std::vector<Touch> touching;
  for (AcPart* part = state->parts; part; part = part->next)
    touching.push_back({part, part->contact, part->contactNormal, part->contactPoint, part->surface});
  const uint8_t setUp = state->scenerySetUp, anyContact = state->anyContact;
  std::string error;
  AcPlaneData none;
  const bool flies = AcModelInit(state, false, &none, &error);
  if (flies) {
    state->scenerySetUp = setUp;
    state->anyContact = anyContact;
    for (const Touch& t : touching) {
      t.part->contact = t.contact;
      t.part->contactNormal = t.normal;
      t.part->contactPoint = t.point;
      t.part->surface = t.surface;
    }
  }
  if (!flies) {
    // Nothing that can fly is left: the aircraft keeps no parts and stops stepping.
    LogWrite(("aircraft after losing group " + std::to_string(group) + ": " + error).c_str(), __FILE__, __LINE__);
  }
  state->damping = {2.0f, 2.0f, 2.0f};
  // Must come before the list is handed over or freed, as it reads the first broken part.
  if (FlightSoundManager* m = SoundManagerCurrent()) m->PlayBreakUp(&broken->offset.x);
  PlaneComponent* player = PlanePlayer();
  ObjComponent* plane = player && &player->fm == state ? &player->base : nullptr;
  WorldObject* debris = DebrisCreate(nullptr, plane, broken);
  auto* copy = debris ? reinterpret_cast<PlaneComponent*>(debris->components[kObjSlotBody]) : nullptr;
  // The broken list has one owner from here: the debris when it has a body component, otherwise
  // nobody, so it is freed.
  if (copy) {
    PlaneSetGearDown(copy, false);
    for (float& m : copy->mixture) m = 0.0f;
  } else {
    PartsFreeList(broken);
  }
  return true;
}

namespace {
void (*g_avionicsRepair)(WorldObject* aircraft) = nullptr;
}  // namespace

void PlaneSetAvionicsRepair(void (*repair)(WorldObject* aircraft)) { g_avionicsRepair = repair; }

void PlaneRepairAll() {
  PlaneComponent* p = PlanePlayer();
  if (!p) return;
  AcModelState& s = p->fm;
  PlaneFillTanks(p);
  for (AcPart* part = s.parts; part; part = part->next) {
    if (part->type == kPartGear) part->damaged = 0;
    if (part->type == kPartEngine) {
      part->es.stopped = 0;
      part->soundFlags = 0;
    }
    FailureClear(&part->failure);
  }
  p->electricalFailure = AcFailure{};
  if (g_avionicsRepair) g_avionicsRepair(p->base.owner);
  FlightModelResetContacts(&s);
  AcModelSilence(&s);
  s.flapsBroken = 0;
  // 15 is the four low group bits all set. Only an aircraft that lost a group is rebuilt from its
  // resources; if that fails, the bits stay as they are and a later repair tries again.
  if (s.intactGroups != 15) {
    DebrisDeleteAll();
    std::string error;
    PlaneResources res;
    if (PlaneResourcesRead(&res, &error) && AcModelInit(&s, true, &res.data, &error)) {
      s.intactGroups = 15;
      s.velocity = s.angularRate = {0, 0, 0};
      // Filled a second time because the model was just initialised anew.
      PlaneFillTanks(p);
    } else {
      LogWrite(("repair: " + error).c_str(), __FILE__, __LINE__);
    }
  }
}

void PlaneFailureCheck(PlaneComponent* p, float dt) {
  const float engineMtbf = ConfigFloat("engine_mtbf", 0.0f);
  if (OptionOn("opt_engine_failure") && engineMtbf > 0.0f) {
    // The mean time is in hours and dt in seconds: with 10 hours and dt 0.1 the chance is 0.1 /
    // 36000, about 0.0000028 per call. The test for a mean above zero also guards this division.
    const float chance = dt / (engineMtbf * 3600.0f);
    if (chance > RandomFraction()) {
      if (RandomFraction() > 0.5f) PlaneFailRandomTank(p, 0.0);
      else PlaneFailRandomEngine(p, 0.0);
    }
  }
  const float electricMtbf = ConfigFloat("electric_mtbf", 0.0f);
  if (OptionOn("opt_electric_failure") && electricMtbf > 0.0f && dt / (electricMtbf * 3600.0f) > RandomFraction())
    PlaneFailElectrical(p, 0.0);
}

void PlaneFailPart(PlaneComponent* p, uint8_t kind, int32_t slot, float delay) {
  if (kind == kFailElectrical) {
    PlaneFailElectrical(p, delay);
    return;
  }
  // An electrical failure has returned by now, so its slot is not checked. Unlike the random
  // picks, this replaces a failure the part already has.
  if (slot < 0 || slot >= 8) return;
  AcPart* part = kind == kFailLeak ? p->fm.tanks[slot] : kind == kFailEngine ? p->fm.engines[slot]
                 : kind == kFailGear ? p->fm.gears[slot] : nullptr;
  if (part) part->failure = AcFailure{kind, delay, kind == kFailLeak ? 1.0f : 0.0f};
}

bool PlaneFailRandomTank(PlaneComponent* p, double delay) {
  return FailOneOf(p, p->fm.tanks, kAcMaxTanks, kFailLeak, delay, [](AcPart*) { return true; });
}
bool PlaneFailRandomEngine(PlaneComponent* p, double delay) {
  return FailOneOf(p, p->fm.engines, kAcMaxEngines, kFailEngine, delay, [](AcPart*) { return true; });
}
bool PlaneFailRandomGear(PlaneComponent* p, double delay) {
  // Gear without a retract time is never picked.
  return FailOneOf(p, p->fm.gears, kAcMaxGears, kFailGear, delay, [](AcPart* g) { return g->retractTime > 0.0f; });
}

void PlaneFailElectrical(PlaneComponent* p, double delay) {
  // The avionics keep this failure; until they land the plane holds it.
  p->electricalFailure = AcFailure{kFailElectrical, static_cast<float>(delay), 0.0f};
}

// A draw can land on a kind with no usable part left, hence the repeated tries; false means all
// eight came to nothing.
bool PlaneFailRandom(PlaneComponent* p) {
  for (int tries = 0; tries < 8; ++tries) {
    // The cast truncates toward zero, so 0.1 gives -0.5 and then 0. Fractions above 0 and below
    // 0.4 pick a tank, and each further 0.2 picks engine, gear and electrical in turn; exactly 0
    // or 1 falls to the default and draws again.
    const int k = static_cast<int>(RandomFraction() * 5.0f - 1.0f);
    bool done = false;
    switch (k) {
      case 0: done = PlaneFailRandomTank(p, 0.0); break;
      case 1: done = PlaneFailRandomEngine(p, 0.0); break;
      case 2: done = PlaneFailRandomGear(p, 0.0); break;
      case 3: PlaneFailElectrical(p, 0.0); done = true; break;
      default: break;
    }
    if (done) return true;
  }
  return false;
}

// Objects other than the player's own aircraft are ignored, here and in the reset below.
void PlaneSetOnGround(void* object, int onGround) {
  if (PlaneComponent* p = PlaneOfObject(object)) FlightModelSetContact(&p->fm, onGround ? 1 : 0);
}

void FlightModelResetContacts(void* object) {
  if (PlaneComponent* p = PlaneOfObject(object)) FlightModelResetContacts(&p->fm);
}
