/*
 * Tests the list reader, the refresh rule and the impostor sprites. The first fixture feeds script
 * text to the reader and drives the refresh with made-up camera poses, checking the counters and
 * valid marks it leaves. The second sets up a view, a small mesh and a sprite plan, then calls the
 * render and resample steps directly. All of them work on global tables, so each fixture clears
 * them around every test.
 */
#include "5tobject/5tobject.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "1model/1model.h"
#include "1model/1pbo_testing.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3tobj/3tobj.h"
#include "3view/3view.h"

namespace {

class TerrainObjectList : public ::testing::Test {
 protected:
  void SetUp() override { TerrainObjectsRelease(); }
  void TearDown() override { TerrainObjectsRelease(); }
  void Read(const std::string& text) { TerrainObjectsReadText("S3\\tobjects.txt", text.data(), text.size()); }
  // Builds a list in which every type has the same level count and distance, and shading 2.
  static std::string List(int types, int levels, int distance = 40000) {
    std::string s = "CreateTerrainObjects(" + std::to_string(types);
    for (int i = 0; i < types; ++i)
      s += ", \"\", " + std::to_string(levels) + ", " + std::to_string(distance) + ", 2";
    return s + ");";
  }
  // A turn of a radians about the z axis. The view change between two of these is 2 * (1 -
  // cos(difference)).
  static Matrix Yaw(double a) {
    Matrix m{};
    m.m[0][0] = std::cos(a), m.m[0][1] = std::sin(a);
    m.m[1][0] = -std::sin(a), m.m[1][1] = std::cos(a);
    m.m[2][2] = 1;
    return m;
  }
};

TEST_F(TerrainObjectList, LevelDistancesFollowTheScaleFactors) {
  Read(List(1, 8, 40000));
  const TerrainObjectType& t = TerrainObjects.types[0];
  const double expected[8] = {1.0, 0.8, 0.5989, 0.4343, 0.3080, 0.2145, 0.1472, 0.0997};
  for (int l = 0; l < 8; ++l) {
    EXPECT_NEAR(TerrainObjects.scale[l], expected[l], 5e-5) << l;
    EXPECT_EQ(t.levelDistance[l], int32_t(40000 + (40000 / TerrainObjects.scale[l] - 40000) * 10 / 17.0));
  }
  // The first factor is exactly 1, so the listed distance comes through unchanged.
  EXPECT_EQ(t.levelDistance[0], 40000);
  // With all eight levels in use the end mark sits in the ninth entry.
  EXPECT_EQ(t.levelDistance[8], 1 << 30);
  // The second list writes over the same entry, so the old distance in level 1 must give way to
  // the end mark.
  Read(List(1, 1, 5000));
  EXPECT_EQ(TerrainObjects.types[0].levelDistance[0], 5000);
  EXPECT_EQ(TerrainObjects.types[0].levelDistance[1], 1 << 30);
}

TEST_F(TerrainObjectList, TwentyTypesUseFifteen) {
  Read(List(20, 2));
  // The count stays at 20, not the 15 handed to the renderer, because the release walks the whole
  // list.
  EXPECT_EQ(TerrainObjects.typeCount, 20);
}

TEST_F(TerrainObjectList, BadListsAreRefusedNamingTheFile) {
  FatalCatcher catcher;
  // One type too many, one level too many and one level too few.
  for (const std::string& text : {List(33, 1), List(1, 9), List(1, 0)}) {
    try {
      Read(text);
      FAIL() << text;
    } catch (const FatalCaught& c) {
      EXPECT_NE(c.message.find("S3\\tobjects.txt"), std::string::npos) << c.message;
    }
    TerrainObjectsRelease();
  }
}

TEST_F(TerrainObjectList, SmallTurnsRefreshOneTypeAFrameLargeOnesAll) {
  Read(List(3, 2));
  // The first refresh after a release is a full one, so the base count is taken after it.
  TerrainObjectsRefresh(Yaw(0), 0);
  const int full = TerrainObjects.fullRefreshes;
  // 2 * (1 - cos 0.05) is about 0.0025, far under the limit.
  EXPECT_LT(TerrainObjectsViewChange(Yaw(0.05), 0, Yaw(0), 0), 0.08);
  // A few degrees a frame: no full refresh while the change stays below 0.08.
  TerrainObjectKinds[0].spriteUsed[0] = 1;
  TerrainObjectKinds[1].spriteUsed[0] = 1;
  TerrainObjectsRefresh(Yaw(0.05), 0);
  EXPECT_EQ(TerrainObjects.fullRefreshes, full);
  // Both sprites become valid without a full refresh, because a level newly asked for is rendered
  // at once.
  EXPECT_EQ(TerrainObjects.done[0][0], 1);
  EXPECT_EQ(TerrainObjects.done[1][0], 1);
  // The renderer stops asking: the sprites are no longer valid.
  TerrainObjectKinds[0].spriteUsed[0] = 0;
  TerrainObjectsRefresh(Yaw(0.1), 0);
  EXPECT_EQ(TerrainObjects.done[0][0], 0);
  // A turn of 30 degrees, a height change of 9 km or a new plan: everything again.
  TerrainObjectsRefresh(Yaw(0.6), 0);
  // The stored pose is still the one at yaw 0, as the small turns did not replace it: 2 * (1 - cos
  // 0.6) is about 0.35.
  EXPECT_EQ(TerrainObjects.fullRefreshes, full + 1);
  // The pose is unchanged; the height alone gives 900000 * 0.00001 = 9.
  TerrainObjectsRefresh(Yaw(0.6), -900000);
  EXPECT_EQ(TerrainObjects.fullRefreshes, full + 2);
  // Neither pose nor height changes now, so only the flag can cause the refresh, which must also
  // clear it.
  SpritePlan.rerender = true;
  TerrainObjectsRefresh(Yaw(0.6), -900000);
  EXPECT_EQ(TerrainObjects.fullRefreshes, full + 3);
  EXPECT_FALSE(SpritePlan.rerender);
}

// A sprite plan for one kind of radius 500 first seen at 10,000 on a
// 640 x 480 screen: level 0 is 3 x 500 x 478 / 10,000 = 71 pixels wide.
class Impostors : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewTablesInit();
    Task t{};
    ViewTaskInit(&t);
    // Copied out before the task is destroyed, since the view state belongs to the task.
    view_ = *static_cast<ViewState*>(t.data);
    ViewTaskDestroy(&t);
    ViewSetWindow(&view_, 640, 480);
    ViewSetProjection(&view_, 640, 480, PixelFormat{5, 6, 5, 11, 5, 0, {0, 0}});
    std::vector<uint8_t> bytes = PboWrite(SmallMesh());
    std::string error;
    // The fixture owns the mesh and the kind only points to it, so TearDown clears the kinds while
    // the mesh still exists.
    mesh_ = PboParse(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(mesh_) << error;
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
    TerrainObjectKind& k = TerrainObjectKinds[0];
    k.levels = 1;
    k.mesh[0] = mesh_.get();
    k.levelDistance[0] = 10000;
    for (int c = 0; c < 128; ++c)
      ObjectClut.palette[c][0] = uint8_t(2 * c), ObjectClut.palette[c][1] = uint8_t(255 - c),
      ObjectClut.palette[c][2] = uint8_t(c);
    // Makes entry 5 the one pure red, so the nearest match for a red cell is known.
    ObjectClut.palette[5][0] = 255, ObjectClut.palette[5][1] = ObjectClut.palette[5][2] = 0;
    // Comes after the kind is filled in, because the plan is worked out from the kind's distance
    // and mesh.
    TerrainSpritePlanReset();
    RasterBuffersSetScreen(640, 480, PixelFormat{5, 6, 5, 11, 5, 0, {0, 0}});
    ASSERT_TRUE(RasterBuffersSetup());
    ASSERT_GT(SpritePlan.width, 20);
  }
  void TearDown() override {
    TerrainSpritePlanReset();
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
  }
  // A picture with the cells of rows top..bottom, columns left..right set.
  static ImpostorPicture Picture(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t cell) {
    ImpostorPicture p;
    p.width = SpritePlan.width, p.height = SpritePlan.height;
    // 0xFF marks a cell with nothing drawn, and a row extent of -1, -1 a row without cells.
    p.cells.assign(size_t(p.width) * size_t(p.height), 0xFF);
    p.rows.assign(size_t(p.height), CellExtentRow{-1, -1});
    for (int32_t y = top; y <= bottom; ++y) {
      p.rows[size_t(y)] = {int16_t(left), int16_t(right)};
      for (int32_t x = left; x <= right; ++x) p.cells[size_t(y) * size_t(p.width) + size_t(x)] = cell;
    }
    p.empty = false;
    return p;
  }
  const SpriteImage& Image(int32_t level) { return SpritePlan.images[size_t(level)]; }
  ViewState view_{};
  std::unique_ptr<PboMesh> mesh_;
};

