/*
 * Checks flight paths end to end against a fake world: a settable clock and wind, and one aircraft
 * model with known speed and turn rate. The fixture installs these hooks before each test and
 * removes them afterwards, so a test moves time or wind by changing globals. Tests build a path,
 * alter it with turns, joins, climbs, trims or holds, then compare joints, samples and times with
 * values worked out by hand. Several cases depend on the difference between the path's own clock,
 * in which points are stored, and game time, which runs ahead by the length of the holds passed.
 */
#include "atc/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "aircraft/aimodel.h"

namespace {

// Degrees per radian: dividing by it gives radians.
constexpr double kDeg = 57.29577951308232;
constexpr int32_t kModel = 3;
// What the path code sees as now. A test may advance it midway; SetUp puts it back to 100.
double g_now = 0.0;
PathWind g_wind;

double Now() { return g_now; }
void Wind(PathWind* out) { *out = g_wind; }

// Wind blowing from `from` degrees at `speed` m/s.
void SetWind(double from, double speed) {
  // The vector points where the air goes, opposite to the bearing it comes from: from 90 at 10 m/s
  // gives x = -10 and y about 0.
  g_wind.from = from;
  g_wind.speed = speed;
  g_wind.x = -speed * std::sin(from / kDeg);
  g_wind.y = -speed * std::cos(from / kDeg);
}

// A 30 m/s model (59 x 0.508) turning at 3 degrees a second in every phase.
uint32_t Phase(int phase) { return static_cast<uint32_t>(kModel) << 8 | static_cast<uint32_t>(phase); }

// Each test starts at time 100 in still air with the model entry rewritten, so changes to the
// clock or wind don't leak into the next test.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    const float a[7] = {1.0f, 100.0f, 200.0f, 20.0f, 700.0f, 1500.0f, 1200.0f};
    uint32_t b[12];
    for (uint32_t& e : b) e = 59u | (50u << 10) | (1u << 17);
    b[4] |= 1u << 25;
    AiModelSetEntry(kModel, a, b);
    g_now = 100.0;
    SetWind(0.0, 0.0);
    // Calls such as PathTrimAfterNow and PathHoldSet take no current time, so they depend on these
    // hooks being installed first.
    PathEnvSet(Now, Wind);
  }
  void TearDown() override { PathEnvSet(nullptr, nullptr); }

  // A path starting at the origin now, heading `h` for 10 s.
  static FlightPath* Straight(double h, double seconds, const Dvec& at = {0.0, 0.0, 0.0}) {
    FlightPath* p = PathCreate();
    // The start goes in before the append because the segment's end point and time are chained
    // from it. The caller owns the result and must release it with PathFree.
    PathSetStartPoint(p, at, g_now);
    PathAppend(p, PathSegStraight(h, seconds, Phase(2)));
    return p;
  }
};

