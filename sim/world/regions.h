// Regions (scenery areas under "regions") and the airport directories of the
// loaded region: the search paths of region data, the current airport and the
// region-wide constants.
#pragma once
#include <cstdint>

#include "res/datapath.h"

struct Airport;

struct CurrentRegion {
  Datapath regionsPath;             // "regions" and "<parent>\regions"
  char (*regionNames)[96];          // lower-case, sorted, distinct
  int32_t regionCount;
  Datapath regionPath;              // the loaded region's directories
  char reg_name[96];
  float reg_north;
  float reg_utm_offset[2];
  int32_t reg_utm_zone;
  float mapTransform[3][3];         // "reg_map_col1".."3", columns
  float inverseMapTransform[3][3];  // "reg_imap_col1".."3"
  int32_t resreg;                   // slot of "resreg.res", 0 when closed
  char (*airportNames)[5];
  int32_t airportCount;
  Airport** airports;               // ended by null
  Datapath airportPath;
  Airport* currentAirport;
  int32_t currentIndex;             // -1 before any selection
  char lastAirportFile[300];
  char lastAirportFile2[300];  // its "fbo2.cfg"
  bool loading;
};

const CurrentRegion& RegionCurrent();

void RegionsInit();
bool RegionLoad(const char* name);
void RegionUnload();
Datapath* RegionGetDatapath();
void RegionMakeDpath(Datapath* out, const char* name);
void RegionUtmToLocal(float local[2], double northing, double easting);
void RegionLocalToLatLong(double out[2], const float* position);
float RegionNorthAngle(const float* position);
float RegionMagneticDip(const float* position);
const char (*AirportsGetNames(int32_t* count))[5];
Airport* AirportByIndex(int32_t i);
Airport* AirportCurrent();
bool AirportSelect(const char* name);

// Supplied by the air traffic control services (airport records, beacons,
// traffic density and the traffic's aircraft models).
Airport* AirportCreate(const char* ident);
void AirportFree(Airport* airport);
Airport* AirportFind(const char* ident);
bool BeaconsLoad();
void BeaconsFree();
bool DensityLoad();
void DensityFinish();
bool AiModelLoad();
void AiDataFree();

// Supplied by the shell (the language resource piles, which take in the
// region's own piles) and by the sound manager (whether one exists, and the
// voice set-up and tear-down of its radio voices).
void LanguagePilesMount(const char* code);
bool SndManagerExists();
void SndVoiceSetup();
void SndVoiceTeardown();
