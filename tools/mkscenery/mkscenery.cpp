// mkscenery: the scenery models of a region and their textures, from a text
// description, into "modelmip.tag" of the region's "gen" directory (and as
// loose ".bin" and ".mip" files beside it), each read back as the simulator
// reads it.
//
//   mip <name> stripes <w> <h> <colour a> <colour b> <period>   a texture of stripes
//   model <name>                                         starts a model (one detail level)
//     colour <slot> <palette index> [name]               a colour material ("vasi3050": a
//                                                        slope lamp, see docs/scenery-models.md)
//     rgb <slot> <r> <g> <b>                             a colour material given as red, green
//                                                        and blue (0..255), matched to the
//                                                        palette when the model is drawn
//     texture <slot> <mip name>                          a texture material
//     hexa <24 numbers> <top> <side x> <side y>          a solid of 8 corners (bottom
//                                                        x0y0 x1y0 x1y1 x0y1, then top)
//     box <x0> <y0> <z0> <x1> <y1> <z1> <top> <side x> <side y>
//     texbox <x0> <y0> <z0> <x1> <y1> <z1> <top> <texture slot>   walls textured
//     point <kind> <x> <y> <z>                           a light point (kind 31: the eye
//                                                        of a tower's cab)
//     part <param> <x> <y> <z>                           what follows turns about the
//                                                        model's y axis through the point
//                                                        by parameter <param> (a windsock's sock)
//   end
// Faces name colour slots; a texture slot in texbox names a texture material.
//
// mkscenery field <field.txt> <out.fld>: an airport's "lights.fld" or
// "lines.fld" from
//   point <name> <kind> <x> <y> <z>                      a point (region metres)
//   element <point name> <point name> <type>             a light row or painted line
//
// mkscenery aircraft <aircraft.txt> <directory>: an aircraft's renderer
// resources (see docs/scenery-models.md) from
//   descriptor <id>  model <id>  gearup <id>  damaged <first id>  cockpit <interior model id>
//   exterior <10 bytes>  interior <9 bytes>  subs <3 ids>
//   propeller <hub x y z> <radius> <blades> <blade colour> <disc colour>
//   glow colours <r g b> <r g b> <r g b>  glow values <a> <b>
//   glow band <colour 0..2> <outer radius>  glow profile <radius> <value>
//                          the propeller glow (aircraft<id+3>.bin), bands and
//                          profile radii ascending
//   point <kind> <x> <y> <z>  a light of the aircraft, added to the model and
//                          the gear-up model written before in the directory
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "m3d/p3d_model.h"
#include "m3d/p3d_model_build.h"
#include "scenery/glow.h"
#include "scenery/models.h"
#include "scenery/objfling.h"
#include "shell/tagdirs.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Material {
  int slot = 0;
  bool texture = false;
  int colour = 0;
  bool rgb = false;  // colour given as red, green and blue
  float red = 0, green = 0, blue = 0;
  std::string mip;
  std::string name;  // colour materials: a lamp's name
};

struct ModelSource {
  std::string name;
  std::vector<Material> materials;
  std::vector<p3d_build_subobject> subs = std::vector<p3d_build_subobject>(1);  // the body, then parts
  std::vector<std::array<float, 4>> points;  // kind, x, y, z
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "mkscenery: %s\n", why.c_str());
  return 1;
}

