/*
 * Checks the card's calls through the recorder, so no GL context is needed. Each test gets a newly
 * opened 64 x 48 screen with an empty log and zeroed counts, passes bare numbers as arguments,
 * then looks at sizes, report texts, frame pixels, counts or log lines.
 */
#include "0glide/0glide.h"

#include <gtest/gtest.h>

#include "0error/0error_testing.h"

namespace {

class CardRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GlideOpen(64, 48, false, true));
    EXPECT_FALSE(GlideOnGl());
    GlideLogEnable(true);
    GlideLogClear();
    GlideCountsReset();
  }
  void TearDown() override {
    GlideLogEnable(false);
    GlideLogClear();
    GlideClose();
  }
};

TEST_F(CardRecorder, TextureSizesFollowLevelAspectAndFormat) {
  struct Case {
    int lod, aspect, format;
    uint32_t bytes;
  };
  // The level sets the longer side and the aspect divides the other: level 1 at 8:1 is 128 x 16
  // texels, level 0 at 1:4 is 64 x 256. Formats 10 and 14 take two bytes per texel.
  const Case cases[] = {
      {1, 3, 5, 128 * 128},      {2, 3, 14, 64 * 64 * 2},  {1, 0, 5, 128 * 16},
      {0, 5, 2, 64 * 256},       {0, 4, 10, 128 * 256 * 2},
  };
  for (const Case& c : cases) {
    GlideTexInfo info{c.lod, c.lod, c.aspect, c.format, nullptr};
    EXPECT_EQ(grTexTextureMemRequired(3, &info), c.bytes) << c.lod << " " << c.aspect;
  }
}

TEST_F(CardRecorder, ValuesTheRendererDoesNotPassAreFatal) {
  FatalCatcher catcher;
  // Gives the report's message, or an empty string when the call returned normally, as the
  // accepted fog mode does below.
  const auto fatal = [](auto call) {
    try {
      call();
      return std::string();
    } catch (const FatalCaught& f) {
      return f.message;
    }
  };
  EXPECT_EQ(fatal([] { grColorCombine(2, 0, 0, 0, 0); }),
            "grColorCombine: value not supported by the card");
  EXPECT_EQ(fatal([] { grAlphaTestFunction(3); }),
            "grAlphaTestFunction: value not supported by the card");
  EXPECT_EQ(fatal([] { grAlphaBlendFunction(1, 5, 1, 0); }),
            "grAlphaBlendFunction: value not supported by the card");
  EXPECT_EQ(fatal([] {
              GlideTexInfo info{1, 1, 3, 7, nullptr};
              grTexSource(0, 0, 3, &info);
            }),
            "grTexSource: value not supported by the card");
  EXPECT_EQ(fatal([] { grFogMode(1); }), "");
}

TEST_F(CardRecorder, WriteLocksHandOutTheFrameAndKeepWhatWasWritten) {
  GlideLfbInfo info{};
  EXPECT_EQ(grLfbLock(1, 1, 0, 0, 0, &info), 1);
  ASSERT_NE(info.ptr, nullptr);
  EXPECT_EQ(info.strideInBytes, 128);
  // With 64 pixels of two bytes per row, index 64 + 3 is column 3 of the second row.
  static_cast<uint16_t*>(info.ptr)[64 + 3] = 0xF800;
  EXPECT_EQ(grLfbUnlock(1, 1), 1);
  EXPECT_EQ(grLfbLock(0, 1, 0, 0, 0, &info), 1);
  EXPECT_EQ(static_cast<uint16_t*>(info.ptr)[64 + 3], 0xF800);
  EXPECT_EQ(grLfbUnlock(0, 1), 1);
  EXPECT_EQ(GlideCountsGet().locks, 2);
}

TEST_F(CardRecorder, PaletteAndTrianglesAreCounted) {
  const uint32_t table[128] = {0x102030};
  grTexDownloadTablePartial(0, 2, table, 128, 255);
  GlideVertex v[3]{};
  // Corners (0,0), (10,0), (0,10) give a cross product of 10 * 10 = 100, so the area is positive
  // and the second draw must leave the count at 1.
  v[1].x = 10, v[2].y = 10;
  grDrawTriangle(&v[0], &v[1], &v[2]);
  grCullMode(2);  // positive areas (this one) are culled
  guDrawTriangleWithClip(&v[0], &v[1], &v[2]);
  EXPECT_EQ(GlideCountsGet().paletteSends, 1);
  EXPECT_EQ(GlideCountsGet().triangles, 1);
  EXPECT_EQ(GlideLog().front(), "grTexDownloadTablePartial 0 2 128 255 first=102030");
}

}  // namespace
