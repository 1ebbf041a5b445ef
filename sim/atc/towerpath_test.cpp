/*
 * Builds paths on a fixture runway of known geometry and checks their marks, segments and end
 * points. The fixture replaces the path clock and wind with g_now and g_wind, so times can be
 * compared exactly. A test places its track with OnThreshold or Arriving, runs a builder and reads
 * the path back. The runway lands west along the x axis, so x falls along the landing and positive
 * y is to the right. Tests that build several tracks must free each one first, because the next
 * setup overwrites it.
 */
#include "atc/towerpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aircraft/aimodel.h"

namespace {

constexpr double kDeg = 57.29577951308232;
constexpr double kElevation = 4.0;
double g_now = 0.0;
PathWind g_wind;
double Now() { return g_now; }
void Wind(PathWind* out) { *out = g_wind; }

// The wind is given by where it comes from, hence the minus signs: from 0 at 7.62 m/s gives a flow
// of 7.62 m/s toward the south.
void SetWind(double from, double speed) {
  g_wind = PathWind{-speed * std::sin(from / kDeg), -speed * std::cos(from / kDeg), from, speed};
}

// The demo trainer's performance entry.
void LoadTrainer(bool fast = false) {
  const float a[7] = {0, 0, 2700, 700, 700, 900, 600};
  uint32_t b[12] = {0x00052c64, 0x0005185a, 0x0005045a, 0x0002f050, 0x0002f050, 0x0002b450,
                    0x0002a046, 0x00019046, 0x00019034, 0x00005032, 0x0001901e, 0x0000281e};
  // Changes just the low ten bits of the phase 5 word. The resulting speed is above the 55.88 m/s
  // limit, so TowerTrackInit picks scale 1.5.
  if (fast) b[5] = (b[5] & ~0x3FFu) | 120u;  // 60.96 m/s on the approach
  AiModelSetEntry(kAiPlayerModel, a, b);
}

// Runway 27 of the fixture field: 1200 m long and 30 m wide, the aim point
// 150 m in, its thresholds placed by a place owner of its own.
struct Runway27 {
  PlaceOwner owner;  // first: the owner finds the positions
  // Place 1 is the threshold of 27 and place 2 that of its reciprocal; ids start at 1, the array
  // at 0.
  float at[2][3] = {{600.0f, 0.0f, float(kElevation)}, {-600.0f, 0.0f, float(kElevation)}};
  RunwayEnd* end = nullptr;
  // Landing west from x = 600 with the aim point 150 m in puts it at x = 450.
  Dvec threshold{600.0, 0.0, kElevation}, aim{450.0, 0.0, kElevation}, far{-600.0, 0.0, kElevation};
  explicit Runway27(int32_t fixedSide = 0) { Make(fixedSide); }
  ~Runway27() { Drop(); }
  // A copy would free the same runway ends twice, and the places made in Make refer to this
  // object's own owner.
  Runway27(const Runway27&) = delete;
  Runway27& operator=(const Runway27&) = delete;
  void Make(int32_t fixedSide) {
    // A lambda without captures has no way to carry the fixture, so it is recovered from the
    // owner's address; owner must stay the first member.
    owner.position = [](PlaceOwner* o, uint32_t id, float out[3]) {
      std::memcpy(out, reinterpret_cast<Runway27*>(o)->at[id - 1], 3 * sizeof(float));
      return true;
    };
    end = RunwayCreatePair("27");
    RunwaySetThreshold(end, PlaceNew(&owner, 1));
    RunwaySetThreshold(RunwayGetReciprocal(end), PlaceNew(&owner, 2));
    // The width is passed in feet, about 98.4, while the position tests work with 15 m to each
    // side.
    RunwaySetWidth(end, 30.0f / 0.3048f);
    RunwayComplete(end);
    RunwayComplete(RunwayGetReciprocal(end));
    end->landingOffset = 150.0f;
    // A value of 1 or -1 confines the pattern to that side; 0 leaves the runway as RunwayComplete
    // set it up.
    if (fixedSide) {
      end->patternSide = static_cast<int16_t>(fixedSide);
      end->patternRestricted = 1;
    }
    end->slot = 1;
  }
  void Drop() {
    // The reciprocal is reached through end, so it has to go first.
    RunwayFree(RunwayGetReciprocal(end));
    RunwayFree(end);
  }
  // The runway end is a new object afterwards. A track keeps the pointer it was given, so this
  // belongs before OnThreshold or Arriving.
  void Reset(int32_t fixedSide) {
    Drop();
    Make(fixedSide);
  }
};

// Marks count from 1. Masking leaves the class alone, so side and slot don't matter here; from
// skips marks that an earlier step added.
std::vector<uint32_t> Classes(const FlightPath* p, int32_t from = 1) {
  std::vector<uint32_t> out;
  for (int32_t i = from; i <= PathMarkCount(p); ++i) out.push_back(PlaceGetId(PathMarkPlace(p, i)) & 0xF000);
  return out;
}

class TowerPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reloaded for each test because the model entry is shared and one test replaces it with a
    // fast one.
    LoadTrainer();
    g_now = 1000.0;
    SetWind(0.0, 0.0);
    PathEnvSet(Now, Wind);
  }
  void TearDown() override {
    // Also runs after a test has freed its track; TowerTrackFree has cleared both pointers by
    // then.
    TowerTrackFree(&track);
    PathEnvSet(nullptr, nullptr);
  }
  // A track standing on the threshold.
  void OnThreshold(uint32_t intent, int32_t side) {
    TowerTrackInit(&track, &tower, runway.end, kAiPlayerModel, intent);
    // TowerTrackInit has just set the side from the runway, so the wanted one must be written
    // after it.
    track.side = side;
    PathSetStartPoint(track.path, runway.threshold, g_now);
    // A leg of no length gives the path a segment and an end point for the builders to continue
    // from.
    PathAppendRaw(track.path, PathSegSlow(), runway.threshold);
    PathComputeTimes(track.path);
  }
  // A track flying toward the field from bearing b (relative to the landing
  // direction) 8 km from the aim point, at 600 m.
  void Arriving(uint32_t intent, double b) {
    TowerTrackInit(&track, &tower, runway.end, kAiPlayerModel, intent);
    // The landing direction is 270, so b = 180 gives 450, that is 90: the aircraft is 8 km east of
    // the aim point, on the extended centre line.
    const double bearing = 270.0 + b;
    const Dvec at{runway.aim.x + 8000.0 * std::sin(bearing / kDeg), runway.aim.y + 8000.0 * std::cos(bearing / kDeg),
                  600.0};
    // Starting ten seconds ago leaves part of the 60 s leg in the future for PathTrimAfterNow to
    // cut.
    PathSetStartPoint(track.path, at, g_now - 10.0);
    PathAppend(track.path, PathSegStraight(bearing + 180.0, 60.0, kAiPlayerModel << 8 | 2));
  }
  TowerController tower{PlaceOwner{}, kElevation};
  Runway27 runway;
  TowerTrack track;
};