m3_vector Sub(m3_vector a, m3_vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
m3_vector Cross(m3_vector a, m3_vector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(m3_vector a, m3_vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Adds the six faces of a solid of 8 corners; each face's corners run
// clockwise seen from outside (its edges' cross product points inwards).
void AddSolid(ModelSource* m, const std::array<m3_vector, 8>& c, const int colours[3], int textureSlot) {
  p3d_build_subobject& sub = m->subs.back();
  const int base = int(sub.vertices.size());
  // A part's vertices are kept in its own axes.
  for (const m3_vector& v : c) {
    m3_vector local = v;
    if (m->subs.size() > 1) m3_xform_apply_inverse(&local, &sub.xform, &v);
    sub.vertices.push_back(local);
  }
  m3_vector centre{0, 0, 0};
  for (const m3_vector& v : c) centre = {centre.x + v.x / 8, centre.y + v.y / 8, centre.z + v.z / 8};
  // bottom, top, south (y0), north (y1), west (x0), east (x1)
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
  const int colourOf[6] = {colours[0], colours[0], colours[2], colours[2], colours[1], colours[1]};
  for (int f = 0; f < 6; ++f) {
    std::vector<int> idx(faces[f], faces[f] + 4);
    m3_vector fc{0, 0, 0};
    for (int i : idx) fc = {fc.x + c[size_t(i)].x / 4, fc.y + c[size_t(i)].y / 4, fc.z + c[size_t(i)].z / 4};
    const m3_vector out = Sub(fc, centre);
    const m3_vector n = Cross(Sub(c[size_t(idx[1])], c[size_t(idx[0])]), Sub(c[size_t(idx[2])], c[size_t(idx[1])]));
    if (Dot(n, out) > 0) std::swap(idx[1], idx[3]);
    p3d_build_polygon p;
    for (int i : idx) p.vertices.push_back(base + i);
    const bool wall = f >= 2;
    if (wall && textureSlot >= 0) {
      p.type = 3;
      p.colour = uint16_t(textureSlot);
      p.texcoords = {0, 1, 2, 3};
    } else {
      p.type = 1;
      p.colour_source = 0x40;
      p.colour = uint16_t(colourOf[f]);
    }
    sub.polygons.push_back(p);
  }
}

bool Numbers(std::istringstream& s, float* out, int n) {
  for (int i = 0; i < n; ++i)
    if (!(s >> out[i])) return false;
  return true;
}

std::array<m3_vector, 8> Box(const float b[6]) {
  return {m3_vector{b[0], b[1], b[2]}, {b[3], b[1], b[2]}, {b[3], b[4], b[2]}, {b[0], b[4], b[2]},
          {b[0], b[1], b[5]},          {b[3], b[1], b[5]}, {b[3], b[4], b[5]}, {b[0], b[4], b[5]}};
}

// The light points go after the block, the count and offset where the
// renderer reads nothing.
void AppendLightPoints(Bytes* out, const std::vector<std::array<float, 4>>& points) {
  if (points.empty()) return;
  const uint32_t list = uint32_t(out->size());
  for (const auto& p : points) {
    const uint32_t kind = uint32_t(p[0]);
    for (int k = 0; k < 4; ++k) out->push_back(uint8_t(kind >> (8 * k)));
    for (int c = 1; c < 4; ++c) {
      uint32_t u;
      std::memcpy(&u, &p[size_t(c)], 4);
      for (int k = 0; k < 4; ++k) out->push_back(uint8_t(u >> (8 * k)));
    }
  }
  (*out)[kModelLightCount] = uint8_t(points.size());
  for (int k = 0; k < 4; ++k) (*out)[kModelLightList + size_t(k)] = uint8_t(list >> (8 * k));
}

bool WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return bool(out);
}

bool BuildModel(const ModelSource& m, Bytes* out, std::string* why) {
  p3d_build_model desc;
  desc.texcoords = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  desc.subs = m.subs;
  desc.subs[0].name = "body";
  for (const Material& mat : m.materials) {
    p3d_build_material b;
    b.kind = mat.texture ? kModelMaterialTexture : mat.rgb ? kModelMaterialRgb : kModelMaterialIndex;
    b.slot = mat.slot;
    b.colour = uint32_t(mat.colour);
    desc.materials.push_back(b);
  }
  if (!p3d_build(desc, out, why)) return false;
  // Texture materials carry their file name in their first 16 bytes.
  const uint32_t at = uint32_t((*out)[74]) | uint32_t((*out)[75]) << 8 | uint32_t((*out)[76]) << 16 |
                      uint32_t((*out)[77]) << 24;
  for (size_t i = 0; i < m.materials.size(); ++i) {
    if (m.materials[i].rgb) {
      const float rgb[3] = {m.materials[i].red, m.materials[i].green, m.materials[i].blue};
      ModelMaterialSetRgb(&(*out)[at + i * P3D_MATERIAL_SIZE], rgb);
      continue;
    }
    if (!m.materials[i].texture && !m.materials[i].name.empty()) {
      std::memcpy(&(*out)[at + i * P3D_MATERIAL_SIZE], m.materials[i].name.c_str(), m.materials[i].name.size());
      continue;
    }
    if (!m.materials[i].texture) continue;
    const std::string file = m.materials[i].mip + ".mip";
    std::memset(&(*out)[at + i * P3D_MATERIAL_SIZE], 0, kModelMaterialNameSize);
    std::memcpy(&(*out)[at + i * P3D_MATERIAL_SIZE], file.c_str(), std::min<size_t>(file.size(), kModelMaterialNameSize - 1));
  }
  AppendLightPoints(out, m.points);
  return true;
}

int Build(const std::string& source, const fs::path& gen) {
  std::ifstream in(source);
  if (!in) return Fail("cannot read " + source);
  std::vector<std::pair<std::string, Bytes>> blocks;  // file name, bytes
  ModelSource current;
  bool inModel = false;
  std::string line;
  int number = 0;
  auto where = [&] { return source + ":" + std::to_string(number) + ": "; };
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream s(line);
    std::string key;
    if (!(s >> key)) continue;
    if (key == "mip" && !inModel) {
      std::string name, kind;
      int w = 0, h = 0, a = 0, b = 0, period = 1;
      if (!(s >> name >> kind >> w >> h >> a >> b >> period) || kind != "stripes" || w < 1 || h < 1 || w > 1024 ||
          h > 1024 || period < 1 || a < 0 || a > 255 || b < 0 || b > 255)
        return Fail(where() + "mip needs a name, stripes, a size, two colours and a period");
      Bytes pixels(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y * w + x)] = uint8_t((x / period) % 2 ? b : a);
      blocks.push_back({name + ".mip", MipFileBytes(pixels.data(), w, h)});
    } else if (key == "model" && !inModel) {
      current = ModelSource{};
      if (!(s >> current.name) || current.name.size() > 11) return Fail(where() + "model needs a name of 1 to 11 characters");
      inModel = true;
    } else if (key == "colour" && inModel) {
      Material m;
      if (!(s >> m.slot >> m.colour) || m.slot < 0 || m.slot > 255 || m.colour < 0 || m.colour > 255)
        return Fail(where() + "colour needs a slot and a palette index");
      s >> m.name;
      if (m.name.size() > kModelMaterialNameSize - 1) return Fail(where() + "a colour's name has at most 15 characters");
      current.materials.push_back(m);
    } else if (key == "rgb" && inModel) {
      Material m;
      m.rgb = true;
      float c[3];
      if (!(s >> m.slot) || m.slot < 0 || m.slot > 255 || !Numbers(s, c, 3) ||
          std::any_of(c, c + 3, [](float v) { return !(v >= 0.0f && v <= 255.0f); }))
        return Fail(where() + "rgb needs a slot and three values 0..255");
      m.red = c[0], m.green = c[1], m.blue = c[2];
      current.materials.push_back(m);
    } else if (key == "part" && inModel) {
      p3d_build_subobject part;
      float at[3];
      int param = 0;
      if (!(s >> param) || param < 0 || param > 63 || !Numbers(s, at, 3))
        return Fail(where() + "part needs a parameter 0..63 and a point");
      part.name = "part" + std::to_string(current.subs.size());
      part.parent = 0;
      part.joint = 1;
      part.param = uint32_t(param);
      // The joint turns about its own x axis: here the model's y.
      part.xform.m.v[0] = {0, 1, 0};
      part.xform.m.v[1] = {0, 0, 1};
      part.xform.m.v[2] = {1, 0, 0};
      part.xform.t = {at[0], at[1], at[2]};
      current.subs.push_back(part);
    } else if (key == "point" && inModel) {
      int kind = 0;
      float at[3];
      if (!(s >> kind) || kind < 0 || kind > 255 || !Numbers(s, at, 3) || current.points.size() >= 255)
        return Fail(where() + "point needs a kind 0..255 and a place");
      current.points.push_back({float(kind), at[0], at[1], at[2]});
    } else if (key == "texture" && inModel) {
      Material m;
      m.texture = true;
      if (!(s >> m.slot >> m.mip) || m.slot < 0 || m.slot >= P3D_MODEL_TEXTURES || m.mip.size() > 11)
        return Fail(where() + "texture needs a slot and a mip name");
      current.materials.push_back(m);
    } else if ((key == "hexa" || key == "box" || key == "texbox") && inModel) {
      std::array<m3_vector, 8> corners;
      int colours[3] = {0, 0, 0};
      int texture = -1;
      if (key == "hexa") {
        float v[24];
        if (!Numbers(s, v, 24)) return Fail(where() + "hexa needs 24 numbers");
        for (int i = 0; i < 8; ++i) corners[size_t(i)] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
      } else {
        float b[6];
        if (!Numbers(s, b, 6) || b[0] >= b[3] || b[1] >= b[4] || b[2] >= b[5]) return Fail(where() + key + " needs two corners");
        corners = Box(b);
      }
      if (key == "texbox") {
        if (!(s >> colours[0] >> texture)) return Fail(where() + "texbox needs a top colour and a texture slot");
      } else if (!(s >> colours[0] >> colours[1] >> colours[2])) {
        return Fail(where() + key + " needs three colour slots");
      }
      AddSolid(&current, corners, colours, texture);
    } else if (key == "end" && inModel) {
      Bytes block;
      std::string why;
      if (!BuildModel(current, &block, &why)) return Fail(where() + current.name + ": " + why);
      blocks.push_back({current.name + ".bin", block});
      inModel = false;
    } else {
      return Fail(where() + "unexpected \"" + key + "\"");
    }
  }
  if (inModel) return Fail(source + ": model " + current.name + " without end");
  std::error_code ec;
  fs::create_directories(gen, ec);
  const fs::path tagPath = gen / "modelmip.tag";
  TagFile* tag = TagFileOpen(tagPath.string().c_str(), 1);
  if (!tag) return Fail("cannot write " + tagPath.string());
  bool ok = true;
  for (const auto& [name, bytes] : blocks) {
    ok = ok && tag->OpenBlock(name.c_str(), nullptr) == 0 &&
         tag->Write(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size()) && tag->CloseBlock() == 0;
    ok = ok && WriteFile(gen / name, bytes);
  }
  tag->Release();
  if (!ok) return Fail("cannot write the scenery models in " + gen.string());
  // Read back as the simulator reads them.
  for (const auto& [name, bytes] : blocks) {
    std::string why;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".mip") {
      std::vector<gr_bitmap> chain;
      if (!MipParse(bytes, &chain, &why)) return Fail(name + ": " + why);
    } else {
      p3d_model m;
      if (!p3d_model_load(&m, bytes.data(), bytes.size(), name.c_str(), 64, &why)) return Fail(why);
    }
  }
  std::printf("mkscenery: %zu models and textures in %s\n", blocks.size(), tagPath.string().c_str());
  return 0;
}

