// mkmodel: writes a model block from its text description, and reads one back.
//
//   mkmodel build <description.txt> <model.bin>
//   mkmodel dump <model.bin>
//
// The description's statements are those of p3d_parse_model_text; the block is
// made by the same layout code the model renderer reads, and checked by the
// renderer's own loader before it is written.  A ".bin" model goes into a
// resource file as an item of a respack manifest.
//
// Besides those statements a description may hold model points
//   point <kind 0..255> <x> <y> <z>
// (kind 31 is the eye of an aircraft's interior model), written after the
// block as the scenery models' light points are.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "m3d/p3d_model.h"
#include "m3d/p3d_model_build.h"
#include "scenery/models.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "mkmodel: %s\n", message.c_str());
  return 1;
}

std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24); }
float LeF(const std::uint8_t* p) {
  const std::uint32_t b = Le32(p);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

void DumpNode(const p3d_model& m, std::uint32_t at, int depth) {
  const std::uint8_t* nodes = m.data + Le32(m.data + P3D_MODEL_NODES);
  const std::uint8_t* p = nodes + at;
  const std::string pad(std::size_t(depth) * 2, ' ');
  auto list = [&](const std::uint8_t* l, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " " + std::to_string(Le16(l + 2 * i));
    return s;
  };
  switch (p[0]) {
    case P3D_NODE_LEAF:
      std::printf("%snode %u leaf polygons%s\n", pad.c_str(), at, list(p + 19, Le16(p + 17)).c_str());
      break;
    case P3D_NODE_PLANE:
      std::printf("%snode %u split normal %u d %g first%s second%s\n", pad.c_str(), at, Le16(p + 19), double(LeF(p + 21)),
                  list(p + 31, Le16(p + 17)).c_str(), list(p + 31 + 2 * Le16(p + 17), Le16(p + 29)).c_str());
      DumpNode(m, Le16(p + 25), depth + 1);
      DumpNode(m, Le16(p + 27), depth + 1);
      break;
    case P3D_NODE_PLAIN:
      std::printf("%snode %u plain first%s second%s\n", pad.c_str(), at, list(p + 23, Le16(p + 17)).c_str(),
                  list(p + 23 + 2 * Le16(p + 17), Le16(p + 21)).c_str());
      DumpNode(m, Le16(p + 19), depth + 1);
      break;
    case P3D_NODE_HOOK:
      std::printf("%snode %u hook %u\n", pad.c_str(), at, Le16(p + 17));
      break;
    case P3D_NODE_SUBOBJECT:
      std::printf("%snode %u sub-object %u\n", pad.c_str(), at, Le16(p + 1));
      DumpNode(m, at + 3, depth + 1);
      break;
    default:
      break;
  }
}

int Dump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(path + ": cannot be read");
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  p3d_model m;
  std::string why;
  // Joint parameters are the caller's: allow any index a block may name here.
  if (!p3d_model_load(&m, b.data(), b.size(), path.c_str(), 0x7FFFFFFF, &why)) return 1;
  std::printf("model %s: %zu bytes, size %g %g, %u vertices, %u light records, %u normals, %u sub-objects, %u materials\n",
              path.c_str(), b.size(), double(LeF(m.data + P3D_MODEL_R)), double(LeF(m.data + P3D_MODEL_S)), m.vertex_count,
              m.light_count, m.normal_count, m.subobject_count, m.data[P3D_MODEL_MATERIAL_COUNT]);
  const std::uint8_t* subs = m.data + Le32(m.data + P3D_MODEL_SUBOBJECTS);
  for (std::uint32_t i = 0; i < m.subobject_count; ++i) {
    const std::uint8_t* s = subs + i * P3D_SUBOBJECT_SIZE;
    std::printf("sub %u joint %u param %u at %g %g %g child %d sibling %d vertices %u+%u lights %u+%u normals %u+%u\n", i,
                s[P3D_SUB_JOINT_KIND], Le32(s + P3D_SUB_PARAM), double(LeF(s + P3D_SUB_XFORM + 36)),
                double(LeF(s + P3D_SUB_XFORM + 40)), double(LeF(s + P3D_SUB_XFORM + 44)), std::int16_t(Le16(s + P3D_SUB_CHILD)),
                std::int16_t(Le16(s + P3D_SUB_SIBLING)), Le16(s + P3D_SUB_FIRST_VERTEX), Le16(s + P3D_SUB_VERTEX_COUNT),
                Le16(s + P3D_SUB_FIRST_LIGHT), Le16(s + P3D_SUB_LIGHT_COUNT), Le16(s + P3D_SUB_FIRST_NORMAL),
                Le16(s + P3D_SUB_NORMAL_COUNT));
  }
  const std::uint8_t* mats = m.data + Le32(m.data + P3D_MODEL_MATERIALS);
  for (int i = 0; i < m.data[P3D_MODEL_MATERIAL_COUNT]; ++i) {
    const std::uint8_t* t = mats + i * P3D_MATERIAL_SIZE;
    if (t[P3D_MATERIAL_KIND] == 0) std::printf("material texture slot %u resource %u\n", t[P3D_MATERIAL_SLOT], Le16(t + P3D_MATERIAL_RESOURCE));
    else std::printf("material colour slot %u colour %u\n", t[P3D_MATERIAL_SLOT], Le32(t + P3D_MATERIAL_COLOUR));
  }
  DumpNode(m, 0, 0);
  // Model points after the block, as far as they lie within the file.
  if (b.size() >= kModelLightList + 4) {
    const std::uint64_t list = Le32(b.data() + kModelLightList);
    for (std::uint32_t i = 0; i < b[kModelLightCount]; ++i) {
      const std::uint64_t at = list + std::uint64_t(kModelLightSize) * i;
      if (at + kModelLightSize > b.size()) break;
      std::printf("point %u %g %g %g\n", Le32(b.data() + at), double(LeF(b.data() + at + 4)),
                  double(LeF(b.data() + at + 8)), double(LeF(b.data() + at + 12)));
    }
  }
  return 0;
}

