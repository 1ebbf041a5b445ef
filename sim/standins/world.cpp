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
#include "scenery/drawlist.h"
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
ObjComponent* ObjRenderBoltCreate(WorldObject*, const void*, float, float, ObjPosStatic*) {
  StandinLogOnce("ObjRenderBoltCreate", kArea);
  return nullptr;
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

// The sky's part of the terrain frame until the sky renderer lands: the view
// filled with palette colour 1.
namespace {
void SkyBackground() {
  StandinLogOnce("sky background", kArea);
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  const int w = c->bm.w, h = c->bm.h;
  if (c->bm.type == BMT_FLAT16) {
    const uint16_t colour = g_table16[1];
    for (int y = 0; y < h; ++y) {
      auto* p = reinterpret_cast<uint16_t*>(c->bm.bits + static_cast<size_t>(y) * c->bm.row);
      for (int x = 0; x < w; ++x) p[x] = colour;
    }
  } else {
    for (int y = 0; y < h; ++y) std::memset(c->bm.bits + static_cast<size_t>(y) * c->bm.row, 1, static_cast<size_t>(w));
  }
}
void SkyFogColour(uint8_t rgb[3]) { std::memcpy(rgb, g_palette + 3, 3); }
}  // namespace

TerrainSkyHooks SkyTerrainHooks() { return TerrainSkyHooks{SkyBackground, SkyFogColour}; }
