// The storm's cloud deck: its textured top seen from above, its flat ceiling
// from below; inside the cloud the cover amount veils the view instead.
#include <algorithm>
#include <cmath>

#include "g2/canvas.h"
#include "m3d/p3d.h"
#include "res/resacc.h"
#include "sky/layerdraw.h"
#include "sky/overcast.h"
#include "world/palfx.h"
#include "world/shadtab.h"
#include "world/skylayers.h"
#include "world/worldcond.h"

namespace {
constexpr float kSquare = 8192.0f;
bool g_warned = false;
int g_drawn = 0;
}  // namespace

// The squares the last StormDeckDraw drew (the ceiling counts as one).
int StormDeckSquaresDrawn() { return g_drawn; }

void StormDeckDraw() {
  g_drawn = 0;
  p3d_context* ctx = p3d_get_context();
  if (!ctx) return;
  const WeatherState& w = *WorldWeatherState();
  const m3_vector eye = ctx->camera.t;
  const float R = SkyDeckHorizonDistance();
  if (eye.z < w.cloudBase) {
    skylayers::WorldSpaceBegin();
    skylayers::DrawPlaneFill(eye.x - R, eye.y - R, eye.x + R, eye.y + R, w.cloudBase,
                             skylayers::StormCloudIndex(w.precipitation >= 0.01f));
    skylayers::WorldSpaceEnd();
    g_drawn = 1;
    return;
  }
  if (eye.z <= w.cloudTop) return;
  const uint32_t ref = StormDeckTexture();
  const gr_bitmap* texture = skylayers::SkyPicture(ref >> 16, "StormDeckDraw", &g_warned);
  if (!texture) return;
  const float* drift = StormDriftOffset();
  const float repeat = 16.0f * float(texture->w);  // world units of one texture repeat
  const float x0 = eye.x - R, x1 = eye.x + R, y0 = eye.y - R, y1 = eye.y + R;
  struct Square {
    float x0, y0, x1, y1, d;
    int i, j;
  };
  std::vector<Square> squares;
  for (int i = int(std::floor(x0 / kSquare)); float(i) * kSquare < x1; ++i)
    for (int j = int(std::floor(y0 / kSquare)); float(j) * kSquare < y1; ++j) {
      // Squares that straddle the edge of the covered square are cut at it.
      const Square s = {std::max(x0, float(i) * kSquare), std::max(y0, float(j) * kSquare),
                        std::min(x1, float(i + 1) * kSquare), std::min(y1, float(j + 1) * kSquare),
                        std::hypot(float(i) * kSquare + kSquare / 2 - eye.x, float(j) * kSquare + kSquare / 2 - eye.y,
                                   w.cloudTop - eye.z),
                        i, j};
      squares.push_back(s);
    }
  std::sort(squares.begin(), squares.end(), [](const Square& a, const Square& b) { return a.d > b.d; });
  skylayers::ForgetFogColours();
  skylayers::WorldSpaceBegin();
  p3d_set_clip_mode(0);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  const float at[3] = {eye.x, eye.y, eye.z};
  for (const Square& s : squares) {
    skylayers::DrawPlaneRect(texture, s.x0, s.y0, s.x1, s.y1, w.cloudTop, (s.x0 - drift[0]) / repeat,
                             (s.y0 - drift[1]) / repeat, (s.x1 - drift[0]) / repeat, (s.y1 - drift[1]) / repeat,
                             StormSquareFog(s.i, s.j, at, false));
    ++g_drawn;
  }
  skylayers::WorldSpaceEnd();
}
