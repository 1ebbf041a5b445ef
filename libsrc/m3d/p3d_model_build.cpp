/*
 * Turns a line-based text description of a model into the binary block laid out in p3d_model.h.
 * p3d_parse_model_text checks syntax, number ranges and parent names; p3d_build checks indices
 * against the tables, derives the polygon planes and writes the block. The order inside p3d_build
 * is fixed: planes and polygon offsets come first because the partition trees refer to both, then
 * the trees are joined into one, and only then can normal indices become global and the nodes be
 * written. Builder carries the state these steps share. A failed step returns false with a
 * message, and p3d_build assigns its output only at the very end.
 */
#include "m3d/p3d_model_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "m3d/p3d_model.h"

namespace {

// These writers store the low byte first whatever the host's byte order, and go byte by byte, so
// fields may sit at odd offsets such as P3D_SUB_PARAM at 9. They never grow the vector: the caller
// must have resized it past the field.
void put8(std::vector<std::uint8_t>& b, std::size_t at, std::uint8_t v) { b[at] = v; }
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
void putf(std::vector<std::uint8_t>& b, std::size_t at, float f) {
  std::uint32_t v;
  // Copies the bit pattern of the float; a cast would convert its value to an integer instead.
  std::memcpy(&v, &f, 4);
  put32(b, at, v);
}
void putvec(std::vector<std::uint8_t>& b, std::size_t at, const m3_vector& v) {
  putf(b, at, v.x);
  putf(b, at + 4, v.y);
  putf(b, at + 8, v.z);
}

// A point v is on the plane when dot(n, v) + d is 0 and in front when the sum is positive. side()
// and the splits made in order() and partition() rely on this sign.
struct Plane {
  m3_vector n;
  float d;
};

struct TNode {
  std::uint8_t kind = P3D_NODE_LEAF;
  std::vector<std::uint16_t> a, b;  // polygon offsets
  // The normal index is local while the trees are built: below the polygon count it names that
  // polygon's normal, from the count on it names a separating plane in the root's extra normals.
  // p3d_build rewrites it to a global index before the nodes are written.
  std::uint16_t normal = 0, sub = 0;
  float d = 0;
  std::unique_ptr<TNode> c0, c1;    // plane: negative, positive; plain: child; sub-object: inline
};

std::unique_ptr<TNode> leaf(std::vector<std::uint16_t> list) {
  auto n = std::make_unique<TNode>();
  n->kind = P3D_NODE_LEAF;
  n->a = std::move(list);
  return n;
}

// Polygons on a split plane drawn before the subtree of one side: a split on
// the same plane whose first list they are, with an empty other side.  (Plain
// split nodes would do, but segment queries do not enter them.)
std::unique_ptr<TNode> before(std::vector<std::uint16_t> list, std::unique_ptr<TNode> child, std::uint16_t normal,
                              float d, bool positive) {
  // Without polygons on the plane the extra node would do nothing, so the child takes its place
  // directly.
  if (list.empty()) return child;
  // The unused side gets an empty leaf, not a null pointer, because write_node follows both
  // children of a plane node.
  auto n = std::make_unique<TNode>();
  n->kind = P3D_NODE_PLANE;
  n->a = std::move(list);
  n->normal = normal;
  n->d = d;
  (positive ? n->c1 : n->c0) = std::move(child);
  (positive ? n->c0 : n->c1) = leaf({});
  return n;
}

// Keeps a reference to the input and a pointer to the error text, so both must outlive it. The
// planes and offsets of a sub-object must be filled in before tree() is called for it.
struct Builder {
  const p3d_build_model& m;
  std::string* error;
  std::vector<std::vector<Plane>> planes;          // per sub: polygon planes
  std::vector<std::vector<std::uint16_t>> offsets; // per sub: polygon offsets
  // Only entry 0 is ever filled, since separating planes are expressed in the root's space. Their
  // position in that list is part of the index stored in the nodes, so entries must not be
  // reordered or removed.
  std::vector<std::vector<m3_vector>> extra_normals;
  std::vector<std::vector<float>> extra_d;

  bool fail(int line, const std::string& what) {
    *error = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + what;
    return false;
  }

  static constexpr float kEps = 1e-4f;

