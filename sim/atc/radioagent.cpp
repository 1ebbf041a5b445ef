/*
 * Keeps a registry of live agents by id, supplies the do-nothing behaviour they inherit, and words
 * the calls an aircraft makes. Construction registers an agent and ties it to the voice library's
 * speaker; destruction takes it off the radio and tells the remaining agents to forget it. An
 * aircraft's request opens a transmission on its channel, appends tokens that depend on the
 * controller's kind and on the aircraft's own state, and ends the transmission. The token order
 * matters, since listeners interpret a direction by what was said before it.
 */
#include "atc/radioagent.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/radio.h"

namespace {

// A function-local static is built on first use, so agents constructed during static
// initialization can already register.
std::unordered_map<int32_t, RadioAgent*>& Registry() {
  static std::unordered_map<int32_t, RadioAgent*> agents;
  return agents;
}
// Ids start at 1 and are not handed out again, so the id of a destroyed agent finds nothing rather
// than some newer agent.
int32_t g_nextId = 1;

int8_t BridgeRole(const SpeakerAgent* self);
int32_t BridgeVoice(const SpeakerAgent* self);
const SpeakerAgentOps kBridgeOps = {BridgeRole, BridgeVoice};

}  // namespace

// The voice library sees each agent as a speaker that answers its role and
// voice through the agent's own operations.
struct RadioAgentBridgeAccess {
  // The cast is valid only while the SpeakerAgent is the first member of SpeakerBridge, so that
  // both have the same address. Putting a member in front of it would break every role and voice
  // lookup.
  static const RadioAgent* Self(const SpeakerAgent* agent) {
    return reinterpret_cast<const RadioAgent::SpeakerBridge*>(agent)->self;
  }
};

RadioAgent::RadioAgent() : id_(g_nextId++), speaker_{{&kBridgeOps}, {nullptr}, this} {
  // Points into this same object, so an agent must stay at the address where it was constructed.
  speaker_.speaker.agent = &speaker_.agent;
  Registry()[id_] = this;
}

// Going away: off every channel, and every other agent forgets it, so that
// no channel, transmission or agent is left pointing at it.
RadioAgent::~RadioAgent() {
  // Removed first, so that lookups made during the rest of the destruction no longer find this
  // agent and it is not among those told to forget.
  Registry().erase(id_);
  RadioAgentGone(this);
  // The agents are gathered before any is told, because AgentForget is virtual and the map must
  // not change while it is being walked.
  std::vector<RadioAgent*> others;
  for (auto& [id, agent] : Registry()) others.push_back(agent);
  for (RadioAgent* a : others)
    if (RadioAgentById(a->Id()) == a) a->AgentForget(this);
}

namespace {
// The role is narrowed to eight bits, so it has to fit between -128 and 127.
int8_t BridgeRole(const SpeakerAgent* self) {
  return static_cast<int8_t>(RadioAgentBridgeAccess::Self(self)->AgentGetSpeakerRole());
}
int32_t BridgeVoice(const SpeakerAgent* self) { return RadioAgentBridgeAccess::Self(self)->AgentGetVoice(); }
}  // namespace

// Gives null for an unknown id, which lets a holder of an id test whether the agent still exists.
RadioAgent* RadioAgentById(int32_t id) {
  auto it = Registry().find(id);
  return it == Registry().end() ? nullptr : it->second;
}
int32_t RadioAgentCount() { return static_cast<int32_t>(Registry().size()); }

// False means the position was not written, so callers must check the result before using the
// array.
bool RadioAgent::Position(double*) const { return false; }

