/*
 * Turns the paletted texture pages of a scene into card textures and draws the frame's faces, sky,
 * sprites, lines, shadows, fire and flares through Glide. GlideTextureLoad builds palettes and
 * light tables from Light, shrinks the pages and places them one after another in texture memory;
 * the draw functions then refer to those addresses. R is the state they share: stateSet,
 * boundTexture and paletteOwner record what the card was last given, so a draw function can skip
 * settings already in place and has to update the record when it changes them. GlideFrameValues
 * must follow a change of light or night vision, since fog scale and base colour are taken from
 * it. GlideInstall hands the face drawing to the rasteriser and the small primitives to the
 * effects.
 */
#include "3dfx/3dfx.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0vga/0vga.h"
#include "1model/1model.h"
#include "1tex/1tex.h"
#include "3colour/3colour.h"
#include "3dfx/3dfxstate.h"
#include "3fxglide/3fxglide.h"
#include "3raster/3raster.h"
#include "3view/3modeldraw.h"
#include "3view/3view.h"

// Filled by AllocTexturePages when it meets a panel page, at the slot numbers in kPanelSlots. A
// slot whose info.data is still null has no texture, and GlideTexUpdateRows ignores it.
CockpitPanelSlot CockpitPanelTexture[kCockpitPanelSlots]{};

