// The textured sky: its piece sets read (also when cut short), the pieces
// turned toward the sun, recoloured to the sky without touching the stored
// pictures, and drawn overhead wherever the viewer is.
#include "sky/texsky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "sky/skytest.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes* b, int32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutPiece(Bytes* b, const SkyPiece& p) {
  for (float f : {p.x1, p.y1, p.x2, p.y2, p.turn, p.tiltX, p.tiltY}) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    PutWord(b, v);
  }
  for (int32_t v : {p.texture, p.uExtent, p.vExtent, p.tilt}) PutWord(b, v);
}
SkyPiece Piece(float x1, float y1, float x2, float y2, uint16_t picture = 28295) {
  SkyPiece p;
  p.x1 = x1, p.y1 = y1, p.x2 = x2, p.y2 = y2;
  p.texture = int32_t(uint32_t(picture) << 16);
  return p;
}
// Sets of `counts` pieces each, every set ended by -1, the list by -2.
Bytes Sets(const std::vector<int>& counts, bool ends = true) {
  Bytes b;
  for (int n : counts) {
    for (int i = 0; i < n; ++i) PutPiece(&b, Piece(float(i), 0, float(i + 1), 1));
    if (ends) PutWord(&b, -1);
  }
  if (ends) PutWord(&b, -2);
  return b;
}

TEST(SkyPieces, SetsAreReadToTheirEndMarksAndWithinTheResource) {
  const Bytes full = Sets({3, 1});
  Bytes cut = Sets({2}, false);
  cut.resize(cut.size() - 10);  // the second piece cut short, no end marks
  const struct {
    const char* what;
    Bytes data;
    std::vector<size_t> pieces;  // per set read
  } cases[] = {
      {"two sets", full, {3, 1}},
      {"six pieces, five kept", Sets({6, 2}), {5, 2}},
      {"four sets, three kept", Sets({1, 2, 3, 4}), {1, 2, 3}},
      {"cut short", cut, {1}},
      {"without the list's end", Bytes(full.begin(), full.end() - 4), {3, 1}},
      {"an empty resource", Bytes{}, {}},
      {"the list's end alone", Sets({}), {}},
  };
  for (const auto& c : cases) {
    const auto sets = TexturedSkyParse(c.data.data(), uint32_t(c.data.size()));
    ASSERT_EQ(c.pieces.size(), sets.size()) << c.what;
    for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(c.pieces[i], sets[i].size()) << c.what << " set " << i;
  }
  const auto sets = TexturedSkyParse(full.data(), uint32_t(full.size()));
  EXPECT_EQ(2.0f, sets[0][2].x1);
  EXPECT_EQ(int32_t(28295u << 16), sets[0][2].texture);
}

class TexSky : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    OpenTestDayPalette(&files_);
    WorldConditionsReset();
    WorldConditionsApply();
    ShadeInit();
    ResetTestRenderer();
  }
  void TearDown() override {
    TexturedSkyStop();
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    pt_reset();
    gr_span_reset();
    g2_reset();
    ResSystemTerm();
    for (const std::string& f : files_) std::remove(f.c_str());
    config_term();
  }
  // "sky.res" with the day's piece sets (unless null) and, unless left out,
  // picture 28295: 8 x 8 texels of grey 170 with a clear first row.
  void OpenSky(const Bytes* sets, bool picture = true) {
    std::vector<ResWriteItem> items = {{30001, 0, 0, Bytes{1}}};
    if (sets) items.push_back({28202, 0, 0, *sets});
    if (picture) {
      BitmapItemHeader h;
      h.type = BMT_FLAT8, h.flags = BMF_POW2 | BMF_TRANS, h.w = 8, h.h = 8, h.row = 8, h.wlog = 3, h.hlog = 3;
      Bytes px(64, 170);
      std::fill(px.begin(), px.begin() + 8, 0);
      items.push_back({28295, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(h, px)})});
    }
    OpenTestResFile(items, "texsky_sky.res", &files_);
  }
  // The camera at `eye` looking straight up.
  void LookUp(m3_vector eye) {
    while (p3d_get_context()) p3d_end_context();
    gr_set_canvas(&canvas_.c);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera{};
    camera.m.v[0] = {0.0f, 0.0f, 1.0f};
    camera.m.v[1] = {0.0f, 1.0f, 0.0f};
    camera.m.v[2] = {-1.0f, 0.0f, 0.0f};
    camera.t = eye;
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    p3d_start_frame();
  }
  int Count(uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) n += canvas_.at(x, y) == colour;
    return n;
  }
  g2test::TestCanvas canvas_{BMT_FLAT8, 64, 48};
  std::vector<std::string> files_;
};

