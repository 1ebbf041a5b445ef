#include "scenery/irenmode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "g2/canvas.h"
#include "g2/palette.h"
#include "m3d/p3d.h"
#include "m3d/p3d_model.h"
#include "qm/dbglog.h"
#include "qm/message.h"
#include "aircraft/avionics.h"
#include "aircraft/body.h"
#include "res/resacc.h"
#include "scenery/glow.h"
#include "scenery/models.h"
#include "scenery/propeller.h"
#include "shell/gametime.h"
#include "terrain/ground.h"
#include "terrain/lightpts.h"
#include "world/objfact.h"
#include "world/shadtab.h"
#include "world/weather.h"
#include "qmd3d/qmd3d_hw.h"

namespace {

float g_offset[3] = {0, 0, 0};
int g_drawn = 0;
void (*g_watch)(ObjRender*, int) = nullptr;
int g_labels = 0;
int32_t g_params[64] = {};

int16_t Le16s(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

ObjRender* R(ObjComponent* c) { return reinterpret_cast<ObjRender*>(c); }

void Note(ObjRender* r, int level) {
  ++g_drawn;
  if (g_watch) g_watch(r, level);
}

// The object's transform, moved by the draw lists' offset.
m3_xform Transform(ObjPosStatic* p) {
  float t[12];
  ObjPosOpsOf(p)->ObjPosGetTransform(p, t);
  m3_xform x;
  for (int r = 0; r < 3; ++r) x.m.v[r] = {t[3 * r], t[3 * r + 1], t[3 * r + 2]};
  x.t = {t[9] + g_offset[0], t[10] + g_offset[1], t[11] + g_offset[2]};
  return x;
}

// An inside view: a model drawn at the origin in the object's axes with the
// camera moved, for that draw only, to the eye (a point in those axes).
template <class Draw>
void DrawAroundEye(ObjPosStatic* p, const float* e, Draw draw) {
  m3_xform x = Transform(p);
  const m3_vector at = {x.m.v[0].x * e[0] + x.m.v[1].x * e[1] + x.m.v[2].x * e[2],
                        x.m.v[0].y * e[0] + x.m.v[1].y * e[1] + x.m.v[2].y * e[2],
                        x.m.v[0].z * e[0] + x.m.v[1].z * e[1] + x.m.v[2].z * e[2]};
  const m3_vector saved = *p3d_get_camera_pos();
  p3d_set_camera_pos(&at);
  p3d_refresh();
  x.t = {0, 0, 0};
  p3d_start_object_xform(&x);
  p3d_start_frame();
  p3d_set_clip_mode(0);
  draw();
  p3d_end_object();
  p3d_set_camera_pos(&saved);
  p3d_refresh();
  p3d_start_frame();
}

uint32_t MaterialTable(const uint8_t* d) {
  return uint32_t(d[P3D_MODEL_MATERIALS]) | uint32_t(d[P3D_MODEL_MATERIALS + 1]) << 8 |
         uint32_t(d[P3D_MODEL_MATERIALS + 2]) << 16 | uint32_t(d[P3D_MODEL_MATERIALS + 3]) << 24;
}

// A colour material: a resolved scenery colour (kind 2), or a resource
// model's (kind 1 in the 3D library's layout); both hold the index at +22.
bool IsColour(const uint8_t* mat) { return mat[P3D_MATERIAL_KIND] == 1 || mat[P3D_MATERIAL_KIND] == 2; }

// Palette indices of the model's colour materials through the shading
// table's full-light row (lit faces are shaded from it again as they are
// drawn); on a 16-bit page their pixels through the palette's colour table.
// The 3D device draws flat polygons in palette colours: it takes the index
// (a pixel taken for an index drew these faces near black).
bool PixelsWanted() {
  const gr_canvas* c = gr_get_canvas();
  return c && c->bm.type == BMT_FLAT16 && !qmd3d_active();
}
void SelectColours(const p3d_model* m) {
  const auto* shade = static_cast<const uint8_t*>(gr_get_shade_table());
  const size_t full = shade ? size_t(std::max(1, gr_get_shade_levels()) - 1) * 256 : 0;
  const uint16_t* table = PixelsWanted() ? gr_get_color_table(0) : nullptr;
  const uint8_t* d = m->data;
  uint32_t at = MaterialTable(d);
  for (int i = 0; i < d[P3D_MODEL_MATERIAL_COUNT]; ++i, at += P3D_MATERIAL_SIZE) {
    if (!IsColour(d + at)) continue;
    const uint8_t index = d[at + P3D_MATERIAL_COLOUR];
    const uint8_t shaded = shade ? shade[full + index] : index;
    p3d_model_colors[d[at + P3D_MATERIAL_SLOT]] = table ? table[shaded] : shaded;
  }
}

// A texture material with no picture (a resource model's, whose textures are
// not loaded here) is drawn in plain grey rather than with no texture at all.
uint8_t g_greyTexel = 4;
gr_bitmap MakeGrey() {
  gr_bitmap b;
  b.bits = &g_greyTexel;
  b.type = BMT_FLAT8;
  b.w = b.h = 1;
  b.row = 1;
  return b;
}
gr_bitmap g_grey = MakeGrey();

// Runs after a model's colours are chosen and before it is drawn (the slope
// lights' colouring); null for none.
void (*g_colourHook)(const p3d_model* m) = nullptr;

void RenderBlock(const p3d_model* m, bool lit, const int32_t* params = g_params) {
  p3d_light_default();
  p3d_model_set_vertex_light(lit);
  SelectColours(m);
  if (g_colourHook) g_colourHook(m);
  const uint8_t* d = m->data;
  const uint32_t table = MaterialTable(d);
  for (int i = 0; i < d[P3D_MODEL_MATERIAL_COUNT]; ++i) {
    const uint8_t* mat = d + table + size_t(i) * P3D_MATERIAL_SIZE;
    if (mat[P3D_MATERIAL_KIND] == 0 && mat[P3D_MATERIAL_SLOT] < P3D_MODEL_TEXTURES &&
        !p3d_model_textures[mat[P3D_MATERIAL_SLOT]])
      p3d_model_textures[mat[P3D_MATERIAL_SLOT]] = &g_grey;
  }
  p3d_model_render(m, params);
  p3d_model_set_vertex_light(true);
  // The textures belong to this model (and may go with it): none is left behind.
  for (auto& t : p3d_model_textures) t = nullptr;
}

// ---- base renderer ----

void BaseDestroy(ObjComponent* c) { delete R(c); }
void BaseDraw(ObjRender* r) {
  if (r->flags & kRenderHidden) return;
  const m3_xform x = Transform(r->position);
  p3d_start_object_xform(&x);
  p3d_start_frame();
  p3d_set_color(r->colour);
  p3d_draw_wire_cube(r->radius);
  p3d_end_object();
  Note(r, 0);
}
void BaseGetPosition(ObjRender* r, float out[3]) { ObjPosOpsOf(r->position)->ObjPosGetWorld(r->position, out); }
void BaseGetSphere(ObjRender* r, float out[4]) {
  BaseGetPosition(r, out);
  out[3] = r->radius;
}
float BaseGetRadius(ObjRender* r) { return r->radius; }
void BaseGetBounds(ObjRender* r, float mn[3], float mx[3]) {
  std::memcpy(mn, r->boundsMin, 12);
  std::memcpy(mx, r->boundsMax, 12);
}
void BaseSetFlags(ObjRender* r, uint32_t f) { r->flags = f; }
uint32_t BaseGetFlags(ObjRender* r) { return r->flags; }
int BaseSetLod(ObjRender*, const int16_t*) { return 1; }
int BaseGetLod(ObjRender*, int16_t* out) {
  if (out) out[0] = -1;
  return 1;
}
int BaseLodCount(ObjRender*) { return 1; }
void BaseDrawLevel(ObjRender* r, int level) {
  if (level <= 0) BaseDraw(r);
}
bool SphereVisible(ObjRender* r, float radius) {
  if (!p3d_get_context()) return true;
  float w[3];
  ObjPosOpsOf(r->position)->ObjPosGetWorld(r->position, w);
  const m3_vector c = {w[0] + g_offset[0], w[1] + g_offset[1], w[2] + g_offset[2]};
  return p3d_sphere_outcode(&c, radius, nullptr) == 0;
}
bool BaseIsVisible(ObjRender* r) { return !(r->flags & kRenderHidden) && SphereVisible(r, r->radius); }
float BaseGetExtent(ObjRender* r) { return r->radius; }

const ObjRenderOps kBaseOps = {{BaseDestroy, nullptr, nullptr, nullptr},
                               BaseDraw, BaseDraw, BaseGetPosition, BaseGetSphere, BaseGetRadius, BaseGetBounds,
                               BaseSetFlags, BaseGetFlags, BaseSetLod, BaseGetLod, BaseLodCount, BaseDrawLevel,
                               BaseIsVisible, BaseGetExtent};

// ---- level-of-detail renderer of resource models ----

struct ObjRenderLod {
  ObjRender r;
  int16_t firstModel = 0;
  uint16_t variant = 0;
  int16_t thresholds[3] = {-1, -1, -1};
  int16_t levelCount = 1;
  int16_t interior = 0;
  int16_t gearUp = 0;
  float extent = 0.0f;
  const uint8_t* shadeTable = nullptr;
  std::vector<p3d_model> levels;  // the locked model resources, finest first
  bool ownsLocks = true;
  std::vector<uint32_t> locked;   // every model resource held locked
  p3d_model gearUpModel;          // data null when there is none
  // The player's aircraft and its debris.
  int16_t damagedBase = 0;
  std::vector<std::pair<int, p3d_model>> damaged;  // by intact-group mask
  uint8_t exterior[10] = {};      // (count, first pose) of elevator, rudder, aileron, flaps, gear
  uint8_t interiorTable[9] = {};
  int16_t interiorSubs[3] = {};
  p3d_model interiorModel;        // data null when there is none
  float eye[3] = {0, 0, 0};       // the interior model's eye, model axes
  bool hasEye = false;
  std::vector<PropellerRecord> propellers;
  std::vector<uint16_t> propellerAngles;
  int32_t pose[64] = {};
  // The turning propellers' glowing disc, made by the aircraft's renderer and
  // shared with the copies made for its debris. A copy may outlive the
  // renderer it came from, so the texture goes with the last of them.
  std::shared_ptr<GlowTexture> glow;
  bool ownsGlow = false;
};

ObjRenderLod* L(ObjRender* r) { return reinterpret_cast<ObjRenderLod*>(r); }

float LeF(const uint8_t* p);

void LodDestroy(ObjComponent* c) {
  ObjRenderLod* l = L(R(c));
  if (l->ownsLocks)
    for (uint32_t id : l->locked) ResUnlockById(id);
  delete l;
}

void LodDrawLevelOf(ObjRenderLod* l, int level) {
  if (level < 0 || size_t(level) >= l->levels.size()) level = int(l->levels.size()) - 1;
  RenderBlock(&l->levels[size_t(level)], !(l->r.flags & kRenderUnlit));
  Note(&l->r, level);
}

ObjComponent* BodyOf(ObjRender* r) { return r->base.owner ? r->base.owner->components[kObjSlotBody] : nullptr; }
const BodyOps* BodyOpsOf(ObjComponent* body) { return body ? reinterpret_cast<const BodyOps*>(body->ops) : nullptr; }

const uint8_t* LodShadeRow(const ObjRenderLod* l, int level) {
  return l->shadeTable ? l->shadeTable + size_t(std::clamp(level, 0, 63)) * 256 : nullptr;
}

// An unlit model shaded through its table (the drifting clouds through the
// haze's) is drawn through the row of the haze light at its distance, as the
// 3D context's fog remap: it reaches the polygons' own colours and texels as
// well as the materials', so far clouds fade into the haze. The caller's
// remap comes back after the draw.
class ShadeRowScope {
 public:
  explicit ShadeRowScope(const ObjRenderLod* l) {
    constexpr uint32_t kBoth = kRenderUnlit | kRenderShaded;
    if ((l->r.flags & kBoth) != kBoth || !l->shadeTable) return;
    const m3_vector at = Transform(l->r.position).t;
    const m3_vector* eye = p3d_get_camera_pos();
    const float dx = at.x - eye->x, dy = at.y - eye->y, dz = at.z - eye->z;
    on_ = p3d_get_fog_remap();
    std::memcpy(kept_, p3d_get_fog_remap_table(), sizeof kept_);
    set_ = true;
    p3d_set_fog_remap_table(LodShadeRow(l, FogLevelAt(std::sqrt(dx * dx + dy * dy + dz * dz), false)));
    p3d_set_fog_remap(true);
  }
  ~ShadeRowScope() {
    if (!set_) return;
    p3d_set_fog_remap_table(kept_);
    p3d_set_fog_remap(on_);
  }
  ShadeRowScope(const ShadeRowScope&) = delete;
  ShadeRowScope& operator=(const ShadeRowScope&) = delete;

 private:
  bool set_ = false, on_ = false;
  uint8_t kept_[256] = {};
};

void LodDraw(ObjRender* r) {
  ObjRenderLod* l = L(r);
  if ((r->flags & kRenderHidden) || l->levels.empty()) return;
  const float p = ObjRenderMeasure(r->position, r->radius, r->radius, 2.0f);
  if (p == 0.0f) return;
  const int level = ObjRenderLevelOf(p, l->thresholds, 3);
  const ShadeRowScope shade(l);
  ObjComponent* body = BodyOf(r);
  if (level == 0 && l->gearUpModel.data && body && BodyOpsOf(body)->BodyGetGearExtension(body, -1) < 0.5f) {
    RenderBlock(&l->gearUpModel, !(r->flags & kRenderUnlit));
    Note(r, 0);
  } else {
    LodDrawLevelOf(l, level);
  }
  p3d_end_object();
}

// ---- the player's aircraft: posed parts, propellers, gear-up and damaged models ----

// 16-bit angles per radian.
constexpr float kAngleUnits = 10430.378f;

// Turns the propellers once a frame; draws those on the side of the
// aircraft that `facing` says: a disc the eye sees from outside the aircraft
// goes over the model, the others under it (the model hides them).
void PlaneTurnPropellers(ObjRenderLod* l, ObjComponent* body, bool turn, bool facing) {
  const BodyOps* ops = BodyOpsOf(body);
  const int engines = ops ? std::min<int>(ops->BodyGetEngineCount(body), int(l->propellers.size())) : 0;
  const m3_vector* eye = p3d_get_camera_local();
  for (int e = 0; e < engines; ++e) {
    const float rate = ops->BodyGetEngineRpm(body, e) * 0.1047197551f;
    if (turn && !g_gameClock.paused)
      l->propellerAngles[size_t(e)] = uint16_t(int32_t(l->propellerAngles[size_t(e)]) +
                                               int32_t(rate * 0.0666667f * kAngleUnits));
    const PropellerRecord& p = l->propellers[size_t(e)];
    // Facing: the eye is on the far side of the disc from the model's middle.
    const bool seen = eye && (eye->x - p.hub[0]) * p.hub[0] >= 0.0f;
    if (seen == facing) PropellerDraw(l->propellerAngles[size_t(e)], rate, 0.02f * rate, p, l->glow.get());
  }
}

// The aircraft's own lights burn while the light switch of its avionics is
// on; an object without avionics (debris) shows none.
bool PlaneLightsOn(ObjRender* r) {
  ObjComponent* d = r->base.owner ? r->base.owner->components[kObjSlotAvionics] : nullptr;
  const auto* ops = d ? reinterpret_cast<const DeviceOps*>(d->ops) : nullptr;
  return ops && ops->DeviceGetPanelSwitch(d) != 0;
}

// The model's light points, read within the block (a list that does not fit
// shows no lights), drawn through the object's transform; the lights' own
// rules keep them dark by day. The flashers' beat comes from `identity`, so
// a flight shows the same every run.
void BlockLightsDraw(const p3d_model& m, uint32_t identity) {
  if (m.size < kModelLightList + 4) return;
  const uint8_t* d = m.data;
  const uint32_t count = d[kModelLightCount];
  const uint32_t list = uint32_t(d[kModelLightList]) | uint32_t(d[kModelLightList + 1]) << 8 |
                        uint32_t(d[kModelLightList + 2]) << 16 | uint32_t(d[kModelLightList + 3]) << 24;
  if (!count || list > m.size || (m.size - list) / kModelLightSize < count) return;
  ModelLight lights[256];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = d + list + kModelLightSize * i;
    lights[i].kind = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    lights[i].x = LeF(p + 4);
    lights[i].y = LeF(p + 8);
    lights[i].z = LeF(p + 12);
  }
  ModelLightsDraw(lights, int(count), identity);
}

void PlaneDraw(ObjRender* r) {
  ObjRenderLod* l = L(r);
  if ((r->flags & kRenderHidden) || l->levels.empty()) return;
  const float p = ObjRenderMeasure(r->position, r->radius, r->radius, 2.0f);
  if (p == 0.0f) return;
  int level = std::min(ObjRenderLevelOf(p, l->thresholds, 3), int(l->levels.size()) - 1);
  p3d_set_clip_mode(0);
  ObjComponent* body = BodyOf(r);
  const p3d_model* model = &l->levels[size_t(level)];
  if (level == 0) {
    const bool gearUp = PlanePartPose(l->exterior, body, l->pose);
    if (gearUp && l->gearUpModel.data) model = &l->gearUpModel;
  }
  const uint8_t groups = body ? BodyOpsOf(body)->BodyGetIntactGroups(body) : 15;
  if (groups < 15)
    for (const auto& [mask, m] : l->damaged)
      if (mask == groups) model = &m;
  // Low over water, the part of the aircraft under the surface is cut off.
  float where[3], water = 0.0f;
  ObjPosOpsOf(r->position)->ObjPosGetWorld(r->position, where);
  const bool inWater = PlaneWaterClip(where, r->radius, &water);
  if (inWater) {
    const p3d_plane surface = {{0, 0, 1}, -water};
    p3d_push_user_plane(&surface);
  }
  if (level == 0) PlaneTurnPropellers(l, body, true, false);
  RenderBlock(model, !(r->flags & kRenderUnlit), l->pose);
  if (level == 0) PlaneTurnPropellers(l, body, false, true);
  if (PlaneLightsOn(r)) BlockLightsDraw(*model, uint32_t(l->firstModel));
  if (inWater) p3d_pop_user_plane();
  std::fill(std::begin(l->pose), std::end(l->pose), 0);
  Note(r, level);
  p3d_end_object();
}

// The cockpit seen from the eye: the interior model at the origin in the
// aircraft's axes, the camera moved to the eye for this draw, its controls
// posed as the body holds them.
void PlaneDrawInside(ObjRender* r) {
  ObjRenderLod* l = L(r);
  if (!l->interiorModel.data) return;
  ObjComponent* body = BodyOf(r);
  PlanePartPose(l->exterior, body, l->pose);
  PlaneInteriorPose(l->interiorTable, body, l->pose);
  DrawAroundEye(r->position, l->eye, [&] { RenderBlock(&l->interiorModel, true, l->pose); });
  std::fill(std::begin(l->pose), std::end(l->pose), 0);
  Note(r, 0);
}

void LodDrawLevel(ObjRender* r, int level) {
  ObjRenderLod* l = L(r);
  if ((r->flags & kRenderHidden) || level >= int(l->levels.size())) return;
  if (ObjRenderMeasure(r->position, r->radius, r->radius, 2.0f) == 0.0f) return;
  LodDrawLevelOf(l, level);
  p3d_end_object();
}

int LodSetLod(ObjRender* r, const int16_t* list) {
  ObjRenderLod* l = L(r);
  int n = 0;
  for (; n < 2 && list && list[n] >= 0; ++n) l->thresholds[n] = list[n];
  l->thresholds[n] = -1;
  return n + 1;
}
int LodGetLod(ObjRender* r, int16_t* out) {
  ObjRenderLod* l = L(r);
  int n = 0;
  while (n < 2 && l->thresholds[n] >= 0) ++n;
  if (out) std::copy(l->thresholds, l->thresholds + n + 1, out);
  return n + 1;
}
int LodCount(ObjRender* r) { return L(r)->levelCount; }
float LodExtent(ObjRender* r) { return L(r)->extent; }

const ObjRenderOps kLodOps = {{LodDestroy, nullptr, nullptr, nullptr},
                              LodDraw, LodDraw, BaseGetPosition, BaseGetSphere, BaseGetRadius, BaseGetBounds,
                              BaseSetFlags, BaseGetFlags, LodSetLod, LodGetLod, LodCount, LodDrawLevel,
                              BaseIsVisible, LodExtent};
const ObjRenderOps kPlaneOps = {{LodDestroy, nullptr, nullptr, nullptr},
                                PlaneDraw, PlaneDrawInside, BaseGetPosition, BaseGetSphere, BaseGetRadius, BaseGetBounds,
                                BaseSetFlags, BaseGetFlags, LodSetLod, LodGetLod, LodCount, LodDrawLevel,
                                BaseIsVisible, LodExtent};
bool IsLod(const ObjComponent* c) { return c->ops == &kLodOps.base || c->ops == &kPlaneOps.base; }

// Bounds and radius over a block's vertices.
void Measure(const p3d_model& m, float* radius, float mn[3], float mx[3], bool first) {
  const uint8_t* d = m.data;
  const uint32_t at = uint32_t(d[P3D_MODEL_VERTICES]) | uint32_t(d[P3D_MODEL_VERTICES + 1]) << 8 |
                      uint32_t(d[P3D_MODEL_VERTICES + 2]) << 16 | uint32_t(d[P3D_MODEL_VERTICES + 3]) << 24;
  for (uint32_t i = 0; i < m.vertex_count && at + 12 * (i + 1) <= m.size; ++i) {
    float v[3];
    std::memcpy(v, d + at + 12 * i, 12);
    for (int k = 0; k < 3; ++k) {
      mn[k] = first && i == 0 ? v[k] : std::min(mn[k], v[k]);
      mx[k] = first && i == 0 ? v[k] : std::max(mx[k], v[k]);
    }
    *radius = std::max(*radius, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  }
}

float LeF(const uint8_t* p) {
  const uint32_t b = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// A damaged model resource (an aircraft's or a building's model file as
// packed) leaves its object undrawn: said once a model, on the debug log and
// stderr, with the file that holds it.
void SayDamagedModel(uint32_t id, const std::string& why) {
  static std::set<std::string> said;
  const char* file = ResFileNameOf(id);
  const std::string key = std::string(file ? file : "") + "#" + std::to_string(id);
  if (!said.insert(key).second) return;
  char text[700];
  std::snprintf(text, sizeof text, "\"%s\": %s; it is not drawn", file ? file : "(no file)", why.c_str());
  LogWrite(text, __FILE__, __LINE__);
  std::fprintf(stderr, "%s\n", text);
}

// A model resource locked and checked; false (nothing held) when it is
// missing or damaged.
bool LockModel(ObjRenderLod* l, uint32_t id, p3d_model* m) {
  if (!ResCheckId(id)) return false;
  const void* block = ResLock(id);
  const std::string name = std::to_string(id);
  std::string why;
  if (!block || !p3d_model_load(m, block, ResSize(id), name.c_str(), 64, &why)) {
    if (block) {
      ResUnlockById(id);
      SayDamagedModel(id, why);
    }
    return false;
  }
  l->locked.push_back(id);
  return true;
}

// The descriptor: i16 first model, u16 variant, i16 thresholds ended by a
// negative value, then i16 level count, interior model, gear-up model; an
// aircraft's goes on with i16 damaged-model base, three i16 interior
// sub-object ids, i16 propeller count and the propellers (19 bytes each: f32
// hub x, y, z, f32 radius, u8 blades, u8 blade colour, u8 disc colour).
ObjRenderLod* LodMake(WorldObject* object, int32_t descriptorId, ObjPosStatic* position) {
  const auto* d = static_cast<const uint8_t*>(ResLock(uint32_t(descriptorId)));
  const uint32_t size = d ? ResSize(uint32_t(descriptorId)) : 0;
  auto* l = new ObjRenderLod;
  l->r = ObjRender{{&kLodOps.base, object}, position, 0, 0.0f, {}, {}, 15};
  size_t at = 4;
  if (d && size >= 4) {
    l->firstModel = Le16s(d);
    l->variant = uint16_t(d[2] | d[3] << 8);
    int n = 0;
    while (at + 2 <= size) {
      const int16_t t = Le16s(d + at);
      at += 2;
      if (t < 0) break;
      if (n < 2) l->thresholds[n++] = t;
    }
    l->thresholds[n] = -1;
    if (at + 2 <= size) l->levelCount = Le16s(d + at);
    if (at + 4 <= size) l->interior = Le16s(d + at + 2);
    if (at + 6 <= size) l->gearUp = Le16s(d + at + 4);
    if (at + 8 <= size) l->damagedBase = Le16s(d + at + 6);
    for (int i = 0; i < 3; ++i)
      if (at + 10 + 2 * size_t(i) <= size) l->interiorSubs[i] = Le16s(d + at + 8 + 2 * i);
    // Propellers past the end of the descriptor are not read.
    const int propellers = at + 16 <= size ? std::clamp<int>(Le16s(d + at + 14), 0, 8) : 0;
    for (int i = 0; i < propellers && at + 16 + 19 * size_t(i + 1) <= size; ++i) {
      const uint8_t* q = d + at + 16 + 19 * size_t(i);
      PropellerRecord rec;
      for (int k = 0; k < 3; ++k) rec.hub[k] = LeF(q + 4 * k);
      rec.radius = LeF(q + 12);
      rec.blades = q[16];
      rec.bladeColour = q[17];
      rec.discColour = q[18];
      if (std::isfinite(rec.hub[0] + rec.hub[1] + rec.hub[2] + rec.radius)) l->propellers.push_back(rec);
    }
    l->propellerAngles.assign(l->propellers.size(), 0);
    l->levelCount = int16_t(n + 1);
  }
  if (d) ResUnlockById(uint32_t(descriptorId));
  if (!d || !ResCheckId(uint32_t(l->firstModel)) || l->firstModel <= 2) {
    CriticalMsg("ObjRenderLodCreate: no model", "irenmode", 500);
    delete l;
    return nullptr;
  }
  for (int i = 0; i < l->levelCount; ++i) {
    p3d_model m;
    if (!LockModel(l, uint32_t(l->firstModel + i), &m)) break;
    Measure(m, &l->r.radius, l->r.boundsMin, l->r.boundsMax, i == 0);
    l->levels.push_back(m);
  }
  if (l->levels.empty()) {
    delete l;
    return nullptr;
  }
  l->levelCount = int16_t(l->levels.size());
  // A gear-up model that cannot be read leaves the gear drawn down.
  if (l->gearUp > 2 && !LockModel(l, uint32_t(l->gearUp), &l->gearUpModel)) l->gearUpModel = p3d_model{};
  const float ex = std::max(l->r.boundsMin[0] * l->r.boundsMin[0], l->r.boundsMax[0] * l->r.boundsMax[0]);
  const float ey = std::max(l->r.boundsMin[1] * l->r.boundsMin[1], l->r.boundsMax[1] * l->r.boundsMax[1]);
  l->extent = std::min(l->r.radius, std::sqrt(ex + ey));
  object->components[kObjSlotRenderer] = &l->r.base;
  return l;
}

// A block's point of kind 31 (the eye), from the point list after the
// block; a list that runs past the block is read only within it.
bool BlockEye(const p3d_model& m, float eye[3]) {
  const uint8_t* d = m.data;
  if (!d || m.size < kModelLightList + 4) return false;
  const uint32_t count = d[kModelLightCount];
  const uint64_t list = uint64_t(d[kModelLightList]) | uint64_t(d[kModelLightList + 1]) << 8 |
                        uint64_t(d[kModelLightList + 2]) << 16 | uint64_t(d[kModelLightList + 3]) << 24;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = list + uint64_t(kModelLightSize) * i;
    if (at + kModelLightSize > m.size) return false;
    const uint8_t* p = d + at;
    const uint32_t kind = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (kind != 31) continue;
    for (int k = 0; k < 3; ++k) eye[k] = LeF(p + 4 + 4 * k);
    return std::isfinite(eye[0] + eye[1] + eye[2]);
  }
  return false;
}

// ---- scenery features: named models by detail level ----

struct ObjRenderFeature {
  ObjRender r;
  FeatureRecord rec;
  int kind = 0;  // 0 plain, 1 tower, 2 slope lights, 3 windsock
  bool eyeFound = false;
};
ObjRenderFeature* F(ObjRender* r) { return reinterpret_cast<ObjRenderFeature*>(r); }

// ---- slope lights: lamp colours by the viewer's elevation ----

float g_slopeRatio = 0.0f;

// The viewer's height over the object against the distance across the ground.
float SlopeRatio(ObjRender* r) {
  float w[3];
  BaseGetPosition(r, w);
  const m3_vector* cam = p3d_get_camera_pos();
  const float dx = cam->x - (w[0] + g_offset[0]), dy = cam->y - (w[1] + g_offset[1]);
  const float dz = cam->z - (w[2] + g_offset[2]);
  const float across = std::sqrt(dx * dx + dy * dy);
  return across > 0.0f ? dz / across : (dz > 0.0f ? 1e6f : -1e6f);
}

// A colour material named "vasi" and four digits d1 d2 d3 d4 shows the slope
// ramp between d1.d2 and d3.d4 hundredths.
bool SlopeDigits(const uint8_t* mat, float* low, float* high) {
  if (std::memcmp(mat, "vasi", 4) != 0) return false;
  for (int i = 4; i < 8; ++i)
    if (mat[i] < '0' || mat[i] > '9') return false;
  *low = float(mat[4] - '0') * 0.01f + float(mat[5] - '0') * 0.001f;
  *high = float(mat[6] - '0') * 0.01f + float(mat[7] - '0') * 0.001f;
  return true;
}

void SlopeColours(const p3d_model* m) {
  const uint8_t* d = m->data;
  const uint32_t table = MaterialTable(d);
  const uint16_t* pixels = PixelsWanted() ? gr_get_color_table(0) : nullptr;
  for (int i = 0; i < d[P3D_MODEL_MATERIAL_COUNT]; ++i) {
    const uint8_t* mat = d + table + size_t(i) * P3D_MATERIAL_SIZE;
    float low, high;
    if (!IsColour(mat) || !SlopeDigits(mat, &low, &high)) continue;
    const uint8_t index = LightSlopeColour(low, high, g_slopeRatio);
    p3d_model_colors[mat[P3D_MATERIAL_SLOT]] = pixels ? pixels[index] : index;
  }
}

// A feature's lights flash on a beat of their own, the same every run.
uint32_t NameIdentity(const char* name) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < 16 && name[i]; ++i) h = (h ^ uint8_t(name[i])) * 16777619u;
  return h;
}

