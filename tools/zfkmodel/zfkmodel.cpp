// zfkmodel: writes zfk's models from shape texts, the texture name lists, and
// lists a mesh field by field and back.
//
//   zfkmodel build <shapes.txt> <outdir>      "PBT\<model>.PBT", "PBO\<mesh>.PBO", "PBO\<mesh>.PBI"
//   zfkmodel pbm <pages.txt> <out.PBM>        name list from a texture page list ("page NAME ...")
//   zfkmodel dump <mesh.PBO>                  field listing on standard output
//   zfkmodel pbo <listing.txt> <mesh.PBO>     the listing back into the mesh, byte-exact
//   zfkmodel load <scenario dir> <model>...   loads models as the game does and lists them
//
// Shape text: one command a line, '#' starts a comment.
//   model <name> [cbx]                 the model file
//   level <mesh> <selector|-> <threshold>
//   mesh <name> shift <s> radius <r>   starts a mesh; shapes below belong to it
//   part <x> <y> <z> [animated]        parts 1, 2 ... (part 0 is the still body)
//   box <x0> <y0> <z0> <x1> <y1> <z1> <texture|NOMAP> [part <n>] [flags <f>]
//   wedge ... as box, the top sloping down to the +y end
//   prism <x> <y> <z0> <z1> <r> <sides> <texture> [part <n>] [flags <f>]   upright n-gon
//   disc <x> <y> <z> <r> <sides> <texture> [part <n>] [flags <f>]          flat n-gon seen from above (a blade, a shadow)
//   dome <r> <h> <below> <rings> <sides> <texture>   the inside of a half ellipsoid round the
//                                      origin, r wide and h high, with a skirt to <below> (a sky)
//   panel <texture> <v0> <v1> <A> <B> <C> <D>   a cockpit display: the quad of corners A (top
//                                      left), B, C, D (bottom right), each "x y z" in the
//                                      aircraft's axes (right, up, ahead), showing the
//                                      picture rows v0..v1 of the page: two picture faces
//                                      (flags 8) and one blit face over A..D (flags 40)
//   vgrad                              texel v of every corner = its height row 0..255 (sky gradients)
//   axes text                          the meshes keep the text's axes (terrain objects, the sky)
// Coordinates are model units written x right, y forward, z down. The meshes
// of objects drawn at a task's pose store them in the task's axes (x right,
// y up, z forward); terrain objects and the sky keep the text's axes. The
// mesh stores them shifted left by the shift.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "0file/0file.h"
#include "1model/1model.h"
#include "1model/1pbo.h"
#include "1model/1tex_none.h"


namespace {

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "zfkmodel: %s\n", text.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die(path + ": cannot open");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) Die(path.string() + ": cannot write");
}

struct Shape {
  std::vector<std::array<double, 3>> tri;  // three corners per face
  std::vector<std::array<int, 6>> uv;     // u, v per corner
  std::string texture;
  int part = 0;
  int flags = 0;
};

struct MeshBuild {
  std::string name;
  int shift = 0, radius = 0;
  bool vgrad = false;
  bool textAxes = false;
  std::vector<std::array<double, 3>> parts{{0, 0, 0}};
  std::vector<int> animated{0};
  std::vector<Shape> shapes;
};

void Quad(Shape& s, std::array<double, 3> a, std::array<double, 3> b, std::array<double, 3> c,
          std::array<double, 3> d) {
  s.tri.push_back(a), s.tri.push_back(b), s.tri.push_back(c);
  s.uv.push_back({0, 0, 255, 0, 255, 255});
  s.tri.push_back(a), s.tri.push_back(c), s.tri.push_back(d);
  s.uv.push_back({0, 0, 255, 255, 0, 255});
}

// Faces wound so that they are seen from outside with z down (clockwise on the screen).
void Box(Shape& s, double x0, double y0, double z0, double x1, double y1, double z1, bool wedge) {
  double zt = z0, zt1 = wedge ? z1 - (z1 - z0) * 0.2 : z0;  // top at y0 and at y1
  std::array<double, 3> p[8] = {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1},
                                {x0, y0, zt}, {x1, y0, zt}, {x1, y1, zt1}, {x0, y1, zt1}};
  Quad(s, p[4], p[5], p[6], p[7]);  // top
  Quad(s, p[3], p[2], p[1], p[0]);  // bottom
  Quad(s, p[0], p[1], p[5], p[4]);  // -y
  Quad(s, p[2], p[3], p[7], p[6]);  // +y
  Quad(s, p[1], p[2], p[6], p[5]);  // +x
  Quad(s, p[3], p[0], p[4], p[7]);  // -x
}

