/*
 * Draws a textured, fogged sheet at the cloud-top height, seen only from that height or above.
 * Starting picks the picture for the phase of day; each draw then lays out the grid squares near
 * the camera afresh, so only the picture, a count and a warning flag last between frames. Start
 * must come before the first draw, as without a picture nothing is drawn.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "m3d/p3d.h"
#include "res/resacc.h"
#include "sky/layerdraw.h"
#include "sky/precip.h"
#include "world/palfx.h"
#include "world/shadtab.h"
#include "world/skylayers.h"
#include "world/worldcond.h"

namespace {

constexpr float kSquare = 8192.0f;

struct GroundFog {
  uint32_t texture = 0;
  int drawn = 0;
  // Cleared at each start, so a picture that fails to load is logged once per start, not every
  // frame.
  bool warned = false;
} g;

}  // namespace

void GroundFogStart() {
  g = GroundFog{};
  switch (TimeOfDayPhase()) {
    case kPhaseSunrise:
    case kPhaseSunset: g.texture = 28233; break;
    case kPhaseDay: g.texture = 28229; break;
    case kPhaseNight: g.texture = 28231; break;
    default: g.texture = 28236; break;
  }
}

void GroundFogStop() { g.drawn = 0; }

void GroundFogDraw() {
  // Reset ahead of the early returns, so a skipped frame reports 0 squares.
  g.drawn = 0;
  p3d_context* ctx = p3d_get_context();
  if (!g.texture || !ctx) return;
  const float top = WorldWeatherState()->cloudTop;
  const m3_vector eye = ctx->camera.t;
  if (eye.z < top) return;
  const gr_bitmap* texture = skylayers::SkyPicture(g.texture, "GroundFogDraw", &g.warned);
  if (!texture) return;
  const float reach = SkyDeckHorizonDistance();
  const float* drift = StormDriftOffset();
  // The squares of the drifted 8192 m grid that reach within the horizon
  // distance, drawn from the farthest in (there is no depth buffer).
  struct Square {
    int i, j;
    float d;
  };
  std::vector<Square> squares;
  // Floor keeps negative cells right: -100 m falls in cell -1, where a plain cast would give 0 and
  // lose a square.
  const int i0 = int(std::floor((eye.x - drift[0] - reach) / kSquare)), i1 = int(std::floor((eye.x - drift[0] + reach) / kSquare));
  const int j0 = int(std::floor((eye.y - drift[1] - reach) / kSquare)), j1 = int(std::floor((eye.y - drift[1] + reach) / kSquare));
  for (int i = i0; i <= i1; ++i)
    for (int j = j0; j <= j1; ++j) {
      const float x0 = float(i) * kSquare + drift[0], y0 = float(j) * kSquare + drift[1];
      // Offset to the square's nearest point, 0 when the eye is over it: eye 10000 against 0..8192
      // gives -1808.
      const float nx = std::clamp(eye.x, x0, x0 + kSquare) - eye.x, ny = std::clamp(eye.y, y0, y0 + kSquare) - eye.y;
      if (nx * nx + ny * ny > reach * reach) continue;
      const float cx = x0 + kSquare / 2 - eye.x, cy = y0 + kSquare / 2 - eye.y, cz = top - eye.z;
      squares.push_back({i, j, std::sqrt(cx * cx + cy * cy + cz * cz)});
    }
  std::sort(squares.begin(), squares.end(), [](const Square& a, const Square& b) { return a.d > b.d; });
  skylayers::ForgetFogColours();
  skylayers::WorldSpaceBegin();
  p3d_set_clip_mode(0);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  for (const Square& s : squares) {
    const float x0 = float(s.i) * kSquare + drift[0], y0 = float(s.j) * kSquare + drift[1];
    // Sixteen whole repeats put one every 512 m, so neighbouring squares join without a seam.
    skylayers::DrawPlaneSquare(texture, x0, y0, x0 + kSquare, y0 + kSquare, top, 16.0f, FogTableFor(s.d, true));
    ++g.drawn;
  }
  skylayers::WorldSpaceEnd();
}

uint32_t GroundFogTexture() { return g.texture; }
int GroundFogSquaresDrawn() { return g.drawn; }
