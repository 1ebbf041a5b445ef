/*
 * Keeps one flight's painted sky in the static g, from choosing its pieces to drawing them.
 * TexturedSkyStart fills g with private copies of the pictures and with corners already turned.
 * TexturedSkyColors then rebuilds the remap and rewrites the copies from their original bytes, so
 * calling it again does not compound the change. TexturedSkyDraw shows whatever those two left
 * behind. Colours must follow a start, since starting resets both remap and pixels;
 * TexturedSkyStop empties everything.
 */
#include "sky/texsky.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atc/random.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "m3d/p3d.h"
#include "res/resacc.h"
#include "shell/screen.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

constexpr float kHeight = 12000.0f;

struct Piece {
  SkyPiece stored;
  float corners[4][3] = {};  // (x1, y1), (x2, y2), (x1, y2), (x2, y1) after the turns
  gr_bitmap picture;          // the recoloured copy that is drawn
  std::vector<uint8_t> original, pixels;
};

struct TexSky {
  bool active = false;
  std::vector<Piece> pieces;
  uint8_t remap[256] = {};
} g;


void TurnZ(float v[3], float a) {
  const float c = std::cos(a), s = std::sin(a), x = v[0], y = v[1];
  v[0] = c * x - s * y, v[1] = s * x + c * y;
}
void TurnY(float v[3], float a) {
  const float c = std::cos(a), s = std::sin(a), x = v[0], z = v[2];
  v[0] = c * x + s * z, v[2] = -s * x + c * z;
}
void TurnX(float v[3], float a) {
  const float c = std::cos(a), s = std::sin(a), y = v[1], z = v[2];
  v[1] = c * y - s * z, v[2] = s * y + c * z;
}

// A point with room for a longer point stride.
struct Slot {
  p3d_point p;
  uint8_t spare[64];
};

}  // namespace

bool TexturedSkyStart(const float sun[3]) {
  // Clearing first means a failed start leaves no old layer behind, and new pieces never join old
  // ones.
  TexturedSkyStop();
  const int id = TexturedSkyResource(WorldWeatherState()->phase);
  const auto* data = static_cast<const uint8_t*>(ResLock(uint32_t(id)));
  if (!data) {
    std::fprintf(stderr, "TexturedSkyStart: no sky piece sets %d in \"sky.res\"; the textured sky is left out\n", id);
    return false;
  }
  const std::vector<std::vector<SkyPiece>> sets = TexturedSkyParse(data, ResSize(uint32_t(id)));
  ResUnlockById(uint32_t(id));
  if (sets.empty()) {
    std::fprintf(stderr, "TexturedSkyStart: sky piece sets %d hold no set; the textured sky is left out\n", id);
    return false;
  }
  // A single set needs no draw: the flight's random numbers are left as they were.
  int choice = 0;
  if (sets.size() > 1) {
    // Splits the draw evenly over the sets: with three, r = 0.5 gives ceil(1.5) - 1 = 1. An r of 0
    // gives -1, which the clamp lifts to 0.
    const double r = double(RandomNext()) / 2147483648.0;
    choice = std::clamp(int(std::ceil(r * double(sets.size())) - 1.0), 0, int(sets.size()) - 1);
  }
  const float h = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1]);
  // acos yields only 0 to pi, so the sign of sun[1] picks the side: (0, 1) gives a quarter turn,
  // (0, -1) minus a quarter. A sun straight overhead has no azimuth and counts as 0.
  float azimuth = h > 0.0f ? std::acos(std::clamp(sun[0] / h, -1.0f, 1.0f)) : 0.0f;
  if (sun[1] < 0.0f) azimuth = -azimuth;
  for (const SkyPiece& s : sets[size_t(choice)]) {
    Piece piece;
    piece.stored = s;
    // The picture is copied: recolouring works on the copy, never on the
    // resource, so a layer started again starts from the painted colours.
    const Ref ref = Ref(uint32_t(s.texture));
    auto* item = static_cast<uint8_t*>(RefLock(ref));
    const gr_bitmap* bm = nullptr;
    std::string error;
    if (item) {
      bm = BitmapItemBitmap(item);
      if (!bm) bm = BitmapItemAttach(item, RefSize(ref), &error);
    }
    if (!bm || bm->type != BMT_FLAT8 || !bm->bits) {
      if (item) ResUnlockById(ref >> 16);
      std::fprintf(stderr,
                   "TexturedSkyStart: sky piece picture %u is missing or not an 8-bit picture; the textured sky is "
                   "left out\n",
                   ref >> 16);
      // One bad picture drops the whole layer, including the pieces already stored.
      TexturedSkyStop();
      return false;
    }
    piece.picture = *bm;
    piece.picture.surface = 0;
    piece.picture.cache_slot = -1;
    piece.original.assign(bm->bits, bm->bits + size_t(bm->row) * size_t(bm->h));
    piece.pixels = piece.original;
    ResUnlockById(ref >> 16);
    const float corners[4][2] = {{s.x1, s.y1}, {s.x2, s.y2}, {s.x1, s.y2}, {s.x2, s.y1}};
    for (int k = 0; k < 4; ++k) {
      float* v = piece.corners[k];
      v[0] = corners[k][0], v[1] = corners[k][1], v[2] = 0.0f;
      // The order matters: the piece takes its own turn, then its tilts, and only then swings to
      // the sun, so the tilts swing with it.
      TurnZ(v, s.turn * 3.14159265f / 180.0f);
      if (s.tilt) {
        // A tiltX of 12000 gives atan(1), 45 degrees, and lowers the positive x side.
        TurnY(v, std::atan(s.tiltX / kHeight));
        TurnX(v, -std::atan(s.tiltY / kHeight));
      }
      TurnZ(v, azimuth);
    }
    g.pieces.push_back(std::move(piece));
  }
  // Set only once the vector has stopped growing, so bits cannot point into a piece that was since
  // moved or copied.
  for (Piece& p : g.pieces) p.picture.bits = p.pixels.data();
  for (int i = 0; i < 256; ++i) g.remap[i] = uint8_t(i);
  g.active = true;
  return true;
}

