// The tower controller's tracks: created when an aircraft is handed to the
// tower, advanced along their marks (by time for computer-flown aircraft, by
// position for the player), and the guard-frequency calls to an aircraft
// that flies into the class D airspace without calling.
#include "atc/tower.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "aircraft/aimodel.h"
#include "atc/airport.h"
#include "atc/aiaircraft.h"
#include "atc/airspace.h"
#include "atc/aistats.h"
#include "atc/controllerradio.h"
#include "atc/ground.h"
#include "atc/path.h"
#include "atc/pathseg.h"
#include "atc/phrases.h"
#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/towerseq.h"

namespace {

// Without a region callback the answer is null for every index, so the scan for neighbouring
// towers, which runs until it meets a null airport, ends at once.
Airport* RegionAirport(int32_t i) { return AirportEnvGet().byIndex ? AirportEnvGet().byIndex(i) : nullptr; }
constexpr double kDeg = 57.29577951308232;
constexpr int kStatTouchAndGos = 26, kStatLandings = 27, kStatGoArounds = 28;

uint32_t Intent(const TowerTrack* t) { return t->state & kTowerIntent; }
// The class is the top four bits of a 16-bit place id; the lower bits carry the side and the
// runway. 0x5309 and 0x5200 therefore share the class 0x5000.
uint32_t ClassOf(uint32_t id) { return id & 0xF000; }
uint32_t FirstClass(const TowerTrack* t) { return ClassOf(PlaceGetId(PathMarkFirstPlace(t->path))); }
uint32_t SecondClass(const TowerTrack* t) { return ClassOf(PlaceGetId(PathMarkSecondPlace(t->path))); }
// Accepts the classes 0x2000 to 0xb000 except 0x8000 and 0x9000, which are the taxi nodes and
// edges of the ground controller. Class 0, the one a missing mark would have to be told apart
// from, fails at the lower bound.
bool PatternOrRunway(uint32_t cls) { return cls >= 0x2000 && cls != 0x8000 && cls != 0x9000 && cls <= 0xb000; }
bool Departure(uint32_t intent) { return intent >= 0x50 && intent <= 0x5f; }
// The same address under the type that the runway and airport calls take. A track keeps both
// forms, agent and aircraft, and they must go on naming the same object.
const Agent* AsRunwayAgent(const RadioAgent* a) { return reinterpret_cast<const Agent*>(a); }

// A unicom's track is only timed and run along its marks: the field has no
// controller to sequence it or to talk to it.
void Retime(TowerTrack* t) {
  if (t->sequenced) {
    TowerTrackRetime(t);
    return;
  }
  if (!t->isAi) return;
  // The times come first because the timer set next is taken from the first mark's time.
  PathComputeTimes(t->path);
  TowerScheduleMarks(t);
}
// A unicom says nothing, but a computer-flown aircraft still flies what it
// asked for: the entry's and the takeoff's routes, built as the tower's
// exchanges build them, without their calls.
void Exchange(TowerTrack* t, int32_t which) {
  if (t->sequenced) {
    TowerExchangeStart(t, which);
    return;
  }
  // Only 0 (entry) and 2 (takeoff) build a route here. The other exchanges, 1, 3, 4 and 5, do
  // nothing for an unsequenced track, and the player's aircraft gets no route at all.
  if (!t->isAi || !t->runway || (which != 0 && which != 2)) return;
  if (which == 2) {
    // Nobody clears it: the hold its taxi route ended in goes too.
    PathHoldClear(t->path);
    // The runway, the side and the departure flag are all settled before the route is built, since
    // the builder is given nothing but the track. The flag is also what lets later ground updates
    // add the takeoff roll.
    RunwayEnter(t->runway, t->aircraft);
    t->side = RunwayGetPatternSide(t->runway);
    t->state |= kTowerDepartureStarted;
  }
  TowerBuildRoute(t);
  Retime(t);
}

TowerAircraft Where(const TowerTrack* t) { return TowerWhere(t); }
Dvec MeanVelocity(TowerTrack* t) {
  return t->agent ? Dvec{t->agent->AgentGetAverage(0), t->agent->AgentGetAverage(1), t->agent->AgentGetAverage(2)}
                  : Dvec{0, 0, 0};
}

int32_t GuardCallStep(ScheduledStep* step);

// The aircraft's performance model: the type its name component gives.
int32_t ModelOf(const RadioAgent* a) {
  // Anything outside 0..255, or an object without an identity, falls back to model 0. The range
  // matters because the rejoining turn packs the model into the bits above the low eight of its
  // flags word.
  const ObjectIdentity* id = a->Object() ? a->Object()->identity : nullptr;
  const int32_t m = id ? id->ops->GetTypeFragment(id) : 0;
  return m >= 0 && m < 256 ? m : 0;
}

class TowerRadio;

// The pattern places' owner: the place ids are the tower's own.
struct TowerPlaces {
  // Two casts go back from an inner pointer to the whole struct: one from the controller, one from
  // the owner inside it. Both need this member at offset zero, and the owner at the start of the
  // controller, so nothing may be put in front of either.
  TowerController tc;  // first: the places' owner and the path builders' view
  TowerRadio* self;
};

// The radio agent of one tower or unicom. It owns one track per aircraft, made by New and freed by
// Delete, and it lends the path builders its place owner, sequencing state and hooks through
// places_. Those hold pointers back into this object, so it must stay at one address.
class TowerRadio : public ControllerRadio {
 public:
  explicit TowerRadio(AtcController* c);
  ~TowerRadio() override;

  void AgentAddTraffic(RadioAgent* aircraft) override;
  void AgentRemoveTraffic(RadioAgent* aircraft) override { Delete(aircraft); }
  void AgentForget(RadioAgent* aircraft) override { Delete(aircraft); }
  FlightPath* AgentGetTrafficPath(RadioAgent* aircraft) override {
    TowerTrack* t = Find(aircraft);
    return t ? t->path : nullptr;
  }
  void AgentNoReply(RadioAgent* aircraft) override;
  void AgentUpdateTraffic(RadioAgent* aircraft) override {
    if (TowerTrack* t = Find(aircraft)) TowerTrackUpdate(t);
  }
  void AgentHearRequest(RadioAgent* aircraft, int32_t code, int32_t flag) override;
  void AgentHearPositionReport(RadioAgent* aircraft, int32_t code) override;
  void AgentHearTakeoffRequest(RadioAgent* aircraft, int32_t runway, int32_t code) override;
  void AgentLineUpClearanceSent(RadioAgent* aircraft) override;
  void AgentTakeoffClearanceSent(RadioAgent* aircraft) override;
  bool AgentIsPlayer() const override { return false; }
  // Cleared to land is the track's own flag; the intent says only what the
  // aircraft wants to do.
  bool AgentIsLandingCleared(RadioAgent* aircraft) override {
    TowerTrack* t = Find(aircraft);
    return !c_->unicom && t && (t->state & kTowerLandingCleared);
  }
  PlaceHandle* AgentGetReportPlace(RadioAgent* aircraft) override {
    TowerTrack* t = Find(aircraft);
    return t ? t->report : nullptr;
  }
  int32_t AgentPlaceSoundGroup(uint32_t place) override { return SoundGroup(place); }
  RunwayEnd* AgentPlaceRunway(uint32_t place) override { return PlaceRunway(place); }
  bool AgentPlaceTaxiDesignation(uint32_t) override { return false; }
  RadioAgent* AgentEnumTraffic(uint32_t owner, int32_t n) override;
  int32_t AgentCountDepartures() override;
  PlaceHandle* AgentGetPatternPlace(int32_t index) override;
  bool AgentIsExpecting(RadioAgent* aircraft) override;
  void AgentActivate() override;
  void AgentDeactivate() override;

