// The 3D card's renderer: everything zfk keeps on the card (the texture
// arena with the scene's three texture sets reduced to fit, the 256-entry
// palette whose halves are owned in turn, the light tables), the drawing
// primitives used instead of the software pixels while the screen runs on the
// card, the frame-buffer locks, and the world pass that walks the depth
// buckets far to near on the card. Settings are sent lazily: a block of them
// (a "state set") only when the current one changes, a texture only when it is
// not the bound one, a palette half only when another owner needs it.
// Main thread only.
#pragma once
#include <cstdint>

#include "0glide/0glide.h"
#include "1model/1face.h"

struct WorldPassParams;
struct BucketItem;

// State sets.
enum GlideStateSet : int32_t {
  kGlideStateNone,
  kGlideStateSmoke,
  kGlideStateTerrain,
  kGlideStatePoint,
  kGlideStateLine,
  kGlideStateFire,
  kGlideStateFlare,
  kGlideStateSprite,
};

// Palette upper-half owners.
enum GlidePaletteOwner : int32_t {
  kGlideOwnerNone,
  kGlideOwnerFixed,
  kGlideOwnerScenario,
  kGlideOwnerFire,
  kGlideOwnerSky,
};

struct TextureDescriptor {
  int32_t address;
  GlideTexInfo info;
};

// Cockpit panel pages on the card (slots 2, 3, 8, 9, 10 used): 128 x 256 5-6-5.
struct CockpitPanelSlot {
  int32_t address;
  GlideTexInfo info;
};
constexpr int kCockpitPanelSlots = 11;
extern CockpitPanelSlot CockpitPanelTexture[kCockpitPanelSlots];

// A texture set as the load takes it: its pages (64 KB each) and 128-colour palette.
struct GlideTextureSet {
  uint8_t* pages;
  int32_t pageCount;
  const uint8_t (*palette)[3];
};
// The scene's sets in load order: terrain ("SCENE"), fixed models, scenario models.
struct GlideScene {
  GlideTextureSet sets[3];
};
// Where the load finds the scene's sets; null restores the texture blocks and
// colour tables of the running game.
void GlideSetSceneSource(GlideScene (*source)());
// Where the load finds the named pages (TextureFind); null restores it.
void GlideSetTextureFind(uint8_t* (*find)(const char* name));

// The renderer's state between calls, for the trace and tests.
struct GlideRendererState {
  int32_t stateSet;
  int32_t boundTexture;  // descriptor index, -1 none
  int32_t paletteOwner;
  int32_t fireFrame;  // -1 none
  bool texturesLoaded, paletteSent, nightVision;
  int32_t stateSetChanges;  // since the last counts reset
  uint32_t nextAddress;
  int32_t descriptorCount;
  int32_t setFirst[3], setCount[3];
};
const GlideRendererState& GlideState();
const TextureDescriptor* GlideDescriptors();

void GlideResetState();
void GlideClearDepth();
void GlideTexUpdateRows(int32_t slot, int32_t firstRow, int32_t rowCount);

// Texture reduction (exposed for tests): the reduced palette index of an n x n
// block (rows 256 bytes apart) under `palette`, specials allowed or not.
int32_t GlideTexReduce(const uint8_t* block, int32_t n, bool specials);
void GlideReduceBegin(const uint8_t (*palette)[3], bool lightTexelsAllowed);
bool GlideLightTexelsAllowed(double hours);
// The load of the scene's textures (done by the first world pass after a reset).
void GlideTextureLoad();

// Model faces of families A and B (the rasterizer's card drawer).
void GlideDrawFaces(const RasterFace* first, const RasterFace* meshFaces, int32_t count,
                    const uint8_t* textureBase);
// Sky faces: corners' v fields are palette indices into the sky colours.
void GlideDrawSkyFaces(const RasterFace* faces, int32_t first, int32_t end);
// The sky task's colours for the palette's upper half (entries 128-255).
void GlideSetSkyColours(const uint32_t colours[128]);
void GlideFillRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t rgba);
void GlideDrawSprite(int32_t x, int32_t y, int32_t size, uint16_t colour565);
void GlideDrawPoint(int32_t x, int32_t y, int32_t red, int32_t green, int32_t blue, int32_t alpha);
void GlideDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t red, int32_t green,
                   int32_t blue, float alpha0, float alpha1);
// A shadow mesh's faces as a flat silhouette.
void GlideDrawShadow(const RasterFace* faces, int32_t faceCount);
void GlideShadowState();
void GlideDrawSpan(int32_t x0, int32_t x1, int32_t y);
void GlideDrawFireball(int32_t x, int32_t y, double widthScale, double heightScale,
                       int32_t frame, int32_t age);
struct GlideFlarePoint {
  int32_t x, y;
  int32_t intensity;
};
void GlideDrawFlare(const GlideFlarePoint& point, int32_t element, double scale);
int32_t GlideColourLevel(int32_t a, int32_t b, int32_t c);

// The fire and sun textures' source pixels (for tests of the built texels).
const uint16_t* GlideFireTexels();  // four frames of 64 x 64
const uint8_t* GlideSunTexels();    // 64 x 256

// Frame-buffer locks; the lock state is shared with the display's VideoLock.
void GlideLfbLock();
void GlideLfbUnlock();
void GlideLfbLockRead();
void GlideLfbUnlockRead();
// The last lock's pixels and pitch (in pixels).
uint16_t* GlideLfbBuffer();
int32_t GlideLfbPitch();

// Night vision of the camera, read once per frame by the world pass.
void GlideSetNightVision(bool on);
// The scene's 16-bit line colour (widened with alpha 150 for line faces).
void GlideSetLineColour(uint16_t colour565);
// The per-frame set-up of the world pass (fog colour and scale, base colour, light tables).
void GlideFrameValues();
// The world pass: called once per drawn frame in card mode by the view's world draw.
void GlideLoadTextures(const WorldPassParams& params);
// Depth threshold of bucket i as the walk compares it (64-bit, capped at 2^30).
int64_t GlideBucketThreshold(int32_t bucket);
// Installs the card's face drawer into the rasterizer.
void GlideInstall();
