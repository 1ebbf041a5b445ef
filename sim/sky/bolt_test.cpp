// The lightning bolt's renderer: a bolt object drawn in the flash ramp's
// colours, a near bolt thicker than a far one, a hidden one not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "atc/random.h"
#include "g2/bmitem.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "scenery/irenmode.h"
#include "shell/gametime.h"
#include "sky/overcast.h"
#include "sky/skytest.h"
#include "world/palfx.h"
#include "world/lightning.h"
#include "world/objects.h"
#include "world/objfact.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Bolts : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    // The day palette: 0 black, 1 sky blue, then a grey ramp.
    uint8_t rgb[768] = {};
    rgb[3] = 96, rgb[4] = 144, rgb[5] = 224;
    for (int i = 2; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
    OpenTestResFile({{kResPaletteDay, 0, 0, ShadePaletteItem(rgb)}}, "bolt_palette.res", &files_);
    g_gameClock = GameClock{};
    // Strikes fall where the random numbers put them: the same numbers for
    // every test, whichever tests drew numbers before.
    RandomSetSeed(0);
    WorldConditionsReset();
    WorldConditions* c = WorldGetConditions();
    c->Weather = 4, c->Precipitation = 1.0f, c->CloudBase = 3000.0f, c->CloudTop = 9000.0f;
    WorldConditionsApply();
    ShadeInit();
    LightningSetup();
    ResetTestRenderer();
  }
  void TearDown() override {
    LightningTerm();
    ObjectFlushDeleted();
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
  // Draws a bolt struck 60 units ahead of a camera at the ground, looking up a little; the pixels drawn.
  int Draw(bool near, bool hidden, g2test::TestCanvas& canvas) {
    const float at[3] = {60.0f, 0.0f, 0.0f};
    const float scale = WorldWeatherState()->cloudBase;
    WorldObject* o = ObjectCreateBolt(LightningTemplate(0), near ? 1.0f : 0.0f, at, scale);
    ObjComponent* r = o->components[kObjSlotRenderer];
    EXPECT_TRUE(r);
    if (!r) return 0;
    EXPECT_EQ(kRenderUnlit, ObjRenderGetFlags(r) & kRenderUnlit);
    if (hidden) ObjRenderSetFlags(r, ObjRenderGetFlags(r) | kRenderHidden);
    gr_set_canvas(&canvas.c);
    EXPECT_TRUE(p3d_begin_new_context());
    m3_xform camera{};
    const float pitch = 0.5f, cp = std::cos(pitch), sp = std::sin(pitch);
    camera.m.v[0] = {cp, 0.0f, sp};
    camera.m.v[1] = {0.0f, 1.0f, 0.0f};
    camera.m.v[2] = {-sp, 0.0f, cp};
    camera.t = {0.0f, 0.0f, 2.0f};
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    p3d_start_frame();
    ObjRenderOpsOf(r)->ObjRenderDraw(reinterpret_cast<ObjRender*>(r));
    p3d_end_context();
    ObjectDelete(o->id);
    int drawn = 0;
    for (int y = 0; y < canvas.c.bm.h; ++y)
      for (int x = 0; x < canvas.c.bm.w; ++x) {
        const uint32_t p = canvas.at(x, y);
        if (p == 1) continue;
        ++drawn;
        EXPECT_GE(p, 150u) << "not a flash colour at " << x << "," << y;  // the ramp and its blends are light greys
      }
    return drawn;
  }
  std::vector<std::string> files_;
};

TEST_F(Bolts, NearBoltsAreThickFarOnesLinesHiddenOnesNothing) {
  ASSERT_GT(LightningRampSize(), 1);
  g2test::TestCanvas far(BMT_FLAT8, 96, 72), near(BMT_FLAT8, 96, 72), hidden(BMT_FLAT8, 96, 72);
  for (auto* c : {&far, &near, &hidden}) c->pixels.assign(c->pixels.size(), 1);
  const int lines = Draw(false, false, far);
  const int thick = Draw(true, false, near);
  EXPECT_GT(lines, 20);  // a line from the ground up into the view
  EXPECT_GT(thick, lines);
  EXPECT_EQ(0, Draw(true, true, hidden));
}

TEST_F(Bolts, TheRadiusCoversTheScaledTemplate) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  const BoltTemplate* t = LightningTemplate(3);
  ASSERT_TRUE(t);
  WorldObject* o = ObjectCreateBolt(t, 1.0f, at, 800.0f);
  ObjRender* r = ObjRenderOf(o);
  ASSERT_TRUE(r);
  EXPECT_GE(r->radius, 800.0f);  // at least the height to the cloud base
  const float w = std::fmax(t->bounds[1] - t->bounds[0], t->bounds[3] - t->bounds[2]);
  EXPECT_NEAR(std::sqrt(w * w + 1.0f) * 800.0f, r->radius, 1e-2f);
  ObjectDelete(o->id);
}

TEST_F(Bolts, FlashesLightTheCloudBaseOncePerCell) {
  // The flash pictures of the day: a white square each (colour 255).
  std::vector<ResWriteItem> items;
  for (int k = 0; k < 3; ++k) {
    BitmapItemHeader h;
    h.type = BMT_FLAT8, h.flags = BMF_POW2, h.w = 8, h.h = 8, h.row = 8, h.wlog = 3, h.hlog = 3;
    items.push_back({uint16_t(LightningFlashTexture(2, k)), kResFlagCompound, 2,
                     ResBuildCompound({BitmapItemWrite(h, Bytes(64, 255))})});
  }
  EXPECT_EQ(28266u, LightningFlashTexture(2, 0));
  OpenTestResFile(items, "bolt_flashes.res", &files_);
  // Up to three distant strikes; those in one cell of the deck are drawn once.
  const float camera[3] = {0.0f, 0.0f, 2.0f};
  int live = 0;
  for (int i = 0; i < 40 && live < 3; ++i) live += LightningStrike(camera, kStrikeFar) != nullptr;
  int count = 0;
  const LightningPoint* points = LightningPoints(&count);
  ASSERT_EQ(live, count);
  std::set<std::pair<int, int>> cells;
  for (int i = 0; i < count; ++i) {
    int column, row;
    float quad[4][3];
    StormCellQuad(points[i].point, &column, &row, quad);
    cells.insert({column, row});
    EXPECT_EQ(WorldWeatherState()->cloudBase, points[i].point[2]);
  }
  g2test::TestCanvas canvas(BMT_FLAT8, 64, 48);
  canvas.pixels.assign(canvas.pixels.size(), 1);
  gr_set_canvas(&canvas.c);
  ASSERT_TRUE(p3d_begin_new_context());
  m3_xform up{};  // looking straight up at the cloud base
  up.m.v[0] = {0.0f, 0.0f, 1.0f};
  up.m.v[1] = {0.0f, 1.0f, 0.0f};
  up.m.v[2] = {-1.0f, 0.0f, 0.0f};
  up.t = {points[0].point[0], points[0].point[1], 2.0f};
  p3d_set_view_xform(&up);
  p3d_set_zoom(1.0f);
  p3d_set_projection(1);
  p3d_start_frame();
  LightningDrawFlashes(true);
  p3d_end_context();
  EXPECT_EQ(int(cells.size()), LightningFlashesDrawn());
  EXPECT_NE(1u, canvas.at(32, 24));  // the flash above the first strike fills the middle of the view
}

}  // namespace
