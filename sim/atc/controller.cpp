// Silent controllers: each answers its kind, its frequency and its airport;
// the ground controller owns the taxi graph and answers for its places.
#include "atc/controller.h"

#include "atc/airport.h"
#include "atc/density.h"
#include "atc/path.h"

#include <utility>
#include <vector>
#include "atc/radio.h"
#include "atc/radioagent.h"

#include "atc/taxigraph.h"
#include "config/config.h"

namespace {

// Until the controllers' own exchanges land, a controller on the radio
// answers who it is, joins its channel as its controller and hears nothing.
class ControllerRadio : public RadioAgent {
 public:
  explicit ControllerRadio(AtcController* c) : c_(c) {}
  AtcController* controller() const { return c_; }
  double AgentGetFrequency() const override { return static_cast<double>(c_->frequency); }
  RadioChannel* AgentGetChannel() override { return RadioChannelForFrequency(c_->frequency); }
  Airport* AgentGetAirport() override { return c_->airport; }
  int32_t AgentGetKind() const override { return c_->kind; }
  int32_t AgentGetSpeakerRole() const override {
    switch (c_->kind) {
      case kAgentTower: return 2;
      case kAgentGround: return 1;
      case kAgentRadar: return 5;
      case kAgentAtis: return 6;
      default: return 7;
    }
  }
  int32_t AgentGetVoice() const override {
    switch (c_->kind) {
      case kAgentTower: return 11;
      case kAgentGround: return 12;
      case kAgentRadar: return 13;
      case kAgentAtis: return 10;
      default: return 14;
    }
  }
  // The aircraft in its care, each with the path it holds for it (empty
  // until the controllers fly their own), so that the calls of an aircraft
  // it works reach it.
  void AgentAddTraffic(RadioAgent* aircraft) override {
    for (auto& [a, path] : traffic_)
      if (a == aircraft) return;
    traffic_.push_back({aircraft, PathCreate()});
  }
  void AgentRemoveTraffic(RadioAgent* aircraft) override { Drop(aircraft); }
  FlightPath* AgentGetTrafficPath(RadioAgent* aircraft) override {
    for (auto& [a, path] : traffic_)
      if (a == aircraft) return path;
    return nullptr;
  }
  void AgentForget(RadioAgent* agent) override { Drop(agent); }
  ~ControllerRadio() override {
    for (auto& [a, path] : traffic_) PathFree(path);
  }
  bool Position(double out[3]) const override;
  void AgentActivate() override {
    RadioChannel* ch = AgentGetChannel();
    RadioChannelJoin(ch, this);
    RadioChannelSetController(ch, this);
    if (c_->kind == kAgentRadar) RadioChannelJoin(RadioChannelForFrequency(121.5), this);
  }
  void AgentDeactivate() override {
    RadioChannelLeave(AgentGetChannel(), this);
    if (c_->kind == kAgentRadar) RadioChannelLeave(RadioChannelForFrequency(121.5), this);
  }

 private:
  void Drop(RadioAgent* aircraft) {
    for (auto it = traffic_.begin(); it != traffic_.end(); ++it) {
      if (it->first != aircraft) continue;
      PathFree(it->second);
      traffic_.erase(it);
      return;
    }
  }
  AtcController* c_;
  std::vector<std::pair<RadioAgent*, FlightPath*>> traffic_;
};

bool ControllerRadio::Position(double out[3]) const {
  if (!c_->airport) return false;
  for (int i = 0; i < 3; ++i) out[i] = c_->airport->center[i];
  return true;
}

TaxiGraph* (*g_load)(PlaceOwner*, Airport*, bool) = nullptr;

TaxiGraph* Graph(PlaceOwner* o) { return reinterpret_cast<AtcController*>(o)->graph; }

void Ref(PlaceOwner* o, uint32_t id, int32_t delta) { TaxiGraphRef(Graph(o), id, delta); }
bool Position(PlaceOwner* o, uint32_t id, float out[3]) { return TaxiGraphPosition(Graph(o), id, out); }
bool Contains(PlaceOwner* o, uint32_t id, const float* p) { return TaxiGraphContains(Graph(o), id, p); }
RunwayEnd* Runway(PlaceOwner* o, uint32_t id) { return TaxiGraphRunway(Graph(o), id); }
int32_t Designation(PlaceOwner* o, uint32_t id) { return TaxiGraphDesignation(Graph(o), id); }
int32_t SoundGroup(PlaceOwner* o, uint32_t id) { return TaxiGraphSoundGroup(Graph(o), id); }

// The frequency key, else the unicom key (then the controller is a unicom).
AtcController* Make(Airport* a, const char* key, int32_t kind) {
  auto* c = new AtcController{};
  c->airport = a;
  c->kind = kind;
  if (!config_get_value(key, kConfigFloat, &c->frequency)) {
    c->kind = kAgentUnicom;
    c->frequency = 0.0f;
    config_get_value("fbo_unicom_frequency", kConfigFloat, &c->frequency);
  }
  return c;
}

}  // namespace

void GroundSetGraphLoader(TaxiGraph* (*load)(PlaceOwner*, Airport*, bool)) { g_load = load; }

AtcController* GroundCreate(Airport* a) {
  AtcController* c;
  if (config_get_raw("fbo_airport_name", nullptr, 0)) {
    c = Make(a, "fbo_ground_frequency", kAgentGround);
  } else {
    c = new AtcController{};
    c->airport = a;
    c->kind = kAgentGround;
  }
  c->owner = PlaceOwner{Ref, Position, Contains, Runway, Designation, SoundGroup};
  // Every spot registers as a start place of the density data only when the
  // traffic asks for it; the player's is always there.
  c->graph = g_load ? g_load(&c->owner, a, false) : nullptr;
  if (c->graph)
    for (const TaxiSpot& spot : c->graph->spots) DensityAddPlace(spot.name.c_str(), c, kTaxiNode | uint32_t(spot.node));
  return c;
}

AtcController* TowerCreate(Airport* a) { return Make(a, "fbo_tower_frequency", kAgentTower); }
AtcController* AtisCreate(Airport* a) { return Make(a, "fbo_ATIS_frequency", kAgentAtis); }

AtcController* RadarCreateForAirport(Airport* a) {
  if (!config_get_raw("fbo_radar_name", nullptr, 0)) return nullptr;
  auto* c = new AtcController{};
  c->airport = a;
  c->kind = kAgentRadar;
  config_get_value("fbo_approach_frequency", kConfigFloat, &c->frequency);
  return c;
}

void ControllerFree(AtcController* c) {
  if (!c) return;
  delete c->agent;
  TaxiGraphFree(c->graph);
  delete c;
}

int32_t AgentGetKind(const AtcController* c) { return c ? c->kind : 0; }
double AgentGetFrequency(const AtcController* c) { return c ? static_cast<double>(c->frequency) : 0.0; }
Airport* AgentGetAirport(const AtcController* c) { return c ? c->airport : nullptr; }
void AgentActivate(AtcController* c) {
  if (!c) return;
  c->active = true;
  if (!c->agent) c->agent = new ControllerRadio(c);
  c->agent->AgentActivate();
}
void AgentDeactivate(AtcController* c) {
  if (!c) return;
  c->active = false;
  if (c->agent) c->agent->AgentDeactivate();
}

RadioAgent* ControllerAgent(const AtcController* c) { return c ? c->agent : nullptr; }
AtcController* ControllerOfAgent(const RadioAgent* agent) {
  auto* r = dynamic_cast<const ControllerRadio*>(agent);
  return r ? r->controller() : nullptr;
}
