/*
 * Draws twinkling stars and coloured light points, either into the 16-bit frame or through the
 * card hooks when FxGlide gives them. Stars are fixed directions made once at task start; each
 * draw projects them around the camera and weights them by the scene's star value and a running
 * twinkle state. A light is projected to a signed size first: negative sizes become solid discs
 * and the others a single blended pixel. Lights rely on g_frame, which is refreshed from the view
 * at the first light of a frame.
 */
#include "3stars/3stars.h"

#include <algorithm>
#include <cmath>

#include "0task/0task.h"
#include "0vga/0vga.h"
#include "3colour/3colour.h"
#include "3fxglide/3fxglide.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {

Star g_stars[kStarCount];
// Never reset: the twinkle goes on from scene to scene. Unsigned, so that
// the sums wrap.
uint32_t g_a = 2001, g_b = 9874;

struct LightColour {
  int32_t day[3], night[3];
  int32_t sizeFactor;
  uint16_t packed;
};

// The packed member starts at 0 and is filled by LightsFrameSetup for the current pixel format and
// the day or night colour.
LightColour g_colours[kLightColours] = {
    {{255, 255, 255}, {0, 255, 0}, 2, 0},  {{255, 255, 0}, {0, 240, 0}, 2, 0},
    {{255, 64, 64}, {0, 150, 0}, 2, 0},    {{64, 64, 255}, {0, 100, 0}, 16, 0},
    {{0, 200, 0}, {0, 150, 0}, 16, 0},     {{255, 255, 255}, {0, 255, 0}, 4, 0},
    {{255, 255, 0}, {0, 240, 0}, 4, 0},    {{255, 64, 64}, {0, 150, 0}, 4, 0},
    {{64, 64, 255}, {0, 100, 0}, 32, 0},   {{0, 200, 0}, {0, 150, 0}, 32, 0},
    {{255, 255, 255}, {0, 255, 0}, 2, 0},  {{255, 255, 0}, {0, 240, 0}, 2, 0},
    {{255, 64, 64}, {0, 150, 0}, 2, 0},    {{64, 64, 255}, {0, 100, 0}, 2, 0},
    {{0, 200, 0}, {0, 150, 0}, 2, 0},
};

struct LightFrame {
  uint16_t* buffer = nullptr;
  int32_t width = 0, height = 0, pitch = 0;
  int32_t nightVision = 0;
  PixelFormat format{};
  double aspect = 0.0;
  bool tableBuilt = false;
  // Indexed by a squared width of up to 48 * 48 = 2304, which matches the largest disc
  // LightPointDraw allows.
  int32_t discWidth[2305] = {};
  int32_t viewFrame = -1;  // the view frame it was set up for
};
LightFrame g_frame;

// One channel of a 16-bit pixel blended toward an 8-bit colour: keep/256 of
// the old value and add/256 of the colour.
inline uint32_t BlendChannel(uint32_t px, int bits, int shift, int colour, int keep, int add) {
  const uint32_t mask = (1u << bits) - 1;
  // The channel is widened to 8 bits, blended and narrowed again. A 5-bit 16 becomes 128; with
  // keep and add both 128 and a colour of 255 the result is 191, stored as 23.
  const int old8 = int((px >> shift) & mask) << (8 - bits);
  const int v = (old8 * keep + colour * add) >> 8;
  return (uint32_t(v) >> (8 - bits) & mask) << shift;
}

inline uint16_t Blend(uint16_t px, const PixelFormat& f, const int rgb[3], int keep, int add) {
  return uint16_t(BlendChannel(px, f.redBits, f.redShift, rgb[0], keep, add) |
                  BlendChannel(px, f.greenBits, f.greenShift, rgb[1], keep, add) |
                  BlendChannel(px, f.blueBits, f.blueShift, rgb[2], keep, add));
}

// The light points take the view's window at the first light of each frame.
void FrameFromView() {
  const ViewState* v = ViewGetCamera();
  // Outside a view's draw (tests) the frame set up by hand stays.
  if (!v || g_frame.viewFrame == ViewFrameCount()) return;
  LightsFrameSetup(RasterCtx.rows ? reinterpret_cast<uint16_t*>(RasterCtx.rows[0]) : nullptr,
                   RasterCtx.width, RasterCtx.height, RasterCtx.pitch / 2,
                   v->nightVision);
  // Has to follow LightsFrameSetup, which sets viewFrame back to -1; stamped earlier, the setup
  // would be repeated for every light.
  g_frame.viewFrame = ViewFrameCount();
}

