/*
 * Computes pressure, density, temperature and dew point at a height, and keeps an optional list of
 * air cells around the aircraft. AtmosphereRatios takes the reference values from AtmosphereBase,
 * scales them by the layer's ratios and then prunes the cells far from the position. A cell in use
 * sits in two structures at once, the doubly linked list and a hash bucket chain, and adding or
 * removing must keep both in step. Removed cells go to a pool for reuse, and memory is given back
 * only by AtmosphereCellsFree.
 */
#include "aircraft/atmosphere.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kBasePressure = 101327.27f;
constexpr float kBaseDensity = 1.225f;
constexpr float kBaseTemperature = 288.0f;
constexpr float kBaseDewPoint = 276.0f;

// Shared by every Atmosphere; while it is null the fixed base values apply.
AtmosphereWeatherSource weather_source = nullptr;

void Prune(AtmosphereCellList* list, const m3_vector* position) {
  // Cells are two metres on a side.
  const int32_t x = static_cast<int32_t>(position->x) >> 1;
  // The cast drops the fraction and the shift halves, rounding down: 101.9 becomes 50, and -3.5
  // becomes -3 and then -2.
  const int32_t y = static_cast<int32_t>(position->y) >> 1;
  const int32_t z = static_cast<int32_t>(position->z) >> 1;
  AtmosphereCell* cell = list->head;
  while (cell) {
    // Read before the removal, which reuses next to chain the cell into the pool.
    AtmosphereCell* next = cell->next;
    // The distance is doubled, so a cell two steps away (4) stays and one three steps away (6)
    // goes.
    if (AtmosphereCellDistance(cell, x, y, z) > 5) AtmosphereCellRemove(list, cell);
    cell = next;
  }
}

}  // namespace

void AtmosphereSetWeatherSource(AtmosphereWeatherSource source) { weather_source = source; }

// The airport's weather replaces only the two temperatures; pressure and density stay fixed. The
// cells pointer of out is not touched.
float AtmosphereBase(Atmosphere* out) {
  out->pressure = kBasePressure;
  out->density = kBaseDensity;
  out->temperature = kBaseTemperature;
  out->dewPoint = kBaseDewPoint;
  AtmosphereAirportWeather weather{};
  if (weather_source && weather_source(&weather)) {
    // A broadcast of 15 degrees gives 288, the same as the fixed base temperature.
    out->temperature = weather.temperatureC + 273.0f;
    out->dewPoint = weather.dewPointC + 273.0f;
    return weather.elevation;
  }
  return 0.0f;
}

// Heights count from the reference altitude, so the ratios are 1 at the airport's elevation and
// above 1 below it. The cells field of out is read at the end and must be null or a valid list
// beforehand.
void AtmosphereRatios(Atmosphere* out, const m3_vector* position, float /*pruneArg*/) {
  Atmosphere base{};
  const float reference = AtmosphereBase(&base);
  const double h = static_cast<double>(position->z) - reference;
  double temperature, pressure, density;
  if (h < 11000.0) {
    // At 5000 m theta is 0.887212 and the pressure ratio 0.533137. The density exponent is one
    // less because density is pressure over temperature, which gives 0.600913.
    const double theta = 1.0 - h / 44331.0;
    temperature = theta;
    pressure = std::pow(theta, 5.255876);
    density = std::pow(theta, 4.255876);
  } else if (h < 20000.0) {
    // The temperature stands still in this layer while pressure and density fall at one common
    // rate; at 15000 m the factor is 0.5322.
    const double e = std::exp((11000.0 - h) / 6341.67);
    temperature = 0.751865;
    pressure = 0.223361 * e;
    density = 0.297076 * e;
  } else {
    // The temperature rises again from here; at 20000 m the sum is 0.751865, so it joins the layer
    // below.
    temperature = h / 288150.0 + 0.682457;
    pressure = std::pow(h / 198912.5 + 0.988626, -34.16319);
    density = std::pow(h / 201020.2 + 0.978261, -35.16319);
  }
  out->pressure = static_cast<float>(base.pressure * pressure);
  out->density = static_cast<float>(base.density * density);
  out->temperature = static_cast<float>(base.temperature * temperature);
  out->dewPoint = base.dewPoint;
  if (out->cells) Prune(out->cells, position);
}

