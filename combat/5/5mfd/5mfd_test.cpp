#include "5mfd/5mfd.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "5planetype/5planetype_testing.h"

#include "0kbd/0kbd.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "3camera/3camera.h"
#include "3view/3view.h"
#include "5mapbounds/5mapbounds.h"
#include "5mfd/5mfdint.h"
#include "5plane/5plane.h"
#include "5planectl/5planectl.h"
#include "5session/5session.h"
#include "5weaptype/5weaptype.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace {

std::vector<platform::DisplayMode> Modes() { return {{640, 480, 16}}; }

// The five cockpit pages, and which names the texture list lacks.
std::map<std::string, std::vector<uint8_t>> g_pages;
std::string g_missing;
uint8_t* FakeFind(const char* name) {
  if (g_missing == name) return nullptr;
  auto& page = g_pages[name];
  if (page.empty()) page.assign(65536, 0xAB);
  return page.data();
}

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

// Orientation rows: right, up, forward (world z down, north +y).
Matrix Axes(Vec s, Vec u, Vec f) {
  Matrix m{};
  const Vec rows[3] = {s, u, f};
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
  }
  return m;
}

class Mfd : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    AppStateReset();
    VideoSetModeSource(&Modes);
    VideoInit();
    TextColoursReset();
    TextColoursBuild();
    LoadPlaneTypes();
    DefineDemoWeapons();
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    session_->gameMode = 1;
    session_->nCurrentScenario = 3;
    SessionSetForTests(session_.get());
    SessionCurrentPlayer()->plane = 1;
    TaskPoolInit();
    PlaneReset();
    MfdReset();
    g_pages.clear();
    g_missing.clear();
    MfdSetTextureFind(&FakeFind);
    *CameraGet(0) = CameraState{};
    CameraGet(0)->viewMode = VIEW_VIRTUAL;
    jet_ = TaskCreate(nullptr, &InitX32, 5000, 0);
    d_ = PlaneData(jet_);
    jet_->orientation = Axes({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    MfdPanelsInit(jet_);
  }
  void TearDown() override {
    MfdSetTextureFind(nullptr);
    MfdReset();
    TaskEnd(jet_);
    TaskPoolInit();
    SessionSetForTests(nullptr);
  }
  std::vector<int> Drawn() const { return {mfd::g.drawOrder, mfd::g.drawOrder + mfd::g.drawCount}; }
  // Holds a button for a tick (the aircraft's control step presses once a tick).
  void Press(int panel, int index) { MfdButtonPress(jet_, panel, index); }
  void Click(int panel, int index) {
    Press(panel, index);
    Press(panel, -1);
  }
  // Panel pixel of the page the fake texture list gave.
  uint16_t At(int panel, int x, int y) {
    const mfd::PanelInfo& info = mfd::kPanels[panel - 1];
    const auto* px = reinterpret_cast<const uint16_t*>(FakeFind(info.texture));
    return px[size_t(info.firstRow + y) * 128 + size_t(x)];
  }
  uint16_t Colour(int index) { return TextColour(index + 2 * kTextBaseColours); }

  std::unique_ptr<Session> session_;
  Task* jet_ = nullptr;
  AircraftData* d_ = nullptr;
};

TEST_F(Mfd, EveryPanelStartsOnAtItsFirstPage) {
  const char* first[kMfdPanels] = {"RAD", "MAP", "RAD", "HMD", "AVI", "NAV"};
  for (int p = 1; p <= kMfdPanels; ++p) {
    MfdPanel* panel = MfdPanelGet(p);
    EXPECT_EQ(panel->power, 1) << p;
    EXPECT_EQ(panel->page, 1) << p;
    EXPECT_TRUE(panel->buttons[0].flags & kMfdLit) << p;
    EXPECT_STREQ(panel->buttons[1].label, first[p - 1]) << p;
    EXPECT_TRUE(panel->buttons[1].flags & kMfdLit) << p;
  }
  // The tactical filters: EWR and RWR on.
  MfdPanelDraw(jet_, 3);
  EXPECT_EQ(mfd::g.lit, "MFD,RAD,EWR,RWR");
  EXPECT_NE(mfd::g.texts.find("IFDL: OFFLINE"), std::string::npos);
}

