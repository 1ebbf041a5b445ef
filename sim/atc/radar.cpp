// The radar controller: clients, the request table's exchanges (code, radar
// contact, vectors, altitude advisories, the entry call, the handoff), the
// action scheduler and its scores, the handoff point along each client's
// expected path, and the guard-frequency calls to an aircraft that flies into
// the radar airspace without calling.
#include "atc/radar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "aircraft/aimodel.h"
#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/aistats.h"
#include "atc/controllerradio.h"
#include "atc/path.h"
#include "atc/pathseg.h"
#include "atc/phrases.h"
#include "atc/place.h"
#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/runway.h"
#include "atc/squawk.h"
#include "atc/step.h"

namespace {

// Gives null both when the environment supplies no lookup hook and when the hook has no airport
// for the index, so callers test the result before use.
Airport* RegionAirport(int32_t i) { return AirportEnvGet().byIndex ? AirportEnvGet().byIndex(i) : nullptr; }
constexpr double kDeg = 57.29577951308232;
constexpr int kStatHandoffs = 33, kStatSquawk = 34, kStatContactRadar = 35, kStatContactTower = 36,
              kStatFrequencyChange = 37, kStatTrafficReports = 39, kStatVectorsForTraffic = 40,
              kStatNoLongerAFactor = 41;
// Id of the place that marks the handoff itself. The other marks on a client's path carry id 0 and
// serve as wake-up times, so code that drops or scores marks has to compare this id first.
constexpr uint32_t kHandoffMark = 0x1000;

// Null until RadarSetTerrain is called. While it is null, RadarConflictTimeFor leaves out the
// height check whatever its terrain argument says.
double (*g_terrain)(double x, double y) = nullptr;

class RadarRadio;
RadarRadio* RadarOf(const RadarClient* c);
// The cast needs the request to stay the first member of RadarClient, since the list links the
// embedded requests and not the clients themselves.
RadarClient* ClientOf(RadioRequestState* s) { return reinterpret_cast<RadarClient*>(s); }
double Now() { return AtcNow(); }

// The service a vector is found and applied for: at radar contact (no
// service yet) the one requested, which the contact call announces.
int32_t ServiceFor(const RadarClient* c) { return c->service ? c->service : c->requested; }

// The bearing of an offset (dx, dy) from an aircraft's nose, 0..360: its
// track when it moves, else its course.
double BearingFromNose(RadioAgent* aircraft, double dx, double dy) {
  double own = 0.0;
  const double vx = aircraft->AgentGetAverage(0), vy = aircraft->AgentGetAverage(1);
  // atan2 takes x before y, which yields a compass angle clockwise from +y: a velocity of (1, 0)
  // gives 90. Below a speed of 0.1 the direction of the average is mostly noise, so the course is
  // used instead, or 0 when there is none.
  if (vx * vx + vy * vy > 0.01)
    own = std::atan2(vx, vy) * kDeg;
  else if (!aircraft->AgentGetCourse(&own))
    own = 0.0;
  // The 720 keeps the argument of fmod positive, since fmod keeps the sign of its input. A target
  // due west (-90) of an aircraft tracking 90 gives -90 - 90 + 720 = 540, hence 180, straight
  // behind.
  return std::fmod(std::atan2(dx, dy) * kDeg - own + 720.0, 360.0);
}

// Compares two vector words by heading within a strict limit and by equal level. The two mode bits
// play no part, so words that differ just in approach mode agree.
bool Agrees(uint16_t a, uint16_t b, double degrees) {
  const int32_t ha = RadarVectorHeading(a), hb = RadarVectorHeading(b);
  // Wraps the difference to the short way round: 350 against 10 gives 340 + 540 = 880, 160 after
  // fmod, -20 after the subtraction, so 20 degrees.
  double d = std::fabs(std::fmod(ha - hb + 540.0, 360.0) - 180.0);
  return d < degrees && RadarVectorLevel(a) == RadarVectorLevel(b);
}

double FindVector(RadarClient* c) { return RadarFindVector(c); }
void ApplyVector(RadarClient* c) { RadarApplyVector(c, false); }

int32_t Handle(RadioRequestState* s, int32_t step, uint16_t mask);
// A handler in the table receives the request and the step but not which entry it was called for.
// The template fixes the bit at compile time, so that a single Handle can serve the whole table.
template <uint16_t M>
int32_t Handler(RadioRequestState* s, int32_t step) {
  return Handle(s, step, M);
}
int32_t ScheduleStep(ScheduledStep* step);
int32_t GuardCallStep(ScheduledStep* step);
int32_t SelfNavigatingStep(ScheduledStep* step);
// A client's flag while its self-navigating exchange runs.
constexpr uint16_t kSelfNavigating = 0x800;

// Entries in the table's order: vectors and advisories at phase 5, codes,
// contact and handoffs at phase 10.
const RadioRequestEntry kTable[] = {
    {kRadarVector, 5, Handler<kRadarVector>},     {kRadarIntercept, 5, Handler<kRadarIntercept>},
    {kRadarAltitude, 5, Handler<kRadarAltitude>}, {0x80, 5, Handler<0x80>},
    {0x200, 5, Handler<0x200>},                   {kRadarCode, 10, Handler<kRadarCode>},
    {kRadarContact, 10, Handler<kRadarContact>},  {kRadarHandoff, 10, Handler<kRadarHandoff>},
    {kRadarEntry, 10, Handler<kRadarEntry>},      {kRadarCodeAgain, 10, Handler<kRadarCodeAgain>},
    {0, 0, nullptr},
};

// One radar position. It keeps one client per aircraft in head_'s list, raises request bits that
// the handlers in kTable speak and apply, and runs one ScheduleStep over all its clients. A vector
// is chosen in V, spoken, and then moved to A, so while a phrase is being built A is still the
// vector in force and V the new one.
class RadarRadio : public ControllerRadio {
 public:
  explicit RadarRadio(AtcController* c) : ControllerRadio(c) {
    head_.agent = this;
    head_.table = kTable;
  }
  // Delete unlinks the first entry for the given aircraft, which is the head here, so the list
  // shrinks on each pass and the loop ends.
  ~RadarRadio() override {
    while (head_.clients) Delete(head_.clients->aircraft);
  }
  // New hands back the existing client for a known aircraft, so a repeated add does no more than
  // scan its traffic and timers again.
  void AgentAddTraffic(RadioAgent* aircraft) override {
    RadarClient* c = New(aircraft);
    Rescan(c);
  }
  void AgentRemoveTraffic(RadioAgent* aircraft) override { Delete(aircraft); }
  void AgentForget(RadioAgent* aircraft) override { Delete(aircraft); }
  FlightPath* AgentGetTrafficPath(RadioAgent* aircraft) override {
    RadarClient* c = Find(aircraft);
    return c ? c->path : nullptr;
  }
  // Clearing enabled takes the client out of the scheduler's choice but leaves it in the list, so
  // other aircraft are still kept apart from its path.
  void AgentNoReply(RadioAgent* aircraft) override {
    if (RadarClient* c = Find(aircraft)) c->request.enabled = 0;
  }
  void AgentUpdateTraffic(RadioAgent* aircraft) override {
    if (RadarClient* c = Find(aircraft)) TrackUpdate(c);
  }
  void AgentHearRequest(RadioAgent* aircraft, int32_t code, int32_t) override { Request(aircraft, code); }
  bool AgentIsPlayer() const override { return false; }
  RunwayEnd* AgentPlaceRunway(uint32_t) override { return nullptr; }
  void AgentPlaceRef(uint32_t, int32_t) override {}
  // Reads P, the word A held before the last committed vector, and converts its level to metres:
  // level 5 gives 1524. An unknown aircraft gives 0.
  double AgentGetAssignedAltitude(RadioAgent* aircraft) override {
    RadarClient* c = Find(aircraft);
    return c ? RadarVectorLevel(c->P) * 1000.0 * 0.3048 : 0.0;
  }
  // Service 256 does not count by itself; the 0x400 flag, set by TrackUpdate when the guard calls
  // begin, makes any enabled client count.
  bool AgentIsExpecting(RadioAgent* aircraft) override {
    RadarClient* c = Find(aircraft);
    return c && c->request.enabled && (c->service == 512 || c->service == 768 || (c->flags & 0x400));
  }
  bool AgentHasRadarService(RadioAgent* aircraft) override {
    RadarClient* c = Find(aircraft);
    return c && c->service && c->service != 1024;
  }
  // Clears clients left over from an earlier activation before joining. Without a channel it stops
  // early and the radar joins nothing. The guard frequency is joined as well because GuardCallStep
  // transmits there.
  void AgentActivate() override {
    while (head_.clients) Delete(head_.clients->aircraft);
    head_.phaseMask = 0;
    flags_ = 0;
    AtcTrace("controller %d activate kind=%d freq=%.3f", Id(), c_->kind, static_cast<double>(c_->frequency));
    RadioChannel* ch = AgentGetChannel();
    head_.channel = ch;
    if (!ch) return;
    RadioChannelJoin(ch, this);
    RadioChannelJoin(RadioChannelForFrequency(121.5), this);
    RadioChannelSetController(ch, this);
  }
  void AgentDeactivate() override {
    while (head_.clients) {
      RadioAgent* first = head_.clients->aircraft;
      first->AgentForget(this);
      // AgentForget may lead back into this radar and remove the client, so the head is compared
      // again by address before Delete. Either way the entry is gone and the loop moves on.
      if (head_.clients && head_.clients->aircraft == first) Delete(first);
    }
    if (RadioChannel* ch = AgentGetChannel()) RadioChannelLeave(ch, this);
    RadioChannelLeave(RadioChannelForFrequency(121.5), this);
    // Cancels the scheduler's step, whose data is this object. The pointer has to be cleared with
    // it, because StartSchedule takes a non-null schedule_ as a running scheduler and would never
    // start another.
    StepCancelData(this);
    schedule_ = nullptr;
    head_.channel = nullptr;
  }

