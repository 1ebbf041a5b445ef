#include "5hud/5hud.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0math/0math.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "3camera/3camera.h"
#include "3raster/3raster.h"
#include "3view/3view.h"
#include "5message/5message.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype_testing.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr int W = 640, H = 480;

uint32_t g_now = 0;

// One frame: game time runs (or stands) from then on.
void SetRunning(bool running) {
  SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
  SchedSetPaused(!running);
  TaskRunFrame();
  SchedSetClock(nullptr, nullptr);
}

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }
void InitTarget(Task* t) { t->listMask |= 1u << 3; }

Vec Direction(double heading, double elevation) {
  return Vec{std::sin(heading) * std::cos(elevation), std::cos(heading) * std::cos(elevation),
             -std::sin(elevation)};
}

// Rows right, up, forward of a heading, pitch and bank (degrees; bank
// positive drops the right wing).
Matrix Pose(double heading, double pitch, double bank = 0.0) {
  const double h = heading * kDeg, b = bank * kDeg;
  const Vec f = Direction(h, pitch * kDeg);
  const Vec r0{std::cos(h), -std::sin(h), 0.0};
  Vec u0;
  VecCross(u0, f, r0);
  Matrix m{};
  const Vec r{std::cos(b) * r0.x - std::sin(b) * u0.x, std::cos(b) * r0.y - std::sin(b) * u0.y,
              std::cos(b) * r0.z - std::sin(b) * u0.z};
  const Vec u{std::sin(b) * r0.x + std::cos(b) * u0.x, std::sin(b) * r0.y + std::cos(b) * u0.y,
              std::sin(b) * r0.z + std::cos(b) * u0.z};
  const Vec rows[3] = {r, u, f};
  // Exact zeros where sin and cos leave rounding dust, so that whole headings
  // stay whole.
  auto clean = [](double v) { return std::fabs(v) < 1e-12 ? 0.0 : v; };
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = clean(rows[i].x);
    m.m[i][1] = clean(rows[i].y);
    m.m[i][2] = clean(rows[i].z);
  }
  return m;
}

bool SameMatrix(const Matrix& a, const Matrix& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a.m[i][j] != b.m[i][j]) return false;
  return true;
}

// A fake selected weapon, set by each test.
HudWeapon g_weapon;
bool g_hasWeapon = false;
bool FakeWeapon(Task*, HudWeapon* out) {
  *out = g_weapon;
  return g_hasWeapon;
}

class Hud : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadPlaneTypes();
    DefineDemoWeapons();
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    session_->gameMode = 1;
    session_->isShowTextMessages = 1;
    SessionSetForTests(session_.get());
    Player()->hmdLadder = 1;
    Player()->hmdLock = 0;
    Player()->hmdColour = 0;
    TaskPoolInit();
    PlaneReset();
    HudReset();
    SchedGameTicks = 0;
    SchedSetPaused(true);
    g_hasWeapon = false;
    g_weapon = HudWeapon{};
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
    jet_ = TaskCreate(root_, &InitX32, 5000, 0);
    d_ = PlaneData(jet_);
    jet_->position = Vec{0.0, 0.0, -100000.0};
    jet_->velocity = Vec{0.0, 0.0, 0.0};
    jet_->orientation = Pose(0, 0);
    d_->masterMode = 0;
    d_->onGround = 0;
    // The text colours packed, 14 in HMD green: the lines below are lit.
    TextColoursReset();
    HudColourStep(0);
    ASSERT_NE(TextColour(kHudTextColour), 0);
    picture_.assign(size_t(W) * H, 0);
    RasterSetFrame(reinterpret_cast<uint8_t*>(picture_.data()), W * 2, W, H, 0xF7DE);
    HudContextBuild(picture_.data(), W, H, W);
    Look();
    hud::BeginFrame();
  }
  void TearDown() override {
    HudReset();
    TaskEnd(root_);
    TaskPoolInit();
    SessionSetForTests(nullptr);
    SchedGameTicks = 0;
    SchedSetPaused(true);
  }
  PlayerRecord* Player() { return SessionCurrentPlayer(); }
  // The view looks from the jet along `orientation` (the jet's by default).
  void Look(const Matrix* orientation = nullptr) {
    ViewProjectionRecord& p = ViewProjection;
    p.widthMinusOne = W - 1;
    p.heightMinusOne = H - 1;
    p.scaleX = 320.0;
    p.scaleY = 320.0;
    p.cameraPosition = jet_->position;
    p.cameraOrientation = orientation ? *orientation : jet_->orientation;
  }
  // A fresh frame record and picture.
  void Frame() {
    std::fill(picture_.begin(), picture_.end(), 0);
    hud::BeginFrame();
  }
  std::set<std::string> Texts() const {
    std::set<std::string> s;
    for (const HudTextRecord& t : HudLastFrame().texts) s.insert(t.text);
    return s;
  }
  bool Lit(double x, double y) const {
    const int px = int(x * W), py = int(y * W);
    return px >= 0 && px < W && py >= 0 && py < H && picture_[size_t(py) * W + px] != 0;
  }
  bool LitNear(double x, double y, int r = 1) const {
    const int px = int(x * W), py = int(y * W);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int X = px + dx, Y = py + dy;
        if (X >= 0 && X < W && Y >= 0 && Y < H && picture_[size_t(Y) * W + X] != 0) return true;
      }
    return false;
  }
  Task* Target(const Vec& at) {
    Task* t = TaskCreate(root_, &InitTarget, 4000, 0);
    t->position = at;
    t->orientation = Pose(0, 0);
    return t;
  }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
  Task* jet_ = nullptr;
  AircraftData* d_ = nullptr;
  std::vector<uint16_t> picture_;
};

}  // namespace

// ---- colour ----