  // Identity is the agent's address, and New looks here first, so an aircraft never has two
  // tracks. The pointer is good only until Delete runs for that aircraft.
  TowerTrack* Find(const RadioAgent* aircraft) const {
    for (TowerTrack* t : tracks_)
      if (t->agent == aircraft) return t;
    return nullptr;
  }
  int32_t Count() const { return static_cast<int32_t>(tracks_.size()); }
  RunwayEnd* NearestRunway(RadioAgent* aircraft);
  void EntryWatch(TowerTrack* t, const TowerAircraft& at);
  bool Unicom() const { return c_->unicom; }

  static int32_t SoundGroup(uint32_t id);
  // Bit 0x8 says that the id names a runway and the low three bits give its slot: an id ending in
  // 0x9 means slot 1. Without the bit the low digits mean nothing and the result is null.
  RunwayEnd* PlaceRunway(uint32_t id) const {
    return (id & 0x8) && c_->airport ? c_->airport->runways[id & 7] : nullptr;
  }

 private:
  TowerTrack* New(RadioAgent* aircraft);
  void Delete(RadioAgent* aircraft);
  TowerPlaces places_{};
  // The sequencing state keeps a pointer to this vector, which has to be set again whenever that
  // state is reset.
  std::vector<TowerTrack*> tracks_;  // newest first
  TowerSequence seq_{};
  std::vector<RadioAgent*> neighbours_;
};

// A track's controller pointer leads to the tc member of places_, and the struct around it knows
// the radio object.
TowerRadio* TowerOf(const TowerTrack* t) { return reinterpret_cast<const TowerPlaces*>(t->tower)->self; }

// The pattern builders' view of the sequencing: 0 no conflict, 1 one it
// resolved, 2 a landing slot it could not meet by stretching the path.
int32_t CheckHook(TowerTrack* t) {
  if (!t->sequenced) return 0;
  TowerSequence* s = t->tower->sequence;
  // The flag is cleared before each check, or a failure left by an earlier track would be reported
  // for this one. A failed stretch outranks a plain change: if both happen the answer is 2.
  s->stretchFailed = false;
  const bool changed = TowerTrackCheck(t);
  return s->stretchFailed ? 2 : changed ? 1 : 0;
}
void RouteToParking(TowerTrack* t) {
  GroundRouteToParking(AirportGetGround(TowerOf(t)->controller()->airport), t->path, t->agent, t->runway);
}
// Tests a candidate path, which need not be the track's current one, against the paths of the
// other sequenced tracks. The track itself is skipped, since its old path would often conflict
// with its own replacement.
bool ConflictsAnyHook(TowerTrack* t, const FlightPath* path) {
  if (!t->sequenced) return false;
  for (TowerTrack* o : *t->tower->sequence->tracks)
    if (o != t && o->sequenced && o->path && PathsConflictAny(path, o->path, 304.8, false)) return true;
  return false;
}

int32_t PlacesSoundGroup(PlaceOwner*, uint32_t id) { return TowerRadio::SoundGroup(id); }
RunwayEnd* PlacesRunway(PlaceOwner* o, uint32_t id) { return reinterpret_cast<TowerPlaces*>(o)->self->PlaceRunway(id); }

TowerRadio::TowerRadio(AtcController* c) : ControllerRadio(c) {
  places_.self = this;
  places_.tc.owner.soundGroup = PlacesSoundGroup;
  places_.tc.owner.runway = PlacesRunway;
  // Without an airport the elevation is 0. Activation reads this and the unicom flag afresh, so a
  // later change of the controller's data takes effect there.
  places_.tc.elevation = c->airport ? c->airport->center[2] : 0.0;
  places_.tc.unicom = c->unicom;
  places_.tc.sequence = &seq_;
  places_.tc.airport = c->airport;
  places_.tc.check = CheckHook;
  places_.tc.conflictsAny = ConflictsAnyHook;
  places_.tc.routeToParking = RouteToParking;
  seq_.radio = this;
  seq_.tracks = &tracks_;
}

TowerRadio::~TowerRadio() {
  // The sequencing steps go first: they work on the track list that the loop below empties.
  StepCancelData(&seq_);
  while (!tracks_.empty()) Delete(tracks_.front()->agent);
}

int32_t TowerRadio::SoundGroup(uint32_t id) {
  // Bit 0x200 says that a side is given and 0x100 that it is the right one. A downwind id with
  // 0x200 alone gives 1234, with both bits 1235, and without 0x200 it gives 1232 whatever 0x100
  // says.
  const bool sided = id & 0x200, right = id & 0x100;
  switch (ClassOf(id)) {
    case kPatternDownwind: return !sided ? 1232 : right ? 1235 : 1234;
    case kPatternBase: return !sided ? 1233 : right ? 1237 : 1236;
    case kPatternFinal:
    case kPatternShortFinal: return 1238;
    default: return 0;
  }
}

RunwayEnd* TowerRadio::NearestRunway(RadioAgent* aircraft) {
  Airport* a = c_->airport;
  if (!a) return nullptr;
  // Computer-flown aircraft take the airport's choice of landing runway; the geometry below is for
  // the player only.
  if (!aircraft->AgentIsPlayer()) return AirportBestLandingRunway(a, AsRunwayAgent(aircraft));
  double p[3] = {0, 0, 0};
  aircraft->Position(p);
  RunwayEnd* best = nullptr;
  // The starting score doubles as the limit: a runway counts only while the distance less its
  // width stays under 30.48. With a width of 45, a point 70 off the centreline scores 25 and is
  // taken, while one 80 off scores 35 and is not. With no runway in reach the result is null.
  double score = 30.48;
  for (RunwayEnd* r : a->runways) {
    if (!r || (!c_->unicom && !RunwayIsActive(r))) continue;
    const Dvec th = TowerRunwayPoint(r, -1, 0.0, 0.0);
    // The heading runs clockwise from the y axis, so sine gives x and cosine gives y: 90 degrees
    // becomes (1, 0). From it, along is the distance past the threshold and across the offset from
    // the centreline.
    const double hx = std::sin(RunwayGetHeading(r) / kDeg), hy = std::cos(RunwayGetHeading(r) / kDeg);
    const double dx = p[0] - th.x, dy = p[1] - th.y;
    double along = dx * hx + dy * hy;
    const double across = dx * hy - dy * hx;
    // The first 30 percent of the length costs nothing. On a runway of 2000, a point 500 past the
    // threshold gives 0 and one 800 past gives 200. Distance short of the threshold counts in
    // full.
    if (along > 0.0) along = std::max(0.0, along - 0.3 * RunwayGetLength(r));
    const double s = std::sqrt(along * along + across * across) - RunwayGetWidth(r);
    if (s < score) score = s, best = r;
  }
  return best;
}

TowerTrack* TowerRadio::New(RadioAgent* aircraft) {
  if (TowerTrack* t = Find(aircraft)) return t;
  auto* t = new TowerTrack{};
  Airport* a = c_->airport;
  // The runway the aircraft's own path ends on, else the one it is nearest
  // (on the ground) or would land on, else the one it would take off from.
  RunwayEnd* runway = nullptr;
  if (FlightPath* own = aircraft->AgentGetPath(); own && PathHasMarks(own)) {
    // Only a runway in this airport's slots 0 to 7 will do, because place ids hold the slot in
    // three bits. A path that ends at another field's runway falls through to the choices below.
    RunwayEnd* r = PlaceGetRunway(PathMarkLastPlace(own));
    if (r && AirportRunwayIndex(a, r) >= 0 && AirportRunwayIndex(a, r) < 8) runway = r;
  }
  if (!runway)
    runway = aircraft->AgentIsOnGround() ? NearestRunway(aircraft) : AirportBestLandingRunway(a, AsRunwayAgent(aircraft));
  if (!runway) runway = AirportBestTakeoffRunway(a, AsRunwayAgent(aircraft));
  TowerTrackInit(t, &places_.tc, runway, ModelOf(aircraft), 0);
  if (!runway) t->side = 3;
  t->agent = aircraft;
  t->aircraft = AsRunwayAgent(aircraft);
  t->isAi = !aircraft->AgentIsPlayer();
  // A unicom gives no clearances: what flies there flies on its own.
  t->sequenced = !c_->unicom;
  // The lowest pair-table slot no other track holds, kept whole: the table
  // has 16 rows, and a ninth track sharing the first one's row would wipe
  // its reports. Past 16 tracks a track has no slot and is not advised.
  int32_t slot = 0;
  for (; slot < 16; ++slot) {
    bool used = false;
    for (TowerTrack* o : tracks_) used = used || o->slot == slot;
    if (!used) break;
  }
  t->slot = slot < 16 ? slot : -1;
  // The row may still hold reports left by a deleted track that used the slot before, and the new
  // one must not inherit them.
  TowerSequenceClearSlot(&seq_, t->slot);
  tracks_.insert(tracks_.begin(), t);

  // The initial route: the aircraft's own path from now on, or a minute
  // straight ahead.
  if (FlightPath* own = aircraft->AgentGetPath(); own && PathSegCount(own) > 0) {
    // The track owns its path, so the one made by the initialisation is freed before the copy
    // replaces it. The aircraft's own path is left as it is.
    PathFree(t->path);
    t->path = PathCopy(own);
    // A segment is done once the next one has begun (4 s ago): the one under
    // way stays, or the aircraft flying this path would jump ahead.
    while (PathSegCount(t->path) > 1 && PathTimeAfter(t->path, PathSegmentStartTime(t->path, 2), 4.0) < PathNow())
      PathDropFirst(t->path);
    // This has to be read before the marks are cleared on the next line. A path that ended at a
    // taxi node leads to the runway and gets a touchdown-class mark; other paths get a mark of the
    // none class.
    const bool taxiing = PathHasMarks(t->path) && ClassOf(PlaceGetId(PathMarkLastPlace(t->path))) == kPatternTaxiNode;
    PathMarkClear(t->path);
    PlaceHandle* h = PlaceNew(&places_.tc.owner, TowerPlaceId(taxiing ? kPatternTouchdown : kPatternNone, t->side, runway));
    PathMarkAppend(t->path, h);
    PlaceFree(h);
  } else if (const TowerAircraft at = Where(t); at.onGround && runway && RunwayGetThreshold(runway)) {
    // Still on the ground: to the runway's threshold at taxi speed.
    const double now = PathNow();
    PathClear(t->path);
    PathMarkClear(t->path);
    PathSetStartPoint(t->path, at.position, now);
    PathAppendRaw(t->path, PathSegSlow(), TowerRunwayPoint(runway, -1, 0.0, 0.0));
    PathComputeTimes(t->path);
    PathMarkAppend(t->path, RunwayGetThreshold(runway));
    // The threshold comes 10 s before the end, and the touchdown mark added next is put at the end
    // itself. With 30 s to taxi they fall at now + 20 and now + 30. With only 6 s the threshold
    // mark lies 4 s in the past, so the loop below drops it and keeps the touchdown mark.
    PathMarkSetLastTime(t->path, PathEndTime(t->path) - 10.0);
    PlaceHandle* h = PlaceNew(&places_.tc.owner, TowerPlaceId(kPatternTouchdown, t->side, runway));
    PathMarkAppend(t->path, h);
    PlaceFree(h);
    while (PathMarkCount(t->path) > 1 && PathMarkFirstTime(t->path) < now) PathMarkDropFirst(t->path);
  } else {
    TowerBuildFreeFlight(t, at.position, MeanVelocity(t));
    PlaceHandle* h = PlaceNew(&places_.tc.owner, TowerPlaceId(kPatternNone, t->side, runway));
    PathMarkAppend(t->path, h);
    PlaceFree(h);
  }
  // Whichever branch built the route, its last mark falls due when the path ends.
  PathMarkSetLastTime(t->path, PathEndTime(t->path));
  AtcTrace("controller %d track aircraft=%d intent=0x%x state=0x%x", Id(), aircraft->Id(), Intent(t), t->state);
  return t;
}

// These callbacks have names because a pending call is cancelled by its function and data
// together. Delete must cancel each one that is ever scheduled with a track, or it would run on
// freed memory.
void MarkLater(void* data) { TowerMarkReached(static_cast<TowerTrack*>(data)); }
void UpdateLater(void* data) {
  auto* t = static_cast<TowerTrack*>(data);
  TowerTrackUpdate(t);
}
// Stop states move from 0x8000 (timer running) to 0x10000 (time is up). If the field holds
// something else by now, the timer has no effect.
void StopDue(void* data) {
  auto* t = static_cast<TowerTrack*>(data);
  if ((t->state & kTowerStop) == 0x8000) t->state = (t->state & ~kTowerStop) | 0x10000;
}

void TowerRadio::Delete(RadioAgent* aircraft) {
  auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](TowerTrack* t) { return t->agent == aircraft; });
  if (it == tracks_.end()) return;
  TowerTrack* t = *it;
  // Everything that could still call back with this track as its data is cancelled before the
  // track is freed, the guard calls among them.
  StepCancelData(t);
  TowerTrackUnschedule(t);
  AtcCancel(MarkLater, t);
  AtcCancel(UpdateLater, t);
  AtcCancel(StopDue, t);
  if (t->runway) RunwayRelease(t->runway, t->aircraft);
  tracks_.erase(it);
  // Other tracks may be following the one about to be freed. Their pointer is cleared, and their
  // recheck time is put so far ahead that it cannot fall due by itself.
  for (TowerTrack* o : tracks_)
    if (o->leader == t) o->leader = nullptr, o->recheck = 1e100;
  AtcTrace("controller %d track gone aircraft=%d", Id(), aircraft ? aircraft->Id() : 0);
  TowerTrackFree(t);
  delete t;
}

