#include "5menu/5menudraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class MenuDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    MenuBuffersAllocate();
    MenuDraw().page = 0;
    std::memset(MenuDraw().dirty, 0, sizeof MenuDraw().dirty);
    MenuTileMapSet(nullptr);
    MenuPictureClear(0, 0, 40, 30);
  }
  void TearDown() override { MenuBuffersRelease(); }
  uint8_t* Px(uint8_t* buf, int x, int y) { return buf + (size_t(y) * 640 + size_t(x)) * 3; }
  // Tile 1's pixel (0, 0) set to `rgb`, the background pixel (0, 0) to `bg`.
  void OneTilePixel(const uint8_t rgb[3], const uint8_t bg[3]) {
    std::vector<uint8_t> sheet(kMenuTilesBytes, 0);
    std::memcpy(&sheet[16 * 3], rgb, 3);  // tile 1 starts at column 16
    MenuTilesConvert(sheet.data());
    std::memcpy(Px(MenuDraw().background, 0, 0), bg, 3);
    uint8_t map[kMenuCells] = {1};
    MenuTileMapSet(map);
    MenuMarkDirty(0, 0, 1, 1);
  }
};

TEST_F(MenuDrawing, TilePixelsShadowReplaceOrBlendOverTheBackground) {
  struct Case {
    uint8_t tile[3], bg[3], opaque[3], blend[3];
  } cases[] = {
      {{0, 51, 0}, {200, 100, 255}, {160, 80, 204}, {160, 80, 204}},  // shadow: (255 - 51) / 255
      {{10, 20, 30}, {100, 100, 100}, {10, 20, 30}, {55, 60, 65}},
      {{0, 20, 30}, {100, 100, 100}, {100, 100, 100}, {50, 60, 65}},  // one zero channel
      {{0, 0, 0}, {100, 90, 80}, {100, 90, 80}, {100, 90, 80}},
  };
  for (const Case& c : cases) {
    OneTilePixel(c.tile, c.bg);
    MenuComposeOpaque();
    EXPECT_EQ(0, std::memcmp(Px(MenuDraw().composed, 0, 0), c.opaque, 3)) << int(c.tile[1]);
    MenuComposeBlend();
    EXPECT_EQ(0, std::memcmp(Px(MenuDraw().composed, 0, 0), c.blend, 3)) << int(c.tile[1]);
  }
}

TEST_F(MenuDrawing, ARowOfColoursBlendsEachChannelToItsExactFloorHalf) {
  // Tile 1's first row all colours (odd and even values, 255s), the rest of
  // the tile empty; blended over a picture of other odd and even values.
  std::vector<uint8_t> sheet(kMenuTilesBytes, 0);
  for (int c = 0; c < 16; ++c)
    for (int k = 0; k < 3; ++k) sheet[size_t(16 + c) * 3 + size_t(k)] = uint8_t(c * 17 + k * 80 + 1);
  MenuTilesConvert(sheet.data());
  for (int c = 0; c < 16; ++c)
    for (int k = 0; k < 3; ++k) Px(MenuDraw().background, c, 0)[k] = Px(MenuDraw().background, c, 1)[k] = uint8_t(255 - c * 13 - k);
  uint8_t map[kMenuCells] = {1};
  MenuTileMapSet(map);
  MenuMarkDirty(0, 0, 1, 1);
  MenuComposeBlend();
  for (int c = 0; c < 16; ++c)
    for (int k = 0; k < 3; ++k) {
      int tile = c * 17 + k * 80 + 1, bg = 255 - c * 13 - k;
      EXPECT_EQ(Px(MenuDraw().composed, c, 0)[k], (tile % 256 + bg) / 2) << c << " " << k;
      EXPECT_EQ(Px(MenuDraw().composed, c, 1)[k], bg) << c << " " << k;  // the empty row: the picture
    }
}