TEST(HudColourRules, StoredValuesAreTakenModuloEight) {
  struct Case {
    int32_t stored, index;
  } cases[] = {{0, 0}, {7, 7}, {8, 0}, {13, 5}, {-1, 7}, {-8, 0}, {-20, 4}, {-2147483647 - 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(HudColourIndex(c.stored), c.index) << c.stored;
}

TEST_F(Hud, ColourStepsWrapAndLoadTextColour14) {
  struct Case {
    int32_t stored, delta, result;
  } cases[] = {{0, -1, 7}, {7, 1, 0}, {3, 1, 4}, {-20, 0, 4}, {100, 0, 4}};
  for (const Case& c : cases) {
    Player()->hmdColour = c.stored;
    HudColourStep(c.delta);
    EXPECT_EQ(Player()->hmdColour, c.result) << c.stored << " " << c.delta;
    const HudRgb& rgb = HudColourTable[c.result];
    EXPECT_EQ(TextColour(kHudTextColour), PackRgb16(rgb.r, rgb.g, rgb.b));
  }
  EXPECT_EQ(HudColourTable[4].r, 106);
  EXPECT_EQ(HudColourTable[7].b, 255);
}

// ---- engine and status texts ----

TEST(HudTexts, EngineStateByTheRowsOfItsTable) {
  struct Case {
    double output, engineSwitch;
    const char* text;
  } cases[] = {{0.0, 1, "OFF"},      {0.6, 1, "IDLE"},    {0.6, 0, "IDLE"},  {0.3, 1, "POWERUP"},
               {0.3, 0, "SHUTDOWN"}, {0.61, 1, " 61%"},   {0.99, 1, " 99%"}, {0.995, 1, "MIL"},
               {1.0, 1, "MIL"},      {1.0001, 1, "BURN"}, {1.4, 0, "BURN"}};
  for (const Case& c : cases)
    EXPECT_EQ(HudEngineText(c.output, c.engineSwitch), c.text) << c.output;
}

TEST(HudTexts, LoadFactorWarnsOutsideMinus35To95) {
  struct Case {
    double g;
    const char* text;
  } cases[] = {{9.6, "WARNING"}, {9.5, " 9.5"}, {-3.4, "-3.4"}, {-3.6, "WARNING"}, {1.0, " 1.0"}};
  for (const Case& c : cases) EXPECT_EQ(HudLoadText(c.g), c.text) << c.g;
}

TEST_F(Hud, StatusBlockModesSwitchesAndPullUp) {
  struct Case {
    int32_t mode, ground;
    const char* text;
  } modes[] = {{0, 0, "A2A"},      {1, 0, "A2G GPS"}, {1, 1, "A2G IR"}, {1, 2, "A2G AR"},
               {1, 3, "A2G NONE"}, {2, 0, "NAV"},     {3, 0, "SLS"}};
  for (const Case& c : modes) {
    Frame();
    d_->masterMode = c.mode;
    d_->groundSensor.mode = c.ground;
    HudStatusBlock(jet_);
    const HudTextRecord* r = HudFindText(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_DOUBLE_EQ(r->x, 0.11875);
    EXPECT_DOUBLE_EQ(r->y, 0.528125);
    EXPECT_EQ(r->align, 2);
  }
  // The route autopilot hides the pull-up warning; its line stands instead.
  d_->antiCrash = 1;
  d_->groundProximity = 0.9;
  d_->autopilotOn = 1;
  d_->autopilotMode = 0;
  d_->controls.levelHold = 1;
  d_->controls.dssFlag = 1;
  Frame();
  HudStatusBlock(jet_);
  EXPECT_FALSE(HudFindText("PULL UP"));
  ASSERT_TRUE(HudFindText("LEVEL DSS WAY"));
  EXPECT_DOUBLE_EQ(HudFindText("LEVEL DSS WAY")->y, 0.125);
  EXPECT_EQ(HudSegmentsOf("status"), 0);
  d_->autopilotMode = 1;
  Frame();
  HudStatusBlock(jet_);
  ASSERT_TRUE(HudFindText("PULL UP"));
  EXPECT_FALSE(HudFindText("LEVEL DSS HEA"));
  EXPECT_EQ(HudSegmentsOf("status"), 2);
  // Gear, its lock, brake, flaps, hatch, jammer; the load factor.
  d_->groundProximity = 0.0;
  d_->gearCommand = 1.0;
  d_->wheelBrake = 1;
  d_->airbrake = 0.5;
  d_->flaps = 1.0;
  d_->bayDoor = 0.2;
  d_->jammerOn = 1;
  d_->body.gLoad = 9.6;
  Frame();
  HudStatusBlock(jet_);
  const std::set<std::string> texts = Texts();
  for (const char* t : {"GEAR LOCK", "BRAKE", "FLAP", "HATCH", "ECM", "WARNING", "LEVEL DSS HEA"})
    EXPECT_TRUE(texts.count(t)) << t;
  d_->wheelBrake = 0;
  Frame();
  HudStatusBlock(jet_);
  EXPECT_TRUE(HudFindText("GEAR"));
}

// ---- the angle-of-attack tone ----

TEST(HudTone, CountdownFrom15AtTheThresholdTo6AtFullWarning) {
  EXPECT_EQ(HudToneCountdown(1e-18), 15);
  EXPECT_EQ(HudToneCountdown(1.0), 6);
  EXPECT_EQ(HudToneCountdown(0.5), 10);
}

TEST_F(Hud, ToneStartsPastTheThresholdAndWaitsForItsCountdown) {
  // 30 degrees off the nose at 150 cm a tick: s 0.62, t 0.5, w 0.31.
  jet_->velocity = Direction(0.0, 30 * kDeg);
  VecScale(jet_->velocity, 150.0);
  AoaWarningTone(jet_);
  EXPECT_EQ(HudLastFrame().toneStarts, 1);
  EXPECT_EQ(d_->timers[kTimerWarnTone], 12);
  AoaWarningTone(jet_);
  EXPECT_EQ(HudLastFrame().toneStarts, 1);
  // Too slow (below 333 km/h), or under 20 degrees: no tone.
  d_->timers[kTimerWarnTone] = 0;
  VecSetLength(jet_->velocity, 90.0);
  AoaWarningTone(jet_);
  jet_->velocity = Direction(0.0, 19 * kDeg);
  VecScale(jet_->velocity, 150.0);
  AoaWarningTone(jet_);
  EXPECT_EQ(HudLastFrame().toneStarts, 1);
  EXPECT_EQ(d_->timers[kTimerWarnTone], 0);
}

TEST_F(Hud, WithTheDisplayOffOnlyTheToneSounds) {
  d_->hmd = 0;
  jet_->velocity = Direction(0.0, 40 * kDeg);
  VecScale(jet_->velocity, 300.0);
  HudDraw(jet_);
  EXPECT_EQ(HudLastFrame().toneStarts, 1);
  EXPECT_FALSE(HudLastFrame().drawn);
  EXPECT_TRUE(HudLastFrame().texts.empty());
  EXPECT_EQ(d_->timers[kTimerWarnTone], 6);
}

// ---- messages ----

TEST_F(Hud, MessageLinesCentredDownTheTopAndEmptyForNegativeCounts) {
  PhraseReset();
  const std::string phrases =
      "DefinePhrase(\"A\", \"TOWER\", \"\");\nDefinePhrase(\"B\", \" CLEARED\", \"\");\n";
  Script* s = ScriptOpenText("MISC\\PHRASE.FLP", 10, phrases.data(), phrases.size());
  ScriptAddCommand(s, "DefinePhrase", &DefinePhrase);
  ScriptRun(s);
  ScriptClose(s);
  MessageList& list = d_->messages;
  MessageListClear(&list);
  MessageRecord m{};
  PhraseParseKeywords(&m, "A|B");
  MessageListPush(&list, &m);
  MessageRecord hidden = m;
  hidden.count = -2;
  MessageListPush(&list, &hidden);
  MessageRecord none{};
  MessageListPush(&list, &none);
  MessageRecord b{};
  PhraseParseKeywords(&b, "B");
  MessageListPush(&list, &b);
  HudMessages(jet_);
  const auto& texts = HudLastFrame().texts;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "TOWER CLEARED");
  EXPECT_DOUBLE_EQ(texts[0].y, 0.01);
  EXPECT_EQ(texts[1].text, " CLEARED");
  EXPECT_DOUBLE_EQ(texts[1].y, 0.01 + 2 * 0.028125);
  for (const HudTextRecord& t : texts) {
    EXPECT_DOUBLE_EQ(t.x, 0.5);
    EXPECT_EQ(t.colour, 131);
    EXPECT_EQ(t.align, 2);
  }
  session_->isShowTextMessages = 0;
  Frame();
  HudMessages(jet_);
  EXPECT_TRUE(HudLastFrame().texts.empty());
  PhraseReset();
}

// ---- heading tape ----

TEST_F(Hud, HeadingFiveShowsZeroPaddedWithTicksAcrossNorth) {
  jet_->orientation = Pose(5.0, 0.0);
  Look();
  HudHeadingTape(jet_);
  ASSERT_TRUE(HudFindText("005"));
  EXPECT_DOUBLE_EQ(HudFindText("005")->y, 0.040625);
  std::vector<std::string> ticks;
  for (const HudTextRecord& t : HudLastFrame().texts)
    if (t.text != "005") ticks.push_back(t.text);
  const std::vector<std::string> want = {"320", "330", "340", "350", "  0",
                                         " 10", " 20", " 30", " 40"};
  EXPECT_EQ(ticks, want);
  // Without the ladder option only the box and its number.
  Player()->hmdLadder = 0;
  Frame();
  HudHeadingTape(jet_);
  EXPECT_EQ(HudLastFrame().texts.size(), 1u);
  EXPECT_EQ(HudSegmentsOf("heading"), 4);
}

TEST_F(Hud, HeadingFollowsTheHeadUnlessLockedAndTheCameraIsRestored) {
  jet_->orientation = Pose(90.0, 0.0);
  const Matrix head = Pose(5.0, 10.0);
  Look(&head);
  HudHeadingTape(jet_);
  EXPECT_TRUE(HudFindText("005"));
  EXPECT_TRUE(SameMatrix(ViewProjection.cameraOrientation, head));
  Player()->hmdLock = 1;
  Frame();
  HudHeadingTape(jet_);
  EXPECT_TRUE(HudFindText("090"));
  EXPECT_TRUE(SameMatrix(ViewProjection.cameraOrientation, head));
}

TEST_F(Hud, WaypointCueCaretOrArrows) {
  Waypoint wp{};
  d_->route.count = 1;
  d_->route.current = 0;
  d_->route.waypoints = &wp;
  d_->masterMode = 2;
  jet_->velocity = Vec{0.0, 100.0, 0.0};
  struct Case {
    double heading;
    int32_t x, y;
    const char* cue;
  } cases[] = {
      {0.0, 0, 1000000, "caret"},          // ahead
      {0.0, -800000, 1000000, "caret"},    // 39 degrees left: on the tape
      {0.0, -1000000, 10, "left arrow"},   // 90 degrees left: off the screen
      {0.0, 1000000, 10, "right arrow"},   // 90 degrees right
      {270.0, 1000000, 0, "right arrow"},  // behind, h - b = 180
      {90.0, -1000000, 0, "left arrow"},   // behind, h - b = -180
  };
  for (const Case& c : cases) {
    jet_->orientation = Pose(c.heading, 0.0);
    Look();
    wp.x = c.x;
    wp.y = c.y;
    Frame();
    HudHeadingTape(jet_);
    EXPECT_EQ(HudSegmentsOf(c.cue), 2) << c.heading << " " << c.x << "," << c.y;
    EXPECT_EQ(HudSegmentsOf("caret") + HudSegmentsOf("left arrow") + HudSegmentsOf("right arrow"),
              2);
  }
  // The navigation block: index and action, range, time to go.
  wp.x = 0;
  wp.y = 3000000;  // 30 km: 16.2 NM, 30000 ticks at 100 cm a tick
  jet_->orientation = Pose(0.0, 0.0);
  Look();
  Frame();
  HudHeadingTape(jet_);
  const std::string action = std::string("0: ") + WaypointActionName(0);
  ASSERT_TRUE(HudFindText(action.c_str()));
  EXPECT_DOUBLE_EQ(HudFindText(action.c_str())->x, 0.875);
  EXPECT_TRUE(HudFindText("R:16"));
  EXPECT_TRUE(HudFindText("T:00:16:40"));
  d_->route.count = 0;
  d_->route.waypoints = nullptr;
}

// ---- tapes ----

TEST_F(Hud, AltitudeReadsRadarHeightBelow5000Feet) {
  // Flat ground at 0: the height above it is the altitude.
  HudSetHeightSource([](int32_t, int32_t, int32_t) { return 0; });
  struct Case {
    double z;
    const char* text;
  } cases[] = {
      {-150.0, "R 4"}, {-152399.0, "R 4999"}, {-152400.0, "  5000"}, {-304800.0, "  10000"}};
  for (const Case& c : cases) {
    jet_->position.z = c.z;
    Frame();
    HudAltitudeTape(jet_);
    ASSERT_TRUE(HudFindText(c.text)) << c.z << " reads " << HudLastFrame().texts[0].text;
    EXPECT_DOUBLE_EQ(HudFindText(c.text)->x, 0.890625);
  }
  // The ladder around 4999: marks 5200 down to 4600, the readout's band kept free.
  jet_->position.z = -152399.0;
  Frame();
  HudAltitudeTape(jet_);
  std::vector<std::string> labels;
  for (const HudTextRecord& t : HudLastFrame().texts) labels.push_back(t.text);
  const std::vector<std::string> want = {"R 4999", " 5200", " 5100", " 5000",
                                         " 4900",  " 4800", " 4700", " 4600"};
  EXPECT_EQ(labels, want);
  // Over a hill 2000 m high (z -200000) at 7000 ft: 438 ft above it.
  HudSetHeightSource([](int32_t, int32_t, int32_t) { return -200000; });
  jet_->position.z = -213360.0;
  Frame();
  HudAltitudeTape(jet_);
  EXPECT_TRUE(HudFindText("R 438"));
}

TEST_F(Hud, SpeedTapeInKnotsOrKilometresAndItsMarksStopAtZero) {
  d_->airspeed = 100.0;  // 100 cm a tick: 108 km/h, 58 kt
  HudSpeedTape(jet_);
  ASSERT_TRUE(HudFindText("   58"));
  EXPECT_DOUBLE_EQ(HudFindText("   58")->x, 0.04375);
  std::vector<std::string> labels;
  for (const HudTextRecord& t : HudLastFrame().texts) labels.push_back(t.text);
  const std::vector<std::string> want = {"   58", "  300", "  200", "  100", "    0"};
  EXPECT_EQ(labels, want);
  session_->isMetric = 1;
  Frame();
  HudSpeedTape(jet_);
  EXPECT_TRUE(HudFindText("  108"));
}

// ---- pitch ladder ----

namespace {
std::vector<std::string> RungLabels(const HudFrameRecord& r) {
  std::vector<std::string> v;
  for (const HudTextRecord& t : r.texts) v.push_back(t.text);
  return v;
}
}  // namespace

TEST_F(Hud, PitchLadderRungsAroundThePitch) {
  struct Case {
    double pitch;
    std::vector<std::string> labels;
  } cases[] = {
      {35.0, {"60", "50", "40", "30", "20", "10"}},
      {-35.0, {"-10", "-20", "-30", "-40", "-50", "-60"}},
      {5.0, {"30", "20", "10", "-10", "-20", "-30"}},
      // Over the top: 100 shows 80, with its ticks flipped.
      {75.0, {"80", "90", "80", "70", "60", "50", "40"}},
  };
  for (const Case& c : cases) {
    jet_->orientation = Pose(30.0, c.pitch);
    Look();
    Frame();
    HudPitchLadder(jet_);
    EXPECT_EQ(RungLabels(HudLastFrame()), c.labels) << c.pitch;
  }
  // Without the ladder option only the horizon: two segments.
  Player()->hmdLadder = 0;
  jet_->orientation = Pose(30.0, 35.0);
  Look();
  Frame();
  HudPitchLadder(jet_);
  EXPECT_TRUE(HudLastFrame().texts.empty());
  EXPECT_EQ(HudSegmentsOf("ladder"), 2);
}

TEST_F(Hud, HorizonTurnsWithTheBank) {
  Player()->hmdLadder = 0;
  jet_->orientation = Pose(0.0, 0.0, 30.0);
  Look();
  HudPitchLadder(jet_);
  // Banked 30 degrees right, the horizon's left end lies below the centre
  // line and its right end above it, on a line 30 degrees steep.
  const double dx = 0.2, dy = std::tan(30 * kDeg) * dx;
  EXPECT_TRUE(LitNear(0.5 - dx, 0.375 + dy));
  EXPECT_TRUE(LitNear(0.5 + dx, 0.375 - dy));
  EXPECT_FALSE(LitNear(0.5 - dx, 0.375 - dy));
}

TEST_F(Hud, NoLadderLookingStraightUpOrDownAndTheCameraKept) {
  for (int lock : {0, 1}) {
    Player()->hmdLock = lock;
    for (double pitch : {90.0, -90.0}) {
      Matrix m{};
      const double s = pitch > 0 ? -1.0 : 1.0;
      const Vec rows[3] = {{1, 0, 0}, {0, s, 0}, {0, 0, s}};
      for (int i = 0; i < 3; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
      }
      jet_->orientation = m;
      const Matrix head = Pose(0.0, pitch);
      Look(lock ? &head : &m);
      const Matrix kept = ViewProjection.cameraOrientation;
      Frame();
      HudPitchLadder(jet_);
      EXPECT_EQ(HudSegmentsOf("ladder"), 0) << pitch << " lock " << lock;
      EXPECT_TRUE(SameMatrix(ViewProjection.cameraOrientation, kept));
    }
  }
}

TEST_F(Hud, ForwardAxisRoundedPastVerticalGivesNumbers) {
  // A forward z a rounding step beyond -1 with a non-zero horizontal part:
  // the pitch is 90 degrees, not a NaN made into an integer.
  Matrix m = Pose(0.0, 89.0);
  m.m[2][0] = 0.0;
  m.m[2][1] = 1e-9;
  m.m[2][2] = -1.0000000000000002;
  jet_->orientation = m;
  Look();
  HudPitchLadder(jet_);
  const std::vector<std::string> want = {"60", "70", "80", "90", "80", "70", "60"};
  EXPECT_EQ(RungLabels(HudLastFrame()), want);
}

// ---- flight path marker, gear bracket, level cue ----

TEST_F(Hud, MarkerKeepsItsLastPlaceOffTheScreenAndTheBracketUsesIt) {
  jet_->velocity = Direction(10 * kDeg, 0.0);
  VecScale(jet_->velocity, 200.0);
  HudFlightPathMarker(jet_);
  ASSERT_TRUE(HudLastFrame().markerDrawn);
  const Vec2 seen = flightPathMarkerPos;
  EXPECT_GT(seen.x, 0.5);
  EXPECT_NEAR(seen.y, 0.375, 0.03);
  // Flying backwards: the point is behind the eye.
  jet_->velocity = Vec{0.0, -300.0, 0.0};
  Frame();
  HudFlightPathMarker(jet_);
  EXPECT_FALSE(HudLastFrame().markerDrawn);
  EXPECT_EQ(HudSegmentsOf("marker"), 0);
  EXPECT_DOUBLE_EQ(flightPathMarkerPos.x, seen.x);
  EXPECT_DOUBLE_EQ(flightPathMarkerPos.y, seen.y);
  HudGearBracket(jet_);
  EXPECT_EQ(HudSegmentsOf("gear"), 3);
  // Its spine stands 0.03 left of the kept marker, between 11 and 15 degrees down.
  const double x = seen.x - 0.03;
  EXPECT_TRUE(LitNear(x, 0.375 + std::tan(13 * kDeg) * 0.5));
  EXPECT_FALSE(LitNear(x, 0.375));
}

TEST_F(Hud, LevelCueOnlyWithTheGearUpAndNotOnTheRouteAutopilot) {
  d_->masterMode = 2;
  jet_->velocity = Vec{0.0, 200.0, 0.0};
  d_->gearNose = d_->gearLeft = d_->gearRight = 0.0;
  HudLevelCue(jet_);
  EXPECT_EQ(HudSegmentsOf("level"), 4);
  EXPECT_TRUE(LitNear(0.5 - 0.03125, 0.375, 2));
  d_->gearLeft = 0.1;
  Frame();
  HudLevelCue(jet_);
  EXPECT_EQ(HudSegmentsOf("level"), 0);
  d_->gearLeft = 0.0;
  d_->autopilotOn = 1;
  d_->autopilotMode = 0;
  Frame();
  HudLevelCue(jet_);
  EXPECT_EQ(HudSegmentsOf("level"), 0);
  d_->autopilotMode = 1;
  Frame();
  HudLevelCue(jet_);
  EXPECT_EQ(HudSegmentsOf("level"), 4);
}

// ---- gun path history ----

TEST_F(Hud, PathPointAtRange) {
  const Vec own{0.0, 0.0, -1000.0};
  EXPECT_TRUE(VecIsZero(HudPathPointAtRange(own, 5500.0)));  // empty
  // Bullets from a standing aircraft at 1000 cm a tick: entry 59 - k is k ticks old.
  for (int i = 0; i < 10; ++i) HudPathRecord(own, Vec{0.0, 1000.0, 0.0});
  struct Case {
    Vec point;
    double range;
    double y;  // the answer's y; -1 for the zero vector
  } partial[] = {
      {own, 5500.0, 5000.0},             // the first entry, oldest first, within range
      {own, 20000.0, 9000.0},            // the tip of the stream, still short of the range
      {{0, -1e7, -1000.0}, 10.0, -1.0},  // nothing near, entry 0 not yet valid
  };
  for (const Case& c : partial) {
    const Vec p = HudPathPointAtRange(c.point, c.range);
    if (c.y < 0)
      EXPECT_TRUE(VecIsZero(p)) << c.range;
    else
      EXPECT_DOUBLE_EQ(p.y, c.y) << c.range;
  }
  for (int i = 0; i < 50; ++i) HudPathRecord(own, Vec{0.0, 1000.0, 0.0});
  EXPECT_EQ(HudPath.entry[0].valid, 1);
  EXPECT_DOUBLE_EQ(HudPath.entry[0].position.y, 59000.0);
  // A target beyond the oldest entry: entry 0 is within its range, no point.
  EXPECT_TRUE(VecIsZero(HudPathPointAtRange(own, 70000.0)));
  EXPECT_DOUBLE_EQ(HudPathPointAtRange(own, 5500.0).y, 5000.0);
  EXPECT_DOUBLE_EQ(HudPathPointAtRange(Vec{0, -1e7, -1000.0}, 10.0).y, 59000.0);
  HudPathReset();
  EXPECT_EQ(HudPath.entry[59].valid, 0);
}

// ---- world lines ----

TEST_F(Hud, WorldLineCutFiveUnitsBeforeTheEye) {
  // Looking along +y from the jet: camera z is world y - jet y.
  const Vec& e = jet_->position;
  auto at = [&](double x, double ahead) { return Vec{e.x + x, e.y + ahead, e.z}; };
  // From 95 behind to 105 ahead, 1 unit right: the near end comes to z 5, x 0.6.
  HudLine3d(HudContext(), at(1.0, -95.0), at(1.0, 105.0), kHudTextColour);
  EXPECT_EQ(HudSegmentsOf("frame"), 1);
  EXPECT_TRUE(Lit(0.59, 0.375));
  EXPECT_TRUE(Lit(0.51, 0.375));
  EXPECT_FALSE(Lit(0.62, 0.375));
  // Both ends nearer than 1 after the cut: nothing.
  Frame();
  HudLine3d(HudContext(), at(1.0, -95.0), at(1.0, 0.5), kHudTextColour);
  EXPECT_EQ(HudSegmentsOf("frame"), 0);
  // Between 1 and 5 without a far end: drawn as it is.
  Frame();
  HudLine3d(HudContext(), at(0.1, 3.0), at(0.1, 4.0), kHudTextColour);
  EXPECT_EQ(HudSegmentsOf("frame"), 1);
  EXPECT_TRUE(LitNear(0.5 + 320.0 * 0.1 / 3.5 / W, 0.375));
}

// ---- weapon cues ----

TEST_F(Hud, RangeStapleCaretBetweenTheRanges) {
  Task* t = Target(Vec{0.0, 6000.0, -100000.0});
  HudRangeStaple(jet_, t, 1000.0, 11000.0);
  EXPECT_EQ(HudSegmentsOf("staple"), 5);
  // Half-way: the caret's tip half-way down the spine.
  EXPECT_TRUE(LitNear(0.3125, 0.28125 + 0.09375));
  EXPECT_TRUE(LitNear(0.3125 - 0.015625, 0.28125 + 0.09375 - 0.015625));
  for (double y : {12000.0, 500.0}) {
    t->position.y = y;
    Frame();
    HudRangeStaple(jet_, t, 1000.0, 11000.0);
    EXPECT_EQ(HudSegmentsOf("staple"), 3) << y;
  }
}

TEST_F(Hud, AspectFlagAtTheTargetsTailOrNose) {
  Task* t = Target(Vec{0.0, 50000.0, -100000.0});
  const Vec2 centre{0.5, 0.375};
  // Flying away from us: the flag stands below the centre, pointing down;
  // towards us, above it, pointing up.
  const double below = 0.375 + 15.0 / 320.0 + 0.008, above = 0.375 - 15.0 / 320.0 - 0.008;
  t->orientation = Pose(0.0, 0.0);
  HudAspectFlag(jet_, t, centre, 15.0);
  EXPECT_TRUE(LitNear(0.5, below));
  EXPECT_FALSE(LitNear(0.5, above));
  Frame();
  t->orientation = Pose(180.0, 0.0);
  HudAspectFlag(jet_, t, centre, 15.0);
  EXPECT_TRUE(LitNear(0.5, above));
  EXPECT_FALSE(LitNear(0.5, below));
}

TEST_F(Hud, WeaponCuesByKindModeAndStores) {
  HudSources sources{};
  sources.weapon = &FakeWeapon;
  HudSetSources(&sources);
  g_hasWeapon = true;
  g_weapon.name = "ARCHER";
  g_weapon.count = 2;
  g_weapon.kind = 1;
  g_weapon.guidance = 1;
  g_weapon.seekerCone = 1.5625;  // radius 62 of 320
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "seeker");
  EXPECT_TRUE(LitNear(0.5, 0.375 - 62.5 / 320.0));
  EXPECT_FALSE(LitNear(0.5, 0.375 - 66.0 / 320.0, 2));
  HudWeaponText(jet_, 2, 0.11875, 0.553125);
  EXPECT_TRUE(HudFindText("ARCHER  2"));
  // None left and no unlimited ammunition: nothing at all, not even SHOOT.
  g_weapon.count = 0;
  g_weapon.shootCue = 1;
  SchedGameTicks = 8;
  Frame();
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "-");
  EXPECT_TRUE(HudLastFrame().texts.empty());
  g_weapon.unlimited = 1;
  Frame();
  HudWeaponCues(jet_);
  EXPECT_TRUE(HudFindText("SHOOT"));
  // On the ground: no cue.
  d_->onGround = 1;
  Frame();
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "-");
  EXPECT_FALSE(HudFindText("SHOOT"));
  d_->onGround = 0;
  // The gun without a target: in air-to-air only its path, in air-to-ground
  // the reticle 10^6 ahead.
  g_weapon = HudWeapon{};
  g_weapon.kind = 0;
  g_weapon.count = 100;
  g_weapon.maxRange = 200000.0;
  for (int i = 0; i < 60; ++i) {
    Vec v{0.0, 3333.0, 0.0};
    HudPathRecord(jet_->position, v);
  }
  Frame();
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "-");
  EXPECT_GT(HudSegmentsOf("gun path"), 0);
  d_->masterMode = 1;
  Frame();
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "gun");
  EXPECT_EQ(HudSegmentsOf("gun path"), 0);
  EXPECT_TRUE(LitNear(0.5, 0.375 - 15.0 / 320.0, 3));
}

