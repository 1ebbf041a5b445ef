// The airports, runways, beacons, taxi graphs and airspace rules in the
// running program: the region's files and airport list, the flight's weather,
// the scheduler and the position components.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/airportworld.h"
#include "atc/beacons.h"
#include "atc/controller.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/taxigraph.h"
#include "qm/dbglog.h"
#include "res/datapath.h"
#include "shell/gametime.h"
#include "world/objpos.h"
#include "world/regions.h"
#include "world/weather.h"
#include "world/worldcond.h"

namespace {

// A whole file from the directory (under the region's), with the name it was
// found under; false when it is not there.
bool ReadRegionFile(const char* dir, const char* file, std::vector<uint8_t>* bytes, std::string* where) {
  Datapath dp{};
  RegionMakeDpath(&dp, dir);
  std::FILE* f = DatapathOpen(&dp, file, "rb");
  *where = std::string(f && DatapathLastDir(&dp) ? DatapathLastDir(&dp) : "") + file;
  DatapathFree(&dp);
  if (!f) return false;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(f);
  return true;
}

void Say(const std::string& text) {
  LogWrite(text.c_str(), __FILE__, __LINE__);
  std::fprintf(stderr, "%s\n", text.c_str());
}

void Wind(float* from, float* speed) {
  const WeatherState* w = WorldWeatherState();
  *from = w->windFrom;
  *speed = w->windSpeed;
}
void SurfaceWind(float out[3]) {
  const WeatherState* w = WorldWeatherState();
  for (int i = 0; i < 3; ++i) out[i] = w->wind[i];
}
void Cloud(float* base, int32_t* kind) {
  const WeatherState* w = WorldWeatherState();
  *base = w->cloudBase;
  *kind = w->kind;
}
void After(void (*fn)(void*), void* data, double s) { SchedAfter(fn, data, s); }
void SetWorld(ObjPosStatic* p, const float w[3]) { ObjPosOpsOf(p)->ObjPosSetWorld(p, w); }
void SetAngles(ObjPosStatic* p, const int16_t a[3]) { ObjPosOpsOf(p)->ObjPosSetAngles(p, a); }

// Said once an airport, on the debug log and stderr, with the file.
void Incomplete(const char* ident, const char* lacks) {
  static std::set<std::string> said;
  if (!said.insert(ident).second) return;
  const char* file = RegionCurrent().lastAirportFile;
  char text[600];
  if (file[0])
    std::snprintf(text, sizeof text, "airport %s: \"%s\" is unreadable: %s; its record is incomplete", ident, file,
                  lacks);
  else
    std::snprintf(text, sizeof text, "airport %s: no \"fbo.cfg\"; its record is incomplete", ident);
  Say(text);
}

// Said once an airport and key, with the airport's file.
void KeyFault(const char* ident, const char* key, const char* problem) {
  static std::set<std::string> said;
  if (!said.insert(std::string(ident) + "/" + key).second) return;
  const char* file = RegionCurrent().lastAirportFile;
  char text[800];
  std::snprintf(text, sizeof text, "airport %s: \"%s\": \"%s\" %s", ident, file[0] ? file : "fbo.cfg", key, problem);
  Say(text);
}

float HourZulu() { return TimeOfDayZulu(); }

}  // namespace

void AirportUseWorld() {
  AirportEnv env;
  env.byIndex = AirportByIndex;
  env.wind = Wind;
  env.phase = TimeOfDayPhase;
  env.visibility = WeatherVisibility;
  env.cloud = Cloud;
  env.after = After;
  env.cancelData = SchedCancelData;
  env.setWorld = SetWorld;
  env.setAngles = SetAngles;
  env.incomplete = Incomplete;
  env.keyFault = KeyFault;
  env.temperature = WeatherTemperature;
  env.hourZulu = HourZulu;
  AirportEnvSet(env);
  RunwayEnv r;
  r.now = SchedTime;
  r.surfaceWind = SurfaceWind;
  // A sequence waiting for the runway goes on at the scheduler's next turn,
  // not inside the runway's own bookkeeping.
  r.resume = [](ScheduledStep* step) { AtcAfter(StepResume, step, 0.0); };
  RunwayEnvSet(r);
  GroundSetGraphLoader(TaxiGraphLoad);
}

TaxiGraph* TaxiGraphLoad(PlaceOwner* owner, Airport* airport, bool registerAll) {
  char dir[32];
  std::snprintf(dir, sizeof dir, "airports\\%.8s", AirportGetIdent(airport));
  std::vector<uint8_t> bytes;
  std::string where;
  if (!ReadRegionFile(dir, "taxigrph.fld", &bytes, &where)) return nullptr;
  std::string why;
  TaxiGraph* g = TaxiGraphParse(owner, airport, bytes.data(), bytes.size(), registerAll, &why);
  if (!g) Say("\"" + where + "\" is unreadable: " + why + "; the airport has no taxi graph");
  return g;
}

bool BeaconsLoad() {
  BeaconsFree();
  BeaconsSetNorth(RegionNorthAngle(nullptr));
  std::vector<uint8_t> bytes;
  std::string where;
  if (!ReadRegionFile("", "beacons.fld", &bytes, &where)) return false;
  std::string why;
  if (!BeaconsParse(bytes.data(), bytes.size(), &why)) {
    Say("\"" + where + "\" is unreadable: " + why + "; the region has no beacons");
    return false;
  }
  return true;
}

bool AirspaceLoad() {
  AirspaceFree();
  std::vector<uint8_t> bytes;
  std::string where;
  if (!ReadRegionFile("", "airspace.txt", &bytes, &where)) return false;
  const std::string text(bytes.begin(), bytes.end());
  AirspaceParse(text.c_str(), where.c_str());
  return true;
}
