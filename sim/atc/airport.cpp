/*
 * Turns the configuration being read into an airport with its controllers and runway ends, owns
 * both until AirportFree, and answers questions about the region's airports. Other airports are
 * reached through the hooks in g_env, so the searches by ident, distance or frequency walk the
 * list until the hook returns null. A flight start picks the active runway ends from the wind, and
 * the choice of the best end for an aircraft then looks at those alone. A sorted, paged index of
 * airports is built on first use and dropped whenever an airport is created or freed.
 */
#include "atc/airport.h"

#include "atc/ground.h"

#include "atc/density.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "atc/airspace.h"
#include "atc/controller.h"
#include "atc/path.h"
#include "atc/pathseg.h"
#include "atc/runway.h"
#include "atc/taxigraph.h"
#include "config/config.h"
#include "m3d/m3.h"

namespace {

// A hook may be null and is tested before each call. Without byIndex the region counts as having
// no airports; the weather hooks fall back to fixed values.
AirportEnv g_env;

constexpr double kDeg = 57.29577951308232;

Airport* ByIndex(int32_t i) { return g_env.byIndex ? g_env.byIndex(i) : nullptr; }

// The smallest positive measure wins, and zero or less rules an end out. With measures 0, 900 and
// 400 the third end is returned; on a tie the lower slot stays. Ends that are not active are
// skipped, so the result depends on AirportSelectActiveRunways having run.
RunwayEnd* Best(const Airport* a, const Agent* aircraft, float (*measure)(const RunwayEnd*, const Agent*)) {
  if (!a) return nullptr;
  RunwayEnd* best = nullptr;
  float bestValue = 0.0f;
  for (RunwayEnd* r : a->runways) {
    if (!r || !RunwayIsActive(r)) continue;
    const float v = measure(r, aircraft);
    if (v <= 0.0f) continue;
    if (!best || v < bestValue) {
      best = r;
      bestValue = v;
    }
  }
  return best;
}

// Size of the smallest angle in degrees equal to d, without its sign: 350 becomes -10 and returns
// 10. The result lies between 0 and 180, so left and right deviations compare alike.
float Fold(float d) {
  while (d > 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  return std::fabs(d);
}

// Runs later through the after hook with the airport as its data pointer. That same pointer is
// what AirportFree and AirportFlightEnd hand to cancelData.
void LightsOut(void* data) {
  auto* a = static_cast<Airport*>(data);
  a->lightLevel = a->lightLevel2 = 0.0f;
}

// The first subscript is the filter, then the page, then the slot. A label has room for five
// characters and the terminator, exactly what "[A-C]" takes. The page pointers are borrowed, not
// owned.
struct Index {
  bool built = false;
  Airport* pages[3][8][8] = {};
  char labels[3][8][6] = {};
};
Index g_index;

// A missing or empty name gives the null character, which IndexBuild rejects as not being a
// letter. That also keeps null names away from its strcasecmp.
char Initial(const Airport* a) {
  const char* n = a->name ? a->name : "";
  return static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
}

// Airports without a tower fail each filter. Filter 1 asks for an ILS end that is active at the
// moment the index is built, filter 2 for an airport that needs no radar contact, and filter 0
// adds nothing more.
bool PassesFilter(const Airport* a, int32_t filter) {
  if (!a->tower) return false;
  if (filter == 1) return AirportBestIlsRunway(a, nullptr) != nullptr;
  if (filter == 2) return a->needsRadarContact == 0;
  return true;
}

// Groups airports by initial and packs whole letters onto pages of eight. With 5 under A, 3 under
// B and 2 under C, the first page is "[A-B]" and full, and C opens the next as "[C]".
void IndexBuild() {
  g_index = Index{};
  g_index.built = true;
  for (int32_t f = 0; f < 3; ++f) {
    Airport* letters[26][8] = {};
    int32_t counts[26] = {};
    for (int32_t i = 0; Airport* a = ByIndex(i); ++i) {
      const char c = Initial(a);
      if (c < 'A' || c > 'Z' || !PassesFilter(a, f)) continue;
      int32_t& n = counts[c - 'A'];
      // A ninth airport under one letter is dropped, in list order and before sorting. The limit
      // guarantees that a letter fits on one page, which the page break below relies on.
      if (n < 8) letters[c - 'A'][n++] = a;
    }
    for (int32_t l = 0; l < 26; ++l)
      for (int32_t i = 0; i < counts[l]; ++i)
        for (int32_t j = i + 1; j < counts[l]; ++j)
          if (strcasecmp(letters[l][j]->name, letters[l][i]->name) < 0) std::swap(letters[l][i], letters[l][j]);
    int32_t page = 0, used = 0, firstLetter = -1, lastLetter = -1;
    // Labels the current page from its first and last letter, so it must run before page or
    // firstLetter changes. A page without letters keeps an empty label, which AirportIndexLabel
    // reports as null.
    auto close = [&] {
      if (firstLetter < 0) return;
      char* label = g_index.labels[f][page];
      if (firstLetter == lastLetter) std::snprintf(label, 6, "[%c]", 'A' + firstLetter);
      else std::snprintf(label, 6, "[%c-%c]", 'A' + firstLetter, 'A' + lastLetter);
    };
    for (int32_t l = 0; l < 26 && page < 8; ++l) {
      if (!counts[l]) continue;
      if (used + counts[l] > 8) {
        close();
        // Letters that would need a ninth page are left out. page is then 8, and the test after
        // the loop keeps close from writing past the labels.
        if (++page >= 8) break;
        used = 0;
        firstLetter = -1;
      }
      if (firstLetter < 0) firstLetter = l;
      lastLetter = l;
      for (int32_t i = 0; i < counts[l]; ++i) g_index.pages[f][page][used++] = letters[l][i];
    }
    if (page < 8) close();
  }
}

}  // namespace

void AirportEnvSet(const AirportEnv& env) { g_env = env; }
const AirportEnv& AirportEnvGet() { return g_env; }

// The braces zero the structure, which matters because AirportFromConfig deletes the old name. The
// ident given here stays only if the configuration has no "airport" entry, and then identifies the
// airport in the report of what is lacking.
Airport* AirportCreate(const char* ident) {
  auto* a = new Airport{};
  std::snprintf(a->ident, sizeof a->ident, "%.4s", ident ? ident : "");
  AirportFromConfig(a);
  AirportIndexForget();
  return a;
}

// Clears the runway and controller pointers without freeing what they point to, so the airport
// must not own any when this is called. The name is the exception: it is released and replaced.
void AirportFromConfig(Airport* a) {
  for (RunwayEnd*& r : a->runways) r = nullptr;
  a->ground = a->tower = a->atis = a->radar = a->extra = nullptr;
  const char* lacks = nullptr;
  // Keeps the first missing item only; later ones do not overwrite it.
  auto lack = [&](const char* what) {
    if (!lacks) lacks = what;
  };
  char text[256] = "";
  if (config_get_raw("airport", text, 4)) std::snprintf(a->ident, sizeof a->ident, "%.4s", text);
  else lack("no \"airport\"");
  text[0] = '\0';
  if (!config_get_raw("fbo_name", text, 255)) lack("no \"fbo_name\"");
  delete[] a->name;
  a->name = new char[std::strlen(text) + 1];
  std::strcpy(a->name, text);
  // The presence of the key decides; its value is not looked at.
  a->needsRadarContact = config_get_raw("fbo_radar_contact_needed", nullptr, 0) ? 1 : 0;
  if (!config_get_value("fbo_type", kConfigInt, &a->kind)) lack("no \"fbo_type\"");
  char sign[32] = "";
  unsigned id = 0;
  if (!config_get_raw("fbo_sign_resid", sign, sizeof sign - 1) || std::sscanf(sign, "0x%x", &id) != 1)
    lack("no \"fbo_sign_resid\" of the form 0x<hex>");
  a->signResId = static_cast<int32_t>(id);
  int count = 3;
  float c[3] = {0, 0, 0};
  if (!config_get_values("fbo_center", kConfigFloat, c, &count) || count != 3) lack("no \"fbo_center\" of three numbers");
  std::memcpy(a->center, c, sizeof c);
  const bool complete = lacks == nullptr;
  // A damaged airport file would leave the airport without controllers
  // and at the region's origin without a word.
  if (!complete && g_env.incomplete) g_env.incomplete(a->ident, lacks);
  // An incomplete airport gets no controllers at all, and a complete one gets tower, ATIS and
  // radar only if it has an "fbo_airport_name". A null tower is therefore the mark of an
  // uncontrolled field for the functions below.
  if (complete) {
    a->ground = GroundCreate(a);
    a->radarAirport[0] = '\0';
    char radar[8] = "";
    if (config_get_raw("fbo_radar_airport", radar, 4)) std::snprintf(a->radarAirport, sizeof a->radarAirport, "%.4s", radar);
    if (config_get_raw("fbo_airport_name", nullptr, 0)) {
      a->tower = TowerCreate(a);
      a->atis = AtisCreate(a);
      a->radar = RadarCreateForAirport(a);
    }
  }
  // The results of the three reads are ignored, so these defaults stand wherever a read writes
  // nothing.
  a->patternCap = 5;
  a->takeoffCap = 3;
  a->groundCap = 10;
  config_get_value("pattern_cap", kConfigInt, &a->patternCap);
  config_get_value("takeoff_cap", kConfigInt, &a->takeoffCap);
  config_get_value("ground_cap", kConfigInt, &a->groundCap);
  // The slots were emptied at the top, so the ends found here were added by the calls in between.
  // They are completed last, once the controllers exist.
  for (RunwayEnd* r : a->runways)
    if (r) RunwayComplete(r);
}

void AirportFree(Airport* a) {
  if (!a) return;
  // Must come first: a LightsOut still waiting would otherwise write to the airport after it is
  // deleted.
  if (g_env.cancelData) g_env.cancelData(a);
  // The runway ends hold handles to the ground controller's places: they go
  // before it.
  for (RunwayEnd*& r : a->runways) {
    RunwayFree(r);
    r = nullptr;
  }
  ControllerFree(a->ground);
  ControllerFree(a->tower);
  ControllerFree(a->atis);
  ControllerFree(a->radar);
  ControllerFree(a->extra);
  delete[] a->name;
  delete a;
  // The index holds plain pointers to airports, so it may not be used again before a rebuild.
  AirportIndexForget();
}

// Active ends are chosen before the controllers are activated. A controlled field whose tower is
// not a unicom has both light levels full in any phase but 2; otherwise only lightLevel2 may come
// on, for poor weather. A missing phase hook counts as phase 2.
void AirportFlightStart(Airport* a) {
  if (!a) return;
  if (a->tower) {
    AirportSelectActiveRunways(a);
    for (AtcController* c : {a->tower, a->ground, a->atis, a->radar, a->extra})
      if (c) AgentActivate(c);
  }
  const int32_t phase = g_env.phase ? g_env.phase() : 2;
  if (a->tower && AgentGetKind(a->tower) != kAgentUnicom && phase != 2) {
    a->lightLevel = a->lightLevel2 = 1.0f;
    return;
  }
  a->lightLevel = 0.0f;
  float base = 1.0e9f;
  int32_t kind = 0;
  if (g_env.cloud) g_env.cloud(&base, &kind);
  const float vis = g_env.visibility ? g_env.visibility(a) : 20.0f;
  // Visibility below 5 is enough alone; the cloud test needs both a base under 457.2 m (1500 ft)
  // above the field and kind 3 or 4. At a field 100 m high, such a cloud at 500 m turns the level
  // on, since the limit is 557.2 m.
  a->lightLevel2 = vis < 5.0f || (base < a->center[2] + 457.2f && (kind == 3 || kind == 4)) ? 1.0f : 0.0f;
}

void AirportFlightEnd(Airport* a) {
  if (!a) return;
  if (a->tower)
    for (AtcController* c : {a->tower, a->ground, a->atis, a->radar, a->extra})
      if (c) AgentDeactivate(c);
  if (g_env.cancelData) g_env.cancelData(a);
}

AtcController* AirportGetGround(const Airport* a) { return a ? a->ground : nullptr; }
AtcController* AirportGetTower(const Airport* a) { return a ? a->tower : nullptr; }
AtcController* AirportGetAtis(const Airport* a) { return a ? a->atis : nullptr; }
const char* AirportGetIdent(const Airport* a) { return a ? a->ident : ""; }
const char* AirportGetName(const Airport* a) { return a && a->name ? a->name : ""; }
// Without a tower the configured kind is hidden behind 8, except for kind 3, which is passed on.
int AirportGetKind(const Airport* a) {
  if (!a) return 1;
  if (!a->tower && a->kind != 3) return 8;
  return a->kind;
}
uint32_t AirportGetSignResId(const Airport* a) { return a ? static_cast<uint32_t>(a->signResId) : 0; }
void AirportGetCenter(const Airport* a, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a ? a->center[i] : 0.0f;
}
const float* AirportGetCenterPtr(const Airport* a) { return a ? a->center : nullptr; }
float AirportGetElevation(const Airport* a) { return a ? a->center[2] : 0.0f; }
float* AirportGetLightLevel(Airport* a) { return a ? &a->lightLevel : nullptr; }
// The three caps are read without a null test, unlike the getters around them, so the caller must
// hold an airport.
int32_t AirportGetPatternCap(const Airport* a) { return a->patternCap; }
int32_t AirportGetTakeoffCap(const Airport* a) { return a->takeoffCap; }
int32_t AirportGetGroundCap(const Airport* a) { return a->groundCap; }
bool AirportNeedsRadarContact(const Airport* a) { return a && a->needsRadarContact; }
RunwayEnd* AirportGetRunway(const Airport* a, int32_t i) { return a && i >= 0 && i < 8 ? a->runways[i] : nullptr; }
// Returns 8, one past the last slot, for an end that is not found or a null argument.
// AirportGetRunway answers null for that index.
int32_t AirportRunwayIndex(const Airport* a, const RunwayEnd* end) {
  for (int32_t i = 0; a && end && i < 8; ++i)
    if (a->runways[i] == end) return i;
  return 8;
}
double AirportGetGroundFrequency(const Airport* a) { return a && a->ground ? AgentGetFrequency(a->ground) : 0.0; }
double AirportGetTowerFrequency(const Airport* a) { return a && a->tower ? AgentGetFrequency(a->tower) : 0.0; }
double AirportGetAtisFrequency(const Airport* a) { return a && a->atis ? AgentGetFrequency(a->atis) : 0.0; }

// Prefers the airport's own radar, then that of the airport named in radarAirport. If no name is
// configured, the airspace search supplies one and it is remembered, so a successful search is not
// repeated. The named airport's radar pointer is taken directly, without following its own
// reference further.
AtcController* AirportGetRadar(Airport* a) {
  if (!a) return nullptr;
  if (a->radar) return a->radar;
  if (!a->radarAirport[0]) {
    Airport* found = AirportFindRadarAirport(a);
    if (found) std::snprintf(a->radarAirport, sizeof a->radarAirport, "%s", found->ident);
  }
  Airport* other = a->radarAirport[0] ? AirportFind(a->radarAirport) : nullptr;
  return other && other != a ? other->radar : nullptr;
}

Airport* AirportFindRadarAirport(Airport* a) {
  // Two airports without a radar whose rules name each other would ask each
  // other for ever: a chain longer than the region's airports finds none.
  static int depth = 0;
  if (depth > 16) return nullptr;
  // Declared after the depth test, so a refused call is not counted, while each return below takes
  // the count back down.
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } guard;
  FlightPath* p = PathCreate();
  const Dvec from{a->center[0], a->center[1], a->center[2]};
  PathSetStartPoint(p, from, PathNow());
  // Probes the airspace with a short path rising from the field's centre to 8000 ft (2438.4 m)
  // above it; the facility found there decides whose radar serves the airport.
  PathAppendRaw(p, PathSegSlow(), Dvec{from.x, from.y, from.z + 2438.4});
  PathComputeTimes(p);
  const AirspaceFacility* f = AirspaceFind(p, 1);
  Airport* result = nullptr;
  if (f && f->airport) {
    AtcController* radar = f->airport->radar;
    if (!radar && f->airport != a) radar = AirportGetRadar(f->airport);
    if (radar) result = AgentGetAirport(radar);
  }
  PathFree(p);
  return result;
}