// The flight's weapon source reads the aircraft's stores: the selected type's
// long name and count, its guidance and seeker cone, and the weapon step's
// cues (release allowed, seeker lock, release forbidden).
TEST_F(Hud, TheStoresSourceShowsTheSelectedTypeAndItsCues) {
  HudSources sources{};
  sources.weapon = &HudStoresWeapon;
  HudSetSources(&sources);
  StoresInit(&d_->stores);
  HudWeapon w;
  EXPECT_FALSE(HudStoresWeapon(jet_, &w)) << "nothing selected";
  constexpr int32_t kArcher = 5;
  StoresLoad(nullptr, &d_->stores, 0, kArcher);
  StoresLoad(nullptr, &d_->stores, 1, kArcher);
  d_->stores.selectedType = kArcher;
  d_->stores.inRange = 1;
  d_->stores.lockFlag = 1;
  d_->stores.cannotFire = 0;
  ASSERT_TRUE(HudStoresWeapon(jet_, &w));
  EXPECT_EQ(w.name, "AA-11 ARCHER");
  EXPECT_EQ(w.count, 2);
  EXPECT_EQ(w.kind, 1);
  EXPECT_EQ(w.guidance, 1);
  EXPECT_GT(w.seekerCone, 0.0);
  EXPECT_EQ(w.seekerCone, WeaponSensorGet(WeaponTypeGet(kArcher).sensor).cone);
  EXPECT_EQ(w.shootCue, 1);
  EXPECT_EQ(w.seekerTrack, 1);
  EXPECT_EQ(w.releaseInhibit, 0);
  HudWeaponText(jet_, 2, 0.11875, 0.553125);
  EXPECT_TRUE(HudFindText("AA-11 ARCHER  2"));
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "seeker");
  // A type the stores no longer hold counts 0, never -1.
  StoresInit(&d_->stores);
  d_->stores.selectedType = kArcher;
  ASSERT_TRUE(HudStoresWeapon(jet_, &w));
  EXPECT_EQ(w.count, 0);
}