// Starting at touchdown runs through the fall-through cases from the take-off roll to short final,
// so one path shows the order of the marks, the height of each stage and the direction of the
// turns.
TEST_F(TowerPaths, ClosedTrafficFliesALeftHandCircuit) {
  OnThreshold(0x40, -1);
  TowerBuildRoute(&track);
  const FlightPath* p = track.path;
  EXPECT_EQ(Classes(p), (std::vector<uint32_t>{0x7000, 0xa000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0xb000}));
  for (int32_t i = 2; i <= PathMarkCount(p); ++i) EXPECT_LE(PathMarkTime(p, i - 1), PathMarkTime(p, i)) << i;
  const double end = PathEndTime(p);
  EXPECT_DOUBLE_EQ(PathMarkTime(p, 7), end - 10.0);
  EXPECT_DOUBLE_EQ(PathMarkTime(p, 8), end);
  // The third mark is the upwind one, set at the end of the climb-out: 4 + 182.88 = 186.88 m.
  EXPECT_NEAR(PathPositionExact(p, PathMarkTime(p, 3)).z, kElevation + 182.88, 0.01);
  EXPECT_NEAR(PathEndPoint(p).z, kElevation, 0.01);
  EXPECT_NEAR(PathEndPoint(p).x, runway.aim.x, 1.0);  // abeam the aim point
  EXPECT_NEAR(PathEndPoint(p).y, runway.aim.y, 1.0);
  // Left-hand: the downwind lies south of runway 27, flown east at pattern height.
  bool downwind = false;
  for (int32_t i = 1; i <= PathSegCount(p); ++i) {
    const PathSegment* s = PathGetSegment(p, i);
    const double t0 = PathPointTime(p, i - 1), t1 = PathPointTime(p, i);
    if (t1 - t0 < 10.0) continue;
    const Dvec mid = PathPositionExact(p, (t0 + t1) / 2);
    const PathAttitude att = PathAttitudeAt(p, (t0 + t1) / 2);
    if (s->kind == kSegStraight) {
      EXPECT_EQ(att.bank, 0.0) << i;
      if ((s->word & 0xF) == 4) {
        downwind = true;
        // Landing west, the left side is south, hence a negative y beyond one pattern length.
        EXPECT_LT(mid.y, -1609.344);
        EXPECT_NEAR(std::remainder(s->heading - 90.0, 360.0), 0.0, 1e-6);
        EXPECT_NEAR(PathGetPoint(p, i).z, kElevation + 304.8, 0.01);
      }
    }
    if (s->kind == kSegTurn) {
      EXPECT_NEAR(att.bank, AiModelBankAngle(s->word, s->end > s->start ? 1 : -1), 1e-6) << i;
      EXPECT_NE(att.bank, 0.0) << i;
      // In a left turn the heading decreases, so end must be below start.
      EXPECT_LT(s->end, s->start + 1e-9) << "a right turn at " << i;
    }
  }
  EXPECT_TRUE(downwind);
  double last = PathAttitudeAt(p, PathStartTime(p)).heading;
  for (double t = PathStartTime(p); t <= end; t += 0.5) {
    const double h = PathAttitudeAt(p, t).heading;
    // The difference is not wrapped, so a jump by a full turn between two samples half a second
    // apart would fail as well as a real kink.
    EXPECT_LT(std::fabs(h - last), 20.0) << t;
    last = h;
  }
  EXPECT_FALSE(track.forget);
  ASSERT_NE(track.report, nullptr);
  EXPECT_EQ(PlaceGetId(track.report) & 0xF000, 0x4000u);
}