void FeatureDrawAt(ObjRenderFeature* f, int level) {
  char name[20];
  std::snprintf(name, sizeof name, "%.15s%d", f->rec.name, level);
  Model* m = ModelsGetByName(name, true);
  if (!m) return;
  ModelSelectTextures(m);
  p3d_set_projection(0);
  ColorTableResolve(m);
  if (f->kind == 2) {
    g_slopeRatio = SlopeRatio(&f->r);
    g_colourHook = SlopeColours;
  }
  RenderBlock(&m->block, !(f->r.flags & kRenderUnlit));
  g_colourHook = nullptr;
  BlockLightsDraw(m->block, NameIdentity(f->rec.name));
  p3d_set_projection(1);
  ModelsReleaseByName(name, true);
  Note(&f->r, level);
}

// ---- windsocks: posed by the wind where they stand ----

void WindsockDraw(ObjRenderFeature* f, int level) {
  float w[3];
  BaseGetPosition(&f->r, w);
  const float* wind = WeatherWindAt(w);
  const float speed = std::sqrt(wind[0] * wind[0] + wind[1] * wind[1] + wind[2] * wind[2]);
  WindsockPose pose = WindsockAngles(wind[0], wind[1], speed);
  g_params[0] = pose.yaw;
  g_params[1] = pose.droop;
  g_params[2] = pose.third;
  // The sock turns with the pole about the vertical; the droop is the part's joint.
  const m3_vector origin = {0, 0, 0};
  p3d_start_object_axis(&origin, m3_angle(uint16_t(pose.yaw)), 2);
  FeatureDrawAt(f, level);
  p3d_end_object();
  g_params[0] = g_params[1] = g_params[2] = 0;
}

