#include "atc/airport.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aircraft/aimodel.h"
#include "atc/aiaircraft.h"
#include "atc/aistats.h"
#include "atc/airportfiles.h"
#include "atc/airspace.h"
#include "atc/ground.h"
#include "atc/beacons.h"
#include "atc/controller.h"
#include "atc/path.h"
#include "atc/pathseg.h"
#include "atc/radar.h"
#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/squawk.h"
#include "atc/taxigraph.h"
#include "atc/tower.h"
#include "atc/towerseq.h"
#include "config/config.h"

namespace {

double g_now = 1000.0;
double Now() { return g_now; }

// Keys set for one test and unset after it.
struct Keys {
  Keys() { static const bool once = (config_init(), true); (void)once; }
  std::vector<std::string> names;
  void Set(const std::string& name, const std::string& value) {
    config_set_text(name.c_str(), value.c_str(), kConfigLevelTyped);
    names.push_back(name);
  }
  ~Keys() {
    for (const std::string& n : names) config_unset(n.c_str());
  }
};

// A place owner that knows fixed positions by id.
struct Fixed {
  PlaceOwner owner;
  std::map<uint32_t, std::array<float, 3>> at;
  static bool Position(PlaceOwner* o, uint32_t id, float out[3]) {
    auto* f = reinterpret_cast<Fixed*>(o);
    auto i = f->at.find(id);
    if (i == f->at.end()) return false;
    std::copy(i->second.begin(), i->second.end(), out);
    return true;
  }
  Fixed() { owner.position = Position; }
};

// A runway pair with its thresholds placed.
RunwayEnd* Pair(Fixed* f, const char* name, std::array<float, 3> a, std::array<float, 3> b) {
  RunwayEnd* e = RunwayCreatePair(name);
  f->at[1] = a;
  f->at[2] = b;
  RunwaySetThreshold(e, PlaceNew(&f->owner, 1));
  RunwaySetThreshold(RunwayGetReciprocal(e), PlaceNew(&f->owner, 2));
  return e;
}

void FreePair(RunwayEnd* e) {
  RunwayFree(RunwayGetReciprocal(e));
  RunwayFree(e);
}

// ---- runways ----

TEST(Runways, ReciprocalNames) {
  const std::pair<const char*, const char*> cases[] = {{"28L", "10R"}, {"09", "27"}, {"27", "09"}, {"36", "18"},
                                                       {"18", "36"},   {"01", "19"}, {"19", "01"}, {"36C", "18C"},
                                                       {"10R", "28L"}};
  for (const auto& [name, reciprocal] : cases) EXPECT_EQ(RunwayReciprocalName(name), reciprocal) << name;
}

TEST(Runways, CompletionMeasuresTheThresholdsAndDefaultsTheWidth) {
  Fixed f;
  RunwayEnd* e = Pair(&f, "27", {1400, 350, 22}, {100, 350, 22});
  EXPECT_FALSE(RunwayComplete(e));  // no width given
  EXPECT_FLOAT_EQ(RunwayGetWidth(e), 30.48f);
  EXPECT_FLOAT_EQ(RunwayGetHeading(e), 270.0f);
  EXPECT_FLOAT_EQ(RunwayGetLength(e), 1300.0f);
  RunwaySetWidth(e, 190.29f);
  EXPECT_TRUE(RunwayComplete(RunwayGetReciprocal(e)));
  EXPECT_NEAR(RunwayGetWidth(RunwayGetReciprocal(e)), 58.0f, 0.01f);
  EXPECT_FLOAT_EQ(RunwayGetHeading(RunwayGetReciprocal(e)), 90.0f);
  EXPECT_FLOAT_EQ(RunwayGetMagHeading(e), 270.0f);
  FreePair(e);
}

TEST(Runways, ConfigurationKeys) {
  Keys k;
  k.Set("fbo_runway_27_ILS", "yes");
  k.Set("fbo_runway_09_ILS", "110.30");
  k.Set("fbo_runway_27_pattern", "rightonly");
  k.Set("fbo_runway_09_landing", "150");
  RunwayEnd* e = RunwayCreatePair("27");
  const RunwayEnd* r = RunwayGetReciprocal(e);
  EXPECT_FLOAT_EQ(RunwayGetIlsFrequency(e), 120.0f);
  EXPECT_NEAR(RunwayGetIlsFrequency(r), 110.30f, 1e-4);
  EXPECT_EQ(RunwayGetPatternSide(e), 1);
  EXPECT_FALSE(RunwayPatternAllowed(e, -1));
  EXPECT_TRUE(RunwayPatternAllowed(r, 1));  // 09: left, not restricted
  EXPECT_EQ(RunwayGetPatternSide(r), -1);
  EXPECT_FLOAT_EQ(r->landingOffset, 150.0f);
  FreePair(e);
}

TEST(Runways, ContainsAnAircraftAcrossTheFullWidth) {
  Fixed f;
  RunwayEnd* e = Pair(&f, "27", {1400, 350, 22}, {100, 350, 22});
  RunwaySetWidth(e, 100.0f);  // 30.48 m
  RunwayComplete(e);
  bool near = false;
  const float edge[3] = {1000, 350 + 25, 22}, off[3] = {1000, 350 + 31, 22}, close[3] = {1350, 350, 22};
  EXPECT_TRUE(RunwayContainsObject(e, edge, &near));
  EXPECT_FALSE(near);
  EXPECT_FALSE(RunwayContainsObject(e, off, nullptr));
  EXPECT_TRUE(RunwayContainsObject(e, close, &near));
  EXPECT_TRUE(near);
  FreePair(e);
}

TEST(Runways, PointsAlongTheRunway) {
  Fixed f;
  RunwayEnd* e = Pair(&f, "27", {1400, 350, 22}, {100, 350, 22});
  RunwayComplete(e);
  e->landingOffset = 130.0f;
  const Dvec touchdown = RunwayPoint(e, 0.0, 0.0, 0.0);
  const Dvec far = RunwayPoint(e, 2.0, 0.0, 10.0);  // far threshold, 10 m to the right (north)
  const Dvec before = RunwayPoint(e, -1.0, -100.0, 0.0);  // 100 m before the threshold
  // Values, not one buffer: each keeps its point.
  EXPECT_NEAR(touchdown.x, 1270.0, 1e-3);
  EXPECT_NEAR(far.x, 100.0, 1e-3);
  EXPECT_NEAR(far.y, 360.0, 1e-3);
  EXPECT_NEAR(before.x, 1500.0, 1e-3);
  FreePair(e);
}

// A model with a take-off and a landing run: 25 m/s lift-off, 30 m/s touchdown.
void LoadModel() {
  const float a[7] = {0, 20000, 2700, 700, 700, 500, 600};
  uint32_t b[12] = {0x00052c64, 0x0005185a, 0x0005045a, 0x0002f050, 0x0002f050, 0x0002b450,
                    0x0002a046, 0x00019046, 0x00019032, 0x0000503b, 0x0001901e, 0x0000281e};
  AiModelSetEntry(kAiPlayerModel, a, b);
}

TEST(Runways, LandingTimeCountsTheRollOut) {
  LoadModel();
  Fixed f;
  RunwayEnd* e = Pair(&f, "27", {1400, 350, 22}, {100, 350, 22});
  RunwaySetWidth(e, 100.0f);
  RunwayComplete(e);
  const float v9 = AiModelEntryPhaseSpeed(kAiPlayerModel, 9);
  const float roll = v9 / std::fabs(AiModelDeceleration(kAiPlayerModel << 8 | 9));
  ASSERT_GT(roll, 1.0f);
  const float t = RunwayLandingTime(e, nullptr, true);
  EXPECT_NEAR(t, 10.0f + roll + RunwayCrossTime(e) * 0.5f + 1300.0f / 5.08f + 20.0f, 1e-3);
  FreePair(e);
}

int g_resumed[8];
void Resume(ScheduledStep* s) { ++g_resumed[reinterpret_cast<intptr_t>(s)]; }

TEST(Runways, WaitingCrossingsGoTogether) {
  for (int& r : g_resumed) r = 0;
  RunwayEnv env;
  env.now = Now;
  env.resume = Resume;
  RunwayEnvSet(env);
  Fixed f;
  RunwayEnd* e = Pair(&f, "27", {1400, 350, 22}, {100, 350, 22});
  RunwayComplete(e);
  const auto* lander = reinterpret_cast<const Agent*>(1);
  const auto* a = reinterpret_cast<const Agent*>(2);
  const auto* b = reinterpret_cast<const Agent*>(3);
  RunwayAddTakeoff(e, lander);
  RunwayEnter(e, lander);  // on the runway and holding it
  RunwayWaitCrossing(e, reinterpret_cast<ScheduledStep*>(1), a);
  RunwayWaitCrossing(e, reinterpret_cast<ScheduledStep*>(2), b);
  EXPECT_EQ(g_resumed[1] + g_resumed[2], 0);
  RunwayRelease(e, lander);
  EXPECT_EQ(g_resumed[1], 1);
  EXPECT_EQ(g_resumed[2], 1);
  RunwayEnvSet(RunwayEnv{});
  FreePair(e);
}

// ---- places and taxi graphs ----

TEST(Places, EqualityAndCountedCopies) {
  std::vector<uint8_t> bytes = TaxiGraphWrite({{}, {}}, {{0, 1, "A"}});
  PlaceOwner owner, other;
  std::string why;
  TaxiGraph* g = TaxiGraphParse(&owner, nullptr, bytes.data(), bytes.size(), false, &why);
  ASSERT_TRUE(g) << why;
  owner.ref = [](PlaceOwner*, uint32_t, int32_t) {};
  PlaceHandle* h = PlaceNew(&owner, 0x9000);
  PlaceHandle* o = PlaceNew(&other, 0x9000);
  EXPECT_FALSE(PlaceEqual(h, nullptr));
  EXPECT_FALSE(PlaceEqual(h, o));
  TaxiGraphRef(g, 0x9000, 1);
  PlaceHandle* c = PlaceCopy(h);
  EXPECT_TRUE(PlaceEqual(h, c));
  PlaceFree(c);
  PlaceFree(h);
  PlaceFree(o);
  EXPECT_EQ(g->edges[0].toSecond, 1);
  TaxiGraphFree(g);
}

class TaxiGraphs : public ::testing::Test {
 protected:
  void SetUp() override { held.owner.ref = Ref; }
  void TearDown() override { TaxiGraphFree(g); }
  static void Ref(PlaceOwner* o, uint32_t id, int32_t d) { TaxiGraphRef(reinterpret_cast<Held*>(o)->g, id, d); }
  void Load(const std::vector<TaxiNodeSpec>& nodes, const std::vector<TaxiEdgeSpec>& edges) {
    const std::vector<uint8_t> bytes = TaxiGraphWrite(nodes, edges);
    std::string why;
    g = held.g = TaxiGraphParse(&held.owner, nullptr, bytes.data(), bytes.size(), true, &why);
    ASSERT_TRUE(g) << why;
  }
  std::vector<uint32_t> Route(uint32_t from, uint32_t to) {
    std::vector<uint32_t> ids;
    FlightPath* p = TaxiGraphRoute(g, from, to);
    if (!p) return ids;
    for (int32_t i = 1; i <= PathMarkCount(p); ++i) ids.push_back(PlaceGetId(PathMarkPlace(p, i)));
    PathFree(p);
    return ids;
  }
  struct Held {
    PlaceOwner owner;  // first: the owner finds its graph
    TaxiGraph* g = nullptr;
  } held;
  PlaceOwner& owner = held.owner;
  TaxiGraph* g = nullptr;
};

TEST_F(TaxiGraphs, OneEdgeRoutesBothWays) {
  TaxiNodeSpec a, b;
  b.x = 100;
  Load({a, b}, {{0, 1, "A"}});
  EXPECT_EQ(Route(0x8000, 0x8001), (std::vector<uint32_t>{0x8000, 0x9000, 0x8001}));
  EXPECT_EQ(Route(0x8001, 0x8000), (std::vector<uint32_t>{0x8001, 0x9800, 0x8000}));
  EXPECT_EQ(TaxiGraphDesignation(g, 0x9000), 'A');
  const float mid[3] = {50, 10, 0};
  EXPECT_EQ(TaxiGraphFind(g, mid), 0x9000u);
}

TEST_F(TaxiGraphs, TrafficChangesAnEdgesCost) {
  TaxiNodeSpec a, b;
  b.x = 100;
  Load({a, b}, {{0, 1, "A"}});
  EXPECT_DOUBLE_EQ(TaxiGraphEdgeCost(g, 0, false), 100.0);
  PlaceHandle* same = PlaceNew(&owner, 0x9000);
  PlaceHandle* more = PlaceNew(&owner, 0x9000);
  EXPECT_DOUBLE_EQ(TaxiGraphEdgeCost(g, 0, false), 50.0);  // whatever their number
  PlaceHandle* opposing = PlaceNew(&owner, 0x9800);
  EXPECT_DOUBLE_EQ(TaxiGraphEdgeCost(g, 0, false), 200.0);  // even with same-way traffic
  EXPECT_DOUBLE_EQ(TaxiGraphEdgeCost(g, 0, true), 100.0 * 2.0);
  PlaceFree(same);
  PlaceFree(more);
  PlaceFree(opposing);
  EXPECT_DOUBLE_EQ(TaxiGraphEdgeCost(g, 0, false), 100.0);
}

TEST_F(TaxiGraphs, UnreachableTargetHasNoRoute) {
  TaxiNodeSpec a, b, c;
  b.x = 100;
  c.x = 500;
  Load({a, b, c}, {{0, 1, "A"}});
  EXPECT_TRUE(Route(0x8000, 0x8002).empty());
}

TEST(TaxiGraphFiles, DamagedFilesAreRefusedNamingTheRecord) {
  std::vector<TaxiNodeSpec> nodes(12);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* fault;
  };
  TaxiNodeSpec runway;
  runway.runway = "09LLLLLLLLLL";
  std::vector<uint8_t> unended = TaxiGraphWrite({TaxiNodeSpec{}, runway}, {});
  unended.resize(16 + 12 + 4 + 12);  // the designator's 0 cut off
  TaxiNodeSpec linked;
  linked.link = 5;
  const Case cases[] = {
      {TaxiGraphWrite(nodes, {{0, 99, "A"}}), "edge 0: to node 99 of 12"},
      {TaxiGraphWrite({TaxiNodeSpec{}, linked}, {}), "node 1: runway link to node 5, not one read before"},
      {unended, "node 1: the runway designator has no end"},
      {std::vector<uint8_t>(10, 0), "cut inside the header"},
  };
  for (const Case& c : cases) {
    std::string why;
    PlaceOwner owner;
    EXPECT_EQ(TaxiGraphParse(&owner, nullptr, c.bytes.data(), c.bytes.size(), false, &why), nullptr);
    EXPECT_NE(why.find(c.fault), std::string::npos) << why;
  }
}

// ---- beacons ----

TEST(Beacons, MarkerRange) {
  const std::vector<uint8_t> b = BeaconsWrite({{1, {{{0, 0, 0}, 75.0f, 500.0f, 0}}}});
  std::string why;
  ASSERT_TRUE(BeaconsParse(b.data(), b.size(), &why)) << why;
  const float near[3] = {400, 0, 0}, far[3] = {0, 600, 0};
  EXPECT_NE(BeaconsFind(1, 75.0f, near), nullptr);
  EXPECT_EQ(BeaconsFind(1, 75.0f, far), nullptr);
  EXPECT_EQ(BeaconsFind(2, 75.0f, near), nullptr);
  BeaconsFree();
}

TEST(Beacons, LocaliserWedges) {
  const std::vector<uint8_t> b = BeaconsWrite({{3, {{{0, 0, 0}, 110.3f, 0.0f, 0}}}});
  std::string why;
  ASSERT_TRUE(BeaconsParse(b.data(), b.size(), &why)) << why;
  const double off = 12.0 / 57.29577951308232;
  const float far[3] = {float(20000 * std::cos(off)), float(20000 * std::sin(off)), 0};
  const float near[3] = {float(15000 * std::cos(off)), float(15000 * std::sin(off)), 300};
  const float centre[3] = {6000, 0, 304.8f};
  EXPECT_EQ(BeaconsFind(3, 110.3f, far), nullptr);
  const Beacon* n = BeaconsFind(3, 110.3f, near);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->zone, 1);
  EXPECT_NEAR(n->lateral, off, 1e-4);
  const Beacon* c = BeaconsFind(3, 110.3f, centre);
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->lateral, 0.0, 1e-6);
  EXPECT_NEAR(c->glide, 0.0523598775 - std::atan2(304.8, 6000.0), 1e-5);
  BeaconsFree();
}

TEST(Beacons, ACountPastTheFilesEndIsRefused) {
  std::vector<uint8_t> b = BeaconsWrite({{0, {{{0, 0, 0}, 114.1f, 1000.0f, 0}}}, {3, {{{0, 0, 0}, 110.3f, 0, 0}}}});
  b[4 + 8 + 20] = 7;  // the ILS block claims 7 records
  std::string why;
  EXPECT_FALSE(BeaconsParse(b.data(), b.size(), &why));
  EXPECT_EQ(why, "block 2: claims 7 records, the file holds 1");
  EXPECT_EQ(BeaconsFind(0, -1.0f, nullptr), nullptr);  // as if there were no file
}

