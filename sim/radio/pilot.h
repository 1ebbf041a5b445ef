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
  uint32_t state = 0x10;  // bit 4: departure pending
  PilotMenu menu;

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
bool PilotIsContacted(const Pilot* pilot, const RadioAgent* controller);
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