void TexturedSkyColors(const float zenith[3], const float horizon[3]) {
  const uint8_t* pal = ShadePhasePalette();
  for (int i = 0; i < 256; ++i) {
    double c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = pal[3 * i + k];
      const float lo = std::min(zenith[k], horizon[k]), hi = std::max(zenith[k], horizon[k]);
      // Each channel is judged alone. With zenith 150 and horizon 180, 170 becomes 204 while 200
      // lies outside and stays. The small addend avoids dividing by zero, and the cap below holds
      // the huge result a zero zenith can give.
      if (c[k] >= lo && c[k] <= hi) c[k] *= horizon[k] / (zenith[k] + 0.0001);
      c[k] = std::min(c[k], 255.0);
    }
    g.remap[i] = uint8_t(ShadeNearestColor(c[0], c[1], c[2], pal, false));
  }
  for (Piece& p : g.pieces) {
    const bool clear = p.picture.flags & BMF_TRANS;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
      const uint8_t v = p.original[i];
      // Clear texels stay clear, and no painted texel turns clear.
      uint8_t m = g.remap[v];
      if (clear && v == 0) m = 0;
      else if (clear && m == 0) m = v;
      p.pixels[i] = m;
    }
  }
}

void TexturedSkyDraw() {
  if (!g.active || !p3d_get_context()) return;
  // The pieces travel with the viewer: drawn from a camera over the origin.
  const m3_vector saved = *p3d_get_camera_pos();
  // Height is kept while x and y are zeroed, so the pieces follow the viewer sideways but not
  // upward: from 3000 m an untilted one hangs 9000 m above.
  const m3_vector eye = {0.0f, 0.0f, saved.z};
  p3d_set_camera_pos(&eye);
  p3d_start_frame();
  Screen3DBegin();
  const int clip = p3d_get_clip_mode();
  p3d_set_clip_mode(0);
  p3d_set_poly_mode(P3D_PM_TEXTURE);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  for (Piece& piece : g.pieces) {
    // Around the rectangle: (x1, y1), (x2, y1), (x2, y2), (x1, y2).
    static const int kOrder[4] = {0, 3, 1, 2};
    const float u = float(piece.stored.uExtent), v = float(piece.stored.vExtent);
    const float uv[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
    Slot s[4];
    p3d_point* list[4];
    bool front = false;
    for (int k = 0; k < 4; ++k) {
      const float* c = piece.corners[kOrder[k]];
      const m3_vector at = {c[0], c[1], c[2] + kHeight};
      s[k] = Slot{};
      p3d_transform_points(1, &s[k].p, &at);
      s[k].p.sv.u = uv[k][0];
      s[k].p.sv.v = uv[k][1];
      s[k].p.sv.flags &= ~GR_VERTEX_UVW;
      list[k] = &s[k].p;
      // One corner ahead of the camera is enough to draw; a piece wholly at or behind its plane is
      // skipped.
      front = front || s[k].p.z > 0.0f;
    }
    if (!front) continue;
    p3d_set_texture(reinterpret_cast<p3d_source>(&piece.picture));
    p3d_draw_poly(4, list);
  }
  p3d_set_clip_mode(clip);
  Screen3DEnd();
  p3d_refresh();
  p3d_set_camera_pos(&saved);
  p3d_start_frame();
}

void TexturedSkyStop() { g = TexSky{}; }

bool TexturedSkyActive() { return g.active; }
int TexturedSkyPieceCount() { return int(g.pieces.size()); }
// i must lie from 0 to TexturedSkyPieceCount() - 1.
void TexturedSkyCorners(int i, float out[4][2]) {
  for (int k = 0; k < 4; ++k) out[k][0] = g.pieces[size_t(i)].corners[k][0], out[k][1] = g.pieces[size_t(i)].corners[k][1];
}
const uint8_t* TexturedSkyRemap() { return g.remap; }
