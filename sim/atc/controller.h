// The controllers an airport creates: ground, tower (a unicom at a field
// without one), ATIS and radar. Each is a radio agent spoken by its name
// component (airport, controller name, label); the ground's owns the taxi
// graph whose nodes and edges are its places, the ATIS broadcasts the
// airport's information.
#pragma once
#include <cstdint>

#include "atc/place.h"

struct Airport;
struct TaxiGraph;
class RadioAgent;

// Agent kinds: 1 tower, 2 ground, 3 radar, 4 unicom, 7 ATIS.
enum : int32_t { kAgentTower = 1, kAgentGround = 2, kAgentRadar = 3, kAgentUnicom = 4, kAgentAtis = 7 };

struct AtcController {
  PlaceOwner owner;  // first: a place's owner is its controller
  int32_t kind = 0;
  float frequency = 0.0f;  // MHz
  Airport* airport = nullptr;
  TaxiGraph* graph = nullptr;  // the ground controller's
  bool active = false;
  RadioAgent* agent = nullptr;  // owned: the controller on the radio
  // The fixed identity the agent reports and the fragments it is spoken by.
  int32_t role = 0;
  int32_t voice = 0;
  int32_t label = 0;         // 1281 ground, 1282 tower, 1283 radar, 1285/1286 unicom
  int32_t airportName = 0;   // fragment id, 0: none
  int32_t name = 0;          // fragment id, 0: none
  bool unicom = false;
  struct AtisState* atis = nullptr;  // the ATIS's report
};

// The lowest and highest frequency a controller may be given (MHz).
constexpr double kControllerLowMhz = 118.000;
constexpr double kControllerHighMhz = 135.975;

// How the ground controller reads its airport's taxi graph (none: no graph).
void GroundSetGraphLoader(TaxiGraph* (*load)(PlaceOwner* owner, Airport* airport, bool registerAll));

// Each reads its keys from the airport's configuration as loaded.
AtcController* GroundCreate(Airport* airport);
AtcController* TowerCreate(Airport* airport);
AtcController* AtisCreate(Airport* airport);
AtcController* RadarCreateForAirport(Airport* airport);  // null without "fbo_radar_name"
void ControllerFree(AtcController* controller);

int32_t AgentGetKind(const AtcController* controller);
int32_t AgentGetSpeakerRole(const AtcController* controller);
int32_t AgentGetVoice(const AtcController* controller);
double AgentGetFrequency(const AtcController* controller);
Airport* AgentGetAirport(const AtcController* controller);
void AgentActivate(AtcController* controller);
void AgentDeactivate(AtcController* controller);
// The controller's radio agent (null for null).
RadioAgent* ControllerAgent(const AtcController* controller);
// The controller behind a radio agent, null when the agent is not a controller.
AtcController* ControllerOfAgent(const RadioAgent* agent);

// The ATIS's current report (what the next broadcast says).
struct AtisReport {
  int32_t letter = 'a';
  double reportTime = 0.0;  // seconds of the day, a whole hour
  double nextReport = 0.0;  // game seconds
  double windFrom = 0.0;    // degrees
  double windSpeed = 0.0;   // m/s
  double visibility = 0.0;
  double cloudBase[4] = {-1, -1, -1, -1};  // metres, negative: no layer
  double cloudCode[4] = {0, 0, 0, 0};
  double temperature = 0.0;
  double dewPoint = 0.0;
};
const AtisReport* AtisGetReport(const AtcController* atis);
// The shared report offset (seconds) the report times count from.
void AtisSetReportOffset(double seconds);
double AtisGetReportOffset();
// Renews the report values now (the letter advances).
void AtisRefresh(AtcController* atis);
// The four sea-level reference values (Pa, kg/m3, K, and the fourth).
const float* AtisGetWeather();
// The day's regional temperature draw (low, spread), made at the first AtisCreate.
void AtisRegionalDraw(float* low, float* spread);
