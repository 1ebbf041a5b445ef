// A path drawn through the 3-D pipeline, for looking at what a controller
// planned: the joints as one chain of lines.
#include <algorithm>
#include <cstring>

#include "atc/path.h"
#include "m3d/p3d.h"

void PathDraw3D(const FlightPath* path) {
  if (!path || path->points.size() < 2) return;
  const int stride = std::max<int>(p3d_lib().stride, P3D_POINT_BASE_SIZE);
  alignas(16) unsigned char store[4][128];
  if (stride > 128) return;
  auto* prev = reinterpret_cast<p3d_point*>(store[0]);
  auto* next = reinterpret_cast<p3d_point*>(store[1]);
  auto* a = reinterpret_cast<p3d_point*>(store[2]);
  auto* b = reinterpret_cast<p3d_point*>(store[3]);
  auto transform = [](const PathPoint& pp, p3d_point* out) {
    const m3_vector v = {float(pp.p.x), float(pp.p.y), float(pp.p.z)};
    p3d_transform_points(1, out, &v);
  };
  transform(path->points[0], prev);
  for (std::size_t i = 1; i < path->points.size(); ++i) {
    transform(path->points[i], next);
    // The clipper may move the ends it is given: hand it copies.
    std::memcpy(a, prev, std::size_t(stride));
    std::memcpy(b, next, std::size_t(stride));
    p3d_draw_line(a, b);
    std::swap(prev, next);
  }
}