TEST_F(Mfd, RedrawScheduleRoundRobinActivePanelAndFullRedraws) {
  CockpitDraw(jet_);
  EXPECT_EQ(Drawn(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(MfdRoundRobin(), 0);
  std::vector<int> order;
  for (int i = 0; i < 6; ++i) {
    CockpitDraw(jet_);
    ASSERT_EQ(Drawn().size(), 1u);
    order.push_back(Drawn()[0]);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 6, 1}));
  // The active panel comes after the one whose turn it is, once.
  d_->selectedDisplay = 4;
  CockpitDraw(jet_);
  EXPECT_EQ(Drawn(), (std::vector<int>{2, 4}));
  CockpitDraw(jet_);
  CockpitDraw(jet_);
  EXPECT_EQ(Drawn(), (std::vector<int>{4}));
  // Night vision redraws all six in the night colours, once.
  CameraGet(0)->nightVision = 1;
  CockpitDraw(jet_);
  EXPECT_EQ(Drawn().size(), 6u);
  EXPECT_EQ(MfdContext().colourBase, 3 * kTextBaseColours);
  CockpitDraw(jet_);
  EXPECT_EQ(Drawn().size(), 2u);
  // While the head zooms onto a panel everything is redrawn, the turn kept.
  d_->head.snapIndex = 1;
  d_->head.snapBlend = 0.3;
  const int32_t turn = MfdRoundRobin();
  CockpitDraw(jet_);
  CockpitDraw(jet_);
  EXPECT_EQ(Drawn().size(), 6u);
  EXPECT_EQ(MfdRoundRobin(), turn);
  EXPECT_EQ(d_->selectedDisplay, 1);  // the snap made panel 1 the active one
}

TEST_F(Mfd, MissingTextureLeavesItsPanelUndrawnWithOneWarning) {
  g_missing = "COCKP9";
  testing::internal::CaptureStderr();
  CockpitDraw(jet_);
  CockpitDraw(jet_);
  for (int i = 0; i < 6; ++i) CockpitDraw(jet_);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Drawn(), (std::vector<int>{2}));
  EXPECT_NE(err.find("panel 1: texture \"COCKP9\""), std::string::npos) << err;
  EXPECT_EQ(err.find("COCKP9"), err.rfind("COCKP9"));  // said once
}

TEST_F(Mfd, PressesHoldsAndPages) {
  MfdPanel* sys = MfdPanelGet(5);
  // A page button fires once per press and relights on a new press.
  Press(5, 3);
  EXPECT_EQ(sys->page, 3);
  sys->page = 0;
  for (int i = 0; i < 5; ++i) Press(5, 3);
  EXPECT_EQ(sys->page, 0);
  Press(5, -1);
  Press(5, 3);
  EXPECT_EQ(sys->page, 3);
  int lit = 0;
  for (int i = 1; i <= 4; ++i) lit += (sys->buttons[i].flags & kMfdLit) ? i : 0;
  EXPECT_EQ(lit, 3);
  // The power button: off clears the page and its buttons, on comes back at page 1.
  Click(5, 0);
  EXPECT_EQ(sys->power, 0);
  EXPECT_EQ(sys->page, 0);
  EXPECT_EQ(sys->buttons[1].label, nullptr);
  MfdPanelDraw(jet_, 5);
  EXPECT_EQ(mfd::g.texts, "");
  Click(5, 0);
  EXPECT_EQ(sys->page, 1);
}

TEST_F(Mfd, AutopilotHeightStepAccelerates) {
  Click(4, 2);  // AUT
  d_->route.count = 0;
  d_->autopilotMode = 3;
  Click(4, 16);  // AM: mode 0, the waypoint field; no route leaves the height
  EXPECT_EQ(d_->autopilotMode, 0);
  EXPECT_EQ(MfdPanelGet(4)->own[kAutSelectedField], 0);
  Click(4, 17);  // SEL: height
  EXPECT_EQ(MfdPanelGet(4)->own[kAutSelectedField], 2);
  d_->autopilotAltitude = 6096.0;
  std::vector<int> steps;
  for (int tick = 0; tick <= 50; ++tick) {
    const double before = d_->autopilotAltitude;
    Press(4, 18);
    if (d_->autopilotAltitude != before) steps.push_back(MfdHoldTicks());
  }
  EXPECT_EQ(steps, (std::vector<int>{0, 8, 16, 24, 32, 36, 40, 44, 46, 48, 50}));
  EXPECT_DOUBLE_EQ(d_->autopilotAltitude, 6096.0 + 11 * 3048.0);
  for (int tick = 0; tick < 2000; ++tick) Press(4, 18);
  EXPECT_DOUBLE_EQ(d_->autopilotAltitude, 1219200.0);
  MfdPanelDraw(jet_, 4);
  EXPECT_NE(mfd::g.texts.find("NO WAYPOINTS"), std::string::npos);
  // The heading wraps both ways.
  Press(4, -1);
  Click(4, 16);  // mode 1: heading
  d_->autopilotValues[2] = 359;
  Click(4, 18);
  EXPECT_EQ(d_->autopilotValues[2], 0);
  Click(4, 19);
  EXPECT_EQ(d_->autopilotValues[2], 359);
}