  RadarClient* Find(const RadioAgent* aircraft) const {
    for (RadioRequestState* s = head_.clients; s; s = s->next)
      if (s->aircraft == aircraft) return ClientOf(s);
    return nullptr;
  }
  RadarClient* New(RadioAgent* aircraft);
  void Delete(RadioAgent* aircraft);
  void Request(RadioAgent* aircraft, int32_t code);
  void Rescan(RadarClient* c);
  void TrafficScan(RadarClient* c);
  void HandoffPoint(RadarClient* c);
  void PathSchedule(RadarClient* c);
  void TrackUpdate(RadarClient* c);
  void StartSchedule();
  void Scores(RadarClient* c, double out[8]);
  void Act(RadarClient* c, int32_t action);
  void Speak(RadarClient* c, int32_t mask);
  void VectorPhrase(RadarClient* c, bool turn);
  void AirportPosition(RadarClient* c);

  // Ties the parts together: each client's request.controller points at this head, and RadarOf
  // gets back to the radar through head_.agent, which the constructor sets.
  ControllerHead head_{};
  // Non-null from the first run of ScheduleStep until that step ends; it is what keeps a second
  // scheduler from being started.
  ScheduledStep* schedule_ = nullptr;
  uint8_t flags_ = 0;  // bit 0: the scheduler's resumption is pending; bit 1: the
                       // self-navigating exchange has taken the radar's own channel
};

RadarRadio* RadarOf(const RadarClient* c) { return static_cast<RadarRadio*>(c->request.controller->agent); }

void SquawkLater(void* data) { RadarSquawkCheck(static_cast<RadarClient*>(data)); }
// Leaves at least one segment on the path, so the aircraft keeps a place, and then has
// PathSchedule arm the timer for the next segment.
void DropFirstLater(void* data) {
  auto* c = static_cast<RadarClient*>(data);
  if (PathSegCount(c->path) > 1) PathDropFirst(c->path);
  RadarOf(c)->PathSchedule(c);
}
// Runs when the first mark on the path falls due. Flag 1 is set once a handoff has been spoken, so
// the silent branch is taken just for a handoff mark that came due with nothing said. The mark is
// then dropped and the timer set for the next one.
void MarkLater(void* data) {
  auto* c = static_cast<RadarClient*>(data);
  if (!PathHasMarks(c->path)) return;
  if (PlaceGetId(PathMarkFirstPlace(c->path)) == kHandoffMark && !(c->flags & 1)) {
    // A silent handoff: the aircraft moves on by itself.
    c->request.enabled = 0;
    c->request.aircraft->AgentHearFrequencyChange();
  }
  PathMarkDropFirst(c->path);
  // A mark already overdue would give a negative delay; the clamp makes it run at once.
  if (PathHasMarks(c->path)) AtcAfter(MarkLater, c, std::max(0.0, PathMarkFirstTime(c->path) - Now()));
}

// Returns the existing client if there is one, which keeps one entry per aircraft. A new client
// starts from a copy of the aircraft's own path, or from TrackUpdate's estimate when it has none,
// and gets its handoff marks before it is returned.
RadarClient* RadarRadio::New(RadioAgent* aircraft) {
  if (RadarClient* c = Find(aircraft)) return c;
  auto* c = new RadarClient{};
  c->request.controller = &head_;
  c->request.aircraft = aircraft;
  c->request.next = head_.clients;
  head_.clients = &c->request;
  if (FlightPath* own = aircraft->AgentGetPath(); own && PathSegCount(own) > 0) {
    c->path = PathCopy(own);
    // Marks copied along with the aircraft's path belong to other uses; HandoffPoint puts this
    // radar's marks in their place.
    PathMarkClear(c->path);
    // A segment is passed once the next one began 4 s ago; the one under
    // way stays, or the aircraft would have no place until the next begins.
    while (PathSegCount(c->path) > 1 && PathTimeAfter(c->path, PathSegmentStartTime(c->path, 2), 4.0) < Now())
      PathDropFirst(c->path);
  } else {
    TrackUpdate(c);
  }
  HandoffPoint(c);
  AtcTrace("controller %d client aircraft=%d", Id(), aircraft->Id());
  return c;
}

// Walks a pointer to the link instead of the entry, so removing the head needs no special case. An
// unknown aircraft is ignored, which lets the remove, forget and deactivate calls overlap.
void RadarRadio::Delete(RadioAgent* aircraft) {
  RadioRequestState** at = &head_.clients;
  while (*at && (*at)->aircraft != aircraft) at = &(*at)->next;
  if (!*at) return;
  RadarClient* c = ClientOf(*at);
  *at = c->request.next;
  // Running steps and timed callbacks hold the raw client pointer, so all of them must be
  // cancelled before the delete at the end. A new callback that takes a client needs its own
  // AtcCancel here.
  StepCancelData(c);
  StepCancelData(&c->request);
  AtcCancel(SquawkLater, c);
  AtcCancel(DropFirstLater, c);
  AtcCancel(MarkLater, c);
  // Other clients may name this one as their conflict partner. The link is cut and the conflict
  // time returns to 1e20, which stands for no conflict.
  for (RadioRequestState* s = head_.clients; s; s = s->next)
    if (ClientOf(s)->partner == c) ClientOf(s)->partner = nullptr, ClientOf(s)->conflictTime = 1e20;
  // 1200 means that no code was allotted, so there is nothing to give back to the pool.
  if (c->code != 1200) SquawkRelease(c->code);
  PathFree(c->path);
  PathFree(c->vectored);
  delete c;
}

// Splits the request code into an airport index in the low byte and a service in 0xf00: 0x205 asks
// for service 512 to airport 5. Asking again enables the client, and clearing flag 1 lets a new
// handoff be spoken. The service does not take effect here; the contact exchange copies requested
// to service.
void RadarRadio::Request(RadioAgent* aircraft, int32_t code) {
  RadarClient* c = Find(aircraft);
  if (!c) c = New(aircraft);
  // Bits 0-7 index the region's airport table; past its end there is no
  // destination (the index was taken unchecked).
  c->destination = RegionAirport(code & 0xff);
  c->requested = code & 0xf00;
  c->request.enabled = 1;
  c->flags &= static_cast<uint16_t>(~1u);
  // Where the radar's part ends depends on the destination just named (the
  // vectoring, once built, rebuilds it with each vector).
  HandoffPoint(c);
  AtcTrace("controller %d request aircraft=%d service=%d destination=%s", Id(), aircraft->Id(), c->requested,
           c->destination ? AirportGetIdent(c->destination) : "none");
  switch (c->requested) {
    case 1024:
      if (!(c->flags & kSelfNavigating)) {
        // The flag stays up until SelfNavigatingStep ends, so repeated requests do not start a
        // second copy of the step.
        c->flags |= kSelfNavigating;
        StepStart(SelfNavigatingStep, c);
      }
      return;
    case 256: case 512: case 768: {
      if (c->requested == 768) c->runway = c->destination ? AirportBestIlsRunway(c->destination, nullptr) : nullptr;
      // Contact is made straight away if the transponder already shows an allotted code. Otherwise
      // the code comes first, and RadarSquawkCheck raises contact once the code is seen.
      const uint16_t bits = c->code == 1200 || c->code != aircraft->AgentGetSquawk() ? kRadarCode : kRadarContact;
      AiRadioClearRequest(&c->request, bits);
      AiRadioRequest(&c->request, bits);
      return;
    }
    default: {
      const AirspaceFacility* f = AirspaceFind(c->path, 0);
      const uint16_t bits = f && (f->cls == 'B' || f->cls == 'C') ? kRadarEntry : kRadarHandoff;
      AiRadioRequest(&c->request, bits);
      return;
    }
  }
}

void RadarRadio::Rescan(RadarClient* c) {
  TrafficScan(c);
  PathSchedule(c);
  StartSchedule();
}

// Finds the earliest predicted conflict with another client and keeps it as partner and
// conflictTime. Paths from the instrument plan take precedence over the expected path on both
// sides.
void RadarRadio::TrafficScan(RadarClient* c) {
  c->partner = nullptr;
  c->conflictTime = 1e20;
  for (RadioRequestState* s = head_.clients; s; s = s->next) {
    RadarClient* o = ClientOf(s);
    if (o == c) continue;
    const FlightPath* a = c->vectored ? c->vectored : c->path;
    const FlightPath* b = o->vectored ? o->vectored : o->path;
    double t = 1e20;
    if (a && b && PathsConflict(a, b, 7063.232, false, &t) && t < c->conflictTime) {
      c->partner = o;
      c->conflictTime = t;
      // The other client learns of the conflict too, but just when it comes before the one it
      // already holds; a nearer conflict with a third aircraft is not overwritten.
      if (t < o->conflictTime) o->partner = c, o->conflictTime = t;
    }
  }
  StartSchedule();
}

// Where the radar's part of the path ends: the first region past the next
// two minutes that belongs to another radar or to the destination.
void RadarRadio::HandoffPoint(RadarClient* c) {
  if (!c->path) return;
  PathMarkClear(c->path);
  double handoff = PathEndTime(c->path);
  const AirspaceFacility* end = nullptr;
  bool found = false;
  AirspaceReset();
  for (int32_t i = 0;; ++i) {
    const AirspaceFacility* f = AirspaceAt(c->path, i);
    if (!f) break;
    const double leaves = AirspaceExitTime(c->path, i);
    if (leaves > Now() + 120.0) {
      const char k = f->cls;
      const bool other = (k == 'X' || k == 'B' || k == 'C') && ControllerAgent(AirportGetRadar(f->airport)) != this;
      const bool dest = (k == 'D' || k == 'E' || k == 'G') && f->airport == c->destination &&
                        (ServiceFor(c) != 768 || (c->flags & 0x200));
      if (k == 'Z' || other || dest) {
        end = f;
        found = true;
        break;
      }
    }
    handoff = leaves;
  }
  // Picks who comes next: nobody for a Z region, the region's radar for any other ending region
  // except D and E, else the destination's tower. For class 2 in the tower case next keeps its
  // value. Without a destination the time 1e100 puts the handoff out of reach.
  const int32_t cls = c->request.aircraft->AgentGetClass();
  if (found && end->cls == 'Z') {
    c->next = nullptr;
  } else if (found && end->cls != 'D' && end->cls != 'E') {
    c->next = ControllerAgent(AirportGetRadar(end->airport));
  } else if (cls != 2) {
    c->next = c->destination ? ControllerAgent(AirportGetTower(c->destination)) : nullptr;
    if (!c->destination) handoff = 1e100;
  }
  PlaceOwner* owner = &c_->owner;
  // Appends a mark and then sets its time through the last-mark call, so marks have to be added in
  // rising time order, as the three calls below do.
  auto mark = [&](uint32_t id, double t) {
    PlaceHandle* h = PlaceNew(owner, id);
    PathMarkAppend(c->path, h);
    PlaceFree(h);
    PathMarkSetLastTime(c->path, t);
  };
  AtcTrace("controller %d handoff aircraft=%d at=%g next=%d", Id(), c->request.aircraft->Id(), handoff,
           c->next ? c->next->Id() : 0);
  // The mark a minute ahead is left out when less than a minute remains, so the handoff mark is
  // then the first on the path.
  if (handoff - 60.0 > Now()) mark(0, handoff - 60.0);
  mark(kHandoffMark, handoff);
  mark(0, handoff + 3600.0);
}

// Both timers are cancelled before anything else, so at most one of each is pending and an empty
// path leaves none. It has to run again after any change to segments or marks.
void RadarRadio::PathSchedule(RadarClient* c) {
  AtcCancel(DropFirstLater, c);
  AtcCancel(MarkLater, c);
  if (!c->path || PathSegCount(c->path) == 0) return;
  // The first segment goes 4 s after the second began (see New).
  const double drop = PathTimeAfter(c->path, PathSegmentStartTime(c->path, 2), 4.0);
  if (PathSegCount(c->path) > 1) AtcAfter(DropFirstLater, c, std::max(0.0, drop - Now()));
  if (!c->service) return;
  // Overdue wake-up marks are skipped, but an overdue handoff mark stays, so that the scheduler or
  // MarkLater still deals with it.
  while (PathHasMarks(c->path) && PathMarkFirstTime(c->path) <= Now() &&
         PlaceGetId(PathMarkFirstPlace(c->path)) != kHandoffMark)
    PathMarkDropFirst(c->path);
  if (PathHasMarks(c->path)) AtcAfter(MarkLater, c, std::max(0.0, PathMarkFirstTime(c->path) - Now()));
}

// The expected path from the aircraft's present state, and the entry watch.
void RadarRadio::TrackUpdate(RadarClient* c) {
  RadioAgent* a = c->request.aircraft;
  if (c->path && (c->service == 512 || c->service == 768)) {
    const double* v = a->AgentGetWorldVelocity();
    const double* p = a->AgentGetWorldPosition();
    const double level = RadarVectorLevel(c->A) * 304.8;
    // Flags an aircraft more than 300 ft off its level that is not correcting by more than 200 ft
    // a minute, once 30 s have gone since the last altitude change. At level 5 (1524 m) that means
    // below 1432.56 m and climbing at 1.016 m/s or less. Scores turns the flag into an altitude
    // advisory.
    if (level > 0.0 && p && v && Now() - c->lastAltitude > 30.0 &&
        ((p[2] < level - 91.44 && v[2] <= 1.016) || (p[2] > level + 91.44 && v[2] >= -1.016)))
      c->flags |= 0x4;
  }
  const bool fresh = c->path == nullptr;
  if (!c->path) c->path = PathCreate();
  double pos[3] = {0, 0, 0};
  a->Position(pos);
  double heading = 0.0;
  // The attitude is in 65536ths of a turn, counted anticlockwise from east; taking it from 90
  // gives a compass heading, so 16384 becomes 0, north.
  if (const double* att = a->AgentGetWorldAttitude()) heading = 90.0 - att[2] * 360.0 / 65536.0;
  const int32_t ah = RadarVectorHeading(c->A);
  // Brings the heading within 180 degrees of the assigned one without wrapping it to 0..360: 350
  // against an assigned 10 becomes -10.
  if (ah != 255)
    while (heading - ah > 180.0) heading -= 360.0;
  if (ah != 255)
    while (ah - heading > 180.0) heading += 360.0;
  const uint32_t word = fresh ? static_cast<uint32_t>(RadarRunwayCode(c) & ~0xffu) : static_cast<uint32_t>(RadarRunwayCode(c));
  PathClear(c->path);
  PathSetStartPoint(c->path, Dvec{pos[0], pos[1], pos[2]}, Now());
  c->path->points[0].time = PathFromGameTime(c->path, Now());
  // With a destination this is just a stub for ApplyVector to extend; without one the aircraft is
  // taken to fly straight on for an hour.
  PathAppend(c->path, PathSegStraight(heading, c->destination ? 1e-6 : 3600.0, word));
  if (c->destination) {
    // Lends V the heading and level of A, so that ApplyVector rebuilds the legs for the vector in
    // force, and then puts the pending V back. The call is a full commit: it also moves A to P and
    // recomputes the handoff and the traffic.
    const uint16_t own = c->V;
    c->V = static_cast<uint16_t>((c->A & ~3u) | (c->V & 3u));
    ApplyVector(c);
    c->V = own;
  }
  const AirspaceFacility* f = AirspaceFind(c->path, 0);
  // The 0x400 flag makes the guard calls start once per client, however often the track is updated
  // inside the airspace. For an aircraft that already called, GuardCallStep ends on its first run.
  if (f && (f->cls == 'B' || f->cls == 'C') && ControllerAgent(AirportGetRadar(f->airport)) == this &&
      !(c->flags & 0x400)) {
    c->flags |= 0x400;
    AtcTrace("controller %d guard calls aircraft=%d", Id(), a->Id());
    StepStart(GuardCallStep, c);
  }
}

void RadarRadio::StartSchedule() {
  if (schedule_) {
    // One scheduler: a new start only brings the waiting one forward.
    if (flags_ & 1) {
      AtcCancel(StepResume, schedule_);
      AtcAfter(StepResume, schedule_, 0.0);
    }
    return;
  }
  StepStart(ScheduleStep, this);
}

// Fills one score per action, lowest first in urgency. A value under 100000 means act now, 100000
// + n means look again in n seconds, and 200000 means nothing to do: 100015 is a wait of 15 s.
// Scoring has effects: it may choose a new V, drop flown legs and stamp the check times.
void RadarRadio::Scores(RadarClient* c, double s[8]) {
  const double now = Now();
  for (int i = 0; i < 8; ++i) s[i] = 200000.0;
  // Within 30 s of the intercept, or past it, the traffic, heading and check vectors are held back
  // so that they do not turn the aircraft away from the final.
  const bool near = c->interceptTime != 0.0 && c->interceptTime - now < 30.0;
  const bool pending4 = c->request.pending & kRadarVector;
  // Altitude advisory.
  if ((c->flags & 0xc) && !(c->request.pending & kRadarAltitude) && (c->service == 512 || c->service == 768)) s[0] = 1;
  // Traffic vector.
  if (!near && c->partner) {
    // A conflict more than 20 minutes off becomes a wait until it enters that window: 1500 s ahead
    // scores 100300.
    if (c->conflictTime > now + 1200.0) {
      s[1] = 100000.0 + (c->conflictTime - (now + 1200.0));
    } else if (now - c->lastTrafficVector < 15.0) {
      s[1] = 100000.0 + (c->lastTrafficVector + 15.0 - now);
    } else {
      RadarSetVector(c);
      const double t = FindVector(c);
      if (t >= -10000.0 && !Agrees(c->V, c->A, 20.0)) {
        // The -10000 limit passes the -3600 of a conflict already under way and stops a failed
        // search. Taking 9 off puts the traffic vector ahead of the vector check below for the
        // same conflict time. With a vector already waiting to be spoken there is nothing more to
        // raise.
        s[1] = pending4 ? 200000.0 : t - 9.0;
      } else {
        c->lastTrafficVector = now;
        s[1] = 100015.0;
      }
    }
  }
  // Heading follow: along the vectored path, R and V take the heading of
  // the next leg 8 s before the leg under way ends.
  if (!near && c->vectored) {
    for (;;) {
      const double t = PathPointTime(c->vectored, 1);
      // The wake-up comes 8 s before the leg ends, and the 11 s limit is wider than that, so the
      // woken scheduler goes on to the drop instead of waiting again.
      if (t >= now + 11.0) {
        s[2] = 100000.0 + (t - 8.0 - now);
        break;
      }
      if (PathSegCount(c->vectored) <= 1) break;
      PathDropFirst(c->vectored);
      const int32_t h =
          static_cast<int32_t>(std::lround(std::fmod(PathFirstSegmentHeading(c->vectored) + 720.0, 360.0))) % 360;
      c->R = RadarVectorMake(h, RadarVectorLevel(c->R), c->R & 3);
      c->V = RadarVectorMake(h, RadarVectorLevel(c->V), c->V & 3);
      // A next leg within 5 degrees of the assigned heading needs no call, so the loop looks at
      // the leg after it. For a leg ending in 9 s with 90 to follow an assigned 60, the score is
      // 19.
      if (std::fabs(std::fmod(h - RadarVectorHeading(c->A) + 540.0, 360.0) - 180.0) > 5.0) {
        s[2] = pending4 ? 200000.0 : t + 10.0 - now;
        break;
      }
    }
  }
  // Intercept: needs the instrument plan's intercept time.
  if (c->runway && !(c->flags & 0x200) && c->interceptTime != 0.0)
    s[3] = near ? c->interceptTime - now : c->interceptTime - now - 30.0 + 100000.0;
  // Vector check.
  if (!near && c->service) {
    // Every 30 s compares the assigned vector with the direct one in R. A correction is raised
    // only if the search came back with R's own heading, which means that the direct way is open
    // and not merely some offset from it.
    if (now - c->lastVectorCheck < 30.0) {
      s[4] = 100000.0 + (c->lastVectorCheck + 30.0 - now);
    } else {
      RadarSetVector(c);
      if (Agrees(c->R, c->A, 5.0)) {
        c->lastVectorCheck = now;
        s[4] = 100030.0;
      } else {
        const double t = FindVector(c);
        if (RadarVectorHeading(c->V) == RadarVectorHeading(c->R) && !Agrees(c->V, c->A, 5.0)) {
          s[4] = pending4 ? 200000.0 : t;
        } else {
          c->lastVectorCheck = now;
          s[4] = 100005.0;
        }
      }
    }
  }
  // Handoff.
  if (!(c->request.pending & kRadarHandoff) && PathHasMarks(c->path)) {
    // An overdue handoff gives a negative score and so tends to come before the other actions; a
    // wake-up mark gives only a waiting time.
    const double t = PathMarkFirstTime(c->path) - now;
    s[5] = PlaceGetId(PathMarkFirstPlace(c->path)) == kHandoffMark ? t : t + 100000.0;
  }
}

void RadarRadio::Act(RadarClient* c, int32_t action) {
  // Indexed by the slots Scores fills. Slots 6 and 7 keep their 200000 there and have no request
  // bit.
  static const uint16_t kBits[8] = {kRadarAltitude, kRadarVector, kRadarVector, kRadarIntercept,
                                    kRadarVector, kRadarHandoff, 0, 0};
  AtcTrace("controller %d service aircraft=%d action=%d partner=%d", Id(), c->request.aircraft->Id(), action,
           c->partner ? c->partner->request.aircraft->Id() : 0);
  if (action == 3) {
    AiRadioClearRequest(&c->request, kRadarIntercept);
    // Stops the intercept from being scored again and lets HandoffPoint accept the destination's
    // region under the instrument service.
    c->flags |= 0x200;
  }
  if (kBits[action]) AiRadioRequest(&c->request, kBits[action]);
}

// Scores all served clients and performs the best action, over and over, until nothing is due,
// then sleeps until the earliest wait runs out. The loop relies on each action changing what
// Scores sees, through a pending bit or the 0x200 flag; a new action that changes neither would
// spin here.
int32_t ScheduleStep(ScheduledStep* step) {
  auto* r = static_cast<RadarRadio*>(step->data);
  r->schedule_ = step;
  RadioChannel* ch = r->head_.channel;
  RadarChoice best;
  while (ch && RadioChannelCanSpeak(ch, 11)) {
    std::vector<RadarClient*> clients;
    std::vector<std::array<double, 8>> scores;
    for (RadioRequestState* s = r->head_.clients; s; s = s->next) {
      RadarClient* c = ClientOf(s);
      if (!s->enabled || !c->service || c->requested == 1024) continue;
      clients.push_back(c);
      scores.emplace_back();
      r->Scores(c, scores.back().data());
    }
    // The array elements lie one after another, so the vector's storage can be read as rows of
    // eight doubles.
    best = RadarChooseAction(reinterpret_cast<const double(*)[8]>(scores.data()), static_cast<int32_t>(clients.size()));
    if (best.score >= 100000.0) break;
    r->Act(clients[static_cast<size_t>(best.client)], best.action);
  }
  if (!ch) {
    r->schedule_ = nullptr;
    StepEnd(step);
    return 0;
  }
  if (!RadioChannelCanSpeak(ch, 11)) {
    // From here the step waits for the channel and not for a timer, so bit 0 is cleared and
    // StartSchedule leaves it alone.
    r->flags_ &= static_cast<uint8_t>(~1u);
    RadioRequestTurnSimple(ch, step, 11);
    return 0;
  }
  if (best.score >= 200000.0) {
    r->schedule_ = nullptr;
    StepEnd(step);
    return 0;
  }
  r->flags_ |= 1;
  // Turns the score back into a delay. The extra microsecond puts the wake-up just past the limit,
  // so that the time comparisons in Scores count it as expired.
  StepResumeAfter(step, best.score - 100000.0 + 0.000001);
  return 0;
}

// Says only what differs between V and A, so it has to run before ApplyVector makes them equal;
// with no change it says nothing. With turn set, a change of 30 degrees or more names the
// direction: from 350 to 20 is +30 and takes kRadar216. A heading field of 255 in A gives no
// direction.
void RadarRadio::VectorPhrase(RadarClient* c, bool turn) {
  RadioChannel* ch = head_.channel;
  const int32_t hv = RadarVectorHeading(c->V), ha = RadarVectorHeading(c->A);
  if (hv != ha && hv != 255) {
    const double d = ha == 255 ? 0.0 : std::fmod(hv - ha + 540.0, 360.0) - 180.0;
    if (turn && std::fabs(d) >= 30.0)
      PhraseSay(ch, d > 0 ? Phrase::kRadar216 : Phrase::kRadar215);
    else
      PhraseSay(ch, Phrase::kRadar77);
    PhraseArgs args;
    args.number = hv;
    PhraseSay(ch, Phrase::kRadarHeading, args);
  }
  if (RadarVectorLevel(c->V) != RadarVectorLevel(c->A)) {
    PhraseArgs args;
    args.number = RadarVectorLevel(c->V) * 1000.0;
    PhraseSay(ch, Phrase::kRadarMaintain, args);
  }
}

// The destination's bearing and distance from the aircraft (8046.72 m due
// north without one).
void RadarRadio::AirportPosition(RadarClient* c) {
  PhraseArgs args;
  args.number = 0.0;
  args.number2 = 8046.72;
  double p[3];
  if (c->destination && c->request.aircraft->Position(p)) {
    const double dx = c->destination->center[0] - p[0], dy = c->destination->center[1] - p[1];
    args.number = std::fmod(std::atan2(dx, dy) * kDeg + 360.0, 360.0);
    args.number2 = std::hypot(dx, dy);
  }
  PhraseSay(head_.channel, Phrase::kRadarTrafficAt, args);
}

// Called at step 2 of an exchange, before the vector is applied. Besides speaking it settles state
// that the later steps need: V for the intercept and contact, the allotted code, and the handoff
// flag.
void RadarRadio::Speak(RadarClient* c, int32_t mask) {
  RadioChannel* ch = head_.channel;
  PhraseArgs args;
  switch (mask) {
    case kRadarVector:
      if (c->service == 256) {
        if (c->partner && !Agrees(c->V, c->R, 1.0)) {
          AiStatsBump(kStatTrafficReports, c->request.aircraft);
          // The partner's clock position from the aircraft's nose and its distance.
          RadioAgent* other = c->partner->request.aircraft;
          double p[3], q[3];
          if (c->request.aircraft->Position(p) && other->Position(q)) {
            args.number = BearingFromNose(c->request.aircraft, q[0] - p[0], q[1] - p[1]);
            args.number2 = std::hypot(q[0] - p[0], q[1] - p[1]);
          }
          args.agent = other;
          PhraseSay(ch, Phrase::kRadarAgentAt, args);
        } else {
          // With no partner, or with the chosen vector back on R, an advisory client has nothing
          // to hear, yet the exchange still has to run through its steps.
          RadioTransmissionSetSilent(ch, true);
        }
      } else if (Agrees(c->V, c->R, 1.0)) {
        AiStatsBump(kStatNoLongerAFactor, c->request.aircraft);
        PhraseSay(ch, Phrase::kRadar210);
        VectorPhrase(c, true);
      } else {
        AiStatsBump(kStatVectorsForTraffic, c->request.aircraft);
        VectorPhrase(c, true);
        PhraseSay(ch, Phrase::kRadar218);
      }
      return;
    case kRadarIntercept: {
      const double h = c->runway ? RunwayGetHeading(c->runway) : 0.0;
      const int32_t ha = RadarVectorHeading(c->A), hv = RadarVectorHeading(c->V);
      const double turn = std::fmod(hv - ha + 540.0, 360.0) - 180.0;
      // Cuts the final at 45 degrees from the side the turn comes from. With a runway heading of
      // 270, A at 180 and V at 270, the turn is +90 and the heading given is 225.
      const int32_t to = static_cast<int32_t>(std::lround(std::fmod(h + (turn < 0 ? 45.0 : -45.0) + 360.0, 360.0)));
      c->V = RadarVectorMake(to, RadarVectorLevel(c->V), c->V & 3);
      VectorPhrase(c, false);
      args.runway = c->runway;
      PhraseSay(ch, Phrase::kRadarRunway, args);
      return;
    }
    case kRadarAltitude:
      PhraseSay(ch, Phrase::kRadar126);
      // Reads the level from A because the call repeats the altitude in force and assigns no new
      // one.
      args.number = RadarVectorLevel(c->A) * 1000.0;
      PhraseSay(ch, Phrase::kRadarMaintain, args);
      return;
    case 0x200:
      PhraseSay(ch, Phrase::kRadar253);
      VectorPhrase(c, false);
      PhraseSay(ch, Phrase::kRadar201);
      return;
    case kRadarCode:
      AiStatsBump(kStatSquawk, c->request.aircraft);
      // A code is allotted on the first call only; a repeated call reads out the same one, and
      // Delete returns it.
      if (c->code == 1200) c->code = static_cast<uint16_t>(SquawkAllocate());
      args.number = c->code;
      PhraseSay(ch, Phrase::kRadarSquawk, args);
      return;
    case kRadarContact:
      RadarSetAssigned(c);
      c->V = static_cast<uint16_t>((c->R & ~3u) | (c->V & 3u));
      // Starts from the direct vector and lets the search move V clear of traffic. The service is
      // still the old one here, zero at first contact, which is why the search goes through
      // ServiceFor. Step 3 commits the result.
      FindVector(c);
      args.number = c->service == 0 ? 1 : 0;
      PhraseSay(ch, Phrase::kRadarValue, args);
      if (c->requested == 256) {
        args.airport = c->destination;
        PhraseSay(ch, Phrase::kRadarAirport, args);
      } else if (c->requested == 512) {
        VectorPhrase(c, false);
        args.airport = c->destination;
        PhraseSay(ch, Phrase::kRadarAirport217, args);
      } else if (c->requested == 768) {
        VectorPhrase(c, false);
        args.runway = c->runway;
        args.airport = c->destination;
        PhraseSay(ch, Phrase::kRadarRunwayAt, args);
      }
      return;
    case kRadarHandoff: {
      // Set as soon as the handoff is spoken, so that MarkLater does not also make a silent one
      // and step 1 refuses a repeat. Request clears it.
      c->flags |= 1;
      AiStatsBump(kStatHandoffs, c->request.aircraft);
      RadioAgent* next = c->next;
      if (next && c->requested) {
        if (next->AgentGetKind() == kAgentKindRadar) {
          AiStatsBump(kStatContactRadar, c->request.aircraft);
          args.agent = next;
          PhraseSay(ch, Phrase::kRadarAgentFrequency, args);
        }
        if (c->runway) c->request.aircraft->AgentHandoffNotice(next, this);
        if (next->AgentGetKind() == kAgentKindTower) {
          AiStatsBump(kStatContactTower, c->request.aircraft);
          AirportPosition(c);
          PhraseSay(ch, Phrase::kRadar149);
          args.number = next->AgentGetFrequency();
          PhraseSay(ch, Phrase::kRadarGroundFrequency, args);
        } else if (next->AgentGetKind() == kAgentKindUnicom) {
          AiStatsBump(kStatFrequencyChange, c->request.aircraft);
          AirportPosition(c);
          args.number = 1200;
          PhraseSay(ch, Phrase::kRadarSquawk, args);
          PhraseSay(ch, Phrase::kRadar149);
          PhraseSay(ch, Phrase::kRadar86);
        }
        return;
      }
      args.number = 1200;
      PhraseSay(ch, Phrase::kRadarSquawk, args);
      PhraseSay(ch, Phrase::kRadar149);
      PhraseSay(ch, Phrase::kRadar86);
      return;
    }
    case kRadarEntry:
      args.number = 1;
      PhraseSay(ch, Phrase::kRadarServiceEnds, args);
      return;
    case kRadarCodeAgain:
      PhraseSay(ch, Phrase::kRadar130);
      args.number = c->code;
      PhraseSay(ch, Phrase::kRadarSquawk, args);
      return;
    default: return;
  }
}

// Runs one exchange for the bit its handler was built with: step 1 answers whether the call is
// still needed, step 2 speaks it, step 3 makes its effect valid, and step 4 takes the request down
// and sets up what follows.
int32_t Handle(RadioRequestState* s, int32_t step, uint16_t mask) {
  RadarClient* c = ClientOf(s);
  RadarRadio* r = RadarOf(c);
  if (step == 1) {
    switch (mask) {
      case kRadarVector: return !Agrees(c->V, c->A, 5.0);
      case 0x80: return 0;
      case kRadarCode: return c->code == 1200 || c->code != s->aircraft->AgentGetSquawk();
      case kRadarHandoff: return !(c->flags & 1);
      default: return 1;
    }
  }
  // A count kept in bits 5 to 8 of the flags (mask 0x1e0); after 15 it wraps to 0 and does not
  // spill into the 0x200 flag.
  const uint16_t repeats = static_cast<uint16_t>(((c->flags >> 5) + 1) & 0xf);
  switch (step) {
    case 2: r->Speak(c, mask); break;
    case 3:
      if (mask == kRadarVector) ApplyVector(c);
      if (mask == kRadarContact) {
        ApplyVector(c);
        // From here on the scheduler considers the client. The rescan has to come after this line,
        // since PathSchedule arms the handoff timer only for a client with a service, and the one
        // run by ApplyVector may have come while it was still zero.
        c->service = c->requested;
        r->Rescan(c);
      }
      if (mask == kRadarAltitude || mask == 0x80 || mask == kRadarEntry || mask == kRadarCodeAgain)
        c->flags = static_cast<uint16_t>((c->flags & ~0x1e0u) | repeats << 5);
      break;
    case 4:
      if (mask == kRadarVector || mask == kRadarEntry) AiRadioClearRequest(s, static_cast<uint16_t>(mask));
      if (mask == kRadarCode || mask == kRadarCodeAgain) {
        AiRadioClearRequest(s, static_cast<uint16_t>(mask));
        AtcCancel(SquawkLater, c);
        // Gives the pilot 10 s to set the code before RadarSquawkCheck looks at it. The cancel
        // before it keeps a single check pending.
        AtcAfter(SquawkLater, c, 10.0);
      }
      if (mask == kRadarHandoff) {
        AiRadioClearRequest(s, kRadarHandoff);
        s->enabled = 0;
      }
      break;
    default: break;
  }
  return 0;
}

// The radar's guard-frequency calls: as the tower's, with its own frequency.
int32_t GuardCallStep(ScheduledStep* step) {
  auto* c = static_cast<RadarClient*>(step->data);
  RadarRadio* r = RadarOf(c);
  // The counter moves on at each resumption: even values ask for a turn on the channel, odd ones
  // transmit and wait 30 s. That makes three calls, and at 6 the step gives up.
  const int32_t at = step->counter++;
  RadioChannel* guard = RadioChannelForFrequency(121.5);
  // A request from the aircraft sets enabled, which ends the calls at the next resumption.
  if (c->request.enabled || (c->flags & 1) || !guard) {
    StepEnd(step);
    return 0;
  }
  if (at == 0 || at == 2 || at == 4) {
    RadioRequestTurnSimple(guard, step, 3);
    return 0;
  }
  if (at == 1 || at == 3 || at == 5) {
    AtcTrace("controller %d guard call %d aircraft=%d", r->Id(), at / 2 + 1, c->request.aircraft->Id());
    RadioTransmitStart(guard, r, c->request.aircraft, 3);
    PhraseArgs args;
    args.agent = c->request.aircraft;
    PhraseSay(guard, Phrase::kRadarAgentCall, args);
    args.agent = r;
    PhraseSay(guard, Phrase::kRadarContact, args);
    RadioTransmitEnd(guard);
    StepResumeAfter(step, 30.0);
    return 0;
  }
  c->request.enabled = 0;
  StepEnd(step);
  return 0;
}

// Vectors to the destination for an aircraft that navigates itself, on the
// channel of its own frequency: the heading to the destination and where the
// nearest field lies, called again whenever that heading moves by more than
// 5 degrees; it ends once the aircraft asks for another service.
int32_t SelfNavigatingStep(ScheduledStep* step) {
  auto* c = static_cast<RadarClient*>(step->data);
  RadarRadio* r = RadarOf(c);
  RadioAgent* aircraft = c->request.aircraft;
  RadioChannel* ch = RadioChannelForFrequency(aircraft->AgentGetFrequency());
  auto end = [&]() {
    c->flags &= static_cast<uint16_t>(~kSelfNavigating);
    StepEnd(step);
    return 0;
  };
  if (c->requested != 1024 || !ch) return end();
  switch (step->counter) {
    case 0:
      if (ch == r->head_.channel) {
        // On its own channel the radar runs this once.
        if (r->flags_ & 2) return end();
        r->flags_ |= 2;
      } else if (ch->controller) {
        return end();
      } else {
        RadioChannelSetController(ch, r);
      }
      [[fallthrough]];
    case 1:
      step->counter = 2;
      RadioRequestTurnSimple(ch, step, 1);
      return 0;
    case 2: {
      RadarSetVector(c);
      const int32_t heading = RadarVectorHeading(c->R);
      // Records the heading just spoken as the one later turns are measured from; without it the
      // watch below would call again at once.
      c->A = RadarVectorMake(heading, 31, c->A & 3);
      RadioTransmitStart(ch, r, aircraft, -1);
      PhraseSay(ch, Phrase::kRadar77);
      PhraseArgs args;
      args.number = heading;
      PhraseSay(ch, Phrase::kRadarHeading, args);
      double p[3];
      if (aircraft->Position(p)) {
        const float at[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        if (Airport* near = AirportNearest(at)) {
          const double dx = near->center[0] - p[0], dy = near->center[1] - p[1];
          PhraseArgs where;
          where.number = BearingFromNose(aircraft, dx, dy);
          where.number2 = std::hypot(dx, dy);
          PhraseSay(ch, Phrase::kRadarTrafficAt, where);
        }
      }
      RadioTransmitEnd(ch);
      AtcTrace("controller %d self-navigating vector aircraft=%d heading=%d", r->Id(), aircraft->Id(), heading);
      step->counter = 3;
      StepResumeAfter(step, 10.0);
      return 0;
    }
    default: {
      RadarSetVector(c);
      const double turn =
          std::fabs(std::fmod(RadarVectorHeading(c->R) - RadarVectorHeading(c->A) + 540.0, 360.0) - 180.0);
      if (turn > 5.0) {
        step->counter = 2;
        RadioRequestTurnSimple(ch, step, 1);
      } else {
        StepResumeAfter(step, 5.0);
      }
      return 0;
    }
  }
}

}  // namespace

void RadarSetTerrain(double (*height)(double x, double y)) { g_terrain = height; }
void RadarRecompute(RadarClient* c) {
  RadarRadio* r = RadarOf(c);
  // The marks have to be rebuilt before Rescan, whose PathSchedule sets its timer from the first
  // of them.
  r->HandoffPoint(c);
  r->Rescan(c);
}

ControllerRadio* RadarAgentNew(AtcController* c) { return new RadarRadio(c); }

RadarClient* RadarFindClient(RadioAgent* radar, const RadioAgent* aircraft) {
  // The cast gives null for a null agent or another kind of controller, and the caller then gets
  // no client.
  auto* r = dynamic_cast<RadarRadio*>(radar);
  return r ? r->Find(aircraft) : nullptr;
}
bool RadarHasService(RadioAgent* radar, RadioAgent* aircraft) {
  return radar && radar->AgentHasRadarService(aircraft);
}
void RadarHearRequest(RadioAgent* radar, RadioAgent* aircraft, int32_t code) {
  if (auto* r = dynamic_cast<RadarRadio*>(radar)) r->Request(aircraft, code);
}

int32_t RadarVectorHeading(uint16_t w) { return (w >> 7) & 0x1ff; }
int32_t RadarVectorLevel(uint16_t w) { return (w >> 2) & 0x1f; }
// Packs heading into bits 7 to 15, level into bits 2 to 6 and mode into bits 0 and 1: heading 90,
// level 5, mode 3 is 11520 + 20 + 3 = 11543. Values are masked and not clamped, so callers bring
// headings into 0..359 first and keep levels at 31 or below.
uint16_t RadarVectorMake(int32_t heading, int32_t level, int32_t mode) {
  return static_cast<uint16_t>((heading & 0x1ff) << 7 | (level & 0x1f) << 2 | (mode & 3));
}

// Closes the code exchange: the right code leads to radar contact, any other to a repeat of the
// call, whose step 4 schedules this check again.
void RadarSquawkCheck(RadarClient* c) {
  const bool agree = c->request.aircraft->AgentGetSquawk() == c->code;
  AtcTrace("controller %d squawk aircraft=%d code=%d agrees=%d", RadarOf(c)->Id(), c->request.aircraft->Id(), c->code,
           agree ? 1 : 0);
  AiRadioRequest(&c->request, agree ? kRadarContact : kRadarCodeAgain);
}

// Gives the earliest time for this client to arrive: 120 s after the latest arrival ahead of it,
// or 0 with none. Ends at 1000 and 1100 give 1220. The order goes by firstApproachEnd, which is
// set once, so aircraft do not swap places as their plans are redone. A client without one yet
// ranks behind all that have one.
double RadarLatestAhead(RadarClient* c) {
  double latest = -1.0;
  bool any = false;
  for (RadioRequestState* s = c->request.controller->clients; s; s = s->next) {
    const RadarClient* o = ClientOf(s);
    if (o == c || o->firstApproachEnd == 0.0) continue;
    if (c->firstApproachEnd != 0.0 && o->firstApproachEnd >= c->firstApproachEnd) continue;
    latest = std::max(latest, o->approachEnd);
    any = true;
  }
  return any ? latest + 120.0 : 0.0;
}

// Sets R to the direct way: the bearing to the destination at level 3, or the aircraft's own
// course at level 31 without one. The remainder turns a heading rounded up to 360 into 0, and R's
// mode bits are kept.
void RadarSetVector(RadarClient* c) {
  double heading = 0.0;
  int32_t level = 31;
  double p[3];
  if (c->destination && c->request.aircraft->Position(p)) {
    const double dx = c->destination->center[0] - p[0], dy = c->destination->center[1] - p[1];
    heading = std::fmod(std::atan2(dx, dy) * kDeg + 360.0, 360.0);
    level = 3;
  } else if (!c->request.aircraft->AgentGetCourse(&heading)) {
    heading = 0.0;
  }
  c->R = RadarVectorMake(static_cast<int32_t>(std::lround(heading)) % 360, level, c->R & 3);
}

void RadarSetAssigned(RadarClient* c) {
  RadarSetVector(c);
  c->V = c->R;
}

// Puts the aircraft's kind above the low byte and a region digit in it: 1 in a region other than C
// and D, else 2, also without a region. Kind 3 in an E region gives 769. An aircraft without an
// object or identity has kind 0.
int32_t RadarRunwayCode(RadarClient* c) {
  const ObjectIdentity* id = c->request.aircraft->Object() ? c->request.aircraft->Object()->identity : nullptr;
  const int32_t kind = id ? id->ops->GetTypeFragment(id) : 0;
  const AirspaceFacility* f = c->path ? AirspaceFind(c->path, 0) : nullptr;
  return kind * 256 + (f && f->cls != 'C' && f->cls != 'D' ? 1 : 2);
}

// The strict comparison gives a tie to the earlier client and, within one client, to the lower
// action number.
RadarChoice RadarChooseAction(const double (*scores)[8], int32_t clients) {
  RadarChoice best;
  for (int32_t i = 0; i < clients; ++i)
    for (int32_t k = 0; k < 8; ++k)
      if (scores[i][k] < best.score) best = {i, k, scores[i][k]};
  return best;
}

// ---- vectoring ----

namespace {

constexpr double kLevel = 304.8;  // m: one level, a thousand feet
constexpr double kVectorSeparation = 7063.232;
// Twenty minutes clear is as good as the search asks for: the first vector to reach it ends the
// search, and it caps the time reported. It matches the window in Scores.
constexpr double kEnough = 1200.0;

const FlightPath* FlownPath(const RadarClient* c) { return c->vectored ? c->vectored : c->path; }

int32_t Trunc(double v) { return static_cast<int32_t>(std::trunc(v)); }

Dvec Here(const RadarClient* c) {
  double p[3] = {0.0, 0.0, 0.0};
  c->request.aircraft->Position(p);
  return Dvec{p[0], p[1], p[2]};
}

// Heading offset and approach mode of each candidate, in the order tried.
struct Candidate {
  int32_t offset, mode;
};
// Modes 0 to 2 ask for an instrument plan, while mode 3 is a plain vector, the only kind that is
// also tried with an offset from R's heading.
constexpr Candidate kCandidates[8] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {30, 3}, {-30, 3}, {60, 3}, {-60, 3}};

// Mode 3 is open to all. The plan modes need the instrument service and may not go back below the
// mode in force: with mode 1 in A, modes 1 and 2 may be tried but 0 may not, unless A is on mode
// 3.
bool Allowed(const RadarClient* c, const Candidate& k) {
  const int32_t a = c->A & 3;
  return k.mode == 3 || (ServiceFor(c) == 768 && (a == 3 || k.mode >= a));
}

uint16_t CandidateWord(const RadarClient* c, const Candidate& k, int32_t level) {
  // Headings stay compass degrees: the 9-bit field would otherwise carry
  // 350 + 30 as 380 and 10 - 30 as 492.
  const int32_t h = ((RadarVectorHeading(c->R) + k.offset) % 360 + 360) % 360;
  return RadarVectorMake(h, level, k.mode);
}

}  // namespace