// From here on are the neutral defaults: notices are ignored, and questions answer null, 0 or
// false for "none". An agent overrides just what applies to it, so callers have to cope with these
// answers.
void RadioAgent::AgentAddTraffic(RadioAgent*) {}
void RadioAgent::AgentRemoveTraffic(RadioAgent*) {}
RadioAgent* RadioAgent::AgentLaunchTraffic(int32_t, PlaceHandle*, int32_t) { return nullptr; }
FlightPath* RadioAgent::AgentGetPath() { return nullptr; }
FlightPath* RadioAgent::AgentGetTrafficPath(RadioAgent*) { return nullptr; }
void RadioAgent::AgentResumeTaxi(FlightPath*, RadioAgent*) {}
void RadioAgent::AgentTaxiInstructionSent(RadioAgent*) {}
void RadioAgent::AgentCrossClearanceSent(RadioAgent*) {}
PlaceHandle* RadioAgent::AgentGetTaxiTarget(RadioAgent*) { return nullptr; }
void RadioAgent::AgentNoReply(RadioAgent*) {}
void RadioAgent::AgentUpdateTraffic(RadioAgent*) {}
void RadioAgent::AgentHearTaxiReady(RadioAgent*, int32_t) {}
void RadioAgent::AgentHearTaxiRequest(RadioAgent*) {}
void RadioAgent::AgentHearTaxiRecall(RadioAgent*) {}
void RadioAgent::AgentHearRequest(RadioAgent*, int32_t, int32_t) {}
void RadioAgent::AgentHearPositionReport(RadioAgent*, int32_t) {}
void RadioAgent::AgentSpare20() {}
void RadioAgent::AgentHearAtis(int32_t) {}
void RadioAgent::AgentHearInstruction() {}
void RadioAgent::AgentHearFrequencyChange() {}
void RadioAgent::AgentHearTaxiInstruction() {}
void RadioAgent::AgentHearTrafficReport(int32_t) {}
void RadioAgent::AgentReportRequested(PlaceHandle*) {}
bool RadioAgent::AgentIsPlayer() const { return false; }
void RadioAgent::AgentHearTakeoffRequest(RadioAgent*, int32_t, int32_t) {}
bool RadioAgent::AgentIsLandingCleared(RadioAgent*) { return false; }
PlaceHandle* RadioAgent::AgentGetReportPlace(RadioAgent*) { return nullptr; }
void RadioAgent::AgentTakeoffClearanceSent(RadioAgent*) {}
void RadioAgent::AgentLineUpClearanceSent(RadioAgent*) {}
int32_t RadioAgent::AgentIsStopped() { return 0; }
double RadioAgent::AgentGetAverage(int32_t) { return 0.0; }
double RadioAgent::AgentGetVariance(int32_t) { return 0.0; }
void RadioAgent::AgentResetTraffic(RadioAgent*) {}
const double* RadioAgent::AgentGetWorldPosition() { return nullptr; }
const double* RadioAgent::AgentGetWorldVelocity() { return nullptr; }
const double* RadioAgent::AgentGetWorldAttitude() { return nullptr; }
double RadioAgent::AgentGetPathPower() { return 0.0; }
double RadioAgent::AgentGetPathPhaseFlag() { return 0.0; }
bool RadioAgent::AgentGetCourse(double*) { return false; }
int32_t RadioAgent::AgentGetClass() { return 0; }
int32_t RadioAgent::AgentPlaceSoundGroup(uint32_t) { return 0; }
RunwayEnd* RadioAgent::AgentPlaceRunway(uint32_t) { return nullptr; }
bool RadioAgent::AgentPlaceTaxiDesignation(uint32_t) { return false; }
const float* RadioAgent::AgentPlacePosition(uint32_t) { return nullptr; }
bool RadioAgent::AgentPlaceContains(uint32_t, const float*) { return false; }
int32_t RadioAgent::AgentGetSquawk() { return 0; }
double RadioAgent::AgentGetAssignedAltitude(RadioAgent*) { return 0.0; }
RadioAgent* RadioAgent::AgentEnumTraffic(uint32_t, int32_t) { return nullptr; }
void RadioAgent::AgentHearSquawk(RadioAgent*, int32_t) {}
void RadioAgent::AgentActivate() {}
void RadioAgent::AgentDeactivate() {}
int32_t RadioAgent::AgentCountDepartures() { return 0; }
PlaceHandle* RadioAgent::AgentGetPatternPlace(int32_t) { return nullptr; }
bool RadioAgent::AgentHasRadarService(RadioAgent*) { return false; }
void RadioAgent::AgentHandoffNotice(RadioAgent*, RadioAgent*) {}
void RadioAgent::AgentPlaceRef(uint32_t, int32_t) {}
bool RadioAgent::AgentIsOnGround() { return false; }
bool RadioAgent::AgentIsExpecting(RadioAgent*) { return false; }

void AircraftAgent::AircraftAgentInit() {
  controller = nullptr;
  // Zero or less means no letter to report; WithInformation then adds nothing.
  atisLetter = -2;
  // -1 has the position worked out from coordinates, -2 selects the stock phrase, and 0 to 3 name
  // a quadrant directly.
  reportBearing = -1;
  squawk = 1212;
}

// Its controller going away: off the controller's channel, no controller.
void AircraftAgent::AgentForget(RadioAgent* agent) {
  // Every live agent is told of a departure, so one that is not this aircraft's controller is
  // ignored.
  if (agent != controller || !controller) return;
  if (RadioChannel* c = controller->AgentGetChannel()) RadioChannelLeave(c, this);
  controller = nullptr;
}

void AircraftReadBack(AircraftAgent* aircraft, int32_t mode) {
  if (!aircraft->controller) return;
  RadioReadBack(aircraft->AgentGetChannel(), aircraft, aircraft->controller, mode);
}

