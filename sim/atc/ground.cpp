// The ground controller's exchanges: taxi calls answered with routes over the
// taxi graph, the ATIS asked for first, the escalation of an aircraft that
// keeps asking, the broadcast when one never answers, and the departures it
// launches at the parking spots.
#include "atc/ground.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "atc/aistats.h"
#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/controllerradio.h"
#include "atc/density.h"
#include "atc/path.h"
#include "atc/phrases.h"
#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/random.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/taxigraph.h"

// Adds n to the client's wait count and asks for the next escalation at 7, 15 and above 30. On
// reaching a level the count is set back to that level, so a large step cannot skip one: 5 + 4
// asks for stand-by and stores 7, not 9. The pending bits show which levels were already asked
// for.
void GroundImpatience(GroundClient* g, int32_t n) {
  RadioRequestState* r = &g->request;
  const int32_t c = g->waitCounter + n;
  if (c >= 7 && !(r->pending & kGroundStandBy)) {
    AiRadioRequest(r, kGroundStandBy);
    g->waitCounter = 7;
  } else if (c < 15 || (r->pending & kGroundPatience)) {
    if (c <= 30) {
      g->waitCounter = static_cast<uint8_t>(c);
    } else {
      // The stored 31 lasts: Enable tests for it and then leaves the client's requests switched
      // off.
      AiRadioRequest(r, kGroundGiveUp);
      g->waitCounter = 31;
    }
  } else {
    AiRadioRequest(r, kGroundPatience);
    g->waitCounter = 15;
  }
}

namespace {

// Turns lengths into times throughout: the size of an aircraft or the width of a runway divided by
// this speed is the time needed to clear it.
constexpr double kSlowTaxi = 5.08;   // m/s
// Extra time for leaving a plain node, about 8.7 m at the slow taxi speed.
constexpr double kNodeMargin = 1.704545;  // s
constexpr double kDefaultSize = 10.0;     // m, while the models give none

// The program's hooks for aircraft, set by GroundSetTraffic. Any of them may be empty, so each use
// tests its hook first.
GroundTraffic g_traffic;

// Looks the counter up by its name; a name that is not in the table counts nothing.
void Bump(const char* name, const void* agent) {
  for (int i = 0; i < kAiStatsCount; ++i)
    if (std::string_view(kAiStatsNames[i]) == name) AiStatsBump(i, agent);
}

const Agent* AsAgent(const RadioAgent* a) { return reinterpret_cast<const Agent*>(a); }

double SizeOf(RadioAgent* aircraft) {
  return g_traffic.size && aircraft ? g_traffic.size(aircraft) : kDefaultSize;
}

// The kind of a place is in bits 12 to 15 of its identifier, so nodes and edges are told apart by
// that mask alone.
bool IsTaxiPlace(const PlaceHandle* p) {
  const uint32_t id = PlaceGetId(p);
  return (id & 0xF000) == kTaxiNode || (id & 0xF000) == kTaxiEdge;
}
bool IsNode(const PlaceHandle* p) { return (PlaceGetId(p) & 0xF000) == kTaxiNode; }

Dvec PlacePoint(const PlaceHandle* p) {
  float f[3] = {};
  PlacePosition(p, f);
  return Dvec{f[0], f[1], f[2]};
}

// A missing route counts as having no marks, so loops that run from mark 1 to this number need no
// test of their own.
int32_t LastMark(const FlightPath* route) { return route ? PathMarkCount(route) : 0; }

class GroundRadio;

// Step sequences of a client (their data is the client).
int32_t GiveUpStep(ScheduledStep* step);
int32_t TaxiWithoutClearanceStep(ScheduledStep* step);

class GroundRadio : public ControllerRadio {
 public:
  explicit GroundRadio(AtcController* c);
  ~GroundRadio() override;

  // Holds the list of clients, the request table and the channel. Each client points back to it,
  // which is how RadioOf gets from a client to its radio.
  ControllerHead head;
  // The target handed to aircraft that are not clients. It is owned here and overwritten by the
  // next such call, so a caller must not keep the pointer.
  PlaceHandle* defaultTarget = nullptr;

  AtcController* ground() const { return c_; }
  // The list links the request states inside the clients. Casting one back to its client needs the
  // request to stay the first member of GroundClient.
  GroundClient* Find(const RadioAgent* aircraft) const {
    for (RadioRequestState* n = head.clients; n; n = n->next)
      if (n->aircraft == aircraft) return reinterpret_cast<GroundClient*>(n);
    return nullptr;
  }
  GroundClient* ClientNew(RadioAgent* aircraft);
  void ClientDelete(RadioAgent* aircraft);
  // GroundRefresh: separated, the others separated after it, rescheduled.
  void Separate(GroundClient* g);
  // Sets one client's hold window and tells whether it changed in a way that others must react to.
  bool SeparateOne(GroundClient* g);
  void SeparateOthers(GroundClient* g, int32_t depth);
  // Sets the client's timers anew from its present route and window; call it after either has
  // changed.
  void Schedule(GroundClient* g);
  void CrossingCheck(GroundClient* g);