int FeatureLevels(const ObjRenderFeature* f) { return std::max(1, int(uint32_t(f->rec.levels) >> 16)); }

void FeatureDraw(ObjRender* r) {
  ObjRenderFeature* f = F(r);
  if (r->flags & kRenderHidden) return;
  const float p = ObjRenderMeasure(r->position, r->radius, f->rec.range, f->kind == 3 ? 4.0f : 1.0f);
  if (p == 0.0f) return;
  const int16_t t[3] = {f->rec.thresholds[0], f->rec.thresholds[1], -1};
  const int level = std::min(ObjRenderLevelOf(p, t, 3), FeatureLevels(f) - 1);
  if (f->kind == 3) WindsockDraw(f, level);
  else FeatureDrawAt(f, level);
  p3d_end_object();
}

void FeatureDrawLevel(ObjRender* r, int level) {
  ObjRenderFeature* f = F(r);
  if ((r->flags & kRenderHidden) || level >= FeatureLevels(f)) return;
  if (ObjRenderMeasure(r->position, r->radius, f->rec.range, 4.0f) == 0.0f) return;
  if (f->kind == 3) WindsockDraw(f, level);
  else FeatureDrawAt(f, level);
  p3d_end_object();
}

bool FeatureIsVisible(ObjRender* r) {
  ObjRenderFeature* f = F(r);
  if (r->flags & kRenderHidden) return false;
  if (!p3d_get_context()) return true;
  // Too small to matter: the range covers less than 2 pixels.
  float w[3];
  BaseGetPosition(r, w);
  const m3_vector* cam = p3d_get_camera_pos();
  const float dx = w[0] + g_offset[0] - cam->x, dy = w[1] + g_offset[1] - cam->y, dz = w[2] + g_offset[2] - cam->z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  const float px = p3d_project_size(1.0f, 1.0f);  // pixels per unit at unit distance
  if (d2 > f->rec.range * f->rec.range * px * px) return false;
  return SphereVisible(r, r->radius);
}