void AircraftTrafficAnswer(AircraftAgent* aircraft, int32_t mode) {
  RadioChannel* c = aircraft->AgentGetChannel();
  if (!c) return;
  // Priority 1 lets the answer start while an exchange is open, where a request at 12 would have
  // to wait.
  RadioTransmitStart(c, aircraft, aircraft->controller, 1);
  if (mode == 0)
    RadioAddToken(c, 118, 0);
  else if (mode == 1)
    RadioAddToken(c, 208, 0);
  else
    RadioAddToken(c, 1021, 2);
  RadioTransmitEnd(c);
}

namespace {

// Every request opens a call to the controller at priority 12 and ends it.
RadioChannel* Open(AircraftAgent* a) {
  // Returns null without starting anything when the aircraft has no channel. Otherwise the caller
  // has to finish with RadioTransmitEnd.
  RadioChannel* c = a->AgentGetChannel();
  if (c) RadioTransmitStart(c, a, a->controller, 12);
  return c;
}

void WithInformation(RadioChannel* c, const AircraftAgent* a) {
  if (a->atisLetter > 0) RadioAddToken(c, 234, a->atisLetter);
}

void Direction(RadioChannel* c, int32_t quadrant) { RadioAddToken(c, 1003, quadrant); }

// The upper four bits of the low byte choose the phrase and the lower four give a quadrant where
// the phrase has one. So 0x52 says direction 2, 0x84 says 205 and a stock phrase, and 0x93 says
// 161 and drops the 3. Values from 0x40 to 0x4f, or from 0xa0 up, end in 153.
void SayIntentions(RadioChannel* c, int32_t code) {
  const int32_t low = code & 0xff;
  const int32_t q = low & 15;
  // Below 16 there is no intention to state, and the call goes on without one.
  if (low < 16) return;
  if (low < 32) RadioAddToken(c, 1021, 4);
  else if (low < 48) RadioAddToken(c, 1021, 5);
  else if (low < 64) RadioAddToken(c, 1021, 6);
  else if (low >= 80 && low < 96) {
    // Quadrants run from 0 to 3; 4 is the case without a direction and gets the stock phrase.
    if (q == 4) {
      RadioAddToken(c, 62, 0);
      RadioAddToken(c, 1021, 7);
    } else {
      Direction(c, q);
    }
  } else if (low >= 96 && low < 112) RadioAddToken(c, 87, 0);
  else if (low >= 112 && low < 128) RadioAddToken(c, 204, 0);
  else if (low >= 128 && low < 144) {
    if (q == 4) {
      RadioAddToken(c, 205, 0);
      RadioAddToken(c, 1021, 7);
    } else {
      Direction(c, q);
    }
  } else if (low >= 144 && low < 160) RadioAddToken(c, 161, 0);
  else RadioAddToken(c, 153, 0);
}

// Says a quadrant taken from reportBearing or worked out from coordinates, and falls back to the
// stock phrase when either position is unavailable.
void SayPosition(RadioChannel* c, AircraftAgent* a) {
  if (a->reportBearing == -2) {
    RadioAddToken(c, 1021, 3);
    return;
  }
  double degrees = a->reportBearing * 90.0;
  if (a->reportBearing == -1) {
    double me[3];
    // The airport only has to exist; the bearing is measured from the controller's position.
    Airport* airport = a->AgentGetAirport();
    double centre[3];
    if (!airport || !a->Position(me) || !a->controller || !a->controller->Position(centre)) {
      RadioAddToken(c, 1021, 3);
      return;
    }
    // With x before y, atan2 gives the angle from the y axis towards x: 1000 along x and 0 along y
    // is 90 degrees, quadrant 1. Results may be negative, and CompassQuadrant takes -90 as
    // quadrant 3.
    degrees = std::atan2(me[0] - centre[0], me[1] - centre[1]) * 180.0 / 3.14159265358979323846;
  }
  RadioAddToken(c, 1002, CompassQuadrant(degrees));
  RadioAddToken(c, 134, 0);
}

}  // namespace

// Appends to the call being built on the aircraft's channel, so the caller must have started one
// and still has to end it.
void AircraftSayIntentions(AircraftAgent* a, int32_t code) {
  if (RadioChannel* c = a->AgentGetChannel()) SayIntentions(c, code);
}
void AircraftSayPosition(AircraftAgent* a) {
  if (RadioChannel* c = a->AgentGetChannel()) SayPosition(c, a);
}

void AircraftPositionReport(AircraftAgent* a, const PlaceHandle* place, int32_t intention) {
  RadioChannel* c = Open(a);
  if (!c) return;
  if (place)
    RadioAddPlaceToken(c, place);
  else
    RadioAddToken(c, 1021, 9);
  SayIntentions(c, intention);
  // Set before RadioTransmitEnd, because a silent call is passed to its listener there without
  // being spoken.
  RadioTransmissionSetSilent(c, false);
  RadioTransmitEnd(c);
}

