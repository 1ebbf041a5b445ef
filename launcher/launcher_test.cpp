/*
 * Checks the launcher's path joining and its drawn pictures: separators, sizes and the icon's
 * alpha at two points.
 */
#include <gtest/gtest.h>

#include "launcher.h"

namespace {

TEST(LauncherPaths, OneBackslashBetweenPathAndName) {
  struct Case {
    const char* path;
    const char* name;
    const char* joined;
  } cases[] = {
      {"C:\\Games\\ZFK", "zfk.exe", "C:\\Games\\ZFK\\zfk.exe"},
      {"C:\\Games\\ZFK\\", "zfk.exe", "C:\\Games\\ZFK\\zfk.exe"},  // no second one
      {"/home/u/zfk-demo", "zfk.exe", "/home/u/zfk-demo\\zfk.exe"},
      {"", "setup.exe", "\\setup.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher::JoinPath(c.path, c.name), c.joined);
}

TEST(LauncherPictures, IconsInFourSizesAndTheBitmapFillItsPlace) {
  for (int size : {16, 24, 32, 48}) {
    const platform::DialogImage& icon = launcher::LauncherIcon(size);
    EXPECT_EQ(icon.width, size);
    ASSERT_EQ(icon.pixels.size(), static_cast<size_t>(size * size));
    EXPECT_EQ(icon.pixels[0] >> 24, 0u);                                        // corner outside the disc
    // Row size / 2, column size / 2: for 16 this is 128 + 8 = 136, the ninth pixel of the ninth
    // row.
    EXPECT_EQ(icon.pixels[static_cast<size_t>(size * size / 2 + size / 2)] >> 24, 255u);  // centre opaque
  }
  const platform::DialogImage& bitmap = launcher::LauncherBitmap();
  // The drawn size is fixed at 120 by 258 pixels, so changing the conversion from dialog units
  // must fail here.
  EXPECT_EQ(bitmap.width, platform::DialogUnitsToPixelsX(80));
  EXPECT_EQ(bitmap.height, platform::DialogUnitsToPixelsY(159));
}

}  // namespace
