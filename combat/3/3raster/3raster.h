// The software rasterizer: textured and untextured triangle fillers of the
// world pass and the face families A to E of models, terrain objects, shadows
// and the sky. Everything writes 16-bit pixels (32-bit cells for family C)
// through the rasterizer context, which the world pass sets for its frame.
// There is no depth buffer; callers paint far to near. All arithmetic is
// integer: edges in 16.16, quotients from the reciprocal table. Main thread
// only; no routine runs while another one runs.
#pragma once
#include <cstdint>

#include "1model/1face.h"

constexpr int kVertexTableSize = 4096;
constexpr int kFrameRowsMax = 2048;

// Face flags.
constexpr uint8_t kFaceTranslucent = 0x01;
constexpr uint8_t kFaceFlat = 0x02;
constexpr uint8_t kFaceLine = 0x04;
constexpr uint8_t kFacePicture = 0x08;
constexpr uint8_t kFaceMixLight = 0x10;
constexpr uint8_t kFaceBlitPicture = 0x20;
constexpr uint8_t kFaceDoubleSided = 0x80;

// The frame the rasterizer draws into.
struct RasterContext {
  uint8_t* const* rows;       // address of each row's first pixel (FrameRowTable)
  int32_t pitch;              // bytes
  int32_t width, height;      // pixels
  const int32_t* reciprocal;  // entry 0 of ReciprocalTable
  uint16_t blendMask;         // BlendMask
};
extern RasterContext RasterCtx;

extern uint8_t* FrameRowTable[kFrameRowsMax];
// 65536 entries for n = -32768 .. 32767: trunc(65536 / n), entry 0 = 65536.
extern int32_t ReciprocalTable[65536];
void ReciprocalTableBuild();
// Points the context at a frame: rows origin + i * pitch (at most
// kFrameRowsMax), the reciprocal table and the blend mask.
void RasterSetFrame(uint8_t* origin, int32_t pitch, int32_t width, int32_t height,
                    uint16_t blendMask);
// The mask of a pixel format: every bit but the lowest of red, green and blue.
uint16_t BlendMaskFor(int redShift, int greenShift, int blueShift);

// Inputs of the face families, filled by whoever draws a mesh.
extern ProjectedVertex ProjectedVertexTable[kVertexTableSize];
extern uint16_t VertexLightTable[kVertexTableSize];

// Input of the triangle fillers: corners sorted so that y0 <= y1 <= y2, y0 < y2.
struct RasterTriangle {
  int32_t y[3], x[3];
  int32_t u[3], v[3];      // texels
  int32_t l[3];            // light 0..255; shade row = light / 8
  int32_t z[3];            // RasterTriHazeRamp: haze in eighths of a block (0..255)
  const uint8_t* page;     // 64 KB texture page, texel (u, v) at v * 256 + u
  const uint8_t* colours;  // RasterTriHazeRamp: the ShadeTable; the others: one 8 KB block
};

// ShadeTable: 32 haze blocks of 8 KB; a block holds 32 light rows of 128
// 16-bit colours; the colour of texel byte t is at block * 8192 + row * 256 + t.
constexpr int kShadeBlockBytes = 8192;
constexpr int kShadeTableBytes = 32 * kShadeBlockBytes;

// The spans of the fixed-haze, haze-ramp and see-through fillers (and family
// A) go eight pixels at a time where the processor has the vector gathers; the
// pixels are the same. Off draws every span pixel by pixel. Returns the previous setting.
bool RasterUseVectorSpans(bool on);

void RasterTriHazeRamp(const RasterTriangle& tri);
void RasterTriFixedHaze(const RasterTriangle& tri);
void RasterTriSeeThrough(const RasterTriangle& tri);
void RasterTriUntextured(const RasterTriangle& tri);

// Globals the drawing front ends set before a face run.
extern int32_t ModelHazeLevel;         // 0..1023; shade block = level / 32
extern const uint8_t* FaceShadeTable;  // the ShadeTable of model faces
extern int32_t FlatLight;              // 0..255
extern uint16_t FaceLineColour;
extern int32_t PictureBlitMode;  // 0 or 1
extern uint16_t ShadowColour;
extern int32_t RasterGlideActive;  // the screen runs on the 3D card

// The faces TriangleClipDraw made; a face run with first index -1 draws them.
void RasterSetScratchFaces(const RasterFace* faces);

// The card's face drawer: families A and B hand it their whole run when
// RasterGlideActive is set (first face, mesh face array, count, texture base).
using GlideDrawFacesFn = void (*)(const RasterFace* first, const RasterFace* meshFaces,
                                  int32_t count, const uint8_t* textureBase);
void RasterSetGlideDrawFaces(GlideDrawFacesFn fn);

