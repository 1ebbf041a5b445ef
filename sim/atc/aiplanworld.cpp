// The route plan in the running program: "aiplan.txt" from the data path, the
// region's airports as its first points, way points converted from latitude
// and longitude to the region's grid.
#include <vector>

#include "atc/aiplan.h"
#include "atc/airport.h"
#include "qm/dbglog.h"
#include "res/resacc.h"
#include "world/datum.h"
#include "world/regions.h"

namespace {

bool ToRegion(const char* latitude, const char* longitude, double* x, double* y) {
  double northing = 0.0, easting = 0.0;
  LatLongToUtm(&northing, &easting, LatLongParse(latitude), LatLongParse(longitude));
  float local[2];
  RegionUtmToLocal(local, northing, easting);
  *x = local[0];
  *y = local[1];
  return true;
}

}  // namespace

bool AiPlanLoad() {
  std::vector<AiPlanAirport> airports;
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) {
    float c[3];
    AirportGetCenter(a, c);
    airports.push_back({AirportGetIdent(a), Dvec{c[0], c[1], c[2]}, AirportGetElevation(a), AirportNeedsRadarContact(a)});
  }
  char path[260];
  if (!ResFindFile("aiplan.txt", path, sizeof path)) {
    AiPlanLoadFrom(nullptr, airports, ToRegion);
    LogWrite("\"aiplan.txt\" is not on the data path: the traffic flies no routes", __FILE__, __LINE__);
    return false;
  }
  return AiPlanLoadFrom(path, airports, ToRegion);
}