TEST_F(Impostors, AWholePictureBecomesOpaquePaletteOffsetsWithItsShadeRow) {
  const int32_t W = SpritePlan.width, H = SpritePlan.height;
  // Pure red, shade row 7: the offset is row x 256 + 2 x the nearest palette entry.
  const uint32_t cell = 0xF8000000u | 7;
  ImpostorResample(Picture(0, 0, W - 1, H - 1, cell), 0, 0);
  // The inverse table is indexed by 15-bit colour, five bits a channel; 0x7C00 is full red.
  const int32_t index = SpritePlan.inverse[0x7C00];
  EXPECT_EQ(index, 5);
  const SpriteImage& img = Image(0);
  // Entries 2 to 5 of the header are the first and last row and the first and last column in use.
  EXPECT_EQ(img.header[2], 0);
  EXPECT_EQ(img.header[3], H - 1);
  EXPECT_EQ(img.header[4], 0);
  EXPECT_EQ(img.header[5], W - 1);
  // Level 0 has the picture's own size, so cells map one to one: 7 * 256 + 2 * 5 = 1802.
  EXPECT_EQ(img.pixels[0], 7 * 256 + 2 * index);
  EXPECT_EQ(img.pixels[size_t(W) * size_t(H) - 1], 7 * 256 + 2 * index);
}