TEST_F(TowerPaths, StraightLegsHoldTheirTracksInACrossWind) {
  // The north wind blows across the runway and the downwind, where an uncorrected leg would drift
  // south.
  SetWind(0.0, 7.62);
  OnThreshold(0x40, -1);
  TowerBuildRoute(&track);
  const FlightPath* p = track.path;
  int straights = 0;
  for (int32_t i = 1; i <= PathSegCount(p); ++i) {
    const PathSegment* s = PathGetSegment(p, i);
    if (s->kind != kSegStraight || PathPointTime(p, i) - PathPointTime(p, i - 1) < 5.0) continue;
    const Dvec a = PathGetPoint(p, i - 1), b = PathGetPoint(p, i);
    const double track = kDeg * std::atan2(b.x - a.x, b.y - a.y);
    // The circuit's sides lie along the compass axes, so the remainder by 90 is the drift from
    // whichever side is being flown.
    EXPECT_LT(std::fabs(std::remainder(track, 90.0)), 1.0) << i << " track " << track << " phase " << (s->word & 15);
    ++straights;
  }
  EXPECT_GE(straights, 4);
  // The take-off roll stays on the runway's centre line.
  for (int32_t i = 1; i <= PathSegCount(p); ++i) {
    if (PathGetSegment(p, i)->kind == kSegSpeedChange) {
      EXPECT_NEAR(PathGetPoint(p, i).y, 0.0, 1e-6) << i;
    }
  }
}

TEST_F(TowerPaths, EntriesFollowTheBearing) {
  // From 180 the straight-in comes first and nothing conflicts, so final and short final are the
  // only marks.
  Arriving(0x60, 180.0);
  TowerBuildRoute(&track);
  EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x6000, 0xb000}));
  TowerTrackFree(&track);

  runway.Reset(-1);
  // Exactly 90 is not above 90, so no base is tried, and the right side is closed. The aircraft
  // comes from the north and has to cross to the left downwind.
  Arriving(0x60, 90.0);
  TowerBuildRoute(&track);
  EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x4000, 0x5000, 0x6000, 0xb000}));
  EXPECT_EQ(track.side, -1);
  EXPECT_EQ(PlaceGetId(PathMarkFirstPlace(track.path)) & 0x100, 0u);  // the left downwind
  // The crossing passes over the runway's midfield from the north.
  bool north = false, crossed = false;
  for (int32_t i = 0; i <= PathSegCount(track.path); ++i) {
    const Dvec q = PathGetPoint(track.path, i);
    if (q.y > 1000.0) north = true;
    // The north flag has to be set first, so a path that merely starts in the south does not count
    // as a crossing.
    if (north && q.y < -1000.0) crossed = true;
  }
  EXPECT_TRUE(crossed);
}

