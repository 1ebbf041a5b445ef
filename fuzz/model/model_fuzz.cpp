// Model blocks from outside: the loader must refuse every bad one, and a block
// it accepts must render and answer segment queries without a fault.  Run
// with -close_fd_mask=2: the loader reports every refusal on stderr.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "g2/canvas.h"
#include "g2/state.h"
#include "m3d/p3d.h"
#include "m3d/p3d_model.h"

namespace {
// Prepares the renderer once with a small canvas and driver functions that draw nothing, then
// takes each input as a model block. A block the loader refuses ends the run; an accepted one is
// rendered and then tested against a line segment. The renderer state from Setup is shared by all
// inputs.
void NoSetup(p3d_source) {}
const p3d_setup_fn kSetups[32] = {NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup,
                                  NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup,
                                  NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup,
                                  NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup};
int Poly(int, p3d_point**) { return 0; }
int Line(p3d_point*, p3d_point*) { return 0; }
int Dot(p3d_point*) { return 0; }

bool Setup() {
  // Static, because the canvas and its pixels stay in use after Setup returns; 64 * 48 gives one
  // byte per pixel.
  static std::vector<std::uint8_t> pixels(64 * 48);
  static gr_canvas canvas;
  g2_reset();
  p3d_init(-1, -1, -1, -1, -1);
  p3d_set_driver_prims(kSetups, Poly, Line, Dot);
  gr_init_canvas(&canvas, pixels.data(), BMT_FLAT8, 64, 48);
  gr_set_canvas(&canvas);
  p3d_begin_new_context();
  p3d_reselect_all();
  m3_xform cam;
  m3_xform_identity(&cam);
  cam.t = {-20, 1, 2};
  p3d_set_view_xform(&cam);
  p3d_start_frame();
  p3d_light_default();
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static initialiser runs Setup on the first input only.
  static const bool ready = Setup();
  (void)ready;
  const std::vector<std::uint8_t> block(data, data + size);
  p3d_model model;
  std::string why;
  if (!p3d_model_load(&model, block.data(), block.size(), "fuzz", 4, &why)) return 0;
  const std::int32_t params[4] = {1000, 0x3F800000, -7, 16384};
  p3d_model_render(&model, params);
  // The segment's midpoint is (0, 0, 0), so it passes through the origin. The query holds
  // pointers, so both ends must outlive the test.
  const m3_vector a = {-20, 0.5f, 0.3f}, b = {20, -0.5f, -0.3f};
  p3d_segment_query q;
  q.start = &a;
  q.end = &b;
  p3d_model_segment_test(&model, &q);
  return 0;
}