void AtmosphereCellsReset(Atmosphere* atmosphere) {
  if (!atmosphere->cells) return;
  for (AtmosphereCell* cell = atmosphere->cells->head; cell; cell = cell->next)
    for (int i = 0; i < 3; ++i) cell->working[i] = cell->saved[i];
}

// The buckets only link cells that the list already holds, so just the array is deleted. Clearing
// the pointer makes a second call do nothing.
void AtmosphereCellsFree(Atmosphere* atmosphere) {
  AtmosphereCellList* list = atmosphere->cells;
  if (!list) return;
  // Cells in use and pooled cells are each their own allocation.
  for (AtmosphereCell* cell = list->head; cell;) {
    AtmosphereCell* next = cell->next;
    delete cell;
    cell = next;
  }
  for (AtmosphereCell* cell = list->pool; cell;) {
    AtmosphereCell* next = cell->next;
    delete cell;
    cell = next;
  }
  delete[] list->buckets;
  delete list;
  atmosphere->cells = nullptr;
}

// The cell must be in this list. The cursor and both chains are settled first, since the pool link
// then overwrites next.
void AtmosphereCellRemove(AtmosphereCellList* list, AtmosphereCell* cell) {
  if (list->cursor == cell) list->cursor = cell->next;
  if (cell->prev) cell->prev->next = cell->next; else list->head = cell->next;
  if (cell->next) cell->next->prev = cell->prev; else list->tail = cell->prev;
  if (cell->bucket >= 0 && cell->bucket < list->bucketCount) {
    // Walks the links themselves, so the first cell of a bucket needs no special case.
    AtmosphereCell** link = &list->buckets[cell->bucket];
    while (*link && *link != cell) link = &(*link)->bucketNext;
    if (*link) *link = cell->bucketNext;
  }
  cell->prev = nullptr;
  cell->bucketNext = nullptr;
  cell->next = list->pool;
  list->pool = cell;
  --list->count;
}

int32_t AtmosphereCellDistance(const AtmosphereCell* cell, int32_t x, int32_t y, int32_t z) {
  // Widened before subtracting, because the difference of two 32-bit coordinates can overflow 32
  // bits.
  const int64_t dx = std::llabs(static_cast<int64_t>(cell->x) - x);
  const int64_t dy = std::llabs(static_cast<int64_t>(cell->y) - y);
  const int64_t dz = std::llabs(static_cast<int64_t>(cell->z) - z);
  int64_t d = dx > dy ? dx : dy;
  if (dz > d) d = dz;
  // Far cells only need to compare as far; keep the doubled value in range.
  d *= 2;
  return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

AtmosphereCellList* AtmosphereCellsAttach(Atmosphere* atmosphere, int32_t bucketCount) {
  // An existing list is kept and the requested bucket count is then ignored.
  if (atmosphere->cells) return atmosphere->cells;
  // AtmosphereCellAdd takes the hash modulo this count, so it must not be zero.
  if (bucketCount < 1) bucketCount = 1;
  auto* list = new AtmosphereCellList{};
  list->bucketCount = bucketCount;
  list->buckets = new AtmosphereCell*[bucketCount]();
  atmosphere->cells = list;
  return list;
}

// The cell last removed is reused first, and all its old fields are cleared. No search is made for
// a cell already at the same point.
AtmosphereCell* AtmosphereCellAdd(AtmosphereCellList* list, int32_t x, int32_t y, int32_t z) {
  AtmosphereCell* cell = list->pool;
  if (cell) list->pool = cell->next; else cell = new AtmosphereCell;
  *cell = AtmosphereCell{};
  cell->x = x;
  cell->y = y;
  cell->z = z;
  // Unsigned arithmetic lets the products wrap and negative coordinates hash without undefined
  // behaviour.
  const uint32_t hash = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                        static_cast<uint32_t>(z) * 83492791u;
  cell->bucket = static_cast<int32_t>(hash % static_cast<uint32_t>(list->bucketCount));
  cell->bucketNext = list->buckets[cell->bucket];
  list->buckets[cell->bucket] = cell;
  cell->prev = list->tail;
  if (list->tail) list->tail->next = cell; else list->head = cell;
  list->tail = cell;
  ++list->count;
  return cell;
}
