// The glow of each live lightning bolt on the underside of the storm's cloud:
// a textured square at the cloud base over its light point. On a software
// page the flashes that share a 4096-unit cell of the deck are drawn once,
// the brightest, with the fog of the cell's distance.
#include <cmath>
#include <map>
#include <utility>

#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "sky/layerdraw.h"
#include "world/lightning.h"
#include "world/palfx.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {
bool g_warned = false;
int g_drawn = 0;
}  // namespace

int LightningFlashesDrawn() { return g_drawn; }

void LightningDrawFlashes(bool) {
  g_drawn = 0;
  p3d_context* ctx = p3d_get_context();
  if (!ctx) return;
  int count = 0;
  const LightningPoint* points = LightningPoints(&count);
  if (!count) return;
  const m3_vector eye = ctx->camera.t;
  const float at[3] = {eye.x, eye.y, eye.z};
  // The brightest flash of each deck cell (every flash on its own with hardware 3D).
  std::map<std::pair<int, int>, const LightningPoint*> cells;
  for (int i = 0; i < count; ++i) {
    int column = i, row = 0;
    if (!qmd3d_active()) {
      float quad[4][3];
      StormCellQuad(points[i].point, &column, &row, quad);
    }
    const LightningPoint*& kept = cells[{column, row}];
    if (!kept || points[i].brightness > kept->brightness) kept = &points[i];
  }
  skylayers::ForgetFogColours();
  skylayers::WorldSpaceBegin();
  p3d_set_clip_mode(0);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  for (const auto& [cell, p] : cells) {
    const int k = int(2.0f * p->brightness + 0.5f);
    const gr_bitmap* texture =
        skylayers::SkyPicture(LightningFlashTexture(TimeOfDayPhase(), k), "LightningDrawFlashes", &g_warned);
    if (!texture) continue;
    const float half = p->near ? 64.0f : 256.0f;
    const float dx = p->point[0] - at[0], dy = p->point[1] - at[1], dz = p->point[2] - at[2];
    const uint8_t* fog = FogTableFor(std::sqrt(dx * dx + dy * dy + dz * dz), false);
    skylayers::DrawPlaneRect(texture, p->point[0] - half, p->point[1] - half, p->point[0] + half, p->point[1] + half,
                             p->point[2] - 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, fog);
    ++g_drawn;
  }
  skylayers::WorldSpaceEnd();
}
