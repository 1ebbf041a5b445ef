/*
 * Gives the player's aircraft a voice on the COM radio: one Pilot, attached to the aircraft as an
 * object component, talks to the controllers around it. Three frame callbacks feed it the tuned
 * frequency and transponder code, the smoothed flight values and the contacts that suit the
 * airspace. The radio keys then act on that state through g_pilot, refusing with a short message
 * or starting a call on the tuned controller's channel. Controllers and contacts are raw pointers
 * that the pilot does not own, so AgentForget has to drop them when an agent goes.
 */
#include "radio/pilot.h"

#include <algorithm>
#include <cmath>

#include "aircraft/cockpit.h"
#include "aircraft/plane.h"
#include "atc/airport.h"
#include "atc/aitraffic.h"
#include "atc/airspace.h"
#include "atc/path.h"
#include "atc/place.h"
#include "atc/pathseg.h"
#include "atc/controller.h"
#include "atc/radio.h"
#include "atc/random.h"
#include "atc/step.h"
#include "atc/tower.h"
#include "audio/flsndmgr.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "radio/radioworld.h"
#include "shell/gametime.h"
#include "world/objects.h"
#include "world/objpos.h"

namespace {

Pilot* g_pilot = nullptr;
// Clicks sent by the next press of the microphone key. Successive presses send 3, 5, 7 and then 3
// again.
int32_t g_clickCount = 3;
bool g_clicked = false;

// Ties a Pilot to the object system. The base must stay the first member, because Destroy casts
// the ObjComponent pointer straight back to this struct. The component owns the pilot and deletes
// it.
struct PilotComponent {
  ObjComponent base;
  Pilot* pilot;
};

void Destroy(ObjComponent* c) {
  auto* p = reinterpret_cast<PilotComponent*>(c);
  // The traffic's list of flying agents holds the pilot while it flies.
  AiListRemove(p->pilot);
  if (g_pilot == p->pilot) g_pilot = nullptr;
  delete p->pilot;
  delete p;
}
const ObjCompOps kPilotOps = {Destroy, nullptr, nullptr, nullptr};

FlightSoundManager* Sound() { return SoundManagerCurrent(); }

// The COM radio the player tuned: the pilot follows it every frame; a radio
// switched off is tuned to nothing (a negative frequency).
void Frame(void* data) {
  auto* p = static_cast<Pilot*>(data);
  double f = CockpitComOn() ? CockpitComFrequency() : -1.0;
  // Retuning resets the menu and joins the channel again, so it is done only on a real change, not
  // every frame. A new pilot has tuned 0, so a radio that is off (-1) also counts as a change on
  // the first frame.
  if (std::fabs(f - p->tuned) > 1e-6) PilotTuneRadio(p, f);
  const float code = CockpitTransponderCode();
  // A code of zero or below is ignored and the last squawk stays.
  if (code > 0.0f && static_cast<int32_t>(code) != p->squawk) PilotSetTransponder(p, static_cast<int32_t>(code));
  PilotUpdateState(p);
}

// The flight values the tower reads through the averages: the velocity, the
// heading in degrees (-180..180) and the turn rate in degrees a second.
void Smoothing(void* data) {
  auto* p = static_cast<Pilot*>(data);
  const double now = SchedTime();
  // The first step has no earlier time, so dt is 0 and the step only records when it ran.
  const double dt = p->smoothedAt < 0.0 ? 0.0 : now - p->smoothedAt;
  // Stored before the early return, so that a stretch without a position component is not added to
  // the next dt.
  p->smoothedAt = now;
  ObjPosStatic* pos = p->owner ? reinterpret_cast<ObjPosStatic*>(p->owner->components[kObjSlotPosition]) : nullptr;
  if (!pos || dt <= 0.0) return;
  const ObjPosOps* ops = ObjPosOpsOf(pos);
  const float* v = ops->ObjPosGetVelocity(pos);
  const int16_t* angles = ops->ObjPosGetAngles(pos);
  const float* spin = ops->ObjPosGetSpin(pos);
  // The angle is a 16-bit fraction of a turn, 65536 / 360 = 182.0444 units to the degree. Read as
  // unsigned, 49152 gives 270, which the next line turns into -90.
  double heading = angles ? static_cast<uint16_t>(angles[0]) / 182.0444 : 0.0;
  if (heading > 180.0) heading -= 360.0;
  // The order here is the index that AgentGetAverage and AgentGetVariance take: 0 to 2 velocity, 3
  // heading, 4 turn rate. A missing source counts as 0.
  const double values[5] = {v ? v[0] : 0.0, v ? v[1] : 0.0, v ? v[2] : 0.0, heading,
                            spin ? spin[2] * 180.0 / 3.14159265358979323846 : 0.0};
  PilotSmooth(p, values, dt);
}

void ClickCountBack(void*) { g_clickCount = 3; }

// 0 in the air, 1 on the ground, 2 crashed. The settled state follows the
// wheels only after seconds of contact; the wheels touching now already
// count, so that a start on a runway is on the ground from its first frame.
int32_t ContactGroundState() {
  // Without a player plane the answer is 1, so the pilot then counts as on the ground.
  PlaneComponent* plane = PlanePlayer();
  if (!plane) return 1;
  if (plane->fm.contactState != 0) return plane->fm.contactState;
  return plane->fm.candidateContact == 1 ? 1 : 0;
}

RadioAgent* AgentOf(AtcController* c) { return ControllerAgent(c); }

bool RadioOff(const Pilot* p) { return p->tuned <= 0.0; }
// True when the sound side listens more than 0.01 MHz away from the tuned frequency. The margin
// absorbs the float the frequency is kept in there. Without a sound manager there is no mismatch.
bool Mismatch(const Pilot* p) {
  FlightSoundManager* m = Sound();
  return m && std::fabs(static_cast<double>(VoiceGetRadioFrequency(m)) - p->tuned) > 0.01;
}

void UnicomCallMadeClear(void* data) { static_cast<Pilot*>(data)->unicomCallMade = 0; }

// The airspace watch: the facility at the aircraft decides whom the pilot
// is in touch with (the ground on a towered field, the tower in its class D,
// the radar in its class B or C), and every controller that still concerns
// the aircraft follows it.
void AirspaceWatch(void* data) {
  auto* p = static_cast<Pilot*>(data);
  // A crash ends every contact. The loop walks a copy because AgentForget erases from p->contacts.
  if (ContactGroundState() == 2) {
    std::vector<PilotContactRecord> gone = p->contacts;
    for (const PilotContactRecord& r : gone) {
      if (RadioAgentById(r.controller->Id()) == r.controller) r.controller->AgentForget(p);
      p->AgentForget(r.controller);
    }
    return;
  }
  double at[3];
  if (!p->Position(at)) return;
  // The airspace lookup takes a path, so the aircraft's position is wrapped in one of two points
  // at the same place. The second lies 0.001 s after the first, so that the path lasts longer than
  // zero time.
  FlightPath* here = PathCreate();
  PathSetStartPoint(here, Dvec{at[0], at[1], at[2]}, SchedTime());
  PathAppendRaw(here, PathSegSlow(), Dvec{at[0], at[1], at[2]});
  here->points[1].time = here->points[0].time + 1e-3;
  const AirspaceFacility* f = AirspaceFind(here, 0);
  PathFree(here);
  Airport* airport = f ? f->airport : nullptr;
  const char cls = f ? f->cls : 'X';
  const bool ground = p->AgentIsOnGround();
  // Once per controller: a contact already kept is only updated below.
  auto contact = [p](RadioAgent* c) {
    if (!c) return;
    // PilotContact stores an airport's unicom under its tower agent when there is one. The search
    // has to use the same substitute, or the record would never be found and the contact would be
    // made again every frame.
    RadioAgent* kept = c;
    if (c->AgentGetKind() == kAgentKindUnicom && c->AgentGetAirport())
      if (RadioAgent* t = AgentOf(AirportGetTower(c->AgentGetAirport()))) kept = t;
    for (const PilotContactRecord& r : p->contacts)
      if (r.controller == kept) return;
    PilotContact(p, c);
  };
  if (airport) {
    RadioAgent* tower = AgentOf(AirportGetTower(airport));
    // A pilot on the ground who has tuned the tower is left with it: contacting the ground would
    // make PilotContact drop the tower's record. On the ground in class B or C no contact is added
    // here.
    if (ground && tower != p->controller && (cls == 'D' || cls == 'E' || cls == 'G'))
      contact(AgentOf(AirportGetGround(airport)));
    else if (!ground && (cls == 'B' || cls == 'C'))
      contact(AgentOf(AirportGetRadar(airport)));
    else if (!ground && (cls == 'D' || cls == 'E' || cls == 'G'))
      contact(tower);
  }
  // Copied because p->AgentForget below erases from the list being walked.
  std::vector<PilotContactRecord> contacts = p->contacts;
  for (const PilotContactRecord& r : contacts) {
    if (RadioAgentById(r.controller->Id()) != r.controller) continue;
    Airport* own = r.controller->AgentGetAirport();
    bool concerns = own && (own == airport || (p->controller && own == p->controller->AgentGetAirport()));
    // An airport that is neither the facility's nor the tuned controller's still concerns the
    // aircraft when it is near and the aircraft is low. Horizontal distances are compared squared,
    // which saves the root. The height limit applies to the position itself, not to the height
    // above that airport.
    if (!concerns && own) {
      const double dx = at[0] - own->center[0], dy = at[1] - own->center[1];
      concerns = dx * dx + dy * dy < 18288.0 * 18288.0 && at[2] < 914.4;
    }
    if (concerns) {
      r.controller->AgentUpdateTraffic(p);
    } else if (r.controller != p->controller) {
      // The controller the radio is tuned to stays: the player left it on.
      r.controller->AgentForget(p);
      p->AgentForget(r.controller);
    }
  }
}

}  // namespace

