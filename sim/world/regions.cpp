/*
 * Finds the regions under the search roots, loads one of them with its airports, and keeps the
 * result in a single shared record, g_region, that the accessors below read. RegionsInit builds
 * the sorted list of region names and hands one to RegionLoad, which reads region.cfg into the
 * configuration, copies its keys into the record, and replaces the airports. AirportSelect works
 * in two modes set by the loading flag: while airports are being created it puts one airport's
 * files into the configuration, afterwards it only moves the current selection. RegionUnload
 * releases everything and leaves the record ready for another RegionsInit.
 */
#include "world/regions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/files.h"
#include "qm/dbglog.h"
#include "res/resacc.h"
#include "world/datum.h"

namespace {

// Both fields start at -1 because 0 is a valid airport index and counts as an open resource slot
// in the checks below; the rest starts as zero.
CurrentRegion g_region = [] {
  CurrentRegion r{};
  r.currentIndex = -1;
  r.resreg = -1;
  return r;
}();

// Ignores the key it is given, so every key of a region or airport file enters the configuration
// at the same level.
int32_t LevelSix(const char*) { return kConfigLevelFile; }

// Changes ASCII letters only, in place, so the result and the sort order do not depend on the
// locale.
void Lower(char* s) {
  for (; *s; ++s)
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
}

// Every entry matching the patterns on a search path, lower-cased, sorted by
// byte value, duplicates dropped; names longer than `most` are passed over.
std::vector<std::string> ListNames(Datapath* path, std::initializer_list<const char*> patterns, size_t most) {
  std::vector<std::string> names;
  for (const char* pattern : patterns) {
    DatapathEnum* e = DatapathEnumOpen(path, pattern, 1);
    while (const char* found = DatapathEnumNext(e)) {
      std::string name(found);
      if (name == "." || name == ".." || name.empty() || name.size() > most) continue;
      Lower(name.data());
      // The list stays sorted after each insertion, so one binary search gives both the place and
      // the duplicate check: "Bay" under one root and "bay" under another become a single "bay".
      auto at = std::lower_bound(names.begin(), names.end(), name);
      if (at == names.end() || *at != name) names.insert(at, name);
    }
    DatapathEnumClose(e);
  }
  return names;
}

// Clearing first means a missing key gives zeros, and a key with too few values leaves zeros at
// the end.
void ReadFloats(const char* key, float* out, int count) {
  int n = count;
  for (int i = 0; i < count; ++i) out[i] = 0.0f;
  config_get_values(key, kConfigFloat, out, &n);
}

// Drops the keys that came from the airport file read last.
void ForgetLastAirportFile() {
  if (!g_region.lastAirportFile[0] && !g_region.lastAirportFile2[0]) return;
  struct Collect {
    std::vector<std::string> names;
  } collect;
  // The names are collected first and unset afterwards, so the configuration is not changed while
  // it is being enumerated. The callback captures nothing; the list reaches it through the data
  // pointer.
  config_enumerate(
      [](const ConfigElem* v, void* data) {
        char source[300];
        // Both files of the airport read last: a key of its "fbo2.cfg" left
        // behind would be taken for the next airport's own (its
        // frequencies, its tower's name).
        if (config_get_source(v->name, source, sizeof source) == 0 &&
            ((g_region.lastAirportFile[0] && std::strcmp(source, g_region.lastAirportFile) == 0) ||
             (g_region.lastAirportFile2[0] && std::strcmp(source, g_region.lastAirportFile2) == 0)))
          static_cast<Collect*>(data)->names.emplace_back(v->name);
        return 0;
      },
      &collect);
  for (const std::string& name : collect.names) config_unset(name.c_str());
  // Forgotten with its keys: an airport without a file of its own must not
  // be taken for the one read before.
  g_region.lastAirportFile[0] = '\0';
  g_region.lastAirportFile2[0] = '\0';
}

void FreeNames() {
  delete[] g_region.regionNames;
  g_region.regionNames = nullptr;
  g_region.regionCount = 0;
}

// The airport array is walked to its null end, so it must still be whole here. currentAirport is
// cleared too, as it would otherwise point at a freed record, and currentIndex returns to -1 so
// that the next AirportSelect cannot mistake an index of the old list for the current one.
void FreeAirports() {
  DatapathFree(&g_region.airportPath);
  if (g_region.airports) {
    AiDataFree();
    for (Airport** a = g_region.airports; *a; ++a) AirportFree(*a);
    delete[] g_region.airports;
    g_region.airports = nullptr;
  }
  delete[] g_region.airportNames;
  g_region.airportNames = nullptr;
  g_region.airportCount = 0;
  g_region.currentAirport = nullptr;
  g_region.currentIndex = -1;
}

void AirportsLoad() {
  Datapath airports{};
  RegionMakeDpath(&airports, "airports");
  DatapathSetFindFlags(&airports, false, true);
  // An airport is named by 3 or 4 characters; other entries are not airports.
  std::vector<std::string> names = ListNames(&airports, {"???", "????"}, 4);
  DatapathFree(&airports);
  // Whatever the patterns let through, shorter names are dropped here; the limit of 4 given to
  // ListNames makes each name fit its 5 bytes.
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.size() < 3; }),
              names.end());
  if (names.empty()) return;
  char wanted[80];
  // Later reads override earlier ones: the first name in the list, then the region's
  // "reg_airport", then "airport". With airports abc, dema and demb, reg_airport demb and airport
  // DEMA, the result is DEMA. This has to come before the loop, where AirportSelect writes the
  // "airport" key itself.
  std::snprintf(wanted, sizeof wanted, "%s", names[0].c_str());
  config_get_raw("reg_airport", wanted, sizeof wanted - 1);
  config_get_raw("airport", wanted, sizeof wanted - 1);
  g_region.airportNames = new char[names.size()][5]{};
  g_region.airportCount = static_cast<int32_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) std::snprintf(g_region.airportNames[i], 5, "%s", names[i].c_str());
  ForgetLastAirportFile();
  DensityLoad();
  // With the flag set, AirportSelect reads the airport's files and leaves the current selection
  // alone, so currentIndex stays -1 throughout the loop.
  g_region.loading = true;
  // The extra zeroed slot is the null end that FreeAirports relies on. Slots not yet filled are
  // null too, so AirportByIndex returns null for an airport still to be created.
  g_region.airports = new Airport*[names.size() + 1]{};
  for (size_t i = 0; i < names.size(); ++i) {
    // The result is ignored on purpose: it is false for an airport that lacks one of its two
    // files, and that airport is created all the same. Selecting must come first, because
    // AirportCreate finds the airport's keys in the configuration.
    AirportSelect(g_region.airportNames[i]);
    g_region.airports[i] = AirportCreate(g_region.airportNames[i]);
  }
  g_region.loading = false;
  AiModelLoad();
  DensityFinish();
  // Needs the flag off and the array filled, since the selection now looks up a finished record.
  // It also drops the keys of the airport read last in the loop.
  if (!AirportSelect(wanted)) AirportSelect(g_region.airportNames[0]);
}

}  // namespace

