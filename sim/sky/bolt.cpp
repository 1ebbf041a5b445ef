// The lightning bolt's renderer: the base renderer's operations with a draw of
// its own. A bolt is a template of points from the ground (height 0) to the
// cloud base (height 1), scaled by the height of the base above the strike;
// far bolts and branches are lines, the main channel of a near bolt a bright
// core with a translucent glow around it, all in the flash ramp's colours.
#include <cmath>
#include <cstring>

#include "atc/random.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "m3d/p3d.h"
#include "scenery/irenmode.h"
#include "sky/layerdraw.h"
#include "world/lightning.h"
#include "world/objfact.h"

namespace {

struct ObjRenderBolt {
  ObjRender r;
  const BoltTemplate* bolt;
  bool near;
  float brightness;
  float scale;
};

ObjRenderBolt* B(ObjRender* r) { return reinterpret_cast<ObjRenderBolt*>(r); }

bool Project(const float p[3], float scale, p3d_point* out) {
  const m3_vector v = {p[0] * scale, p[1] * scale, p[2] * scale};
  p3d_transform_points(1, out, &v);
  return true;
}

// A ribbon of half-width w across the segment a-b, turned toward the camera
// (its width along the camera's left axis).
void Ribbon(const float a[3], const float b[3], float scale, float w, const m3_vector& left) {
  alignas(16) unsigned char store[4][128];
  if (p3d_lib().stride > 128) return;
  const m3_vector q[4] = {{a[0] * scale - w * left.x, a[1] * scale - w * left.y, a[2] * scale - w * left.z},
                          {a[0] * scale + w * left.x, a[1] * scale + w * left.y, a[2] * scale + w * left.z},
                          {b[0] * scale + w * left.x, b[1] * scale + w * left.y, b[2] * scale + w * left.z},
                          {b[0] * scale - w * left.x, b[1] * scale - w * left.y, b[2] * scale - w * left.z}};
  p3d_point* pts[4];
  for (int i = 0; i < 4; ++i) {
    pts[i] = reinterpret_cast<p3d_point*>(store[i]);
    p3d_transform_points(1, pts[i], &q[i]);
  }
  p3d_draw_poly(4, pts);
}

void Lines(const BoltTemplate* t, float scale) {
  alignas(16) unsigned char store[2][128];
  if (p3d_lib().stride > 128) return;
  auto* a = reinterpret_cast<p3d_point*>(store[0]);
  auto* b = reinterpret_cast<p3d_point*>(store[1]);
  Project(t->points[0].p, scale, a);
  for (int i = 1; i < kBoltPoints; ++i) {
    Project(t->points[i].p, scale, b);
    p3d_point c = *a;  // the clipper may move the ends
    p3d_point d = *b;
    p3d_draw_line(&c, &d);
    std::memcpy(a, b, sizeof(p3d_point));
  }
}

void SetColour(int index) {
  const uint32_t c = skylayers::FlatColourOfIndex(index);
  p3d_set_color(int32_t(c));
  p3d_set_texture(p3d_source(c));
}

void DrawTemplate(const BoltTemplate* t, float scale, float brightness, bool main, bool near, const m3_vector& left) {
  for (const auto& p : t->points)
    if (p.branch) DrawTemplate(p.branch, scale, brightness * 0.3f, false, near, left);
  const int colour = LightningRampColour(brightness);
  SetColour(colour);
  if (!main || !near) {
    Lines(t, scale);
    return;
  }
  p3d_set_poly_mode(0);
  for (int i = 1; i < kBoltPoints; ++i) Ribbon(t->points[i - 1].p, t->points[i].p, scale, 1.0f, left);
  // The glow: the ramp colour's blend table mixes what is behind 0.7 of the way toward it.
  gr_canvas* canvas = gr_get_canvas();
  int ramp = 0;
  while (ramp + 1 < LightningRampSize() && LightningRampColour(float(ramp) / float(LightningRampSize() - 1)) != colour)
    ++ramp;
  const uint8_t* blend = LightningBlendTable(ramp);
  if (!canvas || !blend || canvas->bm.type != BMT_FLAT8) return;
  const void* saved = gr_get_blend_table(colour);
  const int32_t fill = canvas->fill;
  gr_set_blend_table(colour, blend);
  canvas->fill = FILL_BLEND;
  p3d_force_texture(p3d_source(uint32_t(colour)));
  for (int i = 1; i < kBoltPoints; ++i) {
    // Each side of the core, so that the core keeps its own colour.
    const float* a = t->points[i - 1].p;
    const float* b = t->points[i].p;
    m3_vector shifted = {left.x * 1.5f / scale, left.y * 1.5f / scale, left.z * 1.5f / scale};
    for (int side : {-1, 1}) {
      const float a2[3] = {a[0] + side * shifted.x, a[1] + side * shifted.y, a[2] + side * shifted.z};
      const float b2[3] = {b[0] + side * shifted.x, b[1] + side * shifted.y, b[2] + side * shifted.z};
      Ribbon(a2, b2, scale, 0.5f, left);
    }
  }
  canvas->fill = fill;
  gr_set_blend_table(colour, saved);
  p3d_force_texture(p3d_source(uint32_t(colour)));
}

void BoltDraw(ObjRender* r) {
  ObjRenderBolt* b = B(r);
  if ((r->flags & kRenderHidden) || !b->bolt) return;
  if (ObjRenderMeasure(r->position, r->radius, r->radius, 2.0f) == 0.0f) return;
  p3d_context* ctx = p3d_get_context();
  // The camera's left axis in the bolt's own (unturned) frame.
  const m3_vector left = ctx ? ctx->camera.m.v[1] : m3_vector{0.0f, 1.0f, 0.0f};
  DrawTemplate(b->bolt, b->scale, b->brightness, true, b->near, left);
  p3d_end_object();
}

void BoltDrawLevel(ObjRender* r, int level) {
  if (level <= 0) BoltDraw(r);
}

ObjRenderOps MakeBoltOps() {
  ObjRenderOps ops = ObjRenderBaseOps();
  ops.base.ObjCompDestroy = [](ObjComponent* c) { delete B(reinterpret_cast<ObjRender*>(c)); };
  ops.ObjRenderDraw = BoltDraw;
  ops.ObjRenderDrawInside = BoltDraw;
  ops.ObjRenderDrawLevel = BoltDrawLevel;
  return ops;
}
const ObjRenderOps kBoltOps = MakeBoltOps();

}  // namespace

ObjComponent* ObjRenderBoltCreate(WorldObject* object, const void* bolt, float value, float scale,
                                  ObjPosStatic* position) {
  const auto* t = static_cast<const BoltTemplate*>(bolt);
  auto* b = new ObjRenderBolt{};
  const float w = t ? std::fmax(t->bounds[1] - t->bounds[0], t->bounds[3] - t->bounds[2]) : 0.0f;
  const float radius = std::sqrt(w * w + 1.0f) * std::fabs(scale);
  b->r = ObjRender{{&kBoltOps.base, object}, position, kRenderUnlit, radius, {}, {}, 15};
  if (t) {
    b->r.boundsMin[0] = t->bounds[0] * scale, b->r.boundsMax[0] = t->bounds[1] * scale;
    b->r.boundsMin[1] = t->bounds[2] * scale, b->r.boundsMax[1] = t->bounds[3] * scale;
  }
  b->r.boundsMax[2] = scale;
  b->bolt = t;
  b->near = value != 0.0f;
  b->brightness = float(RandomNext() & 0xFFFF) / 65536.0f;
  b->scale = scale;
  object->components[kObjSlotRenderer] = &b->r.base;
  return &b->r.base;
}