namespace glide {

Renderer R;

namespace {

constexpr const char* kSource = "3dfx";

// While null, GlideTextureLoad falls back to GameScene.
GlideScene (*g_sceneSource)() = nullptr;
uint8_t* (*g_textureFind)(const char*) = nullptr;

// The reduction's palette and its 5-6-5 cache (reset per set).
const uint8_t (*g_reducePalette)[3] = nullptr;
bool g_lightTexels = false;
// Indexed by 5-6-5 colour; -1 means not worked out yet, otherwise the palette index GlideTexReduce
// chose.
std::vector<int16_t> g_cache(65536, -1);

// Reduced texels of every page, kept for the card's lifetime as the data
// pointers of the descriptors.
std::vector<std::vector<uint8_t>> g_texels;

// row picks one of the 64-texel-high bands of the sun texture, and alphaReduction is subtracted
// from the intensity of the flare point. size is scaled by screen width in GlideDrawFlare.
struct FlareElement {
  double size;
  int32_t red, green, blue, alphaReduction, row;
};
constexpr FlareElement kFlare[13] = {
    {300.0, 250, 230, 230, 0, 0}, {100.0, 250, 80, 70, 50, 1}, {20.0, 40, 35, 44, 0, 2},
    {50.0, 80, 70, 40, 0, 1},     {35.0, 41, 22, 19, 0, 2},    {20.0, 150, 150, 150, 0, 1},
    {40.0, 120, 70, 70, 10, 1},   {40.0, 41, 22, 19, 20, 2},   {70.0, 36, 22, 49, 30, 3},
    {150.0, 47, 68, 38, 70, 3},   {25.0, 36, 45, 64, 40, 2},   {230.0, 59, 49, 38, 60, 3},
    {100.0, 250, 220, 210, 10, 1},
};

const char* const kPanelNames[5] = {"cockp2", "cockp3", "cockp8", "cockp9", "cockp10"};
// Runs parallel to kPanelNames: entry 2, "cockp8", goes to slot 8. Both lists must change
// together.
constexpr int32_t kPanelSlots[5] = {2, 3, 8, 9, 10};
const char* const kQuarterNames[4] = {"bu1mult0", "terr3m0", "terr2m0", "terr0m0"};

// The order of the sets is fixed: GlideTextureLoad gives set 0 palette offset 0, and
// GlideDrawFaces tells sets 1 and 2 apart by page base. A texture block that is not found becomes
// a set with no pages, which uploads nothing.
GlideScene GameScene() {
  GlideScene s{};
  const char* dir = GetScenarioDir();
  TexBlock* scene = TexLookup(dir, "SCENE");
  TexBlock* fixed = TexLookup("FIXED\\", "TEXTURE");
  TexBlock* scenario = TexLookup(dir, "TEXTURE");
  auto set = [](TexBlock* b, const Clut& clut) {
    return GlideTextureSet{b ? b->pageBase : nullptr, b ? TexBlockPages(b) : 0, clut.palette};
  };
  s.sets[0] = set(scene, SceneClut);
  s.sets[1] = set(fixed, FixedClut);
  s.sets[2] = set(scenario, ObjectClut);
  return s;
}

uint8_t* FindTexture(const char* name) {
  return g_textureFind ? g_textureFind(name) : TextureFind(name);
}

// Packs red into the top byte and alpha into the lowest, clamping each channel first so that an
// overflow cannot spill into its neighbour. Rgba(0, 255, 0, 150) gives 0x00FF0096.
uint32_t Rgba(int r, int g, int b, int a) {
  return uint32_t(std::clamp(r, 0, 255)) << 24 | uint32_t(std::clamp(g, 0, 255)) << 16 |
         uint32_t(std::clamp(b, 0, 255)) << 8 | uint32_t(std::clamp(a, 0, 255));
}

// The low bits stay zero, so full white widens to 248, 252, 248 rather than 255.
uint32_t Widen565(uint16_t c, int alpha) {
  return Rgba((c >> 11) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3, alpha);
}

double ObjectLightAverage() {
  const Rgb8& o = Light.objectLightColour;
  return (double(o.r) + double(o.g) + double(o.b)) / 3.0;
}

// Building the palette pairs of one 128-colour palette.
void PaletteBuild(uint32_t normal[128], uint32_t night[128], const uint8_t (*pal)[3], double b) {
  // A null palette counts as black. The night entry is green only: the brightest channel plus half
  // the object light average, capped at 255. Colour (40, 100, 60) with an average of 128 gives 100
  // + 64 = 164.
  for (int i = 0; i < 128; ++i) {
    const int r = pal ? pal[i][0] : 0, g = pal ? pal[i][1] : 0, bl = pal ? pal[i][2] : 0;
    normal[i] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(bl);
    const int v = std::min(255, std::max({r, g, bl}) + int(b * 0.5));
    night[i] = uint32_t(v) << 8;
  }
}

// The light colour is weighted by w and added to the unweighted base. With lightFloor 100, f is
// 0.175, so w runs from 0.35 at index 0 to 2.0 at index 248 and slightly above 2 beyond that; the
// clamp catches sums over 255.
void LightTableBuild(float table[256][4], const Rgb8& base, const Rgb8& light) {
  const double f = (double(Light.lightFloor) + 75.0) * 0.001;
  for (int i = 0; i < 256; ++i) {
    const double w = 2.0 * (f + (1.0 - f) * double(i) / 248.0);
    table[i][0] = float(std::clamp(base.r + w * light.r, 0.0, 255.0));
    table[i][1] = float(std::clamp(base.g + w * light.g, 0.0, 255.0));
    table[i][2] = float(std::clamp(base.b + w * light.b, 0.0, 255.0));
    table[i][3] = 0;
  }
}

// Green only, starting at 51.2 + b, so even light index 0 stays visible. With b = 128 it starts at
// 179.2 and is held at 255 from index 95 on.
void NightTableBuild(float table[256][4], double b) {
  for (int i = 0; i < 256; ++i) {
    table[i][0] = table[i][2] = table[i][3] = 0;
    table[i][1] = float(std::clamp(0.8 * i + 51.2 + b, 0.0, 255.0));
  }
}

[[noreturn]] void OutOfMemory(int line) {
  grGlideShutdown();
  FatalError("Not enough texture ram on the 3dfx card", kSource, line);
}

// Sends `info` at the next free address; false when it does not fit.
bool Send(const GlideTexInfo& info, int32_t* address) {
  // The sum is widened to 64 bits before the comparison so it cannot wrap. When the texture does
  // not fit, neither *address nor R.nextAddress changes.
  const uint32_t need = grTexTextureMemRequired(3, &info);
  if (uint64_t(R.nextAddress) + need > grTexMaxAddress(0)) return false;
  *address = int32_t(R.nextAddress);
  grTexDownloadMipMap(0, R.nextAddress, 3, &info);
  R.nextAddress += need;
  return true;
}

// Puts an alpha in the high byte and the palette index in the low one; 0x85 becomes 0x7A85. Index
// 0x80, the transparent colour after the 128 offset, gets 0x79 = 121, one below the alpha
// reference of 122 that GlideDrawFireball puts back, while the other alphas are 122 or more.
uint16_t AlphaTexel(int v) {
  const int a = v == 0x80 ? 0x79 : v == 0x82 ? 0x84 : v == 0x83 ? 0x82 : 0x7A;
  return uint16_t(a << 8 | (v & 0xFF));
}

// Appends one descriptor per 256 x 256 page, in page order, so that a face finds its texture at
// setFirst[set] + page. offset is 0 or 128 and moves the indices into the lower or upper half of
// the palette; a nonzero offset also turns on the special colours of GlideTexReduce.
void AllocTexturePages(const GlideTextureSet& set, int32_t offset, int32_t setIndex) {
  uint8_t* panels[5];
  uint8_t* quarters[4];
  for (int i = 0; i < 5; ++i) panels[i] = FindTexture(kPanelNames[i]);
  for (int i = 0; i < 4; ++i) quarters[i] = FindTexture(kQuarterNames[i]);
  R.setFirst[setIndex] = R.descriptorCount;
  R.setCount[setIndex] = 0;
  for (int32_t p = 0; p < set.pageCount; ++p) {
    uint8_t* page = set.pages + size_t(p) * 65536;
    TextureDescriptor d{};
    d.info.smallLod = d.info.largeLod = 1;
    d.info.aspect = 3;
    d.info.format = 5;
    // Panel and quarter pages are recognised by address: the named texture has to begin exactly at
    // the start of the page.
    int panel = -1;
    for (int i = 0; i < 5; ++i)
      if (panels[i] && panels[i] == page) panel = i;
    bool quarter = false;
    for (int i = 0; i < 4; ++i)
      if (quarters[i] && quarters[i] == page) quarter = true;
    std::vector<uint8_t> texels;
    if (panel >= 0) {
      // Page bytes hold the colour number doubled, hence the shift. The page is rewritten in place
      // and serves as the upload data itself, so from here on it holds palette indices, not source
      // bytes.
      for (int i = 0; i < 65536; ++i) page[i] = uint8_t((page[i] >> 1) + offset);
      d.info.smallLod = d.info.largeLod = 0;
      d.info.data = page;
      CockpitPanelSlot& slot = CockpitPanelTexture[kPanelSlots[panel]];
      // Taken before Send, because that is the address Send is about to use; afterwards
      // nextAddress already points past the page.
      slot.address = int32_t(R.nextAddress);
      slot.info = GlideTexInfo{0, 0, 4, 10, page};
    } else if (quarter) {
      // Each 4 x 4 block becomes one 16-bit texel, 64 x 64 in all.
      texels.resize(64 * 64 * 2);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const int v = GlideTexReduce(page + y * 4 * 256 + x * 4, 4, offset != 0) + offset;
          const uint16_t t = AlphaTexel(v);
          std::memcpy(&texels[size_t(y * 64 + x) * 2], &t, 2);
        }
      d.info.smallLod = d.info.largeLod = 2;
      d.info.format = 14;
    } else {
      // The usual case: each 2 x 2 block becomes one 8-bit texel, 128 x 128 in all.
      texels.resize(128 * 128);
      bool light = false;
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
          const int v = GlideTexReduce(page + y * 2 * 256 + x * 2, 2, offset != 0) + offset;
          texels[size_t(y * 128 + x)] = uint8_t(v);
          // With offset 128 these are the special colours 2 and 3. One such texel is enough to
          // turn the whole page into 16-bit texels with alpha, since a texture has a single
          // format. With offset 0 the indices end at 127 and this cannot happen.
          if (v == 0x82 || v == 0x83) light = true;
        }
      if (light) {
        std::vector<uint8_t> wide(128 * 128 * 2);
        for (int i = 0; i < 128 * 128; ++i) {
          const uint16_t t = AlphaTexel(texels[size_t(i)]);
          std::memcpy(&wide[size_t(i) * 2], &t, 2);
        }
        texels.swap(wide);
        d.info.format = 14;
      }
    }
    if (!texels.empty()) {
      // The descriptor keeps a raw pointer into the stored vector. Later growth of g_texels moves
      // the inner vectors but not their heap buffers, so the pointer holds until g_texels is
      // cleared.
      g_texels.push_back(std::move(texels));
      d.info.data = g_texels.back().data();
    }
    if (!Send(d.info, &d.address)) {
      grGlideShutdown();
      // The number reported includes the page that failed.
      FatalError(ErrorFormat(" %d Pages left to allocate on 3dfx", int(set.pageCount - p)).c_str(),
                 kSource, 796);
    }
    R.descriptors.push_back(d);
    ++R.descriptorCount;
    ++R.setCount[setIndex];
  }
}

// The misc textures.
void LoadSmoke() {
  // Halving brings the bytes into 0..127.
  std::vector<uint8_t> raw(4096);
  FileReadAt(raw.data(), "misc\\", "smoke", ".bmp", 4096, 850, 0);
  R.smoke.resize(4096);
  for (int i = 0; i < 4096; ++i) R.smoke[size_t(i)] = uint8_t((raw[size_t(i)] >> 1) & 0x7F);
}

