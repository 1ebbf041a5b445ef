/*
 * Parses a line-based terrain description into a Description and evaluates the ground height it
 * defines at any point. The loader turns each keyed line into a scalar setting or an entry in a
 * list of shapes, and stops at the first bad line with a message naming file and line. The height
 * function then layers those lists over the base ground in a fixed order: hills add, flats
 * override, lakes override last. It keeps no state of its own, so the same description and point
 * give the same height.
 */
#include "terraindesc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "terrain/geotiles.h"

// A repeated scalar key overwrites the earlier value, while shapes accumulate in file order. On
// false, d may be partly filled, even with the rejected shape, so callers must not use it.
bool TerrainDescriptionLoad(const char* path, Description* d, const char* tool) {
  auto Fail = [tool](const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", tool, text.c_str());
    return false;
  };
  std::ifstream in(path);
  if (!in) return Fail(std::string(path) + ": cannot be read");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    std::istringstream s(line);
    std::string key;
    if (!(s >> key)) continue;
    auto bad = [&](const char* what) { return Fail(std::string(path) + ":" + std::to_string(number) + ": " + what); };
    bool ok = true;
    if (key == "width") ok = bool(s >> d->width) && d->width > 0 && d->width <= kTerrainMaxRegion;
    else if (key == "height") ok = bool(s >> d->height) && d->height > 0 && d->height <= kTerrainMaxRegion;
    else if (key == "finest") ok = bool(s >> d->finest) && d->finest >= 0 && d->finest < kTerrainLevels;
    else if (key == "scale") ok = bool(s >> d->scale) && d->scale > 0;
    else if (key == "base") ok = bool(s >> d->base);
    else if (key == "ground") ok = bool(s >> d->ground);
    else if (key == "hill") {
      Hill h{};
      ok = bool(s >> h.x >> h.y >> h.radius >> h.height) && h.radius > 0;
      d->hills.push_back(h);
    } else if (key == "lake") {
      Lake l{};
      ok = bool(s >> l.x >> l.y >> l.radius >> l.level) && l.radius > 0;
      d->lakes.push_back(l);
    } else if (key == "field") {
      Field f{};
      // The tile builder copies ident into an 8-byte field, so 7 characters leave room for the
      // NUL. It finds the tile by truncating division, which would put a slightly negative x in
      // tile 0.
      ok = bool(s >> f.ident >> f.x >> f.y >> f.z >> f.radius) && !f.ident.empty() && f.ident.size() < 8 &&
           f.radius > 0 && f.x >= 0 && f.y >= 0;
      d->fields.push_back(f);
    } else if (key == "feature") {
      // feature <name> <x> <y> <z> <heading degrees> <radius>: one detail level
      std::string name;
      float x = 0, y = 0, z = 0, heading = 0, radius = 0;
      ok = bool(s >> name >> x >> y >> z >> heading >> radius) && !name.empty() && name.size() < 15 && radius > 0 &&
           x >= 0 && y >= 0;
      if (ok) {
        TileObjectRecord r{};
        r.type = kTileObjFeature;
        FeatureRecord& f = r.feature;
        std::snprintf(f.name, sizeof f.name, "%s", name.c_str());
        f.radius = f.range = f.extent = radius;
        for (int i = 0; i < 3; ++i) {
          // The box stands on its origin: radius 50 spans -50 to 50 in x and y, but 0 to 50 in z.
          f.boundsMin[i] = i == 2 ? 0.0f : -radius;
          f.boundsMax[i] = radius;
        }
        f.thresholds[0] = f.thresholds[1] = -1;
        f.levels = 1 << 16;
        const double h = double(heading) * 3.14159265358979 / 180.0;
        const auto c = float(std::cos(h)), sn = float(std::sin(h));
        const float m[3][3] = {{c, sn, 0}, {-sn, c, 0}, {0, 0, 1}};
        std::memcpy(r.matrix, m, sizeof m);
        r.position[0] = x, r.position[1] = y, r.position[2] = z;
        d->features.push_back(r);
      }
    } else if (key == "patchwork") {
      ok = bool(s >> d->patchX >> d->patchY);
    } else if (key == "runway" || key == "apron") {
      Paint p{};
      ok = bool(s >> p.x0 >> p.y0 >> p.x1 >> p.y1) && p.x0 < p.x1 && p.y0 < p.y1;
      (key == "runway" ? d->runways : d->aprons).push_back(p);
    } else if (key == "flat") {
      Flat f{};
      ok = bool(s >> f.x0 >> f.y0 >> f.x1 >> f.y1 >> f.height) && f.x0 < f.x1 && f.y0 < f.y1;
      d->flats.push_back(f);
    } else {
      return bad(("unknown key " + key).c_str());
    }
    if (!ok) return bad(("bad values for " + key).c_str());
  }
  if (!d->width || !d->height) return Fail(std::string(path) + ": width and height are needed");
  return true;
}

float TerrainDescriptionHeight(const Description& d, float x, float y, int* kind) {
  float h = d.ground;
  for (const Hill& hill : d.hills) {
    const float r = std::hypot(x - hill.x, y - hill.y) / hill.radius;
    // A cosine bell: full height at the centre, half at r = 0.5, and zero at the rim, so the edge
    // leaves no step. Overlapping hills sum.
    if (r < 1) h += hill.height * 0.5f * (1 + std::cos(3.14159265f * r));
  }
  for (const Flat& f : d.flats) {
    // Flat inside, easing into the ground over 300 units around it.
    const float dx = std::fmax(std::fmax(f.x0 - x, x - f.x1), 0.0f), dy = std::fmax(std::fmax(f.y0 - y, y - f.y1), 0.0f);
    const float t = std::fmin(std::hypot(dx, dy) / 300.0f, 1.0f);
    // At 150 units out t is 0.5, midway between the two heights. Inside, t is 0, so where flats
    // overlap the later one wins.
    h = f.height + (h - f.height) * t;
  }
  *kind = 0;
  for (const Lake& l : d.lakes)
    if (std::hypot(x - l.x, y - l.y) < l.radius) {
      // Runs last so that water replaces hills and flats alike.
      h = l.level;
      *kind = 1;
    }
  return h;
}
