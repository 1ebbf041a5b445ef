#include "atc/aiplan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "aircraft/aimodel.h"
#include "atc/path.h"

namespace {

namespace fs = std::filesystem;
constexpr int32_t kModel = 2;
double g_now = 0.0;
double Now() { return g_now; }
void Still(PathWind* out) { *out = PathWind{}; }

// Positions in the tests' files are "x,y" in metres.
bool Metres(const char* a, const char* b, double* x, double* y) {
  char* end = nullptr;
  *x = std::strtod(a, &end);
  if (*end) return false;
  *y = std::strtod(b, &end);
  return !*end;
}

class Plans : public ::testing::Test {
 protected:
  fs::path file = fs::temp_directory_path() / ("aiplan_" + std::to_string(::getpid()) + ".txt");
  std::vector<AiPlanAirport> airports;
  void SetUp() override {
    // A 50 m/s model turning at 3 degrees a second, climbing 10 m/s.
    const float a[7] = {0.0f, 100.0f, 200.0f, 20.0f, 2000.0f, 1500.0f, 1200.0f};
    uint32_t b[12];
    for (uint32_t& e : b) e = 98u | (60u << 10) | (1u << 17);
    AiModelSetEntry(kModel, a, b);
    g_now = 0.0;
    PathEnvSet(Now, Still);
    airports = {{"DEMA", {0, 0, 4}, 4.0, false}, {"DEMB", {40000, 0, 10}, 10.0, false},
                {"DEMC", {20000, 0, 0}, 0.0, true}};
  }
  void TearDown() override {
    PathEnvSet(nullptr, nullptr);
    AiPlanFree();
    fs::remove(file);
  }
  bool Load(const std::string& text) {
    std::ofstream(file) << text;
    return AiPlanLoadFrom(file.c_str(), airports, Metres);
  }
  static std::vector<std::string> Names(const AiPlanRoute* r) {
    std::vector<std::string> out;
    for (const auto& s : r->steps) out.push_back(AiPlanPoints()[static_cast<size_t>(s.point)].name);
    return out;
  }
};

TEST_F(Plans, LegLimitsAreHundredsOfFeetRoundedAsTheFileMeans) {
  ASSERT_TRUE(Load("POINT HILLS = (20000,15000)\nLEG dema-Hills 1500 2500 1550 0 12500\n"));
  ASSERT_EQ(AiPlanPoints().size(), 4u);
  EXPECT_EQ(AiPlanPoints()[3].name, "HILLS");
  ASSERT_EQ(AiPlanLegs().size(), 1u);
  const AiPlanLeg& leg = AiPlanLegs()[0];
  EXPECT_EQ(leg.from, 0);
  EXPECT_EQ(leg.to, 3);
  EXPECT_EQ(leg.minAtFrom, 15);
  EXPECT_EQ(leg.minAtTo, 16);
  EXPECT_EQ(leg.minLeg, 25);
  EXPECT_EQ(leg.maxLeg, 124);
  EXPECT_FLOAT_EQ(leg.length, 25000.0f);
}

TEST_F(Plans, RouteGoesThroughTheWayPointsAndAvoidsARadarAirport) {
  // Two ways from DEMA to DEMB: through DEMC (needs radar, 40 km) or through
  // HILLS (about 44.7 km): radar costs 9144 more, so HILLS wins.
  ASSERT_TRUE(Load("POINT HILLS = (20000,10000)\n"
                   "LEG DEMA-HILLS 1500 2500 1500 0 4500\nLEG HILLS-DEMB 1500 2500 1500 0 4500\n"
                   "LEG DEMA-DEMC 1500 2500 1500 0 4500\nLEG DEMC-DEMB 1500 2500 1500 0 4500\n"));
  AiPlanRoute* r = AiPlanFindRouteByIndex(0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Names(r), (std::vector<std::string>{"DEMA", "HILLS", "DEMB"}));
  EXPECT_EQ(r->steps.back().leg, -1);
  EXPECT_EQ(AiPlanRouteDestinationIndex(r), 1);
  AiPlanRouteFree(r);
  // Without the radar the straight way is shorter.
  airports[2].needsRadar = false;
  ASSERT_TRUE(Load("POINT HILLS = (20000,10000)\n"
                   "LEG DEMA-HILLS 1500 2500 1500 0 4500\nLEG HILLS-DEMB 1500 2500 1500 0 4500\n"
                   "LEG DEMA-DEMC 1500 2500 1500 0 4500\nLEG DEMC-DEMB 1500 2500 1500 0 4500\n"));
  r = AiPlanFindRouteByIndex(0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Names(r), (std::vector<std::string>{"DEMA", "DEMC", "DEMB"}));
  AiPlanRouteFree(r);
}

TEST_F(Plans, NoRouteWithoutLegsOrToAnUnknownAirport) {
  EXPECT_FALSE(AiPlanLoadFrom((file.string() + ".missing").c_str(), airports, Metres));
  EXPECT_EQ(AiPlanPoints().size(), 3u);  // the airports alone
  EXPECT_EQ(AiPlanFindRouteByIndex(0, 1), nullptr);
  ASSERT_TRUE(Load("LEG DEMA-DEMC 0 0 0 0 4500\n"));
  EXPECT_EQ(AiPlanFindRouteByIndex(0, 1), nullptr);
  EXPECT_EQ(AiPlanFindRouteByIndex(0, 7), nullptr);
}

// Lines past the tables' room or with an unbounded name are left out with a
// word; the rest of the file still reads.
TEST_F(Plans, BadLinesAreLeftOutAndTheRestReads) {
  std::string text;
  for (int i = 0; i < 96; ++i) text += "POINT P" + std::to_string(i) + " = (" + std::to_string(i) + ",5)\n";
  text += "POINT " + std::string(300, 'N') + " = (1,1)\n";
  text += "POINT BAD = (north,1)\n";
  text += "POINT P96 = (1,2)\n";  // the 100th point
  text += "POINT P97 = (1,3)\n";  // the 101st
  text += "LEG DEMA-NOWHERE 0 0 0 0 4500\n";
  text += "LEG DEMA-P0 0 0 0 0 99999\n";  // 998 hundreds of feet do not fit a byte
  text += "LEG DEMA-P1 0 0 0 0 4500\n";
  text += "POINT LATE = (1,1)\n";  // reading stops at the first line that is no leg
  text += "LEG DEMA-P2 0 0 0 0 4500\n";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load(text));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(AiPlanPoints().size(), 100u);
  EXPECT_NE(AiPlanFindPoint("P96"), -1);
  EXPECT_EQ(AiPlanFindPoint("P97"), -1);
  EXPECT_EQ(AiPlanFindPoint("BAD"), -1);
  ASSERT_EQ(AiPlanLegs().size(), 1u);
  EXPECT_EQ(AiPlanLegs()[0].to, AiPlanFindPoint("p1"));
  const std::string name = file.filename().string();
  for (const char* want : {"line 97: the point name is longer than 31", "line 98: the position of BAD",
                           "line 100: more than 100 points", "line 101: the leg DEMA-NOWHERE",
                           "line 102: an altitude of the leg is outside"})
    EXPECT_NE(err.find(want), std::string::npos) << want << "\n" << err;
  EXPECT_NE(err.find(name), std::string::npos);
}

