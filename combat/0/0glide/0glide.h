// The 3D card of zfk: a small triangle-drawing interface in the shape the
// renderer expects of an add-in card (one texture unit, a texture arena
// addressed by byte offsets, a 256-entry texture palette, combine settings,
// iterated-alpha fog, w-buffered depth, a lockable 16-bit frame buffer).
// It runs on the platform's OpenGL into a framebuffer object of the screen's
// size; without GL it is a recorder that counts and logs the calls, for
// headless tests. Only the values the renderer passes are accepted: any other
// ends the program through the fatal report (source "0glide"). Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Vertex as the card takes it: screen x, y (pixels, upper-left origin),
// colour 0..255, alpha 0..255, oow = 1 / depth, texel coordinates divided by
// depth (s, t run 0..256 along the texture's longer side).
struct GlideVertex {
  float x, y, z, r, g, b, ooz, a, oow;
  struct {
    float sow, tow, oow;
  } tmu[1];
};

// Texture levels (texels on the longer side): 0 = 256, 1 = 128, 2 = 64.
// Aspects (width : height): 0 = 8:1, 3 = 1:1, 4 = 1:2, 5 = 1:4.
// Formats: 2 8-bit alpha, 5 8-bit palette index, 10 5-6-5 colour,
// 14 8-bit alpha over 8-bit palette index (16-bit texels, index in the low byte).
struct GlideTexInfo {
  int32_t smallLod, largeLod, aspect, format;
  void* data;
};

struct GlideLfbInfo {
  void* ptr;
  int32_t strideInBytes;
};

// What the card did since the last GlideCountsReset (the trace's "glide" line).
struct GlideCounts {
  int32_t texturesSent, binds, paletteSends, triangles, lines, points, locks;
  int64_t arenaBytes;  // bytes downloaded into the arena
};

// ---- opening ----

// True when a GL context can be made (the card is there); the context is gone again on return.
bool GlideProbe();
// Opens the card's screen of width x height, with a depth buffer when asked:
// on GL, or as the recorder when `recorder` is set. False when no screen
// opened (no GL context or framebuffer could be made).
bool GlideOpen(int width, int height, bool depthBuffer, bool recorder);
void GlideClose();
bool GlideIsOpen();
bool GlideOnGl();  // the open screen draws with GL (false: recorder)
bool GlideHasDepthBuffer();
int GlideScreenWidth();
int GlideScreenHeight();
// Ends use of the card (closes the screen).
void grGlideShutdown();

// Texture memory: GL reports none, so the arena is a budget (default 4 MB).
void GlideSetTextureBudget(uint32_t bytes);

// ---- the calls ----
uint32_t grTexMinAddress(int tmu);
uint32_t grTexMaxAddress(int tmu);
uint32_t grTexTextureMemRequired(int evenOdd, const GlideTexInfo* info);
void grTexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const GlideTexInfo* info);
// Rows first..last of the single level, from `data` (the first of those rows).
void grTexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int largeLod,
                                     int aspect, int format, int evenOdd, const void* data,
                                     int first, int last);
// Palette entries start..end (0x00RRGGBB) from data[0 .. end - start]; sent in
// order with the drawing around it.
void grTexDownloadTablePartial(int tmu, int type, const uint32_t* data, int start, int end);
void grTexSource(int tmu, uint32_t address, int evenOdd, const GlideTexInfo* info);
void grTexFilterMode(int tmu, int minFilter, int magFilter);
void grTexClampMode(int tmu, int sClamp, int tClamp);
void grTexCombine(int tmu, int rgbFunction, int rgbFactor, int alphaFunction, int alphaFactor,
                  int rgbInvert, int alphaInvert);
void grAlphaBlendFunction(int rgbSrc, int rgbDst, int alphaSrc, int alphaDst);
void grAlphaCombine(int function, int factor, int local, int other, int invert);
void grAlphaControlsITRGBLighting(int enable);
void grAlphaTestFunction(int function);
void grAlphaTestReferenceValue(int value);
void grChromakeyMode(int mode);
void grColorCombine(int function, int factor, int local, int other, int invert);
void grColorMask(int rgb, int alpha);
void grConstantColorValue(uint32_t rgba);
void grCullMode(int mode);
void grDepthBufferFunction(int function);
void grDepthBufferMode(int mode);
void grDepthMask(int enable);
void grDitherMode(int mode);
void grFogColorValue(uint32_t rgba);
void grFogMode(int mode);
void grBufferClear(uint32_t rgba, int alpha, int depth);
void grDrawTriangle(const GlideVertex* a, const GlideVertex* b, const GlideVertex* c);
void guDrawTriangleWithClip(const GlideVertex* a, const GlideVertex* b, const GlideVertex* c);
void grDrawLine(const GlideVertex* a, const GlideVertex* b);
void grDrawPoint(const GlideVertex* a);
// type 0 read, 1 write; buffer 1 back; writeMode 0 5-6-5; origin 0 upper left.
// A write lock hands out a 5-6-5 copy of the frame; at unlock the changed
// pixels go onto the frame (blended with the constant alpha through the
// pixel pipeline when it was asked for). Returns 1.
int grLfbLock(int type, int buffer, int writeMode, int origin, int pixelPipeline,
              GlideLfbInfo* info);
int grLfbUnlock(int type, int buffer);
void grLfbConstantAlpha(int alpha);
// Ends the frame: the finished picture is read back as 5-6-5 (GlideFrontBuffer).
void grBufferSwap(int interval);
// The last swapped frame, width x height pixels, packed rows.
const uint16_t* GlideFrontBuffer();

// ---- recorder ----
const GlideCounts& GlideCountsGet();
void GlideCountsReset();
// While on, every call adds one line ("grTexSource 0 1024 3 5") to the log.
void GlideLogEnable(bool on);
const std::vector<std::string>& GlideLog();
void GlideLogClear();
// Vertices of the triangles drawn since the log was cleared (three per
// triangle), and the lines' and points' vertices: for tests of the geometry.
const std::vector<GlideVertex>& GlideLoggedVertices();

// The frame-buffer lock state shared by the display's locks and the
// renderer's: -1 never locked, 1 locked, 2 unlocked.
extern int32_t GlideLfbLockState;
