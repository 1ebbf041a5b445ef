// Sky effects: the sun or moon drawn as a textured body in the sky, how much
// of it the scene leaves seen, and its glare: a tint of the view toward white
// and a row of flare discs and rings through the view's centre.
#pragma once
#include <cstdint>

// Body kinds: 0 sun by day, 1 moon at night, 2 low sun at dawn and dusk, 3 spare.
struct SkyBodyKind {
  uint16_t texture;  // resource id
  float size;        // share of the view's width (at zoom 1)
  float glare;       // tint scale (0: none)
  float flare;       // flare scale (0: none)
  uint16_t fogTexture;  // the picture seen through ground fog (0: none)
};
// The kind's figures; null for a kind outside 0..3.
const SkyBodyKind* SkyBodyKindOf(int kind);

// The flight's body: a direction (world axes) and a kind. A kind outside
// 0..3 or a texture missing from the sky's file leaves no body.
void SkyBodyStart(const float direction[3], int kind);
void SkyBodyStop();
bool SkyBodyActive();
// Stands the body up as a quad in the sky facing the viewer from its
// direction (dawn, dusk and night), and keeps the second body's direction.
// A placed body is drawn in 3D; otherwise as a square on the view.
void SkyBodyPlace(const float secondDirection[3]);
bool SkyBodyPlaced();
// The placed quad's four corners (unit distance, world axes).
void SkyBodyQuad(float corners[4][3]);
// Draws the body over the sky's background (before the scene). With hardware
// 3D the body is a lit polygon of the device, in its picture seen through fog
// when `underFog` is set and it has one.
void SkyBodyDraw(bool underFog = false);
// Whether the body has its picture seen through fog.
bool SkyBodyHasFogPicture();
// Recolours the body's picture for the flight's sky: every colour that is
// not the zenith's is lifted toward white per channel by
// 1 - (255 - horizon) / (255 - zenith) (no lift where the zenith is 255).
void SkySunColors(const float zenith[3], const float horizon[3]);
// The remap SkySunColors draws the body through, for a palette.
void SkySunColorRemap(const float zenith[3], const float horizon[3], const uint8_t* palette, uint8_t remap[256]);
// After the scene: how much of the body is still seen (0..1), from the
// pixels it was drawn with; and the strength of its glare for a body that
// lies `centrality` along the view axis (-1..1).
void SkyGlarePrepare();
float SkyGlareStrength(float centrality, float visibleShare, float glareScale);
// Draws the flare (unless only the strength is wanted) and returns the strength.
float SkyGlareDrawFlare(bool strengthOnly);
// The tint toward white by the glare's strength, when the sky is seen.
void SkyDayVeil(bool skyVisible);
// The tables an 8-bit page blends toward the white index with, and toward the
// mean of white and the storm's colour (flight start).
void SkyVeilTablesBuild(int whiteIndex, int stormIndex);
// The veil over the view inside or under cloud: the view blended toward white
// by `veil` (0..1, in 16 steps); in a storm toward the storm's grey, and at
// full veil one colour, between that grey at the cloud base and white at its
// top by the camera's height `z`.
void SkyVeilDraw(float veil, bool storm, float z, float base, float top);
// With hardware 3D, the body's visible share as the scene left it, scaled by
// what a veil of `veil` leaves seen (SkyVeilDraw takes it before it draws);
// the next SkyGlarePrepare keeps it. Nothing in software rendering, where the
// glare measures the view as it is then.
void SkyVeilVisibility(float veil);
// The veil's blend step (0..15) for an amount; -1 when there is no veil.
int SkyVeilLevel(float veil);
// The visible share of the body measured by the last SkyGlarePrepare.
float SkyBodyVisibleShare();
