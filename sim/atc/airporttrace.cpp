/*
 * Writes what an airport is at flight start to the trace, one line for each fact group, and does
 * nothing while tracing is off. The airport with index 0 also brings out the beacons and airspace
 * rules, which belong to no single airport. The runway loop prints each end and gathers the names
 * of the active ones, which the closing line then reports. Each line carries the game clock's
 * frame count at the moment it is written.
 */
#include "atc/airporttrace.h"

#include <string>

#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/beacons.h"
#include "atc/controller.h"
#include "atc/runway.h"
#include "atc/taxigraph.h"
#include "platform/trace.h"
#include "shell/gametime.h"

namespace {

uint64_t Frame() { return static_cast<uint64_t>(g_gameClock.frames); }

void Listing() {
  for (int32_t band = 0; band < 4; ++band)
    for (int32_t i = 0; i < BeaconsCount(band); ++i) {
      const Beacon* b = BeaconsAt(band, i);
      platform::TraceLine(Frame(), "airport", "beacon band %d freq %.2f at %.1f %.1f %.1f range %.1f", band,
                          b->frequency, b->position[0], b->position[1], b->position[2], b->range);
    }
  for (int32_t i = 0; i < AirspaceRuleCount(); ++i) {
    const AirspaceFacility* f = AirspaceRule(i);
    // Rules are fetched from 0 but printed from 1, so the first rule loaded reads "rule 1".
    platform::TraceLine(Frame(), "airport", "rule %d %s %c %d", i + 1, AirportGetIdent(f->airport), f->cls, f->number);
  }
}

}  // namespace

void AirportTraceStart(const Airport* a) {
  if (!a || !platform::TraceEnabled()) return;
  if (AirportIndexOf(a) == 0) Listing();
  const char* id = AirportGetIdent(a);
  platform::TraceLine(Frame(), "airport", "%s name \"%s\" kind %d ground %.2f tower %.2f atis %.2f radar %.2f", id,
                      AirportGetName(a), AirportGetKind(a), AirportGetGroundFrequency(a),
                      AirportGetTowerFrequency(a), AirportGetAtisFrequency(a),
                      a->radar ? AgentGetFrequency(a->radar) : 0.0);
  std::string active;
  for (int32_t i = 0; i < 8; ++i) {
    const RunwayEnd* r = AirportGetRunway(a, i);
    // An empty slot is skipped, not taken as the end: later slots may still hold a runway end.
    if (!r) continue;
    platform::TraceLine(Frame(), "airport", "%s runway %s heading %.1f length %.1f width %.1f ils %.2f pattern %s", id,
                        RunwayGetName(r), RunwayGetHeading(r), RunwayGetLength(r), RunwayGetWidth(r),
                        RunwayGetIlsFrequency(r), RunwayGetPatternSide(r) > 0 ? "right" : "left");
    // The comma goes in only before a second or later name: "09" and then "27" give "09,27".
    if (RunwayIsActive(r)) active += std::string(active.empty() ? "" : ",") + RunwayGetName(r);
  }
  if (const TaxiGraph* g = a->ground ? a->ground->graph : nullptr)
    platform::TraceLine(Frame(), "airport", "%s taxi nodes %zu edges %zu spots %zu", id, g->nodes.size(),
                        g->edges.size(), g->spots.size());
  else
    platform::TraceLine(Frame(), "airport", "%s taxi none", id);
  // With no active runway a "-" is printed, so the field is never blank.
  platform::TraceLine(Frame(), "airport", "%s start kind %d active %s lights %.2f %.2f", id, AirportGetKind(a),
                      active.empty() ? "-" : active.c_str(), a->lightLevel, a->lightLevel2);
}
