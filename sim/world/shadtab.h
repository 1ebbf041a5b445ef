// Shading by time of day. The picture is made of 8-bit palette indices, so
// every light, fog and fade effect is a table from index to index: this
// module loads the palette of the phase and builds those tables (inverse
// palettes, distance fade tables, lit shade rows, fog tables keyed by
// distance, named colours), and the 16-bit colours a 16-bit page shows them
// with. Tables are built once per flight; nothing is built per frame.
#pragma once
#include <cstdint>
#include <vector>

constexpr int kShadeLevels = 64;
constexpr int kShadeMapSize = 6144;  // 24 rows of 256

// Resource ids of the shading data.
enum : uint32_t {
  kResPaletteDay = 1000,
  kResShadeMap = 1001,
  kResTerrainShade = 1003,
  kResPaletteNight = 1004,
  kResLightRemapNight = 1005,
  kResPaletteTwilight = 1006,
  kResLightRemapTwilight = 1007,
  kResTerrainDay = 1009,
  kResTerrainNight = 1010,
  kResTerrainTwilight = 1011,
};

// One set of distance fade tables and lit shade maps (clear air, under cloud).
struct ShadeTableSet {
  uint8_t distance[kShadeLevels][256];
  uint8_t lit[8][kShadeMapSize];
  // What the set fades toward and with which weight, and the fade as 16-bit
  // colours (level-major, 64 x 256) for a 16-bit page; built with the set.
  float toward[3];
  float weight;
  bool built;
  uint16_t colours16[kShadeLevels * 256];
};

enum ShadeNamed { kShadeWhite, kShadeRed, kShadeMagenta, kShadeYellow, kShadeGrey, kShadeBlue, kShadeBlack, kShadeGreen, kShadeNamedCount };

// A palette resource: a first entry and a count (16 bits each), then the
// triples; parsed into `out` (false when the size does not match), and written.
bool ShadePaletteParse(const uint8_t* data, uint32_t size, uint8_t out[768]);
std::vector<uint8_t> ShadePaletteItem(const uint8_t rgb[768]);

void ShadeInit();
// kind 0 day, 1 night, 2 twilight; any other ends the program.
void Shadtab(int kind);

int ShadeNearestColor(double r, double g, double b, const uint8_t* palette, bool skipZero);
int ShadeNearestInRange(double r, double g, double b, const uint8_t* palette, int first, int last);
void ShadeSnapColor(const float in[3], float out[3]);

// Distance fade toward colour c (0..255 each) by weight w: into target (64
// tables) or, when null, into the current set with its lit tables.
void ShadeDistanceTablesBuild(const float c[3], float w, uint8_t (*target)[256], bool tint);
void ShadeLitTablesBuild(bool dark, float w, bool tint, const float c[3]);
int ShadeLitIndex(int index, int level, const float c[3], float w, bool tint);
// Builds the current set toward colour (null: grey 128).
void ShadeFadeToward(const float* colour, float weight);
void ShadeSelectTableSet(bool underCloud);
ShadeTableSet* ShadeCurrentSet();
// Whether the under-cloud set is the current one.
bool ShadeUnderCloudSelected();
void ShadeSelectInverse(bool remapped);
const uint8_t* ShadeInverse();
// count fade tables toward colour (0x00BBGGRR), table i at i/count; freed by ShadeTablesFree.
void ShadeFadeTablesBuild(uint8_t** out, int count, uint32_t colour);
void ShadeTablesFree(uint8_t** tables, int count);

// The screen's palette: the phase palette, uploaded; ShadeReapply after a mode change.
void ShadeApplyPalette();
void ShadeReapply();
void ShadeSelectTable();
// The menus' 16-level fade tables (16 rows of 512 16-bit entries, row i
// keeping i/15 of each component of a pixel's two bytes), made the drawing
// library's shade table; rebuilt when the screen's 16-bit format changed.
void ShadeSelectMenuTable();
// The menu fade tables while selected, else null.
const uint16_t* ShadeFadeTable();
void ShadeRemapBitmap(uint8_t* pixels, int32_t width16, int32_t height16, int32_t row);

// Fog by distance (metres; weather flag: the weather fog, else the haze).
int FogLevelAt(float distance, bool weather);
const uint8_t* FogTableFor(float distance, bool weather);
void FogTablesBuild(uint32_t lightColour);
// The sky's horizon index the haze fades toward (palette colour 1 until the sky sets it).
void ShadeSetHorizonIndex(int index, int cloudIndex);
// Palette entry 0 (the sky's background in the dark phases) takes a colour;
// the screen and the 16-bit colours follow.
void ShadeSetBackground(const uint8_t rgb[3]);

// Queries of the built tables.
const uint8_t* ShadePhasePalette();     // 768 bytes
const uint8_t* ShadeMenuPalette();      // 768 bytes
const uint8_t* ShadeMap();              // 6144 bytes
const uint8_t* ShadeLightRemap();       // 256 bytes
const uint8_t* ShadeNightLightTable();  // 256 bytes
const uint8_t* ShadeHazeFogTables();    // 64 x 256
const uint8_t* ShadeHazeLightRemap();   // 256
const uint16_t* ShadeColorTable16();    // the phase palette's 5-6-5 colours
const uint16_t* ShadeHazeFogColours();  // 64 x 256 5-6-5 colours of the haze fog tables
int ShadeNamedColor(ShadeNamed which);
// The 16-bit colours (plain and hazed) made from another palette (a tinted copy of the phase palette).
void ShadeTintColours(const uint8_t* palette);
bool ShadeRemapActive();
// With hardware 3D: hands the dark phases' light remap to the texture loader
// (the night light table during the terrain's ground pass at night); off or
// by day, none.
void ShadeSelectTextureRemap(bool on);
// The table ShadeSelectTextureRemap hands on, for a flag and whether the
// terrain's ground pass is drawing.
const uint8_t* ShadeTextureRemapFor(bool on, bool groundPass);
bool ShadeNight();
// The terrain's shading data (1003 and the phase's table); size 0 when absent.
const uint8_t* ShadeTerrainTable(bool phase, uint32_t* size);