TEST_F(Hud, GunReticleOnlyOnceTheStreamIsThere) {
  HudSources sources{};
  sources.weapon = &FakeWeapon;
  HudSetSources(&sources);
  g_hasWeapon = true;
  g_weapon.kind = 0;
  g_weapon.count = 100;
  Task* t = Target(Vec{0.0, 40000.0, -100000.0});
  TaskHandleSet(&d_->radar.lock, t);
  // Right after play start the history is empty: no reticle.
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "-");
  for (int i = 0; i < 60; ++i) HudPathRecord(jet_->position, Vec{0.0, 3333.0, 0.0});
  Frame();
  HudWeaponCues(jet_);
  EXPECT_EQ(HudLastFrame().reticle, "gun");
  EXPECT_GT(HudSegmentsOf("aspect"), 0);
  TaskHandleClear(&d_->radar.lock);
}

// ---- targets ----

TEST_F(Hud, ContactsOffTheScreenSitOnItsEdgeBehindAreSkipped) {
  Task* left = Target(jet_->position);
  left->position.x -= 100000.0;  // 60 degrees left, ahead
  left->position.y += 57735.0;
  d_->radar.count = 1;
  TaskHandleSet(&d_->radar.contacts[0], left);
  HudRadarTargets(jet_);
  EXPECT_EQ(HudSegmentsOf("radar"), 8);  // corner brackets
  EXPECT_TRUE(LitNear(0.0125, 0.375 - 0.0125, 1));
  // Behind the viewer: not boxed.
  left->position.y = jet_->position.y - 57735.0;
  Frame();
  HudRadarTargets(jet_);
  EXPECT_EQ(HudSegmentsOf("radar"), 0);
  d_->radar.count = 0;
}