  void AgentAddTraffic(RadioAgent* aircraft) override {
    GroundClient* g = Find(aircraft);
    // An aircraft that is already known keeps its client, so adding it twice only separates it
    // again.
    if (!g) g = ClientNew(aircraft);
    Separate(g);
  }
  void AgentRemoveTraffic(RadioAgent* aircraft) override { ClientDelete(aircraft); }
  void AgentForget(RadioAgent* agent) override {
    // Runways are released here as well as in ClientDelete, because that one returns early for an
    // agent without a client and passes over inactive runway ends.
    if (Airport* a = c_->airport)
      for (RunwayEnd* r : a->runways)
        if (r) RunwayRelease(r, AsAgent(agent));
    ClientDelete(agent);
  }
  FlightPath* AgentGetTrafficPath(RadioAgent* aircraft) override {
    GroundClient* g = Find(aircraft);
    return g ? g->route : nullptr;
  }
  RadioAgent* AgentEnumTraffic(uint32_t, int32_t n) override {
    // New clients go to the head of the list, so number 0 is the one added last.
    for (RadioRequestState* s = head.clients; s; s = s->next)
      if (n-- == 0) return s->aircraft;
    return nullptr;
  }
  RadioAgent* AgentLaunchTraffic(int32_t model, PlaceHandle* place, int32_t kind) override {
    return GroundLaunch(c_, model, place, kind);
  }
  PlaceHandle* AgentGetTaxiTarget(RadioAgent* aircraft) override;
  void AgentNoReply(RadioAgent* listener) override;
  void AgentResumeTaxi(FlightPath*, RadioAgent* aircraft) override {
    GroundClient* g = Find(aircraft);
    double p[3];
    if (!g || !g->route || PathSegCount(g->route) == 0 || !aircraft->Position(p)) return;
    // The route is moved to where the aircraft stands now and restarted at the present time;
    // separating on the old start would place it where it no longer is.
    PathSetStartPoint(g->route, Dvec{p[0], p[1], p[2]}, PathNow());
    PathSetStartTime(g->route, PathNow());
    Separate(g);
  }
  void AgentTaxiInstructionSent(RadioAgent* listener) override {
    if (GroundClient* g = Find(listener)) Separate(g);
  }
  void AgentResetTraffic(RadioAgent* aircraft) override {
    GroundClient* g = Find(aircraft);
    if (!g) return;
    if (g->route) PathHoldClear(g->route);
    // A new order time puts the aircraft behind those with earlier orders when GroundHasPriority
    // decides.
    g->orderTime = PathNow();
    Separate(g);
  }
  void AgentCrossClearanceSent(RadioAgent* listener) override {
    GroundClient* g = Find(listener);
    if (!g) return;
    AiRadioClearRequest(&g->request, 0x4);
    Separate(g);
  }
  void AgentUpdateTraffic(RadioAgent* aircraft) override;
  void AgentHearTaxiReady(RadioAgent* speaker, int32_t code) override;
  void AgentHearTaxiRequest(RadioAgent* speaker) override;
  void AgentHearTaxiRecall(RadioAgent* speaker) override;
  void AgentActivate() override {
    ControllerRadio::AgentActivate();
    head.channel = AgentGetChannel();
  }
  void AgentDeactivate() override {
    while (head.clients) {
      RadioAgent* a = head.clients->aircraft;
      a->AgentForget(this);
      // The aircraft's own AgentForget may already have removed the client. The test avoids a
      // second removal and makes sure that each round shortens the list.
      if (head.clients && head.clients->aircraft == a) ClientDelete(a);
    }
    ControllerRadio::AgentDeactivate();
    // Cleared last, since ClientDelete needs the channel to withdraw a client's turn to speak.
    head.channel = nullptr;
  }
};

// Gives null when the controller's agent is of another class. The overload for clients can cast
// without a test, as ClientNew ties each client to a GroundRadio's own head.
GroundRadio* RadioOf(AtcController* c) { return c ? dynamic_cast<GroundRadio*>(c->agent) : nullptr; }
GroundRadio* RadioOf(const GroundClient* g) {
  return g && g->request.controller ? static_cast<GroundRadio*>(g->request.controller->agent) : nullptr;
}

// The next place of the route the aircraft is on: the route's passed marks
// dropped; without a mark that holds it, the taxi place at its position.
uint32_t NextHoldPoint(GroundClient* g) {
  // Returns 0 when no place is found. A call also trims the route and may ask for a reroute, so
  // the request handlers that use it as a mere test change the client too.
  GroundRadio* r = RadioOf(g);
  double p[3];
  if (!r || !g->request.aircraft->Position(p)) return 0;
  const float f[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  uint32_t found = 0;
  const int32_t n = LastMark(g->route);
  for (int32_t i = 1; i <= n; ++i) {
    const PlaceHandle* m = PathMarkPlace(g->route, i);
    if (!PlaceContains(m, f)) continue;
    found = PlaceGetId(m);
    // With the place found at mark 3, marks 1 and 2 go and it becomes the first. Other code relies
    // on the first mark being where the aircraft is.
    for (int32_t k = 1; k < i; ++k) PathMarkDropFirst(g->route);
    break;
  }
  if (!found) found = TaxiGraphFind(r->ground()->graph, f);
  // A client that was refused for being off the graph asks again by itself as soon as it stands on
  // a known place.
  if (g->routeRefused && found) AiRadioRequest(&g->request, kGroundReroute);
  return found;
}

// ---- the request table ----

GroundClient* ClientOf(RadioRequestState* s) { return reinterpret_cast<GroundClient*>(s); }

// Null until the radio is activated and again after it is deactivated.
RadioChannel* ChannelOf(const GroundClient* g) { return g->request.controller->channel; }

// Taxi instructions; the ATIS asked for when not yet known.
int32_t Taxi(RadioRequestState* s, int32_t step) {
  // The handlers in the table share one pattern: step 1 returns whether the request applies now,
  // step 2 speaks, and steps 3 and 4 change the client's state afterwards.
  GroundClient* g = ClientOf(s);
  if (step == 1) return 1;
  if (step == 2) {
    GroundTaxiInstructions(ChannelOf(g), g);
    // The flag is set along with the phrase, so later instructions to the same client leave it
    // out.
    if (!g->atisKnown) {
      g->atisKnown = true;
      PhraseSay(ChannelOf(g), Phrase::kGround1);
    }
  } else if (step == 4) {
    // Before its first order the time is 0 and separation leaves the client out. From here on it
    // takes part, with an earlier order going first.
    g->orderTime = PathNow();
    if (GroundRadio* r = RadioOf(g)) r->Separate(g);
  }
  return 0;
}

// Asked for by CrossingCheck when the route ends at its runway, so the client is passed on rather
// than cleared across.
int32_t ContactTower(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  if (step == 1) return 1;
  if (step == 2) {
    Bump("ContactTowerClearances", g->request.aircraft);
    PhraseArgs a;
    a.number = AirportGetTowerFrequency(RadioOf(g)->ground()->airport);
    PhraseSay(ChannelOf(g), Phrase::kRadarGroundFrequency, a);
  }
  return 0;
}

bool HasPriority(const GroundClient* p, const GroundClient* q);
// Each timer has a function of its own because AtcCancel finds a timer by function and client.
// ClientDelete has to cancel every one of them before it frees the client.
void SeparateLater(void* data);
void CrossingLater(void* data);
void GiveWayLater(void* data);
void DropFirstLater(void* data);
void AdvanceLater(void* data);

int32_t GiveWay(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  GroundClient* q = g->partner;
  if (step == 1) {
    // It applies only while the marks put neither route ahead, the two are not at the same first
    // place, and the partner has priority. Any of these may have changed since the request was
    // made.
    return q && g->route && q->route && PathCompareMarks(g->route, q->route) == 0 &&
           !PlaceEqual(PathMarkFirstPlace(g->route), PathMarkFirstPlace(q->route)) && !HasPriority(g, q);
  }
  // The partner is tested again because ClientDelete clears it when that aircraft goes, which can
  // happen between two steps.
  if (step == 2 && q) {
    Bump("GiveWayClearances", g->request.aircraft);
    PhraseArgs a;
    a.agent = q->request.aircraft;
    PhraseSay(ChannelOf(g), Phrase::kGroundGiveWay, a);
    const PlaceHandle* first = PathMarkFirstPlace(q->route);
    // The partner's present taxiway is added only if it has a letter.
    if (const int32_t letter = PlaceTaxiDesignation(first)) {
      a.selector = letter;
      PhraseSay(ChannelOf(g), Phrase::kGroundLetter189, a);
    }
  }
  return 0;
}

int32_t NoRoute(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  // If the aircraft has reached a known place meanwhile, there is nothing left to refuse.
  if (step == 1) return NextHoldPoint(g) == 0;
  if (step == 2) PhraseSay(ChannelOf(g), Phrase::kGround74);
  return 0;
}

int32_t Hold(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  // A pending reroute or a refused route has its own answer, so the plain hold stays silent for
  // those.
  if (step == 1) return NextHoldPoint(g) == 0 && !(s->pending & kGroundReroute) && !g->routeRefused;
  if (step == 2) {
    PhraseArgs a;
    // Picks 0 or 1 at random to vary the phrase.
    a.number = static_cast<double>(RandomLagged() % 2);
    PhraseSay(ChannelOf(g), Phrase::kGroundValue, a);
  } else if (step == 3) {
    GroundImpatience(g, 2);
  }
  return 0;
}

void ClearAll(GroundClient* g, uint16_t bits) { AiRadioClearRequest(&g->request, bits); }

void SayAgainLater(void* data) { ClearAll(static_cast<GroundClient*>(data), kGroundSayAgain); }

int32_t SayAgain(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  if (step == 2) {
    PhraseSay(ChannelOf(g), Phrase::kGround99);
  } else if (step == 3) {
    GroundImpatience(g, 4);
    // The request is withdrawn two seconds later by a timer, which ClientDelete cancels along with
    // the others.
    AtcAfter(SayAgainLater, g, 2.0);
  }
  return 0;
}

int32_t Atis(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  if (step == 1) return 1;
  if (step == 2) {
    PhraseArgs a;
    a.number = AirportGetAtisFrequency(RadioOf(g)->ground()->airport);
    PhraseSay(ChannelOf(g), Phrase::kGroundFrequency, a);
  } else if (step == 3) {
    GroundImpatience(g, 2);
  } else if (step == 4) {
    // From here on a taxi instruction no longer adds the ATIS phrase.
    g->atisKnown = true;
  }
  return 0;
}

// The route from the next hold point to where it was going, said again.
void RerouteSpeak(GroundClient* g) {
  GroundRadio* r = RadioOf(g);
  // This comes first because it trims the route to the aircraft's place. Both ends are taken as
  // identifiers, since GroundReroute frees the old route and its places with it.
  const uint32_t from = NextHoldPoint(g);
  uint32_t to = PlaceGetId(PathMarkLastPlace(g->route));
  // A route whose last place has no identifier falls back to the aircraft's parking target.
  if (!to) to = PlaceGetId(r->AgentGetTaxiTarget(g->request.aircraft));
  GroundReroute(r->ground(), g, from, to);
  RadioChannel* ch = ChannelOf(g);
  // The first two marks cover a node and the edge after it; the first of them with a letter tells
  // the pilot where he is.
  for (int32_t i = 1; i <= 2 && i <= LastMark(g->route); ++i) {
    if (const int32_t letter = PlaceTaxiDesignation(PathMarkPlace(g->route, i))) {
      PhraseArgs a;
      a.selector = letter;
      PhraseSay(ch, Phrase::kGround247);
      PhraseSay(ch, Phrase::kGroundLetter, a);
      break;
    }
  }
  GroundTaxiInstructions(ch, g);
}

int32_t Reroute(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  if (step == 1) {
    if (NextHoldPoint(g)) return 1;
    // Off the graph there is nowhere to start a route, so the request turns into a refusal. The
    // flag makes NextHoldPoint ask again later.
    AiRadioRequest(s, kGroundNoRoute);
    g->routeRefused = true;
    return 0;
  }
  if (step == 2) {
    RerouteSpeak(g);
  } else if (step == 3) {
    GroundImpatience(g, 1);
    // Both bits go together, or a refusal asked for earlier could still follow the new route.
    ClearAll(g, kGroundReroute | kGroundNoRoute);
    g->routeRefused = false;
  } else if (step == 4) {
    g->orderTime = PathNow();
    RadioOf(g)->Separate(g);
  }
  return 0;
}

int32_t RerouteHold(RadioRequestState* s, int32_t step) {
  GroundClient* g = ClientOf(s);
  if (step == 1) {
    const uint32_t next = NextHoldPoint(g);
    // NextHoldPoint leaves the aircraft's place as the first mark when it is on its route. A
    // different first mark therefore means that it has strayed.
    return next && next != PlaceGetId(PathMarkFirstPlace(g->route)) && !(s->pending & kGroundReroute);
  }
  if (step == 2) {
    RerouteSpeak(g);
    GroundImpatience(g, 2);
  } else if (step == 3) {
    GroundImpatience(g, 2);
  } else if (step == 4) {
    g->orderTime = PathNow();
    RadioOf(g)->Separate(g);
  }
  return 0;
}

int32_t StandBy(RadioRequestState* s, int32_t step) {
  if (step == 1) return 1;
  if (step == 2) PhraseSay(ChannelOf(ClientOf(s)), Phrase::kGround152);
  // The lesser requests are dropped, so none of them is answered after the client has been told to
  // stand by.
  if (step == 3) ClearAll(ClientOf(s), kGroundHold | kGroundAtis | kGroundReroute | kGroundRerouteHold);
  return 0;
}

int32_t Patience(RadioRequestState* s, int32_t step) {
  if (step == 1) return 1;
  if (step == 2) PhraseSay(ChannelOf(ClientOf(s)), Phrase::kGround117);
  return 0;
}

int32_t GiveUp(RadioRequestState* s, int32_t step) {
  if (step == 1) return 1;
  if (step == 2) PhraseSay(ChannelOf(ClientOf(s)), Phrase::kGround116);
  if (step == 3) {
    // Switching the client off stops further answers, while the broadcast runs on as a step of its
    // own.
    s->enabled = 0;
    StepStart(GiveUpStep, s);
  }
  return 0;
}

// The empty entry closes the table, as it is handed over without a count. A new request goes
// before it.
const RadioRequestEntry kGroundTable[] = {
    {kGroundTaxi, 10, Taxi},
    {kGroundContactTower, 2, ContactTower},
    {kGroundGiveWay, 3, GiveWay},
    {kGroundNoRoute, 8, NoRoute},
    {kGroundHold, 10, Hold},
    {kGroundSayAgain, 2, SayAgain},
    {kGroundAtis, 10, Atis},
    {kGroundReroute, 8, Reroute},
    {kGroundRerouteHold, 8, RerouteHold},
    {kGroundStandBy, 8, StandBy},
    {kGroundPatience, 8, Patience},
    {kGroundGiveUp, 8, GiveUp},
    {},
};

// A step that speaks on its own: false while it waits for the channel (its
// turn asked once at that priority) or when the channel is gone (the step
// ended).
bool TakeTurn(ScheduledStep* step, RadioChannel* ch, int32_t priority) {
  if (!ch) {
    StepEnd(step);
    return false;
  }
  // Asked only at counter 0. When the step runs again its counter is 1, its turn has come, and it
  // goes straight on to speak.
  if (step->counter == 0) {
    step->counter = 1;
    if (!RadioChannelCanSpeak(ch, priority)) {
      RadioRequestTurnSimple(ch, step, priority);
      return false;
    }
  }
  return true;
}

// After the ground has given up: it tells everyone where the aircraft was
// going.
int32_t GiveUpStep(ScheduledStep* step) {
  auto* g = static_cast<GroundClient*>(step->data);
  RadioChannel* ch = ChannelOf(g);
  if (!TakeTurn(step, ch, 6)) return 0;
  // Addressed to everyone rather than to the client, whose own requests are switched off by now.
  RadioTransmitStart(ch, RadioOf(g), RadioEveryone(), 6);
  PhraseArgs a;
  a.agent = g->request.aircraft;
  PhraseSay(ch, Phrase::kGroundAgent15, a);
  PhraseSay(ch, Phrase::kGround213);
  const PlaceHandle* last = PathMarkLastPlace(g->route);
  // A runway is named as such, any other place by its place token; without a last place the
  // sentence ends there.
  if (RunwayEnd* rw = PlaceGetRunway(last)) {
    RadioAddToken(ch, 1014, reinterpret_cast<intptr_t>(rw));
  } else if (last) {
    RadioAddPlaceToken(ch, last);
  }
  RadioTransmitEnd(ch);
  StepEnd(step);
  return 0;
}

// An aircraft that left its spot without a clearance is told so.
int32_t TaxiWithoutClearanceStep(ScheduledStep* step) {
  auto* g = static_cast<GroundClient*>(step->data);
  RadioChannel* ch = ChannelOf(g);
  if (!TakeTurn(step, ch, 8)) return 0;
  RadioTransmitStart(ch, RadioOf(g), g->request.aircraft, 8);
  PhraseSay(ch, Phrase::kGround191);
  // The destination is the spot the aircraft left, set by AgentUpdateTraffic before it starts this
  // step.
  if (g->destination) RadioAddPlaceToken(ch, g->destination);
  PhraseSay(ch, Phrase::kGround173);
  RadioTransmitEnd(ch);
  StepEnd(step);
  return 0;
}

GroundRadio::GroundRadio(AtcController* c) : ControllerRadio(c) {
  head.agent = this;
  head.table = kGroundTable;
}

// The clients go while head and the airport can still be reached, because ClientDelete releases
// runways and separates those left.
GroundRadio::~GroundRadio() {
  while (head.clients) ClientDelete(head.clients->aircraft);
  PlaceFree(defaultTarget);
}

GroundClient* GroundRadio::ClientNew(RadioAgent* aircraft) {
  auto* g = new GroundClient{};
  g->request.controller = &head;
  g->request.aircraft = aircraft;
  g->request.own = g;
  g->request.next = head.clients;
  head.clients = &g->request;
  // The aircraft's own path from its first taxi place not yet passed.
  if (FlightPath* own = aircraft->AgentGetPath()) {
    // The client owns this copy, so trimming marks and setting holds leaves the aircraft's own
    // path alone.
    g->route = PathCopy(own);
    const double now = PathNow();
    // Drops marks until the first is a taxi place still ahead in time. The last one stays whatever
    // it is, so the route keeps an end.
    while (PathMarkCount(g->route) > 1 &&
           !(IsTaxiPlace(PathMarkFirstPlace(g->route)) && PathMarkFirstTime(g->route) >= now))
      PathMarkDropFirst(g->route);
  } else {
    // Standing where it is, at the taxi place there.
    g->route = PathCreate();
    double p[3] = {};
    aircraft->Position(p);
    const Dvec at{p[0], p[1], p[2]};
    PathSetStartPoint(g->route, at, PathNow());
    // A leg from the point to itself: the route has a segment, which the conflict tests need, but
    // goes nowhere.
    PathAppendRaw(g->route, PathSegSlow(), at);
    PathComputeTimes(g->route);
    // Ten hours later, so the standing aircraft occupies its place for that long unless it gets a
    // route.
    PathSetSecondTime(g->route, PathNow() + 36000.0);
    const float f[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    PlaceHandle* here = PlaceNew(&c_->owner, TaxiGraphFind(c_->graph, f));
    PathMarkAppend(g->route, here);
    PlaceFree(here);
  }
  AtcTrace("controller %d ground client %d", Id(), aircraft->Id());
  return g;
}

void GroundRadio::ClientDelete(RadioAgent* aircraft) {
  GroundClient* g = Find(aircraft);
  if (!g) return;
  // Steps, timers and the turn on the channel all carry a pointer to the client, so they are
  // cancelled before anything is freed.
  StepCancelData(g);
  AtcCancel(SayAgainLater, g);
  AtcCancel(SeparateLater, g);
  AtcCancel(CrossingLater, g);
  AtcCancel(GiveWayLater, g);
  AtcCancel(DropFirstLater, g);
  AtcCancel(AdvanceLater, g);
  if (head.channel) RadioCancelTurn(head.channel, AiRadioExchange, g);
  for (RadioRequestState** p = &head.clients; *p; p = &(*p)->next) {
    if (*p == &g->request) {
      *p = g->request.next;
      break;
    }
  }
  if (Airport* a = c_->airport)
    for (RunwayEnd* r : a->runways)
      if (r && RunwayIsActive(r)) RunwayRelease(r, AsAgent(aircraft));
  PlaceFree(g->destination);
  PathFree(g->route);
  // Others waiting for this client would keep a pointer to freed memory without this.
  for (RadioRequestState* n = head.clients; n; n = n->next) {
    GroundClient* o = ClientOf(n);
    if (o->partner == g) o->partner = nullptr;
  }
  delete g;
  // Done after the delete so that the removed client no longer counts. Those who hold without a
  // partner may now be able to move.
  for (RadioRequestState* n = head.clients; n; n = n->next) {
    GroundClient* o = ClientOf(n);
    if (!o->partner && o->route && PathIsHolding(o->route)) Separate(o);
  }
}

// The n-th distinct active runway along the route (an inactive end stands
// for its opposite one), with the time of the last mark before it (now when
// none) and whether the route goes on past it to a node off that runway.
RunwayEnd* ActiveRunway(const PlaceHandle* p) {
  // Runway uses are kept with the active end, so a mark on the other end must lead to the same
  // object. If neither end is active the mark counts as no runway.
  RunwayEnd* rw = PlaceGetRunway(p);
  if (rw && !RunwayIsActive(rw)) rw = RunwayGetReciprocal(rw) && RunwayIsActive(RunwayGetReciprocal(rw)) ? RunwayGetReciprocal(rw) : nullptr;
  return rw;
}

}  // namespace

RunwayEnd* GroundFirstRunway(const GroundClient* g, double* time, bool* continues, int32_t n) {
  *time = PathNow();
  *continues = false;
  const FlightPath* route = g->route;
  const int32_t count = LastMark(route);
  RunwayEnd* found = nullptr;
  int32_t i = 1;
  // seen starts at -1 so that n = 0 gives the first. For marks taxiway, R1, R1, taxiway, R2 the
  // call with 0 stops at mark 2 with the time of mark 1, and the call with 1 stops at mark 5 with
  // the time of mark 4.
  for (int32_t seen = -1; i <= count; ++i) {
    RunwayEnd* rw = ActiveRunway(PathMarkPlace(route, i));
    // Marks on the runway just found are one stretch, even with taxiway marks between them.
    if (!rw || rw == found) continue;
    if (++seen == n) {
      found = rw;
      *time = i > 1 ? PathMarkTime(route, i - 1) : PathNow();
      break;
    }
    found = rw;
  }
  // Fewer than n + 1 runways lie on the route: the time stays at now and continues stays false.
  if (i > count) return nullptr;
  for (int32_t k = i + 1; k <= count; ++k) {
    const PlaceHandle* p = PathMarkPlace(route, k);
    // Only nodes count here. An edge after the runway does not yet show that the route leads off
    // it.
    if (IsNode(p) && ActiveRunway(p) != found) {
      *continues = true;
      break;
    }
  }
  return found;
}

// The rules run from strongest to weakest: requests switched on, a give-way clearance already
// held, a route that ends at a runway, then the earlier order. Swapping p and q must turn the
// answer round, or both aircraft would wait or both would go.
bool GroundHasPriority(const GroundClient* p, const GroundClient* q) {
  if (p->request.enabled != q->request.enabled) return p->request.enabled != 0;
  if (q == p->partner && (p->request.held & kGroundGiveWay)) return false;
  if (p == q->partner && (q->request.held & kGroundGiveWay)) return true;
  const bool pr = PlaceGetRunway(PathMarkLastPlace(p->route)) != nullptr;
  const bool qr = PlaceGetRunway(PathMarkLastPlace(q->route)) != nullptr;
  if (pr != qr) return pr;
  if (p->orderTime != q->orderTime) return p->orderTime < q->orderTime;
  // With equal order times the addresses decide, so one of two clients still comes first.
  return p < q;
}

namespace {

bool HasPriority(const GroundClient* p, const GroundClient* q) { return GroundHasPriority(p, q); }

// Whether g's route reaches the marks it shares with p's first.
bool RouteBefore(const GroundClient* g, const GroundClient* p) {
  // A positive result puts g ahead, a negative one p.
  const int32_t k = PathCompareMarks(g->route, p->route);
  if (k != 0) return k > 0;
  if (!PathHasMarks(g->route) || !PathHasMarks(p->route)) return false;
  // Level at the same place: g counts as first if p already waits for it and g does not wait for
  // p.
  return PlaceEqual(PathMarkFirstPlace(g->route), PathMarkFirstPlace(p->route)) && p->partner == g && g->partner != p;
}

// Distance between centres: half of each aircraft plus 10 m. Sizes of 30 and 40 m give 45 m.
double Clearance(RadioAgent* a, RadioAgent* b) { return 0.5 * SizeOf(a) + 10.0 + 0.5 * SizeOf(b); }

// Whether the aircraft would still stand on the first active runway of its
// route when its hold window begins (one ending at least 5 s from now).
bool RunwayBusy(const GroundClient* g) {
  // The window is narrowed by 2 s at each end, as in Schedule.
  const double start = PathHoldStartBefore(g->route) + 2.0, end = PathHoldEndAfter(g->route) - 2.0;
  // A start of exactly 2.0 means the route gave 0, that is no window. One that ends within 5 s is
  // too short to matter.
  if (start == 2.0 || end < PathNow() + 5.0) return false;
  const int32_t n = LastMark(g->route);
  for (int32_t i = 1; i <= n; ++i) {
    RunwayEnd* rw = ActiveRunway(PathMarkPlace(g->route, i));
    if (!rw) continue;
    // Follows the marks to the last one on the same runway. The aircraft is caught there if that
    // mark is passed only after the hold has begun.
    int32_t last = i;
    while (last < n && ActiveRunway(PathMarkPlace(g->route, last + 1)) == rw) ++last;
    return PathMarkTime(g->route, last) > start;
  }
  return false;
}

void CrossingLater(void* data);
void GiveWayLater(void* data);
void DropFirstLater(void* data);
void AdvanceLater(void* data);
int32_t CrossingStep(ScheduledStep* step);

}  // namespace

bool GroundRunwayBusy(const GroundClient* g) { return g && g->route && RunwayBusy(g); }

namespace {

void SeparateLater(void* data) {
  auto* g = static_cast<GroundClient*>(data);
  if (GroundRadio* r = RadioOf(g)) r->Separate(g);
}
// Does the same as SeparateLater but must stay a separate function: Schedule cancels SeparateLater
// on each run and would otherwise cancel the wait for the runway too.
void CrossingLater(void* data) { SeparateLater(data); }
void GiveWayLater(void* data) {
  auto* g = static_cast<GroundClient*>(data);
  // The priority may have changed since the timer was set, so it is looked at again before the
  // aircraft is told to give way.
  if (g->partner && !HasPriority(g, g->partner)) AiRadioRequest(&g->request, kGroundGiveWay);
}
void DropFirstLater(void* data) {
  auto* g = static_cast<GroundClient*>(data);
  // The last segment stays, because a route without segments is left out of separation and gets no
  // timers.
  if (PathSegCount(g->route) > 1) PathDropFirst(g->route);
  if (GroundRadio* r = RadioOf(g)) r->Schedule(g);
}
// The places passed are dropped from the route (its last stays).
void AdvanceLater(void* data) {
  auto* g = static_cast<GroundClient*>(data);
  bool moved = false;
  // Several places may have been passed by now. The last mark is kept because it tells where the
  // route goes.
  while (PathMarkCount(g->route) > 1 && PathMarkFirstTime(g->route) <= PathNow()) {
    PathMarkDropFirst(g->route);
    moved = true;
  }
  GroundRadio* r = RadioOf(g);
  if (!r) return;
  // Passing a place changes which runway and which conflicts come next, so the client is
  // separated, which also sets the timers. Otherwise the timers alone are enough.
  if (moved) r->Separate(g);
  else r->Schedule(g);
}

// A departure may not cross a runway of its own route while another user
// holds it; once cleared and answered, it goes.
int32_t CrossingStep(ScheduledStep* step) {
  // The counter leads through waiting for the runway (0), for the channel (1), the clearance (2)
  // and the reply (3), and ends the step after that.
  auto* g = static_cast<GroundClient*>(step->data);
  GroundRadio* r = RadioOf(g);
  RadioChannel* ch = r ? r->head.channel : nullptr;
  RunwayEnd* rw = g->runway;
  const Agent* me = AsAgent(g->request.aircraft);
  // CrossingCheck may have moved the client to another runway since the step was started; crossing
  // is then no longer 2 and this step has no more to do.
  if (!ch || !rw || g->crossing != 2) {
    StepEnd(step);
    return 0;
  }
  switch (step->counter) {
    case 0:
      if (const RunwayUse* u = RunwayFindUse(rw, me); u && RunwayConflict(rw, u)) {
        AtcTrace("controller %d ground crossing %d runway=%s waits", r->Id(), g->request.aircraft->Id(),
                 RunwayGetName(rw));
        // The counter stays at 0, so the runway is looked at again when the step is woken.
        RunwayWaitCrossing(rw, step, me);
        return 0;
      }
      step->counter = 1;
      [[fallthrough]];
    case 1:
      if (!RadioChannelCanSpeak(ch, 4)) {
        // Back to 0: by the time the channel is free another user may hold the runway, so that
        // test has to run again.
        step->counter = 0;
        RadioRequestTurnSimple(ch, step, 4);
        return 0;
      }
      step->counter = 2;
      [[fallthrough]];
    case 2: {
      // The new hold would stop the aircraft on the runway. It goes back to state 1, from which
      // CrossingCheck tries again at a later separation.
      if (!RunwayIsOnRunway(rw, me) && RunwayBusy(g)) {
        g->crossing = 1;
        StepEnd(step);
        return 0;
      }
      Bump("ClearedToCrossClearances", g->request.aircraft);
      // Entered before the words are spoken, so the runway counts as in use from the moment of the
      // clearance.
      RunwayEnter(rw, me);
      AtcTrace("controller %d ground crossing %d runway=%s cleared", r->Id(), g->request.aircraft->Id(),
               RunwayGetName(rw));
      RadioTransmitStart(ch, r, g->request.aircraft, 4);
      PhraseArgs a;
      a.runway = rw;
      PhraseSay(ch, Phrase::kGroundCross, a);
      double t;
      bool continues;
      // Number 1 is the runway after this one, and the same message tells the aircraft to hold
      // short of it.
      if (RunwayEnd* next = GroundFirstRunway(g, &t, &continues, 1)) {
        a.runway = next;
        PhraseSay(ch, Phrase::kGroundRunway98, a);
      }
      RadioSetResume(ch, step);
      RadioTransmitEnd(ch);
      step->counter = 3;
      return 0;
    }
    case 3:
      step->counter = 4;
      RadioAwaitReply(ch, step);
      return 0;
    default:
      // State 3 means cleared and answered. Separating after it lets the hold before this runway
      // give way to the one before the next.
      g->crossing = 3;
      StepEnd(step);
      r->Separate(g);
      return 0;
  }
}

}  // namespace

namespace {

// Moves the client through the runways of its route. crossing is 0 while the runway is still far
// off, 1 once it is due, 2 while the clearance is being given and 3 after the reply.
void GroundRadio::CrossingCheck(GroundClient* g) {
  double tr;
  bool continues;
  RunwayEnd* rw = GroundFirstRunway(g, &tr, &continues, 0);
  const Agent* me = AsAgent(g->request.aircraft);
  if (g->runway && g->runway != rw && RunwayIsOnRunway(g->runway, me)) {
    // Still crossing the last one while its next place is on it (a place
    // is passed once the aircraft is clear of it); once off, it leaves that
    // queue.
    if (PathHasMarks(g->route) && ActiveRunway(PathMarkFirstPlace(g->route)) == g->runway) {
      continues = true;
    } else {
      // Without this release others would go on waiting for a runway that the aircraft has left.
      RunwayRelease(g->runway, me);
      g->runway = nullptr;
    }
  }
  // A new runway is taken on only when the aircraft is off the previous one; until then g->runway
  // must keep naming the one it is on.
  if (rw && rw != g->runway && !(g->runway && RunwayIsOnRunway(g->runway, me))) {
    // A route that leads on past the runway crosses it, one that ends there takes off from it, and
    // each kind joins its own queue.
    if (continues) RunwayAddCrossing(rw, me);
    else RunwayAddTakeoff(rw, me);
    g->crossing = 0;
    g->runway = rw;
  }
  if (!rw) return;
  AtcCancel(CrossingLater, g);
  if (g->crossing == 0) {
    // The clearance is due 10 s before the runway is reached: with tr 60 s ahead the timer is set
    // for 50 s. A rest below 0.01 s counts as due, so no empty timers are set.
    const double wait = tr - (PathNow() + 10.0);
    if (wait >= 0.01) {
      AtcAfter(CrossingLater, g, wait);
      return;
    }
    g->crossing = 1;
  }
  AtcTrace("controller %d ground crossing %d runway=%s state=%d %s", Id(), g->request.aircraft->Id(),
           RunwayGetName(rw), g->crossing, continues ? "crossing" : "departure");
  // In state 1 with a hold that would end on the runway nothing happens; the state stays at 1 and
  // the next check tries again.
  if (g->crossing != 1 || RunwayBusy(g)) return;
  g->crossing = 2;
  if (!continues) {
    AiRadioRequest(&g->request, kGroundContactTower);
  } else {
    StepStart(CrossingStep, g);
  }
}

bool GroundRadio::SeparateOne(GroundClient* g) {
  // With one mark there is nowhere to go, and without an order the aircraft stands at its spot, so
  // the window set by GroundTimeRoute stays as it is.
  if (!g->route || PathMarkCount(g->route) < 2 || g->orderTime == 0.0) return false;
  // Kept to compare with the new window at the end, as the return value depends on the change.
  const double oldStart = PathHoldStartBefore(g->route), oldEnd = PathHoldEndAfter(g->route);
  const GroundClient* oldPartner = g->partner;
  // The present window ends (in two seconds when under way, so that the
  // aircraft moves on from where it stands) or, not begun, goes.
  PathHoldSet(g->route, PathNow(), PathNow());
  RadioAgent* me = g->request.aircraft;
  // Of all conflicts only the one that begins first sets the hold; later ones are found when this
  // aircraft is separated again.
  double best = 1e100;
  const FlightPath* bestPath = nullptr;
  RadioAgent* bestAgent = nullptr;
  GroundClient* bestClient = nullptr;
  for (RadioRequestState* n = head.clients; n; n = n->next) {
    GroundClient* o = ClientOf(n);
    // One not yet given an instruction stands at its spot, off the taxi lines.
    if (o == g || !o->route || PathSegCount(o->route) == 0 || o->orderTime == 0.0) continue;
    const double c = Clearance(me, o->request.aircraft);
    double t = 1e100;
    // Only one of two aircraft may wait for the other. If the other already waits for this one,
    // the conflict is left out here.
    if (o->partner == g && ((o->request.held & kGroundGiveWay) || RouteBefore(o, g))) {
      // It gives way to this one: only a player who does not must be waited for.
      if (o->request.aircraft->AgentIsPlayer() && PathsConflictAny(g->route, o->route, c, false)) {
        t = ClosestApproach(g->route, o->route, 2.4 * c);
        // The pilot is in the way of one he should give way to: reported,
        // as told to give way or not.
        PilotSlamReport(o->request.aircraft, this, (o->request.held & kGroundGiveWay) ? 3 : 4);
      }
    } else if (PathsConflictAny(g->route, o->route, 1.2 * c, false)) {
      // Conflicts count within 1.2 times the clearance, while the approach is looked for at 2.4
      // times. Two aircraft of 10 m have a clearance of 20 m, so these are 24 and 48 m.
      t = ClosestApproach(g->route, o->route, 2.4 * c);
    }
    if (t < best) best = t, bestPath = o->route, bestAgent = o->request.aircraft, bestClient = o;
  }
  Airport* airport = c_->airport;
  // Aircraft handled by the tower or the ATIS are not in this list but can still be in the way.
  for (AtcController* ctl : {airport ? AirportGetTower(airport) : nullptr, airport ? AirportGetAtis(airport) : nullptr}) {
    RadioAgent* agent = ControllerAgent(ctl);
    if (!agent) continue;
    for (int32_t i = 0;; ++i) {
      RadioAgent* a = agent->AgentEnumTraffic(0, i);
      if (!a) break;
      // The path the aircraft flies: the tower's own for the aircraft it
      // steers, else the aircraft's.
      const FlightPath* path = a == me ? nullptr : a->AgentGetPath();
      if (!path || PathSegCount(path) == 0) continue;
      const double c = Clearance(me, a);
      if (!PathsConflictAny(g->route, path, 1.2 * c, false)) continue;
      const double t = ClosestApproach(g->route, path, 2.4 * c);
      // The aircraft belongs to another controller, so there is no client to become the partner.
      if (t < best) best = t, bestPath = path, bestAgent = a, bestClient = nullptr;
    }
  }
  if (bestPath) {
    // The hold starts earlier by the time the other aircraft needs for its own length: 10 m take
    // about 2 s.
    const double lead = SizeOf(bestAgent) / kSlowTaxi;
    const double e = PathTimeToClose(g->route, bestPath, best, Clearance(me, bestAgent));
    if (bestClient && bestClient != g->partner) {
      // The old give-way request named the former partner and would be wrong for the new one.
      AiRadioClearRequest(&g->request, kGroundGiveWay);
      g->partner = bestClient;
    }
    // The window is capped at an hour, since the other aircraft may not move away in any time that
    // can be worked out.
    PathHoldSet(g->route, best - lead, std::min(e, best + 3600.0) - lead);
    AtcTrace("controller %d ground hold %d from=%.1f to=%.1f partner=%d", Id(), me->Id(), best - lead,
             std::min(e, best + 3600.0) - lead, bestAgent->Id());
  }
  double tr;
  bool continues;
  RunwayEnd* rw = GroundFirstRunway(g, &tr, &continues, 0);
  // The route moved on past a runway it was cleared across: the next one.
  if (g->crossing <= 1 || rw != g->runway) CrossingCheck(g);
  // Short of the first runway (after one it is cleared across, the next).
  rw = GroundFirstRunway(g, &tr, &continues, 0);
  if (rw && g->crossing >= 2 && rw == g->runway && continues) rw = GroundFirstRunway(g, &tr, &continues, 1);
  const double holdStart = PathHoldStartBefore(g->route) + 2.0;
  // The hold before a runway replaces the one for traffic only if it would begin first. Otherwise
  // the aircraft stops for the traffic, and the runway comes up at a later separation.
  if (rw && tr > 0.0 && (!bestPath || tr < holdStart)) {
    // Holds one second short of the last mark before the runway, for an hour; a separation after
    // the clearance ends it sooner.
    const double from = PathTimeAfter(g->route, tr, -1.0);
    PathHoldSet(g->route, from, from + 3600.0);
  }
  const double newStart = PathHoldStartBefore(g->route), newEnd = PathHoldEndAfter(g->route);
  // A window under way (or about to begin) that this separation cuts short:
  // when it ends now.
  const double now = PathNow();
  if (oldPartner && oldStart <= now + 2.1 && oldEnd > now + 2.1 &&
      (std::fabs(newStart - oldStart) > 0.1 || newEnd < oldEnd - 0.1))
    AtcTrace("controller %d ground hold %d ends from=%.1f to=%.1f partner=%d", Id(), me->Id(), oldStart,
             std::fabs(newStart - oldStart) < 0.1 ? newEnd : now + 2.0, oldPartner->request.aircraft->Id());
  // A window that only ends later is not reported. A moved start or an earlier end is, because
  // others may have planned around it.
  return std::fabs(newStart - oldStart) > 0.1 || newEnd < oldEnd - 0.1;
}

// Everyone this client's new route touches, in turn; a chain of changes
// stops at 20 levels (each may change the next without end).
void GroundRadio::SeparateOthers(GroundClient* g, int32_t depth) {
  if (depth >= 20) {
    AtcTrace("controller %d ground separation stops at depth %d aircraft=%d", Id(), depth, g->request.aircraft->Id());
    return;
  }
  RadioAgent* me = g->request.aircraft;
  // Collected before any of them is changed, since a separation alters the routes' windows and the
  // partners that this test reads.
  std::vector<GroundClient*> touched;
  for (RadioRequestState* n = head.clients; n; n = n->next) {
    GroundClient* o = ClientOf(n);
    if (o == g || !o->route || !g->route || o->orderTime == 0.0) continue;
    // One that waits for g is included even without a conflict now, because its reason to hold may
    // just have gone.
    if (o->partner == g || PathsConflictAny(o->route, g->route, 1.2 * Clearance(me, o->request.aircraft), false))
      touched.push_back(o);
  }
  for (GroundClient* o : touched) {
    if (!Find(o->request.aircraft)) continue;
    if (SeparateOne(o)) {
      // Goes on only from clients whose window really changed, so an arrangement that has settled
      // ends the chain well before the depth limit.
      SeparateOthers(o, depth + 1);
      Schedule(o);
    }
  }
}

void GroundRadio::Schedule(GroundClient* g) {
  // The four timers set below are cleared first, so a client never has two of a kind. The wait for
  // a runway is left to CrossingCheck.
  AtcCancel(SeparateLater, g);
  AtcCancel(GiveWayLater, g);
  AtcCancel(DropFirstLater, g);
  AtcCancel(AdvanceLater, g);
  if (!g->route || PathSegCount(g->route) == 0) return;
  const double now = PathNow();
  if (PathMarkCount(g->route) > 1) AtcAfter(AdvanceLater, g, std::max(0.0, PathMarkFirstTime(g->route) - now));
  const double start = PathHoldStartBefore(g->route) + 2.0, end = PathHoldEndAfter(g->route) - 2.0;
  const bool holds = end > start;
  // Looks again shortly before the hold ends, so that a new conflict can prolong it. If the route
  // gives 100 as the end, end is 98 and the timer fires at 94.
  if (holds && end - 4.0 > now) AtcAfter(SeparateLater, g, end - 4.0 - now);
  if (PathSegCount(g->route) > 1) {
    // The first leg is kept for 4 s after the second has begun, then DropFirstLater removes it.
    const double drop = PathTimeAfter(g->route, PathSegmentStartTime(g->route, 2), 4.0);
    AtcAfter(DropFirstLater, g, std::max(0.0, drop - now));
  }
  // The call to give way comes 10 s before the hold begins, and only for a hold caused by another
  // client that has not started yet.
  if (holds && g->partner && g->partner->route && start > now &&
      (PathCompareMarks(g->route, g->partner->route) != 0 ||
       PlaceEqual(PathMarkFirstPlace(g->route), PathMarkFirstPlace(g->partner->route)) ||
       PathsConflictAny(g->route, g->partner->route, Clearance(g->request.aircraft, g->partner->request.aircraft), false)))
    AtcAfter(GiveWayLater, g, std::max(0.0, start - 10.0 - now));
}

// The order matters: the others react to this client's new window, their reaction may change it
// once more, and the timers are set last from the final result.
void GroundRadio::Separate(GroundClient* g) {
  if (!g) return;
  SeparateOne(g);
  SeparateOthers(g, 0);
  Schedule(g);
}

PlaceHandle* GroundRadio::AgentGetTaxiTarget(RadioAgent* aircraft) {
  GroundClient* g = Find(aircraft);
  PlaceHandle** slot = g ? &g->destination : &defaultTarget;
  // A target once drawn is kept, so the aircraft is sent to the same spot each time it asks.
  if (g && g->destination) return g->destination;
  // Type 0 is passed with the aircraft's class as the category. If no spot matches the result is
  // -1 and the first taxi node stands in.
  const int32_t place = DensityPickPlaceFor(c_, 0, aircraft ? aircraft->AgentGetClass() : 0);
  const uint32_t id = place >= 0 ? static_cast<uint32_t>(place) : kTaxiNode;
  if (*slot) PlaceSet(*slot, id);
  else *slot = PlaceNew(&c_->owner, id);
  return *slot;
}

void GroundRadio::AgentNoReply(RadioAgent* listener) {
  RadioChannel* ch = AgentGetChannel();
  if (ch) {
    RadioTransmitStart(ch, this, RadioEveryone(), 6);
    PhraseArgs a;
    a.agent = listener;
    PhraseSay(ch, Phrase::kGroundAgent16, a);
    RadioTransmitEnd(ch);
  }
  // An aircraft that does not answer gets no further requests until it calls again, which goes
  // through Enable.
  if (GroundClient* g = Find(listener)) g->request.enabled = 0;
}

// Any call switches the client on again unless the ground has given up on it. It also ends the
// watch for leaving without a clearance.
void Enable(GroundClient* g) {
  if (g->waitCounter != 31) g->request.enabled = 1;
  g->hasCalled = true;
}

void GroundRadio::AgentHearTaxiReady(RadioAgent* speaker, int32_t code) {
  GroundClient* g = Find(speaker);
  if (!g) return;
  Enable(g);
  Bump("TaxiRunwayRequests", speaker);
  // A route that already ends on a runway is kept, so a repeated call does not change the runway.
  if (!PlaceGetRunway(PathMarkLastPlace(g->route))) {
    RunwayEnd* rw = AirportBestWindRunway(c_->airport, AsAgent(speaker));
    if (!rw) rw = AirportBestTakeoffRunway(c_->airport, AsAgent(speaker));
    const PlaceHandle* first = PathMarkFirstPlace(g->route);
    // The first place needs an identifier, because the route search starts from it.
    if (rw && first && PlaceGetId(first)) GroundReroute(c_, g, PlaceGetId(first), PlaceGetId(RunwayGetThreshold(rw)));
  }
  // Only the low byte of the code matters: 0 means the pilot does not have the ATIS and is sent to
  // it before he gets a route.
  g->atisKnown = (code & 0xff) != 0;
  // Withdrawn and asked anew, so that a second call is answered again.
  AiRadioClearRequest(&g->request, kGroundTaxi | kGroundAtis);
  AiRadioRequest(&g->request, g->atisKnown ? kGroundTaxi : kGroundAtis);
  AtcTrace("controller %d ground taxi ready %d code=%d", Id(), speaker->Id(), code);
}

void GroundRadio::AgentHearTaxiRequest(RadioAgent* speaker) {
  GroundClient* g = Find(speaker);
  if (!g) return;
  Enable(g);
  Bump("TaxiToParkRequests", speaker);
  // Without a sound group the route's end is no parking spot, so a route to the aircraft's target
  // is needed.
  if (!PlaceGetSoundGroup(PathMarkLastPlace(g->route))) {
    const uint32_t target = PlaceGetId(AgentGetTaxiTarget(speaker));
    const PlaceHandle* first = PathMarkFirstPlace(g->route);
    // The aircraft is not on the graph. A route from the runway threshold stands in, the call is
    // refused, and the flag lets NextHoldPoint ask for a reroute later.
    if (!first || !PlaceGetId(first)) {
      RunwayEnd* rw = AirportBestTakeoffRunway(c_->airport, AsAgent(speaker));
      if (rw) GroundReroute(c_, g, PlaceGetId(RunwayGetThreshold(rw)), target);
      AiRadioRequest(&g->request, kGroundNoRoute);
      g->routeRefused = true;
      return;
    }
    GroundReroute(c_, g, PlaceGetId(first), target);
  }
  // An arriving aircraft is not sent to the ATIS before it taxis in.
  g->atisKnown = true;
  AiRadioClearRequest(&g->request, kGroundTaxi);
  AiRadioRequest(&g->request, kGroundTaxi);
}

void GroundRadio::AgentHearTaxiRecall(RadioAgent* speaker) {
  GroundClient* g = Find(speaker);
  if (!g) return;
  Enable(g);
  AiRadioClearRequest(&g->request, kGroundReroute);
  AiRadioRequest(&g->request, kGroundReroute);
}

void GroundRadio::AgentUpdateTraffic(RadioAgent* aircraft) {
  GroundClient* g = Find(aircraft);
  if (!g) return;
  // Called for its effects: it drops the passed places and renews a refused request.
  NextHoldPoint(g);
  // The test of the spot below reads the destination, so it has to exist by then.
  if (!g->destination) AgentGetTaxiTarget(aircraft);
  if (g->request.enabled) {
    // All three are asked for on each update; the handlers' step 1 decides which of them applies.
    AiRadioRequest(&g->request, kGroundHold | kGroundSayAgain | kGroundRerouteHold);
  }
  double p[3];
  const bool located = aircraft->Position(p);
  // Watches an aircraft that has not called: first it must be seen at its spot, then away from it.
  // Setting hasCalled makes the warning come only once.
  if (!g->request.enabled && !g->hasCalled && located) {
    const bool at = [&] {
      const float f[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
      return PlaceContains(g->destination, f);
    }();
    if (at) {
      g->atDestination = true;
    } else if (g->atDestination) {
      g->hasCalled = true;
      StepStart(TaxiWithoutClearanceStep, g);
    }
  }
  // The route restarts where the aircraft is.
  if (g->route && PathSegCount(g->route) > 0 && located) {
    const double before = PathStartTime(g->route);
    PathSetStartPoint(g->route, Dvec{p[0], p[1], p[2]}, PathNow());
    PathSetStartTime(g->route, PathNow());
    PathRecompute(g->route, 1);
    // The marks move by the same amount as the start: from a start at 100 to one at 130 each mark
    // becomes 30 s later.
    PathMarkShiftFrom(g->route, 1, PathStartTime(g->route) - before);
  }
  Separate(g);
}

}  // namespace

ControllerRadio* GroundRadioNew(AtcController* c) { return new GroundRadio(c); }

void GroundSetTraffic(const GroundTraffic& traffic) { g_traffic = traffic; }

GroundClient* GroundClientOf(AtcController* ground, const RadioAgent* aircraft) {
  GroundRadio* r = RadioOf(ground);
  return r ? r->Find(aircraft) : nullptr;
}

void GroundReroute(AtcController* ground, GroundClient* g, uint32_t from, uint32_t to) {
  GroundRadio* r = RadioOf(ground);
  if (!r || !g) return;
  FlightPath* route = TaxiGraphRoute(ground->graph, from, to);
  // If there is no way between the two places, the client keeps its old route and its hold.
  if (!route) return;
  // The client owns its route. Place handles taken from the old one are invalid after this line.
  PathFree(g->route);
  g->route = route;
  // Timing from now also sets a hold of an hour. It stays for a client without an order, since
  // SeparateOne passes over those, so nobody moves before being instructed.
  GroundTimeRoute(ground, route, g->request.aircraft, PathNow());
  r->Separate(g);
  if (RadioSink().trace) {
    std::string marks;
    for (int32_t i = 1; i <= PathMarkCount(route); ++i) {
      char one[16];
      std::snprintf(one, sizeof one, "%s%x", i > 1 ? "," : "", PlaceGetId(PathMarkPlace(route, i)));
      marks += one;
    }
    RunwayEnd* rw = PlaceGetRunway(PathMarkLastPlace(route));
    AtcTrace("controller %d ground route %d to %s marks=%s", r->Id(), g->request.aircraft->Id(),
             rw ? RunwayGetName(rw) : "parking", marks.c_str());
  }
}

// Builds the legs from the marks, then gives each mark the time at which the aircraft is clear of
// it. The route's old segments and hold are discarded.
void GroundTimeRoute(AtcController* ground, FlightPath* route, RadioAgent* aircraft, double start) {
  if (!route || PathMarkCount(route) == 0) return;
  const double now = PathNow();
  PathHoldClear(route);
  // Only a route that starts now is held. One timed for later, as after a landing, gets its hold
  // from the caller.
  if (start == now) PathHoldSet(route, now, now + 3600.0);
  // The legs: from the first place to the first node after it, then node
  // to node (the edges between them are passed on the way).
  const int32_t n = PathMarkCount(route);
  PathClear(route);
  PathSetStartPoint(route, PlacePoint(PathMarkPlace(route, 1)), start);
  std::vector<int32_t> ends;  // the mark each leg ends at
  // Nodes and edges alternate, so legs end at every second mark. Node, edge, node, edge, node
  // gives ends 3 and 5; a route that starts on an edge gives 2, 4 and so on.
  int32_t k = n >= 2 ? (!IsNode(PathMarkPlace(route, 2)) && n >= 3 ? 3 : 2) : 0;
  for (; k >= 1 && k <= n; k += 2) {
    PathAppendRaw(route, PathSegSlow(), PlacePoint(PathMarkPlace(route, k)));
    ends.push_back(k);
  }
  // A single mark gets a leg to itself, so that the route still has a segment and an end time.
  if (ends.empty()) PathAppendRaw(route, PathSegSlow(), PlacePoint(PathMarkPlace(route, 1)));
  PathComputeTimes(route);
  PathSetStartTime(route, start);
  const double size = ground ? SizeOf(aircraft) : kDefaultSize;
  auto margin = [&](const PlaceHandle* p) {
    // The time to move on by the aircraft's size plus the way off the node. 10 m give about 2.0 +
    // 1.7 s; on a runway 45 m wide the second part is about 4.4 s.
    RunwayEnd* rw = PlaceGetRunway(p);
    return size / kSlowTaxi + (rw ? RunwayGetWidth(rw) * 0.5 / kSlowTaxi : kNodeMargin);
  };
  // Each leg times its first mark (a node: when it has left it) and the
  // marks up to its end (before it reaches the next node).
  int32_t first = 1;
  for (size_t leg = 0; leg < ends.size(); ++leg) {
    const double t0 = PathSegmentStartTime(route, static_cast<int32_t>(leg) + 1);
    const double t1 = PathPointTime(route, static_cast<int32_t>(leg) + 1);
    const PlaceHandle* next = PathMarkPlace(route, ends[leg]);
    for (int32_t i = first; i < ends[leg]; ++i) {
      const PlaceHandle* m = PathMarkPlace(route, i);
      // The node that a leg starts from is timed from the leg's start. The marks after it must be
      // passed before the next node is entered, so they count back from the leg's end.
      if (i == first && IsNode(m))
        PathMarkSetTime(route, i, PathTimeAfter(route, t0, margin(m)));
      else
        PathMarkSetTime(route, i, PathTimeAfter(route, t1, -margin(next)));
    }
    first = ends[leg];
  }
  // The last mark has no leg after it and gets the route's end plus the margin.
  PathMarkSetTime(route, n, PathTimeAfter(route, PathEndTime(route), kNodeMargin));
  // No mark later than the next runway's, nor later than its successor.
  double limit = PathMarkTime(route, n) + 3600.0;
  for (int32_t i = n - 1; i >= 1; --i) {
    if (PathMarkTime(route, i) > limit) PathMarkSetTime(route, i, limit);
    if (PlaceGetRunway(PathMarkPlace(route, i)) && i > 1) limit = PathMarkTime(route, i - 1);
  }
  for (int32_t i = 1; i < n; ++i)
    if (PathMarkTime(route, i) > PathMarkTime(route, i + 1)) PathMarkSetTime(route, i, PathMarkTime(route, i + 1));
}

void GroundRouteToParking(AtcController* ground, FlightPath* path, RadioAgent* aircraft, RunwayEnd* runway) {
  GroundRadio* r = RadioOf(ground);
  if (!r || !path || !runway || PathSegCount(path) == 0) return;
  const uint32_t target = PlaceGetId(r->AgentGetTaxiTarget(aircraft));
  const Dvec end = PathEndPoint(path);
  const float at[3] = {static_cast<float>(end.x), static_cast<float>(end.y), static_cast<float>(end.z)};
  // The way in starts at the exit node found for the point where the landing path ends.
  FlightPath* route = TaxiGraphRoute(ground->graph, TaxiGraphExitNode(ground->graph, at, runway), target);
  if (!route) return;
  const int32_t last = PathSegCount(path);
  PathAppendRaw(path, PathSegFast(), PlacePoint(PathMarkFirstPlace(route)));
  // Only the added leg is computed, which leaves the times of the landing itself alone. The end
  // time it gives is where the ground route starts.
  PathRecompute(path, last + 1);
  GroundTimeRoute(ground, route, aircraft, PathEndTime(path));
  // Clear of the runway: the tower's leaving mark, then the route's marks
  // after it.
  const double leaving =
      PathMarkFirstTime(route) + (RunwayGetWidth(runway) + SizeOf(aircraft)) / kSlowTaxi;
  AtcController* tower = AirportGetTower(ground->airport);
  PlaceHandle* mark = PlaceNew(tower ? &tower->owner : &ground->owner, 0x1000);
  PathMarkAppend(path, mark);
  PlaceFree(mark);
  PathMarkSetLastTime(path, leaving);
  for (int32_t i = 1; i <= PathMarkCount(route); ++i) {
    // Marks up to the leaving time are skipped, so that the mark times on the path keep rising.
    if (PathMarkTime(route, i) <= leaving) continue;
    PathMarkAppend(path, PathMarkPlace(route, i));
    PathMarkSetLastTime(path, PathMarkTime(route, i));
  }
  // The aircraft stops just after it is clear of the runway and waits there up to an hour, until
  // the ground replaces the window.
  PathHoldSet(path, leaving + 0.001, leaving + 0.001 + 3600.0);
  const int32_t before = PathSegCount(path);
  // The legs are copied into the path as slow ones and only these are computed, after which the
  // ground route is no longer needed.
  for (int32_t i = 1; i <= PathSegCount(route); ++i) PathAppendRaw(path, PathSegSlow(), PathGetPoint(route, i));
  PathRecompute(path, before + 1);
  PathFree(route);
}

bool GroundParkingAttitude(AtcController* ground, uint32_t node, int16_t angles[3]) {
  // The first runway is enough, since only the direction in which the route leaves the spot is
  // used.
  RunwayEnd* rw = ground && ground->airport ? AirportGetRunway(ground->airport, 0) : nullptr;
  FlightPath* route = rw ? TaxiGraphRoute(ground->graph, node, PlaceGetId(RunwayGetThreshold(rw))) : nullptr;
  // The route's first two nodes (marks 1 and 3: an edge lies between).
  const bool found = route && PathMarkCount(route) >= 3;
  if (found) {
    const Dvec a = PlacePoint(PathMarkPlace(route, 1)), b = PlacePoint(PathMarkPlace(route, 3));
    // Turns the mathematical angle into a heading, with 65536 units to the circle: due north gives
    // 0 and due east 90 degrees or 16384. West comes out as -90, wraps to 49152 and is stored as
    // -16384.
    const double degrees = 90.0 - std::atan2(b.y - a.y, b.x - a.x) * 180.0 / 3.14159265358979323846;
    angles[0] = angles[1] = 0;
    angles[2] = static_cast<int16_t>(static_cast<int32_t>(std::lround(degrees * 65536.0 / 360.0)) & 0xFFFF);
  }
  PathFree(route);
  return found;
}

bool GroundSeparate(AtcController* ground, GroundClient* client) {
  GroundRadio* r = RadioOf(ground);
  // Works on this client alone: the others do not react and no timers are set.
  return r && client && r->SeparateOne(client);
}

void GroundSeparateAll(AtcController* ground) {
  GroundRadio* r = RadioOf(ground);
  if (!r) return;
  for (RadioRequestState* n = r->head.clients; n; n = n->next) {
    GroundClient* g = ClientOf(n);
    // Takes only those held by something other than another client, such as a runway or the
    // tower's traffic.
    if (!g->partner && g->route && PathIsHolding(g->route)) r->Separate(g);
  }
}

void GroundTaxiInstructions(RadioChannel* ch, const GroundClient* g) {
  if (!ch || !g || !g->route) return;
  const FlightPath* route = g->route;
  const int32_t n = PathMarkCount(route);
  const PlaceHandle* last = PathMarkLastPlace(route);
  RunwayEnd* endRunway = PlaceGetRunway(last);
  PhraseArgs a;
  if (endRunway) {
    PhraseSay(ch, Phrase::kGround188);
    a.runway = endRunway;
    PhraseSay(ch, Phrase::kGroundRunwayOrNone, a);
  } else {
    PhraseSay(ch, Phrase::kGround196);
    if (last) RadioAddPlaceToken(ch, last);
  }
  int32_t previous = 0;
  bool said = false;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t letter = PlaceTaxiDesignation(PathMarkPlace(route, i));
    if (!letter) continue;
    if (!said) PhraseSay(ch, Phrase::kGround221);
    said = true;
    // A letter is said once for a run of marks, and marks without a letter do not break the run:
    // A, A, none, A, B is read as A, B.
    if (letter == previous) continue;
    previous = letter;
    a.selector = letter;
    PhraseSay(ch, Phrase::kGroundLetter, a);
  }
  // The crossing has been cleared and answered, so telling the aircraft to hold short would
  // contradict it.
  if (g->crossing == 3) return;
  // A runway the route crosses on its way: hold short of it.
  for (int32_t i = 1; i < n; ++i) {
    RunwayEnd* rw = PlaceGetRunway(PathMarkPlace(route, i));
    if (!rw || rw == endRunway) continue;
    // A runway counts as crossed only if some later mark lies off it. The first such runway is
    // named and the rest are left for later.
    bool past = false;
    for (int32_t k = i + 1; k <= n; ++k)
      if (PlaceGetRunway(PathMarkPlace(route, k)) != rw) past = true;
    if (!past) continue;
    a.runway = rw;
    PhraseSay(ch, Phrase::kGroundRunway98, a);
    break;
  }
}

RadioAgent* GroundLaunch(AtcController* ground, int32_t model, const PlaceHandle* start, int32_t kind) {
  GroundRadio* r = RadioOf(ground);
  if (!r || !start || !g_traffic.create) return nullptr;
  Airport* airport = ground->airport;
  int32_t clients = 0;
  for (RadioRequestState* n = r->head.clients; n; n = n->next) ++clients;
  RadioAgent* tower = airport ? ControllerAgent(AirportGetTower(airport)) : nullptr;
  // The caps are compared with greater than, so a launch still goes ahead when the count equals
  // the cap.
  if (!airport || clients > AirportGetGroundCap(airport) ||
      (tower && tower->AgentCountDepartures() > AirportGetTakeoffCap(airport))) {
    AtcTrace("controller %d ground launch refused clients=%d", r->Id(), clients);
    return nullptr;
  }
  // The aircraft is made before its route is known, because the choice of runway and the spacing
  // need it. Each failure below must therefore destroy it again.
  RadioAgent* aircraft = g_traffic.create(model, start, kind, r);
  if (!aircraft) return nullptr;
  RunwayEnd* rw = AirportBestWindRunway(airport, AsAgent(aircraft));
  // The runway is dropped if the airport has none that the aircraft could land on; kind 2 asks for
  // one with an ILS.
  if (kind == 2 ? !AirportBestIlsRunway(airport, AsAgent(aircraft)) : !AirportBestLandingRunway(airport, AsAgent(aircraft)))
    rw = nullptr;
  FlightPath* route = rw ? TaxiGraphRoute(ground->graph, PlaceGetId(start), PlaceGetId(RunwayGetThreshold(rw))) : nullptr;
  if (route) {
    GroundTimeRoute(ground, route, aircraft, PathNow());
    // If the hook accepts, the route passes to the aircraft and is not freed here.
    if (!GroundLaunchConflict(ground, route, aircraft) && g_traffic.takeRoute && g_traffic.takeRoute(aircraft, route)) {
      AtcTrace("controller %d ground launch %d to %s", r->Id(), aircraft->Id(), RunwayGetName(rw));
      return aircraft;
    }
  }
  PathFree(route);
  if (g_traffic.destroy) g_traffic.destroy(aircraft);
  return nullptr;
}

bool GroundLaunchConflict(AtcController* ground, const FlightPath* route, RadioAgent* aircraft) {
  GroundRadio* r = RadioOf(ground);
  if (!r || !route) return false;
  const double own = SizeOf(aircraft);
  auto near = [&](const FlightPath* other, RadioAgent* who) {
    if (!other || other == route || PathSegCount(other) == 0) return false;
    const double c = 0.5 * own + 10.0 + 0.5 * SizeOf(who);
    // Twice the distance that SeparateOne uses for a conflict: two aircraft of 10 m must stay 48 m
    // apart, not 24, for a launch to be allowed.
    return PathsConflictAny(route, other, 2.4 * c, false);
  };
  // Clients without an order count as well, so nothing is launched across an aircraft that is
  // still waiting at its spot.
  for (RadioRequestState* n = r->head.clients; n; n = n->next)
    if (n->aircraft != aircraft && near(ClientOf(n)->route, n->aircraft)) return true;
  Airport* airport = ground->airport;
  for (AtcController* c : {airport ? AirportGetTower(airport) : nullptr, airport ? AirportGetAtis(airport) : nullptr}) {
    RadioAgent* agent = ControllerAgent(c);
    if (!agent) continue;
    for (int32_t i = 0;; ++i) {
      RadioAgent* a = agent->AgentEnumTraffic(0, i);
      if (!a) break;
      // The ATIS holds no path for the aircraft listening to it at its spot:
      // then the aircraft's own path is where it is.
      if (a == aircraft) continue;
      const FlightPath* held = agent->AgentGetTrafficPath(a);
      if (near(held && PathSegCount(held) > 0 ? held : a->AgentGetPath(), a)) return true;
    }
  }
  return false;
}