// The voice speaks the pilot by the aircraft's name component: its name,
// type and call-sign sound groups (none given as -1).
static int32_t NameField(const ObjectIdentity* self, int which) {
  // Valid because base is the first member of PilotIdentity.
  const auto* p = reinterpret_cast<const PilotIdentity*>(self);
  ObjName* n = ObjNameOf(p->object);
  if (!n) return 0;
  int32_t v = which == 0 ? n->nameSoundGroup : which == 1 ? n->number : n->callSignGroup;
  return v < 0 ? 0 : v;
}
static const ObjectIdentityOps kIdentityOps = {[](const ObjectIdentity* s) { return NameField(s, 0); },
                                        [](const ObjectIdentity* s) { return NameField(s, 1); },
                                        [](const ObjectIdentity* s) { return NameField(s, 2); }};

Pilot::Pilot(WorldObject* o) : owner(o) {
  identity_.base.ops = &kIdentityOps;
  // The identity lives inside the pilot, so the pointer handed to SetIdentity is good only as long
  // as the pilot is.
  identity_.object = o;
  SetIdentity(&identity_.base);
}

Pilot::~Pilot() {
  // The scheduler holds this pointer as callback data. The frame callbacks and the pending timers
  // (menu reset, unicom flag, slam step) must go first, or they would run on a deleted pilot.
  SchedFrameRemove(Frame, this);
  SchedFrameRemove(Smoothing, this);
  SchedFrameRemove(AirspaceWatch, this);
  SchedCancelData(this);
  // Walks a copy, so the loop holds even if a controller's AgentForget were to change the
  // contacts.
  std::vector<PilotContactRecord> gone = contacts;
  for (const PilotContactRecord& r : gone)
    if (RadioAgentById(r.controller->Id()) == r.controller) r.controller->AgentForget(this);
  if (g_pilot == this) {
    PilotMenuReset(this);
    g_pilot = nullptr;
  }
  if (FlightSoundManager* m = Sound()) VoiceSetRadioFrequency(m, 0.0f);
}

