/*
 * Keeps two registries of tasks and tells whether a segment or a point meets the boxes of a task's
 * model. World points are moved and turned into the target's model axes, compared there with
 * axis-aligned boxes from the installed callback, and a hit is turned back into the world. The
 * search over the lists makes a distance cut before the box test and stops at the first task
 * struck. The lists hold bare pointers and own nothing, so a task must be unregistered before its
 * memory goes away.
 */
#include "4sim/4collide.h"

#include <cmath>

namespace {

struct CollisionList {
  int32_t count;
  Task* tasks[kCollisionListCapacity];
};
CollisionList g_lists[2];
CollideBoxesFn g_boxes = nullptr;

constexpr double kNear = 10000.0;
constexpr double kNearSq = 100000000.0;

// The count is zeroed first, so without a callback the box loops of the callers run zero times and
// never touch the null pointer.
const double* Boxes(const Task* t, int32_t* count) {
  *count = 0;
  return g_boxes ? g_boxes(t, count) : nullptr;
}

// World into the target's model axes.
Vec ToModel(const Vec& p, const Task* t) {
  Vec v;
  VecSub(v, p, t->position);
  MatRotate(v, t->orientation);
  return v;
}

// The squared length trims the corners of the cube the axis tests leave: an offset of (8000, 8000,
// 0) passes each axis, but 1.28e8 is not below 1e8.
bool Near(const Vec& d) {
  return std::fabs(d.x) < kNear && std::fabs(d.y) < kNear && std::fabs(d.z) < kNear &&
         VecLengthSq(d) < kNearSq;
}

}  // namespace

void CollideSetBoxes(CollideBoxesFn boxes) { g_boxes = boxes; }

void CollideReset() {
  for (CollisionList& l : g_lists) l.count = 0;
}
void CollideShutdown() {}

void CollideRegister(Task* task, int32_t mask) {
  for (int32_t i = 0; i < 2; ++i) {
    if (!(mask & (1 << i))) continue;
    CollisionList& l = g_lists[i];
    // A full list takes no more: the objects past it are never hit.
    if (l.count < kCollisionListCapacity) l.tasks[l.count++] = task;
  }
}

void CollideUnregister(Task* task, int32_t mask) {
  for (int32_t i = 0; i < 2; ++i) {
    if (!(mask & (1 << i))) continue;
    CollisionList& l = g_lists[i];
    for (int32_t k = 0; k < l.count; ++k) {
      if (l.tasks[k] != task) continue;
      // Closing the gap keeps the registration order. Only the first entry goes from each chosen
      // list, so a task registered twice is still found once.
      for (int32_t m = k + 1; m < l.count; ++m) l.tasks[m - 1] = l.tasks[m];
      --l.count;
      break;
    }
  }
}

int32_t CollideListCount(int32_t list) {
  return list == 1 || list == 2 ? g_lists[list - 1].count : 0;
}
Task* CollideListAt(int32_t list, int32_t index) {
  if (list != 1 && list != 2) return nullptr;
  const CollisionList& l = g_lists[list - 1];
  return index >= 0 && index < l.count ? l.tasks[index] : nullptr;
}

int32_t CollideSegment(Vec* hit, const Vec& start, const Vec& end, const Task* target,
                       Vec* localHit, Vec* normal) {
  int32_t count = 0;
  const double* boxes = Boxes(target, &count);
  const Vec s = ToModel(start, target), e = ToModel(end, target);
  const double sv[3] = {s.x, s.y, s.z}, ev[3] = {e.x, e.y, e.z};
  for (int32_t b = 0; b < count; ++b) {
    const double* lo = boxes + 6 * b;
    const double* hi = lo + 3;
    for (int axis = 0; axis < 3; ++axis) {
      // Moving up an axis a segment can enter only by the low face, moving down only by the high
      // one. From -1000 to -400 with the low face at -500, a is 500, c is 100 and t is 5/6. A
      // start already past the face makes a negative, so a segment beginning inside reports
      // nothing.
      const bool forward = ev[axis] >= sv[axis];
      const double face = forward ? lo[axis] : hi[axis];
      const double a = forward ? face - sv[axis] : sv[axis] - face;
      const double c = forward ? ev[axis] - face : face - ev[axis];
      // A zero sum means no movement along this axis with the start on the face; dividing by it
      // would fail.
      if (a < 0.0 || c < 0.0 || a + c == 0.0) continue;
      const double t = a / (a + c);
      double p[3];
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        p[k] = sv[k] + t * (ev[k] - sv[k]);
        if (k != axis && (p[k] < lo[k] || p[k] > hi[k])) inside = false;
      }
      if (!inside) continue;
      const Vec local{p[0], p[1], p[2]};
      // The outputs are written only on a hit. Boxes are tried in table order, so with several
      // crossed this is not necessarily the one nearest the start.
      if (localHit) *localHit = local;
      if (hit) {
        Vec w = local;
        MatRotateInv(w, target->orientation);
        VecAdd(*hit, w, target->position);
      }
      if (normal) {
        Vec n{0.0, 0.0, 0.0};
        (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = forward ? -1.0 : 1.0;
        // A direction is turned but not moved by the position, unlike the hit point above.
        MatRotateInv(n, target->orientation);
        *normal = n;
      }
      return 1;
    }
  }
  return 0;
}

int32_t CollideSegmentAll(Vec* hit, const Vec& start, const Vec& end, int32_t listMask,
                          Vec* localHit, Vec* normal, const Task* exclude, Task** struck) {
  for (int32_t i = 0; i < 2; ++i) {
    if (!(listMask & (1 << i))) continue;
    const CollisionList& l = g_lists[i];
    for (int32_t k = 0; k < l.count; ++k) {
      Task* t = l.tasks[k];
      if (t == exclude) continue;
      Vec d;
      VecSub(d, t->position, start);
      // The distance runs from the segment's start to the object's origin, not to its boxes or to
      // the segment's end.
      if (!Near(d)) continue;
      if (CollideSegment(hit, start, end, t, localHit, normal)) {
        if (struck) *struck = t;
        return 1;
      }
    }
  }
  return 0;
}

int32_t CollidePointInside(const Vec& point, const Task* target) {
  int32_t count = 0;
  const double* boxes = Boxes(target, &count);
  const Vec p = ToModel(point, target);
  for (int32_t b = 0; b < count; ++b) {
    const double* lo = boxes + 6 * b;
    const double* hi = lo + 3;
    if (p.x >= lo[0] && p.x <= hi[0] && p.y >= lo[1] && p.y <= hi[1] && p.z >= lo[2] &&
        p.z <= hi[2])
      return 1;
  }
  return 0;
}
