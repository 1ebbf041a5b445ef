// The host functions engspkr calls, kept from the table the host hands over.
#pragma once

#include "engspkr/voiceabi.h"

namespace engspkr {

extern decltype(Exetable::RunwayGetMagHeading) dynRunwayGetMagHeading;
extern decltype(Exetable::RunwayGetPosition) dynRunwayGetPosition;
extern decltype(Exetable::PlaceGetSoundGroup) dynPlaceGetSoundGroup;
extern decltype(Exetable::PlaceTaxiDesignation) dynPlaceTaxiDesignation;
extern decltype(Exetable::PlaceGetRunway) dynPlaceGetRunway;
extern decltype(Exetable::config_get_raw) dynconfig_get_raw;
extern decltype(Exetable::ResOpenResFile) dynResOpenResFile;
extern decltype(Exetable::ResCloseFile) dynResCloseFile;
extern decltype(Exetable::RegionMakeDpath) dynRegionMakeDpath;

// Copies the nine pointers; a null table leaves them as they are.
void LoadExetable(const Exetable* table);

// Plain calls with the host's names. Before a table arrives (or for an entry
// the host left null) they answer 0 / null rather than jump through null.
float RunwayGetMagHeading(const RunwayEnd* end);
int32_t RunwayGetPosition(const RunwayEnd* end);
int32_t PlaceGetSoundGroup(const Place* place);
int32_t PlaceTaxiDesignation(const Place* place);
const RunwayEnd* PlaceGetRunway(const Place* place);
int32_t config_get_raw(const char* name, char* buffer, int32_t length);

}  // namespace engspkr