namespace {
// The heights at the conflict time of the last evaluation (RadarConflictTimeFor
// leaves them here for RadarTryVector).
double g_ownZ = 0.0, g_partnerZ = 0.0;
}  // namespace

// The heights are read right after the evaluation, as the next one sets both to zero before it
// starts.
RadarTry RadarTryVector(RadarClient* c, bool terrain) {
  RadarTry out;
  out.t = RadarConflictTimeFor(c, terrain);
  out.ownZ = g_ownZ;
  out.partnerZ = g_partnerZ;
  return out;
}

// Builds the path that V would give and returns the seconds until its first conflict, or
// kRadarInvalid. The expected path is swapped for a copy and put back, but the trial leaves its
// marks on the client: the plan in vectored, the partner, and the headings of R and V may all have
// changed.
double RadarConflictTimeFor(RadarClient* c, bool terrain) {
  g_ownZ = g_partnerZ = 0.0;
  if (RadarVectorLevel(c->V) == 0) return kRadarInvalid;
  const double now = Now();
  FlightPath* saved = c->path;
  c->path = saved ? PathCopy(saved) : PathCreate();
  bool valid = RadarApplyVector(c, true);
  const FlightPath* flown = FlownPath(c);
  if (valid && terrain && g_terrain) {
    double until = PathEndTime(flown);
    if (c->interceptTime != 0.0) until = std::min(until, c->interceptTime);
    // Samples the path every 10 s from 30 s ahead, up to the intercept if there is one, as the
    // final has to go below this margin. Each point must be at least one level above the ground,
    // and points where the aircraft climbs are passed over.
    for (double t = now + 30.0; t <= until && valid; t += 10.0) {
      if (PathVelocityAt(flown, t).z > 0.0) continue;
      const Dvec p = PathPositionAt(flown, t);
      if (p.z < g_terrain(p.x, p.y) + kLevel) valid = false;
    }
  }
  double result = kRadarInvalid;
  if (valid) {
    result = RadarNearestConflict(c) - now;
    // A path without conflict comes back as 1e100 and one already in conflict as zero or less; the
    // clamp keeps the time at which positions are read within reach.
    const double at = now + std::clamp(result, 0.0, 1e6);
    g_ownZ = PathPositionAt(FlownPath(c), at).z;
    if (c->partner) g_partnerZ = PathPositionAt(FlownPath(c->partner), at).z;
  }
  PathFree(c->path);
  c->path = saved;
  return result;
}

