/*
 * Keeps the host's functions as nine separate pointers and gives six of them a wrapper that checks
 * for null before calling. LoadExetable fills the pointers, and the wrappers read them afresh at
 * each call, so a new table takes effect at once. The resource-file and path functions have no
 * wrapper, so code that calls through those three pointers must check them itself.
 */
#include "engspkr/exelayer.h"

namespace engspkr {

decltype(Exetable::RunwayGetMagHeading) dynRunwayGetMagHeading = nullptr;
decltype(Exetable::RunwayGetPosition) dynRunwayGetPosition = nullptr;
decltype(Exetable::PlaceGetSoundGroup) dynPlaceGetSoundGroup = nullptr;
decltype(Exetable::PlaceTaxiDesignation) dynPlaceTaxiDesignation = nullptr;
decltype(Exetable::PlaceGetRunway) dynPlaceGetRunway = nullptr;
decltype(Exetable::config_get_raw) dynconfig_get_raw = nullptr;
decltype(Exetable::ResOpenResFile) dynResOpenResFile = nullptr;
decltype(Exetable::ResCloseFile) dynResCloseFile = nullptr;
decltype(Exetable::RegionMakeDpath) dynRegionMakeDpath = nullptr;

void LoadExetable(const Exetable* table) {
  if (table == nullptr) return;
  // The pointers are copied one by one, so the table need not outlive this call. A second table
  // replaces all nine, even with nulls.
  dynRunwayGetMagHeading = table->RunwayGetMagHeading;
  dynRunwayGetPosition = table->RunwayGetPosition;
  dynPlaceGetSoundGroup = table->PlaceGetSoundGroup;
  dynPlaceTaxiDesignation = table->PlaceTaxiDesignation;
  dynPlaceGetRunway = table->PlaceGetRunway;
  dynconfig_get_raw = table->config_get_raw;
  dynResOpenResFile = table->ResOpenResFile;
  dynResCloseFile = table->ResCloseFile;
  dynRegionMakeDpath = table->RegionMakeDpath;
}

float RunwayGetMagHeading(const RunwayEnd* end) {
  return dynRunwayGetMagHeading ? dynRunwayGetMagHeading(end) : 0.0f;
}

int32_t RunwayGetPosition(const RunwayEnd* end) {
  return dynRunwayGetPosition ? dynRunwayGetPosition(end) : 0;
}

int32_t PlaceGetSoundGroup(const Place* place) {
  return dynPlaceGetSoundGroup ? dynPlaceGetSoundGroup(place) : 0;
}

int32_t PlaceTaxiDesignation(const Place* place) {
  return dynPlaceTaxiDesignation ? dynPlaceTaxiDesignation(place) : 0;
}

const RunwayEnd* PlaceGetRunway(const Place* place) {
  return dynPlaceGetRunway ? dynPlaceGetRunway(place) : nullptr;
}

int32_t config_get_raw(const char* name, char* buffer, int32_t length) {
  // Without a host function the buffer stays untouched, so a caller must look at the result before
  // reading it.
  return dynconfig_get_raw ? dynconfig_get_raw(name, buffer, length) : 0;
}

}  // namespace engspkr