// For an aircraft that is already tracked this only times its path again, since New hands back the
// existing track.
void TowerRadio::AgentAddTraffic(RadioAgent* aircraft) {
  TowerTrack* t = New(aircraft);
  Retime(t);
}

void TowerRadio::AgentNoReply(RadioAgent* aircraft) {
  TowerTrack* t = Find(aircraft);
  // Acts only while the aircraft is marked as in contact, and clears that mark, so a second call
  // is silent until contact is made again. The mark is cleared even if there is no channel to
  // speak on.
  if (!t || !(t->state & kTowerInContact) || (t->state & 0x100)) return;
  t->state &= ~kTowerInContact;
  RadioChannel* ch = AgentGetChannel();
  if (!ch) return;
  AtcTrace("controller %d no reply aircraft=%d", Id(), aircraft->Id());
  RadioTransmitStart(ch, this, RadioEveryone(), 6);
  PhraseArgs args;
  args.agent = aircraft;
  PhraseSay(ch, Phrase::kTowerFollow, args);
  RadioTransmitEnd(ch);
}

void TowerRadio::AgentHearRequest(RadioAgent* aircraft, int32_t code, int32_t flag) {
  TowerTrack* t = Find(aircraft);
  if (!t) return;
  // The intent and the request flag are replaced together, while the other state bits, such as a
  // landing clearance, survive a new request.
  t->state = (t->state & ~(kTowerIntent | kTowerRequestFlag)) | (static_cast<uint32_t>(code) & kTowerIntent) |
             (flag ? uint32_t{kTowerRequestFlag} : 0u) | kTowerInContact | kTowerByRequest;
  AtcTrace("controller %d request aircraft=%d intent=0x%x", Id(), aircraft->Id(), Intent(t));
  if (Intent(t) == 0xc0) {
    t->runway = AirportBestIlsRunway(c_->airport, t->aircraft);
    if (!t->runway) {
      // Nowhere to fly the approach to: the aircraft gives it up.
      AtcAfter([](void* data) {
        // Runs from the scheduler after the request has returned, so the aircraft does not drop
        // its controller while this method is still using the track.
        auto* a = static_cast<RadioAgent*>(data);
        a->AgentForget(a);
      }, aircraft, 0.0);
      return;
    }
    TowerBuildRoute(t);
    Retime(t);
    Exchange(t, 1);
    return;
  }
  // Intents with this bit are answered with two phrases and nothing more: no runway is chosen, no
  // route built and no exchange started.
  if (Intent(t) & 0x100) {
    RadioChannel* ch = AgentGetChannel();
    if (!ch) return;
    RadioTransmitStart(ch, this, aircraft, 2);
    PhraseSay(ch, Phrase::kTower206);
    PhraseArgs args;
    args.agent = aircraft;
    PhraseSay(ch, Phrase::kTowerAgent14, args);
    RadioTransmitEnd(ch);
    return;
  }
  // If the airport offers no landing runway, the track keeps the one it has.
  if (RunwayEnd* r = AirportBestLandingRunway(c_->airport, t->aircraft)) t->runway = r;
  Exchange(t, 0);
}