// ---- airports ----

Airport* g_list[8];
Airport* ByIndex(int32_t i) { return i >= 0 && i < 8 ? g_list[i] : nullptr; }
std::map<std::string, std::vector<uint8_t>> g_graphs;
TaxiGraph* LoadGraph(PlaceOwner* owner, Airport* a, bool all) {
  auto i = g_graphs.find(AirportGetIdent(a));
  if (i == g_graphs.end()) return nullptr;
  std::string why;
  return TaxiGraphParse(owner, a, i->second.data(), i->second.size(), all, &why);
}
float g_windFrom = 0, g_windSpeed = 0;
int32_t g_phase = 2;
std::vector<std::pair<void (*)(void*), void*>> g_after;

class Airports : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Airport*& a : g_list) a = nullptr;
    g_after.clear();
    g_windSpeed = 0;
    g_phase = 2;
    AirportEnv env;
    env.byIndex = ByIndex;
    env.wind = [](float* f, float* s) { *f = g_windFrom, *s = g_windSpeed; };
    env.phase = [] { return g_phase; };
    env.after = [](void (*fn)(void*), void* d, double) { g_after.emplace_back(fn, d); };
    AirportEnvSet(env);
    GroundSetGraphLoader(LoadGraph);
    PathEnvSet(Now, nullptr);
    // DEMA: 09/27 with ILS on 27, 07/25; DEMB: 13/31, unicom.
    std::vector<TaxiNodeSpec> a(4);
    a[0].runway = "09", a[0].x = 100, a[0].y = 350, a[0].widthFeet = 190.29f;
    a[1].runway = "27", a[1].x = 1400, a[1].y = 350;
    a[2].runway = "07", a[2].x = 800, a[2].y = 120;
    a[3].runway = "25", a[3].x = 1269.85f, a[3].y = 291.01f;
    g_graphs["dema"] = TaxiGraphWrite(a, {});
    std::vector<TaxiNodeSpec> b(3);
    b[0].spot = true, b[0].spotName = "player", b[0].x = 7922.8f, b[0].y = 2908.1f;
    b[1].runway = "13", b[1].x = 7693.6f, b[1].y = 3257.1f;
    b[2].runway = "31", b[2].x = 8306.4f, b[2].y = 2742.9f;
    g_graphs["demb"] = TaxiGraphWrite(b, {});
  }
  void TearDown() override {
    for (Airport*& a : g_list) {
      AirportFree(a);
      a = nullptr;
    }
    AirspaceFree();
    // The controllers put on the air leave their channels behind.
    RadioShutdown();
    RadioStart();
    GroundSetGraphLoader(nullptr);
    AirportEnvSet(AirportEnv{});
    PathEnvSet(nullptr, nullptr);
  }
  Airport* Make(int slot, const std::map<std::string, std::string>& keys) {
    Keys k;
    for (const auto& [n, v] : keys) k.Set(n, v);
    g_list[slot] = AirportCreate(keys.count("airport") ? keys.at("airport").c_str() : "");
    return g_list[slot];
  }
  Airport* Dema() {
    return Make(0, {{"airport", "dema"}, {"fbo_name", "Demo Alpha"}, {"fbo_type", "1"},
                    {"fbo_sign_resid", "0x03240000"}, {"fbo_center", "0 0 22"}, {"fbo_airport_name", "Demo Alpha"},
                    {"fbo_radar_name", "Demo Alpha Approach"}, {"fbo_runway_27_ILS", "110.30"},
                    {"fbo_ground_frequency", "121.90"}, {"fbo_tower_frequency", "118.70"},
                    {"fbo_ATIS_frequency", "127.25"}, {"fbo_approach_frequency", "124.35"}});
  }
  Airport* Demb() {
    return Make(1, {{"airport", "demb"}, {"fbo_name", "Demo Bravo"}, {"fbo_type", "2"},
                    {"fbo_sign_resid", "0x03240000"}, {"fbo_center", "8000 3000 20"},
                    {"fbo_airport_name", "Demo Bravo"}, {"fbo_unicom_frequency", "122.70"},
                    {"fbo_runway_31_pattern", "right"}});
  }
  static std::string Active(const Airport* a) {
    std::string s;
    for (int32_t i = 0; i < 8; ++i)
      if (const RunwayEnd* r = AirportGetRunway(a, i); r && RunwayIsActive(r)) s += std::string(s.empty() ? "" : ",") + RunwayGetName(r);
    return s;
  }
};

TEST_F(Airports, RecordsFromTheConfiguration) {
  Airport* a = Dema();
  Airport* b = Demb();
  EXPECT_STREQ(AirportGetIdent(a), "dema");
  EXPECT_NEAR(AirportGetGroundFrequency(a), 121.90, 1e-4);
  EXPECT_NEAR(AirportGetTowerFrequency(a), 118.70, 1e-4);
  EXPECT_NEAR(AirportGetAtisFrequency(a), 127.25, 1e-4);
  EXPECT_EQ(AgentGetKind(AirportGetTower(b)), kAgentUnicom);
  EXPECT_NEAR(AirportGetTowerFrequency(b), 122.70, 1e-4);
  EXPECT_EQ(AirportGetSignResId(a), 0x03240000u);
  EXPECT_FLOAT_EQ(AirportGetElevation(b), 20.0f);
  // Runways in pairs, completed from the thresholds.
  ASSERT_NE(AirportGetRunway(a, 3), nullptr);
  EXPECT_EQ(AirportGetRunway(a, 4), nullptr);
  EXPECT_STREQ(RunwayGetName(AirportGetRunway(a, 1)), "27");
  EXPECT_FLOAT_EQ(RunwayGetHeading(AirportGetRunway(a, 1)), 270.0f);
  EXPECT_NEAR(RunwayGetWidth(AirportGetRunway(a, 0)), 58.0f, 0.01f);
  EXPECT_EQ(AirportRunwayIndex(a, AirportGetRunway(b, 0)), 8);
  EXPECT_EQ(AirportFind("DEMB"), b);
  EXPECT_EQ(AirportGetKind(a), 1);
}

TEST_F(Airports, AnAirportWithoutItsNameKeyHasOnlyAGround) {
  Airport* c = Make(2, {{"airport", "demc"}, {"fbo_name", "Lake"}, {"fbo_type", "1"}, {"fbo_sign_resid", "0x1"},
                        {"fbo_center", "1 2 3"}, {"fbo_tower_frequency", "119.1"}});
  EXPECT_NE(AirportGetGround(c), nullptr);
  EXPECT_EQ(AirportGetTower(c), nullptr);
  EXPECT_EQ(AirportGetTowerFrequency(c), 0.0);
  EXPECT_EQ(AirportGetKind(c), 8);
  EXPECT_EQ(AirportIndexLabel(0, 0), nullptr);
}

TEST_F(Airports, ActiveRunwaysFollowTheWind) {
  Airport* a = Dema();
  Airport* b = Demb();
  struct Case {
    float from, knots;
    const char *dema, *demb;
  } cases[] = {{90, 0, "27,25", "31"},    // calm: as from 290
               {90, 10, "27,25", "13"},   // light: the ILS end wins
               {90, 20, "09,07", "13"}};  // strong: the angle alone
  for (const Case& c : cases) {
    g_windFrom = c.from;
    g_windSpeed = c.knots * 0.508f;
    AirportSelectActiveRunways(a);
    AirportSelectActiveRunways(b);
    EXPECT_EQ(Active(a), c.dema) << c.knots;
    EXPECT_EQ(Active(b), c.demb) << c.knots;
  }
}

TEST_F(Airports, ClicksAfterSevenKeepTheLightsUntilTheTimeOut) {
  Airport* b = Demb();
  AirportSetLights(b, 7);
  ASSERT_EQ(g_after.size(), 1u);
  AirportSetLights(b, 3);
  EXPECT_FLOAT_EQ(AirportGetLightLevel(b)[0], 1.0f);
  EXPECT_EQ(g_after.size(), 1u);
  g_after[0].first(g_after[0].second);
  EXPECT_FLOAT_EQ(AirportGetLightLevel(b)[0], 0.0f);
  EXPECT_FLOAT_EQ(AirportGetLightLevel(b)[1], 0.0f);
}

TEST_F(Airports, NightLightsAtATowerOnly) {
  Airport* a = Dema();
  Airport* b = Demb();
  g_phase = 5;
  AirportFlightStart(a);
  AirportFlightStart(b);
  EXPECT_FLOAT_EQ(AirportGetLightLevel(a)[0], 1.0f);
  EXPECT_FLOAT_EQ(AirportGetLightLevel(b)[0], 0.0f);
}

TEST_F(Airports, StartPoints) {
  Airport* a = Dema();
  float w[3];
  int16_t angles[3];
  ASSERT_TRUE(AirportStartPoint(a, 1, 1, w, angles));  // on 27
  EXPECT_NEAR(w[0], 1400.0f - 6.096f, 1e-3);
  EXPECT_NEAR(w[1], 350.0f, 1e-3);
  EXPECT_EQ(angles[1], 0);
  ASSERT_TRUE(AirportStartPoint(a, 2, 1, w, angles));  // final to 27
  EXPECT_NEAR(w[0], 1400.0f + 4828.032f, 1e-2);
  EXPECT_NEAR(w[2], 22.0f + 304.8f, 1e-3);
  EXPECT_NEAR(angles[1], 7.0 * 65536.0 / 360.0, 1.0);  // nose down
  EXPECT_NEAR(static_cast<uint16_t>(angles[2]), (90.0 - 270.0 + 360.0) * 65536.0 / 360.0, 1.0);
  EXPECT_FALSE(AirportStartPoint(a, 1, 6, w, angles));
  EXPECT_FALSE(AirportStartPoint(a, 4, 1, w, angles));
}

TEST_F(Airports, IndexPagesByInitial) {
  const char* names[] = {"Alder", "ash", "Aspen", "Acorn", "Apple", "Birch", "Beech", "Bay", "Box", "Broom"};
  std::vector<Airport*> made;
  for (int i = 0; i < 10; ++i) {
    Keys k;
    k.Set("fbo_name", names[i]);
    k.Set("fbo_type", "1");
    k.Set("fbo_sign_resid", "0x1");
    k.Set("fbo_center", "0 0 0");
    k.Set("fbo_airport_name", names[i]);
    k.Set("airport", "x" + std::to_string(i));
    made.push_back(AirportCreate(names[i]));
  }
  static std::vector<Airport*>* list;
  list = &made;
  AirportEnv env;
  env.byIndex = [](int32_t i) { return i >= 0 && i < int32_t(list->size()) ? (*list)[size_t(i)] : nullptr; };
  AirportEnvSet(env);
  AirportIndexForget();
  EXPECT_STREQ(AirportIndexLabel(0, 0), "[A]");
  EXPECT_STREQ(AirportIndexLabel(1, 0), "[B]");
  EXPECT_EQ(AirportIndexLabel(2, 0), nullptr);
  EXPECT_STREQ(AirportGetName(AirportIndexEntry(0, 0, 0)), "Acorn");
  EXPECT_STREQ(AirportGetName(AirportIndexEntry(0, 2, 0)), "Apple");
  EXPECT_STREQ(AirportGetName(AirportIndexEntry(0, 3, 0)), "ash");
  EXPECT_EQ(AirportIndexEntry(0, 5, 0), nullptr);
  for (Airport* a : made) AirportFree(a);
}

TEST_F(Airports, TaxiRoutesKeepOffTheRunways) {
  // From a spot south of runway 09/27 to a node north of it: straight across
  // the runway's threshold node, or round its far end by the taxiway.
  std::vector<TaxiNodeSpec> n(6);
  n[0].spot = true, n[0].spotName = "player", n[0].x = 100, n[0].y = 250;
  n[1].runway = "09", n[1].x = 100, n[1].y = 350, n[1].widthFeet = 190.29f;
  n[2].runway = "27", n[2].x = 1400, n[2].y = 350;
  n[3].x = 100, n[3].y = 450;
  n[4].x = 1500, n[4].y = 250;
  n[5].x = 1500, n[5].y = 450;
  g_graphs["dema"] = TaxiGraphWrite(n, {{0, 1, "A"}, {1, 3, "A"}, {1, 2, "09"}, {0, 4, "B"}, {4, 5, "B"}, {5, 3, "B"}});
  Airport* a = Dema();
  TaxiGraph* g = AirportGetGround(a)->graph;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(TaxiGraphRunway(g, 0x8001), AirportGetRunway(a, 0));
  EXPECT_EQ(TaxiGraphRunway(g, 0x9002), AirportGetRunway(a, 0));  // the runway edge
  EXPECT_EQ(TaxiGraphRunway(g, 0x9000), nullptr);
  FlightPath* p = TaxiGraphRoute(g, 0x8000, 0x8003);
  ASSERT_NE(p, nullptr);
  std::vector<uint32_t> ids;
  for (int32_t i = 1; i <= PathMarkCount(p); ++i) ids.push_back(PlaceGetId(PathMarkPlace(p, i)));
  PathFree(p);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x8000, 0x9003, 0x8004, 0x9004, 0x8005, 0x9005, 0x8003}));
  // The exit ahead of a landing on 27 past its halfway point: the far
  // threshold, the runway having no node between.
  const float rolling[3] = {900, 350, 22};
  EXPECT_EQ(TaxiGraphExitNode(g, rolling, AirportGetRunway(a, 1)), 0x8001u);
}

TEST_F(Airports, NearestSkipsTheSpecialKindsAndFrequenciesFindTheTower) {
  Airport* a = Dema();
  Airport* b = Demb();
  const float nearB[3] = {7000, 3000, 20};
  EXPECT_EQ(AirportNearest(nearB), b);
  b->kind = 7;
  EXPECT_EQ(AirportNearest(nearB), a);
  EXPECT_EQ(AirportControllerOnFrequency(118.70, 0), AirportGetAtis(a));  // not yet contacted
  EXPECT_EQ(AirportControllerOnFrequency(118.70, 1), nullptr);
  EXPECT_EQ(AirportControllerOnFrequency(122.70, 0), AirportGetAtis(b));
  EXPECT_EQ(AirportNearestRunway(a, nearB), AirportGetRunway(a, 1));  // 27's threshold lies east
}

// ---- airspace ----

const char kRules[] =
    "% the demo's rules\n"
    "airspace [dema, D, 1] = within [4.3 n] & below [26];\n"
    "airspace [demb, E, 1] = within [3 n] & below [20];\n"
    "# around both\n"
    "airspace [dema, C, 1] = within [7 n] & below [50];\n";

FlightPath* Climb(const Airport* a, double to) {
  FlightPath* p = PathCreate();
  const Dvec c{a->center[0], a->center[1], a->center[2]};
  PathSetStartPoint(p, c, g_now);
  PathAppendRaw(p, PathSegSlow(), Dvec{c.x, c.y, c.z + to});
  PathComputeTimes(p);
  return p;
}

TEST_F(Airports, AClimbFromDembPassesItsAirspaceThenDemas) {
  Airport* a = Dema();
  Airport* b = Demb();
  AirspaceParse(kRules, "airspace.txt");
  ASSERT_EQ(AirspaceRuleCount(), 3);
  FlightPath* p = Climb(b, 2438.4);
  const AirspaceFacility* f = AirspaceFind(p, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->airport, b);
  EXPECT_EQ(f->cls, 'E');
  f = AirspaceAt(p, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->airport, a);
  EXPECT_EQ(f->cls, 'C');
  EXPECT_NEAR(AirspaceEntryTime(1) - g_now, 609.6 / 5.08, 1.5);
  EXPECT_EQ(AirspaceAt(p, 2), nullptr);  // above 1524 m over DEMA
  EXPECT_NEAR(AirspaceExitTime(p, 1) - g_now, (1524.0 + 22.0 - 20.0) / 5.08, 1.5);
  EXPECT_EQ(AirspaceAt(p, 25), nullptr);  // past the kept entries: none
  PathFree(p);
  // The radar that works DEMB is DEMA's, found through the rules.
  EXPECT_EQ(AirportGetRadar(b), AirportGetRadar(a));
  EXPECT_NE(AirportGetRadar(b), nullptr);
}

TEST_F(Airports, TwoAirportsWithoutRadarFindNone) {
  Make(0, {{"airport", "dema"}, {"fbo_name", "A"}, {"fbo_type", "1"}, {"fbo_sign_resid", "0x1"},
           {"fbo_center", "0 0 0"}, {"fbo_airport_name", "A"}});
  Airport* b = Make(1, {{"airport", "demb"}, {"fbo_name", "B"}, {"fbo_type", "1"}, {"fbo_sign_resid", "0x1"},
                        {"fbo_center", "100 0 0"}, {"fbo_airport_name", "B"}});
  // Low over each field its own airspace; high over each the other's.
  AirspaceParse("airspace [demb, D, 1] = within [0.05 n] & below [5];\n"
                "airspace [dema, D, 1] = within [0.05 n] & below [5];\n"
                "airspace [dema, C, 1] = rel [demb, within [0.05 n]] & above [5];\n"
                "airspace [demb, C, 1] = rel [dema, within [0.05 n]] & above [5];\n",
                "airspace.txt");
  ASSERT_EQ(AirspaceRuleCount(), 4);
  EXPECT_EQ(AirportGetRadar(b), nullptr);
}