// The channel follows from tuned alone, so it changes the moment tuned does. Zero and negative
// frequencies have none.
RadioChannel* Pilot::AgentGetChannel() { return tuned > 0.0 ? RadioChannelForFrequency(tuned) : nullptr; }

int32_t Pilot::AgentGetVoice() const {
  FlightSoundManager* m = SoundManagerCurrent();
  return m ? m->GetCurrentVoice() : 0;
}

// A crashed aircraft (2) counts as on the ground too.
bool Pilot::AgentIsOnGround() { return ContactGroundState() != 0; }

// Drops the pilot's references to an agent: the handoff notice, the tuned controller and the
// contact record. The tuned frequency stays, so Frame sees no change and does not look for a new
// controller by itself.
void Pilot::AgentForget(RadioAgent* agent) {
  if (agent == handoffNext) handoffNext = nullptr;
  // The second test keeps a null agent from matching an empty controller.
  if (agent == controller && controller) {
    RadioChannelLeave(controller->AgentGetChannel(), this);
    controller = nullptr;
    PilotMenuReset(this);
  }
  contacts.erase(std::remove_if(contacts.begin(), contacts.end(),
                                [agent](const PilotContactRecord& r) { return r.controller == agent; }),
                 contacts.end());
}

bool Pilot::Position(double out[3]) const { return PilotPlayerPosition(out); }

void Pilot::AgentHandoffNotice(RadioAgent* next, RadioAgent*) {
  handoffNext = next;
  handoffTime = SchedTime();
}

double Pilot::AgentGetAverage(int32_t i) { return i >= 0 && i < 5 ? mean[i] : 0.0; }
// The variance is the mean of the squares less the square of the mean. With mean 0 and moment 100
// at the start it is 100, which reads as unsettled until samples have come in.
double Pilot::AgentGetVariance(int32_t i) { return i >= 0 && i < 5 ? moment[i] - mean[i] * mean[i] : 0.0; }