void Ngon(Shape& s, double x, double y, double z0, double z1, double r, int sides, bool prism) {
  const double pi = std::acos(-1.0);
  for (int i = 0; i < sides; ++i) {
    double a0 = 2 * pi * i / sides, a1 = 2 * pi * (i + 1) / sides;
    std::array<double, 3> p0{x + r * std::sin(a0), y + r * std::cos(a0), z0};
    std::array<double, 3> p1{x + r * std::sin(a1), y + r * std::cos(a1), z0};
    std::array<double, 3> c{x, y, z0};
    if (prism) {
      s.tri.push_back(c), s.tri.push_back(p0), s.tri.push_back(p1);
      s.uv.push_back({128, 128, int(128 + 127 * std::sin(a0)), int(128 + 127 * std::cos(a0)),
                      int(128 + 127 * std::sin(a1)), int(128 + 127 * std::cos(a1))});
    } else {
      // A flat disc faces up: clockwise on the screen seen from above.
      s.tri.push_back(c), s.tri.push_back(p1), s.tri.push_back(p0);
      s.uv.push_back({128, 128, int(128 + 127 * std::sin(a1)), int(128 + 127 * std::cos(a1)),
                      int(128 + 127 * std::sin(a0)), int(128 + 127 * std::cos(a0))});
    }
    if (prism) {
      std::array<double, 3> q0{p0[0], p0[1], z1}, q1{p1[0], p1[1], z1}, cb{x, y, z1};
      Quad(s, q0, q1, p1, p0);
      s.tri.push_back(cb), s.tri.push_back(q1), s.tri.push_back(q0);
      s.uv.push_back({128, 128, 255, 0, 0, 0});
    }
  }
}

// Rings of quads from the horizon up to a small cap at the top, and a skirt
// below the horizon; seen from the inside.
void Dome(Shape& s, double r, double h, double below, int rings, int sides) {
  const double pi = std::acos(-1.0);
  auto at = [&](int ring, int side) -> std::array<double, 3> {
    const double e = pi / 2 * ring / rings, a = 2 * pi * side / sides;
    return {r * std::cos(e) * std::sin(a), r * std::cos(e) * std::cos(a), -h * std::sin(e)};
  };
  for (int i = 0; i < sides; ++i) {
    std::array<double, 3> b0 = at(0, i), b1 = at(0, i + 1);
    b0[2] = b1[2] = below;
    Quad(s, b0, b1, at(0, i + 1), at(0, i));
    for (int k = 0; k + 1 < rings; ++k) Quad(s, at(k, i), at(k, i + 1), at(k + 1, i + 1), at(k + 1, i));
    s.tri.push_back(at(rings - 1, i)), s.tri.push_back(at(rings - 1, i + 1)),
        s.tri.push_back({0.0, 0.0, -h});
    s.uv.push_back({0, 0, 0, 0, 0, 0});
  }
}

// Writes the mesh: vertices per shape corner (shared within a shape), one
// normal per vertex pointing away from the shape's centre, a partition tree
// with one leaf run per shape split by planes between the shape centres.
using Point = std::array<double, 3>;

// Text axes (x right, y forward, z down) to the task's (x right, y up, z forward).
Point ToMesh(const MeshBuild& mb, const Point& p) {
  return mb.textAxes ? p : Point{p[0], -p[2], p[1]};
}