// Returns the clock time of the first conflict with another client, 1e100 for none, and leaves
// that client in partner. A conflict due within a second ends the search at once.
double RadarNearestConflict(RadarClient* c) {
  const double now = Now();
  c->partner = nullptr;
  double best = 1e100;
  const FlightPath* own = FlownPath(c);
  if (!own || PathSegCount(own) == 0) return best;
  for (RadioRequestState* s = c->request.controller->clients; s; s = s->next) {
    RadarClient* o = ClientOf(s);
    const FlightPath* other = o == c ? nullptr : FlownPath(o);
    if (!other || PathSegCount(other) == 0) continue;
    const double t = ClosestApproach(own, other, kVectorSeparation);
    if (t >= 1e100) continue;
    if (t < now + 1.0) {
      c->partner = o;
      // Already too close: worse still when someone that near flies within
      // a level of the vector tried.
      const Dvec here = PathPositionAt(own, now);
      for (RadioRequestState* n = c->request.controller->clients; n; n = n->next) {
        const RadarClient* m = ClientOf(n);
        const FlightPath* mp = m == c ? nullptr : FlownPath(m);
        if (!mp || PathSegCount(mp) == 0) continue;
        const Dvec q = PathPositionAt(mp, now);
        // The hour taken off becomes a result of -3600 s, which RadarFindVector's fallback
        // refuses, while the plain now becomes 0, which it accepts.
        if (std::hypot(q.x - here.x, q.y - here.y) < kVectorSeparation &&
            std::abs(RadarVectorLevel(m->A) - RadarVectorLevel(c->V)) <= 1)
          return now - 3600.0;
      }
      return now;
    }
    if (t < best) {
      best = t;
      c->partner = o;
    }
  }
  return best;
}

