// The smoke-trail files from text ramps. A source holds sections
//   type <0..6>
// and in each, over an age range a0..a1 (0..1023, inclusive):
//   colour <a0> <a1> <r0> <g0> <b0> <r1> <g1> <b1>   a colour ramp
//   shimmer <a0> <a1>                                  heat shimmer puffs
//   size <a0> <a1> <v0> <v1>                           puff size ramp
//   drift <a0> <a1> <v0> <v1>                          puff drift ramp
// Ages a type's colours do not name are shimmer. Palette index 1 + age x 254 / 1023
// holds the colour of that age.
#include "trail.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "3trail/3trail.h"

namespace {

bool Fail(const char* source, int line, const std::string& why) {
  std::fprintf(stderr, "zfkdemo: %s:%d: %s\n", source, line, why.c_str());
  return false;
}

double Ramp(int a, int a0, int a1, double v0, double v1) {
  return a1 == a0 ? v0 : v0 + (v1 - v0) * (a - a0) / double(a1 - a0);
}

bool Parse(const char* source, TrailType (&types)[kTrailTypes]) {
  std::ifstream in(source);
  if (!in) return Fail(source, 0, "cannot read");
  std::memset(types, 0, sizeof types);
  int current = -1, lineNo = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream w(line);
    std::string cmd;
    if (!(w >> cmd)) continue;
    if (cmd == "type") {
      if (!(w >> current) || current < 0 || current >= kTrailTypes) return Fail(source, lineNo, "type <0..6>");
      continue;
    }
    if (current < 0) return Fail(source, lineNo, "a ramp before the first type");
    TrailType& t = types[current];
    int a0, a1;
    if (!(w >> a0 >> a1) || a0 < 0 || a1 > 1023 || a0 > a1) return Fail(source, lineNo, "ages a0 <= a1 in 0..1023");
    if (cmd == "colour") {
      double c0[3], c1[3];
      if (!(w >> c0[0] >> c0[1] >> c0[2] >> c1[0] >> c1[1] >> c1[2])) return Fail(source, lineNo, "two RGB colours");
      for (int a = a0; a <= a1; ++a) {
        const int index = 1 + a * 254 / 1023;
        t.ageColours[a] = uint8_t(index);
        for (int k = 0; k < 3; ++k) t.palette[index][k] = uint8_t(Ramp(a, a0, a1, c0[k], c1[k]));
      }
    } else if (cmd == "shimmer") {
      for (int a = a0; a <= a1; ++a) t.ageColours[a] = 0;
    } else if (cmd == "size" || cmd == "drift") {
      double v0, v1;
      if (!(w >> v0 >> v1) || v0 < 0 || v1 < 0 || v0 > 65535 || v1 > 65535)
        return Fail(source, lineNo, "two values 0..65535");
      for (int a = a0; a <= a1; ++a)
        (cmd == "size" ? t.size : t.drift)[a] = uint16_t(Ramp(a, a0, a1, v0, v1));
    } else {
      return Fail(source, lineNo, "unknown command " + cmd);
    }
  }
  return true;
}

}  // namespace

int TrailCommand(const char* kind, const char* in, const char* out) {
  if (std::strcmp(kind, "trail") != 0) return -1;
  static TrailType types[kTrailTypes];
  if (!Parse(in, types)) return 1;
  for (int i = 0; i < kTrailTypes; ++i) {
    const std::vector<uint8_t> bytes = TrailTypeToBytes(types[i]);
    static TrailType back;
    std::memset(&back, 0, sizeof back);
    if (!TrailTypeFromBytes(&back, bytes.data(), bytes.size()) ||
        std::memcmp(back.palette, types[i].palette, sizeof back.palette) != 0 ||
        std::memcmp(back.ageColours, types[i].ageColours, sizeof back.ageColours) != 0 ||
        std::memcmp(back.size, types[i].size, sizeof back.size) != 0 ||
        std::memcmp(back.drift, types[i].drift, sizeof back.drift) != 0) {
      std::fprintf(stderr, "zfkdemo: trail%02d does not read back\n", i);
      return 1;
    }
    char path[4096];
    std::snprintf(path, sizeof path, "%s/trail%02d.trl", out, i);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", path);
      return 1;
    }
  }
  return 0;
}
