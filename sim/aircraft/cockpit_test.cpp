#include "aircraft/cockpit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "aircraft/gauges.h"
#include "dispdev/dispdev.h"
#include "g2/bmitem.h"
#include "g2/g2_test_util.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

bool g_cockpit = true;
bool InCockpit() { return g_cockpit; }

void AttachBitmap(void* data, uint32_t size) {
  std::string error;
  BitmapItemAttach(static_cast<uint8_t*>(data), size, &error);
}

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U16(int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& F(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return U32(u);
  }
  Bytes& U8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
};

constexpr int kW = 64, kH = 48;
constexpr uint8_t kBoard = 4;

// A panel for a 64 x 48 screen: the front views show the lower half of the
// screen as a board of colour 4 with one needle; the other views have none.
class Cockpit : public ::testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    ResSystemInit();
    ResSetTypeHook(2, AttachBitmap);
    BitmapItemHeader board;
    board.w = kW, board.h = kH, board.row = kW, board.flags = BMF_TRANS;
    std::vector<uint8_t> px(kW * kH, 0);
    std::fill(px.begin() + kW * kH / 2, px.end(), kBoard);
    BitmapItemHeader needle;
    needle.w = 2, needle.h = 10, needle.row = 2, needle.hotY = 8;
    std::vector<std::vector<uint8_t>> views, windows, cuts;
    for (int kind = 1; kind <= 5; ++kind) {
      views.push_back(kind <= 2 ? Bytes().U32(MakeRef(2320, 0)).U32(0).U16(2310).b : Bytes().U32(0).U32(0).U16(0).b);
      windows.push_back(Bytes().F(0).F(0).F(1).F(kind <= 2 ? 0.5f : 1.0f).F(-1).b);
      cuts.push_back(Bytes().F(-1).b);
    }
    // Looking left: the scene fills the screen; the board's lower quarter is
    // laid back over it, and a window piece (the overlay picture's top-left
    // quarter, colour 7) is drawn on the scene.
    views[3] = Bytes().U32(MakeRef(2320, 0)).U32(MakeRef(2320, 1)).U16(0).b;
    windows[3] = Bytes().F(0).F(0).F(1).F(1).F(0).F(0.75f).F(1).F(0.25f).F(-1).b;
    cuts[3] = Bytes().F(0).F(0).F(0.25f).F(0.5f).F(-1).b;
    BitmapItemHeader frame;
    frame.w = kW, frame.h = kH, frame.row = kW;
    Bytes gauge;
    gauge.U8(0).U8(0).F(0.5f).F(0.75f).F(0.1f).F(0).F(100).F(0).F(80).U8(0).U32(MakeRef(2330, 0));
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile(
        {{kPanelSets, kResFlagCompound, 0, ResBuildCompound({Bytes().U16(kW).U16(kH).U16(2300).U16(2300).U16(0).b})},
         {kPanelViewRects, kResFlagCompound, 0, ResBuildCompound(windows)},
         {kPanelOverlayRects, kResFlagCompound, 0, ResBuildCompound(cuts)},
         {2300, kResFlagCompound, 0, ResBuildCompound(views)},
         {2310, kResFlagCompound, 0, ResBuildCompound({gauge.b})},
         {2320, kResFlagCompound, 2,
          ResBuildCompound({BitmapItemWrite(board, px), BitmapItemWrite(frame, std::vector<uint8_t>(kW * kH, 7))})},
         {2330, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(needle, std::vector<uint8_t>(20, 9))})}},
        "cockpit", &file, &error))
        << error;
    path_ = ::testing::TempDir() + "cockpit_" + std::to_string(::getpid()) + ".res";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    slot_ = ResOpenResFile(path_.c_str(), 0, false);
    gr_set_canvas(&screen_.c);
    g_cockpit = true;
    CockpitSetModeSource(InCockpit);
  }
  void TearDown() override {
    CockpitReleaseView();
    CockpitSetModeSource(nullptr);
    ResCloseFile(slot_);
    std::remove(path_.c_str());
    ResSystemTerm();
    g2_reset();
  }
  void Frame() { CockpitClientFrame(nullptr); }
  std::string path_;
  int slot_ = -1;
  g2test::TestCanvas screen_{BMT_FLAT8, kW, kH};
};

TEST_F(Cockpit, FrontViewShowsThePanelAndItsGaugesAroundTheSceneWindow) {
  CockpitSetView(1);
  int x, y, w, h;
  CockpitGetViewRect(&x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, kW, kH / 2}));
  ASSERT_EQ(GaugeCount(CockpitState().gauges), 1);
  Frame();
  EXPECT_EQ(screen_.at(2, kH - 2), uint32_t{kBoard});
  EXPECT_EQ(screen_.at(2, 2), 0u) << "the scene window is left to the scene";
  EXPECT_EQ(screen_.at(32, 32), 9u) << "the needle stands up from its centre (32, 36)";
  // The back view has no panel: the scene has the whole screen.
  CockpitSetView(3);
  CockpitGetViewRect(&x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, kW, kH}));
  EXPECT_EQ(CockpitState().gauges, nullptr);
  EXPECT_EQ(CockpitGetPanelKind(), 1);
  // Outside the cockpit the whole screen, whatever view was loaded.
  CockpitSetView(2);
  g_cockpit = false;
  CockpitGetViewRect(&x, &y, &w, &h);
  EXPECT_EQ(w * h, kW * kH);
  Frame();
  EXPECT_EQ(CockpitState().viewKind, 0) << "leaving the cockpit releases the panel";
}