TEST_F(TexSky, PiecesAreTurnedByTheirTurnTheirTiltsAndTheSun) {
  Bytes b;
  SkyPiece turned = Piece(1000, 0, 2000, 500);
  turned.turn = 90.0f;
  SkyPiece tilted = Piece(1000, 0, 2000, 500);
  tilted.tilt = 1, tilted.tiltX = 12000.0f;  // 45 degrees about y
  PutPiece(&b, turned);
  PutPiece(&b, tilted);
  PutWord(&b, -1);
  PutWord(&b, -2);
  OpenSky(&b);
  const float north[3] = {0.0f, 1.0f, 0.3f};  // the sun's azimuth: a quarter turn
  ASSERT_TRUE(TexturedSkyStart(north));
  ASSERT_EQ(2, TexturedSkyPieceCount());
  float c[4][2];
  // (x1, y1) = (1000, 0): a quarter turn of its own, then the sun's: (-1000, 0).
  TexturedSkyCorners(0, c);
  EXPECT_NEAR(-1000.0f, c[0][0], 0.5f);
  EXPECT_NEAR(0.0f, c[0][1], 0.5f);
  // (x2, y2) = (2000, 500): (-500, 2000), then (-2000, -500).
  EXPECT_NEAR(-2000.0f, c[1][0], 0.5f);
  EXPECT_NEAR(-500.0f, c[1][1], 0.5f);
  // Tilted by 45 degrees about y, x shrinks to x cos 45; then the sun's turn.
  TexturedSkyCorners(1, c);
  EXPECT_NEAR(0.0f, c[0][0], 0.5f);
  EXPECT_NEAR(1000.0f * std::cos(0.78539816f), c[0][1], 0.5f);
}

TEST_F(TexSky, TheChosenSetIsOneOfTheStoredOnes) {
  const Bytes sets = Sets({1, 2, 3});
  OpenSky(&sets);
  const float sun[3] = {1.0f, 0.0f, 0.5f};
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(TexturedSkyStart(sun));
    EXPECT_GE(TexturedSkyPieceCount(), 1);
    EXPECT_LE(TexturedSkyPieceCount(), 3);
  }
}

TEST_F(TexSky, ThePiecesAreDrawnOverheadWhereverTheViewerIs) {
  Bytes b;
  SkyPiece wide = Piece(-20000, -20000, 20000, 20000);
  wide.uExtent = wide.vExtent = 8;  // a picture every 5000 m
  PutPiece(&b, wide);
  PutWord(&b, -1);
  PutWord(&b, -2);
  OpenSky(&b);
  const float sun[3] = {1.0f, 0.0f, 0.5f};
  ASSERT_TRUE(TexturedSkyStart(sun));
  for (m3_vector eye : {m3_vector{0, 0, 300}, m3_vector{250000, -90000, 3000}}) {
    canvas_.pixels.assign(canvas_.pixels.size(), 1);
    LookUp(eye);
    TexturedSkyDraw();
    // The picture's colour fills most of the view; its clear row lets the sky through.
    EXPECT_GT(Count(170), 64 * 48 / 2) << eye.x;
    EXPECT_GT(Count(1), 0) << eye.x;
  }
  // Stopped, it draws nothing.
  TexturedSkyStop();
  canvas_.pixels.assign(canvas_.pixels.size(), 1);
  LookUp({0, 0, 300});
  TexturedSkyDraw();
  EXPECT_EQ(64 * 48, Count(1));
}

TEST_F(TexSky, RecolouringWorksFromThePaintedColoursAndKeepsClearTexels) {
  Bytes b;
  SkyPiece wide = Piece(-20000, -20000, 20000, 20000);
  wide.uExtent = wide.vExtent = 8;  // a picture every 5000 m
  PutPiece(&b, wide);
  PutWord(&b, -1);
  PutWord(&b, -2);
  OpenSky(&b);
  const float sun[3] = {1.0f, 0.0f, 0.5f};
  ASSERT_TRUE(TexturedSkyStart(sun));
  // Greys 150..180 lie between the zenith and the horizon: scaled by 1.2.
  const float zenith[3] = {150, 150, 150}, horizon[3] = {180, 180, 180};
  TexturedSkyColors(zenith, horizon);
  const struct {
    int from, to;
  } remap[] = {{160, 192}, {170, 204}, {180, 216}, {200, 200}, {100, 100}, {0, 0}};
  for (const auto& r : remap) EXPECT_EQ(r.to, TexturedSkyRemap()[r.from]) << r.from;
  LookUp({0, 0, 300});
  canvas_.pixels.assign(canvas_.pixels.size(), 1);
  TexturedSkyDraw();
  const int once = Count(204);
  EXPECT_GT(once, 64 * 48 / 2);
  // Again with the same colours: the same picture, not recoloured twice.
  TexturedSkyColors(zenith, horizon);
  canvas_.pixels.assign(canvas_.pixels.size(), 1);
  TexturedSkyDraw();
  EXPECT_EQ(once, Count(204));
  EXPECT_EQ(0, Count(245));
  EXPECT_GT(Count(1), 0);  // the clear row still clear
  // Started again, the layer has the painted colours: the stored picture is untouched.
  ASSERT_TRUE(TexturedSkyStart(sun));
  canvas_.pixels.assign(canvas_.pixels.size(), 1);
  TexturedSkyDraw();
  EXPECT_EQ(once, Count(170));
}

TEST_F(TexSky, MissingSetsOrPicturesLeaveTheLayerOutWithALogLine) {
  const float sun[3] = {1.0f, 0.0f, 0.5f};
  const struct {
    const char* what;
    bool sets, picture;
    const char* log;
  } cases[] = {{"no sets", false, true, "no sky piece sets 28202"}, {"no picture", true, false, "picture 28295"}};
  const Bytes sets = Sets({2});
  for (const auto& c : cases) {
    ResSystemTerm();
    ResSystemInit();
    OpenSky(c.sets ? &sets : nullptr, c.picture);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TexturedSkyStart(sun)) << c.what;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find(c.log)) << c.what << ": " << log;
    EXPECT_FALSE(TexturedSkyActive()) << c.what;
    EXPECT_EQ(0, TexturedSkyPieceCount()) << c.what;
  }
}

}  // namespace
