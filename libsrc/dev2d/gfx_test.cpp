/*
 * Runs the open, mode, draw and close paths against a fake display that records what reaches it.
 * The fixture resets both the g2 and the driver state around each test, and a test gets a device
 * only if it installs the binder itself; otherwise the system runs without one. Counters for
 * opens, closes and releases check the device's lifetime, and the blit log and tracked pointers
 * show which canvases reached it.
 */
#include "dev2d/gfx.h"
#include "g2/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "g2/g2_test_util.h"
#include "g2/state.h"

namespace {

using g2test::TestCanvas;

// A display device with one front buffer and the modes 20 (640x480x8),
// 46 (640x480x16) and 59 (640x480x24).
class FakeSurface final : public gr_device_surface {
 public:
  explicit FakeSurface(std::vector<int>* log, int id) : log_(log), id_(id) {}
  void Blit(int x, int y, gr_device_surface* source) override {
    // Packs one blit into a number: surface 8 at (3, 4) is logged as 8034.
    log_->push_back(id_ * 1000 + x * 10 + y);
    (void)source;
  }
  // Each GetSurface call makes a new object, so the release that follows a blit has to destroy it.
  void Release() override { delete this; }

 private:
  std::vector<int>* log_;
  int id_;
};

class FakeDisplay : public gr_display_device {
 public:
  // Large enough for 640x480 at 16 bits, the deepest mode the tests draw in.
  std::vector<uint8_t> front = std::vector<uint8_t>(640 * 480 * 2);
  std::vector<uint8_t**> tracked;
  std::vector<int> blits;
  gr_screen* screen = nullptr;
  int mode = GR_MODE_NONE;
  int opens = 0, closes = 0, releases = 0;
  bool fail_open = false, give_surfaces = false;