TEST_F(Airports, ARuleWithAStrayWordIsLeftOutByLine) {
  Dema();
  Demb();
  AirspaceParse("airspace [dema, D, 1] = within [4.3 n] & below [26];\n"
                "airspace [demb, E, 1] = within [3 n]\n"
                "  & wiggle [20];\n"
                "airspace [dema, C, 1] = within [7 n] & below [50];\n",
                "airspace.txt");
  ASSERT_EQ(AirspaceRuleCount(), 2);
  EXPECT_EQ(AirspaceRule(1)->cls, 'C');
  ASSERT_EQ(AirspaceFaults().size(), 1u);
  EXPECT_EQ(AirspaceFaults()[0], "\"airspace.txt\" line 3: \"wiggle\" is not a condition; the rule is left out");
}

TEST_F(Airports, AHeadingSectorFromWestToEastIsTheNorthernHalf) {
  Airport* a = Dema();
  AirspaceParse("airspace [dema, X, 1] = heading [270 t, 90 t] & within [10 n];", "airspace.txt");
  ASSERT_EQ(AirspaceRuleCount(), 1);
  auto at = [&](double x, double y) {
    FlightPath* p = PathCreate();
    PathSetStartPoint(p, Dvec{x, y, 100}, g_now);
    PathAppendRaw(p, PathSegSlow(), Dvec{x + 1, y, 100});
    PathComputeTimes(p);
    const bool in = AirspaceFind(p, 0) != nullptr;
    PathFree(p);
    return in;
  };
  (void)a;
  EXPECT_TRUE(at(0, 5000));
  EXPECT_TRUE(at(3000, 100));
  EXPECT_FALSE(at(0, -5000));
  EXPECT_FALSE(at(3000, -100));
}

// ---- squawk codes ----

// ---- controllers ----

// A game clock the controllers' callbacks run on, and what the radio said.
struct Timed {
  double due;
  int seq;
  void (*fn)(void*);
  void* data;
};
std::vector<Timed> g_timed;
int g_seq = 0;
double g_hour = 0.0;
struct Said {
  double at;
  int voice;
  std::vector<RadioToken> tokens;
};
std::vector<Said> g_said;
std::vector<std::string> g_faults;

int TimedAfter(void (*fn)(void*), void* data, double delay) {
  g_timed.push_back({g_now + delay, g_seq++, fn, data});
  return 1;
}
bool TimedCancel(void (*fn)(void*), void* data) {
  auto it = std::find_if(g_timed.begin(), g_timed.end(), [&](const Timed& t) { return t.fn == fn && t.data == data; });
  if (it == g_timed.end()) return false;
  g_timed.erase(it);
  return true;
}
void RunUntil(double t) {
  for (;;) {
    auto it = std::min_element(g_timed.begin(), g_timed.end(), [](const Timed& a, const Timed& b) {
      return a.due < b.due || (a.due == b.due && a.seq < b.seq);
    });
    if (it == g_timed.end() || it->due > t) break;
    Timed item = *it;
    g_timed.erase(it);
    g_now = item.due;
    item.fn(item.data);
  }
  g_now = t;
}
void Finish(void* tag) { RadioVoiceFinished(tag); }
bool Speak(const SpokenMessage* m) {
  g_said.push_back({g_now, m->voice, std::vector<RadioToken>(m->tokens, m->tokens + m->count)});
  TimedAfter(Finish, m->tag, 2.0);
  return true;
}

class Controllers : public Airports {
 protected:
  void SetUp() override {
    Airports::SetUp();
    g_timed.clear();
    g_said.clear();
    g_faults.clear();
    g_now = 0.0;
    g_hour = 0.0;
    AtcSchedulerSet({TimedAfter, TimedCancel, Now});
    RadioVoiceSink sink;
    sink.transmit = Speak;
    if (std::getenv("ATC_TRACE")) sink.trace = [](const char* k, const char* l) { std::printf("%.1f %s %s\n", g_now, k, l); };
    RadioSinkSet(sink);
    RadioStart();
    AirportEnv env = AirportEnvGet();
    env.keyFault = [](const char* ident, const char* key, const char* problem) {
      g_faults.push_back(std::string(ident) + " " + key + " " + problem);
    };
    env.hourZulu = [] { return static_cast<float>(g_hour); };
    env.visibility = [](const Airport*) { return 20.0f; };
    env.temperature = [](const Airport*, float* t, float* d) { *t = 21.6f, *d = 9.2f; };
    env.cloud = [](float* base, int32_t* kind) { *base = 1000.0f, *kind = 0; };
    AirportEnvSet(env);
  }
  void TearDown() override {
    for (Airport* a : g_list)
      if (a) AirportFlightEnd(a);
    Airports::TearDown();
    StepPoolFree();
    AtcSchedulerSet({});
    RadioSinkSet({});
  }
  // DEMA with its name keys as fragment ids, one key replaced or added.
  Airport* DemaWith(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> keys = {
        {"airport", "dema"}, {"fbo_name", "Demo Alpha"}, {"fbo_type", "4"}, {"fbo_sign_resid", "0x03240000"},
        {"fbo_center", "0 0 22"}, {"fbo_airport_name", "5001"}, {"fbo_ground_name", "5002"},
        {"fbo_tower_name", "5003"}, {"fbo_radar_name", "5004"}, {"fbo_approach_name", "5005"},
        {"fbo_runway_27_ILS", "110.30"}, {"fbo_ground_frequency", "121.90"}, {"fbo_tower_frequency", "118.70"},
        {"fbo_ATIS_frequency", "127.25"}, {"fbo_approach_frequency", "124.35"}};
    for (const auto& [k, v] : changes) keys[k] = v;
    return Make(0, keys);
  }
  static std::array<int32_t, 3> Spoken(const AtcController* c) {
    const ObjectIdentity* id = ControllerAgent(c)->Object()->identity;
    return {id->ops->GetNameFragment(id), id->ops->GetTypeFragment(id), id->ops->GetCallSignFragment(id)};
  }
  static RadioAgent* ChannelController(double mhz) { return RadioChannelGetController(RadioChannelForFrequency(mhz)); }
};

TEST_F(Controllers, IdentityAndChannelsFromTheKeys) {
  Airport* a = DemaWith({});
  Airport* b = Demb();
  AirportFlightStart(a);
  AirportFlightStart(b);
  for (const std::string& f : g_faults) EXPECT_EQ(f.find("dema"), std::string::npos) << f;
  struct Case {
    AtcController* c;
    int32_t kind, role, voice;
    std::array<int32_t, 3> spoken;
    double mhz;
    bool controlsChannel;
  } cases[] = {
      {AirportGetGround(a), 2, 1, 12, {5001, 5002, 1281}, 121.90, true},
      {AirportGetTower(a), 1, 2, 11, {5001, 5003, 1282}, 118.70, true},
      {AirportGetAtis(a), 7, 6, 10, {5001, 5003, 0}, 127.25, true},
      {a->radar, 3, 5, 13, {5004, 5005, 1283}, 124.35, true},
      // DEMB: unicom only (its name key is no fragment id).
      // A unicom is never the channel's controller.
      {AirportGetGround(b), 4, 7, 14, {0, 0, 1286}, 122.70, false},
      {AirportGetTower(b), 4, 7, 14, {0, 0, 1286}, 122.70, false},
      {AirportGetAtis(b), 4, 7, 14, {0, 0, 1285}, 122.70, false},
  };
  for (const Case& k : cases) {
    ASSERT_NE(k.c, nullptr);
    RadioAgent* agent = ControllerAgent(k.c);
    EXPECT_EQ(agent->AgentGetKind(), k.kind) << k.mhz;
    EXPECT_EQ(agent->AgentGetSpeakerRole(), k.role) << k.kind;
    EXPECT_EQ(agent->AgentGetVoice(), k.voice) << k.kind;
    EXPECT_EQ(Spoken(k.c), k.spoken) << k.kind;
    EXPECT_NEAR(agent->AgentGetFrequency(), k.mhz, 1e-4);
    EXPECT_NE(RadioParticipantOf(agent->AgentGetChannel(), agent), nullptr) << k.kind;
    EXPECT_EQ(ChannelController(k.mhz) == agent, k.controlsChannel) << k.kind;
  }
  EXPECT_EQ(ChannelController(122.70), nullptr);
  // The radar also listens on the guard frequency.
  EXPECT_NE(RadioParticipantOf(RadioChannelForFrequency(121.5), ControllerAgent(a->radar)), nullptr);
}

TEST_F(Controllers, AFieldWithoutItsNameHasAGroundOnNoChannel) {
  Airport* c = Make(2, {{"airport", "demc"}, {"fbo_name", "Lake"}, {"fbo_type", "3"}, {"fbo_sign_resid", "0x1"},
                        {"fbo_center", "1 2 3"}, {"fbo_ground_frequency", "121.8"}});
  AtcController* g = AirportGetGround(c);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(AirportGetTower(c), nullptr);
  EXPECT_EQ(AgentGetFrequency(g), 0.0);
  EXPECT_EQ(Spoken(g), (std::array<int32_t, 3>{0, 0, 1281}));
  AgentActivate(g);
  EXPECT_EQ(ControllerAgent(g)->AgentGetChannel(), nullptr);
  EXPECT_EQ(ChannelController(121.8), nullptr);
  AgentDeactivate(g);
}

TEST_F(Controllers, BadKeysAreReportedAndTheRestWorks) {
  struct Case {
    const char* key;
    const char* value;
    double towerMhz;
    std::array<int32_t, 3> groundSpoken;
  } cases[] = {
      {"fbo_tower_frequency", "1187", 0.0, {5001, 5002, 1281}},
      {"fbo_tower_frequency", "118.7x", 0.0, {5001, 5002, 1281}},
      {"fbo_tower_frequency", "117.975", 0.0, {5001, 5002, 1281}},
      {"fbo_airport_name", "Dema", 118.70, {0, 5002, 1281}},
      {"fbo_ground_name", "Dema Ground", 118.70, {5001, 0, 1281}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.key) + " " + k.value);
    g_faults.clear();
    Airport* a = DemaWith({{k.key, k.value}});
    AirportFlightStart(a);
    ASSERT_FALSE(g_faults.empty());
    EXPECT_NE(g_faults[0].find(std::string("dema ") + k.key + " \"" + k.value + "\""), std::string::npos) << g_faults[0];
    EXPECT_NEAR(AgentGetFrequency(AirportGetTower(a)), k.towerMhz, 1e-4);
    EXPECT_EQ(AgentGetKind(AirportGetTower(a)), kAgentTower);  // a bad key makes no unicom
    EXPECT_EQ(ChannelController(118.70) != nullptr, k.towerMhz > 0.0);
    EXPECT_EQ(Spoken(AirportGetGround(a)), k.groundSpoken);
    // Ground and ATIS answer on their own.
    EXPECT_EQ(ChannelController(121.90), ControllerAgent(AirportGetGround(a)));
    EXPECT_EQ(ChannelController(127.25), ControllerAgent(AirportGetAtis(a)));
    AirportFlightEnd(a);
    AirportFree(a);
    g_list[0] = nullptr;
  }
}

TEST_F(Controllers, AtisReportTimeIsTheWholeHourRenewedWithTheNextLetter) {
  Airport* a = DemaWith({});
  AtcController* atis = AirportGetAtis(a);
  AtisSetReportOffset(14 * 3600.0 + 20 * 60.0 - 500.0);
  g_now = 500.0;
  AtisRefresh(atis);
  const AtisReport* r = AtisGetReport(atis);
  const int32_t letter = r->letter;
  EXPECT_EQ(r->reportTime, 14 * 3600.0);
  EXPECT_EQ(r->nextReport, 15 * 3600.0 - AtisGetReportOffset());
  g_now = r->nextReport;
  AtisRefresh(atis);
  EXPECT_EQ(r->reportTime, 15 * 3600.0);
  EXPECT_EQ(r->letter, letter == 'z' ? 'a' : letter + 1);
  // Past midnight the report time starts the day again.
  AtisSetReportOffset(86400.0 - 100.0);
  g_now = 3700.0;
  AtisRefresh(atis);
  EXPECT_EQ(r->reportTime, 3600.0);
}

std::vector<int> TokenIds(const std::vector<RadioToken>& tokens) {
  std::vector<int> ids;
  for (const RadioToken& t : tokens) ids.push_back(t.id);
  return ids;
}

TEST_F(Controllers, AtisBroadcastsItsReportOverAndOver) {
  Airport* a = DemaWith({});
  g_windFrom = 270.0f;
  g_windSpeed = 10 * 0.508f;
  g_hour = 14.0;
  AirportFlightStart(a);
  RunUntil(121.0);
  ASSERT_GE(g_said.size(), 1u);
  const Said first = g_said[0];
  EXPECT_EQ(first.voice, 10);
  const std::vector<int> order = {1008, 13,  1010, 203, 1017, 233, 1007, 11,  1015, 222, 1005, 176,
                                  34,   197, 1016, 67,  1016, 5,   110,  1014, 141,  1010};
  EXPECT_EQ(TokenIds(first.tokens), order);
  const AtisReport* r = AtisGetReport(AirportGetAtis(a));
  EXPECT_EQ(first.tokens[2].value, r->letter);
  EXPECT_EQ(first.tokens[4].value, 13 * 60);  // the offset is 14 h less 1000 s
  EXPECT_EQ(first.tokens[6].value, 270);
  EXPECT_EQ(first.tokens[8].value, 10);
  EXPECT_EQ(first.tokens[10].value, 200);
  EXPECT_EQ(first.tokens[14].value, 21);
  EXPECT_EQ(first.tokens[16].value, 9);
  EXPECT_EQ(first.tokens[19].value, reinterpret_cast<intptr_t>(AirportGetRunway(a, 1)));  // 27, the ILS end
  // Heard 2 s later; the next one starts 1.8 s after that, same letter.
  RunUntil(first.at + 10.0);
  ASSERT_GE(g_said.size(), 2u);
  EXPECT_NEAR(g_said[1].at - first.at, 3.8, 1e-9);
  EXPECT_EQ(g_said[1].tokens[2].value, first.tokens[2].value);
}

TEST_F(Controllers, AtisSaysCalmWindAndCloudLayers) {
  AirportEnv env = AirportEnvGet();
  env.cloud = [](float* base, int32_t* kind) { *base = 914.4f, *kind = 4; };
  AirportEnvSet(env);
  Airport* a = DemaWith({});
  g_windSpeed = 0.0f;
  AirportFlightStart(a);
  RunUntil(121.0);
  ASSERT_GE(g_said.size(), 1u);
  std::vector<int> ids = TokenIds(g_said[0].tokens);
  ASSERT_GE(ids.size(), 14u);
  EXPECT_EQ(std::vector<int>(ids.begin() + 5, ids.begin() + 14),
            (std::vector<int>{233, 29, 222, 1005, 176, 1000, 1004, 197, 1016}));
  EXPECT_EQ(g_said[0].tokens[10].value, 3000);  // feet
  EXPECT_EQ(g_said[0].tokens[11].value, 3);     // overcast
}

TEST_F(Controllers, NoAtisBroadcastWithNoaiOrAtAUnicom) {
  Keys k;
  k.Set("noai", "1");
  Airport* a = DemaWith({});
  Airport* b = Demb();
  AirportFlightStart(a);
  AirportFlightStart(b);
  RunUntil(600.0);
  EXPECT_TRUE(g_said.empty());
}

TEST_F(Controllers, AWaitingAircraftIsToldToStandByThenGivenUp) {
  static const RadioRequestEntry kNone[1] = {};
  ControllerHead head;
  head.table = kNone;
  head.channel = RadioChannelForFrequency(121.9);
  GroundClient g;
  g.request.controller = &head;
  g.request.enabled = 1;
  std::vector<int> counters;
  std::vector<std::pair<int, uint16_t>> raised;
  uint16_t before = 0;
  for (int turn = 1; turn <= 16; ++turn) {
    GroundImpatience(&g, 2);  // one more unanswered hold call
    counters.push_back(g.waitCounter);
    if (uint16_t now = g.request.pending; now != before) raised.emplace_back(turn, static_cast<uint16_t>(now & ~before));
    before = g.request.pending;
  }
  EXPECT_EQ(counters, (std::vector<int>{2, 4, 6, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31}));
  EXPECT_EQ(raised, (std::vector<std::pair<int, uint16_t>>{{4, kGroundStandBy}, {8, kGroundPatience}, {16, kGroundGiveUp}}));
}

