// The collision lists and their tests: list 1 holds aircraft, list 2 the
// fixed objects; each hittable object has boxes in its model's axes. Main
// thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"

constexpr int32_t kCollisionListCapacity = 500;

// The boxes of an object's model: `count` records of min x, y, z, max x, y, z.
using CollideBoxesFn = const double* (*)(const Task* task, int32_t* count);
void CollideSetBoxes(CollideBoxesFn boxes);

void CollideReset();
void CollideShutdown();
void CollideRegister(Task* task, int32_t mask);
void CollideUnregister(Task* task, int32_t mask);
int32_t CollideListCount(int32_t list);  // list 1 or 2
Task* CollideListAt(int32_t list, int32_t index);

// 1 when the segment start-end (world) crosses an entry face of one of the
// target's boxes; the first crossing found is described.
int32_t CollideSegment(Vec* hit, const Vec& start, const Vec& end, const Task* target,
                       Vec* localHit, Vec* normal);
// `struck`, when given, receives the task whose box was crossed.
int32_t CollideSegmentAll(Vec* hit, const Vec& start, const Vec& end, int32_t listMask,
                          Vec* localHit, Vec* normal, const Task* exclude, Task** struck = nullptr);
// 1 when the world point lies inside one of the target's boxes (bounds inclusive).
int32_t CollidePointInside(const Vec& point, const Task* target);