TEST_F(Hud, LockedContactGetsTheSquareClosingSpeedAndDataBlock) {
  Task* t = Target(Vec{0.0, 100000.0, -100000.0});
  t->velocity = Vec{0.0, -100.0, 0.0};  // coming at us at 100 cm a tick
  d_->radar.count = 1;
  TaskHandleSet(&d_->radar.contacts[0], t);
  TaskHandleSet(&d_->radar.lock, t);
  HudRadarTargets(jet_);
  EXPECT_EQ(HudSegmentsOf("radar"), 4);
  // The closing speed: 100 cm a tick, 58 kt, centred under the square.
  const HudTextRecord* c = HudFindText("58");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->align, 2);
  EXPECT_NEAR(c->y, 0.375 + 0.025, 3e-3);
  EXPECT_TRUE(HudFindText("R:0.5"));
  bool speed = false;
  for (const HudTextRecord& r : HudLastFrame().texts)
    speed |= r.text.rfind("S:", 0) == 0 && r.x == 0.875;
  EXPECT_TRUE(speed);
  // Not in air-to-ground mode.
  d_->masterMode = 1;
  Frame();
  HudRadarTargets(jet_);
  EXPECT_FALSE(HudFindText("R:0.5"));
  d_->radar.count = 0;
  TaskHandleClear(&d_->radar.lock);
}