// An aircraft parked at DEMA's spot P, on the ground's frequency, that reads
// back what it is told (unless told not to).
class Parked : public AircraftAgent {
 public:
  std::array<double, 3> at{100, 100, 22};
  bool readsBack = true;
  int32_t AgentGetSpeakerRole() const override { return 3; }
  int32_t AgentGetVoice() const override { return 1; }
  bool Position(double out[3]) const override {
    std::copy(at.begin(), at.end(), out);
    return true;
  }
  void AgentHearInstruction() override {
    if (readsBack) AircraftReadBack(this, 1);
  }
  void AgentHearTaxiInstruction() override { AgentHearInstruction(); }
  void Call(AtcController* ground) {
    controller = ControllerAgent(ground);
    RadioChannelJoin(AgentGetChannel(), this);
    controller->AgentAddTraffic(this);
  }
};

class GroundExchanges : public Controllers {
 protected:
  void SetUp() override {
    Controllers::SetUp();
    // Spot P south of 09/27; taxiways A, B, C to 27's threshold.
    std::vector<TaxiNodeSpec> n(6);
    n[0].spot = true, n[0].spotName = "player", n[0].soundGroup = 1, n[0].x = 100, n[0].y = 100;
    n[1].x = 100, n[1].y = 200;
    n[2].x = 1400, n[2].y = 200;
    n[3].runway = "09", n[3].x = 100, n[3].y = 350, n[3].widthFeet = 190.29f;
    n[4].runway = "27", n[4].x = 1400, n[4].y = 350;
    n[5].x = 600, n[5].y = 100;
    g_graphs["dema"] = TaxiGraphWrite(n, {{0, 1, "A"}, {1, 2, "B"}, {2, 4, "C"}, {3, 4, "09"}, {0, 5, "D"}});
    g_windFrom = 270.0f;
    g_windSpeed = 5.0f;
    a = DemaWith({});
    AirportFlightStart(a);
    ground = AirportGetGround(a);
  }
  void TearDown() override {
    ControllerAgent(ground)->AgentForget(&plane);
    plane.AgentForget(plane.controller);
    Controllers::TearDown();
  }
  // What the ground said to or about the aircraft since the last look.
  std::vector<std::vector<int>> Said() {
    std::vector<std::vector<int>> out;
    for (size_t i = seen; i < g_said.size(); ++i)
      if (g_said[i].voice == 12) out.push_back(TokenIds(g_said[i].tokens));
    seen = g_said.size();
    return out;
  }
  const RadioToken* Token(int id) const {
    for (auto it = g_said.rbegin(); it != g_said.rend(); ++it)
      for (const RadioToken& t : it->tokens)
        if (t.id == id) return &t;
    return nullptr;
  }
  Airport* a = nullptr;
  AtcController* ground = nullptr;
  Parked plane;
  size_t seen = 0;
};

TEST_F(GroundExchanges, ReadyWithoutTheAtisIsSentForItThenGivenTheRoute) {
  plane.Call(ground);
  RadioAgent* g = ControllerAgent(ground);
  g->AgentHearTaxiReady(&plane, 0);
  RunUntil(g_now + 30.0);
  ASSERT_EQ(Said(), (std::vector<std::vector<int>>{{1013, 125, 138, 1006, 28}}));
  EXPECT_EQ(Token(1006)->value, 5090);  // 127.25 MHz
  GroundClient* c = GroundClientOf(ground, &plane);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->atisKnown);  // the read-back completed it
  // The route from the spot to 27's threshold, held for its clearance.
  std::vector<uint32_t> ids;
  for (int32_t i = 1; i <= PathMarkCount(c->route); ++i) ids.push_back(PlaceGetId(PathMarkPlace(c->route, i)));
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x8000, 0x9000, 0x8001, 0x9001, 0x8002, 0x9002, 0x8004}));
  // With the ATIS letter: the runway and the taxiways, each letter once.
  g->AgentHearTaxiReady(&plane, 'c');
  RunUntil(g_now + 30.0);
  ASSERT_EQ(Said(), (std::vector<std::vector<int>>{{1008, 188, 1014, 221, 1010, 1010, 1010}}));
  EXPECT_EQ(Token(1014)->value, reinterpret_cast<intptr_t>(AirportGetRunway(a, 1)));
  std::string letters;
  for (const auto& m : g_said)
    if (m.voice == 12)
      for (const RadioToken& t : m.tokens)
        if (t.id == 1010) letters += static_cast<char>(t.value);
  EXPECT_EQ(letters, "ABC");
  // The instruction done: the route no longer waits for it, only short of
  // the runway for the tower.
  EXPECT_GT(c->orderTime, 0.0);
  EXPECT_GT(PathHoldStartBefore(c->route) + 2.0, g_now + 60.0);
}

// A departure is sent to the tower 10 s before its route reaches the runway
// it ends on, once.
TEST_F(GroundExchanges, ADepartureIsSentToTheTowerBeforeItsRunway) {
  plane.Call(ground);
  ControllerAgent(ground)->AgentHearTaxiReady(&plane, 'c');
  RunUntil(g_now + 30.0);
  ASSERT_EQ(Said().size(), 1u);  // the taxi instruction
  GroundClient* c = GroundClientOf(ground, &plane);
  ASSERT_NE(c, nullptr);
  const int32_t n = PathMarkCount(c->route);
  ASSERT_EQ(PlaceGetId(PathMarkPlace(c->route, n)), 0x8004u);
  // The route holds short of 27 for the tower, from 1 s before it gets there.
  ASSERT_TRUE(PathIsHolding(c->route));
  const double reach = PathHoldStartBefore(c->route) + 2.0 + 1.0;
  EXPECT_NEAR(PathMarkTime(c->route, n - 1), reach + 3600.0, 0.01);
  RunUntil(reach - 12.0);
  EXPECT_TRUE(Said().empty());
  RunUntil(reach);
  EXPECT_EQ(Said(), (std::vector<std::vector<int>>{{1008, 55, 1006}}));
  EXPECT_EQ(Token(1006)->value, 4748);  // 118.70 MHz in 25 kHz steps
  RunUntil(reach + 120.0);
  EXPECT_TRUE(Said().empty());
}

TEST_F(GroundExchanges, AnUnansweredInstructionEndsInTheCallToAll) {
  plane.readsBack = false;
  plane.Call(ground);
  ControllerAgent(ground)->AgentHearTaxiReady(&plane, 'c');
  RunUntil(g_now + 120.0);
  std::vector<std::vector<int>> said = Said();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said.front()[1], 188);
  EXPECT_EQ(said.back(), (std::vector<int>{16, 1013, 190}));
  EXPECT_EQ(GroundClientOf(ground, &plane)->request.enabled, 0);
}

TEST_F(GroundExchanges, AnAircraftThatKeepsAskingIsToldToStandByThenGivenUp) {
  plane.Call(ground);
  RadioAgent* g = ControllerAgent(ground);
  g->AgentHearTaxiReady(&plane, 'c');
  RunUntil(g_now + 30.0);
  Said();
  GroundClient* c = GroundClientOf(ground, &plane);
  // Each unanswered hold call adds 2: the fourth stands it by, the eighth
  // says so again, past 30 the ground gives up and tells all.
  std::vector<std::pair<int, std::vector<int>>> heard;
  for (int turn = 1; turn <= 16; ++turn) {
    GroundImpatience(c, 2);
    RunUntil(g_now + 30.0);
    // Its route reaches the runway meanwhile: that hand-off is not the impatience's.
    for (const std::vector<int>& m : Said())
      if (m.size() < 2 || m[1] != 55) heard.emplace_back(turn, m);
  }
  using Heard = std::vector<std::pair<int, std::vector<int>>>;
  EXPECT_EQ(heard, (Heard{{4, {1008, 152}}, {8, {1008, 117}}, {16, {1008, 116}}, {16, {15, 1013, 213, 1014}}}));
  EXPECT_EQ(c->request.enabled, 0);
  EXPECT_EQ(Token(1014)->value, reinterpret_cast<intptr_t>(AirportGetRunway(a, 1)));
  // A disabled client stays quiet.
  g->AgentHearTaxiReady(&plane, 'c');
  RunUntil(g_now + 30.0);
  EXPECT_TRUE(Said().empty());
}

TEST_F(GroundExchanges, RoutesAreTimedLegByLegAndHeldUntilCleared) {
  plane.Call(ground);
  GroundClient* c = GroundClientOf(ground, &plane);
  GroundReroute(ground, c, 0x8000, 0x8004);
  FlightPath* r = c->route;
  // Legs P-J1, J1-H, H-27 at 5.08 m/s from now, the clearance awaited.
  ASSERT_EQ(PathSegCount(r), 3);
  EXPECT_TRUE(PathIsHolding(r));
  EXPECT_GE(PathHoldEndAfter(r), g_now + 3600.0);
  const double size = 10.0 / 5.08, node = size + 1.704545;
  // Without the hold: the first node when the first leg leaves it, the edge
  // before the next node is reached, the last mark past the end.
  PathHoldClear(r);
  GroundTimeRoute(ground, r, &plane, g_now + 5.0);
  EXPECT_FALSE(PathIsHolding(r));
  const double legs[3] = {100.0 / 5.08, 1300.0 / 5.08, 150.0 / 5.08};
  double t = g_now + 5.0;
  EXPECT_NEAR(PathMarkTime(r, 1), t + node, 1e-6);
  EXPECT_NEAR(PathMarkTime(r, 2), t + legs[0] - node, 1e-6);
  t += legs[0];
  EXPECT_NEAR(PathMarkTime(r, 3), t + node, 1e-6);
  EXPECT_NEAR(PathMarkTime(r, 4), t + legs[1] - node, 1e-6);
  t += legs[1];
  EXPECT_NEAR(PathMarkTime(r, 5), t + node, 1e-6);
  // The edge before the runway's node: its half width.
  const double runway = size + RunwayGetWidth(AirportGetRunway(a, 1)) * 0.5 / 5.08;
  EXPECT_NEAR(PathMarkTime(r, 6), t + legs[2] - runway, 1e-6);
  EXPECT_NEAR(PathMarkTime(r, 7), t + legs[2] + 1.704545, 1e-6);
  for (int32_t i = 1; i < 7; ++i) EXPECT_LE(PathMarkTime(r, i), PathMarkTime(r, i + 1)) << i;
}

TEST_F(GroundExchanges, ALandedAircraftTaxisFromTheExitToParkingAfterAHold) {
  // Rolling out on 27 past its halfway point: the exit is 09's threshold.
  FlightPath* p = PathCreate();
  PathSetStartPoint(p, Dvec{1400, 350, 22}, g_now);
  PathAppendRaw(p, PathSegSlow(), Dvec{800, 350, 22});
  PathComputeTimes(p);
  const int32_t before = PathSegCount(p);
  GroundRouteToParking(ground, p, &plane, AirportGetRunway(a, 1));
  // Fast to the exit, then slowly back along 09/27 and the taxiways to P.
  ASSERT_GT(PathSegCount(p), before + 1);
  EXPECT_EQ(PathGetSegment(p, before + 1)->kind, kSegFast);
  const Dvec exit = PathGetPoint(p, before + 1), end = PathEndPoint(p);
  EXPECT_NEAR(exit.x, 100.0, 1e-3);
  EXPECT_NEAR(end.x, 100.0, 1e-3);
  EXPECT_NEAR(end.y, 100.0, 1e-3);
  // The tower's leaving mark first, the route's later marks after it, in
  // time order; the path holds from just after leaving.
  ASSERT_GE(PathMarkCount(p), 2);
  EXPECT_EQ(PlaceGetId(PathMarkFirstPlace(p)), 0x1000u);
  EXPECT_EQ(PlaceGetOwner(PathMarkFirstPlace(p)), &AirportGetTower(a)->owner);
  EXPECT_EQ(PlaceGetId(PathMarkLastPlace(p)), 0x8000u);
  for (int32_t i = 1; i < PathMarkCount(p); ++i) EXPECT_LE(PathMarkTime(p, i), PathMarkTime(p, i + 1)) << i;
  EXPECT_TRUE(PathIsHolding(p));
  // (The window's ends are asked with the 2 s the path's clock eases over.)
  EXPECT_NEAR(PathHoldStartBefore(p) + 2.0, PathMarkFirstTime(p) + 0.001, 1e-6);
  EXPECT_NEAR(PathHoldEndAfter(p) - 2.0, PathMarkFirstTime(p) + 0.001 + 3600.0, 1e-6);
  PathFree(p);
}

TEST_F(GroundExchanges, AParkedAircraftFacesAlongItsRouteToTheFirstRunway) {
  // From P the route to 09's threshold starts north along A: compass 0.
  int16_t angles[3] = {1, 1, 1};
  ASSERT_TRUE(GroundParkingAttitude(ground, 0x8000, angles));
  EXPECT_EQ(angles[0], 0);
  EXPECT_EQ(angles[1], 0);
  EXPECT_EQ(angles[2], 0);
  // From D's far node (600, 100) it starts west, back to P: 270 degrees.
  ASSERT_TRUE(GroundParkingAttitude(ground, 0x8005, angles));
  EXPECT_EQ(static_cast<uint16_t>(angles[2]), static_cast<uint16_t>(270 * 65536 / 360));
}

TEST_F(GroundExchanges, LaunchesFromParkingWithinTheCaps) {
  static Parked made;
  static FlightPath* taken = nullptr;
  static int destroyed = 0;
  destroyed = 0;
  GroundTraffic t;
  t.create = [](int32_t, const PlaceHandle*, int32_t, RadioAgent*) -> RadioAgent* { return &made; };
  t.takeRoute = [](RadioAgent*, FlightPath* route) {
    taken = route;
    return true;
  };
  t.destroy = [](RadioAgent*) { ++destroyed; };
  GroundSetTraffic(t);
  PlaceHandle* spot = PlaceNew(&ground->owner, 0x8000);
  ASSERT_EQ(ControllerAgent(ground)->AgentLaunchTraffic(7, spot, 1), &made);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(PlaceGetRunway(PathMarkLastPlace(taken)), AirportGetRunway(a, 1));  // to 27
  EXPECT_EQ(PlaceGetId(PathMarkFirstPlace(taken)), 0x8000u);
  // A second from the same spot would meet the first's route... once the
  // first is the ground's client.
  plane.Call(ground);
  GroundClient* c = GroundClientOf(ground, &plane);
  PathFree(c->route);
  c->route = taken;
  taken = nullptr;
  EXPECT_EQ(GroundLaunch(ground, 7, spot, 1), nullptr);
  EXPECT_EQ(destroyed, 1);
  // More clients than the ground's cap: refused before anything is made.
  a->groundCap = 0;
  EXPECT_EQ(GroundLaunch(ground, 7, spot, 1), nullptr);
  EXPECT_EQ(destroyed, 1);
  PlaceFree(spot);
  GroundSetTraffic({});
}

TEST(Squawk, NeverTheReservedCodesAndNeverForEver) {
  std::vector<int32_t> held;
  for (int i = 0; i < 9995; ++i) {
    const int32_t c = SquawkAllocate();
    ASSERT_TRUE(c >= 0 && c < 10000);
    ASSERT_TRUE(c != 1200 && c != 7500 && c != 7600 && c != 7700);
    held.push_back(c);
  }
  // One code is left: found without waiting for the draws to hit it.
  const int32_t last = SquawkAllocate();
  ASSERT_GE(last, 0);
  EXPECT_EQ(SquawkAllocate(), -1);
  SquawkRelease(held[10]);
  EXPECT_EQ(SquawkAllocate(), held[10]);
  for (int32_t c : held) SquawkRelease(c);
  SquawkRelease(last);
}


// ---- the tower and the radar ----

struct Heard {
  double at;
  double mhz;
  std::vector<RadioToken> tokens;
  int role;
};
std::vector<Heard> g_heard;
bool HeardSpeak(const SpokenMessage* m) {
  g_heard.push_back({g_now, m->frequency, std::vector<RadioToken>(m->tokens, m->tokens + m->count), m->role});
  TimedAfter(Finish, m->tag, 2.0);
  return true;
}

// An aircraft somewhere near DEMA that answers what it is told.
class Plane : public AircraftAgent {
 public:
  explicit Plane(int32_t voice = 1) : voice_(voice) {}
  int32_t AgentGetSpeakerRole() const override { return 3; }
  int32_t AgentGetVoice() const override { return voice_; }
  bool AgentIsOnGround() override { return onGround; }
  bool Position(double out[3]) const override {
    for (int i = 0; i < 3; ++i) out[i] = at[i];
    return true;
  }
  void AgentHearSquawk(RadioAgent*, int32_t code) override {
    if (follows) squawk = static_cast<int16_t>(code);
    AircraftReadBack(this, 1);
  }
  void AgentHearInstruction() override { AircraftReadBack(this, 1); }
  void AgentHearTaxiInstruction() override { AircraftReadBack(this, 1); }
  void AgentHearFrequencyChange() override { ++frequencyChanges; }
  FlightPath* AgentGetPath() override { return path; }
  double at[3] = {0.0, 0.0, 400.0};
  FlightPath* path = nullptr;
  bool onGround = false;
  bool follows = true;
  int frequencyChanges = 0;

 private:
  int32_t voice_;
};

