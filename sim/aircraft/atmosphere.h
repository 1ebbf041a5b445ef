// The air at the aircraft: the standard atmosphere in three layers above the
// current airport's elevation, with the airport's broadcast temperatures at
// the reference level.
#pragma once
#include <cstdint>

#include "m3d/m3.h"

struct AtmosphereCell {
  int32_t x, y, z;
  int32_t bucket;
  float saved[3];
  float working[3];
  AtmosphereCell* prev;        // list
  AtmosphereCell* next;        // list, or the pool's free chain
  AtmosphereCell* bucketNext;  // bucket chain
};

struct AtmosphereCellList {
  int32_t count;
  int32_t bucketCount;
  AtmosphereCell** buckets;
  AtmosphereCell* head;
  AtmosphereCell* tail;
  AtmosphereCell* cursor;
  AtmosphereCell* pool;  // free cells, chained through next
};

struct Atmosphere {
  float pressure;     // Pa
  float density;      // kg/m3
  float temperature;  // K
  float dewPoint;     // K, not height dependent
  AtmosphereCellList* cells;
};

// The reference level's weather as broadcast by the current airport.
struct AtmosphereAirportWeather {
  float temperatureC;
  float dewPointC;
  float elevation;  // m
};

// Supplies the current airport's broadcast weather; returns false when there
// is no current airport or it has no broadcast. Until the airports carry
// their broadcasts nothing is installed and the fixed base values apply.
using AtmosphereWeatherSource = bool (*)(AtmosphereAirportWeather* out);
void AtmosphereSetWeatherSource(AtmosphereWeatherSource source);

// Fills the reference-level values and returns the reference altitude.
float AtmosphereBase(Atmosphere* out);
// Fills pressure, density and temperature at the height of the position, then
// prunes the attached cells far from it.
void AtmosphereRatios(Atmosphere* out, const m3_vector* position, float pruneArg);

void AtmosphereCellsReset(Atmosphere* atmosphere);
void AtmosphereCellsFree(Atmosphere* atmosphere);
void AtmosphereCellRemove(AtmosphereCellList* list, AtmosphereCell* cell);
// Twice the Chebyshev distance from the cell to the point.
int32_t AtmosphereCellDistance(const AtmosphereCell* cell, int32_t x, int32_t y, int32_t z);

// Attaches an empty cell list (with the given number of buckets) and adds a
// cell at the end of it; nothing in the aircraft fills the list, these exist
// for whatever attaches air cells and for tests.
AtmosphereCellList* AtmosphereCellsAttach(Atmosphere* atmosphere, int32_t bucketCount);
AtmosphereCell* AtmosphereCellAdd(AtmosphereCellList* list, int32_t x, int32_t y, int32_t z);