void AircraftUnicomReport(AircraftAgent* a) {
  RadioChannel* c = Open(a);
  if (!c) return;
  SayPosition(c, a);
  RadioAddToken(c, 157, 0);
  RadioTransmissionSetSilent(c, false);
  RadioTransmitEnd(c);
}

void AircraftTaxiRequest(AircraftAgent* a) {
  RadioChannel* c = Open(a);
  if (!c) return;
  RadioAddToken(c, 49, 0);
  RadioAddToken(c, 195, 0);
  // The controller knows where the aircraft wants to go; without a controller or a target the
  // request is made with no place.
  PlaceHandle* target = a->controller ? a->controller->AgentGetTaxiTarget(a) : nullptr;
  if (target) RadioAddPlaceToken(c, target);
  RadioTransmitEnd(c);
}

void AircraftTakeoffRequest(AircraftAgent* a, int32_t intention, RunwayEnd* runway) {
  RadioChannel* c = Open(a);
  if (!c) return;
  // A tower gets the runway only if one is known. Anyone else, including no controller at all,
  // gets the stock phrase for a missing runway, and the call is made audible.
  if (a->controller && a->controller->AgentGetKind() == kAgentKindTower) {
    RadioAddToken(c, 150, 0);
    if (runway) RadioAddToken(c, 1014, reinterpret_cast<intptr_t>(runway));
  } else {
    RadioTransmissionSetSilent(c, false);
    if (runway) {
      RadioAddToken(c, 150, 1);
      RadioAddToken(c, 1014, reinterpret_cast<intptr_t>(runway));
    } else {
      RadioAddToken(c, 1021, 10);
    }
  }
  // Comes after the runway so that the tower takes a direction as that of a departure.
  SayIntentions(c, intention);
  RadioTransmitEnd(c);
}

void AircraftRadarRequest(AircraftAgent* a, int32_t service, Airport* airport) {
  RadioChannel* c = Open(a);
  if (!c) return;
  if (service == 0) {
    RadioAddToken(c, 30, 0);
  } else if (service == 256 || service == 512 || service == 768) {
    // Gives 162, 163 and 164 for services 256, 512 and 768.
    RadioAddToken(c, 161 + service / 256, 0);
    // The airport is named by its tower (the controller called when it has none).
    RadioAgent* named = airport ? ControllerAgent(AirportGetTower(airport)) : nullptr;
    // If there is no controller to fall back on either, named stays null and the stock airport
    // phrase is used.
    if (airport && !named) named = a->controller;
    if (named)
      RadioAddAgentToken(c, 1020, named);
    else
      RadioAddToken(c, 1021, 12);
  } else {
    RadioAddToken(c, 1021, 11);
  }
  RadioTransmitEnd(c);
}

void AircraftEntryRequest(AircraftAgent* a, int32_t code) {
  RadioChannel* c = Open(a);
  if (!c) return;
  // 192 is caught before SayIntentions, which would word it as 153. It replaces both position and
  // intention, while the information letter is still added.
  if (code == 192) {
    RadioAddToken(c, 101, 0);
  } else {
    SayPosition(c, a);
    SayIntentions(c, code);
  }
  WithInformation(c, a);
  RadioTransmitEnd(c);
}

void AircraftTaxiRecall(AircraftAgent* a) {
  RadioChannel* c = Open(a);
  if (!c) return;
  RadioAddToken(c, 160, 0);
  RadioTransmitEnd(c);
}

// The place and the letter are spoken to a ground controller only, and the runway only to others.
// The letter comes last, after the place.
void AircraftTaxiReady(AircraftAgent* a, const PlaceHandle* place, RunwayEnd* runway) {
  RadioChannel* c = Open(a);
  if (!c) return;
  if (a->controller && a->controller->AgentGetKind() == kAgentKindGround) {
    RadioAddToken(c, 193, 0);
    if (place) RadioAddPlaceToken(c, place);
    WithInformation(c, a);
  } else {
    RadioTransmissionSetSilent(c, false);
    if (runway) {
      RadioAddToken(c, 192, 0);
      RadioAddToken(c, 1014, reinterpret_cast<intptr_t>(runway));
    } else {
      RadioAddToken(c, 1021, 10);
    }
  }
  RadioTransmitEnd(c);
}

namespace {
void (*g_slamReceiver)(RadioAgent*, RadioAgent*, int32_t) = nullptr;
}  // namespace

// Replaces the previous receiver; null turns reports off.
void AgentSetSlamReceiver(void (*receiver)(RadioAgent*, RadioAgent*, int32_t)) { g_slamReceiver = receiver; }
void PilotSlamReport(RadioAgent* pilot, RadioAgent* reporter, int32_t kind) {
  // Reports about agents other than the player are dropped, as are those with no pilot. The
  // reporter is passed on unchecked and may be null.
  if (g_slamReceiver && pilot && pilot->AgentIsPlayer()) g_slamReceiver(pilot, reporter, kind);
}
