#include "standins/world.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "aircraft/camera.h"
#include "aircraft/cockpit.h"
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

namespace {

const char* kArea = "world and scenery";
void ForgetMenuTable();
IAsyncReadQueue* g_readQueue = nullptr;  // the terrain textures' disc lines
uint8_t g_palette[768];
bool g_havePalette = false;
void (*g_viewHook)() = nullptr;
uint16_t g_table16[256];  // the palette's 16-bit colours

}  // namespace

void RegionMapSetup() { StandinLog("RegionMapSetup", kArea); }
void RegionMapDisable() { StandinLog("RegionMapDisable", kArea); }

void WorldConditionsReset() { StandinLog("WorldConditionsReset", kArea); }
void WorldSkySetup() { StandinLog("WorldSkySetup", kArea); }
void WorldSkyTerm() { StandinLog("WorldSkyTerm", kArea); }

void ShadeInit() {
  StandinLog("ShadeInit", kArea);
  // Palette 1000: a start index and a count (16 bits each), then RGB triples.
  std::memset(g_palette, 0, sizeof g_palette);
  auto* p = static_cast<const uint8_t*>(ResLock(1000));
  uint32_t size = ResSize(1000);
  if (p && size >= 4) {
    unsigned first = p[0] | p[1] << 8, count = p[2] | p[3] << 8;
    if (first < 256 && count <= 256 - first && 4 + count * 3 <= size) {
      std::memcpy(g_palette + first * 3, p + 4, count * 3);
      g_havePalette = true;
    }
  }
  if (p) ResUnlockById(1000);
  // The interface's 8-bit pictures (the cursors among them) draw on 16-bit
  // screens through the screen palette's colour table in slots 0 and 1.
  LightRamps(g_palette);
  gr_fill_pal16_table(g_table16, g_palette);
  gr_set_color_table(g_table16, 0);
  gr_set_color_table(g_table16, 1);
}

void ShadeApplyPalette() {
  StandinLog("ShadeApplyPalette", kArea);
  ScreenSetPalette(g_palette, 0, 256);
  ForgetMenuTable();
}

// The screen mode was set with a black palette: the flight's colours come back.
void ShadeReapply() {
  StandinLog("ShadeReapply", kArea);
  ScreenSetPalette(g_palette, 0, 256);
  ForgetMenuTable();
}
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
const uint8_t* ShadeHazeFogTables() { return nullptr; }
void OvercastSetBounds(const float*, const float*) {}
int32_t TimeOfDayPhase() {
  StandinLogOnce("TimeOfDayPhase", kArea);
  return 2;
}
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

int16_t WorldClientEnter(LoopClient* client) {
  if (client->keep && *client->keep) {
    *client->keep -= 1;
    return 0;
  }
  StandinLog("World enter", kArea);
  g_readQueue = AppQuery<IAsyncReadQueue>(&IID_IAsyncReadQueue);
  WorldMapStart(g_readQueue);
  WorldTerrainStart();
  WorldFeaturesStart(ObjectReadFromTile);
  return 0;
}

int16_t WorldClientFrame(LoopClient*) {
  StandinLogOnce("World frame", kArea);
  return 0;
}

int16_t WorldClientExit(LoopClient* client) {
  if (client->keep && *client->keep) {
    *client->keep += 1;
    return 0;
  }
  StandinLog("World exit", kArea);
  FeaturesTerm();
  TerrainTilesTerm();
  TexCacheTerm();
  TexCacheSetReadQueue(nullptr);
  if (g_readQueue) g_readQueue->Release();
  g_readQueue = nullptr;
  return 0;
}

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
    const uint8_t* rgb = g_palette + 3;
    const auto colour = static_cast<uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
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

void SkyFogColour(uint8_t rgb[3]) { std::memcpy(rgb, g_palette + 3, 3); }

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
  // The cockpit's panel follows the look direction; the scene fills its view
  // window (the whole screen outside the cockpit).
  if (ObjComponent* controller = CameraCurrent(); controller && CamGetMode(controller) == 11)
    CockpitSetView(CockpitViewAngle(CamGetViewMatrix(controller)));
  int vx, vy, vw, vh;
  CockpitGetViewRect(&vx, &vy, &vw, &vh);
  // Kept past the frame: the 3D scene may hold on to the canvas it was begun on.
  static gr_canvas view;
  const bool window = vw > 0 && vh > 0 && (vx != 0 || vy != 0 || vw != c->bm.w || vh != c->bm.h);
  if (window) {
    gr_make_sub_canvas(c, &view, vx, vy, vw, vh);
    gr_push_canvas(&view);
  }
  if (p3d_begin_new_context()) {
    g_renderContext.context = nullptr;
    g_renderContext.zoom = 1.0f;
    // Textures are 8-bit: a 16-bit page shows them through the palette's colours.
    gr_select_color_table(g_table16);
    TerrainRenderFrame(&g_renderContext);
    p3d_end_context();
  }
  if (window) gr_pop_canvas();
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

namespace {
// The flight has no shading table of its own yet: the menus' 16-bit table
// must not be taken for one.
void ForgetMenuTable() {
  if (g_fade && gr_get_shade_table() == g_fade) gr_set_shade_table(nullptr, 16);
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

void WorldSetTurbulence(bool) { StandinLogOnce("WorldSetTurbulence", kArea); }
void SkySetSwitches(bool, bool, bool) { StandinLogOnce("SkySetSwitches", kArea); }
void RenderSetClipFactor(double) { StandinLogOnce("RenderSetClipFactor", kArea); }
void RenderSetDetailFactor(double) { StandinLogOnce("RenderSetDetailFactor", kArea); }
void SkyApplyTimeOfDay() { StandinLogOnce("SkyApplyTimeOfDay", kArea); }

void RunExternalCommand(const char* commandLine) {
  StandinLog("RunExternalCommand", kArea);
  if (IGameShell* shell = AppQuery<IGameShell>(&IID_IGameShell)) {
    shell->Exec(commandLine);
    shell->Release();
  }
}