Airport* AirportFind(const char* ident) {
  for (int32_t i = 0; ident; ++i) {
    Airport* a = ByIndex(i);
    if (!a) break;
    if (strcasecmp(a->ident, ident) == 0) return a;
  }
  return nullptr;
}

// For an airport not in the list the result is the number of airports, not -1: with 12 airports it
// is 12.
int32_t AirportIndexOf(const Airport* a) {
  int32_t i = 0;
  for (; ByIndex(i); ++i)
    if (ByIndex(i) == a) return i;
  return i;
}

// Compares squared distances, height included, which gives the same order without a square root.
// Kinds 3 and 7 are passed over; null means nothing else exists.
Airport* AirportNearest(const float p[3]) {
  Airport* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; Airport* a = ByIndex(i); ++i) {
    if (a->kind == 3 || a->kind == 7) continue;
    const float dx = a->center[0] - p[0], dy = a->center[1] - p[1], dz = a->center[2] - p[2];
    const float d = dx * dx + dy * dy + dz * dz;
    if (!best || d < bestD) {
      best = a;
      bestD = d;
    }
  }
  return best;
}

// n counts the matching towers in list order from zero, among the first ten at most. The tolerance
// of 0.001 absorbs rounding in the frequency. The tower answers only if the contacted hook says
// so; otherwise the airport's ATIS is returned.
AtcController* AirportControllerOnFrequency(double mhz, int32_t n) {
  Airport* found[10];
  int32_t count = 0;
  for (int32_t i = 0; count < 10; ++i) {
    Airport* a = ByIndex(i);
    if (!a) break;
    if (a->tower && std::fabs(AgentGetFrequency(a->tower) - mhz) <= 0.001) found[count++] = a;
  }
  if (n < 0 || n >= count) return nullptr;
  Airport* a = found[n];
  return g_env.contacted && g_env.contacted(a->tower) ? a->tower : a->atis;
}

