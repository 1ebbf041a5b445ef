// Test help for the sky's modules: resource files written into the test's
// temporary directory and opened, and the small day palette the tests draw in.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "world/shadtab.h"

// Writes `items` to `name` in the temporary directory and opens it; the path
// goes to `files` for the test to remove. The name carries the process id, as
// the tests run side by side and share the temporary directory.
inline void OpenTestResFile(const std::vector<ResWriteItem>& items, const std::string& name,
                            std::vector<std::string>* files) {
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(ResBuildFile(items, name.c_str(), &file, &error)) << error;
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  files->push_back(path);
  ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
}

// The day palette: 0 black, 1 sky blue, 2 grass, 3 white, the rest a grey ramp.
inline void OpenTestDayPalette(std::vector<std::string>* files) {
  uint8_t rgb[768] = {};
  const uint8_t first[4][3] = {{0, 0, 0}, {96, 144, 224}, {72, 128, 56}, {255, 255, 255}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = first[i][k];
  for (int i = 4; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
  OpenTestResFile({{kResPaletteDay, 0, 0, ShadePaletteItem(rgb)}}, "sky_palette.res", files);
}

// The software renderer as a test starts it: flat drivers, the span buffer,
// the 3D context and its point pool, and the canvas primitives.
inline void ResetTestRenderer() {
  g2test::install_flat_drivers();
  gr_span_reset();
  qmd3d_sw_reset();
  p3d_temp_release();
  p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
  pt_reset();
  pt_init();
  qmd3d_install_canvas_prims();
}

// Whether `pixel` is palette colour `colour` seen through some fog level.
inline bool Fogged(uint32_t pixel, uint8_t colour) {
  for (float d = 1.0f; d < 1e7f; d *= 1.05f)
    for (bool weather : {false, true})
      if (FogTableFor(d, weather)[colour] == pixel) return true;
  return false;
}

// Compares the canvas with the golden picture testdata/<name> (the tests run
// in the module's directory); SKY_UPDATE_GOLDEN=1 writes it instead. A
// differing picture is kept in the temporary directory to look at.
inline void ExpectSkyGolden(const gr_canvas& c, const std::string& name) {
  g2test::expect_golden_file(c, "testdata/" + name, "SKY_UPDATE_GOLDEN", ::testing::TempDir() + name + ".actual.bmp");
}