const CurrentRegion& RegionCurrent() { return g_region; }

void RegionsInit() {
  DatapathFree(&g_region.regionsPath);
  DatapathSetFindFlags(&g_region.regionsPath, false, true);
  DatapathAddDir(&g_region.regionsPath, "regions");
  char parent[40] = "";
  if (config_get_raw("parent", parent, sizeof parent - 1) && parent[0])
    DatapathAddDir(&g_region.regionsPath, (std::string(parent) + "\\regions").c_str());
  FreeNames();
  std::vector<std::string> names = ListNames(&g_region.regionsPath, {"*"}, 95);
  // One entry more than needed, so the array exists even when no region is found.
  g_region.regionNames = new char[names.size() + 1][96]{};
  g_region.regionCount = static_cast<int32_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) std::snprintf(g_region.regionNames[i], 96, "%s", names[i].c_str());
  char wanted[97] = "sanfran";
  config_get_raw("region", wanted, 96);
  // The first listed region is the fallback both for an unknown name and for a region that has no
  // region.cfg.
  if (!RegionLoad(wanted) && g_region.regionCount > 0) RegionLoad(g_region.regionNames[0]);
}

// Compares without case but goes on with the listed lower-case spelling. A null or unlisted name
// returns false before anything is changed.
bool RegionLoad(const char* name) {
  int index = -1;
  for (int i = 0; name && i < g_region.regionCount; ++i)
    if (strcasecmp(g_region.regionNames[i], name) == 0) index = i;
  if (index < 0) return false;
  const char* listed = g_region.regionNames[index];
  config_set_text("region", listed, kConfigLevelTyped);
  DatapathFree(&g_region.regionPath);
  DatapathSetFindFlags(&g_region.regionPath, false, false);
  for (int i = 0; i < g_region.regionsPath.count; ++i) {
    // The stored directories already end in a separator, so the name is simply appended. A region
    // present under both roots contributes both directories.
    std::string dir = std::string(g_region.regionsPath.dirs[i]) + listed;
    if (platform::DirectoryExists(dir)) DatapathAddDir(&g_region.regionPath, dir.c_str());
  }
  char cfg[300];
  if (!DatapathFind(&g_region.regionPath, "region.cfg", cfg, sizeof cfg)) {
    LogWrite(LogFormat("region %s has no region.cfg", listed), __FILE__, __LINE__);
    return false;
  }
  config_read_file(cfg, LevelSix);
  g_region.reg_name[0] = '\0';
  config_get_raw("reg_name", g_region.reg_name, sizeof g_region.reg_name - 1);
  ReadFloats("reg_north", &g_region.reg_north, 1);
  ReadFloats("reg_utm_offset", g_region.reg_utm_offset, 2);
  g_region.reg_utm_zone = 0;
  config_get_value("reg_utm_zone", kConfigInt, &g_region.reg_utm_zone);
  static const char* const kMap[3] = {"reg_map_col1", "reg_map_col2", "reg_map_col3"};
  static const char* const kInverse[3] = {"reg_imap_col1", "reg_imap_col2", "reg_imap_col3"};
  // Each key is one column, the third being the offset. With columns (0.01, 0, 0), (0, -0.01, 0)
  // and (320, 240, 1), world point (8000, 3000) maps to x = 80 + 320 = 400 and y = -30 + 240 =
  // 210.
  for (int c = 0; c < 3; ++c) {
    ReadFloats(kMap[c], g_region.mapTransform[c], 3);
    ReadFloats(kInverse[c], g_region.inverseMapTransform[c], 3);
  }
  DatumSelect(nullptr, g_region.reg_utm_zone);
  FreeAirports();
  AirportsLoad();
  BeaconsLoad();
  LanguagePilesMount(nullptr);
  // A region loaded over another closes the other's resource file first.
  if (g_region.resreg >= 0) ResCloseFile(g_region.resreg);
  g_region.resreg = -1;
  char res[300];
  if (DatapathFind(&g_region.regionPath, "resreg.res", res, sizeof res)) {
    g_region.resreg = ResOpenResFile(res, 0, false);
    LogWrite(LogFormat("region resources %s: %s", res, g_region.resreg >= 0 ? "open" : "not opened"), __FILE__,
             __LINE__);
  }
  std::string list;
  for (int i = 0; i < g_region.airportCount; ++i) list += std::string(i ? " " : "") + g_region.airportNames[i];
  const Airport* current = g_region.currentIndex >= 0 ? g_region.airports[g_region.currentIndex] : nullptr;
  LogWrite(LogFormat("region %s loaded: airports %s", listed, list.c_str()), __FILE__, __LINE__);
  LogWrite(LogFormat("datum %s zone %d, airport %s", DatumCurrent().name, DatumCurrent().zone,
                     current ? g_region.airportNames[g_region.currentIndex] : "none"),
           __FILE__, __LINE__);
  if (SndManagerExists()) SndVoiceSetup();
  return true;
}

