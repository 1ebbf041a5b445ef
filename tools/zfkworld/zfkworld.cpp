// zfkworld: writes a scenario's world files ("SCENE" ".TRE", ".LAY", ".MAT",
// ".HPS", ".HMP") and its light script ("SCENE" ".SD") from a readable
// description:
//
//   zfkworld <description.txt> <output directory>
//   zfkworld mfdmap <description.txt> <MFDMAP.RAW>   the cockpit's moving-map picture
//   zfkworld map <description.txt> <S<n>\MENU directory>  the briefing's and the
//                                   debriefing's map pictures MAP, MAPX2, DMAP, DMAPX2
//
// Description lines ("#" starts a comment; lengths in metres from the centre):
//   centre X Y Z                    the world's centre (world units, cm)
//   base H                          ground height everywhere (m)
//   hill X Y RADIUS HEIGHT          a smooth hill added to the height map
//   material INDEX KIND R G B [TILE [T]]  a material record (kind 4 is water) and the
//                                   terrain tile its cells are textured with (default 0;
//                                   T: drawn translucent)
//   area MATERIAL X0 Y0 X1 Y1       a rectangle of that material (a runway)
//   light HOUR KEY VALUES...        the light setting of an hour (0..35); keys, each optional:
//     sky R G B R G B R G B           sky gradient: horizon, middle, top (also the
//                                     terrain's colour 0 over the light levels)
//     fog R G B AMOUNT                haze colour and its strength at the farthest level (1/256)
//     ambient R G B                   added to every lit colour (also the 3D card's base
//                                     colour unless the line gives "glide")
//     glide R G B                     the 3D card's own base colour: its light tables
//                                     start from it and its shadows take it
//     light R G B                     colour of the direct light on terrain and models
//     sun ELEVATION AZIMUTH VALUE     degrees (azimuth from east towards north), glow strength
//     band CENTRE FACTOR              the haze band: its altitude (world units) and its factor
//     floor F                         darkest light: (F + 75) / 1000 of the full light
//     stars S                         the star field's value
//   mode M                          the ground layer's kind, the terrain mesh's mode 1..4
//   object TYPE X Y                 terrain object TYPE (1..255, a type of "tobjects.txt")
//                                   in the 82 m cell (tree depth 16) that holds the point
// The terrain follows the height map (every displacement code 2); everything
// outside the world's bounds has no terrain. A node's third word holds its
// material (bits 8-13; the low byte the terrain object of an "object" line, else 0), its fourth
// the texture code of the terrain mesh: tile x 2, bit 0 translucent.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "2world/2world.h"
#include "2world/2worldfile.h"

