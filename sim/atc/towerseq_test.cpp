/*
 * Exercises the tower's sequencing on hand-built tracks, with a clock that moves only when a test
 * moves it. The fixture wires one controller, its sequence state and the track list together, and
 * the helpers add straight paths with marks to that list. Scheduled calls are queued but not run,
 * so a test sees just what the functions it calls do directly. The tests then check pair scores
 * and countdowns, the stretching of a late landing, conflict resolution and the bound on its
 * recursion.
 */
#include "atc/towerseq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "aircraft/aimodel.h"
#include "atc/path.h"
#include "atc/pathseg.h"
#include "atc/step.h"

namespace {

double g_now = 0.0;
struct Timed {
  double due;
  int seq;
  void (*fn)(void*);
  void* data;
};
std::vector<Timed> g_timed;
int g_seq = 0;
double Now() { return g_now; }
int After(void (*fn)(void*), void* data, double delay) {
  g_timed.push_back({g_now + delay, g_seq++, fn, data});
  return 1;
}
// Takes out one queued call, the first that matches both function and data; false when nothing
// matched.
bool Cancel(void (*fn)(void*), void* data) {
  auto it = std::find_if(g_timed.begin(), g_timed.end(), [&](const Timed& t) { return t.fn == fn && t.data == data; });
  if (it == g_timed.end()) return false;
  g_timed.erase(it);
  return true;
}

constexpr double kMile = 1609.344;

// Model 0: 40.64 m/s on the downwind (phase 4), 30.48 m/s on final (phase 6),
// a phase-7 climb of `climb` x 0.00508 m/s.
void SetModel(float climb, uint32_t finalEntry = 0x0002a03c) {
  // The speeds sit in the low bits of the entries: 0x50 is 80, and 80 x 0.508 gives the downwind's
  // 40.64; 0x3c is 60, giving 30.48 on final. An entry ending in 00 therefore makes a leg without
  // speed.
  const float a[7] = {0, 0, 2700, 700, climb, 900, 600};
  const uint32_t b[12] = {0x00052c64, 0x0005185a, 0x0005045a, 0x0002f050, 0x0002f050, 0x0002b450,
                          finalEntry, 0x00019046, 0x00019034, 0x00005032, 0x0001901e, 0x0000281e};
  AiModelSetEntry(0, a, b);
}

class TowerSequencing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000.0;
    g_timed.clear();
    PathEnvSet(Now, nullptr);
    AtcSchedulerSet({After, Cancel, Now});
    SetModel(1000.0f);
    tc.sequence = &seq;
    seq.tracks = &tracks;
  }
  // Tracks are unscheduled while the scheduler hooks are still set, and freed before the path
  // clock goes. The structs themselves belong to `owned` and die with the fixture.
  void TearDown() override {
    for (auto& t : owned) {
      TowerTrackUnschedule(t.get());
      TowerTrackFree(t.get());
    }
    AtcSchedulerSet({});
    PathEnvSet(nullptr, nullptr);
    StepPoolFree();
  }
  // A track flying straight from `from` on `heading` for `seconds`, its
  // marks the given classes spread along the path.
  TowerTrack* Add(Dvec from, double heading, double seconds = 300.0, std::vector<uint32_t> marks = {0}) {
    auto t = std::make_unique<TowerTrack>();
    t->tower = &tc;
    t->model = 0;
    t->isAi = false;
    // The slot is the list's length, so a track added after a pop_back takes the popped track's
    // row and column in the pair table.
    t->slot = static_cast<int32_t>(tracks.size());
    t->path = PathCreate();
    PathSetStartPoint(t->path, from, g_now);
    PathAppend(t->path, PathSegStraight(heading, seconds, 0x2));
    // The last mark falls on the path's end: two marks over 300 s lie at 150 s and 300 s.
    for (size_t i = 0; i < marks.size(); ++i) Mark(t.get(), marks[i], g_now + seconds * (i + 1) / marks.size());
    tracks.push_back(t.get());
    owned.push_back(std::move(t));
    return tracks.back();
  }
  void Mark(TowerTrack* t, uint32_t cls, double when) {
    PlaceHandle* h = PlaceNew(&tc.owner, cls);
    PathMarkAppend(t->path, h);
    PlaceFree(h);
    // Works on the last mark, so it must follow the append.
    PathMarkSetLastTime(t->path, when);
  }
  uint8_t Countdown(const TowerTrack* a, const TowerTrack* b) const { return seq.pairs[a->slot][b->slot] >> 2; }
  bool Pick(TowerTrack** a, TowerTrack** b) {
    const bool found = TowerPickTraffic(&seq, g_now, a, b);
    // Stands in for the advisory step: the next scan counts its elapsed time from this one.
    seq.lastScan = g_now;
    return found;
  }

  TowerController tc;
  TowerSequence seq;
  std::vector<TowerTrack*> tracks;
  std::vector<std::unique_ptr<TowerTrack>> owned;
};