void TowerRadio::AgentHearPositionReport(RadioAgent* aircraft, int32_t code) {
  TowerTrack* t = Find(aircraft);
  if (!t) return;
  double end = PathEndTime(t->path);
  // A landing should come at least 15 s after the time the runway expects. With an expected time
  // of 100, a path ending at 105 is short of 115 and is timed again, while one ending at 120 is
  // left alone.
  const double due = (t->runway ? RunwayExpectedTime(t->runway, t->aircraft) : PathNow()) + 15.0;
  PlaceFree(t->report);
  t->report = nullptr;
  t->state |= kTowerInContact;
  if (code != 0) t->state = (t->state & ~kTowerIntent) | (static_cast<uint32_t>(code) & kTowerIntent);
  if (end < due) {
    // Stretching the path is the sequencing's; the re-timing stands in.
    Retime(t);
    // The end passed to the runway is never earlier than the one before the re-timing.
    end = std::max(PathEndTime(t->path), end);
  }
  if (t->runway) RunwayScheduleLanding(t->runway, t->aircraft, end, Intent(t) == 0x60);
  if (!c_->unicom) {
    Exchange(t, 1);
    return;
  }
  const uint32_t second = SecondClass(t);
  if (second == kPatternDownwind || second == kPatternBase || second == kPatternFinal) {
    // The mark inside the path is altered in place, and the report is copied from it afterwards,
    // so both carry the runway bit 0x8. The copy belongs to the track and outlives the dropping of
    // the mark.
    PlaceHandle* h = const_cast<PlaceHandle*>(PathMarkSecondPlace(t->path));
    PlaceSet(h, PlaceGetId(h) | 0x8);
    t->report = PlaceCopy(h);
  }
}

void TowerRadio::AgentHearTakeoffRequest(RadioAgent* aircraft, int32_t runway, int32_t code) {
  TowerTrack* t = Find(aircraft);
  if (!t) return;
  // The runway comes as its slot at this airport.
  if (runway >= 0 && runway < 8 && c_->airport && c_->airport->runways[runway]) t->runway = c_->airport->runways[runway];
  t->state = (t->state & ~kTowerIntent) | (static_cast<uint32_t>(code) & kTowerIntent) | kTowerInContact;
  // The takeoff is queued before the exchange, because without a controller the exchange puts the
  // aircraft on the runway straight away.
  if (t->runway) RunwayAddTakeoff(t->runway, t->aircraft);
  Exchange(t, 2);
}

void TowerRadio::AgentLineUpClearanceSent(RadioAgent* aircraft) {
  TowerTrack* t = Find(aircraft);
  if (!t) return;
  // The aircraft waits on the runway: a long hold from just after its
  // touchdown-class mark.
  double at = PathNow();
  // The last touchdown-class mark wins; without one the hold is counted from now. A mark at 200
  // gives a hold from 204 to 3804, which the takeoff clearance removes.
  for (int32_t i = 1; i <= PathMarkCount(t->path); ++i)
    if (ClassOf(PlaceGetId(PathMarkPlace(t->path, i))) == kPatternTouchdown) at = PathMarkTime(t->path, i);
  PathHoldSet(t->path, at + 4.0, at + 4.0 + 3600.0);
  GroundSeparateAll(AirportGetGround(c_->airport));
  Retime(t);
}