const char* AirportIndexLabel(int32_t page, int32_t filter) {
  if (page < 0 || page >= 8 || filter < 0 || filter >= 3) return nullptr;
  if (!g_index.built) IndexBuild();
  const char* l = g_index.labels[filter][page];
  return l[0] ? l : nullptr;
}

Airport* AirportIndexEntry(int32_t page, int32_t slot, int32_t filter) {
  if (page < 0 || page >= 8 || slot < 0 || slot >= 8 || filter < 0 || filter >= 3) return nullptr;
  if (!g_index.built) IndexBuild();
  return g_index.pages[filter][page][slot];
}

// Only the flag is cleared. The old page pointers remain but are not read, because both lookups
// test the flag and IndexBuild starts from an empty index.
void AirportIndexForget() { g_index.built = false; }

// Finds an end or creates it, so a lookup can change the airport. The caller's text is upper-cased
// in place: "27l" becomes "27L".
RunwayEnd* AirportRunwayByName(Airport* a, char* designator) {
  for (int i = 0; i < 3 && designator[i]; ++i)
    designator[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(designator[i])));
  for (RunwayEnd* r : a->runways)
    if (r && std::strncmp(RunwayGetName(r), designator, 3) == 0) return r;
  // A new runway needs two neighbouring free slots, one for each direction, and null is returned
  // when there are none. Eight slots hold four runways.
  for (int32_t i = 0; i + 1 < 8; ++i) {
    if (a->runways[i]) continue;
    if (a->runways[i + 1]) continue;
    RunwayEnd* e = RunwayCreatePair(designator);
    a->runways[i] = e;
    a->runways[i + 1] = RunwayGetReciprocal(e);
    e->slot = i;
    RunwayGetReciprocal(e)->slot = i + 1;
    return e;
  }
  return nullptr;
}