namespace {

struct Hill {
  double x, y, radius, height;
};
struct Area {
  int material;
  int64_t x0, y0, x1, y1;  // world units, half-open
};
struct ObjectPoint {
  int type;
  int64_t x, y;  // world units
};
// The depth of the cells that carry terrain objects: 2^13 units (82 m) a side.
constexpr int kObjectDepth = 16;
struct Light {
  int index;
  std::array<uint8_t, kLightSettingBytes> record;
};

struct Description {
  std::array<int32_t, 3> centre{};
  double base = 0;
  std::vector<Hill> hills;
  std::vector<Area> areas;
  std::array<WorldMaterial, kWorldMaterials> materials{};
  std::array<uint16_t, kWorldMaterials> textures{};  // texture code per material
  std::vector<Light> lights;
  std::vector<ObjectPoint> objects;
  int mode = 0;
};

bool Fail(const std::string& what) {
  std::fprintf(stderr, "zfkworld: %s\n", what.c_str());
  return false;
}

void Put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// The keys of a "light" line into the 835-byte setting: the gradient, then
// the parameter block (ambient, glide, terrain light, object light, fog,
// sky start 0 and 1, sky end 0 and 1, then ten 32-bit values).
bool ReadLight(std::istringstream& s, std::array<uint8_t, kLightSettingBytes>& out) {
  uint8_t* p = out.data() + 768;
  auto colour = [&](int at) {
    int c[3];
    if (!(s >> c[0] >> c[1] >> c[2])) return false;
    for (int k = 0; k < 3; ++k) {
      if (c[k] < 0 || c[k] > 255) return false;
      p[at + k] = uint8_t(c[k]);
    }
    return true;
  };
  std::string key;
  bool glide = false;
  while (s >> key) {
    bool ok = true;
    if (key == "sky") {
      int c[9];
      for (int& v : c) ok = ok && bool(s >> v) && v >= 0 && v <= 255;
      if (!ok) return false;
      for (int i = 0; i < 256; ++i) {
        const int* a = i < 128 ? c : c + 3;
        const int* b = i < 128 ? c + 3 : c + 6;
        const int t = i < 128 ? i : i - 128;
        for (int k = 0; k < 3; ++k) out[size_t(3 * i + k)] = uint8_t(a[k] + (b[k] - a[k]) * t / 127);
      }
      for (int k = 0; k < 3; ++k) {
        p[15 + k] = uint8_t(c[k]);      // sky start 0: the horizon
        p[21 + k] = uint8_t(c[3 + k]);  // sky end 0: the middle
        p[18 + k] = uint8_t(c[3 + k]);  // sky start 1
        p[24 + k] = uint8_t(c[6 + k]);  // sky end 1: the top
      }
    } else if (key == "fog") {
      int amount;
      ok = colour(12) && bool(s >> amount) && amount >= 0 && amount <= 256;
      if (ok) Put32(p + 35, amount);
    } else if (key == "ambient") {
      ok = colour(0);
      // Without a colour of its own the 3D card starts its light tables and
      // its shadows from the ambient, as the software tables do.
      if (ok && !glide) std::copy(p, p + 3, p + 3);
    } else if (key == "glide") {
      ok = colour(3);
      glide = true;
    } else if (key == "light") {
      ok = colour(6);
      if (ok) std::copy(p + 6, p + 9, p + 9);  // models
    } else if (key == "sun") {
      double e, a;
      int value;
      ok = bool(s >> e >> a >> value);
      // Degrees into 1/4096 of a turn.
      if (ok) {
        Put32(p + 39, int32_t(std::lround(e * 4096 / 360)));
        Put32(p + 43, int32_t(std::lround(a * 4096 / 360)));
        Put32(p + 47, value);
      }
    } else if (key == "band") {
      int32_t centre, factor;
      ok = bool(s >> centre >> factor);
      if (ok) Put32(p + 27, centre), Put32(p + 31, factor);
    } else if (key == "floor") {
      int32_t f;
      ok = bool(s >> f);
      if (ok) Put32(p + 59, f);
    } else if (key == "stars") {
      int32_t v;
      ok = bool(s >> v);
      if (ok) Put32(p + 51, v);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

bool ReadDescription(const char* path, Description& d) {
  std::ifstream in(path);
  if (!in) return Fail(std::string("cannot read ") + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream s(line);
    std::string key;
    if (!(s >> key)) continue;
    bool ok = true;
    if (key == "centre") {
      ok = bool(s >> d.centre[0] >> d.centre[1] >> d.centre[2]);
    } else if (key == "mode") {
      ok = bool(s >> d.mode) && d.mode >= 1 && d.mode <= 4;
    } else if (key == "base") {
      ok = bool(s >> d.base);
    } else if (key == "hill") {
      Hill h;
      ok = bool(s >> h.x >> h.y >> h.radius >> h.height) && h.radius > 0;
      if (ok) d.hills.push_back(h);
    } else if (key == "material") {
      int index, kind, r, g, b, tile = 0;
      std::string translucent;
      ok = bool(s >> index >> kind >> r >> g >> b) && index >= 0 && index < kWorldMaterials;
      if (ok && !(s >> tile)) {
        tile = 0;
        s.clear();
      } else if (ok) {
        s >> translucent;
      }
      ok = ok && tile >= 0 && tile < 4096 && (translucent.empty() || translucent == "T");
      if (ok) {
        d.materials[size_t(index)].bytes = {uint8_t(kind), uint8_t(r), uint8_t(g), uint8_t(b), 0, 0};
        d.textures[size_t(index)] = uint16_t(tile * 2 + (translucent == "T"));
      }
    } else if (key == "area") {
      double x0, y0, x1, y1;
      Area a;
      ok = bool(s >> a.material >> x0 >> y0 >> x1 >> y1) && a.material >= 0 &&
           a.material < kWorldMaterials && x0 < x1 && y0 < y1;
      if (ok) {
        a.x0 = d.centre[0] + std::llround(x0 * 100);
        a.y0 = d.centre[1] + std::llround(y0 * 100);
        a.x1 = d.centre[0] + std::llround(x1 * 100);
        a.y1 = d.centre[1] + std::llround(y1 * 100);
        d.areas.push_back(a);
      }
    } else if (key == "object") {
      ObjectPoint o;
      double x, y;
      ok = bool(s >> o.type >> x >> y) && o.type >= 1 && o.type <= 255;
      if (ok) {
        o.x = d.centre[0] + std::llround(x * 100);
        o.y = d.centre[1] + std::llround(y * 100);
        d.objects.push_back(o);
      }
    } else if (key == "light") {
      Light l{};
      ok = bool(s >> l.index) && l.index >= 0 && l.index < 36 && ReadLight(s, l.record);
      if (ok) d.lights.push_back(l);
    } else {
      ok = false;
    }
    if (!ok) return Fail(std::string(path) + ":" + std::to_string(number) + ": cannot read \"" + line + "\"");
  }
  return true;
}

std::vector<uint8_t> BuildHeightMap(const Description& d) {
  std::vector<uint8_t> map(kWorldMapBytes);
  for (int row = 0; row < kWorldMapSize; ++row) {
    for (int col = 0; col < kWorldMapSize; ++col) {
      // Grid point (col, row) in metres from the centre; rows run from the maximum y down.
      double x = (-kWorldHalfExtent + col * 131072.0) / 100.0;
      double y = (kWorldHalfExtent - row * 131072.0) / 100.0;
      double h = d.base;
      for (const Hill& hill : d.hills) {
        double r = std::hypot(x - hill.x, y - hill.y) / hill.radius;
        if (r < 1.0) h += hill.height * 0.5 * (1.0 + std::cos(r * 3.14159265358979));
      }
      long v = std::lround(h * 100.0 / 4096.0);
      map[size_t(row * kWorldMapSize + col)] = uint8_t(std::clamp(v, 0L, 127L));
    }
  }
  return map;
}

constexpr uint32_t kFlatCode = 0x22222;

// Builds the quadtree as a graph of shared nodes: cells of one material end
// in a node that refers to itself, so that the tree goes down every level
// with a few hundred nodes.
class TreeBuilder {
 public:
  explicit TreeBuilder(const Description& d) : d_(d) {
    nodes_.push_back({});  // the root, filled last
  }

  bool Build(std::vector<WorldNode>& out, uint16_t& emptyRoot) {
    WorldNode root = MakeNode(0, 0, int64_t(1) << 27, 1);
    if (overflow_) return Fail("the world needs more than 8191 tree nodes");
    nodes_[0] = root;
    WorldNode empty{kFlatCode, {0, 0, 0, 0}, 0, d_.textures[0]};
    emptyRoot = Add(empty);
    if (overflow_) return Fail("the world needs more than 8191 tree nodes");
    out = nodes_;
    return true;
  }

 private:
  // -1 outside the world, a material index, or -2 mixed.
  int Classify(int64_t cx, int64_t cy, int64_t half) const {
    int64_t x0 = cx - half, x1 = cx + half, y0 = cy - half, y1 = cy + half;
    int64_t wx0 = int64_t(d_.centre[0]) - kWorldHalfExtent, wx1 = int64_t(d_.centre[0]) + kWorldHalfExtent;
    int64_t wy0 = int64_t(d_.centre[1]) - kWorldHalfExtent, wy1 = int64_t(d_.centre[1]) + kWorldHalfExtent;
    if (x1 <= wx0 || x0 >= wx1 || y1 <= wy0 || y0 >= wy1) return -1;
    if (x0 < wx0 || x1 > wx1 || y0 < wy0 || y1 > wy1) return -2;
    int found = 0;
    for (const Area& a : d_.areas) {
      if (x1 <= a.x0 || x0 >= a.x1 || y1 <= a.y0 || y0 >= a.y1) continue;
      if (x0 >= a.x0 && x1 <= a.x1 && y0 >= a.y0 && y1 <= a.y1) {
        found = a.material;  // later areas lie over earlier ones
        continue;
      }
      return -2;
    }
    return found;
  }

  int MaterialAt(int64_t x, int64_t y) const {
    int m = 0;
    for (const Area& a : d_.areas)
      if (x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1) m = a.material;
    return m;
  }

  uint16_t Add(const WorldNode& n) {
    auto key = std::make_tuple(n.code, n.child[0], n.child[1], n.child[2], n.child[3], n.areaMaterial,
                               n.spare);
    auto it = memo_.find(key);
    if (it != memo_.end()) return it->second;
    if (nodes_.size() >= size_t(kWorldMaxNodes)) {
      overflow_ = true;
      return 0;
    }
    uint16_t index = uint16_t(nodes_.size());
    nodes_.push_back(n);
    memo_[key] = index;
    return index;
  }

  uint16_t Uniform(int material) {
    auto it = uniform_.find(material);
    if (it != uniform_.end()) return it->second;
    if (nodes_.size() >= size_t(kWorldMaxNodes)) {
      overflow_ = true;
      return 0;
    }
    uint16_t index = uint16_t(nodes_.size());
    nodes_.push_back({kFlatCode, {index, index, index, index}, uint16_t(material << 8),
                      d_.textures[size_t(material)]});
    uniform_[material] = index;
    return index;
  }

  // The terrain object of the cell, when one of the object points lies in it
  // and the cell is of the objects' depth; -1 when a point lies in it and the
  // cell is coarser (it must be split down to that depth); else 0.
  int ObjectIn(int64_t cx, int64_t cy, int64_t half, int depth) const {
    for (const ObjectPoint& o : d_.objects) {
      if (o.x < cx - half || o.x >= cx + half || o.y < cy - half || o.y >= cy + half) continue;
      return depth == kObjectDepth ? o.type : depth < kObjectDepth ? -1 : 0;
    }
    return 0;
  }

  // The node taken at `depth` for the cell (cx, cy, half).
  WorldNode MakeNode(int64_t cx, int64_t cy, int64_t half, int depth) {
    const int m = MaterialAt(cx, cy);
    const int object = std::max(ObjectIn(cx, cy, half, depth), 0);
    WorldNode n{kFlatCode, {0, 0, 0, 0}, uint16_t(m << 8 | object), d_.textures[size_t(m)]};
    int64_t q = half / 2;
    // Slots follow the kept corner: 0 (-x, +y), 1 (+x, +y), 2 (+x, -y), 3 (-x, -y).
    const int64_t ox[4] = {-q, q, q, -q}, oy[4] = {q, q, -q, -q};
    for (int slot = 0; slot < 4; ++slot) {
      int64_t x = cx + ox[slot], y = cy + oy[slot];
      int c = Classify(x, y, q);
      if (c == -2 && depth >= kWorldMaxDepth) c = MaterialAt(x, y);
      if (c >= 0 && ObjectIn(x, y, q, depth + 1) != 0) c = -2;  // down to the object's cell
      if (c == -1) {
        n.child[slot] = 0;
      } else if (c >= 0) {
        n.child[slot] = Uniform(c);
      } else {
        n.child[slot] = Add(MakeNode(x, y, q, depth + 1));
      }
    }
    return n;
  }

  const Description& d_;
  std::vector<WorldNode> nodes_;
  std::map<std::tuple<uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>, uint16_t>
      memo_;
  std::map<int, uint16_t> uniform_;
  bool overflow_ = false;
};

std::string LightScript(const Description& d) {
  std::string s = "// Light settings of the demo scene, one an hour: sky gradient, then its colours and values.\n";
  for (const Light& l : d.lights) s += SceneScriptText(l.index, l.record.data());
  return s;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) return Fail("cannot write " + path);
  return true;
}

}  // namespace

// The height of the description's ground at a point (metres from the centre).
double HeightAt(const Description& d, double x, double y) {
  double h = d.base;
  for (const Hill& hill : d.hills) {
    double r = std::hypot(x - hill.x, y - hill.y) / hill.radius;
    if (r < 1.0) h += hill.height * 0.5 * (1.0 + std::cos(r * 3.14159265358979));
  }
  return h;
}

// The moving map: 640 x 640 pixels over the planner map's frame (the inner
// nine tenths of the world square, north at the top), heights in 50 bands of
// three shades lit from the north-west, water and runway areas in their own
// colours. A raw picture: 32 header bytes, 256 colours, one byte a pixel.
std::vector<uint8_t> MfdMap(const Description& d) {
  constexpr int kSide = 640, kHeader = 32, kPalette = 768;
  std::vector<uint8_t> bytes(size_t(kHeader + kPalette + kSide * kSide), 0);
  std::memcpy(bytes.data(), "MFDMAP 640 640", 14);
  auto colour = [&](int i, double r, double g, double b) {
    bytes[size_t(kHeader + 3 * i)] = uint8_t(std::clamp(r, 0.0, 255.0));
    bytes[size_t(kHeader + 3 * i + 1)] = uint8_t(std::clamp(g, 0.0, 255.0));
    bytes[size_t(kHeader + 3 * i + 2)] = uint8_t(std::clamp(b, 0.0, 255.0));
  };
  for (int band = 0; band < 50; ++band) {
    // Low green, then ochre, then brown to grey on the tops.
    const double t = band / 49.0;
    const double r = 70 + 120 * t, g = 120 + 40 * t - 80 * t * t, b = 60 + 30 * t;
    for (int shade = 0; shade < 3; ++shade) {
      const double k = 0.7 + 0.2 * shade;
      colour(band * 3 + shade, r * k, g * k, b * k);
    }
  }
  const int kWater = 200, kRunway = 201, kApron = 202, kCentre = 203;
  colour(kWater, 40, 70, 160);
  colour(kRunway, 90, 90, 95);
  colour(kApron, 150, 140, 110);
  colour(kCentre, 240, 240, 240);
  // The map's frame (the same bounds as the game's planner map).
  const int64_t e = -2 * int64_t(kWorldHalfExtent) / 20;
  const double x0 = d.centre[0] - kWorldHalfExtent - e, x1 = d.centre[0] + kWorldHalfExtent + e;
  const double y0 = d.centre[1] + kWorldHalfExtent + e, y1 = d.centre[1] - kWorldHalfExtent - e;
  const double step = (x1 - x0) / kSide;  // world units a pixel
  uint8_t* px = bytes.data() + kHeader + kPalette;
  for (int row = 0; row < kSide; ++row)
    for (int col = 0; col < kSide; ++col) {
      const double wx = x0 + (col + 0.5) * (x1 - x0) / kSide;
      const double wy = y0 + (row + 0.5) * (y1 - y0) / kSide;
      const double mx = (wx - d.centre[0]) / 100.0, my = (wy - d.centre[1]) / 100.0;
      const double h = HeightAt(d, mx, my);
      const double m = step / 100.0;
      const double slope = (HeightAt(d, mx - m, my + m) - HeightAt(d, mx + m, my - m)) / (2 * m);
      const int band = std::clamp(int(h / 36.0), 0, 49);
      const int shade = slope > 0.02 ? 2 : slope < -0.02 ? 0 : 1;
      int index = band * 3 + shade;
      // Areas drawn at least a pixel wide: a 45 m runway stays on the map.
      for (const Area& a : d.areas) {
        const int kind = d.materials[size_t(a.material)].bytes[0];
        const double grow = step / 2;
        if (wx + grow < a.x0 || wx - grow >= a.x1 || wy + grow < a.y0 || wy - grow >= a.y1) continue;
        if (kind == 4) index = kWater;
        else if (kind == 5) index = index == kRunway ? kCentre : kRunway;
        else if (index != kRunway && index != kCentre) index = kApron;
      }
      px[row * kSide + col] = uint8_t(index);
    }
  return bytes;
}

// The planner's map pictures: shaded relief over the planner map's frame,
// 24-bit rows behind a 32-byte header, 640 or 1280 pixels a side; the
// debriefing's copies a little darker. Each pixel is the moving map's colour
// of its point, so the icons, the heights and the valleys agree.
std::vector<uint8_t> PlannerMap(const Description& d, int side, double dim) {
  const std::vector<uint8_t> mfd = MfdMap(d);
  constexpr int kHeader = 32, kPalette = 768, kMfd = 640;
  std::vector<uint8_t> bytes(size_t(kHeader) + size_t(side) * side * 3, 0);
  std::snprintf(reinterpret_cast<char*>(bytes.data()), kHeader, "MAP %d %d", side, side);
  const uint8_t* palette = mfd.data() + kHeader;
  const uint8_t* index = mfd.data() + kHeader + kPalette;
  uint8_t* px = bytes.data() + kHeader;
  for (int row = 0; row < side; ++row)
    for (int col = 0; col < side; ++col) {
      const uint8_t i = index[size_t(row * kMfd / side) * kMfd + size_t(col * kMfd / side)];
      for (int c = 0; c < 3; ++c) *px++ = uint8_t(palette[3 * i + c] * dim);
    }
  return bytes;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "map") {
    Description d;
    if (!ReadDescription(argv[2], d)) return 1;
    const std::string dir = argv[3];
    return WriteBytes(dir + "/MAP.RAW", PlannerMap(d, 640, 1.0)) &&
                   WriteBytes(dir + "/MAPX2.RAW", PlannerMap(d, 1280, 1.0)) &&
                   WriteBytes(dir + "/DMAP.RAW", PlannerMap(d, 640, 0.8)) &&
                   WriteBytes(dir + "/DMAPX2.RAW", PlannerMap(d, 1280, 0.8))
               ? 0
               : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "mfdmap") {
    Description d;
    if (!ReadDescription(argv[2], d)) return 1;
    return WriteBytes(argv[3], MfdMap(d)) ? 0 : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: zfkworld <description.txt> <output directory>\n");
    return 2;
  }
  Description d;
  if (!ReadDescription(argv[1], d)) return 1;
  std::vector<WorldNode> nodes;
  uint16_t emptyRoot = 0;
  TreeBuilder builder(d);
  if (!builder.Build(nodes, emptyRoot)) return 1;

  std::array<WorldLayer, kWorldLayers> layers{};
  for (int i = 1; i < kWorldLayers; ++i) layers[size_t(i)].root = emptyRoot;  // only the ground
  layers[0].kind = uint16_t(d.mode);

  // Checked with the game's own readers before anything is written.
  std::vector<WorldNode> check;
  std::vector<uint8_t> tre = WorldWriteTree(nodes);
  std::string why = WorldParseTree(check, tre.data(), tre.size());
  if (why.empty()) why = WorldCheckRoots(layers, check.size());
  if (!why.empty()) {
    Fail("the tree came out damaged: " + why);
    return 1;
  }

  std::string dir = std::string(argv[2]) + "/SCENE";
  if (!WriteBytes(dir + ".TRE", tre) || !WriteBytes(dir + ".LAY", WorldWriteLayers(layers)) ||
      !WriteBytes(dir + ".MAT", WorldWriteMaterials(d.materials)) ||
      !WriteBytes(dir + ".HPS", WorldWriteCentre(d.centre)) ||
      !WriteBytes(dir + ".HMP", WorldWriteHeightMap(BuildHeightMap(d)))) {
    return 1;
  }
  std::string sd = LightScript(d);
  if (!WriteBytes(dir + ".SD", std::vector<uint8_t>(sd.begin(), sd.end()))) return 1;
  std::printf("zfkworld: %zu tree nodes written to %s\n", nodes.size(), argv[2]);
  return 0;
}