  // -1 behind, 1 in front, 0 on the plane, 2 both sides. Far from the origin
  // the float rounding of a vertex on the plane grows with its distance: the
  // tolerance grows with it beyond 64 units (a model of clouds is thousands of
  // metres across).
  int side(int sub, const Plane& p, const p3d_build_polygon& q) const {
    bool front = false, back = false;
    for (int vi : q.vertices) {
      const m3_vector& v = m.subs[std::size_t(sub)].vertices[std::size_t(vi)];
      const float e = m3_vec_dot(&p.n, &v) + p.d;
      const float reach = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), std::fabs(p.d)});
      // With a vertex or plane 6400 units out, reach / 64 is 100 and the tolerance 0.01; at 64
      // units or less it stays at 0.0001.
      const float tolerance = kEps * std::max(1.0f, reach / 64.0f);
      if (e > tolerance) front = true;
      if (e < -tolerance) back = true;
    }
    return front && back ? 2 : front ? 1 : back ? -1 : 0;
  }

  // Builds the partition tree of one sub-object from polygon indices. A list whose order does not
  // matter becomes a leaf; otherwise the first polygon whose plane cuts no other one is used as
  // the split and both sides are handled recursively. Polygons are never cut, so a list without
  // such a plane is an error.
  bool tree(int sub, const std::vector<int>& list, std::unique_ptr<TNode>* out) {
    const auto& polys = m.subs[std::size_t(sub)].polygons;
    auto offs = [&](const std::vector<int>& l) {
      std::vector<std::uint16_t> o;
      for (int i : l) o.push_back(offsets[std::size_t(sub)][std::size_t(i)]);
      return o;
    };
    // No polygon in front of another: any order draws right with back faces skipped.
    bool convex = true;
    // The test > 0 catches both a polygon wholly in front (1) and one that crosses the plane (2).
    // An empty list or a single polygon passes, which is what ends the recursion.
    for (int i : list)
      for (int j : list)
        if (i != j && side(sub, planes[std::size_t(sub)][std::size_t(i)], polys[std::size_t(j)]) > 0) convex = false;
    if (convex) {
      *out = leaf(offs(list));
      return true;
    }
    for (int p : list) {
      const Plane& pl = planes[std::size_t(sub)][std::size_t(p)];
      std::vector<int> front, back, same, opposite;
      bool ok = true;
      for (int q : list) {
        // The splitting polygon counts as on its own plane without being measured, so rounding
        // cannot place it in front or behind. It therefore stays out of both recursive lists, each
        // of which is shorter than this one.
        const int s = q == p ? 0 : side(sub, pl, polys[std::size_t(q)]);
        if (s == 2) {
          ok = false;
          break;
        }
        if (s > 0) front.push_back(q);
        else if (s < 0) back.push_back(q);
        else if (m3_vec_dot(&planes[std::size_t(sub)][std::size_t(q)].n, &pl.n) > 0) same.push_back(q);
        else opposite.push_back(q);
      }
      // Besides planes that cut a polygon, this skips one with everything lying on it: it would
      // separate nothing.
      if (!ok || (front.empty() && back.empty())) continue;
      std::unique_ptr<TNode> f, b;
      if (!tree(sub, front, &f) || !tree(sub, back, &b)) return false;
      auto n = std::make_unique<TNode>();
      n->kind = P3D_NODE_PLANE;
      n->normal = std::uint16_t(p);  // polygon p's normal: the sub-object's normals start with its polygons'
      n->d = pl.d;
      // Polygons on the plane go to the side from which they are visible: those facing the other
      // way belong to the negative side, those facing like p to the positive side. There they
      // precede the subtree of that side.
      n->c0 = before(offs(opposite), std::move(b), n->normal, n->d, false);
      n->c1 = before(offs(same), std::move(f), n->normal, n->d, true);
      *out = std::move(n);
      return true;
    }
    return fail(m.subs[std::size_t(sub)].line,
                "the polygons of sub-object \"" + m.subs[std::size_t(sub)].name +
                    "\" cannot be ordered without cutting one (split the crossing polygons)");
  }

  // Bounding box in the root's space, from the vertices under the sub-object's xform alone; joint
  // parameters play no part. The root's vertices are already in that space. With no vertices the
  // box stays inverted (low 1e30, high -1e30), which leaves a union with another box unchanged.
  void box(int sub, m3_vector* lo, m3_vector* hi) const {
    const p3d_build_subobject& s = m.subs[std::size_t(sub)];
    *lo = {1e30f, 1e30f, 1e30f};
    *hi = {-1e30f, -1e30f, -1e30f};
    for (const m3_vector& v : s.vertices) {
      m3_vector w = v;
      if (sub != 0) m3_xform_apply(&w, &s.xform, &v);
      m3_vec_min_in_place(lo, &w);
      m3_vec_max_in_place(hi, &w);
    }
  }

  // Whether the chain below finds a plane between each sub-object and all
  // that follow it.
  bool chain_separates(const std::vector<int>& subs) const {
    // Compares each box with the union of all later ones, the same test that order() makes. The
    // two must stay in step, because p3d_build picks order() over partition() on this answer.
    for (std::size_t at = 0; at + 1 < subs.size(); ++at) {
      m3_vector lo0, hi0, lo1 = {1e30f, 1e30f, 1e30f}, hi1 = {-1e30f, -1e30f, -1e30f};
      box(subs[at], &lo0, &hi0);
      for (std::size_t i = at + 1; i < subs.size(); ++i) {
        m3_vector lo, hi;
        box(subs[i], &lo, &hi);
        m3_vec_min_in_place(&lo1, &lo);
        m3_vec_max_in_place(&hi1, &hi);
      }
      // The comparison is <=, so boxes that merely touch, such as a lid resting on a body, count
      // as separated.
      if (!(hi0.x <= lo1.x || hi1.x <= lo0.x || hi0.y <= lo1.y || hi1.y <= lo0.y || hi0.z <= lo1.z ||
            hi1.z <= lo0.z))
        return false;
    }
    return true;
  }

  // Orders sub-objects that no chain separates (parts all around a body made
  // of several pieces): splits them in two groups by an axis plane that no
  // box crosses, and each group again.
  bool partition(std::vector<std::pair<int, std::unique_ptr<TNode>>>& items, std::unique_ptr<TNode>* out) {
    // A group of one needs no plane, so its own subtree is the result. Larger groups are split
    // into two smaller non-empty ones, so the recursion ends here.
    if (items.size() == 1) {
      *out = std::move(items[0].second);
      return true;
    }
    const std::size_t n = items.size();
    std::vector<m3_vector> lo(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) box(items[i].first, &lo[i], &hi[i]);
    auto get = [](const m3_vector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
    for (int a = 0; a < 3; ++a) {
      std::vector<std::size_t> idx(n);
      for (std::size_t i = 0; i < n; ++i) idx[i] = i;
      // Sorting by the low edge means that a gap can be found by looking only at neighbours in the
      // order. The sort is stable, so boxes with equal edges keep their input order and the same
      // model gives the same block.
      std::stable_sort(idx.begin(), idx.end(),
                       [&](std::size_t x, std::size_t y) { return get(lo[x], a) < get(lo[y], a); });
      float reach = -1e30f;
      for (std::size_t k = 1; k < n; ++k) {
        // The furthest high edge among the first k boxes. With the ranges [0,2], [1,3] and [4,5],
        // k = 1 gives 2, which passes the next low edge 1; k = 2 gives 3, which does not reach 4,
        // so the split lies at 3.5 and d is -3.5.
        reach = std::max(reach, get(hi[idx[k - 1]], a));
        if (reach > get(lo[idx[k]], a)) continue;
        std::vector<std::pair<int, std::unique_ptr<TNode>>> low, high;
        // Moves the subtrees out of the caller's items, which hold null pointers from here on. The
        // first gap can be taken without trying others: boxes that could be divided together can
        // still be divided as a smaller group.
        for (std::size_t i = 0; i < n; ++i) (i < k ? low : high).push_back(std::move(items[idx[i]]));
        auto node = std::make_unique<TNode>();
        m3_vector normal = {a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f};
        const float d = -(reach + get(lo[idx[k]], a)) / 2;
        node->kind = P3D_NODE_PLANE;
        // The index is the position the normal is about to get, so it must be taken before the
        // push and before the recursion, which pushes more.
        node->normal = std::uint16_t(m.subs[0].polygons.size() + extra_normals[0].size());
        node->d = d;
        extra_normals[0].push_back(normal);
        extra_d[0].push_back(d);
        if (!partition(low, &node->c0) || !partition(high, &node->c1)) return false;
        *out = std::move(node);
        return true;
      }
    }
    return fail(m.subs[std::size_t(items[0].first)].line,
                "sub-object \"" + m.subs[std::size_t(items[0].first)].name +
                    "\" overlaps the ones before it: no plane separates them");
  }

  // Orders the root and the sub-objects from `first` on by separating planes
  // (in the root's space; their normals go to the root's table).
  bool order(std::unique_ptr<TNode> head, int head_sub, std::vector<std::pair<int, std::unique_ptr<TNode>>>& rest,
             std::size_t at, std::unique_ptr<TNode>* out) {
    // Splits off one sub-object per call: the head goes to the negative side of a plane and all of
    // rest[at..] to the positive side. When nothing is left, the head ends the chain.
    if (at >= rest.size()) {
      *out = std::move(head);
      return true;
    }
    m3_vector lo0, hi0, lo1 = {1e30f, 1e30f, 1e30f}, hi1 = {-1e30f, -1e30f, -1e30f};
    box(head_sub, &lo0, &hi0);
    for (std::size_t i = at; i < rest.size(); ++i) {
      m3_vector lo, hi;
      box(rest[i].first, &lo, &hi);
      m3_vec_min_in_place(&lo1, &lo);
      m3_vec_max_in_place(&hi1, &hi);
    }
    const float l0[3] = {lo0.x, lo0.y, lo0.z}, h0[3] = {hi0.x, hi0.y, hi0.z};
    const float l1[3] = {lo1.x, lo1.y, lo1.z}, h1[3] = {hi1.x, hi1.y, hi1.z};
    Plane sep{};
    bool found = false;
    for (int a = 0; a < 3 && !found; ++a) {
      float n[3] = {0, 0, 0};
      // The normal points from the head towards the rest and d places the plane midway. A head
      // ending at x = 2 and a rest starting at x = 4 give n = (1,0,0), d = -3. The other way round
      // the normal is flipped: a head from 3 and a rest up to 1 give n = (-1,0,0), d = 2.
      if (h0[a] <= l1[a]) {
        n[a] = 1;
        sep = {{n[0], n[1], n[2]}, -(h0[a] + l1[a]) / 2};
        found = true;
      } else if (h1[a] <= l0[a]) {
        n[a] = -1;
        sep = {{n[0], n[1], n[2]}, (l0[a] + h1[a]) / 2};
        found = true;
      }
    }
    if (!found)
      return fail(m.subs[std::size_t(rest[at].first)].line,
                  "sub-object \"" + m.subs[std::size_t(rest[at].first)].name +
                      "\" overlaps the ones before it: no plane separates them");
    std::unique_ptr<TNode> next = std::move(rest[at].second);
    std::unique_ptr<TNode> tail;
    // The recursion comes first and appends its own normals, so this node's normal index may only
    // be computed afterwards.
    if (!order(std::move(next), rest[at].first, rest, at + 1, &tail)) return false;
    auto n = std::make_unique<TNode>();
    n->kind = P3D_NODE_PLANE;
    n->normal = std::uint16_t(m.subs[0].polygons.size() + extra_normals[0].size());
    n->d = sep.d;
    extra_normals[0].push_back(sep.n);
    extra_d[0].push_back(sep.d);
    // Negative is the head and positive the rest, matching the direction chosen for the normal
    // above.
    n->c0 = std::move(head);
    n->c1 = std::move(tail);
    *out = std::move(n);
    return true;
  }
};

