// zfkterrain: asks a scenario's terrain what zfk would ask it.
//
//   zfkterrain [-d DIR] [-s SCENARIO] height X Y [LAYER]
//   zfkterrain [-d DIR] [-s SCENARIO] los X1 Y1 Z1 X2 Y2 Z2
//
// Coordinates are world units (cm), z pointing down. DIR holds "S<n>\SCENE.*"
// (default: the current directory); a damaged world file is refused.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "0file/0file.h"
#include "0math/0math.h"
#include "2world/2world.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zfkterrain [-d DIR] [-s SCENARIO] height X Y [LAYER]\n"
               "       zfkterrain [-d DIR] [-s SCENARIO] los X1 Y1 Z1 X2 Y2 Z2\n");
  return 2;
}

bool Number(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0;
}

bool Int32(const char* text, int32_t& out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int32_t scenario = 0;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "-d") == 0) {
      dir = argv[i + 1];
    } else if (std::strcmp(argv[i], "-s") != 0 || !Int32(argv[i + 1], scenario) || scenario < 0) {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  std::string command = argv[i++];
  int rest = argc - i;

  SetSearchPath(dir.empty() ? "" : (dir + "/").c_str());
  std::string scenarioDir = "S" + std::to_string(scenario) + "\\";
  WorldFilesLoad(scenarioDir.c_str(), "SCENE");

  if (command == "height" && (rest == 2 || rest == 3)) {
    int32_t x, y, layer = 0;
    if (!Int32(argv[i], x) || !Int32(argv[i + 1], y) || (rest == 3 && !Int32(argv[i + 2], layer)))
      return Usage();
    WorldSample s;
    WorldSampleAt(&s, x, y, layer, 0, 1);
    if (s.height == kWorldNoTerrain) {
      std::printf("x %d y %d layer %d: no terrain (height %d)\n", x, y, layer, s.height);
      return 0;
    }
    int material = int(s.material - &WorldMaterialGet(0));
    std::printf("x %d y %d layer %d: height %d (%.2f m above zero) material %d kind %d\n", x, y,
                layer, s.height, -s.height / 100.0, material, s.material->bytes[0]);
    if (s.upperHeight != s.height)
      std::printf("raised surface of area %d: height %d\n", s.area, s.upperHeight);
    return 0;
  }
  if (command == "los" && rest == 6) {
    double v[6];
    for (int k = 0; k < 6; ++k)
      if (!Number(argv[i + k], v[k])) return Usage();
    Vec a{v[0], v[1], v[2]}, b{v[3], v[4], v[5]};
    bool clear = WorldLineOfSight(a, b);
    std::printf("line of sight from (%.0f, %.0f, %.0f) to (%.0f, %.0f, %.0f): %s\n", a.x, a.y, a.z,
                b.x, b.y, b.z, clear ? "clear" : "blocked");
    return 0;
  }
  return Usage();
}