// Joins two pictures into 16-bit texels: "fire3dfx" gives the colour index, "firealph" the alpha.
// In each file the palette starts at byte 32 and the indices follow it: 32 + 384 = 416 and 32 +
// 768 = 800. The 16384 texels are four frames of 4096, which GlideDrawFireball steps through.
void LoadFire() {
  std::vector<uint8_t> colours(384), index(16384), alphaColours(768), alphaIndex(16384);
  FileReadAt(colours.data(), "misc\\", "fire3dfx", ".raw", 384, 32, 0);
  FileReadAt(index.data(), "misc\\", "fire3dfx", ".raw", 16384, 416, 0);
  FileReadAt(alphaColours.data(), "misc\\", "firealph", ".raw", 768, 32, 0);
  FileReadAt(alphaIndex.data(), "misc\\", "firealph", ".raw", 16384, 800, 0);
  for (int i = 0; i < 128; ++i)
    R.firePalette[i] = uint32_t(colours[size_t(i) * 3]) << 16 |
                       uint32_t(colours[size_t(i) * 3 + 1]) << 8 | colours[size_t(i) * 3 + 2];
  R.fire.resize(16384);
  for (int i = 0; i < 16384; ++i) {
    // Moved to 128..255 because the fire palette is loaded into the upper half of the card's
    // palette.
    const int lo = (index[size_t(i)] & 0x7F) + 128;
    const uint8_t* c = &alphaColours[size_t(alphaIndex[size_t(i)]) * 3];
    const double sum = (double(c[0]) + double(c[1]) + double(c[2])) / 768.0;
    // The exponent darkens the middle tones a little: grey 128 gives a sum of 0.5 and an alpha of
    // 118, where a linear scale would give 127.
    const int a = std::clamp(int(255.0 * std::pow(sum, 1.1)), 0, 255);
    R.fire[size_t(i)] = uint16_t(a << 8 | lo);
  }
}

void LoadSun() {
  std::vector<uint8_t> colours(243), index(16384);
  FileReadAt(colours.data(), "misc\\", "sun3dfx", ".raw", 243, 32, 0);
  FileReadAt(index.data(), "misc\\", "sun3dfx", ".raw", 16384, 275, 0);
  R.sun.resize(16384);
  for (int i = 0; i < 16384; ++i) {
    // Indices past the 81 colours of the file read as black.
    const int k = index[size_t(i)];
    const int sum = k < 81 ? colours[size_t(k) * 3] + colours[size_t(k) * 3 + 1] +
                                 colours[size_t(k) * 3 + 2]
                           : 0;
    // Reduces the colour to one intensity and takes 8 off, so that near-black texels vanish: a
    // channel sum of 27 or less becomes 0, white becomes 246.
    R.sun[size_t(i)] = uint8_t(std::clamp(int(255.0 * sum / 768.0) - 8, 0, 255));
  }
}

// Writes entries 128..255 only. The comparison is by owner, not by content, so code that changes a
// table already on the card must also clear paletteOwner, as GlideSetSkyColours does.
void SendPaletteUpper(int32_t owner, const uint32_t* table) {
  if (R.paletteOwner == owner) return;
  grTexDownloadTablePartial(0, 2, table, 128, 255);
  R.paletteOwner = owner;
}

// oow is 1, so texture coordinates can be given as they are. A caller that wants perspective has
// to overwrite oow in both places and multiply s and t by it.
GlideVertex Vertex(float x, float y, float r, float g, float b, float a) {
  GlideVertex v{};
  v.x = x, v.y = y, v.r = r, v.g = g, v.b = b, v.a = a, v.oow = 1.0f;
  v.tmu[0].oow = 1.0f;
  return v;
}

bool Projected(const RasterFace& f) {
  // The range test comes first because it guards the table access after it.
  for (const FaceCorner& c : f.corner)
    if (c.vertex >= kVertexTableSize || ProjectedVertexTable[c.vertex].y == kVertexNotProjected)
      return false;
  return true;
}

// A change of setting within the face run: sent only when it differs.
struct FaceSettings {
  // None of these start values is ever requested, so the first request of each kind goes to the
  // card. The cache lives for one GlideDrawFaces call and assumes nothing about the state left by
  // earlier drawing.
  int itrgb = -1, alphaFunc = -1, alphaCombine = -1, blend = -1, colourCombine = -1;
  uint32_t constant = 0xFFFFFFFEu;
};

[[noreturn]] void LockFault(const char* message, int line) { FatalError(message, kSource, line); }

}  // namespace

// Only records which group of settings is active and counts the changes; the caller sends the
// settings. kGlideStateNone makes the next cached drawer send its full set.
void SetStateSet(int32_t set) {
  if (R.stateSet == set) return;
  R.stateSet = set;
  ++R.stateSetChanges;
}

// GlideLfbLockState is 1 while locked and 2 after an unlock. Taking a second lock is fatal, and a
// refused lock is retried until Glide grants it. The pitch is kept in 16-bit pixels, hence half
// the byte stride.
void LfbLockWith(int type, int pipeline, int line) {
  if (GlideLfbLockState == 1) LockFault("TRYING TO LOCK WHEN ALREADY LOCKED", line);
  GlideLfbInfo info{};
  while (grLfbLock(type, 1, 0, 0, pipeline, &info) != 1) {
  }
  GlideLfbLockState = 1;
  R.lfb = static_cast<uint16_t*>(info.ptr);
  R.lfbPitch = info.strideInBytes / 2;
}

// The type must be the one used for the lock, which is why the public functions come in matching
// pairs.
void LfbUnlockWith(int type, int line) {
  if (GlideLfbLockState == 2) LockFault("TRYING TO UNLOCK WHEN ALREADY UNLOCKED", line);
  while (grLfbUnlock(type, 1) != 1) {
  }
  GlideLfbLockState = 2;
}

}  // namespace glide

using glide::R;

void GlideSetSceneSource(GlideScene (*source)()) { glide::g_sceneSource = source; }
void GlideSetTextureFind(uint8_t* (*find)(const char*)) { glide::g_textureFind = find; }

// The snapshot is a single static object: a reference from an earlier call shows the new values
// after the next one.
const GlideRendererState& GlideState() {
  static GlideRendererState s;
  s.stateSet = R.stateSet;
  s.boundTexture = R.boundTexture;
  s.paletteOwner = R.paletteOwner;
  s.fireFrame = R.fireFrame;
  s.texturesLoaded = R.texturesLoaded;
  s.paletteSent = R.paletteSent;
  s.nightVision = R.nightVisionSent;
  s.stateSetChanges = R.stateSetChanges;
  s.nextAddress = R.nextAddress;
  s.descriptorCount = R.descriptorCount;
  for (int i = 0; i < 3; ++i) s.setFirst[i] = R.setFirst[i], s.setCount[i] = R.setCount[i];
  return s;
}

// The pointer goes stale when GlideTextureLoad refills the list.
const TextureDescriptor* GlideDescriptors() { return R.descriptors.data(); }

// Drops all assumptions about what the card holds, so the next drawing sends everything again.
// With texturesLoaded false, sky, fireballs and flares draw nothing until GlideTextureLoad has
// run. Descriptors and addresses are left alone.
void GlideResetState() {
  R.texturesLoaded = false;
  R.paletteSent = false;
  R.nightVisionSent = false;
  R.fireFrame = -1;
  R.stateSet = kGlideStateNone;
  R.boundTexture = -1;
  R.paletteOwner = kGlideOwnerNone;
}