std::vector<int> Ids(const std::vector<RadioToken>& tokens) { return TokenIds(tokens); }
int64_t ValueAfter(const std::vector<RadioToken>& tokens, int id) {
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].id == id && i + 1 < tokens.size()) return tokens[i + 1].value;
  return -1;
}
bool Has(const std::vector<int>& ids, std::vector<int> run) {
  return std::search(ids.begin(), ids.end(), run.begin(), run.end()) != ids.end();
}

// A track in contact with the tower, flying `intent` on the left downwind of
// runway `r`: its marks from the downwind on.
void OnLeftDownwind(TowerTrack* t, RunwayEnd* r, uint32_t intent) {
  t->runway = r;
  t->side = -1;
  t->state = (t->state & ~0x1FFu) | intent | kTowerInContact;
  PathMarkClear(t->path);
  TowerBuildLegs(t, kPatternDownwind);
}

class TowerRadar : public Controllers {
 protected:
  void SetUp() override {
    Controllers::SetUp();
    g_heard.clear();
    RadioVoiceSink sink;
    sink.transmit = HeardSpeak;
    if (std::getenv("TOWER_TRACE")) sink.trace = [](const char* k, const char* l) { std::printf("%.1f %s %s\n", g_now, k, l); };
    RadioSinkSet(sink);
  }
  void TearDown() override {
    RunwayEnv r = RunwayEnvGet();
    r.resume = nullptr;
    RunwayEnvSet(r);
    Controllers::TearDown();
  }
  // DEMA with its class D and C airspace, DEMB a unicom beside it.
  Airport* Field() {
    Airport* a = DemaWith({});
    Airport* b = Demb();
    AirspaceParse("airspace [dema, D, 1] = within [4.3 n] & below [26];\n"
                  "airspace [dema, C, 1] = within [7 n] & below [50];\n",
                  "airspace.txt");
    AirportFlightStart(a);
    AirportFlightStart(b);
    return a;
  }
  std::vector<Heard> On(double mhz) const {
    std::vector<Heard> out;
    for (const Heard& h : g_heard)
      if (std::fabs(h.mhz - mhz) < 1e-3) out.push_back(h);
    return out;
  }
};

TEST_F(TowerRadar, AnAircraftInTheClassDThatNeverCallsHearsTheGuardCallsThenTheCallToAll) {
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  Plane p;
  tower->AgentAddTraffic(&p);
  ASSERT_NE(TowerFindTrack(tower, &p), nullptr);
  tower->AgentUpdateTraffic(&p);
  RunUntil(g_now + 200.0);
  const std::vector<Heard> guard = On(121.5);
  ASSERT_EQ(guard.size(), 3u);
  for (size_t i = 0; i < guard.size(); ++i) {
    const std::vector<int> ids = Ids(guard[i].tokens);
    EXPECT_TRUE(Has(ids, {200, 1008, 139, 244, 54, 1006})) << i;
    EXPECT_EQ(ValueAfter(guard[i].tokens, 54), 4748);
    if (i) {
      EXPECT_NEAR(guard[i].at - guard[i - 1].at, 30.0, 0.5);
    }
  }
  const std::vector<Heard> all = On(118.7);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(Has(Ids(all[0].tokens), {17, 1013, 105}));
  EXPECT_GE(all[0].at, guard[2].at + 30.0);
  // Called once: flying on in the airspace calls no more.
  tower->AgentUpdateTraffic(&p);
  RunUntil(g_now + 200.0);
  EXPECT_EQ(On(121.5).size(), 3u);
  // On the ground, or once in contact, there is no call.
  Plane parked;
  parked.onGround = true;
  tower->AgentAddTraffic(&parked);
  tower->AgentUpdateTraffic(&parked);
  Plane talking;
  tower->AgentAddTraffic(&talking);
  tower->AgentHearRequest(&talking, 0x100, 0);
  tower->AgentUpdateTraffic(&talking);
  const size_t before = On(121.5).size();
  RunUntil(g_now + 200.0);
  EXPECT_EQ(On(121.5).size(), before);
}

TEST_F(TowerRadar, LandingClearedIsTheTracksStateBitNotItsIntent) {
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  Plane p;
  tower->AgentAddTraffic(&p);
  TowerTrack* t = TowerFindTrack(tower, &p);
  ASSERT_NE(t, nullptr);
  t->state = (t->state & ~0x1FFu) | 0x40;  // closed traffic, not cleared
  EXPECT_FALSE(tower->AgentIsLandingCleared(&p));
  t->state |= kTowerLandingCleared;
  EXPECT_TRUE(tower->AgentIsLandingCleared(&p));
  t->state = (t->state & ~0x1FFu) | 0x60;
  EXPECT_TRUE(tower->AgentIsLandingCleared(&p));
  Plane other;
  EXPECT_FALSE(tower->AgentIsLandingCleared(&other));
  // A unicom clears nobody.
  RadioAgent* unicom = ControllerAgent(AirportGetTower(g_list[1]));
  unicom->AgentAddTraffic(&p);
  TowerFindTrack(unicom, &p)->state |= kTowerLandingCleared;
  EXPECT_FALSE(unicom->AgentIsLandingCleared(&p));
  tower->AgentForget(&p);
  EXPECT_EQ(TowerFindTrack(tower, &p), nullptr);
}

TEST_F(TowerRadar, TracksTakeTheLowestFreeSlotAndANinthItsOwnKeepingTheFirstsReports) {
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  std::vector<std::unique_ptr<Plane>> planes;
  for (int i = 0; i < 8; ++i) {
    planes.push_back(std::make_unique<Plane>());
    tower->AgentAddTraffic(planes.back().get());
  }
  TowerTrack* first = TowerFindTrack(tower, planes[0].get());
  TowerSequence* seq = first->tower->sequence;
  ASSERT_NE(seq, nullptr);
  seq->pairs[0][1] = kPairReported;  // the second reported to the first
  planes.push_back(std::make_unique<Plane>());
  tower->AgentAddTraffic(planes.back().get());
  EXPECT_EQ(TowerFindTrack(tower, planes[7].get())->slot, 7);
  EXPECT_EQ(TowerFindTrack(tower, planes[8].get())->slot, 8);
  EXPECT_EQ(seq->pairs[0][1], kPairReported);
  // A slot given up is cleared for the next track that takes it.
  seq->pairs[8][0] = kPairReported;
  tower->AgentForget(planes[8].get());
  Plane next;
  tower->AgentAddTraffic(&next);
  EXPECT_EQ(TowerFindTrack(tower, &next)->slot, 8);
  EXPECT_EQ(seq->pairs[8][0], 0);
  tower->AgentForget(&next);
  EXPECT_EQ(TowerNextIntent(0x83), 0x53u);
  EXPECT_EQ(TowerNextIntent(0x75), 0x40u);
  EXPECT_EQ(TowerNextIntent(0xc2), 0x60u);
  EXPECT_EQ(TowerNextIntent(0x92), 0u);
}

// The tower's calls heard on its frequency, to one aircraft.
std::vector<std::vector<int>> TowerSaid(const std::vector<Heard>& heard) {
  std::vector<std::vector<int>> out;
  for (const Heard& h : heard)
    if (std::fabs(h.mhz - 118.7) < 1e-3 && h.role != 3) out.push_back(Ids(h.tokens));
  return out;
}
// The aircraft in the tower's care, on its frequency, so that it reads back.
void Call(Plane* p, RadioAgent* tower) {
  p->controller = tower;
  RadioChannelJoin(tower->AgentGetChannel(), p);
  tower->AgentAddTraffic(p);
}
// Sequences waiting for the runway go on at the next turn of the clock.
void ResumeFromTheRunway() {
  RunwayEnv r = RunwayEnvGet();
  r.resume = [](ScheduledStep* step) { TimedAfter(StepResume, step, 0.0); };
  RunwayEnvSet(r);
}
// Model 0 with speeds and a phase-7 climb rate of `climb` x 0.00508 m/s.
void TowerModel(float climb) {
  const float speeds[7] = {0, 0, 2700, 700, climb, 900, 600};
  const uint32_t phases[12] = {0x00052c64, 0x0005185a, 0x0005045a, 0x0002f050, 0x0002f050, 0x0002b450,
                               0x0002a046, 0x00019046, 0x00019034, 0x00005032, 0x0001901e, 0x0000281e};
  for (int32_t m = 0; m < 256; ++m) AiModelSetEntry(m, speeds, phases);
}
bool AnyHas(const std::vector<std::vector<int>>& calls, std::vector<int> run) {
  for (const auto& c : calls)
    if (Has(c, run)) return true;
  return false;
}
RunwayEnd* RunwayNamed(Airport* a, const char* name) {
  for (RunwayEnd* r : a->runways)
    if (r && std::string(RunwayGetName(r)) == name) return r;
  return nullptr;
}

TEST_F(TowerRadar, TwoArrivalsGetNumbersTheSecondFollowsAndTheFirstIsClearedToLand) {
  TowerModel(1000.0f);
  ResumeFromTheRunway();
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RunwayEnd* r27 = RunwayNamed(a, "27");
  ASSERT_NE(r27, nullptr);
  AiStatsClear();
  Plane first, second;
  first.at[0] = 3000.0, first.at[1] = 1500.0, first.at[2] = 22.0 + 304.8;
  second.at[0] = 6000.0, second.at[1] = 2500.0, second.at[2] = 22.0 + 304.8;
  for (Plane* p : {&first, &second}) {
    Call(p, tower);
    TowerTrack* t = TowerFindTrack(tower, p);
    ASSERT_NE(t, nullptr);
    OnLeftDownwind(t, r27, 0x40);
    RunwayScheduleLanding(r27, t->aircraft, PathEndTime(t->path) + (p == &second ? 120.0 : 0.0), false);
  }
  EXPECT_EQ(RunwayLandingNumber(r27, TowerFindTrack(tower, &first)->aircraft), 1);
  TowerExchangeStart(TowerFindTrack(tower, &first), 1);
  RunUntil(g_now + 30.0);
  TowerExchangeStart(TowerFindTrack(tower, &second), 1);
  RunUntil(g_now + 30.0);
  const auto said = TowerSaid(g_heard);
  ASSERT_GE(said.size(), 2u);
  // Number 1, cleared to land (a circuit: 43), runway 27, left traffic and the report point.
  EXPECT_TRUE(Has(said[0], {133, 1011})) << ::testing::PrintToString(said[0]);
  EXPECT_TRUE(Has(said[0], {43, 1014}));
  EXPECT_TRUE(Has(said[0], {121}));
  EXPECT_TRUE(Has(said[0], {155, 1012}));
  // Number 2 follows the first, told where it is, and gets a report point.
  EXPECT_TRUE(Has(said[1], {133, 1011}));
  EXPECT_TRUE(Has(said[1], {212, 1013, 135, 1012}));
  // The aircraft it follows is the first, not itself.
  // (the call that clears the first is addressed to it: its name's value).
  int64_t followed = -1, firstName = -2;
  for (const Heard& h : g_heard) {
    if (Has(Ids(h.tokens), {212, 1013})) followed = ValueAfter(h.tokens, 212);
    if (Has(Ids(h.tokens), {43, 1014}) && !h.tokens.empty() && firstName == -2) firstName = h.tokens[0].value;
  }
  EXPECT_EQ(followed, firstName);
  EXPECT_FALSE(Has(said[1], {43}));
  EXPECT_TRUE(Has(said[1], {155, 1012}));
  EXPECT_TRUE(TowerFindTrack(tower, &first)->state & kTowerLandingCleared);
  EXPECT_FALSE(TowerFindTrack(tower, &second)->state & kTowerLandingCleared);
  EXPECT_EQ(AiStatsGet(19), 1u);  // LandingClearances
  // The first gone, the second reports at its point: number 1, cleared.
  tower->AgentForget(&first);
  tower->AgentHearPositionReport(&second, 0);
  RunUntil(g_now + 60.0);
  EXPECT_TRUE(TowerFindTrack(tower, &second)->state & kTowerLandingCleared);
  EXPECT_TRUE(AnyHas(TowerSaid(g_heard), {43, 1014}));
  EXPECT_EQ(AiStatsGet(19), 2u);
  tower->AgentForget(&second);
}

// An arrival booked to land on 27 in 40 s, then a departure on the ground at
// (x, y) asking to take off from it; 20 s go by. Returns the arrival's track.
TowerTrack* LandingThenTakeoffRequest(RadioAgent* tower, Airport* a, RunwayEnd* r27, Plane* arrival, Plane* departure,
                                      double x, double y) {
  arrival->at[0] = 3000.0, arrival->at[1] = 350.0, arrival->at[2] = 22.0 + 150.0;
  Call(arrival, tower);
  TowerTrack* in = TowerFindTrack(tower, arrival);
  in->runway = r27;
  RunwayScheduleLanding(r27, in->aircraft, g_now + 40.0, true);
  departure->onGround = true;
  departure->at[0] = x, departure->at[1] = y, departure->at[2] = 22.0;
  Call(departure, tower);
  tower->AgentHearTakeoffRequest(departure, AirportRunwayIndex(a, r27), 0x52);
  RunUntil(g_now + 20.0);
  return in;
}

TEST_F(TowerRadar, ADepartureHoldsShortWhileOneIsOnFinalThenGetsTheWindAndTheTakeoffClearance) {
  TowerModel(1000.0f);
  ResumeFromTheRunway();
  g_windFrom = 270.0f;
  g_windSpeed = 5.0f;
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RunwayEnd* r27 = RunwayNamed(a, "27");
  ASSERT_NE(r27, nullptr);
  AiStatsClear();
  Plane arrival, departure;
  TowerTrack* in = LandingThenTakeoffRequest(tower, a, r27, &arrival, &departure, 1400.0, 330.0);
  auto said = TowerSaid(g_heard);
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(Has(said.back(), {97, 112})) << ::testing::PrintToString(said.back());
  EXPECT_FALSE(AnyHas(said, {37}));
  EXPECT_EQ(AiStatsGet(14), 1u);  // TowerHoldShortClearances
  // The arrival lands and leaves the runway: the departure goes.
  RunwayEnter(r27, in->aircraft);
  RunwayRelease(r27, in->aircraft);
  tower->AgentForget(&arrival);
  RunUntil(g_now + 60.0);
  said = TowerSaid(g_heard);
  EXPECT_TRUE(AnyHas(said, {233, 1007, 11, 1015, 37, 1014})) << ::testing::PrintToString(said);
  EXPECT_EQ(AiStatsGet(16), 1u);  // TakeoffClearances
  // Heading 180 from runway 27: a left turn of 90 degrees.
  EXPECT_TRUE(AnyHas(said, {115, 1002}));
  tower->AgentForget(&departure);
}

// Freed while the tower is busy, the departure goes onto the runway at the
// tower's next turn; a landing whose booking the wait brought into its
// window makes that a position and hold, and the takeoff clearance comes once
// that landing is off the queue.
TEST_F(TowerRadar, ADepartureFreedWhileTheTowerSpeaksIsToldPositionAndHoldForALandingNowInItsWindow) {
  TowerModel(1000.0f);
  ResumeFromTheRunway();
  const RunwayEnv before = RunwayEnvGet();
  RunwayEnv clock = before;
  clock.now = [] { return g_now; };
  RunwayEnvSet(clock);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RadioChannel* ch = tower->AgentGetChannel();
  RunwayEnd* r27 = RunwayNamed(a, "27");
  ASSERT_NE(r27, nullptr);
  AiStatsClear();
  Plane first, second, departure;
  // The departure at the hold line, off the runway.
  TowerTrack* in = LandingThenTakeoffRequest(tower, a, r27, &first, &departure, 1450.0, 280.0);
  ASSERT_TRUE(AnyHas(TowerSaid(g_heard), {97, 112}));
  const Agent* d = TowerFindTrack(tower, &departure)->aircraft;
  const RunwayUse* use = RunwayFindUse(r27, d);
  ASSERT_NE(use, nullptr);
  // The second arrival's booking starts 1 s after the departure's window as
  // it stands when the first leaves the runway.
  Call(&second, tower);
  const Agent* b = TowerFindTrack(tower, &second)->aircraft;
  RunwayScheduleLanding(r27, b, g_now + use->occupancy + 11.0, true);
  // The tower is speaking (2 s) when the first leaves the runway.
  RadioTransmitStart(ch, tower, &first, 2);
  RadioAddToken(ch, 93, 0);
  RadioTransmitEnd(ch);
  RunUntil(g_now + 0.5);
  RunwayEnter(r27, in->aircraft);
  RunwayRelease(r27, in->aircraft);
  RunUntil(g_now + 10.0);
  auto said = TowerSaid(g_heard);
  EXPECT_TRUE(AnyHas(said, {194})) << ::testing::PrintToString(said);
  EXPECT_FALSE(AnyHas(said, {37}));
  EXPECT_EQ(AiStatsGet(15), 1u);  // PositionAndHoldClearances
  EXPECT_TRUE(RunwayIsOnRunway(r27, d));
  // The second goes around: its booking leaves the queue, the departure goes.
  RunwayRelease(r27, b);
  tower->AgentForget(&first);
  tower->AgentForget(&second);
  RunUntil(g_now + 30.0);
  said = TowerSaid(g_heard);
  EXPECT_TRUE(AnyHas(said, {37, 1014})) << ::testing::PrintToString(said);
  EXPECT_EQ(AiStatsGet(16), 1u);  // TakeoffClearances
  tower->AgentForget(&departure);
  RunwayEnvSet(before);
}