// Appends the node and then its children, and returns the node's offset in the table; the root is
// therefore at 0. The code keeps offsets instead of pointers because each append may move the
// vector's storage.
std::size_t write_node(std::vector<std::uint8_t>& b, const TNode& n, bool* overflow) {
  const std::size_t at = b.size();
  auto list = [&](std::size_t header, const std::vector<std::uint16_t>& l1, const std::vector<std::uint16_t>& l2) {
    // Grows the table by the fixed part and both lists at once, zero-filled, before any field is
    // written. A leaf with 3 polygons takes 19 + 6 = 25 bytes.
    b.resize(at + header + 2 * (l1.size() + l2.size()), 0);
    std::size_t p = at + header;
    for (auto o : l1) put16(b, p, o), p += 2;
    for (auto o : l2) put16(b, p, o), p += 2;
  };
  switch (n.kind) {
    case P3D_NODE_LEAF:
      list(19, n.a, {});
      b[at] = P3D_NODE_LEAF;
      put16(b, at + 17, std::uint32_t(n.a.size()));
      break;
    case P3D_NODE_PLANE: {
      list(31, n.a, n.b);
      b[at] = P3D_NODE_PLANE;
      put16(b, at + 17, std::uint32_t(n.a.size()));
      put16(b, at + 19, n.normal);
      putf(b, at + 21, n.d);
      put16(b, at + 29, std::uint32_t(n.b.size()));
      // A child's offset is known only once it has been written, so the links at 25 and 27 are
      // patched in afterwards. An offset past 65535 does not fit them; the flag is raised and
      // p3d_build rejects the table.
      const std::size_t neg = write_node(b, *n.c0, overflow);
      const std::size_t pos = write_node(b, *n.c1, overflow);
      if (neg > 0xFFFF || pos > 0xFFFF) *overflow = true;
      put16(b, at + 25, std::uint32_t(neg));
      put16(b, at + 27, std::uint32_t(pos));
      break;
    }
    case P3D_NODE_PLAIN: {
      list(23, n.a, n.b);
      b[at] = P3D_NODE_PLAIN;
      put16(b, at + 17, std::uint32_t(n.a.size()));
      put16(b, at + 21, std::uint32_t(n.b.size()));
      const std::size_t c = write_node(b, *n.c0, overflow);
      if (c > 0xFFFF) *overflow = true;
      put16(b, at + 19, std::uint32_t(c));
      break;
    }
    case P3D_NODE_SUBOBJECT:
      b.resize(at + 3, 0);
      b[at] = P3D_NODE_SUBOBJECT;
      put16(b, at + 1, n.sub);
      // A sub-object node stores no link to its child: the child starts at the next byte, 3 after
      // this node. Nothing may be written between the two.
      write_node(b, *n.c0, overflow);  // inline, right behind
      break;
    default:
      break;
  }
  return at;
}

}  // namespace