// Off-screen target of family C: 32-bit cells of colour (high three bytes)
// and dithered shade row (low byte), with the extent of what was drawn.
struct CellExtentRow {
  int16_t first, last;
};
struct CellExtent {
  int16_t top, bottom;
  CellExtentRow* rows;  // one per row of the target
};
struct CellTarget {
  int32_t width, height;
  uint32_t* cells;
  CellExtent* extent;
  const uint32_t* colourTable;  // 128 entries r << 24 | g << 16 | b << 8 (CellColourTable)
};
extern CellTarget RasterCellTarget;

// Face runs. `faces` is the mesh's face array; first = -1 selects the scratch
// faces (A and B only). The texture base lies on a 64 KB boundary; the face's
// page is base + page * 65536.
void RasterFacesA(const RasterFace* faces, const uint8_t* textureBase, int32_t first,
                  int32_t count);
void RasterFacesB(const RasterFace* faces, const uint8_t* textureBase, int32_t first,
                  int32_t count);
void RasterFacesC(const RasterFace* faces, const uint8_t* textureBase, int32_t first,
                  int32_t count);
void RasterFacesD(const RasterFace* faces, int32_t first, int32_t count, int32_t unused);
// Sky faces: the corners' v fields are colour indices into 256 entries whose
// low halves are 16-bit colours (SkyColourTable).
void RasterFacesE(const RasterFace* faces, const uint32_t* skyColours, int32_t first,
                  int32_t count);

// Triangles and faces drawn (passed every test) since the last reset, for the
// view's trace line.
struct RasterCounts {
  int32_t hazeRamp, fixedHaze, seeThrough, untextured;
  int32_t faceA, faceB, faceC, faceD, faceE;
  int32_t faceALine, facePicture;  // family A's line and picture faces
  int32_t faceABlit;               // family A's blit pictures (mode 1)
};
extern RasterCounts RasterCounters;

// Lines: one pixel wide, one 16-bit colour (the low 16 bits of `colour`),
// both end points set.
// A row of 16384 marks an end point that is not visible.
constexpr int32_t kLineNotVisible = 16384;
// A line in the view window of the frame: drawn as it is when both ends lie
// in the window, else cut to it; nothing when either row is 16384.
void RasterLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// The world line drawer behind RasterLine and family A's line faces.
void RasterWorldLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
// A line the caller has clipped to the view window already.
void RasterLine2DUnclipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// The 2D window: origin buffer + top * pitch + left pixels, right - left
// columns, bottom - top rows; pitch in bytes.
void RasterSet2DWindow(uint8_t* buffer, int32_t pitch, int32_t left, int32_t top, int32_t right,
                       int32_t bottom);
// A line in the 2D window, drawn only when both ends lie inside it.
void RasterLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// Cuts a segment to a width x height screen, ends moved along the line
// (rounded to nearest), kept in the caller's direction: out = x0, y0, x1, y1.
// Returns out y1, or -1 with out[0] = -1 when nothing is left.
int32_t RasterLineClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                       int32_t height, int32_t* out);

// Picture faces: the page holds 256 rows of 128 16-bit pixels in the
// screen's format, copied unlit. Sorted corners as for the fillers; u and v
// in texels, u repeating every 128, v every 256.
void RasterTriPicture(const RasterTriangle& tri);
// Blit pictures: columns x0 - 1 .. x1 and rows y0 .. y1 of the frame take the
// picture of `sourceRows` rows of 128 pixels from `source`, scaled to fit
// (16.16 steps rounded to nearest), cut to the frame, copied unchanged.
// Nothing when either count or sourceRows is not positive.
void FacePictureBlit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t sourceRows,
                     const uint16_t* source);

// Run-length intensity sprites that brighten the frame (glows, lens flares).
// Frame: u16 rows, u16 columns, then per row a u16 run count and the runs: a
// u16 header h, h <= 0x8000 a repeat run of h pixels and one value byte,
// else a literal run of h & 0x7FFF pixels and their value bytes.
struct GlowTables {
  uint16_t red, green, blue, redGreen, blueGreen;  // pixel masks
  const uint16_t* blueLevel;   // 32 entries: level k in the blue field
  const uint16_t* greenLevel;  // 32 entries: level k in the green field
  const uint16_t* lookup;      // 2 x 65536: red and green brightened, then blue
};
struct SpriteBlitParams {
  int32_t x, y;  // centre
  int32_t frame;
  int32_t mode;       // 0 all channels, 1 red only, 2 blue only
  int32_t intensity;  // 0..255
  int32_t bias;       // added to the transparency threshold
  int32_t clipLeft, clipTop, clipRight, clipBottom;  // right and bottom exclusive
  const GlowTables* blendTables;
  const uint8_t* const* frameTable;  // null entries are missing frames
};
// The 16-bit frame the sprites brighten (pitch in pixels); the caller sets it
// from the locked back buffer before a run of sprites.
void SpriteBlitSetFrame(uint16_t* buffer, int32_t pitch);
void SpriteBlitRle(const SpriteBlitParams* params);