TEST_F(Hud, SpeedNoiseNeverMovesTheGamesRandomNumbers) {
  SetRunning(true);
  RandomSeed(77);
  const int32_t first = RandomInt();
  RandomSeed(77);
  for (int i = 0; i < 2000; ++i) HudRadarTargets(jet_);
  EXPECT_EQ(RandomInt(), first);
  EXPECT_NE(HudNoiseValue(), 0.0);
  EXPECT_LT(std::fabs(HudNoiseValue()), 1.0);
  // Paused, the noise stands still.
  SetRunning(false);
  const double kept = HudNoiseValue();
  HudRadarTargets(jet_);
  EXPECT_EQ(HudNoiseValue(), kept);
}

TEST_F(Hud, GroundListMarksAndTheirDataBlock) {
  Task* a = Target(Vec{0.0, 200000.0, 0.0});
  Task* b = Target(Vec{20000.0, 200000.0, 0.0});
  ContactList& gps = d_->groundSensor.targets;
  gps.count = 2;
  TaskHandleSet(&gps.selected, b);
  TaskHandleSet(&gps.contacts[0], a);
  TaskHandleSet(&gps.contacts[1], b);
  d_->masterMode = 1;
  d_->groundSensor.mode = 0;
  jet_->velocity = Vec{0.0, 100.0, 0.0};
  HudGpsTargets(jet_);
  EXPECT_EQ(HudSegmentsOf("gps"), 4 + 8);
  EXPECT_TRUE(HudFindText("T:00:01:06"));  // 2010 m at 100 cm a tick
  // Another ground kind: the marks stay, the block goes.
  d_->groundSensor.mode = 1;
  Frame();
  HudGpsTargets(jet_);
  EXPECT_EQ(HudSegmentsOf("gps"), 12);
  EXPECT_TRUE(HudLastFrame().texts.empty());
  gps.count = 0;
}

