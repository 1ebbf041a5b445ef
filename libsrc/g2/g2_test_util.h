// Test helpers of the 2D library: a clean library state with the flat drivers
// installed, and golden-image comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g2/canvas.h"
#include "g2/ops.h"
#include "g2/state.h"

namespace g2test {

inline void select_prim(gr_canvas* c) { gr_set_prim_ops(&gr_prim_table(gr_prim_kind_for_type(c->bm.type))); }

// What the 2D system's set-up does for memory canvases.
inline void install_flat_drivers() {
  g2_reset();
  gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
  gr_set_canvas_ops_table(GR_OPS_FLAT16, &gr_flat16_canvas_ops);
  gr_add_canvas_hook(select_prim, nullptr);
}

class G2Test : public ::testing::Test {
 protected:
  void SetUp() override { install_flat_drivers(); }
  void TearDown() override { g2_reset(); }
};

// A canvas over its own zeroed pixels.
struct TestCanvas {
  std::vector<uint8_t> pixels;
  gr_canvas c;
  TestCanvas(int type, int w, int h) {
    pixels.assign(static_cast<size_t>(w) * h * (type == BMT_FLAT16 ? 2 : 1), 0);
    gr_init_canvas(&c, pixels.data(), type, w, h);
  }
  // A canvas that goes while the library still names it (current, or saved
  // on the canvas stack by a 3D context the fixture ends after the test's
  // canvas went) leaves it naming no canvas instead of the freed one.
  ~TestCanvas() {
    G2State& s = g2();
    for (int i = 0; i < s.stack_top; ++i)
      if (s.stack[i] == &c) s.stack[i] = nullptr;
    if (s.cur == &c) gr_set_canvas(nullptr);
  }
  uint32_t at(int x, int y) const {
    if (c.bm.type == BMT_FLAT16) {
      const uint8_t* p = c.bm.bits + y * c.bm.row + 2 * x;
      return static_cast<uint32_t>(p[0] | p[1] << 8);
    }
    return c.bm.bits[y * c.bm.row + x];
  }
};

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The canvas as a BMP: 8-bit with a fixed test palette, 16-bit as a 16-bit
// 5-5-5 image. Rows bottom-up, padded to 4 bytes.
inline std::vector<uint8_t> canvas_bmp(const gr_canvas& c) {
  const bool hi = c.bm.type == BMT_FLAT16;
  const int w = c.bm.w, h = c.bm.h;
  const uint32_t row = ((hi ? 2u : 1u) * w + 3) & ~3u;
  const uint32_t offset = hi ? 54 : 54 + 1024;
  std::vector<uint8_t> b = {'B', 'M'};
  put32(b, offset + row * h);
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, w);
  put32(b, h);
  put16(b, 1);
  put16(b, hi ? 16 : 8);
  put32(b, 0);
  put32(b, row * h);
  for (int i = 0; i < 4; ++i) put32(b, 0);
  if (!hi) {
    for (int i = 0; i < 256; ++i) {
      // A palette that tells neighbouring indices apart.
      b.push_back(static_cast<uint8_t>((i * 37) & 0xFF));
      b.push_back(static_cast<uint8_t>((i * 91) & 0xFF));
      b.push_back(static_cast<uint8_t>((i * 151) & 0xFF));
      b.push_back(0);
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* p = c.bm.bits + y * c.bm.row;
    b.insert(b.end(), p, p + (hi ? 2 : 1) * w);
    b.resize(b.size() + (row - (hi ? 2 : 1) * w), 0);
  }
  return b;
}

// Compares the canvas with the golden picture at `path`; with the variable
// `update` set the file is written instead. A differing picture is kept at `kept`.
inline void expect_golden_file(const gr_canvas& c, const std::string& path, const char* update, const std::string& kept) {
  const std::vector<uint8_t> actual = canvas_bmp(c);
  if (std::getenv(update)) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), actual.size());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden " << path;
  const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected != actual) {
    std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), actual.size());
    ADD_FAILURE() << "golden " << path << " differs; actual kept in " << kept;
  }
}

// Compares with <dir>/<name>, dir relative to the source tree; G2_UPDATE_GOLDEN=1
// rewrites the file instead.
inline void expect_golden_in(const std::string& dir, const gr_canvas& c, const std::string& name) {
  const char* src = std::getenv("QM_SOURCE_DIR");
  const char* bin = std::getenv("QM_BINARY_DIR");
  expect_golden_file(c, std::string(src ? src : ".") + "/" + dir + "/" + name, "G2_UPDATE_GOLDEN",
                     std::string(bin ? bin : ".") + "/" + name + ".actual.bmp");
}

inline void expect_golden(const gr_canvas& c, const std::string& name) { expect_golden_in("libsrc/g2/testdata", c, name); }

}  // namespace g2test