// An aircraft's renderer resources from their description: the model
// descriptor (aircraft<id>.bin) and the exterior and interior part tables
// that follow it (aircraft<id+1>.bin, aircraft<id+2>.bin).
int Aircraft(const std::string& source, const fs::path& dir) {
  std::ifstream in(source);
  if (!in) return Fail("cannot read " + source);
  int descriptorId = 0, model = 0, gearUp = 0, damaged = 0, cockpit = 0;
  std::vector<int> exterior(10, 0), interior(9, 0), subs(3, 0);
  struct Prop {
    float hub[3], radius;
    int blades, blade, disc;
  };
  std::vector<Prop> props;
  GlowDescription glow;
  bool hasGlow = false;
  std::vector<std::array<float, 4>> points;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream s(line);
    std::string key;
    if (!(s >> key)) continue;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    auto ints = [&](std::vector<int>* out, int lo, int hi) {
      for (int& v : *out)
        if (!(s >> v) || v < lo || v > hi) return false;
      return true;
    };
    bool ok = true;
    if (key == "descriptor") ok = bool(s >> descriptorId) && descriptorId > 2 && descriptorId < 32000;
    else if (key == "model") ok = bool(s >> model) && model > 2 && model < 32768;
    else if (key == "gearup") ok = bool(s >> gearUp) && gearUp > 2 && gearUp < 32768;
    else if (key == "cockpit") ok = bool(s >> cockpit) && cockpit > 2 && cockpit < 32768;
    else if (key == "damaged") ok = bool(s >> damaged) && damaged > 2 && damaged < 32768 - 14;
    else if (key == "exterior") ok = ints(&exterior, 0, 63);
    else if (key == "interior") ok = ints(&interior, 0, 255);
    else if (key == "subs") ok = ints(&subs, 0, 32767);
    else if (key == "propeller") {
      Prop p{};
      ok = bool(s >> p.hub[0] >> p.hub[1] >> p.hub[2] >> p.radius >> p.blades >> p.blade >> p.disc) && p.radius > 0 &&
           p.blades >= 1 && p.blades <= 8 && p.blade >= 0 && p.blade < 256 && p.disc >= 0 && p.disc < 256;
      props.push_back(p);
    } else if (key == "glow") {
      std::string what;
      s >> what;
      hasGlow = true;
      if (what == "colours") {
        for (auto& c : glow.colours)
          for (float& f : c) ok = ok && bool(s >> f) && f >= 0.0f && f <= 255.0f;
      } else if (what == "values") {
        ok = bool(s >> glow.a >> glow.b);
      } else if (what == "band") {
        int colour = 0;
        float radius = 0.0f;
        ok = bool(s >> colour >> radius) && colour >= 0 && colour <= 2 &&
             (glow.bandRadius.empty() || radius >= glow.bandRadius.back());
        glow.bandColour.push_back(uint8_t(colour));
        glow.bandRadius.push_back(radius);
      } else if (what == "profile") {
        float radius = 0.0f, value = 0.0f;
        ok = bool(s >> radius >> value) && (glow.profile.empty() || radius >= glow.profile.back().first);
        glow.profile.emplace_back(radius, value);
      } else {
        ok = false;
      }
    } else if (key == "point") {
      int kind = 0;
      float at[3] = {};
      ok = bool(s >> kind >> at[0] >> at[1] >> at[2]) && kind >= 0 && kind <= 255 && points.size() < 255;
      points.push_back({float(kind), at[0], at[1], at[2]});
    } else {
      return Fail(where + "unexpected \"" + key + "\"");
    }
    if (!ok) return Fail(where + "bad " + key);
  }
  if (!descriptorId || !model) return Fail(source + ": needs a descriptor and a model id");
  for (int g = 0; g < 5; ++g)
    if (exterior[size_t(2 * g)] + exterior[size_t(2 * g + 1)] > 64)
      return Fail(source + ": exterior poses past the 64 parameters");
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto i16 = [](Bytes* b, int v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(uint16_t(v) >> 8));
  };
  auto f32 = [](Bytes* b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int k = 0; k < 4; ++k) b->push_back(uint8_t(u >> (8 * k)));
  };
  // model, variant 0, no thresholds, one level, the interior model (0 none)
  Bytes descriptor;
  for (int v : {model, 0, -1, 1, cockpit, gearUp, damaged, subs[0], subs[1], subs[2], int(props.size())}) i16(&descriptor, v);
  for (const Prop& p : props) {
    for (float f : {p.hub[0], p.hub[1], p.hub[2], p.radius}) f32(&descriptor, f);
    for (int v : {p.blades, p.blade, p.disc}) descriptor.push_back(uint8_t(v));
  }
  Bytes ext, intr;
  for (int v : exterior) ext.push_back(uint8_t(v));
  for (int v : interior) intr.push_back(uint8_t(v));
  const std::string id = std::to_string(descriptorId);
  if (!WriteFile(dir / ("aircraft" + id + ".bin"), descriptor) ||
      !WriteFile(dir / ("aircraft" + std::to_string(descriptorId + 1) + ".bin"), ext) ||
      !WriteFile(dir / ("aircraft" + std::to_string(descriptorId + 2) + ".bin"), intr))
    return Fail("cannot write the aircraft's resources in " + dir.string());
  if (hasGlow) {
    // Written as the renderer reads it, and read back.
    const Bytes bytes = GlowDescriptionBytes(glow);
    GlowDescription back;
    std::string why;
    if (glow.profile.empty() || !GlowDescriptionParse(bytes.data(), bytes.size(), &back, &why))
      return Fail(source + ": the glow does not read back: " + (why.empty() ? "no profile" : why));
    if (!WriteFile(dir / ("aircraft" + std::to_string(descriptorId + 3) + ".bin"), bytes))
      return Fail("cannot write the aircraft's glow in " + dir.string());
  }
  // The lights go into the models mkmodel wrote before.
  for (int id : {model, gearUp}) {
    if (points.empty() || !id) continue;
    const fs::path file = dir / ("aircraft" + std::to_string(id) + ".bin");
    std::ifstream mf(file, std::ios::binary);
    Bytes block((std::istreambuf_iterator<char>(mf)), std::istreambuf_iterator<char>());
    if (block.size() < P3D_MODEL_HEADER_SIZE) return Fail(file.string() + ": no model to add the lights to");
    if (block[kModelLightCount]) return Fail(file.string() + ": the model has its lights already");
    AppendLightPoints(&block, points);
    p3d_model m;
    std::string why;
    if (!p3d_model_load(&m, block.data(), block.size(), file.string().c_str(), 64, &why)) return Fail(why);
    if (!WriteFile(file, block)) return Fail("cannot write " + file.string());
  }
  return 0;
}

