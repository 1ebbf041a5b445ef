/*
 * Checks, lights, transforms and draws polygon models held in one little-endian block whose tables
 * are reached by offsets. Loading follows those offsets and checks them, so the later passes index
 * without bounds tests; the block is kept by pointer and must outlive the model. A render first
 * runs the vertex pass, which fills the shared R with points, light values and a camera distance
 * per normal, then walks the node tree back to front and draws from those buffers. The same tree
 * serves a segment hit test on the stored vertices.
 */
#include "m3d/p3d_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "g2/palette.h"

gr_bitmap* p3d_model_textures[P3D_MODEL_TEXTURES] = {};
std::int32_t p3d_model_colors[256] = {};
p3d_model_node_hook_fn p3d_model_node_hooks[P3D_MODEL_HOOKS] = {};
// light_update folds these into cached values, so a change takes effect once the cache is marked
// dirty, which p3d_light_mark_dirty does when installed as the joint hook.
m3_vector p3d_light_dir = {0, 0, 1};
float p3d_light_diffuse = 0.5f, p3d_light_ambient = 0.5f, p3d_light_bias = 0;

namespace {

// ---- byte order ----
inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
// The sign matters for child and sibling links: a negative index ends the chain.
inline std::int16_t les16(const std::uint8_t* p) { return std::int16_t(le16(p)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline float lef(const std::uint8_t* p) {
  const std::uint32_t b = le32(p);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
inline m3_vector levec(const std::uint8_t* p) { return {lef(p), lef(p + 4), lef(p + 8)}; }
m3_xform lexform(const std::uint8_t* p) {
  m3_xform x;
  x.m.v[0] = levec(p);
  x.m.v[1] = levec(p + 12);
  x.m.v[2] = levec(p + 24);
  x.t = levec(p + 36);
  return x;
}

struct Renderer {
  // Per-render hooks.
  p3d_model_draw_fn draw = p3d_model_draw_polygon;
  p3d_model_poly_hook_fn poly_hook = nullptr;
  std::uint8_t tex_mode = P3D_PM_TEXTURE;
  // Persistent hooks.
  p3d_model_joint_hook_fn joint_hook = nullptr;
  p3d_model_light_fn light_cb = nullptr;
  // ANDed with each polygon's flags; clearing 0x18 makes lit polygons draw unlit.
  std::uint8_t vertex_light_mask = 0xFF;
  std::uint32_t tex_tag = 0;
  p3d_texture_lock_fn lock = nullptr;
  p3d_texture_unlock_fn unlock = nullptr;
  // The model being rendered and its work buffer.
  const p3d_model* model = nullptr;
  const std::int32_t* params = nullptr;
  std::vector<std::uint8_t> points;   // vertex count × point stride
  std::vector<float> lights;          // one value per light record
  std::vector<float> distances;       // one per normal
  std::vector<m3_vector> vertices;    // the vertex table, decoded
  std::vector<std::uint32_t> offsets; // vertex i → byte offset of its point
  std::int32_t offsets_stride = 0;
  p3d_point* list[P3D_MODEL_MAX_POLY] = {};
  // Lighting.
  int light_flags = 3;
  bool light_dirty = true;
  m3_vector light_obj{};
  float light_ambient_term = 0;
};

// The one instance for all models: a render must end before another starts, since p3d_model_render
// reuses the buffers and clears model on its way out.
Renderer R;

// The header field holds the table's offset from the start of the block. Nothing is checked here;
// p3d_model_load has done that.
const std::uint8_t* table(const p3d_model* m, std::uint32_t field) { return m->data + le32(m->data + field); }
const std::uint8_t* subobject(const p3d_model* m, int i) {
  return table(m, P3D_MODEL_SUBOBJECTS) + std::size_t(i) * P3D_SUBOBJECT_SIZE;
}
// The stride is known at run time, so points are found by byte offset and not by array index. The
// next vertex pass may resize R.points and move them.
p3d_point* point_of(int vertex) {
  return reinterpret_cast<p3d_point*>(R.points.data() + R.offsets[std::size_t(vertex)]);
}

// ---- checking ----

struct Checker {
  const std::uint8_t* d = nullptr;
  std::uint32_t size = 0;
  int params = 0;
  std::string why;
  std::uint32_t vertex_count = 0, light_count = 0, normal_count = 0;
  std::vector<bool> seen_sub;

  bool fail(const std::string& what) {
    if (why.empty()) why = what;
    return false;
  }
  // Subtracting instead of adding avoids overflow. In a block of 100 bytes, offset 90 allows a
  // length of 10 but not 11, and an offset past the end fails before size - offset is formed.
  bool within(std::uint64_t offset, std::uint64_t length) const { return offset <= size && length <= size - offset; }
  std::uint32_t tab(std::uint32_t field) const { return le32(d + field); }

  // Must run before node, which compares against the light and normal counts and the seen_sub
  // flags set here.
  bool subobjects() {
    const std::uint32_t base = tab(P3D_MODEL_SUBOBJECTS);
    if (!within(base, P3D_SUBOBJECT_SIZE)) return fail("sub-object table offset outside the block");
    const std::uint32_t fit = (size - base) / P3D_SUBOBJECT_SIZE;
    seen_sub.assign(fit, false);
    // Depth-first over first child and next sibling; every record visited once.
    std::vector<int> stack = {0};
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      if (i < 0) continue;
      if (std::uint32_t(i) >= fit) return fail("sub-object " + std::to_string(i) + " outside the block");
      // Refusing a second visit rules out loops and shared children, which vertex_walk would
      // follow without end or transform twice.
      if (seen_sub[std::size_t(i)]) return fail("sub-object " + std::to_string(i) + " reached twice");
      seen_sub[std::size_t(i)] = true;
      const std::uint8_t* s = d + base + std::size_t(i) * P3D_SUBOBJECT_SIZE;
      const std::uint8_t kind = s[P3D_SUB_JOINT_KIND];
      if (kind > 2) return fail("sub-object " + std::to_string(i) + " has joint kind " + std::to_string(kind));
      // Compared unsigned, so a parameter number with its top bit set is refused as well. For kind
      // 0 the field is not used.
      if (kind != 0 && le32(s + P3D_SUB_PARAM) >= std::uint32_t(params))
        return fail("sub-object " + std::to_string(i) + " joint parameter " + std::to_string(le32(s + P3D_SUB_PARAM)) +
                    " outside the parameter array of " + std::to_string(params));
      const std::uint32_t fv = le16(s + P3D_SUB_FIRST_VERTEX), nv = le16(s + P3D_SUB_VERTEX_COUNT);
      if (fv + nv > vertex_count) return fail("sub-object " + std::to_string(i) + " vertices beyond the vertex count");
      // The light and normal tables must reach the end of the furthest run: runs of 5 from 10 and
      // of 3 from 4 call for 15 records.
      light_count = std::max(light_count, std::uint32_t(le16(s + P3D_SUB_FIRST_LIGHT)) + le16(s + P3D_SUB_LIGHT_COUNT));
      normal_count = std::max(normal_count, std::uint32_t(le16(s + P3D_SUB_FIRST_NORMAL)) + le16(s + P3D_SUB_NORMAL_COUNT));
      stack.push_back(les16(s + P3D_SUB_SIBLING));
      stack.push_back(les16(s + P3D_SUB_CHILD));
    }
    if (!within(tab(P3D_MODEL_VERTICES), std::uint64_t(vertex_count) * 12)) return fail("vertex table outside the block");
    if (!within(tab(P3D_MODEL_LIGHTS), std::uint64_t(light_count) * P3D_LIGHT_RECORD_SIZE))
      return fail("light-record table outside the block");
    if (!within(tab(P3D_MODEL_NORMALS), std::uint64_t(normal_count) * 12)) return fail("normal table outside the block");
    const std::uint32_t materials = d[P3D_MODEL_MATERIAL_COUNT];
    if (materials && !within(tab(P3D_MODEL_MATERIALS), std::uint64_t(materials) * P3D_MATERIAL_SIZE))
      return fail("material table outside the block");
    return true;
  }

  bool polygon(std::uint16_t offset) {
    const std::uint64_t at = std::uint64_t(tab(P3D_MODEL_POLYGONS)) + offset;
    const std::string name = "polygon at " + std::to_string(offset);
    if (!within(at, P3D_POLY_INDICES)) return fail(name + " outside the block");
    const std::uint8_t* p = d + at;
    const int n = p[P3D_POLY_COUNT];
    if (n > P3D_MODEL_MAX_POLY) return fail(name + " has " + std::to_string(n) + " vertices (at most 64)");
    if (!within(at, p3d_polygon_size(n))) return fail(name + " outside the block");
    if (le16(p + P3D_POLY_NORMAL) >= normal_count) return fail(name + " normal index outside the normal table");
    const std::uint8_t type = p[P3D_POLY_FLAGS] & 7;
    const std::uint16_t colour = le16(p + P3D_POLY_COLOUR);
    // For type 3 the colour field is a texture slot; when the 0x60 bits equal 0x40 it indexes
    // p3d_model_colors.
    if (type == 3 && colour >= P3D_MODEL_TEXTURES) return fail(name + " texture slot outside the texture table");
    if ((p[P3D_POLY_FLAGS] & 0x60) == 0x40 && colour > 255) return fail(name + " colour index outside the colour table");
    const std::uint64_t tex_base = tab(P3D_MODEL_TEXCOORDS);
    for (int i = 0; i < n; ++i) {
      // Three runs of n 16-bit indices follow the fixed part: vertices, light records, texture
      // coordinates. With n = 4 they start 0, 8 and 16 bytes in. The last two are checked where
      // the flags make the renderer read them.
      if (le16(p + P3D_POLY_INDICES + 2 * i) >= vertex_count) return fail(name + " vertex index outside the vertex table");
      if ((p[P3D_POLY_FLAGS] & 0x18) && le16(p + P3D_POLY_INDICES + 2 * (n + i)) >= light_count)
        return fail(name + " light-record index outside the light-record table");
      if (type == 3 && !within(tex_base + 8u * le16(p + P3D_POLY_INDICES + 2 * (2 * n + i)), 8))
        return fail(name + " texture coordinates outside the block");
    }
    return true;
  }

  bool polygon_list(const std::uint8_t* at, std::uint64_t node_at, std::uint32_t rel, int count) {
    if (!within(node_at + rel, 2u * std::uint64_t(count))) return fail("node polygon list outside the block");
    for (int i = 0; i < count; ++i)
      if (!polygon(le16(at + rel + 2 * i))) return false;
    return true;
  }

  bool node(std::uint64_t at, int depth) {
    // Deep enough for any partition tree; a loop in the offsets ends here.
    if (depth > 256) return fail("node tree deeper than 256 (a loop in its offsets?)");
    const std::uint64_t nodes = tab(P3D_MODEL_NODES);
    auto child = [&](std::uint16_t off) { return node(nodes + off, depth + 1); };
    if (!within(at, 1)) return fail("node offset outside the block");
    const std::uint8_t* p = d + at;
    switch (p[0]) {
      case P3D_NODE_LEAF:
        if (!within(at, 19)) return fail("node outside the block");
        return polygon_list(p, at, 19, le16(p + 17));
      case P3D_NODE_PLANE: {
        if (!within(at, 31)) return fail("node outside the block");
        if (le16(p + 19) >= normal_count) return fail("split node normal index outside the normal table");
        // The two lists lie back to back from byte 31, so one check with the summed counts covers
        // both.
        if (!polygon_list(p, at, 31, le16(p + 17) + le16(p + 29))) return false;
        return child(le16(p + 25)) && child(le16(p + 27));
      }
      case P3D_NODE_PLAIN:
        if (!within(at, 23)) return fail("node outside the block");
        return polygon_list(p, at, 23, le16(p + 17) + le16(p + 21)) && child(le16(p + 19));
      case P3D_NODE_HOOK:
        if (!within(at, 19)) return fail("node outside the block");
        if (le16(p + 17) >= P3D_MODEL_HOOKS) return fail("hook node number outside the hook table");
        return true;
      case P3D_NODE_SUBOBJECT: {
        if (!within(at, 4)) return fail("node outside the block");
        const std::uint16_t s = le16(p + 1);
        // Sub-objects not reached from number 0 are refused, because the vertex pass would not
        // have transformed their points.
        if (s >= seen_sub.size() || !seen_sub[s]) return fail("sub-object node names sub-object " + std::to_string(s) + ", not in the model");
        return node(at + 3, depth + 1);
      }
      default:
        return fail("node of unknown kind " + std::to_string(p[0]));
    }
  }
};

// ---- vertex pass ----

void push_joint(const std::uint8_t* s) {
  const std::uint8_t kind = s[P3D_SUB_JOINT_KIND];
  if (kind == 0) return;
  const m3_xform x = lexform(s + P3D_SUB_XFORM);
  // Two nested objects are started: the joint's fixed placement, then its movement. pop_joint must
  // end both.
  p3d_start_object_xform(&x);
  const std::int32_t param = R.params[le32(s + P3D_SUB_PARAM)];
  const m3_vector origin = {0, 0, 0};
  // The parameter's bits are read by kind: the low 16 as an angle for kind 1, all 32 as a float
  // distance along x for kind 2.
  if (kind == 1) {
    p3d_start_object_axis(&origin, m3_angle(param & 0xFFFF), 0);
  } else {
    float dist;
    std::memcpy(&dist, &param, 4);
    const m3_vector at = {dist, 0, 0};
    p3d_start_object_at(&at);
  }
  // Called after the frame has changed, so that with the lighting hook light_update rotates into
  // the new object space.
  if (R.joint_hook) R.joint_hook(0);
}

// Uses the same kind test as push_joint, or the object stack would go out of balance.
void pop_joint(const std::uint8_t* s) {
  if (s[P3D_SUB_JOINT_KIND] == 0) return;
  p3d_end_object();
  p3d_end_object();
  if (R.joint_hook) R.joint_hook(1);
}

// Runs inside the sub-object's own object frame, so points, lighting and camera distances use its
// local coordinates.
void transform_subobject(const std::uint8_t* s) {
  const p3d_model* m = R.model;
  const int fv = le16(s + P3D_SUB_FIRST_VERTEX), nv = le16(s + P3D_SUB_VERTEX_COUNT);
  p3d_start_frame();
  if (nv) p3d_transform_points(nv, point_of(fv), &R.vertices[std::size_t(fv)]);
  p3d_end_frame();
  const int fl = le16(s + P3D_SUB_FIRST_LIGHT), nl = le16(s + P3D_SUB_LIGHT_COUNT);
  if (R.light_cb && nl) {
    // A sub-object of light records alone has an empty run of vertices, which
    // may start at the end of the tables: its place is reckoned, not indexed.
    const m3_vector* vertices = R.vertices.data() + fv;
    p3d_point* points = nv ? point_of(fv)
                           : reinterpret_cast<p3d_point*>(R.points.data() + std::size_t(fv) * std::size_t(R.offsets_stride));
    R.light_cb(nl, &R.lights[std::size_t(fl)], table(m, P3D_MODEL_LIGHTS) + std::size_t(fl) * P3D_LIGHT_RECORD_SIZE,
               vertices, points);
  }
  // One dot product per normal serves every polygon and split plane that shares it; each adds its
  // own plane constant later.
  const m3_vector cam = *p3d_get_camera_local();
  const std::uint8_t* normals = table(m, P3D_MODEL_NORMALS);
  const int fn = le16(s + P3D_SUB_FIRST_NORMAL), nn = le16(s + P3D_SUB_NORMAL_COUNT);
  for (int i = fn; i < fn + nn; ++i) {
    const m3_vector n = levec(normals + std::size_t(i) * 12);
    R.distances[std::size_t(i)] = m3_vec_dot(&cam, &n);
  }
}

// Children are walked before pop_joint and so inherit the joint; siblings are reached by the loop
// after it and do not. The loop also keeps recursion down to the depth of child links.
void vertex_walk(int i) {
  while (i >= 0) {
    const std::uint8_t* s = subobject(R.model, i);
    push_joint(s);
    transform_subobject(s);
    vertex_walk(les16(s + P3D_SUB_CHILD));
    pop_joint(s);
    i = les16(s + P3D_SUB_SIBLING);
  }
}

// ---- drawing pass ----

const std::uint8_t* polygon_at(std::uint16_t offset) { return table(R.model, P3D_MODEL_POLYGONS) + offset; }

void walk_list(const std::uint8_t* list, int count) {
  for (int i = 0; i < count; ++i) R.draw(polygon_at(le16(list + 2 * i)));
}

// Paints back to front by the distances from the vertex pass, so nearer polygons cover those drawn
// before them.
void walk_nodes(const std::uint8_t* p) {
  const std::uint8_t* nodes = table(R.model, P3D_MODEL_NODES);
  switch (p[0]) {
    case P3D_NODE_LEAF:
      walk_list(p + 19, le16(p + 17));
      break;
    case P3D_NODE_PLANE: {
      const int a = le16(p + 17), b = le16(p + 29);
      walk_list(p + 31, a);
      // The far side first: the camera on the positive side sees the negative side behind.
      if (R.distances[le16(p + 19)] + lef(p + 21) >= 0) {
        walk_nodes(nodes + le16(p + 25));
        walk_nodes(nodes + le16(p + 27));
      } else {
        walk_nodes(nodes + le16(p + 27));
        walk_nodes(nodes + le16(p + 25));
      }
      walk_list(p + 31 + 2 * a, b);
      break;
    }
    case P3D_NODE_PLAIN: {
      const int a = le16(p + 17);
      walk_list(p + 23, a);
      walk_nodes(nodes + le16(p + 19));
      walk_list(p + 23 + 2 * a, le16(p + 21));
      break;
    }
    case P3D_NODE_HOOK:
      if (p3d_model_node_hooks[le16(p + 17)]) p3d_model_node_hooks[le16(p + 17)](p);
      break;
    case P3D_NODE_SUBOBJECT: {
      const std::uint8_t* s = subobject(R.model, le16(p + 1));
      // The frame is closed around both joint changes so that frames and objects stay nested. The
      // points are already transformed; pushing the joint again puts the hooks called below in its
      // space.
      p3d_end_frame();
      push_joint(s);
      p3d_start_frame();
      walk_nodes(p + 3);
      p3d_end_frame();
      pop_joint(s);
      p3d_start_frame();
      break;
    }
    default:
      break;
  }
}

// The shared test and gathering of both polygon routines; the count, or 0
// when the polygon faces away.
int gather(const std::uint8_t* poly, std::uint8_t* flags_out, bool* lit_out) {
  // The normal's distance plus the polygon's constant tells the camera's side of the plane; at 0
  // or less the polygon is edge-on or turned away.
  if (R.distances[le16(poly + P3D_POLY_NORMAL)] + lef(poly + P3D_POLY_D) <= 0) return 0;
  const int n = poly[P3D_POLY_COUNT];
  const std::uint8_t flags = poly[P3D_POLY_FLAGS] & R.vertex_light_mask;
  const bool lit = flags & 0x18;
  for (int i = 0; i < n; ++i) {
    p3d_point* pt = point_of(le16(poly + P3D_POLY_INDICES + 2 * i));
    R.list[i] = pt;
    // Neighbouring polygons share the point, so this light value holds until another lit polygon
    // is gathered: draw before the next gather.
    if (lit) pt->sv.i = R.lights[le16(poly + P3D_POLY_INDICES + 2 * (n + i))];
  }
  *flags_out = flags;
  *lit_out = lit;
  return n;
}

// Needs R.list from gather. u and v go into the shared points, so they too belong to the current
// polygon.
void set_uv(const std::uint8_t* poly, int n) {
  const std::uint8_t* tc = table(R.model, P3D_MODEL_TEXCOORDS);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = tc + 8u * le16(poly + P3D_POLY_INDICES + 2 * (2 * n + i));
    R.list[i]->sv.u = lef(e);
    R.list[i]->sv.v = lef(e + 4);
  }
}

// Must run with the current object's frame in place. Rotating the light once spares rotating each
// normal, and folding in the strength leaves one dot product per record.
void light_update() {
  m3_vector v;
  p3d_rotate_to_object(&v, &p3d_light_dir);
  const float f = p3d_light_diffuse + ((R.light_flags & 4) ? p3d_light_bias : 0);
  m3_vec_scale(&R.light_obj, &v, f);
  R.light_ambient_term = (R.light_flags & 1) ? p3d_light_ambient : 0;
  R.light_dirty = false;
}

// Signed 10-bit fields of a packed normal, in units of 1/256.
inline float unpack10(std::uint32_t v, int shift) {
  // 768 is over 511 and stands for 768 - 1024 = -256, which gives -1.0; 256 gives 1.0.
  const int raw = int((v >> shift) & 0x3FF);
  return float(raw >= 512 ? raw - 1024 : raw) / 256.0f;
}

}  // namespace

// On refusal m is left as it was, and the reason goes to stderr and to why, if given. Renders must
// supply at least param_count parameters, since joint parameter numbers are checked against it
// here and not again.
bool p3d_model_load(p3d_model* m, const void* block, std::size_t size, const char* name, int param_count,
                    std::string* why) {
  const std::string label = std::string("model ") + (name && *name ? name : "(unnamed)") + ": ";
  auto refuse = [&](const std::string& what) {
    const std::string text = label + what;
    std::fprintf(stderr, "%s\n", text.c_str());
    if (why) *why = text;
    return false;
  };
  if (!block || size < P3D_MODEL_HEADER_SIZE) return refuse("block of " + std::to_string(size) + " bytes is shorter than its header");
  if (size > 0xFFFFFFFFu) return refuse("block larger than 4 GB");
  Checker c;
  c.d = static_cast<const std::uint8_t*>(block);
  c.size = std::uint32_t(size);
  c.params = param_count < 0 ? 0 : param_count;
  c.vertex_count = le16(c.d + P3D_MODEL_VERTEX_COUNT);
  const bool ok = c.subobjects() && c.node(c.tab(P3D_MODEL_NODES), 0);
  if (!ok) return refuse(c.why);
  m->data = c.d;
  m->size = std::uint32_t(size);
  m->name = name ? name : "";
  m->vertex_count = std::uint16_t(c.vertex_count);
  m->light_count = c.light_count;
  m->normal_count = c.normal_count;
  m->subobject_count = std::uint32_t(std::count(c.seen_sub.begin(), c.seen_sub.end(), true));
  return true;
}

// Null params stand for a single zero, which suits models whose joints use no parameter above 0.
void p3d_model_vertex_pass(const p3d_model* m, const std::int32_t* params) {
  if (!m || !m->data) return;
  static const std::int32_t kNoParams[1] = {0};
  R.model = m;
  R.params = params ? params : kNoParams;
  const std::int32_t stride = p3d_lib().stride;
  // 1. The work buffer and the point offsets; kept between renders (every
  // entry a render reads is written by its vertex pass first).
  const std::size_t point_bytes = std::size_t(m->vertex_count) * std::size_t(stride) + sizeof(p3d_point);
  if (R.points.size() < point_bytes) R.points.resize(point_bytes);
  if (R.lights.size() < m->light_count) R.lights.resize(m->light_count);
  // Without a light callback (or with lighting off) lit polygons read zeros.
  std::fill(R.lights.begin(), R.lights.begin() + std::ptrdiff_t(m->light_count), 0.0f);
  if (R.distances.size() < m->normal_count) R.distances.resize(m->normal_count);
  // A new stride voids every offset, including those beyond this model's vertices, so the whole
  // table is rebuilt. With a stride of 64, vertex 3 sits at 192.
  if (R.offsets.size() < m->vertex_count || R.offsets_stride != stride) {
    R.offsets.resize(std::max<std::size_t>(R.offsets.size(), m->vertex_count));
    for (std::size_t i = 0; i < R.offsets.size(); ++i) R.offsets[i] = std::uint32_t(i * std::size_t(stride));
    R.offsets_stride = stride;
  }
  if (R.vertices.size() < m->vertex_count) R.vertices.resize(m->vertex_count);
  const std::uint8_t* vt = table(m, P3D_MODEL_VERTICES);
  if constexpr (std::endian::native == std::endian::little && sizeof(m3_vector) == 12) {
    // A model without vertices leaves the buffer unallocated: no copy from or to null.
    if (m->vertex_count) std::memcpy(R.vertices.data(), vt, std::size_t(m->vertex_count) * 12);
  } else {
    for (std::size_t i = 0; i < m->vertex_count; ++i) R.vertices[i] = levec(vt + 12 * i);
  }
  // 2. Vertex pass.
  if (R.joint_hook) R.joint_hook(0);
  vertex_walk(0);
  if (R.joint_hook) R.joint_hook(1);
}

// A null or unloaded model returns before the reset at the end, so per-render hooks then wait for
// the next render.
void p3d_model_render(const p3d_model* m, const std::int32_t* params) {
  if (!m || !m->data) return;
  p3d_model_vertex_pass(m, params);
  // 3. Drawing pass; the per-render hooks go back to their defaults.
  if (R.joint_hook) R.joint_hook(0);
  p3d_start_frame();
  walk_nodes(table(m, P3D_MODEL_NODES));
  p3d_end_frame();
  R.draw = p3d_model_draw_polygon;
  R.poly_hook = nullptr;
  if (R.joint_hook) R.joint_hook(1);
  R.tex_mode = P3D_PM_TEXTURE;
  R.model = nullptr;
}

void p3d_model_draw_polygon(const std::uint8_t* poly) {
  std::uint8_t flags;
  bool lit;
  const int n = gather(poly, &flags, &lit);
  if (!n) return;
  const std::uint16_t colour = le16(poly + P3D_POLY_COLOUR);
  // -1 leaves the current colour in place. With 0x20 the field is the colour itself, with 0x40 an
  // index into p3d_model_colors, whose entry is used even if negative.
  std::int32_t value = -1;
  if ((flags & 0x60) == 0x20) value = colour;
  else if ((flags & 0x60) == 0x40) value = p3d_model_colors[colour];
  if (value >= 0 || (flags & 0x60) == 0x40) {
    p3d_set_color(value);
    // The software path's flat set-up takes its colour from the polygon
    // source: untextured polygons make the colour their source too.
    if ((flags & 7) != 3) p3d_set_texture(p3d_source(std::uint32_t(value)));
  }
  const int lit4 = lit ? P3D_PM_LIT : 0;
  switch (flags & 7) {
    case 1:
      p3d_set_poly_mode(lit4);
      p3d_draw_poly(n, R.list);
      break;
    case 2:
      for (int i = 0; i < n; ++i) p3d_draw_line(R.list[(i + n - 1) % n], R.list[i]);
      break;
    case 3:
      set_uv(poly, n);
      p3d_set_texture(reinterpret_cast<p3d_source>(p3d_model_textures[colour]));
      p3d_set_poly_mode(lit4 + R.tex_mode);
      p3d_draw_poly(n, R.list);
      break;
    default:
      break;
  }
}

// Makes the same facing test as p3d_model_draw_polygon but sets no colour, mode or texture; that
// is left to the hook. R.list is refilled for the next polygon, so the hook must not keep it.
void p3d_model_hook_polygon(const std::uint8_t* poly) {
  std::uint8_t flags;
  bool lit;
  const int n = gather(poly, &flags, &lit);
  if (!n || !R.poly_hook) return;
  const std::uint16_t colour = le16(poly + P3D_POLY_COLOUR);
  const bool textured = (flags & 7) == 3;
  if (textured) set_uv(poly, n);
  const std::int32_t value = (flags & 0x60) == 0x40 ? p3d_model_colors[colour] : colour;
  R.poly_hook(poly, R.list, n, textured ? p3d_model_textures[colour] : nullptr, value, flags);
}

// The model must be loaded and the camera further than r from the object's origin, or the first
// divisor is zero or negative. With D = 10, r = 2, s = 1 and a pixel scale of 100 the result is
// 200 * (1/8 - 1/10) = 5.
float p3d_model_depth_size(const p3d_model* m) {
  const float r = lef(m->data + P3D_MODEL_R), s = lef(m->data + P3D_MODEL_S);
  const float D = m3_vec_length(p3d_get_camera_local());
  return p3d_get_pixel_scale() * 2 * s * (1 / (D - r) - 1 / (D - r + 2 * s));
}

// ---- segment test ----

namespace {

// Tests the segment against the vertices as stored in the block, with no joint applied, so start
// and end must be in those coordinates.
struct SegmentWalk {
  const p3d_model* m;
  p3d_segment_query* q;
  bool done() const { return q->hit && q->stop_at_first; }