// Packs a light normal into one word, 10 bits per component with 8 of them for the fraction, x at
// the top and the lowest 2 bits zero.
std::uint32_t p3d_pack_light_normal(const m3_vector& n) {
  auto f = [](float c) {
    // The clamp keeps the result within -509 to 509, which fits a signed 10-bit field. 1.0 becomes
    // 256 (0x100) and -1.0 becomes -256, masked to 0x300.
    const long v = std::lround(std::clamp(c, -1.99f, 1.99f) * 256.0f);
    return std::uint32_t(v) & 0x3FF;
  };
  return f(n.x) << 22 | f(n.y) << 12 | f(n.z) << 2;
}

bool p3d_build(const p3d_build_model& m, std::vector<std::uint8_t>* out, std::string* error) {
  std::string dummy;
  // Callers may pass no error string; the messages then go to a local one, so fail() can write
  // without a test.
  if (!error) error = &dummy;
  Builder B{m, error, {}, {}, {}, {}};
  if (m.subs.empty()) return B.fail(0, "the model has no sub-object");
  const std::size_t ns = m.subs.size();
  B.planes.resize(ns);
  B.offsets.resize(ns);
  B.extra_normals.resize(ns);
  B.extra_d.resize(ns);
  std::size_t vertex_total = 0, light_total = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const p3d_build_subobject& s = m.subs[i];
    if (i == 0 && (s.parent != -1 || s.joint != 0)) return B.fail(s.line, "the first sub-object is the root: no parent, no joint");
    // The block written below links the sub-objects as one list of children of the root, so deeper
    // nesting is refused here.
    if (i > 0 && s.parent != 0) return B.fail(s.line, "sub-object \"" + s.name + "\" must hang from the root");
    if (s.joint < 0 || s.joint > 2) return B.fail(s.line, "joint kind must be none, rotate or slide");
    vertex_total += s.vertices.size();
    light_total += s.light_normals.size();
    for (const p3d_build_polygon& p : s.polygons) {
      const int n = int(p.vertices.size());
      if (p.type < 1 || p.type > 3) return B.fail(p.line, "polygon type must be fill, outline or texture");
      if (n > P3D_MODEL_MAX_POLY) return B.fail(p.line, "polygon has " + std::to_string(n) + " vertices (at most 64)");
      if (n < (p.type == 2 ? 2 : 3)) return B.fail(p.line, "polygon has too few vertices");
      for (int v : p.vertices)
        if (v < 0 || std::size_t(v) >= s.vertices.size()) return B.fail(p.line, "vertex " + std::to_string(v) + " is not in the sub-object");
      if (p.lit && !p.lights.empty() && p.lights.size() != p.vertices.size())
        return B.fail(p.line, "a lit polygon needs one light record per vertex");
      // A lit polygon without its own light list uses its vertex numbers as light-record numbers,
      // so those are checked against the light records too.
      for (int l : (p.lit ? (p.lights.empty() ? p.vertices : p.lights) : std::vector<int>{}))
        if (l < 0 || std::size_t(l) >= s.light_normals.size()) return B.fail(p.line, "light record " + std::to_string(l) + " is not in the sub-object");
      if (p.type == 3) {
        if (p.texcoords.size() != p.vertices.size()) return B.fail(p.line, "a textured polygon needs one texture coordinate per vertex");
        if (p.colour >= P3D_MODEL_TEXTURES) return B.fail(p.line, "texture slot must be below 64");
        for (int t : p.texcoords)
          if (t < 0 || std::size_t(t) >= m.texcoords.size()) return B.fail(p.line, "texture coordinate " + std::to_string(t) + " is not defined");
      }
      if (p.colour_source == 0x40 && p.colour > 255) return B.fail(p.line, "colour table index must be below 256");
      // Newell's normal: robust for any planar polygon.
      m3_vector nn = {0, 0, 0};
      // The sum over the edges gives a normal whose length is twice the polygon's area. The square
      // (0,0), (1,0), (1,1), (0,1) at z = 0 gives (0,0,2), which the negation and scaling below
      // turn into (0,0,-1).
      for (int k = 0; k < n; ++k) {
        const m3_vector& a = s.vertices[std::size_t(p.vertices[std::size_t(k)])];
        const m3_vector& c = s.vertices[std::size_t(p.vertices[std::size_t((k + 1) % n)])];
        nn.x += (a.y - c.y) * (a.z + c.z);
        nn.y += (a.z - c.z) * (a.x + c.x);
        nn.z += (a.x - c.x) * (a.y + c.y);
      }
      if (m3_vec_length(&nn) < 1e-9f) {
        if (p.type == 2) nn = {0, 0, 1};
        else return B.fail(p.line, "polygon has no area (its vertices lie on a line)");
      }
      // Front faces run clockwise seen from the front, as they do on the screen.
      m3_vec_negate_in_place(&nn);
      m3_vec_normalize_in_place(&nn);
      const m3_vector& v0 = s.vertices[std::size_t(p.vertices[0])];
      // Any vertex would do for d; the first is used. Entry k belongs to polygon k, and the normal
      // table is later written in this same order.
      B.planes[i].push_back({nn, -m3_vec_dot(&nn, &v0)});
    }
  }
  // Vertex and light counts and indices are stored in 16 bits, so the totals are checked before
  // any index is written.
  if (vertex_total > 0xFFFF || light_total > 0xFFFF) return B.fail(0, "more than 65535 vertices or light records");
  if (m.materials.size() > 255) return B.fail(0, "more than 255 materials");

  // Polygon table.
  std::vector<std::uint8_t> polys;
  // Indices in the input count from 0 within each sub-object, while the block numbers them through
  // the whole model. If the root has 8 vertices, vertex 2 of the next sub-object is stored as 10.
  // Texture coordinates are shared by the model and need no base.
  std::size_t vbase = 0, lbase = 0;
  std::vector<std::size_t> nbase(ns);
  std::size_t normal_next = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const p3d_build_subobject& s = m.subs[i];
    nbase[i] = normal_next;
    for (std::size_t k = 0; k < s.polygons.size(); ++k) {
      const p3d_build_polygon& p = s.polygons[k];
      const int n = int(p.vertices.size());
      const std::size_t at = polys.size();
      // Only the start of a record has to fit the 16-bit offsets in the nodes; the last record may
      // run past 64 KB.
      if (at > 0xFFFF) return B.fail(p.line, "polygon table larger than 64 KB");
      B.offsets[i].push_back(std::uint16_t(at));
      polys.resize(at + p3d_polygon_size(n), 0);
      put16(polys, at + P3D_POLY_COLOUR, p.colour);
      // One byte combines the polygon type, the lighting bits and the colour source; the mask
      // keeps the colour source out of the bits used by the other two.
      polys[at + P3D_POLY_FLAGS] = std::uint8_t(p.type | (p.lit ? 0x18 : 0) | (p.colour_source & 0x60));
      polys[at + P3D_POLY_COUNT] = std::uint8_t(n);
      put16(polys, at + P3D_POLY_NORMAL, std::uint32_t(nbase[i] + k));
      putf(polys, at + P3D_POLY_D, B.planes[i][k].d);
      for (int j = 0; j < n; ++j) {
        put16(polys, at + P3D_POLY_INDICES + 2 * j, std::uint32_t(vbase + std::size_t(p.vertices[std::size_t(j)])));
        // The three index lists follow one another, each n entries long. For a quad they start at
        // bytes 12, 20 and 28 of a 36-byte record. Unlit or untextured polygons keep the lists,
        // filled with 0, so that the size depends on n alone.
        const int l = p.lit ? (p.lights.empty() ? p.vertices[std::size_t(j)] : p.lights[std::size_t(j)]) : 0;
        put16(polys, at + P3D_POLY_INDICES + 2 * (n + j), std::uint32_t(p.lit ? lbase + std::size_t(l) : 0));
        put16(polys, at + P3D_POLY_INDICES + 2 * (2 * n + j), std::uint32_t(p.type == 3 ? p.texcoords[std::size_t(j)] : 0));
      }
    }
    vbase += s.vertices.size();
    lbase += s.light_normals.size();
    // The root's split normals come after the other sub-objects are known; a
    // generous reserve is not needed: the root's extra normals are placed last.
    normal_next += s.polygons.size();
  }

  // Partition trees and the order of the sub-objects.
  std::unique_ptr<TNode> root;
  {
    std::vector<int> all0(m.subs[0].polygons.size());
    for (std::size_t k = 0; k < all0.size(); ++k) all0[k] = int(k);
    if (!B.tree(0, all0, &root)) return false;
    std::vector<std::pair<int, std::unique_ptr<TNode>>> rest;
    for (std::size_t i = 1; i < ns; ++i) {
      std::vector<int> all(m.subs[i].polygons.size());
      for (std::size_t k = 0; k < all.size(); ++k) all[k] = int(k);
      std::unique_ptr<TNode> t;
      if (!B.tree(int(i), all, &t)) return false;
      // Plane nodes inside refer to the sub-object's own normals: shift them.
      auto wrap = std::make_unique<TNode>();
      wrap->kind = P3D_NODE_SUBOBJECT;
      wrap->sub = std::uint16_t(i);
      wrap->c0 = std::move(t);
      rest.emplace_back(int(i), std::move(wrap));
    }
    std::vector<int> chain(ns);
    for (std::size_t i = 0; i < ns; ++i) chain[i] = int(i);
    // The chain in input order is tried first. Only if some sub-object cannot be split from all
    // later ones is the grouping of partition() used, with the root then taking part as an
    // ordinary item.
    if (B.chain_separates(chain) || ns < 2) {
      // The tree is moved into the by-value parameter before order() writes its result, so using
      // root for both input and output is sound.
      if (!B.order(std::move(root), 0, rest, 0, &root)) return false;
    } else {
      rest.insert(rest.begin(), {0, std::move(root)});
      if (!B.partition(rest, &root)) return false;
    }
  }
  // Normal indices of plane nodes were local to their sub-object: make them global.
  // The root's extra (separating) normals follow all polygon normals.
  const std::size_t root_extra_base = normal_next;
  {
    // Visits each node once. That matters because the index is changed in place: a second visit
    // would shift it again.
    std::vector<std::pair<TNode*, int>> stack = {{root.get(), 0}};
    while (!stack.empty()) {
      auto [n, sub] = stack.back();
      stack.pop_back();
      if (!n) continue;
      // Example: the root has 6 polygons and sub-object 1 has 4, so nbase is 0 and 6 and the extra
      // normals start at 10. Index 2 inside sub-object 1 becomes 8; index 7 in the root's part is
      // the second separating plane and becomes 11.
      if (n->kind == P3D_NODE_PLANE) {
        if (n->normal >= m.subs[std::size_t(sub)].polygons.size())  // a separating plane of the root
          n->normal = std::uint16_t(root_extra_base + (n->normal - m.subs[0].polygons.size()));
        else
          n->normal = std::uint16_t(nbase[std::size_t(sub)] + n->normal);
      }
      // Below a sub-object node, indices are relative to that sub-object, so the number is passed
      // down to both children.
      const int child_sub = n->kind == P3D_NODE_SUBOBJECT ? n->sub : sub;
      stack.push_back({n->c0.get(), child_sub});
      stack.push_back({n->c1.get(), child_sub});
    }
  }
  std::vector<std::uint8_t> nodes;
  bool overflow = false;
  write_node(nodes, *root, &overflow);
  if (overflow || nodes.size() > 0x10000) return B.fail(0, "node table larger than 64 KB");

  // The block.
  std::vector<std::uint8_t> b(P3D_MODEL_HEADER_SIZE, 0);
  // Puts a table at the current end of the block, stores its offset from the block's start in the
  // header and returns it. Tables therefore follow one another in call order: the sub-objects
  // start at 106, and with two of them the next table starts at 106 + 186 = 292.
  auto table_at = [&](std::uint32_t field, std::size_t bytes) {
    const std::size_t at = b.size();
    put32(b, field, std::uint32_t(at));
    b.resize(at + bytes, 0);
    return at;
  };
  // Size values: the radius around the origin unless given.
  float radius = 0;
  for (std::size_t i = 0; i < ns; ++i)
    for (const m3_vector& v : m.subs[i].vertices) {
      // Measures the sub-objects where their xform places them, as box() does, and leaves the
      // root's vertices as they are.
      m3_vector w = v;
      if (i) m3_xform_apply(&w, &m.subs[i].xform, &v);
      radius = std::max(radius, m3_vec_length(&w));
    }
  // Zero or a negative size means not given, and the measured radius is used.
  putf(b, P3D_MODEL_R, m.r > 0 ? m.r : radius);
  putf(b, P3D_MODEL_S, m.s > 0 ? m.s : radius);
  put16(b, P3D_MODEL_VERTEX_COUNT, std::uint32_t(vertex_total));
  b[P3D_MODEL_MATERIAL_COUNT] = std::uint8_t(m.materials.size());

  std::size_t at = table_at(P3D_MODEL_SUBOBJECTS, ns * P3D_SUBOBJECT_SIZE);
  // The running bases restart and advance exactly as they did for the polygon table; the
  // first-vertex and first-light fields must agree with the indices stored there.
  vbase = lbase = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const p3d_build_subobject& s = m.subs[i];
    const std::size_t r = at + i * P3D_SUBOBJECT_SIZE;
    put8(b, r + P3D_SUB_JOINT_KIND, std::uint8_t(s.joint));
    put32(b, r + P3D_SUB_PARAM, s.param);
    // The root always gets the identity, whatever its description says, which matches box() and
    // the radius, where its xform is skipped as well.
    const m3_xform x = i ? s.xform : m3_xform{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};
    putvec(b, r + P3D_SUB_XFORM, x.m.v[0]);
    putvec(b, r + P3D_SUB_XFORM + 12, x.m.v[1]);
    putvec(b, r + P3D_SUB_XFORM + 24, x.m.v[2]);
    putvec(b, r + P3D_SUB_XFORM + 36, x.t);
    // 0xFFFF means no link. With three sub-objects the root's child is 1, sub-object 1 has sibling
    // 2, and sub-object 2 ends the list.
    put16(b, r + P3D_SUB_CHILD, i == 0 && ns > 1 ? 1 : 0xFFFF);
    put16(b, r + P3D_SUB_SIBLING, i > 0 && i + 1 < ns ? std::uint32_t(i + 1) : 0xFFFF);
    put16(b, r + P3D_SUB_FIRST_VERTEX, std::uint32_t(vbase));
    put16(b, r + P3D_SUB_VERTEX_COUNT, std::uint32_t(s.vertices.size()));
    put16(b, r + P3D_SUB_FIRST_LIGHT, std::uint32_t(lbase));
    put16(b, r + P3D_SUB_LIGHT_COUNT, std::uint32_t(s.light_normals.size()));
    const std::size_t normals = s.polygons.size() + (i == 0 ? 0 : 0);
    put16(b, r + P3D_SUB_FIRST_NORMAL, std::uint32_t(nbase[i]));
    put16(b, r + P3D_SUB_NORMAL_COUNT, std::uint32_t(normals));
    vbase += s.vertices.size();
    lbase += s.light_normals.size();
  }
  // The root's separating normals are its own (its frame), placed after every
  // polygon normal: the root's normal range then covers them too when it is
  // the only sub-object; otherwise they get a range of their own through the
  // root covering [0, end).
  const std::size_t normal_total = root_extra_base + B.extra_normals[0].size();
  if (!B.extra_normals[0].empty()) {
    // The root's range must reach its extra normals; it starts at 0, so it
    // spans every normal, and the children's normals are recomputed in their
    // own frames afterwards (the vertex pass visits the root first).
    put16(b, at + P3D_SUB_NORMAL_COUNT, std::uint32_t(normal_total));
  }
  if (normal_total > 0xFFFF) return B.fail(0, "more than 65535 normals");

  at = table_at(P3D_MODEL_MATERIALS, m.materials.size() * P3D_MATERIAL_SIZE);
  for (std::size_t i = 0; i < m.materials.size(); ++i) {
    const p3d_build_material& mt = m.materials[i];
    const std::size_t r = at + i * P3D_MATERIAL_SIZE;
    b[r + P3D_MATERIAL_KIND] = std::uint8_t(mt.kind);
    b[r + P3D_MATERIAL_SLOT] = std::uint8_t(mt.slot);
    put16(b, r + P3D_MATERIAL_RESOURCE, mt.resource);
    put32(b, r + P3D_MATERIAL_COLOUR, mt.colour);
  }
  at = table_at(P3D_MODEL_TEXCOORDS, m.texcoords.size() * 8);
  for (std::size_t i = 0; i < m.texcoords.size(); ++i) {
    putf(b, at + 8 * i, m.texcoords[i].first);
    putf(b, at + 8 * i + 4, m.texcoords[i].second);
  }
  // The vertices of all sub-objects in order, which is what the bases added to the indices assume.
  // The light records and polygon normals below follow the same rule.
  at = table_at(P3D_MODEL_VERTICES, vertex_total * 12);
  for (const auto& s : m.subs)
    for (const m3_vector& v : s.vertices) putvec(b, at, v), at += 12;
  at = table_at(P3D_MODEL_LIGHTS, light_total * P3D_LIGHT_RECORD_SIZE);
  // The packed normal fills the second half of the 8-byte record; the first half stays zero.
  for (const auto& s : m.subs)
    for (const m3_vector& n : s.light_normals) put32(b, at + 4, p3d_pack_light_normal(n)), at += P3D_LIGHT_RECORD_SIZE;
  at = table_at(P3D_MODEL_NORMALS, normal_total * 12);
  for (std::size_t i = 0; i < ns; ++i)
    for (const Plane& p : B.planes[i]) putvec(b, at, p.n), at += 12;
  // The separating normals come last, starting at root_extra_base, as the indices in the nodes
  // expect.
  for (const m3_vector& n : B.extra_normals[0]) putvec(b, at, n), at += 12;
  at = table_at(P3D_MODEL_POLYGONS, polys.size());
  std::copy(polys.begin(), polys.end(), b.begin() + std::ptrdiff_t(at));
  at = table_at(P3D_MODEL_NODES, nodes.size());
  std::copy(nodes.begin(), nodes.end(), b.begin() + std::ptrdiff_t(at));
  *out = std::move(b);
  return true;
}



