// Light lines: up to 200 straight rows of lights on the ground (runway edge
// and approach lights), each tied by its condition to one of the two light
// sets that the tower selects. Drawing projects each visible row, splits it
// while its depth range is large beside its nearest depth, and queues the
// pieces as light strips into the world pass's depth buckets.
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"

struct Task;
struct Script;

constexpr int kLineSegmentsMax = 200;
constexpr int kLineStripsMax = 1000;

struct LineSegment {
  int32_t start[3];  // x, y relative to the task; z absolute
  int32_t end[3];
  Vec step;
  double length;
  int8_t colour;
  int8_t condition;  // 0 always, 1 set A = 0, 2 set A = 1, 3 set B = 0, 4 set B = 1
  int32_t count;     // lights (32-bit: a long row at a short spacing passes 32767)
  int16_t spacing;   // 8..16384
};

struct LineData {
  int32_t on;
  int32_t segmentCount;
  LineSegment segments[kLineSegmentsMax];
  int32_t lightSetA, lightSetB;
};

struct LineEntry {
  Vec start, step;
  int32_t count, colour;
};

// A projected light point: screen x, y, depth and fade.
struct LinePoint {
  Vec world;
  int32_t x, y, depth, fade;
};
using LineProjectFn = void (*)(LinePoint* point, int32_t colour);

void LineCreate(Task* task);
void LineRun(Task* task);
void LineDraw(Task* task);
void LineSave(Task* task, std::string& text);
void LineLoad(Task* task, Script* script, const char*& cursor);
void LineSegmentSetUp(LineSegment* segment);
bool LineConditionHolds(const LineData* line, int32_t condition);
// The strips queued this frame, and the bucket each went to.
int32_t LineStripCount();
const LineEntry& LineStripAt(int32_t i);
int32_t LineStripBucket(int32_t i);
void LineStripsReset();
// The projection of light points (the view's by default); tests give their own.
void LineSetProjection(LineProjectFn project, int32_t width, int32_t height);
// Draws the lights of a queued strip one by one at their own depths.
void LineDrawLights(const LineEntry& entry);
// The size value of a light at `depth` of colour entry `colour`: negative
// near (a disc, larger the more negative), 0..255 a fading pixel, 256 or
// more nothing.
int32_t LineLightSize(int32_t depth, int32_t colour);
// What draws one light (combat rendering's light points by default).
using LineLightFn = void (*)(int32_t x, int32_t y, int32_t depth, const Vec& world, int32_t colour,
                             int32_t size);
void LineSetLightDraw(LineLightFn fn);
void LineTaskTypesInstall();
int32_t LineLiveCount();
