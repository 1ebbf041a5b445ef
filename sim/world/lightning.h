// Lightning in thunderstorms: when and where bolts strike (distant flashes and
// close strikes, at most 16 alive as world objects), how bright the storm
// flashes, thunder at close strikes, and a strike's effect on a nearby
// aircraft. The bolts' shapes are templates the bolt renderer draws.
#pragma once
#include <cstdint>

struct WorldObject;

constexpr int kBoltMax = 16;
constexpr int kBoltTemplates = 20;
constexpr int kBoltPoints = 20;

// 20 points from the ground (z 0) to the cloud base (z 1), each with an
// optional branch of the same form.
struct BoltTemplate {
  struct Point {
    float p[3];
    BoltTemplate* branch;
  } points[kBoltPoints];
  float bounds[4];  // min x, max x, min y, max y
};

struct LightningPoint {
  float point[3];
  float brightness;
  bool near;
};

enum : uint32_t {
  kStrikeFar = 1,
  kStrikeReport = 2,
  kStrikeHidden = 4,
  kStrikeExtended = 8,
  kStrikeSound = 16,
};

void LightningSetup();
void LightningTerm();
const LightningPoint* LightningStep(bool visible, bool audible, int* count, float* glow, float* farFlash);
WorldObject* LightningStrike(const float camera[3], uint32_t flags);
void LightningFlashTint(float amount);
// The flash quads on the cloud deck: the sky's deck draws them.
void LightningDrawFlashes(bool onDeck);
// The live bolts' light points of the last step.
const LightningPoint* LightningPoints(int* count);
// The flash pictures ("sky.res"): three by brightness in a set per phase;
// `LightningFlashTexture`(phase, k) is the id of picture k (0..2).
constexpr uint32_t kFlashTextureFirst = 28263;
uint32_t LightningFlashTexture(int phase, int k);

// What the bolt renderer and the tests read.
int LightningBoltCount();
const BoltTemplate* LightningTemplate(int i);
int LightningRampSize();
uint8_t LightningRampColour(float brightness);
const uint8_t* LightningBlendTable(int rampEntry);
// Interval bounds of the two strike kinds (seconds), and their next times (0 unset).
void LightningIntervals(float distant[2], float close[2]);
void LightningTimers(double* distant, double* close);