// Rebuilds the expected path from V: a turn, a straight leg and a climb. With evaluate set it
// stops there, so a trial leaves A, P and the timers alone; otherwise V becomes the vector in
// force and the handoff and traffic follow. The result is false when the instrument plan could not
// be built.
bool RadarApplyVector(RadarClient* c, bool evaluate) {
  const double now = Now();
  if (!c->path) c->path = PathCreate();
  PathTrimAfterNow(c->path);
  PathMarkTrim(c->path);
  const int32_t heading = RadarVectorHeading(c->V);
  bool ok = true;
  const int32_t service = ServiceFor(c);
  if (service == 768) ok = RadarInstrumentPlan(c);
  // In a trial, R and V take the heading of the plan's first leg, so the vector later spoken is
  // the one the plan begins with and not the candidate's nominal heading.
  if (evaluate && c->vectored && PathSegCount(c->vectored) > 0) {
    const int32_t h = static_cast<int32_t>(std::lround(std::fmod(PathFirstSegmentHeading(c->vectored) + 720.0, 360.0))) % 360;
    c->R = RadarVectorMake(h, RadarVectorLevel(c->R), c->R & 3);
    c->V = RadarVectorMake(h, RadarVectorLevel(c->V), c->V & 3);
  }
  if (ok && PathSegCount(c->path) > 0 && heading != 255 && RadarVectorLevel(c->V) > 0) {
    const uint32_t word = c->vectored && PathSegCount(c->vectored) > 0 ? PathFirstSegment(c->vectored)->word
                                                                        : static_cast<uint32_t>(RadarRunwayCode(c));
    // Index of the first new leg, taken before the legs are added, so that the climb starts there
    // and leaves the part under way as it is.
    const int32_t first = PathSegCount(c->path) + 1;
    PathAddTurnToTrackShortest(c->path, word, heading);
    double distance = 321868.8;  // 200 statute miles
    if (c->destination) {
      const Dvec p = Here(c);
      distance = std::hypot(c->destination->center[0] - p.x, c->destination->center[1] - p.y);
    }
    PathAddStraightDistance(c->path, word, std::max(distance, 1.0));
    if (service == 768 && (c->V & 3) < 3 && c->vectored && PathSegCount(c->vectored) > 0) {
      const int32_t last = PathSegCount(c->path);
      PathSegment seg = *PathGetSegment(c->path, last);
      // The plan's first leg can start later than this leg does (the legs
      // of the plan under way within 10 s are dropped from it): the leg
      // lasts to that first leg's end and 130 s more, so that the aircraft
      // is still on it when the intercept comes.
      const double firstEnd =
          PathSegmentStartTime(c->vectored, 1) + PathSegDuration(*PathFirstSegment(c->vectored));
      seg.duration = std::max(firstEnd - PathSegmentStartTime(c->path, last), 0.0) + 130.0;
      PathSetSegment(c->path, last, seg);
      PathRecompute(c->path, last);
    }
    if (PathSegCount(c->path) >= first)
      PathClimbFrom(c->path, first, RadarVectorLevel(c->V) * kLevel - PathEndPoint(c->path).z);
  }
  if (evaluate) return ok;
  if (c->request.aircraft->AgentIsPlayer()) {
    // For a player the times are stamped only on a real change; lastAltitude gives 30 s to begin
    // the climb before TrackUpdate flags a deviation. For the others the conflict moves at least
    // 30 s out and both check timers restart.
    if (RadarVectorLevel(c->V) != RadarVectorLevel(c->A)) c->lastAltitude = now;
    const double d = std::fabs(std::fmod(heading - RadarVectorHeading(c->A) + 540.0, 360.0) - 180.0);
    if (d > 5.0) c->lastHeading = now;
  } else {
    c->conflictTime = std::max(c->conflictTime, now + 30.0);
    c->lastTrafficVector = c->lastVectorCheck = now;
  }
  // P has to take the old A before A is overwritten, and both must be set before RadarRecompute.
  c->P = c->A;
  c->A = c->V;
  RadarRecompute(c);
  return ok;
}