void TowerRadio::AgentTakeoffClearanceSent(RadioAgent* aircraft) {
  TowerTrack* t = Find(aircraft);
  if (!t) return;
  PathHoldClear(t->path);
  GroundSeparateAll(AirportGetGround(c_->airport));
  Retime(t);
}

// Returns the n-th match, counted from 0 and newest track first. A track matches if its first mark
// belongs to the given owner, passed as an address, or if that mark is leaving, touchdown or
// runway exit whoever owns it. Null past the last match tells the caller to stop.
RadioAgent* TowerRadio::AgentEnumTraffic(uint32_t owner, int32_t n) {
  for (TowerTrack* t : tracks_) {
    const PlaceHandle* first = PathMarkFirstPlace(t->path);
    const uint32_t cls = ClassOf(PlaceGetId(first));
    const bool his = first && reinterpret_cast<uintptr_t>(PlaceGetOwner(first)) == owner;
    if (!his && cls != kPatternLeaving && cls != kPatternTouchdown && cls != kPatternRunwayExit) continue;
    if (n-- == 0) return t->agent;
  }
  return nullptr;
}

int32_t TowerRadio::AgentCountDepartures() {
  int32_t n = 0;
  for (TowerTrack* t : tracks_)
    if (PatternOrRunway(FirstClass(t))) ++n;
  return n - 1;
}

// The ids in each pair differ only in 0x100, the right-hand bit. None has bit 0x8, so these places
// name a side but no runway. An index outside 0..4 gives null.
PlaceHandle* TowerRadio::AgentGetPatternPlace(int32_t index) {
  static const uint32_t kIds[5] = {0x4200, 0x5200, 0x4300, 0x5300, 0x6000};
  return index >= 0 && index < 5 ? PlaceNew(&places_.tc.owner, kIds[index]) : nullptr;
}

// True once the entry watch has flagged the aircraft, or while it really is inside the pattern
// place that its first mark names. Other towers ask this before they make guard calls.
bool TowerRadio::AgentIsExpecting(RadioAgent* aircraft) {
  TowerTrack* t = Find(aircraft);
  if (!t) return false;
  if (t->state & kTowerExpected) return true;
  const uint32_t id = PlaceGetId(PathMarkFirstPlace(t->path));
  return PatternOrRunway(ClassOf(id)) && TowerPlaceReached(t, id, Where(t));
}

// Whether the other tower's class D airspace lies along the way from this
// airport to that one (the second region on the straight path between them).
bool IsNeighbour(const Airport* self, const Airport* other) {
  FlightPath* p = PathCreate();
  const Dvec from{self->center[0], self->center[1], self->center[2]};
  PathSetStartPoint(p, from, PathNow());
  p->points[0].time = PathFromGameTime(p, PathNow());
  PathAppendRaw(p, PathSegSlow(), Dvec{other->center[0], other->center[1], other->center[2]});
  // This scratch path never has its times computed, so its end point is given one by hand, 600
  // after the start.
  p->points[1].time = p->points[0].time + 600.0;
  const AirspaceFacility* f = AirspaceFind(p, 1);
  const bool yes = f && f->airport == other && f->cls == 'D';
  PathFree(p);
  return yes;
}

void TowerRadio::AgentActivate() {
  while (!tracks_.empty()) Delete(tracks_.front()->agent);
  neighbours_.clear();
  places_.tc.elevation = c_->airport ? c_->airport->center[2] : 0.0;
  places_.tc.unicom = c_->unicom;
  AtcTrace("controller %d activate kind=%d freq=%.3f", Id(), c_->kind, static_cast<double>(c_->frequency));
  RadioChannel* ch = AgentGetChannel();
  if (!ch) return;
  RadioChannelJoin(ch, this);
  // A unicom listens on its channel but never controls it (the field has no
  // controller), and it has no neighbours to hand aircraft to.
  if (c_->unicom) return;
  RadioChannelSetController(ch, this);
  // Steps that still use the old sequencing state are cancelled before it is overwritten. The
  // reset also wipes the back pointers, so they are set again, along with the scan time, before
  // the traffic step starts.
  StepCancelData(&seq_);
  seq_ = TowerSequence{};
  seq_.radio = this;
  seq_.tracks = &tracks_;
  seq_.lastScan = PathNow();
  StepStart(TowerTrafficStep, &seq_);
  // The radar goes to the back and towers are inserted at the front, so the entry watch asks the
  // neighbouring towers before the radar.
  if (RadioAgent* radar = ControllerAgent(AirportGetRadar(c_->airport))) neighbours_.push_back(radar);
  for (int32_t i = 0; Airport* a = RegionAirport(i); ++i) {
    if (a == c_->airport) continue;
    RadioAgent* other = ControllerAgent(AirportGetTower(a));
    if (other && other->AgentGetKind() == kAgentKindTower && IsNeighbour(c_->airport, a))
      neighbours_.insert(neighbours_.begin(), other);
  }
}

void TowerRadio::AgentDeactivate() {
  while (!tracks_.empty()) {
    TowerTrack* first = tracks_.front();
    RadioAgent* a = first->agent;
    // The aircraft is told first, and may have its track deleted in the course of that call.
    a->AgentForget(this);
    // The track may already be freed here, so its address is only compared and never followed. If
    // it still heads the list it is deleted now, which also guarantees that the loop ends.
    if (!tracks_.empty() && tracks_.front() == first) Delete(a);
  }
  StepCancelData(c_);
  StepCancelData(&seq_);
  if (RadioChannel* ch = AgentGetChannel()) RadioChannelLeave(ch, this);
  neighbours_.clear();
}

void TowerRadio::EntryWatch(TowerTrack* t, const TowerAircraft& at) {
  if (t->state & kTowerHandedOver) {
    // Back towards the field and low: the tower's again.
    const float* c = c_->airport->center;
    const Dvec v = MeanVelocity(t);
    // The product of offset and velocity is negative while the aircraft closes in: 1000 east of
    // the field and flying west at 50 gives -50000. Until it is both closing and below 365.76 over
    // the field, a track handed over stays so and is not watched for entry.
    const double dot = (at.position.x - c[0]) * v.x + (at.position.y - c[1]) * v.y + (at.position.z - c[2]) * v.z;
    if (dot < 0.0 && at.position.z - c[2] < 365.76) t->state &= ~kTowerHandedOver;
    return;
  }
  if (at.onGround || (t->state & (kTowerInContact | kTowerExpected))) return;
  const AirspaceFacility* f = AirspaceFind(t->path, 0);
  if (!f || f->airport != c_->airport || f->cls != 'D') return;
  // Set before the neighbours are asked, so the question comes up once per track: if one of them
  // expects the aircraft, this tower stays silent for good.
  t->state |= kTowerExpected;
  for (RadioAgent* n : neighbours_)
    if (n->AgentIsExpecting(t->agent)) return;
  AtcTrace("controller %d guard calls aircraft=%d", Id(), t->agent->Id());
  StepStart(GuardCallStep, t);
}