int FeatureGetLod(ObjRender* r, int16_t* out) {
  ObjRenderFeature* f = F(r);
  int n = 0;
  while (n < 2 && f->rec.thresholds[n] >= 0) ++n;
  if (out) {
    for (int i = 0; i < n; ++i) out[i] = f->rec.thresholds[i];
    out[n] = -1;
  }
  return n + 1;
}
int FeatureSetLod(ObjRender* r, const int16_t* list) {
  ObjRenderFeature* f = F(r);
  int n = 0;
  for (; n < 2 && list && list[n] >= 0; ++n) f->rec.thresholds[n] = list[n];
  if (n < 2) f->rec.thresholds[n] = -1;
  return n + 1;
}
int FeatureLodCount(ObjRender* r) { return FeatureLevels(F(r)); }
float FeatureExtent(ObjRender* r) { return F(r)->rec.extent; }

const ObjRenderOps kFeatureOps = {{BaseDestroy, nullptr, nullptr, nullptr},
                                  FeatureDraw, FeatureDraw, BaseGetPosition, BaseGetSphere, BaseGetRadius,
                                  BaseGetBounds, BaseSetFlags, BaseGetFlags, FeatureSetLod, FeatureGetLod,
                                  FeatureLodCount, FeatureDrawLevel, FeatureIsVisible, FeatureExtent};

