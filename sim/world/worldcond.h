// The flight's time of day and weather: the small record the screens and the
// adventure files edit between flights, the working weather state built from
// it at flight start, the sun and the stars, and the "World" loop client that
// starts the region's terrain, texture, model and feature caches.
#pragma once
#include <cstdint>

struct LoopClient;
struct Airport;

// Edited in place between flights; kept as a 54-byte record in adventure files.
struct WorldConditions {
  uint8_t TimeOfDay;      // phase 0..5
  uint8_t Weather;        // kind 0..4
  float CloudBase;        // feet above the current airport
  float CloudTop;
  float WindSpeed;        // knots
  int32_t WindDirection;  // eighths of a turn
  float Precipitation;    // 0..1
  float Haze;             // 0..1
  int32_t LightningOn;
  int32_t TurbulenceOn;
  int32_t TurbulenceOn2;
  int32_t PrecipEffectsOn;
  int32_t SkyTextureOn;
  int32_t GlareOn;
  int32_t GroundFog;
};
constexpr int kWorldConditionsSize = 54;
void WorldConditionsToBytes(const WorldConditions& c, uint8_t out[kWorldConditionsSize]);
void WorldConditionsFromBytes(const uint8_t in[kWorldConditionsSize], WorldConditions* c);

// Phases of the day.
enum : int32_t { kPhaseDawn = 0, kPhaseSunrise = 1, kPhaseDay = 2, kPhaseSunset = 3, kPhaseDusk = 4, kPhaseNight = 5 };

// The working weather of the flight (heights metres above sea level).
struct WeatherState {
  uint8_t phase = 2;
  float hour = 14.0f;
  uint8_t SeasonIndex = 0;
  uint8_t kind = 0;
  int32_t groundFog = 0;
  float cloudBase = 0.0f, cloudTop = 0.0f;
  float ceiling = 0.0f;  // metres above the airport
  float airportElevation = 0.0f;
  float wind[3] = {0.0f, 0.0f, 0.0f};  // m/s
  float windFrom = 0.0f;               // degrees
  float windSpeed = 0.0127f;           // m/s
  float precipitation = 0.0f;
  float storm = 0.0f;
  float hazeFogDistance = 40000.0f;
  float precipFogDistance = 40000.0f;
  float lightBase[3] = {0.0f, 0.0f, 1.0f};
  float sun[3] = {0.0f, 0.0f, 1.0f};
  float cloudWind[3] = {0.0f, 0.0f, 0.0f};  // the gusting wind at the cloud base
  float latitude = 0.0f;                    // radians
  float longitude = 0.0f;
  int32_t setUp = 0;
};

WorldConditions* WorldGetConditions();
void WorldConditionsReset();
void WorldConditionsApply();
WeatherState* WorldWeatherState();
int32_t TimeOfDayPhase();

// The headless runs' conditions: "<phase>,<weather>,<base ft>,<top ft>,<wind kt>,
// <direction>,<precipitation>,<haze>,<ground fog>" written over the record.
// False (with the reason) when malformed; the record is then untouched.
bool WorldConditionsParse(const char* text, WorldConditions* c, char* why, int whyLength);

void WorldSkySetup();
void WorldSkyTerm();
void SunPositionSet(float latitude);
void SunDirectionFromHour(const float base[3], float out[3]);
void TimeOfDayJitter();
float TimeOfDayZulu();
void StarsLoad();
bool SkyResOpen();
bool SkyResIsOpen();
// The kept stars (directions, brightness indices).
int32_t StarsCount();
const float* StarsPositions();
const uint8_t* StarsBrightness();

// The hour of a phase from its region key, and the season (defaults when missing).
void TimeOfDayReadKey(int32_t phase, float* hour, uint8_t* season);

// Shell services.
void HelpOpenFile(const char* name);
void RunExternalCommand(const char* commandLine);

// The "World" loop client.
int16_t WorldClientEnter(LoopClient* client);
int16_t WorldClientFrame(LoopClient* client);
int16_t WorldClientExit(LoopClient* client);
// The re-entry's pending flag: on a kept re-entry only the terrain's texture
// cache stops and starts again (the display device changes).
void WorldClientSetPending(bool pending);
bool WorldClientPending();

// Supplied by the airport records: the centre of an airport (world units).
void AirportGetCenter(const Airport* airport, float out[3]);
