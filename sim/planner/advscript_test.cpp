/*
 * Runs the script interpreter against a fake flight, with scripts built byte by byte in the layout
 * the parser reads. The fixture's world functions work on one global record: a test changes its
 * time, position or switches, steps some frames and compares the sounds the script asked for. The
 * script table is global to the interpreter, so the fixture resets the record and clears the table
 * before each test. Sounds never end by themselves here; a test has to report the end.
 */
#include "planner/advscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A script's bytes, field by field.
struct Bytes {
  std::vector<uint8_t> b;
  // Least significant byte first, whatever the host's own order: I(258) appends 02 01 00 00.
  Bytes& I(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  // The float's bit pattern goes in unchanged, copied with memcpy because reading it through an
  // integer pointer would break the aliasing rules; 60.0f becomes 00 00 70 42.
  Bytes& F(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return I(static_cast<int32_t>(bits));
  }
  Bytes& S(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
};

// The fake flight: a clock, an aircraft, and the sounds played.
struct Flight {
  double time = 100.0;
  float pos[3] = {0, 0, 1000};
  float speed = 50.0f;
  bool contact = false, broken = false, water = false, radio = false;
  uint32_t random = 0;
  int failures = 0;
  struct Played {
    int entry;
    uint16_t sound;
    bool positioned;
  };
  std::vector<Played> played;
} g_flight;

class AdvScriptTest : public ::testing::Test {
 protected:
  // The world's members are plain function pointers, so these lambdas cannot capture and reach the
  // flight through the global. Members left unset, such as onAirport, stay null and answer "no".
  void SetUp() override {
    g_flight = Flight{};
    AdvWorld w;
    w.gameTime = [] { return g_flight.time; };
    w.aircraft = [](float p[3], float* s) {
      std::memcpy(p, g_flight.pos, sizeof g_flight.pos);
      *s = g_flight.speed;
      return true;
    };
    w.groundContact = [] { return g_flight.contact; };
    w.brokenUp = [] { return g_flight.broken; };
    w.overWater = [](const float*) { return g_flight.water; };
    w.radioRuleBroken = [] { return g_flight.radio; };
    w.random = [] { return g_flight.random; };
    w.failRandomSystem = [] { ++g_flight.failures; };
    w.playSound = [](int e, uint16_t s, bool p) { g_flight.played.push_back({e, s, p}); };
    AdvScriptSetWorld(w);
    AdvScriptClear();
  }
  static bool Parse(const Bytes& s, std::string* why = nullptr) {
    char text[160] = "";
    const bool ok = AdvScriptParse(s.b.data(), s.b.size(), text, sizeof text);
    if (why) *why = text;
    return ok;
  }
  // The script runs before the clock moves, so the last of n runs sees the starting time plus (n -
  // 1) steps.
  static void Frames(int n, double step = 1.0 / 30) {
    for (int i = 0; i < n; ++i) {
      AdvScriptRun();
      g_flight.time += step;
    }
  }
  static std::vector<uint16_t> Sounds() {
    std::vector<uint16_t> s;
    for (const auto& p : g_flight.played) s.push_back(p.sound);
    return s;
  }
};

TEST_F(AdvScriptTest, AnnouncementPlaysOnceAtTheFirstFrame) {
  Bytes s;
  s.I(1).I(3).I(2).I(0).I(0).I(1).I(0).I(1).I(8).S(77).S(0);  // announcement, refs 0 0 (discarded), area none, at the aircraft
  ASSERT_TRUE(Parse(s));
  // The two references still have to be read past, or the fields after them would be taken from
  // the wrong place.
  EXPECT_EQ(AdvScriptEntryAt(0)->prereqCount, 0);
  Frames(10);
  ASSERT_EQ(g_flight.played.size(), 1u);
  EXPECT_EQ(g_flight.played[0].sound, 77);
  EXPECT_TRUE(g_flight.played[0].positioned);
}

TEST_F(AdvScriptTest, CountedEntryWaitsForEachSound) {
  Bytes s;
  s.I(1).I(1).I(0).I(3).I(1).I(0).I(8).S(5).S(6);  // counted, no prerequisites, target 3, none, no conditions, at once
  ASSERT_TRUE(Parse(s));
  Frames(5);
  EXPECT_EQ(Sounds(), std::vector<uint16_t>{5}) << "the second verdict waits for the first sound";
  AdvEntrySoundDone(0);
  Frames(5);
  AdvEntrySoundDone(0);
  Frames(5);
  EXPECT_EQ(Sounds(), (std::vector<uint16_t>{5, 5, 5}));
  // The entry is done once its third verdict is given, without waiting for that sound to end; the
  // report below must not bring a fourth.
  EXPECT_TRUE(AdvScriptEntryAt(0)->done);
  AdvEntrySoundDone(0);
  Frames(5);
  EXPECT_EQ(g_flight.played.size(), 3u);
}

TEST_F(AdvScriptTest, PrerequisitesAndTheirVerdicts) {
  Bytes s;
  // 0: single, climb above 2000. 1: single, needs 0 passed, at once. 2: single, needs 0 not done, at once.
  s.I(3);
  s.I(2).I(0).I(1).I(0).I(4).F(2000).S(10).S(11);
  s.I(2).I(1).I(0).I(1).I(0).I(8).S(20).S(21);
  // A reference of 100 + n asks that entry n is not done, a plain n that it has passed, so 100
  // here means entry 0 is still open.
  s.I(2).I(1).I(100).I(1).I(0).I(8).S(30).S(31);
  ASSERT_TRUE(Parse(s));
  Frames(1);
  // Entry 1 waits silently (done without a verdict); entry 2 passes while 0 is open.
  EXPECT_EQ(Sounds(), std::vector<uint16_t>{30});
  EXPECT_TRUE(AdvScriptEntryAt(1)->done);
  EXPECT_FALSE(AdvScriptEntryAt(1)->passed);
  g_flight.pos[2] = 2500;
  Frames(1);
  EXPECT_EQ(Sounds(), (std::vector<uint16_t>{30, 10}));
}

TEST_F(AdvScriptTest, TimeLimitFailsTheEntry) {
  Bytes s;
  // Single, time limit 60 s with condition sound 9, come to rest on the ground.
  s.I(1).I(2).I(0).I(1).I(1).I(2).F(60).S(9).I(2).S(1).S(2);
  ASSERT_TRUE(Parse(s));
  AdvScriptResetClock();
  // These runs see 0 to 58 s since the reset and the next three see 59, 60 and 61 s, so the 60 s
  // limit falls in the second batch whether or not the comparison includes 60 itself.
  Frames(59, 1.0);
  EXPECT_TRUE(g_flight.played.empty());
  Frames(3, 1.0);
  EXPECT_EQ(Sounds(), std::vector<uint16_t>{9});
  EXPECT_FALSE(g_flight.played[0].positioned);
  g_flight.speed = 0.1f;
  g_flight.contact = true;
  // Missing the limit does not close the entry: it still waits for its goal and then gives sound
  // 2, not 1. The seven runs span six seconds, which leaves time for the rest to be held.
  Frames(7, 1.0);
  EXPECT_EQ(Sounds(), (std::vector<uint16_t>{9, 2})) << "the late entry's verdict is its failure";
}

TEST_F(AdvScriptTest, RandomFailuresDrawOnceASecond) {
  Bytes s;
  // Single inside a cylinder, random failures with sound 4, never met (climb above 1e9).
  s.I(1).I(2).I(0).I(6).F(0).F(0).F(500).F(0).F(5000).I(1).I(3).S(4).I(4).F(1e9f).S(1).S(2);
  ASSERT_TRUE(Parse(s));
  g_flight.random = 0;  // every draw fails a system
  Frames(30 * 5);       // five seconds at 30 frames
  // Both counts are accepted, as the result depends on when the first draw falls and on the
  // rounding of the summed 1/30 steps.
  EXPECT_GE(g_flight.failures, 4);
  EXPECT_LE(g_flight.failures, 5);
  // Leaving the area resets the wait.
  g_flight.pos[0] = 1000;
  Frames(1);
  EXPECT_EQ(AdvScriptFailureTimer(), -1.0);
  const int before = g_flight.failures;
  g_flight.pos[0] = 0;
  g_flight.random = 0x7fffff00u;  // a draw of almost 1: no failure
  Frames(30 * 3);
  EXPECT_EQ(g_flight.failures, before);
}

TEST_F(AdvScriptTest, AreasHoldWhatTheyShould) {
  AdvScriptEntry e{};
  e.areaKind = kAdvAreaQuad;
  // A square from (0,0) to (100,100), corners clockwise seen from above.
  const float square[8] = {0, 0, 0, 100, 100, 100, 100, 0};
  std::memcpy(e.areaPoints, square, sizeof square);
  e.areaLow = 0;
  e.areaHigh = 500;
  const struct {
    float x, y, z;
    bool inside;
  } cases[] = {{50, 50, 100, true}, {150, 50, 100, false}, {50, -10, 100, false}, {50, 50, 600, false},
               {-5, 50, 100, false}, {99, 1, 0, true}};
  // Each outside point breaks a single bound, and the last one lies exactly at the low height,
  // which counts as inside.
  for (const auto& c : cases) {
    const float p[3] = {c.x, c.y, c.z};
    EXPECT_EQ(AdvEntryInArea(e, p), c.inside) << c.x << "," << c.y << "," << c.z;
  }
  AdvScriptEntry cyl{};
  cyl.areaKind = kAdvAreaCylinder;
  cyl.areaPoints[0] = 10;
  cyl.areaPoints[1] = 10;
  cyl.radius = 5;
  cyl.areaHigh = 100;
  // From the centre (10, 10) the first point is about 4.24 away and the second about 7.07, against
  // a radius of 5.
  const float in[3] = {13, 13, 50}, out[3] = {15, 15, 50};
  EXPECT_TRUE(AdvEntryInArea(cyl, in));
  EXPECT_FALSE(AdvEntryInArea(cyl, out));
  AdvScriptEntry airport4{};
  airport4.areaKind = kAdvAreaAirport4;
  EXPECT_FALSE(AdvEntryInArea(airport4, in));
}

TEST_F(AdvScriptTest, EngineEventIsConsumedByTheFirstEntry) {
  Bytes s;
  s.I(2);
  s.I(2).I(0).I(1).I(0).I(5).S(40);
  s.I(2).I(0).I(1).I(0).I(5).S(41);
  ASSERT_TRUE(Parse(s));
  AdvNoteEngineChange();
  // Entry 0 uses up the event and is done, so the later frames stay silent and only the next event
  // reaches entry 1.
  Frames(3);
  EXPECT_EQ(Sounds(), std::vector<uint16_t>{40});
  AdvNoteEngineChange();
  Frames(1);
  EXPECT_EQ(Sounds(), (std::vector<uint16_t>{40, 41}));
}

TEST_F(AdvScriptTest, MalformedScriptsAreRefused) {
  const Bytes good = Bytes().I(2).I(0).I(1).I(0).I(8).S(1).S(2);  // the entry after the count
  std::vector<std::pair<Bytes, std::string>> cases;
  cases.push_back({Bytes().I(0), "0 entries"});
  Bytes many;
  many.I(21);
  // All 21 entries are complete, so only the count can cause the refusal.
  for (int i = 0; i < 21; ++i) many.b.insert(many.b.end(), good.b.begin(), good.b.end());
  cases.push_back({many, "21 entries"});
  // The bytes stop right after the bad code, so it must be refused before anything more is read;
  // otherwise the message would be the one for data that ends early.
  cases.push_back({Bytes().I(1).I(2).I(0).I(7), "area code 7"});
  cases.push_back({Bytes().I(1).I(2).I(0).I(1).I(1).I(4), "condition type 4"});
  cases.push_back({Bytes().I(1).I(2).I(1).I(3).I(1).I(0).I(8).S(1).S(2), "names entry 3"});
  cases.push_back({Bytes().I(1).I(2).I(1).I(105).I(1).I(0).I(8).S(1).S(2), "names entry 5"});
  Bytes cut = Bytes().I(1);
  // Dropping three bytes leaves one byte of the two-byte success sound.
  cut.b.insert(cut.b.end(), good.b.begin(), good.b.end() - 3);
  cases.push_back({cut, "ends inside"});
  cases.push_back({Bytes(), "no entry count"});
  for (const auto& [bytes, want] : cases) {
    std::string why;
    EXPECT_FALSE(Parse(bytes, &why)) << want;
    EXPECT_NE(why.find(want), std::string::npos) << "got: " << why;
  }
  // Entries before a bad one stay; a whole script parses.
  Bytes two = Bytes().I(2);
  two.b.insert(two.b.end(), good.b.begin(), good.b.end());
  two.I(2).I(0).I(9);
  EXPECT_FALSE(Parse(two));
  EXPECT_EQ(AdvScriptCount(), 1);
  Bytes one = Bytes().I(1);
  one.b.insert(one.b.end(), good.b.begin(), good.b.end());
  EXPECT_TRUE(Parse(one));
}

TEST_F(AdvScriptTest, MarkersToggle) {
  const int before = AdvMarkersOn();
  EXPECT_EQ(AdvToggleMarkers(), !before);
  EXPECT_EQ(AdvToggleMarkers(), before);
}

}  // namespace