void FeatureDestroy(ObjComponent* c) { delete F(R(c)); }
ObjRenderOps MakeFeatureOps() {
  ObjRenderOps ops = kFeatureOps;
  ops.base.ObjCompDestroy = FeatureDestroy;
  return ops;
}
const ObjRenderOps kFeatureOwnOps = MakeFeatureOps();

// ---- control towers: the eye in the cab and the view from it ----

// The model's eye: its light point of kind 31; false when it has none.
bool ModelEye(const Model* m, float eye[3]) {
  const std::vector<uint8_t>& d = m->data;
  const uint32_t count = d[kModelLightCount];
  const uint32_t list = uint32_t(d[kModelLightList]) | uint32_t(d[kModelLightList + 1]) << 8 |
                        uint32_t(d[kModelLightList + 2]) << 16 | uint32_t(d[kModelLightList + 3]) << 24;
  // (the loader has checked that the list lies within the model)
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = d.data() + list + kModelLightSize * i;
    const uint32_t kind = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (kind != 31) continue;
    for (int k = 0; k < 3; ++k) eye[k] = LeF(p + 4 + 4 * k);
    return true;
  }
  return false;
}

// The eye in model axes, from the tower's finest model the first time.
const float* TowerEye(ObjRenderFeature* f) {
  if (!f->eyeFound && f->rec.eye[0] == 0.0f) {
    char name[20];
    std::snprintf(name, sizeof name, "%.15s0", f->rec.name);
    if (Model* m = ModelsGetByName(name, false)) {
      ModelEye(m, f->rec.eye);
      ModelsReleaseByName(name, false);
    }
  }
  f->eyeFound = true;
  return f->rec.eye;
}

