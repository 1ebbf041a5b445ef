// The 3D view: a task that draws the world once per drawn tick. It sets the
// view window and projection, collects every task with a draw callback into a
// depth-sorted draw list and hands it to the world pass, which walks 256 depth
// buckets far to near, merging the draw list into that walk. The buckets are
// filled by producers (terrain, terrain objects, trails) with 24-byte items
// whose corners are indices into the per-frame vertex pool. Main thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "3raster/3raster.h"

struct ViewState {
  int32_t left, top, right, bottom;  // window as 16.16 fractions of the screen
  int32_t x0, y0, x1, y1;            // window in pixels, inclusive
  int32_t keptWord;
  int32_t cachedWidth, cachedHeight;
  PixelFormat cachedFormat;
  int32_t scaleX, scaleY;
  Vec position;
  Matrix orientation;  // rows: right, up, forward
  double fieldOfView;  // full horizontal angle, 4096 per turn
  int32_t nightVision;
  void* glowImages[7];
  int32_t glowImagesBuilt;
  int32_t filled;  // a flat fill replaced the scene this frame
};

struct ViewProjectionRecord {
  int32_t widthMinusOne, heightMinusOne;
  uint16_t blendMask;
  int32_t halfWidth, halfHeight;
  float halfWidthF, halfHeightF;
  float scaleXF, scaleYF;
  float tanHF, tanVF;
  double tanH, tanV;
  double scaleX, scaleY;
  Vec cameraPosition;
  Matrix cameraOrientation;
};
extern ViewProjectionRecord ViewProjection;

extern double ModelLodScale;
extern double SubdivideThreshold;
// The session's object detail option, copied in by the game root every tick.
extern int32_t ViewObjectDetail;
// The object detail of the session's option, taken every tick.
void RenderSetObjectDetail(int32_t level);

// Tables built at view creation.
extern int32_t TexCornerTable[64][6];
extern int32_t MidpointTable[8][4];
extern int32_t LightCurve[256];
void ViewTablesInit();

struct DrawListEntry {
  int32_t depth;
  Task* task;
  TaskFn draw;
};
constexpr int kDrawListMax = kTaskPoolSize;
extern DrawListEntry DrawList[kDrawListMax];
extern int32_t DrawListCount;

// The frame a draw writes into.
struct ViewFrame {
  uint16_t* buffer;  // top-left pixel of the screen; null: nothing is drawn
  int32_t pitch;     // pixels
  int32_t width, height;
  PixelFormat format;
};

void ViewTaskInit(Task* task);
void ViewTaskDraw(Task* task);
void ViewTaskDestroy(Task* task);
// One draw of `view` into `frame` (what ViewTaskDraw does on a drawn tick).
void ViewDrawFrame(ViewState* view, const ViewFrame& frame);

ViewState* ViewGetCamera();
// The format of the frame being drawn: the current view's, or the screen's
// outside a view.
PixelFormat ViewFrameFormat();
void ViewGetCameraPose(Vec* position, Matrix* orientation);
void ViewProjectPoint(int32_t out[3], const Vec& point);
void ViewLookAt(Matrix* out, const Matrix& reference, const Vec& target, const Vec& eye);
// Piecewise-linear log2 in 5.27 fixed point; 0 for v < 2. Unsigned, as the
// top bits hold the exponent.
uint32_t HighestBit(int32_t v);
inline int ViewBucketOf(int32_t depth) { return static_cast<int>(HighestBit(depth) >> 24); }
void ViewFill(int red, int green, int blue);
int32_t ViewFrameCount();
int32_t ObjectHazeLevel(int32_t objectAltitude, int32_t cameraAltitude, int32_t distance,
                        int32_t horizontalDistance);
// The haze band ObjectHazeLevel reads, taken once by callers that haze many
// points of one frame (the no-haze keys are looked at as ObjectHazeLevel does).
struct HazeBand {
  bool off;
  int32_t centre, factor;
};
HazeBand ViewHazeBand();
// ObjectHazeLevel with the band given.
inline int32_t HazeLevelOf(const HazeBand& band, int32_t ao, int32_t ac, int32_t d, int32_t dh) {
  if (band.off) return 0;
  const int64_t c = band.centre, f = band.factor;
  const int64_t lo = c - 16384, hi = c + 16384;
  int64_t level = 0;
  if (f != 0) level = ((int64_t(dh) >> 10) * f) >> 11;
  const int64_t mn = ao < ac ? ao : ac, mx = ao < ac ? ac : ao;
  if (mn < hi && mx > lo) {
    const int64_t len = mx - mn;
    int64_t overlap = len;
    if (mx > hi) overlap -= mx - hi;
    if (mn < lo) overlap -= lo - mn;
    const int64_t dd = (overlap < len && len != 0) ? int64_t(d) * overlap / len : d;
    level += dd >> 9;
  }
  return int32_t(level < 0 ? 0 : level > 991 ? 991 : level);
}
// The haze band the light settings give (centre and factor).
void ViewSetHaze(int32_t layerCentre, int32_t layerFactor);
// The window of `view` on a screen of that size, then the projection.
void ViewSetWindow(ViewState* view, int32_t screenWidth, int32_t screenHeight);
void ViewSetProjection(ViewState* view, int32_t screenWidth, int32_t screenHeight,
                       const PixelFormat& format);