void GlideClearDepth() {
  if (!R.depthBuffer) return;
  grDepthBufferMode(2);
  // Colour writes are masked off so that the clear reaches only the depth values.
  grColorMask(0, 0);
  grDepthMask(1);
  grBufferClear(0, 0, 0xFFFF);
}

// Sends part of a panel page again after its bytes have changed. Rows are 256 bytes and the last
// row is inclusive: firstRow 10 with rowCount 4 sends rows 10 to 13, starting at byte 2560. Ranges
// that leave the page are ignored whole, not trimmed.
void GlideTexUpdateRows(int32_t slot, int32_t firstRow, int32_t rowCount) {
  if (slot < 0 || slot >= kCockpitPanelSlots || rowCount <= 0 || firstRow < 0 ||
      firstRow + rowCount > 256)
    return;
  const CockpitPanelSlot& s = CockpitPanelTexture[slot];
  if (!s.info.data) return;
  grTexDownloadMipMapLevelPartial(0, uint32_t(s.address), 0, 0, 4, 10, 3,
                                  static_cast<uint8_t*>(s.info.data) + firstRow * 256, firstRow,
                                  firstRow + rowCount - 1);
}

bool GlideLightTexelsAllowed(double hours) {
  // Works on a twelve-hour cycle: 16.5 gives 4 and is allowed, 17 gives 5 and is not, 22 gives 10
  // and is. A negative time of an hour or more leaves a negative remainder and is refused.
  const int h = int(hours) % 12;
  return (h >= 0 && h <= 4) || h == 10 || h == 11;
}

// Must run before the first reduction with another palette, because cached answers are valid for
// one palette only. They also depend on the specials argument of GlideTexReduce, so that has to
// stay the same until the next call here. The palette is kept by pointer and must outlive the
// reductions.
void GlideReduceBegin(const uint8_t (*palette)[3], bool lightTexelsAllowed) {
  glide::g_reducePalette = palette;
  glide::g_lightTexels = lightTexelsAllowed;
  std::fill(glide::g_cache.begin(), glide::g_cache.end(), int16_t(-1));
}

// Reduces an n x n block, with rows 256 bytes apart, to one palette index: a special colour if it
// occurs twice, 0 if the block is mostly transparent, otherwise the palette entry nearest to the
// average of the visible texels.
int32_t GlideTexReduce(const uint8_t* block, int32_t n, bool specials) {
  const uint8_t (*pal)[3] = glide::g_reducePalette;
  int twos = 0, threes = 0, transparent = 0;
  int sr = 0, sg = 0, sb = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int d = block[y * 256 + x] >> 1;
      if (specials) {
        // Two texels suffice, so small lights survive the reduction; whichever special reaches two
        // first wins. A single one is averaged like an ordinary colour, as is colour 2 when light
        // texels are not allowed.
        if (d == 2 && glide::g_lightTexels && ++twos == 2) return 2;
        if (d == 3 && ++threes == 2) return 3;
      }
      if (d == 0) {
        ++transparent;
        continue;
      }
      if (pal) sr += pal[d][0], sg += pal[d][1], sb += pal[d][2];
    }
  // The limit is 4 of 4 texels for n = 2 and 10 of 16 for n = 4. Below it at least one texel is
  // visible, so the division by seen cannot be by zero.
  if (transparent >= n * n / 2 + 2) return 0;
  const int seen = n * n - transparent;
  int r, g, b;
  if (transparent > 0) {
    r = sr / seen, g = sg / seen, b = sb / seen;
  } else {
    // Shifting by n divides by n * n only because 2 * 2 = 1 << 2 and 4 * 4 = 1 << 4; other block
    // sizes would need a real division.
    r = sr >> n, g = sg >> n, b = sb >> n;
  }
  const int key = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  if (glide::g_cache[size_t(key)] >= 0) return glide::g_cache[size_t(key)];
  // The search uses the colour cut down to the precision of the key, so colours sharing a key get
  // the same answer whichever comes first. (203, 101, 50) is searched as (200, 100, 48).
  const int tr = r & 0xF8, tg = g & 0xFC, tb = b & 0xF8;
  int best = specials ? 4 : 1;
  int64_t bestDist = INT64_MAX;
  // With specials the search starts at 4, so an averaged colour can never turn into one of the
  // special indices 2 and 3. Index 0 is left out either way, as it means transparent.
  for (int i = specials ? 4 : 1; i < 128; ++i) {
    const int dr = (pal ? pal[i][0] : 0) - tr, dg = (pal ? pal[i][1] : 0) - tg,
              db = (pal ? pal[i][2] : 0) - tb;
    const int64_t dist = 2 * dr * dr + 4 * dg * dg + db * db;
    // The strict comparison keeps the lowest index among equally near entries.
    if (dist < bestDist) bestDist = dist, best = i;
  }
  glide::g_cache[size_t(key)] = int16_t(best);
  return best;
}

// Needs Light already set to the time of day, since palettes, light tables and the light texel
// rule come from it. Texture memory is filled from its lowest address with no gaps kept for later:
// the three sets, then ramp, smoke, fire and sun. Running out is fatal.
void GlideTextureLoad() {
  using namespace glide;
  const GlideScene scene = g_sceneSource ? g_sceneSource() : GameScene();
  const double b = ObjectLightAverage();
  for (int s = 0; s < 3; ++s) PaletteBuild(R.palNormal[s], R.palNight[s], scene.sets[s].palette, b);
  LightTableBuild(R.terrainLight, Light.glideColour, Light.terrainLightColour);
  LightTableBuild(R.objectLight, Light.glideColour, Light.objectLightColour);
  NightTableBuild(R.nightLight, b);
  const bool lightTexels = GlideLightTexelsAllowed(Light.time);
  // The descriptors go before g_texels because they point into it.
  R.descriptors.clear();
  R.descriptorCount = 0;
  g_texels.clear();
  R.nextAddress = grTexMinAddress(0);
  for (int s = 0; s < 3; ++s) {
    // GlideDrawFaces recognises the set of a face run by this address.
    R.setPages[s] = scene.sets[s].pages;
    GlideReduceBegin(scene.sets[s].palette, lightTexels);
    // Scene texels use palette entries 0..127, the other two sets 128..255, the half that
    // SendPaletteUpper replaces.
    AllocTexturePages(scene.sets[s], s == 0 ? 0 : 128, s);
  }
  // The palette ramp: row 0 holds 128..255; the rows below repeat it.
  R.ramp.assign(128 * 16, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 128; ++x) R.ramp[size_t(y * 128 + x)] = uint8_t(128 + x);
  R.rampInfo = GlideTexInfo{1, 1, 0, 5, R.ramp.data()};
  if (!Send(R.rampInfo, &R.rampAddress)) OutOfMemory(1334);
  LoadSmoke();
  R.smokeInfo = GlideTexInfo{2, 2, 3, 2, R.smoke.data()};
  if (!Send(R.smokeInfo, &R.smokeAddress)) OutOfMemory(1361);
  LoadFire();
  // Fire memory is reserved here; its frames go down when drawn.
  R.fireInfo = GlideTexInfo{2, 2, 3, 14, R.fire.data()};
  {
    // Room for one frame only, since the four frames take turns at this address. GlideDrawFireball
    // sends a frame when it differs from R.fireFrame, so after a reload that must be -1, as
    // GlideResetState sets it.
    const uint32_t need = grTexTextureMemRequired(3, &R.fireInfo);
    if (uint64_t(R.nextAddress) + need > grTexMaxAddress(0)) OutOfMemory(1388);
    R.fireAddress = int32_t(R.nextAddress);
    R.nextAddress += need;
  }
  LoadSun();
  R.sunInfo = GlideTexInfo{0, 0, 5, 2, R.sun.data()};
  if (!Send(R.sunInfo, &R.sunAddress)) OutOfMemory(1414);
  R.texturesLoaded = true;
}

