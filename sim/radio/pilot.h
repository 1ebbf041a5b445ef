// The player's pilot on the radio: the contacts it keeps, its radio keys
// (request, acknowledge, contact, microphone clicks, reply rows), the COM
// radio it listens on, and the reply menu through which the player completes
// and sends each call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "atc/radioagent.h"

struct ObjComponent;
struct WorldObject;
struct RadioChannel;
struct RadioTransmission;
struct RunwayEnd;
struct PlaceHandle;
struct Airport;

struct PilotContactRecord {
  RadioAgent* controller;
  bool contacted;
};

struct PilotMenu {
  std::string message;
  std::string rows[8];
  bool flags[8] = {};
  int32_t selected = -1;
  int32_t kind = 0;
  bool messageOnly = false;
  int32_t chosen = -1;
  bool resetPending = false;
};

struct PilotIdentity {
  ObjectIdentity base;  // first: the voice's view
  WorldObject* object;
};

class Pilot : public AircraftAgent {
 public:
  explicit Pilot(WorldObject* owner);
  ~Pilot() override;

  WorldObject* owner;
  std::vector<PilotContactRecord> contacts;
  int32_t intention = 0, trafficMode = 0, readBackMode = 1, unicomCallMade = 0;
  double tuned = 0.0;  // MHz, negative while the radio is off
  RunwayEnd* runway = nullptr;
  int32_t radarService = 1280;
  double lastRequest = -1e9;
  // The request's choices made in the reply menu: the pattern place to
  // report (-1 none), the radar service row (-1 none), the airport list's
  // page (-1 none) and airport, and the airport of the controller chosen
  // from those on the frequency.
  int32_t reportPlace = -1;
  int32_t radarServiceRow = -1;
  int32_t radarFlags = 0;  // bit 0 a service of 768's bits, bit 1 of 256's
  int32_t airportPage = -1;
  Airport* chosenAirport = nullptr;
  Airport* chosenControllerAirport = nullptr;
  uint32_t state = 0x10;  // bit 4: departure pending
  // The state bits whose change resets the reply menu: those the shown call
  // was built on.
  uint32_t interest = 0;
  // The ground's taxi target for the aircraft as the state update last saw
  // it (its place id, 0 none), whether the aircraft stood on it then, and
  // whether the engine ran: reaching the target or stopping the engine
  // resets the menu once.
  uint32_t taxiTarget = 0;
  bool atTaxiTarget = false;
  bool engineRunning = false;
  PilotMenu menu;
  // The radar's last handoff notice: the controller it named and when.
  RadioAgent* handoffNext = nullptr;
  double handoffTime = -1e9;
  // Running means and second moments of the velocity (3), the heading
  // (degrees, -180..180) and the turn rate (degrees a second), for the tower.
  double mean[5] = {};
  double moment[5] = {100.0, 100.0, 100.0, 100.0, 100.0};
  double smoothedAt = -1.0;  // game time of the last smoothing step
  // Violation reports waiting to be said: the reporting controller's agent
  // id for each of the five kinds (0 none), the slam tokens already said
  // (ten at most), the game time of the last slam and whether reports count
  // at all ("frequent_pilot_slams").
  int32_t slams[5] = {};
  std::vector<int32_t> slamsSaid;
  double lastSlam = -1e9;
  bool frequentSlams = false;

  double AgentGetFrequency() const override { return tuned; }
  RadioChannel* AgentGetChannel() override;
  int32_t AgentGetSpeakerRole() const override { return 0; }
  int32_t AgentGetVoice() const override;
  bool AgentIsPlayer() const override { return true; }
  int32_t AgentGetClass() override { return 3; }
  double AgentGetAssignedAltitude(RadioAgent*) override { return 2438.4; }
  void AgentHearAtis(int32_t letter) override { atisLetter = letter; }
  bool AgentIsOnGround() override;
  void AgentForget(RadioAgent* agent) override;
  void AgentHandoffNotice(RadioAgent* next, RadioAgent* radar) override;
  double AgentGetAverage(int32_t index) override;
  double AgentGetVariance(int32_t index) override;
  bool Position(double out[3]) const override;

 private:
  PilotIdentity identity_{};
};

ObjComponent* PilotCreate(WorldObject* object);
RadioAgent* PilotCurrent();
bool PilotPlayerPosition(double out[3]);

// The keys (the pilot argument is unused: there is one pilot, the player's).
int PilotRadioRequest(void* pilot, int closeOnly);
void PilotAcknowledge(void* pilot);
void PilotClickMic(void* pilot);
void PilotContactController(void* pilot);
void PilotChooseRow(int32_t row);
void PilotTuneRadio(Pilot* pilot, double mhz);
void PilotSetTransponder(Pilot* pilot, int32_t code);
// True once the player has clicked the microphone in this flight.
bool PilotMicClicked();
// The player pilot's transponder code as a signed 16-bit value; -1 without a pilot.
int16_t PilotTransponderCode();
// The frame's state word: bit 1 the controller's channel awaits the pilot's
// reply, bit 2 on the ground, bit 3 the controller is its airport's tower and
// has a runway for the aircraft, bit 4 departure pending (cleared in the
// air). A change of a bit of the interest word resets the reply menu, as do
// reaching the ground's taxi target and stopping the engine. Returns the new
// word.
uint32_t PilotUpdateState(Pilot* pilot);
// One smoothing step of the five flight values over dt seconds.
void PilotSmooth(Pilot* pilot, const double values[5], double dt);
bool PilotIsContacted(const Pilot* pilot, const RadioAgent* controller);
// A controller's violation report against the pilot (kind 0 to 4) and the
// step that says the first one still on the tuned frequency.
void PilotSlam(Pilot* pilot, RadioAgent* reporter, int32_t kind);
void PilotSlamStep(void* pilot);
void PilotContact(Pilot* pilot, RadioAgent* controller);
void PilotRequest(Pilot* pilot);
void PilotShowMessage(Pilot* pilot, int32_t message);
// The next controller frequency after the tuned one, 0 without one.
double PilotNextAtcFrequency();

// The reply menu.
void PilotMenuBuild(RadioChannel* channel, RadioTransmission* transmission);
void PilotMenuRefresh(RadioChannel* channel);
void PilotMenuReset(Pilot* pilot);
void PilotMenuShow(Pilot* pilot);
void PilotMenuHide();
bool PilotMenuShowing();
struct SmokedButtonSet;
void PilotMenuSetButtons(SmokedButtonSet* buttons);
void PilotMenuChoose(Pilot* pilot, int32_t row);
// Item n of a text resource ("" when missing).
std::string PilotText(uint16_t id, int32_t item);