TEST_F(Mfd, RadarButtonsWorkTheRadar) {
  d_->radar.active = 0;
  Click(1, 9);  // RAD: on
  EXPECT_EQ(d_->radar.active, 1);
  for (int tick = 0; tick < 200; ++tick) Press(1, 10);
  EXPECT_EQ(d_->radar.displayRange, 384.0);
  Press(1, -1);
  MfdPanelDraw(jet_, 1);
  EXPECT_EQ(mfd::g.lit, "MFD,RAD,RAD");
  EXPECT_NE(mfd::g.texts.find("NO TARGET"), std::string::npos);
  Click(1, 9);  // off, and the lock goes
  EXPECT_EQ(d_->radar.active, 0);
  Click(1, 10);
  EXPECT_EQ(d_->radar.displayRange, 384.0);  // nothing while off
}

TEST_F(Mfd, NavigationMasterModesLightTheirLabels) {
  Click(6, 11);  // SLS
  EXPECT_EQ(d_->masterMode, 3);
  MfdPanelDraw(jet_, 6);
  EXPECT_EQ(mfd::g.lit, "MFD,NAV,SLS");  // the page button, then the landing mode
  Click(6, 10);
  MfdPanelDraw(jet_, 6);
  EXPECT_EQ(mfd::g.lit, "MFD,NAV,NAV");
  d_->masterMode = 0;  // a weapon key
  MfdPanelDraw(jet_, 6);
  EXPECT_EQ(mfd::g.lit, "MFD,NAV");
}

TEST_F(Mfd, NavigationAndEnvironmentPages) {
  // The route: one point due north, 100 km away, 3000 m up.
  Waypoint points[2] = {{0, 0, 0, 10000000, -300000}, {1, 0, 10000000, 0, -300000}};
  d_->route.waypoints = points;
  d_->route.count = 2;
  d_->route.current = 0;
  jet_->position = Vec{0, 0, -1000};
  jet_->velocity = Vec{0, 0, 0};
  MfdPanelDraw(jet_, 6);
  EXPECT_NE(mfd::g.texts.find("HEADING:|0|ALTITUDE:"), std::string::npos) << mfd::g.texts;
  EXPECT_EQ(mfd::g.texts.find("ETA:"), std::string::npos);  // standing still
  Click(6, 5);  // "{": the next waypoint, due east
  MfdPanelDraw(jet_, 6);
  EXPECT_NE(mfd::g.texts.find("HEADING:|90|"), std::string::npos) << mfd::g.texts;
  d_->route.waypoints = nullptr;
  d_->route.count = 0;
  // The environment page's clock: a quick start holds its hour; a scenario
  // clock of 30 hours is day 2.
  Click(6, 2);  // ENV
  struct Case {
    int mode, hour, ticks;
    const char* day;
  } cases[] = {{3, 14, 0, "DAY 1  14:00:00"}, {1, 0, 30 * 3600 * 30, "DAY 2  06:00:00"}};
  for (const Case& c : cases) {
    session_->gameMode = c.mode;
    session_->nQuickStartHour = c.hour;
    SessionSetPlayTick(c.ticks);
    MfdPanelDraw(jet_, 6);
    EXPECT_NE(mfd::g.texts.find(std::string("SCENARIO: SCENARIO 3|") + c.day), std::string::npos)
        << mfd::g.texts;
  }
}