  m3_vector vertex(int i) const { return levec(table(m, P3D_MODEL_VERTICES) + 12u * std::uint32_t(i)); }
  m3_vector normal(int i) const { return levec(table(m, P3D_MODEL_NORMALS) + 12u * std::uint32_t(i)); }

  void polygon(const std::uint8_t* p) {
    const int n = p[P3D_POLY_COUNT];
    if (n < 3) return;
    const m3_vector nrm = normal(le16(p + P3D_POLY_NORMAL));
    const m3_vector q0 = vertex(le16(p + P3D_POLY_INDICES));
    m3_vector a, b;
    // ds grows in front of the plane and de behind it: 3 in front and 1 behind gives t = 3 / 4.
    // Both zero means the segment lies in the plane, which counts as no hit.
    const float ds = m3_vec_dot(m3_vec_sub(&a, q->start, &q0), &nrm);
    const float de = m3_vec_dot(m3_vec_sub(&b, &q0, q->end), &nrm);
    // Only a crossing from the front side to the back counts.
    if (ds < 0 || de < 0 || ds + de == 0) return;
    const float t = ds / (ds + de);
    m3_vector hit;
    m3_vec_lerp(&hit, q->start, q->end, t);
    m3_vector prev = vertex(le16(p + P3D_POLY_INDICES + 2 * (n - 1)));
    for (int i = 0; i < n; ++i) {
      const m3_vector cur = vertex(le16(p + P3D_POLY_INDICES + 2 * i));
      m3_vector pa, ba, c;
      m3_vec_sub(&pa, &hit, &prev);
      m3_vec_sub(&ba, &cur, &prev);
      m3_vec_cross(&c, &pa, &ba);
      // The hit must lie on the same side of each edge, a test that suits convex polygons; a point
      // on an edge gives 0 and counts as inside.
      if (m3_vec_dot(&c, &nrm) < 0) return;
      prev = cur;
    }
    // q->t is read once a hit has set it. On equal t the polygon tested later wins.
    if (!q->hit || t <= q->t) {
      q->hit = 1;
      q->t = t;
      q->hit_normal = nrm;
    }
  }

