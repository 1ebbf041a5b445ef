// A controller on the radio: the agent every airport controller speaks
// through. It reports the controller's identity, joins its channel at flight
// start and keeps the aircraft in its care; the controllers with exchanges of
// their own (ground, tower, radar) derive from it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "atc/controller.h"
#include "atc/radioagent.h"

// The voice speaks a controller by its airport's name, its own name and its
// label (none given as 0).
struct ControllerIdentity {
  ObjectIdentity base;
  const AtcController* c;
};

class ControllerRadio : public RadioAgent {
 public:
  explicit ControllerRadio(AtcController* c);
  ~ControllerRadio() override;
  AtcController* controller() const { return c_; }
  double AgentGetFrequency() const override { return static_cast<double>(c_->frequency); }
  RadioChannel* AgentGetChannel() override;
  Airport* AgentGetAirport() override { return c_->airport; }
  int32_t AgentGetKind() const override { return c_->kind; }
  int32_t AgentGetSpeakerRole() const override { return c_->role; }
  int32_t AgentGetVoice() const override { return c_->voice; }
  // The aircraft in its care, each with the path it holds for it, so that
  // the calls of an aircraft it works reach it.
  void AgentAddTraffic(RadioAgent* aircraft) override;
  void AgentRemoveTraffic(RadioAgent* aircraft) override { Drop(aircraft); }
  FlightPath* AgentGetTrafficPath(RadioAgent* aircraft) override;
  RadioAgent* AgentEnumTraffic(uint32_t place, int32_t n) override;
  void AgentForget(RadioAgent* agent) override { Drop(agent); }
  bool Position(double out[3]) const override;
  void AgentActivate() override;
  void AgentDeactivate() override;
  void AgentHearAtis(int32_t letter) override;
  void AgentHearRequest(RadioAgent* speaker, int32_t code, int32_t letter) override;

 protected:
  void Drop(RadioAgent* aircraft);
  AtcController* c_;

 private:
  ControllerIdentity identity_{};
  std::vector<std::pair<RadioAgent*, FlightPath*>> traffic_;
};

// The ground's, the tower's and the radar's agents (ground.cpp, tower.cpp,
// radar.cpp).
ControllerRadio* GroundRadioNew(AtcController* controller);
ControllerRadio* TowerAgentNew(AtcController* c);
ControllerRadio* RadarAgentNew(AtcController* c);
// One "atc" trace line.
void AtcTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