const uint16_t* GlideFireTexels() { return R.fire.empty() ? nullptr : R.fire.data(); }
const uint8_t* GlideSunTexels() { return R.sun.empty() ? nullptr : R.sun.data(); }

// Only the flag changes here. The base colour follows at the next GlideFrameValues, and a palette
// on the card stays until its owner changes or is cleared.
void GlideSetNightVision(bool on) { R.nightVision = on; }
void GlideSetLineColour(uint16_t colour565) { R.lineColour565 = colour565; }

// The alpha byte is left zero for the caller to fill in.
uint32_t glide::LightTexelConstant() {
  return R.nightVision ? 0x00FF0000u : 0xFFFFFF00u;
}

// Draws a run of faces that all belong to one texture set. Faces with an unprojected corner, blit
// pictures and faces turned away are skipped. At the end the blend, depth and alpha settings are
// put back and the shared records cleared, because the settings made here belong to no recorded
// state set.
void GlideDrawFaces(const RasterFace* first, const RasterFace* meshFaces, int32_t count,
                    const uint8_t* textureBase) {
  (void)meshFaces;
  if (!first || count <= 0) return;
  // The set: the fixed models' pages or the scenario's, known by the base.
  const int32_t set = textureBase && textureBase == R.setPages[1] ? 1 : 2;
  const uint32_t* table = R.nightVision ? R.palNight[set] : R.palNormal[set];
  glide::SendPaletteUpper(set == 1 ? kGlideOwnerFixed : kGlideOwnerScenario, table);
  grCullMode(0);
  if (!R.nightVision) grFogMode(1);
  const uint32_t lineColour =
      R.nightVision ? glide::Rgba(0, 255, 0, 150) : glide::Widen565(R.lineColour565, 150);
  grTexCombine(0, 1, 0, 1, 0, 0, 0);
  // Haze travels as the vertex alpha: a ModelHazeLevel of 512 with fogAmount 256 gives 512 * 0.25
  // = 128. One value serves the whole run.
  const float alpha = float(std::clamp(ModelHazeLevel, 0, 1023)) * R.fogScale;
  if (R.depthBuffer) {
    grDepthBufferMode(2);
    grDepthMask(1);
  }
  // Forces the first textured face to select its texture, whatever was bound before.
  R.boundTexture = -1;
  glide::FaceSettings fs;
  auto itrgb = [&](int v) {
    if (fs.itrgb != v) grAlphaControlsITRGBLighting(fs.itrgb = v);
  };
  auto constant = [&](uint32_t v) {
    if (fs.constant != v) grConstantColorValue(fs.constant = v);
  };
  auto alphaFunc = [&](int v) {
    if (fs.alphaFunc != v) grAlphaTestFunction(fs.alphaFunc = v);
  };
  auto alphaCombine = [&](int other) {
    if (fs.alphaCombine != other) grAlphaCombine(3, 8, 1, fs.alphaCombine = other, 0);
  };
  auto blend = [&](int src, int dst) {
    // Joins both factors into one number for the comparison; it is unique as long as dst stays
    // below 16.
    const int key = src * 16 + dst;
    if (fs.blend != key) grAlphaBlendFunction(src, dst, 4, 0), fs.blend = key;
  };
  auto colourCombine = [&](int kind) {
    if (fs.colourCombine == kind) return;
    fs.colourCombine = kind;
    if (kind == 0)
      grColorCombine(1, 0, 1, 2, 0);
    else
      grColorCombine(3, 1, 0, 1, 0);
  };
  const float (*objectTable)[4] = R.nightVision ? R.nightLight : R.objectLight;
  const int32_t base = R.setFirst[set];
  for (int32_t n = 0; n < count; ++n) {
    const RasterFace& f = first[n];
    if (!glide::Projected(f) || (f.flags & kFaceBlitPicture)) continue;
    const ProjectedVertex& p0 = ProjectedVertexTable[f.corner[0].vertex];
    const ProjectedVertex& p1 = ProjectedVertexTable[f.corner[1].vertex];
    const ProjectedVertex& p2 = ProjectedVertexTable[f.corner[2].vertex];
    // Twice the signed screen area. Corners (10,10), (10,0), (0,0) give 100 and are drawn; the
    // reverse order gives -100 and is skipped, as are faces of zero area. Lines have no facing and
    // are exempt.
    const int64_t cross = int64_t(p0.x - p1.x) * (p2.y - p1.y) + int64_t(p1.y - p0.y) * (p2.x - p1.x);
    if (!(f.flags & kFaceLine) && cross < 1) continue;
    if (f.flags & kFaceLine) {
      int32_t out[4];
      // A negative return value or a negative first coordinate both mean that nothing of the line
      // is left on screen.
      if (RasterLineClip(p0.x, p0.y, p1.x, p1.y, GlideScreenWidth(), GlideScreenHeight(), out) <
              0 ||
          out[0] < 0)
        continue;
      itrgb(0);
      constant(lineColour);
      alphaFunc(7);
      alphaCombine(2);
      blend(4, 0);
      colourCombine(0);
      GlideVertex a = glide::Vertex(float(out[0]), float(out[1]), 0, 0, 0, 0);
      GlideVertex b = glide::Vertex(float(out[2]), float(out[3]), 0, 0, 0, 0);
      grDrawLine(&a, &b);
      continue;
    }
    // Page numbers in a face count from the start of its own set.
    const int32_t index = base + f.page;
    const bool panel = (f.flags & kFacePicture) != 0;
    if (index < R.descriptorCount && index != R.boundTexture) {
      const TextureDescriptor& d = R.descriptors[size_t(index)];
      if (d.info.format == 14) {
        itrgb(1);
        constant(glide::LightTexelConstant() | 100u);
      } else {
        itrgb(0);
        constant(lineColour);
      }
      if (panel) {
        const GlideTexInfo& pi = CockpitPanelTexture[2].info;
        // A panel face reads the address of its own page, but with the shape and format recorded
        // for the panel slots instead of those in the page's descriptor.
        GlideTexInfo info{0, 0, 4, 10, pi.data ? pi.data : d.info.data};
        grTexSource(0, uint32_t(d.address), 3, &info);
      } else {
        grTexSource(0, uint32_t(d.address), 3, &d.info);
      }
      R.boundTexture = index;
    }
    if (f.flags & kFaceTranslucent) {
      alphaFunc(7);
      alphaCombine(2);
      blend(1, 5);
    } else {
      alphaFunc(6);
      alphaCombine(1);
      blend(4, 0);
    }
    colourCombine(1);
    GlideVertex v[3];
    for (int k = 0; k < 3; ++k) {
      const FaceCorner& c = f.corner[k];
      const ProjectedVertex& p = ProjectedVertexTable[c.vertex];
      float r, g, b;
      // Panels are drawn at full brightness. Flat faces use FlatLight only when kFaceMixLight is
      // set and are otherwise full as well; the rest look up a light colour per corner.
      if (panel) {
        r = g = b = 255;
      } else if (f.flags & kFaceFlat) {
        r = g = b = (f.flags & kFaceMixLight) ? float(std::clamp(FlatLight, 0, 255)) : 255.0f;
      } else {
        const float* e = objectTable[VertexLightTable[c.light] & 0xFF];
        r = e[0], g = e[1], b = e[2];
      }
      v[k] = glide::Vertex(float(p.x), float(p.y), r, g, b, alpha);
      // Depth is held at 1 or more, which keeps the division defined and oow at 1 at most. Glide
      // expects s and t already multiplied by oow: u = 128 at depth 4 gives oow 0.25 and sow 32.
      const float depth = std::max(VertexDepthTable[c.vertex], 1.0f);
      v[k].oow = 1.0f / depth;
      v[k].tmu[0].sow = float(c.u) * v[k].oow;
      v[k].tmu[0].tow = float(c.v) * v[k].oow;
      v[k].tmu[0].oow = v[k].oow;
    }
    guDrawTriangleWithClip(&v[0], &v[1], &v[2]);
  }
  grAlphaCombine(3, 8, 1, 2, 0);
  grAlphaBlendFunction(4, 0, 4, 0);
  grDepthBufferMode(0);
  grDepthMask(0);
  grAlphaControlsITRGBLighting(0);
  grAlphaTestFunction(7);
  // No texture and no state set is claimed as current, so the next drawer sends its own.
  R.boundTexture = -1;
  R.stateSet = kGlideStateNone;
}

