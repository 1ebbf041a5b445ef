#include "sky/layerdraw.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/screen.h"
#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "res/resacc.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace skylayers {

namespace {
struct FogKey {
  const uint8_t* fog;
  const uint16_t* base;
  bool operator<(const FogKey& o) const { return fog != o.fog ? fog < o.fog : base < o.base; }
};
std::map<FogKey, std::vector<uint16_t>> g_fogColours;
}  // namespace

void WorldSpaceBegin() {
  p3d_push_xform();
  p3d_context* c = p3d_get_context();
  m3_xform_identity(&c->object);
  c->object_dirty = 1;
  p3d_start_frame();
}

void WorldSpaceEnd() {
  p3d_end_object();
  p3d_start_frame();
}

int PageDepth() {
  const int depth = gr_screen_depth();
  if (depth == 8 || depth == 15 || depth == 16) return depth;
  const gr_canvas* c = gr_get_canvas();
  return c && c->bm.type == BMT_FLAT16 ? 16 : 8;
}

uint32_t PixelOfIndex(int index, int depth) {
  index &= 0xFF;
  if (depth <= 8) return uint32_t(index);
  // The page's own colours (tinted with the picture) when it has them.
  const gr_canvas* c = gr_get_canvas();
  if (depth == 16 && c && c->bm.type == BMT_FLAT16)
    if (const uint16_t* table = gr_get_cur_color_table()) return table[index];
  const uint8_t* p = ShadePhasePalette() + 3 * index;
  if (depth == 15) return uint32_t(p[0] >> 3 << 10 | p[1] >> 3 << 5 | p[2] >> 3);
  return uint32_t(p[0] >> 3 << 11 | p[1] >> 2 << 5 | p[2] >> 3);
}

uint32_t FlatColourOfIndex(int index) {
  // The 3D device draws flat polygons in palette colours: it takes the index.
  return qmd3d_active() ? uint32_t(index & 0xFF) : PixelOfIndex(index, PageDepth());
}

FogRemapScope::FogRemapScope(const uint8_t* table) {
  if (!table || !p3d_get_context()) return;
  set_ = true;
  on_ = p3d_get_fog_remap();
  std::memcpy(saved_, p3d_get_fog_remap_table(), sizeof saved_);
  p3d_set_fog_remap_table(table);
  p3d_set_fog_remap(true);
}

FogRemapScope::~FogRemapScope() {
  if (!set_) return;
  p3d_set_fog_remap_table(saved_);
  p3d_set_fog_remap(on_);
}

const uint16_t* FogColours(const uint8_t* fog, const uint16_t* base) {
  if (!fog || !base) return base;
  std::vector<uint16_t>& c = g_fogColours[FogKey{fog, base}];
  if (c.empty()) {
    c.resize(256);
    for (int i = 0; i < 256; ++i) c[size_t(i)] = base[fog[i]];
  }
  return c.data();
}

void ForgetFogColours() { g_fogColours.clear(); }

const gr_bitmap* SkyPicture(uint32_t id, const char* user, bool* warned) {
  const Ref ref = MakeRef(uint16_t(id), 0);
  auto* item = static_cast<uint8_t*>(RefGet(ref));
  if (!item) {
    if (!*warned) std::fprintf(stderr, "%s: no picture %u in \"sky.res\"\n", user, id);
    *warned = true;
    return nullptr;
  }
  const gr_bitmap* bm = BitmapItemBitmap(item);
  std::string error;
  if (!bm) bm = BitmapItemAttach(item, RefSize(ref), &error);
  if (!bm && !*warned) std::fprintf(stderr, "%s: picture %u: %s\n", user, id, error.c_str());
  if (!bm) *warned = true;
  return bm;
}

void DrawPlaneSquare(const gr_bitmap* texture, float x0, float y0, float x1, float y1, float z, float repeat,
                     const uint8_t* fog) {
  DrawPlaneRect(texture, x0, y0, x1, y1, z, 0.0f, 0.0f, repeat, repeat, fog);
}

namespace {
// The four corners of a plane rectangle, transformed, in `store` (one slot of
// the point stride each); false when the stride does not fit.
bool Corners(float x0, float y0, float x1, float y1, float z, unsigned char (*store)[128], p3d_point* pts[4]) {
  const int stride = p3d_lib().stride > P3D_POINT_BASE_SIZE ? p3d_lib().stride : P3D_POINT_BASE_SIZE;
  if (stride > 128) return false;
  const m3_vector corners[4] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  for (int i = 0; i < 4; ++i) {
    pts[i] = reinterpret_cast<p3d_point*>(store[i]);
    p3d_transform_points(1, pts[i], &corners[i]);
  }
  return true;
}
}  // namespace

void DrawPlaneRect(const gr_bitmap* texture, float x0, float y0, float x1, float y1, float z, float u0, float v0,
                   float u1, float v1, const uint8_t* fog) {
  alignas(16) unsigned char store[4][128];
  p3d_point* pts[4];
  if (!Corners(x0, y0, x1, y1, z, store, pts)) return;
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  for (int i = 0; i < 4; ++i) {
    pts[i]->sv.u = uv[i][0];
    pts[i]->sv.v = uv[i][1];
    pts[i]->sv.flags &= ~GR_VERTEX_UVW;
  }
  // The square is drawn through the 3D context's fog remap: a 16-bit page
  // looks the fogged index up in its colours, an 8-bit one remaps its texels,
  // and the 3D device loads the texture through it.
  FogRemapScope scope(fog);
  // The set-up reads the canvas's fill: made again for every square.
  p3d_force_texture(reinterpret_cast<p3d_source>(texture));
  p3d_set_poly_mode(P3D_PM_TEXTURE);
  p3d_draw_poly(4, pts);
}

void DrawPlaneFill(float x0, float y0, float x1, float y1, float z, int index) {
  alignas(16) unsigned char store[4][128];
  p3d_point* pts[4];
  if (!Corners(x0, y0, x1, y1, z, store, pts)) return;
  const uint32_t colour = FlatColourOfIndex(index);
  p3d_set_color(int32_t(colour));
  // The flat set-up takes its colour from the polygon source.
  p3d_set_texture(p3d_source(colour));
  p3d_set_poly_mode(0);
  p3d_draw_poly(4, pts);
}

int StormCloudIndex(bool precipitation) {
  const uint8_t* palette = ShadePhasePalette();
  switch (TimeOfDayPhase()) {
    case kPhaseDay:
      return precipitation ? ShadeNearestColor(119, 139, 160, palette, false) : ShadeNearestColor(113, 128, 142, palette, true);
    case kPhaseSunrise:
    case kPhaseSunset:
      return precipitation ? ShadeNearestColor(153, 153, 156, palette, false) : ShadeNearestColor(136, 136, 139, palette, true);
    default: return ShadeNearestColor(1, 1, 1, palette, true);
  }
}

}  // namespace skylayers
