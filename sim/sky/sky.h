// The sky of the flight: its colours by time of day and weather, the lighting
// switch between clear air and under cloud, the layers started at flight
// start, and the passes the terrain frame runs in a fixed order: background,
// cloud deck, the weather in front of the scene, glare and flashes.
#pragma once
#include <cstdint>

struct TerrainSkyHooks;

// The flight's sky colours (0..255 RGB) and palette indices.
struct SkyColors {
  float zenith[3] = {};
  float horizon[3] = {};
  float clearLight[3] = {};
  float cloudLight[3] = {};
  float light[3] = {};  // one of the two above
  float cloud[3] = {};
  int cloudIndex = 1;
  int horizonIndex = 1;
  int whiteIndex = 1;
  int stormCloudIndex = 1, stormFillIndex = 1, streakIndex = 1;
  float background[3] = {};  // palette entry 0 kept for dawn, dusk and night
  bool keepBackground = false;
};
const SkyColors& SkyColorsGet();

// Per-flight set-up, from the world's sky set-up: the colours and tables of
// the phase and weather (after the phase's shading tables are made), then the
// layers; and their stops at flight end.
void SkyColorsSetup();
void SkyLayersSetup();
void SkyLayersStop();

// Lighting: 1 clear air, 0 under cloud.
void SkyLightSelect(int clearAir);
// The fog distance the scene is drawn with (metres).
float SkyFogDistance();
// The weather's fog distance: shorter with more precipitation (30000 m with none).
float SkyWeatherFogDistance(float precipitation);

// The terrain frame's passes.
void SkyDrawBackground();
void OvercastFramePrepare();
void CloudDeckDraw();
void StormInsideUpdate();
void WeatherForegroundDraw();
void SkyGlareDraw();
void SkyFlashDraw();
// Whether any of the view reaches above the horizon, for a camera at altitude
// z whose terrain reaches r; corners are the view's four corner rays.
bool SkyAboveHorizonVisibleFrom(const float corners[4][3], float z, float r);
bool SkyAboveHorizonVisible();
// 0 below a storm's base, 1 inside it, 2 otherwise.
int SkyCloudState();
// The deck's horizon distance for a camera altitude, the deck's base and top
// and the terrain's distance factor.
float SkyDeckDistanceFor(float altitude, float base, float top, float factor);

// Screens that changed the palette put the kept background back in entry 0.
void SkySetBackgroundColor();
// The options' sky switches: sun and moon glare, the textured sky, lightning.
void SkySetSwitches(bool glare, bool texture, bool lightning);
// Leaving the options: the running flight's sky settings are applied again.
void SkyApplyTimeOfDay();

// The frame's hooks for the terrain renderer.
TerrainSkyHooks SkyTerrainHooks();
