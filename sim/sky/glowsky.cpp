#include "sky/glowsky.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "res/resacc.h"
#include "shell/screen.h"
#include "sky/layerdraw.h"
#include "world/worldcond.h"

namespace {

constexpr float kPi = 3.14159265f;

struct Glow {
  bool active = false;
  float azimuth = 0.0f;
  gr_bitmap* bitmaps[kGlowSegments] = {};
  int locked[kGlowSegments] = {};
  int lockedCount = 0;
};
Glow& G() {
  static Glow g;
  return g;
}

// A point with room for a longer point stride.
struct Slot {
  p3d_point p;
  uint8_t spare[64];
};

}  // namespace

int GlowSkySegmentTexture(int i) {
  static const int kFirst[4] = {28211, 28212, 28213, 28214};
  static const int kLast[4] = {28207, 28208, 28209, 28210};
  if (i < 0 || i >= kGlowSegments) return 0;
  if (i < 4) return kFirst[i];
  if (i >= kGlowSegments - 4) return kLast[i - (kGlowSegments - 4)];
  return 28215;
}

float GlowSkySegmentCentre(float a, int i) { return a - float(i) * kPi / 16.0f; }

float GlowSkyAzimuth(const float d[3]) {
  const float h = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (!(h > 0.0f)) return 0.0f;
  const float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, d[0] / h)));
  return d[1] < 0.0f ? -a : a;
}

void GlowSkyStart(const float sun[3]) {
  GlowSkyStop();
  const int phase = WorldWeatherState()->phase;
  if (phase != kPhaseSunrise && phase != kPhaseSunset) return;
  Glow& g = G();
  g.azimuth = GlowSkyAzimuth(sun);
  for (int i = 0; i < kGlowSegments; ++i) {
    const int id = GlowSkySegmentTexture(i);
    void* data = ResLock(uint32_t(id));
    if (!data) {
      std::fprintf(stderr, "sky: no glow texture %d in \"sky.res\"; the sunrise sky is plain\n", id);
      GlowSkyStop();
      return;
    }
    g.locked[g.lockedCount++] = id;
    std::string error;
    gr_bitmap* bm = BitmapItemBitmap(data);
    if (!bm) bm = BitmapItemAttach(static_cast<uint8_t*>(data), ResSize(uint32_t(id)), &error);
    if (!bm || bm->type != BMT_FLAT8) {
      std::fprintf(stderr, "sky: glow texture %d: %s\n", id, bm ? "not an 8-bit picture" : error.c_str());
      GlowSkyStop();
      return;
    }
    g.bitmaps[i] = bm;
  }
  g.active = true;
}

void GlowSkyStop() {
  Glow& g = G();
  for (int i = 0; i < g.lockedCount; ++i) ResUnlockById(uint32_t(g.locked[i]));
  g = Glow{};
}

bool GlowSkyActive() { return G().active; }

namespace {

// The panorama passes draw from a camera at (0, 0, altitude), so the band
// moves with the viewer and keeps its height; the caller's camera comes back
// at the end.
struct CylinderPass {
  m3_vector saved{};
  int clip = 0;
  explicit CylinderPass(float altitude) {
    saved = *p3d_get_camera_pos();
    const m3_vector eye = {0.0f, 0.0f, altitude};
    p3d_set_camera_pos(&eye);
    p3d_start_frame();
    Screen3DBegin();
    clip = p3d_get_clip_mode();
    p3d_set_clip_mode(0);
  }
  ~CylinderPass() {
    p3d_set_clip_mode(clip);
    Screen3DEnd();
    p3d_refresh();
    p3d_set_camera_pos(&saved);
    p3d_start_frame();
  }
  CylinderPass(const CylinderPass&) = delete;
  CylinderPass& operator=(const CylinderPass&) = delete;
};

// Transforms `n` world points into `s`; false when all lie behind the eye.
bool Transform(int n, const m3_vector* in, Slot* s, p3d_point** list) {
  bool front = false;
  for (int k = 0; k < n; ++k) {
    s[k] = Slot{};
    p3d_transform_points(1, &s[k].p, &in[k]);
    list[k] = &s[k].p;
    front = front || s[k].p.z > 0.0f;
  }
  return front;
}

// One segment of the band between angles `l` (left, seen from inside) and
// `r`, textured with `bm` once across it.
void TexturedSegment(const gr_bitmap* bm, float l, float r, float R, float H) {
  const m3_vector corners[4] = {{R * std::cos(l), R * std::sin(l), H},
                                {R * std::cos(r), R * std::sin(r), H},
                                {R * std::cos(r), R * std::sin(r), 0.0f},
                                {R * std::cos(l), R * std::sin(l), 0.0f}};
  static const float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f}, kV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  Slot s[4];
  p3d_point* list[4];
  if (!Transform(4, corners, s, list)) return;
  // The 3D device filters between texels and repeats the picture: its
  // coordinates stay half a texel inside the edges, so no seam takes the far
  // edge's colour.
  const float du = qmd3d_active() ? 0.5f / float(bm->w) : 0.0f, dv = qmd3d_active() ? 0.5f / float(bm->h) : 0.0f;
  for (int k = 0; k < 4; ++k) {
    s[k].p.sv.u = kU[k] + (kU[k] > 0.5f ? -du : du);
    s[k].p.sv.v = kV[k] + (kV[k] > 0.5f ? -dv : dv);
    s[k].p.sv.flags &= ~GR_VERTEX_UVW;
  }
  p3d_set_poly_mode(P3D_PM_TEXTURE | P3D_PM_LINEAR);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  p3d_set_texture(reinterpret_cast<p3d_source>(bm));
  p3d_draw_poly(4, list);
}

