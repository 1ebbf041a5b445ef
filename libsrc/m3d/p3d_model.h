// The model renderer: draws a model block (sub-objects on rotating or sliding
// joints, vertices, light records, normals, polygons, materials and a
// partition tree of nodes) through the 3D pipeline, and answers segment
// queries against it.
//
// A block is checked once when it is loaded (p3d_model_load): every table
// offset, count, index and node offset must lie within the block, a polygon
// has at most 64 vertices and joint parameter indices lie within the caller's
// parameter array.  A bad block is refused with a message naming the model;
// rendering then trusts the checked block.  Records are read field by field,
// little-endian.  Main thread only; the renderer's state is library-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "g2/canvas.h"
#include "m3d/m3.h"
#include "m3d/p3d.h"

// Layout of the block (byte offsets).
enum : std::uint32_t {
  P3D_MODEL_R = 16,
  P3D_MODEL_S = 20,
  P3D_MODEL_VERTEX_COUNT = 62,
  P3D_MODEL_MATERIAL_COUNT = 66,
  P3D_MODEL_SUBOBJECTS = 70,
  P3D_MODEL_MATERIALS = 74,
  P3D_MODEL_TEXCOORDS = 78,
  P3D_MODEL_VERTICES = 86,
  P3D_MODEL_LIGHTS = 90,
  P3D_MODEL_NORMALS = 94,
  P3D_MODEL_POLYGONS = 98,
  P3D_MODEL_NODES = 102,
  P3D_MODEL_HEADER_SIZE = 106,
};
enum : std::uint32_t {
  P3D_SUB_JOINT_KIND = 8,
  P3D_SUB_PARAM = 9,
  P3D_SUB_XFORM = 21,
  P3D_SUB_CHILD = 69,
  P3D_SUB_SIBLING = 71,
  P3D_SUB_FIRST_VERTEX = 77,
  P3D_SUB_VERTEX_COUNT = 79,
  P3D_SUB_FIRST_LIGHT = 81,
  P3D_SUB_LIGHT_COUNT = 83,
  P3D_SUB_FIRST_NORMAL = 85,
  P3D_SUB_NORMAL_COUNT = 87,
  P3D_SUBOBJECT_SIZE = 93,
  P3D_MATERIAL_KIND = 16,
  P3D_MATERIAL_SLOT = 17,
  P3D_MATERIAL_RESOURCE = 18,
  P3D_MATERIAL_COLOUR = 22,
  P3D_MATERIAL_SIZE = 26,
  P3D_LIGHT_RECORD_SIZE = 8,
  P3D_POLY_COLOUR = 2,
  P3D_POLY_FLAGS = 4,
  P3D_POLY_COUNT = 5,
  P3D_POLY_NORMAL = 6,
  P3D_POLY_D = 8,
  P3D_POLY_INDICES = 12,
};
constexpr int P3D_MODEL_MAX_POLY = 64;
constexpr int P3D_MODEL_TEXTURES = 64;
constexpr int P3D_MODEL_HOOKS = 64;
// Polygon record size: header, then vertex, light-record and texture-coordinate indices.
constexpr std::uint32_t p3d_polygon_size(int n) { return P3D_POLY_INDICES + 6u * std::uint32_t(n); }

enum : std::uint8_t { P3D_NODE_LEAF = 0, P3D_NODE_PLANE = 1, P3D_NODE_PLAIN = 2, P3D_NODE_HOOK = 3, P3D_NODE_SUBOBJECT = 4 };

// A loaded, checked block.
struct p3d_model {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string name;
  // Derived while checking.
  std::uint16_t vertex_count = 0;
  std::uint32_t light_count = 0;   // light records the sub-objects cover
  std::uint32_t normal_count = 0;
  std::uint32_t subobject_count = 0;
};

// Checks the block and fills the model; false (and `why`, which names the
// model, is set and reported) for a bad one.  `param_count` is the length of
// the parameter arrays the caller will render it with.
bool p3d_model_load(p3d_model* model, const void* block, std::size_t size, const char* name, int param_count,
                    std::string* why = nullptr);

// Hooks.
using p3d_model_draw_fn = void (*)(const std::uint8_t* polygon);
using p3d_model_poly_hook_fn = void (*)(const std::uint8_t* polygon, p3d_point** points, int count,
                                        const gr_bitmap* texture, std::int32_t colour, std::uint8_t flags);
using p3d_model_joint_hook_fn = void (*)(int phase);
// (light-record count, output values, light records, vertices, points)
using p3d_model_light_fn = void (*)(int count, float* out, const std::uint8_t* records, const m3_vector* vertices,
                                    p3d_point* points);
using p3d_model_node_hook_fn = void (*)(const std::uint8_t* node);

void p3d_model_render(const p3d_model* model, const std::int32_t* params);
// The render's first half: points, light values and normal distances of every
// sub-object (the drawing pass reads them).
void p3d_model_vertex_pass(const p3d_model* model, const std::int32_t* params);
float p3d_model_depth_size(const p3d_model* model);

struct p3d_segment_query {
  const m3_vector* start = nullptr;
  const m3_vector* end = nullptr;
  std::uint8_t stop_at_first = 0;
  m3_vector hit_normal{};
  float t = 0;
  std::uint8_t hit = 0;
};
void p3d_model_segment_test(const p3d_model* model, p3d_segment_query* query);

// Textures: a locker turns a resource id into a bitmap (none installed: the
// textures stay as the caller wrote them).
using p3d_texture_lock_fn = gr_bitmap* (*)(std::uint32_t id, std::uint32_t tag);
using p3d_texture_unlock_fn = void (*)(std::uint32_t id);
void p3d_model_set_texture_locker(p3d_texture_lock_fn lock, p3d_texture_unlock_fn unlock);
void p3d_model_lock_textures(const p3d_model* model, std::uint32_t base_id);
void p3d_model_unlock_textures(const p3d_model* model, std::uint32_t base_id);
void p3d_model_set_texture_tag(std::uint32_t value);
void p3d_model_set_colors(const p3d_model* model);
void p3d_model_set_linear_textures(bool flag);
p3d_model_draw_fn p3d_model_set_poly_hook(p3d_model_poly_hook_fn hook);
p3d_model_draw_fn p3d_model_set_draw_hook(p3d_model_draw_fn routine);
void p3d_model_set_vertex_light(bool on);
p3d_model_joint_hook_fn p3d_model_set_joint_hook(p3d_model_joint_hook_fn hook);
p3d_model_light_fn p3d_model_set_light_callback(p3d_model_light_fn callback);
void p3d_model_draw_polygon(const std::uint8_t* polygon);
void p3d_model_hook_polygon(const std::uint8_t* polygon);

extern gr_bitmap* p3d_model_textures[P3D_MODEL_TEXTURES];
extern std::int32_t p3d_model_colors[256];
extern p3d_model_node_hook_fn p3d_model_node_hooks[P3D_MODEL_HOOKS];

// Built-in lighting.
extern m3_vector p3d_light_dir;
extern float p3d_light_diffuse, p3d_light_ambient, p3d_light_bias;
void p3d_light_default();
void p3d_set_light_flags(int flags);
void p3d_light_vertices(int count, float* out, const std::uint8_t* records, const m3_vector* vertices,
                        p3d_point* points);
void p3d_light_mark_dirty(int phase);

// Back to the defaults (tests).
void p3d_model_reset();