void TowerGetPosition(ObjRender* r, float out[3]) {
  const float* eye = TowerEye(F(r));
  float t[12];
  ObjPosOpsOf(r->position)->ObjPosGetTransform(r->position, t);
  for (int k = 0; k < 3; ++k) out[k] = t[9 + k] + t[k] * eye[0] + t[3 + k] * eye[1] + t[6 + k] * eye[2];
}

// The view from the cab: the tower below the cab's floor, then the cab
// itself around the eye.
void TowerDrawInside(ObjRender* r) {
  ObjRenderFeature* f = F(r);
  char cab[8] = "tw_#vw0";
  cab[3] = f->rec.name[3] ? f->rec.name[3] : '_';
  Model* m = ModelsGetByName(cab, true);
  if (!m) return;
  float cabEye[3] = {0, 0, 0};
  ModelEye(m, cabEye);
  float eye[3];
  TowerGetPosition(r, eye);
  const p3d_plane floor = {{0, 0, -1}, eye[2] - (cabEye[2] - m->boundsMin[2])};
  p3d_push_user_plane(&floor);
  const uint32_t flags = r->flags;
  r->flags = 0;
  FeatureDraw(r);
  r->flags = flags;
  p3d_pop_user_plane();
  // The cab at the origin in the tower's axes, the camera at the eye.
  DrawAroundEye(r->position, f->rec.eye, [&] {
    ModelSelectTextures(m);
    ColorTableResolve(m);
    RenderBlock(&m->block, false);
  });
  ModelsReleaseByName(cab, true);
  Note(r, 0);
}

ObjRenderOps MakeTowerOps() {
  ObjRenderOps ops = kFeatureOwnOps;
  ops.ObjRenderGetPosition = TowerGetPosition;
  ops.ObjRenderDrawInside = TowerDrawInside;
  return ops;
}
const ObjRenderOps kTowerOps = MakeTowerOps();
bool IsFeature(const ObjComponent* c) { return c->ops == &kFeatureOwnOps.base || c->ops == &kTowerOps.base; }

}  // namespace

void ColorTableResolve(Model* model) {
  if (!model || model->data.size() < P3D_MODEL_MATERIALS + 4) return;
  uint8_t* d = model->data.data();
  const uint32_t table = MaterialTable(d);
  const uint8_t* palette = ShadePhasePalette();
  for (uint32_t i = 0; i < d[P3D_MODEL_MATERIAL_COUNT]; ++i) {
    const uint64_t at = table + uint64_t(i) * P3D_MATERIAL_SIZE;
    if (at + P3D_MATERIAL_SIZE > model->data.size()) return;
    uint8_t* mat = d + at;
    if (mat[P3D_MATERIAL_KIND] != kModelMaterialRgb) continue;
    float rgb[3];
    ModelMaterialGetRgb(mat, rgb);
    // A value that is no colour counts as black rather than as a search of NaNs.
    for (float& c : rgb) c = std::isfinite(c) ? std::clamp(c, 0.0f, 255.0f) : 0.0f;
    const int index = ShadeNearestInRange(rgb[0], rgb[1], rgb[2], palette, 1, 241);
    for (int k = 0; k < 4; ++k) mat[P3D_MATERIAL_COLOUR + k] = uint8_t(uint32_t(index) >> (8 * k));
    mat[P3D_MATERIAL_KIND] = kModelMaterialIndex;
  }
}

const ObjRenderOps* ObjRenderOpsOf(ObjComponent* c) { return reinterpret_cast<const ObjRenderOps*>(c->ops); }
ObjRender* ObjRenderOf(WorldObject* o) { return o ? R(o->components[kObjSlotRenderer]) : nullptr; }

const ObjRenderOps& ObjRenderBaseOps() { return kBaseOps; }