void GlideSetSkyColours(const uint32_t colours[128]) {
  // Unchanged colours keep the palette on the card. Changed ones give up the ownership, or
  // SendPaletteUpper would take the old sky palette for the new one.
  if (std::equal(colours, colours + 128, R.skyPalette)) return;
  std::copy(colours, colours + 128, R.skyPalette);
  if (R.paletteOwner == kGlideOwnerSky) R.paletteOwner = kGlideOwnerNone;
}

// Draws faces first up to but not including end. A boundTexture of -2 stands for the ramp, which
// has no descriptor index.
void GlideDrawSkyFaces(const RasterFace* faces, int32_t first, int32_t end) {
  if (!faces || !R.texturesLoaded) return;
  if (R.stateSet != kGlideStateNone || R.boundTexture != -2) {
    grTexSource(0, uint32_t(R.rampAddress), 3, &R.rampInfo);
    R.boundTexture = -2;
  }
  grCullMode(0);
  grFogMode(0);
  grAlphaBlendFunction(4, 0, 4, 0);
  grColorCombine(3, 8, 1, 1, 0);
  grTexCombine(0, 1, 0, 1, 0, 0, 0);
  glide::SendPaletteUpper(kGlideOwnerSky, R.skyPalette);
  glide::SetStateSet(kGlideStateNone);
  for (int32_t i = first; i < end; ++i) {
    const RasterFace& f = faces[i];
    if (!glide::Projected(f)) continue;
    GlideVertex v[3];
    for (int k = 0; k < 3; ++k) {
      const ProjectedVertex& p = ProjectedVertexTable[f.corner[k].vertex];
      v[k] = glide::Vertex(float(p.x), float(p.y), 255, 255, 255, 0);
      // About 1/65435, the same for every corner, so the sky is mapped without perspective at a
      // very great depth.
      v[k].oow = 1.5282341e-05f;
      // s runs 0..256 over the ramp's 128 texels: colour index v reads
      // palette entry 128 + v / 2.
      v[k].tmu[0].sow = float(f.corner[k].v) * v[k].oow;
      v[k].tmu[0].tow = 0;
      v[k].tmu[0].oow = v[k].oow;
    }
    guDrawTriangleWithClip(&v[0], &v[1], &v[2]);
  }
}

// Both end coordinates are inclusive, hence the + 1 on the far edges: x0 = 10 and x1 = 19 cover
// ten columns. The rectangle is split into two triangles along the diagonal from a to c.
void GlideFillRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t rgba) {
  grAlphaControlsITRGBLighting(0);
  grAlphaTestFunction(7);
  grConstantColorValue(rgba);
  grFogMode(0);
  grColorCombine(1, 0, 1, 2, 0);
  grAlphaCombine(3, 8, 1, 2, 0);
  grAlphaBlendFunction(1, 5, 4, 0);
  grCullMode(0);
  glide::SetStateSet(kGlideStateNone);
  GlideVertex a = glide::Vertex(float(x0), float(y0), 0, 0, 0, 0);
  GlideVertex b = glide::Vertex(float(x1 + 1), float(y0), 0, 0, 0, 0);
  GlideVertex c = glide::Vertex(float(x1 + 1), float(y1 + 1), 0, 0, 0, 0);
  GlideVertex d = glide::Vertex(float(x0), float(y1 + 1), 0, 0, 0, 0);
  grDrawTriangle(&a, &b, &c);
  grDrawTriangle(&a, &c, &d);
}

// Sends only the colour; texture and combine settings must already be in place. The half width is
// size * 1.4 cut to a whole number, so size 10 gives a square 28 pixels wide.
void GlideDrawSprite(int32_t x, int32_t y, int32_t size, uint16_t colour565) {
  uint32_t c = glide::Widen565(colour565, 70);
  // Clears red and blue and keeps green and alpha.
  if (R.nightVision) c &= 0x00FF00FFu;
  grConstantColorValue(c);
  const float h = float(int(size * 1.4));
  const float corners[4][4] = {{-h, -h, 0, 0}, {h, -h, 255, 0}, {h, h, 255, 255}, {-h, h, 0, 255}};
  GlideVertex v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = glide::Vertex(float(x) + corners[i][0], float(y) + corners[i][1], 0, 0, 0, 0);
    v[i].tmu[0].sow = corners[i][2];
    v[i].tmu[0].tow = corners[i][3];
  }
  guDrawTriangleWithClip(&v[0], &v[1], &v[2]);
  guDrawTriangleWithClip(&v[0], &v[2], &v[3]);
}