void WriteMesh(const MeshBuild& mb, const std::filesystem::path& out,
               std::vector<std::string>* pbiNames) {
  PboDescription d;
  d.scaleShift = mb.shift;
  d.radius = mb.radius;
  std::strncpy(d.name, mb.name.c_str(), 31);
  struct Run {
    int first, count;
    std::array<double, 3> centre;
  };
  std::vector<Run> runs;
  double zmin = 1e30, zmax = -1e30;
  for (const Shape& s : mb.shapes)
    for (auto& p : s.tri) zmin = std::min(zmin, p[2]), zmax = std::max(zmax, p[2]);
  for (const Shape& s : mb.shapes) {
    std::array<double, 3> c{0, 0, 0};
    for (auto& p : s.tri)
      for (int k = 0; k < 3; ++k) c[k] += p[k] / double(s.tri.size());
    std::map<std::array<long, 3>, int> index;
    Run run{int(d.faces.size()), 0, ToMesh(mb, c)};
    for (size_t t = 0; t < s.tri.size(); t += 3) {
      RasterFace f{};
      for (int k = 0; k < 3; ++k) {
        const auto& text = s.tri[t + size_t(k)];
        const Point p = ToMesh(mb, text);
        std::array<long, 3> key{std::lround(p[0]), std::lround(p[1]), std::lround(p[2])};
        auto it = index.find(key);
        int vi;
        if (it == index.end()) {
          vi = int(d.vertices.size());
          index[key] = vi;
          auto sc = [&](double v) { return int16_t(std::lround(v * std::pow(2.0, mb.shift))); };
          d.vertices.push_back({sc(p[0]), sc(p[1]), sc(p[2]), 0});
          const Point mc = ToMesh(mb, c);
          double n[3] = {p[0] - mc[0], p[1] - mc[1], p[2] - mc[2]};
          double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          if (len < 1e-9) n[2] = -1, len = 1;
          d.normals.push_back({int16_t(n[0] / len * 16384), int16_t(n[1] / len * 16384),
                               int16_t(n[2] / len * 16384), 0});
          if (s.part > 0)
            d.moving.push_back({vi, s.part, d.vertices.back().x, d.vertices.back().y,
                                d.vertices.back().z, 0});
        } else {
          vi = it->second;
        }
        f.corner[k].vertex = uint16_t(vi);
        f.corner[k].light = uint16_t(vi);
        f.corner[k].u = int16_t(s.uv[t / 3][size_t(2 * k)]);
        f.corner[k].v = int16_t(mb.vgrad && zmax > zmin ? int((text[2] - zmin) * 255 / (zmax - zmin))
                                                         : s.uv[t / 3][size_t(2 * k + 1)]);
      }
      f.flags = uint8_t(s.flags);
      d.faces.push_back(f);
      pbiNames->push_back(s.texture);
      ++run.count;
    }
    runs.push_back(run);
  }
  if (d.vertices.size() > 4096) Die(mb.name + ": more than 4096 vertices");
  if (d.faces.empty()) Die(mb.name + ": no faces");
  d.nodes.push_back({});
  // Returns a run (count, index): a shape's faces, or a node over a group.
  std::function<std::pair<int, int>(int, int)> build = [&](int a, int b) -> std::pair<int, int> {
    if (b - a == 1) return {runs[size_t(a)].count, runs[size_t(a)].first};
    int n = int(d.nodes.size());
    d.nodes.push_back({});
    int m = (a + b) / 2;
    auto l = build(a, m), r = build(m, b);
    PboBspNode node{};
    const auto& ca = runs[size_t(a)].centre;
    const auto& cb = runs[size_t(b - 1)].centre;
    // Side A is the side the normal points to: the first group's.
    for (int k = 0; k < 3; ++k) node.point[k] = (ca[k] + cb[k]) / 2, node.normal[k] = ca[k] - cb[k];
    node.count[0] = uint16_t(l.first), node.index[0] = uint16_t(l.second);
    node.count[1] = uint16_t(r.first), node.index[1] = uint16_t(r.second);
    d.nodes[size_t(n)] = node;
    return {0, n};
  };
  PboBspNode root{};
  if (runs.size() == 1) {
    int half = std::max(1, runs[0].count / 2);
    root.count[0] = uint16_t(half), root.index[0] = 0;
    root.count[1] = uint16_t(std::max(1, runs[0].count - half));
    root.index[1] = uint16_t(runs[0].count > 1 ? half : 0);
    root.normal[2] = 1;
  } else {
    int m = int(runs.size()) / 2;
    auto l = build(0, m), r = build(m, int(runs.size()));
    for (int k = 0; k < 3; ++k)
      root.point[k] = (runs[0].centre[k] + runs.back().centre[k]) / 2,
      root.normal[k] = runs[0].centre[k] - runs.back().centre[k];
    root.count[0] = uint16_t(l.first), root.index[0] = uint16_t(l.second);
    root.count[1] = uint16_t(r.first), root.index[1] = uint16_t(r.second);
  }
  d.nodes[0] = root;
  for (size_t p = 0; p < mb.parts.size(); ++p) {
    PboPart part{};
    const Point o = ToMesh(mb, mb.parts[p]);
    for (int k = 0; k < 3; ++k) part.origin[k] = o[size_t(k)];
    // Rows: the part's axes, the text's, in mesh coordinates; so a part still
    // turns about the text's vertical.
    const Point axes[3] = {ToMesh(mb, {1, 0, 0}), ToMesh(mb, {0, 1, 0}), ToMesh(mb, {0, 0, 1})};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) part.matrix[3 * r + k] = axes[r][size_t(k)];
    part.animated = mb.animated[p];
    d.parts.push_back(part);
  }
  std::vector<uint8_t> bytes = PboWrite(d);
  std::string error;
  if (!PboParse(bytes.data(), bytes.size(), &error)) Die(mb.name + ": " + error);
  WriteFile(out / "PBO" / (mb.name + ".PBO"), bytes.data(), bytes.size());
}