double Dist(const Dvec& a, const Dvec& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST_F(Paths, SegmentDurationsAndSplits) {
  FlightPath* p = PathCreate();
  PathSetStartPoint(p, Dvec{0, 0, 0}, 10.0);
  // The raw append is given its end point, so the times still have to be computed. 50.8 m in the
  // expected 10 s means a slow segment moves at 5.08 m/s.
  PathAppendRaw(p, PathSegSlow(), Dvec{50.8, 0, 0});
  PathComputeTimes(p);
  EXPECT_DOUBLE_EQ(PathEndTime(p) - PathStartTime(p), 10.0);
  PathFree(p);

  PathSegment s = PathSegStraight(0.0, 40.0, Phase(2)), rest;
  // The fraction stays with the first piece and the remainder goes to the second: 0.25 of 40 s
  // leaves 10 s and 30 s.
  PathSegSplit(&s, &rest, 0.25);
  EXPECT_DOUBLE_EQ(PathSegDuration(s), 10.0);
  EXPECT_DOUBLE_EQ(PathSegDuration(rest), 30.0);

  PathSegment t = PathSegTurn(10.0, 100.0, Phase(2));
  PathSegSplit(&t, &rest, 0.5);
  EXPECT_DOUBLE_EQ(t.end, 55.0);
  EXPECT_DOUBLE_EQ(rest.start, 55.0);
  EXPECT_DOUBLE_EQ(PathSegDuration(t), 15.0);  // 45 degrees at 3 a second
}

TEST_F(Paths, HalfTurnsGoTheirWay) {
  // Turn radius is speed over turn rate in radians: 29.972 / 0.05236 is about 572 m, so a half
  // turn ends about 1145 m to the side.
  const double r = AiModelPhaseSpeed(Phase(2)) / (3.0 / kDeg);
  struct Case {
    // The order of the two headings carries the direction: a rising value turns right, a falling
    // one left. A half turn has no shorter way, so reducing the difference modulo 360 would lose
    // it.
    double from, to;
    int bank;  // sign of the bank: +1 right
  } cases[] = {{90.0, 270.0, +1}, {270.0, 90.0, -1}};
  for (const Case& c : cases) {
    const PathSegment t = PathSegTurn(c.from, c.to, Phase(2));
    PathDisp d;
    PathSegDisplacement(t, &d);
    // Heading east and turning right, or west turning left: both end 2r south.
    EXPECT_NEAR(d.dx, 0.0, 1e-6) << c.from;
    EXPECT_NEAR(d.dy, -2.0 * r, 1e-6) << c.from;
    EXPECT_DOUBLE_EQ(d.duration, 60.0);
    double att[3], prev = 0.0;
    // Sampled halfway, 30 s into the 60 s turn, where the bank must be established.
    PathSegAttitudeAt(t, Dvec{}, Dvec{}, 0.0, 30.0, 60.0, att, &prev);
    EXPECT_GT(att[0] * c.bank, 0.0) << c.from;
  }
  // The shorter-way builder takes an exact half turn to the right.
  FlightPath* p = Straight(90.0, 1.0);
  PathAddTurnToTrackShortest(p, Phase(2), 270.0);
  EXPECT_DOUBLE_EQ(PathLastSegment(p)->end, 270.0);
  PathAddTurnToTrack(p, Phase(2), -1, 90.0);
  EXPECT_DOUBLE_EQ(PathLastSegment(p)->end, 90.0);
  EXPECT_LT(PathLastSegment(p)->end, PathLastSegment(p)->start);
  PathFree(p);
}

TEST_F(Paths, AManoeuvreGoesInAtAJoint) {
  FlightPath* p = Straight(0.0, 60.0);
  EXPECT_EQ(PathDropAfterSplit(p, g_now + 100.0), 0);  // after the end: nothing
  EXPECT_EQ(PathSegCount(p), 1);
  // The split at 20 s leaves three segments: the flown 20 s, a slot to fill, and the remaining 40
  // s.
  const int32_t slot = PathDropAfterSplit(p, g_now + 20.0);
  ASSERT_EQ(slot, 2);
  ASSERT_EQ(PathSegCount(p), 3);
  PathSetSegment(p, slot, PathSegTurn(0.0, 360.0, Phase(2)));  // a full circle, 120 s
  // Joints from the slot onwards must be rebuilt after the replacement: 20 + 120 + 40 gives 180 s.
  // The circle closes on itself, so the end point stays 60 s of straight flight away.
  PathRecompute(p, slot);
  EXPECT_DOUBLE_EQ(PathEndTime(p), g_now + 180.0);
  EXPECT_NEAR(PathEndPoint(p).y, 60.0 * AiModelPhaseSpeed(Phase(2)), 1e-6);
  EXPECT_NEAR(PathEndPoint(p).x, 0.0, 1e-6);
  // Time after a hold carries the window's length.
  PathHoldSet(p, g_now + 10.0, g_now + 40.0);
  EXPECT_DOUBLE_EQ(PathTimeAfter(p, g_now, 5.0), g_now + 5.0);
  // The window covers 110 to 140. Fifteen seconds of flight from 100 reach path time 115, which
  // lies past the window and so gains its 30 s: 145.
  EXPECT_DOUBLE_EQ(PathTimeAfter(p, g_now, 15.0), g_now + 45.0);
  PathFree(p);
}

TEST_F(Paths, TrimKeepsAPathEndingSoon) {
  FlightPath* p = Straight(0.0, 3.5);
  // Trimming keeps the next 4 s. This path ends after 3.5 s, so there is nothing to cut and it
  // must not be stretched either.
  PathTrimAfterNow(p);
  EXPECT_EQ(PathSegCount(p), 1);
  EXPECT_DOUBLE_EQ(PathEndTime(p), g_now + 3.5);
  PathAppend(p, PathSegStraight(0.0, 60.0, Phase(2)));
  PathTrimAfterNow(p);
  EXPECT_DOUBLE_EQ(PathEndTime(p), g_now + 4.0);
  EXPECT_NEAR(PathEndPoint(p).y, 4.0 * AiModelPhaseSpeed(Phase(2)), 1e-6);
  PathFree(p);
}

TEST_F(Paths, SamplesBlendAcrossJointsOnly) {
  FlightPath* p = PathCreate();
  PathSetStartPoint(p, Dvec{0, 0, 0}, g_now);
  PathAppend(p, PathSegTurn(0.0, 90.0, Phase(2)));  // 30 s
  PathAppend(p, PathSegStraight(90.0, 60.0, Phase(2)));
  const double joint = g_now + 30.0;
  // The smoothing window runs from 3 s before the joint to 5 s after it, so part of the turn's
  // bank is mixed in.
  const PathAttitude early = PathAttitudeAt(p, joint + 1.0);
  EXPECT_GT(early.bank, 0.0);  // the window still reaches 3 s into the turn
  const PathAttitude mid = PathAttitudeAt(p, joint + 30.0);
  EXPECT_EQ(mid.bank, 0.0);
  EXPECT_EQ(mid.heading, 0.0);  // 90 - 90, exactly the straight's own value
  // Here the window lies wholly inside the straight, so no blending may occur. That is why the
  // comparison is exact rather than within a tolerance.
  const Dvec pos = PathPositionAt(p, joint + 30.0), exact = PathPositionExact(p, joint + 30.0);
  EXPECT_EQ(pos.x, exact.x);
  EXPECT_EQ(pos.y, exact.y);
  // Continuous everywhere, with the heading never jumping by a turn.
  Dvec last = PathPositionAt(p, g_now);
  double lastHeading = PathAttitudeAt(p, g_now).heading;
  for (double t = g_now; t <= g_now + 90.0; t += 0.5) {
    const Dvec q = PathPositionAt(p, t);
    // Half a second at 29.972 m/s covers about 15 m, just under the 15.5 m limit. Heading changes
    // by at most about 1.5 degrees per step, so 5 catches a wrap of 360.
    EXPECT_LT(Dist(q, last), 0.5 * 31.0) << t;
    const double h = PathAttitudeAt(p, t).heading;
    EXPECT_LT(std::fabs(h - lastHeading), 5.0) << t;
    last = q;
    lastHeading = h;
  }
  PathFree(p);
}

TEST_F(Paths, WindAtOrAboveTheSpeedCrabsNinetyDegrees) {
  const double v = AiModelPhaseSpeed(Phase(2));
  struct Case {
    double speed;
    // The crab angle is the arcsine of wind over speed: half the speed gives 30 degrees. From a
    // ratio of 1 upwards it stays at 90, where an unclamped arcsine would give NaN.
    double crab;
  } cases[] = {{v * 0.5, 30.0}, {v, 90.0}, {v * 2.0, 90.0}};
  for (const Case& c : cases) {
    SetWind(90.0, c.speed);
    EXPECT_NEAR(PathWindCorrectedHeading(0.0, v), c.crab, 1e-9) << c.speed;
    PathSegment s = PathSegStraight(0.0, 10.0, Phase(2));
    const bool ok = PathSegWindCorrect(&s);
    // Must hold whether or not the correction was accepted; the heading is compared only on
    // success.
    EXPECT_TRUE(std::isfinite(s.heading) && std::isfinite(s.duration));
    if (ok) {
      EXPECT_NEAR(s.heading, c.crab, 1e-9);
    }
  }
  // A tail wind as strong as the speed leaves no duration: refused.
  SetWind(180.0, v);
  PathSegment s = PathSegStraight(0.0, 10.0, Phase(2));
  EXPECT_FALSE(PathSegWindCorrect(&s));
  // A refusal leaves the segment's duration as it was.
  EXPECT_EQ(s.duration, 10.0);
  double delta = 0.0, t = 0.0;
  EXPECT_FALSE(PathTurnGeometry(Phase(2), 500.0, -v, &delta, &t));
  EXPECT_FALSE(PathTurnGeometry(Phase(2), 500.0, -2.0 * v, &delta, &t));
}

TEST_F(Paths, JoinsOverATableOfStarts) {
  const double v = AiModelPhaseSpeed(Phase(2));
  const Dvec from{0.0, 0.0, 0.0}, to{0.0, 8000.0, 0.0};
  // The last wind exceeds the aircraft's 30 m/s, so the join must still succeed when the crosswind
  // can't be fully corrected.
  const double winds[] = {0.0, 10.0, 40.0};
  const double offsets[] = {-2000.0, 300.0, 3000.0};
  for (double wind : winds) {
    for (double off : offsets) {
      // Start headings cover the full circle in 10-degree steps; with three winds and three
      // offsets that makes 324 joins.
      for (int k = 0; k < 36; ++k) {
        SetWind(90.0, wind);  // across the leg
        FlightPath* p = Straight(k * 10.0, 1.0, Dvec{off, -3000.0, 300.0});
        EXPECT_TRUE(PathAddLegTo(p, Phase(2), from, to, 50.0));
        bool finite = true;
        for (int i = 0; i <= PathSegCount(p); ++i) {
          const Dvec q = PathGetPoint(p, i);
          // Joint times may be equal but must not go backwards.
          finite = finite && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(PathPointTime(p, i));
          if (i > 0) finite = finite && PathPointTime(p, i) >= PathPointTime(p, i - 1);
        }
        EXPECT_TRUE(finite) << wind << " " << off << " " << k * 10;
        const double end = PathEndTime(p);
        EXPECT_LT(end - g_now, 3600.0) << wind << " " << off << " " << k * 10;
        Dvec last = PathPositionExact(p, g_now);
        double worst = 0.0;
        for (double t = g_now; t <= end; t += 1.0) {
          const Dvec q = PathPositionExact(p, t);
          // Largest distance covered in one second. Ground speed can't exceed airspeed plus wind,
          // so a bigger step means a jump between joints; with 40 m/s of wind the limit is about
          // 71 m.
          worst = std::max(worst, Dist(q, last));
          last = q;
        }
        EXPECT_LT(worst, v + wind + 1.0) << wind << " " << off << " " << k * 10;
        PathFree(p);
      }
    }
  }
}

TEST_F(Paths, JoinFromTheSideEndsOnTheLine) {
  FlightPath* p = Straight(90.0, 1.0, Dvec{-2000.0, 0.0, 300.0});
  const Dvec from{0.0, -1000.0, 0.0}, to{0.0, 9000.0, 0.0};
  EXPECT_TRUE(PathAddLegTo(p, Phase(2), from, to, 50.0));
  EXPECT_NEAR(PathEndPoint(p).x, 0.0, 1.0);
  // The remainder accepts any whole number of turns as north, so 360 passes as well as 0.
  EXPECT_NEAR(std::remainder(PathHeadingAtEnd(p), 360.0), 0.0, 1e-6);
  PathFree(p);
}

TEST_F(Paths, HoldsStartInTheFutureAndKeepTheirLength) {
  FlightPath* p = Straight(0.0, 120.0);
  // The requested start is already past, so it moves to now + 2 = 102 and the end moves with it to
  // 132, keeping the 30 s length.
  PathHoldSet(p, g_now - 10.0, g_now + 20.0);
  EXPECT_DOUBLE_EQ(p->holds[0], g_now + 2.0);
  EXPECT_DOUBLE_EQ(p->holds[4], g_now + 32.0);
  // Throughout the window the path clock stands still at its start, 102. Afterwards it lags by 30
  // s, so game time 140 is path time 110.
  for (double t : {g_now + 2.5, g_now + 15.0, g_now + 32.0}) EXPECT_DOUBLE_EQ(PathFromGameTime(p, t), g_now + 2.0);
  EXPECT_DOUBLE_EQ(PathFromGameTime(p, g_now + 40.0), g_now + 10.0);
  EXPECT_DOUBLE_EQ(PathToGameTime(p, g_now + 10.0), g_now + 40.0);
  EXPECT_DOUBLE_EQ(PathEndTime(p), g_now + 150.0);
  EXPECT_TRUE(PathIsHolding(p));
  // A window under way is ended at now + 2; asking from there extends it.
  PathHoldSet(p, g_now + 2.0, g_now + 50.0);
  EXPECT_DOUBLE_EQ(p->holds[0], g_now + 2.0);
  EXPECT_DOUBLE_EQ(p->holds[4], g_now + 50.0);
  EXPECT_DOUBLE_EQ(p->holds[1], -2.0);  // nothing pushed
  // Only the new window counts: 120 s of flight plus 48 s of hold.
  EXPECT_DOUBLE_EQ(PathEndTime(p), g_now + 168.0);
  PathFree(p);
}

TEST_F(Paths, HoldsPushIntoTheHistory) {
  FlightPath* p = Straight(0.0, 600.0);
  PathHoldSet(p, g_now + 10.0, g_now + 40.0);
  g_now += 20.0;  // the window is in progress: it ends at now + 2
  PathHoldSet(p, g_now + 100.0, g_now + 130.0);
  EXPECT_DOUBLE_EQ(p->holds[1], 110.0);
  // The old window ran from 110 and is cut at 122, so 12 s of it were real. Slots 1 and 5 keep
  // that pair while slots 0 and 4 take the new window.
  EXPECT_DOUBLE_EQ(p->holds[5], g_now + 2.0);
  EXPECT_DOUBLE_EQ(p->holds[0], g_now + 100.0);
  // Point times took the pushed window's length.
  EXPECT_DOUBLE_EQ(p->points[1].time, 100.0 + 600.0 + 12.0);
  PathFree(p);
}

TEST_F(Paths, SpeedEasesIntoAndOutOfAHold) {
  FlightPath* p = Straight(0.0, 300.0);
  const double s = g_now + 20.0, e = s + 30.0;
  PathHoldSet(p, s, e);
  const double v = AiModelPhaseSpeed(Phase(2));
  auto speed = [&](double t) { return DvecLength(PathVelocityAt(p, t)); };
  // Slowing takes the 4 s centred on the window's start and speeding up the 4 s centred on its
  // end, so full speed is expected 2 s outside and a standstill 2 s inside.
  EXPECT_NEAR(speed(s - 2.0), v, 1e-9);
  EXPECT_NEAR(speed(s + 2.0), 0.0, 1e-9);
  EXPECT_NEAR(speed(s + 15.0), 0.0, 1e-9);
  EXPECT_NEAR(speed(e + 2.0), v, 1e-9);
  EXPECT_GT(speed(s), 0.1 * v);
  EXPECT_LT(speed(s), 0.9 * v);
  // The smoothed clock is continuous and never runs backwards.
  double last = PathHoldSmoothTime(p, s - 5.0);
  for (double t = s - 5.0; t < e + 5.0; t += 0.25) {
    const double c = PathHoldSmoothTime(p, t);
    EXPECT_GE(c, last - 1e-9);
    // The smoothed clock may lag but never gains more than the game time elapsed, or the aircraft
    // would exceed its own speed.
    EXPECT_LE(c - last, 0.25 + 1e-9);
    last = c;
  }
  EXPECT_NEAR(PathHoldSmoothTime(p, s + 15.0), s, 1e-9);
  PathFree(p);
}

TEST_F(Paths, ClosestApproachEntries) {
  // Head-on, 2000 m apart closing at 100 m/s over 20 s: 500 m after 15 s.
  EXPECT_NEAR(ClosestApproachEntry(Dvec{2000, 0, 0}, Dvec{0, 0, 0}, 500.0) * 20.0, 15.0, 1e-9);
  EXPECT_EQ(ClosestApproachEntry(Dvec{100, 0, 0}, Dvec{3000, 0, 0}, 500.0), 0.0);
  EXPECT_EQ(ClosestApproachEntry(Dvec{2000, 600, 0}, Dvec{0, 600, 0}, 500.0), -1.0);
  // 200 m of height counts as 600.
  EXPECT_FALSE(WithinDistance(Dvec{0, 0, 200}, Dvec{0, 0, 200}, 500.0));
  EXPECT_TRUE(WithinDistance(Dvec{0, 0, 200}, Dvec{0, 0, 200}, 700.0));
}

TEST_F(Paths, CrossingPathsConflict) {
  FlightPath* a = Straight(90.0, 200.0, Dvec{-3000.0, 0.0, 300.0});
  FlightPath* b = Straight(0.0, 200.0, Dvec{0.0, -3000.0, 300.0});
  // Starts huge so that a time left unset fails the upper bound below.
  double t = 1e300;
  EXPECT_TRUE(PathsConflict(a, b, 500.0, false, &t));
  // Both reach the crossing after about 100 s. Their separation is 1.414 times the distance each
  // has left, so 500 m is reached with about 354 m to go, roughly 88 s from now.
  EXPECT_GT(t, g_now + 80.0);
  EXPECT_LT(t, g_now + 101.0);
  const double turn = ClosestApproach(a, b, 500.0);
  EXPECT_LE(turn, t);
  EXPECT_GE(turn, g_now);
  // 1000 m higher counts as 3000 m, well outside 500. With no approach, ClosestApproach returns
  // 1e100.
  FlightPath* c = Straight(0.0, 200.0, Dvec{0.0, -3000.0, 1300.0});
  EXPECT_FALSE(PathsConflictAny(a, c, 500.0, false));
  EXPECT_EQ(ClosestApproach(a, c, 500.0), 1e100);
  PathFree(a);
  PathFree(b);
  PathFree(c);
}

TEST_F(Paths, AHoldingPathStandsWhereItHolds) {
  const double v = AiModelPhaseSpeed(Phase(2));
  FlightPath* a = Straight(0.0, 200.0, Dvec{60.0, -100.0 * v, 300.0});
  FlightPath* b = Straight(90.0, 200.0, Dvec{0.0, 0.0, 300.0});
  // Without the hold, b has flown well east by the time a arrives; they stay about 2 km apart.
  EXPECT_FALSE(PathsConflictAny(a, b, 500.0, false));
  PathHoldSet(b, g_now + 2.0, g_now + 500.0);  // b waits near (60, 0)
  double t = 1e300;
  EXPECT_TRUE(PathsConflict(a, b, 500.0, true, &t));
  // a comes straight up to the waiting b, so it is within 500 m about 16.7 s before its 100 s are
  // up.
  EXPECT_NEAR(t, g_now + 100.0 - 500.0 / v, 1.0);
  PathFree(a);
  PathFree(b);
}

struct Counter : PlaceOwner {
  std::map<uint32_t, int> refs;
};

// The cast requires every handle's owner to be a Counter. An id seen for the first time starts
// from zero.
void CountRef(PlaceOwner* owner, uint32_t id, int32_t delta) { static_cast<Counter*>(owner)->refs[id] += delta; }

TEST_F(Paths, MarksHoldCountedPlaces) {
  Counter owner;
  owner.ref = CountRef;
  PlaceHandle* up = PlaceNew(&owner, 0x2000);
  PlaceHandle* down = PlaceNew(&owner, 0x4200);
  FlightPath* p = Straight(0.0, 60.0);
  PathMarkAppend(p, up);
  PathAppend(p, PathSegStraight(0.0, 60.0, Phase(2)));
  PathMarkAppend(p, down);
  // One reference belongs to the test's handle and one to the mark; the copied path adds a third.
  EXPECT_EQ(owner.refs[0x2000], 2);
  FlightPath* copy = PathCopy(p);
  EXPECT_EQ(owner.refs[0x4200], 3);
  EXPECT_EQ(PathCompareMarks(p, copy), 0);
  PathMarkDropFirst(copy);
  // Dropping the copy's first mark makes the two lists differ and gives back only the copy's
  // reference.
  EXPECT_EQ(PathCompareMarks(p, copy), -2);
  EXPECT_EQ(owner.refs[0x2000], 2);
  PathFree(copy);
  EXPECT_EQ(owner.refs[0x4200], 2);
  EXPECT_DOUBLE_EQ(PathMarkLastTime(p), g_now + 120.0);
  PathTrimAfterNow(p);
  // Needs the path trimmed first. The marks stood at now + 60 and now + 120, both past the new
  // end: the later one is released, and the earlier one is kept but moved to now + 4.
  PathMarkTrim(p);
  EXPECT_EQ(PathMarkCount(p), 1);
  EXPECT_EQ(owner.refs[0x4200], 1);
  EXPECT_DOUBLE_EQ(PathMarkLastTime(p), g_now + 4.0);
  PathFree(p);
  // The test's own handles are released last; only then may the counts reach zero.
  PlaceFree(up);
  PlaceFree(down);
  EXPECT_EQ(owner.refs[0x2000], 0);
  EXPECT_EQ(owner.refs[0x4200], 0);
}

TEST_F(Paths, ClimbsReachTheirHeight) {
  FlightPath* p = Straight(0.0, 600.0, Dvec{0, 0, 300.0});
  PathClimbToAltitude(p, 400.0);
  EXPECT_NEAR(PathEndPoint(p).z, 400.0, 1e-6);
  EXPECT_NEAR(PathPositionExact(p, g_now + 4.0).z, 300.0, 1e-6);
  // The climb sits at the end, at the phase's 3-degree rate.
  const double rate = AiModelPhaseSpeed(Phase(2)) * 0.05233595624294383;
  EXPECT_NEAR(PathPositionExact(p, PathEndTime(p) - 100.0 / rate - 1.0).z, 300.0, 0.1);
  FlightPath* q = Straight(0.0, 600.0, Dvec{0, 0, 300.0});
  // Index 0 starts the climb at now + 4, so the height is gained early and then kept to the end.
  PathClimbFrom(q, 0, 100.0);
  EXPECT_NEAR(PathEndPoint(q).z, 400.0, 1e-6);
  EXPECT_NEAR(PathPositionExact(q, g_now + 4.0 + 100.0 / rate + 1.0).z, 400.0, 0.1);
  PathFree(p);
  PathFree(q);
}

}  // namespace