// The calls on 121.5 MHz: three of them 30 s apart, each once the guard
// channel is free, then the tower gives up on the aircraft.
int32_t GuardCallStep(ScheduledStep* step) {
  auto* t = static_cast<TowerTrack*>(step->data);
  TowerRadio* tower = TowerOf(t);
  // Even counts ask for a turn on the channel and odd ones speak: 1, 3 and 5 are calls 1, 2 and 3
  // by at / 2 + 1. Count 6 falls through to giving up. Contact made in the meantime ends the step
  // at its next run.
  const int32_t at = step->counter++;
  RadioChannel* guard = RadioChannelForFrequency(121.5);
  if ((t->state & kTowerInContact) || !guard) {
    StepEnd(step);
    return 0;
  }
  if (at == 0 || at == 2 || at == 4) {
    RadioRequestTurnSimple(guard, step, 3);
    return 0;
  }
  if (at == 1 || at == 3 || at == 5) {
    AtcTrace("controller %d guard call %d aircraft=%d", tower->Id(), at / 2 + 1, t->agent->Id());
    RadioTransmitStart(guard, tower, t->agent, 3);
    PhraseArgs args;
    args.agent = t->agent;
    PhraseSay(guard, Phrase::kRadarAgentCall, args);
    PhraseSay(guard, Phrase::kTower244);
    args.number = tower->AgentGetFrequency();
    PhraseSay(guard, Phrase::kTowerFrequency, args);
    RadioTransmitEnd(guard);
    StepResumeAfter(step, 30.0);
    return 0;
  }
  // AgentNoReply does nothing unless the aircraft is in contact, so the bit is set for its sake,
  // and it clears it again. The expected flag stays, which keeps the entry watch from starting
  // another round.
  t->state |= kTowerInContact;
  tower->AgentNoReply(t->agent);
  StepEnd(step);
  return 0;
}

// The low-pass field goes from 0 to 0x2000 while the aircraft is low and near, and to 0x4000 once
// it has left that zone. From 0x4000 nothing here starts it again.
void CheckLowPass(TowerTrack* t, const TowerAircraft& at) {
  const float* c = TowerOf(t)->controller()->airport->center;
  const double dx = at.position.x - c[0], dy = at.position.y - c[1];
  const uint32_t state = t->state & kTowerLowPass;
  // Squares are compared to save a root: 2000 east and 500 north gives 4250000, just inside the
  // limit of about 4369431.
  if (!at.onGround && at.position.z - c[2] < 91.44 && dx * dx + dy * dy < 2090.3184 * 2090.3184) {
    if (state == 0) t->state |= 0x2000;
  } else if (state == 0x2000) {
    t->state = (t->state & ~kTowerLowPass) | 0x4000;
  }
}

// Starts the 30 s timer once. While it runs the field is 0x8000, and after it 0x10000, and both
// values keep a second timer from being started.
void CheckStop(TowerTrack* t) {
  if ((t->state & kTowerStop) < 0x10000 && (t->state & kTowerStop) != 0x8000 && t->agent->AgentIsStopped() == 1) {
    t->state = (t->state & ~kTowerStop) | 0x8000;
    AtcAfter(StopDue, t, 30.0);
  }
}