// Considers inactive ends too, but passes over those without a threshold position.
RunwayEnd* AirportNearestRunway(const Airport* a, const float p[3]) {
  RunwayEnd* best = nullptr;
  float bestD = 0.0f;
  for (RunwayEnd* r : a->runways) {
    float t[3];
    if (!r || !RunwayThresholdPosition(r, t)) continue;
    const float dx = t[0] - p[0], dy = t[1] - p[1], dz = t[2] - p[2];
    const float d = dx * dx + dy * dy + dz * dz;
    if (!best || d < bestD) {
      best = r;
      bestD = d;
    }
  }
  return best;
}

RunwayEnd* AirportBestIlsRunway(const Airport* a, const Agent* c) { return Best(a, c, RunwayMeasureIls); }
RunwayEnd* AirportBestLandingRunway(const Airport* a, const Agent* c) { return Best(a, c, RunwayMeasureLanding); }
RunwayEnd* AirportBestTakeoffRunway(const Airport* a, const Agent* c) { return Best(a, c, RunwayMeasureTakeoff); }
RunwayEnd* AirportBestWindRunway(const Airport* a, const Agent* c) { return Best(a, c, RunwayMeasureWind); }

void AirportSelectActiveRunways(Airport* a) {
  float from = 290.0f, speed = 0.0f;
  if (g_env.wind) g_env.wind(&from, &speed);
  // A wind this weak counts as calm, and the direction falls back to 290 degrees.
  if (speed < 2.54f) from = 290.0f;
  const float target = from + 360.0f;
  const RunwayEnd* chosen = nullptr;
  float chosenAngle = 0.0f;
  bool ilsOnly = false;
  for (RunwayEnd* r : a->runways) {
    if (!r) continue;
    const float d = Fold(target - RunwayGetHeading(r));
    // This holds even if the ILS end points away from the wind: in a light wind from 270 degrees,
    // an ILS end heading 90 beats a plain end heading 270.
    if (speed < 7.62f && RunwayHasIls(r) && !ilsOnly) {
      // Light wind: the first ILS end replaces any earlier choice, and from
      // here on only ILS ends compete.
      ilsOnly = true;
      chosen = r;
      chosenAngle = d;
      continue;
    }
    if (ilsOnly && !RunwayHasIls(r)) continue;
    if (!chosen || d < chosenAngle) {
      chosen = r;
      chosenAngle = d;
    }
  }
  const float heading = chosen ? RunwayGetHeading(chosen) : 0.0f;
  // Parallel ends within 25 degrees of the chosen heading become active with it. The reciprocal
  // lies 180 degrees off and is switched off, so traffic uses one direction.
  for (RunwayEnd* r : a->runways)
    if (r) RunwaySetActive(r, chosen && Fold(RunwayGetHeading(r) + 360.0f - heading) < 25.0f);
}