// The cockpit keys: Left Alt with 1-5, Q-T, A-G, Z-B press buttons 0 to 19
// of the active panel (the highest held counts); the mouse's pick goes first.
TEST_F(Mfd, CockpitKeysAndTheMousePick) {
  KbdReset();
  KbdInit();
  PlaneControlsReset();
  auto key = [](int code, bool down) {
    platform::Event e;
    e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
    e.scanCode = code;
    KbdWindowEvent(e);
  };
  auto tick = [&] {
    KbdPoll();
    PlaneMfdKeys(jet_);
  };
  d_->radar.active = 0;
  d_->selectedDisplay = 1;
  key(0x14, true);  // T alone presses nothing
  tick();
  EXPECT_EQ(d_->radar.active, 0);
  key(0x38, true);  // with Left Alt: button 9, the radar
  tick();
  EXPECT_EQ(d_->radar.active, 1);
  key(0x14, false);
  key(0x02, true);  // 1 and B: button 19
  key(0x30, true);
  tick();
  EXPECT_EQ(mfd::g.lastPressed, 19);
  key(0x02, false);
  key(0x30, false);
  tick();
  EXPECT_EQ(mfd::g.lastPressed, -1);
  // The pick: panel 5's DMG, which also makes panel 5 the active one.
  CockpitPickGet() = CockpitPick{5, 3};
  tick();
  EXPECT_EQ(d_->selectedDisplay, 5);
  EXPECT_EQ(MfdPanelGet(5)->page, 3);
  key(0x38, false);
  KbdReset();
}