void ViewCollectObjects(bool nightVision);
// Asks for the colour tables to be rebuilt for that time of day (hours) at the
// next draw; they are also rebuilt whenever the screen's size or format changes.
void ViewRequestColourRebuild(double hours);
// The terrain height under the camera (layer 0); WorldHeightAt unless a test
// gives its own. Null restores it.
void ViewSetHeightSource(int32_t (*height)(int32_t x, int32_t y, int32_t layer));

// ---- world pass ----

// Screen vertex of a world item: x and y with 5 fraction bits, light in bits
// 16-23 of the light word, haze level 0..1023.
struct WorldVertex {
  int32_t x, y;
  uint32_t light;
  int32_t haze;
};
// Room for the terrain's whole vertex pool (65,535) beside the other producers'.
constexpr int kWorldVertexPool = 131072;
constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
// Adds a vertex for this frame; kNoVertex when the pool is full.
uint32_t WorldVertexAdd(const WorldVertex& v);
// Room for up to n more vertices of this frame in one piece, for a producer
// that makes many: n is cut to what the pool still holds, and the caller
// writes that many from the pointer returned.
WorldVertex* WorldVerticesAppend(int32_t& n);
const WorldVertex& WorldVertexAt(uint32_t index);
uint32_t WorldVertexCount();

// 24 bytes in a fixed layout; the corner words are vertex-pool indices.
struct BucketItem {
  uint32_t a, b, c;  // corners A, B, C (sprite: two ground vertices)
  uint16_t texture;  // 2 x tile (+ half), bits 14-15 rotation
  uint8_t kind;      // 0 polygon
  uint8_t flags;     // polygon: bits 0-1 midpoint mode, bit 2 translucent; else kind flags
  uint32_t d;        // corner D (quads); sprite: int16 x, int16 y
  uint8_t mask;      // quad: triangles to draw; sprite: haze block
  uint8_t lightMode;
  uint8_t spare[2];
};
static_assert(sizeof(BucketItem) == 24);
constexpr uint8_t kItemTranslucent = 0x04;
constexpr uint8_t kItemSpecial = 0x80;
constexpr uint8_t kItemTerrainObject = 0x40;

constexpr int kBuckets = 256;
constexpr int kBucketItems = 256;
// Appends to bucket b (0..255); false when it is full or b is out of range.
bool BucketAdd(int bucket, const BucketItem& item);
// Appends to bucket b or, while that is full, to the next farther one: the
// bucket it went into, or -1 when none up to 255 had room (b below 0 is 0).
int32_t BucketAddFarther(int bucket, const BucketItem& item);
int32_t BucketCount(int bucket);
// Item i of bucket b (i below BucketCount(b)).
const BucketItem& BucketItemAt(int bucket, int32_t i);
void BucketsReset();
// Depth of the near edge of bucket b + 1 (the far edge of bucket b).
int64_t BucketFarBound(int bucket);

struct WorldPassParams {
  uint16_t* origin;            // the window's top-left pixel
  const uint8_t* texture;      // world texture memory, 64 KB pages
  const uint16_t* sceneClut;   // terrain colours
  const DrawListEntry* list;
  const int32_t* reciprocal;
  int32_t width, height;       // window
  int32_t pitch;               // bytes
  int32_t listCount;
  const uint16_t* fixedClut;
  const uint16_t* objectClut;
  // The pages `texture` holds: a triangle of a later page is counted, not
  // filled (a short texture file would have it read past them).
  int32_t texturePages = 64;
};

// What a frame drew, for the view's trace line.
struct WorldPassCounts {
  int32_t objects, polygons, sprites, terrainObjects, specials, skipped;
};
extern WorldPassCounts WorldCounts;
extern int32_t BucketDropped;

void RasterWorldPass(const WorldPassParams& params);
// Draws one polygon item (one or two triangles).
void RasterTriSetup(const BucketItem& item, const WorldPassParams& params);