TEST_F(TowerSequencing, PairScoresByDistanceBearingLeaderAndPaths) {
  TowerTrack* a = Add({0, 0, 400}, 0.0);
  struct Case {
    const char* what;
    Dvec at;
    double heading;
    bool leader;
    double score;
  };
  // The positive scores are 20, 30 and 10 miles in metres before the distance comes off: head-on
  // at 3000 m gives 32186.88 - 3000 = 29186.88. The first case is the time to cover the distance
  // beyond 2 miles at 223.52 m/s, negated: 1609.344 / 223.52 = 7.2. Behind, (180 - 120) / 3 gives
  // -20.
  const Case cases[] = {
      {"3 miles ahead", {0, 3 * kMile, 400}, 0.0, false, -(3 * kMile - 2 * kMile) * 3600.0 / 804672.0},
      {"behind", {0, -2000, 400}, 0.0, false, -(180.0 - 120.0) / 3.0},
      {"121 degrees right", {2000 * std::sin(121 / 57.29577951308232), 2000 * std::cos(121 / 57.29577951308232), 400},
       0.0, false, -1.0 / 3.0},
      // Positive scores less the distance.
      {"head-on, paths meet", {0, 3000, 400}, 180.0, false, 32186.88},
      {"head-on leader", {0, 3000, 400}, 180.0, true, 48280.32},
      {"passing 450 m abeam", {450, 3000, 400}, 180.0, false, 16093.44},
      {"passing 700 m abeam", {700, 3000, 400}, 180.0, false, -5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TowerTrack* b = Add(c.at, c.heading);
    a->leader = c.leader ? b : nullptr;
    // The distance now, the paths' positions.
    const Dvec pa = PathPositionAt(a->path, g_now), pb = PathPositionAt(b->path, g_now);
    const double r = std::hypot(pa.x - pb.x, pa.y - pb.y);
    EXPECT_NEAR(TowerConflictScore(a, b), c.score > 0.0 ? c.score - r : c.score, 1e-6);
    // Frees slot 1 for the next case; `owned` keeps the track until TearDown.
    tracks.pop_back();
  }
  EXPECT_NEAR(-(3 * kMile - 2 * kMile) * 3600.0 / 804672.0, -7.2, 1e-9);
  // A holding path is not scored by distance.
  TowerTrack* b = Add({0, 3000, 400}, 180.0);
  // The same head-on geometry as above, with a hold that covers the present moment.
  PathHoldSet(b->path, g_now - 1.0, g_now + 60.0);
  EXPECT_EQ(TowerConflictScore(a, b), -10.0);
}

TEST_F(TowerSequencing, AFarPairWaitsItsCountdownBeforeItIsScoredAgain) {
  TowerTrack* a = Add({0, 0, 400}, 0.0);
  TowerTrack* b = Add({0, 3 * kMile, 400}, 0.0);
  a->state |= kTowerInContact;
  seq.lastScan = g_now;
  TowerTrack *x = nullptr, *y = nullptr;
  EXPECT_FALSE(Pick(&x, &y));
  // The score of -7.2 is kept as 7 whole seconds.
  EXPECT_EQ(Countdown(a, b), 7);
  g_now += 5.0;
  EXPECT_FALSE(Pick(&x, &y));
  EXPECT_EQ(Countdown(a, b), 2);  // not scored: 2 s to go
  g_now += 5.0;
  EXPECT_FALSE(Pick(&x, &y));
  // The remaining 2 s ran out within these 5 s. Both tracks fly alike, so the gap is still 3 miles
  // and the score gives 7 again.
  EXPECT_EQ(Countdown(a, b), 7);  // scored again
  // Only aircraft in contact are told of traffic.
  EXPECT_EQ(Countdown(b, a), 0);
}

TEST_F(TowerSequencing, TrafficIsReportedOnceAndNeverFromBehind) {
  TowerTrack* a = Add({0, 0, 400}, 0.0);
  TowerTrack* behind = Add({0, -1500, 400}, 0.0);  // closing from behind, on the same line
  a->state |= kTowerInContact;
  TowerTrack *x = nullptr, *y = nullptr;
  EXPECT_FALSE(Pick(&x, &y));
  TowerTrack* b = Add({0, 3000, 400}, 180.0);
  ASSERT_TRUE(Pick(&x, &y));
  EXPECT_EQ(x, a);
  EXPECT_EQ(y, b);
  seq.pairs[a->slot][b->slot] |= kPairReported;  // what the advisory does once it has spoken
  g_now += 5.0;
  EXPECT_FALSE(Pick(&x, &y));
  (void)behind;
  // Anyone flying with the special intent stops the scan.
  seq.pairs[a->slot][b->slot] = 0;
  // The pair's entry was just cleared, so the reported bit cannot be what stops this pick.
  b->state |= 0x100;
  EXPECT_FALSE(Pick(&x, &y));
}

// One distance d is added to both legs so that d / 40.64 + d / 30.48 = 40 s. That makes d about
// 696.69 m: 17.142857 s more on the downwind and 22.857143 s more on final.
TEST_F(TowerSequencing, ALateLandingSlotStretchesDownwindAndFinalByTheSameDistance) {
  // Downwind 60 s at 40.64 m/s, the turn to final, final 60 s at 30.48 m/s.
  TowerTrack* t = Add({0, 0, 322}, 90.0, 60.0, {});
  tc.elevation = 322.0;
  PathAppend(t->path, PathSegTurn(90.0, 270.0, 0x5));
  PathAppend(t->path, PathSegStraight(270.0, 60.0, 0x6));
  // Add made this leg with another word; 0x4 makes it the downwind. The word is written directly
  // into the segment, so the times have to be computed again before they are read.
  PathGetSegment(t->path, 1)->word = 0x4;
  PathComputeTimes(t->path);
  // Read before the stretch, which moves both; the checks below measure against these.
  const double finalStart = PathSegmentStartTime(t->path, 3), end = PathEndTime(t->path);
  Mark(t, 0x4000, g_now + 50.0);
  Mark(t, 0xb000, finalStart + 40.0);
  Mark(t, 0x7000, end);
  ASSERT_TRUE(TowerStretchPath(t, 40.0));
  const int32_t last = PathSegCount(t->path);
  ASSERT_TRUE(PathSegIsStraight(*PathGetSegment(t->path, last)));
  EXPECT_NEAR(PathSegDuration(*PathGetSegment(t->path, 1)), 60.0 + 17.142857, 1e-4);
  EXPECT_NEAR(PathSegDuration(*PathGetSegment(t->path, last)), 60.0 + 22.857143, 1e-4);
  EXPECT_NEAR(PathEndTime(t->path), end + 40.0, 1e-6);
  // The mark on the downwind moves by that leg's share alone, while the one on final moves by the
  // full 40 s although it lies before the path's end.
  EXPECT_NEAR(PathMarkTime(t->path, 1), g_now + 50.0 + 17.142857, 1e-4);
  EXPECT_NEAR(PathMarkTime(t->path, 2), finalStart + 80.0, 1e-4);
  EXPECT_NEAR(PathMarkTime(t->path, 3), end + 40.0, 1e-6);
  EXPECT_NEAR(PathEndPoint(t->path).z, 322.0, 1e-6);
  EXPECT_FALSE(seq.stretchFailed);

  // A straight-in has no downwind: the stretch fails and says so.
  TowerTrack* straight = Add({0, 0, 322}, 90.0, 60.0, {0x6000, 0xb000});
  // Its marks hold 0x6000 and 0xb000 but no 0x4000.
  EXPECT_FALSE(TowerStretchPath(straight, 40.0));
  EXPECT_TRUE(seq.stretchFailed);
}

TEST_F(TowerSequencing, ALegWithoutSpeedFailsTheStretchWithOneLineNamingTheModel) {
  SetModel(1000.0f, 0x0002a000);  // final speed 0
  TowerTrack* t = Add({0, 0, 322}, 90.0, 60.0, {});
  PathAppend(t->path, PathSegTurn(90.0, 270.0, 0x5));
  PathAppend(t->path, PathSegStraight(270.0, 60.0, 0x6));
  PathGetSegment(t->path, 1)->word = 0x4;
  PathComputeTimes(t->path);
  Mark(t, 0x4000, g_now + 50.0);
  Mark(t, 0xb000, PathEndTime(t->path) - 10.0);
  const double end = PathEndTime(t->path);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TowerStretchPath(t, 40.0));
  // The second call must fail the same way without logging again; equal find and rfind positions
  // below prove a single line.
  EXPECT_FALSE(TowerStretchPath(t, 40.0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("model 0"), std::string::npos) << err;
  EXPECT_EQ(err.find("model 0"), err.rfind("model 0")) << "one line: " << err;
  EXPECT_TRUE(std::isfinite(PathEndTime(t->path)));
  // Exact equality: a failed stretch leaves the end time as it was.
  EXPECT_EQ(PathEndTime(t->path), end);
}

TEST_F(TowerSequencing, ALowTrackIsLookedAtAgainOnceItHasClimbed) {
  TowerTrack* low = Add({0, 0, 100}, 0.0);
  TowerTrack* other = Add({0, 2000, 100}, 180.0);
  TowerResolveConflict(low, other);
  const double rate = 1000.0 * 0.00508;
  // The climb from 100 m to 182.88 m at 5.08 m/s takes about 16.3 s; with the 5 s added the
  // recheck falls about 21.3 s from now.
  EXPECT_NEAR(low->recheck, g_now + (182.88 - 100.0) / rate + 5.0, 1e-3);
  EXPECT_EQ(low->leader, nullptr);
  EXPECT_EQ(PathSegCount(low->path), 1);  // nothing added

  // A model without a climb rate: at once (plus the 5 s), never infinite.
  SetModel(0.0f);
  // Put far off, so that a time near now can only come from the next call.
  low->recheck = 1e100;
  testing::internal::CaptureStderr();
  TowerResolveConflict(low, other);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::isfinite(low->recheck));
  EXPECT_NEAR(low->recheck, g_now + 5.0, 1e-9);
  EXPECT_NE(err.find("model 0"), std::string::npos) << err;
}

