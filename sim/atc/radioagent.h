// Radio agents: everything that talks on the simulated radio (controllers,
// computer pilots, the player's pilot). Each kind overrides the operations it
// answers; the rest keep the do-nothing answers below. Agents are known to
// the radio by an id, so a token naming an agent that has gone away names
// nobody instead of pointing at freed memory.
#pragma once
#include <cstdint>

#include "engspkr/voiceabi.h"

struct Airport;
struct FlightPath;
struct PlaceHandle;
struct RadioChannel;

enum : int32_t {
  kAgentKindTower = 1,
  kAgentKindGround = 2,
  kAgentKindRadar = 3,
  kAgentKindUnicom = 4,
  kAgentKindAircraft = 5,
  kAgentKindAtis = 7,
};
// A voice number above this means the agent is never heard.
constexpr int32_t kAgentVoiceMax = 14;

class RadioAgent {
 public:
  RadioAgent();
  virtual ~RadioAgent();
  RadioAgent(const RadioAgent&) = delete;
  RadioAgent& operator=(const RadioAgent&) = delete;

  int32_t Id() const { return id_; }
  // The name component the voice speaks this agent by (null: nameless).
  const RadioObject* Object() const { return &object_; }
  void SetIdentity(const ObjectIdentity* identity) { object_.identity = identity; }
  const Speaker* AsSpeaker() const { return &speaker_.speaker; }
  // Where the agent is, for the clicks' reach and the traffic view (false: nowhere).
  virtual bool Position(double out[3]) const;

  // The operations, in table order.
  virtual void AgentAddTraffic(RadioAgent* aircraft);
  virtual void AgentRemoveTraffic(RadioAgent* aircraft);
  virtual RadioAgent* AgentLaunchTraffic(int32_t model, PlaceHandle* place, int32_t kind);
  virtual FlightPath* AgentGetPath();
  virtual FlightPath* AgentGetTrafficPath(RadioAgent* aircraft);
  virtual void AgentResumeTaxi(FlightPath* path, RadioAgent* aircraft);
  virtual void AgentTaxiInstructionSent(RadioAgent* listener);
  virtual void AgentCrossClearanceSent(RadioAgent* listener);
  virtual PlaceHandle* AgentGetTaxiTarget(RadioAgent* aircraft);
  virtual void AgentNoReply(RadioAgent* listener);
  virtual void AgentUpdateTraffic(RadioAgent* aircraft);
  virtual void AgentHearTaxiReady(RadioAgent* speaker, int32_t code);
  virtual void AgentHearTaxiRequest(RadioAgent* speaker);
  virtual void AgentHearTaxiRecall(RadioAgent* speaker);
  virtual void AgentHearRequest(RadioAgent* speaker, int32_t code, int32_t letter);
  virtual void AgentHearPositionReport(RadioAgent* speaker, int32_t code);
  virtual void AgentSpare20();
  virtual void AgentHearAtis(int32_t letter);
  virtual void AgentHearInstruction();
  virtual void AgentHearFrequencyChange();
  virtual void AgentHearTaxiInstruction();
  virtual void AgentHearTrafficReport(int32_t value);
  virtual void AgentReportRequested(PlaceHandle* place);
  virtual bool AgentIsPlayer() const;
  virtual void AgentHearTakeoffRequest(RadioAgent* speaker, int32_t runway, int32_t code);
  virtual bool AgentIsLandingCleared(RadioAgent* aircraft);
  virtual PlaceHandle* AgentGetReportPlace(RadioAgent* aircraft);
  virtual void AgentTakeoffClearanceSent(RadioAgent* listener);
  virtual void AgentLineUpClearanceSent(RadioAgent* listener);
  virtual int32_t AgentIsStopped();
  virtual double AgentGetAverage(int32_t index);
  virtual double AgentGetVariance(int32_t index);
  virtual void AgentResetTraffic(RadioAgent* aircraft);
  virtual const double* AgentGetWorldPosition();
  virtual const double* AgentGetWorldVelocity();
  virtual const double* AgentGetWorldAttitude();
  virtual double AgentGetPathPower();
  virtual double AgentGetPathPhaseFlag();
  virtual double AgentGetFrequency() const = 0;
  virtual RadioChannel* AgentGetChannel() = 0;
  virtual Airport* AgentGetAirport() = 0;
  virtual int32_t AgentGetKind() const = 0;
  virtual int32_t AgentGetSpeakerRole() const = 0;
  virtual int32_t AgentGetVoice() const = 0;
  virtual bool AgentGetCourse(double* degrees);
  virtual int32_t AgentGetClass();
  virtual void AgentForget(RadioAgent* agent) = 0;
  virtual int32_t AgentPlaceSoundGroup(uint32_t place);
  virtual RunwayEnd* AgentPlaceRunway(uint32_t place);
  virtual bool AgentPlaceTaxiDesignation(uint32_t place);
  virtual const float* AgentPlacePosition(uint32_t place);
  virtual bool AgentPlaceContains(uint32_t place, const float* position);
  virtual int32_t AgentGetSquawk();
  virtual double AgentGetAssignedAltitude(RadioAgent* aircraft);
  virtual RadioAgent* AgentEnumTraffic(uint32_t place, int32_t n);
  virtual void AgentHearSquawk(RadioAgent* speaker, int32_t code);
  virtual void AgentActivate();
  virtual void AgentDeactivate();
  virtual int32_t AgentCountDepartures();
  virtual PlaceHandle* AgentGetPatternPlace(int32_t index);
  // Whether a radar already gives the aircraft a service (a code other than
  // none and 1024); false for every agent that is no radar.
  virtual bool AgentHasRadarService(RadioAgent* aircraft);
  virtual void AgentHandoffNotice(RadioAgent* next, RadioAgent* radar);
  virtual void AgentPlaceRef(uint32_t place, int32_t delta);
  virtual bool AgentIsOnGround();
  virtual bool AgentIsExpecting(RadioAgent* aircraft);