// Reports a conflict that was resolved. That is enough to refuse an unforced straight-in, but a
// base entry accepts it.
int32_t Conflicting(TowerTrack*) { return 1; }

TEST_F(TowerPaths, AVisualStraightInThatConflictsFallsThrough) {
  tower.check = Conflicting;
  Arriving(0x60, 180.0);
  TowerBuildRoute(&track);
  // The straight-in at 180 is refused and undone, then the base, which covers 135 to 225, takes
  // over. A leftover final mark would show up at the front of this list.
  EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x5000, 0x6000, 0xb000}));
  TowerTrackFree(&track);
  // An instrument straight-in stays in force.
  Arriving(0x60, 180.0);
  PathTrimAfterNow(track.path);
  EXPECT_TRUE(TowerEntryStraightIn(&track, -1, true));
  EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x6000, 0xb000}));
  TowerTrackFree(&track);
  // A rejected entry leaves the path as it was.
  Arriving(0x60, 180.0);
  // TowerBuildRoute normally trims before choosing an entry; calling the entry directly means
  // doing it here.
  PathTrimAfterNow(track.path);
  const int32_t segs = PathSegCount(track.path);
  EXPECT_FALSE(TowerEntryStraightIn(&track, -1, false));
  EXPECT_EQ(PathSegCount(track.path), segs);
  EXPECT_FALSE(PathHasMarks(track.path));
}

TEST_F(TowerPaths, AnInstrumentApproachFliesStraightInAndBooksTheRunway) {
  tower.check = Conflicting;
  // Abeam on the right, a downwind mark left from before: a visual arrival
  // keeps that downwind and builds nothing; the instrument one clears the
  // marks and flies the straight-in, conflict or not.
  for (const uint32_t intent : {0x60u, 0xc0u}) {
    Arriving(intent, 90.0);
    // A downwind mark at the front is what makes TowerChooseEntry return early.
    PlaceHandle* stale = PlaceNew(&tower.owner, TowerPlaceId(kPatternDownwind, -1, runway.end));
    PathMarkAppend(track.path, stale);
    PlaceFree(stale);
    const int32_t segs = PathSegCount(track.path);
    TowerBuildRoute(&track);
    if (intent == 0x60) {
      EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x4000}));
      EXPECT_EQ(PathSegCount(track.path), segs);
      EXPECT_EQ(runway.end->queue, nullptr);  // nothing booked
    } else {
      EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x6000, 0xb000}));
      EXPECT_NEAR(PathEndPoint(track.path).x, runway.aim.x, 1.0);
      EXPECT_NEAR(PathEndPoint(track.path).y, runway.aim.y, 1.0);
      EXPECT_EQ(track.side, RunwayGetPatternSide(runway.end));
      ASSERT_NE(runway.end->queue, nullptr);
      // The booking is taken from the path's end, so it must come after the straight-in has been
      // built.
      EXPECT_NEAR(RunwayExpectedTime(runway.end, nullptr), PathEndTime(track.path), 1e-3);
    }
    TowerTrackFree(&track);
  }
}

