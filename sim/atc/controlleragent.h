// The radio agent every controller speaks through: its identity (kind, role,
// voice, the fragments it is spoken by), its channel and the aircraft in its
// care. The tower and the radar derive their own from it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "atc/controller.h"
#include "atc/radioagent.h"

struct ControllerIdentity {
  ObjectIdentity base;  // first: the voice's view
  const AtcController* c;
};

class ControllerRadio : public RadioAgent {
 public:
  explicit ControllerRadio(AtcController* c);
  ~ControllerRadio() override;
  AtcController* controller() const { return c_; }
  double AgentGetFrequency() const override;
  RadioChannel* AgentGetChannel() override;
  Airport* AgentGetAirport() override;
  int32_t AgentGetKind() const override;
  int32_t AgentGetSpeakerRole() const override;
  int32_t AgentGetVoice() const override;
  void AgentAddTraffic(RadioAgent* aircraft) override;
  void AgentRemoveTraffic(RadioAgent* aircraft) override;
  FlightPath* AgentGetTrafficPath(RadioAgent* aircraft) override;
  RadioAgent* AgentEnumTraffic(uint32_t place, int32_t n) override;
  void AgentForget(RadioAgent* agent) override;
  bool Position(double out[3]) const override;
  void AgentActivate() override;
  void AgentDeactivate() override;
  void AgentHearAtis(int32_t letter) override;
  void AgentHearRequest(RadioAgent* speaker, int32_t code, int32_t letter) override;

 protected:
  AtcController* c_;

 private:
  void Drop(RadioAgent* aircraft);
  ControllerIdentity identity_{};
  std::vector<std::pair<RadioAgent*, FlightPath*>> traffic_;
};

// The tower's and the radar's agents (tower.cpp, radar.cpp).
ControllerRadio* TowerAgentNew(AtcController* c);
ControllerRadio* RadarAgentNew(AtcController* c);
// One "atc" trace line.
void AtcTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
