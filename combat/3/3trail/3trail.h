// Smoke and vapour trails: a trail is a task that keeps the recent positions
// of its owner as a ring of time-stamped points. Drawn, consecutive points
// become segments in the world pass's depth buckets, and each segment is
// filled with small round puffs whose size, colour and drift follow the age
// of the smoke, read from seven trail-type files ("MISC\trail00.trl" ..).
// Puffs are solid, 25 % translucent, or a heat shimmer that shifts the
// pixels behind. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "0math/0math.h"
#include "0task/0task.h"

struct BucketItem;

constexpr int kTrailTypes = 7;
constexpr int kTrailAges = 1024;
constexpr int kTrailFileBytes = 5888;
constexpr uint16_t kTrailShimmer = 255;
constexpr uint16_t kTrailNoPuff = 511;

struct TrailType {
  uint16_t colours[2][kTrailAges][8];  // [lit, night vision][age][variation]
  uint16_t size[kTrailAges];
  uint16_t drift[kTrailAges];
  uint8_t palette[256][3];
  uint8_t ageColours[kTrailAges];  // palette index; 0 a shimmer puff
};
extern TrailType TrailTypes[kTrailTypes];

// The file's four blocks into a type (the colour table is left alone); false
// when fewer than 5888 bytes are given. Anything after them is ignored.
bool TrailTypeFromBytes(TrailType* type, const uint8_t* bytes, size_t size);
std::vector<uint8_t> TrailTypeToBytes(const TrailType& type);

struct TrailPoint {
  int32_t x, y, z;
  int32_t time;
  int16_t size;
};

struct TrailData {
  TaskHandle owner;
  int32_t capacity;
  int32_t next;
  int32_t oldest;
  int32_t colourType;
  int32_t rise;
  int32_t ticksSinceLast;
  int32_t lifetime;
  int32_t width;
  double ageScale;
  TrailPoint* points;
};

// The world pass's special item of one segment; end 1 is the newer point.
struct TrailSegment {
  int16_t x1, x2, y1, y2;
  uint16_t code1, code2;  // colour type x 1024 + age
  int16_t size1;
  uint16_t kind;  // 0x8001
  int32_t depth1, depth2;
};
static_assert(sizeof(TrailSegment) == 24);

void TrailTypesLoad();
void TrailColoursBuild();
void TrailsReset();
void TrailSetTransparent(int32_t flag);
void TrailSetNightVision(int32_t flag);
Task* TrailCreate(Task* owner, int32_t length, int32_t colourType, int32_t rise, int32_t priority,
                  int32_t depthKey);
void TrailTaskInit(Task* task);
void TrailAddPoint(Task* trail, const Vec& position, int32_t size);
// Whether `trail` is still a live trail of `owner`: a trail ends on its own
// (its owner's parent ended it, or it ran empty) and its task record may then
// hold another task.
bool TrailOf(const Task* trail, const Task* owner);
void TrailRun(Task* task);
void TrailDestroy(Task* task);
void TrailDraw(Task* task);
void TrailSegmentDraw(const BucketItem& item);
// Screen-space clipping of a segment end (x, y) toward the other end.
void TrailInterpX(double end[2], const double other[2], double x);
void TrailInterpZ(double end[2], const double other[2], double y);
// Points live in a trail (oldest first).
int32_t TrailPointCount(const Task* trail);
// The special-item handler of the world pass: trail segments (and nothing
// for the item kinds other modules own).
void TrailsInstall();
// Puffs drawn and their pixels, counted for tests and the benchmark.
extern int32_t TrailPuffCount;
extern int64_t TrailPuffPixels;
// The puffs of one segment for a view of these scales, into the rasterizer's
// frame (what TrailSegmentDraw does inside a view draw).
void TrailPuffsDraw(const TrailSegment& segment, double scaleX, double scaleY);
// The puff shapes for a view of these scales (TrailDraw builds them when the
// scales or the screen change).
void TrailPuffTablesBuild(double scaleX, double scaleY);
// Rows of the puff of radius index 0..14 (0 before the tables are built).
int32_t TrailPuffRowCount(int32_t radius);