int Build(const std::string& path, const std::filesystem::path& out) {
  std::ifstream in(path);
  if (!in) Die(path + ": cannot open");
  std::string line, modelName, cbx, pbt;
  std::vector<std::string> levels;
  MeshBuild mesh;
  std::vector<MeshBuild> meshes;
  int lineNo = 0;
  bool textAxes = false;
  auto flushMesh = [&] {
    if (!mesh.name.empty()) meshes.push_back(mesh);
    mesh = MeshBuild{};
    mesh.textAxes = textAxes;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream w(line);
    std::string cmd;
    if (!(w >> cmd)) continue;
    auto bad = [&](const char* what) { Die(path + ":" + std::to_string(lineNo) + ": " + what); };
    auto tail = [&](Shape& s) {
      std::string word;
      while (w >> word) {
        if (word == "part" && (w >> s.part)) continue;
        if (word == "flags" && (w >> s.flags)) continue;
        bad("expected part <n> or flags <f>");
      }
      if (s.part < 0 || s.part >= int(mesh.parts.size())) bad("no such part");
    };
    if (cmd == "model") {
      if (!(w >> modelName)) bad("model <name> [cbx]");
      w >> cbx;
    } else if (cmd == "level") {
      std::string m, sel;
      int threshold;
      if (!(w >> m >> sel >> threshold)) bad("level <mesh> <selector|-> <threshold>");
      if (sel == "-") sel.clear();
      levels.push_back("\"" + m + "\", \"" + sel + "\", SORT, " + std::to_string(threshold));
    } else if (cmd == "mesh") {
      flushMesh();
      std::string k1, k2;
      if (!(w >> mesh.name >> k1 >> mesh.shift >> k2 >> mesh.radius) || k1 != "shift" ||
          k2 != "radius")
        bad("mesh <name> shift <s> radius <r>");
    } else if (cmd == "part") {
      std::array<double, 3> o;
      std::string a;
      if (!(w >> o[0] >> o[1] >> o[2])) bad("part <x> <y> <z> [animated]");
      mesh.parts.push_back(o);
      mesh.animated.push_back((w >> a) && a == "animated");
    } else if (cmd == "vgrad") {
      mesh.vgrad = true;
    } else if (cmd == "axes") {
      std::string which;
      if (!(w >> which) || which != "text") bad("axes text");
      textAxes = true;
      mesh.textAxes = true;
    } else if (cmd == "box" || cmd == "wedge") {
      Shape s;
      double c[6];
      for (double& v : c)
        if (!(w >> v)) bad("box <x0> <y0> <z0> <x1> <y1> <z1> <texture>");
      if (!(w >> s.texture)) bad("texture name expected");
      tail(s);
      Box(s, c[0], c[1], c[2], c[3], c[4], c[5], cmd == "wedge");
      mesh.shapes.push_back(s);
    } else if (cmd == "panel") {
      Shape s;
      int v0, v1;
      Point q[4];
      if (!(w >> s.texture >> v0 >> v1) || v0 < 0 || v1 <= v0 || v1 > 255)
        bad("panel <texture> <v0> <v1 above v0, at most 255> <A> <B> <C> <D>");
      for (Point& p : q)
        if (!(w >> p[0] >> p[1] >> p[2])) bad("panel: four corners of x y z");
      // The aircraft's axes to the text's (x right, y forward, z down).
      if (!mesh.textAxes)
        for (Point& p : q) p = Point{p[0], p[2], -p[1]};
      // Seen from the seat the faces run A D B and A C D (the front winding); both
      // sides are drawn where the filler allows it.
      const Point& a = q[0];
      const Point& b = q[1];
      const Point& c = q[2];
      const Point& d = q[3];
      Shape blit = s;
      s.flags = 8 | 128;
      s.tri = {a, d, b, a, c, d};
      s.uv = {{0, v0, 127, v1, 127, v0}, {0, v0, 0, v1, 127, v1}};
      mesh.shapes.push_back(s);
      // The blit face's third corner lies between the top and the bottom, so
      // that A sorts to the top and D to the bottom.
      Point m;
      for (int k = 0; k < 3; ++k) m[size_t(k)] = 0.75 * (0.5 * (a[k] + b[k])) + 0.25 * (0.5 * (c[k] + d[k]));
      for (int k = 0; k < 3; ++k) m[size_t(k)] = 0.8 * m[size_t(k)] + 0.2 * b[size_t(k)];
      blit.flags = 8 | 32 | 128;
      blit.tri = {a, d, m};
      blit.uv = {{0, v0, 127, v1, 64, (v0 + v1) / 2}};
      mesh.shapes.push_back(blit);
    } else if (cmd == "dome") {
      Shape s;
      double r, h, below;
      int rings, sides;
      if (!(w >> r >> h >> below >> rings >> sides >> s.texture) || rings < 2 || rings > 16 ||
          sides < 3 || sides > 64)
        bad("dome <r> <h> <below> <rings 2..16> <sides 3..64> <texture>");
      tail(s);
      Dome(s, r, h, below, rings, sides);
      mesh.shapes.push_back(s);
    } else if (cmd == "prism" || cmd == "disc") {
      Shape s;
      double x, y, z0, z1 = 0, r;
      int sides;
      bool prism = cmd == "prism";
      if (!(w >> x >> y >> z0) || (prism && !(w >> z1)) || !(w >> r >> sides >> s.texture) ||
          sides < 3 || sides > 64)
        bad(prism ? "prism <x> <y> <z0> <z1> <r> <sides 3..64> <texture>"
                  : "disc <x> <y> <z> <r> <sides 3..64> <texture>");
      tail(s);
      Ngon(s, x, y, z0, z1, r, sides, prism);
      mesh.shapes.push_back(s);
    } else {
      bad("unknown command");
    }
  }
  flushMesh();
  if (modelName.empty() || levels.empty()) Die(path + ": no model or no level");
  for (const MeshBuild& m : meshes) {
    std::vector<std::string> names;
    WriteMesh(m, out, &names);
    std::string pbi = "CreatePBIList(\n";
    for (const std::string& n : names) pbi += "  \"" + n + "\",\n";
    pbi += "  \"\");\n";
    WriteFile(out / "PBO" / (m.name + ".PBI"), pbi.data(), pbi.size());
  }
  pbt = "CreateModel(" + std::to_string(levels.size()) + ", \"" + cbx + "\"";
  for (const std::string& l : levels) pbt += ",\n  " + l;
  pbt += ");\n";
  WriteFile(out / "PBT" / (modelName + ".PBT"), pbt.data(), pbt.size());
  return 0;
}