// ---- the whole display ----

TEST_F(Hud, WholeDisplayOrderZoomedPanelAndBlinkingWarnings) {
  d_->hmd = 1;
  d_->masterMode = 2;
  d_->gearCommand = 1.0;
  d_->warnings.lockWarning = 1;
  d_->fuelDump = 1;
  d_->throttle = 0.0;
  jet_->velocity = Vec{0.0, 200.0, 0.0};
  MessageRecord m{};
  m.count = -1;  // a line kept empty: nothing to look up
  MessageListPush(&d_->messages, &m);
  SchedGameTicks = 8;  // bit 3: the warnings' "on" half
  HudDrawFrame(jet_, picture_.data(), W, H, W);
  const HudFrameRecord& r = HudLastFrame();
  ASSERT_TRUE(r.drawn);
  std::vector<std::string> order;
  for (const auto& [name, n] : r.segments) order.push_back(name);
  const std::vector<std::string> want = {"marker",    "speed",  "altitude", "heading",
                                         "boresight", "ladder", "gear",     "level"};
  EXPECT_EQ(order, want);
  EXPECT_EQ(HudSegmentsOf("level"), 4);  // the legs are up (only the lever is down)
  for (const char* t : {"NAV", "OFF", "GEAR", "ENEMY LOCK ON", "JETTISON FUEL"})
    EXPECT_TRUE(HudFindText(t)) << t;
  EXPECT_DOUBLE_EQ(HudFindText("ENEMY LOCK ON")->y, 0.53125);
  EXPECT_DOUBLE_EQ(HudFindText("JETTISON FUEL")->y, 0.59375);
  // The "off" half of the blink.
  SchedGameTicks = 16;
  HudDrawFrame(jet_, picture_.data(), W, H, W);
  EXPECT_FALSE(HudFindText("ENEMY LOCK ON"));
  EXPECT_TRUE(HudFindText("NAV"));
  // In the virtual cockpit zoomed onto a panel only the message lines.
  CameraState* camera = CameraGet(0);
  const int32_t keptMode = camera->viewMode;
  camera->viewMode = VIEW_VIRTUAL;
  d_->hasCockpit = 1;
  d_->cockpitZoom = 0.1;
  SchedGameTicks = 8;
  HudDrawFrame(jet_, picture_.data(), W, H, W);
  EXPECT_TRUE(HudLastFrame().texts.empty());
  ASSERT_EQ(HudLastFrame().segments.size(), 0u);
  d_->cockpitZoom = 0.09;
  HudDrawFrame(jet_, picture_.data(), W, H, W);
  EXPECT_TRUE(HudFindText("NAV"));
  camera->viewMode = keptMode;
  d_->hasCockpit = 0;
  d_->cockpitZoom = 0.0;
  // The display switched off draws nothing.
  d_->hmd = 0;
  HudDrawFrame(jet_, picture_.data(), W, H, W);
  EXPECT_FALSE(HudLastFrame().drawn);
  EXPECT_TRUE(HudLastFrame().texts.empty());
}