// Exponential smoothing by elapsed time: the old value keeps exp(-rate * dt) and the sample gets
// the rest. After 1 s the old value weighs about 0.24. Because the weights multiply, two short
// steps with a constant sample give the same result as one long one, whatever the frame rate.
void PilotSmooth(Pilot* p, const double values[5], double dt) {
  constexpr double kRate = 1.442695040888964;  // every value's: half-weight after ln 2 / r = 0.48 s
  const double w = std::exp(-kRate * dt);
  for (int i = 0; i < 5; ++i) {
    p->mean[i] = w * p->mean[i] + (1.0 - w) * values[i];
    p->moment[i] = w * p->moment[i] + (1.0 - w) * values[i] * values[i];
  }
}

void PilotSetTransponder(Pilot* p, int32_t code) {
  if (p) p->squawk = static_cast<int16_t>(code);
}

// Set by the acknowledge key as well as by the microphone key, and cleared in PilotCreate.
bool PilotMicClicked() { return g_clicked; }
int16_t PilotTransponderCode() { return g_pilot ? g_pilot->squawk : -1; }

uint32_t PilotUpdateState(Pilot* p) {
  if (!p) return 0;
  const uint32_t before = p->state;
  // Bits 1 to 3 are worked out afresh and bit 4 is carried over. Taking off with 0x14 leaves 0x10
  // here, and the airborne branch clears that to 0.
  uint32_t now = before & ~0x0Eu;
  RadioAgent* c = p->controller;
  RadioChannel* ch = c ? c->AgentGetChannel() : nullptr;
  if (ch && RadioAwaitsReplyFrom(ch, p)) now |= 0x02u;
  const bool ground = p->AgentIsOnGround();
  if (ground)
    now |= 0x04u;
  else
    now &= ~0x10u;
  Airport* airport = c ? c->AgentGetAirport() : nullptr;
  if (airport && AgentOf(AirportGetTower(airport)) == c && TowerRunwayFor(c, p)) now |= 0x08u;
  p->state = now;
  if (now != before) RadioTrace("menu", "state 0x%02x", now);
  // The exclusive or marks the bits that changed. With 0x14 becoming 0x00 they are 0x14, so a menu
  // interested in 0x04 is reset and one interested only in 0x02 is not.
  bool reset = (before ^ now) & p->interest;
  // The ground's taxi target: asked only of a ground that has the aircraft
  // among its traffic (one without would draw a new spot every frame).
  PlaceHandle* target = nullptr;
  if (ground && c && c->AgentGetKind() == kAgentKindGround &&
      std::any_of(p->contacts.begin(), p->contacts.end(), [c](const PilotContactRecord& r) { return r.controller == c; }))
    target = c->AgentGetTaxiTarget(p);
  const uint32_t id = PlaceGetId(target);
  if (id) {
    double at[3];
    // The position is read only if the call before it filled it in.
    const bool on = PilotPlayerPosition(at) && [&] {
      const float f[3] = {static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
      return PlaceContains(target, f);
    }();
    // Fires on arrival only: standing on the same target in later frames does nothing, while a new
    // target id under the aircraft counts again.
    if (on && !(id == p->taxiTarget && p->atTaxiTarget)) {
      RadioTrace("menu", "taxi target %u reached", id);
      reset = true;
    }
    p->taxiTarget = id;
    p->atTaxiTarget = on;
  }
  PlaneComponent* plane = PlanePlayer();
  const bool running = plane && plane->fm.enginesRunning;
  // Only the change from running to stopped resets the menu, so an engine that was never started
  // does not.
  if (p->engineRunning && !running) reset = true;
  p->engineRunning = running;
  // Read after the update: a reset clears the interest word with the menu.
  if (reset) PilotMenuReset(p);
  return now;
}

bool PilotPlayerPosition(double out[3]) {
  PlaneComponent* plane = PlanePlayer();
  if (!plane) return false;
  out[0] = plane->fm.position.x;
  out[1] = plane->fm.position.y;
  out[2] = plane->fm.position.z;
  return true;
}

ObjComponent* PilotCreate(WorldObject* o) {
  // Cleared before the early return, so a flight without a pilot starts with the flag down as
  // well.
  g_clicked = false;
  if (config_get_raw("noai", nullptr, 0) || !o) return nullptr;
  // The component goes into the object's agent slot below, and Destroy, reached through kPilotOps,
  // frees both it and the pilot.
  auto* c = new PilotComponent{{&kPilotOps, o}, new Pilot(o)};
  g_pilot = c->pilot;
  c->pilot->frequentSlams = config_get_raw("frequent_pilot_slams", nullptr, 0);
  // The receiver is handed agents of any kind; the cast lets only reports against a Pilot through.
  AgentSetSlamReceiver([](RadioAgent* pilot, RadioAgent* reporter, int32_t kind) {
    if (auto* p = dynamic_cast<Pilot*>(pilot)) PilotSlam(p, reporter, kind);
  });
  o->components[kObjSlotAgent] = &c->base;
  SchedFrameAdd(Frame, c->pilot);
  SchedFrameAdd(Smoothing, c->pilot);
  SchedFrameAdd(AirspaceWatch, c->pilot);
  RadioTrace("radio", "pilot agent=%d", c->pilot->Id());
  return &c->base;
}

RadioAgent* PilotCurrent() { return g_pilot; }

// Moves the pilot to another frequency, or off the air for zero or less. The menu reset and the
// muting come before tuned is changed, because AgentGetChannel would otherwise return the new
// channel and the old one would stay unmuted.
void PilotTuneRadio(Pilot* p, double mhz) {
  PilotMenuReset(p);
  if (RadioChannel* old = p->AgentGetChannel()) RadioChannelMute(old, p);
  p->controller = nullptr;
  p->tuned = mhz;
  if (mhz > 0.0) {
    RadioChannel* ch = RadioChannelForFrequency(mhz);
    RadioChannelJoin(ch, p);
    p->controller = RadioChannelGetController(ch);
    // A channel may not know its controller yet. The airport's controller on the frequency is then
    // taken, but only if it really works on this same channel.
    if (!p->controller) {
      if (AtcController* c = AirportControllerOnFrequency(mhz, 0)) {
        if (RadioAgent* a = AgentOf(c)) {
          if (a->AgentGetChannel() == ch) p->controller = a;
        }
      }
    }
  }
  if (FlightSoundManager* m = Sound()) {
    VoiceSetRadioFrequency(m, mhz > 0.0 ? static_cast<float>(mhz) : 0.0f);
    // The guard frequency is heard alongside any tuned one. With the radio off it gets the
    // non-positive value instead of 121.5.
    VoiceSetGuardFrequency(m, mhz > 0.0 ? 121.5f : static_cast<float>(mhz));
  }
  RadioTrace("radio", "tune kHz=%d controller=%d", static_cast<int>(std::lround(mhz * 1000.0)),
             p->controller ? p->controller->Id() : 0);
}

// A kept record alone does not count: PilotContact adds it with contacted false. An unknown
// controller gives false too.
bool PilotIsContacted(const Pilot* p, const RadioAgent* c) {
  for (const PilotContactRecord& r : p->contacts)
    if (r.controller == c) return r.contacted;
  return false;
}

// Makes a controller one of the pilot's contacts, once, and enters the aircraft in that
// controller's traffic. A unicom is replaced by its airport's tower agent if there is one.
void PilotContact(Pilot* p, RadioAgent* c) {
  if (!c) return;
  Airport* airport = c->AgentGetAirport();
  if (c->AgentGetKind() == kAgentKindUnicom && airport) {
    if (RadioAgent* tower = AgentOf(AirportGetTower(airport))) c = tower;
    // After 600 s the next unicom request is a first call again.
    SchedAfter(UnicomCallMadeClear, p, 600.0);
  }
  // The ground and the tower of one airport take turns with the pilot.
  if (airport) {
    RadioAgent* ground = AgentOf(AirportGetGround(airport));
    RadioAgent* tower = AgentOf(AirportGetTower(airport));
    // For the ground this is the tower and the other way round. A radar or ATIS gives null, and no
    // record is dropped.
    RadioAgent* other = c == ground ? tower : c == tower ? ground : nullptr;
    if (other)
      p->contacts.erase(std::remove_if(p->contacts.begin(), p->contacts.end(),
                                       [other](const PilotContactRecord& r) { return r.controller == other; }),
                        p->contacts.end());
  }
  c->AgentAddTraffic(p);
  for (const PilotContactRecord& r : p->contacts)
    if (r.controller == c) return;
  p->contacts.push_back({c, false});
}

// Shows one line of text in place of the reply menu and takes it away after 5 s. The reset comes
// first because the fields set below must survive until the menu is shown.
void PilotShowMessage(Pilot* p, int32_t message) {
  PilotMenuReset(p);
  p->menu.message = PilotText(1051, message);
  p->menu.messageOnly = true;
  RadioTrace("pilotmsg", "%d \"%s\"", message, p->menu.message.c_str());
  PilotMenuShow(p);
  p->menu.resetPending = true;
  SchedAfter([](void* data) { PilotMenuReset(static_cast<Pilot*>(data)); }, p, 5.0);
}

// Chooses the call that fits the moment. Open business on the channel comes first: a repeated
// call, then a traffic call, then an awaited reply. Only when there is none does the controller's
// kind decide on a new request.
void PilotRequest(Pilot* p) {
  RadioAgent* c = p->controller;
  if (!c) return;
  RadioChannel* ch = c->AgentGetChannel();
  if (!ch) return;
  const int32_t kind = c->AgentGetKind();
  if (kind == kAgentKindAtis) {
    ch->composing = false;
    PilotShowMessage(p, 5);
    return;
  }
  if (RadioIsCalledAgain(ch, p)) {
    AircraftReadBack(p, p->readBackMode);
  } else if (RadioHasTrafficCall(ch, p)) {
    AircraftTrafficAnswer(p, p->trafficMode);
  } else if (RadioAwaitsReplyFrom(ch, p)) {
    AircraftReadBack(p, 1);
  } else {
    switch (kind) {
      case kAgentKindTower:
        if (p->AgentIsOnGround())
          AircraftTakeoffRequest(p, p->intention ? p->intention : 16, p->runway ? p->runway : TowerRunwayFor(c, p));
        else if (PlaceHandle* report = c->AgentGetReportPlace(p))
          // At the point the tower asked for: the report, with the
          // intention only once cleared to land.
          AircraftPositionReport(p, report, c->AgentIsLandingCleared(p) ? (p->intention ? p->intention : 32) : 0);
        else
          AircraftEntryRequest(p, p->intention ? p->intention
                                  : p->handoffNext == c && SchedTime() - p->handoffTime < 60.0 ? 192
                                                                                               : 48);
        break;
      case kAgentKindGround:
        // A pending departure means ready to taxi. If not, a ground already contacted gets the
        // recall and a new one the first request.
        if (p->state & 0x10)
          AircraftTaxiReady(p, nullptr, p->runway);
        else if (PilotIsContacted(p, c))
          AircraftTaxiRecall(p);
        else
          AircraftTaxiRequest(p);
        break;
      case kAgentKindRadar:
        AircraftRadarRequest(p, p->radarService, c->AgentGetAirport());
        break;
      default:  // unicom
        // The first call on a unicom frequency is a plain one to RadioGeneral(). Until
        // unicomCallMade is set, the more specific reports below are not reached.
        if (!p->unicomCallMade) {
          RadioTransmitStart(ch, p, RadioGeneral(), -1);
          RadioTransmissionSetSilent(ch, false);
          RadioTransmitEnd(ch);
        } else if (p->AgentIsOnGround() && (p->state & 0x10)) {
          AircraftTaxiReady(p, nullptr, p->runway);
        } else if (p->AgentIsOnGround()) {
          AircraftTakeoffRequest(p, p->intention ? p->intention : 16, p->runway);
        } else {
          AircraftUnicomReport(p);
        }
        break;
    }
  }
  ch->composing = false;
  PilotContact(p, c);
}

// The request key, which also closes an open menu. Returns 1 when the press was used, including
// when it only brought up a message, and 0 when there was no pilot or nothing to close. The checks
// run from the general to the particular, so the player sees the most basic obstacle first.
int PilotRadioRequest(void*, int closeOnly) {
  Pilot* p = g_pilot;
  if (!p) return 0;
  if (PilotMenuShowing()) {
    PilotMenuReset(p);
    return 1;
  }
  if (closeOnly) return 0;
  FlightSoundManager* m = Sound();
  if (m && VoiceRadioBusy(m)) return PilotShowMessage(p, 11), 1;
  if (ContactGroundState() == 2) return PilotShowMessage(p, 0), 1;
  if (RadioOff(p)) return PilotShowMessage(p, 10), 1;
  if (Mismatch(p)) return PilotShowMessage(p, 1), 1;
  // On the emergency frequency the key acts as the contact key.
  if (std::fabs(p->tuned - 121.5) < 0.0001) {
    PilotContactController(nullptr);
    return 1;
  }
  RadioAgent* c = p->controller;
  if (!c) return PilotShowMessage(p, 2), 1;
  if (c->AgentGetKind() == kAgentKindGround) {
    if (!p->AgentIsOnGround()) return PilotShowMessage(p, 3), 1;
    double me[3], at[3];
    if (PilotPlayerPosition(me) && c->Position(at)) {
      double dx = me[0] - at[0], dy = me[1] - at[1], dz = me[2] - at[2];
      // The limit is 5486.4 squared, compared with the squared distance in all three axes. If
      // either position is unknown, the range is not checked.
      if (dx * dx + dy * dy + dz * dz > 30100584.96) return PilotShowMessage(p, 6), 1;
    }
  }
  // On the ground the tower answers only a pilot it already has in contact; in the air a first
  // call is allowed.
  if (c->AgentGetKind() == kAgentKindTower && p->AgentIsOnGround() && !PilotIsContacted(p, c))
    return PilotShowMessage(p, 4), 1;
  if (c->AgentGetKind() == kAgentKindAtis) return PilotShowMessage(p, 5), 1;
  PilotContact(p, c);
  RadioChannel* ch = c->AgentGetChannel();
  // Marks the channel as composing while the request is put together; it is cleared again after
  // PilotRequest, which has paths that return early.
  ch->composing = true;
  p->reportBearing = -2;
  p->radarService = 1280;
  // Choices from a request more than 600 s old no longer apply. The starting value of -1e9 makes
  // the first request count as old.
  if (SchedTime() - p->lastRequest > 600.0) {
    p->runway = nullptr;
    p->intention = 0;
    p->reportPlace = -1;
  }
  PilotRequest(p);
  ch->composing = false;
  return 1;
}

void PilotAcknowledge(void*) {
  Pilot* p = g_pilot;
  if (!p) return;
  FlightSoundManager* m = Sound();
  if (m && VoiceRadioBusy(m)) return PilotShowMessage(p, 11);
  if (ContactGroundState() == 2) return PilotShowMessage(p, 0);
  if (RadioOff(p)) return PilotShowMessage(p, 10);
  RadioAgent* c = p->controller;
  if (!c) return PilotShowMessage(p, 2);
  if (Mismatch(p)) return PilotShowMessage(p, 1);
  // Set only after the checks above, so a refused press does not count as a click.
  g_clicked = true;
  // With a row selected in the menu the key sends that row instead of a bare acknowledgement.
  if (p->menu.selected >= 0) return PilotMenuChoose(p, p->menu.selected);
  const int32_t kind = c->AgentGetKind();
  if (kind == kAgentKindAtis || kind == kAgentKindUnicom) return;
  if (!PilotIsContacted(p, c)) return PilotShowMessage(p, 12);
  RadioChannel* ch = c->AgentGetChannel();
  RadioTransmitStart(ch, p, c, 0);
  RadioTransmissionSetSilent(ch, false);
  RadioAddToken(ch, RadioAwaitsReplyFrom(ch, p) ? 172 : 154, 0);
  RadioTransmitEnd(ch);
}

// The contact key, for use in the air. A tuned radar or tower is called directly; with anything
// else the radio is first moved to 121.5.
void PilotContactController(void*) {
  Pilot* p = g_pilot;
  if (!p) return;
  if (p->AgentIsOnGround()) return PilotShowMessage(p, 9);
  RadioAgent* c = p->controller;
  if (c && (c->AgentGetKind() == kAgentKindRadar || c->AgentGetKind() == kAgentKindTower)) {
    PilotContact(p, c);
  } else {
    // The cockpit radio is set as well as the pilot, since Frame would otherwise tune back to the
    // cockpit's frequency. Reading it back shows whether the radio accepted the change.
    CockpitSetComFrequency(121.5);
    PilotTuneRadio(p, CockpitComFrequency());
    if (std::fabs(p->tuned - 121.5) > 0.0001) return PilotShowMessage(p, 0);
  }
  // Read again because retuning may have replaced the controller.
  c = p->controller;
  if (!c) return PilotShowMessage(p, 8);
  RadioContactCall(RadioChannelForFrequency(p->tuned), p, c);
}

// Clicks only mean something to a field without a tower.
void PilotClickMic(void*) {
  Pilot* p = g_pilot;
  if (!p || !p->controller || p->controller->AgentGetKind() != kAgentKindUnicom) return;
  RadioClicks(RadioChannelForFrequency(p->tuned), p, RadioEveryone(), -1, g_clickCount);
  g_clicked = true;
  g_clickCount = g_clickCount >= 7 ? 3 : g_clickCount + 2;
  // The old timer is cancelled first, so the 60 s run from the latest click, not from the first.
  SchedCancel(ClickCountBack, nullptr);
  SchedAfter(ClickCountBack, nullptr, 60.0);
}

// The controllers of the tuned one's airport in the order ground, tower, ATIS.
double PilotNextAtcFrequency() {
  Pilot* p = g_pilot;
  if (!p) return 0.0;
  double me[3];
  Airport* a = nullptr;
  // The tuned controller's airport comes first, then the one nearest to the aircraft.
  if (p->controller) a = p->controller->AgentGetAirport();
  if (!a && PilotPlayerPosition(me)) {
    float at[3] = {static_cast<float>(me[0]), static_cast<float>(me[1]), static_cast<float>(me[2])};
    a = AirportNearest(at);
  }
  if (!a) return 0.0;
  std::vector<double> list;
  for (AtcController* c : {AirportGetGround(a), AirportGetTower(a), AirportGetAtis(a)}) {
    double f = AgentGetFrequency(c);
    // Unusable frequencies are left out, and one shared by two controllers is listed once, or
    // stepping through would stick on it.
    if (f > 0.0 && std::find_if(list.begin(), list.end(), [f](double g) { return std::fabs(g - f) < 1e-4; }) == list.end())
      list.push_back(f);
  }
  if (list.empty()) return 0.0;
  // Wraps round: with three entries and the last one tuned, (2 + 1) % 3 = 0 gives the first. A
  // frequency not in the list also leads to the first.
  for (size_t i = 0; i < list.size(); ++i)
    if (std::fabs(list[i] - p->tuned) < 1e-4) return list[(i + 1) % list.size()];
  return list[0];
}

// Queues a violation report. It is dropped if reports are switched off or the last slam was less
// than 60 s ago.
void PilotSlam(Pilot* p, RadioAgent* reporter, int32_t kind) {
  if (!reporter || kind < 0 || kind > 4 || !p->frequentSlams || SchedTime() - p->lastSlam < 60.0) return;
  // The first report of a kind is the one said; another controller's
  // report of a kind already waiting is not.
  if (p->slams[kind]) return;
  // The id is kept instead of the pointer, so that the later step can find out whether the
  // reporter still exists.
  p->slams[kind] = reporter->Id();
  RadioTrace("radio", "pilot slam kind=%d reporter=%d", kind, reporter->Id());
  // The delay belongs to the timer, not to the report: a step looks at all five kinds. A kind 3
  // report one second after a kind 0 runs at once and speaks the kind 0 first.
  SchedAfter(PilotSlamStep, p, kind == 0 ? 5.0 : kind == 2 ? 60.0 : 0.0);
}

void PilotSlamStep(void* data) {
  auto* p = static_cast<Pilot*>(data);
  RadioChannel* tuned = p->tuned > 0.0 ? RadioChannelForFrequency(p->tuned) : nullptr;
  RadioAgent* speaker = nullptr;
  int32_t kind = 0;
  // The lowest waiting kind whose reporter is on the tuned channel wins. Entries passed over on
  // the way are cleared.
  for (; kind < 5 && !speaker; ++kind) {
    if (!p->slams[kind]) continue;
    RadioAgent* a = RadioAgentById(p->slams[kind]);
    // The altitude warning (kind 2) was said with it: it is only recorded.
    if (a && kind != 2 && tuned && a->AgentGetChannel() == tuned) speaker = a;
    else p->slams[kind] = 0;
  }
  if (!speaker) return;
  // The loop still counts up after finding a speaker: one found at kind 3 leaves 4 here, so it is
  // taken back to 3.
  --kind;
  int32_t token = 232;
  if (kind == 0) {
    static const int32_t kTokens[7] = {248, 102, 228, 131, 249, 103, 228};
    // The unsigned remainder keeps the index within 0 to 6 even for a negative random number.
    const int32_t draw = static_cast<int32_t>(static_cast<uint32_t>(RandomLagged()) % 7u);
    // Draw 6 repeats draw 2's token 228, except from a radar, which says 177 instead.
    token = draw == 6 && speaker->AgentGetKind() == kAgentKindRadar ? 177 : kTokens[draw];
  } else if (kind == 4) {
    token = 231;
  }
  // One slam settles all waiting reports. The 60 s pause starts here too, even if the phrase turns
  // out to have been said already.
  for (int32_t& s : p->slams) s = 0;
  p->lastSlam = SchedTime();
  // Each scolding is said once; ten remembered, then no more.
  if (p->slamsSaid.size() >= 10 ||
      std::find(p->slamsSaid.begin(), p->slamsSaid.end(), token) != p->slamsSaid.end())
    return;
  p->slamsSaid.push_back(token);
  RadioTransmitStart(tuned, speaker, p, 1);
  // In kinds 3 and 4 the speaker's own token goes before the scolding.
  if (kind == 3 || kind == 4) RadioAddAgentToken(tuned, 1008, speaker);
  RadioAddToken(tuned, token, 0);
  RadioTransmitEnd(tuned);
}