  void list(const std::uint8_t* l, int count) {
    for (int i = 0; i < count && !done(); ++i) polygon(table(m, P3D_MODEL_POLYGONS) + le16(l + 2 * i));
  }

  void node(const std::uint8_t* p) {
    if (done()) return;
    const std::uint8_t* nodes = table(m, P3D_MODEL_NODES);
    switch (p[0]) {
      case P3D_NODE_LEAF:
        list(p + 19, le16(p + 17));
        break;
      case P3D_NODE_PLANE: {
        const int a = le16(p + 17), b = le16(p + 29);
        list(p + 31 + 2 * a, b);
        const m3_vector n = normal(le16(p + 19));
        const float d = lef(p + 21);
        const float fs = m3_vec_dot(&n, q->start) + d, fe = m3_vec_dot(&n, q->end) + d;
        const std::uint8_t* neg = nodes + le16(p + 25);
        const std::uint8_t* pos = nodes + le16(p + 27);
        // A segment wholly on one side needs just that child. One that crosses or touches the
        // plane visits both, beginning with the side of its midpoint: distances 3 and -1 sum to 2,
        // so pos goes first. With stop_at_first that order decides which hit is reported.
        if (fs > 0 && fe > 0) node(pos);
        else if (fs < 0 && fe < 0) node(neg);
        else if (fs + fe <= 0) {
          node(neg);
          node(pos);
        } else {
          node(pos);
          node(neg);
        }
        list(p + 31, a);
        break;
      }
      case P3D_NODE_SUBOBJECT:
        node(p + 3);
        break;
      default:
        break;  // plain splits and hooks are not entered
    }
  }
};

}  // namespace

void p3d_model_segment_test(const p3d_model* m, p3d_segment_query* q) {
  // Cleared before the null check, so hit can be read in every case; t and hit_normal are set on a
  // hit alone.
  q->hit = 0;
  if (!m || !m->data) return;
  SegmentWalk w{m, q};
  w.node(table(m, P3D_MODEL_NODES));
}

// ---- textures, colours and hooks ----

void p3d_model_set_texture_locker(p3d_texture_lock_fn lock, p3d_texture_unlock_fn unlock) {
  R.lock = lock;
  R.unlock = unlock;
}

namespace {
template <typename F>
void each_material(const p3d_model* m, F f) {
  const int count = m->data[P3D_MODEL_MATERIAL_COUNT];
  const std::uint8_t* t = table(m, P3D_MODEL_MATERIALS);
  for (int i = 0; i < count; ++i) f(t + std::size_t(i) * P3D_MATERIAL_SIZE);
}
}  // namespace

void p3d_model_lock_textures(const p3d_model* m, std::uint32_t base) {
  if (!R.lock) return;
  each_material(m, [&](const std::uint8_t* mat) {
    // Kind 0 is a texture. The slot is checked here because loading does not look inside the
    // material records.
    if (mat[P3D_MATERIAL_KIND] != 0 || mat[P3D_MATERIAL_SLOT] >= P3D_MODEL_TEXTURES) return;
    p3d_model_textures[mat[P3D_MATERIAL_SLOT]] = R.lock(base + le16(mat + P3D_MATERIAL_RESOURCE), R.tex_tag);
  });
}

// Leaves the pointers in p3d_model_textures, so lock again before the next textured render.
void p3d_model_unlock_textures(const p3d_model* m, std::uint32_t base) {
  if (!R.unlock) return;
  each_material(m, [&](const std::uint8_t* mat) {
    if (mat[P3D_MATERIAL_KIND] == 0) R.unlock(base + le16(mat + P3D_MATERIAL_RESOURCE));
  });
}

void p3d_model_set_texture_tag(std::uint32_t value) { R.tex_tag = value; }

void p3d_model_set_colors(const p3d_model* m) {
  // The table's full-light row: row 0 is the darkest light level, and lit
  // faces are shaded from this colour again as they are drawn.
  const auto* shade = static_cast<const std::uint8_t*>(gr_get_shade_table());
  // With 16 levels of 256 entries the last row starts at 15 * 256 = 3840; max keeps a level count
  // of 0 from pointing below the table.
  const std::size_t full = shade ? std::size_t(std::max(1, gr_get_shade_levels()) - 1) * 256 : 0;
  each_material(m, [&](const std::uint8_t* mat) {
    if (mat[P3D_MATERIAL_KIND] != 1) return;
    const std::uint32_t c = le32(mat + P3D_MATERIAL_COLOUR) & 0xFF;
    p3d_model_colors[mat[P3D_MATERIAL_SLOT]] = shade ? shade[full + c] : std::int32_t(c);
  });
}

// Lasts for one render: p3d_model_render puts the plain mode back.
void p3d_model_set_linear_textures(bool flag) { R.tex_mode = flag ? (P3D_PM_TEXTURE | P3D_PM_LINEAR) : P3D_PM_TEXTURE; }

p3d_model_draw_fn p3d_model_set_poly_hook(p3d_model_poly_hook_fn hook) {
  const p3d_model_draw_fn was = R.draw;
  R.poly_hook = hook;
  R.draw = p3d_model_hook_polygon;
  return was;
}

p3d_model_draw_fn p3d_model_set_draw_hook(p3d_model_draw_fn routine) {
  const p3d_model_draw_fn was = R.draw;
  R.draw = routine ? routine : p3d_model_draw_polygon;
  return was;
}

// Without the 0x18 bits gather skips the light values, though the vertex pass still computes them.
// The setting lasts until p3d_model_reset.
void p3d_model_set_vertex_light(bool on) {
  if (on) R.vertex_light_mask |= 0x18;
  else R.vertex_light_mask &= std::uint8_t(~0x18);
}

// If p3d_light_vertices stays in use, a new hook has to call p3d_light_mark_dirty itself;
// otherwise joints keep the light direction of the previous object.
p3d_model_joint_hook_fn p3d_model_set_joint_hook(p3d_model_joint_hook_fn hook) {
  const p3d_model_joint_hook_fn was = R.joint_hook;
  R.joint_hook = hook;
  return was;
}

p3d_model_light_fn p3d_model_set_light_callback(p3d_model_light_fn cb) {
  const p3d_model_light_fn was = R.light_cb;
  R.light_cb = cb;
  return was;
}

// ---- built-in lighting ----

void p3d_light_default() {
  R.light_cb = p3d_light_vertices;
  R.joint_hook = p3d_light_mark_dirty;
  p3d_light_ambient = 0.5f;
  p3d_light_diffuse = 0.5f;
  p3d_light_bias = 0;
  p3d_light_dir = {0, 0, 1};
  R.light_flags = 3;
  R.light_dirty = true;
}

void p3d_set_light_flags(int flags) {
  R.light_flags = flags;
  R.light_dirty = true;
}

// The argument is ignored: entering and leaving a joint both change the object space.
void p3d_light_mark_dirty(int) { R.light_dirty = true; }

void p3d_light_vertices(int count, float* out, const std::uint8_t* records, const m3_vector*, p3d_point*) {
  // out stays as it is; the vertex pass has filled it with zeros.
  if (R.light_flags == 0) return;
  if (R.light_dirty) light_update();
  for (int i = 0; i < count; ++i) {
    if (R.light_flags & 6) {
      const std::uint32_t packed = le32(records + std::size_t(i) * P3D_LIGHT_RECORD_SIZE + 4);
      const m3_vector n = {unpack10(packed, 22), unpack10(packed, 12), unpack10(packed, 2)};
      const float dot = m3_vec_dot(&n, &R.light_obj);
      // Normals turned from the light get the ambient term alone. With both strengths at 0.5 and a
      // unit light direction, a unit normal facing the light gives 1.0 and one facing away 0.5.
      out[i] = dot < 0 ? R.light_ambient_term : dot + R.light_ambient_term;
    } else {
      out[i] = R.light_ambient_term;
    }
  }
}

void p3d_model_reset() {
  R = Renderer{};
  for (auto& t : p3d_model_textures) t = nullptr;
  for (auto& c : p3d_model_colors) c = 0;
  for (auto& h : p3d_model_node_hooks) h = nullptr;
  p3d_light_dir = {0, 0, 1};
  p3d_light_diffuse = p3d_light_ambient = 0.5f;
  p3d_light_bias = 0;
}