TEST_F(Cockpit, ScreenWithoutAPanelSetShowsTheSceneOnTheWholeScreen) {
  g2test::TestCanvas other{BMT_FLAT8, 80, 60};
  gr_set_canvas(&other.c);
  CockpitSetView(1);
  int x, y, w, h;
  CockpitGetViewRect(&x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 80, 60}));
  EXPECT_EQ(CockpitState().gauges, nullptr);
  Frame();
  EXPECT_EQ(other.at(2, 58), 0u);
  gr_set_canvas(&screen_.c);
}

TEST_F(Cockpit, ViewHeadingPicksThePanel) {
  CockpitSetView(2);
  struct Case {
    float degrees;
    int kind;
  };
  for (const Case& c : {Case{0, 2}, Case{44, 2}, Case{45, 4}, Case{90, 4}, Case{180, 3}, Case{270, 5}, Case{316, 2},
                        Case{-90, 5}}) {
    const float a = c.degrees * 0.0174532925f;
    const float m[3][3] = {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    EXPECT_EQ(CockpitViewAngle(m), c.kind) << c.degrees;
  }
}

TEST_F(Cockpit, LostPictureRepaintsThePanelOnEveryPage) {
  CockpitSetView(1);
  while (CockpitState().redrawCount > 0) Frame();
  std::fill(screen_.pixels.begin(), screen_.pixels.end(), 0);
  Frame();
  EXPECT_EQ(screen_.at(2, kH - 2), 0u) << "a panel already on every page is not drawn again";
  DisplayHookRecord lost{0, 7, nullptr, kDisplayEventRedraw, 0};
  CockpitDisplayHook(&lost);
  EXPECT_GE(CockpitState().redrawCount, 1);
  Frame();
  EXPECT_EQ(screen_.at(2, kH - 2), uint32_t{kBoard});
}

TEST_F(Cockpit, TextBandRemembersTheChoiceOfEachSide) {
  CockpitSetView(1);
  CockpitToggleText();
  EXPECT_TRUE(CockpitTextOn());
  // Out to an outside view: the outside choice (off) comes back.
  g_cockpit = false;
  Frame();
  EXPECT_FALSE(CockpitTextOn());
  CockpitToggleText();
  EXPECT_TRUE(CockpitTextOn());
  // Back in the cockpit with gauges: the band stays away.
  g_cockpit = true;
  CockpitSetView(1);
  EXPECT_FALSE(CockpitTextOn());
  // In a view without gauges the cockpit's choice returns.
  CockpitSetView(4);
  EXPECT_TRUE(CockpitTextOn());
  // Both choices off again, as the test found them (a later test's frame
  // would draw the band).
  CockpitToggleText();
  g_cockpit = false;
  Frame();
  CockpitToggleText();
  EXPECT_FALSE(CockpitTextOn());
  g_cockpit = true;
}

TEST_F(Cockpit, SideViewLaysItsPanelPiecesAndWindowPiecesOverTheScene) {
  CockpitSetView(4);
  ASSERT_EQ(CockpitState().viewKind, 4);
  if (CockpitTextOn()) CockpitToggleText();  // the band would cover the sill
  int x, y, w, h;
  CockpitGetViewRect(&x, &y, &w, &h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  auto scene = [&] { std::fill(screen_.pixels.begin(), screen_.pixels.end(), uint8_t{1}); };
  // Until the panel is painted on every page it draws whole; then only its pieces.
  for (int i = 0; i < 4; ++i) {
    scene();
    Frame();
  }
  EXPECT_EQ(screen_.at(5, kH - 2), uint32_t{kBoard}) << "the piece of the board over the scene";
  EXPECT_EQ(screen_.at(5, kH * 3 / 4 - 2), uint32_t{1}) << "the scene above the piece";
  EXPECT_EQ(screen_.at(5, kH / 2 + 2), uint32_t{1}) << "the board outside the pieces is left to the scene";
  CockpitDrawOverlays();
  EXPECT_EQ(screen_.at(2, 2), uint32_t{7}) << "the window piece";
  EXPECT_EQ(screen_.at(kW / 4 + 1, 2), uint32_t{1});
  EXPECT_EQ(screen_.at(2, kH / 2 + 1), uint32_t{1});
  // Outside the cockpit view nothing of it is drawn, and the panel goes.
  scene();
  g_cockpit = false;
  CockpitDrawOverlays();
  EXPECT_EQ(screen_.at(2, 2), uint32_t{1});
  Frame();
  EXPECT_EQ(CockpitState().viewKind, 0);
}

}  // namespace