TEST_F(Impostors, CoverageClassesAndTransparencyFollowTheSpreadWeights) {
  // Level 3 is about 0.43 of level 0: one picture cell covers under half a
  // sprite cell (transparent); a 2 x 2 block most of one (75 % or opaque).
  const uint32_t cell = 0x00F80000u;  // green, row 0
  ImpostorResample(Picture(10, 10, 10, 10, cell), 0, 3);
  const SpriteImage& lone = Image(3);
  // One picture cell covers about 0.43 * 0.43 = 0.19 of a sprite cell. A first row of 0x8000
  // stands for a sprite with nothing to draw.
  EXPECT_EQ(lone.header[2], 0x8000) << "a single cell spread thin is not drawn";
  ImpostorResample(Picture(0, 0, SpritePlan.width - 1, SpritePlan.height - 1, cell), 0, 3);
  const SpriteImage& full = Image(3);
  const int32_t w = SpritePlan.levelW[3];
  int opaque = 0, partial = 0;
  for (int32_t i = 0; i < w * SpritePlan.levelH[3]; ++i) {
    const uint16_t p = full.pixels[i];
    // With bit 15 clear a pixel is opaque, exactly 0x8000 is transparent, and anything else must
    // carry a blend class in bits 13 and 14.
    if (!(p & 0x8000)) ++opaque;
    else if (p != 0x8000) {
      ++partial;
      EXPECT_NE(p & 0x6000, 0) << "a partly covered cell blends";
    }
  }
  EXPECT_GT(opaque, w);  // the inside
  EXPECT_EQ(full.header[2], 0);
  // An empty picture empties the sprite again.
  ImpostorPicture none;
  // The default picture has no size and no cells, and must still overwrite the whole sprite.
  ImpostorResample(none, 0, 3);
  EXPECT_EQ(Image(3).header[2], 0x8000);
  EXPECT_EQ(Image(3).pixels[0], 0x8000);
}

TEST_F(Impostors, TheModelIsRenderedIntoThePictureFacingTheCamera) {
  // The camera 600 above the ground (z grows downwards) looking along +y.
  ViewProjection.cameraPosition = Vec{0, 0, WorldHeightAt(0, 10000, 0) - 600.0};
  // The third row is the view direction, +y; the second points up, towards negative z.
  ViewProjection.cameraOrientation = Matrix{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, 0};
  static uint8_t pages[2 * 65536 + 65536];
  // Rounds up to a 64 KB boundary. The array is one page larger than needed, so two whole pages
  // remain after it.
  uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pages) + 65535) & ~uintptr_t(65535));
  std::fill(base, base + 2 * 65536, uint8_t(6));  // every texel colour entry 3
  TerrainObjectKinds[0].textureBase[0] = base;
  TerrainObjectKinds[0].lightingMode = 0;
  ReciprocalTableBuild();
  static uint16_t frame[16];
  RasterSetFrame(reinterpret_cast<uint8_t*>(frame), 8, 4, 4, 0xF7DE);
  ImpostorPicture picture;
  const bool drawn = ImpostorRender(0, 0, &picture);
  TerrainObjectKinds[0].textureBase[0] = nullptr;
  ASSERT_EQ(picture.width, SpritePlan.width);
  ASSERT_TRUE(drawn);
  int covered = 0;
  for (uint32_t c : picture.cells)
    if (c != 0xFF) {
      ++covered;
      // Texel value 6 is twice entry 3, so each drawn cell must have that entry's colour in its
      // upper 24 bits.
      EXPECT_EQ(c & 0xFFFFFF00u, SpritePlan.cellColours[3]);
      EXPECT_EQ(c & 0xFF, 0u) << "unlit: shade row 0";
    }
  // Without this the loop would also pass on a picture with nothing in it.
  EXPECT_GT(covered, 0);
}

}  // namespace