void StarsDestroy(Task*) {}

}  // namespace

const Star* Stars() { return g_stars; }

void StarsTwinkleState(int32_t* a, int32_t* b) {
  *a = int32_t(g_a);
  *b = int32_t(g_b);
}
void StarsTwinkleSet(int32_t a, int32_t b) {
  g_a = uint32_t(a);
  g_b = uint32_t(b);
}

void StarsTaskInit(Task* task) {
  for (Star& s : g_stars) {
    Vec d;
    // Points outside the ball are drawn again, so that the directions do not bunch toward the
    // corners of the box.
    do {
      d.x = RandomInt() - 16383.5;
      d.y = RandomInt() - 16383.5;
      d.z = -(RandomInt() * 0.5);
    } while (VecLength(d) > 16383.5);
    VecSetLength(d, 65536.0);
    s.direction = d;
    s.brightness = RandomInt() % 192 + 32;
  }
  task->draw = &StarsDraw;
  task->destroy = &StarsDestroy;
}

void StarsDraw(Task*) {
  const int32_t v = Light.starValue;
  const ViewState* cam = ViewGetCamera();
  if (!cam || cam->filled) return;
  // The state moves on before the star value is tested, so the twinkle continues while the stars
  // are too faint to show.
  g_a = g_a + g_b + 9441;
  g_b = g_b + (g_a ^ 0x1104u);
  const PixelFormat f = ViewFrameFormat();
  int rgb[3] = {255, 255, 200};
  if (cam->nightVision) NightVisionColour(&rgb[0], &rgb[1], &rgb[2]);
  if (v < 50) return;
  const FxGlideHooks* glide = FxGlide();
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  for (const Star& s : g_stars) {
    Vec p;
    // Stars are placed relative to the camera, so moving through the world does not shift them.
    VecAdd(p, ViewProjection.cameraPosition, s.direction);
    int32_t out[3] = {0, 0, 0};
    ViewProjectPoint(out, p);
    if (!(out[2] > 1 && out[0] >= 0 && out[0] < width && out[1] >= 0 && out[1] < height)) continue;
    const int32_t t = int32_t(g_a & 32u);
    // Only stars inside the window advance the state, so the pattern depends on which ones are in
    // view.
    g_a = g_a + g_b;
    g_b = g_b + 9543;
    // A brightness of 100 with the twinkle's 32 and a star value of 512 gives 132 * 512 / 1024 =
    // 66. Weights of 10 or less are not drawn.
    int32_t w = int32_t((int64_t(t + s.brightness) * v) >> 10);
    if (w <= 10) continue;
    // A star value above 1024 gives weights past 256, which would turn the
    // blend's share of the old pixel negative: held at full strength.
    w = std::min(w, 256);
    ++FxCounts.stars;
    if (glide) {
      glide->point(out[0], out[1], rgb[0], rgb[1], rgb[2], w - 1);
      continue;
    }
    if (!RasterCtx.rows) continue;
    uint16_t& px = reinterpret_cast<uint16_t*>(RasterCtx.rows[out[1]])[out[0]];
    // The two weights add up to 255, so the blended channel cannot pass 255.
    px = Blend(px, f, rgb, 256 - w, w - 1);
  }
}

void LightsFrameSetup(uint16_t* buffer, int32_t width, int32_t height, int32_t pitch,
                      int32_t nightVision) {
  g_frame.buffer = buffer;
  g_frame.width = width;
  g_frame.height = height;
  g_frame.pitch = pitch;
  g_frame.nightVision = nightVision;
  g_frame.viewFrame = -1;
  g_frame.format = ViewFrameFormat();
  const PixelFormat& f = g_frame.format;
  for (LightColour& c : g_colours) {
    const int32_t* rgb = nightVision ? c.night : c.day;
    c.packed = uint16_t((rgb[0] >> (8 - f.redBits)) << f.redShift |
                        (rgb[1] >> (8 - f.greenBits)) << f.greenShift |
                        (rgb[2] >> (8 - f.blueBits)) << f.blueShift);
  }
  if (height <= 0) return;
  // Widens discs to look round on a 4:3 screen: 320 by 200 gives 1.2, 640 by 480 gives 1. The
  // width table is rebuilt only when this ratio changes.
  const double aspect = width * 0.75 / height;
  if (!g_frame.tableBuilt || aspect != g_frame.aspect) {
    for (int i = 0; i < 2305; ++i) g_frame.discWidth[i] = int32_t(std::sqrt(double(i)) * aspect);
    g_frame.aspect = aspect;
    g_frame.tableBuilt = true;
  }
}