int Pbm(const std::string& pages, const std::string& out) {
  std::ifstream in(pages);
  if (!in) Die(pages + ": cannot open");
  std::string line, text = "CreatePBMList(\n";
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string cmd, name;
    if ((w >> cmd >> name) && cmd == "page") text += "  \"" + name + "\",\n", ++n;
  }
  if (n > 99) Die(pages + ": more than 99 pages");
  text += "  \"\");\n";
  WriteFile(out, text.data(), text.size());
  return 0;
}

// ---- field listing -------------------------------------------------------

int Dump(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  std::string error;
  auto m = PboParse(bytes.data(), bytes.size(), &error);
  if (!m) Die(path + ": " + error);
  std::printf("size %d\nwords %d %d %d %d %d %d\n", m->size, m->word0, m->word16, m->word32,
              m->scaleShift, m->radius, m->refs);
  std::printf("refpoint %a %a %a\n", m->refPoint[0], m->refPoint[1], m->refPoint[2]);
  std::printf("offsets %d %d %d %d %d %d\nname", m->offset[0], m->offset[1], m->offset[2],
              m->offset[3], m->offset[4], m->offset[5]);
  for (int i = 0; i < 32; ++i) std::printf(" %02x", bytes[size_t(88 + i)]);
  std::printf("\n");
  for (int i = 0; i < m->vertexCount; ++i) {
    const PboVertex& v = m->vertices[i];
    std::printf("vertex %d %d %d %d\n", v.x, v.y, v.z, v.unused);
  }
  for (int i = 0; i < m->normalCount; ++i) {
    const PboNormal& v = m->normals[i];
    std::printf("normal %d %d %d %d\n", v.x, v.y, v.z, v.unused);
  }
  for (int i = 0; i < m->faceCount; ++i) {
    const RasterFace& f = m->faces[i];
    std::printf("face");
    for (const FaceCorner& c : f.corner) std::printf(" %d %d %d %d", c.vertex, c.light, c.u, c.v);
    std::printf(" %d %d %d %d\n", f.page, f.flags, f.unused[0], f.unused[1]);
  }
  for (const PboBspNode& n : m->nodes)
    std::printf("node %a %a %a %a %a %a %d %d %d %d\n", n.point[0], n.point[1], n.point[2],
                n.normal[0], n.normal[1], n.normal[2], n.count[0], n.count[1], n.index[0],
                n.index[1]);
  for (int i = 0; i < m->partCount; ++i) {
    std::printf("part");
    for (int k = 0; k < kPboPartBytes; ++k) std::printf(" %02x", bytes[size_t(m->offset[4] + i * kPboPartBytes + k)]);
    std::printf("\n");
  }
  for (int i = 0; i < m->movingCount; ++i) {
    const PboMovingVertex& v = m->moving[i];
    std::printf("moving %d %d %d %d %d %d\n", v.vertex, v.part, v.x, v.y, v.z, v.unused);
  }
  // Bytes no array covers, so the listing gives the file back exactly.
  std::vector<uint8_t> covered(bytes.size(), 0);
  std::fill(covered.begin(), covered.begin() + kPboHeaderBytes, 1);
  const int64_t counts[6] = {m->vertexCount, m->normalCount, m->faceCount,
                             m->nodeCount,   m->partCount,   m->movingCount};
  const int recs[6] = {8, 8, 28, kPboNodeBytes, kPboPartBytes, 16};
  for (int a = 0; a < 6; ++a)
    std::fill(covered.begin() + m->offset[a], covered.begin() + m->offset[a] + counts[a] * recs[a], 1);
  for (size_t i = 0; i < bytes.size();) {
    if (covered[i]) {
      ++i;
      continue;
    }
    std::printf("gap %zu", i);
    for (size_t k = 0; i < bytes.size() && !covered[i] && k < 32; ++i, ++k) std::printf(" %02x", bytes[i]);
    std::printf("\n");
  }
  return 0;
}

