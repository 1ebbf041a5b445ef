// Writes model blocks in the layout the model renderer reads (the same
// constants), from a description of sub-objects, vertices, light records,
// materials, texture coordinates and polygons.  The polygon normals and the
// partition tree are made here: per sub-object a tree of plane splits whose
// far side is drawn first, and the sub-objects ordered by separating planes.
// Used by tools/mkmodel and by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "m3d/m3.h"

struct p3d_build_polygon {
  int type = 1;                // 1 filled, 2 outline, 3 textured
  int colour_source = 0x20;    // 0x20 the colour field, 0x40 the colour table, 0 none
  bool lit = false;            // takes the light records (flags 0x18)
  std::uint16_t colour = 0;    // colour, colour-table index or texture slot
  std::vector<int> vertices;   // indices into the sub-object's vertices, clockwise seen from the front
  std::vector<int> lights;     // into the sub-object's light records (empty: the vertex indices)
  std::vector<int> texcoords;  // into the model's texture coordinates
  int line = 0;                // where it was described, for messages
};

struct p3d_build_subobject {
  std::string name;
  int parent = -1;             // -1 the root (sub-object 0 only)
  int joint = 0;               // 0 none, 1 rotating about x, 2 sliding along x
  std::uint32_t param = 0;     // index into the caller's parameter array
  m3_xform xform{};            // relative to the parent
  std::vector<m3_vector> vertices;
  std::vector<m3_vector> light_normals;  // one light record each
  std::vector<p3d_build_polygon> polygons;
  int line = 0;
};

struct p3d_build_material {
  int kind = 0;  // 0 texture, 1 colour
  int slot = 0;
  std::uint16_t resource = 0;
  std::uint32_t colour = 0;
};

struct p3d_build_model {
  float r = 0, s = 0;
  std::vector<p3d_build_subobject> subs;
  std::vector<p3d_build_material> materials;
  std::vector<std::pair<float, float>> texcoords;
};

// The block, or false with a message naming the description line at fault.
bool p3d_build(const p3d_build_model& model, std::vector<std::uint8_t>* out, std::string* error);

// The packed normal of a light record (x bits 22-31, y 12-21, z 2-11, 1/256 units).
std::uint32_t p3d_pack_light_normal(const m3_vector& n);

// Reads the text description of a model (one statement a line, '#' starts a
// comment):
//   size <r> <s>
//   texcoord <u> <v>
//   material texture <slot> <resource> | material colour <slot> <palette index>
//   sub <name> [parent <name>] [joint rotate|slide <param>] [rotz <degrees> | roty <degrees>] [at <x> <y> <z>]
//   vertex <x> <y> <z> [n <nx> <ny> <nz>]     (n: a light record for it)
//   light <nx> <ny> <nz>
//   poly fill|outline|texture [colour <c> | table <i> | slot <s>] [lit] v <i>... [uv <t>...] [l <i>...]
// False with "<file>:<line>: <fault>" in `error` for a bad description.
bool p3d_parse_model_text(const std::string& text, const std::string& file, p3d_build_model* model, std::string* error);
