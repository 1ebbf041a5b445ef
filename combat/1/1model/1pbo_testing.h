// For tests: a small valid mesh to build faults from.
#pragma once
#include "1model/1pbo.h"

// Four vertices (shift 2), five normals, two faces under one node, two parts
// (part 1 animated, identity axes, origin 0) moving vertices 1 and 2.
inline PboDescription SmallMesh() {
  PboDescription d;
  d.scaleShift = 2;
  d.radius = 500;
  d.refPoint[2] = -7.5;
  d.vertices = {{0, 0, 0, 0}, {400, 160, 28, 0}, {-400, 160, 28, 0}, {0, -400, 0, 0}};
  d.normals = {{0, 0, -16384, 0}, {0, 0, -16384, 0}, {0, 0, -16384, 0}, {0, 0, -16384, 0},
               {16384, 0, 0, 0}};
  RasterFace f{};
  f.corner[0] = {0, 0, 0, 0};
  f.corner[1] = {1, 1, 10, 0};
  f.corner[2] = {2, 4, 0, 10};
  d.faces.push_back(f);
  f.corner[2] = {3, 3, 5, 5};
  f.page = 1;
  d.faces.push_back(f);
  PboBspNode n{};
  n.normal[2] = 1;
  n.count[0] = 1;
  n.index[0] = 0;
  n.count[1] = 1;
  n.index[1] = 1;
  d.nodes.push_back(n);
  PboPart still{};
  still.matrix[0] = still.matrix[4] = still.matrix[8] = 1;
  d.parts.push_back(still);
  PboPart moving = still;
  moving.animated = 1;
  d.parts.push_back(moving);
  d.moving = {{1, 1, 400, 160, 28, 0}, {2, 1, -400, 160, 28, 0}};
  return d;
}