  int32_t Open(gr_screen* s, int) override {
    ++opens;
    screen = s;
    // Any nonzero result counts as failure; the install routine turns it into -1.
    return fail_open ? 0x80004005 : 0;
  }
  int32_t Close() override {
    ++closes;
    return 0;
  }
  int32_t SetMode(int m, int) override {
    const gr_mode_info& e = gr_mode_table()[m];
    mode = m;
    screen->w = e.w;
    screen->h = e.h;
    // Depth is rounded up to whole bytes, so 640 pixels take 640 bytes at 8 bits and 1280 at 16.
    screen->row = e.w * ((e.depth + 7) / 8);
    screen->front = front.data();
    return 0;
  }
  int32_t GetModeInfo() override { return mode; }
  int32_t ModeCall6() override { return 6; }
  int32_t ModeCall7() override { return 7; }
  void GetModes(int16_t* list, gr_mode_info* table) override {
    // The closing -1 ends the mode list.
    const int16_t modes[] = {20, 46, 59, -1};
    std::copy(std::begin(modes), std::end(modes), list);
    // Gives mode 20 the flag that the search with flags looks for later.
    table[20].flags |= 0x10;
  }
  int32_t SetPalette(int, int, const uint8_t*) override { return 1; }
  int32_t GetPalette(int, int, uint8_t*) override { return 1; }
  int32_t TrackPointer(uint8_t** address, int action) override {
    // Only addresses within the front buffer are tracked. The list keeps the location of the
    // pointer, not its value, so two canvases on the same screen are separate entries.
    const bool inside = *address >= front.data() && *address < front.data() + front.size();
    if (action == 0 && inside) tracked.push_back(address);
    if (action == 1) tracked.erase(std::remove(tracked.begin(), tracked.end(), address), tracked.end());
    return inside ? 1 : 0;
  }
  gr_device_surface* GetSurface(const gr_bitmap* bm) override {
    if (!give_surfaces) return nullptr;
    return new FakeSurface(&blits, bm->w);
  }
  // Only counts, because the fixture owns the fake and destroys it itself.
  void Release() override { ++releases; }
};

FakeDisplay* g_fake = nullptr;
gr_display_device* bind_fake() { return g_fake; }

class Gfx : public ::testing::Test {
 protected:
  void SetUp() override {
    g2_reset();
    gd_reset();
    g_fake = &fake;
  }
  void TearDown() override {
    // Closing comes first, while the fake is still bound and can take its close and release calls.
    GfxClose();
    g2_reset();
    gd_reset();
    g_fake = nullptr;
  }
  FakeDisplay fake;
};

TEST_F(Gfx, OpenTwiceAndCloseUnopened) {
  EXPECT_EQ(GfxClose(), 0);
  EXPECT_EQ(g2().num_hooks, 0);
  EXPECT_EQ(GfxOpen(), 0);
  EXPECT_EQ(GfxOpen(), 0);
  // The second open returned early; adding the hook again would give 2.
  EXPECT_EQ(g2().num_hooks, 1);
  EXPECT_TRUE(GfxIsOpen());
  // The set-up makes the scratch arena the 3D pipeline and palettes draw on.
  EXPECT_NE(p3d_temp_get_arena(), nullptr);
  EXPECT_EQ(GfxClose(), 0);
  EXPECT_EQ(g2().num_hooks, 0);
  EXPECT_FALSE(GfxIsOpen());
  EXPECT_EQ(p3d_temp_get_arena(), nullptr);
}

int g_portal_inits = 0;

TEST_F(Gfx, OpenInstallsWholePrimitiveTablesAndStartsThePortalMappersOnce) {
  g_portal_inits = 0;
  // The lambda captures nothing, so it converts to the plain function pointer the setter takes,
  // and the count has to live in a global.
  GfxSetPortalInit([] { ++g_portal_inits; });
  ASSERT_EQ(GfxOpen(), 0);
  EXPECT_EQ(GfxOpen(), 0);
  EXPECT_EQ(g_portal_inits, 1);
  // Polygons can be prepared on every kind of canvas without the 3D path.
  for (int k = 0; k < GR_PRIM_KINDS; ++k) {
    const gr_prim_ops& p = gr_prim_table(k);
    EXPECT_NE(p.flat_setup, nullptr) << k;
    EXPECT_NE(p.tex_setup, nullptr) << k;
    EXPECT_NE(p.lit_tex_setup, nullptr) << k;
    // Gouraud set-up is present just for 8-bit canvases.
    EXPECT_EQ(p.gouraud_setup != nullptr, k == GR_PRIM_FLAT8) << k;
  }
  GfxClose();
  GfxSetPortalInit(nullptr);
}

TEST_F(Gfx, WithoutADeviceMemoryCanvasesStillDraw) {
  // No binder is installed, so opening succeeds with a null display.
  ASSERT_EQ(GfxOpen(), 0);
  EXPECT_EQ(comdfcn.set_mode(20, 0), -1);
  EXPECT_EQ(comdfcn.get_mode(), -1);
  // Without a device the palette call hands back its first index, here 5.
  EXPECT_EQ(comdfcn.set_palette(5, 1, nullptr), 5);
  TestCanvas c(BMT_FLAT16, 8, 8);
  // Selecting the canvas runs the hook, which switches to the 16-bit primitives.
  gr_set_canvas(&c.c);
  EXPECT_EQ(gr_get_prim_ops(), &gr_prim_table(GR_PRIM_FLAT16));
  c.c.colour = 0x1234;
  // Coordinates carry 16 fraction bits, so 7 << 16 is pixel 7.
  const gr_point_fix a{0, 0}, b{7 << 16, 7 << 16};
  gr_get_prim_ops()->line(&a, &b);
  EXPECT_EQ(c.at(7, 7), 0x1234u);
}

TEST_F(Gfx, InstallOpensTheDeviceAndModesFollowIt) {
  gd_set_display_binder(bind_fake);
  ASSERT_EQ(GfxOpen(), 0);
  EXPECT_EQ(fake.opens, 1);
  EXPECT_EQ(gr_find_mode(640, 480, 8), 20);
  EXPECT_EQ(gr_find_mode_flags(640, 480, 8, 0x10), 20);
  EXPECT_EQ(gr_find_mode(640, 480, 16), 46);
  // The device never listed an 800x600 mode, so the search fails.
  EXPECT_EQ(gr_find_mode(800, 600, 16), -1);

  EXPECT_EQ(gr_set_screen_mode(46, 0), 0);
  EXPECT_EQ(gr_screen_type(), BMT_FLAT16);
  EXPECT_EQ(gr_get_screen_mode(), 46);
  EXPECT_EQ(gr_screen_row(), 1280);
  // A 24-bit mode: the device table refuses it and the screen type is -1.
  EXPECT_EQ(comdfcn.set_mode(59, 0), -1);
  EXPECT_EQ(gr_screen_type(), -1);
  // The refused call returned before storing its mode, so 46 is still reported.
  EXPECT_EQ(gr_get_screen_mode(), 46);

  EXPECT_EQ(gr_set_screen_mode(20, 0), 0);
  EXPECT_EQ(gr_screen_type(), BMT_FLAT8);
  // The planar type is only the request; the canvas comes back with the screen's 8-bit type and
  // points at the front buffer.
  gr_canvas* screen = gr_alloc_canvas(BMT_PLANAR, 640, 480);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->bm.bits, fake.front.data());
  EXPECT_EQ(screen->bm.type, BMT_FLAT8);
  EXPECT_EQ(screen->bm.row, 640);
  EXPECT_NE(screen->bm.surface & BMS_REGISTERED, 0);
  ASSERT_EQ(fake.tracked.size(), 1u);
  gr_canvas sub;
  gr_make_sub_canvas(screen, &sub, 4, 4, 10, 10);
  // The sub-canvas holds its own pointer into the front buffer, so it is tracked separately.
  EXPECT_EQ(fake.tracked.size(), 2u);
  gr_close_canvas(&sub);
  gr_free_canvas(screen);
  // Closing one canvas and freeing the other must take both pointers off the list, or the device
  // would keep the address of a dead one.
  EXPECT_TRUE(fake.tracked.empty());