 public:
  struct SpeakerBridge {
    SpeakerAgent agent;  // first: the voice library's view of the agent
    Speaker speaker;
    const RadioAgent* self;
  };

 private:
  int32_t id_ = 0;
  RadioObject object_{nullptr};
  SpeakerBridge speaker_;
};

// The agent of an id, null once it has gone.
RadioAgent* RadioAgentById(int32_t id);
// The number of agents alive (the end-of-flight check).
int32_t RadioAgentCount();

// The record every aircraft agent starts with; the kinds' own data follow.
class AircraftAgent : public RadioAgent {
 public:
  AircraftAgent() { AircraftAgentInit(); }
  void AircraftAgentInit();

  RadioAgent* controller = nullptr;
  int32_t atisLetter = -2;
  int32_t reportBearing = -1;  // -1 from the airport centre, -2 none, 0..3 N E S W
  int16_t squawk = 1212;

  // The answers both aircraft kinds share.
  int32_t AgentGetSquawk() override { return squawk; }
  Airport* AgentGetAirport() override { return controller ? controller->AgentGetAirport() : nullptr; }
  RadioChannel* AgentGetChannel() override { return controller ? controller->AgentGetChannel() : nullptr; }
  double AgentGetFrequency() const override { return controller ? controller->AgentGetFrequency() : 0.0; }
  int32_t AgentGetKind() const override { return kAgentKindAircraft; }
  void AgentForget(RadioAgent* agent) override;
};

// The requests an aircraft makes of its controller (priority 12 unless said).
void AircraftReadBack(AircraftAgent* aircraft, int32_t mode);
void AircraftTrafficAnswer(AircraftAgent* aircraft, int32_t mode);
void AircraftPositionReport(AircraftAgent* aircraft, const PlaceHandle* place, int32_t intention);
void AircraftUnicomReport(AircraftAgent* aircraft);
void AircraftTaxiRequest(AircraftAgent* aircraft);
void AircraftTakeoffRequest(AircraftAgent* aircraft, int32_t intention, RunwayEnd* runway);
void AircraftSayIntentions(AircraftAgent* aircraft, int32_t code);
void AircraftRadarRequest(AircraftAgent* aircraft, int32_t service, Airport* airport);
void AircraftEntryRequest(AircraftAgent* aircraft, int32_t code);
void AircraftSayPosition(AircraftAgent* aircraft);
void AircraftTaxiRecall(AircraftAgent* aircraft);
void AircraftTaxiReady(AircraftAgent* aircraft, const PlaceHandle* place, RunwayEnd* runway);

// Violation reports against the player's pilot (kinds 0 to 2 the tower's, 3
// and 4 the ground's), naming the controller that reports them; the pilot
// installs the receiver, without one they go nowhere.
void AgentSetSlamReceiver(void (*receiver)(RadioAgent* pilot, RadioAgent* reporter, int32_t kind));
void PilotSlamReport(RadioAgent* pilot, RadioAgent* reporter, int32_t kind);
