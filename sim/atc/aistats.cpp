/*
 * Keeps a 32-bit counter for each kind of traffic event, with a table of names in the same order.
 * Bumping and reading share one index check, so both treat an odd index alike.
 */
#include "atc/aistats.h"

// The position is the counter's index: "PlaneCreations" must stay at 4 and "PlaneDeletions" at 5
// to match the header's constants. With too few names the last pointers would be null, without a
// compile error.
const char* const kAiStatsNames[kAiStatsCount] = {
    "PracticePlanes", "DirectPlanes", "TransportPlanes", "PlaneCreationsAttempted", "PlaneCreations",
    "PlaneDeletions", "ATISReceived", "TaxiRunwayRequests", "TaxiToParkRequests", "GiveWayClearances",
    "GroundHoldShortClearances", "ClearedToCrossClearances", "ContactTowerClearances", "TakeoffRequests",
    "TowerHoldShortClearances", "PositionAndHoldClearances", "TakeoffClearances", "TurnApprovedClearances",
    "TowerTrafficReports", "LandingClearances", "TowerEntryRequests", "ReportClearances", "PositionReports",
    "TowerFrequencyChange", "ContactGroundClearances", "ContactDepartureClearances", "TouchAndGos", "Landings",
    "GoArounds", "VectorsDirectRequests", "VectorsILSRequests", "TrafficAdvisoriesRequests",
    "RadarEntryRequests", "RadarHandoffs", "RadarSquawkClearances", "RadarContactRadarClearances",
    "RadarContactTowerClearances", "RadarFrequencyChangeApprovedClearances", "RadarForcedHandoffs",
    "RadarTrafficReports", "VectorsForTraffic", "VectorsTrafficNoLongerAFactor", "VFRSegments", "FlightPlans",
};

namespace {
uint32_t g_stats[kAiStatsCount];

// The index is taken modulo 256; one past the table reads and changes nothing
// (it used to read beyond the counters).
bool Valid(int index) { return (index & 0xff) < kAiStatsCount; }
}  // namespace

void AiStatsClear() {
  for (uint32_t& s : g_stats) s = 0;
}

// 299 wraps to 43, the last counter; -1 wraps to 255, past the table, and gives 0.
uint32_t AiStatsGet(int index) { return Valid(index) ? g_stats[index & 0xff] : 0; }

void AiStatsBump(int index, const void*) {
  if (Valid(index)) ++g_stats[index & 0xff];
}