int Field(const std::string& source, const fs::path& out) {
  std::ifstream in(source);
  if (!in) return Fail("cannot read " + source);
  FieldFile file;
  std::vector<std::string> names;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream s(line);
    std::string key;
    if (!(s >> key)) continue;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    if (key == "point") {
      std::string name;
      FieldPoint p;
      if (!(s >> name >> p.kind >> p.position[0] >> p.position[1] >> p.position[2]))
        return Fail(where + "point needs a name, a kind and x y z");
      names.push_back(name);
      file.points.push_back(p);
    } else if (key == "element") {
      std::string a, b;
      FieldElement e;
      if (!(s >> a >> b >> e.type) || e.type < 0 || e.type > 255) return Fail(where + "element needs two points and a type");
      auto index = [&](const std::string& n) {
        for (size_t i = 0; i < names.size(); ++i)
          if (names[i] == n) return int32_t(i);
        return int32_t(-1);
      };
      e.a = index(a);
      e.b = index(b);
      if (e.a < 0 || e.b < 0) return Fail(where + "no point named " + (e.a < 0 ? a : b));
      file.elements.push_back(e);
    } else {
      return Fail(where + "unexpected \"" + key + "\"");
    }
  }
  const Bytes bytes = FieldBytes(file);
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  if (!WriteFile(out, bytes)) return Fail("cannot write " + out.string());
  // Read back as the simulator reads it.
  FieldFile back;
  std::string why;
  if (!FieldParse(bytes.data(), bytes.size(), &back, &why) || FieldBytes(back) != bytes)
    return Fail(out.string() + ": " + (why.empty() ? "does not read back" : why));
  std::printf("mkscenery: %zu points and %zu elements in %s\n", file.points.size(), file.elements.size(),
              out.string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "field") return Field(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "aircraft") return Aircraft(argv[2], argv[3]);
  std::fprintf(stderr, "usage: mkscenery build <scenery.txt> <region gen directory>\n"
                       "       mkscenery field <field.txt> <out.fld>\n"
                       "       mkscenery aircraft <aircraft.txt> <directory>\n");
  return 2;
}