bool AirportStartPoint(const Airport* a, int32_t kind, int32_t n, float world[3], int16_t angles[3]) {
  const RunwayEnd* r = a ? AirportGetRunway(a, n) : nullptr;
  float t[3];
  if ((kind != 1 && kind != 2) || !r || !RunwayThresholdPosition(r, t)) return false;
  // Kind 1 starts 20 ft (6.096 m) beyond the threshold, kind 2 three statute miles before it and,
  // by the next line but one, 1000 ft higher.
  const Dvec p = RunwayPoint(r, -1.0, kind == 1 ? 6.096 : -4828.032, 0.0);
  world[0] = float(p.x), world[1] = float(p.y), world[2] = float(p.z);
  if (kind == 2) world[2] += 304.8f;
  // Compass headings run clockwise from north, the position's angles from east: heading 90 gives 0
  // and heading 0 gives 90 degrees.
  const double heading = (90.0 - RunwayGetHeading(r)) / kDeg;
  angles[0] = 0;
  // On final the nose is 7 degrees down. The position components' pitch
  // angle is positive nose down: a -7 degree angle would start the aircraft
  // climbing away from the runway it is to land on.
  angles[1] = kind == 2 ? static_cast<int16_t>(m3_radians_to_angle(static_cast<float>(7.0 / kDeg))) : int16_t{0};
  angles[2] = static_cast<int16_t>(m3_radians_to_angle(static_cast<float>(heading)));
  return true;
}