// The fillers the set-up hands triangles to; tests put their own in. Null restores.
struct WorldFillers {
  void (*hazeRamp)(const RasterTriangle&);
  void (*fixedHaze)(const RasterTriangle&);
  void (*seeThrough)(const RasterTriangle&);
  void (*untextured)(const RasterTriangle&);
};
void ViewSetFillers(const WorldFillers* fillers);
// Handlers of the items that belong to other modules; null: not drawn.
using ItemFn = void (*)(const BucketItem& item);
void ViewSetTerrainObjectDraw(ItemFn fn);
// Sprite images made by the terrain objects: header (width, height, first row,
// last row, then a first/last column pair per row; bit 15 of a first column:
// empty row) and width x height pixels. Pixel bit 15 clear: opaque colour
// offset; set: bits 13-14 mode (0 none, 1 50 %, 2 25 %, 3 75 % source), bits
// 0-12 the colour offset. A sprite item of kind word k draws image k - 1.
struct SpriteImage {
  const uint16_t* header;
  const uint16_t* pixels;
};
void ViewSetSprites(const SpriteImage* images, int32_t count);
// Sprite position in an item's corner D word.
inline uint32_t SpritePosition(int16_t x, int16_t y) {
  return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16;
}
void ViewSetSpecialDraw(ItemFn fn);
// The handler of the special items whose kind word's low byte is `kind` (2
// lines, 4 light strips); those without one go to the special draw above.
void ViewSetSpecialKindDraw(uint8_t kind, ItemFn fn);
// Called first thing in every world pass (the terrain objects' sprite plan); null: none.
void ViewSetPassSetup(void (*setup)());
// The handlers above, for the card's own walk of the buckets: a special item
// (its kind's handler, else the special draw), a terrain object, the sprites.
void ViewDrawSpecialItem(const BucketItem& item);
void ViewDrawTerrainObjectItem(const BucketItem& item);
const SpriteImage* ViewSprites(int32_t* count);
// The card's world pass, run in place of the bucket walk while the screen is
// on the card (after the objects beyond every bucket); null: none.
void ViewSetGlideWorldPass(void (*pass)(const WorldPassParams& params));

// ---- terrain, layer band, glow images and the no-haze switch (3viewextra.cpp) ----

// The session's terrain detail, copied in by the game root every tick.
extern int32_t ViewTerrainDetail;
// The scene's world texture pages (word 1 of the pass parameters), asked for
// at every world draw; null: terrain triangles are counted, not filled.
void ViewSetWorldTextureSource(const uint8_t* (*pages)());
const uint8_t* ViewWorldTexture();
// How many pages the world texture holds (unset: the 64 a texture word can name).
void ViewSetWorldTexturePageCount(int32_t (*count)());
int32_t ViewWorldTexturePages();
// The world's layer table as the band fill reads it: the kind of layer 0..3.
// Null: no layer forms a band.
void ViewSetLayerKindSource(int32_t (*kind)(int32_t layer));
// The band between layers a and a - 1 (a = 3, 2, 1 with kind 2): inside it
// the window is filled with bottom x (1 - t) + top x t. True when it filled.
bool ViewLayerBandFill(ViewState* view);
// The glow module's builders of the seven glow images for a window of w x h
// pixels with that aspect, and their release; null: no glow images.
struct ViewGlowHooks {
  void (*build)(void* images[7], int32_t width, int32_t height, double aspect);
  void (*free)(void* images[7]);
};
void ViewSetGlowHooks(const ViewGlowHooks* hooks);
// Frees the view's glow images when built and builds them for its window on
// a screen of that size (done by a draw when the screen changes).
void ViewGlowImagesRebuild(ViewState* view, int32_t screenWidth, int32_t screenHeight);
void ViewGlowImagesFree(ViewState* view);
// The hidden no-haze switch: the three keys below held together, and no
// other key, on the first tick of a scheduler frame flip it, at most once per
// tick. While it is on, haze levels asked for on a frame's first tick are 0.
constexpr int32_t kNoHazeKeys[3] = {0x1D, 0x2A, 0x23};  // left Ctrl, left Shift, H
// Where the switch reads the keys and the scheduler; null restores the
// keyboard and scheduler of the game.
struct ViewKeyboard {
  int32_t (*keyDown)(int32_t key);
  int32_t (*keysDownCount)();
  bool (*firstTick)();
  int32_t (*tick)();
};
void ViewSetKeyboard(const ViewKeyboard* keyboard);
// Looks at the keys (flipping the switch when they say so) and answers
// whether haze is off now.
bool ViewNoHazeNow();
void ViewNoHazeReset();