TEST_F(MenuDrawing, TextSamplesAverageWithThePicture) {
  uint8_t pal[768] = {};
  pal[5 * 3] = 200;  // colour 5: red 200
  MenuPaletteBuild(pal);
  MenuMarkDirty(0, 0, 1, 1);
  MenuComposeOpaque();
  std::memset(Px(MenuDraw().composed, 0, 0), 40, 3);
  MenuDraw().text[0] = 5;  // one of four samples
  MenuComposeText();
  uint8_t* p = Px(MenuDraw().composed, 0, 0);
  EXPECT_EQ(p[0], (200 + 3 * 40) / 4);
  EXPECT_EQ(p[1], 30);
  // A sample in the right half of a cell, the left half empty.
  std::memset(Px(MenuDraw().composed, 15, 0), 40, 3);
  MenuDraw().text[31] = 5;
  MenuComposeText();
  EXPECT_EQ(Px(MenuDraw().composed, 15, 0)[0], (200 + 3 * 40) / 4);
}

TEST_F(MenuDrawing, AChangeIsPresentedOnceToEachPage) {
  std::vector<uint16_t> surface(640 * 480, 0);
  MenuDraw().background[0] = 0xFF;
  MenuMarkDirty(0, 0, 4, 4);
  int presented = 0;
  for (int frame = 0; frame < 4; ++frame) {
    MenuComposeOpaque();
    surface[0] = 0;
    MenuPresentTo(surface.data(), 640, 6);
    presented += surface[0] != 0;
  }
  EXPECT_EQ(presented, 2);
  EXPECT_EQ(surface[1], 0);
  // 5-5-5 keeps five bits of green.
  MenuDraw().background[1] = 0xFF;
  MenuMarkDirty(0, 0, 1, 1);
  MenuComposeOpaque();
  MenuPresentTo(surface.data(), 640, 5);
  EXPECT_EQ(surface[0], (0xF8 << 7) | (0xF8 << 2));
}

TEST_F(MenuDrawing, EveryPixelOfARunOfDirtyCellsIsConvertedAndNoOtherOne) {
  for (size_t i = 0; i < kMenuPictureBytes; ++i) MenuDraw().composed[i] = uint8_t(i * 37 + i / 640);
  for (int green : {6, 5}) {
    std::vector<uint16_t> surface(640 * 480, 0xABCD);
    std::memset(MenuDraw().dirty, 0, sizeof MenuDraw().dirty);
    MenuDraw().dirty[0][41] = MenuDraw().dirty[0][42] = MenuDraw().dirty[0][44] = 1;  // cells 1, 2 and 4 of row 1
    MenuDraw().page = 0;
    MenuPresentTo(surface.data(), 640, green);
    for (int y = 16; y < 32; ++y)
      for (int x = 0; x < 80; ++x) {
        const uint8_t* c = Px(MenuDraw().composed, x, y);
        uint16_t want = green == 6 ? uint16_t((c[0] & 0xF8) << 8 | (c[1] & 0xFC) << 3 | c[2] >> 3)
                                   : uint16_t((c[0] & 0xF8) << 7 | (c[1] & 0xF8) << 2 | c[2] >> 3);
        bool dirty = (x >= 16 && x < 48) || x >= 64;
        ASSERT_EQ(surface[size_t(y) * 640 + size_t(x)], dirty ? want : 0xABCD) << x << "," << y << " green " << green;
      }
  }
}

TEST_F(MenuDrawing, DirtyRectanglesAreClippedToTheGrid) {
  MenuMarkDirty(-20, -20, 30, 30);  // cells -1..1 each way: the -1s are dropped
  int count = 0;
  for (int i = 0; i < kMenuCells; ++i) count += MenuDraw().dirty[0][i];
  EXPECT_EQ(count, 4);
  EXPECT_EQ(MenuDraw().dirty[0][41], 1);
  MenuMarkDirty(630, 470, 50, 50);
  EXPECT_EQ(MenuDraw().dirty[1][kMenuCells - 1], 1);
  MenuMarkDirty(17, 0, 16, 1);  // x not on a cell edge: one more column
  EXPECT_EQ(MenuDraw().dirty[0][1] + MenuDraw().dirty[0][2] + MenuDraw().dirty[0][3], 3);
}