// Searches headings, modes and levels for a vector that stays clear longest and leaves it in V.
// The return value is something else: the time until the vector in force meets its conflict, which
// tells the scheduler how urgent the change is. A null tryVector means RadarTryVector.
double RadarFindVector(RadarClient* c, RadarTry (*tryVector)(RadarClient*, bool)) {
  auto attempt = [&](bool terrain) { return (tryVector ? tryVector : RadarTryVector)(c, terrain); };
  const int32_t id = RadarOf(c)->Id();
  const Dvec here = Here(c);
  const int32_t levelA = RadarVectorLevel(c->A);
  // The level that fits the present height, at least 3. Below the assigned level it rounds up,
  // otherwise down: at 1400 m (4.59 levels) with 5 assigned it gives 5, and at 1600 m (5.25) also
  // 5. Without an assigned level it rounds to the nearest.
  const int32_t g = std::max(
      3, Trunc(here.z / kLevel + (levelA == 0 ? 0.5 : 0.0) + (here.z < levelA * kLevel ? 0.999 : 0.0)));
  const int32_t r = RadarVectorLevel(c->R);
  const uint16_t entry = c->V;
  double inForce = 120.0;
  if (levelA != 0) {
    // Tries the vector in force first and without the height check, since its conflict time is
    // what gets returned. Before any vector is assigned, 120 s stands in for it.
    c->V = c->A;
    inForce = attempt(false).t;
  }
  uint16_t best = c->A;
  double bestT = kRadarInvalid;
  bool anyValid = false;
  // One switch per candidate. Once a heading has cleared the ground, higher levels on it need no
  // further height check.
  bool terrain[8];
  std::fill(std::begin(terrain), std::end(terrain), true);
  auto evaluate = [&](int32_t k, int32_t level) {
    c->V = CandidateWord(c, kCandidates[k], level);
    RadarTry t = attempt(terrain[k]);
    AtcTrace("controller %d vector try aircraft=%d heading=%d level=%d mode=%d conflict=%g", id,
             c->request.aircraft->Id(), RadarVectorHeading(c->V), level, kCandidates[k].mode,
             t.t <= kRadarInvalid ? -1e100 : t.t);
    if (t.t > kRadarInvalid) {
      // A later candidate wins only when it stays clear more than a second longer.
      if (!anyValid || t.t > bestT + 1.0) {
        // Read back from the client and not from the candidate, because the trial may have
        // replaced the heading with that of the plan's first leg.
        best = c->V;
        bestT = t.t;
      }
      anyValid = true;
    }
    return t;
  };
  bool done = false;
  for (int32_t k = 0; k < 8 && !done; ++k) {
    if (!Allowed(c, kCandidates[k])) continue;
    // Levels run from the wanted one toward the present one: with R at 3 and the present level 8
    // they rise, with R at 31 they fall.
    const bool up = r <= g;
    for (int32_t level = r; up ? level <= g : level >= g;) {
      const RadarTry t = evaluate(k, level);
      if (anyValid && bestT >= kEnough) {
        done = true;
        break;
      }
      if (t.t <= kRadarInvalid) {
        // A vector that cannot be flown may become possible higher up, so the level rises by one
        // while below the present level; otherwise this heading is given up.
        if (level < g) {
          ++level;
          continue;
        }
        break;
      }
      if (r < g) terrain[k] = false;
      const double other = t.partnerZ / kLevel;
      // Jumps past the partner's height at the conflict and does not try levels that would meet it
      // again. With the partner at level 5.0 the next try is 7 going up and 3 going down, and
      // always at least one level on.
      level = up ? std::max(level + 1, Trunc(other + 2.5)) : std::min(level - 1, Trunc(other - 1.5));
    }
  }
  for (int32_t level = std::max(r, g) + 1; level <= 31 && !done; ++level) {
    bool higher = false;
    for (int32_t k = 0; k < 8 && !done; ++k) {
      if (!Allowed(c, kCandidates[k])) continue;
      const RadarTry t = evaluate(k, level);
      if (t.t <= kRadarInvalid) continue;
      terrain[k] = false;
      // Tells whether the aircraft reaches this level before the conflict. If no candidate does, a
      // still higher level would not change the meeting, and the climb through the levels stops.
      if (t.ownZ > level * kLevel - 1.0) higher = true;
      done = bestT >= kEnough;
    }
    if (!higher) break;
  }
  if (!anyValid || bestT < 1.0) {
    // Fallback: the first try not already in conflict.
    auto fallback = [&](int32_t level) {
      for (int32_t k = 0; k < 8; ++k) {
        if (!Allowed(c, kCandidates[k])) continue;
        c->V = CandidateWord(c, kCandidates[k], level);
        // Takes any vector whose conflict is not more than a second past, so one that merely
        // starts too close passes, while the -3600 of a neighbour near its level does not.
        if (attempt(true).t >= -1.0) return true;
      }
      return false;
    };
    bool found = false;
    for (int32_t level = g; !found && (g >= r ? level >= r : level <= r); level += g >= r ? -1 : 1)
      found = fallback(level);
    for (int32_t level = std::max(r, g) + 1; !found && level <= 31; ++level) found = fallback(level);
    if (!found) {
      // Nothing could be flown, so V goes back to what the caller had.
      c->V = entry;
      return kRadarInvalid;
    }
    return attempt(true).t;
  }
  // What the scheduler weighs is the conflict of the vector in force.
  c->V = best;
  double t = std::min(inForce, kEnough);
  // A change to a later approach mode scores 10 s less urgent than the conflict alone would make
  // it.
  if (ServiceFor(c) == 768 && (c->V & 3) > (c->A & 3)) t += 10.0;
  return t;
}