TEST_F(TowerSequencing, AnEnteringTrackConvergingFromTheRightOrbitsAndMovesItsMarks) {
  // Both entering the field; the other is ahead and right of this one.
  TowerTrack* t = Add({0, 0, 400}, 0.0, 300.0, {0, 0x4000});
  // Seen from the first track this one bears about 34 degrees right, and its westward heading
  // crosses the first one's path.
  TowerTrack* o = Add({400, 600, 400}, 270.0, 300.0, {0, 0x4000});
  const double markBefore = PathMarkTime(t->path, 2);
  TowerResolveConflict(t, o);
  bool turned = false;
  for (int32_t i = 1; i <= PathSegCount(t->path); ++i)
    turned = turned || PathGetSegment(t->path, i)->kind == kSegTurn;
  EXPECT_TRUE(turned);
  // The orbit's length is read from the shift of the second mark; the path's end must have moved
  // by the same amount, or marks and path would disagree.
  const double orbit = PathMarkTime(t->path, 2) - markBefore;
  EXPECT_GT(orbit, 10.0);
  EXPECT_NEAR(PathEndTime(t->path) - (g_now + 300.0), orbit, 1e-6);
  EXPECT_NEAR(t->recheck, g_now + 4.0, 1e-6);
  EXPECT_EQ(t->leader, nullptr);
}

TEST_F(TowerSequencing, ResolutionsThatKeepChangingEachOtherStopAtTheBound) {
  // Thirty entering aircraft converging on one point: each one's orbit is a
  // new conflict for the next.
  for (int i = 0; i < 30; ++i) {
    const double b = i * 12.0 / 57.29577951308232;
    // Places the aircraft every 12 degrees on a 250 m circle, each heading for the centre.
    // Headings are passed unwrapped, up to 528 for the last.
    Add({250 * std::sin(b), 250 * std::cos(b), 400}, i * 12.0 + 180.0, 300.0, {0, 0, 0x4000});
  }
  testing::internal::CaptureStderr();
  // Only the first track is re-timed; the others are reached through its checks.
  TowerTrackRetime(tracks[0]);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("stopped 20 deep"), std::string::npos) << err;
  for (TowerTrack* t : tracks) {
    EXPECT_TRUE(std::isfinite(PathEndTime(t->path)));
    // True only for a NaN, the one value that differs from itself.
    EXPECT_FALSE(t->recheck != t->recheck);
  }
}

}  // namespace