ObjComponent* ObjRenderBaseCreate(WorldObject* object, float radius, ObjPosStatic* position) {
  auto* r = new ObjRender{{&kBaseOps.base, object}, position, 0, radius, {-radius, -radius, -radius},
                          {radius, radius, radius}, 15};
  object->components[kObjSlotRenderer] = &r->base;
  return &r->base;
}

void ObjRenderSetWorldOffset(const float offset[3]) {
  for (int k = 0; k < 3; ++k) g_offset[k] = offset ? offset[k] : 0.0f;
}
const float* ObjRenderWorldOffset() { return g_offset; }

float ObjRenderMeasure(ObjPosStatic* position, float radius, float size, float minPixels) {
  const m3_xform x = Transform(position);
  std::uint32_t crossing = 0;
  if (p3d_sphere_outcode(&x.t, radius, &crossing)) return 0.0f;
  p3d_start_object_xform(&x);
  p3d_start_frame();
  const m3_vector origin = {0, 0, 0};
  p3d_point pt[2];
  p3d_transform_points(1, pt, &origin);
  const float p = pt[0].z > 0.0f ? 2.0f * p3d_project_size(pt[0].z, size) : -1.0f;
  if (p > 0.0f && p < minPixels) {
    p3d_end_object();
    return 0.0f;
  }
  p3d_set_clip_mode(crossing ? 0 : 1);
  return p;
}

int ObjRenderLevelOf(float pixels, const int16_t* thresholds, int count) {
  if (pixels < 0.0f) return 0;
  int i = 0;
  for (; i < count && thresholds[i] >= 0; ++i)
    if (float(thresholds[i]) <= pixels) return i;
  return i;
}

int ObjRenderDrawCount() { return g_drawn; }
void ObjRenderResetDrawCount() { g_drawn = 0; }
void ObjRenderSetDrawWatch(void (*watch)(ObjRender*, int)) { g_watch = watch; }
void ObjRenderNoteDrawn(ObjRender* r, int level) { Note(r, level); }

int ObjRenderShowLabels(int how) {
  const int old = g_labels;
  g_labels = how < 0 ? !g_labels : how != 0;
  return old;
}

namespace {
float TerrainGround(const float pos[3], int* kind) { return TerrainGroundHeight(pos, nullptr, kind); }
ObjRenderGroundQuery g_ground = TerrainGround;
}  // namespace

void ObjRenderSetGroundQuery(ObjRenderGroundQuery query) { g_ground = query ? query : TerrainGround; }

bool PlaneWaterClip(const float pos[3], float radius, float* surface) {
  int kind = 0;
  const float h = g_ground(pos, &kind);
  *surface = h;
  return kind == 1 && pos[2] < h + 2.0f * radius;
}

bool PlanePartPose(const uint8_t exterior[10], ObjComponent* body, int32_t pose[64]) {
  std::fill(pose, pose + 64, 0);
  const BodyOps* ops = body ? reinterpret_cast<const BodyOps*>(body->ops) : nullptr;
  if (!ops) return false;
  const float surfaces[4] = {ops->BodyGetElevator(body), ops->BodyGetRudder(body), ops->BodyGetAileron(body),
                             ops->BodyGetFlaps(body)};
  // A table naming poses past the array is kept within it.
  auto set = [&](int first, int i, int32_t v) {
    if (first + i < 64) pose[first + i] = v;
  };
  for (int g = 0; g < 4; ++g)
    for (int i = 0; i < exterior[2 * g]; ++i) set(exterior[2 * g + 1], i, int32_t(surfaces[g] * 10430.378f));
  const int gears = exterior[8];
  bool allUp = true;
  for (int i = 0; i < gears; ++i) {
    const float e = ops->BodyGetGearExtension(body, i);
    set(exterior[9], i, int32_t((1.0f - e) * 16384.0f));
    allUp = allUp && e <= 0.001f;
  }
  // Without posed gear the first gear tells.
  if (gears == 0) allUp = ops->BodyGetGearExtension(body, -1) <= 0.001f;
  return allUp;
}

void PlaneInteriorPose(const uint8_t interior[9], ObjComponent* body, int32_t pose[64]) {
  const BodyOps* ops = body ? reinterpret_cast<const BodyOps*>(body->ops) : nullptr;
  if (!ops) return;
  const float values[3] = {ops->BodyGetElevator(body), ops->BodyGetAileron(body), ops->BodyGetRudder(body)};
  for (int c = 0; c < 3; ++c) {
    int32_t v;
    if (interior[6 + c] == 1) {
      v = int32_t(values[c] * (c == 1 ? 1.0f : 0.25f) * 10430.378f);
    } else {
      const float d = c == 2 ? values[c] / 10.0f : values[c] * 0.03125f;
      std::memcpy(&v, &d, 4);
    }
    // A table naming poses past the array is kept within it.
    for (int i = 0; i < interior[2 * c]; ++i)
      if (interior[2 * c + 1] + i < 64) pose[interior[2 * c + 1] + i] = v;
  }
}

WindsockPose WindsockAngles(float windX, float windY, float speed) {
  // The compass bearing the wind blows from; the sock streams the other way.
  const float h = std::atan2(-windX, -windY);
  const float s = speed + 2.0f;
  const float t = 3.0f / s;
  WindsockPose p;
  p.yaw = int32_t(-(h * 10430.378f + 16384.0f));
  p.droop = int32_t(t * 10430.378f);
  p.third = int32_t(std::cos(t) / (s + std::sin(t)) * 10430.378f);
  return p;
}

// ---- what the factories, positions and grid call ----

ObjComponent* ObjRenderLodCreate(WorldObject* object, int32_t descriptorId, ObjPosStatic* position) {
  ObjRenderLod* l = LodMake(object, descriptorId, position);
  return l ? &l->r.base : nullptr;
}

ObjComponent* ObjRenderPlaneCreate(WorldObject* object, int32_t modelId, ObjPosStatic* position) {
  ObjRenderLod* l = LodMake(object, modelId, position);
  if (!l) return nullptr;
  l->r.base.ops = &kPlaneOps.base;
  l->extent = l->r.radius;
  // The part tables follow the descriptor; a short or missing one poses nothing.
  const struct {
    uint8_t* table;
    uint32_t size;
  } tables[2] = {{l->exterior, sizeof l->exterior}, {l->interiorTable, sizeof l->interiorTable}};
  for (int t = 0; t < 2; ++t) {
    const uint32_t id = uint32_t(modelId + 1 + t);
    const auto* b = ResCheckId(id) ? static_cast<const uint8_t*>(ResLock(id)) : nullptr;
    if (!b) continue;
    if (ResSize(id) >= tables[t].size) std::memcpy(tables[t].table, b, tables[t].size);
    ResUnlockById(id);
  }
  // The interior model gives the eye (its point of kind 31) and holds the
  // sub-objects the descriptor names; a missing one leaves the cockpit bare.
  if (l->interior > 2 && LockModel(l, uint32_t(l->interior), &l->interiorModel)) {
    l->hasEye = BlockEye(l->interiorModel, l->eye);
    for (int16_t& sub : l->interiorSubs)
      if (sub < 0 || uint32_t(sub) >= l->interiorModel.subobject_count) sub = -1;
  } else {
    l->interiorModel = p3d_model{};
  }
  // Damaged models by the mask of the groups left (1 .. 14); those missing
  // leave the whole model drawn.
  if (l->damagedBase > 2)
    for (int mask = 1; mask < 15; ++mask) {
      p3d_model m;
      if (LockModel(l, uint32_t(l->damagedBase + mask - 1), &m)) l->damaged.emplace_back(mask, m);
    }
  // Without its description (logged by the reader) the discs are drawn
  // without the glow.
  l->glow.reset(GlowTextureFromResource(kPropellerGlowId, 128), GlowTextureFree);
  l->ownsGlow = l->glow != nullptr;
  return &l->r.base;
}