TEST_F(TowerRadar, TheDepartureHeadingIsFlownStraightTurnedToOrHeldStraightOut) {
  TowerModel(1000.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RunwayEnd* r27 = RunwayNamed(a, "27");
  Plane p;
  Call(&p, tower);
  TowerTrack* t = TowerFindTrack(tower, &p);
  t->runway = r27;
  RadioChannel* ch = RadioChannelForFrequency(118.7);
  struct Case {
    double heading;
    bool straightOut;
    std::vector<int> said;
    std::vector<int> notSaid;
  };
  const Case cases[] = {
      {300.0, false, {1002, 9}, {168, 115, 78}},  // within 45 degrees of 270
      {240.0, false, {1002, 9}, {168, 115, 78}},
      {360.0, false, {168, 1002, 9}, {115, 78}},  // to the right
      {180.0, false, {115, 1002, 9}, {168, 78}},  // to the left
      {180.0, true, {78}, {168, 115, 1002}},      // the turn would conflict
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    t->state = (t->state & ~(0x1FFu | kTowerStraightOut)) | 0x50 | (c.straightOut ? kTowerStraightOut : 0u);
    t->requestedHeading = c.heading;
    g_heard.clear();
    RadioTransmitStart(ch, tower, &p, -1);
    TowerPatternInstructions(t);
    RadioTransmitEnd(ch);
    RunUntil(g_now + 10.0);
    const auto said = TowerSaid(g_heard);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(Has(said[0], c.said)) << ::testing::PrintToString(said[0]);
    for (int id : c.notSaid) EXPECT_FALSE(Has(said[0], {id})) << id;
  }
  tower->AgentForget(&p);
}

TEST_F(TowerRadar, AStraightOutDepartureUpAndClearIsApprovedItsTurn) {
  TowerModel(1000.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RunwayEnd* r27 = RunwayNamed(a, "27");
  AiStatsClear();
  Plane p;
  p.at[0] = 0.0, p.at[1] = 350.0, p.at[2] = 22.0 + 250.0;
  Call(&p, tower);
  TowerTrack* t = TowerFindTrack(tower, &p);
  t->runway = r27;
  t->state = (t->state & ~0x1FFu) | 0x50 | kTowerInContact | kTowerStraightOut;
  t->requestedHeading = 360.0;
  PathMarkClear(t->path);
  TowerBuildDeparture(t);
  ASSERT_GT(PathMarkLastTime(t->path), g_now);
  TowerExchangeStart(t, 4);
  RunUntil(g_now + 30.0);
  const auto said = TowerSaid(g_heard);
  EXPECT_TRUE(AnyHas(said, {168, 1002, 9})) << ::testing::PrintToString(said);
  EXPECT_EQ(AiStatsGet(17), 1u);  // TurnApprovedClearances
  EXPECT_FALSE(t->state & kTowerStraightOut);
  // Still low (100 m) with a model that gives no climb rate: it waits no
  // time at all, never forever.
  TowerModel(0.0f);
  Plane low;
  low.at[0] = 0.0, low.at[1] = 350.0, low.at[2] = 22.0 + 100.0;
  Call(&low, tower);
  TowerTrack* l = TowerFindTrack(tower, &low);
  l->runway = r27;
  l->state = (l->state & ~0x1FFu) | 0x50 | kTowerInContact | kTowerStraightOut;
  l->requestedHeading = 360.0;
  PathMarkClear(l->path);
  TowerBuildDeparture(l);
  testing::internal::CaptureStderr();
  TowerExchangeStart(l, 4);
  RunUntil(g_now + 30.0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(AiStatsGet(17), 2u);
  tower->AgentForget(&low);
  tower->AgentForget(&p);
}

TEST_F(TowerRadar, TenSecondsAfterTheCodeTheRadarGivesContactWhenTheCodesAgreeElseAsksAgain) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  for (bool follows : {true, false}) {
    SCOPED_TRACE(follows);
    g_heard.clear();
    Plane p;
    p.follows = follows;
    p.controller = radar;
    RadioChannelJoin(radar->AgentGetChannel(), &p);
    radar->AgentAddTraffic(&p);
    RadarHearRequest(radar, &p, 256 | 0);  // traffic advisories, to DEMA
    RunUntil(g_now + 5.0);
    std::vector<Heard> said = On(124.35);
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(Has(Ids(said[0].tokens), {179, 1019}));
    RadarClient* c = RadarFindClient(radar, &p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ValueAfter(said[0].tokens, 179), c->code);
    EXPECT_NE(c->code, 1200);
    const double coded = g_now;
    RunUntil(coded + 30.0);
    said = On(124.35);
    bool contact = false, again = false;
    for (const Heard& h : said) {
      const std::vector<int> ids = Ids(h.tokens);
      contact = contact || Has(ids, {148});
      again = again || Has(ids, {130, 179});
    }
    EXPECT_EQ(contact, follows);
    EXPECT_EQ(again, !follows);
    if (follows) {
      EXPECT_EQ(c->service, 256);
    }
    radar->AgentForget(&p);
    RadioChannelLeave(radar->AgentGetChannel(), &p);
  }
}

TEST_F(TowerRadar, TheHandoffNamesTheTowerOrGivesTheUnicomCode) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  struct Case {
    Airport* next;
    std::vector<int> run;
  } cases[] = {{a, {198, 1001, 1005, 149, 55, 1006}}, {g_list[1], {198, 1001, 1005, 179, 1019, 149, 86}}};
  for (const Case& k : cases) {
    g_heard.clear();
    Plane q;
    q.at[0] = 9000.0;
    q.controller = radar;
    RadioChannelJoin(radar->AgentGetChannel(), &q);
    radar->AgentAddTraffic(&q);
    RadarClient* d = RadarFindClient(radar, &q);
    d->request.enabled = 1;
    d->requested = 256;
    d->destination = k.next;
    d->next = ControllerAgent(AirportGetTower(k.next));
    AiRadioRequest(&d->request, kRadarHandoff);
    RunUntil(g_now + 5.0);
    const std::vector<Heard> said = On(124.35);
    ASSERT_FALSE(said.empty());
    const std::vector<RadioToken>& handoff = said.front().tokens;  // the radar's; then the read-back
    EXPECT_TRUE(Has(Ids(handoff), k.run)) << ::testing::PrintToString(Ids(handoff));
    if (k.next == a) {
      EXPECT_EQ(ValueAfter(handoff, 55), 4748);
    } else {
      EXPECT_EQ(ValueAfter(handoff, 179), 1200);
    }
    // By bearing and distance from the aircraft, 9 km east of the field.
    if (k.next == a) {
      EXPECT_EQ(ValueAfter(handoff, 198), 9);
    }
    EXPECT_EQ(d->request.enabled, 0);  // handed off
    radar->AgentForget(&q);
    RadioChannelLeave(radar->AgentGetChannel(), &q);
  }
}

TEST_F(TowerRadar, ScoresBelowOneHundredThousandAreDueLowestFirstTiesToTheEarlier) {
  const double scores[3][8] = {
      {200000, 100015, 200000, 200000, 100030, 100120, 200000, 200000},
      {200000, 5, 200000, 200000, 5, 200000, 200000, 200000},
      {5, 200000, 200000, 200000, 200000, 3, 200000, 200000},
  };
  struct Case {
    int clients, client, action;
    double score;
  } cases[] = {{1, 0, 1, 100015}, {2, 1, 1, 5}, {3, 2, 5, 3}, {0, -1, -1, 200000}};
  for (const Case& k : cases) {
    const RadarChoice c = RadarChooseAction(scores, k.clients);
    EXPECT_EQ(c.client, k.client) << k.clients;
    EXPECT_EQ(c.action, k.action) << k.clients;
    EXPECT_EQ(c.score, k.score) << k.clients;
  }
}

TEST_F(TowerRadar, ARequestNamingAnAirportPastTheTableHasNoDestination) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  Plane p(15);
  radar->AgentAddTraffic(&p);
  for (int32_t index : {0, 1, 2, 200, 255}) {
    RadarHearRequest(radar, &p, 512 | index);
    RadarClient* c = RadarFindClient(radar, &p);
    EXPECT_EQ(c->destination, index < 2 ? g_list[static_cast<size_t>(index)] : nullptr) << index;
    EXPECT_EQ(c->requested, 512);
  }
  radar->AgentForget(&p);
}


TEST_F(TowerRadar, AnArrivalThroughTheClassCGetsItsCodeContactAndTheHandoffToTheTower) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  Plane p;
  p.at[0] = 12000.0, p.at[2] = 600.0;  // below the class D's top
  p.controller = radar;
  RadioChannelJoin(radar->AgentGetChannel(), &p);
  // Straight in from 12 km east at 60 m/s, in the class C: the D at 67 s.
  p.path = PathCreate();
  PathSetStartPoint(p.path, Dvec{12000.0, 0.0, 600.0}, g_now);
  PathAppendRaw(p.path, PathSegSlow(), Dvec{-24000.0, 0.0, 600.0});
  p.path->points[1].time = p.path->points[0].time + 600.0;
  radar->AgentAddTraffic(&p);
  RadarHearRequest(radar, &p, 512 | 0);  // vectors to DEMA
  RunUntil(g_now + 300.0);
  std::vector<std::pair<double, std::vector<int>>> radarCalls;
  for (const Heard& h : On(124.35)) {
    const std::vector<int> ids = Ids(h.tokens);
    if (h.role == 5) radarCalls.push_back({h.at, ids});  // the radar's voice
  }
  ASSERT_GE(radarCalls.size(), 3u);
  EXPECT_TRUE(Has(radarCalls[0].second, {179, 1019}));
  EXPECT_TRUE(Has(radarCalls[1].second, {148}));
  const auto& last = radarCalls.back();
  EXPECT_TRUE(Has(last.second, {198, 1001, 1005, 149, 55, 1006})) << ::testing::PrintToString(last.second);
  // The code is checked 10 s after the read-back was heard (2 s of speech after 0.5 s).
  EXPECT_NEAR(radarCalls[1].first - radarCalls[0].first, 2.0 + 0.5 + 2.0 + 10.0, 0.6);
  // Handed off before the class D.
  EXPECT_LT(last.first, 67.0);
  EXPECT_EQ(RadarFindClient(radar, &p)->request.enabled, 0);
  radar->AgentForget(&p);
  RadioChannelLeave(radar->AgentGetChannel(), &p);
  PathFree(p.path);
}


// An aircraft that navigates itself asks for vectors (1024): told the heading
// to its destination and where the nearest field lies, called again only when
// that heading moves by more than 5 degrees; on the radar's own channel a
// second such exchange does not start; asking for another service ends it.
TEST_F(TowerRadar, ASelfNavigatingAircraftIsGivenTheHeadingToItsDestination) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  Plane p;
  p.at[0] = 12000.0, p.at[1] = 0.0, p.at[2] = 900.0;  // 12 km east of DEMA
  p.controller = radar;
  RadioChannelJoin(radar->AgentGetChannel(), &p);
  auto calls = [&]() {
    std::vector<std::vector<int>> out;
    for (const Heard& h : On(124.35))
      if (h.role == 5) out.push_back(Ids(h.tokens));
    return out;
  };
  g_heard.clear();
  RadarHearRequest(radar, &p, 1024 | 0);
  RunUntil(g_now + 30.0);
  auto said = calls();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(Has(said[0], {77, 95, 1007})) << ::testing::PrintToString(said[0]);
  EXPECT_TRUE(Has(said[0], {198, 1001, 1005})) << ::testing::PrintToString(said[0]);
  EXPECT_EQ(RadarVectorHeading(RadarFindClient(radar, &p)->A), 270);
  // A second request on the radar's own channel: no second exchange.
  RadarHearRequest(radar, &p, 1024 | 0);
  RunUntil(g_now + 30.0);
  EXPECT_EQ(calls().size(), 1u);
  // Moved 3 km north: the heading to DEMA turns by more than 5 degrees.
  p.at[1] = 3000.0;
  RunUntil(g_now + 30.0);
  said = calls();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_TRUE(Has(said[1], {77, 95})) << ::testing::PrintToString(said[1]);
  // Another service asked for: the exchange ends.
  RadarHearRequest(radar, &p, 256 | 0);
  p.at[1] = -3000.0;
  RunUntil(g_now + 60.0);
  size_t vectors = 0;
  for (const auto& c : calls()) vectors += Has(c, {77, 95}) ? 1 : 0;
  EXPECT_EQ(vectors, 2u);
  radar->AgentForget(&p);
  RadioChannelLeave(radar->AgentGetChannel(), &p);
}

// The radar's expected path of an aircraft keeps the segment under way: the
// aircraft has its place all along it, not only from the next segment on.
TEST_F(TowerRadar, TheExpectedPathKeepsTheSegmentUnderWay) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  Plane p;
  p.controller = radar;
  RadioChannelJoin(radar->AgentGetChannel(), &p);
  // West at 60 m/s for 120 s, begun 60 s ago, then on for 600 s.
  p.path = PathCreate();
  PathSetStartPoint(p.path, Dvec{15600.0, 0.0, 600.0}, g_now - 60.0);
  PathAppendRaw(p.path, PathSegSlow(), Dvec{8400.0, 0.0, 600.0});
  PathAppendRaw(p.path, PathSegSlow(), Dvec{-27600.0, 0.0, 600.0});
  p.path->points[1].time = g_now + 60.0;
  p.path->points[2].time = g_now + 660.0;
  radar->AgentAddTraffic(&p);
  const FlightPath* expected = radar->AgentGetTrafficPath(&p);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(PathSegCount(expected), 2);
  for (double t : {0.0, 30.0, 59.0}) {
    SCOPED_TRACE(t);
    const Dvec own = PathPositionAt(p.path, g_now + t), seen = PathPositionAt(expected, g_now + t);
    EXPECT_NEAR(seen.x, own.x, 1.0);
    EXPECT_NEAR(seen.z, own.z, 1.0);
  }
  // Once the second segment has run 4 s the first goes, the place stays.
  RunUntil(g_now + 70.0);
  expected = radar->AgentGetTrafficPath(&p);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(PathSegCount(expected), 1);
  EXPECT_NEAR(PathPositionAt(expected, g_now).x, PathPositionAt(p.path, g_now).x, 1.0);
  radar->AgentForget(&p);
  RadioChannelLeave(radar->AgentGetChannel(), &p);
  PathFree(p.path);
}

// The player as the tower watches it: its smoothed flight values are the
// test's (means; the variances 0).
class Watched : public Plane {
 public:
  bool AgentIsPlayer() const override { return true; }
  double AgentGetAverage(int32_t i) override { return i >= 0 && i < 5 ? mean[i] : 0.0; }
  double AgentGetVariance(int32_t) override { return 0.0; }
  double mean[5] = {};
};
std::vector<std::tuple<RadioAgent*, RadioAgent*, int32_t>> g_slams;
// Violation reports against the pilot go into g_slams (emptied).
void RecordSlams() {
  g_slams.clear();
  AgentSetSlamReceiver([](RadioAgent* pilot, RadioAgent* reporter, int32_t kind) { g_slams.emplace_back(pilot, reporter, kind); });
}

