// The tower's radio exchanges: the reply to an entry request, the landing
// sequence and clearance, the takeoff (hold short, position and hold, the
// wind and the clearance, the departure heading), the frequency change, the
// turn approval and the calls to the player it watches.
#include <cmath>

#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/aistats.h"
#include "atc/controller.h"
#include "atc/controllerradio.h"
#include "atc/path.h"
#include "atc/phrases.h"
#include "atc/radio.h"
#include "atc/random.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/tower.h"
#include "atc/towerseq.h"

namespace {

constexpr int kStatHoldShort = 14, kStatPositionAndHold = 15, kStatTakeoff = 16, kStatTurnApproved = 17,
              kStatLanding = 19, kStatReport = 21, kStatFrequencyChange = 23, kStatContactGround = 24;
// Set by TakeoffStep once it has called with another aircraft on the runway, and a precondition
// for RunwayOccupied to speak at all. It lives in the same state word as the intent and the kTower
// flags, so a new bit must not overlap any of them.
constexpr uint32_t kRunwayOccupiedSaid = 1u << 24;
// Flags inside a place id. Both lie outside the 0xF000 class bits, so setting or clearing them
// leaves ClassOf unchanged.
constexpr uint32_t kHandedOutPlace = 0x8, kSidedPlace = 0x200;

// Seq, Radio and Channel pass a null along, so a non-null channel also proves that the tower, its
// sequence and its radio exist. The steps rely on this when they use Radio(t)->Id() after testing
// the channel alone.
TowerSequence* Seq(const TowerTrack* t) { return t->tower ? t->tower->sequence : nullptr; }
ControllerRadio* Radio(const TowerTrack* t) {
  TowerSequence* s = Seq(t);
  return s ? s->radio : nullptr;
}
RadioChannel* Channel(const TowerTrack* t) {
  ControllerRadio* r = Radio(t);
  return r ? r->AgentGetChannel() : nullptr;
}
Airport* AirportOf(const TowerTrack* t) {
  ControllerRadio* r = Radio(t);
  return r ? r->controller()->airport : nullptr;
}
uint32_t Intent(const TowerTrack* t) { return t->state & kTowerIntent; }
uint32_t ClassOf(const PlaceHandle* h) { return PlaceGetId(h) & 0xF000; }
// Zero stands for a path without marks, which spares the callers a separate test before they
// compare classes.
uint32_t FirstClass(const TowerTrack* t) { return PathHasMarks(t->path) ? ClassOf(PathMarkFirstPlace(t->path)) : 0; }

// Brings a difference of headings into -180..180, where positive is a turn to the right. From 350
// to 10 the raw difference is -340, fmod leaves it as it is, and adding 360 gives 20.
double Wrap(double d) {
  d = std::fmod(d, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

// The track of another aircraft the runway names.
TowerTrack* TrackOfAircraft(const TowerTrack* t, const Agent* aircraft) {
  // A null aircraft or an aircraft without a track gives null, so the result of a runway query can
  // be passed in unchecked.
  TowerSequence* s = Seq(t);
  if (!s || !s->tracks || !aircraft) return nullptr;
  for (TowerTrack* o : *s->tracks)
    if (o->aircraft == aircraft) return o;
  return nullptr;
}
RadioAgent* AgentOfAircraft(const TowerTrack* t, const Agent* aircraft) {
  TowerTrack* o = TrackOfAircraft(t, aircraft);
  return o ? o->agent : nullptr;
}

// Opens a transmission to the track's agent. The phrases that follow belong to it until
// RadioTransmitEnd, so each Start needs its End before the step returns.
void Start(TowerTrack* t, RadioChannel* ch) { RadioTransmitStart(ch, Radio(t), t->agent, -1); }

void Say(RadioChannel* ch, Phrase p, const PhraseArgs& a = {}) { PhraseSay(ch, p, a); }
void SayPlace(RadioChannel* ch, Phrase p, const PlaceHandle* place) {
  PhraseArgs a;
  a.place = place;
  PhraseSay(ch, p, a);
}
void SayAgent(RadioChannel* ch, Phrase p, RadioAgent* agent) {
  PhraseArgs a;
  a.agent = agent;
  PhraseSay(ch, p, a);
}
void SayRunway(RadioChannel* ch, RunwayEnd* r) { RadioAddToken(ch, 1014, reinterpret_cast<intptr_t>(r)); }

// The place of the other aircraft's first mark ("on downwind"), none when it has no track.
const PlaceHandle* FirstPlaceOf(const TowerTrack* t, const Agent* aircraft) {
  TowerTrack* o = TrackOfAircraft(t, aircraft);
  return o && PathHasMarks(o->path) ? PathMarkFirstPlace(o->path) : nullptr;
}

// Needs t->tower, which callers have proved by finding a channel first. The side and runway are
// fixed in the id here, so a later change of either on the track does not move the place.
PlaceHandle* NewDownwindPlace(TowerTrack* t) {
  return PlaceNew(&t->tower->owner, TowerPlaceId(kPatternDownwind, t->side, t->runway));
}

// Every step first checks that the track is still the tower's to talk to.
bool Alive(ScheduledStep* step, TowerTrack* t, RadioChannel** ch) {
  *ch = Channel(t);
  // On failure the step is already ended here, so the caller has to return without scheduling it
  // again. The test runs on every call because the aircraft may have been handed over while the
  // step waited.
  if (!*ch || !(t->state & kTowerInContact)) {
    StepEnd(step);
    return false;
  }
  return true;
}

// The head of a one-call exchange: the track and its channel, and on the
// first call the request for a turn at that priority. False: nothing more this call.
bool Begin(ScheduledStep* step, int32_t priority, TowerTrack** t, RadioChannel** ch) {
  *t = static_cast<TowerTrack*>(step->data);
  if (!Alive(step, *t, ch)) return false;
  // The first call only queues for the channel. The step is called again when its turn comes,
  // finds the counter above zero and goes on to speak.
  if (step->counter++ == 0) {
    RadioRequestTurnSimple(*ch, step, priority);
    return false;
  }
  return true;
}

// Waits for the channel at the phase; true once it is free.
bool Turn(ScheduledStep* step, RadioChannel* ch, int32_t phase) {
  // Unlike Begin this leaves the counter alone, so the step comes back into the same case and runs
  // that case's tests again before it speaks.
  if (RadioChannelCanSpeak(ch, phase)) return true;
  RadioRequestTurnSimple(ch, step, phase);
  return false;
}

// Adds to the transmission the caller has opened, and needs t->runway. The state bit it sets is
// what makes a LandingWaitStep still pending for this track end without a second clearance.
void LandingClearance(TowerTrack* t, RadioChannel* ch) {
  AiStatsBump(kStatLanding, t->agent);
  const uint32_t i = Intent(t);
  Say(ch, i == 0x60 || i == 0xc0 ? Phrase::kTower45 : Phrase::kTower43);
  t->state |= kTowerLandingCleared;
  SayRunway(ch, t->runway);
}

int32_t LandingWaitStep(ScheduledStep* step);
int32_t LandingSequenceStep(ScheduledStep* step);

void SayWind(TowerTrack* t, RadioChannel* ch) {
  const AtisReport* r = AtisGetReport(AirportGetAtis(AirportOf(t)));
  PhraseArgs a;
  // No report and no wind both come out as calm, so the direction below is worked out only for a
  // real wind.
  if (!r || r->windSpeed <= 0.0) {
    Say(ch, Phrase::kAtisCalm);
    return;
  }
  // The half degree is added before the wrap, so 359.7 becomes 360.2 and then 0.2 rather than a
  // value above 360. fmod keeps the sign, hence the correction for a negative direction: -10 gives
  // -9.5 and then 350.5.
  a.number = std::fmod(r->windFrom + 0.5, 360.0);
  if (a.number < 0.0) a.number += 360.0;
  // As the ATIS says it, so that the two agree.
  a.number2 = static_cast<double>(static_cast<float>(r->windSpeed) / 0.508f);
  Say(ch, Phrase::kAtisWind, a);
}

// Rebuilds the route once the channel is free, then answers by intent. An arrival with a report
// point is told to report there, one without goes straight to the landing sequence, and 0x90 to
// 0x9f gets an altitude. Other intents get the new route and no call.
int32_t EntryReplyStep(ScheduledStep* step) {
  TowerTrack* t;
  RadioChannel* ch;
  if (!Begin(step, 10, &t, &ch)) return 0;
  TowerBuildRoute(t);
  TowerTrackRetime(t);
  const uint32_t i = Intent(t);
  if ((i >= 0x60 && i <= 0x8f) || (i >= 0xa0 && i <= 0xaf)) {
    if (t->report) {
      PlaceSet(t->report, PlaceGetId(t->report) | kHandedOutPlace);
      Start(t, ch);
      SayPlace(ch, Phrase::kTowerPlace155, t->report);
      // The extra token goes out with the first such reply on this track; the flag keeps it out of
      // later ones.
      if (!(t->state & kTowerRequestFlag)) {
        t->state |= kTowerRequestFlag;
        RadioAddToken(ch, 1, 0);
      }
      RadioTransmitEnd(ch);
    } else {
      // The sequence call is a step of its own with its own turn on the channel, so no
      // transmission is opened here.
      StepStart(LandingSequenceStep, t);
    }
  } else if (i >= 0x90 && i <= 0x9f) {
    Start(t, ch);
    PhraseArgs a;
    // Metres above sea level: the field plus 1000 and 500 feet. A field at 100 m gives 557.2 m.
    a.number = (t->tower ? t->tower->elevation : 0.0) + 304.8 + 152.4;
    Say(ch, Phrase::kTowerAltitude46, a);
    RadioTransmitEnd(ch);
  }
  StepEnd(step);
  return 0;
}

// Tells the aircraft its landing number and then takes one of three ways: it follows the aircraft
// ahead, it waits for an occupied runway, or it is cleared at once. Where the clearance has to
// wait, LandingWaitStep gives it later in a separate transmission.
int32_t LandingSequenceStep(ScheduledStep* step) {
  TowerTrack* t;
  RadioChannel* ch;
  if (!Begin(step, 10, &t, &ch)) return 0;
  // 1000 stands for no place in the landing order, as for a track without a runway. The test on n
  // below keeps it from being used to look up an aircraft ahead.
  const int32_t n = t->runway ? RunwayLandingNumber(t->runway, t->aircraft) : 1000;
  const Agent* occupant = t->runway ? RunwayOccupant(t->runway, t->aircraft) : nullptr;
  Start(t, ch);
  if (t->state & kTowerReportPassed) {
    t->state &= ~kTowerReportPassed;
    // The place is spoken before it is freed, and the pointer is then cleared because later code
    // takes a non-null report as one it can still use.
    SayPlace(ch, Phrase::kTowerPlace109, t->report);
    PlaceFree(t->report);
    t->report = nullptr;
  }
  PhraseArgs count;
  count.number = std::min(n, 9);
  Say(ch, Phrase::kTowerCount, count);
  AtcTrace("controller %d sequence aircraft=%d number=%d", Radio(t)->Id(), t->agent ? t->agent->Id() : 0, n);
  bool wait = false;
  if (n >= 2 && n != 1000) {
    // The aircraft directly ahead: number 3 is told about number 2. It may have no track with this
    // tower, in which case the agent and the place passed on are null.
    const Agent* ahead = RunwayNthLanding(t->runway, n - 1);
    SayAgent(ch, Phrase::kTowerAgent212, AgentOfAircraft(t, ahead));
    SayPlace(ch, Phrase::kTowerPlace135, FirstPlaceOf(t, ahead));
    // On downwind or base the aircraft gets a new point to report at and no wait step is started.
    // Anywhere else it is left to LandingWaitStep.
    const uint32_t first = FirstClass(t);
    if (first == kPatternDownwind || first == kPatternBase) {
      PlaceFree(t->report);
      // A copy, because the track frees its report itself and the mark still belongs to the path.
      t->report = PathMarkSecondPlace(t->path) ? PlaceCopy(PathMarkSecondPlace(t->path)) : NewDownwindPlace(t);
      SayPlace(ch, Phrase::kTowerPlace155, t->report);
    } else {
      wait = true;
    }
  } else if (occupant) {
    // Nobody is ahead in the landing order but the runway is in use, so the call names the
    // occupant and what it is doing: crossing, taking off, or neither of these.
    SayAgent(ch, Phrase::kTowerAgent209, AgentOfAircraft(t, occupant));
    PhraseArgs a;
    a.runway = t->runway;
    Say(ch,
        RunwayIsCrossing(t->runway, occupant)    ? Phrase::kTowerRunway60
        : RunwayIsTakingOff(t->runway, occupant) ? Phrase::kTowerRunway62
                                                 : Phrase::kTowerRunway47,
        a);
    wait = true;
  } else if (t->runway) {
    LandingClearance(t, ch);
  }
  // Has to come before TowerPatternInstructions: setting the bit here makes that function return
  // at once for intent 0x70, so an aircraft already on downwind is not given the pattern again.
  if (!(t->state & kTowerPatternGiven) && Intent(t) == 0x70 && FirstClass(t) == kPatternDownwind) {
    t->state |= kTowerPatternGiven;
    Say(ch, Phrase::kTower156);
  }
  if (n == 1 && !occupant) TowerPatternInstructions(t);
  RadioTransmitEnd(ch);
  if (wait && t->runway) StepStart(LandingWaitStep, t);
  StepEnd(step);
  return 0;
}

// Runs in three calls: it registers for the runway, asks for the channel once the runway wakes it,
// and then clears the aircraft.
int32_t LandingWaitStep(ScheduledStep* step) {
  auto* t = static_cast<TowerTrack*>(step->data);
  RadioChannel* ch;
  if (!Alive(step, t, &ch) || !t->runway || (t->state & kTowerLandingCleared)) {
    // Alive may already have ended the step, while the other two conditions have not; the test for
    // -2 tells these cases apart.
    if (step->counter != -2) StepEnd(step);
    return 0;
  }
  switch (step->counter) {
    case 0:
      step->counter = 1;
      RunwayWaitLanding(t->runway, step, t->aircraft);
      return 0;
    case 1:
      step->counter = 2;
      RadioRequestTurnSimple(ch, step, 5);
      return 0;
    default:
      // The order is asked again because it may have changed while the step waited for the
      // channel. An aircraft that is no longer first gets no clearance from this step.
      if (RunwayLandingNumber(t->runway, t->aircraft) == 1) {
        Start(t, ch);
        LandingClearance(t, ch);
        TowerPatternInstructions(t);
        RadioTransmitEnd(ch);
      }
      StepEnd(step);
      return 0;
  }
}

// Tests the aircraft's own booked window against the other uses of the runway. Without a booking
// there is nothing to compare, and the result is null as for a free slot.
const Agent* SlotConflict(TowerTrack* t) {
  RunwayUse* use = RunwayFindUse(t->runway, t->aircraft);
  return use ? RunwayConflict(t->runway, use) : nullptr;
}

// The cases run in the order 0, 1, 2, 5, 3 and sometimes 4, not by number. They ask for the
// channel, say hold short, wait for the runway, put the aircraft on it, wait for its slot and
// clear it; 4 adds the instructions left over when the runway was occupied.
int32_t TakeoffStep(ScheduledStep* step) {
  auto* t = static_cast<TowerTrack*>(step->data);
  RadioChannel* ch;
  if (!Alive(step, t, &ch) || !t->runway) {
    if (step->counter != -2) StepEnd(step);
    return 0;
  }
  switch (step->counter) {
    case 0:
      step->counter = 1;
      RadioRequestTurnSimple(ch, step, 10);
      return 0;
    case 1:
      // Hold short is said here and not in case 2, because each wake-up from the runway comes back
      // to case 2 and would repeat it.
      if (const Agent* other = RunwayTakeoffConflict(t->runway, t->aircraft)) {
        AiStatsBump(kStatHoldShort, t->agent);
        Start(t, ch);
        Say(ch, Phrase::kTower97);
        Say(ch, RunwayIsLanding(t->runway, other) ? Phrase::kTower112 : Phrase::kTower65);
        RadioTransmitEnd(ch);
        AtcTrace("controller %d hold short aircraft=%d", Radio(t)->Id(), t->agent ? t->agent->Id() : 0);
      }
      step->counter = 2;
      [[fallthrough]];
    case 2:
      if (const Agent* other = RunwayTakeoffConflict(t->runway, t->aircraft)) {
        RadioAgent* o = AgentOfAircraft(t, other);
        AtcTrace("controller %d takeoff waits aircraft=%d for=%d runway=%s at=%.1f", Radio(t)->Id(),
                 t->agent ? t->agent->Id() : 0, o ? o->Id() : 0, RunwayGetName(t->runway), PathNow());
        // The counter stays at 2, so the wake-up repeats the conflict test. The runway may by then
        // be held by a different aircraft, and the step simply waits again.
        RunwayWaitTakeoff(t->runway, step, t->aircraft);
        return 0;
      }
      step->counter = 5;
      [[fallthrough]];
    case 5:
      // Once the runway was free the aircraft goes onto it when the tower
      // next speaks: the conflict is not asked again after a wait for the
      // channel. A landing booked into its window meanwhile (its window runs
      // on from now while it waits) makes that a position and hold.
      if (!Turn(step, ch, 10)) return 0;
      RunwayEnter(t->runway, t->aircraft);
      t->side = RunwayGetPatternSide(t->runway);
      t->state |= kTowerDepartureStarted;
      TowerBuildRoute(t);
      TowerTrackRetime(t);
      // Moved on before any return below, so that a wake-up does not enter the runway and rebuild
      // the route a second time.
      step->counter = 3;
      if (SlotConflict(t)) {
        AiStatsBump(kStatPositionAndHold, t->agent);
        Start(t, ch);
        Say(ch, Phrase::kTower194);
        RadioTransmitEnd(ch);
        RunwayWaitTakeoffSlot(t->runway, step, t->aircraft);
        return 0;
      }
      [[fallthrough]];
    case 3: {
      // Covers both a wake-up after position and hold and a return from waiting for the channel.
      // The slot is therefore tested again right before the clearance, and a renewed wait is
      // silent.
      if (SlotConflict(t)) {
        RunwayWaitTakeoffSlot(t->runway, step, t->aircraft);
        return 0;
      }
      if (!Turn(step, ch, 4)) return 0;
      AiStatsBump(kStatTakeoff, t->agent);
      if (const Agent* occupant = RunwayOccupant(t->runway, t->aircraft)) {
        // Allows the monitor to tell this aircraft to hold while the runway stays occupied. The
        // pattern instructions are left to a second transmission from case 4.
        t->state |= kRunwayOccupiedSaid;
        Start(t, ch);
        Say(ch, Phrase::kTower36);
        Say(ch, Phrase::kTower112);
        SayPlace(ch, Phrase::kTowerPlace135, FirstPlaceOf(t, occupant));
        RadioTransmitEnd(ch);
        step->counter = 4;
        RadioRequestTurnSimple(ch, step, 9);
        return 0;
      }
      Start(t, ch);
      SayWind(t, ch);
      Say(ch, Phrase::kTower37);
      SayRunway(ch, t->runway);
      TowerPatternInstructions(t);
      RadioTransmitEnd(ch);
      AtcTrace("controller %d takeoff aircraft=%d", Radio(t)->Id(), t->agent ? t->agent->Id() : 0);
      StepEnd(step);
      return 0;
    }
    default: {
      const uint32_t i = Intent(t);
      // TowerPatternInstructions would add nothing for these intents, so the test avoids opening
      // an empty transmission.
      if (!(i == 0x60 || i == 0xc0 || (i == 0x70 && (t->state & kTowerPatternGiven)))) {
        Start(t, ch);
        TowerPatternInstructions(t);
        RadioTransmitEnd(ch);
      }
      StepEnd(step);
      return 0;
    }
  }
}

// The controller an aircraft leaving along its path meets next.
RadioAgent* NextController(TowerTrack* t) {
  Airport* own = AirportOf(t);
  RadioAgent* next = nullptr;
  // Takes the first airspace along the path, or the second when the first is this field's own
  // class D. Classes B and C lead to the radar controller and D to the tower; anything else gives
  // null, and the caller uses its general wording.
  const AirspaceFacility* f = AirspaceAt(t->path, 0);
  if (f && f->airport == own && f->cls == 'D') f = AirspaceAt(t->path, 1);
  if (f && f->airport) {
    if (f->cls == 'B' || f->cls == 'C') next = ControllerAgent(AirportGetRadar(f->airport));
    else if (f->cls == 'D') next = ControllerAgent(AirportGetTower(f->airport));
  }
  // Drops the state of the airspace lookup. The single return keeps this on every way out, so an
  // early return added above would skip it.
  AirspaceReset();
  return next;
}

int32_t FrequencyChangeStep(ScheduledStep* step) {
  TowerTrack* t;
  RadioChannel* ch;
  if (!Begin(step, 11, &t, &ch)) return 0;
  // The handed-over bit makes this a one-time call. Departing intents are sent to the next
  // controller and landed ones to ground; the rest are released without a word.
  if (!(t->state & kTowerHandedOver)) {
    const uint32_t i = Intent(t);
    if ((i >= 0x50 && i <= 0x5f) || (i >= 0x90 && i <= 0x9f)) {
      RadioAgent* next = NextController(t);
      AiStatsBump(kStatFrequencyChange, t->agent);
      Start(t, ch);
      if (next) {
        SayAgent(ch, Phrase::kTowerAgentFrequency, next);
      } else {
        Say(ch, Phrase::kTower242);
        Say(ch, Phrase::kRadar86);
      }
      RadioTransmitEnd(ch);
    } else if ((i >= 0x60 && i <= 0x6f) || i == 0xc0) {
      AiStatsBump(kStatContactGround, t->agent);
      Start(t, ch);
      PhraseArgs a;
      a.number = AirportGetGroundFrequency(AirportOf(t));
      Say(ch, Phrase::kTowerFrequency260, a);
      RadioTransmitEnd(ch);
    }
    // Comes after the call, since clearing the contact bit makes Alive end the other steps of this
    // track the next time they run.
    t->state = (t->state & ~kTowerInContact) | kTowerHandedOver;
  }
  StepEnd(step);
  return 0;
}

double HeightAboveField(const TowerTrack* t) {
  double p[3];
  // Uses the agent's real position when there is one and otherwise where the path puts the
  // aircraft now. The result is in metres.
  const double z = t->agent && t->agent->Position(p) ? p[2] : PathPositionAt(t->path, PathNow()).z;
  return z - (t->tower ? t->tower->elevation : 0.0);
}

int32_t TurnApprovalStep(ScheduledStep* step) {
  auto* t = static_cast<TowerTrack*>(step->data);
  RadioChannel* ch;
  if (!Alive(step, t, &ch)) return 0;
  if (step->counter == 0) {
    const double h = HeightAboveField(t);
    // Below 600 feet (182.88 m) the step sleeps for the time the climb to 700 feet (213.36 m)
    // should take. At 100 m and 5 m/s that is 113.36 / 5, about 23 seconds. The height is not
    // measured again afterwards.
    if (h < 182.88) {
      // A model without a climb rate is asked again at once, not never.
      const double rate = TowerClimbRate(t->model);
      step->counter = 1;
      StepResumeAfter(step, rate > 0.0 ? std::max(0.0, (213.36 - h) / rate) : 0.0);
      return 0;
    }
    step->counter = 2;
  }
  if (step->counter == 1) {
    step->counter = 2;
    RadioRequestTurnSimple(ch, step, 11);
    return 0;
  }
  if (PathHasMarks(t->path) && PathMarkLastTime(t->path) > PathNow()) {
    PathTrimAfterNow(t->path);
    // Cleared first so that the test below sees only what TowerDepartureTurn decides now. If it
    // sets the bit again, the aircraft still flies straight out and the turn is tried again in 5
    // seconds, through case 1 and a new request for the channel.
    t->state &= ~kTowerStraightOut;
    TowerDepartureTurn(t);
    if (t->state & kTowerStraightOut) {
      TowerTrackRetime(t);
      step->counter = 1;
      StepResumeAfter(step, 5.0);
      return 0;
    }
    TowerTrackRetime(t);
    if ((t->state & kTowerInContact) && !(t->state & kTowerHandedOver)) {
      AiStatsBump(kStatTurnApproved, t->agent);
      const double d = TowerDepartureHeading(t);
      Start(t, ch);
      PhraseArgs a;
      // 1 is a right turn and 0 a left one. From runway heading 350 to 90 the difference is -260,
      // which wraps to 100, so the turn is to the right.
      a.selector = Wrap(d - RunwayGetHeading(t->runway)) > 0.0 ? 1 : 0;
      a.number = d;
      Say(ch, Phrase::kTowerSelectQuadrant, a);
      Say(ch, Phrase::kTower9);
      RadioTransmitEnd(ch);
      AtcTrace("controller %d turn approved aircraft=%d heading=%.0f", Radio(t)->Id(), t->agent ? t->agent->Id() : 0, d);
    }
  }
  StepEnd(step);
  return 0;
}

// Latches for FirstTimeWhile, one for each monitoring call, so that one call does not silence
// another.
constexpr uint32_t kWrongRunwaySaid = 1u << 26, kOccupiedSaid = 1u << 27, kTurnSaid = 1u << 28;

TowerAircraft Where(const TowerTrack* t) { return TowerWhere(t); }
// Standard deviation of a running average. The clamp keeps a variance that rounding made slightly
// negative from turning into NaN. As used below, indices 0 and 1 are the horizontal velocity, 2
// the vertical speed, 3 the heading and 4 the turn rate.
double Spread(RadioAgent* a, int32_t i) { return std::sqrt(std::max(0.0, a->AgentGetVariance(i))); }

// A monitoring call is said once while its condition holds: true the first
// time (the state bit is set); the bit clears once the condition ends.
bool FirstTimeWhile(TowerTrack* t, bool holds, uint32_t said) {
  // A false condition is what arms the call again, so callers work out the condition and come here
  // even when there is nothing to say.
  if (!holds) {
    t->state &= ~said;
    return false;
  }
  if (t->state & said) return false;
  t->state |= said;
  return true;
}

// Short of its first mark and of its own runway's final, low, and on some
// runway's final lined up and descending: told it is lining up on the wrong
// runway, and where to report instead. Lined up: its mean heading within the
// spread of its recent headings (and 10 degrees) of the runway's.
void WrongRunway(TowerTrack* t, RadioChannel* ch) {
  RadioAgent* a = t->agent;
  const TowerAircraft at = Where(t);
  Airport* airport = AirportOf(t);
  bool wrong = false;
  if (airport && PathHasMarks(t->path) && !TowerPlaceReached(t, PlaceGetId(PathMarkFirstPlace(t->path)), at) &&
      !(t->runway && TowerPlaceReached(t, TowerPlaceId(kPatternFinal, t->side, t->runway), at)) &&
      HeightAboveField(t) < 60.96 && a->AgentGetAverage(2) + Spread(a, 2) < 0.0) {
    for (RunwayEnd* r : airport->runways) {
      if (!r) continue;
      // The copy shares the track's pointers, its report among them, so nothing may be freed or
      // replaced through it.
      TowerTrack probe = *t;  // the position tests against this end
      probe.runway = r;
      probe.side = RunwayGetPatternSide(r) < 0 ? -1 : 1;
      const uint32_t final = TowerPlaceId(kPatternFinal, probe.side, r);
      const double off = std::fabs(Wrap(a->AgentGetAverage(3) - TowerLegHeading(&probe, final)));
      // A steady aircraft with a spread of 4 degrees is held to 10, while an unsteady one with a
      // spread of 15 is allowed 15.
      if (TowerPlaceReached(&probe, final, at) && off <= std::max(10.0, Spread(a, 3))) wrong = true;
    }
  }
  if (!FirstTimeWhile(t, wrong, kWrongRunwaySaid)) return;
  Start(t, ch);
  Say(ch, Phrase::kTower91);
  Say(ch, Phrase::kTower245);
  RadioTransmitEnd(ch);
  // The old report point is replaced, not reused, so the next report is on downwind for the
  // track's own runway.
  PlaceFree(t->report);
  t->report = NewDownwindPlace(t);
  AtcTrace("controller %d wrong runway aircraft=%d", Radio(t)->Id(), a->Id());
}

// Told to hold position, once, while another is on the runway it waits on.
void RunwayOccupied(TowerTrack* t, RadioChannel* ch) {
  const Agent* other = t->runway ? RunwayOccupant(t->runway, t->aircraft) : nullptr;
  bool holding = false;
  if (other && (t->state & kRunwayOccupiedSaid) && t->agent->AgentIsOnGround()) {
    const double h = RunwayGetHeading(t->runway) / 57.29577951308232;
    // Projects the ground velocity onto the runway's heading: at heading 90 only component 0
    // counts. An aircraft already moving faster than the limit along the runway is no longer told
    // to hold.
    const double along = t->agent->AgentGetAverage(0) * std::sin(h) + t->agent->AgentGetAverage(1) * std::cos(h);
    holding = along <= 5.08;
  }
  if (!FirstTimeWhile(t, holding, kOccupiedSaid)) return;
  Start(t, ch);
  Say(ch, Phrase::kTower70);
  Say(ch, Phrase::kTower112);
  SayPlace(ch, Phrase::kTowerPlace135, FirstPlaceOf(t, other));
  RadioTransmitEnd(ch);
}

// On crosswind in closed traffic and turning the wrong way (faster than the
// rejoin's 5 degrees a second beyond its spread): told the side to turn and
// where to report.
void TurnToDownwind(TowerTrack* t, RadioChannel* ch) {
  RadioAgent* a = t->agent;
  bool wrongWay = false;
  if (Intent(t) == 0x40 && FirstClass(t) == kPatternCrosswind) {
    const uint32_t cross = PlaceGetId(PathMarkFirstPlace(t->path));
    // Swapping only the class bits keeps the runway and side of the crosswind mark. With crosswind
    // at 270 and downwind at 180 the result is -90, a left turn, so a right turn of 8 degrees a
    // second with a spread of 2 counts as wrong.
    const double toDownwind = Wrap(TowerLegHeading(t, (cross & ~0xF000u) | kPatternDownwind) - TowerLegHeading(t, cross));
    const double rate = a->AgentGetAverage(4), spread = Spread(a, 4);
    wrongWay = toDownwind > 0.0 ? -rate - spread > 5.0 : rate - spread > 5.0;
  }
  if (!FirstTimeWhile(t, wrongWay, kTurnSaid)) return;
  if (!t->report) t->report = NewDownwindPlace(t);
  PhraseArgs p;
  p.selector = t->side > 0 ? 1 : 0;
  p.place = t->report;
  Start(t, ch);
  Say(ch, Phrase::kTowerSelectPlace, p);
  RadioTransmitEnd(ch);
  AtcTrace("controller %d turn to downwind aircraft=%d", Radio(t)->Id(), a->Id());
}

// The stop, the low pass and the altitude above the field short of the
// first mark (reported against the pilot too).
void StopLowPassAltitude(TowerTrack* t, RadioChannel* ch) {
  PhraseArgs a;
  // Moving the field from 0x10000 to 0x18000 records that the stop was answered, so it is said
  // once; the low pass does the same with 0x4000 and 0x6000. The chain makes one call at most per
  // pass, and the stop comes first.
  if ((t->state & kTowerStop) == 0x10000) {
    t->state = (t->state & ~kTowerStop) | 0x18000;
    a.number = static_cast<double>(RandomLagged() & 1);
    Start(t, ch);
    Say(ch, Phrase::kTower184, a);
    RadioTransmitEnd(ch);
  } else if ((t->state & kTowerLowPass) == 0x4000) {
    t->state = (t->state & ~kTowerLowPass) | 0x6000;
    a.number = static_cast<double>(RandomLagged() & 1);
    Start(t, ch);
    Say(ch, Phrase::kTower183, a);
    RadioTransmitEnd(ch);
  } else if (PathHasMarks(t->path) && PathMarkFirstTime(t->path) > PathNow() && HeightAboveField(t) > 213.36 &&
             PathNow() - static_cast<double>(t->warningTime) > 300.0) {
    t->warningTime = static_cast<float>(PathNow());
    if (!t->report) t->report = NewDownwindPlace(t);
    PlaceSet(t->report, PlaceGetId(t->report) | kHandedOutPlace);
    Start(t, ch);
    SayPlace(ch, Phrase::kTowerHoldAt, t->report);
    RadioTransmitEnd(ch);
    PilotSlamReport(t->agent, Radio(t), 2);
  }
  // Being at the first mark restarts the 300 seconds too, so the altitude call does not follow
  // right after it.
  if (PathHasMarks(t->path) && TowerPlaceReached(t, PlaceGetId(PathMarkFirstPlace(t->path)), Where(t)))
    t->warningTime = static_cast<float>(PathNow());
}

// The calls to the player the tower watches, each once the channel is free
// at its phase: the wrong runway, the occupied runway, the turn to
// downwind, then the stop, the low pass and the altitude.
int32_t MonitorStep(ScheduledStep* step) {
  auto* t = static_cast<TowerTrack*>(step->data);
  RadioChannel* ch;
  if (!Alive(step, t, &ch)) return 0;
  // Indexed by the counter before it moves on: entry 0 is the phase asked for ahead of
  // WrongRunway, entry 3 the one ahead of StopLowPassAltitude. Each check thus waits for its own
  // turn, and the order of the entries must match the order of the checks.
  static const int32_t kPhases[4] = {2, 4, 5, 8};
  const int32_t at = step->counter;
  if (at >= 1 && at <= 4) {
    if (at == 1) WrongRunway(t, ch);
    else if (at == 2) RunwayOccupied(t, ch);
    else if (at == 3) TurnToDownwind(t, ch);
    else StopLowPassAltitude(t, ch);
  }
  if (at >= 4 || at < 0) {
    StepEnd(step);
    return 0;
  }
  step->counter = at + 1;
  RadioRequestTurnSimple(ch, step, kPhases[at]);
  return 0;
}

}  // namespace

double TowerDepartureHeading(const TowerTrack* t) {
  const uint32_t i = Intent(t);
  // -1 means that the intent carries no heading, so callers can test for a negative value.
  if (!((i >= 0x50 && i <= 0x5f) || (i >= 0x80 && i <= 0x8f))) return -1.0;
  // A requested heading wins; otherwise the low four bits count quarter turns, so 0x53 gives 270.
  // A requested heading of 0 reads as none.
  return t->requestedHeading > 0.0 ? t->requestedHeading : static_cast<double>(i & 0xF) * 90.0;
}

// Adds its phrases to a transmission the caller has already opened and must close. Closed traffic
// gets the side, the report point and the altitude once per track; departures get their heading.
void TowerPatternInstructions(TowerTrack* t) {
  RadioChannel* ch = Channel(t);
  if (!ch || !t->runway) return;
  const uint32_t i = Intent(t);
  if (i == 0x40 || i == 0x70) {
    if (t->state & kTowerPatternGiven) return;
    t->state |= kTowerPatternGiven;
    PhraseArgs side;
    // This phrase takes -1 or 1 for the side, unlike kTowerSelectPlace, which takes 0 or 1.
    side.selector = RunwayGetPatternSide(t->runway) < 0 ? -1 : 1;
    Say(ch, Phrase::kTowerSelect122, side);
    if (!t->report) t->report = NewDownwindPlace(t);
    // Spoken without its side: the traffic phrase just said it.
    PlaceSet(t->report, PlaceGetId(t->report) & ~kSidedPlace);
    AiStatsBump(kStatReport, t->agent);
    SayPlace(ch, Phrase::kTowerPlace155, t->report);
    PhraseArgs alt;
    alt.number = (t->tower ? t->tower->elevation : 0.0) + 304.8;
    Say(ch, Phrase::kTowerAltitude23, alt);
    return;
  }
  if (i == 0x60 || i == 0xc0) return;
  const double d = TowerDepartureHeading(t);
  if (d < 0.0) return;
  const double delta = Wrap(d - RunwayGetHeading(t->runway));
  PhraseArgs a;
  a.number = d;
  // Within 45 degrees of the runway the heading is given without a turn: runway 90 and heading 120
  // differ by 30. Beyond that a turn is named, unless the track is still marked straight out;
  // TurnApprovalStep gives the turn later.
  if (std::fabs(delta) < 45.0) {
    Say(ch, Phrase::kTowerQuadrant, a);
  } else if (t->state & kTowerStraightOut) {
    Say(ch, Phrase::kTower78);
  } else {
    a.selector = delta > 0.0 ? 1 : 0;
    Say(ch, Phrase::kTowerSelectQuadrant, a);
    Say(ch, Phrase::kTower9);
  }
}

void TowerExchangeStart(TowerTrack* t, int32_t which) {
  // The position in this table is the number callers pass as which, so entries cannot be reordered
  // without changing the callers and the test for 5 below.
  static const StepFn kSteps[6] = {EntryReplyStep, LandingSequenceStep, TakeoffStep,
                                   FrequencyChangeStep, TurnApprovalStep, MonitorStep};
  // An unknown number or a track without a radio is ignored without any sign to the caller.
  if (which < 0 || which >= 6 || !Radio(t)) return;
  if (which == 5) {
    // One watch at a time: an earlier one still waiting for its turn goes.
    if (RadioChannel* ch = Channel(t)) RadioCancelTurn(ch, MonitorStep, t);
  }
  StepStart(kSteps[which], t);
}
