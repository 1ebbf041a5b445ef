// The text description of a region's terrain (hills, lakes, flats, painted
// runways and aprons, fields and their features) and the height it gives at
// a world point: read by the terrain writer and the map picture writer.
#pragma once
#include <string>
#include <vector>

#include "world/objrec.h"

struct Hill {
  float x, y, radius, height;
};
struct Lake {
  float x, y, radius, level;
};
struct Flat {
  float x0, y0, x1, y1, height;
};
// A rectangle painted on the map textures (a runway along x, an apron).
struct Paint {
  float x0, y0, x1, y1;
};
struct Field {
  std::string ident;
  float x, y, z, radius;
};
struct Description {
  int width = 0, height = 0, finest = 5;
  std::vector<Field> fields;
  std::vector<TileObjectRecord> features;
  float scale = 1, base = 0, ground = 0;
  std::vector<Hill> hills;
  std::vector<Lake> lakes;
  std::vector<Flat> flats;
  std::vector<Paint> runways, aprons;
  float patchX = 0, patchY = 0;  // where the patchwork of fields starts
};

// Reads a description; false with the fault (file and line) on stderr, prefixed by `tool`.
bool TerrainDescriptionLoad(const char* path, Description* d, const char* tool);
// The height and surface kind (1 water) at a world point.
float TerrainDescriptionHeight(const Description& d, float x, float y, int* kind);