int Pbo(const std::string& listing, const std::string& out) {
  std::ifstream in(listing);
  if (!in) Die(listing + ": cannot open");
  PboDescription d;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream w(line);
    std::string cmd;
    if (!(w >> cmd)) continue;
    auto bad = [&] { Die(listing + ":" + std::to_string(lineNo) + ": cannot read \"" + cmd + "\" line"); };
    auto hex = [&](std::vector<uint8_t>& bytes) {
      std::string h;
      while (w >> h) bytes.push_back(uint8_t(std::strtoul(h.c_str(), nullptr, 16)));
    };
    auto dbl = [&](double& v) {
      std::string t;
      if (!(w >> t)) bad();
      v = std::strtod(t.c_str(), nullptr);
    };
    if (cmd == "size") {
      if (!(w >> d.size)) bad();
    } else if (cmd == "words") {
      if (!(w >> d.word0 >> d.word16 >> d.word32 >> d.scaleShift >> d.radius >> d.refs)) bad();
    } else if (cmd == "refpoint") {
      for (double& v : d.refPoint) dbl(v);
    } else if (cmd == "offsets") {
      for (int32_t& o : d.offset)
        if (!(w >> o)) bad();
    } else if (cmd == "name") {
      std::vector<uint8_t> b;
      hex(b);
      if (b.size() != 32) bad();
      std::memcpy(d.name, b.data(), 32);
    } else if (cmd == "vertex" || cmd == "normal") {
      int v[4];
      for (int& x : v)
        if (!(w >> x)) bad();
      PboVertex r{int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3])};
      if (cmd == "vertex") d.vertices.push_back(r);
      else d.normals.push_back({r.x, r.y, r.z, r.unused});
    } else if (cmd == "face") {
      int v[16];
      for (int& x : v)
        if (!(w >> x)) bad();
      RasterFace f{};
      for (int k = 0; k < 3; ++k)
        f.corner[k] = {uint16_t(v[4 * k]), uint16_t(v[4 * k + 1]), int16_t(v[4 * k + 2]),
                       int16_t(v[4 * k + 3])};
      f.page = uint8_t(v[12]), f.flags = uint8_t(v[13]), f.unused[0] = uint8_t(v[14]),
      f.unused[1] = uint8_t(v[15]);
      d.faces.push_back(f);
    } else if (cmd == "node") {
      PboBspNode n{};
      for (double& v : n.point) dbl(v);
      for (double& v : n.normal) dbl(v);
      int c[4];
      for (int& x : c)
        if (!(w >> x)) bad();
      n.count[0] = uint16_t(c[0]), n.count[1] = uint16_t(c[1]), n.index[0] = uint16_t(c[2]),
      n.index[1] = uint16_t(c[3]);
      d.nodes.push_back(n);
    } else if (cmd == "part") {
      std::vector<uint8_t> b;
      hex(b);
      if (b.size() != size_t(kPboPartBytes)) bad();
      PboPart p{};
      std::memcpy(p.origin, b.data(), 24);
      std::memcpy(p.matrix, b.data() + 48, 72);
      std::memcpy(&p.animated, b.data() + 124, 4);
      d.parts.push_back(p);
      d.partRaw.insert(d.partRaw.end(), b.begin(), b.end());
    } else if (cmd == "moving") {
      int v[6];
      for (int& x : v)
        if (!(w >> x)) bad();
      d.moving.push_back({v[0], v[1], int16_t(v[2]), int16_t(v[3]), int16_t(v[4]), int16_t(v[5])});
    } else if (cmd == "gap") {
      int32_t at;
      if (!(w >> at)) bad();
      std::vector<uint8_t> b;
      hex(b);
      d.gaps.emplace_back(at, b);
    } else {
      bad();
    }
  }
  std::vector<uint8_t> bytes = PboWrite(d);
  WriteFile(out, bytes.data(), bytes.size());
  return 0;
}

int Load(const char* dir, int n, char** names) {
  ModelCacheInit();
  PboCacheInit();
  SetScenarioDir(dir);
  for (int i = 0; i < n; ++i) {
    ModelRecord* m = ModelGet(dir, names[i]);
    std::printf("%s levels %d kind %d", m->name, m->levels, m->texSetKind);
    for (int l = 0; l < m->levels; ++l) {
      const PboMesh* mesh = m->mesh[l];
      std::printf(" | %s faces %d parts %d pages", mesh->name, mesh->faceCount, mesh->partCount);
      for (int f = 0; f < mesh->faceCount && f < 12; ++f) std::printf(" %d", mesh->faces[f].page);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (cmd == "pbm" && argc == 4) return Pbm(argv[2], argv[3]);
  if (cmd == "dump" && argc == 3) return Dump(argv[2]);
  if (cmd == "pbo" && argc == 4) return Pbo(argv[2], argv[3]);
  if (cmd == "load" && argc >= 4) return Load(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: zfkmodel build <shapes.txt> <outdir> | pbm <pages.txt> <out.PBM> |\n"
               "       dump <mesh.PBO> | pbo <listing.txt> <mesh.PBO> | load <dir> <model>...\n");
  return 2;
}