// The voices go first, while the region's resource file is still open. Pointers are nulled and the
// slot is set to -1, so a second call in a row finds nothing left to release.
void RegionUnload() {
  if (SndManagerExists()) SndVoiceTeardown();
  if (g_region.resreg >= 0) ResCloseFile(g_region.resreg);
  g_region.resreg = -1;
  DatapathFree(&g_region.regionPath);
  FreeNames();
  FreeAirports();
  BeaconsFree();
  DatapathFree(&g_region.regionsPath);
  g_region.lastAirportFile[0] = '\0';
  g_region.lastAirportFile2[0] = '\0';
}

// The live path, not a copy: the next RegionLoad or RegionUnload changes it.
Datapath* RegionGetDatapath() { return &g_region.regionPath; }

// Frees what the target held, so it must be zeroed or a path built earlier; the caller frees the
// result. A null name gives the region's own directories.
void RegionMakeDpath(Datapath* out, const char* name) {
  if (!out) return;
  DatapathFree(out);
  for (int i = 0; i < g_region.regionPath.count; ++i)
    DatapathAddDir(out, (std::string(g_region.regionPath.dirs[i]) + (name ? name : "")).c_str());
}

// Northing comes first in the arguments, but local[0] is east and local[1] north. The subtraction
// is done in double, since a float near 4,163,714 can only step by 0.25.
void RegionUtmToLocal(float local[2], double northing, double easting) {
  local[0] = static_cast<float>(easting - g_region.reg_utm_offset[0]);
  local[1] = static_cast<float>(northing - g_region.reg_utm_offset[1]);
}