void GlideDrawPoint(int32_t x, int32_t y, int32_t red, int32_t green, int32_t blue,
                    int32_t alpha) {
  // A run of points pays for the settings once; after that only the colour changes.
  if (R.stateSet != kGlideStatePoint) {
    grAlphaControlsITRGBLighting(0);
    grAlphaTestFunction(7);
    grAlphaCombine(3, 8, 1, 2, 0);
    grAlphaBlendFunction(1, 5, 4, 0);
    grColorCombine(1, 0, 1, 2, 0);
    grFogMode(0);
    glide::SetStateSet(kGlideStatePoint);
  }
  // An alpha below 2 is raised to 2, so even a faded point is still blended in.
  grConstantColorValue(glide::Rgba(red, green, blue, std::max(alpha, 2)));
  GlideVertex v = glide::Vertex(float(x), float(y), 0, 0, 0, 0);
  grDrawPoint(&v);
}

void GlideDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t red, int32_t green,
                   int32_t blue, float alpha0, float alpha1) {
  int32_t out[4];
  if (RasterLineClip(x0, y0, x1, y1, GlideScreenWidth(), GlideScreenHeight(), out) < 0 ||
      out[0] < 0)
    return;
  if (R.stateSet != kGlideStateLine) {
    grFogMode(0);
    grAlphaControlsITRGBLighting(0);
    grAlphaTestFunction(7);
    grAlphaCombine(3, 8, 1, 0, 0);
    grAlphaBlendFunction(1, 5, 4, 0);
    grColorCombine(1, 0, 0, 2, 0);
    glide::SetStateSet(kGlideStateLine);
  }
  const float r = float(std::clamp(red, 0, 255)), g = float(std::clamp(green, 0, 255)),
              b = float(std::clamp(blue, 0, 255));
  // The two alphas go to the clipped ends as they are; they are not recomputed for the part cut
  // off.
  GlideVertex a = glide::Vertex(float(out[0]), float(out[1]), r, g, b,
                                std::clamp(alpha0, 0.0f, 255.0f));
  GlideVertex c = glide::Vertex(float(out[2]), float(out[3]), r, g, b,
                                std::clamp(alpha1, 0.0f, 255.0f));
  grDrawLine(&a, &c);
}

// With a null face list only the settings are made. baseColour carries alpha 0, so the OR sets the
// alpha to exactly 10.
void GlideDrawShadow(const RasterFace* faces, int32_t faceCount) {
  grAlphaCombine(3, 8, 1, 2, 0);
  grAlphaBlendFunction(4, 0, 4, 0);
  grColorCombine(1, 0, 1, 2, 0);
  grConstantColorValue(R.baseColour | 10u);
  grCullMode(2);
  grFogMode(0);
  glide::SetStateSet(kGlideStateNone);
  if (!faces) return;
  for (int32_t i = 0; i < faceCount; ++i) {
    const RasterFace& f = faces[i];
    if (!glide::Projected(f)) continue;
    GlideVertex v[3];
    for (int k = 0; k < 3; ++k) {
      const ProjectedVertex& p = ProjectedVertexTable[f.corner[k].vertex];
      v[k] = glide::Vertex(float(p.x), float(p.y), 0, 0, 0, 0);
    }
    guDrawTriangleWithClip(&v[0], &v[1], &v[2]);
  }
}

// Settings only; the drawing that follows uses the base colour with alpha 120.
void GlideShadowState() {
  grAlphaCombine(3, 8, 1, 2, 0);
  grAlphaBlendFunction(1, 5, 4, 0);
  grColorCombine(3, 8, 1, 2, 0);
  grCullMode(0);
  grFogMode(0);
  grConstantColorValue(R.baseColour | 120u);
  glide::SetStateSet(kGlideStateNone);
}

// Draws with whatever settings are current and placed at y + 1.
void GlideDrawSpan(int32_t x0, int32_t x1, int32_t y) {
  GlideVertex a = glide::Vertex(float(x0), float(y + 1), 0, 0, 0, 0);
  GlideVertex b = glide::Vertex(float(x1), float(y + 1), 0, 0, 0, 0);
  grDrawLine(&a, &b);
}

void GlideDrawFireball(int32_t x, int32_t y, double widthScale, double heightScale,
                       int32_t frame, int32_t age) {
  // The fireball shrinks with age: the factor is 2.8 at age 0 and 1.75 at age 64, and passes zero
  // shortly after age 170. Once either half size falls below one pixel nothing is drawn.
  const double k = 2.8 * (128.0 - 0.75 * age) / 128.0;
  const int32_t hw = int32_t(widthScale * k), hh = int32_t(heightScale * k);
  if (hw < 1 || hh < 1 || !R.texturesLoaded) return;
  if (R.stateSet != kGlideStateFire) {
    R.boundTexture = -1;
    // Sent directly rather than through SendPaletteUpper, so the owner has to be recorded by hand
    // for the others to notice that their palette is gone.
    grTexDownloadTablePartial(0, 2, R.firePalette, 128, 255);
    R.paletteOwner = kGlideOwnerFire;
    grAlphaControlsITRGBLighting(0);
    grAlphaTestFunction(6);
    grFogMode(0);
    grCullMode(0);
    grColorCombine(3, 1, 1, 1, 0);
    grAlphaCombine(6, 8, 1, 1, 0);
    grAlphaBlendFunction(1, 5, 4, 0);
    grTexSource(0, uint32_t(R.fireAddress), 3, &R.fireInfo);
    glide::SetStateSet(kGlideStateFire);
  }
  const int32_t f = std::clamp(frame, 0, 3);
  // Frames are 4096 texels apart in R.fire and share one card address, so a change of frame costs
  // a download.
  if (f != R.fireFrame) {
    GlideTexInfo info = R.fireInfo;
    info.data = R.fire.data() + size_t(f) * 4096;
    grTexDownloadMipMap(0, uint32_t(R.fireAddress), 3, &info);
    R.fireFrame = f;
  }
  // Opacity rises with age while the colour fades, blue fastest. Age 20 gives c = 100 and the
  // colour 215, 205, 165; c stops at 255 from age 51.
  const int c = std::clamp(int(age * 5.0), 0, 255);
  int red = std::clamp(255 - int(0.4 * c), 0, 255), green = std::clamp(255 - int(0.5 * c), 0, 255),
      blue = std::clamp(255 - int(0.9 * c), 0, 255);
  if (R.nightVision) red = blue = 0;
  grConstantColorValue(glide::Rgba(red, green, blue, c));
  grAlphaTestReferenceValue(1);
  const float corners[4][4] = {{float(-hw), float(-hh), 1, 1},
                               {float(hw), float(-hh), 254, 1},
                               {float(hw), float(hh), 254, 254},
                               {float(-hw), float(hh), 1, 254}};
  GlideVertex v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = glide::Vertex(float(x) + corners[i][0], float(y) + corners[i][1], 0, 0, 0, 0);
    v[i].tmu[0].sow = corners[i][2];
    v[i].tmu[0].tow = corners[i][3];
  }
  guDrawTriangleWithClip(&v[0], &v[1], &v[2]);
  guDrawTriangleWithClip(&v[0], &v[2], &v[3]);
  // Puts back the reference that the alphas in AlphaTexel are laid out around; leaving it at 1
  // would change which face texels pass.
  grAlphaTestReferenceValue(122);
}