// A grid of way points between the airports, DEMB reached from its far
// corner: a small grid routes, a large one outgrows the search's room.
std::string Grid(int side) {
  std::string text;
  auto name = [side](int i) { return "G" + std::to_string(i); };
  for (int i = 0; i < side * side; ++i)
    text += "POINT " + name(i) + " = (" + std::to_string(-1000 * (i % side)) + "," +
            std::to_string(1000 * (i / side) + 1000) + ")\n";
  for (int i = 0; i < side * side; ++i) {
    if (i % side != side - 1) text += "LEG " + name(i) + "-" + name(i + 1) + " 0 0 0 0 4500\n";
    if (i < side * (side - 1)) text += "LEG " + name(i) + "-" + name(i + side) + " 0 0 0 0 4500\n";
  }
  text += "LEG DEMA-G0 0 0 0 0 4500\nLEG " + name(side * side - 1) + "-DEMB 0 0 0 0 4500\n";
  return text;
}

TEST_F(Plans, ASearchThatOutgrowsItsRoomFindsNoRoute) {
  ASSERT_TRUE(Load(Grid(3)));
  AiPlanRoute* r = AiPlanFindRouteByIndex(0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->steps.size(), 7u);  // DEMA, G0, three grid points, G8, DEMB
  AiPlanRouteFree(r);
  ASSERT_TRUE(Load(Grid(9)));
  EXPECT_EQ(AiPlanFindRouteByIndex(0, 1), nullptr);
}

TEST_F(Plans, RouteIndexCruiseAltitudeAndTheEnRoutePath) {
  ASSERT_TRUE(Load("POINT HILLS = (20000,10000)\n"
                   "LEG DEMA-HILLS 1500 2500 1500 0 4500\nLEG HILLS-DEMB 1500 2500 1500 0 4500\n"));
  AiPlanRoute* r = AiPlanFindRouteByIndex(0, 1);
  ASSERT_NE(r, nullptr);
  FlightPath* p = PathCreate();
  PathSetStartPoint(p, Dvec{500, 200, 300}, g_now);
  PathAppend(p, PathSegStraight(60.0, 1.0, static_cast<uint32_t>(kModel) << 8 | 1u));
  EXPECT_EQ(AiPlanRouteIndex(r, p), 0);
  EXPECT_DOUBLE_EQ(AiPlanNextPoint(r, p).x, 20000.0);
  // Under the 4400 ft ceiling, at least 2500 ft: 2500 ft.
  EXPECT_DOUBLE_EQ(AiPlanCruiseAltitude(r, p), 25 * 30.48);

  AiPlanBuildPath(r, p, kModel);
  PathComputeTimes(p);
  const Dvec end = PathEndPoint(p);
  // The flight ends at the destination (its last straight runs abeam it) and
  // has come down to it on the 3-degree descent from the leg's floor.
  EXPECT_LT(std::hypot(end.x - 40000.0, end.y), 2500.0);
  EXPECT_LT(end.z, 25 * 30.48);
  // Somewhere on the way it is at the leg's floor of 2500 ft.
  double highest = 0.0;
  for (double t = PathStartTime(p); t < PathEndTime(p); t += 5.0) highest = std::max(highest, PathPositionExact(p, t).z);
  EXPECT_NEAR(highest, 25 * 30.48, 1.0);
  // Past HILLS the route index moves on.
  FlightPath* q = PathCreate();
  PathSetStartPoint(q, Dvec{21000, 9500, 700}, g_now);
  PathAppend(q, PathSegStraight(120.0, 1.0, static_cast<uint32_t>(kModel) << 8 | 1u));
  EXPECT_EQ(AiPlanRouteIndex(r, q), 1);
  PathFree(q);
  // 2 km before HILLS (along the leg leaving it) it is still the leg before.
  q = PathCreate();
  PathSetStartPoint(q, Dvec{20000 - 1789, 10000 + 894, 700}, g_now);
  PathAppend(q, PathSegStraight(120.0, 0.001, static_cast<uint32_t>(kModel) << 8 | 1u));
  EXPECT_EQ(AiPlanRouteIndex(r, q), 0);
  PathFree(q);
  PathFree(p);
  AiPlanRouteFree(r);
}

}  // namespace
