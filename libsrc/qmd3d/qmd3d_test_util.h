// Golden images of the 3D renderers' tests: compared with testdata/<name>;
// QMD3D_UPDATE_GOLDEN=1 rewrites the file, a difference keeps the actual image.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g2/g2_test_util.h"

namespace qmd3dtest {

// Compares the whole encoded bitmap byte for byte, header included, so there is no tolerance for a
// pixel that is slightly off.
inline void ExpectGolden(const gr_canvas& c, const std::string& name) {
  const char* src = std::getenv("QM_SOURCE_DIR");
  const std::string path = std::string(src ? src : ".") + "/libsrc/qmd3d/testdata/" + name;
  const std::vector<uint8_t> actual = g2test::canvas_bmp(c);
  // Being set is enough, even to an empty value or 0. Nothing is compared in that case.
  if (std::getenv("QMD3D_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), std::streamsize(actual.size()));
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // Returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(in) << "missing golden " << path;
  const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected != actual) {
    const char* bin = std::getenv("QM_BINARY_DIR");
    // The name keeps its own ending, as in scene_front_8.bmp.actual.bmp.
    const std::string kept = std::string(bin ? bin : ".") + "/" + name + ".actual.bmp";
    std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), std::streamsize(actual.size()));
    ADD_FAILURE() << "golden " << name << " differs; actual kept in " << kept;
  }
}

}  // namespace qmd3dtest
