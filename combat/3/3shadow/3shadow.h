// Object shadows: a child task of every object whose definition names a
// shadow model. It follows its parent and finds the ground layer under it;
// the parent's draw callback calls ShadowDraw, which flattens the shadow model
// onto the terrain and fills it in the scene's shadow colour, or blends it
// 50 % into the picture, every pixel at most once. Main thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"

struct ViewState;

struct ShadowData {
  int32_t lastFrame;  // view frame of the last draw
  int32_t layer;      // world layer under the parent, -1 none
  int32_t seen;       // the task has run once
  Vec cachedPosition;
  int32_t flat;       // the ground is flat at the cached position
};

// Spans of one row of the transparent fill; a row keeps at most 49.
constexpr int kShadowRowSpans = 50;
struct ShadowRow {
  int32_t count;
  struct {
    int32_t start, end;
  } span[kShadowRowSpans];
};

// A child of `task` one priority below it; the caller gives it its model.
Task* ShadowAttach(Task* task);
void ShadowTaskInit(Task* task);
void ShadowTaskDestroy(Task* task);
void ShadowTaskRun(Task* task);
void ShadowWaitParent(Task* task);
Task* ShadowFind(Task* parent);
void ShadowDraw(Task* shadow);
void ShadowsInit();
void ShadowsRelease();
void ShadowSetTransparent(int32_t flag);
void ShadowEdgeLeft(int32_t firstRow, int32_t rows, double x, double step);
void ShadowEdgeRight(int32_t firstRow, int32_t rows, double x, double step);
int ShadowSpanCompare(const void* a, const void* b);
struct PboMesh;
void ShadowFillTransparent(const PboMesh* mesh);

// Where the shadows read the ground: the kind of a world layer, the height
// of a layer at a point (the layer search) and the sampled ground height under
// a vertex. Null restores the world's.
struct ShadowGround {
  int32_t (*layerKind)(int32_t layer);
  int32_t (*heightAt)(int32_t x, int32_t y, int32_t layer);
  int32_t (*sampleAt)(int32_t x, int32_t y, int32_t layer);
};
void ShadowSetGround(const ShadowGround* ground);
// The span buffer for tests: row i of the window, null past its rows.
ShadowRow* ShadowSpanRow(int32_t row);