// A flat polygon of world points in palette colour `index`.
void FlatPolygon(int n, const m3_vector* points, int index) {
  Slot s[4];
  p3d_point* list[4];
  if (n > 4 || !Transform(n, points, s, list)) return;
  const uint32_t colour = skylayers::FlatColourOfIndex(index);
  p3d_set_color(int32_t(colour));
  // The flat set-up takes its colour from the polygon source.
  p3d_set_texture(p3d_source(colour));
  p3d_set_poly_mode(0);
  p3d_draw_poly(n, list);
}

}  // namespace

void GlowSkyTexturedDraw(float altitude, float distance) {
  Glow& g = G();
  if (!g.active || !p3d_get_context() || !(distance > 0.0f)) return;
  CylinderPass pass(altitude);
  const float R = distance, H = R / 6.0f;
  for (int i = 0; i < kGlowSegments; ++i) {
    const float c = GlowSkySegmentCentre(g.azimuth, i);
    // Clockwise seen from above: left edge at c + pi/32, right at c - pi/32.
    TexturedSegment(g.bitmaps[i], c + kPi / 32.0f, c - kPi / 32.0f, R, H);
  }
}

// ---- twilight ----

namespace {

struct Twilight {
  bool active = false;
  float azimuth = 0.0f;
  gr_bitmap* bitmaps[kTwilightSegments] = {};
  int lockedCount = 0;
};
Twilight& T() {
  static Twilight t;
  return t;
}

}  // namespace

int TwilightSkySegmentTexture(int segment) {
  return segment >= 0 && segment < kTwilightSegments ? 28216 + segment : 0;
}

float TwilightSkySegmentLeft(float a, int i) { return a + kPi / 4.0f - float(i) * kPi / 16.0f; }

void TwilightSkyStart(const float sun[3]) {
  TwilightSkyStop();
  const int phase = WorldWeatherState()->phase;
  if (phase != kPhaseDawn && phase != kPhaseDusk) return;
  Twilight& t = T();
  t.azimuth = GlowSkyAzimuth(sun);
  for (int i = 0; i < kTwilightSegments; ++i) {
    const int id = TwilightSkySegmentTexture(i);
    void* data = ResLock(uint32_t(id));
    if (!data) {
      std::fprintf(stderr, "sky: no twilight texture %d in \"sky.res\"; the twilight sky is plain\n", id);
      TwilightSkyStop();
      return;
    }
    t.lockedCount = i + 1;
    std::string error;
    gr_bitmap* bm = BitmapItemBitmap(data);
    if (!bm) bm = BitmapItemAttach(static_cast<uint8_t*>(data), ResSize(uint32_t(id)), &error);
    if (!bm || bm->type != BMT_FLAT8) {
      std::fprintf(stderr, "sky: twilight texture %d: %s\n", id, bm ? "not an 8-bit picture" : error.c_str());
      TwilightSkyStop();
      return;
    }
    t.bitmaps[i] = bm;
  }
  t.active = true;
}

void TwilightSkyStop() {
  Twilight& t = T();
  for (int i = 0; i < t.lockedCount; ++i) ResUnlockById(uint32_t(TwilightSkySegmentTexture(i)));
  t = Twilight{};
}

bool TwilightSkyActive() { return T().active; }

void TwilightSkyDraw(float altitude, float distance, int index) {
  Twilight& t = T();
  if (!t.active || !p3d_get_context() || !(distance > 0.0f)) return;
  CylinderPass pass(altitude);
  const float R = distance, H = R / 6.0f;
  // The wall away from the sun: from the band's right end on round through
  // the far side to its left end, in the band's segment width.
  const float right = TwilightSkySegmentLeft(t.azimuth, kTwilightSegments);
  for (int i = 0; i < kGlowSegments - kTwilightSegments; ++i) {
    const float l = right - float(i) * kPi / 16.0f, r = l - kPi / 16.0f;
    const m3_vector q[4] = {{R * std::cos(l), R * std::sin(l), H},
                            {R * std::cos(r), R * std::sin(r), H},
                            {R * std::cos(r), R * std::sin(r), 0.0f},
                            {R * std::cos(l), R * std::sin(l), 0.0f}};
    FlatPolygon(4, q, index);
  }
  // The cap: the band's top ring joined to a point over the camera.
  const m3_vector apex = {0.0f, 0.0f, altitude + 100.0f};
  for (int i = 0; i < kGlowSegments; ++i) {
    const float l = t.azimuth + float(i) * kPi / 16.0f, r = l + kPi / 16.0f;
    const m3_vector tri[3] = {{R * std::cos(l), R * std::sin(l), H}, {R * std::cos(r), R * std::sin(r), H}, apex};
    FlatPolygon(3, tri, index);
  }
}

void TwilightSkyTexturedDraw(float altitude, float distance) {
  Twilight& t = T();
  if (!t.active || !p3d_get_context() || !(distance > 0.0f)) return;
  CylinderPass pass(altitude);
  const float R = distance, H = R / 6.0f;
  for (int i = 0; i < kTwilightSegments; ++i)
    TexturedSegment(t.bitmaps[i], TwilightSkySegmentLeft(t.azimuth, i), TwilightSkySegmentLeft(t.azimuth, i + 1), R, H);
}
