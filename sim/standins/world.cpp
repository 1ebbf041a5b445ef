#include "standins/world.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "aircraft/camera.h"
#include "arq/arq.h"
#include "comtools/comtools.h"
#include "config/config.h"
#include "gameshel/gameshel.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/palette.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/standin.h"
#include "terrain/features.h"
#include "terrain/geotiles.h"
#include "world/objfact.h"
#include "terrain/lightpts.h"
#include "terrain/texcache.h"
#include "terrain/trender.h"
#include "m3d/p3d.h"
#include "shell/dofly.h"
#include "world/objpos.h"
#include "terrain/worldterrain.h"
#include "world/shadtab.h"

namespace {

const char* kArea = "world and scenery";
void (*g_viewHook)() = nullptr;

}  // namespace

void RegionMapSetup() { StandinLog("RegionMapSetup", kArea); }
void RegionMapDisable() { StandinLog("RegionMapDisable", kArea); }



void ColorSetupUi() { StandinLogOnce("ColorSetupUi", kArea); }
void ColorConvertBitmap555(void*) { StandinLogOnce("ColorConvertBitmap555", kArea); }
bool ObjRenderIsVisible(ObjComponent*) {
  StandinLogOnce("ObjRenderIsVisible", kArea);
  return true;
}
// The renderers and the sky's parts of the factories: no renderer is made, so
// objects are filed without a size and nothing of them is drawn.
ObjComponent* ObjRenderLodCreate(WorldObject*, int32_t, ObjPosStatic*) {
  StandinLogOnce("ObjRenderLodCreate", kArea);
  return nullptr;
}
ObjComponent* ObjRenderPlaneCreate(WorldObject*, int32_t, ObjPosStatic*) {
  StandinLog("ObjRenderPlaneCreate", kArea);
  return nullptr;
}
ObjComponent* ObjRenderPlaneCopy(WorldObject*, ObjComponent*, ObjPosStatic*) {
  StandinLog("ObjRenderPlaneCopy", kArea);
  return nullptr;
}
ObjComponent* ObjRenderFeatureCreate(WorldObject*, const FeatureRecord*, ObjPosStatic*) {
  StandinLogOnce("ObjRenderFeatureCreate", kArea);
  return nullptr;
}
ObjComponent* ObjRenderBoltCreate(WorldObject*, const void*, float, float, ObjPosStatic*) {
  StandinLogOnce("ObjRenderBoltCreate", kArea);
  return nullptr;
}
uint32_t ObjRenderGetFlags(ObjComponent*) { return 0; }
void ObjRenderSetFlags(ObjComponent*, uint32_t) {}
void ObjRenderSetShadeTable(ObjComponent*, const uint8_t*) {}
float ObjRenderGetRadius(ObjComponent*) { return 0.0f; }
float ObjRenderGetExtent(ObjComponent*) { return 0.0f; }
void ObjRenderGetBounds(ObjComponent*, float min[3], float max[3]) {
  for (int i = 0; i < 3; ++i) min[i] = max[i] = 0.0f;
}
void OvercastSetBounds(const float*, const float*) {}
ObjComponent* AirportFieldCreate(WorldObject*, const char*) {
  StandinLogOnce("AirportFieldCreate", kArea);
  return nullptr;
}

void ModelLightsSetup() { StandinLog("ModelLightsSetup", kArea); }

int ObjRenderShowLabels(int how) {
  StandinLog("ObjRenderShowLabels", kArea);
  static int shown = 0;
  int old = shown;
  shown = how < 0 ? !shown : how;
  return old;
}

void RenderToggleDisplayFlag() { StandinLog("RenderToggleDisplayFlag", kArea); }


void RenderSetViewHook(void (*hook)()) { g_viewHook = hook; }

// The Render client until the object draw lists land: each frame draws the
// terrain from the viewer, over the sky's stand-in background.