TEST_F(TowerPaths, FreeFlightAndRollOut) {
  OnThreshold(0x40, -1);
  PlaceHandle* h = PlaceNew(&tower.owner, 0x4200);
  PathMarkAppend(track.path, h);
  PlaceFree(h);
  const double before = PathMarkFirstTime(track.path);
  TowerBuildFreeFlight(&track, Dvec{100, 200, 300}, Dvec{10, 0, 1});
  EXPECT_EQ(PathSegCount(track.path), 1);
  EXPECT_DOUBLE_EQ(PathEndTime(track.path), g_now + 60.0);
  // Half the minute at 10 m/s east from x = 100 gives 400; over the full minute the climb of 1 m/s
  // from 300 gives 360.
  EXPECT_NEAR(PathPositionExact(track.path, g_now + 30.0).x, 400.0, 1e-9);
  EXPECT_NEAR(PathEndPoint(track.path).z, 360.0, 1e-9);
  // The old mark outlives the replaced path and is put off by 30 s.
  EXPECT_DOUBLE_EQ(PathMarkFirstTime(track.path), before + 30.0);
  PathMarkClear(track.path);

  tower.routeToParking = nullptr;
  for (uint32_t cls : {0x7000u, 0xa000u}) {
    PlaceHandle* m = PlaceNew(&tower.owner, TowerPlaceId(cls, -1, runway.end));
    PathMarkAppend(track.path, m);
    PlaceFree(m);
  }
  TowerBuildRollOut(&track, Dvec{300, 0, kElevation}, 30.0);
  // The touchdown lies behind the aircraft and is dropped, while the exit stays and moves to the
  // end of the roll.
  EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0xa000}));
  EXPECT_DOUBLE_EQ(PathMarkFirstTime(track.path), PathEndTime(track.path));
  EXPECT_LT(PathEndPoint(track.path).x, 300.0);  // rolling west on 27
  EXPECT_NEAR(DvecLength(PathVelocityAt(track.path, PathEndTime(track.path) + 10.0)), 0.0, 1e-9);
}

bool AlwaysConflicts(TowerTrack*, const FlightPath*) { return true; }

// Intent 0x52 falls into the departure group. The marks are the same in both rounds; the final
// heading tells whether the turn to 180 was kept or the runway heading, -90 or 270, was resumed.
TEST_F(TowerPaths, DeparturesTurnUnlessThatConflicts) {
  for (bool conflict : {false, true}) {
    tower.conflictsAny = conflict ? AlwaysConflicts : nullptr;
    OnThreshold(0x52, -1);
    track.requestedHeading = 180.0;
    track.assignedAltitude = 900.0;
    TowerBuildRoute(&track);
    EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x7000, 0xa000, 0x2000, 0x0000, 0x1000, 0x0000}));
    EXPECT_NEAR(PathEndPoint(track.path).z, 900.0, 1e-6);
    EXPECT_NEAR(std::remainder(PathEndHeading(track.path), 360.0), conflict ? -90.0 : 180.0, 1e-6);
    EXPECT_EQ((track.state & kTowerStraightOut) != 0, conflict);
    // Marks 4 and 5 are the end of the tower's care and the leaving place, set 30 s apart.
    EXPECT_NEAR(PathMarkTime(track.path, 5) - PathMarkTime(track.path, 4), 30.0, 1e-9);
    TowerTrackFree(&track);
  }
}

// A transit gets new marks over an unchanged path, so the segment count must stay the same and the
// earlier 0x4200 mark must be gone.
TEST_F(TowerPaths, TransitsLeaveAfterAMinute) {
  Arriving(0x91, 90.0);
  PlaceHandle* h = PlaceNew(&tower.owner, 0x4200);
  PathMarkAppend(track.path, h);
  PlaceFree(h);
  const int32_t segs = PathSegCount(track.path);
  TowerBuildRoute(&track);
  EXPECT_EQ(PathSegCount(track.path), segs);
  EXPECT_EQ(Classes(track.path), (std::vector<uint32_t>{0x0000, 0x1000, 0x0000}));
  EXPECT_DOUBLE_EQ(PathMarkTime(track.path, 1), g_now + 60.0);
  EXPECT_DOUBLE_EQ(PathMarkTime(track.path, 2), g_now + 90.0);
  EXPECT_DOUBLE_EQ(PathMarkTime(track.path, 3), PathEndTime(track.path));
}

TEST_F(TowerPaths, FastModelsFlyALargerPattern) {
  // Must come before OnThreshold, because the scale is worked out once, in TowerTrackInit.
  LoadTrainer(true);
  OnThreshold(0x40, -1);
  EXPECT_EQ(track.scale, 1.5);
  TowerBuildRoute(&track);
  bool found = false;
  for (int32_t i = 1; i <= PathSegCount(track.path); ++i) {
    const PathSegment* s = PathGetSegment(track.path, i);
    // The base leg runs on the line 1.5 miles before the aim point.
    if (s->kind == kSegStraight && (s->word & 0xF) == 5 && std::remainder(s->heading, 360.0) == 0.0) {
      found = true;
      // 450 + 2414.016 puts the base line at x = 2864.016.
      EXPECT_NEAR(PathGetPoint(track.path, i).x, runway.aim.x + 1.5 * 1609.344, 1.0);
    }
  }
  EXPECT_TRUE(found);
}

