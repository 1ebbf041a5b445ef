// The air-traffic view of the region's airports: identity, kind, centre,
// controllers, runway ends, traffic caps and airfield light levels; the
// lookups by ident, nearness, frequency and the alphabetical index; the
// active runways chosen from the wind and the player's start places.
#pragma once
#include <cstdint>

struct AtcController;
struct Agent;
struct FlightPath;
struct RunwayEnd;
struct ObjPosStatic;

struct Airport {
  AtcController* ground = nullptr;
  AtcController* tower = nullptr;
  AtcController* atis = nullptr;
  AtcController* radar = nullptr;
  AtcController* extra = nullptr;
  char radarAirport[5] = {};
  RunwayEnd* runways[8] = {};
  float center[3] = {};
  char ident[5] = {};
  char* name = nullptr;
  uint8_t needsRadarContact = 0;
  int32_t kind = 0;
  int32_t signResId = 0;
  float lightLevel = 0.0f;
  float lightLevel2 = 0.0f;
  int32_t patternCap = 5;
  int32_t takeoffCap = 3;
  int32_t groundCap = 10;
};

// What the airports ask of the running program; unset entries answer as a
// calm day with no clock and no region list.
struct AirportEnv {
  Airport* (*byIndex)(int32_t i) = nullptr;  // the region's list, null-terminated
  void (*wind)(float* fromDegrees, float* speed) = nullptr;
  int32_t (*phase)() = nullptr;                  // time of day, 2 day
  float (*visibility)(const Airport* a) = nullptr;
  void (*cloud)(float* base, int32_t* kind) = nullptr;  // base in metres above sea level
  void (*after)(void (*fn)(void*), void* data, double seconds) = nullptr;
  void (*cancelData)(void* data) = nullptr;
  bool (*contacted)(const AtcController* tower) = nullptr;
  // Told once for a record whose configuration lacks a key it needs.
  void (*incomplete)(const char* ident, const char* lacks) = nullptr;
  // The position component's setters (three 16-bit angles: roll, pitch, heading).
  void (*setWorld)(ObjPosStatic* pos, const float world[3]) = nullptr;
  void (*setAngles)(ObjPosStatic* pos, const int16_t angles[3]) = nullptr;
  // What the ATIS reports: temperature and dew point at the airport, the time
  // of day in hours (zulu).
  void (*temperature)(const Airport* a, float* temperature, float* dewPoint) = nullptr;
  float (*hourZulu)() = nullptr;
  // Told once for a key of the airport's configuration that cannot be used.
  void (*keyFault)(const char* ident, const char* key, const char* problem) = nullptr;
};
void AirportEnvSet(const AirportEnv& env);
const AirportEnv& AirportEnvGet();

Airport* AirportCreate(const char* ident);
void AirportFromConfig(Airport* airport);
void AirportFree(Airport* airport);
void AirportFlightStart(Airport* airport);
void AirportFlightEnd(Airport* airport);

AtcController* AirportGetGround(const Airport* a);
AtcController* AirportGetTower(const Airport* a);
AtcController* AirportGetAtis(const Airport* a);
const char* AirportGetIdent(const Airport* a);
const char* AirportGetName(const Airport* a);
int AirportGetKind(const Airport* a);
uint32_t AirportGetSignResId(const Airport* a);
void AirportGetCenter(const Airport* a, float out[3]);
const float* AirportGetCenterPtr(const Airport* a);
float AirportGetElevation(const Airport* a);
float* AirportGetLightLevel(Airport* a);
int32_t AirportGetPatternCap(const Airport* a);
int32_t AirportGetTakeoffCap(const Airport* a);
int32_t AirportGetGroundCap(const Airport* a);
bool AirportNeedsRadarContact(const Airport* a);
RunwayEnd* AirportGetRunway(const Airport* a, int32_t index);
int32_t AirportRunwayIndex(const Airport* a, const RunwayEnd* end);
double AirportGetGroundFrequency(const Airport* a);
double AirportGetTowerFrequency(const Airport* a);
double AirportGetAtisFrequency(const Airport* a);
AtcController* AirportGetRadar(Airport* a);
Airport* AirportFindRadarAirport(Airport* a);

Airport* AirportFind(const char* ident);
int32_t AirportIndexOf(const Airport* a);
Airport* AirportNearest(const float position[3]);
AtcController* AirportControllerOnFrequency(double mhz, int32_t n);
const char* AirportIndexLabel(int32_t page, int32_t filter);
Airport* AirportIndexEntry(int32_t page, int32_t slot, int32_t filter);
void AirportIndexForget();

RunwayEnd* AirportRunwayByName(Airport* a, char* designator);
RunwayEnd* AirportNearestRunway(const Airport* a, const float position[3]);
RunwayEnd* AirportBestIlsRunway(const Airport* a, const Agent* aircraft);
RunwayEnd* AirportBestLandingRunway(const Airport* a, const Agent* aircraft);
RunwayEnd* AirportBestTakeoffRunway(const Airport* a, const Agent* aircraft);
RunwayEnd* AirportBestWindRunway(const Airport* a, const Agent* aircraft);
void AirportSelectActiveRunways(Airport* a);

// Kind 0 a parking spot, 1 on runway end n, 2 on final approach to it.
void AirportPlaceAtStart(Airport* a, ObjPosStatic* pos, int32_t kind, int32_t n);
// Where a start of that kind puts an aircraft: false when it does nothing
// (other kinds, no such runway end).
bool AirportStartPoint(const Airport* a, int32_t kind, int32_t n, float world[3], int16_t angles[3]);
void AirportSetLights(Airport* a, int32_t clicks);
