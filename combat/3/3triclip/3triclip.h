// Close-range faces in software mode: faces wholly off one side of the view
// or facing away are dropped, most pass unchanged, and a face whose corners
// differ too much in relative depth, or that has a corner the projection
// could not place, is split by recursive midpoint subdivision into pieces
// the rasterizer can draw. Nothing is cut at the near plane: pieces that
// still reach it after five levels are dropped. Fixed arrays, main thread.
#pragma once
#include <cstdint>

#include "1model/1pbo.h"

constexpr int kClippedFacesMax = 3000;
constexpr int kClipTableSize = 4096;  // projected vertices and light entries
constexpr double kClipNearZ = 4.0;

// Clip flags of a corner.
constexpr int32_t kClipLeft = 0x01, kClipRight = 0x02, kClipTop = 0x04, kClipBottom = 0x08,
                  kClipNear = 0x10;
// Face flags: translucent and edge faces are never split nor tested for facing;
// every piece of a split face carries kFaceSplit.
constexpr uint8_t kClipFaceTranslucent = 0x01, kClipFaceEdge = 0x04, kClipFaceSplit = 0x80;

struct ClipVertex {
  double x, y, z;            // view space, x and y scaled for the screen
  double screenX, screenY;   // set by ClipVertexProject
  int32_t u, v;
  int32_t projIndex, lightIndex;
  int32_t clip;
  int32_t light;
};

// Set up by the mesh drawer before the face runs of one mesh are walked.
struct TriClipContext {
  const PboMesh* mesh;
  double matrix[9];        // model to view, row-major
  double translation[3];
  float centreX, centreY;  // screen x = centre x + x / z, y = centre y - y / z
  int32_t maxX, maxY;      // largest pixel x and y
  ProjectedVertex* projected;  // kClipTableSize entries, filled for the mesh's vertices
  float* depth;                // view z of each projected vertex
  uint16_t* light;             // light of each normal (VertexLightTable)
  double threshold;            // SubdivideThreshold = 0.3 - 0.002 x object detail
};
extern TriClipContext TriClipCtx;
// The clipped-face buffer the rasterizer reads for first face -1.
extern RasterFace ClippedFaces[kClippedFacesMax];

// Faces first .. first + count - 1 of the current mesh into ClippedFaces;
// returns how many were written.
int32_t TriangleClipDraw(int32_t first, int32_t count);
int32_t TriangleSubdivide(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, int32_t n,
                          int32_t known, int32_t level);
void ClipVertexProject(ClipVertex& v);
double DepthSpreadRatio(double a, double b, double c);
