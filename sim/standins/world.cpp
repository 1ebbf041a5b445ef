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
#include "world/shadtab.h"
#include "world/palfx.h"
#include "world/skylayers.h"

namespace {

const char* kArea = "world and scenery";

}  // namespace

// The weather layers until they are built: nothing is drawn.
// Beyond the tile grid's 40960 m, as from below a low cloud base.
float SkyDeckHorizonDistance() { return 60000.0f; }

void RegionMapSetup() { StandinLog("RegionMapSetup", kArea); }
void RegionMapDisable() { StandinLog("RegionMapDisable", kArea); }

void ColorSetupUi() { StandinLogOnce("ColorSetupUi", kArea); }
ObjComponent* AirportFieldCreate(WorldObject*, const char*) {
  StandinLogOnce("AirportFieldCreate", kArea);
  return nullptr;
}


void RenderToggleDisplayFlag() { StandinLog("RenderToggleDisplayFlag", kArea); }



void SkySetSwitches(bool, bool, bool) { StandinLogOnce("SkySetSwitches", kArea); }
void RenderSetClipFactor(double) { StandinLogOnce("RenderSetClipFactor", kArea); }
void RenderSetDetailFactor(double) { StandinLogOnce("RenderSetDetailFactor", kArea); }
void SkyApplyTimeOfDay() { StandinLogOnce("SkyApplyTimeOfDay", kArea); }

// The sky's part of the terrain frame until the sky renderer lands: the view
// filled with colour 1 of the phase palette.
namespace {
void SkyBackground() {
  StandinLogOnce("sky background", kArea);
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
  WorldWeatherDecks(true);
}
void SkyFogColour(uint8_t rgb[3]) { std::memcpy(rgb, ShadePhasePalette() + 3, 3); }
}  // namespace

TerrainSkyHooks SkyTerrainHooks() { return TerrainSkyHooks{SkyBackground, SkyFogColour}; }