namespace {

// A leg joined from the path's end: onto it where the geometry allows,
// else by turns (always joins).
bool JoinDirect(FlightPath* p, uint32_t word, const Dvec& from, const Dvec& to) {
  return PathAddLegTo(p, word, from, to, 0.1);
}
// An intercept of the leg, else a join by whatever way works.
bool InterceptBuild(FlightPath* p, uint32_t word, const Dvec& from, const Dvec& to) {
  return PathLegJoinIntercept(p, word, from, to) || PathAddLegTo(p, word, from, to, 0.1);
}

// Turns are left as they are, since a longer turn would end on another heading. The later legs'
// times shift through the recompute.
void Lengthen(FlightPath* p, int32_t index, double seconds) {
  PathSegment seg = *PathGetSegment(p, index);
  if (seg.kind != kSegStraight) return;
  seg.duration += seconds;
  PathSetSegment(p, index, seg);
  PathRecompute(p, index);
}

}  // namespace

// Builds the approach for V's mode into vectored: mode 0 joins the final by a general join, mode 1
// by an intercept, and mode 2 by way of a leg parallel to the runway and a leg across, with room
// to wait for arrivals ahead. Mode 3 drops the plan. The new plan replaces the old one even on
// failure, but the intercept and arrival times are then left alone.
bool RadarInstrumentPlan(RadarClient* c) {
  c->partner = nullptr;
  const int32_t mode = c->V & 3;
  if (mode == 3) {
    PathFree(c->vectored);
    c->vectored = nullptr;
    c->interceptTime = 0.0;
    return true;
  }
  if (!c->runway || !c->path || PathSegCount(c->path) == 0) return false;
  const double now = Now();
  const uint32_t p1 = static_cast<uint32_t>(RadarRunwayCode(c));
  const uint32_t p5 = (p1 & ~0xffu) | 5u;
  FlightPath* plan = PathCreate();
  const Dvec start = PathEndPoint(c->path);
  const double heading = PathEndHeading(c->path);
  PathSetStartPoint(plan, start, now);
  // A second of straight flight on the present heading gives the joins a leg to start from.
  PathAppend(plan, PathSegStraight(heading, 1.0, p1));
  PathComputeTimes(plan);
  const RunwayEnd* rw = c->runway;
  const Dvec T = RunwayPoint(rw, 0.0, 0.0, 0.0);
  const Dvec E = RunwayPoint(rw, 0.0, -9144.0, 0.0);
  const double dx = rw->direction[0], dy = rw->direction[1];
  // Metres along the landing direction from T, negative before it, and cross is the distance to
  // the side, positive on the right. For a runway due north, an aircraft 20000 m south and 5000 m
  // east has -20000 and 5000, so side is 1 and S0 and S1 lie on its own side.
  const double a = (start.x - T.x) * dx + (start.y - T.y) * dy;
  const double cross = (start.x - T.x) * dy - (start.y - T.y) * dx;
  const double side = cross < 0.0 ? -1.0 : 1.0;
  const Dvec S1 = RunwayPoint(rw, 0.0, -9144.0, 9144.0 * side);
  const Dvec S0 = RunwayPoint(rw, 0.0, 9144.0, 9144.0 * side);
  auto abeam = [&] { return PathAddStraightAbeam(plan, p5, T, 0); };
  bool ok;
  int32_t m = mode;
  // Already close to the final, between 14630.4 and 1828.8 m out and within 3657.6 m of it:
  // whatever the mode, it is intercepted directly.
  if (a > -14630.4 && a < -1828.8 && std::fabs(cross) < 3657.6) {
    ok = PathLegJoinIntercept(plan, p5, E, T) && abeam();
  } else {
    const double turn = std::fabs(std::fmod(RunwayGetHeading(rw) - heading + 540.0, 360.0) - 180.0);
    // An aircraft well placed for an intercept is spared the long way round and the spacing that
    // goes with mode 2.
    if (m == 2 && a < -3657.6 && cross < 10972.8 && turn <= 100.0) m = 1;
    const bool straightIn = a > -12801.6 && a < -5486.4 && std::fabs(cross) < 12801.6;
    if (m == 0) {
      if (a < -18288.0 || straightIn)
        ok = PathLegJoinGeneral(plan, p1, E, T, 0.1) && abeam();
      else
        ok = PathLegJoinGeneral(plan, p1, S1, E, 0.1) && JoinDirect(plan, p1, E, T) && abeam();
    } else if (m == 1) {
      if (a < -12801.6 || straightIn) {
        ok = PathLegJoinIntercept(plan, p1, E, T);
      } else {
        InterceptBuild(plan, p1, S0, S1);
        ok = JoinDirect(plan, p1, S1, E) ? JoinDirect(plan, p5, E, T) : InterceptBuild(plan, p1, E, T);
        ok = ok && abeam();
      }
    } else {
      InterceptBuild(plan, p1, S0, S1);
      if (JoinDirect(plan, p1, S1, E)) {
        ok = JoinDirect(plan, p1, E, T);
      } else {
        PathAppend(plan, PathSegStraight(PathEndHeading(plan), 0.001, p1));
        PathComputeTimes(plan);
        ok = InterceptBuild(plan, p1, E, T);
      }
      abeam();
      // Spacing behind the arrivals ahead: the same extra distance out on
      // the second leg and back on the last.
      const double d = RadarLatestAhead(c) - PathEndTime(plan) + 10.0;
      if (!(d > 0.0)) {
        ok = false;
      } else if (ok && PathSegCount(plan) >= 3) {
        const double s1 = AiModelPhaseSpeed(p1), s5 = AiModelPhaseSpeed(p5);
        if (s1 + s5 > 0.0) {
          // Dividing by the speed of the other leg makes both distances equal. For 80 s at speeds
          // 100 and 60, the outbound leg gets 30 s and the last one 50 s, 3000 each way.
          Lengthen(plan, 2, d * s5 / (s1 + s5));
          Lengthen(plan, PathSegCount(plan), d * s1 / (s1 + s5));
        }
      }
    }
  }
  if (ok) {
    if (m == 0 || m == 1) abeam();
    const int32_t n = PathSegCount(plan);
    // Start of the next-to-last leg; a plan with one leg uses that leg.
    const double intercept = PathSegmentStartTime(plan, std::max(1, n - 1));
    if (c->destination) {
      PathClimbToAltitude(plan, AirportGetElevation(c->destination));
      // A plan too short to bring the aircraft down to the field's elevation is refused, to within
      // a centimetre.
      ok = std::fabs(PathEndPoint(plan).z - AirportGetElevation(c->destination)) <= 0.01;
    }
    if (ok) {
      // What will have been flown within 10 s goes: a leg that ends before
      // then. (Dropping the legs that start before then would take away the
      // leg under way, so that the aircraft is given the heading of one that
      // begins minutes later.)
      while (PathSegCount(plan) > 1 && PathPointTime(plan, 1) < now + 10.0) PathDropFirst(plan);
      c->approachEnd = PathEndTime(plan);
      c->interceptTime = intercept;
      // Set once and then kept, as the landing order in RadarLatestAhead depends on it;
      // approachEnd follows each new plan.
      if (c->firstApproachEnd == 0.0) c->firstApproachEnd = c->approachEnd;
    }
  }
  PathFree(c->vectored);
  c->vectored = plan;
  return ok;
}