const GlowTexture* ObjRenderPlaneGlow(ObjComponent* renderer, bool* owned) {
  if (owned) *owned = false;
  if (!renderer || renderer->ops != &kPlaneOps.base) return nullptr;
  const ObjRenderLod* l = L(R(renderer));
  if (owned) *owned = l->ownsGlow;
  return l->glow.get();
}

ObjComponent* ObjRenderPlaneCopy(WorldObject* object, ObjComponent* source, ObjPosStatic* position) {
  if (!source || !IsLod(source)) return nullptr;
  auto* l = new ObjRenderLod(*L(R(source)));
  l->r.base.owner = object;
  l->r.position = position;
  l->r.flags = 0;
  l->ownsGlow = false;
  // The debris outlives the aircraft it came from: it holds its own locks.
  for (uint32_t id : l->locked) ResLock(id);
  object->components[kObjSlotRenderer] = &l->r.base;
  return &l->r.base;
}

bool ObjRenderGetEyePoint(ObjComponent* c, float eye[3]) {
  if (!c || c->ops != &kPlaneOps.base || !L(R(c))->hasEye) return false;
  std::memcpy(eye, L(R(c))->eye, 12);
  return true;
}

ObjComponent* ObjRenderFeatureCreate(WorldObject* object, const FeatureRecord* record, ObjPosStatic* position) {
  auto* f = new ObjRenderFeature;
  f->rec = *record;
  f->rec.name[15] = 0;  // a name of 16 characters is cut, not read past
  f->r = ObjRender{{&kFeatureOwnOps.base, object}, position, record->flags | kRenderFeature, record->radius, {}, {}, 15};
  std::memcpy(f->r.boundsMin, record->boundsMin, 12);
  std::memcpy(f->r.boundsMax, record->boundsMax, 12);
  const char* n = f->rec.name;
  if (n[0] && n[1] && n[2] == '_') {
    const std::string p(n, 2);
    if (p == "tw") {
      f->kind = 1;
      f->r.base.ops = &kTowerOps.base;
      f->rec.range = std::min(f->rec.range, 100.0f);
      f->rec.eye[0] = 0.0f;
    } else if (p == "va" || p == "pa") {
      f->kind = 2;
      f->rec.range = f->rec.radius * 7.0f;
    } else if (p == "ws") {
      f->kind = 3;
    } else if (p == "ts" || p == "rs") {
      f->r.flags |= kRenderUnlit | kRenderSpecialPalette;
    } else if (p == "be") {
      f->rec.range = 100.0f;
    }
  }
  object->components[kObjSlotRenderer] = &f->r.base;
  return &f->r.base;
}

namespace {
// A component without an operation table (a bare placeholder) answers as no renderer.
bool Live(const ObjComponent* c) { return c && c->ops; }
}  // namespace

uint32_t ObjRenderGetFlags(ObjComponent* c) { return Live(c) ? ObjRenderOpsOf(c)->ObjRenderGetFlags(R(c)) : 0; }
void ObjRenderSetFlags(ObjComponent* c, uint32_t flags) {
  if (Live(c)) ObjRenderOpsOf(c)->ObjRenderSetFlags(R(c), flags);
}
void ObjRenderSetShadeTable(ObjComponent* c, const uint8_t* table) {
  if (c && IsLod(c)) L(R(c))->shadeTable = table;
}
const uint8_t* ObjRenderGetShadeRow(ObjComponent* c, int level) {
  return c && IsLod(c) ? LodShadeRow(L(R(c)), level) : nullptr;
}
float ObjRenderGetRadius(ObjComponent* c) { return Live(c) ? ObjRenderOpsOf(c)->ObjRenderGetRadius(R(c)) : 0.0f; }
float ObjRenderGetExtent(ObjComponent* c) { return Live(c) ? ObjRenderOpsOf(c)->ObjRenderGetExtent(R(c)) : 0.0f; }
void ObjRenderGetBounds(ObjComponent* c, float mn[3], float mx[3]) {
  if (Live(c)) {
    ObjRenderOpsOf(c)->ObjRenderGetBounds(R(c), mn, mx);
    return;
  }
  for (int i = 0; i < 3; ++i) mn[i] = mx[i] = 0.0f;
}
bool ObjRenderIsVisible(ObjComponent* c) { return Live(c) && ObjRenderOpsOf(c)->ObjRenderIsVisible(R(c)); }

namespace {
bool ModelHit(const p3d_model& m, ObjHitSegment* s) {
  const m3_vector a{s->start[0], s->start[1], s->start[2]}, b{s->end[0], s->end[1], s->end[2]};
  p3d_segment_query q;
  q.start = &a;
  q.end = &b;
  p3d_model_segment_test(&m, &q);
  if (!q.hit) return false;
  s->normal[0] = q.hit_normal.x, s->normal[1] = q.hit_normal.y, s->normal[2] = q.hit_normal.z;
  s->t = q.t;
  s->surface = 0;
  return true;
}
}  // namespace

// The finest model answers for a resource model, level 0 for a feature;
// other renderers are never hit.
bool ObjRenderHitTest(ObjComponent* c, ObjHitSegment* s) {
  if (!Live(c)) return false;
  if (IsLod(c)) {
    ObjRenderLod* l = L(R(c));
    return !l->levels.empty() && ModelHit(l->levels[0], s);
  }
  if (!IsFeature(c)) return false;
  char name[20];
  std::snprintf(name, sizeof name, "%.15s0", F(R(c))->rec.name);
  Model* m = ModelsGetByName(name, false);
  if (!m) return false;
  const bool hit = ModelHit(m->block, s);
  ModelsReleaseByName(name, false);
  return hit;
}

const char* ObjRenderFeatureName(ObjComponent* c) {
  return Live(c) && IsFeature(c) ? F(R(c))->rec.name : nullptr;
}

bool ObjRenderGetPosition(ObjComponent* c, float out[3]) {
  if (!Live(c)) return false;
  ObjRenderOpsOf(c)->ObjRenderGetPosition(R(c), out);
  return true;
}