int32_t LightColourSizeFactor(int32_t colour) {
  return colour >= 0 && colour < kLightColours ? g_colours[colour].sizeFactor : 2;
}

// Size falls in magnitude with distance: v = 1500 gives -100 and v = 150000 gives -1. Beyond that
// it turns positive and fades, with 450000 giving 160; LightPointDraw drops sizes from 256 up. A
// depth of 1 or less leaves size untouched.
void LightPointProject(LightPoint* p, int32_t colour) {
  int32_t out[3] = {0, 0, 0};
  ViewProjectPoint(out, p->position);
  p->x = out[0];
  p->y = out[1];
  p->depth = out[2];
  if (p->depth <= 1) return;
  // In 64 bits: a far light of a large factor passes 32 bits.
  const int64_t v = int64_t(p->depth) * LightColourSizeFactor(colour);
  if (v <= 150000)
    p->size = int32_t(-150000 / v);
  else
    p->size = int32_t((1.0 - 300000.0 / double(v + 150000)) * 320.0);
}

void LightPointDraw(int32_t x, int32_t y, int32_t depth, int32_t colour, int32_t size) {
  FrameFromView();
  const LightFrame& fr = g_frame;
  if (depth < 1 || x < 0 || y < 0 || x >= fr.width || y >= fr.height || size >= 256) return;
  // Colour entries come from scene files; one outside the table has no colour.
  if (colour < 0 || colour >= kLightColours) return;
  const LightColour& c = g_colours[colour];
  const FxGlideHooks* glide = FxGlide();
  ++FxCounts.lights;
  if (size >= 0) {
    const int32_t* rgb = fr.nightVision ? c.night : c.day;
    if (glide) {
      glide->point(x, y, rgb[0], rgb[1], rgb[2], 255 - size);
      return;
    }
    if (!fr.buffer) return;
    // The pitch counts pixels here, which is why FrameFromView halves the byte pitch.
    uint16_t& px = fr.buffer[int64_t(y) * fr.pitch + x];
    const int v[3] = {rgb[0], rgb[1], rgb[2]};
    // keep/256 with keep = size, add (255 - size)/256 of the colour.
    px = Blend(px, fr.format, v, size, 255 - size);
    return;
  }
  // Disc height grows with the frame height: size -100 on 480 rows gives 23.
  const int32_t d = std::clamp(int32_t(int64_t(-size) * fr.height / 2048), 1, 48);
  // The video buffer and its pitch are asked for only under this lock, and each path from here
  // reaches the unlock.
  if (glide) glide->lockWrite();
  uint16_t* buffer = glide ? VideoBuffer() : fr.buffer;
  const int32_t pitch = glide ? VideoPitch() : fr.pitch;
  if (buffer) {
    for (int32_t i = -(d / 2); i <= (d + 1) / 2; ++i) {
      const int32_t row = y + i;
      if (row < 0 || row >= fr.height) continue;
      // The half-row offset makes the disc symmetric. For d = 4, i = -2 gives -9 and is skipped,
      // while -1 to 2 give 7, 15, 15 and 7, or widths 2, 3, 3 and 2 at ratio 1.
      const int32_t k = int32_t(d * d - 4.0 * (i - 0.5) * (i - 0.5));
      if (k < 0) continue;
      const int32_t w = fr.discWidth[k];
      int32_t left = x - w / 2, right = x + (w + 1) / 2;
      if (right < 0 || left >= fr.width) continue;
      // The right end is inclusive, so it is held at width - 1 and the fill adds one.
      right = std::min(right, fr.width - 1);
      left = std::max(left, 0);
      std::fill(buffer + int64_t(row) * pitch + left, buffer + int64_t(row) * pitch + right + 1,
                c.packed);
    }
  }
  if (glide) glide->unlockWrite();
}

void LightPointShow(const Vec& position, int32_t colour) {
  LightPoint p{};
  p.position = position;
  LightPointProject(&p, colour);
  if (p.depth > 1) LightPointDraw(p.x, p.y, p.depth, colour, p.size);
}