TEST_F(Mfd, AttitudeBallHalvesAndItsHorizonLine) {
  std::vector<uint16_t> px(128 * 168, 0x1234);
  mfd::g.ctx.buffer = px.data();
  mfd::g.rows = 168;
  auto at = [&](int x, int y) { return px[size_t(y) * 128 + size_t(x)]; };
  const uint16_t sky = Colour(9), ground = Colour(12);
  struct Case {
    const char* what;
    Matrix m;
    uint16_t top, bottom, left, right;
  } cases[] = {
      {"level", Axes({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), sky, ground, 0, 0},
      {"inverted", Axes({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}), ground, sky, 0, 0},
      {"90 degrees right bank", Axes({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), 0, 0, sky, ground},
  };
  for (const Case& c : cases) {
    std::fill(px.begin(), px.end(), 0x1234);
    jet_->orientation = c.m;
    MfdAttitudeBall(jet_, 64, 64, 28);
    if (c.top) {
      EXPECT_EQ(at(64, 50), c.top) << c.what;
      EXPECT_EQ(at(64, 80), c.bottom) << c.what;
    } else {
      // Every row splits at the line's column.
      for (int j = -27; j < 27; ++j) {
        EXPECT_EQ(at(63, 64 + j), c.left) << c.what << " row " << j;
        EXPECT_EQ(at(64, 64 + j), c.right) << c.what << " row " << j;
      }
    }
    EXPECT_EQ(at(64 - 29, 64), 0x1234) << c.what;
    EXPECT_EQ(at(64, 64 + 28), 0x1234) << c.what;
  }
}

TEST_F(Mfd, AttitudeBallStaysInItsDiscNoseUpOrBankedSteeply) {
  std::vector<uint16_t> px(128 * 168, 0x1234);
  mfd::g.ctx.buffer = px.data();
  mfd::g.rows = 168;
  const double pitches[] = {M_PI / 2, -M_PI / 2, M_PI / 2 - 1e-4, -M_PI / 2 + 1e-4, 1.0, -1.0};
  for (double pitch : pitches) {
    for (double bank : {0.0, 0.5, M_PI / 2}) {
      std::fill(px.begin(), px.end(), 0x1234);
      // Heading north, pitched, then banked about the forward axis.
      const Vec f{0, std::cos(pitch), -std::sin(pitch)};
      const Vec u0{0, std::sin(pitch), std::cos(pitch) * -1};
      const Vec s0{1, 0, 0};
      Vec u{u0.x * std::cos(bank) + s0.x * std::sin(bank), u0.y * std::cos(bank), u0.z * std::cos(bank)};
      Vec s{s0.x * std::cos(bank) - u0.x * std::sin(bank), -u0.y * std::sin(bank), -u0.z * std::sin(bank)};
      jet_->orientation = Axes(s, u, f);
      MfdAttitudeBall(jet_, 64, 64, 28);
      int inside = 0;
      for (int y = 0; y < 168; ++y)
        for (int x = 0; x < 128; ++x) {
          const double dx = x + 0.5 - 64, dy = y + 0.5 - 64;
          const bool drawn = px[size_t(y) * 128 + size_t(x)] != 0x1234;
          if (dx * dx + dy * dy > 29.5 * 29.5) {
            EXPECT_FALSE(drawn) << pitch << " at " << x << "," << y;
          }
          inside += drawn;
        }
      EXPECT_GT(inside, 2000) << pitch;
      if (std::fabs(std::fabs(pitch) - M_PI / 2) < 1e-9) {
        EXPECT_EQ(px[64 * 128 + 64], pitch > 0 ? Colour(9) : Colour(12));
      }
    }
  }
}

TEST_F(Mfd, MapWindowFollowsTheAircraft) {
  std::vector<uint8_t> map(kMapPictureBytes, 0);
  for (int i = 0; i < 256; ++i) map[size_t(kRawHeaderBytes + 3 * i)] = uint8_t(i);
  for (int y = 0; y < 640; ++y)
    for (int x = 0; x < 640; ++x) map[size_t(kRawPixelsOffset + y * 640 + x)] = uint8_t((x * 7 + y) & 255);
  MfdPicturesSet(map.data(), nullptr);
  MapBoundsFromExtent(0, 0, 33554432, 33554432);
  const MapBounds& b = MapBoundsGet();
  // Map (0, 0): the picture's top-left 64 x 64 in the lower right quarter.
  jet_->position = Vec{double(b.x0), double(b.y0), -1000};
  MfdPanelDraw(jet_, 2);
  for (int j = 0; j < 64; j += 9)
    for (int i = 0; i < 64; i += 7)
      EXPECT_EQ(At(2, 64 + i, 64 + j), PackRgb16((i * 7 + j) & 255, 0, 0)) << i << "," << j;
  EXPECT_EQ(At(2, 30, 30), Colour(0));
  EXPECT_EQ(At(2, 63, 100), Colour(0));
  // Far outside the map nothing of it is drawn.
  int x0, y0, dx, dy, w, h;
  EXPECT_FALSE(mfd::MapWindow(b.x0 - 5000000, b.y0, &x0, &y0, &dx, &dy, &w, &h));
  EXPECT_TRUE(mfd::MapWindow(b.x1, b.y1, &x0, &y0, &dx, &dy, &w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
}

// The demo's moving map and its world agree: from the test flight's start on
// the runway the map shows the runway under the panel's fixed point.
TEST_F(Mfd, DemoMapShowsTheRunwayUnderTheAircraft) {
  std::ifstream in(std::string(QM_DEMO_DIR) + "/S3/MFDMAP.RAW", std::ios::binary);
  ASSERT_TRUE(in.good()) << "the demo data set is missing: build the demo_data target";
  std::vector<uint8_t> map((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(map.size(), size_t(kMapPictureBytes));
  MfdPicturesSet(map.data(), nullptr);
  MapBoundsFromExtent(-16777216, -16777216, 16777216, 16777216);  // the demo world's centre is 0
  jet_->position = Vec{-3200000, 0, -4245};
  MfdPanelDraw(jet_, 2);
  const uint16_t runway = PackRgb16(90, 90, 95), centre = PackRgb16(240, 240, 240);
  const uint16_t at = At(2, 64, 64);
  EXPECT_TRUE(at == runway || at == centre) << at;
  EXPECT_NE(At(2, 64, 10), at);  // 27 km north: not the runway
}

TEST_F(Mfd, DamagePictureShadesByPartDamage) {
  std::vector<uint8_t> dam(kDamagePictureBytes, 0);
  for (int i = 0; i < 256; ++i) dam[size_t(kRawHeaderBytes + 3 * i + 1)] = uint8_t(i);
  uint8_t* px = dam.data() + kRawPixelsOffset;
  px[0] = 0x15;   // part 1, shade 5
  px[1] = 0x25;   // part 2, shade 5
  px[2] = 0xC5;   // part 12: no such part
  px[3] = 0x00;   // transparent
  MfdPicturesSet(nullptr, dam.data());
  d_->damage.part[1] = 0.4;
  d_->damage.part[2] = 0.41;
  d_->selectedDisplay = 5;
  Click(5, 3);  // DMG
  MfdPanelDraw(jet_, 5);
  EXPECT_EQ(At(5, 0, 20), PackRgb16(0, 16 + 5, 0));
  EXPECT_EQ(At(5, 1, 20), PackRgb16(0, 32 + 5, 0));
  EXPECT_EQ(At(5, 2, 20), PackRgb16(0, 5, 0));  // intact shades
  EXPECT_EQ(At(5, 3, 20), Colour(1));           // the active panel's background
  struct Band {
    double damage;
    int band;
  } bands[] = {{0.0, 0}, {0.01, 0}, {0.011, 16}, {0.4, 16}, {0.41, 32}, {0.6, 32}, {0.8, 48}, {0.81, 64}, {1, 64}};
  for (const Band& c : bands) EXPECT_EQ(mfd::DamageBand(c.damage), c.band) << c.damage;
}

TEST_F(Mfd, SignatureBarsStayInTheirColumns) {
  Click(5, 4);  // SIG
  d_->signature.infraRed = 4.0;  // afterburner
  d_->signature.radar = -0.5;
  auto& page = g_pages["COCKP10"];
  page.assign(65536, 0xAB);
  MfdPanelDraw(jet_, 5);
  const uint16_t bar = Colour(10);
  EXPECT_EQ(At(5, 90, 72), bar);
  EXPECT_EQ(At(5, 90, 164), bar);
  EXPECT_EQ(At(5, 20, 164), Colour(0));  // no radar bar
  // Nothing past the panel's rows.
  const auto* px = reinterpret_cast<const uint16_t*>(page.data());
  for (size_t i = 168 * 128; i < 32768; ++i) ASSERT_EQ(px[i], 0xABAB) << i;
}

// The part labels name what adds to the radar signature, in order, each only
// while it is not 0: the bay door is the hatch, the loaded external stations
// the stores.
TEST_F(Mfd, SignaturePartsListTheOpenHatchAndTheLoadedStores) {
  Click(5, 4);  // SIG
  struct Case {
    double bay, stores, airbrake;
    const char* shown;
  } cases[] = {{0.0, 0.0, 0.0, ""},
               {0.5, 0.0, 0.0, "HATCH|"},
               {0.0, 0.25, 0.0, "EXTERNAL STORES|"},
               {1.0, 1.0, 0.3, "HATCH|EXTERNAL STORES|AIR BRAKE|"}};
  for (const Case& c : cases) {
    d_->bayDoor = c.bay;
    d_->signature.externalStores = c.stores;
    d_->airbrake = c.airbrake;
    d_->gearNose = d_->gearLeft = d_->gearRight = 0.0;
    MfdPanelDraw(jet_, 5);
    std::string shown, t = mfd::g.texts + "|";
    for (size_t a = 0, b; (b = t.find('|', a)) != std::string::npos; a = b + 1) {
      const std::string w = t.substr(a, b - a);
      if (w == "HATCH" || w == "EXTERNAL STORES" || w == "GEAR" || w == "AIR BRAKE") shown += w + "|";
    }
    EXPECT_EQ(shown, c.shown) << mfd::g.texts;
  }
}

// The bar spans the selected weapon's range band, from the aircraft's own
// ranges: a target exactly at the minimum range puts the minimum mark on the
// target's marker, the maximum mark the band's length of pixels above it.
TEST_F(Mfd, WeaponRangeBarSpansTheSelectedWeaponsBand) {
  int32_t archer = -1;
  for (int32_t i = 0; i < kWeaponTypes && archer < 0; ++i)
    if (std::strcmp(WeaponTypeGet(i).name, "ARCHER") == 0) archer = i;
  ASSERT_GE(archer, 0);
  MfdSetWeaponRanges(&PlaneWeaponMinRange, &PlaneWeaponMaxRange);
  d_->stores.selectedType = archer;
  d_->heightAboveGround = 1e6;  // high: the whole maximum range
  const double minR = PlaneWeaponMinRange(jet_), maxR = PlaneWeaponMaxRange(jet_);
  ASSERT_GT(maxR, minR + 100000);
  Task* target = TaskCreate(nullptr, nullptr, 100, 0);
  target->position = jet_->position;
  target->position.y += minR;
  // The band's length in 100 pixels.
  const double range = maxR - minR, height = 100;
  const int top = 120 - int(std::lround((maxR - minR) * height / range));
  for (bool hooked : {false, true}) {
    MfdSetWeaponRanges(hooked ? &PlaneWeaponMinRange : nullptr, hooked ? &PlaneWeaponMaxRange : nullptr);
    g_pages["COCKP10"].assign(65536, 0);
    MfdPanelDraw(jet_, 5);
    g_pages["COCKP10"].assign(65536, 0);
    MfdWeaponRangeBar(mfd::g.ctx, jet_, target, Vec2{64, 120}, range, height, 1);
    const uint16_t bar = Colour(3);
    EXPECT_EQ(At(5, 64, 120) == bar, hooked);
    EXPECT_EQ(At(5, 62, 120) == bar, hooked) << "the minimum mark";
    EXPECT_EQ(At(5, 64, 70) == bar, hooked) << "the bar";
    EXPECT_EQ(At(5, 64, top) == bar, hooked) << "the maximum mark";
    EXPECT_EQ(At(5, 62, top) == bar, hooked);
  }
  // No weapon selected: no band, whatever the hooks.
  d_->stores.selectedType = -1;
  g_pages["COCKP10"].assign(65536, 0);
  MfdWeaponRangeBar(mfd::g.ctx, jet_, target, Vec2{64, 120}, range, height, 1);
  EXPECT_NE(At(5, 64, 70), Colour(3));
  MfdSetWeaponRanges(nullptr, nullptr);
  TaskEnd(target);
}

TEST_F(Mfd, ButtonHitTest) {
  jet_->position = Vec{0, 0, 0};
  jet_->orientation = Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  ViewProjection.widthMinusOne = 639;
  ViewProjection.heightMinusOne = 479;
  ViewProjection.scaleX = ViewProjection.scaleY = 320;
  auto look = [](Vec eye, Vec at) {
    Vec f{at.x - eye.x, at.y - eye.y, at.z - eye.z};
    VecNormalize(f);
    Vec r;
    VecCross(r, Vec{0, 1, 0}, f);
    VecNormalize(r);
    Vec u;
    VecCross(u, f, r);
    ViewProjection.cameraPosition = eye;
    ViewProjection.cameraOrientation = Axes(r, u, f);
  };
  look({0, 53, 300}, {0, 53, 512});
  // The middle of panel 2's button 0, and the grown rectangle's edges.
  auto corner = [&](double s, double t, int out[3]) {
    const Vec a{-10.11, 66.42, 515.26}, b{10.11, 66.42, 515.26}, c{-10.11, 40.73, 510.52},
        d{10.11, 40.73, 510.52};
    Vec p{(1 - t) * ((1 - s) * a.x + s * b.x) + t * ((1 - s) * c.x + s * d.x),
          (1 - t) * ((1 - s) * a.y + s * b.y) + t * ((1 - s) * c.y + s * d.y),
          (1 - t) * ((1 - s) * a.z + s * b.z) + t * ((1 - s) * c.z + s * d.z)};
    ViewProjectPoint(out, p);
  };
  int q0[3], q1[3];
  corner(39 / 229.0, 4 / 298.0, q0);
  corner(57 / 229.0, 17 / 298.0, q1);
  struct Case {
    int x, y, panel, button;
  } cases[] = {
      {(q0[0] + q1[0]) / 2, (q0[1] + q1[1]) / 2, 2, 0},
      {q0[0], (q0[1] + q1[1]) / 2, -1, -1},
      {q1[0], (q0[1] + q1[1]) / 2, -1, -1},
      {(q0[0] + q1[0]) / 2, q0[1], -1, -1},
      {q0[0] + 1, q0[1] + 1, 2, 0},
  };
  for (const Case& c : cases) {
    CockpitButtonPick pick{-1, -1};
    CockpitButtonAtMouse(jet_, c.x, c.y, &pick);
    EXPECT_EQ(pick.panel, c.panel) << c.x << "," << c.y;
    EXPECT_EQ(pick.button, c.button) << c.x << "," << c.y;
  }
  // Where two rectangles overlap the lower panel wins.
  look({-23.59577868804989, 70.50967273722713, 485.89748009982293},
       {20.771845105698766, 42.68493372028601, 505});
  CockpitButtonPick pick{-1, -1};
  CockpitButtonAtMouse(jet_, 55, 194, &pick);
  EXPECT_EQ(pick.panel, 1);
  EXPECT_EQ(pick.button, 10);
  // Turned away, nothing is hit.
  look({0, 53, 600}, {0, 53, 900});
  pick = CockpitButtonPick{-1, -1};
  for (int y = 0; y < 480; y += 4)
    for (int x = 0; x < 640; x += 4) CockpitButtonAtMouse(jet_, x, y, &pick);
  EXPECT_EQ(pick.panel, -1);
}

}  // namespace