void GlideDrawFlare(const GlideFlarePoint& point, int32_t element, double scale) {
  if (!R.texturesLoaded) return;
  // Element numbers wrap in both directions: 13 is 0 again and -1 is 12.
  const glide::FlareElement& e = glide::kFlare[((element % 13) + 13) % 13];
  // The constant is close to 1/1020: at a width of 640 and scale 1020, element 0 gets a half size
  // of 300. Other widths scale in proportion.
  const double s = scale * (double(GlideScreenWidth()) / 640.0) * 0.0009803922;
  const int32_t h = std::max(1, int32_t(e.size * s));
  if (R.stateSet != kGlideStateFlare) {
    grColorCombine(3, 8, 1, 2, 0);
    grAlphaCombine(3, 1, 1, 1, 0);
    grAlphaBlendFunction(1, 4, 4, 0);
    grAlphaTestFunction(7);
    grCullMode(0);
    grFogMode(0);
    glide::SetStateSet(kGlideStateFlare);
  }
  grTexSource(0, uint32_t(R.sunAddress), 3, &R.sunInfo);
  R.boundTexture = -1;
  int red = e.red, green = e.green, blue = e.blue;
  if (R.nightVision) red = blue = 0;
  grConstantColorValue(
      glide::Rgba(red, green, blue, std::clamp(point.intensity - e.alphaReduction, 0, 255)));
  // Stays one texel inside the 64-row band so that a neighbouring band does not bleed in: row 1
  // covers 65 to 127.
  const float t0 = float(e.row * 64 + 1), t1 = float(e.row * 64 + 63);
  const float x = float(point.x), y = float(point.y), hf = float(h);
  // The top-left quarter, outer edge at s = 1, centre at s = 63; the other
  // three are its mirror images.
  const float mx[4] = {-1, 1, 1, -1}, my[4] = {-1, -1, 1, 1};
  for (int q = 0; q < 4; ++q) {
    GlideVertex v[4];
    const float xo = x + mx[q] * hf, yo = y + my[q] * hf;
    const float pos[4][2] = {{xo, yo}, {x, yo}, {x, y}, {xo, y}};
    const float tex[4][2] = {{1, t0}, {63, t0}, {63, t1}, {1, t1}};
    for (int i = 0; i < 4; ++i) {
      v[i] = glide::Vertex(pos[i][0], pos[i][1], 0, 0, 0, 0);
      v[i].tmu[0].sow = tex[i][0];
      v[i].tmu[0].tow = tex[i][1];
    }
    guDrawTriangleWithClip(&v[0], &v[1], &v[2]);
    guDrawTriangleWithClip(&v[0], &v[2], &v[3]);
  }
}

// The same sum as the night palette in PaletteBuild, but without the cap at 255: (10, 40, 20) with
// an average light of 128 gives 40 + 64 = 104.
int32_t GlideColourLevel(int32_t a, int32_t b, int32_t c) {
  return std::max({a, b, c}) + (int32_t(glide::ObjectLightAverage()) >> 1);
}

void GlideLfbLock() { glide::LfbLockWith(1, 0, 2942); }
void GlideLfbUnlock() { glide::LfbUnlockWith(1, 2964); }
void GlideLfbLockRead() { glide::LfbLockWith(0, 0, 2989); }
void GlideLfbUnlockRead() { glide::LfbUnlockWith(0, 3012); }
uint16_t* GlideLfbBuffer() { return R.lfb; }
int32_t GlideLfbPitch() { return R.lfbPitch; }

// Both colours are stored with alpha 0, because the shadow functions OR their own alpha into
// baseColour. At night the base is green only, its brightest channel plus half the average object
// light.
void GlideFrameValues() {
  const Rgb8& fog = Light.fogColour;
  R.fogColour = glide::Rgba(fog.r, fog.g, fog.b, 0);
  R.fogScale = float(Light.fogAmount) / 1024.0f;
  const Rgb8& base = Light.glideColour;
  if (R.nightVision) {
    const int g = std::max({int(base.r), int(base.g), int(base.b)}) +
                  (int(glide::ObjectLightAverage()) >> 1);
    R.baseColour = glide::Rgba(0, g, 0, 0);
  } else {
    R.baseColour = glide::Rgba(base.r, base.g, base.b, 0);
  }
}

namespace {

// The effects hand their points, lines, fire sprites and flare elements to
// the card through these.
void FxLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t red, int32_t green, int32_t blue, double alpha0,
            double alpha1) {
  GlideDrawLine(x0, y0, x1, y1, red, green, blue, static_cast<float>(alpha0), static_cast<float>(alpha1));
}
void FxFireball(double x, double y, double halfWidth, double halfHeight, int32_t picture, int32_t frame) {
  // The arguments shift meaning here: picture selects the fire frame, and frame is passed as the
  // age that drives size and colour.
  GlideDrawFireball(static_cast<int32_t>(x), static_cast<int32_t>(y), halfWidth, halfHeight, picture, frame);
}
void FxFlare(int32_t x, int32_t y, int32_t element, double size, int32_t brightness) {
  GlideDrawFlare(GlideFlarePoint{x, y, brightness}, element, size);
}
// An effect drawn inside the world pass finds the frame already locked for
// its callback: it uses that lock and leaves it held.
bool g_fxBorrowed = false;
void FxLock(bool write) {
  // One flag remembers whether the lock was borrowed, so lock and unlock must come in pairs and
  // cannot be nested.
  g_fxBorrowed = GlideLfbLockState == 1;
  if (g_fxBorrowed) return;
  if (write) GlideLfbLock();
  else GlideLfbLockRead();
}
void FxUnlock(bool write) {
  if (g_fxBorrowed) {
    // The borrowed lock stays with its owner; unlocking here would take the buffer away in the
    // middle of the world pass.
    g_fxBorrowed = false;
    return;
  }
  if (write) GlideLfbUnlock();
  else GlideLfbUnlockRead();
}
void FxLockWrite() { FxLock(true); }
void FxUnlockWrite() { FxUnlock(true); }
void FxLockRead() { FxLock(false); }
void FxUnlockRead() { FxUnlock(false); }

}  // namespace

void GlideInstall() {
  RasterSetGlideDrawFaces(&GlideDrawFaces);
  // Static, because the table is passed by address and has to exist after this function returns.
  static const FxGlideHooks kFx{&GlideDrawPoint, &FxLine,     &FxFireball,  &FxFlare,
                                &FxLockWrite,    &FxUnlockWrite, &FxLockRead, &FxUnlockRead};
  FxSetGlideHooks(&kFx);
}