TEST_F(MenuDrawing, TileMapsMustHoldOneByteACell) {
  EXPECT_EQ(MenuTileMapCheck(1200), "");
  EXPECT_NE(MenuTileMapCheck(1199).find("1199 bytes"), std::string::npos);
  EXPECT_NE(MenuTileMapCheck(1201), "");
}

TEST_F(MenuDrawing, APopupsTilesVanishAndTheDimmedOnesComeBackExactly) {
  uint8_t map[kMenuCells] = {};
  map[0] = 5;
  map[1] = 127;
  map[2] = 128;  // a dimmed copy of "no tile" already: left as it is
  MenuTileMapSet(map);
  std::memset(MenuDraw().dirty, 0, sizeof MenuDraw().dirty);
  MenuTilesDim();
  EXPECT_EQ(MenuDraw().tileMap[0], 133);
  EXPECT_EQ(MenuDraw().tileMap[1], 255);
  EXPECT_EQ(MenuDraw().tileMap[2], 128);
  EXPECT_TRUE(MenuDraw().dirty[0][0] && MenuDraw().dirty[1][1]);
  EXPECT_FALSE(MenuDraw().dirty[0][3]);
  // The popup puts its own tiles down; closing takes them away.
  MenuDraw().tileMap[10] = 7;
  MenuDraw().tileMap[11] = 128;
  std::memset(MenuDraw().dirty, 0, sizeof MenuDraw().dirty);
  MenuTilesUndim();
  const uint8_t want[12] = {5, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int c = 0; c < 12; ++c) EXPECT_EQ(MenuDraw().tileMap[c], want[c]) << c;
  for (int c : {0, 1, 2, 10, 11}) EXPECT_TRUE(MenuDraw().dirty[0][c] && MenuDraw().dirty[1][c]) << c;
  EXPECT_FALSE(MenuDraw().dirty[0][3]);
}

TEST_F(MenuDrawing, TheCrosshairSitsCentredOnTheMouseAndIsClippedAtTheEdges) {
  // A font image whose cursor blocks are filled with colour 9 (shape 0) and
  // 10 (shape 1), palette entries red and blue.
  std::vector<uint8_t> font(size_t(640) * 480, 0);
  for (int r = 0; r < 21; ++r)
    for (int c = 0; c < 24; ++c) {
      font[size_t(424 + r) * 640 + size_t(c)] = 9;
      font[size_t(424 + r) * 640 + size_t(32 + c)] = 10;
    }
  uint8_t palette[768] = {};
  palette[9 * 3] = 255;
  palette[10 * 3 + 2] = 255;
  MenuPaletteBuild(palette);
  std::memset(MenuDraw().composed, 0, kMenuPictureBytes);
  MenuOverlaysDraw(1, 100, 100, font.data(), font.size());
  EXPECT_EQ(Px(MenuDraw().composed, 92, 93)[2], 255);  // 8 left, 7 up
  EXPECT_EQ(Px(MenuDraw().composed, 91, 93)[2], 0);
  EXPECT_EQ(Px(MenuDraw().composed, 115, 113)[2], 255);
  EXPECT_EQ(Px(MenuDraw().composed, 116, 113)[2], 0);
  // The arrow's corner is the mouse itself; at the bottom-right corner only
  // what lies on the screen is drawn (the sanitizers watch the rest).
  MenuOverlaysDraw(0, 630, 470, font.data(), font.size());
  EXPECT_EQ(Px(MenuDraw().composed, 639, 479)[0], 255);
  EXPECT_EQ(Px(MenuDraw().composed, 629, 470)[0], 0);
  // Marking before the next compose covers the last cursor and the new one.
  std::memset(MenuDraw().dirty, 0, sizeof MenuDraw().dirty);
  MenuPointerMark(-1, 0, 0);
  EXPECT_TRUE(MenuDraw().dirty[0][29 * 40 + 39]);
  EXPECT_FALSE(MenuDraw().dirty[0][0]);
  // Hidden: nothing is drawn.
  std::memset(MenuDraw().composed, 0, kMenuPictureBytes);
  MenuOverlaysDraw(-1, 100, 100, font.data(), font.size());
  EXPECT_EQ(Px(MenuDraw().composed, 100, 100)[0], 0);
}

}  // namespace