  EXPECT_EQ(GfxClose(), 0);
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(fake.releases, 1);
  EXPECT_EQ(g2().display, nullptr);
}

TEST_F(Gfx, FailedOpenIsReturned) {
  fake.fail_open = true;
  gd_set_display_binder(bind_fake);
  // The device's own error code does not come through; the caller sees -1.
  EXPECT_EQ(GfxOpen(), -1);
  EXPECT_FALSE(GfxIsOpen());
}

TEST_F(Gfx, DeviceCanvasesOnlyBlitThroughTheDevice) {
  gd_set_display_binder(bind_fake);
  ASSERT_EQ(GfxOpen(), 0);
  TestCanvas c(BMT_FLAT8, 8, 8);
  // This flag makes gr_set_canvas choose the device table instead of the 8-bit one.
  c.c.bm.flags |= BMF_DEVICE;
  c.c.colour = 3;
  gr_set_canvas(&c.c);
  EXPECT_EQ(gr_get_canvas_ops()->blit, gd_device_canvas_ops.blit);
  gr_set_pixel(3, 1, 1);
  gr_draw_hline(0, 2, 7);
  gr_draw_vline(2, 0, 7);
  gr_fill_rect(0, 0, 8, 8);
  // The pixel, line and fill calls above went to the null table, so memory is untouched.
  EXPECT_TRUE(std::all_of(c.pixels.begin(), c.pixels.end(), [](uint8_t p) { return p == 0; }));
  uint8_t px[4] = {1, 1, 1, 1};
  gr_bitmap bm;
  gr_init_bitmap(&bm, px, BMT_FLAT8, 0, 2, 2);
  // Zero comes back although nothing was drawn, so the empty log is the real check.
  EXPECT_EQ(gr_draw_bitmap(&bm, 3, 4), 0);  // no surfaces: nothing drawn
  EXPECT_TRUE(fake.blits.empty());
  fake.give_surfaces = true;
  gr_draw_bitmap(&bm, 3, 4);
  // The fake uses the bitmap width as surface id, and 8 is the canvas while the source would be 2.
  EXPECT_EQ(fake.blits, (std::vector<int>{8034}));  // the canvas's surface takes the bitmap at (3, 4)
  EXPECT_TRUE(std::all_of(c.pixels.begin(), c.pixels.end(), [](uint8_t p) { return p == 0; }));
}

TEST_F(Gfx, NoSavedStatesWithTheCommonTable) {
  ASSERT_EQ(GfxOpen(), 0);
  EXPECT_EQ(gd_saved_states(), 0);
  // Zero means that no state was stored, which is why the count below does not move.
  EXPECT_EQ(gd_save_state(), 0);
  EXPECT_EQ(gd_saved_states(), 0);
}

}  // namespace
