// Computer-flown aircraft: radio agents without a flight model. Position,
// velocity and attitude come from the flight path their controller (or their
// own route planning) gives them; what they decide is their life story, a
// small state machine driven by the scheduler and by what they hear:
// ATIS, taxi, take-off, circuits or departure, arrival, landing, taxi in.
#pragma once
#include <cstdint>
#include <vector>

#include "atc/radioagent.h"

struct AiPlanRoute;
struct AirspaceFacility;
struct WorldObject;

// Intention codes (the low four bits of 0x50 and 0x80 carry a quadrant).
enum : uint16_t {
  kAiClosedTraffic = 0x40,
  kAiDepart = 0x50,
  kAiFullStop = 0x60,
  kAiTouchAndGo = 0x70,
  kAiTouchAndGoDepart = 0x80,
  kAiTransit = 0x90,
  kAiStraightInIls = 0xc0,
};
// Categories.
enum : uint8_t { kAiPractice = 0, kAiDirect = 1, kAiTransport = 2 };

class AiAircraft : public AircraftAgent {
 public:
  AiAircraft();
  ~AiAircraft() override;

  WorldObject* owner = nullptr;
  uint8_t category = 0;
  uint8_t approach = 0;  // 0 ILS, 1 radar vectors, 2 advisories, 3 visual
  uint8_t state = 0;     // 0..8
  uint16_t intent = 0;
  uint16_t radioBusy = 0;
  // The place the tower asked a report at, while that report is still to be made.
  uint32_t reportPlace = 0;
  AiPlanRoute* route = nullptr;
  Airport* home = nullptr;
  const AirspaceFacility* nextAirspace = nullptr;
  FlightPath* path = nullptr;  // owned
  int32_t voice = 0;
  double course = -1.0;
  int32_t model = 0;  // performance model
  // The five probabilities (percent), read when the aircraft is made.
  int32_t probRemain = 60, probTouchLand = 20, probTouchDepart = 20, probForTouch = 40, probForTouchDeparting = 40;
  // Set once the aircraft has retired itself: nothing more is scheduled.
  bool forgotten = false;

  bool Position(double out[3]) const override;
  FlightPath* AgentGetPath() override;
  void AgentHearAtis(int32_t letter) override;
  void AgentHearInstruction() override;
  void AgentHearFrequencyChange() override;
  void AgentHearTaxiInstruction() override;
  void AgentHearTrafficReport(int32_t value) override;
  void AgentReportRequested(PlaceHandle* place) override;
  bool AgentIsPlayer() const override { return false; }
  double AgentGetAverage(int32_t index) override;
  const double* AgentGetWorldPosition() override;
  const double* AgentGetWorldVelocity() override;
  const double* AgentGetWorldAttitude() override;
  double AgentGetPathPower() override;
  double AgentGetPathPhaseFlag() override;
  int32_t AgentGetSpeakerRole() const override { return 3; }
  int32_t AgentGetVoice() const override { return voice; }
  bool AgentGetCourse(double* degrees) override;
  int32_t AgentGetClass() override { return category; }
  void AgentForget(RadioAgent* agent) override;
  double AgentGetAssignedAltitude(RadioAgent* aircraft) override;
  void AgentHearSquawk(RadioAgent* speaker, int32_t code) override;
  bool AgentIsOnGround() override;

 private:
  double position_[3] = {}, velocity_[3] = {}, attitude_[3] = {};
};

// What the aircraft asks of the running program; unset entries do nothing
// (the tests install what they look at).
struct AiAircraftWorld {
  // Deletes the aircraft's world object (which then destroys the record).
  void (*deleteObject)(AiAircraft* aircraft) = nullptr;
  // The voices to draw from, with their weights, and the player's voice.
  std::vector<std::pair<int32_t, double>> (*voices)() = nullptr;
  int32_t (*playerVoice)() = nullptr;
  int32_t (*timeOfDayPhase)() = nullptr;  // 2 day
  // The radio heard follows the viewed aircraft: told the new frequency.
  void (*controllerChanged)(AiAircraft* aircraft, double mhz) = nullptr;
  // The agent list of the traffic manager.
  void (*listAdd)(RadioAgent* agent) = nullptr;
  void (*listRemove)(RadioAgent* agent) = nullptr;
  // The aircraft type of its object (the name's sound group; 0 none).
  int32_t (*aircraftType)(const AiAircraft* aircraft) = nullptr;
  // Told each change of state or intention (the trace).
  void (*changed)(AiAircraft* aircraft) = nullptr;
  // Told after each of the aircraft's calls to its controller (1 taxi ready,
  // 2 take-off, 3 entry, 6 unicom report, 7 taxi to parking, 8 radar).
  void (*called)(AiAircraft* aircraft, int32_t call) = nullptr;
};
void AiAircraftSetWorld(const AiAircraftWorld& world);
const AiAircraftWorld& AiAircraftGetWorld();

// The model is the name component's kind (the performance model).
AiAircraft* AiAircraftCreate(WorldObject* owner, int32_t category, int32_t model);
bool AiAircraftStart(AiAircraft* aircraft, Airport* home, FlightPath* path);
int32_t AiAircraftPickVoice();
void AiAircraftSetController(AiAircraft* aircraft, RadioAgent* controller);
bool AiAircraftChooseDestination(AiAircraft* aircraft);
void AiAircraftAct(AiAircraft* aircraft);
void AiAircraftNextState(AiAircraft* aircraft);
void AiAircraftPlanAirspace(AiAircraft* aircraft);
// Advances the state and acts (the scheduled form).
void AiAircraftAdvance(void* aircraft);
// The aircraft type the density matches it by.
int32_t AiAircraftType(const AiAircraft* aircraft);

// The departure quadrant of a bearing (degrees, 0 north, clockwise).
int32_t AiDepartureQuadrant(double bearing);
// The squared distance between two agents' world positions (metres²).
double AiDistance2(RadioAgent* a, RadioAgent* b);
