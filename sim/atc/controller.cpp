// Silent controllers: each answers its kind, its frequency and its airport;
// the ground controller owns the taxi graph and answers for its places.
#include "atc/controller.h"

#include "atc/density.h"

#include "atc/taxigraph.h"
#include "config/config.h"

namespace {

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
  TaxiGraphFree(c->graph);
  delete c;
}

int32_t AgentGetKind(const AtcController* c) { return c ? c->kind : 0; }
double AgentGetFrequency(const AtcController* c) { return c ? static_cast<double>(c->frequency) : 0.0; }
Airport* AgentGetAirport(const AtcController* c) { return c ? c->airport : nullptr; }
void AgentActivate(AtcController* c) {
  if (c) c->active = true;
}
void AgentDeactivate(AtcController* c) {
  if (c) c->active = false;
}
