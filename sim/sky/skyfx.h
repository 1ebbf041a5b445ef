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
};
// The kind's figures; null for a kind outside 0..3.
const SkyBodyKind* SkyBodyKindOf(int kind);

// The flight's body: a direction (world axes) and a kind. A kind outside
// 0..3 or a texture missing from the sky's file leaves no body.
void SkyBodyStart(const float direction[3], int kind);
void SkyBodyStop();
bool SkyBodyActive();
// Draws the body over the sky's background (before the scene).
void SkyBodyDraw();
// After the scene: how much of the body is still seen (0..1), from the
// pixels it was drawn with; and the strength of its glare for a body that
// lies `centrality` along the view axis (-1..1).
void SkyGlarePrepare();
float SkyGlareStrength(float centrality, float visibleShare, float glareScale);
// Draws the flare (unless only the strength is wanted) and returns the strength.
float SkyGlareDrawFlare(bool strengthOnly);
// The tint toward white by the glare's strength, when the sky is seen.
void SkyDayVeil(bool skyVisible);
// The tables an 8-bit page blends toward the white index with (flight start).
void SkyVeilTablesBuild(int whiteIndex);
// The visible share of the body measured by the last SkyGlarePrepare.
float SkyBodyVisibleShare();