int g_parked = 0;
// Stands in for the taxi route: a slow leg 200 m south from the runway exit, then a taxi mark. The
// count shows that the hook was called once.
void Park(TowerTrack* t) {
  ++g_parked;
  const Dvec e = PathEndPoint(t->path);
  PathAppendRaw(t->path, PathSegSlow(), Dvec{e.x, e.y - 200.0, e.z});
  PathComputeTimes(t->path);
  PlaceHandle* node = PlaceNew(&t->tower->owner, 0x8005);
  PathMarkAppend(t->path, node);
  PlaceFree(node);
}

// Adds short final to an arrival that has already been built. Intent 0x70 goes round for another
// circuit and 0x60 stops and taxis in. The first two marks belong to the approach, so the
// comparison starts at the third.
TEST_F(TowerPaths, LandingsEndInTheirWay) {
  tower.routeToParking = Park;
  Arriving(0x70, 180.0);
  TowerBuildRoute(&track);
  TowerBuildLegs(&track, kPatternShortFinal);
  EXPECT_EQ(Classes(track.path, 3), (std::vector<uint32_t>{0xb000, 0x7000, 0xa000, 0x2000, 0x3000, 0x4000, 0x5000,
                                                            0x6000, 0xb000}));
  TowerTrackFree(&track);

  Arriving(0x60, 180.0);
  TowerBuildRoute(&track);
  TowerBuildLegs(&track, kPatternShortFinal);
  EXPECT_EQ(Classes(track.path, 3), (std::vector<uint32_t>{0xb000, 0x7000, 0xa000, 0x8000}));
  EXPECT_EQ(g_parked, 1);
  // The fifth mark is the runway exit, after final, two short finals and the touchdown. Taxiing
  // adds time behind it, so it must lie before the path's end.
  const double exitTime = PathMarkTime(track.path, 5);
  EXPECT_LT(exitTime, PathEndTime(track.path));
  EXPECT_NEAR(DvecLength(PathVelocityAt(track.path, exitTime)), 10.16, 5.2);
}

TEST_F(TowerPaths, PlacesAreReachedWhereTheTableSays) {
  OnThreshold(0x40, -1);
  // With the threshold at x = 600, moving west means a smaller x. The last two rows differ in
  // height alone: 10 - 4 = 6 m is under the 15.24 m limit of short final, 30 - 4 = 26 m is not.
  struct Case {
    uint32_t cls;
    Dvec at;
    bool ground, reached;
  } cases[] = {
      {0x0000, {0, 0, 0}, false, true},
      {0x2000, {-800, 10, 150}, false, true},     // climbing out over the far end
      {0x2000, {-800, 10, 150}, true, false},     // not airborne
      {0x3000, {-1500, -1000, 300}, false, true}, // left crosswind beyond the field
      {0x4000, {0, -1600, 300}, false, true},
      {0x4000, {0, 1600, 300}, false, false},     // the other side
      {0x5000, {2000, -800, 250}, false, true},
      {0x6000, {2000, 50, 100}, false, true},
      {0x6000, {2000, 600, 100}, false, false},
      {0x7000, {300, 5, kElevation}, true, true},
      {0xb000, {700, 2, 10}, false, true},
      {0xb000, {700, 2, 30}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TowerPlaceReached(&track, c.cls, TowerAircraft{c.at, c.ground}), c.reached) << std::hex << c.cls;
  }
  EXPECT_EQ(TowerLegHeading(&track, TowerPlaceId(0x4000, -1, runway.end)), 90.0);
  // 270 + 90 stays 360; headings are returned without wrapping, so comparing with 0 would fail.
  EXPECT_EQ(TowerLegHeading(&track, TowerPlaceId(0x3000, 1, runway.end)), 360.0);
  EXPECT_EQ(TowerPlaceId(0x6000, -1, runway.end), 0x6001u);
  EXPECT_EQ(TowerPlaceId(0x4000, 1, runway.end), 0x4301u);
}

}  // namespace