// Takes the "point" statements out of the description (blank lines keep the
// others' line numbers) into `points` (kind, x, y, z).
bool TakePoints(const std::string& src, std::string* text, std::vector<std::array<float, 4>>* points,
                std::string* error) {
  std::istringstream in(*text);
  std::string line, rest;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string body = line.substr(0, line.find('#'));
    std::istringstream words(body);
    std::string key;
    if (words >> key && key == "point") {
      int kind = -1;
      float x, y, z;
      std::string extra;
      if (!(words >> kind >> x >> y >> z) || (words >> extra) || kind < 0 || kind > 255 ||
          !std::isfinite(x + y + z) || points->size() >= 255) {
        *error = src + ":" + std::to_string(number) + ": point needs a kind 0..255 and three numbers";
        return false;
      }
      points->push_back({float(kind), x, y, z});
      line.clear();
    }
    rest += line + "\n";
  }
  *text = rest;
  return true;
}

int Build(const std::string& src, const std::string& out) {
  std::ifstream in(src);
  if (!in) return Fail(src + ": cannot be read");
  std::stringstream ss;
  ss << in.rdbuf();
  p3d_build_model desc;
  std::string err, text = ss.str();
  std::vector<std::array<float, 4>> points;
  if (!TakePoints(src, &text, &points, &err)) return Fail(err);
  if (!p3d_parse_model_text(text, src, &desc, &err)) return Fail(err);
  std::vector<std::uint8_t> block;
  if (!p3d_build(desc, &block, &err)) return Fail(src + ": " + err);
  if (!points.empty()) {
    const std::uint32_t list = std::uint32_t(block.size());
    for (const auto& p : points) {
      std::uint32_t words[4] = {std::uint32_t(p[0]), 0, 0, 0};
      std::memcpy(&words[1], &p[1], 12);
      for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k) block.push_back(std::uint8_t(w >> (8 * k)));
    }
    block[kModelLightCount] = std::uint8_t(points.size());
    for (int k = 0; k < 4; ++k) block[kModelLightList + std::size_t(k)] = std::uint8_t(list >> (8 * k));
  }
  int params = 0;
  for (const auto& s : desc.subs)
    if (s.joint) params = std::max(params, int(s.param) + 1);
  p3d_model m;
  if (!p3d_model_load(&m, block.data(), block.size(), src.c_str(), params, &err)) return Fail("the block made is refused");
  const std::string tmp = out + ".part";
  {
    std::ofstream o(tmp, std::ios::binary);
    o.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    if (!o) return Fail(out + ": cannot be written");
  }
  // Replaces the old file only once the new one is whole.
  if (std::rename(tmp.c_str(), out.c_str()) != 0) return Fail(out + ": cannot be written");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  std::fprintf(stderr, "usage: mkmodel build <description.txt> <model.bin>\n       mkmodel dump <model.bin>\n");
  return 2;
}