namespace {

// The sky's background: the view filled with palette colour 1.
void SkyBackground() {
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  const int w = c->bm.w, h = c->bm.h;
  if (c->bm.type == BMT_FLAT16) {
    const uint16_t colour = ShadeColorTable16()[1];  // tinted with the picture
    for (int y = 0; y < h; ++y) {
      auto* p = reinterpret_cast<uint16_t*>(c->bm.bits + static_cast<size_t>(y) * c->bm.row);
      for (int x = 0; x < w; ++x) p[x] = colour;
    }
  } else {
    for (int y = 0; y < h; ++y) std::memset(c->bm.bits + static_cast<size_t>(y) * c->bm.row, 1, static_cast<size_t>(w));
  }
}

// The viewer: the flight's camera object, as its controller placed it this
// frame; before a flight has one, the aircraft, turned as it is (rows forward,
// left, up). The cockpit views (and the aircraft itself) look from 1.5 units
// above the reference point until the renderers give the eye point.
bool StandinCamera(m3_xform* camera) {
  WorldObject* viewer = DoFlyCamera();
  ObjComponent* controller = CameraCurrent();
  const int mode = viewer && controller ? CamGetMode(controller) : 11;
  const float lift = mode >= 10 ? 1.5f : 0.0f;
  if (!viewer) viewer = DoFlyPlane();
  ObjPosStatic* p = viewer ? ObjPos(viewer) : nullptr;
  if (!p) return false;
  float w[3];
  ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
  const float(*m)[3] = ObjPosOpsOf(p)->ObjPosGetMatrix(p);
  for (int r = 0; r < 3; ++r) camera->m.v[r] = {m[r][0], m[r][1], m[r][2]};
  camera->t = {w[0], w[1], w[2] + lift};
  return true;
}

void SkyFogColour(uint8_t rgb[3]) { std::memcpy(rgb, ShadePhasePalette() + 3, 3); }

TerrainRenderContext g_renderContext;

}  // namespace

int16_t RenderClientEnter(LoopClient*) {
  StandinLog("Render enter", kArea);
  TerrainSetSkyHooks(TerrainSkyHooks{SkyBackground, SkyFogColour});
  return 0;
}

int16_t RenderClientFrame(LoopClient*) {
  StandinLogOnce("Render frame", kArea);
  if (g_viewHook) g_viewHook();
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return 0;
  if (!StandinCamera(&g_renderContext.camera)) {
    SkyBackground();
    return 0;
  }
  if (!p3d_begin_new_context()) return 0;
  g_renderContext.context = nullptr;
  g_renderContext.zoom = 1.0f;
  // Textures are 8-bit: a 16-bit page shows them through the palette's colours.
  gr_select_color_table(ShadeColorTable16());
  TerrainRenderFrame(&g_renderContext);
  p3d_end_context();
  return 0;
}

int16_t RenderClientExit(LoopClient*) {
  StandinLog("Render exit", kArea);
  return 0;
}

namespace {
// The menus' 16-level fade table: row k scales each 5-6-5 component of a
// pixel by k/15, indexed by the pixel's low byte (entries 0-255) and high
// byte (256-511) separately so that a pixel's two parts add up.
uint16_t g_menuFade[16 * 512];
const uint16_t* g_fade = nullptr;

void BuildMenuFade() {
  for (int k = 0; k < 16; ++k) {
    uint16_t* row = g_menuFade + k * 512;
    for (int b = 0; b < 256; ++b) {
      const int blue = b & 0x1F, greenLow = b >> 5;                 // low byte
      const int greenHigh = (b & 0x7) << 3, red = b >> 3;           // high byte
      row[b] = static_cast<uint16_t>(blue * k / 15 | (greenLow * k / 15) << 5);
      row[256 + b] = static_cast<uint16_t>((greenHigh * k / 15) << 5 | (red * k / 15) << 11);
    }
  }
}
}  // namespace


void ShadeSelectMenuTable() {
  StandinLogOnce("ShadeSelectMenuTable", kArea);
  if (!g_fade) BuildMenuFade();
  g_fade = g_menuFade;
  // Also the drawing library's shade table: coverage fonts blend through it.
  gr_set_shade_table(g_fade, 16);
}
const uint16_t* ShadeFadeTable() { return g_fade; }

void SkySetSwitches(bool, bool, bool) { StandinLogOnce("SkySetSwitches", kArea); }
void RenderSetClipFactor(double) { StandinLogOnce("RenderSetClipFactor", kArea); }
void RenderSetDetailFactor(double) { StandinLogOnce("RenderSetDetailFactor", kArea); }
void SkyApplyTimeOfDay() { StandinLogOnce("SkyApplyTimeOfDay", kArea); }