// Latitude goes to out[0] and longitude to out[1]; the height is not read. No zone is passed on
// here: RegionLoad gives it to DatumSelect.
void RegionLocalToLatLong(double out[2], const float* position) {
  double easting = position[0] + static_cast<double>(g_region.reg_utm_offset[0]);
  double northing = position[1] + static_cast<double>(g_region.reg_utm_offset[1]);
  UtmToLatLong(&out[0], &out[1], northing, easting);
}

float RegionNorthAngle(const float*) { return g_region.reg_north; }
float RegionMagneticDip(const float*) { return 0.0f; }

// The names belong to the region and last until its airports are freed; the count may be null.
const char (*AirportsGetNames(int32_t* count))[5] {
  if (count) *count = g_region.airportCount;
  return g_region.airportNames;
}

// Null past the end lets a caller loop from 0 until null without knowing the count.
Airport* AirportByIndex(int32_t i) {
  if (!g_region.airports || i < 0 || i >= g_region.airportCount) return nullptr;
  return g_region.airports[i];
}

Airport* AirportCurrent() { return g_region.currentAirport; }

// An unknown or null name returns false and keeps the present selection. While loading, true means
// both of the airport's files were found; otherwise it means the airport is now current.
bool AirportSelect(const char* name) {
  int index = -1;
  for (int i = 0; name && i < g_region.airportCount; ++i)
    if (strcasecmp(g_region.airportNames[i], name) == 0) index = i;
  if (index < 0) return false;
  if (index == g_region.currentIndex) return true;
  const char* listed = g_region.airportNames[index];
  config_set_text("airport", listed, kConfigLevelTyped);
  // Must precede the reads below, so that the next airport does not inherit keys it lacks.
  ForgetLastAirportFile();
  DatapathFree(&g_region.airportPath);
  Datapath airports{};
  RegionMakeDpath(&airports, "airports");
  for (int i = 0; i < airports.count; ++i) {
    std::string dir = std::string(airports.dirs[i]) + listed;
    if (platform::DirectoryExists(dir)) DatapathAddDir(&g_region.airportPath, dir.c_str());
  }
  DatapathFree(&airports);
  if (g_region.loading) {
    char file[300];
    bool ok = DatapathFind(&g_region.airportPath, "fbo.cfg", file, sizeof file);
    if (ok) {
      config_read_file(file, LevelSix);
      // Kept so that ForgetLastAirportFile can match it against the source recorded for each key.
      std::snprintf(g_region.lastAirportFile, sizeof g_region.lastAirportFile, "%s", file);
    }
    if (DatapathFind(&g_region.airportPath, "fbo2.cfg", file, sizeof file)) {
      config_read_file(file, LevelSix);
      std::snprintf(g_region.lastAirportFile2, sizeof g_region.lastAirportFile2, "%s", file);
    } else {
      ok = false;
    }
    return ok;
  }
  g_region.currentAirport = AirportFind(listed);
  g_region.currentIndex = index;
  return true;
}
