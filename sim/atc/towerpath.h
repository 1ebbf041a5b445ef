// The tower's expected paths: the pattern entries, the circuit legs, the
// landings and touch-and-goes of a track, and the position tests that tell
// when an aircraft has reached a pattern place.
//
// The tower and its tracks are kept here in the small form these builders
// need until the tower controller brings its own: a track with its path,
// runway end, state word, side and pattern scale.
#pragma once
#include <cstdint>

#include "aircraft/dvec.h"
#include "atc/path.h"
#include "atc/place.h"
#include "atc/runway.h"

struct TowerTrack;

struct TowerController {
  PlaceOwner owner;         // owner of the pattern places
  double elevation = 0.0;   // field elevation, metres
  bool unicom = false;
  // Appends the taxi route from the runway exit to parking (the ground
  // controller's); none leaves the path at the exit.
  void (*routeToParking)(TowerTrack* track) = nullptr;
  // The sequencing check of a track's new path against the others: 0 no
  // conflict, 1 a conflict it resolved, 2 one it could not resolve by
  // stretching the path. None: no other traffic.
  int32_t (*check)(TowerTrack* track) = nullptr;
  // Whether a path comes within 304.8 m of another track's. None: no traffic.
  bool (*conflictsAny)(TowerTrack* track, const FlightPath* path) = nullptr;
  // The tower's airport, whose airspace a departure leaves; none in the
  // path tools.
  struct Airport* airport = nullptr;
  // The tower's tracks and advisory table, for the sequencing; none in the
  // path tools.
  struct TowerSequence* sequence = nullptr;
};

class RadioAgent;

struct TowerTrack {
  TowerController* tower = nullptr;
  RadioAgent* agent = nullptr;         // the aircraft on the radio, none in the path tools
  FlightPath* path = nullptr;          // owned
  RunwayEnd* runway = nullptr;
  const Agent* aircraft = nullptr;     // whose landings the runway books
  uint32_t state = 0;                  // bits 0-8 intent; 18 landing cleared
  int32_t side = -1;                   // pattern side, -1 left, +1 right
  double scale = 1.0;                  // 1.5 for a fast approach
  PlaceHandle* report = nullptr;       // owned, or none
  int32_t model = 0;                   // performance model
  bool isAi = true;
  double assignedAltitude = 0.0;       // metres, for departures
  double requestedHeading = 0.0;       // departure heading asked for
  bool forget = false;                 // an AI final that misses the aim point
  double recheck = 1e100;              // sequencing: when to look at the leader again
  TowerTrack* leader = nullptr;
  float warningTime = 0.0f;
  int32_t slot = 0;                    // advisory pair-table slot, 0-15, -1 none
  bool sequenced = true;               // sequenced and spoken to by the tower
};

enum : uint32_t {
  kTowerIntent = 0x1FF,
  kTowerRequestFlag = 1u << 9,
  kTowerPatternGiven = 1u << 10,
  kTowerInContact = 1u << 12,
  kTowerLowPass = 3u << 13,
  kTowerStop = 3u << 15,
  kTowerHandedOver = 1u << 23,
  kTowerReportPassed = 1u << 25,
  kTowerByRequest = 1u << 29,
  kTowerExpected = 1u << 30,
  kTowerKept = 1u << 31,
  kTowerLandingCleared = 1u << 18,
  kTowerStraightOut = 1u << 11,
  kTowerDepartureStarted = 1u << 19,
};

enum : uint32_t {
  kPatternNone = 0x0000,
  kPatternLeaving = 0x1000,
  kPatternUpwind = 0x2000,
  kPatternCrosswind = 0x3000,
  kPatternDownwind = 0x4000,
  kPatternBase = 0x5000,
  kPatternFinal = 0x6000,
  kPatternTouchdown = 0x7000,
  kPatternTaxiNode = 0x8000,
  kPatternTaxiEdge = 0x9000,
  kPatternRunwayExit = 0xa000,
  kPatternShortFinal = 0xb000,
};

uint32_t TowerPlaceId(uint32_t cls, int32_t side, const RunwayEnd* runway);
// A track's track: the scale from the model's approach speed, the side the
// runway's pattern side, an empty path.
void TowerTrackInit(TowerTrack* track, TowerController* tower, RunwayEnd* runway, int32_t model,
                    uint32_t intent);
void TowerTrackFree(TowerTrack* track);

// A runway reference point (-1 threshold, 0 aim point, 1 halfway between the
// aim point and the far end, 2 far end) moved along the landing direction and
// to its right, as a double vector.
Dvec TowerRunwayPoint(const RunwayEnd* runway, int32_t ref, double along, double right);

void TowerBuildRoute(TowerTrack* track);
void TowerChooseEntry(TowerTrack* track);
bool TowerEntryStraightIn(TowerTrack* track, int32_t side, bool forced);
bool TowerEntryBase(TowerTrack* track, int32_t side);
void TowerEntryDownwind(TowerTrack* track, int32_t side);
void TowerEntryCrossing(TowerTrack* track, int32_t side);
void TowerBuildLegs(TowerTrack* track, uint32_t cls);
void TowerBuildClimbOut(TowerTrack* track);
void TowerBuildFullStop(TowerTrack* track);
void TowerBuildTouchAndGo(TowerTrack* track);
void TowerBuildDeparture(TowerTrack* track);
void TowerDepartureTurn(TowerTrack* track);
void TowerBuildTransit(TowerTrack* track);
double TowerLegHeading(const TowerTrack* track, uint32_t placeId);
// A minute on the aircraft's present ground track at its ground speed.
void TowerBuildFreeFlight(TowerTrack* track, const Dvec& position, const Dvec& velocity);
// A landed aircraft's roll-out from its position and speed, then the route
// to parking.
void TowerBuildRollOut(TowerTrack* track, const Dvec& position, double speed);

// Where the aircraft is, for the position tests.
struct TowerAircraft {
  Dvec position{};
  bool onGround = false;
};
bool TowerPlaceReached(const TowerTrack* track, uint32_t placeId, const TowerAircraft& aircraft);
// Where the track's aircraft is now and whether it is on the ground.
TowerAircraft TowerWhere(const TowerTrack* track);
