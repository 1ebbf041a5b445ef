// scene3d: draws the 3D renderers' test scenes (the demo aircraft from fixed
// cameras and a textured floor) through the software path on 8- and 16-bit
// canvases and, when a hardware 3D device is detected, through it, and writes
// each picture as a BMP file.
//
//   scene3d <aircraft.bin | aircraft.txt> <output directory> [640 480]
//
// Prints the hardware detection result and, per scene, the mean difference
// per channel between the hardware and the 16-bit software picture.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/ops.h"
#include "g2/palette.h"
#include "g2/span.h"
#include "g2/state.h"
#include "platform/display.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "qmd3d/qmd3d_hw.h"
#include "qmd3d/qmd3d_scenes.h"

namespace {

// Set as a canvas hook in main, so that the primitive table follows the canvas type as the scenes
// move between 8-bit and 16-bit pictures.
void SelectPrim(gr_canvas* c) { gr_set_prim_ops(&gr_prim_table(gr_prim_kind_for_type(c->bm.type))); }

// A picture on a platform surface, so that it is written as the display writes frames.
struct Picture {
  platform::Surface* surface;
  gr_canvas canvas{};
  // The surface stays locked for the life of the picture, as the canvas draws straight into its
  // pixels. Write opens the lock only for as long as it needs.
  Picture(int w, int h, bool hi) {
    surface = platform::SurfaceCreate(w, h, hi ? platform::PixelFormat::Rgb565 : platform::PixelFormat::Indexed8);
    int pitch = 0;
    std::uint8_t* bits = platform::SurfaceLock(surface, &pitch);
    gr_init_canvas(&canvas, bits, hi ? BMT_FLAT16 : BMT_FLAT8, w, h);
    // The surface's own pitch replaces the row length set by gr_init_canvas, because surface rows
    // may be wider than the pixels in them.
    canvas.bm.row = std::uint16_t(pitch);
  }
  ~Picture() {
    platform::SurfaceUnlock(surface);
    platform::SurfaceDestroy(surface);
  }
  bool Write(const std::string& path) {
    if (canvas.bm.type == BMT_FLAT8) {
      platform::PaletteEntry pal[256];
      const std::uint8_t* p = gr_get_pal();
      // The library's palette is a flat run of three bytes per entry, so entry 2 is taken from
      // bytes 6 to 8.
      for (int i = 0; i < 256; ++i) pal[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
      platform::SetPalette(surface, 0, 256, pal);
    }
    platform::SurfaceUnlock(surface);
    const bool ok = platform::SurfaceWriteBmp(surface, path.c_str());
    int pitch = 0;
    // Locked again so that the unlock in the destructor has its pair. The canvas keeps the address
    // from the constructor and MeanDifference reads through it after Write, so the pixels must
    // stay in one place between locks.
    platform::SurfaceLock(surface, &pitch);
    return ok;
  }
};

// Both canvases must be 16-bit 5-6-5 and the same size, since only a's width and height are used.
// Each may have its own row length.
double MeanDifference(const gr_canvas& a, const gr_canvas& b) {
  double sum = 0;
  for (int y = 0; y < a.bm.h; ++y)
    for (int x = 0; x < a.bm.w; ++x) {
      const std::uint8_t* pa = a.bm.bits + y * a.bm.row + 2 * x;
      const std::uint8_t* pb = b.bm.bits + y * b.bm.row + 2 * x;
      const int va = pa[0] | pa[1] << 8, vb = pb[0] | pb[1] << 8;
      // Red and blue steps count 8 and green steps 4, which brings all three to about 0 to 255. A
      // full red pixel against a black one adds 31 * 8 = 248, or about 82.7 per channel when it is
      // the only pixel.
      sum += std::abs((va >> 11) - (vb >> 11)) * 8.0 + std::abs(((va >> 5) & 63) - ((vb >> 5) & 63)) * 4.0 +
             std::abs((va & 31) - (vb & 31)) * 8.0;
    }
  return sum / (3.0 * a.bm.w * a.bm.h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: scene3d <aircraft.bin | aircraft.txt> <output directory> [width height]\n");
    return 2;
  }
  const std::string model_path = argv[1], out = argv[2];
  const int w = argc == 5 ? std::atoi(argv[3]) : 640, h = argc == 5 ? std::atoi(argv[4]) : 480;
  // atoi gives 0 for text that is not a number, so this check refuses that as well.
  if (w < 16 || h < 16 || w > 2048 || h > 2048) {
    std::fprintf(stderr, "scene3d: the size must be 16 to 2048 pixels a side\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  // The error code is tested and not the return value, which is also false when the directory is
  // already there.
  if (ec) {
    std::fprintf(stderr, "scene3d: %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  // The 2D library's memory canvases and the 3D pipeline.
  g2_reset();
  // The canvas tables and the hook must be in place before the first gr_set_canvas in the scene
  // loop.
  gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
  gr_set_canvas_ops_table(GR_OPS_FLAT16, &gr_flat16_canvas_ops);
  gr_init_prim_tables();
  gr_add_canvas_hook(SelectPrim, nullptr);
  p3d_init(-1, -1, -1, -1, -1);
  pt_init();
  qmd3d_scene_colours();

  // Lives as long as the model, which is loaded from these bytes.
  std::string block, why;
  p3d_model model;
  // The length test comes first because substr throws when its start lies past the end, as it
  // would for a name shorter than four characters.
  if (model_path.size() > 4 && model_path.substr(model_path.size() - 4) == ".txt") {
    if (!qmd3d_scene_aircraft(model_path, &block, &model, &why)) {
      std::fprintf(stderr, "scene3d: %s\n", why.c_str());
      return 1;
    }
  } else {
    std::ifstream in(model_path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "scene3d: %s: cannot be read\n", model_path.c_str());
      return 1;
    }
    block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!p3d_model_load(&model, block.data(), block.size(), model_path.c_str(), 64, &why)) return 1;
  }

  const int devices = qmd3d_detect_devices();
  qmd3d_device_info info;
  if (devices > 0 && qmd3d_get_device(0, &info))
    std::printf("hardware 3D: %d device: %s\n", devices, info.description.c_str());
  else
    std::printf("hardware 3D: %d (none); drawing in software\n", devices);

  int failures = 0;
  for (int scene = 0; scene < QMD3D_SCENE_COUNT; ++scene) {
    const std::string base = out + "/" + qmd3d_scene_name(scene);
    // Both software pictures are made anew for each scene. The 16-bit one is also the reference
    // for the hardware picture, so it must be drawn before that and stay alive until the
    // comparison.
    Picture sw8(w, h, false), sw16(w, h, true);
    qmd3d_install_canvas_prims();
    gr_set_canvas(&sw8.canvas);
    qmd3d_draw_scene(scene, &model, false, false);
    gr_set_canvas(&sw16.canvas);
    qmd3d_draw_scene(scene, &model, true, false);
    // Each failed write adds 1, and the remaining scenes are still drawn. The total decides the
    // exit code.
    failures += !sw8.Write(base + "_sw8.bmp") + !sw16.Write(base + "_sw16.bmp");
    if (devices > 0) {
      Picture gl(w, h, true);
      gr_set_canvas(&gl.canvas);
      // A device that was detected may still fail to start. That is reported and the scene keeps
      // its software pictures, but it does not count as a failure.
      if (!qmd3d_init(0, &why)) {
        std::printf("%s: hardware 3D off: %s\n", qmd3d_scene_name(scene), why.c_str());
        continue;
      }
      qmd3d_begin_scene(1);
      // The scene primitives are in use only between begin and end. The canvas ones are put back
      // before the scene is closed, so later software drawing does not go to the hardware.
      qmd3d_install_scene_prims();
      qmd3d_draw_scene(scene, &model, false, true);
      qmd3d_install_canvas_prims();
      qmd3d_end_scene();
      qmd3d_term();
      failures += !gl.Write(base + "_gl.bmp");
      std::printf("%s: mean difference of the hardware picture %.2f per channel\n", qmd3d_scene_name(scene),
                  MeanDifference(gl.canvas, sw16.canvas));
    }
  }
  if (failures) {
    std::fprintf(stderr, "scene3d: %d pictures could not be written in %s\n", failures, out.c_str());
    return 1;
  }
  return 0;
}