// Lined up and descending low on 07's final, while the tower expects it on
// 27's downwind: the wrong runway (91 245), once while it stays there, and
// its report point becomes a downwind; in closed traffic on crosswind turning
// away from the downwind: the side to turn and the report point (215 155),
// once.
TEST_F(TowerRadar, TheWatchedPilotIsToldOfTheWrongRunwayAndTheTurnToDownwindOnce) {
  TowerModel(1000.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RunwayEnd* r27 = RunwayNamed(a, "27");
  RunwayEnd* r07 = RunwayNamed(a, "07");
  ASSERT_NE(r27, nullptr);
  ASSERT_NE(r07, nullptr);
  Watched p;
  Call(&p, tower);
  TowerTrack* t = TowerFindTrack(tower, &p);
  ASSERT_NE(t, nullptr);
  OnLeftDownwind(t, r27, 0x60);
  // 2 km before 07's threshold (800, 120) on its centre line, 40 m up.
  const double h = RunwayGetHeading(r07) / 57.29577951308232;
  p.at[0] = 800.0 - 2000.0 * std::sin(h), p.at[1] = 120.0 - 2000.0 * std::cos(h), p.at[2] = 22.0 + 40.0;
  p.mean[2] = -3.0;
  p.mean[3] = RunwayGetHeading(r07);
  auto watch = [&] {
    g_heard.clear();
    TowerExchangeStart(t, 5);
    RunUntil(g_now + 20.0);
    return TowerSaid(g_heard);
  };
  auto said = watch();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(Has(said[0], {91, 245})) << ::testing::PrintToString(said[0]);
  ASSERT_NE(t->report, nullptr);
  EXPECT_EQ(PlaceGetId(t->report) & 0xF000, kPatternDownwind);
  EXPECT_TRUE(watch().empty()) << "said again";
  // Climbing away it is no longer lined up to land: told again next time.
  p.mean[2] = 2.0;
  EXPECT_TRUE(watch().empty());
  p.mean[2] = -3.0;
  EXPECT_EQ(watch().size(), 1u);
  // Level on 27's own final it is where it should be.
  p.at[0] = 3000.0, p.at[1] = 350.0, p.mean[3] = 270.0;
  EXPECT_TRUE(watch().empty());

  // Closed traffic, left of 27, on crosswind (south of the runway, 300 m up):
  // a left turn leads to the downwind; turning right is the wrong way.
  t->state = (t->state & ~(0x1FFu | (1u << 26))) | 0x40 | kTowerInContact;
  PlaceFree(t->report);
  t->report = nullptr;
  PathMarkClear(t->path);
  TowerBuildLegs(t, kPatternCrosswind);
  ASSERT_EQ(PlaceGetId(PathMarkFirstPlace(t->path)) & 0xF000, kPatternCrosswind);
  p.at[0] = 0.0, p.at[1] = -200.0, p.at[2] = 22.0 + 300.0;
  p.mean[2] = 0.0, p.mean[3] = 180.0;
  for (double rate : {-10.0, 10.0}) {
    SCOPED_TRACE(rate);
    p.mean[4] = rate;
    said = watch();
    if (rate < 0.0) {
      EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_TRUE(Has(said[0], {215, 155, 1012})) << ::testing::PrintToString(said[0]);
    }
  }
  EXPECT_TRUE(watch().empty()) << "said again";
  tower->AgentForget(&p);
  RadioChannelLeave(tower->AgentGetChannel(), &p);
}

// Short of its first mark and more than 213.36 m above the field: told the
// altitude and where to report (243 155), and reported against the pilot
// (kind 2, the tower), not again within 300 s.
TEST_F(TowerRadar, TheAltitudeWarningFilesAViolationReportAgainstThePilot) {
  TowerModel(1000.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RecordSlams();
  Watched p;
  p.at[0] = 6000.0, p.at[1] = 3000.0, p.at[2] = 22.0 + 600.0;
  Call(&p, tower);
  TowerTrack* t = TowerFindTrack(tower, &p);
  ASSERT_NE(t, nullptr);
  OnLeftDownwind(t, RunwayNamed(a, "27"), 0x60);
  ASSERT_GT(PathMarkFirstTime(t->path), g_now);
  t->warningTime = static_cast<float>(g_now - 400.0);  // none in the last 300 s
  for (int round = 0; round < 2; ++round) {
    g_heard.clear();
    TowerExchangeStart(t, 5);
    RunUntil(g_now + 20.0);
    const auto said = TowerSaid(g_heard);
    if (round == 0) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_TRUE(Has(said[0], {243, 155, 1012})) << ::testing::PrintToString(said[0]);
    } else {
      EXPECT_TRUE(said.empty());
    }
  }
  ASSERT_EQ(g_slams.size(), 1u);
  EXPECT_EQ(std::get<0>(g_slams[0]), &p);
  EXPECT_EQ(std::get<1>(g_slams[0]), tower);
  EXPECT_EQ(std::get<2>(g_slams[0]), 2);
  AgentSetSlamReceiver(nullptr);
  tower->AgentForget(&p);
  RadioChannelLeave(tower->AgentGetChannel(), &p);
}

// Another aircraft in contact that has the pilot close ahead reports him:
// kind 0 within 60.96 m, kind 1 within 152.4 m while it flies the circuit;
// behind it, on the ground or out of contact nothing is reported.
TEST_F(TowerRadar, TrafficThatHasThePilotCloseAheadReportsHim) {
  TowerModel(1000.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RecordSlams();
  Watched p;
  Plane q;
  p.at[0] = 6000.0, p.at[1] = 3000.0, p.at[2] = 22.0 + 300.0;
  q.at[0] = 5000.0, q.at[1] = 3000.0, q.at[2] = 22.0 + 300.0;
  Call(&p, tower);
  Call(&q, tower);
  TowerTrack* tp = TowerFindTrack(tower, &p);
  TowerTrack* tq = TowerFindTrack(tower, &q);
  ASSERT_NE(tp, nullptr);
  ASSERT_NE(tq, nullptr);
  OnLeftDownwind(tq, RunwayNamed(a, "27"), 0x60);
  ASSERT_TRUE(TowerTrackInPattern(tq));
  const Dvec v = PathVelocityAt(tq->path, g_now);
  const double n = std::hypot(v.x, v.y);
  ASSERT_GT(n, 0.0);
  struct Case {
    double along;  // metres ahead of q along its heading (negative: behind)
    bool inContact, onGround, inPattern;
    int kind;      // -1: no report
  };
  for (const Case c : {Case{50, true, false, true, 0}, Case{50, true, false, false, 0}, Case{120, true, false, true, 1},
                       Case{120, true, false, false, -1}, Case{200, true, false, true, -1},
                       Case{-50, true, false, true, -1}, Case{50, false, false, true, -1},
                       Case{50, true, true, true, -1}}) {
    SCOPED_TRACE(::testing::Message() << c.along << " contact " << c.inContact << " ground " << c.onGround
                                      << " pattern " << c.inPattern);
    const Dvec at = PathPositionAt(tq->path, g_now);
    q.at[0] = at.x, q.at[1] = at.y, q.at[2] = at.z;
    p.at[0] = at.x + c.along * v.x / n, p.at[1] = at.y + c.along * v.y / n, p.at[2] = at.z;
    tq->state = c.inContact ? tq->state | kTowerInContact : tq->state & ~kTowerInContact;
    q.onGround = c.onGround;
    PathMarkClear(tq->path);
    if (c.inPattern) TowerBuildLegs(tq, kPatternDownwind);
    g_slams.clear();
    TowerReportPilotViolations(tp);
    if (c.kind < 0) {
      EXPECT_TRUE(g_slams.empty());
    } else {
      ASSERT_EQ(g_slams.size(), 1u);
      EXPECT_EQ(std::get<0>(g_slams[0]), &p);
      EXPECT_EQ(std::get<1>(g_slams[0]), &q);
      EXPECT_EQ(std::get<2>(g_slams[0]), c.kind);
    }
  }
  AgentSetSlamReceiver(nullptr);
  tower->AgentForget(&p);
  tower->AgentForget(&q);
  RadioChannelLeave(tower->AgentGetChannel(), &p);
  RadioChannelLeave(tower->AgentGetChannel(), &q);
}

TEST_F(TowerRadar, AComputerFlownAircraftFliesTheTowersPathAndKeepsItWhenHandedOn) {
  // The tower that sequences an aircraft flies it on its track path, and the
  // aircraft keeps that path when it is handed on.
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  AiAircraft* ai = AiAircraftCreate(nullptr, kAiPractice, 0);
  ai->path = PathCreate();
  PathSetStartPoint(ai->path, Dvec{4500.0, 350.0, 400.0}, g_now);
  PathAppendRaw(ai->path, PathSegSlow(), Dvec{-4500.0, 350.0, 400.0});
  ai->path->points[1].time = ai->path->points[0].time + 150.0;
  const double ownEnd = PathEndTime(ai->path);
  AiAircraftSetController(ai, tower);
  TowerTrack* t = TowerFindTrack(tower, ai);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->path, nullptr);
  ASSERT_FALSE(t->path->segments.empty());
  EXPECT_TRUE(TowerSteers(tower, ai));
  EXPECT_EQ(ai->AgentGetPath(), t->path);
  const double end = PathEndTime(t->path);
  AiAircraftSetController(ai, nullptr);
  EXPECT_EQ(TowerFindTrack(tower, ai), nullptr);
  // The tower's path, not its own (which the hand-off freed: its address
  // may come back for the copy, so the paths are told apart by their end).
  EXPECT_NE(end, ownEnd);
  EXPECT_DOUBLE_EQ(PathEndTime(ai->path), end);
  PathFree(ai->path);
  ai->path = nullptr;
  delete ai;
}

// Asked to report as its report point becomes the next mark, the aircraft
// reports once the tower wants it (there, or told to expect it), not at once,
// when the tower would not take it and the aircraft went round unsequenced.
TEST_F(TowerRadar, AComputerFlownAircraftReportsOnceTheTowerWantsIt) {
  TowerModel(1000.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  AiAircraft* ai = AiAircraftCreate(nullptr, kAiPractice, 0);
  ai->intent = 0x40;
  ai->path = PathCreate();
  PathSetStartPoint(ai->path, Dvec{6000.0, 3000.0, 22.0 + 300.0}, g_now);
  PathAppendRaw(ai->path, PathSegSlow(), Dvec{-6000.0, 3000.0, 22.0 + 300.0});
  ai->path->points[1].time = ai->path->points[0].time + 300.0;
  AiAircraftSetController(ai, tower);
  RadioChannelJoin(tower->AgentGetChannel(), ai);
  TowerTrack* t = TowerFindTrack(tower, ai);
  ASSERT_NE(t, nullptr);
  OnLeftDownwind(t, RunwayNamed(a, "27"), 0x40);
  const double reach = PathMarkFirstTime(t->path);
  ASSERT_GT(reach, g_now + 10.0);
  PlaceHandle* report = const_cast<PlaceHandle*>(PathMarkFirstPlace(t->path));
  ASSERT_FALSE(tower->AgentIsExpecting(ai));
  const uint32_t before = AiStatsGet(22);  // PositionReports
  ai->AgentReportRequested(report);
  RunUntil(g_now + 5.0);
  ASSERT_FALSE(tower->AgentIsExpecting(ai));
  EXPECT_EQ(AiStatsGet(22), before) << "reported before the tower wanted it";
  // The tower wants it now (told to expect it): the waiting report is made.
  t->state |= kTowerExpected;
  RunUntil(g_now + 5.0);
  EXPECT_EQ(AiStatsGet(22), before + 1) << "the report was dropped";
  AiAircraftSetController(ai, nullptr);
  RadioChannelLeave(tower->AgentGetChannel(), ai);
  PathFree(ai->path);
  ai->path = nullptr;
  delete ai;
}

// Once its path has ended (parked, waiting to be retired) the aircraft stands
// at the path's end, facing as it came in, not at the region's corner.
TEST_F(TowerRadar, AComputerFlownAircraftStandsWhereItsPathEnded) {
  AiAircraft* ai = AiAircraftCreate(nullptr, kAiPractice, 0);
  ai->path = PathCreate();
  PathSetStartPoint(ai->path, Dvec{1000.0, 500.0, 22.0}, g_now);
  PathAppendRaw(ai->path, PathSegSlow(), Dvec{1000.0, 900.0, 22.0});
  ai->path->points[1].time = ai->path->points[0].time + 80.0;
  const double* moving = ai->AgentGetWorldPosition();
  EXPECT_NEAR(moving[1], 500.0, 20.0);
  RunUntil(g_now + 200.0);
  const double* p = ai->AgentGetWorldPosition();
  EXPECT_DOUBLE_EQ(p[0], 1000.0);
  EXPECT_DOUBLE_EQ(p[1], 900.0);
  EXPECT_DOUBLE_EQ(p[2], 22.0);
  const double* v = ai->AgentGetWorldVelocity();
  EXPECT_EQ(v[0] * v[0] + v[1] * v[1], 0.0);
  // North along its last leg: compass 0, 90 in the attitude's angle from east.
  EXPECT_NEAR(ai->AgentGetWorldAttitude()[2], 90.0, 1.0);
  PathFree(ai->path);
  ai->path = nullptr;
  delete ai;
}

// Handed to the tower in the middle of a long leg, the aircraft stays where
// it is: the tower's copy of its path keeps the leg under way.
TEST_F(TowerRadar, AnAircraftHandedOnMidLegDoesNotJump) {
  TowerModel(1000.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  AiAircraft* ai = AiAircraftCreate(nullptr, kAiPractice, 0);
  ai->path = PathCreate();
  PathSetStartPoint(ai->path, Dvec{9000.0, 350.0, 400.0}, g_now);
  ASSERT_TRUE(PathAddLegTo(ai->path, 2, Dvec{9000.0, 350.0, 400.0}, Dvec{4500.0, 350.0, 400.0}, 50.0));
  ASSERT_TRUE(PathAddLegTo(ai->path, 2, Dvec{4500.0, 350.0, 400.0}, Dvec{-4500.0, 350.0, 400.0}, 50.0));
  ASSERT_GE(PathSegCount(ai->path), 2);
  // Well into the first segment, past its start by more than 4 s.
  const double into = PathSegmentStartTime(ai->path, 1) + 0.5 * (PathSegmentStartTime(ai->path, 2) - PathSegmentStartTime(ai->path, 1));
  ASSERT_GT(into - PathSegmentStartTime(ai->path, 1), 4.0);
  RunUntil(into);
  g_now = into;
  double before[3], after[3];
  ASSERT_TRUE(ai->Position(before));
  AiAircraftSetController(ai, tower);
  ASSERT_NE(TowerFindTrack(tower, ai), nullptr);
  ASSERT_TRUE(ai->Position(after));
  EXPECT_NEAR(after[0], before[0], 1.0);
  EXPECT_NEAR(after[1], before[1], 1.0);
  AiAircraftSetController(ai, nullptr);
  PathFree(ai->path);
  ai->path = nullptr;
  delete ai;
}

// At a unicom nobody clears a computer-flown departure: its takeoff request
// alone gives it the departure route (its taxi route's hold gone), and it
// rolls.
TEST_F(TowerRadar, AtAUnicomAComputerFlownDepartureFliesTheRouteItAskedFor) {
  TowerModel(1000.0f);
  Field();
  Airport* b = ByIndex(1);
  ASSERT_NE(b, nullptr);
  RadioAgent* unicom = ControllerAgent(AirportGetTower(b));
  ASSERT_NE(unicom, nullptr);
  RunwayEnd* r31 = RunwayNamed(b, "31");
  ASSERT_NE(r31, nullptr);
  AiAircraft* ai = AiAircraftCreate(nullptr, kAiDirect, 0);
  // Standing at 31's threshold (8306.4, 2742.9), held there by its taxi route.
  const Dvec at{8306.4, 2742.9, 20.0};
  ai->path = PathCreate();
  PathSetStartPoint(ai->path, at, g_now);
  PathAppendRaw(ai->path, PathSegSlow(), at);
  ai->path->points[1].time = ai->path->points[0].time + 1.0;
  PathHoldSet(ai->path, g_now, g_now + 3600.0);
  AiAircraftSetController(ai, unicom);
  ASSERT_NE(TowerFindTrack(unicom, ai), nullptr);
  EXPECT_FALSE(TowerSteers(unicom, ai));  // no sequencing, no clearances
  unicom->AgentHearTakeoffRequest(ai, r31->slot, 0x53);
  RunUntil(g_now + 90.0);
  double p[3];
  ASSERT_TRUE(ai->Position(p));
  EXPECT_GT(std::hypot(p[0] - at.x, p[1] - at.y), 500.0) << p[0] << " " << p[1] << " " << p[2];
  EXPECT_GT(p[2], 20.0 + 30.0);
  AiAircraftSetController(ai, nullptr);
  PathFree(ai->path);
  ai->path = nullptr;
  delete ai;
}

TEST_F(TowerRadar, AComputerFlownTrackOnFinalLandsWhenClearedAndGoesAroundWhenNot) {
  TowerModel(700.0f);
  Airport* a = Field();
  RadioAgent* tower = ControllerAgent(AirportGetTower(a));
  RunwayEnd* r27 = nullptr;
  for (RunwayEnd* r : a->runways)
    if (r && std::string(RunwayGetName(r)) == "27") r27 = r;
  ASSERT_NE(r27, nullptr);
  for (bool cleared : {true, false}) {
    SCOPED_TRACE(cleared);
    AiStatsClear();
    Plane p;
    p.at[0] = 4500.0, p.at[1] = 350.0, p.at[2] = 22.0 + 304.8;  // 3 km out on 27's centre line
    tower->AgentAddTraffic(&p);
    TowerTrack* t = TowerFindTrack(tower, &p);
    ASSERT_NE(t, nullptr);
    t->runway = r27;
    t->side = -1;
    t->state = (t->state & ~0x1FFu) | 0x60 | (cleared ? kTowerLandingCleared : 0u);
    PathMarkClear(t->path);
    TowerBuildLegs(t, kPatternFinal);
    ASSERT_GE(PathMarkCount(t->path), 2);
    EXPECT_EQ(PlaceGetId(PathMarkFirstPlace(t->path)) & 0xF000, kPatternFinal);
    TowerMarkReached(t);  // the final's decision
    EXPECT_EQ(AiStatsGet(27), cleared ? 1u : 0u);  // Landings
    EXPECT_EQ(AiStatsGet(28), cleared ? 0u : 1u);  // GoArounds
    EXPECT_EQ(t->state & 0x1FF, 0x60u);            // a full stop stays one
    tower->AgentForget(&p);
  }
}


// A departure goes before an arrival taxiing in to parking, even one whose
// instruction came first; between two of a kind the earlier instruction.
TEST_F(GroundExchanges, ADepartureHasPriorityOverAnArrivalTaxiingToParking) {
  auto route = [&](uint32_t last) {
    FlightPath* r = PathCreate();
    for (uint32_t id : {0x8001u, 0x9001u, last}) {
      PlaceHandle* h = PlaceNew(&ground->owner, id);
      PathMarkAppend(r, h);
      PlaceFree(h);
    }
    return r;
  };
  GroundClient departure, arrival, later;
  departure.route = route(0x8004);  // 27's threshold
  arrival.route = route(0x8000);    // the spot
  later.route = route(0x8004);
  departure.request.enabled = arrival.request.enabled = later.request.enabled = 1;
  arrival.orderTime = 10.0;
  departure.orderTime = 20.0;
  later.orderTime = 30.0;
  EXPECT_TRUE(GroundHasPriority(&departure, &arrival));
  EXPECT_FALSE(GroundHasPriority(&arrival, &departure));
  EXPECT_TRUE(GroundHasPriority(&departure, &later));
  EXPECT_FALSE(GroundHasPriority(&later, &departure));
  // Told to give way to the other, it goes second whatever else holds.
  departure.partner = &arrival;
  departure.request.held = kGroundGiveWay;
  EXPECT_FALSE(GroundHasPriority(&departure, &arrival));
  EXPECT_TRUE(GroundHasPriority(&arrival, &departure));
  for (GroundClient* g : {&departure, &arrival, &later}) PathFree(g->route);
}

// Two departures converging on the taxiway to 27 from two spots: the one
// whose instruction came later holds until the first has passed.
TEST_F(GroundExchanges, TheLaterOfTwoConvergingDeparturesHoldsUntilTheFirstHasPassed) {
  plane.Call(ground);
  Parked second;
  second.at = {600, 100, 22};  // node 5, on D towards the spot and A
  second.Call(ground);
  RadioAgent* g = ControllerAgent(ground);
  g->AgentHearTaxiReady(&plane, 'c');
  RunUntil(g_now + 20.0);
  GroundClient* first = GroundClientOf(ground, &plane);
  ASSERT_NE(first, nullptr);
  GroundReroute(ground, GroundClientOf(ground, &second), 0x8005, PlaceGetId(RunwayGetThreshold(AirportGetRunway(a, 1))));
  g->AgentHearTaxiReady(&second, 'c');
  RunUntil(g_now + 20.0);
  GroundClient* other = GroundClientOf(ground, &second);
  ASSERT_NE(other, nullptr);
  ASSERT_GT(other->orderTime, first->orderTime);
  // The later one waits for the first, whose route it shares from the spot on.
  EXPECT_EQ(other->partner, first);
  const double start = PathHoldStartBefore(other->route) + 2.0, end = PathHoldEndAfter(other->route) - 2.0;
  EXPECT_LT(start, end);
  // The first waits short of 27 for the tower; the later one behind it until
  // it has gone.
  EXPECT_EQ(first->partner, nullptr);
  EXPECT_GE(end, PathHoldEndAfter(first->route) - 2.0);
  ControllerAgent(ground)->AgentForget(&second);
  second.AgentForget(second.controller);
}

// The later of the two is the player, told to give way: while his route
// still meets the first one's, the first one's separation reports him
// (kind 3).
TEST_F(GroundExchanges, APilotInTheWayOfTheOneHeGivesWayToIsReported) {
  struct ParkedPlayer : Parked {
    bool AgentIsPlayer() const override { return true; }
  };
  RecordSlams();
  plane.Call(ground);
  ParkedPlayer second;
  second.at = {600, 100, 22};
  second.Call(ground);
  RadioAgent* g = ControllerAgent(ground);
  g->AgentHearTaxiReady(&plane, 'c');
  RunUntil(g_now + 20.0);
  GroundClient* first = GroundClientOf(ground, &plane);
  ASSERT_NE(first, nullptr);
  GroundReroute(ground, GroundClientOf(ground, &second), 0x8005, PlaceGetId(RunwayGetThreshold(AirportGetRunway(a, 1))));
  g->AgentHearTaxiReady(&second, 'c');
  RunUntil(g_now + 20.0);
  GroundClient* other = GroundClientOf(ground, &second);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->partner, first);
  // His route as if he ignored the hold and went on so early that he would
  // meet the first one, which no longer waits for him.
  PathHoldSet(other->route, 0.0, 0.0);
  PathHoldSet(first->route, PathNow(), PathNow());
  for (int k = 0; k < 300 && !PathsConflictAny(first->route, other->route, 20.0, false); ++k)
    PathShiftTimes(other->route, -1.0);
  ASSERT_TRUE(PathsConflictAny(first->route, other->route, 20.0, false));
  other->request.held |= kGroundGiveWay;
  g_slams.clear();
  GroundSeparate(ground, first);
  ASSERT_EQ(g_slams.size(), 1u);
  EXPECT_EQ(std::get<0>(g_slams[0]), &second);
  EXPECT_EQ(std::get<1>(g_slams[0]), g);
  EXPECT_EQ(std::get<2>(g_slams[0]), 3);
  AgentSetSlamReceiver(nullptr);
  ControllerAgent(ground)->AgentForget(&second);
  second.AgentForget(second.controller);
}

namespace {
struct Try {
  int32_t heading, level, mode;
  bool terrain;
};
std::vector<Try> g_tries;
std::vector<double> g_script;
RadarTry Scripted(RadarClient* c, bool terrain) {
  g_tries.push_back({RadarVectorHeading(c->V), RadarVectorLevel(c->V), c->V & 3, terrain});
  RadarTry t;
  const size_t i = g_tries.size() - 1;
  t.t = i < g_script.size() ? g_script[i] : 10.0;
  t.ownZ = 0.0;  // never above the level tried: the climb stops after its first level
  return t;
}
}  // namespace

// The candidates are R's heading plus 0, 0, 0, 0, +30, -30, +60, -60 with the
// modes 0, 1, 2, 3, 3, 3, 3, 3; a later one replaces the best only when it
// stays clear more than a second longer.
TEST_F(TowerRadar, VectorCandidatesInTableOrderAndALaterOneWinsOnlyMoreThanASecondLater) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  Plane p;
  p.at[0] = 12000.0, p.at[2] = 5 * 304.8;
  radar->AgentAddTraffic(&p);
  RadarClient* c = RadarFindClient(radar, &p);
  ASSERT_NE(c, nullptr);
  c->service = 768;
  c->A = c->R = RadarVectorMake(270, 5, 0);
  g_tries.clear();
  // The vector in force first, then one try each at level 5.
  g_script = {40.0, 100.0, 100.9, 101.5, 50.0, 102.4, 300.0, 300.5, 200.0};
  const double t = RadarFindVector(c, Scripted);
  ASSERT_GE(g_tries.size(), 9u);
  EXPECT_FALSE(g_tries[0].terrain);  // the vector in force: no terrain test
  const std::vector<std::array<int32_t, 3>> expected = {{270, 5, 0}, {270, 5, 1}, {270, 5, 2}, {270, 5, 3},
                                                        {300, 5, 3}, {240, 5, 3}, {330, 5, 3}, {210, 5, 3}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const Try& k = g_tries[i + 1];
    EXPECT_EQ((std::array<int32_t, 3>{k.heading, k.level, k.mode}), expected[i]) << i;
    EXPECT_TRUE(k.terrain) << i;
  }
  // 100.9 and 300.5 are within a second of the best before them; 101.5 and
  // 300 are not. The climb above level 5 found nothing better.
  EXPECT_EQ(RadarVectorHeading(c->V), 240);
  EXPECT_EQ(RadarVectorLevel(c->V), 5);
  EXPECT_EQ(c->V & 3, 3);
  // The present conflict is the scheduler's measure, 10 s more for a higher
  // approach mode than the one in force.
  EXPECT_DOUBLE_EQ(t, 40.0 + 10.0);
  // Outside the instrument service only the mode-3 candidates are tried.
  c->service = 512;
  g_tries.clear();
  g_script = {1500.0, 1300.0};
  EXPECT_DOUBLE_EQ(RadarFindVector(c, Scripted), 1200.0);  // never above 1200 s
  // The first candidate is clear for 1200 s: the search stops there.
  ASSERT_EQ(g_tries.size(), 2u);
  EXPECT_EQ(g_tries[1].mode, 3);
  radar->AgentForget(&p);
}

// At 2000 ft without an assigned level, the search starts at 3000 ft and
// never goes below it.
TEST_F(TowerRadar, AnAircraftAt2000FeetWithoutALevelGetsNoVectorBelow3000Feet) {
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  Plane p;
  p.at[0] = 12000.0, p.at[2] = 2000.0 * 0.3048;
  p.path = PathCreate();
  PathSetStartPoint(p.path, Dvec{12000.0, 0.0, p.at[2]}, g_now);
  PathAppendRaw(p.path, PathSegSlow(), Dvec{-24000.0, 0.0, p.at[2]});
  p.path->points[1].time = p.path->points[0].time + 600.0;
  radar->AgentAddTraffic(&p);
  RadarHearRequest(radar, &p, 512 | 0);
  RadarClient* c = RadarFindClient(radar, &p);
  ASSERT_NE(c, nullptr);
  c->service = 512;
  c->A = RadarVectorMake(270, 0, 3);  // no level
  RadarSetVector(c);
  g_tries.clear();
  g_script.assign(1000, kRadarInvalid);  // nothing flies: the fallback's levels too
  EXPECT_EQ(RadarFindVector(c, Scripted), kRadarInvalid);
  ASSERT_FALSE(g_tries.empty());
  EXPECT_EQ(g_tries.front().level, 3);
  for (const Try& k : g_tries) EXPECT_GE(k.level, 3) << k.heading << " mode " << k.mode;
  // With the real evaluation and no other traffic: level 3 (the present
  // conflict counts as 120 s without a level in force).
  RadarSetVector(c);
  EXPECT_DOUBLE_EQ(RadarFindVector(c), 120.0);
  EXPECT_EQ(RadarVectorLevel(c->V), 3);
  radar->AgentForget(&p);
  PathFree(p.path);
}

// An arrival in radar contact and traffic converging on it at its level in
// the class C: the arrival is vectored for traffic (a heading and 218).
TEST_F(TowerRadar, ArrivalsConvergingAtOneLevelAreVectoredForTraffic) {
  TowerModel(700.0f);
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  AiStatsClear();
  Plane east(1), west(2);
  auto fly = [&](Plane* p, double x) {
    p->at[0] = x, p->at[1] = 0.0, p->at[2] = 3000.0 * 0.3048;
    p->controller = radar;
    RadioChannelJoin(radar->AgentGetChannel(), p);
    p->path = PathCreate();
    PathSetStartPoint(p->path, Dvec{x, 0.0, p->at[2]}, g_now);
    PathAppendRaw(p->path, PathSegSlow(), Dvec{-x, 0.0, p->at[2]});
    p->path->points[1].time = p->path->points[0].time + 400.0;
    radar->AgentAddTraffic(p);
  };
  fly(&east, 11000.0);
  RadarHearRequest(radar, &east, 512 | 0);  // vectors to DEMA
  RunUntil(g_now + 30.0);
  // In contact, heading for the field; then the other comes head on.
  fly(&west, -11000.0);
  RunUntil(g_now + 120.0);
  // The radar's calls (only the arrival has its service).
  std::vector<std::vector<int>> toEast;
  for (const Heard& h : On(124.35))
    if (h.role == 5) toEast.push_back(Ids(h.tokens));
  ASSERT_FALSE(toEast.empty());
  bool vectored = false;
  for (const auto& ids : toEast)
    if (Has(ids, {95}) && ids.back() == 218) vectored = true;
  EXPECT_TRUE(vectored) << ::testing::PrintToString(toEast);
  EXPECT_GT(AiStatsGet(40), 0u);  // VectorsForTraffic
  for (Plane* p : {&east, &west}) {
    radar->AgentForget(p);
    RadioChannelLeave(radar->AgentGetChannel(), p);
    PathFree(p->path);
  }
}


// Arrivals asking for the ILS to 27 from the north-east and the south-east:
// radar contact with the approach named and the heading of the plan's leg
// under way; the intercept (45 degrees off the runway's heading, with the
// runway) 30 s before the plan meets the final, and only then the handoff to
// the tower.
TEST_F(TowerRadar, IlsArrivalsGetTheInterceptBeforeTheHandoff) {
  TowerModel(700.0f);
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  struct Case {
    double x, y;
  };
  const Case cases[] = {{9000.0, 9000.0}, {15000.0, -6000.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    g_heard.clear();
    Plane p;
    p.at[0] = k.x, p.at[1] = k.y, p.at[2] = 3000.0 * 0.3048;
    p.controller = radar;
    RadioChannelJoin(radar->AgentGetChannel(), &p);
    p.path = PathCreate();
    PathSetStartPoint(p.path, Dvec{p.at[0], p.at[1], p.at[2]}, g_now);
    PathAppendRaw(p.path, PathSegSlow(), Dvec{0.0, 0.0, p.at[2]});
    p.path->points[1].time = p.path->points[0].time + 400.0;
    radar->AgentAddTraffic(&p);
    RadarHearRequest(radar, &p, 768 | 0);
    RunUntil(g_now + 30.0);
    RadarClient* c = RadarFindClient(radar, &p);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->service, 768);
    ASSERT_NE(c->vectored, nullptr);
    // The plan's first leg is the one under way: it began before now.
    EXPECT_LT(PathSegmentStartTime(c->vectored, 1), g_now);
    RunUntil(g_now + 600.0);
    std::vector<Heard> to;
    for (const Heard& h : On(124.35))
      if (h.role == 5) to.push_back(h);
    auto first = [&](std::vector<int> ids) {
      for (size_t i = 0; i < to.size(); ++i)
        if (Has(Ids(to[i].tokens), ids)) return static_cast<int>(i);
      return -1;
    };
    const int contact = first({202, 1014}), intercept = first({104, 1014}), handoff = first({149, 55, 1006});
    ASSERT_GE(contact, 0);
    ASSERT_GE(intercept, 0);
    ASSERT_GE(handoff, 0);
    EXPECT_LT(contact, intercept);
    EXPECT_LT(intercept, handoff);
    const Heard& call = to[static_cast<size_t>(intercept)];
    EXPECT_NEAR(call.at, c->interceptTime - 30.0, 3.0);
    EXPECT_EQ(ValueAfter(call.tokens, 95), 225);  // the last turn onto 270 is to the right
    radar->AgentForget(&p);
    RadioChannelLeave(radar->AgentGetChannel(), &p);
    PathFree(p.path);
  }
}

// The instrument plan: mode 3 needs none; mode 2 fails with no arrival
// ahead to space behind; mode 0 from 25 km out joins the final approach
// course, with an intercept time and an approach end.
TEST_F(TowerRadar, TheInstrumentPlanJoinsTheFinalAndMode2NeedsAnArrivalAhead) {
  TowerModel(700.0f);
  Airport* a = Field();
  RadioAgent* radar = ControllerAgent(a->radar);
  RunwayEnd* rw = nullptr;
  for (RunwayEnd* r : a->runways)
    if (r && RunwayGetName(r) == std::string("27")) rw = r;
  ASSERT_NE(rw, nullptr);
  Plane p;
  p.at[0] = 25000.0, p.at[1] = 3000.0, p.at[2] = 4000.0 * 0.3048;
  p.path = PathCreate();
  PathSetStartPoint(p.path, Dvec{p.at[0], p.at[1], p.at[2]}, g_now);
  PathAppendRaw(p.path, PathSegSlow(), Dvec{-25000.0, p.at[1], p.at[2]});
  p.path->points[1].time = p.path->points[0].time + 600.0;
  radar->AgentAddTraffic(&p);
  RadarClient* c = RadarFindClient(radar, &p);
  ASSERT_NE(c, nullptr);
  c->service = 768;
  c->destination = a;
  c->runway = rw;
  c->V = RadarVectorMake(270, 4, 3);
  EXPECT_TRUE(RadarInstrumentPlan(c));
  EXPECT_EQ(c->vectored, nullptr);
  c->V = RadarVectorMake(270, 4, 2);
  EXPECT_FALSE(RadarInstrumentPlan(c));  // nobody ahead: no spacing to fly
  c->V = RadarVectorMake(270, 4, 0);
  EXPECT_TRUE(RadarInstrumentPlan(c));
  ASSERT_NE(c->vectored, nullptr);
  EXPECT_GT(c->interceptTime, g_now);
  EXPECT_GT(c->approachEnd, c->interceptTime);
  EXPECT_EQ(c->firstApproachEnd, c->approachEnd);
  // It ends on the runway at the field's elevation.
  const Dvec end = PathEndPoint(c->vectored);
  EXPECT_NEAR(end.z, AirportGetElevation(a), 0.01);
  radar->AgentForget(&p);
  PathFree(p.path);
}
}  // namespace
