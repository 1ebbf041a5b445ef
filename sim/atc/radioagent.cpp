#include "atc/radioagent.h"

#include <unordered_map>
#include <vector>

#include "atc/radio.h"

namespace {

std::unordered_map<int32_t, RadioAgent*>& Registry() {
  static std::unordered_map<int32_t, RadioAgent*> agents;
  return agents;
}
int32_t g_nextId = 1;

int8_t BridgeRole(const SpeakerAgent* self);
int32_t BridgeVoice(const SpeakerAgent* self);
const SpeakerAgentOps kBridgeOps = {BridgeRole, BridgeVoice};

}  // namespace

// The voice library sees each agent as a speaker that answers its role and
// voice through the agent's own operations.
struct RadioAgentBridgeAccess {
  static const RadioAgent* Self(const SpeakerAgent* agent) {
    return reinterpret_cast<const RadioAgent::SpeakerBridge*>(agent)->self;
  }
};

RadioAgent::RadioAgent() : id_(g_nextId++), speaker_{{&kBridgeOps}, {nullptr}, this} {
  speaker_.speaker.agent = &speaker_.agent;
  Registry()[id_] = this;
}

// Going away: off every channel, and every other agent forgets it, so that
// no channel, transmission or agent is left pointing at it.
RadioAgent::~RadioAgent() {
  Registry().erase(id_);
  RadioAgentGone(this);
  std::vector<RadioAgent*> others;
  for (auto& [id, agent] : Registry()) others.push_back(agent);
  for (RadioAgent* a : others)
    if (RadioAgentById(a->Id()) == a) a->AgentForget(this);
}

namespace {
int8_t BridgeRole(const SpeakerAgent* self) {
  return static_cast<int8_t>(RadioAgentBridgeAccess::Self(self)->AgentGetSpeakerRole());
}
int32_t BridgeVoice(const SpeakerAgent* self) { return RadioAgentBridgeAccess::Self(self)->AgentGetVoice(); }
}  // namespace

RadioAgent* RadioAgentById(int32_t id) {
  auto it = Registry().find(id);
  return it == Registry().end() ? nullptr : it->second;
}
int32_t RadioAgentCount() { return static_cast<int32_t>(Registry().size()); }

bool RadioAgent::Position(double*) const { return false; }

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
void RadioAgent::AgentHandoffNotice(RadioAgent*, RadioAgent*) {}
void RadioAgent::AgentPlaceRef(uint32_t, int32_t) {}
bool RadioAgent::AgentIsOnGround() { return false; }
bool RadioAgent::AgentIsExpecting(RadioAgent*) { return false; }

void AircraftAgent::AircraftAgentInit() {
  controller = nullptr;
  atisLetter = -2;
  reportBearing = -1;
  squawk = 1212;
}

// Its controller going away: off the controller's channel, no controller.
void AircraftAgent::AgentForget(RadioAgent* agent) {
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
  RadioTransmitStart(c, aircraft, aircraft->controller, 1);
  if (mode == 0)
    RadioAddToken(c, 118, 0);
  else if (mode == 1)
    RadioAddToken(c, 208, 0);
  else
    RadioAddToken(c, 1021, 2);
  RadioTransmitEnd(c);
}