TEST_F(Hud, StoreCuesByGuidance) {
  HudSources sources{};
  sources.weapon = &FakeWeapon;
  HudSetSources(&sources);
  g_hasWeapon = true;
  d_->masterMode = 1;
  flightPathMarkerPos = Vec2{0.5, 0.4};
  struct Case {
    int32_t guidance, inhibit;
    const char* reticle;
    int32_t segments;  // of the weapon cue itself
  } cases[] = {
      {0, 0, "boresight", 2},   // circle and centre dot, 10^6 ahead
      {2, 0, "designated", 2},  // circle at the point, line from the marker
      {2, 1, "designated", 4},  // and the big X at the marker
      {3, 1, "emitter", 2},     // the big X; no emitter selected, no staple
      {1, 1, "seeker", 3},      // circle and the big X
  };
  for (const Case& c : cases) {
    g_weapon = HudWeapon{};
    g_weapon.kind = 1;
    g_weapon.count = 1;
    g_weapon.guidance = c.guidance;
    g_weapon.seekerCone = 0.5;
    g_weapon.releaseInhibit = c.inhibit;
    g_weapon.designatedPoint = Vec{jet_->position.x, jet_->position.y + 100000.0, 0.0};
    Frame();
    HudWeaponCues(jet_);
    EXPECT_EQ(HudLastFrame().reticle, c.reticle) << c.guidance;
    EXPECT_EQ(HudSegmentsOf("weapon") + HudSegmentsOf("reticle"), c.segments) << c.guidance;
  }
  // A designated point behind the eye: only the big X.
  g_weapon.guidance = 2;
  g_weapon.releaseInhibit = 1;
  g_weapon.designatedPoint = Vec{0.0, -100000.0, 0.0};
  Frame();
  HudWeaponCues(jet_);
  EXPECT_EQ(HudSegmentsOf("weapon"), 2);
}

TEST_F(Hud, ObjectMarkersSkipTheLocalPlayersOwnTask) {
  Task* square = Target(Vec{0.0, 100000.0, 0.0});
  Task* own = Target(Vec{1000.0, 100000.0, 0.0});
  own->player = uint8_t(TaskLocalMachine);
  square->player = kPlayerComputer;
  ContactList& gps = d_->groundSensor.targets;
  gps.count = 2;
  TaskHandleSet(&gps.contacts[0], square);
  TaskHandleSet(&gps.contacts[1], own);
  Task* plane = Target(Vec{0.0, 50000.0, -100000.0});
  plane->player = kPlayerComputer;
  plane->velocity = Vec{100.0, 0.0, 0.0};
  d_->radar.count = 1;
  TaskHandleSet(&d_->radar.contacts[0], plane);
  HudMarkObjects(jet_);
  // A square of four world lines and an arrowhead of three.
  EXPECT_EQ(HudSegmentsOf("markers"), 7);
  gps.count = 0;
  d_->radar.count = 0;
}