// The turn from one heading to another in -180..180.
double Turn(double from, double to) {
  // The remainder keeps its sign and stays under 360 in size, so one correction is enough: from
  // 350 to 10 it is -340, which becomes 20.
  double d = std::fmod(to - from, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

// Where the airborne player rejoins the circuit: the leg (first or second
// mark) reached with the smaller turn, turning the way it already turns.
uint32_t RejoinLeg(TowerTrack* t, const TowerAircraft& at) {
  RadioAgent* a = t->agent;
  const double g = a->AgentGetAverage(3) < 0.0 ? a->AgentGetAverage(3) + 360.0 : a->AgentGetAverage(3);
  const uint32_t first = PlaceGetId(PathMarkFirstPlace(t->path));
  const uint32_t second = PlaceGetId(PathMarkSecondPlace(t->path));
  double d1 = Turn(g, TowerLegHeading(t, first));
  // The second leg competes only if its mark exists and the aircraft is already within that place.
  // Otherwise both turns are equal and the tie below goes to the first leg.
  double d2 = PathMarkSecondPlace(t->path) && TowerPlaceReached(t, second, at) ? Turn(g, TowerLegHeading(t, second)) : d1;
  // The maximum keeps a variance that rounding has made slightly negative from giving the root a
  // NaN.
  const double mean = a->AgentGetAverage(4), dev = std::sqrt(std::max(0.0, a->AgentGetVariance(4)));
  for (double* d : {&d1, &d2}) {
    // Only a turn that stands clear of its own scatter counts. With a mean of 8 and a deviation of
    // 2, a leg at -90 is reached by going on round through 270, while one at -20 is still taken
    // directly. The other branch mirrors this for negative rates.
    if (mean - dev > 5.0)
      while (*d < -30.0) *d += 360.0;
    else if (-mean - dev > 5.0)
      while (*d > 30.0) *d -= 360.0;
  }
  const bool useFirst = std::fabs(d1) <= std::fabs(d2);
  const double turn = useFirst ? d1 : d2;
  PathClear(t->path);
  PathSetStartPoint(t->path, at.position, PathNow());
  t->path->points[0].time = PathFromGameTime(t->path, PathNow());
  // The path is now just this one turn from the present position. The caller builds the legs onto
  // it, from the leg returned here.
  PathAppend(t->path, PathSegTurn(g, g + turn, static_cast<uint32_t>(t->model) << 8 | 2));
  return useFirst ? first : second;
}

void LandingDone(TowerTrack* t) {
  uint32_t intent = Intent(t);
  // A computer-flown aircraft decides at its final what this landing is:
  // a full stop, a touch-and-go, or one before it leaves.
  if (auto* ai = dynamic_cast<AiAircraft*>(t->agent)) {
    // The aircraft's state is advanced before it is read, and only states 4 and 7 let its own
    // intent replace the track's for this landing.
    AiAircraftNextState(ai);
    if (ai->state == 4 || ai->state == 7) intent = ai->intent & kTowerIntent;
  }
  AiStatsBump(intent == 0x60 || intent == 0xc0 ? kStatLandings : kStatTouchAndGos, t->agent);
  if (t->runway) RunwayEnter(t->runway, t->aircraft);
  // The counters above used the intent of this landing; from here on the track holds the one that
  // follows it. That and the side must be set before the legs are built from the track.
  t->state = (t->state & ~kTowerIntent) | TowerNextIntent(intent);
  if (t->runway) t->side = RunwayGetPatternSide(t->runway);
  TowerBuildLegs(t, kPatternShortFinal);
}

void GoAround(TowerTrack* t) {
  AiStatsBump(kStatGoArounds, t->agent);
  // What was planned beyond this moment is cut off, so the upwind leg joins where the aircraft is
  // now.
  PathTrimAfterNow(t->path);
  TowerBuildLegs(t, kPatternUpwind);
  // The call is made only when the runway is occupied. A go-around for want of a clearance is
  // flown without a word.
  if (t->runway && RunwayOccupant(t->runway, t->aircraft)) {
    if (RadioChannel* ch = TowerOf(t)->AgentGetChannel()) {
      RadioTransmitStart(ch, TowerOf(t), t->agent, 2);
      PhraseSay(ch, Phrase::kTower91);
      PhraseSay(ch, Phrase::kTower211);
      RadioTransmitEnd(ch);
    }
  }
  if (t->runway) RunwayRelease(t->runway, t->aircraft);
  t->state &= ~kTowerStraightOut;
}

void FinalDecision(TowerTrack* t) {
  // Landing takes a free runway and a clearance, though a unicom needs no clearance. Intents with
  // bit 0x100 land regardless of both. Either outcome rebuilds the path, hence the re-timing at
  // the end.
  const bool free = !t->runway || !RunwayOccupant(t->runway, t->aircraft);
  if ((((t->state & kTowerLandingCleared) || TowerOf(t)->Unicom()) && free) || (Intent(t) & 0x100))
    LandingDone(t);
  else
    GoAround(t);
  Retime(t);
}

// On the ground: the roll continues to rotation, or the aircraft lines up
// from where it is.
void GroundRun(TowerTrack* t, const TowerAircraft& at) {
  if (!t->runway) return;
  const Dvec v = MeanVelocity(t);
  const double speed = std::sqrt(v.x * v.x + v.y * v.y);
  const double now = PathNow();
  const bool onRunway = TowerPlaceReached(t, TowerPlaceId(kPatternTouchdown, t->side, t->runway), at);
  // The old first mark is copied before the path is rebuilt, because its owner and class are
  // needed further down. It may be null, and the copy is released at the end.
  PlaceHandle* first = PlaceCopy(PathMarkFirstPlace(t->path));
  PathClear(t->path);
  PathSetStartPoint(t->path, at.position, now);
  t->path->points[0].time = PathFromGameTime(t->path, now);
  const double h = RunwayGetHeading(t->runway);
  // New marks keep the owner of the old first mark, so a place that belonged to another controller
  // is carried on under it. Without an owner the tower's own is used.
  auto mark = [&](uint32_t cls, double time) {
    PlaceHandle* m = PlaceNew(PlaceGetOwner(first) ? PlaceGetOwner(first) : &t->tower->owner,
                              TowerPlaceId(cls, t->side, t->runway));
    PathMarkAppend(t->path, m);
    PlaceFree(m);
    PathMarkSetLastTime(t->path, time);
  };
  if (speed >= 5.08 && onRunway) {
    // The target is held at least 0.5 above the present speed so that the segment is always an
    // acceleration: at 40 with an entry speed of 30 it becomes 40.5.
    const double rotate = std::max(static_cast<double>(AiModelEntryPhaseSpeed(t->model, 8)), speed + 0.5);
    PathAppend(t->path, PathSegSpeedChange(h, speed, rotate, t->model));
    mark(kPatternRunwayExit, PathEndTime(t->path));
  } else {
    const Dvec th = TowerRunwayPoint(t->runway, -1, 0.0, 0.0);
    const double d = std::hypot(th.x - at.position.x, th.y - at.position.y);
    PathAppendRaw(t->path, PathSegSlow(), th);
    // The time is the distance at 5.08, so 50.8 takes 10 s. An aircraft already at the threshold
    // still gets 1 s, which keeps the two points apart in time.
    t->path->points[1].time = t->path->points[0].time + std::max(1.0, d / 5.08);
    if (first) {
      PathMarkAppend(t->path, first);
      PathMarkSetLastTime(t->path, now);
    }
    const uint32_t cls = ClassOf(PlaceGetId(first));
    // An aircraft whose first mark was already touchdown or runway exit does not get a second
    // touchdown mark.
    if (cls != kPatternTouchdown && cls != kPatternRunwayExit) mark(kPatternTouchdown, PathEndTime(t->path) - 1.0);
    if (t->state & kTowerDepartureStarted) {
      // Both marks are timed from the end of the line-up, so they must be placed before the roll
      // is appended and moves that end. With the line-up ending at 100, touchdown falls at 99 and
      // runway exit at 104.5.
      if (cls != kPatternRunwayExit) mark(kPatternRunwayExit, PathEndTime(t->path) + 4.5);
      PathAppend(t->path, PathSegSpeedChange(h, 5.08, -1.0, t->model));
    }
  }
  PlaceFree(first);
}

}  // namespace

ControllerRadio* TowerAgentNew(AtcController* c) { return new TowerRadio(c); }

// Null for an agent that is not a tower of this kind as well as for an aircraft it does not track.
TowerTrack* TowerFindTrack(RadioAgent* tower, const RadioAgent* aircraft) {
  auto* t = dynamic_cast<TowerRadio*>(tower);
  return t ? t->Find(aircraft) : nullptr;
}
bool TowerSteers(RadioAgent* tower, const RadioAgent* aircraft) {
  const TowerTrack* t = TowerFindTrack(tower, aircraft);
  return t && t->sequenced;
}
int32_t TowerTrackCount(RadioAgent* tower) {
  auto* t = dynamic_cast<TowerRadio*>(tower);
  return t ? t->Count() : 0;
}

RunwayEnd* TowerRunwayFor(RadioAgent* tower, RadioAgent* aircraft) {
  auto* t = dynamic_cast<TowerRadio*>(tower);
  if (!t) return nullptr;
  // A tracked aircraft gets its assigned runway even when that is null; the search is only for
  // aircraft without a track.
  if (TowerTrack* track = t->Find(aircraft)) return track->runway;
  return t->NearestRunway(aircraft);
}

// The intent left after a landing. 0x45 gives 0x40, so the circuits go on; 0x83 gives 0x53, a
// departure with its low digit kept; 0xc0 gives 0x60. Other values below 0x80 give 0x40 and the
// rest 0.
uint32_t TowerNextIntent(uint32_t intent) {
  if (intent >= 0x40 && intent <= 0x4f) return 0x40;
  if (intent >= 0x60 && intent <= 0x6f) return 0x60;
  if (intent >= 0x80 && intent <= 0x8f) return 0x50 + (intent & 0xf);
  if (intent >= 0xc0 && intent <= 0xcf) return 0x60;
  return intent < 0x80 ? 0x40 : 0;
}

void TowerScheduleMarks(TowerTrack* t) {
  // Cancelling first keeps at most one mark timer per track, however often the path is timed
  // again. A mark already in the past is due at once, not after a negative delay.
  AtcCancel(MarkLater, t);
  if (!t->isAi || !PathHasMarks(t->path)) return;
  AtcAfter(MarkLater, t, std::max(0.0, PathMarkFirstTime(t->path) - AtcNow()));
}

void TowerMarkReached(TowerTrack* t) {
  if (!PathHasMarks(t->path)) return;
  // The place being left and the one being entered. Both are read before any decision, since the
  // final decision and the exchanges can replace the marks; the tests below still speak of the
  // move that set them off.
  const uint32_t a = FirstClass(t), b = SecondClass(t);
  if (a == kPatternLeaving && !(t->state & kTowerHandedOver)) {
    t->state |= kTowerHandedOver;
    t->agent->AgentHearFrequencyChange();
  }
  if (a == kPatternFinal) FinalDecision(t);
  if (a == kPatternRunwayExit && b != kPatternRunwayExit) {
    t->state &= ~kTowerLandingCleared;
    if (t->runway) RunwayRelease(t->runway, t->aircraft);
  } else if ((b == kPatternTouchdown || b == kPatternRunwayExit) && t->runway) {
    // The runway is taken on entering touchdown or runway exit. The branch above gives it back,
    // with the landing clearance, once the mark after a runway exit is something else.
    RunwayEnter(t->runway, t->aircraft);
    if (b == kPatternRunwayExit) RunwayLeaveHold(t->runway, t->aircraft);
  }
  if (a == kPatternTouchdown && b == kPatternRunwayExit && t->runway) RunwayLeaveHold(t->runway, t->aircraft);
  if (b == kPatternLeaving) Exchange(t, 3);
  if (b == kPatternUpwind && (t->state & kTowerStraightOut)) Exchange(t, 4);
  // The exchanges above may have left the path without marks, so this is tested again before one
  // is dropped.
  if (!PathHasMarks(t->path)) return;
  PathMarkDropFirst(t->path);
  if (t->report && PathHasMarks(t->path) && ClassOf(PlaceGetId(t->report)) == b && (t->state & kTowerInContact))
    t->agent->AgentReportRequested(t->report);
  AtcTrace("controller %d mark aircraft=%d class=0x%x next=0x%x state=0x%x at=%.1f", TowerOf(t)->Id(), t->agent->Id(), a,
           b, t->state, PathNow());
  TowerScheduleMarks(t);
}

uint32_t TowerTrackAdvance(TowerTrack* t) {
  const TowerAircraft at = Where(t);
  const int32_t n = PathMarkCount(t->path);
  int32_t found = 0;
  // Finds the nearest later mark whose place the aircraft is in. The first mark is left out, as
  // being there means no progress.
  for (int32_t i = 2; i <= n && !found; ++i)
    if (TowerPlaceReached(t, PlaceGetId(PathMarkPlace(t->path, i)), at)) found = i;
  if (found) {
    const uint32_t first = PlaceGetId(PathMarkPlace(t->path, 1));
    const uint32_t cls = ClassOf(PlaceGetId(PathMarkPlace(t->path, found)));
    // Places can overlap, so as long as the aircraft is still in the first one it does not move
    // on. The exception is the very next mark, when the first has no class or the next is short
    // final.
    if (!TowerPlaceReached(t, first, at) || (found == 2 && (ClassOf(first) == 0 || cls == kPatternShortFinal))) {
      const uint32_t startClass = ClassOf(first);
      // Skipped marks are passed one at a time, so each has its runway and handover effects.
      // Reaching mark 3 from mark 1 handles two of them.
      for (int32_t i = 1; i < found && PathHasMarks(t->path); ++i) {
        if (t->report && ClassOf(PlaceGetId(t->report)) == startClass && !(t->state & kTowerReportPassed)) {
          t->state |= kTowerReportPassed;
          Exchange(t, 1);
        }
        // By position: the mark's own time does not drive the player.
        const bool ai = t->isAi;
        // With the flag off, TowerScheduleMarks cancels the pending timer and sets no new one. It
        // is restored straight after the call.
        t->isAi = false;
        TowerMarkReached(t);
        t->isAi = ai;
      }
    }
  }
  return PlaceGetId(PathMarkFirstPlace(t->path));
}

void TowerTrackUpdate(TowerTrack* t) {
  TowerRadio* tower = TowerOf(t);
  TowerTrackAdvance(t);
  // Remembered because the builders below may make a report of their own. One that appears during
  // this update is released again near the end; one that was there before is kept.
  const bool hadReport = t->report != nullptr;
  const TowerAircraft at = Where(t);
  // Read after the advance, which may have completed a landing and changed the intent.
  const uint32_t intent = Intent(t);
  // Saved for the same reason: rebuilding the path may change this flag, and an update must leave
  // it as it was.
  const uint32_t straightOut = t->state & kTowerStraightOut;
  if (at.onGround) {
    if (intent == 0x60 || intent == 0xc0) {
      const Dvec v = MeanVelocity(t);
      TowerBuildRollOut(t, at.position, std::hypot(v.x, v.y));
    } else if (intent == 0x40) {
      GroundRun(t, at);
      // The last mark is moved to the end of the ground run before the upwind legs are added
      // behind it.
      if (PathHasMarks(t->path)) PathMarkSetLastTime(t->path, PathEndTime(t->path));
      if (t->state & kTowerDepartureStarted) TowerBuildLegs(t, kPatternUpwind);
    } else if (Departure(intent)) {
      GroundRun(t, at);
      TowerBuildClimbOut(t);
      TowerDepartureTurn(t);
    } else if (t->runway) {
      GroundRun(t, at);
    }
  } else {
    const uint32_t first = PlaceGetId(PathMarkFirstPlace(t->path));
    if (!t->agent->AgentIsStopped() && PatternOrRunway(ClassOf(first)) && TowerPlaceReached(t, first, at) &&
        !Departure(intent) && t->runway) {
      // The turn onto the leg is laid first and the legs follow from it; in the other order the
      // path clearing in RejoinLeg would wipe them.
      const uint32_t leg = RejoinLeg(t, at);
      TowerBuildLegs(t, ClassOf(leg));
      if (t->state & kTowerLandingCleared)
        RunwayScheduleLanding(t->runway, t->aircraft, PathEndTime(t->path), intent == 0x60);
    } else {
      TowerBuildFreeFlight(t, at.position, MeanVelocity(t));
      // The pilot's watch calls every frame; one later update is enough.
      AtcCancel(UpdateLater, t);
      AtcAfter(UpdateLater, t, 1.0);
      CheckLowPass(t, at);
      CheckStop(t);
    }
  }
  tower->EntryWatch(t, at);
  if (PathHasMarks(t->path)) {
    // A first mark that is overdue has not been reached by position yet, so the marks are shifted
    // by the delay: one due at 95 when the time is 100 gives a shift of 5.
    const double late = PathNow() - PathMarkFirstTime(t->path);
    if (late > 0.0) PathMarkShiftAfter(t->path, PathNow(), late);
  }
  if (!hadReport && t->report) {
    PlaceFree(t->report);
    t->report = nullptr;
  }
  t->state = (t->state & ~kTowerStraightOut) | straightOut;
  if (!tower->Unicom() && (t->state & kTowerInContact) && !at.onGround) Exchange(t, 5);
  TowerReportPilotViolations(t);
}