// Reads one statement per line. Vertices, lights and polygons belong to the most recent sub, so
// their order in the text sets their indices. The model is cleared first and may be left partly
// filled on failure; indices are checked against the tables only in p3d_build.
bool p3d_parse_model_text(const std::string& text, const std::string& file, p3d_build_model* m, std::string* error) {
  *m = p3d_build_model{};
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  auto fail = [&](const std::string& what) {
    *error = file + ":" + std::to_string(line) + ": " + what;
    return false;
  };
  auto number = [](const std::string& w, float* f) {
    char* end = nullptr;
    *f = std::strtof(w.c_str(), &end);
    // The whole word must be a number: 1.5x is refused, as are inf and nan, which strtof accepts.
    return !w.empty() && end && *end == 0 && std::isfinite(*f);
  };
  auto integer = [](const std::string& w, long lo, long hi, long* v) {
    char* end = nullptr;
    *v = std::strtol(w.c_str(), &end, 10);
    // The range test also catches overflow, because strtol returns the limit of long, which lies
    // outside every range used here.
    return !w.empty() && end && *end == 0 && *v >= lo && *v <= hi;
  };
  while (std::getline(in, raw)) {
    ++line;
    if (const auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream ls(raw);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    if (w.empty()) continue;
    const std::string& k = w[0];
    // Demands at least n words from the given position and ignores extra ones; statements that
    // allow no extra words test w.size() themselves.
    auto floats = [&](std::size_t from, int n, float* out) {
      if (w.size() < from + std::size_t(n)) return false;
      for (int i = 0; i < n; ++i)
        if (!number(w[from + std::size_t(i)], &out[i])) return false;
      return true;
    };
    if (k == "model") {
      continue;
    } else if (k == "size") {
      float f[2];
      if (w.size() != 3 || !floats(1, 2, f)) return fail("size needs two numbers");
      m->r = f[0];
      m->s = f[1];
    } else if (k == "texcoord") {
      float f[2];
      if (w.size() != 3 || !floats(1, 2, f)) return fail("texcoord needs two numbers");
      m->texcoords.emplace_back(f[0], f[1]);
    } else if (k == "material") {
      long slot = 0, value = 0;
      if (w.size() != 4 || (w[1] != "texture" && w[1] != "colour")) return fail("material texture|colour <slot> <value>");
      const bool tex = w[1] == "texture";
      // A texture slot must fit p3d_model_textures, which has 64 entries, and a colour slot
      // p3d_model_colors, which has 256.
      if (!integer(w[2], 0, tex ? 63 : 255, &slot)) return fail("material slot out of range");
      if (!integer(w[3], 0, tex ? 65535 : 255, &value)) return fail("material value out of range");
      p3d_build_material mt;
      mt.kind = tex ? 0 : 1;
      mt.slot = int(slot);
      if (tex) mt.resource = std::uint16_t(value);
      else mt.colour = std::uint32_t(value);
      m->materials.push_back(mt);
    } else if (k == "sub") {
      if (w.size() < 2) return fail("sub needs a name");
      p3d_build_subobject s;
      s.name = w[1];
      s.line = line;
      s.xform = {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};
      // Each option checks that its arguments are there as part of its condition, so an option cut
      // short at the end of the line falls through to the unknown-word error.
      for (std::size_t i = 2; i < w.size();) {
        if (w[i] == "parent" && i + 1 < w.size()) {
          // -2 marks a name not yet found. Only earlier sub-objects are searched, so a parent must
          // come first in the text; if a name occurs twice, the later one is used.
          s.parent = -2;
          for (std::size_t p = 0; p < m->subs.size(); ++p)
            if (m->subs[p].name == w[i + 1]) s.parent = int(p);
          if (s.parent < 0) return fail("no sub-object named \"" + w[i + 1] + "\" before this line");
          i += 2;
        } else if (w[i] == "joint" && i + 2 < w.size()) {
          long param;
          if (w[i + 1] == "rotate") s.joint = 1;
          else if (w[i + 1] == "slide") s.joint = 2;
          else return fail("joint must be rotate or slide");
          if (!integer(w[i + 2], 0, 1000000, &param)) return fail("joint parameter index out of range");
          s.param = std::uint32_t(param);
          i += 3;
        } else if (w[i] == "rotz" && i + 1 < w.size()) {
          float deg;
          if (!number(w[i + 1], &deg)) return fail("rotz needs a number of degrees");
          const double r = deg * 3.14159265358979323846 / 180.0;
          const float c = float(std::cos(r)), sn = float(std::sin(r));
          // Replaces the whole rotation, so a rotz or roty later on the line overrides an earlier
          // one and does not combine with it. At 90 degrees the rows are (0,1,0), (-1,0,0),
          // (0,0,1).
          s.xform.m.v[0] = {c, sn, 0};
          s.xform.m.v[1] = {-sn, c, 0};
          s.xform.m.v[2] = {0, 0, 1};
          i += 2;
        } else if (w[i] == "roty" && i + 1 < w.size()) {
          // A hinge that is not level: the joint's x axis turned about y.
          float deg;
          if (!number(w[i + 1], &deg)) return fail("roty needs a number of degrees");
          const double r = deg * 3.14159265358979323846 / 180.0;
          const float c = float(std::cos(r)), sn = float(std::sin(r));
          s.xform.m.v[0] = {c, 0, -sn};
          s.xform.m.v[1] = {0, 1, 0};
          s.xform.m.v[2] = {sn, 0, c};
          i += 2;
        } else if (w[i] == "at" && i + 3 < w.size()) {
          float f[3];
          if (!floats(i + 1, 3, f)) return fail("at needs three numbers");
          // Sets only the translation, so it may stand before or after the rotation.
          s.xform.t = {f[0], f[1], f[2]};
          i += 4;
        } else {
          return fail("unknown word \"" + w[i] + "\" in sub");
        }
      }
      m->subs.push_back(s);
    } else if (k == "vertex" || k == "light") {
      if (m->subs.empty()) return fail(k + " before the first sub");
      float f[3];
      if (!floats(1, 3, f)) return fail(k + " needs three numbers");
      p3d_build_subobject& s = m->subs.back();
      if (k == "light") {
        if (w.size() != 4) return fail("light needs three numbers");
        s.light_normals.push_back({f[0], f[1], f[2]});
        continue;
      }
      s.vertices.push_back({f[0], f[1], f[2]});
      // A vertex with a normal also appends a light record. If every vertex of the sub-object has
      // one and there are no separate light lines, record k belongs to vertex k, which is what a
      // lit polygon without an l list relies on. With a normal on vertex 1 but not on vertex 0,
      // record 0 would belong to vertex 1.
      if (w.size() == 8 && w[4] == "n") {
        float n[3];
        if (!floats(5, 3, n)) return fail("n needs three numbers");
        s.light_normals.push_back({n[0], n[1], n[2]});
      } else if (w.size() != 4) {
        return fail("vertex <x> <y> <z> [n <nx> <ny> <nz>]");
      }
    } else if (k == "poly") {
      if (m->subs.empty()) return fail("poly before the first sub");
      if (w.size() < 2) return fail("poly needs a type");
      p3d_build_polygon p;
      p.line = line;
      if (w[1] == "fill") p.type = 1;
      else if (w[1] == "outline") p.type = 2;
      else if (w[1] == "texture") p.type = 3;
      else return fail("poly type must be fill, outline or texture");
      // Default colour source for the type; a later colour, table or slot word replaces it
      // together with the value.
      p.colour_source = p.type == 3 ? 0 : 0x20;
      // The list that plain numbers go to, chosen by v, uv or l. While it is null, a number is an
      // error.
      std::vector<int>* target = nullptr;
      for (std::size_t i = 2; i < w.size(); ++i) {
        long v;
        if (w[i] == "colour" || w[i] == "table" || w[i] == "slot") {
          if (i + 1 >= w.size() || !integer(w[i + 1], 0, 65535, &v)) return fail(w[i] + " needs a number");
          p.colour = std::uint16_t(v);
          p.colour_source = w[i] == "colour" ? 0x20 : w[i] == "table" ? 0x40 : 0;
          ++i;
          // Closes the open list, so numbers after a colour need a new v, uv or l. The word lit
          // does not do this: a list continues across it.
          target = nullptr;
        } else if (w[i] == "lit") {
          p.lit = true;
        } else if (w[i] == "v") {
          target = &p.vertices;
        } else if (w[i] == "uv") {
          target = &p.texcoords;
        } else if (w[i] == "l") {
          target = &p.lights;
        } else if (target && integer(w[i], 0, 65535, &v)) {
          target->push_back(int(v));
        } else {
          return fail("unexpected \"" + w[i] + "\" in poly");
        }
      }
      m->subs.back().polygons.push_back(p);
    } else {
      return fail("unknown statement \"" + k + "\"");
    }
  }
  if (m->subs.empty()) {
    *error = file + ": no sub-object described";
    return false;
  }
  return true;
}