// Kind 0 parks the aircraft; the others go through AirportStartPoint, and if that refuses, the
// position is left as it was.
void AirportPlaceAtStart(Airport* a, ObjPosStatic* pos, int32_t kind, int32_t n) {
  if (!a || !pos) return;
  if (kind == 0) {
    // A parking spot of the player's category drawn from the density data,
    // facing the way out to the runway as the ground controller gives it;
    // without one, the airport centre with the old angles.
    const TaxiGraph* g = a->ground ? a->ground->graph : nullptr;
    const int32_t place = a->ground ? DensityPickPlaceFor(a->ground, 0, 3) : -1;
    float p[3];
    if (g && place >= 0 && TaxiGraphPosition(g, static_cast<uint32_t>(place), p)) {
      int16_t angles[3];
      if (GroundParkingAttitude(a->ground, static_cast<uint32_t>(place), angles) && g_env.setAngles) {
        // The ground gives the way out as a compass bearing; the position
        // turns from east, as a runway start's 90 degrees less the heading.
        angles[2] = static_cast<int16_t>(static_cast<uint16_t>(16384 - static_cast<uint16_t>(angles[2])));
        // A full turn is 65536 here, and the unsigned arithmetic wraps: a bearing of 180 degrees,
        // 32768, becomes 49152, which is -16384 as a signed value, a quarter turn clockwise from
        // east.
        g_env.setAngles(pos, angles);
      }
      if (g_env.setWorld) g_env.setWorld(pos, p);
    } else if (g_env.setWorld) {
      g_env.setWorld(pos, a->center);
    }
    return;
  }
  float world[3];
  int16_t angles[3];
  if (!AirportStartPoint(a, kind, n, world, angles)) return;
  if (g_env.setWorld) g_env.setWorld(pos, world);
  if (g_env.setAngles) g_env.setAngles(pos, angles);
}

void AirportSetLights(Airport* a, int32_t clicks) {
  const float want = clicks == 3 ? 0.2f : clicks == 5 ? 0.5f : clicks == 7 ? 1.0f : 0.0f;
  // Clicks can raise the lights but not dim them: at 0.5, three clicks ask for 0.2 and are
  // ignored. The 0.01 margin lets a repeat of the current setting through, so five clicks at 0.5
  // schedule LightsOut anew.
  if (a->lightLevel - 0.01f >= want) return;
  a->lightLevel = a->lightLevel2 = want;
  if (g_env.after) g_env.after(LightsOut, a, 1200.0);
}
